/*
 * Makes a PCG image smaller by leaving out bank chunks that are byte for byte those of a pristine
 * base and that no assigned Set List slot, kept key or placement rule holds in place. Both forms
 * of prune_unused_banks take the same path: walk the chunks strictly, match the inventory's banks
 * to them, check the DIV1 marks, choose what goes, rewrite, and parse the result again before it
 * counts. DIV1 must mark exactly the banks held both before and after, so its words are carried
 * along and written last. A step that cannot go on throws a Refusal, which becomes a report with a
 * reason, and the set stays as it was.
 */
#include "core/pcg/bank_pruning.hpp"

#include <algorithm>
#include <map>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>

#include "core/pcg/checksum_calc.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/whole/whole_file.hpp"

namespace quorvex::bank_pruning {

namespace {

// The letters and digits of Latin-1, as a chunk tag may hold them.
bool is_tag_byte(std::uint8_t b) noexcept {
    // ASCII digits and letters first, then the Latin-1 characters that count as letters or digits:
    // ordinals, superscript digits, the micro sign and the fractions. From 0xC0 upward only the
    // multiplication sign (0xD7) and the division sign (0xF7) are shut out.
    if ((b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A)) return true;
    if (b == 0xAA || b == 0xB2 || b == 0xB3 || b == 0xB5 || b == 0xB9 || b == 0xBA) return true;
    if (b >= 0xBC && b <= 0xBE) return true;
    return b >= 0xC0 && b != 0xD7 && b != 0xF7;
}

// Gives the tag as UTF-8, so that it can stand in messages and JSON. An ASCII tag comes out
// unchanged, which is what lets the rest of the code compare it with literals such as "DIV1".
std::string latin1_text(ByteView bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            text.push_back(static_cast<char>(b));
            continue;
        }
        // A byte from 0x80 up takes two bytes in UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
        // 0x29 = 0xA9.
        text.push_back(static_cast<char>(0xC0 | (b >> 6)));
        text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
    return text;
}

}  // namespace

namespace {

// The strict walk over headers fetched by `header_at` (the eight bytes of tag and length at an
// offset): from bytes in memory or from the file itself.
template <typename HeaderAt>
std::vector<Chunk> walk_headers(HeaderAt&& header_at, std::size_t start, std::size_t end) {
    std::vector<Chunk> chunks;
    std::size_t position = start;
    // The test `position <= end` comes first because both are unsigned: a start past the end would
    // make the subtraction wrap to a huge number.
    while (position <= end && end - position >= CHUNK_HEADER) {
        const ByteView header = header_at(position);
        const ByteView tag = header.need_sub(0, 4, "PCG chunk header");
        Chunk chunk{latin1_text(tag), position, header.u32_be(4, "PCG chunk header")};
        const bool tag_ok = std::all_of(tag.begin(), tag.end(), is_tag_byte);
        // Checked before the chunk is taken, so a length that runs past the end is never followed
        // and the position stays within the range.
        if (!tag_ok || chunk.end() > end) throw ValueError("unreadable chunk at " + std::to_string(position));
        position = chunk.end();
        chunks.push_back(std::move(chunk));
    }
    // Catches one to seven bytes left over, too few for a header, and a start that already lay
    // past the end. The chunks must fill the range exactly.
    if (position != end)
        throw ValueError("chunks end at " + std::to_string(position) + ", not " + std::to_string(end));
    return chunks;
}

}  // namespace

// Offsets count from the beginning of `data`, not from `start`, so chunks found inside a container
// can be compared directly with the inventory's file offsets. A layout that does not add up throws
// ValueError, which read_layout turns into a Refusal and top_level_tags into no answer.
std::vector<Chunk> walk(ByteView data, std::size_t start, std::size_t end) {
    return walk_headers([&](std::size_t position) { return data.need_sub(position, 8, "PCG chunk header"); }, start,
                        end);
}

// ---------------------------------------------------------------------------------------------
// DIV1 presence bits

std::optional<PresenceBit> program_presence_bit(std::int64_t device_bank_id, const Div1Layout& layout) {
    // Program bank ids have a gap: 0 to 5 take indexes 0 to 5, and 17 to 50 take 6 to 39 (17 - 11
    // = 6). An id from 6 to 16, or outside both ranges, has no bit.
    std::int64_t index = -1;
    if (device_bank_id >= 0 && device_bank_id <= 5) index = device_bank_id;
    if (device_bank_id >= 17 && device_bank_id <= 50) index = device_bank_id - 11;
    if (index < 0) return std::nullopt;
    const auto group = static_cast<int>(index / PROGRAM_GROUP_BANKS);
    const auto position = static_cast<int>(index % PROGRAM_GROUP_BANKS);
    if (group >= layout.groups) return std::nullopt;
    // Each group owns two words of 16 marks each. Position 16 of group 1 falls in word
    // program_first_word + 2 + 1, bit 0. The bit counts within the half that holds the marks; the
    // shift into the upper half is left to those who use it.
    return PresenceBit{layout.program_first_word + 2 * group + (position >= 16 ? 1 : 0), position % 16};
}

