// set_adding: the user's own saved set when the new sounds are added into it.
//
// In "add" mode the new set is the user's own saved set (the imported set whose package id the
// output names) and new sounds may go into one of its own Set Lists. This module answers which of
// those lists was chosen and reads its name from the set's Set List file (its Set List companion,
// else its primary .PCG), through the shared inventory cache. It also tells which sets of placed
// sounds load several User Sample Banks, which the export's sample-number check leaves to itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/project_schema.hpp"

namespace quorvex {

// One of the user's own Set Lists.
struct MySetList {
    std::int64_t index = 0;  // 0..127
    std::string name;        // white space around it removed; may be empty

    bool operator==(const MySetList&) const = default;
};

// True when the output's build mode, trimmed and lower-cased, is "add".
bool is_add_mode(const Project& project);
// The imported set the new sounds are added to: the donor set whose set_layout
// "provenance_package_id" equals the output's add_to_package_id; null outside add mode.
const DonorRecord* add_base_donor(const Project& project);
// The absolute path of the file holding the set's Set Lists as saved (its companion, else its
// primary .PCG); "" when there is none or it is not an existing file.
std::string base_set_list_pcg(const DonorRecord& donor);

// The chosen own Set List's index: in add mode, add_into_set_list trimmed when it is digits only
// naming 0..127; none otherwise.
std::optional<std::int64_t> into_set_list_index(const Project& project);
// That Set List of the user's own set; none when no list is chosen or the set has no such list.
std::optional<MySetList> into_set_list(const Project& project);

// The distinct User Sample Bank ids (lower case) that the set's UserBank .KSC files load, in the
// order of their lower-cased paths; a script that cannot be read or names no id adds none.
std::vector<std::string> library_bank_ids(const DonorRecord& donor);
// True when the set loads two or more User Sample Banks.
bool is_multi_library(const DonorRecord& donor);
// The sets of the placed sounds (selected, on a target slot) that load several User Sample Banks,
// each once, in the order their first sound comes.
std::vector<const DonorRecord*> multi_library_sources(const Project& project);

}  // namespace quorvex
