// The four sample operations of Edit my set, their shared context, wording and registration.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/pcg/korg_strings.hpp"
#include "core/samples/ksf_output.hpp"
#include "core/samples/sample_editing.hpp"
#include "core/samplefiles/sample_keys.hpp"
#include "core/tidy/set_tidying.hpp"
#include "core/tidy/space_tidying.hpp"
#include "parsers/ksf_input.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_editing {

using set_tidying::Resolution;
using set_tidying::ResolveContext;

namespace {

// Reads a parameter as text. Params that are no object, a missing key and a null all give an empty
// string, so a caller has one case to test for. A value that is not a string comes back through
// json_str instead of failing.
std::string ops_param(const Json& params, const char* key) {
    if (!params.is_object()) return {};
    auto member = params.find(key);
    if (member == params.end() || member->is_null()) return {};
    return member->is_string() ? member->get<std::string>() : json_str(*member);
}

std::string ops_stripped(std::string_view text) { return std::string(strip_ascii(text)); }

// Cuts only the end: spaces and the characters from tab to carriage return, which include the
// newline. Leading blanks stay, so this is not interchangeable with ops_stripped.
std::string ops_rstrip(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || (text[end - 1] >= '\t' && text[end - 1] <= '\r'))) --end;
    return std::string(text.substr(0, end));
}

