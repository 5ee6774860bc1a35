/*
 * Gathers the operation modules' registrations behind one std::call_once, so concurrent first
 * callers wait until all of them are in place.
 */
#include "core/edit/operation_types.hpp"

#include <mutex>

#include "core/edit/bank_editing.hpp"
#include "core/samples/sample_editing.hpp"
#include "core/tidy/merge_tidying.hpp"
#include "core/tidy/park_tidying.hpp"
#include "core/tidy/set_tidying.hpp"
#include "core/tidy/space_tidying.hpp"

namespace quorvex::operation_types {

void register_all() {
    static std::once_flag registered;
    // An exception here leaves the flag unset, so the next call runs the list again from its first
    // entry.
    std::call_once(registered, [] {
        set_tidying::register_operations();
        // Each operation module joins here.
        park_tidying::register_operations();
        merge_tidying::register_operations();
        space_tidying::register_operations();
        bank_editing::register_operations();
        sample_editing::register_operations();
        sample_editing::install_guard();
    });
}

}  // namespace quorvex::operation_types
