/*
 * Gives each object of a set a lasting text identity and replays an edit recipe to find where
 * identities went, which were born and which were retired. identity_map hands the recipe's changes
 * in order to apply_change, which records the result as overrides; a coordinate without an
 * override still has its imported identity. persisted_block and from_block turn that map into JSON
 * and back. refresh_project rebuilds a project's blocks when their library, digests or recipe no
 * longer match. Ids begin with the library's fingerprint, so set_library_fingerprint has to work
 * that out before a replay.
 */
#include "core/objects/object_fingerprint.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>

#include "core/objects/edit_item.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::object_fingerprint {

namespace {

// A missing key, or data that is not an object, gives a shared null value, so lookups can be
// chained without checks. Otherwise the reference points into data and lives no longer than it.
const Json& member(const Json& data, std::string_view key) {
    static const Json none;
    if (!data.is_object()) return none;
    auto found = data.find(key);
    return found == data.end() ? none : *found;
}

// A stored value that may be missing or false, as text ("" then).
std::string text_or_empty(const Json& value) { return json_truthy(value) ? json_str(value) : std::string(); }

bool is_object_kind(std::string_view kind) {
    return std::find(ref_index::OBJECT_KINDS.begin(), ref_index::OBJECT_KINDS.end(), kind) !=
           ref_index::OBJECT_KINDS.end();
}

// A missing or false schema reads as 0; anything else as a whole number, or the conversion fails.
std::int64_t schema_of(const Json& block) {
    const Json& schema = member(block, "schema");
    return json_truthy(schema) ? to_whole_number(schema) : 0;
}

// The list stored under `key`; a missing or empty one gives none.
const Json& list_of(const Json& data, std::string_view key) {
    static const Json empty = Json::array();
    const Json& value = member(data, key);
    // A null or false value counts as empty too; a truthy value of another type is refused on the
    // next line.
    if (!json_truthy(value)) return empty;
    if (!value.is_array()) throw TypeError("'" + std::string(key) + "' is not a list");
    return value;
}

// Each character outside ASCII stands as one question mark.
std::string ascii_replacing(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // In UTF-8 the bytes 10xxxxxx continue a character, so they are dropped and the lead byte
    // alone gives the mark: the two bytes C3 A9 become one question mark.
    for (unsigned char c : text) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if ((c & 0xC0) != 0x80)
            out += '?';
    }
    return out;
}

// Keeps the pairs in their stored order, duplicates included. An entry that is not a pair throws.
std::vector<std::pair<Coord, Coord>> coord_pairs(const Json& pairs) {
    std::vector<std::pair<Coord, Coord>> out;
    for (const Json& pair : pairs) {
        if (!pair.is_array() || pair.size() != 2) throw ValueError("a change must name two coordinates: from and to");
        out.emplace_back(Coord::from_list(pair[0]), Coord::from_list(pair[1]));
    }
    return out;
}

// The source of a born identity is the coordinate where it was born, not the one it was copied
// from; copied_from holds that as an id or an origin text.
ObjectFingerprint born_record(std::string id, std::string_view library, const Coord& at, std::string_view origin,
                              std::string copied_from, std::int64_t number) {
    return ObjectFingerprint{std::move(id), std::string(library), at.kind, at, std::string(origin),
                             std::move(copied_from), number};
}

