// kept_set_reads: what a donor set's files say, read once and kept by the identity they were read
// with, for whoever asks it of a set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/project_schema.hpp"

namespace quorvex::sample_resolution {

// The UserBank uuid the set's .KSC files name; none when they name none.
std::optional<std::string> donor_userbank_uuid(const DonorRecord& donor);
// How many times a .PCG was read and parsed by the resolution (a test hook).
std::uint64_t pcg_loads() noexcept;

}  // namespace quorvex::sample_resolution
