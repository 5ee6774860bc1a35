// owner_roads: whole roads the owner's engine is driven along, shared by the tests that look at
// what such a road leaves (the modes of what it made, where its caches went).
#pragma once

#include <filesystem>

#include "support/engine/owner_engine.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "utils/json_value.hpp"

namespace quorvex::testkit {

// On a DUDERU: the LIVE set imported, the My Samples library made and a sound made in it from
// `wav`, the set's first Program placed in Set List 000, and the export of "Gig" into `out`. The
// export's result; each step must succeed.
Json my_samples_and_export(OwnerEngine& engine, const BankMixSets& sets, const std::filesystem::path& wav,
                           const std::filesystem::path& out);

}  // namespace quorvex::testkit