// Combination banks need no groups: ids 0 to 13 fit into one word, and the id is the bit.
std::optional<PresenceBit> combination_presence_bit(std::int64_t device_bank_id, const Div1Layout& layout) {
    if (device_bank_id < 0 || device_bank_id > 13) return std::nullopt;
    return PresenceBit{layout.combination_word, static_cast<int>(device_bank_id)};
}

namespace {

// Whatever is not "Program" is looked up as a Combination, so a key of another type must not get
// here; place_banks lets only these two types into the layout.
std::optional<PresenceBit> presence_bit(const BankKey& key, const Div1Layout& layout) {
    return key.first == "Program" ? program_presence_bit(key.second, layout)
                                  : combination_presence_bit(key.second, layout);
}

}  // namespace

// Builds the upper half each bank word should have and compares it whole, so a mark without a bank
// fails just as a bank without a mark does. Combination banks 0 and 13 together expect 1 | 0x2000
// = 0x2001. The lower halves are not looked at.
bool marks_match(const std::vector<std::uint32_t>& words, const Div1Layout& layout, const std::set<BankKey>& banks) {
    std::vector<std::pair<int, std::uint32_t>> expected;
    // Words without a bank are listed too, with an expected value of 0; otherwise a stray mark in
    // one of them would go unseen.
    for (int word = layout.program_first_word; word < layout.program_first_word + 2 * layout.groups; ++word)
        expected.emplace_back(word, 0);
    expected.emplace_back(layout.combination_word, 0);
    for (const BankKey& bank : banks) {
        auto bit = presence_bit(bank, layout);
        // A bank that the layout has no bit for can never be marked properly, so the answer is no,
        // whatever the words hold.
        if (!bit) return false;
        for (auto& [word, value] : expected)
            if (word == bit->word) value |= std::uint32_t{1} << bit->bit;
    }
    return std::all_of(expected.begin(), expected.end(), [&](const auto& entry) {
        const auto at = static_cast<std::size_t>(entry.first);
        return at < words.size() && (words[at] >> 16) == entry.second;
    });
}

// Returns true only when the mark was set and is now cleared. A mark already clear, a missing bit
// or a word outside the list gives false and changes nothing, so the caller learns that DIV1 did
// not agree with it.
bool clear(std::vector<std::uint32_t>& words, std::optional<PresenceBit> bit) {
    if (!bit || bit->word < 0 || static_cast<std::size_t>(bit->word) >= words.size()) return false;
    // Marks sit in the upper half of the word: bit 5 gives the mask 1 << 21. Bits run from 0 to
    // 15, so the shift stays within 31.
    const std::uint32_t mask = std::uint32_t{1} << (bit->bit + 16);
    std::uint32_t& word = words[static_cast<std::size_t>(bit->word)];
    if ((word & mask) == 0) return false;
    word &= ~mask;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pruning

Json BankPruneReport::to_json() const {
    Json out = Json::object();
    out["applied"] = applied;
    out["reason"] = reason;
    out["dropped"] = dropped;
    out["kept"] = kept;
    Json as_saved = Json::array();
    for (const AsSaved& bank : kept_as_saved) as_saved.push_back(Json::object({{"label", bank.label}, {"why", bank.why}}));
    out["kept_as_saved"] = std::move(as_saved);
    out["bytes_before"] = bytes_before;
    out["bytes_after"] = bytes_after;
    return out;
}

// A bank with the right label but no name on this platform does not end the search. When no bank
// gives a name, the label itself comes back, so the result is empty only for an empty label.
std::string keyboard_bank_name(const PcgInventory& inventory, std::string_view label, std::string_view platform) {
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.label == label)
            if (const std::string name = korg_bank_name(bank.object_type, bank.device_bank_id, platform); !name.empty())
                return bank.object_type + " " + name;
    return std::string(label);
}

// Groups the banks by their reason and writes one sentence for each reason known below, in a fixed
// order. A reason that is not among them adds nothing, and no banks give an empty text.
std::string as_saved_sentence(const std::vector<std::pair<std::string, std::string>>& banks, bool first) {
    std::map<std::string, std::vector<std::string>> by_why;
    for (const auto& [bank, why] : banks) by_why[why].push_back(bank);
    std::string text;
    auto add = [&](const std::string& why, const std::string& reason_one, const std::string& reason_many) {
        const auto found = by_why.find(why);
        if (found == by_why.end()) return;
        const std::vector<std::string>& named = found->second;
        std::string listed = named.front();
        // Commas between the names and "and" before the last: A, B, C becomes "A, B and C".
        for (std::size_t i = 1; i < named.size(); ++i) listed += (i + 1 == named.size() ? " and " : ", ") + named[i];
        const bool one = named.size() == 1;
        // Only the first sentence can open with "It holds", and only when the caller says nothing
        // came before it; the sentences after it say "also".
        const bool opening = text.empty() && first;
        if (!text.empty()) text += ' ';
        text += (opening ? "It holds " : "It also holds ") + listed + " exactly as your set holds " +
                (one ? "it" : "them") + ", since " + (one ? reason_one : reason_many) + ".";
    };
    // In one report of a prune, "played" and "changed" do not occur together, since prune renames
    // the first to the second when only changed slots count.
    add("played", "a Set List slot of the file plays a sound of that bank",
        "Set List slots of the file play sounds of those banks");
    add("changed", "a Set List slot that differs from your set as saved plays a sound of that bank",
        "Set List slots that differ from your set as saved play sounds of those banks");
    add("placed", "the keyboard finds the bank after it by its place in the file",
        "the keyboard finds the banks after them by their place in the file");
    add("needed", "the file must hold a Program bank", "the file must hold its Program banks");
    return text;
}

