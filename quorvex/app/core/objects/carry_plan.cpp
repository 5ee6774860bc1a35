#include "core/objects/carry_plan.hpp"

#include "core/pcg/inventory_cache.hpp"
#include "parsers/chunk_reader.hpp"

namespace quorvex {

const PcgBankMap* find_bank_by_label(const PcgInventory& inventory, std::string_view object_type,
                                     std::string_view label) {
    return find_bank(inventory, object_type, label);
}

}  // namespace quorvex
