// set_tidying: the tidy and Edit my set engine's own refusal.
//
// A TidyError ends the application of one tidy or Edit my set operation; its message is one
// sentence for the user. Where it stands for a lower fault, that fault is attached as the nested
// exception (std::throw_with_nested), so logs keep the cause.
#pragma once

#include "utils/faults.hpp"

namespace quorvex {

QUORVEX_FAULT(TidyError, ValueError)

}  // namespace quorvex
