// The load guide read from an export reply: defaults, summary lines and both passes of cautions.
#include "Shell/loading_guide.hpp"
#include "utils/json_value.hpp"

#include <gtest/gtest.h>

namespace plexa::shell {
namespace loading_guide_test {

std::optional<LoadingGuide> guideOf(const std::string& text) {
    const Json node = Json::parse(text);
    return LoadingGuide::from(&node);
}

// A guide with one "kscAllocation" setting per step, offering "Clear All" (recommended) and "Append".
LoadingGuide allocationGuide(int steps) {
    // Builds the steps as text and sends them through the reader, so the guide is made the same
    // way as one from a reply. A comma goes before every step but the first.
    std::string json = R"({"steps":[)";
    for (int i = 0; i < steps; ++i) {
        json += (i ? "," : "") + std::string(R"({"title":"S","settings":[{"id":"kscAllocation","label":".KSC Allocation",
            "options":[{"value":"Clear All","recommended":true},{"value":"Append"}]}]})");
    }
    // At least one step is needed: an empty list of steps gives no guide, and there would be
    // nothing to dereference.
    return *guideOf(json + "]}");
}

TEST(LoadingGuide, NoGuide) {
    // A guide needs an object whose steps are a list with at least one object in it. The last text
    // has three entries, none of them an object, and so counts as having no steps.
    const char* nodes[] = {
        "null", R"("guide")", "[1]", "{}", R"({"steps":null})", R"({"steps":{"title":"S"}})", R"({"steps":[]})",
        R"({"steps":[null, 3, "step"]})",
    };
    for (const char* node : nodes) {
        SCOPED_TRACE(node);
        EXPECT_FALSE(guideOf(node));
    }
    EXPECT_FALSE(LoadingGuide::from(nullptr));
}

TEST(LoadingGuide, ReadsLeniently) {
    // Wrong types are passed over one by one and do not reject the guide: a title of 7 reads as
    // empty, notes that are not a list become an empty list, and settings without options go.
    const auto guide = guideOf(R"({"title":"Important: load it","keyboard":"nautilus","screen":"Disk",
        "before":["One","",3,null,"Two"],"notes":"not a list","readMe":"",
        "steps":[{"title":"A","where":"Disk ▸ Load","settings":[
                    {"id":"x","label":"Empty","options":[]},{"label":"No options"}]},
                 {"title":7,"settings":[{"id":"kscAllocation","label":"L","note":"N","options":[
                    null,{"value":"V","when":"W","effect":"E","recommended":"true","avoid":true},{"value":"U","recommended":true}]}]}]})");
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->title, "Important: load it");
    // Only non-empty strings stay, so five entries leave two.
    EXPECT_EQ(guide->before, (QStringList{"One", "Two"}));
    EXPECT_TRUE(guide->notes.isEmpty());
    // An empty name falls back to the standard one; the last check of this test shows that a given
    // name is kept.
    EXPECT_EQ(guide->readMe, "README_LOAD_INSTRUCTIONS.txt");
    ASSERT_EQ(guide->steps.size(), 2u);
    EXPECT_EQ(guide->steps[0].where, "Disk ▸ Load");
    EXPECT_TRUE(guide->steps[0].settings.empty());  // the step stays, its empty settings go
    EXPECT_EQ(guide->steps[1].title, "");
    const LoadSetting& setting = guide->steps[1].settings.at(0);
    // The text "true" is not the boolean, so V is not recommended, while its avoid flag, a real
    // boolean, counts.
    EXPECT_EQ(setting.options, (std::vector<LoadOption>{{"V", "W", "E", false, true}, {"U", "", "", true, false}}));
    EXPECT_EQ(setting.note, "N");
    // Indexes count the options that were kept. The null before V is gone, so U, the recommended
    // one, is at 1 and not at 2.
    EXPECT_EQ(setting.defaultIndex(), 1);
    // One row for each step, even for a step without settings, so that a row's index is always the
    // step's index.
    EXPECT_EQ(guide->defaultChoices(), (LoadChoices{{}, {1}}));
    // A step without settings still has its heading in the summary, and an empty title leaves just
    // the number.
    EXPECT_EQ(guide->summary(guide->defaultChoices()), (QStringList{"Step 1. A", "Step 2. ", "    L: U"}));
    EXPECT_EQ(guideOf(R"({"readMe":"READ.txt","steps":[{}]})")->readMe, "READ.txt");
}

TEST(LoadingGuide, KeyboardName) {
    // The case of the letters and the text after the name do not matter, so "DuDeRu 61" gives
    // DUDERU. The empty, the unknown and the non-text value all give NAUTILUS.
    const std::pair<const char*, const char*> cases[] = {
        {R"("duderu")", "DUDERU"}, {R"("DuDeRu 61")", "DUDERU"}, {R"("nautilus")", "NAUTILUS"},
        {R"("")", "NAUTILUS"},     {"5", "NAUTILUS"},          {R"("kronos")", "NAUTILUS"},
    };
    for (const auto& [keyboard, name] : cases) {
        SCOPED_TRACE(keyboard);
        // The value goes into the text as it stands. That is why the strings above carry their own
        // quotes and 5 is read as a number.
        EXPECT_EQ(guideOf(std::string(R"({"steps":[{}],"keyboard":)") + keyboard + "}")->keyboardName(), name);
    }
}