// The rewrite fills the lists while it copies, so a refusal halfway, or one after the check of the
// result, would leave names of banks that were never dropped. They are emptied here; the sizes
// stay, as they change only on success.
BankPruneReport& refuse(BankPruneReport& report, std::string reason) {
    report.reason = std::move(reason);
    report.dropped.clear();
    report.kept.clear();
    report.kept_as_saved.clear();
    return report;
}

namespace {

// A refusal on its way out of the prune steps.
struct Refusal {
    // Ends up as the report's `reason`. The type does not derive from std::exception, so handlers
    // for that do not catch it, and both prune_unused_banks have to catch it by name.
    std::string reason;
};

// The type and device id together tell banks apart and match a bank with its counterpart in the
// base, wherever each lies in its own file.
BankKey key_of(const PcgBankMap& bank) { return {bank.object_type, bank.device_bank_id}; }

// Header included, so two banks compare equal only when tag and length agree as well. The result
// is a view and must not outlive `data`.
ByteView chunk_bytes(ByteView data, const PcgBankMap& bank) {
    return data.sub(static_cast<std::size_t>(bank.offset), CHUNK_HEADER + static_cast<std::size_t>(bank.length));
}

ByteView slot_record(ByteView data, const PcgSetListMap& list, const PcgSetListSlot& slot) {
    return data.sub(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(list.slot_record_size));
}

// The file as the rewrite sees it: its strict chunk layout and the banks that lie in it.
struct Layout {
    // `div1` points into this vector, so it must not grow or be copied away once that is set.
    // Moving the Layout is fine, as a moved vector keeps its elements where they are.
    std::vector<Chunk> top;
    std::map<std::size_t, std::vector<Chunk>> children;  // container offset -> its children
    const Chunk* div1 = nullptr;
    // Points into the inventory given to place_banks, which must therefore outlive the layout.
    std::map<std::size_t, const PcgBankMap*> banks;      // bank chunk offset -> its bank map
};

Layout read_layout(ByteView data, const Div1Layout& div1_layout) {
    Layout layout;
    try {
        layout.top = walk(data, PCG1_CHILDREN_OFFSET, data.size());
        for (const Chunk& chunk : layout.top)
            if (bank_containers().count(chunk.tag))
                layout.children[chunk.offset] = walk(data, chunk.payload_offset(), chunk.end());
    } catch (const ValueError& fault) {
        throw Refusal{"chunk layout not understood (" + std::string(fault.what()) + ")"};
    }
    int div1_count = 0;
    for (const Chunk& chunk : layout.top) {
        if (chunk.tag != "DIV1") continue;
        ++div1_count;
        layout.div1 = &chunk;
    }
    // The count is tested first: with no DIV1 the pointer is still null, and the length is read
    // only when exactly one was found. The size must fit too, because the word numbers of the
    // layout hold for that size alone.
    if (div1_count != 1 || layout.div1->length != div1_layout.size)
        throw Refusal{"DIV1 is not the " + std::to_string(div1_layout.size) + "-byte " +
                      std::string(div1_layout.platform) + " layout"};
    return layout;
}

// Only the bank maps that sit where the walk found a bank chunk of a container count: a bank tag
// met inside another chunk's payload is no bank of the file.
void place_banks(Layout& layout, const PcgInventory& inventory) {
    // Offset and length must both agree with a child chunk. A child that no bank map matches stays
    // out of `banks`; it is then neither compared nor dropped, and the rewrite copies it as it is.
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program" && bank.object_type != "Combination") continue;
        for (const auto& [container, children] : layout.children)
            for (const Chunk& child : children)
                if (child.offset == static_cast<std::size_t>(bank.offset) && child.length == bank.length)
                    layout.banks.emplace(child.offset, &bank);
    }
}

// Word i is the four bytes at 4 * i of the DIV1 payload, the same reckoning by which rewrite puts
// them back.
std::vector<std::uint32_t> read_words(ByteView data, const Chunk& div1) {
    std::vector<std::uint32_t> words;
    for (std::size_t at = 0; at + 4 <= div1.length; at += 4) words.push_back(data.u32_be(div1.payload_offset() + at));
    return words;
}

