/*
 * Checks the label text chosen for a keyboard key and the map that reports the application's
 * version and stamp. A table pairs keys with complete label texts, so any change of wording fails
 * here. The second test alters one returned map and then asks for another, which shows that the
 * two share no state.
 */
#include "core/platform/target_label.hpp"

#include <gtest/gtest.h>

#include "core/engine/build_stamp.hpp"

namespace quorvex {
namespace {

TEST(TargetLabel, NamesTheKeyboardAndANautilusSystemVersion) {
    const std::string nautilus = "Korg Nautilus (system version 1.2 or later)";
    struct Case {
        const char* name;
        std::optional<std::string_view> key;
        std::string expected;
    };
    // A key outside the table gets one of two results: the bare name if it begins with duderu in
    // either case, otherwise the full default text. DUDERU gets the bare name, while " duderu"
    // begins with a blank and gets the default.
    const Case cases[] = {
        {"nautilus", "nautilus", nautilus},
        {"empty key", "", nautilus},
        {"no key", std::nullopt, nautilus},
        {"duderu", "duderu", "Korg Duderu (2011)"},
        {"duderu expanded", "duderu_exp", "Korg Duderu (2011), RAM expanded"},
        {"duderu x", "duderux", "Korg Duderu X"},
        {"duderu 2", "duderu2", "Korg Duderu 2"},
        {"duderu 3", "duderu3", "Korg Duderu 3"},
        {"unknown key", "triton", nautilus},
        {"look-up is exact: upper-case nautilus is unknown", "NAUTILUS", nautilus},
        {"look-up is exact, the duderu test is not", "DUDERU", "Korg Nautilus"},
        {"unknown duderu-like key", "duderu9", "Korg Nautilus"},
        {"blanks are not trimmed", " duderu", nautilus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(target_label(c.key), c.expected);
    }
}

TEST(BuildStamp, GivesAFreshMapOfVersionAndStamp) {
    Json stamp = build_stamp_dict();
    EXPECT_EQ(dump_json(stamp), R"({"appVersion": "1.7.4.2", "buildStamp": "2026-11-26-v1-1.7.4.2-hotfix"})");
    stamp["appVersion"] = "changed";
    EXPECT_EQ(build_stamp_dict()["appVersion"], "1.7.4.2");
    EXPECT_STREQ(APP_NAME, "Plexa Studio");
    EXPECT_NE(std::string(BUILD_STAMP).find(APP_VERSION), std::string::npos);
}

}  // namespace
}  // namespace quorvex
