/*
 * Works out what a tidy of Programs, Combinations, Drum Kits and Wave Sequences may touch, and
 * reports what it will do. chosen_banks turns request parameters into bank keys, and SpaceView::of
 * takes one snapshot of references, slot states, bank contents and blank records. The SpaceView
 * queries then answer from that snapshot whether a slot is in use, may move or is protected.
 * refuse_partial stops a request when banks that could hold references are absent, unless the
 * caller insists. finish turns a Plan into the moves, counts, change lines and warnings of a
 * Resolution. The view keeps a pointer to its ResolveContext, so the context has to outlive it.
 */
#include "core/tidy/space_tidying.hpp"

#include <algorithm>
#include <cstdio>


#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/platform/factory_object_table.hpp"
#include "core/platform/model_profile.hpp"
#include "core/tidy/merge_tidying.hpp"
#include "parsers/chunk_reader.hpp"
#include "files/names/byte_text.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::space_tidying {

namespace {

// Only the first occurrence of the field is replaced, and a text without the field comes back
// unchanged.
std::string space_replace(std::string_view text, std::string_view field, std::string_view value) {
    std::string out(text);
    const std::size_t at = out.find(field);
    if (at != std::string::npos) out.replace(at, field.size(), value);
    return out;
}

// Separates "this value cannot be read" from every other failure, so that callers can turn the
// first into an empty result and let the rest propagate.
bool space_read_fault(const std::exception& fault) {
    return dynamic_cast<const ValueError*>(&fault) || dynamic_cast<const TypeError*>(&fault);
}

// A whole number: an integer as it is, a number with a fraction cut toward zero, a text holding a
// decimal integer; none for anything else (null, bool, "4.5", lists).
std::optional<std::int64_t> space_whole_number(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Casting a double outside the int64 range is undefined, so the bounds stop just short of
        // 2^63 (about 9.22e18). The negated test also turns away NaN, which fails both
        // comparisons. A value such as -2.7 passes and becomes -2.
        if (!(number > -9.2e18 && number < 9.2e18)) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (!value.is_string()) return std::nullopt;
    try {
        return to_whole_number(value);
    } catch (const std::exception& fault) {
        // Only value and type errors mean the text is no whole number; anything else, such as
        // running out of memory, is thrown on.
        if (!space_read_fault(fault)) throw;
        return std::nullopt;
    }
}

Json space_refusal(std::string item, std::string_view reason) {
    return Json{{"item", std::move(item)}, {"reason", std::string(reason)}};
}


// Matches timbre references whose status is listed as external. SpaceView::pinned leaves these out
// when it decides whether something still uses a free slot.
bool space_external(const Reference& reference) {
    const auto& statuses = hd1_timbre_decoding::EXTERNAL_STATUSES;
    return reference.field == "timbre" &&
           std::find(statuses.begin(), statuses.end(), reference.status) != statuses.end();
}

// The name a lone record carries from `at`: 24 bytes cut at the first zero, ASCII only, trimmed.
std::string space_record_name(ByteView record, std::size_t at) {
    // A record that ends at or before the name's offset gives an empty name instead of a read past
    // its end.
    if (record.size() <= at) return {};
    return slot_occupancy::record_name(record, at);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Addressing and bank choice

bool is_set_object_kind(std::string_view kind) noexcept {
    // These two kinds have no bank of their own in a Coord here: their bank is worked out from the
    // slot position by set_object_bank. Code that groups, names or protects banks therefore
    // branches on this test.
    return kind == ref_index::DRUM_KIT || kind == ref_index::WAVE_SEQUENCE;
}

std::optional<std::string> kind_from(const Json& value) {
    // Null reads as empty text, which matches no kind below and so ends as no value.
    std::string text = value.is_null() ? std::string() : json_str(value);
    text = lower_unicode(strip_unicode(text));
    // Dropping inner spaces lets "Drum Kit" and "drumkit" match alike. Combinations and Programs
    // are matched by prefix, the other two kinds only by the complete words listed.
    std::erase(text, ' ');
    if (text.starts_with("comb")) return std::string(ref_index::COMBINATION);
    if (text.starts_with("prog")) return std::string(ref_index::PROGRAM);
    if (text == "kit" || text == "drumkit" || text == "drumkits" || text == "dbk1") return std::string(ref_index::DRUM_KIT);
    if (text == "wsq" || text == "wavesequence" || text == "wavesequences" || text == "wbk1")
        return std::string(ref_index::WAVE_SEQUENCE);
    return std::nullopt;
}

// Bank 0 holds the positions before banks.first, and later banks count from 1 in blocks of
// banks.size. If first were 40 and size 16, position 39 would give 0, position 40 would give 1 and
// position 56 would give (56 - 40) / 16 + 1 = 2. Any other kind throws KeyError.
std::int64_t set_object_bank(std::string_view kind, std::int64_t position) {
    SetObjectBanks banks;
    if (kind == ref_index::DRUM_KIT) banks = DRUM_KIT_BANKS;
    else if (kind == ref_index::WAVE_SEQUENCE) banks = WAVE_SEQUENCE_BANKS;
    else throw KeyError::missing(kind);
    if (position < banks.first) return 0;
    return (position - banks.first) / banks.size + 1;
}

// Unlike set_object_bank, this does not reject other kinds: everything except a Drum Kit is
// numbered as a Wave Sequence, so callers check is_set_object_kind first.
std::int64_t set_object_number(std::string_view kind, std::int64_t position) {
    return object_carrying::number_of(kind == ref_index::DRUM_KIT ? "kit" : "wsq", position);
}

// Lists bank ids in the keyboard's order, which missing_for relies on when it groups neighbours
// into runs. The lists are function statics, so the returned reference stays valid; an unknown
// platform or kind gets the shared empty list.
const std::vector<std::int64_t>& platform_banks(std::string_view platform, std::string_view kind) {
    static const std::vector<std::int64_t> none;
    static const std::vector<std::int64_t> combinations = [] {
        std::vector<std::int64_t> out;
        for (std::int64_t bank = 0; bank <= 13; ++bank) out.push_back(bank);
        return out;
    }();
    // Program bank ids are not contiguous: 0 to 5, then 17 up to the platform's last. A last bank
    // of 30 gives 6 + 14 = 20 banks, and 50 gives 6 + 34 = 40.
    auto programs_up_to = [](std::int64_t last) {
        std::vector<std::int64_t> out;
        for (std::int64_t bank = 0; bank <= 5; ++bank) out.push_back(bank);
        for (std::int64_t bank = 17; bank <= last; ++bank) out.push_back(bank);
        return out;
    };
    static const std::vector<std::int64_t> duderu_programs = programs_up_to(30);
    static const std::vector<std::int64_t> nautilus_programs = programs_up_to(50);
    if (platform != "duderu" && platform != "nautilus") return none;
    if (kind == ref_index::COMBINATION) return combinations;
    if (kind == ref_index::PROGRAM) return platform == "duderu" ? duderu_programs : nautilus_programs;
    return none;
}

// Depends on the layout natural_key builds: text at even indexes, digit runs at odd ones, with
// leading zeros removed. A longer digit run is then the larger number, so "Bass 2" sorts before
// "Bass 10" because "2" is shorter than "10", and no run is ever converted to an integer that
// could overflow.
std::strong_ordering NaturalKey::operator<=>(const NaturalKey& other) const {
    const std::size_t common = std::min(pieces.size(), other.pieces.size());
    for (std::size_t i = 0; i < common; ++i) {
        const std::string& a = pieces[i];
        const std::string& b = other.pieces[i];
        if (i % 2 == 1 && a.size() != b.size()) return a.size() <=> b.size();  // digit runs by value
        if (const int compared = a.compare(b); compared != 0) return compared <=> 0;
    }
    // When all shared pieces are equal, the key with fewer pieces comes first.
    return pieces.size() <=> other.pieces.size();
}

// Splits a name into alternating text and digit pieces, always starting with text: "Bass 10"
// becomes "bass ", "10", "". Case, outer whitespace and leading zeros are ignored, so "Bass 02"
// and "bass 2" give equal keys and this order alone does not separate them.
NaturalKey natural_key(std::string_view name) {
    const std::string text = casefold(strip_unicode(name));
    NaturalKey key;
    std::string piece;
    bool digits = false;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        // The scan starts in text mode, so a name that begins with a digit first pushes an empty
        // piece. That keeps digit runs at odd indexes, as the comparison needs.
        if (digit != digits) {
            key.pieces.push_back(std::move(piece));
            piece.clear();
            digits = digit;
        }
        piece.push_back(c);
    }
    key.pieces.push_back(std::move(piece));
    // A name ending in digits gets an empty closing text piece, so every key has an odd number of
    // pieces.
    if (digits) key.pieces.emplace_back();
    for (std::size_t i = 1; i < key.pieces.size(); i += 2) {
        std::string& run = key.pieces[i];
        const std::size_t first = run.find_first_not_of('0');
        // A run made only of zeros keeps a single "0"; otherwise "000" would turn into an empty
        // piece.
        run = first == std::string::npos ? std::string("0") : run.substr(first);
    }
    return key;
}

// Accepts a "banks" list or a single "bank". Entries that cannot be read are collected in unread
// so the rest still go through; only a "banks" value that is not a list throws. With kind
// "Program" and banks [0, "1", 0] the result is Program 0 and Program 1.
ChosenBanks chosen_banks(const Json& params) {
    ChosenBanks out;
    Json items = Json::array();
    if (params.is_object()) {
        auto banks = params.find("banks");
        auto bank = params.find("bank");
        // "banks" wins when both are given, and a null counts as not given, so a null "banks"
        // falls back to "bank".
        if (banks != params.end() && !banks->is_null()) items = *banks;
        else if (bank != params.end() && !bank->is_null()) items = Json::array({*bank});
    }
    if (!items.is_array())
        throw ValueError("banks must be a list of the banks to tidy, such as [{\"kind\": \"Program\", \"bank\": 0}], not " +
                         clip_text(dump_json(items)) + ".");
    const std::optional<std::string> default_kind =
        params.is_object() && params.contains("kind") ? kind_from(params["kind"]) : std::nullopt;
    for (const Json& item : items) {
        std::optional<std::string> kind;
        std::optional<std::int64_t> bank;
        if (item.is_object()) {
            kind = item.contains("kind") ? kind_from(item["kind"]) : std::nullopt;
            // An object whose own kind is absent or unreadable takes the request's overall kind.
            if (!kind) kind = default_kind;
            if (item.contains("bank")) bank = space_whole_number(item["bank"]);
        } else if (item.is_array()) {
            // A pair must name its own kind, since the default is not applied here. A shorter list
            // leaves both values empty and ends up in unread.
            if (item.size() >= 2) {
                kind = kind_from(item[0]);
                bank = space_whole_number(item[1]);
            }
        } else {
            kind = default_kind;
            bank = space_whole_number(item);
        }
        if (!bank || !kind) {
            out.unread.push_back(space_refusal(json_str(item), "We could not read this bank."));
            continue;
        }
        BankKey key{*kind, *bank};
        // Repeats are dropped while the order of the request is kept.
        if (std::find(out.chosen.begin(), out.chosen.end(), key) == out.chosen.end()) out.chosen.push_back(std::move(key));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Slot states

std::shared_ptr<const slot_occupancy::KnownInits> space_known(const ResolveContext& ctx) {
    // A set of known blank records already held by the context takes precedence over the one
    // worked out from the file.
    if (ctx.known_inits) return ctx.known_inits;
    return set_tidying::file_known(ctx);
}

// ---------------------------------------------------------------------------------------------
// Space view

SpaceView SpaceView::of(ResolveContext& ctx) {
    // Builds the snapshot in an order that matters: states and banks are filled first, because the
    // search for blank records below looks through the states for free slots. It throws if the
    // context has no primary buffer.
    SpaceView view;
    view.ctx = &ctx;
    const Bytes& pcg = ctx.buffers.at(std::string(ref_index::PRIMARY));
    view.known = space_known(ctx);
    const ref_index::ReferenceIndex& index = ctx.index;
    for (const Reference& reference : index.references) {
        view.refs_to[reference.target].push_back(reference);
        // One unverified reference marks the entire view. why_not_movable uses that flag for
        // Programs in banks 31 to 50, even those with no recorded doubt of their own.
        if (!reference.verified) view.unverified = true;
    }
    for (const std::string& part : index.unread)
        if (part.find("Drum Track") != std::string::npos) view.unverified = true;

    const std::map<Coord, std::string>& judged = merge_tidying::object_states(ctx);
    for (const auto& [coord, entry] : index.objects) {
        auto state = judged.find(coord);
        // The state judged by merge_tidying is preferred; a slot it did not judge is assessed here
        // from its own bytes.
        view.states[coord] = state != judged.end() ? state->second
                                                   : set_tidying::slot_condition_at(index, pcg, coord, *view.known);
        const std::int64_t bank = is_set_object_kind(coord.kind) ? set_object_bank(coord.kind, coord.slot) : coord.bank;
        const BankKey key{coord.kind, bank};
        view.banks[key].push_back(coord);
        // The first object met in a bank sets the tag and size recorded for it; later ones do not
        // overwrite them.
        view.tags.try_emplace(key, entry.tag, entry.size);
    }
    // bank_name takes the first and last entries as the bank's number range, so the slots must be
    // in order.
    for (auto& [key, coords] : view.banks) std::sort(coords.begin(), coords.end());

    for (const auto& [bank, shape] : index.banks) {
        const auto& [tag, size] = shape;
        const std::string kind = bank.first;
        const std::string key = set_tidying::pool(kind, tag, size);
        // Banks sharing a pool key also share one blank record, so the first one found serves them
        // all.
        if (view.inits.contains(key)) continue;
        if (ctx.find_init) {
            std::optional<Bytes> found = ctx.find_init(kind, tag, size);
            // A supplied record is used only if it has exactly the bank's record size and the slot
            // test judges it free. Otherwise a slot filled with it could later count as occupied.
            // When it fails either test, the file's own slots are searched.
            if (found && static_cast<std::int64_t>(found->size()) == size) {
                // Found objects come name first; slot tests read them as a slot lays them out.
                const std::string name = space_record_name(*found, 0);
                const Bytes laid_out = set_tidying::slot_form(kind, ByteView(*found));
                if (slot_occupancy::slot_condition(kind, tag, size, name, ByteView(laid_out), view.known.get()) == FREE) {
                    view.inits[key] = std::move(*found);
                    continue;
                }
            }
        }
        for (const auto& [coord, state] : view.states) {
            // The fallback takes a record from a free slot of the same kind, tag and size that
            // also carries an initial name, so being free is not enough by itself.
            if (coord.kind != kind || state != FREE) continue;
            const ref_index::ObjectEntry* entry = index.objects.find(coord);
            if (!entry || entry->tag != tag || entry->size != size) continue;
            if (!slot_occupancy::is_init_name(kind, entry->name)) continue;
            if (std::optional<Bytes> record = set_tidying::object_record(pcg, *entry)) view.inits[key] = std::move(*record);
            break;
        }
    }
    return view;
}

// Tells whether a reference comes from a Program or Combination slot that is itself free. Such
// references neither pin a slot nor count as followers; other owners, such as Set Lists, never
// qualify.
bool SpaceView::free_owner(const Reference& reference) const {
    const auto& [kind, bank, slot] = reference.owner;
    if (kind != ref_index::PROGRAM && kind != ref_index::COMBINATION) return false;
    auto state = states.find(Coord{kind, bank, slot});
    return state != states.end() && state->second == FREE;
}

bool SpaceView::occupied(const Coord& coord) const {
    auto state = states.find(coord);
    // A coordinate with no recorded state counts as occupied, so an unknown slot is not mistaken
    // for room.
    return state == states.end() || state->second != FREE;
}

// A pinned slot is judged free, yet something in use still points at it. Filling it would change
// what that owner plays, so it differs from a free slot that nothing needs.
bool SpaceView::pinned(const Coord& coord) const {
    if (occupied(coord)) return false;
    auto refs = refs_to.find(coord);
    if (refs == refs_to.end()) return false;
    return std::any_of(refs->second.begin(), refs->second.end(),
                       [this](const Reference& reference) { return !space_external(reference) && !free_owner(reference); });
}

// An empty string means the object may move. Only Programs can be held back here, and the reasons
// run from the broadest to the narrowest: a blind index, then an unverified reference to this
// Program, then doubt elsewhere in the file.
std::string SpaceView::why_not_movable(const Coord& coord) const {
    if (coord.kind != ref_index::PROGRAM) return {};
    if (ctx->index.blind) return std::string(BLIND_REASON);
    if (auto refs = refs_to.find(coord); refs != refs_to.end())
        for (const Reference& reference : refs->second)
            if (!reference.verified) return std::string(UNREAD_DRUM_TRACK_REASON);
    // Banks 31 to 50 are the ones platform_banks gives to nautilus but not to duderu. There, a
    // single unread Drum Track anywhere is enough to hold a Program in place.
    if (unverified && coord.bank >= 31 && coord.bank <= 50) return std::string(UNREAD_DRUM_TRACK_REASON);
    return {};
}

// Each kind of reference can only express banks up to some limit, so a Program used in several
// places takes the lowest of them. Without a Set List or verified Drum Track reference the result
// is NO_BANK_LIMIT.
std::int64_t SpaceView::highest_bank(const Coord& coord) const {
    std::int64_t limit = NO_BANK_LIMIT;
    if (coord.kind != ref_index::PROGRAM) return limit;
    auto refs = refs_to.find(coord);
    if (refs == refs_to.end()) return limit;
    for (const Reference& reference : refs->second) {
        if (reference.field == "setList") {
            limit = std::min(limit, ref_index::SET_LIST_MAX_BANK);
        } else if (reference.field == "drumTrack" && reference.verified) {
            // The Drum Track limit depends on the Program's record size, so a referenced Program
            // that the index does not hold throws KeyError.
            const ref_index::ObjectEntry* entry = ctx->index.objects.find(coord);
            if (!entry) throw KeyError::missing(ctx->where(coord));
            limit = std::min<std::int64_t>(limit, hd1_kit_track_decoding::max_program_device_bank_id(entry->size));
        }
    }
    return limit;
}

bool SpaceView::allowed(std::string_view kind, std::int64_t bank, const Json& params) const {
    const Json include = params.is_object() && params.contains("includeFactoryBanks") ? params["includeFactoryBanks"] : Json();
    if (is_set_object_kind(kind)) {
        // For Drum Kits and Wave Sequences only bank 0 needs permission: includeFactoryBanks must
        // be true, or a list containing a pair such as ["Drum Kit", 0].
        if (bank != 0) return true;
        if (include.is_boolean() && include.get<bool>()) return true;
        if (!include.is_array()) return false;
        for (const Json& entry : include) {
            // Pairs are read in order, and a malformed one met before a match refuses the bank.
            if (!entry.is_array() || entry.size() != 2) return false;
            const std::optional<std::int64_t> number = space_whole_number(entry[1]);
            if (!number) return false;
            if (kind_from(entry[0]) == std::optional<std::string>(std::string(kind)) && *number == bank) return true;
        }
        return false;
    }
    // Works on a copy so that rewriting the kind names leaves the caller's parameters alone.
    Json asked = params.is_object() ? params : Json::object();
    if (include.is_array()) {
        Json normal = Json::array();
        for (const Json& entry : include) {
            if (!entry.is_array() || entry.size() != 2) {
                // One malformed entry empties the whole list, so a half-readable permission opens
                // no bank.
                normal = Json::array();
                break;
            }
            const std::optional<std::string> named = kind_from(entry[0]);
            // Kind names are rewritten to their canonical form before the context compares them; a
            // name kind_from does not know is passed on as it came.
            normal.push_back(Json::array({named ? Json(*named) : entry[0], entry[1]}));
        }
        asked["includeFactoryBanks"] = std::move(normal);
    }
    return ctx->allowed(Coord{std::string(kind), bank, 0}, asked);
}

// Protected means not allowed without any options, so a bank the user has opened through
// includeFactoryBanks still reports as protected.
bool SpaceView::is_protected(std::string_view kind, std::int64_t bank) const {
    return !allowed(kind, bank, Json::object());
}

const std::vector<Coord>& SpaceView::bank_slots(const BankKey& bank) const {
    // A shared empty list lets the function return a reference for unknown banks too. For known
    // banks the reference points into this view and lives only as long as it does.
    static const std::vector<Coord> none;
    auto found = banks.find(bank);
    return found == banks.end() ? none : found->second;
}

std::string SpaceView::bank_name(std::string_view kind, std::int64_t bank) const {
    if (is_set_object_kind(kind)) {
        const std::vector<Coord>& coords = bank_slots({std::string(kind), bank});
        const std::string words = set_tidying::kind_words(kind);
        if (coords.empty()) return words + "s bank " + std::to_string(bank);
        // Drum Kit and Wave Sequence banks are shown by the numbers they actually hold, first to
        // last, so the range depends on the file's contents.
        return words + "s " + zero_padded(set_object_number(kind, coords.front().slot)) + "-" +
               zero_padded(set_object_number(kind, coords.back().slot));
    }
    std::string label = korg_bank_name(kind, bank, ctx->platform);
    return label.empty() ? "bank " + std::to_string(bank) : label;
}

std::string SpaceView::bank_label(std::string_view kind, std::int64_t bank) const {
    // For these kinds bank_name already contains the kind's words, so adding them again would
    // double them.
    if (is_set_object_kind(kind)) return bank_name(kind, bank);
    return set_tidying::kind_words(kind) + " bank " + bank_name(kind, bank);
}

std::string SpaceView::where(const Coord& coord) const {
    if (is_set_object_kind(coord.kind)) return zero_padded(set_object_number(coord.kind, coord.slot));
    return ctx->where(coord);
}

std::string SpaceView::name(const Coord& coord) const { return ctx->name(coord); }

// ---------------------------------------------------------------------------------------------
// Move plans

std::string span(const std::vector<std::vector<std::string>>& runs) {
    std::size_t count = 0;
    for (const std::vector<std::string>& run : runs) count += run.size();
    std::string out;
    auto add = [&out](const std::string& text) { out += (out.empty() ? "" : ", ") + text; };
    for (const std::vector<std::string>& run : runs) {
        if (run.empty()) continue;
        if (count > 6 && run.size() > 2) {
            add(run.front() + " to " + run.back());
            continue;
        }
        for (const std::string& name : run) add(name);
    }
    if (count > 6) out += " (" + std::to_string(count) + " banks)";
    return out;
}

// Lists the parts absent from the file that could refer to the kinds being moved, since references
// there cannot be repointed. Combinations and Set Lists refer to Programs, Set Lists also to
// Combinations, and Programs refer to Drum Kits, Wave Sequences and, through Drum Tracks, other
// Programs.
std::vector<std::string> missing_for(const ResolveContext& ctx, const std::set<std::string>& kinds) {
    // A platform that is neither of the two is checked against the nautilus banks, the longer
    // Program list.
    const std::string platform = ctx.platform == "duderu" || ctx.platform == "nautilus" ? ctx.platform : "nautilus";
    // Runs of lacking banks in the keyboard's order: a bank the file holds ends a run.
    auto lacking = [&](std::string_view kind) {
        std::vector<std::vector<std::string>> runs(1);
        for (std::int64_t bank : platform_banks(platform, kind)) {
            if (ctx.index.banks.contains({std::string(kind), bank})) {
                // A new run is opened only if the current one has names, so neighbouring banks
                // that are present do not leave empty runs between.
                if (!runs.back().empty()) runs.emplace_back();
                continue;
            }
            std::string label = korg_bank_name(kind, bank, platform);
            runs.back().push_back(label.empty() ? std::to_string(bank) : label);
        }
        // The last run stays empty when nothing is lacking or the final bank is present. Removing
        // it makes an empty result mean "none lacking", which the callers test before several
        // reads runs.front().
        if (runs.back().empty()) runs.pop_back();
        return runs;
    };
    auto several = [](const std::vector<std::vector<std::string>>& runs) {
        return runs.size() > 1 || runs.front().size() > 1;
    };
    const bool programs = kinds.contains(std::string(ref_index::PROGRAM));
    const bool combinations = kinds.contains(std::string(ref_index::COMBINATION));
    std::vector<std::string> out;
    if (programs) {
        const std::vector<std::vector<std::string>> banks = lacking(ref_index::COMBINATION);
        if (!banks.empty()) out.push_back(std::string("Combination bank") + (several(banks) ? "s " : " ") + span(banks));
    }
    if (programs || kinds.contains(std::string(ref_index::DRUM_KIT)) || kinds.contains(std::string(ref_index::WAVE_SEQUENCE))) {
        const std::vector<std::vector<std::string>> banks = lacking(ref_index::PROGRAM);
        if (!banks.empty()) out.push_back(std::string("Program bank") + (several(banks) ? "s " : " ") + span(banks));
    }
    if (programs || combinations) {
        std::int64_t count = 0;
        for (const auto& [file, lists] : ctx.index.set_list_count) count += lists;
        if (count == 0) out.emplace_back("the Set Lists");
        else if (count < SET_LIST_COUNT) out.push_back(std::to_string(SET_LIST_COUNT - count) + " of the 128 Set Lists");
    }
    return out;
}

// Returns true when the caller must stop. With moveAnyway the same gap becomes a warning and the
// work goes on; it must be the boolean true, so 1 or "true" still leads to a refusal.
bool refuse_partial(const ResolveContext& ctx, const Json& params, const std::set<std::string>& kinds,
                    Resolution& out) {
    const std::vector<std::string> missing = missing_for(ctx, kinds);
    if (missing.empty()) return false;
    std::string text;
    for (const std::string& phrase : missing) text += (text.empty() ? "" : "; ") + phrase;
    auto anyway = params.is_object() ? params.find("moveAnyway") : params.end();
    if (params.is_object() && anyway != params.end() && anyway->is_boolean() && anyway->get<bool>()) {
        out.warnings.push_back(space_replace(PARTIAL_WARNING, "{missing}", text));
        return false;
    }
    out.refused.push_back(space_refusal("This set's file", space_replace(PARTIAL_REASON, "{missing}", text)));
    // Lets the receiver of the result tell this refusal, which moveAnyway can override, from
    // others.
    out.counts["needsMoveAnyway"] = 1;
    return true;
}

// Finds the record to write into an emptied slot, or no value if none fits. Programs and
// Combinations use what SpaceView::of stored; Drum Kits and Wave Sequences try a free, initially
// named slot of the file first and the built-in record last.
std::optional<Bytes> init_for(const ResolveContext& ctx, const SpaceView& view, std::string_view kind,
                              std::string_view tag, std::int64_t size) {
    if (!is_set_object_kind(kind)) {
        auto found = view.inits.find(set_tidying::pool(kind, tag, size));
        if (found == view.inits.end()) return std::nullopt;
        return found->second;
    }
    const Bytes& pcg = ctx.buffers.at(std::string(ref_index::PRIMARY));
    for (const auto& [coord, state] : view.states) {
        if (coord.kind != kind || state != FREE || !slot_occupancy::is_init_name(kind, view.name(coord))) continue;
        const ref_index::ObjectEntry* entry = ctx.index.objects.find(coord);
        std::optional<Bytes> record = entry ? set_tidying::object_record(pcg, *entry) : std::nullopt;
        if (record && static_cast<std::int64_t>(record->size()) == size) return record;
    }
    const ByteView table = init_record(kind == ref_index::DRUM_KIT ? "kit" : "wsq");
    // The built-in record has one fixed size, so it cannot serve a file whose records have
    // another.
    if (static_cast<std::int64_t>(table.size()) != size) return std::nullopt;
    const bool kit = kind == ref_index::DRUM_KIT;
    // A Wave Sequence is judged laid out like a table entry: four lead bytes, then the record.
    const Bytes test = kit ? table.to_bytes() : object_carrying::shifted(table);
    const std::string name = space_record_name(test, kit ? 0 : 4);
    if (slot_occupancy::slot_condition(kind, tag, size, name, ByteView(test), view.known.get()) != FREE) return std::nullopt;
    // The shifted copy was only for the slot test; what is returned is the plain record without
    // the four lead bytes.
    return table.to_bytes();
}

// Kinds with a zero count are left out, and Drum Kit and Wave Sequence references are added into
// one phrase. Two timbres and one Set List slot give "2 Combination parts and 1 Set List slot";
// all zeros give an empty string.
std::string followers_in_words(const std::map<std::string, std::int64_t>& follow) {
    auto count = [&](const char* key) {
        auto found = follow.find(key);
        return found == follow.end() ? std::int64_t{0} : found->second;
    };
    std::vector<std::string> phrases;
    static const std::array<std::array<const char*, 3>, 3> WORDS{{{"timbre", "Combination part", "Combination parts"},
                                                                   {"setList", "Set List slot", "Set List slots"},
                                                                   {"drumTrack", "Drum Track", "Drum Tracks"}}};
    for (const auto& [key, one, many] : WORDS)
        if (const std::int64_t n = count(key); n != 0) phrases.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
    if (const std::int64_t n = count("kit") + count("wsq"); n != 0)
        phrases.push_back(std::to_string(n) + " Program oscillator" + (n == 1 ? "" : "s") +
                          " naming a Drum Kit or Wave Sequence");
    return phrases.empty() ? std::string() : join_and(phrases);
}

// Commas separate all but the last item, which follows "and": three items read "a, b and c".
std::string join_and(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    if (items.size() == 1) return items.front();
    std::string out;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) out += (i == 0 ? "" : ", ") + items[i];
    return out + " and " + items.back();
}

// Names and positions are looked up at each move's source, so this has to run while the context
// still describes the set before the moves. Moves, initialise and inits are replaced, but changes
// and warnings are appended to, which keeps a warning added earlier by refuse_partial.
void finish(const ResolveContext& ctx, const SpaceView& view, const Plan& plan, Resolution& out) {
    std::vector<std::pair<Coord, Coord>> by_source = plan.moves;
    // Sorting a copy makes the output independent of the order in which the plan collected its
    // moves.
    std::sort(by_source.begin(), by_source.end());
    out.moves = Json::array();
    for (const auto& [from, to] : by_source) out.moves.push_back(Json::array({from.to_list(), to.to_list()}));
    out.initialise = Json::array();
    for (const Coord& slot : plan.vacated) out.initialise.push_back(slot.to_list());
    out.inits = Json::object();
    for (const auto& [key, record] : plan.inits) out.inits[key] = base64_text(record);

    std::vector<std::pair<Coord, Coord>> by_destination = plan.moves;
    // The readable change lines follow the destination instead, so they read in the order of the
    // tidied banks; the source settles equal destinations.
    std::sort(by_destination.begin(), by_destination.end(),
              [](const auto& a, const auto& b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
    for (const auto& [from, to] : by_destination)
        out.changes.push_back(set_tidying::kind_words(from.kind) + " '" + view.name(from) + "': " + view.where(from) +
                              " \u2192 " + view.where(to));

    // Seeding every field with zero fixes which references are counted: a field not listed here is
    // passed over below.
    std::map<std::string, std::int64_t> follow{{"timbre", 0}, {"setList", 0}, {"drumTrack", 0}, {"kit", 0}, {"wsq", 0}};
    bool companion = false;
    std::int64_t placed = 0;
    for (const auto& [from, to] : plan.moves) {
        // Counted before the reference lookup, so a placed sound that nothing refers to is still
        // included.
        if (ctx.placed.contains(from)) ++placed;
        auto refs = view.refs_to.find(from);
        if (refs == view.refs_to.end()) continue;
        for (const Reference& reference : refs->second) {
            // Noted before the filter below, so a Set List reference in the companion file brings
            // up its note even when it is not counted as a follower.
            if (reference.file == ref_index::COMPANION && reference.field == "setList") companion = true;
            // Only references that can be repointed and whose owner is in use are counted, so the
            // totals leave out free slots that merely contain a leftover reference.
            if (!reference.retargetable() || view.free_owner(reference)) continue;
            if (auto counted = follow.find(reference.field); counted != follow.end()) ++counted->second;
        }
    }
    out.counts["moved"] = plan.moves.size();
    out.counts["combinationParts"] = follow["timbre"];
    out.counts["setListSlots"] = follow["setList"];
    out.counts["drumTracks"] = follow["drumTrack"];
    out.counts["kitAndWaveSequenceReferences"] = follow["kit"] + follow["wsq"];

    if (placed != 0)
        out.warnings.push_back(std::to_string(placed) + " of these sounds " + (placed == 1 ? "is" : "are") +
                               " placed in your Plexa. They move with the tidy, so Add to my set still finds them.");
    if (companion) out.warnings.push_back(std::string(COMPANION_NOTE));
    if (!plan.moves.empty()) {
        if (const std::string words = followers_in_words(follow); !words.empty())
            out.warnings.push_back("We repoint " + words + " so they play the same sounds as before.");
        out.warnings.push_back(std::string(FOLLOW_NOTE));
    }
}

// set_tidying learns of the sort and optimise operations only through this call, which ties each
// operation name to its resolve and label functions.
void register_operations() {
    set_tidying::register_op({std::string(SORT_BANK), resolve_sort, label_sort});
    set_tidying::register_op({std::string(OPTIMISE_SPACE), resolve_optimise, label_optimise});
}

}  // namespace quorvex::space_tidying
