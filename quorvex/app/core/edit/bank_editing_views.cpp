// What Edit my set shows of an edited set: its Set Lists, the lines of its change report and of
// its comparison with the set as saved, and the readme of a saved copy.
#include <string>
#include <vector>

#include "core/edit/bank_editing_lists.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "core/platform/model_profile.hpp"
#include "core/samples/sample_editing.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::bank_editing {

namespace {

// A missing key, or a map that is not an object, gives a shared null instead of an exception, so
// lookups can be chained: an op without "resolved" yields null for its "changes" as well. The
// result refers into map or to the static null, so map must outlive it.
const Json& views_member(const Json& map, const char* key) {
    static const Json none;
    if (!map.is_object()) return none;
    auto found = map.find(key);
    return found == map.end() ? none : *found;
}

// The entries of a list value; none for a missing, null or empty one.
std::vector<Json> views_items(const Json& value) {
    // Objects, strings and numbers also give an empty vector, so callers loop without checking the
    // type. The entries are copies, which the loops own for as long as they run.
    if (!value.is_array()) return {};
    return std::vector<Json>(value.begin(), value.end());
}

// Null becomes empty text, so an absent name prints as '' in a line; a string comes out without
// JSON quotes, and other values go through json_str.
std::string views_text(const Json& value) {
    return value.is_null() ? std::string() : value.is_string() ? value.get<std::string>() : json_str(value);
}

std::string views_three(const Json& value) {
    return value.is_number_integer() ? zero_padded(value.get<std::int64_t>()) : views_text(value);
}

// Builds the place in one of three forms. An item with "position" is named by kind and number
// alone; a Program or Combination with an integer bank gets the bank's name when a platform is
// given; otherwise the raw bank is printed, as "Program bank 3 slot ..." for bank 3 with an empty
// platform.
std::string views_place(const Json& item, std::string_view platform) {
    const std::string kind = views_text(views_member(item, "kind"));
    if (item.is_object() && item.contains("position")) {
        // A null "number" counts as absent, and the position stands in. The contains tests must
        // come first, because operator[] on a const Json must not be given a missing key.
        const Json& number = item.contains("number") && !item["number"].is_null() ? item["number"] : item["position"];
        return kind + " " + views_three(number);
    }
    const Json& bank = views_member(item, "bank");
    if (!platform.empty() && (kind == "Program" || kind == "Combination") && bank.is_number_integer())
        return kind + " " + korg_bank_name(kind, bank.get<std::int64_t>(), platform) + " " +
               views_three(views_member(item, "slot"));
    return kind + " bank " + views_text(bank) + " slot " + views_three(views_member(item, "slot"));
}

}  // namespace

// The first match decides: a bypassed EQ is reported as such whatever its bands hold, then a band
// that is not zero makes it custom, and only then is the trim read. Bands of 0 with trim 99 give
// "flat"; the same bands with trim 90 give "custom".
std::string eq_state(const Json& settings) {
    if (json_truthy(views_member(settings, "eqBypass"))) return "bypassed";
    for (const Json& band : views_items(views_member(settings, "eqBands")))
        if (json_truthy(band)) return "custom";
    const Json& trim = views_member(settings, "eqTrim");
    return (trim.is_null() ? 99 : to_whole_number(trim)) == 99 ? "flat" : "custom";
}

// Without only, each list gets a summary entry; with it, just that list is returned, together with
// its slots. An index the file does not have gives an empty "lists" array, not an error.
Json set_lists_view(const ResolveContext& ctx, std::optional<std::int64_t> only) {
    Lists lists(ctx);
    Json entries = Json::array();
    for (const auto& [index, map] : lists.maps) {
        if (only && *only != index) continue;
        const Json settings = sbk1_set_list_settings(lists.layout.header(lists.data, index).second).to_json();
        std::int64_t used = 0;
        for (std::int64_t slot = 0; slot < list_editing::SLOTS; ++slot) used += lists.is_used(index, slot) ? 1 : 0;
        Json entry = {{"index", index}, {"name", lists.list_name(index)}, {"used", used}, {"settings", settings},
                      {"eq", eq_state(settings)}};
        if (only) {
            Json slots = Json::array();
            // map.slots may be shorter or longer than SLOTS; the smaller of the two keeps both
            // map.slots[position] and the record lookup within range.
            const std::size_t count = std::min<std::size_t>(map.slots.size(), static_cast<std::size_t>(list_editing::SLOTS));
            for (std::size_t position = 0; position < count; ++position) {
                const PcgSetListSlot& slot = map.slots[position];
                const auto number = static_cast<std::int64_t>(position);
                // A reference type other than 0, 1 or 2 gives an empty kind instead of failing;
                // the bank and number are still passed on as stored.
                const std::string kind = slot.ref_type == 0   ? "Combination"
                                         : slot.ref_type == 1 ? "Program"
                                         : slot.ref_type == 2 ? "Song"
                                                              : "";
                slots.push_back({{"slot", number},
                                 {"used", lists.is_used(index, number)},
                                 {"nickname", strip_unicode(slot.name)},
                                 {"shows", lists.slot_name(index, number)},
                                 {"kind", kind},
                                 {"bank", slot.ref_bank_index},
                                 {"number", slot.ref_patch_number},
                                 {"color", slot.color},
                                 {"comment", slot.comment},
                                 {"settings", sbk1_slot_settings(lists.layout.record(lists.data, index, number)).to_json()}});
            }
            entry["slots"] = std::move(slots);
        }
        entries.push_back(std::move(entry));
    }
    return {{"file", lists.file}, {"recordSize", lists.layout.record_size}, {"lists", std::move(entries)}};
}

