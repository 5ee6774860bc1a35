/*
 * Answers, for a project that adds sounds to a set the user already has, which set that is, what
 * its Set Lists hold and which placements would land on a taken slot. add_base_donor finds the
 * set, lists_pcg_for picks the files to read, and read_my_set_lists turns them into taken slots
 * keyed by list and slot number. The conflict functions compare those with placements_on and
 * answer in sentences, while refuse_locked_slot throws. No result is stored here, so my_set_lists
 * picks its files anew on each call. The last functions stand apart: they find sets whose scripts
 * name several libraries.
 */
#include "core/sets/own_set.hpp"

#include <algorithm>
#include <set>

#include "core/pcg/inventory_cache.hpp"
#include "models/recipe_types.hpp"
#include "core/platform/model_profile.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "core/sets/scanner.hpp"
#include "core/sets/set_shown_names.hpp"
#include "parsers/ksc_links.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "files/names/name_case.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Bounds three things here: the list numbers the user may choose, the slot numbers a placement may
// name, and how many slots are read from one list. Valid numbers therefore run from 0 to 127.
constexpr std::int64_t SET_LISTS = 128;

// Turns a failed conversion into nullopt so that callers can skip a malformed number. Just
// ValueError is absorbed; another exception still reaches the caller.
std::optional<std::int64_t> decimal_number(std::string_view text) {
    try {
        return to_whole_number(Json(std::string(text)));
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

// The search resumes after the inserted value, so a value that contains the key is not expanded
// again. The key must not be empty: an empty one matches at every position and the loop would not
// end.
std::string replace_all(std::string text, std::string_view key, std::string_view value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// A reference type that is neither Combination nor Song falls through to Program, so an unknown
// type is described as a Program too.
std::string slot_kind(std::int64_t ref_type) {
    if (ref_type == SBK1_TYPE_COMBI) return "Combination";
    if (ref_type == SBK1_TYPE_SONG) return "Song";
    return "Program";
}

// The name the user sees for a taken slot: its own, else the sound it plays, else its reference.
std::string locked_slot_name(const PcgSetListSlot& slot, const std::string& kind, const PcgInventory& sounds,
                             const std::string& model) {
    std::string name = strip_unicode(slot.name);
    // A Song stops here, with its kind standing in for a blank name, because the bank lookup below
    // is not meant for it.
    if (!name.empty() || kind == "Song") return name.empty() ? kind : name;
    const PcgBankMap* bank = find_bank_by_device_id(sounds, kind, slot.ref_bank_index);
    std::int64_t number = slot.ref_patch_number;
    // The reference comes from the file and may point outside the bank. Such a number leaves the
    // name blank and the slot is described by its reference instead.
    if (bank && number >= 0 && number < static_cast<std::int64_t>(bank->slots.size()))
        name = strip_unicode(bank->slots[static_cast<std::size_t>(number)].name);
    if (!name.empty()) return name;
    std::string bank_label = korg_bank_name(kind, slot.ref_bank_index, model);
    // Without a bank label the result is just kind and number, such as "Program 007" for number 7;
    // with one, the label stands between the two.
    if (bank_label.empty()) return kind + " " + zero_padded(number);
    return kind + " " + bank_label + " " + zero_padded(number);
}

// The sound's name in messages: custom name, display text, name; "(no name)" when blank.
std::string chosen_sound_name(const PatchSelection& patch) {
    std::string name = !patch.custom_name.empty()          ? patch.custom_name
                       : !patch.slot_display_text.empty() ? patch.slot_display_text
                                                          : patch.name;
    name = strip_unicode(name);
    return name.empty() ? "(no name)" : name;
}

// Whether a regular file stands at the set's file `path`, looked at beneath the folder held for the
// set by the name below it the set's record keeps.
bool is_set_file_of(const DonorRecord& donor, const std::string& path) {
    // The stored path is first reduced to its name within the set, so the look goes through the
    // set's held folder instead of opening the recorded path directly. No answer from the look
    // counts as no file.
    const std::filesystem::path name = name_in_set(donor, std::filesystem::path(path));
    const std::optional<struct stat> info = look_at_set_file(set_ref_for(donor, name), name, true);
    return info && S_ISREG(info->st_mode);
}

// Where the set's file `path` stands now, as the folder held for the set gives it.
std::string set_file_place_of(const DonorRecord& donor, const std::string& path) {
    const std::filesystem::path name = name_in_set(donor, std::filesystem::path(path));
    return set_file_place(set_ref_for(donor, name), name);
}

}  // namespace

Json LockedSlot::to_dict() const {
    Json out = Json::object();
    out["slot"] = slot;
    out["name"] = name;
    out["kind"] = kind;
    return out;
}

std::string MySetList::label() const { return set_list_label(index, name); }

// The index goes out as padded text, while "used" is the number of taken slots and not the slots
// themselves.
Json MySetList::to_dict() const {
    Json out = Json::object();
    out["index"] = zero_padded(index);
    out["name"] = name;
    out["used"] = static_cast<std::int64_t>(used.size());
    out["free"] = free();
    out["full"] = full();
    return out;
}

// The placeholder is matched as literal text, format suffix included, so a message template must
// spell it exactly "{index:03d}". Index 5 puts "005" in its place.
std::string into_text(std::string_view text, std::int64_t index) {
    return replace_all(std::string(text), "{index:03d}", zero_padded(index));
}

std::string into_full_text(const MySetList& list) {
    return replace_all(std::string(INTO_FULL), "{label}", list.label());
}

// A name that merely repeats the label is dropped so it is not said twice. Index 5 named "Set List
// 005" or left blank gives "Set List 005"; named "Gig" it gives "Set List 005 Gig".
std::string set_list_label(std::int64_t index, std::string_view name) {
    std::string label = "Set List " + zero_padded(index);
    std::string trimmed = strip_unicode(name);
    if (trimmed.empty() || trimmed == label) return label;
    return label + " " + trimmed;
}

// Case and surrounding blanks are ignored, and a blank or unknown mode falls back to "link", so
// callers get a member of SAMPLE_MODES or "link".
std::string sample_mode(const Project& project) {
    std::string mode = lower_unicode(strip_unicode(project.output.sample_mode));
    if (mode.empty()) return "link";
    return std::find(SAMPLE_MODES.begin(), SAMPLE_MODES.end(), mode) == SAMPLE_MODES.end() ? "link" : mode;
}

bool is_add_mode(const Project& project) { return lower_unicode(strip_unicode(project.output.build_mode)) == "add"; }

// The first donor record whose package id matches wins. The pointer borrows from the project's
// donor_records, so it is valid only while that container is unchanged. Null means add mode is
// off, no set was named, or the named set is not in the project.
const DonorRecord* add_base_donor(const Project& project) {
    if (!is_add_mode(project)) return nullptr;
    const std::string& wanted = project.output.add_to_package_id;
    if (wanted.empty()) return nullptr;
    for (const DonorRecord& donor : project.donor_records)
        if (provenance_package_id(donor) == wanted) return &donor;
    return nullptr;
}

// Collects the set's own name and the names of its folder, its .PCG and .KSC files without
// extension, and its sample folders. Duplicates are kept.
std::vector<std::string> own_save_names(const Project& project) {
    const DonorRecord* own = add_base_donor(project);
    if (!own) return {};
    std::vector<std::string> names{own->name, std::filesystem::path(own->root_path).filename().string()};
    for (const auto* files : {&own->pcg_files, &own->ksc_files})
        for (const FileRecord& file : *files) names.push_back(std::filesystem::path(file.path).stem().string());
    for (const std::string& folder : own->sample_folders)
        names.push_back(std::filesystem::path(folder).filename().string());
    // A path with a trailing separator has an empty filename, and a record may have no name; such
    // blanks are removed so that they cannot match anything.
    std::erase(names, std::string());
    return names;
}

std::string your_set(const Project& project) {
    const DonorRecord* own = add_base_donor(project);
    // The explicit string_view selects the overload that takes a name; being empty, it yields
    // "your new set".
    return own ? your_set(shown_set_name(project, *own)) : your_set(std::string_view());
}

std::string your_set(std::string_view own_set) {
    return own_set.empty() ? std::string("your new set") : "your set " + std::string(own_set);
}

std::string your_set_first(const Project& project) {
    std::string words = your_set(project);
    // Safe to index because both wordings of your_set start with "your" and so are never empty.
    words[0] = 'Y';
    return words;
}

std::string exported_set_words(const std::string& own_set) {
    return own_set.empty() ? std::string("your new set") : "what you add to your set " + own_set;
}

// Answers a sentence when the donor's tidy recipe replaces a sample, and an empty text when the
// set can be added to. Without a recipe there is nothing to refuse.
std::string add_refusal(const Project& project, const DonorRecord& donor) {
    const Json& recipes = project.tidy();
    if (!recipes.is_object()) return {};
    auto recipe = recipes.find(provenance_package_id(donor));
    if (recipe == recipes.end() || !replaces_a_sample(*recipe)) return {};
    return std::string(EDIT_SAMPLES_MESSAGE);
}

// Prefers the companion file that holds the Set Lists and takes the primary .PCG when the set has
// none. A companion that is named but is not a regular file gives an empty text; the primary is
// not tried in its place.
std::string base_set_list_pcg(const DonorRecord& donor) {
    std::string path = set_list_companion(donor);
    if (path.empty()) path = primary_pcg_path(donor);
    if (path.empty() || !is_set_file_of(donor, path)) return {};
    return set_file_place_of(donor, path);
}

// Looks the recipe up by the package id in the output settings and does not check that the donor
// itself is present. A recipe without operations counts as none, so callers need not test for an
// empty one.
std::optional<Json> add_base_recipe(const Project& project) {
    if (!is_add_mode(project)) return std::nullopt;
    const Json& recipes = project.tidy();
    if (!recipes.is_object()) return std::nullopt;
    auto recipe = recipes.find(project.output.add_to_package_id);
    if (recipe == recipes.end() || !recipe->is_object()) return std::nullopt;
    auto ops = recipe->find("ops");
    if (ops == recipe->end() || !json_truthy(*ops)) return std::nullopt;
    return *recipe;
}

// Gives the primary .PCG as the user saved it, whatever the tidy recipe says; compare
// lists_pcg_for, which may answer with a tidied copy.
std::string add_base_original_pcg(const Project& project) {
    const DonorRecord* base = add_base_donor(project);
    if (!base) return {};
    const std::string path = primary_pcg_path(*base);
    if (path.empty() || !is_set_file_of(*base, path)) return {};
    return set_file_place_of(*base, path);
}

// Nullopt means objects are taken to stand where the set saved them, so a caller must not treat it
// as a failure.
std::optional<TidyPlacement> add_base_placement(const Project& project) {
    // Objects move only in the tidied copy, which a build starts from when the recipe writes bytes.
    std::optional<Json> recipe = add_base_recipe(project);
    if (!recipe || !changes_bytes(*recipe)) return std::nullopt;
    return TidyPlacement(set_tidying::placement_map(*recipe));
}

// Answers the file to read Set Lists from, then the file to read sound names from. They differ
// when a companion holds the lists. The first may be empty, meaning there are no lists to read;
// the second is the recorded primary path, not checked for existence.
std::pair<std::string, std::string> lists_pcg_for(const Project& project, const DonorRecord& donor) {
    const Json& recipes = project.tidy();
    const Json* recipe = nullptr;
    if (recipes.is_object()) {
        auto found = recipes.find(provenance_package_id(donor));
        if (found != recipes.end()) recipe = &*found;
    }
    std::string primary = primary_pcg_path(donor);
    const bool has_ops = recipe && recipe->is_object() && json_truthy(recipe->value("ops", Json()));
    // A tidied copy is needed only if the recipe alters the Set Lists and those lists live in the
    // primary file. With a companion, the lists are read from that file as saved.
    if (has_ops && recipe_changes_set_lists(recipe) && !primary.empty() && set_list_companion(donor).empty()) {
        try {
            const std::string saved = set_file_place_of(donor, primary);
            // The engine's own copy is a file of no set.
            std::string copy = set_file_place(SetRef{}, set_tidying::tidied_copy(saved, *recipe, true, set_ref_of(donor)));
            // One copy serves both roles, since the tidied primary holds the lists as well as the
            // sounds their slots refer to. Mixing it with the saved file could pair moved
            // references with old positions.
            return {copy, copy};
        } catch (const TidyError&) {
            // The Set Lists are then read as the set saved them.
        }
    }
    return {base_set_list_pcg(donor), std::move(primary)};
}

std::pair<std::string, std::string> add_base_lists_pcg(const Project& project) {
    const DonorRecord* base = add_base_donor(project);
    if (!base) return {};
    return lists_pcg_for(project, *base);
}

// Keys the result by list number and keeps just the assigned slots in `used`, so an absent slot
// number means a free slot. An empty lists path gives an empty map, and an empty sounds path means
// the lists file names its own sounds.
std::map<std::int64_t, MySetList> read_my_set_lists(const std::string& lists_pcg, const std::string& sounds_pcg,
                                                     const SetRef& set) {
    std::map<std::int64_t, MySetList> result;
    if (lists_pcg.empty()) return result;
    std::string sounds_path = sounds_pcg.empty() ? lists_pcg : sounds_pcg;
    std::shared_ptr<const PcgInventory> lists = cached_pcg_inventory(lists_pcg, set_ref_for(set, lists_pcg));
    // Compares where the files actually stand, because the same file may arrive once as a resolved
    // place and once as a recorded path. On a match the inventory already loaded is reused.
    const bool one_file = set_file_place(set_ref_for(set, lists_pcg), lists_pcg) ==
                          set_file_place(set_ref_for(set, sounds_path), sounds_path);
    std::shared_ptr<const PcgInventory> sounds =
        one_file ? lists : cached_pcg_inventory(sounds_path, set_ref_for(set, sounds_path));
    std::string model = detect_model_profile(sounds_path, set_ref_for(set, sounds_path));
    for (const PcgSetListMap& list : lists->set_list_bank_maps) {
        MySetList mine{list.index, strip_unicode(list.name), {}};
        // Slots past the 128th are ignored, which keeps every key of `used` within 0 to 127, the
        // range placements_on accepts.
        std::size_t count = std::min<std::size_t>(list.slots.size(), SET_LISTS);
        for (std::size_t position = 0; position < count; ++position) {
            const PcgSetListSlot& slot = list.slots[position];
            if (!sbk1_slot_is_assigned(slot)) continue;
            std::string kind = slot_kind(slot.ref_type);
            auto at = static_cast<std::int64_t>(position);
            mine.used[at] = LockedSlot{at, locked_slot_name(slot, kind, *sounds, model), kind};
        }
        result[list.index] = std::move(mine);
    }
    return result;
}

// An empty map can mean that there is no own set or that its lists file is absent; callers see
// both as the list not being found.
std::map<std::int64_t, MySetList> my_set_lists(const Project& project) {
    const DonorRecord* base = add_base_donor(project);
    if (!base) return {};
    auto [lists_pcg, sounds_pcg] = lists_pcg_for(project, *base);
    if (lists_pcg.empty()) return {};
    // Read beneath the folder held for the user's own set, as every other read of it is.
    return read_my_set_lists(lists_pcg, sounds_pcg, set_ref_for(*base, lists_pcg));
}

// Gathers selected sounds placed in the given list, in selection order. Placements with an
// unreadable or out-of-range number are skipped, so callers may convert target_slot again without
// testing the result.
std::vector<const PatchSelection*> placements_on(const Project& project, std::int64_t index) {
    std::vector<const PatchSelection*> found;
    for (const PatchSelection* patch : project.selected_patches()) {
        if (patch->target_slot.empty()) continue;
        // A blank bank counts as a Set List placement; any other bank name means the sound goes
        // elsewhere.
        if (!patch->target_bank.empty() && patch->target_bank != "SETLIST") continue;
        // A placement that names a slot but no list belongs to list 0. refuse_locked_slot applies
        // the same default, and the two must stay in step.
        std::optional<std::int64_t> list =
            decimal_number(patch->target_set_list_index.empty() ? "000" : patch->target_set_list_index);
        std::optional<std::int64_t> slot = decimal_number(patch->target_slot);
        if (!list || !slot || *list != index || *slot < 0 || *slot >= SET_LISTS) continue;
        found.push_back(patch);
    }
    return found;
}

// Gives one sentence for each placement on a taken slot, ordered by slot. A caller that has
// already read the list passes it to avoid another read; its index must then be that of the same
// list. Without an index, the list chosen in the project is used.
std::vector<std::string> into_list_conflicts(const Project& project, const MySetList* my_list,
                                             std::optional<std::int64_t> index) {
    if (!index) index = into_set_list_index(project);
    if (!index) return {};
    // Declared outside the branch because my_list may point into it for the rest of the function.
    std::map<std::int64_t, MySetList> lists;
    if (!my_list) {
        lists = my_set_lists(project);
        auto found = lists.find(*index);
        if (found == lists.end()) return {};
        my_list = &found->second;
    }
    std::vector<std::pair<std::int64_t, const PatchSelection*>> placed;
    for (const PatchSelection* patch : placements_on(project, *index))
        placed.emplace_back(*decimal_number(patch->target_slot), patch);
    // Stable, so two sounds placed on the same slot keep their selection order and each gets its
    // own sentence.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> texts;
    for (const auto& [slot, patch] : placed) {
        auto taken = my_list->used.find(slot);
        if (taken == my_list->used.end()) continue;
        std::string text = replace_all(std::string(INTO_LOCKED_PLACED), "{slot:03d}", zero_padded(taken->second.slot));
        text = replace_all(text, "{label}", my_list->label());
        text = replace_all(text, "{sound}", taken->second.name);
        texts.push_back(replace_all(text, "{new}", chosen_sound_name(*patch)));
    }
    return texts;
}

// Nullopt covers add mode being off, text that is not plain digits, and a number outside 0 to 127.
// "007" gives 7 and "000" gives 0, while "128" is turned down.
std::optional<std::int64_t> into_set_list_index(const Project& project) {
    if (!is_add_mode(project)) return std::nullopt;
    std::string chosen = strip_unicode(project.output.add_into_set_list);
    if (!all_ascii_digits(chosen)) return std::nullopt;
    std::string_view digits = chosen;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // Checked after the leading zeros are gone, so "0005" still passes as 5, and before the
    // conversion, so a long run of digits cannot overflow it.
    if (digits.size() > 3) return std::nullopt;
    std::int64_t index = std::stoll(std::string(digits));
    if (index < 0 || index >= SET_LISTS) return std::nullopt;
    return index;
}

std::optional<MySetList> into_set_list(const Project& project) {
    std::optional<std::int64_t> index = into_set_list_index(project);
    if (!index) return std::nullopt;
    std::map<std::int64_t, MySetList> lists = my_set_lists(project);
    auto found = lists.find(*index);
    if (found == lists.end()) return std::nullopt;
    return found->second;
}

// Gathers the numbers of the user's own lists that this build adds to. The explicitly chosen list
// is included without checking that it exists; the others need at least one placement and at least
// one slot already taken.
std::set<std::int64_t> own_lists_receiving(const Project& project) {
    std::set<std::int64_t> receiving;
    if (!is_add_mode(project)) return receiving;
    const std::optional<std::int64_t> into = into_set_list_index(project);
    if (into) receiving.insert(*into);
    std::map<std::int64_t, MySetList> lists;
    bool read = false;
    for (const TargetSetList& list : project.target_set_lists) {
        // A list counts here only if it was added to the own set and still sits at its home
        // number. One moved from home 3 to 7 is passed over, since its number no longer points at
        // the saved list it came from.
        if (!list.added_to_own || (list.home_index && *list.home_index != list.index) || receiving.contains(list.index))
            continue;
        if (placements_on(project, list.index).empty()) continue;
        // The files are read at most once, and not at all when no list gets this far, because
        // reading an inventory costs far more than the checks above.
        if (!read) {
            lists = my_set_lists(project);
            read = true;
        }
        const auto mine = lists.find(list.index);
        if (mine != lists.end() && !mine->second.used.empty()) receiving.insert(list.index);
    }
    return receiving;
}

std::optional<MySetList> own_list_receiving(const Project& project, std::int64_t index) {
    if (!own_lists_receiving(project).contains(index)) return std::nullopt;
    std::map<std::int64_t, MySetList> lists = my_set_lists(project);
    auto found = lists.find(index);
    if (found == lists.end()) return std::nullopt;
    return found->second;
}

// The order matters: a missing list has no slots to test, an empty or full one gets a single
// sentence for the whole list, and slot-by-slot conflicts are reported only for a partly filled
// list.
std::vector<std::string> into_list_problems(const Project& project) {
    std::optional<std::int64_t> index = into_set_list_index(project);
    if (!index) return {};
    std::map<std::int64_t, MySetList> lists = my_set_lists(project);
    auto found = lists.find(*index);
    if (found == lists.end()) return {into_text(INTO_MISSING, *index)};
    if (found->second.used.empty()) return {into_text(INTO_EMPTY, *index)};
    if (found->second.full()) return {into_full_text(found->second)};
    return into_list_conflicts(project, &found->second, index);
}

std::string locked_slot_refusal(const MySetList& list, std::int64_t slot) {
    auto taken = list.used.find(slot);
    if (taken == list.used.end()) return {};
    std::string text = replace_all(std::string(INTO_LOCKED), "{slot:03d}", zero_padded(slot));
    text = replace_all(text, "{label}", list.label());
    return replace_all(text, "{sound}", taken->second.name);
}

// Checks a single placement before it is made and throws ValueError with the sentence for the
// user. It returns quietly when the target is not a Set List, the numbers cannot be read, or the
// list is not one being added to.
void refuse_locked_slot(const Project& project, std::string_view target_bank, const Json& set_list_index,
                        const Json& slot) {
    if (!target_bank.empty() && target_bank != "SETLIST") return;
    std::optional<std::int64_t> chosen = into_set_list_index(project);
    if (!chosen && !is_add_mode(project)) return;
    const bool index_given = !(set_list_index.is_null() || (set_list_index.is_string() && set_list_index.get<std::string>().empty()));
    std::optional<std::int64_t> wanted = index_given ? decimal_number(json_str(set_list_index)) : std::optional<std::int64_t>(0);
    std::optional<std::int64_t> number = decimal_number(json_str(slot));
    if (!wanted || !number) return;
    // Compares two optionals, and `wanted` is known to hold a value here, so an unset choice
    // cannot match. With list 5 chosen, a request for "005" matches at once and the costlier
    // own_lists_receiving is not consulted.
    std::optional<std::int64_t> index = wanted == chosen ? chosen : std::nullopt;
    if (!index && own_lists_receiving(project).contains(*wanted)) index = wanted;
    if (!index) return;
    std::map<std::int64_t, MySetList> lists = my_set_lists(project);
    auto found = lists.find(*index);
    if (found == lists.end()) throw ValueError(into_text(INTO_MISSING, *index));
    std::string refusal = locked_slot_refusal(found->second, *number);
    if (!refusal.empty()) throw ValueError(refusal);
}

// Lists the distinct library ids named by the set's user-bank scripts, in order of script name
// regardless of case. Ids are lowered before comparison, so two spellings of one id count once,
// and scripts without an id are left out.
std::vector<std::string> library_bank_ids(const DonorRecord& donor) {
    std::vector<const FileRecord*> scripts;
    for (const FileRecord& ksc : donor.ksc_files) scripts.push_back(&ksc);
    std::stable_sort(scripts.begin(), scripts.end(), [](const FileRecord* a, const FileRecord* b) {
        return lower_name(a->path) < lower_name(b->path);
    });
    std::vector<std::string> ids;
    for (const FileRecord* script : scripts) {
        const std::filesystem::path name = name_in_set(donor, *script);
        if (!is_userbank_ksc(set_ref_for(donor, *script), name)) continue;
        std::string id = lower_unicode(hd1_ms_decoding::userbank_uuid_from_ksc(set_ref_for(donor, *script), name).value_or(""));
        if (id.empty() || std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        ids.push_back(std::move(id));
    }
    return ids;
}

// Counts distinct ids and not scripts, so several scripts that point to one library do not make a
// set multi-library.
bool is_multi_library(const DonorRecord& donor) { return library_bank_ids(donor).size() >= 2; }

// Answers the donors of placed sounds that draw on two or more libraries, in order of first use.
// The pointers borrow from the project's donor_records.
std::vector<const DonorRecord*> multi_library_sources(const Project& project) {
    std::vector<const DonorRecord*> sources;
    std::set<std::string> taken;
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        auto donor = std::find_if(project.donor_records.begin(), project.donor_records.end(),
                                  [&](const DonorRecord& d) { return d.id == patch.donor_record_id; });
        // Skipping a donor already seen matters because is_multi_library goes through its scripts
        // again on each call.
        if (donor == project.donor_records.end() || taken.count(donor->id)) continue;
        // A set is looked at once, whichever way it turns out.
        taken.insert(donor->id);
        if (is_multi_library(*donor)) sources.push_back(&*donor);
    }
    return sources;
}

}  // namespace quorvex
