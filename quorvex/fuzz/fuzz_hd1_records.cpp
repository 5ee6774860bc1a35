// Feeds arbitrary bytes, read as a .PCG and as single records, to the HD-1 Program and
// Combination decoders and rewriters: multisample references, sounding zones and badges, Drum
// Tracks, timbres, Wave Sequence numbering and steps, Program building and content keys. Nothing
// may crash, read or write outside a buffer, or change a buffer's length.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"

using namespace quorvex;

namespace {

// One fixed id goes to each call in program() that takes a bank id, so those readers all judge a
// record against the same bank.
constexpr std::string_view USERBANK = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40ff";

// Takes a record of any length: the readers run first, then the Drum Track rewrite edits the
// record in place, and the builders follow only for two sizes. The decoded results are dropped,
// since what counts here is that the calls end cleanly.
void program(std::span<std::uint8_t> record) {
    namespace ms = hd1_ms_decoding;
    // The view shares the record's memory, so the calls after the Drum Track rewrite read the
    // rewritten bytes.
    const ByteView view(record);
    const std::size_t size = record.size();
    ms::decode_userbank_ms_indices(view, USERBANK, true);
    ms::decode_bank2_ms_indices(view, USERBANK);
    ms::count_dangling_bank2_zones(view);
    const auto own = ms::own_bank_forms({std::string(USERBANK)});
    ms::decode_outside_bank_refs(view, own);
    ms::playing_zone_fields(view);
    ms::decode_expansion_bank_refs(view);
    ms::decode_sampling_stereo_refs(view);
    ms::badge_class(view, USERBANK, true, ms::factory_exs_for("duderu2"), {"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"});
    waveseq_steps::program_wave_sequence_numbers(view);
    hd1_kit_track_decoding::drum_track_reference(view, true);
    // The map sends (18, 5) to (20, 6) and (0, 0) to (1, 1).
    hd1_kit_track_decoding::rewrite_drum_track_program(record, {{{18, 5}, {20, 6}}, {{0, 0}, {1, 1}}});
    slot_occupancy::init_keys("Program", "PBK1", view);
    slot_occupancy::hd1_init_zones(view);
    // The builders use the record as their template, so a 100-byte record stops here while one of
    // 4960 or 4954 bytes goes on.
    if (size != 4960 && size != 4954) return;
    sample_program_output::user_zone_offsets(view);
    try {
        // A ValueError is an accepted refusal. Each build has its own try block, so a refusal here
        // still lets the next one run.
        Bytes built = sample_program_output::build_program_like(view, "Fuzz", 77);
        if (built.size() != size) std::abort();
    } catch (const ValueError&) {
    }
    try {
        // The check comes before the build, and a ValueError from it skips that build.
        sample_program_output::check_init_template(view);
        Bytes built = sample_program_output::build_program_from_init(view, "Fuzz", 1);
        if (built.size() != size) std::abort();
    } catch (const ValueError&) {
    }
}

// Decoding comes before the in-place rewrite, so both readers see the record as it was passed in.
void combination(std::span<std::uint8_t> record) {
    namespace timbres = hd1_timbre_decoding;
    timbres::decode_combi_timbres(ByteView(record));
    timbres::combi_program_references(ByteView(record), true);
    timbres::rewrite_combi_timbre_programs(record, {{{0, 0}, {3, 4}}, {{18, 5}, {20, 6}}}, true);
}

// The input cut or zero-filled to `size`.
Bytes sized(const uint8_t* data, size_t size, std::size_t target) {
    // The copy stops at the shorter length, so it stays inside the input. With 100 bytes and a
    // target of 2216, the resize adds 2116 zeros; with 5000 and 4960, the last 40 bytes are
    // dropped.
    Bytes out(data, data + std::min(size, target));
    out.resize(target, 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes bytes(data, data + size);
    PcgInventory inventory = parse_pcg_inventory_bytes(bytes);
    waveseq_steps::wave_sequence_offsets(inventory, bytes);
    waveseq_steps::numbered_records(inventory, bytes, "DKT1", 40, 16);
    waveseq_steps::wave_sequence_at(inventory, bytes, 3);
    slot_occupancy::in_file_known(inventory, bytes, "", 1, true);

    // Rewrites go to this copy, while bytes keeps the input unchanged for the raw pass at the end.
    Bytes work = bytes;
    for (const PcgBankMap& bank : inventory.bank_maps) {
        for (const PcgObjectSlot& object : bank.slots) {
            // Offset and size are signed, and a negative one would turn huge in the casts, so the
            // signs are tested before the bounds. The span below has no bounds check of its own.
            if (object.offset < 0 || object.size <= 0 ||
                !ByteView(work).contains(static_cast<std::size_t>(object.offset), static_cast<std::size_t>(object.size)))
                continue;
            std::span<std::uint8_t> record(work.data() + object.offset, static_cast<std::size_t>(object.size));
            if (bank.object_type == "Program") program(record);
            else combination(record);
        }
        if (bank.object_type == "Program" && bank.offset >= 0 && static_cast<std::size_t>(bank.offset) < work.size()) {
            // The chunk runs to the end of the file, not of the bank: an offset of 6000 in 10000
            // bytes gives 4000.
            std::span<std::uint8_t> chunk(work.data() + bank.offset, work.size() - static_cast<std::size_t>(bank.offset));
            hd1_kit_track_decoding::remap_program_bank_drum_tracks(chunk, bank.object_size, bank.header_count, 20,
                                                                   {{18, 19}, {0, 1}});
        }
    }
    for (const auto& record : waveseq_steps::wave_sequence_offsets(inventory, work))
        waveseq_steps::step_references(ByteView(work).sub(record.offset, record.size));
    if (work.size() != size) std::abort();

    // The input itself as one record of every size the decoders know, and as it is.
    for (std::size_t target : {std::size_t{4960}, std::size_t{4954}}) {
        Bytes record = sized(data, size, target);
        program(record);
    }
    for (std::size_t target : {std::size_t{7810}, std::size_t{5640}}) {
        Bytes record = sized(data, size, target);
        combination(record);
    }
    // Both calls share this copy, so combination() gets the bytes as program() left them.
    Bytes raw = bytes;
    program(raw);
    combination(raw);
    waveseq_steps::step_references(sized(data, size, 2216));
    return 0;
}
