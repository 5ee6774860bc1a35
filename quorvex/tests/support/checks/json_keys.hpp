// json_keys: the keys of a JSON object, for tests that check a record's fields and their order.
#pragma once

#include <string>
#include <vector>

#include "utils/json_value.hpp"

namespace quorvex::testkit {

// The keys of a JSON object in their stored order.
inline std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

}  // namespace quorvex::testkit
