/*
 * Works out which keyboard saved a .PCG and uses that answer for bank names, for the question
 * asked after an import, and for turning Nautilus sounds away from a Duderu set. A file's first 8
 * bytes are tried first; the scan for model names runs only when they start with KORG but leave
 * the model open. Answers read from disk are kept by file identity behind one mutex, so an
 * unchanged file is looked at and not read again. The naming functions work from constant tables.
 * For an export, nautilus_sounds_for_duderu collects the placed sounds, and
 * nautilus_for_duderu_refusal words the message from a list its caller hands it.
 */
#include "core/platform/model_profile.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <tuple>
#include <cstring>
#include <limits>
#include <span>

#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/byte_view.hpp"
#include "files/identity/file_answers.hpp"
#include "files/staging/check_reads.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_reads.hpp"
#include "files/identity/hashing.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

// The four bytes that follow KORG, at offsets 4 to 7. The first is the model byte, which
// model_by_header also tries alone; the last is the format version, so these two headers stand for
// version 2 and version 4.
constexpr std::array<std::uint8_t, 4> HEADER_DUDERU{0x68, 0x00, 0x02, 0x02};
constexpr std::array<std::uint8_t, 4> HEADER_NAUTILUS{0xDD, 0x00, 0x02, 0x04};
constexpr std::uint8_t HEADER_OASYS = 0x70;

// Up to `limit` bytes from the start of the file, opened as a set's file is (beneath its set's
// folder held); absent when the file is none to read (missing, a folder, no permission), and on a
// pipe or a device, which are never waited on. Running out of open files and a read error are
// thrown, never taken for a set of unknown model.
std::optional<UniqueFd> open_head(const std::filesystem::path& path, const SetRef& set) {
    try {
        return open_set_file(set, path, std::numeric_limits<std::uint64_t>::max());
    } catch (const std::exception& fault) {
        if (is_computer_fault(os_error_number(fault))) throw;
        return std::nullopt;
    }
}

// Up to `limit` bytes from the start of the file open as `fd`.
std::optional<Bytes> head_of(const UniqueFd& fd, std::size_t limit, const std::filesystem::path& path) {
    return unless_unreadable(
        [&] { return read_held_range(fd, 0, limit, std::numeric_limits<std::uint64_t>::max(), path); });
}

std::optional<Bytes> read_head(const std::filesystem::path& path, std::size_t limit, const SetRef& set = {}) {
    const std::optional<UniqueFd> fd = open_head(path, set);
    if (!fd) return std::nullopt;
    return head_of(*fd, limit, path);
}

bool starts_with_korg(const Bytes& head) { return ByteView(head).starts_with("KORG"); }

// The size test comes first so that memcmp cannot read past a short head. A head of 5 to 7 bytes
// therefore fails here and is judged by its model byte alone.
bool header_equals(const Bytes& head, const std::array<std::uint8_t, 4>& expected) {
    return head.size() >= 8 && std::memcmp(head.data() + 4, expected.data(), 4) == 0;
}

// Non-overlapping occurrences of `needle` in `hay`, as bytes.count() counts them.
std::size_t count_occurrences(std::string_view hay, std::string_view needle) {
    // The search resumes behind the whole match, so matches cannot overlap. The needle must not be
    // empty, because its length is the step that moves the loop forward.
    std::size_t count = 0;
    for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + needle.size()))
        ++count;
    return count;
}

// Bank label tables: device bank id -> label, built by rule.
struct LabelRun {
    // A run covers consecutive ids from this one, one per letter, so the length of letters is also
    // the length of the run. Runs of one table must not overlap, since the first match wins; ids
    // between two runs have no label.
    std::int64_t first_id;
    std::string_view letters;
    std::string_view prefix;
    bool doubled;
};

// With the Duderu Program table, id 25 lies outside 0..5 and 17..23 but inside 24..30, so offset 1
// picks B and the doubled run gives USER-BB. Id 17 gives USER-A, and id 10 falls between runs and
// gives an empty text.
std::string label_from_runs(std::span<const LabelRun> runs, std::int64_t id) {
    for (const LabelRun& run : runs) {
        if (id < run.first_id || id >= run.first_id + static_cast<std::int64_t>(run.letters.size())) continue;
        char letter = run.letters[static_cast<std::size_t>(id - run.first_id)];
        std::string label(run.prefix);
        label += letter;
        if (run.doubled) label += letter;
        return label;
    }
    return "";
}

