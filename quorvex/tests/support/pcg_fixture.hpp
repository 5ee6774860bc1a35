// pcg_fixture: writes DUDERU and NAUTILUS .PCG files for tests, benchmarks and fuzz seeds.
//
// A test describes a set in a few lines and gets its bytes: the 16-byte KORG header, the PCG1
// chunk with a DIV1 chunk that marks what the file holds, Program / Combination / Drum Kit /
// Wave Sequence banks (in PRG1, CMB1, DKT1, WSQ1) with named records and bank identity tags,
// SBK1 and SDB1 Set Lists with slots, any further chunk, and correct bank checksum bytes.
// Every chunk has the 12-byte header (tag, payload length, three zero bytes, checksum byte for
// the bank kinds) and ends at offset + 12 + length, where its next sibling starts.
//
//   PcgFixture set(PcgModel::Nautilus);
//   set.program_bank(PcgIdentity::user(0)).names({"Grand Piano", "Strings"});
//   set.sbk1(1).list_name(0, "Live").slot(0, 0, {.name = "Grand Piano", .bank = 17});
//   Bytes bytes = set.bytes();
//
// Hooks for broken files: declared lengths, counts and sizes that lie, cut payloads, wrong
// checksums, raw record bytes, raw chunks and raw headers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "utils/byte_view.hpp"

namespace quorvex::testkit {

enum class PcgModel { Duderu, Nautilus };

// Record sizes and fixed layout sizes of one keyboard.
struct PcgModelSizes {
    std::size_t program = 0;           // 4960 DUDERU, 4954 NAUTILUS
    std::size_t combination = 0;       // 7810 DUDERU, 5640 NAUTILUS
    std::size_t drum_kit = 38424;
    std::size_t wave_sequence = 2216;
    std::size_t sbk1_slot_record = 0;  // 542 DUDERU, 543 NAUTILUS
    std::size_t div1_payload = 0;      // 44 DUDERU, 60 NAUTILUS
};
const PcgModelSizes& pcg_model_sizes(PcgModel model);

// What a bank writes in the first 4 bytes of each record.
struct PcgIdentity {
    enum class Kind { ByPosition, Tag, NoTag };
    Kind kind = Kind::ByPosition;
    std::uint8_t group = 0;
    std::uint8_t index = 0;

    // Internal banks for the first positions of a kind (6 Program, 7 Combination), then user.
    static PcgIdentity by_position() { return {}; }
    static PcgIdentity internal(std::uint8_t index) { return {Kind::Tag, 0, index}; }
    static PcgIdentity user(std::uint8_t index) { return {Kind::Tag, 2, index}; }
    // Any group, also ones a reader rejects.
    static PcgIdentity tag(std::uint8_t group, std::uint8_t index) { return {Kind::Tag, group, index}; }
    // 00 01 00 00: a lead that does not read as an identity, so the reader falls back to position.
    static PcgIdentity none() { return {Kind::NoTag, 1, 0}; }
};

// Where one chunk landed in the built file.
struct PcgChunkPlace {
    std::string tag;
    std::size_t offset = 0;      // the tag's offset
    std::uint32_t length = 0;    // the length field as written
    int depth = 0;               // 0 for PCG1
    std::size_t payload_offset() const { return offset + 12; }
};

struct PcgImage {
    Bytes bytes;
    std::vector<PcgChunkPlace> chunks;  // in file order

    // The nth chunk with that tag; throws when there is none.
    const PcgChunkPlace& find(std::string_view tag, std::size_t nth = 0) const;
    std::string as_string() const { return std::string(bytes.begin(), bytes.end()); }
};

class PcgFixture;

// Base of every chunk the fixture writes.
class PcgChunkWriter {
public:
    PcgChunkWriter(std::string tag, std::string container) : tag_(std::move(tag)), container_(std::move(container)) {}
    virtual ~PcgChunkWriter() = default;
    const std::string& tag() const { return tag_; }
    const std::string& container() const { return container_; }

