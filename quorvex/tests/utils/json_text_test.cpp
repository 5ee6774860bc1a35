/*
 * Fixes the exact text that JSON is written as, and the exact sentences with which bad JSON is
 * refused. Two readers are compared: parse_json for stored texts and parse_request_json for
 * requests, which adds limits on values and object members and reports some faults at a different
 * character. Most tests walk a table whose rows hold the input and the whole expected sentence, so
 * a change of wording or position shows up here.
 */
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
    // The surrogate row can be worked out by hand: U+1F3B9 less 0x10000 is 0xF3B9, whose upper ten
    // bits 0x3C give d83c and lower ten 0x3B9 give dfb9. The smallest integer is written as a
    // subtraction because 9223372036854775808 does not fit a signed 64-bit literal.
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
        // The text is 20 characters long, so the reported 21 is one past its end, where the
        // missing value should start.
        parse_json(R"({"id": 1, "method": )");
        FAIL() << "no fault";
    } catch (const JSONDecodeError& fault) {
        EXPECT_STREQ(fault.type_name(), "JSONDecodeError");
        EXPECT_EQ(fault.family(), FaultFamilyKind::Value);
        EXPECT_STREQ(fault.what(), "The JSON text is not valid JSON (at character 21).");
    }
}


// Puts nothing between the innermost pair. With "[" that is an empty list, but with "{\"a\":" the
// innermost member has no value, so those texts are not valid JSON and suit only rows that expect
// the depth refusal.
std::string nested(std::size_t levels, const std::string& open, const std::string& close) {
    std::string text;
    text.reserve(levels * (open.size() + close.size()));
    for (std::size_t i = 0; i < levels; ++i) text += open;
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
}

// A list of `count` values: itself and count - 1 zeros.
std::string list_of_values(std::size_t count) {
    // The list itself counts as one value, so the loop starts at 1: a count of 3 gives [0,0].
    std::string text = "[";
    for (std::size_t i = 1; i < count; ++i) text += i == 1 ? "0" : ",0";
    return text + "]";
}

// An object of `count` members named k0, k1, ...
std::string object_of_members(std::size_t count) {
    // The keys differ, so repeated names cannot lower the member count. A count of 2 gives
    // {"k0":0,"k1":0}.
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return text + "}";
}

