// user_bank_owners: a User Sample Bank named by the set whose bank it is, as the user knows it,
// rather than by its id.
#pragma once

#include <string>
#include <vector>

#include "models/project_schema.hpp"

namespace quorvex {

// `text` with each User Sample Bank it names by its id ("the User Sample Bank 1a2b…") named by
// the set of `sets` whose bank it is ("the User Sample Bank of 'SPRING'"), as the user knows it.
std::string user_sample_banks_named(std::string text, const std::vector<DonorRecord>& sets);
// The sets whose banks `ids` are, by name in quotes, in the order of `ids`; an id no set has stays.
std::string bank_ids_as_sets(const std::vector<std::string>& ids, const std::vector<DonorRecord>& sets);

}  // namespace quorvex
