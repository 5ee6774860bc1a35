#include "support/sample_view_set.hpp"

#include <fstream>

#include "parsers/chunk_reader.hpp"
#include "support/sample_fixture.hpp"

namespace quorvex::testkit {

namespace fs = std::filesystem;

namespace {

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> hostile_ksfs() {
    KsfFixture big = plain_ksf(1000, "Big Frames");
    big.frames = 2147483647u;
    std::string name_4gb = ksf_bytes(plain_ksf(16, "Big Name"));
    const std::size_t tag = name_4gb.find("NAME");
    name_4gb.replace(tag + 4, 4, std::string(4, '\xFF'));
    return {{"BIGFRAME.KSF", ksf_bytes(big)}, {"NAME4GB.KSF", name_4gb}};
}

SampleViewSet sample_view_set(const fs::path& parent, const std::string& name, PcgModel model) {
    auto program = [&](const std::string& label, std::uint16_t number, Bytes field) {
        PcgProgramRecord record{.name = label, .mode_byte = 1};
        record.hd1_zones.push_back({1, 0, 1, std::move(field), number});
        return pcg_program_record(model, record);
    };
    PcgFixture pcg(model);
    pcg.program_bank(PcgIdentity::user(0))
        .object(0, program("Own Piano", 1, pcg_user_bank_field(SAMPLE_VIEW_UUID)))
        .object(1, program("Warm Pad", 5, pcg_numbered_bank_field(0)))
        .object(2, program("Second", 2, pcg_user_bank_field(SAMPLE_VIEW_UUID)));
    Bytes bytes = pcg.bytes();
    const auto p = static_cast<std::uint8_t>(parse_pcg_inventory_bytes(ByteView(bytes), "x").bank_maps.front().device_bank_id);
    Bytes layer = pcg_combination_record(model, "Layer", {});
    pcg_put_timbre_entries(layer, {{0, 0, p}, {1, 1, p}});
    pcg.combination_bank(PcgIdentity::user(0)).object(0, layer);
    bytes = pcg.bytes();

    SampleViewSet set;
    set.name = name;
    set.folder = userbank_donor_set(parent, name, SAMPLE_VIEW_UUID, {1, 2}, 997, std::string(bytes.begin(), bytes.end()));
    const fs::path samples = set.folder.root / name;
    KsfFixture stub;
    stub.layout = KsfFixtureLayout::Alias;
    stub.short_name = "STUB";
    stub.name = "Stub Of One";
    stub.alias_target = "S001.KSF";
    stub.rate = 44100;
    write_bytes(samples / "MS001" / "STUB.KSF", ksf_bytes(stub));
    for (const auto& [file, content] : hostile_ksfs()) write_bytes(samples / "EXTRA" / file, content);
    KsfFixture self = stub;
    self.short_name = "SELF";
    self.name = "Self";
    self.alias_target = "SELF.KSF";
    write_bytes(samples / "EXTRA" / "SELF.KSF", ksf_bytes(self));
    return set;
}

}  // namespace quorvex::testkit
