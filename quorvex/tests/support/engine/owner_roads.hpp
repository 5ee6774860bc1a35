// owner_roads: whole roads the owner's engine is driven along, shared by the tests that look at
// what such a road leaves (the modes of what it made, where its caches went).
#pragma once

#include <filesystem>

#include "support/engine/owner_engine.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "utils/json_value.hpp"

namespace quorvex::testkit {

// What the road below works on, made below `base`: the sets in sets/, a recording wav/take.wav
// and the empty output folder out/.
struct RoadFiles {
    BankMixSets sets;
    std::filesystem::path wav;
    std::filesystem::path out;
};
RoadFiles road_files(const std::filesystem::path& base);

// On a DUDERU: the LIVE set imported, the My Samples library made and a sound made in it from the
// recording, the set's first Program placed in Set List 000, and the export of "Gig" into the
// output folder. The export's result; each step must succeed.
Json my_samples_and_export(OwnerEngine& engine, const RoadFiles& files);

}  // namespace quorvex::testkit