constexpr LabelRun DUDERU_PROGRAM_BANKS[] = {
    {0, "ABCDEF", "INT-", false}, {17, "ABCDEFG", "USER-", false}, {24, "ABCDEFG", "USER-", true}};
constexpr LabelRun DUDERU_COMBINATION_BANKS[] = {{0, "ABCDEFG", "INT-", false}, {7, "ABCDEFG", "USER-", false}};
// The letters run on across the id gap: 0..5 are A to F, 17..30 are G to T, and 31..50 are the
// small letters a to t. Case is part of the label, so G (17) and g (37) are two different banks.
constexpr LabelRun NAUTILUS_PROGRAM_BANKS[] = {
    {0, "ABCDEF", "", false}, {17, "GHIJKLMNOPQRST", "", false}, {31, "abcdefghijklmnopqrst", "", false}};
constexpr LabelRun NAUTILUS_COMBINATION_BANKS[] = {{0, "ABCDEFGHIJKLMN", "", false}};

}  // namespace

namespace model_profile_detail {

std::string detect_platform_by_names(const std::filesystem::path& path, const SetRef& set) {
    std::optional<Bytes> head = read_head(path, MODEL_NAME_SCAN_BYTES, set);
    if (!head) return std::string(MODEL_UNKNOWN);
    return platform_by_names(ByteView(*head));
}

std::string platform_by_names(ByteView head) {
    // Cutting to the scan length here lets a caller pass a whole set from memory and get the same
    // answer as for a file read up to that length.
    std::string_view text = head.sub(0, MODEL_NAME_SCAN_BYTES).as_chars();
    std::size_t duderu = count_occurrences(text, "DUDERU") + count_occurrences(text, "Duderu");
    std::size_t nautilus = count_occurrences(text, "NAUTILUS") + count_occurrences(text, "Nautilus");
    // A tie goes to the Duderu: 3 names against 3 give duderu, 2 against 3 give nautilus, and none
    // at all give unknown.
    if (duderu > 0 && duderu >= std::max<std::size_t>(nautilus, 1)) return std::string(MODEL_DUDERU);
    if (nautilus > 0) return std::string(MODEL_NAUTILUS);
    return std::string(MODEL_UNKNOWN);
}

}  // namespace model_profile_detail

namespace {

// The model the header's first 8 bytes name; none when only the names in the file can tell.
std::optional<std::string> model_by_header(const Bytes& head) {
    // Without KORG at the front the answer is final: MODEL_UNKNOWN ends the search and no name
    // scan follows, while an absent result asks the caller to scan.
    if (!starts_with_korg(head)) return std::string(MODEL_UNKNOWN);
    if (header_equals(head, HEADER_NAUTILUS)) return std::string(MODEL_NAUTILUS);
    if (header_equals(head, HEADER_DUDERU)) return std::string(MODEL_DUDERU);
    // Bytes 68 00 02 00 after KORG miss the full Duderu header because of the last one, yet 68
    // alone still names the Duderu.
    if (head.size() >= 5) {
        std::uint8_t model = head[4];
        // Other format versions of a known model byte, early DUDERU sets among them.
        if (model == HEADER_DUDERU[0]) return std::string(MODEL_DUDERU);
        if (model == HEADER_OASYS) return std::string(MODEL_OASYS);
        if (model == HEADER_NAUTILUS[0]) return std::string(MODEL_NAUTILUS);
    }
    return std::nullopt;
}

}  // namespace

namespace {

// The models of the sets' .PCG files by their whole identity: every export asks it of every set of
// the project, and a set it does not use is then only looked at.
std::mutex models_lock;
// Read and written only under models_lock. The find call gives a pointer to the kept text, so
// detect_model_profile copies it into its return value before the lock is released.
FileAnswers<std::string> models_by_identity;

// Once for the request (the first ask), or afresh (whether the file stood still while it was read).
std::optional<FileIdentity> looked_identity(const SetRef& set, const std::filesystem::path& path, bool once) {
    try {
        const std::optional<struct stat> info = once ? look_at_regular_set_file_once(set, path) : look_at_regular_set_file(set, path);
        if (info) return identity_of(*info);
    } catch (const std::exception& fault) {
        // A file that cannot be looked at simply has no identity, and the caller goes on to open
        // it, where the failure is judged again. Faults other than OS errors and ValueError are
        // passed on.
        if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
    }
    return std::nullopt;
}

// The model read from the file open as `fd`.
std::string model_read(const UniqueFd& fd, const std::filesystem::path& pcg_path) {
    std::optional<Bytes> head = head_of(fd, 8, pcg_path);
    if (!head) return std::string(MODEL_UNKNOWN);
    if (std::optional<std::string> model = model_by_header(*head)) return *model;
    // Both reads use one descriptor, so the header and the names come from the same file even if
    // the path is pointed at another one in between. This long read is made only when the header
    // leaves the model open.
    head = head_of(fd, MODEL_NAME_SCAN_BYTES, pcg_path);
    if (!head) return std::string(MODEL_UNKNOWN);
    return model_profile_detail::platform_by_names(ByteView(*head));
}


}  // namespace