    // The payload as the chunk writes it (before cuts and lies).
    virtual Bytes payload(const PcgFixture& fixture) const = 0;
    // The whole chunk: header, payload, checksum.
    Bytes chunk_bytes(const PcgFixture& fixture) const;

protected:
    std::string tag_;
    std::string container_;
    std::optional<std::uint32_t> declared_length_;
    std::size_t cut_bytes_ = 0;
    bool wrong_checksum_ = false;
};

// The options every chunk kind shares, returning the concrete kind for chaining.
template <typename Self>
class PcgChunkOptions : public PcgChunkWriter {
public:
    using PcgChunkWriter::PcgChunkWriter;
    // Puts the chunk inside a top-level container of that tag ("" = directly in PCG1).
    Self& in(std::string container) { container_ = std::move(container); return self(); }
    // Writes this length field instead of the payload's size.
    Self& declared_length(std::uint32_t length) { declared_length_ = length; return self(); }
    // Drops the payload's last bytes (the length field follows the shorter payload).
    Self& cut(std::size_t bytes) { cut_bytes_ = bytes; return self(); }
    // Writes the checksum byte plus one.
    Self& wrong_checksum() { wrong_checksum_ = true; return self(); }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

// A Program, Combination, Drum Kit or Wave Sequence bank: count (4), object size (4), records,
// then `trailing` bytes (4 by default, so the length is 12 + count * size, the full-bank form).
class PcgBankWriter final : public PcgChunkOptions<PcgBankWriter> {
public:
    PcgBankWriter(std::string tag, std::string container, std::string kind, std::size_t object_size,
                std::size_t count, PcgIdentity identity);

    PcgBankWriter& name(std::size_t index, std::string text);
    PcgBankWriter& names(const std::vector<std::string>& texts, std::size_t first = 0);
    // Exact record bytes (cut or zero-filled to the object size); no identity or name is stamped.
    PcgBankWriter& record(std::size_t index, Bytes raw);
    // Record bytes (cut or zero-filled to the object size) with the bank's identity tag written
    // over their first four bytes, as a real record of the bank carries it.
    PcgBankWriter& object(std::size_t index, Bytes raw);
    // A Drum Kit record (cut or zero-filled to the object size) as the DKT1 banks hold them: the
    // records follow the bank's identity tag back to back, so this one starts 4 bytes into slot
    // `index` and its last 4 bytes fill the first 4 of the next slot (or the bank's trailing
    // bytes). Written over whatever the slots hold otherwise.
    PcgBankWriter& shifted_record(std::size_t index, Bytes record);
    PcgBankWriter& identity(PcgIdentity identity) { identity_ = identity; return *this; }
    PcgBankWriter& count(std::size_t records) { count_ = records; return *this; }
    PcgBankWriter& object_size(std::size_t bytes) { object_size_ = bytes; return *this; }
    PcgBankWriter& declared_count(std::uint32_t value) { declared_count_ = value; return *this; }
    PcgBankWriter& declared_object_size(std::uint32_t value) { declared_object_size_ = value; return *this; }
    PcgBankWriter& trailing(std::size_t bytes) { trailing_ = bytes; return *this; }

    const std::string& kind() const { return kind_; }  // "Program", "Combination", "DrumKit", "WaveSequence"
    std::size_t object_size() const { return object_size_; }
    std::size_t count() const { return count_; }
    // The identity written, with by-position resolved against this bank's position of its kind.
    PcgIdentity resolved_identity(std::size_t position) const;
    Bytes payload(const PcgFixture& fixture) const override;

private:
    std::string kind_;
    std::size_t object_size_;
    std::size_t count_;
    PcgIdentity identity_;
    std::map<std::size_t, std::string> names_;
    std::map<std::size_t, Bytes> records_;
    std::map<std::size_t, Bytes> objects_;
    std::map<std::size_t, Bytes> shifted_;
    std::optional<std::uint32_t> declared_count_;
    std::optional<std::uint32_t> declared_object_size_;
    std::size_t trailing_ = 4;
};

// One SBK1 slot as the keyboard stores it; defaults are the empty slot.
struct Sbk1Slot {
    std::string name{};
    int type = 1;            // 0 Combination, 1 Program, 2 Song
    int color = 0;           // 0..15
    int font = 0;            // 0..7
    int bank = 0;            // 0..31
    int transpose = 0;       // -32..31
    int patch = 0;           // whole byte
    int hold_time = 6;
    int volume = 127;
    int keyboard_track = 0;  // 0..15
    int dynamics = 0;        // 543-byte records only
    bool dynamics_on = false;
    std::string comment{};   // at most 511 bytes kept
};

// SBK1 Set List bank: count, list size, 4 unread bytes, then the Set Lists (24-byte name,
// 128 slot records, 16-byte settings trailer each).
class Sbk1Writer final : public PcgChunkOptions<Sbk1Writer> {
public:
    Sbk1Writer(std::size_t record_size, std::size_t list_count);

