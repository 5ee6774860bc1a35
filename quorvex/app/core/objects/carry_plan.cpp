#include "core/objects/carry_plan.hpp"

#include "core/planning/merge_planning.hpp"
#include "parsers/chunk_reader.hpp"

namespace quorvex {

const PcgBankMap* find_bank_by_label(const PcgInventory& inventory, std::string_view object_type,
                                     std::string_view label) {
    return find_bank(inventory, object_type, label);
}

}  // namespace quorvex
