/*
 * Builds .PCG files in memory for tests, with false counts, lengths or checksums on request. A
 * PcgFixture gathers chunk writers in the order they are asked for and hands back references to
 * set them up; the bytes are made at build(), which asks each writer for its chunk and notes where
 * it landed. Writers look back at the fixture then, because a bank's identity can depend on the
 * banks of its kind before it, and DIV1 is worked out from the same writers. The record functions
 * further down make single objects to hand to a bank writer.
 */
#include "support/pcg_fixture.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace quorvex::testkit {

namespace {

// Four tag bytes, four length bytes, three zeros and the checksum byte; chunk lengths leave these
// 12 out.
constexpr std::size_t CHUNK_HEADER = 12;
constexpr std::size_t NAME_FIELD = 24;
constexpr std::size_t SDB1_SLOT = 28;
// A list is 28 leading bytes, with the name at 4, then 128 slots of 28 bytes: 28 + 3584 = 3612.
constexpr std::size_t SDB1_CANONICAL_LIST = 28 + 128 * SDB1_SLOT;
constexpr std::string_view CHECKSUM_TAGS[] = {"PBK1", "MBK1", "CBK1", "SBK1", "GLB1", "WBK1", "DBK1"};

// Most significant byte first: 4960 (0x1360) goes out as 00 00 13 60. The zone numbers inside
// records are low byte first, so the two orders must not be mixed.
void put_u32_be(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Copies `bytes` into `record` from `at`, as far as the record reaches.
void place(Bytes& record, std::size_t at, const Bytes& bytes) {
    // Bytes that would pass the end are dropped without a word; the record keeps its size, on
    // which the offsets of the records after it rest.
    for (std::size_t i = 0; i < bytes.size() && at + i < record.size(); ++i) record[at + i] = bytes[i];
}

// Pads with zeros or cuts, so whatever length a test hands in, the next record starts where the
// bank's object size says.
Bytes sized(Bytes raw, std::size_t size) {
    raw.resize(size, 0);
    return raw;
}

// DIV1 word places of the two keyboards (bank presence bits in the high half of a word).
struct Div1Layout {
    // A group takes two words, from word 1 on: one group fills words 1 and 2, two groups fill 1 to
    // 4, and combination_word comes right after.
    std::size_t program_groups;
    std::size_t combination_word;
    std::size_t combination_tail_word;
    // Whether the tail word asks for Combination bank 13 itself or is content with any Combination
    // bank.
    bool tail_needs_last_bank;
    std::size_t kit_banks_word;
    std::size_t kit_tail_word;
    // The value when DKT1 is present; without it div1 writes one less, 15 for 16.
    std::uint32_t kit_tail_with;
    std::size_t wsq_banks_word;
    std::size_t wsq_tail_word;
    std::uint32_t wsq_tail_with;
    std::optional<std::size_t> arp_banks_word;
    std::size_t flags_word;
    bool flags_mark_dpi1;
};

const Div1Layout& div1_layout(PcgModel model) {
    static const Div1Layout duderu{1, 3, 4, true, 5, 6, 16, 7, 8, 16, std::nullopt, 9, false};
    static const Div1Layout nautilus{2, 5, 6, false, 7, 8, 16, 11, 12, 21, 9, 13, true};
    return model == PcgModel::Duderu ? duderu : nautilus;
}

// Turns an identity into the device's bank number: group 0 gives the index itself, group 2 counts
// on from 17 for Programs and from 7 for other kinds, so a Program bank of group 2, index 2 is 19.
// Other identities go by position, where Programs jump over 6 to 16: position 6 becomes 17.
std::optional<std::int64_t> device_id_of(const std::string& kind, const PcgIdentity& identity, std::size_t position) {
    const std::int64_t first_user = kind == "Program" ? 17 : 7;
    if (identity.kind == PcgIdentity::Kind::Tag && identity.group == 0) return identity.index;
    if (identity.kind == PcgIdentity::Kind::Tag && identity.group == 2) return first_user + identity.index;
    const auto ordinal = static_cast<std::int64_t>(position);
    if (kind == "Program" && ordinal >= 6) return ordinal + 11;
    return ordinal;
}

}  // namespace

// The Program length must agree with program_layout: pcg_program_record sizes its record by that
// table and the bank by this one, and a mismatch would have records padded or cut.
const PcgModelSizes& pcg_model_sizes(PcgModel model) {
    static const PcgModelSizes duderu{4960, 7810, 38424, 2216, 542, 44};
    static const PcgModelSizes nautilus{4954, 5640, 38424, 2216, 543, 60};
    return model == PcgModel::Duderu ? duderu : nautilus;
}

// The byte sum modulo 256: 200 and 100 give 300, kept as 44. chunk_bytes passes the body alone, so
// the 12 header bytes are not part of it.
std::uint8_t pcg_bank_checksum(ByteView payload) {
    unsigned sum = 0;
    for (std::uint8_t b : payload) sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

bool pcg_tag_has_checksum(std::string_view tag) {
    return std::find(std::begin(CHECKSUM_TAGS), std::end(CHECKSUM_TAGS), tag) != std::end(CHECKSUM_TAGS);
}

Bytes pcg_name_field(std::string_view text) {
    Bytes field(NAME_FIELD, 0);
    std::copy_n(text.begin(), std::min(text.size(), NAME_FIELD), field.begin());
    return field;
}

// `nth` counts from 0 among chunks of that tag, as the && lets it go down on a tag match alone; 1
// finds the second. Containers are in the list too, so PRG1 can be asked for as well as PBK1.
// Throws when there are too few.
const PcgChunkPlace& PcgImage::find(std::string_view tag, std::size_t nth) const {
    for (const PcgChunkPlace& place : chunks) {
        if (place.tag == tag && nth-- == 0) return place;
    }
    throw std::out_of_range("no chunk " + std::string(tag) + " in the fixture");
}

// ---------------------------------------------------------------------------------------------

Bytes PcgChunkWriter::chunk_bytes(const PcgFixture& fixture) const {
    Bytes body = payload(fixture);
    // The cut comes before length and checksum are taken, so a shortened chunk still agrees with
    // itself unless a declared length is set. Cutting more than there is leaves an empty body.
    body.resize(body.size() - std::min(cut_bytes_, body.size()));
    Bytes out;
    out.reserve(CHUNK_HEADER + body.size());
    out.insert(out.end(), tag_.begin(), tag_.end());
    put_u32_be(out, declared_length_.value_or(static_cast<std::uint32_t>(body.size())));
    out.insert(out.end(), 3, 0);
    std::uint8_t checksum = 0;
    // Adding 1 wraps at 256, so a wrong checksum differs from the right one whatever the body is;
    // 255 becomes 0. Tags outside the list keep 0 here.
    if (pcg_tag_has_checksum(tag_)) checksum = static_cast<std::uint8_t>(pcg_bank_checksum(body) + (wrong_checksum_ ? 1 : 0));
    out.push_back(checksum);
    append(out, body);
    return out;
}

PcgBankWriter::PcgBankWriter(std::string tag, std::string container, std::string kind, std::size_t object_size,
                         std::size_t count, PcgIdentity identity)
    : PcgChunkOptions(std::move(tag), std::move(container)),
      kind_(std::move(kind)),
      object_size_(object_size),
      count_(count),
      identity_(identity) {}

PcgBankWriter& PcgBankWriter::name(std::size_t index, std::string text) {
    names_[index] = std::move(text);
    return *this;
}

PcgBankWriter& PcgBankWriter::names(const std::vector<std::string>& texts, std::size_t first) {
    for (std::size_t i = 0; i < texts.size(); ++i) names_[first + i] = texts[i];
    return *this;
}

// Takes the whole record, first four bytes included, so the caller answers for the bank identity
// there.
PcgBankWriter& PcgBankWriter::record(std::size_t index, Bytes raw) {
    records_[index] = std::move(raw);
    return *this;
}

// As record, but payload writes the bank's identity over the first four bytes.
PcgBankWriter& PcgBankWriter::object(std::size_t index, Bytes raw) {
    objects_[index] = std::move(raw);
    return *this;
}

// The bytes are laid four bytes late, over what the slots already hold, and so run into the first
// four bytes of the next slot.
PcgBankWriter& PcgBankWriter::shifted_record(std::size_t index, Bytes record) {
    shifted_[index] = std::move(record);
    return *this;
}

// A bank without an identity of its own gets one from its place among banks of its kind.
// Combinations have 7 internal banks and other kinds 6, so the seventh Program bank (position 6)
// is the first user bank, while the seventh Combination bank is still internal.
PcgIdentity PcgBankWriter::resolved_identity(std::size_t position) const {
    if (identity_.kind != PcgIdentity::Kind::ByPosition) return identity_;
    const std::size_t internal_banks = kind_ == "Combination" ? 7 : 6;
    if (position < internal_banks) return PcgIdentity::internal(static_cast<std::uint8_t>(position));
    return PcgIdentity::user(static_cast<std::uint8_t>(position - internal_banks));
}

Bytes PcgBankWriter::payload(const PcgFixture& fixture) const {
    const PcgIdentity identity = resolved_identity(fixture.position_of(*this));
    // Group and index sit in bytes 1 and 3 of the record; the name follows from byte 4.
    const Bytes lead{0, identity.group, 0, identity.index};
    Bytes blank(object_size_, 0);
    place(blank, 0, lead);

    Bytes out;
    out.reserve(8 + count_ * object_size_ + trailing_);
    put_u32_be(out, declared_count_.value_or(static_cast<std::uint32_t>(count_)));
    put_u32_be(out, declared_object_size_.value_or(static_cast<std::uint32_t>(object_size_)));
    for (std::size_t i = 0; i < count_; ++i) {
        // First match wins: a raw record, then an object, then a name. A slot with none of them is
        // blank but for the identity bytes.
        if (auto raw = records_.find(i); raw != records_.end()) {
            append(out, sized(raw->second, object_size_));
            continue;
        }
        if (auto object = objects_.find(i); object != objects_.end()) {
            Bytes record = sized(object->second, object_size_);
            place(record, 0, lead);
            append(out, record);
            continue;
        }
        auto name = names_.find(i);
        if (name == names_.end()) {
            append(out, blank);
            continue;
        }
        Bytes record = blank;
        place(record, 4, pcg_name_field(name->second));
        append(out, record);
    }
    // The trailing zeros must go in before the shifted records: a shifted last record needs four
    // bytes past the last slot, and place drops what finds no room. With no trailing bytes its
    // last four are lost.
    out.insert(out.end(), trailing_, 0);
    // Slot 1 of a bank of 4960-byte records starts at 4968, its shifted record at 4972.
    for (const auto& [index, record] : shifted_) place(out, 8 + index * object_size_ + 4, sized(record, object_size_));
    return out;
}

// ---------------------------------------------------------------------------------------------

Sbk1Writer::Sbk1Writer(std::size_t record_size, std::size_t list_count)
    : PcgChunkOptions("SBK1", ""), record_size_(record_size), list_count_(list_count) {}

Sbk1Writer& Sbk1Writer::list_name(std::size_t list, std::string name) {
    list_names_[list] = std::move(name);
    return *this;
}

// Encoded here and not at build, into the same map slot_record uses, so the later of the two calls
// for one place wins.
Sbk1Writer& Sbk1Writer::slot(std::size_t list, std::size_t index, Sbk1Slot slot) {
    slots_[{list, index}] = encode_slot(slot, record_size_);
    return *this;
}

Sbk1Writer& Sbk1Writer::slot_record(std::size_t list, std::size_t index, Bytes raw) {
    slots_[{list, index}] = std::move(raw);
    return *this;
}

Sbk1Writer& Sbk1Writer::trailer(std::size_t list, Bytes raw) {
    trailers_[list] = std::move(raw);
    return *this;
}

// Packs a slot into the name field, six shared bytes at 24 and, in a full-size record, a comment
// in the last 512 bytes. Values are masked to their width and not checked: bank 33 becomes 1.
Bytes Sbk1Writer::encode_slot(const Sbk1Slot& slot, std::size_t record_size) {
    Bytes record(record_size, 0);
    place(record, 0, pcg_name_field(slot.name));
    // Six bits, two's complement: -12 becomes 52, binary 110100. The high half, 6, goes to the top
    // of the bank byte and the low half, 4, to the top of the keyboard track byte.
    const int t = slot.transpose & 63;
    // The font is split as well: font 5 leaves 1 in the top two bits of the first byte and its
    // third bit in bit 4 of the last.
    Bytes fields{
        static_cast<std::uint8_t>((slot.type & 3) | ((slot.color & 15) << 2) | ((slot.font & 3) << 6)),
        static_cast<std::uint8_t>((slot.bank & 0x1F) | (((t >> 3) & 7) << 5)),
        static_cast<std::uint8_t>(slot.patch & 0xFF),
        static_cast<std::uint8_t>(slot.hold_time & 0xFF),
        static_cast<std::uint8_t>(slot.volume & 0xFF),
        static_cast<std::uint8_t>((slot.keyboard_track & 15) | (((slot.font >> 2) & 1) << 4) | ((t & 7) << 5)),
    };
    place(record, 24, fields);
    // The 543-byte record has one byte more than the 542-byte one, at 30: seven bits of dynamics,
    // and the top bit for on.
    if (record_size >= 543) {
        place(record, 30, Bytes{static_cast<std::uint8_t>((slot.dynamics & 127) | (slot.dynamics_on ? 128 : 0))});
    }
    // So 542 puts the comment at 30, right after the packed bytes, and 543 at 31, after the
    // dynamics.
    const std::size_t comment_at = record_size > 512 ? record_size - 512 : 0;
    // One byte short of the 512, so a full comment still ends in a zero.
    const std::size_t kept = std::min<std::size_t>(slot.comment.size(), 511);
    place(record, comment_at, Bytes(slot.comment.begin(), slot.comment.begin() + static_cast<std::ptrdiff_t>(kept)));
    return record;
}

Sdb1Slot sdb1_copy_of(const Sbk1Slot& slot) {
    // 30 bytes are the name and the six packed bytes; the first four of those, up to the hold
    // time, are what SDB1 keeps as its reference. Going through encode_slot keeps the two chunks
    // in step when the packing changes.
    const Bytes record = Sbk1Writer::encode_slot(slot, 30);
    Sdb1Slot copy{.name = slot.name};
    std::copy(record.begin() + 24, record.begin() + 28, copy.reference.begin());
    return copy;
}

// A list takes 24 name bytes, 128 slots and a 16-byte trailer, 69416 bytes with 542-byte slots.
// The trailer is padded or cut to 16.
Bytes Sbk1Writer::payload(const PcgFixture&) const {
    // Unset slots are written as an encoded default Sbk1Slot, so they carry whatever defaults that
    // type sets.
    const Bytes empty = encode_slot(Sbk1Slot{}, record_size_);
    Bytes out;
    out.reserve(12 + list_count_ * list_size());
    put_u32_be(out, declared_count_.value_or(static_cast<std::uint32_t>(list_count_)));
    put_u32_be(out, declared_size_.value_or(static_cast<std::uint32_t>(list_size())));
    out.insert(out.end(), 4, 0);
    for (std::size_t list = 0; list < list_count_; ++list) {
        auto name = list_names_.find(list);
        append(out, pcg_name_field(name == list_names_.end() ? std::string() : name->second));
        for (std::size_t k = 0; k < 128; ++k) {
            auto slot = slots_.find({list, k});
            if (slot == slots_.end()) append(out, empty);
            else append(out, sized(slot->second, record_size_));
        }
        auto trailer = trailers_.find(list);
        append(out, sized(trailer == trailers_.end() ? Bytes{} : trailer->second, 16));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

Sdb1Writer::Sdb1Writer(std::size_t list_count, std::size_t list_size)
    : PcgChunkOptions("SDB1", ""), list_count_(list_count), list_size_(list_size) {}

Sdb1Writer& Sdb1Writer::list_name(std::size_t list, std::string name) {
    list_names_[list] = std::move(name);
    return *this;
}

Sdb1Writer& Sdb1Writer::slot(std::size_t list, std::size_t index, Sdb1Slot slot) {
    slots_[{list, index}] = std::move(slot);
    return *this;
}

// Unlike SBK1, this has no four zero bytes after the two header words, the name sits four bytes
// into its list, and unset slots stay zero.
Bytes Sdb1Writer::payload(const PcgFixture&) const {
    Bytes out;
    out.reserve(8 + list_count_ * list_size_ + trailing_);
    put_u32_be(out, declared_count_.value_or(static_cast<std::uint32_t>(list_count_)));
    put_u32_be(out, declared_size_.value_or(static_cast<std::uint32_t>(list_size_)));
    for (std::size_t list = 0; list < list_count_; ++list) {
        // Built at 3612 bytes or more and cut afterwards, so a smaller list size gives the front
        // part of the normal layout and a larger one zeros behind it.
        Bytes record(std::max(list_size_, SDB1_CANONICAL_LIST), 0);
        if (auto name = list_names_.find(list); name != list_names_.end()) place(record, 4, pcg_name_field(name->second));
        for (std::size_t k = 0; k < 128; ++k) {
            auto slot = slots_.find({list, k});
            if (slot == slots_.end()) continue;
            const std::size_t at = 28 + k * SDB1_SLOT;
            place(record, at, Bytes(slot->second.reference.begin(), slot->second.reference.end()));
            place(record, at + 4, pcg_name_field(slot->second.name));
        }
        record.resize(list_size_);
        append(out, record);
    }
    out.insert(out.end(), trailing_, 0);
    return out;
}

// ---------------------------------------------------------------------------------------------

PcgFixture::PcgFixture(PcgModel model) : model_(model) {
    // The header comes to 16 bytes: KORG, four that tell the model, eight zeros.
    header_ = {'K', 'O', 'R', 'G'};
    const Bytes model_bytes = model == PcgModel::Duderu ? Bytes{0x68, 0x00, 0x02, 0x02} : Bytes{0xDD, 0x00, 0x02, 0x04};
    append(header_, model_bytes);
    header_.insert(header_.end(), 8, 0);
}

// Byte 7 is the last of the four model bytes, 2 for Duderu and 4 for the other model until set
// here. A header given before this call must reach that far.
PcgFixture& PcgFixture::format_version(std::uint8_t version) {
    header_[7] = version;
    return *this;
}

PcgFixture& PcgFixture::header(Bytes sixteen_bytes) {
    header_ = std::move(sixteen_bytes);
    return *this;
}

// Changes the header alone; record sizes and DIV1 still follow the model the fixture was made
// with.
PcgFixture& PcgFixture::oasys_header() {
    header_ = {'K', 'O', 'R', 'G', 0x70, 0x00, 0x00, 0x00};
    header_.insert(header_.end(), 8, 0);
    return *this;
}

// Given words replace the computed ones entirely, their count included.
PcgFixture& PcgFixture::div1_words(std::vector<std::uint32_t> words) {
    div1_words_ = std::move(words);
    return *this;
}

PcgFixture& PcgFixture::index_chunks() {
    const Bytes ini2 = pcg_ini2_payload({
        {"PBK1", 128, 0x0001'0203, "USER-A"},
        {"PRG1", 6, 4960, "Programs"},
        {"USER", 0, 0, "USER-A"},
        {"MBK1", 128, 4960, "EXi Bank"},
        {"CBK1", 128, 7810, "Combis"},
    });
    return index_chunks(ini2, pcg_ini1_payload({"PBK1 INT-A", "MBK1 USER-A", "CBK1 USER-B"}));
}

// build writes INI2 before INI1, right behind DIV1, wherever in the chain this was called.
PcgFixture& PcgFixture::index_chunks(Bytes ini2_payload, Bytes ini1_payload) {
    index_chunks_ = std::make_pair(std::move(ini2_payload), std::move(ini1_payload));
    return *this;
}

PcgFixture& PcgFixture::without_div1() {
    with_div1_ = false;
    return *this;
}

// Bytes after the end of PCG1, not counted in its length.
PcgFixture& PcgFixture::tail(Bytes bytes) {
    tail_ = std::move(bytes);
    return *this;
}

// The writer lives on the heap and the fixture owns it, so the returned reference stays good while
// more writers are added, but not after the fixture is gone.
template <typename Writer, typename... Args>
Writer& PcgFixture::add(Args&&... args) {
    auto writer = std::make_unique<Writer>(std::forward<Args>(args)...);
    Writer& ref = *writer;
    writers_.push_back(std::move(writer));
    return ref;
}

PcgBankWriter& PcgFixture::program_bank(PcgIdentity identity) {
    return bank("PBK1", "PRG1", "Program", sizes().program, 128, identity);
}

// Same container and kind as program_bank, so both sorts share one PRG1 and one run of positions:
// an MBK1 added after six PBK1 has position 6.
PcgBankWriter& PcgFixture::exi_program_bank(PcgIdentity identity) {
    return bank("MBK1", "PRG1", "Program", sizes().program, 128, identity);
}

PcgBankWriter& PcgFixture::combination_bank(PcgIdentity identity) {
    return bank("CBK1", "CMB1", "Combination", sizes().combination, 128, identity);
}

PcgBankWriter& PcgFixture::drum_kit_bank(PcgIdentity identity) {
    return bank("DBK1", "DKT1", "DrumKit", sizes().drum_kit, 16, identity);
}

PcgBankWriter& PcgFixture::wave_sequence_bank(PcgIdentity identity) {
    return bank("WBK1", "WSQ1", "WaveSequence", sizes().wave_sequence, 32, identity);
}

// `kind` decides the position, the default identity and the bank bits in DIV1; `tag` decides
// whether there is a checksum.
PcgBankWriter& PcgFixture::bank(std::string tag, std::string container, std::string kind, std::size_t object_size,
                              std::size_t count, PcgIdentity identity) {
    return add<PcgBankWriter>(std::move(tag), std::move(container), std::move(kind), object_size, count, identity);
}

Sbk1Writer& PcgFixture::sbk1(std::size_t list_count) {
    return add<Sbk1Writer>(sizes().sbk1_slot_record, list_count);
}

Sdb1Writer& PcgFixture::sdb1(std::size_t list_count) {
    return add<Sdb1Writer>(list_count, SDB1_CANONICAL_LIST);
}

PcgRawChunk& PcgFixture::chunk(std::string tag, Bytes payload) {
    return add<PcgRawChunk>(std::move(tag), std::move(payload));
}

// The place among banks of the same kind, in the order they were added, counted afresh at each
// call. Putting another bank in front therefore changes the default identity of those behind it.
std::size_t PcgFixture::position_of(const PcgBankWriter& bank) const {
    std::size_t position = 0;
    for (const auto& writer : writers_) {
        if (writer.get() == &bank) return position;
        const auto* other = dynamic_cast<const PcgBankWriter*>(writer.get());
        if (other && other->kind() == bank.kind()) ++position;
    }
    return position;
}

// A chunk inside a container does not count: a Program bank makes this true for PRG1 and not for
// PBK1.
bool PcgFixture::holds_top_level(std::string_view tag) const {
    return std::any_of(writers_.begin(), writers_.end(), [&](const auto& writer) {
        return writer->container() == tag || (writer->container().empty() && writer->tag() == tag);
    });
}

// Works out which banks DIV1 announces from the writers themselves, so the chunk agrees with the
// file unless words were given.
std::vector<std::uint32_t> PcgFixture::div1() const {
    if (div1_words_) return *div1_words_;
    const Div1Layout& layout = div1_layout(model_);
    std::vector<std::uint32_t> words(sizes().div1_payload / 4, 0);
    // Bits are numbered within the high half of the word, so `bit` must stay below 16: bit 0 is
    // 0x10000.
    auto mark = [&](std::size_t word, std::size_t bit) { words[word] |= std::uint32_t{1} << (bit + 16); };

    bool any_combination = false;
    bool last_combination = false;
    std::size_t kit_banks = 0;
    std::size_t wsq_banks = 0;
    for (const auto& writer : writers_) {
        const auto* bank = dynamic_cast<const PcgBankWriter*>(writer.get());
        if (!bank) continue;
        const std::size_t position = position_of(*bank);
        // Kits and wave sequences are marked by order alone, their identity ignored. Past 16 a
        // bank gets no bit, as the half word is full.
        if (bank->kind() == "DrumKit" && kit_banks < 16) mark(layout.kit_banks_word, kit_banks++);
        if (bank->kind() == "WaveSequence" && wsq_banks < 16) mark(layout.wsq_banks_word, wsq_banks++);
        if (bank->kind() != "Program" && bank->kind() != "Combination") continue;
        auto id = device_id_of(bank->kind(), bank->resolved_identity(position), position);
        if (!id) continue;
        if (bank->kind() == "Combination") {
            any_combination = true;
            if (*id == 13) last_combination = true;
            // An id outside 0 to 13 sets no bit, though the bank still counts as a Combination
            // bank for the tail word.
            if (*id >= 0 && *id <= 13) mark(layout.combination_word, static_cast<std::size_t>(*id));
            continue;
        }
        std::int64_t index = -1;
        // Closes the gap in the device numbers: 0 to 5 stay, 17 to 50 become 6 to 39, and the
        // numbers between have no bit.
        if (*id >= 0 && *id <= 5) index = *id;
        if (*id >= 17 && *id <= 50) index = *id - 11;
        if (index < 0) continue;
        // 20 banks to a group, 16 bits in its first word and 4 in its second. Bank 30 is index 19,
        // so group 0, word 2, bit 3; bank 31 is index 20 and opens group 1 at word 3, which a
        // one-group model leaves out.
        const auto group = static_cast<std::size_t>(index / 20);
        const auto in_group = static_cast<std::size_t>(index % 20);
        if (group >= layout.program_groups) continue;
        mark(1 + 2 * group + (in_group >= 16 ? 1 : 0), in_group % 16);
    }
    const bool tail_with = layout.tail_needs_last_bank ? last_combination : any_combination;
    words[layout.combination_tail_word] |= tail_with ? 15 : 14;
    words[layout.kit_tail_word] |= holds_top_level("DKT1") ? layout.kit_tail_with : layout.kit_tail_with - 1;
    words[layout.wsq_tail_word] |= holds_top_level("WSQ1") ? layout.wsq_tail_with : layout.wsq_tail_with - 1;
    if (layout.arp_banks_word && holds_top_level("ARP1")) mark(*layout.arp_banks_word, 0);
    std::uint32_t flags = 0;
    if (holds_top_level("GLB1")) flags |= 1;
    if (holds_top_level("SLS1")) flags |= std::uint32_t{1} << 16;
    if (layout.flags_mark_dpi1 && holds_top_level("DPI1")) flags |= std::uint32_t{1} << 24;
    words[layout.flags_word] |= flags;
    return words;
}

// Works in two passes: the writers are grouped into top-level entries, then these are written one
// after another. A container's length is known once its children are written, so zeros stand there
// at first and are filled in afterwards, in the bytes and in the list of places.
PcgImage PcgFixture::build() const {
    // Top-level entries in order of first mention: a leaf chunk or a container of leaves.
    struct Entry {
        std::string tag;
        const PcgChunkWriter* leaf = nullptr;
        std::vector<const PcgChunkWriter*> children;
    };
    std::vector<Entry> entries;
    for (const auto& writer : writers_) {
        if (writer->container().empty()) {
            entries.push_back({writer->tag(), writer.get(), {}});
            continue;
        }
        // A container takes in its banks wherever they were added, so PBK1, SBK1, PBK1 gives one
        // PRG1 with both banks, ahead of SBK1. Leaf entries are passed over: a raw chunk tagged
        // PRG1 takes in no children.
        auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const Entry& e) { return !e.leaf && e.tag == writer->container(); });
        if (found == entries.end()) {
            entries.push_back({writer->container(), nullptr, {}});
            // push_back may have moved the entries, so the iterator is taken anew.
            found = std::prev(entries.end());
        }
        found->children.push_back(writer.get());
    }

    PcgImage image;
    Bytes& out = image.bytes;
    append(out, header_);
    const std::size_t pcg1_at = out.size();
    out.insert(out.end(), {'P', 'C', 'G', '1', 0, 0, 0, 0, 0, 0, 0, 0});
    image.chunks.push_back({"PCG1", pcg1_at, 0, 0});

    auto add_leaf = [&](const std::string& tag, const Bytes& bytes, int depth) {
        ByteView view(bytes);
        // The place is noted before the bytes go in, so the offset is that of the tag. Its length
        // is read back from the header and thus repeats a false declared length.
        image.chunks.push_back({tag, out.size(), view.u32_be(4), depth});
        append(out, bytes);
    };
    if (with_div1_) {
        Bytes words;
        for (std::uint32_t word : div1()) put_u32_be(words, word);
        PcgRawChunk div1("DIV1", std::move(words));
        add_leaf("DIV1", div1.chunk_bytes(*this), 1);
    }
    if (index_chunks_) {
        add_leaf("INI2", PcgRawChunk("INI2", index_chunks_->first).chunk_bytes(*this), 1);
        add_leaf("INI1", PcgRawChunk("INI1", index_chunks_->second).chunk_bytes(*this), 1);
    }
    for (const Entry& entry : entries) {
        if (entry.leaf) {
            add_leaf(entry.tag, entry.leaf->chunk_bytes(*this), 1);
            continue;
        }
        const std::size_t container_at = out.size();
        // An index and not a reference, since add_leaf grows the list and may move it.
        const std::size_t place_index = image.chunks.size();
        image.chunks.push_back({entry.tag, container_at, 0, 1});
        out.insert(out.end(), entry.tag.begin(), entry.tag.end());
        out.insert(out.end(), 8, 0);
        for (const PcgChunkWriter* child : entry.children) add_leaf(child->tag(), child->chunk_bytes(*this), 2);
        // Measured from the bytes written, so a child with a false declared length does not upset
        // its container. One Duderu Program bank of 128 gives 12 + 8 + 128 * 4960 = 634900.
        const auto length = static_cast<std::uint32_t>(out.size() - container_at - CHUNK_HEADER);
        ByteWriter(out).u32_be(container_at + 4, length);
        image.chunks[place_index].length = length;
    }
    const auto pcg1_length = static_cast<std::uint32_t>(out.size() - pcg1_at - CHUNK_HEADER);
    ByteWriter(out).u32_be(pcg1_at + 4, pcg1_length);
    image.chunks.front().length = pcg1_length;
    append(out, tail_);
    return image;
}

// An entry is 64 bytes: the tag padded with spaces to four, two words, the 24-byte name, then
// zeros. Five entries make 4 + 320 = 324.
Bytes pcg_ini2_payload(const std::vector<PcgIni2Entry>& entries) {
    Bytes out;
    put_u32_be(out, static_cast<std::uint32_t>(entries.size()));
    for (const PcgIni2Entry& entry : entries) {
        Bytes one(entry.tag.begin(), entry.tag.end());
        one.resize(4, ' ');
        put_u32_be(one, entry.first);
        put_u32_be(one, entry.second);
        append(one, pcg_name_field(entry.name));
        append(out, sized(std::move(one), 64));
    }
    return out;
}

// Here the name comes first and then the entry's index, in 52 bytes: three names make 4 + 156 =
// 160.
Bytes pcg_ini1_payload(const std::vector<std::string>& names) {
    Bytes out;
    put_u32_be(out, static_cast<std::uint32_t>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        Bytes one = pcg_name_field(names[i]);
        put_u32_be(one, static_cast<std::uint32_t>(i));
        append(out, sized(std::move(one), 52));
    }
    return out;
}

// Creates missing folders and replaces a file already there. Throws when the stream could not be
// opened or reports a failed write; the path comes back for use in the same expression.
std::filesystem::path PcgFixture::write(const std::filesystem::path& path) const {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    const Bytes data = bytes();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!file) throw std::runtime_error("could not write " + path.string());
    return path;
}

// ---------------------------------------------------------------------------------------------
// Record contents

namespace {

// Offsets from the start of the record. osc1_zones and osc2_zones point at the bank field of zone
// 0, one byte after its kind byte.
struct ProgramLayout {
    std::size_t size, mode_at, osc1_zones, osc2_zones, exi_type_1, exi_type_2, drum_track_slot;
};

const ProgramLayout& program_layout(PcgModel model) {
    static const ProgramLayout duderu{4960, 2562, 2779, 3245, 2861, 3913, 2692};
    // Each number is 6 below Duderu's, the size too.
    static const ProgramLayout nautilus{4954, 2556, 2773, 3239, 2855, 3907, 2686};
    return model == PcgModel::Duderu ? duderu : nautilus;
}

// Writes `value` (little-endian bytes) as a bit window that starts at bit 4 of byte `at`.
void put_window(Bytes& record, std::size_t at, const Bytes& value) {
    // The window is half a byte off, so n bytes of value touch n + 1 of the record, and the outer
    // halves are kept for the neighbours. AB CD puts B in the high half of the first byte, DA in
    // the next and C in the low half of the last. The value must not be empty.
    record[at] = static_cast<std::uint8_t>((record[at] & 0x0F) | (value[0] << 4));
    for (std::size_t i = 1; i < value.size(); ++i)
        record[at + i] = static_cast<std::uint8_t>((value[i - 1] >> 4) | (value[i] << 4));
    std::size_t last = at + value.size();
    record[last] = static_cast<std::uint8_t>((record[last] & 0xF0) | (value.back() >> 4));
}

// The reverse of put_window; it reads one byte more than it returns.
Bytes get_window(const Bytes& record, std::size_t at, std::size_t bytes) {
    Bytes out(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>((record[at + i] >> 4) | (record[at + i + 1] << 4));
    return out;
}

}  // namespace

// 16 bytes: KORG, eight zeros, MS, and the code with its high byte first, unlike the zone numbers.
Bytes pcg_numbered_bank_field(std::uint16_t bank_code) {
    Bytes field{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S'};
    field.push_back(static_cast<std::uint8_t>(bank_code >> 8));
    field.push_back(static_cast<std::uint8_t>(bank_code));
    return field;
}

// The order of writing matters, since a later write wins where areas overlap. They do for a MOD-7
// in engine slot 1: its Duderu block at 2861 + 518 = 3379 begins within the zones of oscillator 2.
// Bytes 0 to 3 stay zero, the place of the bank writer's identity.
Bytes pcg_program_record(PcgModel model, const PcgProgramRecord& program) {
    const ProgramLayout& layout = program_layout(model);
    Bytes record(layout.size, 0);
    // The filler covers the record from byte 4 to the end, so it must come before the rest. With
    // seed 3, byte 4 gets 1 + 31 % 250 = 32; seed 0 leaves zeros.
    if (program.fill_seed != 0) {
        // 1..250, never "KORG" or an "MS" marker by chance.
        for (std::size_t i = 4; i < record.size(); ++i)
            record[i] = static_cast<std::uint8_t>(1 + (i * 7 + program.fill_seed) % 250);
    }
    place(record, 4, pcg_name_field(program.name));
    if (program.drum_track) {
        record[layout.drum_track_slot] = program.drum_track->first;
        record[layout.drum_track_slot + 1] = program.drum_track->second;
    }
    record[layout.mode_at] = program.mode_byte;
    record[layout.exi_type_1] = program.exi_type_1;
    record[layout.exi_type_2] = program.exi_type_2;
    for (const PcgHd1Zone& zone : program.hd1_zones) {
        // Zones are 22 bytes apart, counted from 0. Duderu's oscillator 2, zone 1 has p = 3245 +
        // 22 = 3267: kind at 3266, bank field 3267 to 3282, number at 3284 and 3285, low byte
        // first.
        std::size_t p = (zone.oscillator == 1 ? layout.osc1_zones : layout.osc2_zones) + 22 * static_cast<std::size_t>(zone.zone);
        record[p - 1] = zone.kind;
        place(record, p, sized(zone.bank_field, 16));
        // Byte p + 16 is passed over. In zone 3 of oscillator 1 it is the engine type set above:
        // 2779 + 66 + 16 = 2861.
        record[p + 17] = static_cast<std::uint8_t>(zone.number);
        record[p + 18] = static_cast<std::uint8_t>(zone.number >> 8);
    }
    for (const PcgExiZone& zone : program.exi_zones) {
        std::size_t type_at = zone.engine_slot == 1 ? layout.exi_type_1 : layout.exi_type_2;
        // Read from the record, so the types above have to be written first; the type decides
        // where the zone block lies.
        std::uint8_t type = record[type_at];
        if (type != 4 && type != 7) throw std::invalid_argument("EXi zones need an STR-1 (4) or MOD-7 (7) engine");
        std::size_t block = type_at + (type == 4 ? 592 : 518);
        std::uint8_t bit = static_cast<std::uint8_t>(1 << zone.zone);
        // The four low bits are the on switches of zones 0 to 3; the high half of this byte
        // already belongs to zone 0's bank field.
        record[block] = static_cast<std::uint8_t>(zone.on ? record[block] | bit : record[block] & ~bit);
        // Neighbouring windows meet in one byte: zone 0 ends in the low half of block + 16 and
        // zone 1 starts in its high half. put_window keeps the other half, so the zones can come
        // in any order.
        put_window(record, block + 16 * static_cast<std::size_t>(zone.zone), sized(zone.bank_field, 16));
        // Four 14-bit numbers lie end to end in the 64 bits after the bank fields, across byte
        // borders: zone 1 covers bits 14 to 27. So they are taken out together, one is replaced
        // and the rest goes back unchanged.
        Bytes numbers = get_window(record, block + 64, 8);
        std::uint64_t packed = 0;
        for (std::size_t i = 8; i-- > 0;) packed = (packed << 8) | numbers[i];
        unsigned shift = 14u * static_cast<unsigned>(zone.zone);
        // Numbers above 16383 lose their high bits here.
        packed = (packed & ~(std::uint64_t{0x3FFF} << shift)) | (std::uint64_t{zone.number & 0x3FFFu} << shift);
        for (std::size_t i = 0; i < 8; ++i) numbers[i] = static_cast<std::uint8_t>(packed >> (8 * i));
        put_window(record, block + 64, numbers);
    }
    return record;
}

// `array_offset` is where timbre 0 starts, and a timbre takes 64 bytes. The Program slot goes in
// low byte first, at an offset the timbre brings along; the caller keeps the block inside the
// record.
Bytes pcg_combination_record(PcgModel model, std::string_view name, const std::vector<PcgTimbre>& timbres,
                             std::size_t array_offset) {
    Bytes record(pcg_model_sizes(model).combination, 0);
    place(record, 4, pcg_name_field(name));
    for (const PcgTimbre& timbre : timbres) {
        std::size_t block = array_offset + 64 * static_cast<std::size_t>(timbre.index);
        record[block + 8] = timbre.bank_category;
        record[block + 9] = timbre.sub_bank;
        record[block + static_cast<std::size_t>(timbre.slot_offset)] = static_cast<std::uint8_t>(timbre.program_slot);
        record[block + static_cast<std::size_t>(timbre.slot_offset) + 1] = static_cast<std::uint8_t>(timbre.program_slot >> 8);
    }
    return record;
}

// Sets all 16 HD-1 zones to kind 1, playing number 0 of numbered bank 0. Filler, when asked for,
// shows in the bytes around them.
Bytes pcg_init_program_record(PcgModel model, std::uint8_t fill_seed) {
    PcgProgramRecord init{.name = "Init Program", .mode_byte = 0, .fill_seed = fill_seed};
    for (int oscillator = 1; oscillator <= 2; ++oscillator)
        for (int zone = 0; zone < 8; ++zone) init.hd1_zones.push_back({oscillator, zone, 1, pcg_numbered_bank_field(0), 0});
    Bytes record = pcg_program_record(model, init);
    record[program_layout(model).mode_at] = 0;
    return record;
}

// The record's size tells the model: 5640 bytes put the table at 2636, other sizes at 4806.
// Entries are 188 bytes apart, so index 1 of the former is at 2824. at() throws for an index
// beyond the record, where [] would write past it.
void pcg_put_timbre_entries(Bytes& record, const std::vector<PcgTimbreEntry>& entries) {
    const std::size_t table = record.size() == 5640 ? 2636 : 4806;
    for (const PcgTimbreEntry& entry : entries) {
        const std::size_t at = table + 188 * static_cast<std::size_t>(entry.index);
        record.at(at) = entry.program_slot;
        record.at(at + 1) = entry.bank_id;
        record.at(at + 2) = entry.mode;
    }
}

// 40 leading bytes and 64 steps of 34 make exactly 2216, so a step runs from 0 to 63; step 2
// starts at 108.
Bytes pcg_wave_sequence_record(std::string_view name, std::uint8_t end_step, const std::vector<PcgWaveStep>& steps) {
    Bytes record(2216, 0);
    place(record, 4, pcg_name_field(name));
    record[30] = end_step;
    for (const PcgWaveStep& step : steps) {
        const std::size_t at = 40 + 34 * static_cast<std::size_t>(step.step);
        place(record, at + 5, sized(step.field, 16));
        record[at + 22] = static_cast<std::uint8_t>(step.index_word);
        record[at + 23] = static_cast<std::uint8_t>(step.index_word >> 8);
    }
    return record;
}

// Bank and slot are padded with zeros, as in Prog 03-007; a text over 31 characters would be cut.
std::string numbered_name(const char* kind, int bank, int slot) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s %02d-%03d", kind, bank, slot);
    return buffer;
}

// add_numbered_set_lists relies on this order: the bank number in a name is the bank's position,
// which it turns into a device id.
void add_numbered_banks(PcgFixture& set) {
    for (int bank = 0; bank < NUMBERED_PROGRAM_BANKS; ++bank) {
        auto& programs = set.program_bank();
        for (int slot = 0; slot < 128; ++slot) programs.name(slot, numbered_name("Prog", bank, slot));
    }
    for (int bank = 0; bank < NUMBERED_COMBINATION_BANKS; ++bank) {
        auto& combis = set.combination_bank();
        for (int slot = 0; slot < 128; ++slot) combis.name(slot, numbered_name("Combi", bank, slot));
    }
}

// Gives SDB1 and SBK1 the same entries, by way of sdb1_copy_of. Lists go round the Program banks
// in turn, and even slots are set, 64 to a list, while odd ones stay unset. The names match
// Programs when add_numbered_banks has filled the same fixture.
void add_numbered_set_lists(PcgFixture& set) {
    auto& sdb1 = set.sdb1(128);
    auto& sbk1 = set.sbk1(128);
    for (int list = 0; list < 128; ++list) {
        sdb1.list_name(list, "List " + std::to_string(list));
        sbk1.list_name(list, "List " + std::to_string(list));
        const int bank = list % NUMBERED_PROGRAM_BANKS;
        for (int slot = 0; slot < 128; slot += 2) {
            // Each slot names its bank by the bank's device id, as the keyboard writes it (INT-A..F
            // are 0..5, USER-A..GG 17..30), so the lists read back unambiguously.
            const Sbk1Slot entry{.name = numbered_name("Prog", bank, slot),
                                 .bank = bank < 6 ? bank : bank + 11,
                                 .patch = slot,
                                 .comment = "Note " + std::to_string(slot)};
            sdb1.slot(list, slot, sdb1_copy_of(entry));
            sbk1.slot(list, slot, entry);
        }
    }
}

// Built once, at the first call, and handed out by reference; a test that alters bytes has to copy
// them.
const Bytes& large_duderu_pcg() {
    static const Bytes bytes = [] {
        PcgFixture set(PcgModel::Duderu);
        add_numbered_banks(set);
        add_numbered_set_lists(set);
        return set.bytes();
    }();
    return bytes;
}

// A key takes 300 bytes from 28 on and a layer 34 within it: key 2, layer 1 is at 28 + 600 + 34 =
// 662, with the field at 663 and the number at 680, low byte first.
Bytes pcg_drum_kit_record(std::string_view name, const std::vector<PcgKitLayer>& layers) {
    Bytes record(38424, 0);
    place(record, 4, pcg_name_field(name));
    for (const PcgKitLayer& layer : layers) {
        const std::size_t at = 4 + 24 + 300 * static_cast<std::size_t>(layer.key) + 34 * static_cast<std::size_t>(layer.layer);
        record[at] = layer.state;
        place(record, at + 1, sized(layer.field, 16));
        record[at + 18] = static_cast<std::uint8_t>(layer.number);
        record[at + 19] = static_cast<std::uint8_t>(layer.number >> 8);
    }
    return record;
}

// Laid out without the four identity bytes: the name is at 0 and the keys start at 24, where
// pcg_drum_kit_record has 4 and 28. So 24 + 128 * 300 fills the 38424 bytes exactly. A bank
// writer's shifted_record adds the four back.
Bytes pcg_init_drum_kit_record() {
    static constexpr std::uint8_t KEY_SETTINGS[28] = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0,
                                                      0, 1, 0, 0, 1, 0, 0, 0x40, 0, 0, 0, 0, 4, 0};
    Bytes record(38424, 0);
    place(record, 0, pcg_name_field("Init Drum Kit"));
    for (std::size_t key = 0; key < 128; ++key) {
        const std::size_t base = 24 + 300 * key;
        // The state byte of layer 0; the other seven layers keep 0.
        record[base] = 1;
        for (std::size_t layer = 0; layer < 8; ++layer) place(record, base + 34 * layer + 1, pcg_numbered_bank_field(0));
        // Eight layers of 34 end at 272, and these 28 bytes complete the key's 300.
        place(record, base + 272, Bytes(std::begin(KEY_SETTINGS), std::end(KEY_SETTINGS)));
    }
    return record;
}

// Counts a step from four bytes later than pcg_wave_sequence_record does, yet the bank field lands
// at the same place: 44 + 1 here, 40 + 5 there.
Bytes pcg_init_wave_sequence_record() {
    static constexpr std::uint8_t SETTINGS[16] = {1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0, 0, 0, 0, 0x80};
    static constexpr std::uint8_t STEP_SETTINGS[14] = {0x7F, 0, 0, 0, 0, 0, 0, 0x19, 0, 4, 1, 0, 0, 0};
    // Four bytes of room for the last step, which runs to 44 + 64 * 34 = 2220; the resize at the
    // end then cuts its last four settings bytes.
    Bytes record(2216 + 4, 0);
    place(record, 4, pcg_name_field("Init Wave Sequence"));
    place(record, 4 + 24, Bytes(std::begin(SETTINGS), std::end(SETTINGS)));
    for (std::size_t step = 0; step < 64; ++step) {
        const std::size_t at = 4 + 40 + 34 * step;
        place(record, at + 1, pcg_numbered_bank_field(0));
        record[at + 18] = 2;
        place(record, at + 20, Bytes(std::begin(STEP_SETTINGS), std::end(STEP_SETTINGS)));
    }
    record.resize(2216);
    return record;
}

// Dashes go out and two digits make a byte, so the 36 characters of a UUID give the 16 bytes of a
// bank field. An odd last digit is dropped, and std::stoi throws on a pair such as zz.
Bytes pcg_user_bank_field(std::string_view uuid) {
    std::string hex;
    for (char c : uuid)
        if (c != '-') hex.push_back(c);
    Bytes field;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        field.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return field;
}

// The reverse of the HD-1 loop in pcg_program_record, with the same offsets. The exact size is
// demanded because the two models' offsets lie 6 bytes apart, so a record of the other model would
// yield wrong zones without a sign.
PcgHd1Zone pcg_read_hd1_zone(PcgModel model, ByteView record, int oscillator, int zone) {
    const ProgramLayout& layout = program_layout(model);
    if (record.size() != layout.size) throw std::invalid_argument("not a whole Program record of this model");
    const std::size_t p = (oscillator == 1 ? layout.osc1_zones : layout.osc2_zones) + 22 * static_cast<std::size_t>(zone);
    PcgHd1Zone out{oscillator, zone, record.u8(p - 1), Bytes(record.begin() + p, record.begin() + p + 16), 0};
    out.number = static_cast<std::uint16_t>(record.u8(p + 17) | (record.u8(p + 18) << 8));
    return out;
}

// A set whose Set List "Gig" plays two General MIDI Programs (device banks 6 and 16) in SBK1 and
// SDB1 alike, beside Programs in user bank A: an export of it needs no samples.
std::string own_pad_set_pcg() {
    PcgFixture pcg(PcgModel::Nautilus);
    auto& programs = pcg.program_bank(PcgIdentity::user(0)).count(8);
    // Given as an object, so the bank writes its own identity over the first four bytes, which
    // pcg_program_record leaves zero.
    programs.object(0, pcg_program_record(PcgModel::Nautilus, {.name = "Own Pad"}));
    for (std::size_t slot = 1; slot < 8; ++slot) programs.object(slot, pcg_init_program_record(PcgModel::Nautilus));
    pcg.sbk1(1).list_name(0, "Mine");
    pcg.sdb1(1).list_name(0, "Mine");
    const Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

std::string gm_setlist_pcg(PcgModel model) {
    PcgFixture pcg(model);
    pcg.program_bank(PcgIdentity::user(0)).count(4).names({"Own Pad", "Own Lead", "Init Program", "Init Program"});
    pcg.combination_bank(PcgIdentity::internal(0)).count(2).names({"Init Combination", "Init Combination"});
    pcg.sbk1(1)
        .list_name(0, "Gig")
        .slot(0, 0, {.name = "GM Piano", .bank = 6, .patch = 0})
        .slot(0, 1, {.name = "GM Strings", .bank = 16, .patch = 48});
    // SDB1's four bytes follow encode_slot's packing: 1, 16, 48, 6 is type 1, bank 16 with no
    // transposition, patch 48 and hold time 6. Bank and patch have to match the SBK1 slots above.
    pcg.sdb1(1)
        .list_name(0, "Gig")
        .slot(0, 0, Sdb1Slot{"GM Piano", {1, 6, 0, 6}})
        .slot(0, 1, Sdb1Slot{"GM Strings", {1, 16, 48, 6}});
    return pcg.build().as_string();
}

// Bank field and number go to a single zone; its oscillator and place are the defaults of
// PcgHd1Zone.
Bytes pcg_program_playing(PcgModel model, const std::string& name, const Bytes& field, std::uint16_t number) {
    PcgProgramRecord record;
    record.name = name;
    PcgHd1Zone zone;
    zone.bank_field = field;
    zone.number = number;
    record.hd1_zones = {zone};
    return pcg_program_record(model, record);
}

// Drops the four identity bytes, leaving 38420 with the name at 0, as in pcg_init_drum_kit_record;
// a bank writer pads it to the full size.
Bytes pcg_kit_playing(const Bytes& field, std::uint16_t number) {
    PcgKitLayer layer;
    layer.field = field;
    layer.number = number;
    const Bytes slot = pcg_drum_kit_record("Kit", {layer});
    return Bytes(slot.begin() + 4, slot.end());
}

}  // namespace quorvex::testkit