// Takes models_lock itself, and a std::mutex cannot be taken twice by one thread, so it must be
// called without the lock held.
void remember_model_profile(const FileIdentity& identity, const std::string& model) {
    std::lock_guard<std::mutex> hold(models_lock);
    models_by_identity.keep(identity_text(identity), identity, model);
}

std::string detect_model_profile(const std::filesystem::path& pcg_path, const SetRef& set) {
    // Looked at and read the same way, so that the answer kept under its identity is that file's.
    const std::optional<FileIdentity> before = looked_identity(set, pcg_path, true);
    if (before) {
        // The lock covers the lookup and not the file reading below, so a slow disk does not hold
        // up other threads. Two threads may then both read the same new file, and each keeps its
        // answer.
        std::lock_guard<std::mutex> hold(models_lock);
        if (const std::string* model = models_by_identity.find(identity_text(*before), before)) return *model;
    }
    const std::optional<UniqueFd> fd = open_head(pcg_path, set);
    if (!fd) return std::string(MODEL_UNKNOWN);
    // Kept by the identity of the descriptor the bytes came from, only when it stood still while
    // they were read.
    const std::optional<FileIdentity> opened = held_identity(*fd);
    std::string model = model_read(*fd, pcg_path);
    // When the identity changed during the read, the answer is returned but not kept, so it cannot
    // be given later for bytes it was not read from.
    if (opened && held_identity(*fd) == opened) remember_model_profile(*opened, model);
    return model;
}

std::string detect_model_profile_in(ByteView data) {
    const ByteView first = data.sub(0, 8);
    if (std::optional<std::string> model = model_by_header(Bytes(first.begin(), first.end()))) return *model;
    return model_profile_detail::platform_by_names(data);
}

std::optional<int> pcg_format_version(const std::filesystem::path& pcg_path, const SetRef& set) {
    std::optional<Bytes> head = read_head(pcg_path, 8, set);
    // A shorter file gives fewer than 8 bytes, and then there is no byte at offset 7 to read, so
    // the size test must come before the index.
    if (!head || head->size() != 8 || !starts_with_korg(*head)) return std::nullopt;
    return (*head)[PCG_FORMAT_VERSION_AT];
}

bool is_early_duderu_pcg(const std::filesystem::path& pcg_path, const SetRef& set) {
    std::optional<int> version = pcg_format_version(pcg_path, set);
    // The version is tested first, so the model is worked out only for files of version 0.
    return version && *version == 0 && detect_model_profile(pcg_path, set) == MODEL_DUDERU;
}

std::string platform_label(std::string_view platform) {
    if (platform == MODEL_DUDERU) return "Korg Duderu";
    if (platform == MODEL_NAUTILUS) return "Korg Nautilus";
    if (platform == MODEL_OASYS) return "Korg OASYS";
    return "Unknown";
}

std::string target_platform(std::optional<std::string_view> device) {
    std::string key = device && !device->empty() ? lower_unicode(strip_unicode(*device)) : std::string(MODEL_NAUTILUS);
    // Only the start of the cleaned key counts, so " DuderuX " gives duderu. Every other key,
    // blanks and "oasys" included, gives nautilus; the answer is never unknown.
    return key.starts_with(MODEL_DUDERU) ? std::string(MODEL_DUDERU) : std::string(MODEL_NAUTILUS);
}

std::string family_keyboard(std::string_view family) {
    if (family == MODEL_DUDERU) return "DUDERU";
    if (family == MODEL_NAUTILUS) return "NAUTILUS";
    return {};
}

