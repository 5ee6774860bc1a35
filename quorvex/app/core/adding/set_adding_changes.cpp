// What the user's recorded operations already changed in their set, measured by comparing their
// saved .PCG with the file an add-mode build starts from, and the wording helpers of the read-me.
#include "core/adding/set_adding.hpp"

#include <algorithm>
#include <set>

#include "core/edit/bank_editing.hpp"
#include "core/edit/bank_editing_lists.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/platform/model_profile.hpp"
#include "models/recipe_types.hpp"
#include "core/sets/own_set.hpp"
#include "core/tidy/set_tidying.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// Counted in code points and including the indent, so the text itself gets 78 - 3 = 75 columns.
constexpr std::size_t LINE_WIDTH = 78;
constexpr std::u32string_view INDENT = U"   ";
// Glue between the words of a phrase that must stay on one line: wrap puts it in, encoded turns it
// back into a plain blank. A no-break space already in the text is treated the same way.
constexpr char32_t NO_BREAK_SPACE = U'\u00A0';

// Whole code points rather than bytes, so that fill measures an accented letter as one column.
std::u32string decoded(std::string_view text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) out.push_back(utf8_next(text, at));
    return out;
}

std::string encoded(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) utf8_append(out, c == NO_BREAK_SPACE ? U' ' : c);
    return out;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. An empty search text would match at every position and is turned away first.
std::string changes_replace_all(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The plain blank is enough because plain_blanks has already run. The no-break space must not
// count here, or glued phrases would be split.
bool is_space(char32_t c) { return c == U' '; }

// Letters as a word break after a hyphen needs them: word characters other than digits. Beyond
// ASCII everything but the no-break space counts, which is what the read-me's names need.
bool is_letter(char32_t c) {
    if (c >= 0x80) return c != NO_BREAK_SPACE;
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_';
}

// Tabs expanded to 8-column stops, other white space made blanks.
std::u32string plain_blanks(std::u32string_view text) {
    std::u32string out;
    std::size_t column = 0;
    for (char32_t c : text) {
        if (c == U'\t') {
            // At column 3 the stop is (3 / 8 + 1) * 8 = 8, so five blanks go in; at column 8 it is
            // 16, so a tab always gives at least one blank.
            std::size_t stop = (column / 8 + 1) * 8;
            out.append(stop - column, U' ');
            column = stop;
        } else if (c == U'\n' || c == U'\r') {
            out.push_back(U' ');
            column = 0;
        } else {
            out.push_back(c == U'\v' || c == U'\f' ? U' ' : c);
            ++column;
        }
    }
    return out;
}

// A hyphen ends a piece when a compound word goes on behind it: two letters (or letter, hyphen,
// letter) before it, a letter, maybe a hyphen, and a letter after it.
bool breaks_after_hyphen(const std::u32string& text, std::size_t at) {
    // An index past the end is no letter, so a hyphen at the end of the text needs no extra check
    // below.
    auto letter = [&](std::size_t i) { return i < text.size() && is_letter(text[i]); };
    // The checks on the position come first because it is unsigned and subtracting from a small
    // one would wrap. "well-known" may break after its hyphen; "e-mail" may not, with one letter
    // before it, nor "UTF-8", with a digit behind it.
    bool before = (at >= 2 && letter(at - 1) && letter(at - 2)) ||
                  (at >= 3 && letter(at - 1) && text[at - 2] == U'-' && letter(at - 3));
    bool after = letter(at + 1) && (letter(at + 2) || (at + 3 < text.size() && text[at + 2] == U'-' && letter(at + 3)));
    return before && after;
}

// Runs of blanks, and words cut after the hyphens of compound words.
std::vector<std::u32string> pieces_of(const std::u32string& text) {
    // The pieces put together again give the text unchanged: "a well-known  name" becomes "a", "
    // ", "well-", "known", two blanks, "name". Dropping blanks is left to fill, which knows where
    // lines end.
    std::vector<std::u32string> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = at;
        if (is_space(text[at])) {
            while (at < text.size() && is_space(text[at])) ++at;
        } else {
            while (at < text.size() && !is_space(text[at])) {
                // Judged before the position moves on, so the hyphen stays with the piece in front
                // of it.
                bool hyphen_break = text[at] == U'-' && breaks_after_hyphen(text, at);
                ++at;
                if (hyphen_break) break;
            }
        }
        pieces.push_back(text.substr(start, at - start));
    }
    return pieces;
}