// One change's resolution applied to `out`. Every read goes through `at` of the map as it stood
// before the change, so the order of the resolution's lists decides nothing; the new overrides
// and born identities land together at the end.
void apply_change(IdentityMap& out, std::int64_t number, const ChangeResolution& resolved, const Json& params,
                  std::set<std::string>& taken, const LibraryOf& library_of,
                  const std::map<std::string, std::string>& known) {
    // The lists are parsed in full before anything is worked out, so a malformed entry throws
    // while the map and the taken ids are still unchanged.
    const auto moves = coord_pairs(resolved.moves);
    // Two entries with the same source coordinate leave the later one in force; the redirects
    // below follow the same rule.
    std::map<Coord, Coord> repoints;
    for (const auto& [from, to] : coord_pairs(resolved.repoints)) repoints.insert_or_assign(from, to);
    std::map<Coord, Coord> redirects;
    for (const auto& [from, to] : coord_pairs(resolved.redirects)) redirects.insert_or_assign(from, to);
    std::vector<Coord> initialised;
    for (const Json& coord : resolved.initialise) initialised.push_back(Coord::from_list(coord));
    const auto copies = coord_pairs(resolved.copies);
    std::vector<std::pair<Coord, std::string>> replaces;
    for (const Json& entry : resolved.replaces) {
        if (!entry.is_object()) throw TypeError("a replacement must be an object");
        if (!entry.contains("coord")) throw KeyError::missing("coord");
        replaces.emplace_back(Coord::from_list(entry["coord"]), text_or_empty(member(entry, "record")));
    }
    // Repoints and redirects on their own move no identity. They only serve to explain a
    // retirement further down.
    if (moves.empty() && initialised.empty() && copies.empty() && replaces.empty()) return;

    const std::set<Coord> initialised_set(initialised.begin(), initialised.end());
    Overrides pending;
    std::set<Coord> landed;
    for (const auto& [from, to] : moves) {
        // The identity travels with the record, id and all. An empty source makes the target empty
        // too.
        pending.set(to, out.at(from));
        landed.insert(to);
    }
    // A move whose source nobody else fills leaves a copy of the record behind.
    for (const auto& [from, to] : moves) {
        // In a swap of A and B both coordinates are landed on, so neither gets a copy. With only A
        // to B, A keeps its record under a new identity copied from the old one.
        if (landed.contains(from) || initialised_set.contains(from)) continue;
        std::optional<ObjectFingerprint> old = out.at(from);
        if (!old) continue;
        std::string id = born_id(out.library, from, "copy|" + old->id, taken);
        pending.set(from, born_record(std::move(id), out.library, from, ORIGIN_COPY, old->id, number));
        landed.insert(from);
    }
    // Being emptied gives way to a move that lands on the same coordinate. An empty value here
    // means that the coordinate holds no identity, which differs from having no override.
    for (const Coord& coord : initialised)
        if (!landed.contains(coord)) pending.set(coord, std::nullopt);
    for (const auto& [from, to] : copies) {
        std::optional<ObjectFingerprint> old = out.at(from);
        // Copying from an empty place empties the target as well.
        if (!old) {
            pending.set(to, std::nullopt);
            continue;
        }
        // Births in one change are added to taken only at the end. They cannot clash before that,
        // because the coordinate is part of the id.
        std::string id = born_id(out.library, to, "copy|" + old->id, taken);
        pending.set(to, born_record(std::move(id), out.library, to, ORIGIN_COPY, old->id, number));
    }
    std::set<Coord> replaced;
    for (const auto& [coord, record] : replaces) {
        // The salt never asks library_of, so the id stays when the donor set comes or goes.
        const std::string salt = "replace|" + replace_origin(params, {}) + "|" + sha256_hex(ascii_replacing(record));
        std::string id = born_id(out.library, coord, salt, taken);
        std::string origin = replace_origin(params, library_of);
        // The donor's library could not be named now. If the project's stored block already had a
        // real origin for this very id, that one is kept rather than lost.
        if (origin.starts_with("set:"))
            if (auto recorded = known.find(id); recorded != known.end() && !recorded->second.empty())
                origin = recorded->second;
        pending.set(coord, born_record(std::move(id), out.library, coord, ORIGIN_REPLACE, std::move(origin), number));
        replaced.insert(coord);
    }

    // touched collects the places this change wrote to or moved from, and alive the ids still held
    // afterwards. An id seen at a touched place but not alive has been lost.
    std::set<Coord> touched;
    std::set<std::string> alive;
    pending.each([&](const Coord& coord, const Overrides::Value& value) {
        touched.insert(coord);
        if (value) alive.insert(value->id);
        return true;
    });
    for (const auto& move : moves) touched.insert(move.first);

    // Finds the identity that the users of a removed object were sent to, as it stood before the
    // change. An empty place gives none, and the entry then has no into.
    auto reached = [&](const std::map<Coord, Coord>& users, const Coord& coord) -> std::optional<std::string> {
        std::optional<ObjectFingerprint> into = out.at(users.at(coord));
        return into ? std::optional<std::string>(into->id) : std::nullopt;
    };
    std::vector<Json> retiring;
    for (const Coord& coord : touched) {
        std::optional<ObjectFingerprint> old = out.at(coord);
        // An identity that merely moved is alive at its new place and is not retired.
        if (!old || alive.contains(old->id)) continue;
        // Marking the id here keeps it from being retired twice if two touched places held it.
        alive.insert(old->id);
        Json entry = Json::object();
        entry["id"] = old->id;
        entry["op"] = number;
        std::optional<std::string> into;
        const bool emptied = initialised_set.contains(coord);
        // The first matching reason wins. An object that was emptied and has both a repoint and a
        // redirect counts as merged, and into names the object its repoint leads to.
        if (replaced.contains(coord)) {
            entry["why"] = RETIRED_REPLACED;
        } else if (emptied && repoints.contains(coord)) {
            entry["why"] = RETIRED_MERGED;
            into = reached(repoints, coord);
        } else if (emptied && redirects.contains(coord)) {
            entry["why"] = RETIRED_REDIRECTED;
            into = reached(redirects, coord);
        } else {
            entry["why"] = emptied ? RETIRED_INIT : RETIRED_OVERWRITTEN;
        }
        if (into) entry["into"] = *into;
        retiring.push_back(std::move(entry));
    }

    // Changes to the map and to taken start here, once nothing is left to parse or resolve.
    for (Json& entry : retiring) out.retired.push_back(std::move(entry));
    pending.each([&](const Coord& coord, const Overrides::Value& value) {
        // Picks out the identities born in this very change. One that was born earlier and has now
        // moved is already in the born table.
        if (value && value->origin != ORIGIN_IMPORT && value->op == number) {
            taken.insert(value->id);
            out.born.insert_or_assign(value->id, *value);
        }
        // An imported identity back at its own coordinate is what at() gives by default, so its
        // override is removed rather than stored.
        if (value && value->origin == ORIGIN_IMPORT && value->source == coord)
            out.overrides.erase(coord);
        else
            out.overrides.set(coord, value);
        return true;
    });
}

