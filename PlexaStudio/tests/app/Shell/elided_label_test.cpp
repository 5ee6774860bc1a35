// The one-line label: a text of several sentences, too long for its room, ends after a whole
// sentence rather than in the middle of one.
#include "Shell/elided_label.hpp"

#include <gtest/gtest.h>

namespace plexa::shell {
namespace elided_label_test {

TEST(ElidedLabel, ATextOfSeveralSentencesEndsAtAFullStopWhereTheRoomIsShort) {
    const QString text = "That sound comes from a NAUTILUS set. A DUDERU cannot play it: choose a DUDERU set's sound.";
    EXPECT_EQ(ElidedLabel::leadingSentences(text), QStringList{"That sound comes from a NAUTILUS set."});
    EXPECT_EQ(ElidedLabel::leadingSentences("One. Two? Three! Four"), (QStringList{"One. Two? Three!", "One. Two?", "One."}));
    EXPECT_TRUE(ElidedLabel::leadingSentences("No full stop inside v1.2 here.").isEmpty());

    ElidedLabel label;
    label.setText(text);
    label.setShortTexts(ElidedLabel::leadingSentences(text));
    const QFontMetrics metrics(label.font());
    label.resize(metrics.horizontalAdvance(text) + 8, 20);
    EXPECT_EQ(label.shownText(), text);
    label.resize(metrics.horizontalAdvance("That sound comes from a NAUTILUS set.") + 8, 20);
    EXPECT_EQ(label.shownText(), "That sound comes from a NAUTILUS set.");
    EXPECT_EQ(label.shownTip(), text);
}

}  // namespace elided_label_test
}  // namespace plexa::shell