bool blank(const std::u32string& piece) {
    return std::all_of(piece.begin(), piece.end(), [](char32_t c) { return is_space(c); });
}

// Greedy fill; a piece longer than a line is cut, after its last hyphen that fits when it has one.
std::vector<std::u32string> fill(std::vector<std::u32string> pieces) {
    // Reversed so that the next piece is at the back, where it can be taken off or shortened
    // cheaply.
    std::reverse(pieces.begin(), pieces.end());
    const std::size_t room = LINE_WIDTH - INDENT.size();
    std::vector<std::u32string> lines;
    while (!pieces.empty()) {
        // A run of blanks that would open a later line is dropped; blanks that open the whole text
        // stay.
        if (!lines.empty() && blank(pieces.back())) pieces.pop_back();
        std::vector<std::u32string> line;
        std::size_t length = 0;
        while (!pieces.empty() && length + pieces.back().size() <= room) {
            length += pieces.back().size();
            line.push_back(std::move(pieces.back()));
            pieces.pop_back();
        }
        // Only a piece that no line could hold is cut. Other pieces that did not fit wait for the
        // next line.
        if (!pieces.empty() && pieces.back().size() > room) {
            std::u32string& piece = pieces.back();
            // When the line is already full this is 0: nothing is cut off, and the piece gets a
            // whole line's room on the next round, so the loop still ends.
            std::size_t left = room - length;
            std::size_t end = left;
            // The search starts at the last column that fits, so the hyphen itself stays on this
            // line. With 75 columns left and a hyphen at index 60, 61 characters go here.
            // Something other than hyphens must stand before it, so a row of dashes is cut by
            // width alone.
            std::size_t hyphen = piece.rfind(U'-', left == 0 ? 0 : left - 1);
            if (hyphen != std::u32string::npos && hyphen > 0 && hyphen < left &&
                std::any_of(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(hyphen),
                            [](char32_t c) { return c != U'-'; }))
                end = hyphen + 1;
            line.push_back(piece.substr(0, end));
            piece.erase(0, end);
        }
        if (!line.empty() && blank(line.back())) line.pop_back();
        if (!line.empty()) {
            std::u32string joined(INDENT);
            for (const std::u32string& piece : line) joined += piece;
            lines.push_back(std::move(joined));
        }
    }
    return lines;
}

std::string kind_word(const std::string& kind) { return set_tidying::kind_words(kind); }

}  // namespace

// A comparison that failed counts as a change, so that it is not taken for an untouched set.
bool BaseChanges::any() const { return !objects.empty() || set_list_slots != 0 || set_lists != 0 || uncounted; }

// An uncounted comparison counts here too, since nothing then shows that the lists stayed as they
// were.
bool BaseChanges::lists_changed() const { return set_list_slots != 0 || set_lists != 0 || uncounted; }

// One line each for objects, slots and lists, those without changes left out. The uncounted flag
// gives no line, so the result can be empty while any() is true.
std::vector<std::string> BaseChanges::lines() const {
    std::vector<std::string> out;
    if (!objects.empty()) {
        std::vector<std::string> counts;
        for (const auto& [kind, number] : objects) {
            std::string said = count(number, kind_word(kind));
            // Which ones: a few names, the rest counted.
            if (auto named = names.find(kind); named != names.end() && !named->second.empty()) {
                const std::vector<std::string>& all = named->second;
                // With seven names, five are shown and "and 2 more" follows. The rest is reckoned
                // from the names held, which can be fewer than the number in front, because
                // objects without a name add none.
                std::vector<std::string> shown(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(all.size(), 5)));
                if (all.size() > shown.size()) shown.push_back("and " + std::to_string(all.size() - shown.size()) + " more");
                std::string list;
                for (const std::string& name : shown) list += (list.empty() ? "" : ", ") + name;
                said += " (" + list + ")";
            }
            counts.push_back(std::move(said));
        }
        out.push_back(and_join(counts) + " changed");
    }
    if (set_list_slots != 0) out.push_back(count(set_list_slots, "Set List slot") + " changed");
    if (set_lists != 0) out.push_back(count(set_lists, "Set List") + " with a new name or new settings");
    return out;
}

