// The sample intake's edits of library files: edit values, zones, loop markers, audio, removal.
#include "service/samples/sample_intake.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <set>

#include "core/samples/kmp_output.hpp"
#include "core/samples/ksf_output.hpp"
#include "core/sets/own_set.hpp"
#include "core/samples/sample_uses.hpp"
#include "parsers/kmp_input.hpp"
#include "parsers/ksf_input.hpp"
#include "parsers/set_files.hpp"
#include "service/samples/donor_sample_browsing.hpp"
#include "service/context/host_context.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/context/params.hpp"
#include "service/project/project_state.hpp"
#include "files/folder/dir.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Cap of 2^32 bytes (4 GiB) for whole-file reads of library files and kept originals; reading a
// header alone in edit_values_of goes by KSF_MAX_BYTES instead.
constexpr std::uint64_t EDITED_FILE_MAX_BYTES = std::uint64_t{1} << 32;

// A request that is no object, a missing key and a falsy value such as null all give the empty
// text, so callers need to test only for empty. Other values are turned into text first, then
// stripped of blanks at both ends.
std::string trimmed_param(const Json& params, std::string_view key) {
    if (!params.is_object()) return {};
    auto it = params.find(std::string(key));
    if (it == params.end() || !json_truthy(*it)) return {};
    return strip_unicode(json_str(*it));
}

// The views get a request holding the package id alone, so no other field of the caller's request
// can steer which view is chosen.
Json only_package(const std::string& package_id) {
    Json params = Json::object();
    params["packageId"] = package_id;
    return params;
}

// Compares the name of the folder that directly holds the .KSF with each placeholder's stem,
// ignoring ASCII case: a file "Abc/x.KSF" is held when some placeholder has the stem "ABC". A
// placeholder without a stem is passed over.
bool held_by_placeholder(const SampleCatalog& library, const fs::path& ksf) {
    const std::string folder = ascii_lower(ksf.parent_path().filename().string());
    for (const Json& placeholder : library.placeholders())
        if (placeholder.contains("stem") && ascii_lower(json_str(placeholder.at("stem"))) == folder) return true;
    return false;
}

// The kept original of the library's file `relative`, below the library's area.
fs::path original_in_area(const SampleCatalog& library, const fs::path& relative) {
    // The result is relative and meant for calls on library.area(): the file "X/Y.KSF" of a
    // library named L gives "_originals/L/X/Y.KSF".
    return fs::path(std::string(ORIGINALS_DIR)) / library.name() / relative;
}

Bytes read_in_library(const SampleCatalog& library, const fs::path& relative) {
    return library.folder().read(relative, EDITED_FILE_MAX_BYTES);
}

// A missing entry and an entry of another kind, such as a folder, both give false. Code that must
// tell the two apart asks entry itself, as on_samples_replace_audio does.
bool regular_below(const Dir& folder, const fs::path& relative) {
    const std::optional<struct stat> info = folder.entry(relative);
    return info && S_ISREG(info->st_mode);
}

// A full path beside the library, not in it: the root "data/sample_catalog/L" gives
// "data/sample_catalog/_deleted/L". Being outside the root, the backups are not among the
// library's own files.
fs::path deleted_root(const SampleCatalog& library) {
    return library.root.parent_path() / std::string(DELETED_DIR) / library.root.filename();
}

// Unlike original_in_area this is a full path built from library.root, the form in which
// retire_multisample is given its folders.
fs::path originals_root(const SampleCatalog& library) {
    return library.root.parent_path() / std::string(ORIGINALS_DIR) / library.root.filename();
}

}  // namespace

