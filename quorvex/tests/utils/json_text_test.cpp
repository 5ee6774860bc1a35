#include "utils/json_text.hpp"

#include <gtest/gtest.h>

#include "utils/faults.hpp"

namespace quorvex {
namespace {

TEST(JsonText, WritesTheExactWireForm) {
    struct Case { const char* name; Json value; const char* expected; };
    Json nested = Json::object();
    nested["b"] = 1;
    nested["a"] = Json::array({1, 2.5, nullptr, true});
    const Case cases[] = {
        {"member order kept", nested, R"({"b": 1, "a": [1, 2.5, null, true]})"},
        {"e acute", Json("caf\xC3\xA9"), R"("caf\u00e9")"},
        {"above BMP as surrogate pair", Json("\xF0\x9F\x8E\xB9"), R"("\ud83c\udfb9")"},
        {"control escapes", Json("a\"\\\b\f\n\r\t\x01/"), R"("a\"\\\b\f\n\r\t\u0001/")"},
        {"invalid utf8 byte", Json(std::string("x\xFFy")), R"("x\ufffdy")"},
        {"float forms", Json::array({1.0, 0.1, 1e16, 1.5e-7, -0.0, 123456789.25}),
         "[1.0, 0.1, 1e+16, 1.5e-07, -0.0, 123456789.25]"},
        {"non-finite as null", Json::array({std::numeric_limits<double>::infinity(), std::nan("")}), "[null, null]"},
        {"big integers", Json::array({-9223372036854775807LL - 1, 18446744073709551615ULL}),
         "[-9223372036854775808, 18446744073709551615]"},
        {"empty containers", Json::array({Json::object(), Json::array()}), "[{}, []]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump_json(c.value), c.expected);
    }
}

TEST(JsonText, ParseFaultIsAValueErrorFamilyJsonDecodeError) {
    try {
        parse_json(R"({"id": 1, "method": )");
        FAIL() << "no fault";
    } catch (const JSONDecodeError& fault) {
        EXPECT_STREQ(fault.type_name(), "JSONDecodeError");
        EXPECT_EQ(fault.family(), FaultFamilyKind::Value);
        EXPECT_NE(std::string(fault.what()).find("parse error"), std::string::npos) << fault.what();
    }
}

}  // namespace
}  // namespace quorvex