// Everything that is not a tidy operation counts as an edit. The result is the key that
// base_changes looks for in ORIGIN_WORDS.
std::string op_origin(const Json& change) {
    return is_tidy_op_type(change_type(change)) ? std::string(TIDY) : std::string(EDIT_MY_SET);
}

// Only for nouns whose plural takes a plain "s". Zero is plural: "0 Set Lists", "1 Set List", "2
// Set Lists".
std::string count(std::int64_t number, std::string_view noun) {
    return std::to_string(number) + " " + std::string(noun) + (number == 1 ? "" : "s");
}

std::string and_join(const std::vector<std::string>& texts) {
    if (texts.empty()) throw ValueError("and_join needs at least one text");
    std::string out = texts.front();
    // Three texts give "a, b and c", two give "a and b", and a single one comes back as it is.
    for (std::size_t i = 1; i < texts.size(); ++i) out += (i + 1 == texts.size() ? " and " : ", ") + texts[i];
    return out;
}

// Line breaks in the text become blanks, so each call sets one paragraph; empty text gives no
// lines. The phrases to keep are glued before the text is cut into pieces, as the cutting is what
// looks at blanks.
std::vector<std::string> wrap(std::string_view text, const std::vector<std::string>& keep) {
    std::string held(text);
    // Phrases are matched exactly and in the order given. A longer phrase must come before a
    // shorter one inside it, whose glued blanks would stop the match. Only blanks are glued: a
    // compound word in a phrase may still break after its hyphen.
    for (const std::string& phrase : keep) {
        std::string joined;
        for (char c : phrase) {
            if (c == ' ')
                utf8_append(joined, NO_BREAK_SPACE);
            else
                joined.push_back(c);
        }
        held = changes_replace_all(std::move(held), phrase, joined);
    }
    std::vector<std::string> lines;
    for (const std::u32string& line : fill(pieces_of(plain_blanks(decoded(held))))) lines.push_back(encoded(line));
    return lines;
}