std::optional<Json> keyboard_question(std::string_view set_name, std::string_view family, const Json& catalog,
                                      std::string_view package_id) {
    const std::string keyboard = family_keyboard(family);
    if (keyboard.empty()) return std::nullopt;
    Json choices = Json::array();
    Json yes = Json::array();
    for (const Json& row : catalog) {
        if (!row.contains("key")) throw KeyError::missing("key");
        if (!row.contains("label")) throw KeyError::missing("label");
        Json choice = Json::object();
        choice["key"] = row.at("key");
        choice["label"] = row.at("label");
        std::string key = row.at("key").is_string() ? row.at("key").get<std::string>() : dump_json(row.at("key"));
        // Catalog rows are matched by target_platform, so a key that does not start with duderu
        // counts as a Nautilus. The copy into yes must be made before choice is moved away on the
        // next line.
        if (target_platform(key) == family) yes.push_back(choice);
        choices.push_back(std::move(choice));
    }
    std::string question(KEYBOARD_QUESTION);
    // The question text must contain {keyboard}: without it find gives npos, and replace throws
    // out_of_range.
    question.replace(question.find("{keyboard}"), std::string_view("{keyboard}").size(), keyboard);
    Json record = Json::object();
    record["setName"] = std::string(set_name);
    record["packageId"] = std::string(package_id);
    record["family"] = std::string(family);
    record["keyboard"] = keyboard;
    record["question"] = question;
    record["detail"] = std::string(KEYBOARD_QUESTION_DETAIL);
    // Filled in only when exactly one catalog row fits the family, since there is then nothing to
    // pick; with none or several it is null. It reads yes, so it must stay ahead of the move into
    // yesChoices.
    record["device"] = yes.size() == 1 ? yes[0]["key"] : Json();
    record["yesHeading"] = std::string(family == MODEL_DUDERU ? KEYBOARD_PICK_DUDERU : KEYBOARD_PICK_ANY);
    record["yesChoices"] = std::move(yes);
    record["choiceHeading"] = std::string(KEYBOARD_PICK_ANY);
    record["choices"] = std::move(choices);
    return record;
}

std::string korg_bank_name(std::string_view object_type, std::int64_t device_bank_id, std::string_view platform) {
    bool combination = object_type == "Combination";
    // The same id means different banks on the two keyboards: Program bank 17 is USER-A on a
    // Duderu and G on a Nautilus.
    if (platform == MODEL_NAUTILUS)
        return combination ? label_from_runs(NAUTILUS_COMBINATION_BANKS, device_bank_id)
                           : label_from_runs(NAUTILUS_PROGRAM_BANKS, device_bank_id);
    return combination ? label_from_runs(DUDERU_COMBINATION_BANKS, device_bank_id)
                       : label_from_runs(DUDERU_PROGRAM_BANKS, device_bank_id);
}

std::string korg_bank_name(std::string_view object_type, const Json& device_bank_id, std::string_view platform) {
    return korg_bank_name(object_type, to_whole_number(device_bank_id), platform);
}

std::string place_text(std::string_view object_type, std::int64_t device_bank_id, std::int64_t slot,
                       std::string_view platform) {
    std::string bank = korg_bank_name(object_type, device_bank_id, platform);
    if (bank.empty()) bank = "bank " + std::to_string(device_bank_id);
    return bank + " " + zero_padded(slot);
}

std::vector<Json> nautilus_sounds_for_duderu(const Project& project) {
    std::vector<Json> sounds;
    if (target_platform(project.output.target_device) != "duderu") return sounds;
    std::map<std::string, std::string> models;  // one look at each source .PCG
    struct Keyed {
        bool bank_only;
        std::string list;
        std::int64_t slot;
        Json record;
    };
    std::vector<Keyed> found;
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        std::string pcg = strip_unicode(patch.source_pcg_path);
        if (pcg.empty()) pcg = strip_unicode(patch.pcg_file);
        if (pcg.empty()) continue;
        // A path met for the first time gets an empty entry and fresh is true, so the model is
        // worked out once per path and reused for further sounds from it.
        auto [model, fresh] = models.try_emplace(pcg);
        if (fresh) {
            // Read by its name below its set's folder, as the placement composed it.
            const std::filesystem::path name = name_in_set(patch, pcg);
            model->second = detect_model_profile(name, set_ref_for(set_ref_of(patch), name));
        }
        if (model->second != "nautilus") continue;
        std::string name = "unnamed";
        for (const std::string* field : {&patch.custom_name, &patch.name, &patch.source_reference_name}) {
            std::string text = strip_unicode(*field);
            if (!text.empty()) {
                name = text;
                break;
            }
        }
        std::string list = zero_padded(patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index);
        bool bank_only = placed_in_banks_only(patch);
        std::string slot_text = strip_unicode(patch.target_slot);
        // Slots are compared as numbers, so 12 comes before 100. The limit of nine digits keeps
        // stoll in range, and a text that is not plain digits sorts as 999; the record keeps the
        // slot text as it was written.
        bool digits = !slot_text.empty() && slot_text.size() <= 9 &&
                      std::all_of(slot_text.begin(), slot_text.end(), [](char c) { return c >= '0' && c <= '9'; });
        Json record = Json::object();
        record["setList"] = list;
        record["slot"] = patch.target_slot;
        record["name"] = name;
        record["source"] = patch.source_donor_name;
        record["bankOnly"] = bank_only;
        record["patchId"] = patch.id;
        found.push_back({bank_only, list, digits ? std::stoll(slot_text) : 999, std::move(record)});
    }
    std::stable_sort(found.begin(), found.end(), [](const Keyed& a, const Keyed& b) {
        // False sorts before true, which puts the bank-only sounds last. Set lists compare as
        // text, which is why they were zero-padded above, and equal places stay in project order.
        return std::tie(a.bank_only, a.list, a.slot) < std::tie(b.bank_only, b.list, b.slot);
    });
    for (Keyed& entry : found) sounds.push_back(std::move(entry.record));
    return sounds;
}