// The gate before marker and audio edits: it turns the request's package and sample ids into a
// path and throws unless that file may be changed. Callers rely on this and do not repeat the
// checks, so a new edit of a .KSF should start here too.
SampleIntake::FoundSample SampleIntake::editable_sample(const Json& params) {
    const std::string package_id = trimmed_param(params, "packageId");
    SampleCatalog library = library_of_package(package_id);
    auto view = views_.sample_browsing(only_package(package_id));
    const std::string sid = view->lookup(optional_param(params, "sample"));
    const fs::path ksf = view->path(sid);
    // The id is looked up among everything the package's view knows, so the path it leads to must
    // be held against the library's sample folder before a caller writes to it.
    if (!inside(ksf, library.sample_dir())) throw ValueError("Only samples in My Samples can be edited.");
    // A placeholder's own silent .KSF lies below the sample folder and so passes the check above;
    // it has to be told by its stem folder.
    if (held_by_placeholder(library, ksf))
        throw ValueError("This sample keeps the number of a deleted Multisample; it cannot be edited.");
    return FoundSample{std::move(library), package_id, sid, ksf};
}

// The counterpart of editable_sample for a .KMP. It is also used as a plain yes-or-no probe by
// with_multisample_editable, so it must stay free of writes.
SampleIntake::FoundMultisample SampleIntake::editable_multisample(const Json& params) {
    const std::string package_id = trimmed_param(params, "packageId");
    SampleCatalog library = library_of_package(package_id);
    auto view = views_.sample_browsing(only_package(package_id));
    const std::string given = trimmed_param(params, "multisample");
    if (given.empty()) throw ValueError("Choose a Multisample.");
    // The given id goes through the same function as each record's relative path below, so that
    // both sides are compared in one form.
    const std::string id = sample_uses::sample_id(given);
    std::optional<fs::path> kmp;
    for (const FileRecord& record : view->donor.kmp_files)
        if (sample_uses::sample_id(record.relative_path) == id) {
            kmp = record.path;
            break;
        }
    // An id that matches no record is refused with the same words as one whose file lies outside
    // the library.
    if (!kmp || !inside(*kmp, library.sample_dir())) throw ValueError("Only samples in My Samples can be edited.");
    // Read as the library set's file: beneath the folder held for it, else beneath the engine's own
    // folder it lies in, told by that folder's identity.
    if (kmp_is_deleted_placeholder(set_ref_for(view->donor, *kmp), *kmp))
        throw ValueError("This Multisample was deleted; its number is kept as a silent placeholder.");
    return FoundMultisample{std::move(library), package_id, id, *kmp};
}

// The flag is set to false first, so each early return leaves a definite answer. A library that
// cannot be opened because of a file or value fault makes the sample merely not editable, and its
// detail is still shown; other faults go on to the caller.
Json SampleIntake::with_edit_values(const Json& params, Json detail) {
    detail["editable"] = false;
    const std::string package_id = trimmed_param(params, "packageId");
    if (!is_library_package(package_id)) return detail;
    std::optional<SampleCatalog> library;
    try {
        library = library_of_package(package_id);
    } catch (const std::exception& fault) {
        if (!is_file_or_value_fault(fault)) throw;
        return detail;
    }
    return edit_values_of(*library, package_id, std::move(detail));
}

// Fills in "edit" with the values an edit form starts from, read from the file's header rather
// than from the detail. Whatever stops the reading for a file, value or key fault ends in editable
// false, not in a failed request.
Json SampleIntake::edit_values_of(const SampleCatalog& library, const std::string& package_id, Json detail) {
    detail["editable"] = false;
    try {
        auto view = views_.sample_browsing(only_package(package_id));
        const std::string sid = view->lookup(detail.contains("id") ? detail.at("id") : Json(nullptr));
        const fs::path ksf = view->path(sid);
        if (!inside(ksf, library.sample_dir()) || held_by_placeholder(library, ksf)) return detail;
        const fs::path relative = library.relative_of(ksf);
        // Beneath the library's folder held, no link followed: the header of the file opened there.
        const KsfHeader header =
            read_ksf_header(library.folder().open_regular(relative, KSF_MAX_BYTES), library.folder().shown_for(relative));
        // Such a header gets no edit values, and the detail goes back with editable still false.
        if (header.alias_target || header.problem || header.ff_form) return detail;
        Json edit = Json::object();
        edit["start"] = header.start;
        edit["loopStart"] = header.loop_start;
        // The end exactly as stored, which is also the default on_samples_edit_markers falls back
        // on, so sending it back unchanged keeps the stored value.
        edit["end"] = header.end_raw;
        // The bit means the loop is off, so the test is turned round: bit set gives loopOn false,
        // bit clear gives true.
        edit["loopOn"] = (header.attr & LOOP_OFF) == 0;
        edit["loopTune"] = header.loop_tune;
        edit["frames"] = header.frames;
        edit["hasOriginal"] = regular_below(library.area(), original_in_area(library, relative));
        // Set only once each value has been read, so the flag and the values appear together.
        detail["editable"] = true;
        detail["edit"] = std::move(edit);
    } catch (const std::exception& fault) {
        // KeyError is named separately because a failed lookup should count as not editable here,
        // like the file and value faults.
        if (!is_file_or_value_fault(fault) && !dynamic_cast<const KeyError*>(&fault)) throw;
        detail["editable"] = false;
        // The detail may carry an "edit" from before; without this it could be returned beside
        // editable false.
        detail.erase("edit");
    }
    return detail;
}