// Flattens the change lines of all ops in recipe order. An op that has no "resolved" or no
// "changes" adds nothing, so the result cannot be matched to ops by position; change_report keeps
// them apart per op.
std::vector<std::string> report_lines(const Json& recipe) {
    std::vector<std::string> lines;
    for (const Json& op : views_items(views_member(recipe, "ops")))
        for (const Json& line : views_items(views_member(views_member(op, "resolved"), "changes"))) lines.push_back(views_text(line));
    return lines;
}

// Lines come out by section: objects, Set Lists, their slots, then samples. Since the limit cuts
// from the end, the sample lines are the first to be lost in a long comparison.
std::vector<std::string> compare_lines(const Json& diff, std::size_t limit, std::string_view platform) {
    const std::string arrow = "\u2192";
    std::vector<std::string> lines;
    for (const Json& row : views_items(views_member(diff, "objects"))) {
        const std::string place = views_place(views_member(row, "item"), platform);
        const std::string change = views_text(views_member(row, "change"));
        const std::string before = views_text(views_member(row, "before"));
        const std::string after = views_text(views_member(row, "after"));
        if (change == "renamed") lines.push_back(place + ": renamed '" + before + "' " + arrow + " '" + after + "'");
        else if (change == "references") lines.push_back(place + " '" + after + "': now names the moved sounds at their new places");
        else lines.push_back(place + ": '" + before + "' " + arrow + " '" + after + "'");
    }
    for (const Json& row : views_items(views_member(diff, "setLists")))
        lines.push_back("Set List " + views_three(views_member(row, "list")) + ": '" + views_text(views_member(row, "before")) +
                        "' " + arrow + " '" + views_text(views_member(row, "after")) + "' (name or settings)");
    for (const Json& row : views_items(views_member(diff, "setListSlots")))
        lines.push_back("Set List " + views_three(views_member(row, "list")) + " slot " + views_three(views_member(row, "slot")) +
                        ": " + views_text(views_member(row, "before")) + " " + arrow + " " + views_text(views_member(row, "after")));
    const Json& samples = views_member(diff, "samples");
    if (json_truthy(samples))
        for (std::string& line : sample_editing::change_lines(samples)) lines.push_back(std::move(line));
    // The closing count is added after the cut, so the result can hold limit + 1 lines: 503 lines
    // with a limit of 500 become 500 lines and "... and 3 more".
    if (lines.size() > limit) {
        const std::size_t left = lines.size() - limit;
        lines.resize(limit);
        lines.push_back("... and " + std::to_string(left) + " more");
    }
    return lines;
}

// Gives the same changes in two shapes: "changes" keeps lines and report rows under their op,
// while the top-level "lines" and "comparedLines" are flat text. The diff is also passed through
// whole, so the 500-line limit shortens only the text.
Json change_report(const Json& recipe, const Json& diff, std::string_view platform) {
    Json changes = Json::array();
    std::int64_t position = 0;
    for (const Json& op : views_items(views_member(recipe, "ops"))) {
        const Json& resolved = views_member(op, "resolved");
        const Json& label = views_member(op, "label");
        Json lines = Json::array(), rows = Json::array();
        for (const Json& line : views_items(views_member(resolved, "changes"))) lines.push_back(line);
        for (const Json& row : views_items(views_member(views_member(resolved, "info"), "report"))) rows.push_back(row);
        // The index counts every op from 0, including those without lines, so it matches the op's
        // place in the recipe's "ops".
        changes.push_back({{"index", position++},
                           {"type", views_member(op, "type")},
                           {"label", json_truthy(label) ? label : views_member(op, "type")},
                           {"lines", std::move(lines)},
                           {"rows", std::move(rows)}});
    }
    return {{"changes", std::move(changes)}, {"compared", diff}, {"lines", report_lines(recipe)}, {"comparedLines", compare_lines(diff, 500, platform)}};
}

// Empty when no folder is known; edited_readme tests for that and then leaves the line out. The
// step number in the text must agree with the steps that sample_editing::readme_lines gives.
std::string own_folder_line(const set_tidying::OwnScripts& own) {
    if (own.folder.empty()) return {};
    return "Your set's own folder, to copy in step 2, is " + own.folder + ".";
}