    Sbk1Writer& record_size(std::size_t bytes) { record_size_ = bytes; return *this; }
    Sbk1Writer& list_count(std::size_t lists) { list_count_ = lists; return *this; }
    Sbk1Writer& list_name(std::size_t list, std::string name);
    Sbk1Writer& slot(std::size_t list, std::size_t index, Sbk1Slot slot);
    Sbk1Writer& slot_record(std::size_t list, std::size_t index, Bytes raw);
    Sbk1Writer& trailer(std::size_t list, Bytes raw);
    Sbk1Writer& declared_list_count(std::uint32_t value) { declared_count_ = value; return *this; }
    Sbk1Writer& declared_list_size(std::uint32_t value) { declared_size_ = value; return *this; }

    std::size_t record_size() const { return record_size_; }
    std::size_t list_size() const { return 24 + 128 * record_size_ + 16; }
    // The slot record bytes the writer makes for `slot` at this record size.
    static Bytes encode_slot(const Sbk1Slot& slot, std::size_t record_size);
    Bytes payload(const PcgFixture& fixture) const override;

private:
    std::size_t record_size_;
    std::size_t list_count_;
    std::map<std::size_t, std::string> list_names_;
    std::map<std::pair<std::size_t, std::size_t>, Bytes> slots_;
    std::map<std::size_t, Bytes> trailers_;
    std::optional<std::uint32_t> declared_count_;
    std::optional<std::uint32_t> declared_size_;
};

// One SDB1 slot: four reference bytes and a name.
struct Sdb1Slot {
    std::string name{};
    std::array<std::uint8_t, 4> reference{};
};

// The SDB1 copy the keyboard keeps of an SBK1 slot: its name and its record's bytes 24..27.
Sdb1Slot sdb1_copy_of(const Sbk1Slot& slot);

// SDB1 Set List database: count, list size, the Set Lists (4 unread bytes, 24-byte name,
// 128 slots of 28 bytes, then any rest of the list size), then `trailing` bytes (4).
class Sdb1Writer final : public PcgChunkOptions<Sdb1Writer> {
public:
    Sdb1Writer(std::size_t list_count, std::size_t list_size);

    Sdb1Writer& list_count(std::size_t lists) { list_count_ = lists; return *this; }
    Sdb1Writer& list_size(std::size_t bytes) { list_size_ = bytes; return *this; }
    Sdb1Writer& list_name(std::size_t list, std::string name);
    Sdb1Writer& slot(std::size_t list, std::size_t index, Sdb1Slot slot);
    Sdb1Writer& declared_list_count(std::uint32_t value) { declared_count_ = value; return *this; }
    Sdb1Writer& declared_list_size(std::uint32_t value) { declared_size_ = value; return *this; }
    Sdb1Writer& trailing(std::size_t bytes) { trailing_ = bytes; return *this; }

    Bytes payload(const PcgFixture& fixture) const override;

private:
    std::size_t list_count_;
    std::size_t list_size_;
    std::map<std::size_t, std::string> list_names_;
    std::map<std::pair<std::size_t, std::size_t>, Sdb1Slot> slots_;
    std::optional<std::uint32_t> declared_count_;
    std::optional<std::uint32_t> declared_size_;
    std::size_t trailing_ = 4;
};

// Any other chunk, payload given whole (GLB1, DPI1, ARP1, SLS1, ...).
class PcgRawChunk final : public PcgChunkOptions<PcgRawChunk> {
public:
    PcgRawChunk(std::string tag, Bytes payload) : PcgChunkOptions(std::move(tag), ""), payload_(std::move(payload)) {}
    Bytes payload(const PcgFixture&) const override { return payload_; }

private:
    Bytes payload_;
};

class PcgFixture {
public:
    explicit PcgFixture(PcgModel model = PcgModel::Nautilus);
    PcgFixture(const PcgFixture&) = delete;
    PcgFixture& operator=(const PcgFixture&) = delete;