// Tries editable_multisample and throws its result away: a refusal there becomes editable false.
// The flag shown therefore follows the same rules as the zone edit itself. A multisample without
// an id is refused there as well.
Json SampleIntake::with_multisample_editable(const Json& params, Json multisample) {
    multisample["editable"] = false;
    const std::string package_id = trimmed_param(params, "packageId");
    if (!is_library_package(package_id)) return multisample;
    Json ask = only_package(package_id);
    if (multisample.contains("id")) ask["multisample"] = multisample.at("id");
    try {
        editable_multisample(ask);
    } catch (const std::exception& fault) {
        if (!is_file_or_value_fault(fault)) throw;
        return multisample;
    }
    multisample["editable"] = true;
    return multisample;
}

// Meant to be called after refresh: the view is asked for anew, so the answer describes the file
// as just written and not as the old view had it.
Json SampleIntake::fresh_detail(const SampleCatalog& library, const std::string& package_id, const std::string& sample) {
    auto view = views_.sample_browsing(only_package(package_id));
    // The library is open already: its record is not read a second time.
    return edit_values_of(library, package_id, view->detail(Json(sample)));
}

// ---- Zones and markers

Json SampleIntake::on_samples_edit_zones(const Json& params) {
    host_.sessions().require_session();
    // All zones are checked and the new bytes worked out in memory before the single write below,
    // so a refusal on the way leaves the .KMP as it was.
    FoundMultisample found = editable_multisample(params);
    const Json& zones = optional_param(params, "zones");
    if (!zones.is_array() || zones.empty()) throw ValueError("Choose at least one zone to change.");
    // A list of pairs keeps the order of the request. If a zone number comes twice, the later
    // fields replace the earlier ones whole, in the earlier place: zone 2 with field A, zone 5,
    // then zone 2 with field B gives 2 with B alone, then 5.
    std::vector<std::pair<std::int64_t, Json>> changes;
    for (const Json& zone : zones) {
        if (!zone.is_object() || !zone.contains("zone") || zone.at("zone").is_null())
            throw ValueError("Every zone needs its zone number.");
        // The fallback -1 is never used, as a missing or null number was refused just above.
        const std::int64_t number = int_param(zone, "zone", -1);
        Json fields = Json::object();
        // Only fields in ZONE_FIELDS are taken, and an absent or null one is left out of the patch
        // instead of being sent as 0.
        for (std::string_view field : ZONE_FIELDS)
            if (auto it = zone.find(std::string(field)); it != zone.end() && !it->is_null())
                fields[std::string(field)] = int_param(zone, field, 0);
        auto same = std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return c.first == number; });
        if (same != changes.end()) same->second = std::move(fields);
        else changes.emplace_back(number, std::move(fields));
    }
    KmpZoneChanges patch;
    for (auto& [number, fields] : changes) patch.emplace_back(Json(number), std::move(fields));
    // Read and replaced through the library's folder held, no link followed on the way.
    const fs::path kmp = found.library.relative_of(found.kmp);
    const Bytes before = read_in_library(found.library, kmp);
    const Bytes after = patch_kmp_zone_map(before, patch, found.kmp.filename().string());
    library_write_atomic(found.library.folder(), kmp, after, found.library.file_mode());
    refresh(found.library, {found.kmp}, true);
    // A view fetched after refresh, so the returned multisample shows the new zones.
    auto view = views_.sample_browsing(only_package(found.package_id));
    return with_multisample_editable(only_package(found.package_id), view->multisample(Json(found.multisample)));
}