TEST(JsonText, NestingAndSizeAreBoundedWithOneSentence) {
    const std::string deep_records = "The JSON text nests lists and objects more than 100 levels deep.";
    const std::string deep_request = "The request nests lists and objects more than 100 levels deep.";
    const std::string many_values = "The request holds more than 1,000,000 values.";
    struct Case { const char* name; std::string text; bool request; std::string refusal; };
    // Each limit is tried at its last allowed size and one beyond: 100 and 101 levels, 1,000,000
    // and 1,000,001 values, 10,000 and 10,001 members. The depth limit holds for both readers,
    // while the value limit is shown to be for requests only. The 10,001 members stay far below
    // the value limit, so only the member limit can refuse them.
    const Case cases[] = {
        {"100 lists", nested(100, "[", "]"), false, ""},
        {"101 lists", nested(101, "[", "]"), false, deep_records},
        {"101 objects in a request", nested(101, "{\"a\":", "}"), true, deep_request},
        {"30,000 objects", nested(30000, "{\"a\":", "}"), true, deep_request},
        {"a million lists", nested(1000000, "[", "]"), true, deep_request},
        // Refused at the 101st level, before the text's own fault further on.
        {"deep but cut short", std::string(200, '['), true, deep_request},
        {"a million values in a request", list_of_values(MAX_REQUEST_VALUES), true, ""},
        {"one more", list_of_values(MAX_REQUEST_VALUES + 1), true, many_values},
        {"records are not counted", list_of_values(MAX_REQUEST_VALUES + 1), false, ""},
        {"10,000 members", object_of_members(MAX_REQUEST_OBJECT_MEMBERS), true, ""},
        {"10,001 members", object_of_members(MAX_REQUEST_OBJECT_MEMBERS + 1), true,
         "The request holds an object of more than 10,000 members."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parse = [&] { return c.request ? parse_request_json(c.text) : parse_json(c.text); };
        if (c.refusal.empty()) {
            EXPECT_NO_THROW(parse());
            continue;
        }
        try {
            parse();
            ADD_FAILURE() << "no fault";
        } catch (const JSONDecodeError& fault) {
            EXPECT_EQ(fault.what(), c.refusal);
        }
    }
}

// A request that is not JSON is told by the place where it breaks, never its text; what the
// library accepts is accepted, what it refuses is refused.
TEST(JsonText, ARequestThatIsNotJsonIsToldByItsPlaceAloneAndAsTheLibraryJudgesIt) {
    struct Case { const char* name; std::string text; std::size_t at; };  // at: 0 when whole
    // Positions count characters from 1. A broken string is placed at its opening quote, wherever
    // the bad part lies, and a broken number or word at its first character. In [01] the 0 is
    // already a whole number, so the fault is the 1 at 3. The two accented letters take two bytes
    // each but count once, giving 7 rather than 9. The NUL row passes a length, or the text would
    // stop at the NUL.
    const Case cases[] = {
        {"a backslash that is no escape", R"({"p":"SEC\slash"})", 6},
        {"a raw tab in a text", "{\"p\":\"SEC\tx\"}", 6},
        {"a short u escape", R"({"p":"SEC\u12"})", 6},
        {"a u escape of no hex digits", R"({"p":"SEC\uzzzz"})", 6},
        {"a lone low surrogate", R"({"p":"SEC\udc00"})", 6},
        {"a high surrogate alone", R"({"p":"SEC\ud800x"})", 6},
        {"a high surrogate before another", R"({"p":"SEC\ud800\ud800"})", 6},
        {"no closing quote", R"({"p":"SEC}})", 6},
        {"characters before it", "{\"\xC3\xA9\xC3\xA9\":\"SEC\\q\"}", 7},
        {"a key that breaks", R"({"SEC\x":1})", 2},
        {"a key that is no text", R"({SEC:1})", 2},
        {"no colon", R"({"a" 1})", 6},
        {"a trailing comma", R"({"a":1,})", 8},
        {"a list's trailing comma", "[1,]", 4},
        {"a wrong closer", R"({"a":[1}})", 8},
        {"a second value", R"({} {})", 4},
        {"an empty line", "", 1},
        {"the end where more is due", R"({"a":)", 6},
        {"a leading zero", "[01]", 3},
        {"a bare minus", "[-]", 2},
        {"a point with no digits", "[1.]", 2},
        {"an exponent with no digits", "[1e+]", 2},
        {"a word cut short", "[tru]", 2},
        {"a NUL", std::string("[\0]", 3), 2},
        {"nested and whole", R"({"a":[{"b":[true,false,null,-0.5e-3,"\u00e9\ud83c\udfb9\n"]}],"c":{}})", 0},
        {"white space around", " \t\r\n{ \"a\" : [ 1 , 2 ] }\n ", 0},
        {"a pair of surrogates", R"(["\ud83c\udfb9"])", 0},
        {"every escape, in a key and a value", R"({"k\"e\\y\u00e9":"\"\\\/\b\f\n\r\t\u0000\u20ac x","k":["",{"":""}]})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the table itself to the library: a row marked whole must be accepted and a row
        // with a position refused, before our own reader is tried.
        EXPECT_EQ(Json::accept(c.text), c.at == 0);
        if (c.at == 0) {
            // Read to the very values the library reads.
            EXPECT_EQ(parse_request_json(c.text), Json::parse(c.text));
            continue;
        }
        try {
            parse_request_json(c.text);
            ADD_FAILURE() << "no fault";
        } catch (const JSONDecodeError& fault) {
            EXPECT_EQ(fault.what(), "The request is not valid JSON (at character " + std::to_string(c.at) + ").");
        }
    }
    // A number beyond the library's range is told without the number.
    try {
        // Kept out of the table because its sentence gives no position, while the table builds
        // each sentence from one.
        parse_request_json("[1e99999]");
        ADD_FAILURE() << "no fault";
    } catch (const JSONDecodeError& fault) {
        EXPECT_STREQ(fault.what(), "The request holds a number too large to read.");
    }
}

// A text read from a file is told by the place where it breaks, as the library finds it, and
// quotes none of the text however long the token it stopped at.
TEST(JsonText, ParseFaultIsToldByItsPlaceAndQuotesNoneOfTheText) {
    const std::string secret(1'000'000, 'x');
    struct Case { const char* name; std::string text; std::string refusal; };
    // The reader for stored texts reports where the library stopped, not where the token began:
    // the row with accented letters gives 12, the q after the backslash, where a request gives 7.
    // In the long rows the bracket, the quote and a million letters fill 1,000,002 characters, so
    // the next one is the end of the text or the control character.
    const Case cases[] = {
        {"no colon", R"({"a" 1})", "The JSON text is not valid JSON (at character 6)."},
        {"characters before it", "{\"\xC3\xA9\xC3\xA9\":\"SEC\\q\"}", "The JSON text is not valid JSON (at character 12)."},
        {"an empty text", "", "The JSON text is not valid JSON (at character 1)."},
        {"a long text cut short", "[\"" + secret, "The JSON text is not valid JSON (at character 1000003)."},
        {"a long text with a control character", "[\"" + secret + "\x01\"]",
         "The JSON text is not valid JSON (at character 1000003)."},
        {"a long number out of range", "[1" + std::string(1'000'000, '0') + "]",
         "The JSON text holds a number too large to read."},
        {"a short number out of range", "[1e99999]", "The JSON text holds a number too large to read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse_json(c.text);
            ADD_FAILURE() << "no fault";
        } catch (const JSONDecodeError& fault) {
            // Comparing the whole sentence is what proves that none of the input has leaked into
            // it.
            EXPECT_EQ(fault.what(), c.refusal);
        }
    }
}

}  // namespace
}  // namespace quorvex