// The stored block's value is the recipe's value as persisted_block writes it: both sides read
// as "" when missing or false, so a recipe without a digest matches its own block.
bool same_stored_text(const Json& block, const Json& recipe, std::string_view key) {
    return text_or_empty(member(block, key)) == text_or_empty(member(recipe, key));
}

// A block can be reused only if it was built for the same library, the same file digests and the
// same recipe. A missing block is not an object and so is never current.
bool block_is_current(const Json& block, const std::string& library, const Json& recipe) {
    if (!block.is_object()) return false;
    const Json& stored_library = member(block, "library");
    if (!stored_library.is_string() || stored_library.get_ref<const std::string&>() != library) return false;
    if (!same_stored_text(block, recipe, "sourceSha256")) return false;
    if (!same_stored_text(block, recipe, "companionSha256")) return false;
    const Json& digest = member(block, "recipe");
    if (!digest.is_string() || digest.get_ref<const std::string&>() != recipe_digest(recipe)) return false;
    // Even with nothing else changed, a block with an origin still waiting for its donor set is
    // rebuilt, so the origin can be filled in once that set is known.
    return replaces_settled(block, recipe);
}

// The file's digest as it is now. Only an ordinary file is read, opened as a set's file is: a pipe
// or device named by a set must never stall a save, nor a link lead out of its folder.
std::string current_digest(const DonorRecord& donor, const FileRecord& file) {
    return digest_set_file(set_ref_of(donor), name_in_set(donor, file));
}

}  // namespace

// ---- Ids and records ------------------------------------------------------------------------------

std::string library_fingerprint(std::vector<std::string> pcg_sha256s) {
    // Bytes outside ASCII are refused before anything is hashed.
    for (const std::string& text : pcg_sha256s)
        for (unsigned char c : text)
            if (c >= 0x80) throw ValueError("a library is named by ASCII digests only");
    // Sorting makes the result independent of the order of the files: the digests b, a and a, b
    // both hash the text of a, a line break, then b.
    std::sort(pcg_sha256s.begin(), pcg_sha256s.end());
    std::string joined;
    for (std::size_t i = 0; i < pcg_sha256s.size(); ++i) {
        if (i) joined += '\n';
        joined += pcg_sha256s[i];
    }
    return sha256_hex(joined);
}

// The parts are joined by bars in the order library, kind, bank, slot. parse_identity_id depends
// on this order, and born_id adds a plus sign and a suffix to it.
std::string identity_id(std::string_view library, const Coord& coord) {
    return std::string(library) + "|" + coord.kind + "|" + std::to_string(coord.bank) + "|" + zero_padded(coord.slot);
}