TEST(LoadingGuide, ChoiceFallsBackToTheDefault) {
    const LoadingGuide guide = *guideOf(R"({"steps":[{"settings":[{"label":"L","options":[
        {"value":"A"},{"value":"B","recommended":true},{"value":"C"}]}]}]})");
    const LoadSetting& setting = guide.steps[0].settings[0];
    struct Case {
        const char* name;
        LoadChoices choices;
        int step;
        int expected;
    };
    // A stored index counts only if its row and its place exist and it lies from 0 to 2, as there
    // are three options. Everything else gives 1, the recommended B. A stored 0 is a real choice
    // and must not be mistaken for a missing one.
    const Case cases[] = {
        {"stored", {{2}}, 0, 2},   {"first option", {{0}}, 0, 0}, {"no rows", {}, 0, 1},
        {"short row", {{}}, 0, 1}, {"minus one", {{-1}}, 0, 1},   {"beyond", {{3}}, 0, 1},
        {"step beyond", {{2}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadingGuide::choice(c.choices, c.step, 0, setting), c.expected);
    }
    // The summary falls back in the same way: 7 is beyond the options, so it names B.
    EXPECT_EQ(guide.summary({{7}}), (QStringList{"Step 1. ", "    L: B"}));
}

TEST(LoadingGuide, CautionsOfOneSetting) {
    // Two options are recommended here, and the first of them, "Fast", is the default that the
    // cautions name. "Both" carries both flags, to show which one wins.
    const LoadingGuide recommended = *guideOf(R"({"steps":[{"title":"T","settings":[{"id":"s","label":"Mode","options":[
        {"value":"Keep"},{"value":"Fast","recommended":true},{"value":"Wipe","avoid":true},
        {"value":"Both","recommended":true,"avoid":true}]}]}]})");
    // With nothing recommended the first option is the default. Another plain choice then draws no
    // caution, but an avoided one still does, and it names "Keep".
    const LoadingGuide unrecommended = *guideOf(R"({"steps":[{"settings":[{"label":"Mode","options":[
        {"value":"Keep"},{"value":"Other"},{"value":"Wipe","avoid":true}]}]}]})");
    struct Case {
        const char* name;
        const LoadingGuide& guide;
        int option;
        QStringList cautions;
    };
    // Avoid is looked at first, so "Both" is cautioned although it is recommended too. A choice
    // that is merely not the default is only remarked on, and only where some option is
    // recommended.
    const Case cases[] = {
        {"recommended", recommended, 1, {}},
        {"your choice", recommended, 0, {"Step 1, Mode: \"Keep\" is your choice; we check our sets with \"Fast\"."}},
        {"avoided", recommended, 2,
         {"Step 1, Mode: \"Wipe\" is not for this set (we recommend \"Fast\"). Read what it does before you choose it."}},
        {"avoided wins over recommended", recommended, 3,
         {"Step 1, Mode: \"Both\" is not for this set (we recommend \"Fast\"). Read what it does before you choose it."}},
        {"none recommended, first", unrecommended, 0, {}},
        {"none recommended, other", unrecommended, 1, {}},
        {"none recommended, avoided", unrecommended, 2,
         {"Step 1, Mode: \"Wipe\" is not for this set (we recommend \"Keep\"). Read what it does before you choose it."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.guide.cautions({{c.option}}), c.cautions);
    }
}

TEST(LoadingGuide, AllocationCautionsAcrossSteps) {
    const LoadingGuide three = allocationGuide(3);
    const QString append = "Step 3, .KSC Allocation: \"Append\" is your choice; we check our sets with \"Clear All\".";
    struct Case {
        const char* name;
        LoadChoices choices;
        QStringList pass2;
    };
    // A pair counts when an earlier step clears and a later one appends, and each such pair has
    // its own line. Clear, append, append gives two lines, both about step 1. Appending first and
    // clearing afterwards gives none.
    const Case cases[] = {
        {"clear, clear, append", {{0}, {0}, {1}},
         {"Step 1 empties what step 3 keeps with Append: choose Append at step 1 too.",
          "Step 2 empties what step 3 keeps with Append: choose Append at step 2 too."}},
        {"append first only", {{1}, {0}, {0}}, {}},
        {"append everywhere", {{1}, {1}, {1}}, {}},
        {"clear, append, append", {{0}, {1}, {1}},
         {"Step 1 empties what step 2 keeps with Append: choose Append at step 1 too.",
          "Step 1 empties what step 3 keeps with Append: choose Append at step 1 too."}},
        {"all defaults", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList cautions = three.cautions(c.choices);
        // Pass 1 comes first: one "your choice" line per Append.
        const auto yourChoice = std::count_if(cautions.begin(), cautions.end(),
                                              [](const QString& line) { return line.contains("is your choice"); });
        // Cuts off as many lines as there are remarks on a choice, which leaves the second pass
        // only if those remarks all stand first; the loop after it checks that they do.
        EXPECT_EQ(cautions.mid(int(yourChoice)), c.pass2);
        for (int n = 0; n < yourChoice; ++n) EXPECT_TRUE(cautions[n].contains("is your choice"));
    }
    EXPECT_EQ(three.cautions({{0}, {0}, {1}}).front(), append);
    // The id is compared exactly.
    LoadingGuide other = allocationGuide(2);
    // With the first step's id spelt otherwise, its clearing no longer pairs with the second
    // step's Append, so just the remark on that choice is left. With equal ids there would be two
    // lines.
    other.steps[0].settings[0].id = "KscAllocation";
    EXPECT_EQ(other.cautions({{0}, {1}}).size(), 1);
}

}  // namespace loading_guide_test
}  // namespace plexa::shell