// Fields the request leaves out keep their stored values. With start 0, loop start 100 and end 999
// in the header, a request holding only loopStart 250 is patched as 0, 250, 999.
Json SampleIntake::on_samples_edit_markers(const Json& params) {
    host_.sessions().require_session();
    FoundSample found = editable_sample(params);
    const fs::path ksf = found.library.relative_of(found.ksf);
    const Bytes before = read_in_library(found.library, ksf);
    const KsfHeader header = parse_ksf_header(before, before.size(), found.ksf.filename().string());
    KsfMarkerEdit edit;
    edit.start = int_param(params, "start", header.start);
    edit.loop_start = int_param(params, "loopStart", header.loop_start);
    edit.end = int_param(params, "end", header.end_raw);
    const Json& loop_on = optional_param(params, "loopOn");
    // Absent or null keeps the stored loop state; anything else is judged by its truth value, so
    // an explicit false turns the loop off.
    edit.loop_on = loop_on.is_null() ? (header.attr & LOOP_OFF) == 0 : json_truthy(loop_on);
    edit.loop_tune = int_param(params, "loopTune", header.loop_tune);
    const Bytes after = patch_ksf_markers(before, edit, found.ksf.filename().string());
    library_write_atomic(found.library.folder(), ksf, after, found.library.file_mode());
    refresh(found.library, {found.ksf}, true);
    return fresh_detail(found.library, found.package_id, found.sample);
}

// ---- Audio

Json SampleIntake::on_samples_replace_audio(const Json& params) {
    host_.sessions().require_session();
    FoundSample found = editable_sample(params);
    // The trimmed text only tells whether a path was given; the path itself is passed on
    // untrimmed, since a file name may begin or end with a blank.
    const std::string wav = trimmed_param(params, "wav").empty() ? std::string() : json_str(params.at("wav"));
    std::optional<MonoWav> picked;
    try {
        picked = PickedWavs().read(wav);
    } catch (const FileRefusal& refusal) {
        // A file over the cap keeps its own message; the other refusals are reworded with a hint
        // to pick the WAV file.
        if (refusal.reason() == FileRefusal::Reason::TooLarge) throw;
        throw ValueError("The edited audio file cannot be used: " + std::string(refusal.what()) + " Pick its WAV file.");
    }
    if (!picked) throw ValueError("The edited audio file is missing.");
    const MonoWav& audio = *picked;
    // The sample and its kept original read and written through the library's area held, no
    // link followed and no mount crossed on the way.
    const SampleCatalog& library = found.library;
    const fs::path ksf = library.relative_of(found.ksf);
    const Bytes before = read_in_library(library, ksf);
    const KsfHeader header = parse_ksf_header(before, before.size(), found.ksf.filename().string());
    // Only the rate is compared here, not the length: 48,000 Hz audio for a 44,100 Hz sample is
    // refused, while a longer or shorter take goes on to replace_ksf_pcm.
    if (audio.rate != header.rate)
        throw ValueError("The edited audio is " + group_thousands(audio.rate) + " Hz and the sample " +
                         group_thousands(header.rate) + " Hz; an edit here must not change the rate.");
    const std::vector<std::int64_t> values(audio.samples.begin(), audio.samples.end());
    const Bytes after = replace_ksf_pcm(before, values, found.ksf.filename().string());
    const fs::path original = original_in_area(library, ksf);
    // Three cases follow: nothing there means the current file must be kept first, a regular file
    // means an original is already kept, and anything else is refused before a byte is written.
    const std::optional<struct stat> standing = library.area().entry(original);
    if (standing && !S_ISREG(standing->st_mode))
        throw ValueError("The kept original of this sample is not a file: " + library.area().shown_for(original).string());
    std::vector<fs::path> written{found.ksf};
    // Only the first replacement keeps a copy. Going from audio A to B keeps A; going on from B to
    // C leaves A in place, so a restore brings back A and not B.
    if (!standing) {
        const Dir kept = library.area().make_folders(original.parent_path());
        library_write_atomic(kept, original.filename(), before, library.file_mode());  // flushed before the sample is overwritten
    }
    library_write_atomic(library.folder(), ksf, after, library.file_mode());
    // Only the sample is listed as written. A newly kept original lies beside the library's
    // folder, not in it, so the set itself has gained no file and same_files holds.
    refresh(found.library, written, true);
    return fresh_detail(found.library, found.package_id, found.sample);
}