std::set<BankKey> banks_in_use(ByteView data, const PcgInventory& inventory, ByteView reference,
                               const PcgInventory& reference_inventory, bool changed_set_list_slots_only) {
    // Slots are matched by list index and place in the list. The map stays empty unless only
    // changed slots count, since otherwise the base has no say in which banks are used.
    std::map<std::pair<std::int64_t, std::size_t>, ByteView> reference_slots;
    if (changed_set_list_slots_only)
        for (const PcgSetListMap& list : reference_inventory.set_list_bank_maps)
            for (std::size_t at = 0; at < list.slots.size(); ++at)
                reference_slots[{list.index, at}] = slot_record(reference, list, list.slots[at]);
    std::set<BankKey> used;
    for (const PcgSetListMap& list : inventory.set_list_bank_maps) {
        if (list.none_assigned) continue;
        for (std::size_t at = 0; at < list.slots.size(); ++at) {
            const PcgSetListSlot& slot = list.slots[at];
            if (!sbk1_slot_is_assigned(slot)) continue;
            if (changed_set_list_slots_only) {
                // A slot without a counterpart in the base counts as changed, so its bank is kept.
                // The whole record is compared, so a change to anything in the slot, not just to
                // its sound, also keeps the bank.
                auto before = reference_slots.find({list.index, at});
                const ByteView now = slot_record(data, list, slot);
                if (before != reference_slots.end() && std::equal(now.begin(), now.end(), before->second.begin(),
                                                                  before->second.end()))
                    continue;
            }
            // An assigned slot that is not of the Combination type is taken to play a Program
            // bank.
            used.insert({slot.ref_type == SBK1_TYPE_COMBI ? "Combination" : "Program", slot.ref_bank_index});
        }
    }
    return used;
}

// The banks to leave out; `as_saved` receives every bank that equals the base's, with why it stays
// when it does ("played", "placed", "needed"; empty for one left out).
std::set<BankKey> drop_candidates(const Layout& layout, ByteView data, ByteView reference,
                                  const PcgInventory& reference_inventory, const std::set<BankKey>& used,
                                  const std::set<BankKey>& keep, const Div1Layout& div1_layout,
                                  std::map<BankKey, std::string>& as_saved) {
    std::map<BankKey, ByteView> reference_images;
    for (const PcgBankMap& bank : reference_inventory.bank_maps)
        reference_images[key_of(bank)] = chunk_bytes(reference, bank);
    std::set<BankKey> drop;
    for (const auto& [offset, bank] : layout.banks) {
        auto image = reference_images.find(key_of(*bank));
        const ByteView now = chunk_bytes(data, *bank);
        // A bank that the base lacks, or that differs from it by a single byte, is never a
        // candidate: leaving it out would lose sounds the base cannot give back. It gets no entry
        // in `as_saved`, so it is later listed as kept without a reason.
        if (image == reference_images.end() ||
            !std::equal(now.begin(), now.end(), image->second.begin(), image->second.end()))
            continue;
        // Asked before `keep`, so a bank that is both played and asked for is explained as played.
        if (used.count(key_of(*bank))) {
            as_saved[key_of(*bank)] = "played";
            continue;
        }
        if (keep.count(key_of(*bank))) {
            as_saved[key_of(*bank)] = "needed";
            continue;
        }
        // Only provisional: the two passes below may still put the bank back and then replace the
        // empty reason.
        as_saved[key_of(*bank)] = "";
        drop.insert(key_of(*bank));
    }
    // A bank without an identity tag takes its id from its place: every bank ahead of it stays.
    for (const auto& [container, children] : layout.children) {
        // Finds the last untagged bank of this container that stays. With children A, B, C, where
        // only B is untagged and must stay, A is put back as "placed" because B would move up
        // without it, while C may still go. One pass is enough, since banks put back lie ahead of
        // that place.
        std::optional<std::size_t> last_placed;
        for (std::size_t at = 0; at < children.size(); ++at) {
            auto bank = layout.banks.find(children[at].offset);
            if (bank != layout.banks.end() && bank->second->identity_group < 0 && !drop.count(key_of(*bank->second)))
                last_placed = at;
        }
        if (!last_placed) continue;
        for (std::size_t at = 0; at < *last_placed; ++at) {
            auto bank = layout.banks.find(children[at].offset);
            if (bank != layout.banks.end() && drop.erase(key_of(*bank->second)) > 0)
                as_saved[key_of(*bank->second)] = "placed";
        }
    }
    // A NAUTILUS file keeps its Program banks when all of them would go.
    std::vector<BankKey> programs;
    // Runs after the placement pass, so that a Program bank already put back there counts as
    // staying and the others may still go.
    for (const auto& [offset, bank] : layout.banks)
        if (bank->object_type == "Program") programs.push_back(key_of(*bank));
    // The test for an empty list matters: all_of is true for no elements, and a file without
    // Program banks has none to bring back.
    const bool all_programs = !programs.empty() && std::all_of(programs.begin(), programs.end(),
                                                               [&](const BankKey& k) { return drop.count(k) > 0; });
    if (all_programs && !div1_layout.programs_optional)
        for (const BankKey& program : programs)
            if (drop.erase(program) > 0) as_saved[program] = "needed";
    return drop;
}