std::string nautilus_for_duderu_refusal(std::vector<NautilusSound> sounds, std::string_view own_set) {
    // Sorting brings sounds of equal name and source together, so the grouping loop need only
    // compare with the last group. The groups point into this vector, so it must not be changed or
    // sorted again afterwards.
    std::stable_sort(sounds.begin(), sounds.end(), [](const NautilusSound& a, const NautilusSound& b) {
        return std::tie(a.name, a.source) < std::tie(b.name, b.source);
    });
    // A sound placed in several slots is one sound: counted and named once, with its places.
    struct Named {
        const NautilusSound* sound;
        std::vector<std::string> places;
        std::size_t slots = 0;
    };
    std::vector<Named> named;
    for (const NautilusSound& sound : sounds) {
        if (named.empty() || named.back().sound->name != sound.name || named.back().sound->source != sound.source)
            named.push_back({&sound, {}});
        ++named.back().slots;
        if (!sound.where.empty()) named.back().places.push_back(sound.where);
    }
    const std::size_t count = named.size();
    constexpr std::size_t SHOWN = 6;
    constexpr std::size_t PLACES_SHOWN = 3;
    std::string joined;
    // Of 8 different sounds six are named and "and 2 more" follows; a sound with 5 places shows
    // three of them and "and 2 more" inside its brackets. A repeated sound with no place texts
    // shows its number of slots instead.
    for (std::size_t i = 0; i < named.size() && i < SHOWN; ++i) {
        const Named& sound = named[i];
        joined += (i ? ", " : "") + sound.sound->name;
        if (!sound.places.empty()) {
            joined += " (";
            for (std::size_t p = 0; p < sound.places.size() && p < PLACES_SHOWN; ++p)
                joined += (p ? "; " : "") + sound.places[p];
            if (sound.places.size() > PLACES_SHOWN)
                joined += " and " + std::to_string(sound.places.size() - PLACES_SHOWN) + " more";
            joined += ")";
        } else if (sound.slots > 1) {
            joined += " (in " + std::to_string(sound.slots) + " slots)";
        }
    }
    if (named.size() > SHOWN) joined += " and " + std::to_string(named.size() - SHOWN) + " more";
    // The user's own set stays the keyboard it was saved on: only other sounds help then.
    if (!own_set.empty())
        return std::to_string(count) + " sound(s) come from a Nautilus set and cannot go into " + std::string(own_set) +
               ", which is built for a Duderu: " + joined + ". " + std::string(KORG_ONE_WAY) +
               " Take these sounds from a Duderu set.";
    return std::to_string(count) + " sound(s) come from a Nautilus set and cannot go into a set built for a Duderu: " +
           joined + ". " + std::string(KORG_ONE_WAY) +
           " Take these sounds from a Duderu set, or build your new set for a Nautilus.";
}

std::string keyboard_bank_name(const PcgBankMap& bank, std::string_view platform) {
    // The label from the file steps in for ids outside the tables, such as Duderu Program bank 10.
    std::string name = korg_bank_name(bank.object_type, bank.device_bank_id, platform);
    return name.empty() ? bank.label : name;
}

}  // namespace quorvex