// Puts back the whole kept file, header included, so marker changes made since the first audio
// replacement are undone with the audio. Removing the original afterwards turns hasOriginal false
// and lets the next replacement keep a new one.
Json SampleIntake::on_samples_restore_audio(const Json& params) {
    host_.sessions().require_session();
    FoundSample found = editable_sample(params);
    const SampleCatalog& library = found.library;
    const fs::path ksf = library.relative_of(found.ksf);
    const fs::path original = original_in_area(library, ksf);
    if (!regular_below(library.area(), original)) throw ValueError("This sample has no audio edits to undo.");
    const Bytes kept = library.area().read(original, EDITED_FILE_MAX_BYTES);
    library_write_atomic(library.folder(), ksf, kept, library.file_mode());  // flushed before the kept original goes
    // Through the library's area held, no link followed on the way.
    if (const int error = library.area().remove_file(original); error != 0 && error != ENOENT)
        throw_os_error(error, library.area().shown_for(original).string());
    refresh(found.library, {found.ksf}, true);
    return fresh_detail(found.library, found.package_id, found.sample);
}

// ---- Removal

Json SampleIntake::on_samples_remove(const Json& params) {
    host_.sessions().require_session();
    const Json& dry = optional_param(params, "dryRun");
    // Only an explicit false removes; anything else asks for the plan.
    const bool remove_now = dry.is_boolean() && !dry.get<bool>();
    std::string package_id = trimmed_param(params, "packageId");
    std::optional<SampleCatalog> chosen;
    std::string platform;
    // A given package id settles both library and platform; the request's own platform is looked
    // at only without one.
    if (!package_id.empty()) {
        chosen = library_of_package(package_id);
        platform = chosen->platform();
    } else {
        platform = library_platform(params);
        // A plan never makes a library: without one nothing is in it.
        const std::optional<Dir> area = remove_now ? std::nullopt : standing_library_area();
        // The plan has to stop here, because ensure_library below would make and import the
        // library.
        if (!remove_now && (!area || !library_record_stands(*area, library_root(platform).filename().string())))
            throw ValueError("That Multisample is not in My Samples.");
        auto [library, id] = ensure_library(platform);
        chosen = std::move(library);
        package_id = id;
    }
    SampleCatalog& library = *chosen;
    // An index that is missing or no whole number becomes none and ends in the same refusal as an
    // unknown number.
    const std::optional<std::int64_t> number = as_int(optional_param(params, "index"));
    // Checked before the entry lookup so that a number already deleted gets its own explanation
    // instead of the general refusal.
    if (number)
        for (const Json& placeholder : library.placeholders())
            if (placeholder.at("index") == *number)
                throw ValueError("Multisample " + std::to_string(*number) +
                                 " is already deleted; its number is kept as a silent placeholder.");
    const Json* found = number ? library.entry_of(*number) : nullptr;
    if (!found) throw ValueError("That Multisample is not in My Samples.");
    // A copy, because found points at a value that library.entry_of handed out, and the answer
    // still needs the entry after retire_multisample has worked on the library.
    const Json entry = *found;
    const Json location = program_location(package_id, entry, platform);

    // Counts the project's patches that come from this library's folder and from the very bank and
    // slot of the entry's program. With the program at bank 5, slot 12, a patch from bank 5, slot
    // 13 does not count.
    std::int64_t placed = 0;
    for (const PatchSelection& patch : state_.project().patches) {
        if (patch.source_donor_root_path.empty() || !same_place(patch.source_donor_root_path, library.root)) continue;
        // Both references are parsed as whole numbers; if either cannot be read so, the patch is
        // not counted.
        auto bank = as_int(Json(patch.source_reference_bank));
        auto slot = as_int(Json(patch.source_reference_slot));
        if (bank && slot && *bank == location.at("deviceBankId") && *slot == location.at("slot")) ++placed;
    }
    // This stands before the branch for the plan, so a placed multisample is refused for a dry run
    // as well.
    if (placed > 0)
        throw ValueError("'" + json_str(entry.at("name")) + "' is placed in " + your_set(state_.project()) + " (" + std::to_string(placed) +
                         " slot(s)). Clear it there first.");

    auto view = views_.sample_browsing(only_package(package_id));
    // Has to come before users_of, which works on the view's programs and combis.
    view->ensure_usage();
    // One entry can have several parts, each with its own .KMP. The names are lowered because the
    // records below are matched without regard to case.
    std::set<std::string> kmp_names;
    Json indexes = Json::array();
    for (const Json* part : parts_of(entry)) {
        kmp_names.insert(ascii_lower(json_str(part->at("kmp"))));
        indexes.push_back(part->at("index"));
    }
    std::vector<std::string> ids;
    // The name alone does not settle it: a .KMP of the same name elsewhere in the package must not
    // add its users to the list.
    for (const FileRecord& record : view->donor.kmp_files)
        if (kmp_names.count(ascii_lower(record.name)) && inside(record.path, library.sample_dir()))
            ids.push_back(sample_uses::sample_id(record.relative_path));
    auto [program_users, combi_users] = sample_uses::users_of(ids, view->programs, view->combis);
    Json programs = Json::array();
    for (const auto& [ref, row] : program_users) {
        // The entry's own program is left out, as it is reported separately under "program"; the
        // list names only other programs that use these samples.
        if (ref.device_bank_id == location.at("deviceBankId") && ref.slot == location.at("slot")) continue;
        programs.push_back(Json::object({{"name", ref.name}, {"where", view->where(ref, "Program")}}));
    }
    Json combinations = Json::array();
    for (const auto& [ref, row] : combi_users)
        combinations.push_back(Json::object({{"name", ref.name}, {"where", view->where(ref, "Combination")}}));

    // Other programs and combinations do not block the removal, they are only reported. The plan
    // gives the same location, indexes and users as the removal itself, and returns before
    // anything is retired.
    if (!remove_now) {
        Json plan = Json::object();
        plan["packageId"] = package_id;
        plan["dryRun"] = true;
        plan["name"] = entry.at("name");
        plan["index"] = entry.at("index");
        plan["indexes"] = indexes;
        plan["program"] = location;
        plan["programs"] = programs;
        plan["combinations"] = combinations;
        return plan;
    }
    Json retired = library.retire_multisample(entry.at("index").get<std::int64_t>(), deleted_root(library),
                                              originals_root(library));
    // For each placeholder, its .KMP and the one .KSF numbered 0 in its stem folder are gathered,
    // so that refresh digests these new files.
    std::vector<fs::path> written;
    for (const Json& placeholder : retired.at("placeholders")) {
        const fs::path stem_dir = library.sample_dir() / json_str(placeholder.at("stem"));
        written.push_back(library.sample_dir() / json_str(placeholder.at("kmp")));
        written.push_back(stem_dir / sample_file_name(placeholder.at("index").get<std::int64_t>(), 0));
    }
    // same_files stays at its default false, since retiring a multisample is more than rewriting
    // files in place.
    refresh(library, written);
    Json out = Json::object();
    out["packageId"] = package_id;
    out["removed"] = entry;
    out["indexes"] = indexes;
    Json placeholder = Json::object();
    placeholder["index"] = entry.at("index");
    // The first placeholder stands for the entry in this short form, so retire_multisample must
    // have returned at least one; the full list follows under "placeholders".
    placeholder["kmp"] = retired.at("placeholders").at(0).at("kmp");
    out["placeholder"] = placeholder;
    out["placeholders"] = retired.at("placeholders");
    out["backup"] = retired.at("backup");
    out["program"] = location;
    out["programs"] = programs;
    out["combinations"] = combinations;
    return out;
}

}  // namespace quorvex