void put_u32(Bytes& out, std::size_t at, std::uint32_t value) { ByteWriter(out).u32_be(at, value); }

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The low half of the tail word says whether the file holds Combinations.
void set_tail(std::vector<std::uint32_t>& words, const Div1Layout& layout, std::uint32_t low) {
    // Only the lower 16 bits are replaced: 0x3FFF1234 given a low value of 5 becomes 0x3FFF0005.
    std::uint32_t& tail = words[static_cast<std::size_t>(layout.tail_word)];
    tail = (tail & 0xFFFF0000u) | low;
}

struct Rewrite {
    Bytes output;
    std::set<BankKey> kept_keys;
};

// Copies the file chunk by chunk without the dropped banks, and changes `words` and `report` as it
// goes. A Refusal thrown midway leaves both half done, so the caller must discard them, as refuse
// does for the report.
Rewrite rewrite(ByteView data, const Layout& layout, const std::set<BankKey>& drop, std::vector<std::uint32_t>& words,
                const Div1Layout& div1_layout, const std::map<BankKey, std::string>& as_saved, BankPruneReport& report) {
    Rewrite result;
    Bytes& out = result.output;
    auto bank_of = [&layout](const Chunk& child) -> const PcgBankMap* {
        auto bank = layout.banks.find(child.offset);
        return bank == layout.banks.end() ? nullptr : bank->second;
    };
    // A child without a bank map is never dropped, whatever its tag.
    auto dropped = [&drop](const PcgBankMap* map) { return map && drop.count(key_of(*map)) > 0; };
    // Written once, in place, into a buffer of the size it takes (a container left empty takes at
    // most its header): a bank container's kept children go straight after its header, whose
    // length is set once they are in.
    std::size_t most = PCG1_CHILDREN_OFFSET;
    for (const Chunk& chunk : layout.top) {
        most += CHUNK_HEADER;
        auto container = layout.children.find(chunk.offset);
        if (container == layout.children.end()) {
            most += chunk.length;
            continue;
        }
        for (const Chunk& child : container->second)
            if (!dropped(bank_of(child))) most += CHUNK_HEADER + child.length;
    }
    out.reserve(most);
    append(out, data.sub(0, PCG1_CHILDREN_OFFSET));
    std::set<std::int64_t> kept_combinations;
    // DIV1 may move when a container ahead of it shrinks, so its place in the output is noted when
    // its old bytes are copied. The new words go over them at the end, once the last mark has been
    // cleared.
    std::size_t div1_at = 0;
    for (const Chunk& chunk : layout.top) {
        const ByteView whole = data.sub(chunk.offset, CHUNK_HEADER + chunk.length);
        auto container = layout.children.find(chunk.offset);
        if (container == layout.children.end()) {
            if (&chunk == layout.div1) div1_at = out.size();
            append(out, whole);
            continue;
        }
        const std::size_t header_at = out.size();
        // This header still carries the old length, which is corrected below when the container
        // stays.
        append(out, whole.sub(0, CHUNK_HEADER));
        const std::size_t payload_at = out.size();
        for (const Chunk& child : container->second) {
            const PcgBankMap* map = bank_of(child);
            if (dropped(map)) {
                // Clearing the mark together with the bank keeps DIV1 true to the output. Banks
                // are dropped by key, so a second chunk with the same key finds its mark already
                // cleared and the whole rewrite is refused.
                if (!clear(words, presence_bit(key_of(*map), div1_layout)))
                    throw Refusal{"DIV1 does not mark " + map->label + " as present"};
                report.dropped.push_back(map->label);
                continue;
            }
            append(out, data.sub(child.offset, CHUNK_HEADER + child.length));
            if (!map) continue;
            report.kept.push_back(map->label);
            // Found here, the bank equals the base's and stayed for the reason noted; a bank that
            // differs from the base is listed in `kept` alone.
            if (const auto same = as_saved.find(key_of(*map)); same != as_saved.end())
                report.kept_as_saved.push_back({map->label, same->second});
            result.kept_keys.insert(key_of(*map));
            if (map->object_type == "Combination") kept_combinations.insert(map->device_bank_id);
        }
        const std::size_t payload_size = out.size() - payload_at;
        // An empty PRG1 goes altogether: cutting the output back to `header_at` takes its header
        // out again. DIV1 needs nothing more here, as the marks were cleared bank by bank.
        if (payload_size == 0 && chunk.tag == "PRG1") {
            out.resize(header_at);
            continue;
        }
        // Without CMB1 the tail word must say so too. Where the tail does not hang on the last
        // bank, its low half must first hold the value expected of a file with Combinations; any
        // other value means the word is not understood, and the rewrite is refused.
        if (payload_size == 0 && chunk.tag == "CMB1") {
            const std::uint32_t tail = words[static_cast<std::size_t>(div1_layout.tail_word)];
            if (!div1_layout.tail_needs_last_bank && (tail & 0xFFFF) != COMBINATION_TAIL_WITH)
                throw Refusal{"DIV1 word " + std::to_string(div1_layout.tail_word) +
                              " is not the value of a file with Combinations"};
            set_tail(words, div1_layout, COMBINATION_TAIL_WITHOUT);
            out.resize(header_at);
            continue;
        }
        // The container's length is what really went in, children that are no banks included. A
        // container of another tag that ends up empty stays, with length 0.
        put_u32(out, header_at + 4, static_cast<std::uint32_t>(payload_size));
    }
    // In this layout the tail speaks of Combination bank 13 alone: with banks 0 to 12 kept and 13
    // gone, it is still set to the value without. This also covers a CMB1 that stays.
    if (div1_layout.tail_needs_last_bank && !kept_combinations.count(13))
        set_tail(words, div1_layout, COMBINATION_TAIL_WITHOUT);
    for (std::size_t i = 0; i < words.size(); ++i) put_u32(out, div1_at + CHUNK_HEADER + 4 * i, words[i]);
    // Last, because it counts everything after the fixed start of the file; prune asks the same
    // equality of its input.
    put_u32(out, PCG1_LENGTH_OFFSET, static_cast<std::uint32_t>(out.size() - PCG1_CHILDREN_OFFSET));
    return result;
}

