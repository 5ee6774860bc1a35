// donor_record: the donor-set records of the project document under a module name of their own.
//
// Nothing is defined here: quorvex::donor_record::DonorRecord and ::FileRecord are the very types
// of project_schema. Engine modules take them from project_schema directly.
#pragma once

#include <array>
#include <string_view>

#include "models/project_schema.hpp"

namespace quorvex::donor_record {

using quorvex::DonorRecord;
using quorvex::FileRecord;

// The public names of this module, in order.
inline constexpr std::array<std::string_view, 2> EXPORTS = {"DonorRecord", "FileRecord"};

}  // namespace quorvex::donor_record
