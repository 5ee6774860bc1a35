// Building the reference index: objects, their references, and the Set List slots of both files.
#include <functional>

#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/objects/ref_index.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "utils/text_format.hpp"

namespace quorvex::ref_index {

namespace {

using Present = std::function<bool(const Coord&)>;

// The text opens the entries of the unread list, so a person reads which record a note concerns.
std::string place_text(std::string_view kind, std::int64_t bank, std::int64_t slot) {
    return std::string(kind) + " " + std::to_string(bank) + "/" + zero_padded(slot);
}

// Later passes ask this map whether a target exists, so it must be filled before any reference is
// read. A bank with a negative device id gets no entry, and a reference to one of its slots is
// then marked as not in the file.
void add_bank_objects(ReferenceIndex& index, const PcgInventory& inventory, ByteView primary) {
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != PROGRAM && bank.object_type != COMBINATION) continue;
        if (bank.device_bank_id < 0) continue;
        // Two bank maps with the same type and device id share this key, and the later one
        // replaces the earlier.
        index.banks[{bank.object_type, bank.device_bank_id}] = {bank.source_tag, bank.object_size};
        for (const PcgObjectSlot& slot : bank.slots) {
            Coord coord{bank.object_type, bank.device_bank_id, slot.index};
            // The name is read just past the record's tag, hence the added TAG_SIZE.
            index.objects.set(coord, ObjectEntry{coord, slot.offset, bank.object_size, bank.source_tag,
                                                 name_at(primary, slot.offset + static_cast<std::int64_t>(TAG_SIZE))});
        }
    }
}

// Drum Kits and Wave Sequences have no bank here, so their coordinate carries bank -1 and the
// position in the record list as slot. add_program_references builds its targets the same way, and
// the two must agree or no kit would ever be found present.
void add_numbered(ReferenceIndex& index, ByteView primary, std::string_view kind, std::string_view tag,
                  const std::vector<waveseq_steps::NumberedRecord>& records) {
    for (std::size_t position = 0; position < records.size(); ++position) {
        const waveseq_steps::NumberedRecord& record = records[position];
        // An empty record is left out but still uses up its position: sizes 100, 0, 100 give slots
        // 0 and 2. Closing the gap would shift every later target.
        if (record.size == 0) continue;
        Coord coord{std::string(kind), -1, static_cast<std::int64_t>(position)};
        const auto offset = static_cast<std::int64_t>(record.offset);
        index.objects.set(coord, ObjectEntry{coord, offset, static_cast<std::int64_t>(record.size), std::string(tag),
                                             name_at(primary, offset + 4)});
    }
}

// Reads sixteen timbre entries of 188 bytes each, starting at a table whose offset depends on the
// record size. Timbre 3, for example, starts 564 bytes into the table.
void add_combination_references(ReferenceIndex& index, const ObjectEntry& entry, ByteView primary, const Present& present) {
    const std::optional<std::size_t> table = timbre_table_offset(entry.size);
    if (!table) {
        index.unread.push_back(place_text(COMBINATION, entry.coord.bank, entry.coord.slot) + ": a record of " +
                               std::to_string(entry.size) + " bytes");
        // One unknown record size sets this for the whole index, since the Programs that
        // Combination plays are not among the references.
        index.blind = true;
        return;
    }
    for (std::int64_t t = 0; t < 16; ++t) {
        const std::int64_t at = entry.offset + static_cast<std::int64_t>(*table) + t * 188;
        // Tested before the cast below, which would turn a negative offset into a huge unsigned
        // one. Stopping here or at the end of the file keeps the timbres already read.
        if (at < 0) break;
        auto bytes = primary.try_sub(static_cast<std::size_t>(at), 3);
        if (!bytes) break;
        // The number byte comes first and the bank byte second, so the bytes 5, 2 name Program
        // bank 2, slot 5.
        Coord target{std::string(PROGRAM), bytes->data()[1], bytes->data()[0]};
        Reference reference{std::string(PRIMARY), owner_of(entry.coord), "timbre", t, at, target, present(target)};
        // The status is the top three bits of the third byte: 0xA3 gives 5. The lower five bits
        // are dropped.
        reference.status = (bytes->data()[2] >> 5) & 7;
        index.references.push_back(std::move(reference));
    }
}