// Two keys read as [('Program', 3), ('Combination', 0)].
std::string keys_text(const std::vector<BankKey>& keys) {
    std::string text = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) text += ", ";
        text += "('" + keys[i].first + "', " + std::to_string(keys[i].second) + ")";
    }
    return text + "]";
}

// What a read of the rewritten bytes finds wrong, in report order.
std::vector<std::string> problems_found(const PcgInventory& inventory, const ChecksumFixReport& checksums,
                                        const std::set<BankKey>& expected) {
    // Warnings of the parser count as problems, so a single one is enough to refuse the rewrite.
    std::vector<std::string> problems = inventory.warnings;
    for (const BankChunkChecksum& chunk : checksums.chunks)
        if (chunk.stored != chunk.computed)
            problems.push_back("checksum " + chunk.tag + "@" + std::to_string(chunk.chunk_offset));
    std::set<BankKey> found;
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.object_type == "Program" || bank.object_type == "Combination") found.insert(key_of(bank));
    std::vector<BankKey> differ;
    // Gives the banks that are missing and those that are there unexpectedly alike, without
    // telling which is which. It needs sorted input, which both sets provide. At most four are
    // named, to keep the message short.
    std::set_symmetric_difference(expected.begin(), expected.end(), found.begin(), found.end(),
                                  std::back_inserter(differ));
    if (differ.size() > 4) differ.resize(4);
    if (!differ.empty()) problems.push_back("banks read back as " + keys_text(differ));
    return problems;
}

// What a read of the rewritten bytes (named `shown`) finds wrong, in report order.
std::vector<std::string> rewrite_problems(ByteView output, std::string_view shown, const std::set<BankKey>& expected) {
    const PcgInventoryUnremembered once;
    const PcgInventory inventory = parse_pcg_inventory_bytes(output, shown);
    BankChunkWalk walk = walk_bank_chunks(output);
    ChecksumFixReport checksums;
    // Only the chunks are filled in, as problems_found reads nothing else of this report.
    checksums.chunks = std::move(walk.chunks);
    return problems_found(inventory, checksums, expected);
}

// Names at most the first five problems. It returns the Refusal for the caller to throw, since
// prune in memory and on disk share the wording.
Refusal unverified(const std::vector<std::string>& problems) {
    std::string text = "rewrite did not verify: ";
    for (std::size_t i = 0; i < problems.size() && i < 5; ++i) text += (i ? "; " : "") + problems[i];
    return Refusal{text};
}

// Writes the temporary file beside it, reads it back, checks it and puts it in place, each step
// beneath the folder held; the temporary never outlives this.
void replace_verified(const Dir& folder, const std::filesystem::path& relative, ByteView output,
                      const std::set<BankKey>& expected) {
    // The suffix is added to the whole name, so SET.PCG gets SET.PCG.prune in the same folder, and
    // a plain rename can put it in place.
    std::filesystem::path temporary = relative;
    temporary += ".prune";
    try {
        write_whole(folder, temporary, output);
        // The bytes are checked as read back from the file, not as held in memory, so a write that
        // went wrong is found while the old file still stands.
        const Bytes read_back = folder.read(temporary, PCG_MAX_BYTES);
        const std::vector<std::string> problems =
            rewrite_problems(ByteView(read_back), folder.shown_for(temporary).string(), expected);
        if (!problems.empty()) throw unverified(problems);
        if (const int error = folder.rename(temporary, folder, relative); error != 0)
            throw_os_error(error, folder.shown_for(relative).string());
    } catch (...) {
        (void)folder.remove_file(temporary);
        // The handler takes everything because a Refusal is no std::exception. The result of the
        // removal is ignored so that the first fault is the one passed on, with its type intact.
        throw;
    }
}

