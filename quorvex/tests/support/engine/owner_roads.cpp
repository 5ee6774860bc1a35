/*
 * Prepares the files for one export road, then drives an engine along it request by request. The
 * paths built in the first step are sent as text in the second, so the engine must already be
 * launched and signed in.
 */
#include "support/engine/owner_roads.hpp"

#include <string>

#include "parsers/chunk_reader.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/sample_fixture.hpp"

namespace quorvex::testkit {

RoadFiles road_files(const std::filesystem::path& base) {
    // Only the sets are made by this line; the recording and the output folder are bare paths
    // until the steps below create them.
    RoadFiles files{bank_mix_sets(base / "sets"), base / "wav" / "take.wav", base / "out"};
    WavFixture recording;
    recording.rate = 48000;
    recording.data = pcm16_le(test_audio(300, 331));
    write_file(files.wav, wav_bytes(recording));
    std::filesystem::create_directories(files.out);
    return files;
}

Json my_samples_and_export(OwnerEngine& engine, const RoadFiles& files) {
    const BankMixSets& sets = files.sets;
    const std::filesystem::path& wav = files.wav;
    const std::filesystem::path& out = files.out;
    engine.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string live = engine.import(sets.live.root);
    engine.result("samples.library", Json::object({{"platform", "duderu"}}));
    engine.result("samples.create",
                  Json::object({{"name", "Take"},
                                {"zones", Json::array({Json::object({{"wav", wav.string()}, {"root", 60}, {"top", 127}})})}}));
    // The package id comes from the import's reply and the bank id from the set's own PCG file, so
    // front() needs at least one bank map there.
    engine.result("plexa.place_object",
                  Json::object({{"packageId", live}, {"objectType", "Program"},
                                {"deviceBankId", parse_pcg_inventory(sets.live.pcg).bank_maps.front().device_bank_id},
                                {"slot", 1}, {"targetSetList", "000"}, {"targetSlot", 0}}));
    return engine.result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
}

}  // namespace quorvex::testkit
