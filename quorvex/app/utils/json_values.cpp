#include "utils/json_values.hpp"

#include "utils/py_format.hpp"

namespace quorvex {

bool json_truthy(const Json& value) noexcept {
    switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    case Json::value_t::binary: return !value.get_binary().empty();
    case Json::value_t::discarded: return false;
    }
    return false;
}

std::string json_str(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return py_float_repr(value.get<double>());
    default: return dump_json(value);
    }
}

}  // namespace quorvex