std::optional<Div1Layout> layout_for(std::string_view model) {
    if (model == MODEL_NAUTILUS) return NAUTILUS_LAYOUT;
    if (model == MODEL_DUDERU) return DUDERU_LAYOUT;
    return std::nullopt;
}

// The rewrite of `data` (inventoried as `inventory`, a set of the keyboard `model`) without the
// banks nothing uses, checked against its pristine base; a Refusal when there is none to make.
Rewrite prune(ByteView data, const PcgInventory& inventory, std::string_view model,
              const std::filesystem::path& pristine_pcg_path, const std::set<BankKey>& keep,
              bool changed_set_list_slots_only, BankPruneReport& report, const SetRef& pristine_set = {}) {
    // The base must be of the same model as the data: its banks are matched by device id, and the
    // DIV1 layout chosen here is used for the rewrite.
    const std::optional<Div1Layout> div1_layout = layout_for(model);
    if (!div1_layout || detect_model_profile(pristine_pcg_path, pristine_set) != model)
        throw Refusal{"not a Nautilus or Duderu file, or a base of the other platform"};
    const auto pcg1_length = data.try_u32_be(PCG1_LENGTH_OFFSET);
    // The size is compared before the subtraction, which would wrap for a file shorter than the
    // fixed start.
    if (data.size() < PCG1_CHILDREN_OFFSET || !pcg1_length || *pcg1_length != data.size() - PCG1_CHILDREN_OFFSET)
        throw Refusal{"PCG1 length does not match the file size"};
    Layout layout = read_layout(data, *div1_layout);

    // The base is only read here: the bytes held in common, which the export's earlier steps
    // have often read already.
    const std::shared_ptr<const Bytes> pristine = read_shared_set_file(pristine_set, pristine_pcg_path, SetFileKind::Pcg);
    // A view into the shared bytes; `pristine` has to stay in scope as long as banks and slots are
    // compared through it.
    const ByteView reference(*pristine);
    const std::shared_ptr<const PcgInventory> reference_parsed = shared_pcg_inventory_bytes(pristine, pristine_pcg_path.string());
    const PcgInventory& reference_inventory = *reference_parsed;
    place_banks(layout, inventory);

    // Not const: rewrite clears marks in this copy and writes it into the output.
    std::vector<std::uint32_t> words = read_words(data, *layout.div1);
    std::set<BankKey> present;
    for (const auto& [offset, bank] : layout.banks) present.insert(key_of(*bank));
    // Asked before anything is dropped. Clearing single marks gives a true DIV1 only when the
    // marks were true to begin with.
    if (!marks_match(words, *div1_layout, present)) throw Refusal{"DIV1 does not mark exactly the banks the file holds"};

    const std::set<BankKey> used =
        banks_in_use(data, inventory, reference, reference_inventory, changed_set_list_slots_only);
    std::map<BankKey, std::string> as_saved;
    const std::set<BankKey> drop =
        drop_candidates(layout, data, reference, reference_inventory, used, keep, *div1_layout, as_saved);
    // Only the slots that differ from the reference's kept their banks: said so, since slots as
    // saved play banks that were left out.
    if (changed_set_list_slots_only)
        for (auto& [bank, why] : as_saved)
            if (why == "played") why = "changed";
    // Also reached when there were candidates but each was put back as placed or needed. There is
    // then nothing to gain, and no file is written.
    if (drop.empty()) throw Refusal{std::string(EVERY_BANK_IN_USE)};

    return rewrite(data, layout, drop, words, *div1_layout, as_saved, report);
}

}  // namespace

BankPruneReport prune_unused_banks(const Dir& folder, const std::filesystem::path& relative,
                                   const std::filesystem::path& pristine_pcg_path, const std::set<BankKey>& keep,
                                   bool changed_set_list_slots_only) {
    const Bytes data = folder.read(relative, PCG_MAX_BYTES);
    const std::string shown = folder.shown_for(relative).string();
    BankPruneReport report;
    // Both sizes start out equal, so a refused report shows that nothing was saved.
    report.bytes_before = report.bytes_after = static_cast<std::int64_t>(data.size());
    try {
        const PcgInventoryUnremembered once;
        const PcgInventory parsed = parse_pcg_inventory_bytes(data, shown);
        const Rewrite result = prune(ByteView(data), parsed, detect_model_profile_in(data), pristine_pcg_path, keep,
                                     changed_set_list_slots_only, report);
        replace_verified(folder, relative, result.output, result.kept_keys);
        // Set only once the new file stands in place. A fault that is not a Refusal, such as a
        // failed rename, passes through to the caller and no report is returned.
        report.applied = true;
        report.bytes_after = static_cast<std::int64_t>(result.output.size());
    } catch (const Refusal& refusal) {
        refuse(report, refusal.reason);
    }
    return report;
}

