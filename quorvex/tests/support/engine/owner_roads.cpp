#include "support/engine/owner_roads.hpp"

#include <string>

#include "parsers/chunk_reader.hpp"

namespace quorvex::testkit {

Json my_samples_and_export(OwnerEngine& engine, const BankMixSets& sets, const std::filesystem::path& wav,
                           const std::filesystem::path& out) {
    engine.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string live = engine.import(sets.live.root);
    engine.result("samples.library", Json::object({{"platform", "duderu"}}));
    engine.result("samples.create",
                  Json::object({{"name", "Take"},
                                {"zones", Json::array({Json::object({{"wav", wav.string()}, {"root", 60}, {"top", 127}})})}}));
    engine.result("plexa.place_object",
                  Json::object({{"packageId", live}, {"objectType", "Program"},
                                {"deviceBankId", parse_pcg_inventory(sets.live.pcg).bank_maps.front().device_bank_id},
                                {"slot", 1}, {"targetSetList", "000"}, {"targetSlot", 0}}));
    return engine.result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
}

}  // namespace quorvex::testkit