    PcgModel model() const { return model_; }
    const PcgModelSizes& sizes() const { return pcg_model_sizes(model_); }

    // Header: "KORG", the model bytes (68 00 02 02 or DD 00 02 04), eight zero bytes.
    PcgFixture& format_version(std::uint8_t version);   // byte 7
    PcgFixture& header(Bytes sixteen_bytes);             // the whole header, as given
    // The header a Korg OASYS writes: "KORG", model byte 0x70, then zero bytes. The chunks keep
    // the fixture's model sizes.
    PcgFixture& oasys_header();
    // DIV1 is written first inside PCG1 with words derived from the content; these replace it.
    PcgFixture& div1_words(std::vector<std::uint32_t> words);
    PcgFixture& without_div1();
    // The DUDERU index chunks INI2 and INI1, written right after DIV1 whenever they are asked for.
    // Without arguments: INI2 entries naming PRG1, PBK1, MBK1 and CBK1 (the PBK1 entry laid out so
    // that a plain byte search takes it for a PBK1 chunk) and INI1 entries naming banks.
    PcgFixture& index_chunks();
    PcgFixture& index_chunks(Bytes ini2_payload, Bytes ini1_payload);
    // Bytes appended after PCG1 (outside every chunk).
    PcgFixture& tail(Bytes bytes);

    // Banks in the order added; each kind numbered by position for PcgIdentity::by_position().
    PcgBankWriter& program_bank(PcgIdentity identity = {});        // PBK1 in PRG1, 128 records
    PcgBankWriter& exi_program_bank(PcgIdentity identity = {});    // MBK1 in PRG1, 128 records
    PcgBankWriter& combination_bank(PcgIdentity identity = {});    // CBK1 in CMB1, 128 records
    PcgBankWriter& drum_kit_bank(PcgIdentity identity = {});       // DBK1 in DKT1, 16 records
    PcgBankWriter& wave_sequence_bank(PcgIdentity identity = {});  // WBK1 in WSQ1, 32 records
    PcgBankWriter& bank(std::string tag, std::string container, std::string kind, std::size_t object_size,
                      std::size_t count, PcgIdentity identity = {});
    // Set Lists directly in PCG1 unless moved with in(); record size from the model.
    Sbk1Writer& sbk1(std::size_t list_count = 128);
    Sdb1Writer& sdb1(std::size_t list_count = 128);
    PcgRawChunk& chunk(std::string tag, Bytes payload);

    // Position of a bank among the banks of its kind (Program counts PBK1 and MBK1).
    std::size_t position_of(const PcgBankWriter& bank) const;
    // The DIV1 words as written.
    std::vector<std::uint32_t> div1() const;

    PcgImage build() const;
    Bytes bytes() const { return build().bytes; }
    // Writes the file (creating folders) and returns its path.
    std::filesystem::path write(const std::filesystem::path& path) const;

private:
    template <typename Writer, typename... Args>
    Writer& add(Args&&... args);
    bool holds_top_level(std::string_view tag) const;