// Works on bytes in memory, with nothing written to disk. `inventory` must have been parsed from
// these very bytes, since its offsets are used to cut banks and slots out of them. `rewritten` is
// set only on success; after a refusal it still holds whatever the caller put in.
BankPruneReport prune_unused_banks(const Bytes& data, const PcgInventory& inventory, std::string_view shown,
                                   std::string_view model, const std::filesystem::path& pristine_pcg_path,
                                   const std::set<BankKey>& keep, bool changed_set_list_slots_only,
                                   std::optional<Bytes>& rewritten, const SetRef& pristine_set) {
    BankPruneReport report;
    report.bytes_before = report.bytes_after = static_cast<std::int64_t>(data.size());
    try {
        Rewrite result = prune(ByteView(data), inventory, model, pristine_pcg_path, keep, changed_set_list_slots_only,
                               report, pristine_set);
        // Read again as a reader of the file would, before it stands for the set.
        if (const std::vector<std::string> problems = rewrite_problems(result.output, shown, result.kept_keys);
            !problems.empty())
            throw unverified(problems);
        report.applied = true;
        // The size is taken before the move below empties the output.
        report.bytes_after = static_cast<std::int64_t>(result.output.size());
        rewritten = std::move(result.output);
    } catch (const Refusal& refusal) {
        refuse(report, refusal.reason);
    }
    return report;
}

// No value means that the chunks do not add up, which differs from an empty set. A tag that occurs
// more than once appears once.
std::optional<std::set<std::string>> top_level_tags(ByteView data) {
    try {
        std::set<std::string> tags;
        for (const Chunk& chunk : walk(data, PCG1_CHILDREN_OFFSET, data.size())) tags.insert(chunk.tag);
        return tags;
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

// Compares what DIV1 says of the set's objects with the tags really there, and returns the first
// tag for which they disagree, or nothing when they agree. It checks both ways: an object held but
// not marked, and one marked but not held.
std::optional<std::string> div1_set_object_mismatch(const std::vector<std::uint32_t>& words, bool nautilus,
                                                    const std::set<std::string, std::less<>>& tags) {
    // A word past the end reads as 0, so a short list counts as carrying no marks and no flags.
    const auto word = [&](int at) { return static_cast<std::size_t>(at) < words.size() ? words[static_cast<std::size_t>(at)] : 0u; };
    const auto held = [&](std::string_view tag) { return tags.count(tag) > 0; };
    // A flag byte other than 1 marks nothing; byte 0 is the most significant.
    const auto flag = [&](int at, int byte) { return static_cast<std::uint8_t>(word(at) >> (8 * (3 - byte))) == 1; };
    const auto banks = [&](int at) { return (word(at) >> 16) != 0; };
    std::vector<std::pair<std::string_view, bool>> tests;
    if (nautilus) {
        // On this model only the low half of the two tail words is compared. Flags are single
        // bytes: flag(N_FLAGS, 1) shifts by 8 * (3 - 1) = 16, so 0x00010000 sets that one and
        // leaves bytes 0 and 3 unset.
        tests = {{"DKT1", (word(N_KIT_TAIL) & 0xFFFF) == (held("DKT1") ? DIV1_TAIL_WITH : DIV1_TAIL_WITHOUT)},
                 {"WSQ1", (word(N_WSQ_TAIL) & 0xFFFF) == (held("WSQ1") ? N_WSQ_TAIL_WITH : N_WSQ_TAIL_WITHOUT)},
                 {"ARP1", held("ARP1") == banks(N_ARP_BANKS)},
                 {"GLB1", held("GLB1") == flag(N_FLAGS, 3)},
                 {"SLS1", held("SLS1") == flag(N_FLAGS, 1)},
                 {"DPI1", held("DPI1") == flag(N_FLAGS, 0)}};
    } else {
        // Here the tail words are compared whole, and DKT1 and WSQ1 must also agree with their
        // bank marks; either disagreement is reported under the same tag.
        tests = {{"DKT1", word(DIV1_KIT_TAIL) == (held("DKT1") ? DIV1_TAIL_WITH : DIV1_TAIL_WITHOUT) &&
                              held("DKT1") == banks(DIV1_KIT_BANKS)},
                 {"WSQ1", word(DIV1_WSQ_TAIL) == (held("WSQ1") ? DIV1_TAIL_WITH : DIV1_TAIL_WITHOUT) &&
                              held("WSQ1") == banks(DIV1_WSQ_BANKS)},
                 {"GLB1", held("GLB1") == flag(DIV1_GLOBAL, 3)},
                 {"SLS1", held("SLS1") == flag(DIV1_GLOBAL, 1)}};
    }
    // The order of the list decides which tag is named when several disagree.
    for (const auto& [tag, passes] : tests)
        if (!passes) return std::string(tag);
    return std::nullopt;
}

}  // namespace quorvex::bank_pruning
