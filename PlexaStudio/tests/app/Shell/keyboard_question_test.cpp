// The which-keyboard question read from an import reply, and the steps after Yes and No.
#include "Shell/keyboard_question.hpp"
#include "utils/json_value.hpp"

#include <gtest/gtest.h>

namespace plexa::shell {
namespace keyboard_question_test {

// The parsed node is gone when this returns, so the tests can read the question only because it
// holds its own values and does not point into the reply.
std::optional<KeyboardQuestion> questionOf(const char* reply) {
    const Json node = Json::parse(reply);
    return KeyboardQuestion::from(&node);
}

// Of the six choices, three are whole: the null, the one with an empty key and the one with an
// empty label drop out. The key nautilus88 stands there twice on purpose, and the empty device
// leaves Yes with a further step.
const char* kFull = R"({"ok":true,"keyboardQuestion":{
    "setName":"LIVE 2024","family":"nautilus","keyboard":"Nautilus 88",
    "question":"Was this set last saved on a Nautilus 88?","detail":"The set's files do not say.",
    "device":"","yesHeading":"Which Nautilus?","yesChoices":[{"key":"nautilus61","label":"Nautilus 61"}],
    "choiceHeading":"Which keyboard was it?",
    "choices":[{"key":"nautilus88","label":"Nautilus 88"},null,{"key":"","label":"No key"},{"key":"x","label":""},
               {"key":"duderu","label":"Duderu"},{"key":"nautilus88","label":"Second"}]}})";

TEST(KeyboardQuestion, NothingToAsk) {
    // A question needs an object with a non-empty question text and a choices list with at least
    // one whole entry. Each reply breaks one of these; the last has a list of three entries, but
    // none with both a key and a label as non-empty strings.
    const char* replies[] = {
        R"({})",
        R"({"keyboardQuestion":null})",
        R"({"keyboardQuestion":"ask"})",
        R"({"keyboardQuestion":[1]})",
        R"({"keyboardQuestion":{"question":"","choices":[{"key":"a","label":"A"}]}})",
        R"({"keyboardQuestion":{"question":7,"choices":[{"key":"a","label":"A"}]}})",
        R"({"keyboardQuestion":{"question":"Q?","choices":[]}})",
        R"({"keyboardQuestion":{"question":"Q?","choices":{"key":"a","label":"A"}}})",
        R"({"keyboardQuestion":{"question":"Q?","choices":[null,{"key":"","label":"A"},{"key":"a","label":5}]}})",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        EXPECT_FALSE(questionOf(reply));
    }
    // No node at all and a node holding null are different inputs, and both mean that there is
    // nothing to ask.
    EXPECT_FALSE(KeyboardQuestion::from(nullptr));
    const Json null;
    EXPECT_FALSE(KeyboardQuestion::from(&null));
}

TEST(KeyboardQuestion, ReadsEveryFieldAndKeepsOnlyWholeChoices) {
    const auto asked = questionOf(kFull);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->setName, "LIVE 2024");
    EXPECT_EQ(asked->family, "nautilus");
    EXPECT_EQ(asked->detail, "The set's files do not say.");
    EXPECT_FALSE(asked->device);  // empty counts as none
    EXPECT_EQ(asked->yesChoices, (std::vector<KeyboardChoice>{{"nautilus61", "Nautilus 61"}}));
    // The order of the reply is kept and a repeated key is not merged, so "Second" stays as the
    // third choice.
    EXPECT_EQ(asked->choices, (std::vector<KeyboardChoice>{
                                  {"nautilus88", "Nautilus 88"}, {"duderu", "Duderu"}, {"nautilus88", "Second"}}));
    // Missing yesChoices do not stop the question; strings of another type read as empty.
    const auto bare = questionOf(R"({"keyboardQuestion":{"question":"Q?","setName":3,"device":true,
                                     "choices":[{"key":"a","label":"A"}]}})");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->setName.isEmpty());
    // A device that is not a string counts as none, the same as an empty one.
    EXPECT_FALSE(bare->device);
    EXPECT_TRUE(bare->yesChoices.empty());
}

TEST(KeyboardQuestion, PartsEmphasiseTheKeyboardOnlyWhereItOccursExactly) {
    struct Case {
        const char* keyboard;
        const char* question;
        KeyboardQuestion::Parts parts;
    };
    // The parts are the text before the keyboard, the keyboard and the text after it, split at the
    // first occurrence only: the second "Nautilus 88" stays in the last part. When the keyboard is
    // empty or differs in case, the whole question is the first part and the other two are empty.
    const Case cases[] = {
        {"Nautilus 88", "Was it saved on a Nautilus 88 or a Nautilus 88?", {"Was it saved on a ", "Nautilus 88", " or a Nautilus 88?"}},
        {"Nautilus", "Nautilus?", {"", "Nautilus", "?"}},
        {"nautilus", "Was it saved on a Nautilus?", {"Was it saved on a Nautilus?", "", ""}},
        {"Duderu", "Was it saved on a Nautilus?", {"Was it saved on a Nautilus?", "", ""}},
        {"", "Was it saved here?", {"Was it saved here?", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyboard);
        // Built by hand and not from a reply, as only these two fields matter to the split.
        KeyboardQuestion asked;
        asked.keyboard = c.keyboard;
        asked.question = c.question;
        EXPECT_EQ(asked.parts(), c.parts);
    }
}

TEST(KeyboardQuestion, StepsAfterYesAndNo) {
    auto asked = *questionOf(kFull);
    // With no device in the reply, Yes cannot settle the keyboard by itself: it leads to a second
    // list, under its own heading.
    const KeyboardStep yes = asked.afterYes();
    EXPECT_FALSE(yes.chooses());
    EXPECT_EQ(yes, (KeyboardStep{std::nullopt, "Which Nautilus?", asked.yesChoices}));
    EXPECT_EQ(asked.afterNo(), (KeyboardStep{std::nullopt, "Which keyboard was it?", asked.choices}));

    // Here the device is given, so Yes settles it at once. The step carries the device alone; the
    // heading and the yesChoices in the reply are left out of it.
    const auto settled = questionOf(R"({"keyboardQuestion":{"question":"Q?","device":"nautilus88","yesHeading":"H",
                                        "yesChoices":[{"key":"a","label":"A"}],"choices":[{"key":"a","label":"A"}]}})");
    ASSERT_TRUE(settled);
    const KeyboardStep direct = settled->afterYes();
    EXPECT_TRUE(direct.chooses());
    EXPECT_EQ(direct, (KeyboardStep{QString("nautilus88"), {}, {}}));
    // The device belongs to the answer Yes, so No still has to ask.
    EXPECT_FALSE(settled->afterNo().chooses());
}

TEST(KeyboardQuestion, LabelOfLooksOnlyAtTheChoices) {
    // A key that is not found comes back as its own label, so a lookup gives an empty text only
    // for an empty key.
    const auto asked = *questionOf(kFull);
    EXPECT_EQ(asked.labelOf("nautilus88"), "Nautilus 88");  // the first entry with the key
    EXPECT_EQ(asked.labelOf("duderu"), "Duderu");
    EXPECT_EQ(asked.labelOf("nautilus61"), "nautilus61");  // only among yesChoices
    EXPECT_EQ(asked.labelOf("Duderu"), "Duderu");          // no case-blind match: the key itself
    EXPECT_EQ(asked.labelOf(""), "");
}

}  // namespace keyboard_question_test
}  // namespace plexa::shell
