// Keyboard text: the fonts drawn, placement by the top of the capitals, line heights, centring,
// horizontal squeeze, slashed zeros, tab labels and comment fonts.
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

namespace plexa::touchview {
namespace {

// NaN marks a style with no fixed line height, whose lines then advance by the font's own height.
// NaN is unequal to itself, so the table check below passes only if the comparison of two styles
// counts two NaN heights as equal.
const double kOwnLines = std::nan("");

// The first and last rows of an image holding a pixel brighter than black.
std::pair<int, int> textInkRows(const QImage& image) {
  // Both stay -1 when no pixel is bright enough. The last row is inclusive, so callers add 1 to
  // get the lower edge of the ink.
  int first = -1;
  int last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Only pixels of grey 128 or more count, so the faint anti-aliased fringe of a glyph does
      // not move the edges.
      if (qGray(image.pixel(x, y)) > 127) {
        if (first < 0) first = y;
        last = y;
        // One bright pixel settles the row. This leaves the column loop only, and the row loop
        // goes on so that `last` can move down.
        break;
      }
    }
  }
  return {first, last};
}

QImage textCanvas() {
  QImage image(300, 120, QImage::Format_RGB32);
  // A new QImage holds uninitialised pixels, which could be taken for ink without this fill.
  image.fill(Qt::black);
  return image;
}

TEST(TouchViewText, KeyboardFontsFallBackToTheirStandIns) {
  struct Case {
    const char* family;
    const char* standIn;
  };
  const QStringList installed = QFontDatabase::families();
  for (const Case& c : {Case{"Verdana", "DejaVu Sans"}, Case{"Arial", "Liberation Sans"}, Case{"Times New Roman", "Liberation Serif"}}) {
    const QString family = QString::fromLatin1(c.family);
    const QString expected = installed.contains(family, Qt::CaseInsensitive) ? family : QString::fromLatin1(c.standIn);
    EXPECT_EQ(TouchViewText::familyFor(family), expected) << c.family;
  }
  EXPECT_EQ(TouchViewText::familyFor(QStringLiteral("Some Other Face")), "Some Other Face");
  // The stand-ins are the fonts actually drawn (the set-up script installs them).
  EXPECT_EQ(QFontInfo(TouchViewText::tileName().typeface()).family(), TouchViewText::familyFor(QStringLiteral("Verdana")));
  EXPECT_EQ(QFontInfo(TouchViewText::heading().typeface()).family(), TouchViewText::familyFor(QStringLiteral("Arial")));
  EXPECT_EQ(QFontInfo(TouchViewText::textIcon().typeface()).family(), TouchViewText::familyFor(QStringLiteral("Times New Roman")));
}

TEST(TouchViewText, FontSizesAreScreenPixels) {
  for (const TextStyle* style : {&TouchViewText::tileName(), &TouchViewText::commentXL(), &TouchViewText::pageTitle()}) {
    // QFontInfo gives whole pixels, so a size of 38.5 can be half a pixel away from what is
    // reported; 0.51 just admits that.
    EXPECT_NEAR(QFontInfo(style->typeface()).pixelSize(), style->size(), 0.51) << style->family().toStdString();
    EXPECT_EQ(style->typeface().weight(), static_cast<QFont::Weight>(style->weight()));
    EXPECT_EQ(style->typeface().style(), QFont::StyleNormal);
  }
}