// Collects the Drum Track's Program first, then the kits and wave sequences the record plays.
// Offsets from the decoders count from the start of the record, while those stored in a reference
// count from the start of the file.
void add_program_references(ReferenceIndex& index, const ObjectEntry& entry, ByteView primary, const Present& present) {
    std::optional<ByteView> record;
    // Negative values leave the record unset, so they end in the same unread note as a record that
    // runs past the end.
    if (entry.offset >= 0 && entry.size >= 0)
        record = primary.try_sub(static_cast<std::size_t>(entry.offset), static_cast<std::size_t>(entry.size));
    if (!record) {
        // A record cut short by the end of the file: what it plays cannot be read.
        index.unread.push_back(place_text(PROGRAM, entry.coord.bank, entry.coord.slot) + ": the record is cut short");
        return;
    }
    const ByteView blob = *record;
    const Owner owner = owner_of(entry.coord);
    // The pair holds the offset of the number byte first and of the bank byte second. A record
    // size without such a pair adds no Drum Track reference, and the kits below are still read.
    if (auto offsets = hd1_kit_track_decoding::drum_track_offsets(entry.size)) {
        const std::int64_t number = blob.data()[offsets->first];
        const std::int64_t bank = blob.data()[offsets->second];
        const std::int64_t at = entry.offset + static_cast<std::int64_t>(offsets->first);
        const Coord target{std::string(PROGRAM), bank, number};
        const bool nautilus_only = bank > hd1_kit_track_decoding::MAX_PROGRAM_DEVICE_BANK_ID &&
                                   bank <= NAUTILUS_MAX_PROGRAM_BANK && number <= 127;
        // Asked before the next condition, which the same bank would also meet and which would
        // only add an unread note instead of keeping a reference.
        if (nautilus_only) {
            index.references.push_back(Reference{std::string(PRIMARY), owner, "drumTrack", 0, at, target, present(target),
                                                 -1, -1, false});
        } else if (bank > hd1_kit_track_decoding::MAX_PROGRAM_DEVICE_BANK_ID || number > 127) {
            // A number byte of 128 or more also ends here, whatever the bank.
            index.unread.push_back(place_text(PROGRAM, entry.coord.bank, entry.coord.slot) + ": Drum Track reads bank " +
                                   std::to_string(bank));
        } else {
            index.references.push_back(Reference{std::string(PRIMARY), owner, "drumTrack", 0, at, target, present(target)});
        }
    }
    const std::vector<object_carrying::SetObjectPosition> positions = object_carrying::object_positions(blob);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const object_carrying::SetObjectPosition& position = positions[i];
        const std::string_view kind = position.kind == object_carrying::KIT ? DRUM_KIT : WAVE_SEQUENCE;
        // The target uses the position in the record list, as add_numbered does, and not the
        // number stored in the record, which is kept apart in the reference.
        const Coord target{std::string(kind), -1, position.position};
        Reference reference{std::string(PRIMARY), owner, position.kind, static_cast<std::int64_t>(i),
                            entry.offset + static_cast<std::int64_t>(position.at), target, present(target)};
        // Kept beside the target because stored number and list position are separate values. The
        // rewrite turns a position back into a number with number_of.
        reference.number = position.number;
        index.references.push_back(std::move(reference));
    }
}