    PcgModel model_;
    Bytes header_;
    std::optional<std::vector<std::uint32_t>> div1_words_;
    bool with_div1_ = true;
    std::optional<std::pair<Bytes, Bytes>> index_chunks_;
    Bytes tail_;
    std::vector<std::unique_ptr<PcgChunkWriter>> writers_;
};

// One entry of an INI2 index chunk: a chunk tag, two words, a 24-byte name, zeros to 64 bytes.
struct PcgIni2Entry {
    std::string tag;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::string name{};
};
// INI2 payload: the entry count, then the 64-byte entries.
Bytes pcg_ini2_payload(const std::vector<PcgIni2Entry>& entries);
// INI1 payload: the entry count, then 52-byte entries (a 24-byte name, its number, zeros).
Bytes pcg_ini1_payload(const std::vector<std::string>& names);

// "Prog 07-012": an object name numbered by bank and slot, as the speed-run sets name them.
std::string numbered_name(const char* kind, int bank, int slot);
// Every Program bank a DUDERU holds (INT-A..F, USER-A..GG) and 8 of its Combination banks, full,
// their objects numbered by bank position and slot.
inline constexpr int NUMBERED_PROGRAM_BANKS = 20;
inline constexpr int NUMBERED_COMBINATION_BANKS = 8;
void add_numbered_banks(PcgFixture& set);
// 128 Set Lists in SDB1 and SBK1 ("List n"), every other slot playing a numbered Program of those
// banks, with a note.
void add_numbered_set_lists(PcgFixture& set);

// A ~30 MB DUDERU set for speed runs: the numbered banks, a full SDB1 and a full SBK1 Set List
// bank, every object and every other slot named. Built once per process.
const Bytes& large_duderu_pcg();

// The bank checksum: the payload's bytes summed modulo 256.
std::uint8_t pcg_bank_checksum(ByteView payload);
// Whether the chunk kind carries a checksum byte (PBK1 MBK1 CBK1 SBK1 GLB1 WBK1 DBK1).
bool pcg_tag_has_checksum(std::string_view tag);
// A 24-byte name field: the text's bytes cut to 24 and padded with zero bytes.
Bytes pcg_name_field(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Record contents: the parts of Program and Combination records that the multisample, EXi and
// timbre code reads, laid out by this kit on its own so tests do not check the code against
// itself.

// The 16-byte bank field of a numbered multisample bank: "KORG", 8 zero bytes, "MS", code BE16.
Bytes pcg_numbered_bank_field(std::uint16_t bank_code);

// One HD-1 oscillator zone entry (8 per oscillator, 22 bytes apart).
struct PcgHd1Zone {
    int oscillator = 1;      // 1 or 2
    int zone = 0;            // 0..7
    std::uint8_t kind = 1;   // 1 multisample, 2 wave sequence
    Bytes bank_field;        // 16 bytes
    std::uint16_t number = 0;
};

// One PCM zone of an STR-1 or MOD-7 EXi engine (4 per engine).
struct PcgExiZone {
    int engine_slot = 1;     // EXi slot 1 or 2; its engine type byte must be 4 or 7
    int zone = 0;            // 0..3
    Bytes bank_field;        // 16 bytes
    std::uint16_t number = 0;  // 14 bits kept
    bool on = true;
};

struct PcgProgramRecord {
    std::string name;
    std::uint8_t mode_byte = 0;    // oscillator mode in bits 0..2 (3 = EXi)
    std::uint8_t exi_type_1 = 0;   // engine type bytes of EXi slot 1 and 2
    std::uint8_t exi_type_2 = 0;
    std::vector<PcgHd1Zone> hd1_zones;
    std::vector<PcgExiZone> exi_zones;
    // Drum Track Program: (slot byte, bank byte).
    std::optional<std::pair<std::uint8_t, std::uint8_t>> drum_track;
    // Fills every byte not set above with a non-zero pattern first (0 = leave zeros), so that a
    // diff of a rewritten record shows any byte that moved.
    std::uint8_t fill_seed = 0;
};
// A whole Program record of the model's size (4,960 DUDERU, 4,954 NAUTILUS), identity left 0.
Bytes pcg_program_record(PcgModel model, const PcgProgramRecord& program);

// An empty HD-1 Init Program as a keyboard saves it: name "Init Program", kind byte 1 and the
// empty Korg field ("KORG", 8 zeros, "MS", 00 00) with number 0 in all 16 zones, every other
// byte filled from `fill_seed` (0 leaves zeros).
Bytes pcg_init_program_record(PcgModel model, std::uint8_t fill_seed = 0);

// One entry of a Combination's timbre Program table (188 bytes apart from 4,806 DUDERU, 2,636
// NAUTILUS): Program slot, device bank id, mode byte (status << 5 | channel).
struct PcgTimbreEntry {
    int index = 0;  // 0..15
    std::uint8_t program_slot = 0;
    std::uint8_t bank_id = 0;
    std::uint8_t mode = 0x30;  // INT on the global channel
};
// Writes the entries into a whole Combination record (the table start follows its size).
void pcg_put_timbre_entries(Bytes& record, const std::vector<PcgTimbreEntry>& entries);

// One step of a Wave Sequence record (34 bytes apart from byte 40).
struct PcgWaveStep {
    int step = 0;       // 0..63
    Bytes field;        // 16 bytes at step + 5
    std::uint16_t index_word = 0;  // at step + 22, little-endian
};
// A 2,216-byte Wave Sequence record: name at 4, end step at 30, the steps.
Bytes pcg_wave_sequence_record(std::string_view name, std::uint8_t end_step, const std::vector<PcgWaveStep>& steps);

// One sample layer of a Drum Kit record (keys of 300 bytes from record byte 24, 8 layers of 34
// bytes each).
struct PcgKitLayer {
    int key = 0;              // 0..127
    int layer = 0;            // 0..7
    std::uint8_t state = 1;   // 1: the layer plays a sample
    Bytes field;              // 16 bytes at layer + 1
    std::uint16_t number = 0; // sample number at layer + 18, little-endian
};
// A Drum Kit as its 38,424-byte bank slot holds it: the 4-byte lead, then the record (name at its
// start, the key table from its byte 24).
Bytes pcg_drum_kit_record(std::string_view name, const std::vector<PcgKitLayer>& layers);
// A named Program whose one oscillator zone plays `number` of the sample bank `field`.
Bytes pcg_program_playing(PcgModel model, const std::string& name, const Bytes& field, std::uint16_t number);
// A Drum Kit "Kit" whose first layer plays sample `number` of `field`, as shifted_record takes it.
Bytes pcg_kit_playing(const Bytes& field, std::uint16_t number);

// The Init Drum Kit as a keyboard keeps it, 38,424 bytes with the name at 0: "Init Drum Kit", then
// 128 equal key blocks of 300 bytes (layer 0 on and playing drum sample 0 of the factory bank,
// layers 1 to 7 off, the key settings). Lay it into a DBK1 bank with shifted_record.
Bytes pcg_init_drum_kit_record();
// The Init Wave Sequence as a WBK1 slot holds it, 2,216 bytes: a zero lead, the name "Init Wave
// Sequence" at 4, the sequence settings (end step 0) and 64 equal steps playing multisample 2 of
// the factory bank, the record's last 4 bytes cut off by the lead.
Bytes pcg_init_wave_sequence_record();

// One timbre block of a Combination record (64 bytes each from the array offset).
struct PcgTimbre {
    int index = 0;                 // 0..15
    std::uint8_t bank_category = 0;
    std::uint8_t sub_bank = 0;
    std::uint16_t program_slot = 0;
    int slot_offset = 10;          // 10 or 14 within the block
};
// A whole Combination record of the model's size (7,810 DUDERU, 5,640 NAUTILUS), identity left 0.
// Keep names to 20 characters: block 0's reference bytes share the end of the name field.
Bytes pcg_combination_record(PcgModel model, std::string_view name, const std::vector<PcgTimbre>& timbres,
                             std::size_t array_offset = 16);

// The 16-byte bank field of a User Sample Bank: the uuid text's 32 hexadecimal digits as bytes.
Bytes pcg_user_bank_field(std::string_view uuid);
// The 16-byte bank field of a Sampling Mode multisample.
inline const Bytes PCG_SAMPLING_FIELD{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0x00, 0x02};

// One HD-1 oscillator zone of a whole Program record read back: kind, bank field and number, from
// the same layout pcg_program_record writes.
PcgHd1Zone pcg_read_hd1_zone(PcgModel model, ByteView record, int oscillator, int zone);

// A set whose Set List "Gig" plays two General MIDI Programs (banks 6 and 16), in SBK1 and SDB1
// alike, beside Programs in user bank A: an export of it needs no samples.
std::string gm_setlist_pcg(PcgModel model = PcgModel::Nautilus);

// The user's own NAUTILUS set My Samples starts from: "Own Pad" in user bank A among Init
// Programs, a Set List "Mine" in SBK1 and SDB1.
std::string own_pad_set_pcg();

}  // namespace quorvex::testkit