// Accepts both forms of id, imported and born, and answers a malformed text with a ValueError that
// quotes it.
ParsedId parse_identity_id(std::string_view text) {
    auto refuse = [&]() { return ValueError("not an object fingerprint: " + quoted_text(text)); };
    std::vector<std::string_view> pieces;
    std::string_view rest = text;
    // Only the first three bars split the text; what follows belongs to the last piece, with the
    // slot and the born suffix.
    while (pieces.size() < 3) {
        std::size_t bar = rest.find('|');
        if (bar == std::string_view::npos) break;
        pieces.push_back(rest.substr(0, bar));
        rest.remove_prefix(bar + 1);
    }
    pieces.push_back(rest);
    if (pieces.size() != 4) throw refuse();
    std::string_view last = pieces[3];
    // The slot ends at the first plus sign, so 12+abc gives slot 12 and the born part abc. Without
    // a plus the born part is empty, which marks an imported identity.
    std::size_t plus = last.find('+');
    std::string_view slot = plus == std::string_view::npos ? last : last.substr(0, plus);
    std::string_view born = plus == std::string_view::npos ? std::string_view() : last.substr(plus + 1);
    if (!is_object_kind(pieces[1]) || pieces[0].empty()) throw refuse();
    try {
        // A bank or slot that is not a number is reported with the same refusal as a text of the
        // wrong shape.
        std::int64_t bank = to_whole_number(Json(std::string(pieces[2])));
        std::int64_t slot_number = to_whole_number(Json(std::string(slot)));
        return ParsedId{std::string(pieces[0]), Coord{std::string(pieces[1]), bank, slot_number}, std::string(born)};
    } catch (const ValueError&) {
        throw refuse();
    }
}

Json ObjectFingerprint::to_json() const {
    Json out = Json::object();
    out["id"] = id;
    out["library"] = library;
    out["kind"] = kind;
    out["source"] = source.to_list();
    out["origin"] = origin;
    // Empty or negative values are left out, and from_json leaves a missing op at the record's
    // default.
    if (!copied_from.empty()) out["copiedFrom"] = copied_from;
    if (op >= 0) out["op"] = op;
    return out;
}

// Four keys must be present. A missing origin means an imported object, and a missing copiedFrom
// reads as empty text.
ObjectFingerprint ObjectFingerprint::from_json(const Json& data) {
    if (!data.is_object()) throw TypeError("an identity must be an object");
    auto required = [&](std::string_view key) -> const Json& {
        auto found = data.find(key);
        if (found == data.end()) throw KeyError::missing(key);
        return *found;
    };
    ObjectFingerprint out;
    out.id = json_str(required("id"));
    out.library = json_str(required("library"));
    out.kind = json_str(required("kind"));
    out.source = Coord::from_list(required("source"));
    const Json& origin = member(data, "origin");
    out.origin = json_truthy(origin) ? json_str(origin) : std::string(ORIGIN_IMPORT);
    out.copied_from = text_or_empty(member(data, "copiedFrom"));
    if (auto op = data.find("op"); op != data.end()) {
        // A missing op is fine, but a stored null is refused here with a message that names the
        // field.
        if (op->is_null()) throw TypeError("an identity's op must be a whole number, not None");
        out.op = to_whole_number(*op);
    }
    return out;
}

// Built from the library and the coordinate alone, which is why an imported identity at home never
// needs to be stored. The remaining fields keep their defaults.
ObjectFingerprint imported(std::string_view library, const Coord& coord) {
    return ObjectFingerprint{identity_id(library, coord), std::string(library), coord.kind, coord};
}

// ---- The map --------------------------------------------------------------------------------------

void Overrides::set(const Coord& coord, Value value) {
    auto found = entries_.find(coord);
    // A coordinate set again gets the new value but keeps its old place in the order that each
    // follows.
    if (found != entries_.end()) {
        found->second.value = std::move(value);
        return;
    }
    // The two tables mirror each other: the entry holds its order number, and order_ leads from
    // that number back to the coordinate. They must change together, with the same next_ for both.
    entries_.emplace(coord, Entry{next_, std::move(value)});
    order_.emplace(next_++, coord);
}

// Removes the entry from both tables; a coordinate without one is ignored. If it is set again
// later, it goes to the end of the order.
void Overrides::erase(const Coord& coord) {
    auto found = entries_.find(coord);
    if (found == entries_.end()) return;
    order_.erase(found->second.order);
    entries_.erase(found);
}

// A null pointer means there is no override. A pointer to an empty value means there is one, and
// it says that the coordinate holds no identity; callers must keep the two apart.
const Overrides::Value* Overrides::find(const Coord& coord) const {
    auto found = entries_.find(coord);
    return found == entries_.end() ? nullptr : &found->second.value;
}

// Visits in the order of first setting and stops when the visitor returns false. The visitor must
// not erase from the table being walked; apply_change walks pending while it changes a different
// table.
void Overrides::each(const std::function<bool(const Coord&, const Value&)>& visit) const {
    for (const auto& [order, coord] : order_)
        if (!visit(coord, entries_.at(coord).value)) return;
}

// Follows entries_ rather than the order of setting, so a stored block does not depend on the
// sequence in which overrides were made.
std::vector<std::pair<Coord, Overrides::Value>> Overrides::sorted() const {
    std::vector<std::pair<Coord, Value>> out;
    out.reserve(entries_.size());
    for (const auto& [coord, entry] : entries_) out.emplace_back(coord, entry.value);
    return out;
}