// Collects the readme as a list of lines and joins them at the end. Sections with nothing to say
// are left out with their heading, except WHAT YOU CHANGED and HOW TO LOAD IT, which are always
// written.
std::string edited_readme(std::string_view set_name, std::string_view pcg_name, std::string_view companion_name,
                          const std::vector<std::string>& labels, const std::vector<std::string>& changes,
                          const std::vector<std::string>& compared, bool only_changed,
                          const std::vector<std::string>& kept_banks, const ReadmeExtras& extras) {
    std::vector<std::string> lines{"EDITED COPY OF '" + std::string(set_name) + "'", "",
                                   "Made by Plexa Studio (Edit my set). Your set's own files were not changed.", ""};
    if (only_changed) {
        std::string kept;
        for (std::size_t i = 0; i < kept_banks.size(); ++i) kept += (i ? ", " : "") + kept_banks[i];
        lines.push_back("THIS FILE HOLDS ONLY THE BANKS YOU CHANGED");
        lines.push_back("   " + (kept_banks.empty() ? std::string("(no Program or Combination bank)") : kept));
        lines.push_back("   with your Set Lists, Drum Kits and Wave Sequences. Loading it leaves every other Program and");
        lines.push_back("   Combination bank of your keyboard as it is.");
        if (!extras.banks_as_saved.empty())
            lines.push_back("   " + bank_pruning::as_saved_sentence(extras.banks_as_saved, kept_banks.empty()));
        lines.push_back("");
    }
    lines.push_back("WHAT YOU CHANGED");
    for (const std::string& label : labels) lines.push_back("   - " + label);
    if (labels.empty()) lines.push_back("   - nothing: this is an exact copy of your set");
    if (!changes.empty()) {
        lines.push_back("");
        lines.push_back("IN DETAIL");
        // Only this section is capped here: 620 changes give 500 lines and "... and 120 more". The
        // compared lines are printed as given, compare_lines having its own limit.
        for (std::size_t i = 0; i < changes.size() && i < 500; ++i) lines.push_back("   - " + changes[i]);
        if (changes.size() > 500) lines.push_back("   ... and " + std::to_string(changes.size() - 500) + " more");
    }
    if (!compared.empty()) {
        lines.push_back("");
        lines.push_back("COMPARED WITH YOUR SET AS SAVED");
        for (const std::string& line : compared) lines.push_back("   - " + line);
    }
    if (!extras.checked.empty()) {
        lines.push_back("");
        lines.push_back("CHECKED");
        lines.push_back("   " + extras.checked + " " + std::string(pcg_name) +
                        " was read laid over your set's own .PCG, as the keyboard loads it.");
    }
    lines.push_back("");
    lines.push_back("HOW TO LOAD IT");
    const std::string ending = " from this folder (\"Load ...KSC too\" off: the samples are already loaded).";
    // The count of sample files decides which .KSC the steps name: with none, the set's own is the
    // one to load; otherwise it is the copy's, since only the copy has the changed samples.
    if (extras.sample_files == 0) {
        lines.push_back("   1. On the keyboard, save what is in its memory first (Save All), so nothing is lost.");
        lines.push_back("   2. " + set_tidying::own_ksc_step(extras.own_kscs));
        lines.push_back("   3. Then load " + std::string(pcg_name) + ending);
        if (!companion_name.empty()) lines.push_back("   4. Then load " + std::string(companion_name) + " (your Set Lists) from this folder.");
        lines.push_back("");
        lines.push_back("   Nothing here changes which samples a sound plays, so your set's own .KSC is the one to load.");
    } else {
        const std::string folder = extras.sample_folder.empty() ? std::string(sample_editing::CHANGED_FOLDER) : extras.sample_folder;
        const auto steps = sample_editing::readme_lines(extras.ksc_name, extras.sample_files, folder);
        lines.insert(lines.end(), steps.begin(), steps.end());
        // The numbering goes on from the number of lines in steps, so readme_lines must return one
        // line per step: 3 lines make the .PCG step 4 and the Set Lists step 5.
        const std::size_t n = steps.size() + 1;
        lines.push_back("   " + std::to_string(n) + ". Then load " + std::string(pcg_name) + ending);
        if (!companion_name.empty())
            lines.push_back("   " + std::to_string(n + 1) + ". Then load " + std::string(companion_name) + " (your Set Lists) from this folder.");
        lines.push_back("");
        lines.push_back("   Load the copy, not your set's own folder: only the copy has the changed samples.");
        // Saved away from the set (loose on a USB drive), the copy says where that folder is.
        if (const std::string line = own_folder_line(extras.own_kscs); !line.empty()) lines.push_back("   " + line);
        lines.push_back(std::string(sample_editing::COPY_CAUTION));
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace quorvex::bank_editing