BaseChanges base_changes(const Project& project, const std::string& base_pcg) {
    std::optional<Json> recipe = add_base_recipe(project);
    const std::string saved = add_base_original_pcg(project);
    if (!recipe || saved.empty() || base_pcg.empty()) return {};
    // Compared by the places the held folders give, as the planner keys the sets.
    const SetsByFile sets = project_set_pcg_sets(project);
    // Both paths lead to the same file, so the build starts from the saved set itself and there is
    // nothing to tell.
    if (set_file_place(set_ref_in(sets, base_pcg), base_pcg) == set_file_place(set_ref_in(sets, saved), saved)) return {};

    BaseChanges changes;
    std::set<std::string> tools;
    const Json ops = recipe->value("ops", Json::array());
    if (ops.is_array()) {
        // Each operation is judged in a recipe of its own, so a tool is named only when at least
        // one of its operations changes bytes by itself.
        for (const Json& op : ops) {
            Json alone = Json::object();
            alone["ops"] = Json::array({op});
            if (changes_bytes(alone)) tools.insert(op_origin(op));
        }
    }
    // Walking the table rather than the set gives the tools in the table's order, whatever order
    // they were used in.
    for (const auto& [key, words] : ORIGIN_WORDS)
        if (tools.count(std::string(key))) changes.origins.emplace_back(words);

    Json report;
    std::string platform;
    try {
        const DonorRecord* base = add_base_donor(project);
        const SetRef set = base ? set_ref_of(*base) : SetRef{};
        // The saved file is the "before" and the build's starting file the "after". Both go under
        // the same key so that they are compared with each other.
        ref_index::FileBuffers before{
            {std::string(ref_index::PRIMARY), read_set_file(set_ref_for(set, saved), saved, SetFileKind::Pcg)}};
        ref_index::FileBuffers after{
            {std::string(ref_index::PRIMARY), read_set_file(set_ref_for(set, base_pcg), base_pcg, SetFileKind::Pcg)}};
        report = bank_editing::compare(before, after);
        // The places by the keyboard's bank names, as the Changes view names them.
        platform = detect_model_profile_in(ByteView(before.at(std::string(ref_index::PRIMARY))));
    } catch (const std::exception&) {
        // The report still says which tools changed the set; it only cannot count.
        changes.uncounted = true;
        // The origins are already filled in at this point and go back with the flag.
        return changes;
    }

    // A sound whose name stayed is not told as a change from its name to the same name: such rows
    // are counted after the listed lines, by kind and name.
    BaseChanges kept_names;
    // A copy whose objects are refilled only with rows that have a different name now. Its slots
    // and Set Lists stay, so compare_lines still tells them.
    Json listed = report;
    listed["objects"] = Json::array();
    std::map<std::string, std::int64_t> counted;
    for (const Json& row : report["objects"]) {
        const std::string kind = row.at("item").at("kind").get<std::string>();
        // Every row counts towards the totals, including those kept out of the listed lines.
        counted[kind] += 1;
        const auto after = row.find("after");
        const std::string now = after != row.end() && after->is_string() ? strip_unicode(after->get<std::string>()) : "";
        if (!now.empty()) changes.names[kind].push_back(now);
        const auto before = row.find("before");
        const std::string was = before != row.end() && before->is_string() ? strip_unicode(before->get<std::string>()) : "";
        // Both names are compared after stripping. A row marked "renamed" whose stripped names are
        // equal goes to neither group, though it is in the totals.
        if (was != now) {
            listed["objects"].push_back(row);
        } else if (row.value("change", "") != "renamed") {
            auto found = std::find_if(kept_names.objects.begin(), kept_names.objects.end(),
                                      [&](const auto& entry) { return entry.first == kind; });
            if (found == kept_names.objects.end()) found = kept_names.objects.insert(kept_names.objects.end(), {kind, 0});
            ++found->second;
            if (!now.empty()) kept_names.names[kind].push_back(now);
        }
    }
    // Known kinds come first, in their fixed order, and leave the map. What remains is added
    // behind them by name, so a kind absent from KIND_ORDER is not lost.
    for (std::string_view kind : KIND_ORDER) {
        auto found = counted.find(std::string(kind));
        if (found == counted.end()) continue;
        changes.objects.emplace_back(found->first, found->second);
        counted.erase(found);
    }
    for (const auto& [kind, number] : counted) changes.objects.emplace_back(kind, number);
    changes.set_list_slots = static_cast<std::int64_t>(report["setListSlots"].size());
    changes.set_lists = static_cast<std::int64_t>(report["setLists"].size());
    // The arrow in the words of the read-me's other lines.
    constexpr std::size_t LISTED_CHANGES = 40;
    for (std::string line : bank_editing::compare_lines(listed, LISTED_CHANGES, platform)) {
        // The arrow takes three bytes in UTF-8, hence the length of 3. Its replacement holds no
        // arrow, so the loop ends.
        for (std::size_t at; (at = line.find("\u2192")) != std::string::npos;) line.replace(at, 3, "->");
        changes.details.push_back(std::move(line));
    }
    // Summed over all kinds, because they share one line: a single object gets "its name kept",
    // two of different kinds "their names kept".
    std::int64_t kept = 0;
    for (const auto& entry : kept_names.objects) kept += entry.second;
    for (std::string& line : kept_names.lines())
        changes.details.push_back(line + (kept == 1 ? ", its name kept" : ", their names kept"));
    return changes;
}

}  // namespace quorvex