// Compares coordinates and values but not the order numbers, so two maps reached by different
// sequences of changes can be equal.
bool Overrides::operator==(const Overrides& other) const {
    return std::equal(entries_.begin(), entries_.end(), other.entries_.begin(), other.entries_.end(),
                      [](const auto& a, const auto& b) { return a.first == b.first && a.second.value == b.second.value; });
}

// Without an override this answers with an imported identity, even for a coordinate where the file
// has no object. Callers who care must check the file's index first, as describe does.
std::optional<ObjectFingerprint> IdentityMap::at(const Coord& coord) const {
    if (const Overrides::Value* value = overrides.find(coord)) return *value;
    return imported(library, coord);
}

// Looks through the overrides first, because a moved or born object is found nowhere else, and
// then tries the imported identity's own coordinate.
std::optional<Coord> IdentityMap::where(std::string_view ident) const {
    std::optional<Coord> found;
    overrides.each([&](const Coord& coord, const Overrides::Value& value) {
        if (value && value->id == ident) found = coord;
        // The walk goes on while nothing has been found and stops at the first match.
        return !found;
    });
    if (found) return found;
    ParsedId parsed;
    try {
        parsed = parse_identity_id(ident);
    } catch (const ValueError&) {
        return std::nullopt;
    }
    // A born id lives only in the overrides, which were just searched. If the home coordinate has
    // an override, something else or nothing stands there now, so the imported object is gone.
    if (!parsed.born.empty() || parsed.library != library || overrides.contains(parsed.coord)) return std::nullopt;
    return parsed.coord;
}

// Maps the original coordinate of each moved import to its present one; an import from slot 5 that
// now stands in slot 9 gives 5 to 9. Born identities are left out.
std::map<Coord, Coord> IdentityMap::moved() const {
    std::map<Coord, Coord> out;
    overrides.each([&](const Coord& coord, const Overrides::Value& value) {
        if (value && value->origin == ORIGIN_IMPORT && value->source != coord) out.insert_or_assign(value->source, coord);
        return true;
    });
    return out;
}

const Json* IdentityMap::retired_entry(std::string_view ident) const {
    // Searched from the newest entry back, so the latest retirement of an id is the one returned.
    // The pointer leads into the retired list and must not be kept across a change to it.
    for (auto entry = retired.rbegin(); entry != retired.rend(); ++entry) {
        auto id = entry->find("id");
        if (id == entry->end()) throw KeyError::missing("id");
        if (id->is_string() && id->get_ref<const std::string&>() == ident) return &*entry;
    }
    return nullptr;
}

std::optional<ObjectFingerprint> IdentityMap::lookup(std::string_view ident) const {
    // Born identities cannot be rebuilt from their id, so the table is asked first. The answer
    // describes the identity even if it has since moved or been retired.
    if (auto found = born.find(std::string(ident)); found != born.end()) return found->second;
    ParsedId parsed;
    try {
        parsed = parse_identity_id(ident);
    } catch (const ValueError&) {
        return std::nullopt;
    }
    // An id with a born part that is not in the table is unknown here, and an id from another
    // library says nothing about this one.
    if (!parsed.born.empty() || parsed.library != library) return std::nullopt;
    return imported(parsed.library, parsed.coord);
}

// Hashes the salt with a counter and appends the first 12 hex digits. The same coordinate, salt
// and taken ids give the same result, so replaying a recipe reproduces its ids. The caller has to
// add the id to taken.
std::string born_id(std::string_view library, const Coord& coord, std::string_view salt,
                    const std::set<std::string>& taken) {
    const std::string base = identity_id(library, coord) + "+";
    // The counter starts at 0 and goes up only when the candidate is already in use.
    for (std::uint64_t n = 0;; ++n) {
        std::string candidate = base + sha256_hex(std::string(salt) + "|" + std::to_string(n)).substr(0, 12);
        if (!taken.contains(candidate)) return candidate;
    }
}

// ---- Replaying a recipe ---------------------------------------------------------------------------

IdentityMap identity_map(const Json& recipe, std::string_view library, const LibraryOf& library_of,
                         const std::map<std::string, std::string>& known_origins) {
    IdentityMap out{std::string(library)};
    // Shared by all the changes of the replay, so a later birth avoids the ids of earlier ones.
    std::set<std::string> taken;
    const Json& ops = list_of(recipe, "ops");
    std::int64_t number = 0;
    for (const Json& stored : ops) {
        static const Json empty = Json::object();
        // A null or empty entry is replayed as a change that does nothing, while another value
        // that is not an object is refused.
        const Json& change = json_truthy(stored) ? stored : empty;
        if (!change.is_object()) throw TypeError("a change must be an object");
        const Json& params = member(change, "params");
        apply_change(out, number, ChangeResolution::from_json(member(change, "resolved")),
                     json_truthy(params) ? params : empty, taken, library_of, known_origins);
        // Empty changes are counted as well, so the op stored in an identity is the position of
        // its change in the recipe's list.
        ++number;
    }
    return out;
}