// The four reference bytes of a slot (record bytes 24..27), from the reader's hexadecimal text.
std::optional<SlotReference> reference_bytes(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Spaces are dropped before counting, so "05 02 00 7F" is eight digits and gives the bytes 5,
    // 2, 0 and 127.
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits.push_back(c);
    // Text of another length gives no value, which is_opaque takes as a slot that must be left
    // alone.
    if (digits.size() != 8) return std::nullopt;
    SlotReference out{};
    for (std::size_t i = 0; i < 4; ++i) {
        int high = digit(digits[2 * i]);
        int low = digit(digits[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return out;
}

// A slot whose reference bytes are the blank or a shared opaque pattern names no object: the
// keyboard finds its sound by name, and no move may repoint it.
bool is_opaque(const PcgSetListSlot& slot) {
    // Unreadable bytes count as opaque, so a doubtful slot gets no reference and no move can
    // rewrite it.
    std::optional<SlotReference> bytes = reference_bytes(slot.reference_hex);
    if (!bytes) return true;
    return *bytes == BLANK_REFERENCE || is_opaque_shared_reference(ByteView(bytes->data(), bytes->size()));
}

// Needs the objects in place, because it asks whether each target is present. The codec and slot
// places stored here under the file's name are what the rewrite later uses to encode a bank and
// find the record to write.
void index_set_lists(ReferenceIndex& index, std::string_view file, const PcgInventory& inventory, ByteView data,
                     const SetListBankCodec& codec, const Present& present) {
    index.set_list_count[std::string(file)] = static_cast<std::int64_t>(inventory.set_list_bank_maps.size());
    index.set_list_codecs[std::string(file)] = codec;
    index.set_list_places[std::string(file)] = sbk1_set_list_places(data, inventory.chunks);
    // The banks a stored byte names, worked out once per kind and byte.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int64_t>> decoded;
    for (const PcgSetListMap& map : inventory.set_list_bank_maps) {
        for (const PcgSetListSlot& slot : map.slots) {
            // Slots of other types play neither a Combination nor a Program and add nothing to the
            // index.
            if (slot.ref_type != SBK1_TYPE_COMBI && slot.ref_type != SBK1_TYPE_PROGRAM) continue;
            if (!sbk1_slot_is_assigned(slot) || is_opaque(slot)) continue;
            const std::string kind(slot.ref_type == SBK1_TYPE_COMBI ? COMBINATION : PROGRAM);
            // The codec does not change during this call, so a type and bank byte can share one
            // decoded list across all the slots.
            auto known = decoded.find({slot.ref_type, slot.ref_bank_index});
            if (known == decoded.end())
                known = decoded.emplace(std::pair{slot.ref_type, slot.ref_bank_index}, codec.decode(kind, slot.ref_bank_index)).first;
            const std::vector<std::int64_t>& banks = known->second;
            // The target starts with the stored byte as its bank, and the branch below replaces it
            // only when the byte decodes to exactly one bank. Byte 3 decoding to 9 alone gives
            // bank 9; decoding to nothing, or to both 3 and 9, leaves 3.
            Reference reference{std::string(file), Owner{std::string(SET_LIST), map.index, slot.index}, "setList", 0,
                                slot.offset, Coord{kind, slot.ref_bank_index, slot.ref_patch_number}, false};
            if (banks.size() == 1) {
                reference.target.bank = banks.front();
            } else {
                // The set's own slots do not tell which bank this byte names: the slot is kept as
                // stored, never repointed, and every object it may play is guarded.
                reference.verified = false;
                index.unread.push_back(say(reference) + ": bank byte " + std::to_string(slot.ref_bank_index) +
                                       " does not tell which " + kind + " bank it plays");
                // Slots come in order, so each goes in at the end.
                std::vector<Coord>& candidates =
                    index.uncertain_slots.emplace_hint(index.uncertain_slots.end(), reference.identity(), std::vector<Coord>{})->second;
                // If the identity already has a list, emplace_hint returns that one, so the room
                // asked for is added to its current length. A wrong hint would cost time but not
                // change the result.
                candidates.reserve(candidates.size() + banks.size() + 1);
                // The coordinate as stored goes in first, even if a decoded bank repeats it. Byte
                // 3 with banks 3 and 9 and number 12 gives 3/12, 3/12 and 9/12.
                candidates.push_back(reference.target);
                for (std::int64_t bank : banks) candidates.push_back(Coord{kind, bank, slot.ref_patch_number});
            }
            // Asked last, because the decoded bank may have replaced the stored byte in the
            // target.
            reference.in_file = present(reference.target);
            index.references.push_back(std::move(reference));
        }
    }
}

// Empty means that neither map holds an entry, so the codec has nothing of its own to decode with.
bool codec_is_empty(const SetListBankCodec& codec) { return codec.taught.empty() && codec.chosen.empty(); }

}  // namespace

// Either inventory may be null and is then parsed here. The order is fixed: objects, then
// references between them, then the primary's Set Lists, then the companion's.
ReferenceIndex build_index(ByteView primary, std::optional<ByteView> companion, const PcgInventory* primary_inventory,
                           const PcgInventory* companion_inventory) {
    // Declared at function level because primary_inventory may point into it until the end.
    std::optional<PcgInventory> parsed_primary;
    if (!primary_inventory) {
        parsed_primary = parse_pcg_inventory_bytes(primary, {}, DEFAULT_PCG_MAX_DEPTH, 0);
        primary_inventory = &*parsed_primary;
    }
    ReferenceIndex index;
    add_bank_objects(index, *primary_inventory, primary);
    // Without chunks no kits or wave sequences are listed, so Program references to them are kept
    // but marked as not in the file.
    if (!primary_inventory->chunks.empty()) {
        add_numbered(index, primary, DRUM_KIT, "DBK1", object_carrying::kit_offsets(*primary_inventory, primary));
        add_numbered(index, primary, WAVE_SEQUENCE, "WBK1", waveseq_steps::wave_sequence_offsets(*primary_inventory, primary));
    }
    // Captures the index by reference and so answers from its current content. Objects added after
    // a reference is read would not correct that reference.
    const Present present = [&index](const Coord& coord) { return index.objects.contains(coord); };

    // The calls below add to the references and the unread list but never to the objects, so the
    // loop does not disturb the map it walks.
    for (const auto& [coord, entry] : index.objects) {
        if (coord.kind == COMBINATION)
            add_combination_references(index, entry, primary, present);
        else if (coord.kind == PROGRAM)
            add_program_references(index, entry, primary, present);
    }

    // Learned even when a companion follows, since it may have to serve for both files.
    const SetListBankCodec primary_codec = learn_set_list_bank_codec(*primary_inventory);
    index_set_lists(index, PRIMARY, *primary_inventory, primary, primary_codec, present);
    if (companion) {
        std::optional<PcgInventory> parsed_companion;
        if (!companion_inventory) {
            parsed_companion = parse_pcg_inventory_bytes(*companion, {}, DEFAULT_PCG_MAX_DEPTH, 0);
            companion_inventory = &*parsed_companion;
        }
        // A Set-List-only companion holds no objects to learn from; its slots are the set's own
        // and use the primary's encoding.
        SetListBankCodec codec = learn_set_list_bank_codec(*companion_inventory);
        if (codec_is_empty(codec)) codec = primary_codec;
        index_set_lists(index, COMPANION, *companion_inventory, *companion, codec, present);
    }
    return index;
}

}  // namespace quorvex::ref_index
