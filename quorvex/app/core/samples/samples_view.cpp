// The samples page of Edit my set: the set's multisamples and samples after the recipe, who plays
// them, the sample memory and why a row may not be deleted or replaced.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/objects/edit_item.hpp"
#include "core/samples/sample_editing.hpp"
#include "core/samplefiles/sample_keys.hpp"
#include "core/tidy/set_tidying.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_editing {

namespace {

// Cuts spaces and the control characters from tab to carriage return off the end only; leading
// blanks stay, and an all-blank text becomes empty.
std::string view_rstrip(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || (text[end - 1] >= '\t' && text[end - 1] <= '\r'))) --end;
    return std::string(text.substr(0, end));
}

// Only the last dot counts, so "A.B.KMP" gives "A.B"; a name without a dot is returned whole.
std::string view_stem(std::string_view key) {
    std::string name = sample_uses::file_name(key);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Replaces each "{name}" mark in the text. The search goes on behind the inserted value, so a
// value that itself contains the mark is not expanded again and cannot keep the loop running for
// ever.
std::string view_fill(std::string text, std::string_view name, const std::string& value) {
    const std::string mark = "{" + std::string(name) + "}";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}

std::string view_in_use(const S::UsersWords& words) {
    std::string text = view_fill(std::string(IN_USE_REASON), "uses", words.uses);
    text = view_fill(std::move(text), "s", words.s);
    return view_fill(std::move(text), "them", words.them);
}

// Users first named by the sounds; otherwise by the borrowers' words.
std::string view_use_reason(S& s, const Users& users, const std::vector<std::string>& borrowers) {
    if (!users.empty()) return view_in_use(s.users_words(users));
    const bool one = borrowers.size() == 1;
    // The words follow the number of borrowers: one gives "s" and "it", two give an empty ending
    // and "them".
    return view_in_use({joined(borrowers, ", "), one ? "s" : "", one ? "it" : "them"});
}

// Copied and sorted by coordinate, so the page lists users in a fixed order instead of the order
// they were met.
Json view_users_rows(S& s, const Users& users) {
    std::vector<std::pair<Coord, bool>> sorted(users.begin(), users.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json rows = Json::array();
    for (const auto& [coord, playing] : sorted)
        rows.push_back(Json{{"kind", coord.kind},
                            {"item", edit_item::item_dict(coord)},
                            {"where", s.ctx.where(coord)},
                            {"name", s.ctx.name(coord)},
                            {"playing", playing},
                            {"words", s.owner_words(coord)}});
    return rows;
}

// The size after the edits: a pending replacement's bytes stand in for those of the set's own
// file.
std::int64_t view_sample_bytes(const S& s, const std::string& sid) {
    // A replacement without its size counts 0 bytes, as the memory estimate counts it.
    if (const Json* entry = s.edits.replaced.find(sid)) return replacement_bytes(*entry);
    return s.samples->size(sid);
}

bool view_is_loaded(S& s, const std::string& sid) {
    // Worked out on the first row that asks and then kept in `s`, since the answer covers the
    // whole set. The edits must therefore stay unchanged while the rows are built.
    if (!s.loaded) s.loaded = sample_editing::loaded(*s.samples, s.edits);
    return s.loaded->contains(sid);
}

// A partner settles it; failing that, the recorded name must end in "-L" or "-R" in either letter
// case. "Piano-l  " counts, because trailing blanks are cut first. A name of one character or none
// cannot match.
bool view_stereo_side(const SetSamples& samples, const std::string& kid) {
    if (samples.partner(kid)) return true;
    const KmpInfo* info = samples.info().find(kid);
    if (info == nullptr) return false;
    const std::string name = view_rstrip(info->name);
    if (name.size() < 2) return false;
    std::string mark = name.substr(name.size() - 2);
    for (char& c : mark) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return mark == "-L" || mark == "-R";
}

// Collects the multisample's own users and those of its samples, then derives the size, the reason
// against deleting and the name to show. An empty `why` is what allows the deletion, so any new
// ground for refusal has to set it.
Json view_ms_row(S& s, const std::string& kid, const KmpInfo& record, const std::string& guard_text) {
    const SetSamples& samples = *s.samples;
    // Either a pending deletion or a file already marked as deleted counts. Such a row gets no
    // users or borrowers, so it shows as unused and DELETED_REASON is its only reason.
    const bool deleted = s.edits.deleted_ms.contains(kid) || is_deleted_file(samples, kid);
    Users users = deleted ? Users{} : ms_users(s, kid);
    const std::vector<std::string> zone_samples = samples.zone_samples(kid);
    std::vector<std::string> borrowers;
    const std::optional<std::string> partner = samples.partner(kid);
    if (!deleted) {
        // Holds this multisample, its stereo partner if it has one, and the samples of both sides;
        // sample_users receives it along with each sample.
        std::set<std::string> own{kid};
        if (partner) own.insert(*partner);
        // Runs over a copy because the body inserts into `own`: iterating the set itself could
        // reach the sample ids just added and treat them as multisamples.
        for (const std::string& side : std::set<std::string>(own))
            for (const std::string& sid : samples.zone_samples(side)) own.insert(sid);
        for (const std::string& sid : zone_samples) {
            auto [more, texts] = sample_users(s, sid, own);
            for (const auto& [coord, playing] : more) {
                // A sound may be found both through the multisample and through a sample; it keeps
                // one entry, and playing in either way is enough.
                bool& flag = users[coord];
                flag = flag || playing;
            }
            for (const std::string& text : texts)
                if (std::find(borrowers.begin(), borrowers.end(), text) == borrowers.end()) borrowers.push_back(text);
        }
    }
    std::int64_t bytes = 0;
    Json replaced = Json::array();
    for (const std::string& sid : zone_samples) {
        bytes += view_sample_bytes(s, sid);
        if (s.edits.replaced.contains(sid)) replaced.push_back(sid);
    }
    // The first matching reason wins, from the most basic to the most specific. A multisample with
    // number 0 that is also in use therefore reports its number and not its users.
    std::string why;
    if (deleted) why = DELETED_REASON;
    else if (record.index && *record.index == 0) why = NUMBER_ZERO_REASON;
    else if (!guard_text.empty()) why = guard_text;
    else if (!users.empty() || !borrowers.empty()) why = view_use_reason(s, users, borrowers);

    // An empty new name falls back to the recorded one, although the "renamed" field still reports
    // that an entry exists.
    const std::string* renamed = s.edits.renamed.find(kid);
    const std::string name = view_rstrip(renamed != nullptr && !renamed->empty() ? *renamed : record.name);
    Json user_rows = view_users_rows(s, users);
    // Borrowers are known only by their words, so these rows carry no item, place or name;
    // "borrows" tells them apart from the sound rows.
    for (const std::string& text : borrowers)
        user_rows.push_back(Json{{"kind", "Sample"}, {"words", text}, {"playing", true}, {"borrows", true}});
    const bool used = !users.empty() || !borrowers.empty();
    // "number" is null when the record has no index. "stereo" depends on the partner alone, so a
    // name ending in "-L" without a partner gives false here, though view_stereo_side accepts it.
    return Json{{"id", kid},
                {"number", record.index ? Json(*record.index) : Json()},
                {"name", name},
                {"file", sample_uses::file_name(kid)},
                {"zones", record.zones.size()},
                {"samples", zone_samples},
                {"sampleCount", zone_samples.size()},
                {"bytes", bytes},
                {"size", display_size(static_cast<double>(bytes))},
                {"users", std::move(user_rows)},
                {"used", used},
                {"deleted", deleted},
                {"renamed", s.edits.renamed.contains(kid)},
                {"stereo", partner.has_value()},
                {"partner", partner.value_or("")},
                {"canDelete", why.empty()},
                {"why", why},
                {"replaced", std::move(replaced)}};
}

// Deleting and replacing are judged separately: a sample owned by a multisample cannot be deleted
// by itself, yet it may still be replaced.
Json view_sample_row(S& s, const std::string& sid, const std::string& guard_text) {
    const SetSamples& samples = *s.samples;
    // A sample can fill several zones of one multisample; the set lists each multisample once.
    std::set<std::string> kids;
    for (const auto& [kid, zone] : samples.zones_of(sid)) kids.insert(kid);
    const std::optional<std::string> owner = samples.owner_of(sid);
    // A sample also counts as deleted when the multisample that owns it is marked for deletion,
    // even without a placeholder of its own.
    const bool deleted = s.edits.placeholders().count(sid) != 0 || (owner && s.edits.deleted_ms.contains(*owner));
    const bool retired = s.edits.retired_samples().count(sid) != 0;
    std::pair<Users, std::vector<std::string>> users;
    if (!deleted && !retired) users = sample_users(s, sid);

    std::string why;
    if (deleted || retired) {
        why = DELETED_REASON;
    } else if (owner) {
        std::string name;
        if (const KmpInfo* info = samples.info().find(*owner)) {
            const std::string* renamed = s.edits.renamed.find(*owner);
            name = view_rstrip(renamed != nullptr && !renamed->empty() ? *renamed : info->name);
        } else {
            // Without a readable record there is no name to show, so the file name without its
            // extension stands in.
            name = view_stem(*owner);
        }
        why = view_fill(std::string(IN_MULTISAMPLE_REASON), "name", name);
    } else if (!samples.listed_by(sid)) {
        // Reached only by samples without an owner, so this reason comes before the guard and
        // before any users.
        why = NOT_LOADED_REASON;
    } else if (!guard_text.empty()) {
        why = guard_text;
    } else if (!users.first.empty() || !users.second.empty()) {
        why = view_use_reason(s, users.first, users.second);
    }

    // Replacing needs at least one multisample that plays the sample, and the sample must be
    // neither gone nor a stub. One stereo side among those multisamples is enough to refuse it.
    bool can_replace = !kids.empty() && !deleted && !retired && !samples.is_stub(sid);
    for (const std::string& kid : kids) can_replace = can_replace && !view_stereo_side(samples, kid);

    const Json* replacement = s.edits.replaced.find(sid);
    const std::int64_t bytes = view_sample_bytes(s, sid);
    Json multisamples = Json::array();
    for (const std::string& kid : kids) multisamples.push_back(Json{{"id", kid}, {"words", s.ms_words(kid)}});
    // "A/B/C.KSF" gives the folder "A/B"; an id without a slash gives an empty folder.
    const std::size_t slash = sid.rfind('/');
    return Json{{"id", sid},
                {"file", sample_uses::file_name(sid)},
                {"folder", slash == std::string::npos ? std::string() : sid.substr(0, slash)},
                {"bytes", bytes},
                {"size", display_size(static_cast<double>(bytes))},
                {"multisamples", std::move(multisamples)},
                {"drumKits", view_users_rows(s, users.first)},
                {"borrowedBy", users.second},
                {"alias", samples.is_stub(sid)},
                {"loaded", view_is_loaded(s, sid)},
                {"deleted", deleted || retired},
                {"replaced", replacement != nullptr},
                {"replacedBy", replacement != nullptr && replacement->is_object() && replacement->contains("source")
                                   ? json_str((*replacement)["source"])
                                   : std::string()},
                {"canDelete", why.empty()},
                {"why", why},
                {"canReplace", can_replace}};
}

}  // namespace

Json samples_view(set_tidying::ResolveContext& ctx, std::string_view platform, std::string_view building_for,
                  const std::optional<std::string>& only) {
    S s(ctx);
    // Without samples the reply keeps the same fields, with empty lists and a memory figure for an
    // empty set, so the caller needs no second shape.
    if (!s.samples) {
        SetSamples none;
        none.root = ".";
        return Json{{"multisamples", Json::array()},
                    {"samples", Json::array()},
                    {"memory", memory(none, SampleEdits{}, platform, building_for)},
                    {"notes", Json::array({NO_SAMPLES_REASON})},
                    {"canDelete", false},
                    {"why", NO_SAMPLES_REASON}};
    }
    const SetSamples& samples = *s.samples;
    const std::string guard_text = s.delete_guard();
    // A missing and an empty `only` both mean the whole set. Narrowing affects only the two row
    // lists; memory, notes and the guard still describe the full set.
    const std::string narrow = only.value_or("");

    Json ms_rows = Json::array();
    for (const auto& [kid, record] : samples.kmps) {
        if (!narrow.empty() && narrow != kid) continue;
        ms_rows.push_back(view_ms_row(s, kid, record, guard_text));
    }

    std::vector<std::string> keys;
    for (const auto& [sid, record] : samples.records) keys.push_back(sid);
    // Sorts without regard to ASCII letter case; ids that differ only in case keep the order of
    // the records.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::string& a, const std::string& b) { return ascii_lower(a) < ascii_lower(b); });
    Json sample_rows = Json::array();
    for (const std::string& sid : keys) {
        // A narrowed view keeps the sample with that id or, when the id is a multisample's, the
        // samples in its zones.
        if (!narrow.empty() && narrow != sid) {
            bool played = false;
            for (const auto& [kid, zone] : samples.zones_of(sid)) played = played || kid == narrow;
            if (!played) continue;
        }
        sample_rows.push_back(view_sample_row(s, sid, guard_text));
    }

    Json notes = Json::array();
    if (const std::size_t n = samples.unread_kmps.size(); n != 0)
        notes.push_back(std::to_string(n) + " multisample file" + (n == 1 ? "" : "s") +
                        " of this set could not be read; their samples are counted as loaded.");
    // The guard is added as a note unless it is the no-samples text, which is then given only in
    // "why".
    if (!guard_text.empty() && guard_text != NO_SAMPLES_REASON) notes.push_back(guard_text);
    // This "canDelete" reflects the guard alone; single rows may still refuse for reasons of their
    // own.
    return Json{{"multisamples", std::move(ms_rows)},
                {"samples", std::move(sample_rows)},
                {"memory", memory(samples, s.edits, platform, building_for)},
                {"notes", std::move(notes)},
                {"canDelete", guard_text.empty()},
                {"why", guard_text}};
}

}  // namespace quorvex::sample_editing