TEST(TouchViewText, StylesHoldTheirTables) {
  struct Case {
    const TextStyle* style;
    const char* family;
    int weight;
    double size;
    double capRatio;
    double lineHeight;
    bool slashedZero;
  };
  const std::vector<Case> cases = {
      {&TouchViewText::pageTitle(), "Verdana", 400, 13.75, 0.727, kOwnLines, true},
      {&TouchViewText::heading(), "Arial", 700, 24, 0.716, kOwnLines, false},
      {&TouchViewText::pageTabLabel(), "Verdana", 700, 11, 0.727, 15, false},
      {&TouchViewText::textIcon(), "Times New Roman", 700, 15, 0.662, kOwnLines, false},
      {&TouchViewText::smallText(), "Verdana", 400, 9, 0.727, kOwnLines, true},
      {&TouchViewText::keyLabel(), "Verdana", 700, 10.5, 0.727, 12, false},
      {&TouchViewText::textEdit(), "Verdana", 700, 12.9, 0.727, 22, true},
      {&TouchViewText::commentS(), "Verdana", 700, 12.9, 0.727, 16.4, true},
      {&TouchViewText::commentXL(), "Arial", 700, 38.5, 0.716, 48, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(*c.style, TextStyle(QString::fromLatin1(c.family), c.weight, c.size, c.capRatio, c.lineHeight, c.slashedZero)) << c.family << " " << c.size;
    // The capital height comes from the table and not from the font: for the page tab label, 11 ×
    // 0.727 = 7.997 pixels.
    EXPECT_DOUBLE_EQ(c.style->capHeight(), c.size * c.capRatio);
    EXPECT_EQ(c.style->scaleX(), 1.0);
  }
  EXPECT_FALSE(TouchViewText::tileName() == TouchViewText::tileDetail());
}

TEST(TouchViewText, CapTopIsMeasuredFromTheFontDrawn) {
  for (const TextStyle* style : {&TouchViewText::tileName(), &TouchViewText::heading(), &TouchViewText::textIcon(), &TouchViewText::commentM()}) {
    // A line of text is laid out from its ascent, which lies above the capitals. The offset is
    // that gap, and drawing has to move the text up by it for the capitals to begin at the
    // requested y.
    const double ascent = QFontMetricsF(style->typeface()).ascent();
    EXPECT_NEAR(style->capTopOffset(), ascent - style->capHeight(), 0.01) << style->family().toStdString();
    EXPECT_DOUBLE_EQ(style->capTopOffset(), style->probe());
    EXPECT_GT(style->capTopOffset(), 0.0);
  }
}

TEST(TouchViewText, DrawPutsTheTopOfTheCapitalsAtY) {
  for (const TextStyle* style : {&TouchViewText::tileName(), &TouchViewText::commentL(), &TouchViewText::textIcon()}) {
    // The letters H and E have flat tops and feet, so their ink ends at the capital height without
    // the overshoot of round letters.
    QImage image = textCanvas();
    double width = 0;
    {
      // The inner scope ends the painter before the pixels are read.
      QPainter painter(&image);
      width = TouchViewText::draw(painter, QStringLiteral("HEH"), *style, QBrush(Qt::white), 10, 40);
    }
    const auto [top, bottom] = textInkRows(image);
    // The font's own capitals may stand a pixel off the table's cap ratio.
    EXPECT_NEAR(top, 40, 1.5) << style->family().toStdString();
    // The lower edge is checked against the drawn font's own capital height, since the glyphs
    // follow the font and not the table's ratio.
    EXPECT_NEAR(bottom + 1, 40 + QFontMetricsF(style->typeface()).capHeight(), 1.5) << style->family().toStdString();
    // The width that draw returns must agree with measure, so callers can place what follows the
    // text by either one.
    EXPECT_NEAR(width, TouchViewText::measure(QStringLiteral("HEH"), *style), 1e-9);
    EXPECT_GT(width, 0);
  }
}

TEST(TouchViewText, AnEmptyTextDrawsNothing) {
  QImage image = textCanvas();
  // QImage shares its pixels until one copy is written to, so painting on `image` would leave this
  // copy as it was.
  const QImage before = image;
  {
    QPainter painter(&image);
    EXPECT_EQ(TouchViewText::draw(painter, QString(), TouchViewText::tileName(), QBrush(Qt::white), 10, 40), 0.0);
  }
  EXPECT_EQ(image, before);
}

TEST(TouchViewText, ZerosGetOneSlashEach) {
  const TextStyle& style = TouchViewText::tileNumber();
  const auto layout = TouchViewText::layout(QStringLiteral("100"), style, Qt::AlignLeft, false, TouchViewText::kUnbounded);
  // The last two arguments are where the layout's top left corner is drawn, so every expected
  // coordinate below starts from 5 and 10.
  const std::vector<QLineF> slashes = TouchViewText::slashLines(*layout, QStringLiteral("100"), style, 5, 10);
  ASSERT_EQ(slashes.size(), 2u);
  const QTextLine line = layout->lineAt(0);
  const double baseline = line.ascent();
  // Cursor position 1 is the left edge of the first zero in "100" and position 2 its right edge,
  // so `cw` is the width of that zero's cell.
  const double cx = line.cursorToX(1);
  const double cw = line.cursorToX(2) - cx;
  // A slash spans 0.32 to 0.68 of the cell and rises from 0.2 to 0.8 of the capital height above
  // the baseline. With a cell 10 wide at 7, it would run from x = 5 + 7 + 3.2 = 15.2 to 18.8. As y
  // grows downwards, the heights are subtracted.
  EXPECT_NEAR(slashes[0].x1(), 5 + cx + 0.32 * cw, 1e-9);
  EXPECT_NEAR(slashes[0].x2(), 5 + cx + 0.68 * cw, 1e-9);
  EXPECT_NEAR(slashes[0].y1(), 10 + baseline - 0.2 * style.capHeight(), 1e-9);
  EXPECT_NEAR(slashes[0].y2(), 10 + baseline - 0.8 * style.capHeight(), 1e-9);
  EXPECT_GT(slashes[1].x1(), slashes[0].x2());
  EXPECT_TRUE(TouchViewText::slashLines(*layout, QStringLiteral("1"), style, 0, 0).empty());
}

TEST(TouchViewText, FixedLineHeightsSpaceTheLines) {
  const auto layout = TouchViewText::layout(QStringLiteral("AB\nCD\nEF"), TouchViewText::commentS(), Qt::AlignLeft, false,
                                            TouchViewText::kUnbounded);
  ASSERT_EQ(layout->lineCount(), 3);
  // Line positions are kept in 1/64 pixel.
  EXPECT_NEAR(layout->lineAt(1).y(), 16.4, 1.0 / 64);
  // The third line must come from twice the exact height. 16.4 cut to 64ths is 1049/64, and adding
  // that up twice gives about 32.781, which is outside the tolerance.
  EXPECT_NEAR(layout->lineAt(2).y(), 32.8, 1.0 / 64);
  const auto own = TouchViewText::layout(QStringLiteral("AB\nCD"), TouchViewText::tileName(), Qt::AlignLeft, false, TouchViewText::kUnbounded);
  ASSERT_EQ(own->lineCount(), 2);
  // Without a fixed height, the second line starts where the first one's own height ends.
  EXPECT_DOUBLE_EQ(own->lineAt(1).y(), own->lineAt(0).height());
}

TEST(TouchViewText, CentredTextCentresItsCapitalsOrItsLines) {
  const TextStyle& style = TouchViewText::commentXS();
  const auto one = TouchViewText::layout(QStringLiteral("Live"), style, Qt::AlignHCenter, false, 100);
  // A single line is centred by its capitals: the middle of the box, less half the capital height,
  // less the gap above the capitals. The result is the top of the layout, not of the letters.
  EXPECT_DOUBLE_EQ(TouchViewText::centredTop(*one, style, 20, 40), 20 + 20 - style.capHeight() / 2 - style.capTopOffset());
  const auto two = TouchViewText::layout(QStringLiteral("Live\nSet"), style, Qt::AlignHCenter, false, 100);
  // Several lines are centred as a block of line heights. Two lines of 14 in a box 40 high from y
  // = 20 start at 20 + 20 - 14 = 26.
  EXPECT_DOUBLE_EQ(TouchViewText::centredTop(*two, style, 20, 40), 20 + 20 - 2 * 14 / 2.0);
  const TextStyle& own = TouchViewText::tileName();
  const auto ownTwo = TouchViewText::layout(QStringLiteral("Live\nSet"), own, Qt::AlignHCenter, false, 100);
  // With the font's own heights, half of a two-line block is the height of one line.
  EXPECT_DOUBLE_EQ(TouchViewText::centredTop(*ownTwo, own, 0, 40), 20 - ownTwo->lineAt(0).height());

  QImage image = textCanvas();
  {
    QPainter painter(&image);
    TouchViewText::drawCentred(painter, QStringLiteral("HH"), TouchViewText::heading(), QBrush(Qt::white), 0, 0, 300, 120);
  }
  const auto [top, bottom] = textInkRows(image);
  // The 1 turns inclusive rows into edges: ink on rows 51 to 68 has its middle at (51 + 68 + 1) /
  // 2 = 60.
  EXPECT_NEAR((top + bottom + 1) / 2.0, 60, 1.5);
}

TEST(TouchViewText, NarrowedStylesSqueezeAboutX) {
  const TextStyle& wide = TouchViewText::tileName();
  // The last argument is the horizontal scale, which is 1 when left out. It takes part in the
  // comparison of styles, as the next check shows.
  const TextStyle narrowed(wide.family(), wide.weight(), wide.size(), wide.capRatio(), wide.lineHeight(), wide.slashedZero(), 0.5);
  EXPECT_FALSE(narrowed == wide);
  EXPECT_NEAR(TouchViewText::measure(QStringLiteral("Piano"), narrowed), TouchViewText::measure(QStringLiteral("Piano"), wide) / 2, 1e-9);
  QImage image(100, 10, QImage::Format_RGB32);
  QPainter painter(&image);
  EXPECT_FALSE(TouchViewText::narrow(painter, wide, 10));
  // True means that narrow has saved the painter's state and applied the squeeze, so the caller
  // must call restore. An unscaled style gives false and needs no restore.
  ASSERT_TRUE(TouchViewText::narrow(painter, narrowed, 10));
  EXPECT_EQ(painter.transform().map(QPointF(10, 3)), QPointF(10, 3));
  // The given x is the fixed point of the squeeze: 30 lies 20 to its right and lands at 10 + 20 ×
  // 0.5 = 20. The y is untouched.
  EXPECT_EQ(painter.transform().map(QPointF(30, 3)), QPointF(20, 3));
  painter.restore();
  EXPECT_TRUE(painter.transform().isIdentity());
}

TEST(TouchViewText, WrappedTextUsesTheSqueezedWidth) {
  const TextStyle& base = TouchViewText::commentS();
  const TextStyle narrowed(base.family(), base.weight(), base.size(), base.capRatio(), base.lineHeight(), base.slashedZero(), 0.5);
  const auto empty = TouchViewText::wrapped(QString(), base, 200);
  // An empty text is laid out as one space, so it still has a line.
  EXPECT_EQ(empty->text(), " ");
  EXPECT_EQ(empty->lineCount(), 1);
  const QString words = QStringLiteral("one two three four five six seven eight nine ten");
  const auto plain = TouchViewText::wrapped(words, base, 120);
  const auto squeezed = TouchViewText::wrapped(words, narrowed, 120);
  EXPECT_GT(plain->lineCount(), squeezed->lineCount());
  // Lines are broken in unsqueezed coordinates: 120 / 0.5 = 240, which the painter's squeeze
  // brings back to 120. That is why the narrowed style needs fewer lines.
  EXPECT_DOUBLE_EQ(squeezed->lineAt(0).width(), 240);
}

TEST(TouchViewText, TabLabelsShrinkToFit) {
  const QString text = QStringLiteral("Strings & Vocals");
  const double inListRow = TouchViewText::measure(text, TouchViewText::listRow());
  const double inSmall = TouchViewText::measure(text, TouchViewText::tabLabelSmall());
  EXPECT_EQ(TouchViewText::tabLabel(text, inListRow + 1), TouchViewText::listRow());
  // A text exactly as wide as the space still fits. This check also relies on the list row style
  // being the wider of the two, since that one is tried first.
  EXPECT_EQ(TouchViewText::tabLabel(text, inSmall), TouchViewText::tabLabelSmall());
  // 45 pixels for a text 60 pixels wide: floor(8.5 × 45 / 60 × 10) / 10 = 6.3.
  const TextStyle shrunk = TouchViewText::tabLabel(text, inSmall * 45 / 60);
  // The size is cut down to a tenth, not rounded to the nearest: 6.375 would become 6.4 and could
  // overrun the tab.
  EXPECT_DOUBLE_EQ(shrunk.size(), 6.3);
  EXPECT_EQ(shrunk.family(), TouchViewText::tabLabelSmall().family());
  EXPECT_EQ(shrunk.weight(), 700);
  EXPECT_DOUBLE_EQ(shrunk.capRatio(), 0.727);
  EXPECT_FALSE(shrunk.slashedZero());
  // NaN fails any equality check, so it has to be tested with isnan.
  EXPECT_TRUE(std::isnan(shrunk.lineHeight()));
}

TEST(TouchViewText, CommentFontsPickTheirStyles) {
  struct Case {
    int font;
    const TextStyle* style;
  };
  // The last two cases lie outside the known fonts, one below and one above, and both fall back to
  // M.
  for (const Case& c : {Case{static_cast<int>(CommentFont::XS), &TouchViewText::commentXS()},
                        Case{static_cast<int>(CommentFont::S), &TouchViewText::commentS()},
                        Case{static_cast<int>(CommentFont::M), &TouchViewText::commentM()},
                        Case{static_cast<int>(CommentFont::L), &TouchViewText::commentL()},
                        Case{static_cast<int>(CommentFont::XL), &TouchViewText::commentXL()}, Case{-1, &TouchViewText::commentM()},
                        Case{9, &TouchViewText::commentM()}}) {
    // Addresses are compared, so comment must return a reference to the same object as the named
    // accessor; an equal copy would fail.
    EXPECT_EQ(&TouchViewText::comment(c.font), c.style) << c.font;
  }
}

}  // namespace
}  // namespace plexa::touchview
