// usersample_survey: DUDERU sounds that play their own set's samples, in a set built for a NAUTILUS.
//
// A NAUTILUS plays DUDERU sounds, but not those that play the DUDERU set's own samples (Sampling
// Mode multisamples, its UserBank): those play only once the NAUTILUS has loaded and converted
// that set itself. The survey finds such chosen sounds (a Program by its own record, a Combination
// by the Programs its timbres play, after the project's timbre repoints) and the texts here tell
// the user the conversion steps. Records are read one at a time from the donor .PCG; nothing is
// written and nothing is kept between calls.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

struct SetRef;

struct PatchSelection;
struct Project;

inline constexpr std::string_view USERSAMPLE_SURVEY_TITLE = "These sounds need one step on your NAUTILUS first";
inline constexpr std::string_view USERSAMPLE_SURVEY_NOTE =
    "They come from a DUDERU set and use that set's own samples. The NAUTILUS plays them once it has converted "
    "that set itself:";
inline constexpr std::array<std::string_view, 5> USERSAMPLE_SURVEY_STEPS{
    "Save everything on your NAUTILUS to a USB drive first: MEDIA > Save, page menu > Save All (PCG, SNG and KSC).",
    "MEDIA > Load: select the DUDERU set's .PCG, press Load and answer Yes when the NAUTILUS asks whether to remap "
    "the DUDERU data. Then .PCG Contents = All, tick \"Load \u2026 .KSC too\", .KSC Allocation = Clear Sampling mode "
    "Data, OK.",
    "MEDIA > Save: Save All again, under a new name. This is the set converted for the NAUTILUS.",
    "Import that saved set here and take these sounds from it. Its Set Lists now start at 005.",
    "Load your save from step 1 to put your NAUTILUS back as it was.",
};
// Said where such sounds can be added all the same: what the export then does.
inline constexpr std::string_view USERSAMPLE_SURVEY_ADDING =
    "You can add them now, but the export then refuses to write anything until they are taken out again, or "
    "replaced by the same sounds from the set your NAUTILUS converted.";
inline constexpr std::string_view USERSAMPLE_SURVEY_FOOTNOTE =
    "DUDERU sounds that play the keyboard's ROM or EXs samples don't need this. Sounds in the DUDERU banks USER-FF "
    "and USER-GG do not come over in this conversion.";

// (device bank id, Program slot) references of a Combination's timbres.
using ProgramReferences = std::vector<std::pair<std::int64_t, std::int64_t>>;
// (played references, all references).
using TimbreReferences = std::pair<ProgramReferences, ProgramReferences>;

// Timbre labels of a Combination's user-sample Programs.
struct UserSampleTimbres {
    std::vector<std::string> played;  // Programs a played timbre plays
    std::vector<std::string> idle;    // Programs only muted timbres play
    bool operator==(const UserSampleTimbres&) const = default;
};

// A Combination whose only user-sample parts are on muted timbres.
struct IdleEntry {
    std::string name;
    std::vector<std::string> parts;
    bool operator==(const IdleEntry&) const = default;
};

struct UserSampleSurvey {
    std::vector<Json> records;  // {setList, slot, name, source, parts, bankOnly, patchId}
    std::vector<IdleEntry> idle;
};

// The record bytes of the Program or Combination a chosen sound comes from (fewer than the bank's
// object size when the file ends first); none when it cannot be found or its .PCG not read.
std::optional<Bytes> program_blob_for_patch(const PatchSelection& patch);

// The UserBank uuid of the .KSC files beside the .PCG `pcg_path` of `set` (own_bank_uuid of them,
// sorted by name), the folder listed as the set's files are reached: beneath the folder held for
// the set (found by the set's id, never by the path's spelling), a link there lending no script;
// for a set with no folder (a .PCG of no set), the folder beside it as open_set_folder opens
// one. `pcg_path` is the .PCG's name below the set's folder (its whole path for a set with no
// folder): each script is named below that folder alike, as its record would name it. None when
// there is none or the folder cannot be read.
std::optional<std::string> userbank_uuid_beside(const SetRef& set, const std::filesystem::path& pcg_path);

// Labels of the Programs of a Combination's timbres that play user samples (classify_program_transfer
// "ships"), split into played and idle. `references` replaces the record's own timbre references
// (the project's repoints). An unreadable .PCG gives two empty lists.
UserSampleTimbres duderu_user_sample_timbres(const std::filesystem::path& pcg_path, ByteView combi_blob,
                                             const std::optional<std::string>& uuid,
                                             const std::optional<TimbreReferences>& references = std::nullopt);
// The same for a .PCG of `set`, read beneath the folder held for the set by its id.
UserSampleTimbres duderu_user_sample_timbres(const SetRef& set, const std::filesystem::path& pcg_path,
                                             ByteView combi_blob, const std::optional<std::string>& uuid,
                                             const std::optional<TimbreReferences>& references = std::nullopt);

// Replaceable lookups of the survey; an empty one means the module's own.
struct UserSampleLookups {
    std::function<std::optional<Bytes>(const PatchSelection&)> program_blob;
    std::function<std::optional<std::string>(const std::filesystem::path&)> uuid_beside;
    std::function<UserSampleTimbres(const std::filesystem::path&, ByteView, const std::optional<std::string>&,
                                    const std::optional<TimbreReferences>&)>
        timbres;
};

// The chosen DUDERU sounds that play their set's own samples when the target is not a DUDERU,
// sorted Set List slots first, then by Set List and slot; and the idle entries in project order.
UserSampleSurvey duderu_user_sample_sounds(const Project& project, const UserSampleLookups& lookups = {});

// The transfer class of a sound the survey names: the export refuses it until the NAUTILUS has
// converted its set.
inline constexpr std::string_view TRANSFER_CONVERT = "convert";
// The ids of the sounds `duderu_user_sample_sounds` names.
std::set<std::string> usersample_survey_ids(const Project& project);

// The survey's words as the answers carry them: {"title", "note", "steps" (the five texts), "footnote"}.
Json usersample_survey_words();

// 'Name' (Set List 003, slot 007; its parts A, B): KeyError for a record without name, setList or slot.
std::string usersample_sound_label(const Json& sound);
// The refusal naming the sounds (the first eight) and giving the five steps.
std::string usersample_survey_refusal(const std::vector<Json>& refused);
// The note for a Combination whose muted timbres play user samples.
std::string usersample_survey_idle_note(std::string_view name, const std::vector<std::string>& parts);

// Shared by the keyboard checks: the sound record's "setList" (at least three digits, "000" for
// empty or 0), "slot" (an integer when all digits) and the order of the records.
std::string survey_set_list_text(std::string_view target_set_list_index);
Json survey_slot_value(std::string_view target_slot);
void sort_survey_records(std::vector<Json>& records);

}  // namespace quorvex