// The last part of a key without its extension: "SET/Pad.KMP" -> "Pad".
std::string ops_stem(std::string_view key) {
    // The last dot decides, so "SET/Pad.v2.KMP" gives "Pad.v2". A name without a dot comes back
    // whole.
    std::string name = sample_uses::file_name(key);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Replaces each "{name}" mark wherever it occurs. The search goes on behind the inserted value, so
// a value that holds its own mark cannot loop forever. Fields are filled in the order given, so a
// mark of a later field inside an earlier value is filled as well.
std::string ops_fill(std::string text, const std::vector<std::pair<std::string_view, std::string>>& fields) {
    for (const auto& [name, value] : fields) {
        const std::string mark = "{" + std::string(name) + "}";
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

// Unlike ops_overwrite, a flag that is already true survives: a coord with true in one map and
// false in the other ends as true, whichever is merged first. A new coord starts as false through
// operator[].
void ops_merge(Users& into, const Users& from) {
    for (const auto& [coord, playing] : from) {
        bool& flag = into[coord];
        flag = flag || playing;
    }
}

// A later entry replaces an earlier one of the same key.
void ops_overwrite(Users& into, const Users& from) {
    for (const auto& [coord, playing] : from) into[coord] = playing;
}

std::string ops_in_use(const S::UsersWords& words) {
    return ops_fill(std::string(IN_USE_REASON), {{"uses", words.uses}, {"s", words.s}, {"them", words.them}});
}

// The wording follows the number of texts: one gives "s" and "it", two give an empty ending and
// "them". Callers check that the list is not empty first.
std::string ops_in_use_listed(const std::vector<std::string>& texts) {
    const bool one = texts.size() == 1;
    return ops_in_use({joined(texts, ", "), one ? "s" : "", one ? "it" : "them"});
}

// Adds up the bytes that loaded() reports under the given edits. The delete operations call it
// before and after a trial edit and take the difference as the memory freed.
std::int64_t ops_loaded_sum(const SetSamples& samples, const SampleEdits& edits) {
    std::int64_t total = 0;
    for (const auto& [key, bytes] : loaded(samples, edits)) total += bytes;
    return total;
}

// A text shorter than the prefix is no error: substr clamps the length, and the shorter piece then
// compares unequal.
bool ops_starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A multisample counts as one side of a stereo pair by its partner or its stored "-L"/"-R" name.
bool ops_is_stereo_side(const SetSamples& samples, const std::string& kid) {
    // A known partner settles it. The name test below catches a side whose partner is not found,
    // and ignores trailing blanks and case: "Pad-l  " is cut to "Pad-l", its mark becomes "-L",
    // and it counts as a side.
    if (samples.partner(kid)) return true;
    const KmpInfo* info = samples.info().find(kid);
    if (info == nullptr) return false;
    const std::string name = ops_rstrip(info->name);
    if (name.size() < 2) return false;
    std::string mark = name.substr(name.size() - 2);
    for (char& c : mark) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return mark == "-L" || mark == "-R";
}

// One multisample can play the sample in several zones. The set keeps its key once and gives the
// owners in sorted order, so later messages and checks see no duplicates.
std::vector<std::string> ops_owners(const SetSamples& samples, const std::string& sid) {
    std::set<std::string> keys;
    for (const auto& [kid, zone] : samples.zones_of(sid)) keys.insert(kid);
    return {keys.begin(), keys.end()};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The context

S::S(ResolveContext& context) : ctx(context) {
    // Both sources are optional. Without a sample set, samples stays empty, so each operation
    // tests it before use; without sample edits, the default edits stand.
    if (ctx.sample_set) samples = ctx.sample_set();
    if (ctx.sample_edits) edits = SampleEdits::from_json(*ctx.sample_edits);
}

// Worked out on the first call and kept for the life of this S, so repeated lookups in the loops
// below do not scan again. This is why delete_guard and the user lookups need an S they can
// change.
const Usage& S::usage() {
    if (!usage_) usage_ = sample_editing::usage(ctx, samples ? samples->uuid : std::nullopt);
    return *usage_;
}

// The name comes from a pending rename first, then the stored name, then the key's stem, so
// messages show what the user last chose. Index 7 with the name "Pad" gives "Multisample 007
// 'Pad'"; without an index the number reads "?".
std::string S::ms_words(const std::string& kid) const {
    const KmpInfo* info = samples ? samples->info().find(kid) : nullptr;
    const std::string number = info != nullptr && info->index ? zero_padded(*info->index, 3) : "?";
    std::string name;
    if (const std::string* renamed = edits.renamed.find(kid); renamed != nullptr) name = *renamed;
    if (name.empty() && info != nullptr) name = info->name;
    if (name.empty()) name = ops_stem(kid);
    return "Multisample " + number + " '" + name + "'";
}

std::string S::sample_words(const std::string& sid) const { return "Sample '" + sample_uses::file_name(sid) + "'"; }

// Drum kits and wave sequences are worded by their place alone, while other kinds get their kind
// words in front. An empty name is left out rather than shown as empty quotes.
std::string S::owner_words(const Coord& coord) const {
    const std::string where = ctx.where(coord);
    const std::string name = ctx.name(coord);
    std::string out = coord.kind == ref_index::DRUM_KIT || coord.kind == ref_index::WAVE_SEQUENCE
                          ? where
                          : set_tidying::kind_words(coord.kind) + " " + where;
    if (!name.empty()) out += " '" + name + "'";
    return out;
}

// Sorting makes the wording independent of the order in the map. Only the first four users are
// spelled out: with six, the text is four names followed by " and 2 more". The singular forms
// depend on the full count, not on the number listed.
S::UsersWords S::users_words(const Users& users) const {
    std::vector<Coord> coords;
    for (const auto& [coord, playing] : users) coords.push_back(coord);
    std::sort(coords.begin(), coords.end());
    std::vector<std::string> words;
    for (std::size_t i = 0; i < coords.size() && i < 4; ++i) words.push_back(owner_words(coords[i]));
    std::string uses = joined(words, ", ");
    if (coords.size() > 4) uses += " and " + std::to_string(coords.size() - 4) + " more";
    const bool one = coords.size() == 1;
    return {uses, one ? "s" : "", one ? "it" : "them"};
}

// An empty result means deleting may go on; otherwise the text is the reason to refuse. A set with
// nothing but unread KMP files still passes the first test, since it does have samples. The later
// tests ask whether the users of a sample can be known at all.
std::string S::delete_guard() {
    if (!samples || (samples->kmps.empty() && samples->records.empty() && samples->unread_kmps.empty()))
        return std::string(NO_SAMPLES_REASON);
    if (!usage().known) return std::string(UNKNOWN_BANK_REASON);
    if (samples->bank_ids().size() >= 2) return std::string(SEVERAL_BANKS_REASON);
    // Programs, drum kits and wave sequences are where users are looked for. If part of them is
    // absent, an empty user list would prove nothing, so the delete is refused and the absent
    // parts are named.
    const std::vector<std::string> missing = space_tidying::missing_for(
        ctx, {std::string(ref_index::PROGRAM), std::string(ref_index::DRUM_KIT), std::string(ref_index::WAVE_SEQUENCE)});
    if (!missing.empty()) return ops_fill(std::string(PARTIAL_REASON), {{"missing", joined(missing, "; ")}});
    return {};
}

// ---------------------------------------------------------------------------------------------
// Shared pieces

Resolution& refused(Resolution& resolution, std::string_view item, std::string_view reason) {
    resolution.refused.push_back(Json{{"item", std::string(item)}, {"reason", std::string(reason)}});
    return resolution;
}

// Null counts as an empty name. Stripping comes after clean_name, so blanks at either end of the
// cleaned text go too and a name of blanks alone ends up empty.
std::string clean_multisample_name(const Json& name) {
    const std::string text = name.is_null() ? std::string() : name.is_string() ? name.get<std::string>() : json_str(name);
    return ops_stripped(clean_name(text));
}

// Sounds refer to a multisample by number, so one without an index has no users to find here. Both
// sides of a stereo pair are looked up whichever side is asked for, and a sound that uses both is
// kept once, with its flag true if either entry has it true.
Users ms_users(S& s, const std::string& kid) {
    Users out;
    const KmpInfo* info = s.samples ? s.samples->info().find(kid) : nullptr;
    if (info == nullptr || !info->index) return out;
    std::vector<std::int64_t> numbers{*info->index};
    if (const std::optional<std::string> partner = s.samples->partner(kid)) {
        const KmpInfo* other = s.samples->info().find(*partner);
        if (other != nullptr && other->index) numbers.push_back(*other->index);
    }
    for (const std::int64_t number : numbers)
        if (const Users* users = s.usage().multisamples.find(number)) ops_merge(out, *users);
    return out;
}

// Finds two kinds of users: sounds that refer to the sample by its number, and other samples that
// borrow its audio, given as words for a message. Keys in leaving, which may be multisamples or
// samples, go in the same edit and therefore do not count as users.
std::pair<Users, std::vector<std::string>> sample_users(S& s, const std::string& sid,
                                                         const std::set<std::string>& leaving) {
    Users sounds;
    if (!s.samples) return {sounds, {}};
    if (!s.usage().samples.empty()) {
        if (const std::optional<std::int64_t> number = s.samples->number(sid))
            if (const Users* users = s.usage().samples.find(*number)) sounds = *users;
    }
    // A borrower no longer counts if it is leaving, has become a placeholder or is retired.
    // Otherwise an earlier edit in the same session would keep blocking this one.
    const std::set<std::string> placeholders = s.edits.placeholders();
    const std::set<std::string> retired = s.edits.retired_samples();
    std::set<std::string> noted;
    for (const std::string& stub : s.samples->stubs_of(sid)) {
        if (leaving.count(stub) || placeholders.count(stub) || retired.count(stub)) continue;
        // A borrower matters through the multisamples that still play it. The set names a
        // multisample once even if several of its zones or several borrowers lead to it.
        for (const auto& [kid, zone] : s.samples->zones_of(stub))
            if (!s.edits.deleted_ms.contains(kid) && leaving.count(kid) == 0) noted.insert(s.ms_words(kid));
        // A borrower can also be in use without a known zone: it is listed by itself, or it lies
        // in a folder that could not be read. It is then named as a sample.
        if (s.samples->listed_by(stub) || s.samples->in_unread_folder(stub)) noted.insert(s.sample_words(stub));
    }
    return {sounds, {noted.begin(), noted.end()}};
}

// Prefers the first zone sample and its number, or 0 if that number is unknown. Without zone
// samples it builds a key from the multisample: "SET/Pad.KMP" with index 1005 gives 1005 % 1000 =
// 5 and so "SET/Pad/MS005000.KSF" with number 0. The remainder keeps the number within three
// digits.
std::pair<std::string, std::int64_t> placeholder_target(const SetSamples& samples, const std::string& kid) {
    const std::vector<std::string> zone_samples = samples.zone_samples(kid);
    if (!zone_samples.empty()) return {zone_samples.front(), samples.number(zone_samples.front()).value_or(0)};
    const KmpInfo* info = samples.info().find(kid);
    const std::int64_t number = info != nullptr && info->index ? *info->index % 1000 : 0;
    const std::size_t dot = kid.rfind('.');
    const std::string base = dot == std::string::npos ? kid : kid.substr(0, dot);
    return {base + "/MS" + zero_padded(number, 3) + "000.KSF", 0};
}

// The mark is the start of the stored name, so this also recognises a deletion that is already in
// the file and not among the current edits. Renaming refuses names with this start for the same
// reason.
bool is_deleted_file(const SetSamples& samples, const std::string& kid) {
    const KmpInfo* info = samples.info().find(kid);
    return info != nullptr && ops_starts_with(info->name, DELETED_NAME);
}

std::optional<KsfHeader> sample_header(const SetSamples& samples, const std::string& sid) {
    const FileRecord* record = samples.records.find(sid);
    if (record == nullptr) return std::nullopt;
    // A file that cannot be opened, read or parsed gives no header instead of ending the
    // operation. Callers then fall back to the key's stem for a name.
    try {
        const std::filesystem::path path(record->path);
        return read_ksf_header(open_set_file(samples.file_set(path), path, set_file_cap(SetFileKind::Ksf)), path);
    } catch (const ValueError&) {
    } catch (const std::system_error&) {
    } catch (const FileError&) {
    }
    return std::nullopt;
}

// Words come from the first report row alone, so a stereo pair is labelled by one side. A result
// without a usable row, such as a refusal or a rename that changes nothing, falls through to the
// general wording at the end.
std::string sample_label(const Json&, const Resolution& resolution) {
    Json row = Json::object();
    if (resolution.info.is_object() && resolution.info.contains("report") && resolution.info["report"].is_array() &&
        !resolution.info["report"].empty() && resolution.info["report"][0].is_object())
        row = resolution.info["report"][0];
    std::string name = row.contains("name") && json_truthy(row["name"]) ? json_str(row["name"]) : "a multisample";
    name = ops_rstrip(name);
    const std::string action = row.contains("action") && row["action"].is_string() ? row["action"].get<std::string>() : "";
    const std::string new_name = row.contains("newName") ? json_str(row["newName"]) : "";
    if (action == DELETE_MULTISAMPLE) return "Deleted multisample '" + name + "'";
    if (action == DELETE_SAMPLE) return "Deleted sample '" + name + "'";
    if (action == RENAME_MULTISAMPLE) return "Renamed multisample '" + name + "' to '" + new_name + "'";
    if (action == REPLACE_SAMPLE) return "Replaced sample '" + name + "' with '" + new_name + "'";
    return "Edited the samples";
}

// ---------------------------------------------------------------------------------------------
// Delete multisample

Resolution resolve_delete_multisample(ResolveContext& ctx, const Json& params) {
    // Checks run first and return at the first refusal; records are built next, then a trial edit
    // measures the freed memory, and only then is the result filled in. Both sides of a stereo
    // pair are handled as one deletion.
    Resolution out;
    S s(ctx);
    const std::string kid = ops_stripped(ops_param(params, "multisample"));
    if (!s.samples || !s.samples->info().contains(kid))
        return refused(out, "Delete multisample", "Choose one of this set's multisamples.");
    const SetSamples& samples = *s.samples;
    const std::string words = s.ms_words(kid);
    // Covers a deletion among the current edits as well as one already stored in the file.
    if (s.edits.deleted_ms.contains(kid) || is_deleted_file(samples, kid)) return refused(out, words, DELETED_REASON);
    if (const std::string why = s.delete_guard(); !why.empty()) return refused(out, words, why);
    const std::optional<std::string> partner = samples.partner(kid);
    if (partner && s.edits.deleted_ms.contains(*partner)) return refused(out, words, DELETED_REASON);

    std::vector<std::string> going{kid};
    if (partner) going.push_back(*partner);
    // The value -1 stands for a missing index. It sorts before real numbers and stays distinct
    // from number 0, which is refused below.
    auto index_of = [&](const std::string& key) -> std::int64_t {
        const KmpInfo* info = samples.info().find(key);
        return info != nullptr && info->index ? static_cast<std::int64_t>(*info->index) : -1;
    };
    // Records, messages and report rows follow this order. If the user picks the side numbered 8
    // and its partner has 7, the list becomes 7, 8.
    std::stable_sort(going.begin(), going.end(),
                     [&](const std::string& a, const std::string& b) { return index_of(a) < index_of(b); });

    for (const std::string& key : going) {
        const std::int64_t number = index_of(key);
        if (number == 0) return refused(out, words, NUMBER_ZERO_REASON);
        // Users are known by number only. When two files share a number, it cannot be told which
        // of them a sound plays, so neither is deleted.
        auto same = samples.by_index().find(number);
        if (same != samples.by_index().end() && same->second.size() >= 2)
            return refused(out, words, ops_fill(std::string(SAME_NUMBER_REASON), {{"number", zero_padded(number, 3)}}));
    }

    Users users;
    // Any entry refuses the deletion, whatever its flag, so it does not matter here that
    // ops_overwrite lets the later side win.
    for (const std::string& key : going) ops_overwrite(users, ms_users(s, key));
    if (!users.empty()) return refused(out, words, ops_in_use(s.users_words(users)));

    // Holds the multisamples and all their samples before any sample is checked. Without the full
    // list, a right side that borrows audio from the left side would look like an outside user and
    // block the deletion of the pair.
    std::set<std::string> leaving(going.begin(), going.end());
    for (const std::string& key : going)
        for (const std::string& sid : samples.zone_samples(key)) leaving.insert(sid);

    Json records = Json::array();
    for (const std::string& key : going) {
        const std::vector<std::string> zone_samples = samples.zone_samples(key);
        if (zone_samples.empty())
            return refused(out, words, "It holds no sample, so deleting it would free no memory.");
        // placeholder_target turns an unknown number into 0. The first sample supplies the number
        // stored in the record, so it must be known before going on.
        if (!samples.number(zone_samples.front()))
            return refused(out, words, "One of its samples could not be read, so nothing is deleted.");
        for (const std::string& sid : zone_samples) {
            auto [sounds, others] = sample_users(s, sid, leaving);
            if (!sounds.empty()) return refused(out, words, ops_in_use(s.users_words(sounds)));
            if (!others.empty()) return refused(out, words, ops_in_use_listed(others));
        }
        const KmpInfo& info = *samples.info().find(key);
        const auto [placeholder, sno] = placeholder_target(samples, key);
        records.push_back(Json{{"kmp", key},
                               {"index", info.index ? Json(*info.index) : Json()},
                               {"name", info.name},
                               {"samples", zone_samples},
                               {"placeholder", placeholder},
                               {"sno", sno},
                               {"fileSha", samples.digest(key)}});
    }

    const std::int64_t before = ops_loaded_sum(samples, s.edits);
    // The edit is tried on a copy, so s.edits stays as it was.
    SampleEdits trial = s.edits;
    trial.digests = {};
    for (const Json& record : records) trial.deleted_ms[record["kmp"].get<std::string>()] = record;
    // A pending replacement of a sample that goes away is dropped from the trial too, so that it
    // is not left there beside the deletion.
    for (const Json& record : records)
        for (const Json& sid : record["samples"]) trial.drop_replaced(sid.get<std::string>());
    // The difference is held at 0 or above: 5,000,000 bytes before and 3,000,000 after give
    // 2,000,000 freed, while a sum that grew gives 0.
    const std::int64_t freed = std::max<std::int64_t>(0, before - ops_loaded_sum(samples, trial));

    std::vector<std::string> names;
    std::vector<std::string> numbers;
    std::size_t sample_count = 0;
    for (const Json& record : records) {
        names.push_back(s.ms_words(record["kmp"].get<std::string>()));
        numbers.push_back(record["index"].is_null() ? "?" : zero_padded(record["index"].get<std::int64_t>(), 3));
        sample_count += record["samples"].size();
    }
    const bool one = records.size() == 1;
    out.samples = Json{{"deleteMultisamples", records}, {"freedBytes", freed}};
    out.changes.push_back(joined(names, " and ") + " " + (one ? "is" : "are") + " deleted (" + display_size(freed) +
                          " freed). Number" + (one ? "" : "s") + " " + joined(numbers, ", ") + " stay" +
                          (one ? "s" : "") + " taken, so no other sound takes " + (one ? "it." : "them."));
    out.counts = Json{{"multisamples", records.size()}, {"samples", sample_count}, {"freedBytes", freed}};
    Json report = Json::array();
    for (const Json& record : records) {
        const std::string key = record["kmp"].get<std::string>();
        const std::string* renamed = s.edits.renamed.find(key);
        // The freed size is the total of the whole deletion and is repeated in each row, so adding
        // up the rows of a pair would count it twice.
        report.push_back(Json{{"action", DELETE_MULTISAMPLE},
                              {"name", renamed != nullptr ? *renamed : record["name"].get<std::string>()},
                              {"multisample", key},
                              {"number", record["index"]},
                              {"freedBytes", freed}});
    }
    out.info = Json{{"report", std::move(report)}};
    return out;
}

// ---------------------------------------------------------------------------------------------
// Rename multisample

Resolution resolve_rename_multisample(ResolveContext& ctx, const Json& params) {
    Resolution out;
    S s(ctx);
    const std::string kid = ops_stripped(ops_param(params, "multisample"));
    if (!s.samples || !s.samples->info().contains(kid))
        return refused(out, "Rename multisample", "Choose one of this set's multisamples.");
    const SetSamples& samples = *s.samples;
    const std::string words = s.ms_words(kid);
    if (s.edits.deleted_ms.contains(kid) || is_deleted_file(samples, kid)) return refused(out, words, DELETED_REASON);
    const std::string typed = ops_param(params, "name");
    // Tests the text as typed, before clean_multisample_name can change it. With ASCII only, the
    // size in bytes checked below is also the number of characters.
    if (!is_ascii(typed)) return refused(out, words, "Use letters, digits and the keyboard's usual signs only.");
    const std::string name = clean_multisample_name(Json(typed));
    if (name.empty()) return refused(out, words, "Type a name.");
    if (name.size() > MAX_NAME)
        return refused(out, words, "A multisample's name has at most " + std::to_string(MAX_NAME) + " characters.");
    if (ops_starts_with(name, DELETED_NAME))
        return refused(out, words, "Choose another name: that one marks a deleted multisample.");

    const std::optional<std::string> partner = samples.partner(kid);
    std::vector<std::string> renaming{kid};
    // A partner that is already deleted is left alone; otherwise both sides get the new name
    // together.
    if (partner && !s.edits.deleted_ms.contains(*partner)) renaming.push_back(*partner);

    Json records = Json::array();
    for (const std::string& key : renaming) {
        const KmpInfo* info = samples.info().find(key);
        const std::string stored = info != nullptr ? info->name : std::string();
        std::string full = name;
        if (partner) {
            // The side mark is taken from the stored name, not from what was typed, so a rename
            // cannot swap or lose the sides of a pair.
            const std::string trimmed = ops_rstrip(stored);
            const std::string mark = trimmed.size() >= 2 ? trimmed.substr(trimmed.size() - 2) : trimmed;
            if (mark == "-L" || mark == "-R") {
                // The mark belongs in the last two places, so the typed name is cut to make room
                // and padded with spaces. If MAX_NAME were 10, "Piano" would become "Piano   -L".
                // A name that uses the full length therefore loses its last two characters on a
                // side.
                std::string body = ops_rstrip(name.substr(0, MAX_NAME - 2));
                body.resize(MAX_NAME - 2, ' ');
                full = body + mark;
            }
        }
        const std::string* renamed = s.edits.renamed.find(key);
        // Compares with the pending name if there is one. With "Pad" stored and "Bass" pending,
        // typing "Pad" is still a change and gets a record.
        const std::string current = renamed != nullptr && !renamed->empty() ? *renamed : stored;
        if (current == full) continue;
        records.push_back(Json{{"kmp", key}, {"from", current}, {"name", full}, {"fileSha", samples.digest(key)}});
    }
    // Nothing differs, so the result stays empty: neither a change nor a refusal.
    if (records.empty()) return out;

    out.samples = Json{{"renames", records}};
    for (const Json& record : records) {
        const KmpInfo* info = samples.info().find(record["kmp"].get<std::string>());
        const std::int64_t number = info != nullptr && info->index ? *info->index : 0;
        out.changes.push_back("Multisample " + zero_padded(number, 3) + " '" + record["from"].get<std::string>() +
                              "' is renamed '" + ops_rstrip(record["name"].get<std::string>()) + "'");
    }
    out.counts = Json{{"renamed", records.size()}};
    const Json& first = records[0];
    out.info = Json{{"report", Json::array({Json{{"action", RENAME_MULTISAMPLE},
                                                 {"name", first["from"]},
                                                 {"newName", ops_rstrip(first["name"].get<std::string>())},
                                                 {"multisample", first["kmp"]}}})}};
    return out;
}

// ---------------------------------------------------------------------------------------------
// Delete sample

Resolution resolve_delete_sample(ResolveContext& ctx, const Json& params) {
    // Handles only samples that no multisample owns. Tests on the set's own data come first, and
    // the header is read from disk only once they have passed.
    Resolution out;
    S s(ctx);
    const std::string sid = ops_stripped(ops_param(params, "sample"));
    if (!s.samples || !s.samples->records.contains(sid))
        return refused(out, "Delete sample", "Choose one of this set's samples.");
    const SetSamples& samples = *s.samples;
    const std::string words = s.sample_words(sid);
    if (s.edits.placeholders().count(sid) || s.edits.retired_samples().count(sid))
        return refused(out, words, DELETED_REASON);
    // A sample inside a multisample goes with that multisample, so the refusal names the owner: by
    // its pending name, then its stored name, then the key's stem.
    if (const std::optional<std::string> owner = samples.owner_of(sid)) {
        std::string name;
        if (const std::string* renamed = s.edits.renamed.find(*owner)) name = *renamed;
        if (name.empty())
            if (const KmpInfo* info = samples.info().find(*owner)) name = info->name;
        if (name.empty()) name = ops_stem(*owner);
        return refused(out, words, ops_fill(std::string(IN_MULTISAMPLE_REASON), {{"name", name}}));
    }
    if (!samples.listed_by(sid)) return refused(out, words, NOT_LOADED_REASON);
    if (samples.is_stub(sid)) return refused(out, words, "It plays another sample's audio and takes almost no memory.");
    if (const std::string why = s.delete_guard(); !why.empty()) return refused(out, words, why);
    const std::optional<KsfHeader> head = sample_header(samples, sid);
    // An unreadable header does not refuse by itself; the missing number further down does that if
    // the sample could not be read.
    if (head && ops_starts_with(head->name, DELETED_NAME)) return refused(out, words, DELETED_REASON);
    // Nothing else leaves with this sample, so any borrower still in use blocks the deletion.
    auto [sounds, others] = sample_users(s, sid);
    if (!sounds.empty()) return refused(out, words, ops_in_use(s.users_words(sounds)));
    if (!others.empty()) return refused(out, words, ops_in_use_listed(others));
    const std::optional<std::int64_t> number = samples.number(sid);
    if (!number) return refused(out, words, "It could not be read, so nothing is deleted.");

    const std::int64_t before = ops_loaded_sum(samples, s.edits);
    SampleEdits trial = s.edits;
    trial.digests = {};
    trial.deleted_samples[sid] = Json{{"sample", sid}};
    trial.drop_replaced(sid);
    const std::int64_t freed = std::max<std::int64_t>(0, before - ops_loaded_sum(samples, trial));

    const std::string name = head && !head->name.empty() ? head->name : ops_stem(sid);
    const Json record{{"sample", sid}, {"sno", *number}, {"name", name}, {"fileSha", samples.digest(sid)}};
    out.samples = Json{{"deleteSamples", Json::array({record})}, {"freedBytes", freed}};
    out.changes.push_back(words + " '" + name + "' is deleted (" + display_size(freed) +
                          " freed). Its number stays taken, so no other sample takes it.");
    out.counts = Json{{"samples", 1}, {"freedBytes", freed}};
    out.info = Json{{"report", Json::array({Json{
                                   {"action", DELETE_SAMPLE}, {"name", name}, {"sample", sid}, {"freedBytes", freed}}})}};
    return out;
}

// ---------------------------------------------------------------------------------------------
// Replace sample

Resolution resolve_replace_sample(ResolveContext& ctx, const Json& params) {
    // The new audio takes over the old sample's key and number, so sounds that use it need no
    // edit. Users are therefore counted and reported here, where the delete operations refuse
    // because of them.
    Resolution out;
    S s(ctx);
    const std::string sid = ops_stripped(ops_param(params, "sample"));
    if (!s.samples || !s.samples->records.contains(sid))
        return refused(out, "Replace sample", "Choose one of this set's samples.");
    const SetSamples& samples = *s.samples;
    const std::string words = s.sample_words(sid);
    const std::vector<std::string> owners = ops_owners(samples, sid);
    if (owners.empty()) return refused(out, words, NOT_OWN_REASON);
    for (const std::string& owner : owners)
        if (s.edits.deleted_ms.contains(owner)) return refused(out, words, DELETED_REASON);
    if (s.edits.placeholders().count(sid)) return refused(out, words, DELETED_REASON);
    for (const std::string& owner : owners)
        if (is_deleted_file(samples, owner)) return refused(out, words, DELETED_REASON);
    if (samples.is_stub(sid)) return refused(out, words, ALIAS_SAMPLE_REASON);
    for (const std::string& owner : owners)
        if (ops_is_stereo_side(samples, owner)) return refused(out, words, STEREO_SAMPLE_REASON);

    // Lower case is needed because the digest is compared as text with the result of sha256_hex
    // below. An upper-case digest from the caller would otherwise not match.
    const std::string digest = ascii_lower(ops_stripped(ops_param(params, "stored")));
    std::optional<Bytes> data;
    if (ctx.sample_store && !digest.empty()) data = ctx.sample_store(digest);
    if (!data || data->empty()) return refused(out, words, "Choose a WAV file for the new sample.");
    constexpr std::string_view again = "The new sample could not be read again. Choose the WAV file again.";
    // The stored bytes must hash to the digest that was asked for, since the record refers to the
    // new sample by this digest alone.
    if (sha256_hex(ByteView(*data)) != digest) return refused(out, words, again);
    KsfHeader head;
    try {
        const ByteView all(*data);
        head = parse_ksf_header(all.sub(0, 4096), data->size(), "new sample");
    } catch (const ValueError&) {
        return refused(out, words, again);
    }
    // A rate of 0 cannot say how long the audio is; the file is of no use.
    if (head.rate == 0) return refused(out, words, again);
    // The new file carries the sample number it was made for. It must equal the number being
    // replaced, or the file would not fit the place it is put in.
    const std::optional<std::int64_t> number = samples.number(sid);
    if (!number || static_cast<std::int64_t>(head.sample_number) != *number)
        return refused(out, words, "The new sample was made for another sample. Choose the WAV file again.");

    // An earlier replacement in the same edits gives the old name first, so replacing a sample
    // twice reports the first replacement as the one that goes. Only then is the header on disk
    // asked, and the key's stem last.
    std::string was;
    if (const Json* earlier = s.edits.replaced.find(sid); earlier != nullptr && earlier->is_object() &&
                                                           earlier->contains("name") && json_truthy((*earlier)["name"]))
        was = json_str((*earlier)["name"]);
    if (was.empty()) {
        if (const std::optional<KsfHeader> old = sample_header(samples, sid)) was = old->name;
        else was = ops_stem(sid);
    }
    Users users;
    // The map is keyed by coord, so a sound that plays several owners is counted once.
    for (const std::string& owner : owners) ops_overwrite(users, ms_users(s, owner));
    const std::set<std::string> placeholders = s.edits.placeholders();
    // Borrowers play the new audio as well, so they are counted for the message. Those that have
    // become placeholders of a deleted multisample are left out.
    std::size_t borrowers = 0;
    for (const std::string& stub : samples.stubs_of(sid))
        if (placeholders.count(stub) == 0) ++borrowers;
    std::string source = ops_stripped(ops_param(params, "sourceName"));
    if (source.empty()) source = head.name;

    const Json record{{"sample", sid},       {"stored", digest},           {"name", head.name},
                      {"bytes", data->size()}, {"sno", *number},           {"frames", head.frames},
                      {"rate", head.rate},   {"source", source},           {"was", was},
                      {"fileSha", samples.digest(sid)}};
    out.samples = Json{{"replaces", Json::array({record})}};
    std::vector<std::string> owner_words;
    for (const std::string& owner : owners) owner_words.push_back(s.ms_words(owner));
    std::string tail;
    if (borrowers > 0)
        tail = "; " + std::to_string(borrowers) + " other sample" + (borrowers == 1 ? "" : "s") + " that borrow" +
               (borrowers == 1 ? "s" : "") + " its audio play the new one too";
    // The rate is known not to be 0 here, and the cast makes this a floating-point division: 66150
    // frames at a rate of 44100 give "1.50 s".
    out.changes.push_back(words + " '" + was + "' in " + joined(owner_words, " and ") + " is replaced by '" + source +
                          "' (" + format_fixed(static_cast<double>(head.frames) / head.rate, 2) + " s, " +
                          display_size(static_cast<double>(data->size())) + ")" + tail);
    out.counts = Json{{"replaced", 1}, {"programs", users.size()}, {"borrowers", borrowers}};
    out.info = Json{{"report", Json::array({Json{{"action", REPLACE_SAMPLE},
                                                 {"name", was},
                                                 {"newName", source},
                                                 {"sample", sid},
                                                 {"programs", users.size()}}})}};
    if (!users.empty())
        out.warnings.push_back(std::to_string(users.size()) + " sound" + (users.size() == 1 ? "" : "s") +
                               " of this set will play the new sample.");
    return out;
}

// ---------------------------------------------------------------------------------------------
// Registration

void register_operations() {
    // The operations share one label function, which tells them apart by the action in the first
    // report row. An operation that writes another action there would get only the general label.
    set_tidying::register_op({std::string(DELETE_MULTISAMPLE), resolve_delete_multisample, sample_label});
    set_tidying::register_op({std::string(DELETE_SAMPLE), resolve_delete_sample, sample_label});
    set_tidying::register_op({std::string(RENAME_MULTISAMPLE), resolve_rename_multisample, sample_label});
    set_tidying::register_op({std::string(REPLACE_SAMPLE), resolve_replace_sample, sample_label});
}

// Hands this namespace's guard to set_tidying through a lambda that captures nothing, so it
// depends on no object that must outlive this call.
void install_guard() {
    set_tidying::set_sample_guard(
        [](const ResolveContext& ctx, const ref_index::FileBuffers& buffers) -> std::optional<std::string> {
            return guard(ctx, buffers);
        });
}

}  // namespace quorvex::sample_editing