// Names where a replacement came from: the donor object's real id when its library is known,
// otherwise a text starting with set: that holds the package and, if it can be read, the item.
// That prefix marks an origin as unresolved for known_origins and replaces_settled.
std::string replace_origin(const Json& params, const LibraryOf& library_of) {
    const std::string package = text_or_empty(member(params, "donorPackageId"));
    Coord item;
    try {
        item = edit_item::parse_item(member(params, "from"), "the sound to bring in");
    } catch (const ValueError&) {
        return "set:" + package;
    }
    // Without the callback, without a package, or with an empty answer, the set: form is used.
    // apply_change relies on this when it passes an empty callback to build its salt.
    if (library_of && !package.empty()) {
        std::string donor_library = library_of(package);
        if (!donor_library.empty()) return identity_id(donor_library, item);
    }
    return "set:" + package + "|" + item.kind + "|" + std::to_string(item.bank) + "|" + zero_padded(item.slot);
}

Json describe(const ref_index::ReferenceIndex& index, ByteView data, const IdentityMap& mapping,
              const std::optional<std::vector<Coord>>& coords, bool keys) {
    std::vector<Coord> wanted;
    if (coords) {
        wanted = *coords;
    } else {
        // With no list given, the objects in the index are described. A given list is taken as it
        // is, including coordinates that the file does not have.
        for (const auto& [coord, entry] : index.objects) wanted.push_back(coord);
    }
    std::stable_sort(wanted.begin(), wanted.end());
    Json rows = Json::array();
    for (const Coord& coord : wanted) {
        const ref_index::ObjectEntry* object = index.objects.find(coord);
        Json row = Json::object();
        row["item"] = edit_item::item_dict(coord);
        row["inFile"] = object != nullptr;
        row["name"] = object ? object->name : std::string();
        // Asked only for objects in the file, since at() would invent an imported identity for an
        // absent one.
        std::optional<ObjectFingerprint> identity = object ? mapping.at(coord) : std::nullopt;
        if (!identity) {
            row["identity"] = nullptr;
        } else {
            Json described = identity->to_json();
            described["sourceItem"] = edit_item::item_dict(identity->source);
            row["identity"] = std::move(described);
            // Only an import can count as moved. Rows without an identity do not have this key at
            // all.
            row["moved"] = identity->origin == ORIGIN_IMPORT && identity->source != coord;
        }
        if (keys && object) {
            // Computed on request only. A key the index cannot give is written as null, so the row
            // still shows that it was asked for.
            std::optional<std::string> content = index.content_key(data, coord);
            std::optional<std::string> semantic = index.semantic_key(data, coord);
            row["contentKey"] = content ? Json(*content) : Json();
            row["semanticKey"] = semantic ? Json(*semantic) : Json();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- The project's identity blocks ----------------------------------------------------------------

Json persisted_block(const IdentityMap& mapping, const Json& recipe) {
    Json block = Json::object();
    block["schema"] = IDENTITY_SCHEMA;
    block["library"] = mapping.library;
    Json born = Json::array();
    for (const auto& [id, identity] : mapping.born) born.push_back(identity.to_json());
    block["born"] = std::move(born);
    // Missing digests are stored as empty text, the form in which same_stored_text compares them
    // later.
    block["sourceSha256"] = text_or_empty(member(recipe, "sourceSha256"));
    block["companionSha256"] = text_or_empty(member(recipe, "companionSha256"));
    // The digest of the recipe lets block_is_current notice an edit without replaying the changes.
    block["recipe"] = recipe_digest(recipe);
    Json objects = Json::array();
    // Each entry is a pair, and null in second place records a coordinate that holds no identity.
    // Leaving the pair out would bring the imported identity back on loading.
    for (const auto& [coord, identity] : mapping.overrides.sorted())
        objects.push_back(Json::array({coord.to_list(), identity ? identity->to_json() : Json()}));
    block["objects"] = std::move(objects);
    block["retired"] = Json(mapping.retired);
    return block;
}

IdentityMap from_block(const Json& block) {
    if (!block.is_object()) throw TypeError("an identity block must be an object");
    // An older schema is refused just like a newer one; refresh_project does not convert such
    // blocks but builds them again from the recipe.
    if (schema_of(block) != IDENTITY_SCHEMA) throw ValueError("an identity block of another schema");
    auto library = block.find("library");
    if (library == block.end()) throw KeyError::missing("library");
    IdentityMap out{json_str(*library)};
    for (const Json& element : list_of(block, "born")) {
        ObjectFingerprint identity = ObjectFingerprint::from_json(element);
        out.born.insert_or_assign(identity.id, std::move(identity));
    }
    for (const Json& element : list_of(block, "objects")) {
        if (!element.is_array() || element.size() != 2) throw ValueError("an identity block entry must be a pair");
        Coord coord = Coord::from_list(element[0]);
        Overrides::Value identity;
        if (!element[1].is_null()) identity = ObjectFingerprint::from_json(element[1]);
        // A born identity that stands in the objects but is missing from the born list is added,
        // so lookup can find it. This has to happen before the value is moved into the overrides.
        if (identity && identity->origin != ORIGIN_IMPORT && !out.born.contains(identity->id))
            out.born.emplace(identity->id, *identity);
        out.overrides.set(coord, std::move(identity));
    }
    for (const Json& element : list_of(block, "retired")) {
        if (!element.is_object()) throw TypeError("a retired entry must be an object");
        out.retired.push_back(element);
    }
    return out;
}

// A schema that cannot be read counts as not newer, so refresh_project is free to rebuild or drop
// the block.
bool is_newer(const Json& block) {
    if (!block.is_object()) return false;
    try {
        return schema_of(block) > IDENTITY_SCHEMA;
    } catch (const ValueError&) {
        return false;
    } catch (const TypeError&) {
        return false;
    }
}

// Collects the resolved origins of replaced objects by id, so a rebuild can keep them when the
// donor set is no longer at hand. A block of a newer schema gives none.
std::map<std::string, std::string> known_origins(const Json& block) {
    std::map<std::string, std::string> out;
    if (!block.is_object() || is_newer(block)) return out;
    for (const Json& element : list_of(block, "born")) {
        if (!element.is_object()) continue;
        const Json& origin = member(element, "origin");
        if (!origin.is_string() || origin.get_ref<const std::string&>() != ORIGIN_REPLACE) continue;
        std::string source = text_or_empty(member(element, "copiedFrom"));
        // An origin that is still unresolved has nothing worth keeping.
        if (source.starts_with("set:")) continue;
        out.insert_or_assign(json_str(member(element, "id")), std::move(source));
    }
    return out;
}

// True when no replaced object waits for its donor's library. A recipe without replacements is
// settled whatever the block holds, and a block without a born list is not.
bool replaces_settled(const Json& block, const Json& recipe) {
    const Json& ops = list_of(recipe, "ops");
    const bool replaces = std::any_of(ops.begin(), ops.end(), [](const Json& change) {
        const Json& type = member(change, "type");
        return type.is_string() && type.get_ref<const std::string&>() == "replaceObject";
    });
    if (!replaces) return true;
    if (!block.is_object() || !block.contains("born")) return false;
    const Json& born = block["born"];
    // An empty list holds no origin that could be waiting.
    if (!json_truthy(born)) return true;
    if (!born.is_array()) throw TypeError("'born' is not a list");
    return std::none_of(born.begin(), born.end(), [](const Json& element) {
        return element.is_object() && text_or_empty(member(element, "copiedFrom")).starts_with("set:");
    });
}

bool refresh_project(Project& project, const LibraryFor& library_for, const LibraryOf& library_of) {
    // The work is done on a copy that is put into the project at the end, so a throw on the way
    // leaves the project's blocks as they were.
    Json stored = project.identities.is_object() ? project.identities : Json::object();
    bool changed = false;

    // Holds pointers into project.edits, which must not change while the list is in use. Recipes
    // without changes are left out and so lose their block below.
    std::vector<std::pair<std::string, const Json*>> recipes;
    if (project.edits.is_object())
        for (auto it = project.edits.begin(); it != project.edits.end(); ++it)
            if (json_truthy(member(it.value(), "ops"))) recipes.emplace_back(it.key(), &it.value());
    auto has_recipe = [&](const std::string& package_id) {
        return std::any_of(recipes.begin(), recipes.end(), [&](const auto& entry) { return entry.first == package_id; });
    };

    // The names are collected first and erased afterwards, because erasing during the walk would
    // invalidate its iterator. Blocks of a newer schema stay even without a recipe.
    std::vector<std::string> dropped;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (!has_recipe(it.key()) && !is_newer(it.value())) dropped.push_back(it.key());
    for (const std::string& package_id : dropped) stored.erase(package_id);
    changed = !dropped.empty();

    for (const auto& [package_id, recipe] : recipes) {
        static const Json none;
        auto found = stored.find(package_id);
        const Json& block = found == stored.end() ? none : *found;
        if (is_newer(block)) continue;
        const std::string library = library_for(package_id, *recipe);
        // Without a library no id can be formed, so an existing block is left as it is rather than
        // removed.
        if (library.empty()) continue;
        if (block_is_current(block, library, *recipe)) continue;
        // block refers into stored, so its known origins are read here, before the next line
        // replaces it.
        IdentityMap mapping = identity_map(*recipe, library, library_of, known_origins(block));
        stored[package_id] = persisted_block(mapping, *recipe);
        changed = true;
    }
    if (changed) project.identities = std::move(stored);
    return changed;
}

// Prefers the donor passed in and otherwise looks for the package in the project's records. Each
// file gets its digest from the first source that has one: the recipe, the file itself, or the
// import record.
std::string set_library_fingerprint(const Project& project, const DonorRecord* loaded, const std::string& package_id,
                                    const Json& recipe) {
    const DonorRecord* donor = loaded;
    if (!donor) {
        auto found = std::find_if(project.donor_records.begin(), project.donor_records.end(),
                                  [&](const DonorRecord& record) { return provenance_package_id(record) == package_id; });
        if (found != project.donor_records.end()) donor = &*found;
    }
    // Empty text means that the library cannot be named; refresh_project then skips the package,
    // and replace_origin falls back to its set: form.
    if (!donor || donor->pcg_files.empty()) return {};

    // The digests the recipe recorded name the files as they were when its changes began.
    std::map<std::string, std::string> recorded;
    // A path counts only together with its digest; a recipe that has just one of the two adds
    // nothing.
    for (auto [path_name, digest_name] : {std::pair{"sourcePcg", "sourceSha256"}, std::pair{"companionPcg", "companionSha256"}}) {
        const Json& path = member(recipe, path_name);
        const Json& digest = member(recipe, digest_name);
        if (json_truthy(path) && json_truthy(digest)) {
            // Placed by the name below the set's folder its record keeps, as its files are below.
            const std::filesystem::path named = name_in_set(*donor, std::filesystem::path(json_str(path)));
            // The place serves as the key because the loop below derives it for the donor's files
            // in the same way, so the two can be compared.
            recorded[set_file_place(set_ref_for(*donor, named), named)] = json_str(digest);
        }
    }
    std::vector<std::string> digests;
    for (const FileRecord& file : donor->pcg_files) {
        const std::string place = set_file_place(set_ref_of(*donor), name_in_set(*donor, file));
        // The recorded digest goes before the file's present one. A file saved over since the
        // edits began would otherwise give another library, and with it other ids for the same
        // objects.
        if (auto found = recorded.find(place); found != recorded.end() && !found->second.empty()) {
            digests.push_back(found->second);
            continue;
        }
        std::optional<std::string> digest;
        try {
            // These three kinds of failure leave the digest empty so that the import record can
            // step in; other failures reach the caller.
            digest = current_digest(*donor, file);
        } catch (const FileError&) {
        } catch (const PermissionError&) {
        } catch (const ValueError&) {
        }
        // A file that cannot be read now is vouched for by the digest taken at import.
        if (!digest && file.sha256 && file.sha256->size() == 64) digest = lower_unicode(*file.sha256);
        // One file without a digest voids the whole result, since a fingerprint of the remaining
        // files would name a different library.
        if (!digest) return {};
        digests.push_back(std::move(*digest));
    }
    return library_fingerprint(std::move(digests));
}

// Supplies refresh_project with both of its callbacks, each built on set_library_fingerprint.
// Without loaded_donor, or when it returns null, the project's own record of the set is used.
bool refresh_identity_blocks(Project& project,
                             const std::function<const DonorRecord*(const std::string& package_id)>& loaded_donor) {
    // Identities without edits still go through, so that blocks left without a recipe are dropped.
    if (!json_truthy(project.edits) && !json_truthy(project.identities)) return false;
    auto fingerprint = [&](const std::string& package_id, const Json& recipe) {
        return set_library_fingerprint(project, loaded_donor ? loaded_donor(package_id) : nullptr, package_id, recipe);
    };
    LibraryOf library_of = [&](const std::string& package_id) {
        // The donor's own recipe is used if the project has one, so its digests name the donor's
        // library just as they do for its own block. With none, member gives null and the files
        // decide.
        return fingerprint(package_id, member(project.edits, package_id));
    };
    return refresh_project(project, fingerprint, library_of);
}

}  // namespace quorvex::object_fingerprint
