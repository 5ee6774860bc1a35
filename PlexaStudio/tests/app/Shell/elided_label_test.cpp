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

// A refusal of several paragraphs stays one line high, drawn on one line, and its tip is whole.
TEST(ElidedLabel, ATextOfSeveralLinesIsOneLineHigh) {
    ElidedLabel shortOne;
    shortOne.setText("Saved.");
    ElidedLabel refusal;
    const QString text = "Nothing was added — This sound cannot go into your new set.\n\nEvery bank is taken:\n• A\n• G";
    refusal.setText(text);
    EXPECT_EQ(refusal.sizeHint().height(), shortOne.sizeHint().height());
    EXPECT_EQ(refusal.minimumSizeHint().height(), shortOne.minimumSizeHint().height());
    refusal.resize(40, refusal.sizeHint().height());
    EXPECT_FALSE(refusal.shownText().contains('\n')) << refusal.shownText().toStdString();
    EXPECT_EQ(refusal.shownTip(), text);
}

}  // namespace elided_label_test
}  // namespace plexa::shell
