// DesignSystemGallery: built in code section by section; swatches and token-coloured texts
// listen to the theme so a variant switch recolours them at once.
#include "Views/Pages/design_system_gallery.hpp"

#include "Duderu.UI/Gallery/control_sections.hpp"
#include "Duderu.UI/Gallery/flow_layout.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"
#include "Duderu.UI/Themes/text_styles.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Duderu.UI/Themes/theme_tables.hpp"
#include "Shell/Controls/field_box.hpp"
#include "Shell/Controls/info_bar.hpp"
#include "Shell/Controls/progress_ring.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace plexa::views {
namespace {

using ui::DesignTokens;
using ui::FlowLayout;
using ui::StyleClasses;
using ui::Theme;

// The pointers refer to string literals, which live as long as the program, so nothing here is
// copied or freed.
struct SwatchGroup {
  const char* title;
  std::vector<const char*> keys;
};

// Built on first use and then shared. The order of groups and keys is the order in which
// buildSwatches lays them out.
const std::vector<SwatchGroup>& swatchGroups() {
  static const std::vector<SwatchGroup> groups = {
      {"SURFACES", {"BrushSurfaceBase", "BrushSurfaceRaised", "BrushSurfaceOverlay", "BrushSurfaceInput",
                    "BrushSurfaceHover", "BrushSurfacePressed", "BrushSurfaceSelected"}},
      {"STROKES", {"BrushStrokeHairline", "BrushStrokeStandard", "BrushStrokeStrong"}},
      {"TEXT", {"BrushTextPrimary", "BrushTextSecondary", "BrushTextMuted", "BrushTextDisabled"}},
      {"BRAND & SIGNAL", {"BrushAccent", "BrushAccentSoft", "BrushCyan", "BrushViolet", "BrushDonor",
                          "BrushDonorSoft"}},
      {"STATUS", {"BrushSuccess", "BrushSuccessSoft", "BrushWarning", "BrushWarningSoft", "BrushDanger",
                  "BrushDangerSoft"}},
  };
  return groups;
}

// The label has no parent yet; the layout it is added to gives it one once that layout belongs to
// a widget. `classes` may be empty, which leaves the property unset.
QLabel* label(const QString& text, const QString& classes = {}) {
  auto* l = new QLabel(text);
  if (!classes.isEmpty())
    l->setProperty("class", classes);
  return l;
}

// Keeps a widget's text colour on a token across variant switches.
void bindForeground(QWidget* widget, const char* key) {
  // The lambda keeps the bare `key` pointer for as long as the widget lives, so callers must pass
  // a string literal or other text that is never freed.
  auto apply = [widget, key] {
    // Starts from the widget's present palette so that the roles not set here keep their colours.
    // Labels draw with WindowText and input fields with Text, so both are set.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, DesignTokens::color(widget, key));
    palette.setColor(QPalette::Text, DesignTokens::color(widget, key));
    widget->setPalette(palette);
  };
  // The widget is the context object, so the connection ends with it and the lambda cannot reach a
  // deleted widget.
  QObject::connect(&Theme::instance(), &Theme::variantChanged, widget, apply);
  // The signal comes with the next switch, so the first colour has to be set by hand.
  apply();
}

// For texts whose size has no style class. The font is worked out once, here, and is not bound to
// later theme changes.
QLabel* sized(const QString& text, double pixels, int weight = 400) {
  auto* l = new QLabel(text);
  l->setFont(Theme::instance().uiFont(pixels, weight));
  return l;
}

// A patch filled with a token's brush, with a hairline border; it paints from the theme each
// frame, so it follows the variant without rebuilding.
class TokenPatch : public QWidget {
public:
  // The height is fixed but the width just has a minimum, so a patch fills its layout cell unless
  // the caller fixes the width too, as the instrument grid does.
  TokenPatch(QString key, int height, double radius) : key(std::move(key)), radius(radius) {
    setFixedHeight(height);
    setMinimumWidth(24);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A 1 pixel pen is centred on its path. Moving the path in by half a pixel puts the line on
    // whole pixels and inside the widget: a patch 138 wide gets its path from 0.5 to 137.5. On the
    // bare rectangle, half the line would be clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The fill goes first so that the border is drawn over its edge and stays visible on every
    // colour.
    p.fillPath(path, DesignTokens::brush(this, key));
    p.setPen(QPen(DesignTokens::brush(this, "BrushStrokeHairline"), 1));
    p.drawPath(path);
  }

private:
  // An owned copy, because the key is looked up again on each paint, long after the constructor's
  // argument has gone.
  QString key;
  double radius;
};

// Returns the frame and hands its layout back through `body`, already holding the eyebrow line.
// Callers add their content to `body` and the returned frame to a layout, which then owns it.
QFrame* card(const QString& eyebrow, QVBoxLayout** body) {
  auto* frame = new QFrame;
  frame->setProperty("class", "tableCard");
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(18, 16, 18, 18);
  layout->setSpacing(12);
  layout->addWidget(label(eyebrow, "eyebrow"));
  *body = layout;
  return frame;
}

QFrame* chip(const QString& text, const QString& status = {}) {
  auto* frame = new QFrame;
  // The status is added as a second class: "donor" gives "chip donor", and no status gives "chip".
  frame->setProperty("class", status.isEmpty() ? QStringLiteral("chip") : "chip " + status);
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);  // the chip class pads it
  layout->addWidget(label(text, "chipText"));
  return frame;
}

QWidget* header() {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(label("PLEXA STUDIO", "brand"));
  layout->addWidget(label("Design system", "title"));
  layout->addWidget(label("Every colour, size and text style on this page is read from the theme's tokens: "
                          "the app palette, the control library's tokens for the dark and the light variant, "
                          "and the text styles built on them.",
                          "caption"));
  return box;
}

// Each sample names its own style class in its text, so text and class argument have to be changed
// together.
QWidget* typography() {
  QVBoxLayout* body = nullptr;
  QFrame* frame = card("TYPOGRAPHY", &body);
  body->addWidget(label("Section heading \u2014 .title", "title"));
  body->addWidget(label("Panel header \u2014 .panelTitle", "panelTitle"));
  body->addWidget(label("EYEBROW LABEL \u2014 .eyebrow", "eyebrow"));
  body->addWidget(label("PLEXA STUDIO \u2014 .brand", "brand"));
  body->addWidget(label("Captions carry secondary lines: hints, counts and empty-list messages such as "
                        "\u201cChoose a set above to list its Programs.\u201d \u2014 .caption",
                        "caption"));
  body->addWidget(label("INT 0128  bank 2 : slot 07  \u2014  .mono", "mono"));
  body->addWidget(label("284.6 MB / 1,024.0 MB  \u2014  .metric", "metric"));
  return frame;
}

// Makes a header or a plain row from the same grid, so the two line up. `statusKey` colours the
// third cell of a plain row and is ignored for a header; null leaves that cell in its normal
// colour.
QWidget* tableRow(const QStringList& cells, bool headerRow, const char* statusKey = nullptr) {
  auto* row = new QFrame;
  if (headerRow)
    row->setProperty("class", "tableHeader");
  auto* grid = new QGridLayout(row);
  // A header row is padded by its style class; plain rows pad themselves the same.
  if (!headerRow)
    grid->setContentsMargins(12, 8, 12, 8);
  else
    grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  // Every row is a grid of its own and shares no widths with the others. The columns line up
  // because each row uses the same spacing, stretch and minimum widths, and column 0 takes what is
  // left.
  grid->setColumnStretch(0, 2);
  grid->setColumnMinimumWidth(1, 120);
  grid->setColumnMinimumWidth(2, 90);
  for (int column = 0; column < cells.size(); ++column) {
    // Header cells share one class. In a plain row the second cell is monospaced and the others
    // have no class.
    QLabel* cell = label(cells[column], headerRow ? QStringLiteral("tableHeaderText")
                                                  : column == 1 ? QStringLiteral("mono") : QString());
    if (!headerRow && column == 2 && statusKey)
      bindForeground(cell, statusKey);
    grid->addWidget(cell, 0, column);
  }
  return row;
}

QWidget* surfaces() {
  QVBoxLayout* body = nullptr;
  QFrame* frame = card("SURFACES", &body);
  auto* inset = new QFrame;
  inset->setProperty("class", "insetPanel");
  auto* insetLayout = new QVBoxLayout(inset);
  insetLayout->setContentsMargins(14, 12, 14, 12);
  insetLayout->addWidget(label("Inset panel \u2014 .insetPanel", "panelTitle"));
  insetLayout->addWidget(label("A secondary well for grouping related fields.", "caption"));
  body->addWidget(inset);
  auto* table = new QFrame;
  table->setProperty("class", "tableCard");
  auto* tableLayout = new QVBoxLayout(table);
  // One pixel of margin keeps the rows from covering the card's own border.
  tableLayout->setContentsMargins(1, 1, 1, 1);
  tableLayout->setSpacing(0);
  tableLayout->addWidget(tableRow({"OBJECT", "SOURCE", "STATUS"}, true));
  tableLayout->addWidget(tableRow({"Grand Piano SW1", "INT-A 000", "Resolved"}, false, "BrushSuccess"));
  tableLayout->addWidget(tableRow({"Zurna Lead", "USER-C 047", "Partial"}, false, "BrushWarning"));
  body->addWidget(table);
  return frame;
}

QWidget* chips() {
  QVBoxLayout* body = nullptr;
  QFrame* frame = card("CHIPS", &body);
  auto* host = new QWidget;
  // The flow layout puts the chips side by side and wraps them, so the card can get narrower than
  // all of them in one line.
  auto* flow = new FlowLayout(host, 8, 8);
  flow->addWidget(chip("PCG"));
  flow->addWidget(chip("PLEXA", "accent"));
  flow->addWidget(chip("DONOR", "donor"));
  flow->addWidget(chip("VALIDATED", "success"));
  flow->addWidget(chip("NEEDS CHECK", "warning"));
  flow->addWidget(chip("MISSING", "danger"));
  body->addWidget(host);
  return frame;
}

// Shows stock Qt widgets with little set on them beyond classes, sizes and sample values, so what
// is seen here is the theme's work.
QWidget* controls() {
  QVBoxLayout* body = nullptr;
  QFrame* frame = card("CONTROLS", &body);
  body->addWidget(label("Stock controls as the theme restyles them: buttons, lists, text boxes, check boxes "
                        "and progress take their colours from the platform keys of the token tables.",
                        "caption"));
  auto* buttons = new QWidget;
  auto* flow = new FlowLayout(buttons, 8, 8);
  flow->addWidget(new QPushButton("Secondary"));
  auto* primary = new QPushButton("Primary");
  primary->setProperty("class", "accent");
  flow->addWidget(primary);
  auto* disabled = new QPushButton("Disabled");
  disabled->setEnabled(false);
  flow->addWidget(disabled);
  body->addWidget(buttons);
  auto* combo = new QComboBox;
  combo->addItems({"Korg Nautilus", "Korg Duderu"});
  combo->setFixedWidth(180);
  body->addWidget(combo);
  auto* name = new QLineEdit;
  name->setPlaceholderText("Project name");
  name->setFixedWidth(180);
  body->addWidget(name);
  auto* verify = new QCheckBox("Verify after export");
  verify->setChecked(true);
  body->addWidget(verify);
  // A switch shows its state as its text: "Night" when on, "Day" when off.
  auto* dayNight = new QPushButton("Day");
  dayNight->setCheckable(true);
  dayNight->setFixedWidth(90);
  // `toggled` is sent when the state changes, not at the start, so the initial text "Day" has to
  // match the unchecked state by itself. The button is its own context object, which ends the
  // connection with it.
  QObject::connect(dayNight, &QPushButton::toggled, dayNight,
                   [dayNight](bool on) { dayNight->setText(on ? "Night" : "Day"); });
  body->addWidget(dayNight);
  auto* progress = new QProgressBar;
  progress->setRange(0, 100);
  progress->setValue(62);
  progress->setFixedHeight(6);
  // A percentage would not fit into a bar 6 pixels high.
  progress->setTextVisible(false);
  body->addWidget(progress);
  return frame;
}

// The bar is filled before it is opened, so it never shows without its text and severity.
shell::InfoBar* infoBar(const QString& title, const QString& message, shell::InfoBar::Severity severity) {
  auto* bar = new shell::InfoBar;
  bar->setTitle(title);
  bar->setMessage(message);
  bar->setSeverity(severity);
  bar->setOpen(true);
  return bar;
}

// Shows the app's own controls in fixed states. Nothing is connected here, so the bars, fields and
// navigation list act on nothing else in the page.
QWidget* rebuiltControls() {
  QVBoxLayout* body = nullptr;
  QFrame* frame = card("REBUILT CONTROLS", &body);
  body->addWidget(label("The app's own message bar, busy ring, fields and navigation pane.", "caption"));
  body->addWidget(infoBar("Export complete",
                          "8 of 8 slots written. Load the .PCG and its .KSC together on the instrument.",
                          shell::InfoBar::Severity::Success));
  body->addWidget(infoBar("Partial dependencies",
                          "Two programs reference multisamples this donor set does not carry.",
                          shell::InfoBar::Severity::Warning));
  body->addWidget(infoBar("Import failed", "No .PCG file was found in the selected folder.",
                          shell::InfoBar::Severity::Error));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(24);
  // Equal stretch gives the fields on the left and the navigation pane on the right half of the
  // width each.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  auto* left = new QVBoxLayout;
  left->setSpacing(12);
  auto* setListName = new QLineEdit("My Plexa");
  left->addWidget(new shell::FieldBox("Set List name", setListName));
  auto* password = new QLineEdit("korg-duderu");
  password->setProperty("class", "password");
  left->addWidget(new shell::FieldBox("Password", password));
  auto* busy = new QHBoxLayout;
  busy->setSpacing(10);
  auto* ring = new shell::ProgressRing;
  ring->setActive(false);  // still, so pictures repeat
  busy->addWidget(ring);
  busy->addWidget(label("Building package\u2026", "caption"));
  busy->addStretch();
  left->addLayout(busy);
  left->addStretch();
  grid->addLayout(left, 0, 0);
  auto* inset = new QFrame;
  inset->setProperty("class", "insetPanel");
  auto* insetLayout = new QVBoxLayout(inset);
  insetLayout->setContentsMargins(8, 8, 8, 8);
  auto* nav = new QListWidget;
  nav->setProperty("class", "navPane");
  nav->addItems({"Sets", "Set Lists", "Programs", "Combinations"});
  nav->setCurrentRow(2);
  // The 4 is the number of entries added above; change it with them. The height comes to 4 * 40 +
  // 20 = 180.
  nav->setFixedHeight(4 * 40 + 20);
  insetLayout->addWidget(nav);
  grid->addWidget(inset, 0, 1);
  body->addLayout(grid);
  return frame;
}

// The control library's own tokens, family by family; instrument families as a grid.
QWidget* libraryTokens() {
  QVBoxLayout* body = nullptr;
  QFrame* frame = card("LIBRARY TOKENS", &body);
  body->addWidget(label("The control library's 375 colour tokens, each a colour and a brush in both variants; "
                        "the instrument families keep their hardware colours in both.",
                        "caption"));
  // State carried from token to token: the family being shown, the layout it fills and the next
  // free grid cell. After a family has started, one of `flow` and `instruments` is set and the
  // other is null.
  QString family;
  FlowLayout* flow = nullptr;
  QGridLayout* instruments = nullptr;
  std::string currentPrefix;
  int instrumentRow = -1;
  int instrumentColumn = 0;
  // Walks the table once and starts a new section whenever the family differs from the previous
  // row's. The rows of a family must therefore stand together; one that came back later would get
  // a second title.
  for (const ui::tables::TokenRow& row : ui::tables::kTokens) {
    // A string view need not end in a zero byte, so its length is passed along with the pointer.
    const QString rowFamily = QString::fromLatin1(row.family.data(), qsizetype(row.family.size()));
    const QString name = QString::fromLatin1(row.name.data(), qsizetype(row.name.size()));
    if (rowFamily != family) {
      family = rowFamily;
      QLabel* title = label(family.toUpper(), "eyebrow");
      title->setContentsMargins(0, 4, 0, 0);
      body->addWidget(title);
      auto* host = new QWidget;
      if (family == u"Instrument families") {
        instruments = new QGridLayout(host);
        instruments->setContentsMargins(0, 0, 0, 0);
        instruments->setHorizontalSpacing(4);
        instruments->setVerticalSpacing(4);
        // Clearing the other pointer is what sends the tokens that follow to the right layout: the
        // test on `flow` below decides between captioned cells and the grid.
        flow = nullptr;
      } else {
        flow = new FlowLayout(host, 6, 6);
        instruments = nullptr;
      }
      body->addWidget(host);
    }
    if (flow) {
      auto* cell = new QWidget;
      cell->setFixedWidth(138);
      auto* cellLayout = new QVBoxLayout(cell);
      cellLayout->setContentsMargins(0, 0, 0, 0);
      cellLayout->setSpacing(3);
      cellLayout->addWidget(new TokenPatch(name, 22, 3));
      QLabel* caption = label(name, "tech");
      caption->setWordWrap(true);
      cellLayout->addWidget(caption);
      flow->addWidget(cell);
      // Ends the work for a captioned token. Without it the code would go on to the grid, where
      // `instruments` is null for this family.
      continue;
    }
    // A family starts a grid row at its Face token.
    if (name.endsWith(u"Face") && !name.endsWith(u"Hi")) {
      // The row counter starts at -1, so the first Face token opens row 0. The table must list a
      // Face token first in this family, or its patches would have no row to go to.
      ++instrumentRow;
      // Column 0 holds the row's label, so patches start at 1 and move right with the increment
      // below: Face in column 1, the next token in column 2.
      instrumentColumn = 1;
      // Cuts the four letters of "Face", so a token named "OrganFace" would label its row "Organ".
      instruments->addWidget(label(name.chopped(4), "tech"), instrumentRow, 0);
    }
    auto* patch = new TokenPatch(name, 18, 2);
    // Grid patches have no caption, so the tooltip is where the full token name can be read.
    patch->setToolTip(name);
    patch->setFixedWidth(52);
    instruments->addWidget(patch, instrumentRow, instrumentColumn++);
  }
  return frame;
}

QWidget* libraryTextStyles() {
  QVBoxLayout* body = nullptr;
  QFrame* frame = card("LIBRARY TEXT STYLES", &body);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(18);
  grid->setVerticalSpacing(6);
  int row = 0;
  // Takes the first 25 styles of the list, which must hold at least that many. A style inserted
  // near the front pushes another one off this card.
  for (const ui::TextStyle& style : ui::TextStyles::all().first(25)) {
    const QString name = QString::fromLatin1(style.className.data(), qsizetype(style.className.size()));
    grid->addWidget(label("." + name, "tech"), row, 0);
    // The class name serves both as the caption on the left and as the class of the sample, so
    // each line shows the style it names.
    grid->addWidget(label(QStringLiteral("Filter cutoff 1,024 Hz"), name), row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  body->addLayout(grid);
  return frame;
}

// Puts the page-level style classes together as a real page would: heading lines, a card with head
// and body, two choices and a tab strip. It is a still picture; no control here is connected.
QWidget* pageLayout() {
  QVBoxLayout* body = nullptr;
  QFrame* frame = card("PAGE LAYOUT", &body);
  body->addWidget(label("YOUR SETS", "crumb"));
  body->addWidget(label("Sets", "page"));
  body->addWidget(label("Import the sets you keep on the keyboard, then find sounds in them and add them to a new set.",
                        "lead"));
  // A card with head and body.
  auto* cardBox = new QFrame;
  cardBox->setProperty("class", "card");
  auto* cardLayout = new QVBoxLayout(cardBox);
  // The one pixel margin leaves the card's border uncovered by the head and body frames.
  cardLayout->setContentsMargins(1, 1, 1, 1);
  cardLayout->setSpacing(0);
  auto* head = new QFrame;
  head->setProperty("class", "card-head");
  auto* headLayout = new QHBoxLayout(head);
  headLayout->setContentsMargins(0, 0, 0, 0);  // padded by its style class
  headLayout->addWidget(label("HOW IT WORKS", "card-title"));
  cardLayout->addWidget(head);
  auto* cardBody = new QFrame;
  cardBody->setProperty("class", "card-body");
  auto* steps = new QVBoxLayout(cardBody);
  steps->setContentsMargins(0, 0, 0, 0);  // padded by its style class
  steps->setSpacing(10);
  const char* stepTitles[] = {"Import your sets", "Find sounds", "Add them"};
  // The bound of 3 has to match the number of entries in stepTitles; a step added there needs a
  // higher bound here. The shown number is i + 1, so steps count from 1.
  for (int i = 0; i < 3; ++i) {
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    auto* circle = new QFrame;
    circle->setProperty("class", "step");
    // The size is fixed and the layout's margins are zero, so the centred number sits in the
    // middle of the 22 pixel square.
    circle->setFixedSize(22, 22);
    auto* circleLayout = new QHBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* number = label(QString::number(i + 1));
    number->setAlignment(Qt::AlignCenter);
    circleLayout->addWidget(number);
    // Top alignment keeps the circle beside the first line of the title if that grows taller.
    line->addWidget(circle, 0, Qt::AlignTop);
    line->addWidget(label(stepTitles[i], "step-title"), 1);
    steps->addLayout(line);
  }
  cardLayout->addWidget(cardBody);
  body->addWidget(cardBox);
  // Two choices, one chosen, with their pills.
  auto* choices = new QHBoxLayout;
  choices->setSpacing(12);
  const struct {
    const char* title;
    const char* pill;
    bool chosen;
  } choiceRows[] = {{"Build a new set", "A NEW SET", true}, {"Add to the set on the keyboard", "ADD TO MY SET", false}};
  for (const auto& c : choiceRows) {
    auto* box = new QFrame;
    // The chosen box carries two classes, so the style for "choice" still applies and "chosen"
    // adds to it. The pill does the same with "accent".
    box->setProperty("class", c.chosen ? "choice chosen" : "choice");
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);  // padded by its style class
    boxLayout->setSpacing(8);
    auto* pill = new QFrame;
    pill->setProperty("class", c.chosen ? "pill accent" : "pill");
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(0, 0, 0, 0);  // padded by its style class
    pillLayout->addWidget(label(c.pill, "pill-text"));
    // Without the alignment the layout would stretch the pill across the whole box.
    boxLayout->addWidget(pill, 0, Qt::AlignLeft);
    boxLayout->addWidget(label(c.title, "choice-title"));
    // The same stretch for both boxes shares the width evenly between them.
    choices->addWidget(box, 1);
  }
  body->addLayout(choices);
  // A bank tab strip and a sample-page list.
  auto* tabs = new QListWidget;
  tabs->setProperty("class", "bankTabs");
  tabs->setFlow(QListView::LeftToRight);
  tabs->addItems({"INT-A", "INT-B", "INT-C", "USER-A", "USER-B"});
  // Rows count from 0, so this selects "INT-B" and shows one chosen tab among plain ones.
  tabs->setCurrentRow(1);
  tabs->setFixedHeight(36);
  // A scroll bar would take its height out of the strip's fixed 36 pixels and cover part of the
  // tabs.
  tabs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body->addWidget(tabs);
  return frame;
}

// Wraps a section supplied by the control library in the same card as the sections above.
QWidget* sectionCard(const ui::GallerySection& section) {
  QVBoxLayout* body = nullptr;
  QFrame* frame = card(section.title.toUpper(), &body);
  // A section without a `make` function, or one whose function returns null, still gets its card
  // with just the title. The frame is passed in as the parent for the content.
  if (QWidget* content = section.make ? section.make(frame) : nullptr)
    body->addWidget(content);
  return frame;
}

}  // namespace

// Builds every section once and adds them to one column in reading order, so the order of these
// calls is the order on the page. The sections are parentless until `stack`, the layout of `page`,
// takes them in.
DesignSystemGallery::DesignSystemGallery(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("DesignView"));
  // Lets the page take the width of the viewport, so the flow layouts inside wrap again on a
  // resize instead of keeping a fixed width.
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("DesignSystemGallery"));
  auto* stack = new QVBoxLayout(page);
  stack->setContentsMargins(28, 28, 28, 28);
  stack->setSpacing(26);
  stack->addWidget(header());
  stack->addWidget(typography());
  QVBoxLayout* swatchBody = nullptr;
  QFrame* swatchCard = card("COLOUR TOKENS", &swatchBody);
  // Kept as a member because buildSwatches fills it later. It takes its place among the sections
  // now, and it must have its layout before that call.
  swatchHost = new QWidget;
  swatchHost->setObjectName(QStringLiteral("SwatchHost"));
  auto* hostLayout = new QVBoxLayout(swatchHost);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  hostLayout->setSpacing(18);
  swatchBody->addWidget(swatchHost);
  stack->addWidget(swatchCard);
  stack->addWidget(surfaces());
  stack->addWidget(chips());
  stack->addWidget(controls());
  stack->addWidget(rebuiltControls());
  stack->addWidget(libraryTokens());
  stack->addWidget(libraryTextStyles());
  stack->addWidget(pageLayout());
  for (const ui::GallerySection& section : ui::controlGallerySections())
    stack->addWidget(sectionCard(section));
  // Takes up the spare height in a tall window, so the cards keep their own height and stay at the
  // top.
  stack->addStretch();
  // The scroll area takes ownership of the page and, through it, of all the sections. The layout
  // is already in place, as QScrollArea needs it to be to size the page properly.
  setWidget(page);
  buildSwatches();
}

// Adds a title and a wrapping row of swatches for each group. It appends and clears nothing, so it
// is meant to run once, at the end of the constructor.
void DesignSystemGallery::buildSwatches() {
  // The unchecked cast relies on the constructor having given swatchHost a QVBoxLayout; a change
  // of layout type there has to be made here as well.
  auto* layout = static_cast<QVBoxLayout*>(swatchHost->layout());
  for (const SwatchGroup& group : swatchGroups()) {
    QLabel* title = label(group.title, "eyebrow");
    title->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(title);
    auto* wrap = new QWidget;
    auto* flow = new FlowLayout(wrap, 10, 10);
    for (const char* key : group.keys)
      flow->addWidget(buildSwatch(QString::fromLatin1(key)));
    layout->addWidget(wrap);
  }
}

// Builds one cell: the patch, the token's short name and its present value as text. The patch
// reads the theme when it paints, but the text is a stored string and needs the connection below
// to follow a variant switch.
QWidget* DesignSystemGallery::buildSwatch(const QString& key) {
  auto* swatch = new QWidget;
  // The full key is the object name, so a single swatch can be looked up by its token. The two
  // labels inside have the same names in every swatch and must be searched for from the swatch.
  swatch->setObjectName(key);
  swatch->setFixedWidth(138);
  auto* layout = new QVBoxLayout(swatch);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  auto* patch = new TokenPatch(key, 44, 5);
  layout->addWidget(patch);
  // Drops the five letters of "Brush", so "BrushAccentSoft" reads "AccentSoft". A key without that
  // prefix is shown whole.
  QLabel* name = sized(key.startsWith(u"Brush") ? key.mid(5) : key, 11);
  name->setWordWrap(true);
  name->setObjectName(QStringLiteral("SwatchName"));
  layout->addWidget(name);
  // The mono look at the swatch's smaller size.
  auto* value = new QLabel;
  value->setObjectName(QStringLiteral("SwatchValue"));
  QFont mono = Theme::instance().monospaceFont();
  // The size is given in pixels but the font is set in points, so it is scaled first and then
  // converted: at a scale of 2, 10.5 becomes 21 pixels. This happens once, when the swatch is
  // built.
  mono.setPointSizeF(Theme::pointsFromPixels(10.5 * Theme::instance().uiScale()));
  value->setFont(mono);
  bindForeground(value, "BrushTextSecondary");
  layout->addWidget(value);
  // `key` is captured by value because the parameter is a reference to a temporary made in
  // buildSwatches. `patch` and `value` are children of the same swatch and are deleted together
  // with it.
  auto describeNow = [patch, value, key] { value->setText(describe(DesignTokens::brush(patch, key))); };
  connect(&Theme::instance(), &Theme::variantChanged, value, describeNow);
  describeNow();
  return swatch;
}

// Turns a brush into the text under a swatch. The tests run from the special cases to the general
// one, and the last line is reached by colours that are partly or fully transparent.
QString DesignSystemGallery::describe(const QBrush& brush) {
  if (brush.style() == Qt::NoBrush)
    return QStringLiteral("UNRESOLVED");
  // Gradients, textures and hatch patterns have no single colour that could be written as a hex
  // value.
  if (brush.style() != Qt::SolidPattern)
    return QStringLiteral("?");
  const QColor colour = brush.color();
  // Opaque colours leave out the alpha and use capitals, as in "#FF8800".
  if (colour.alpha() == 255)
    return colour.name(QColor::HexRgb).toUpper();
  // Matches fully transparent white and no other value. Transparent black, 0x00000000, goes on to
  // the last line and reads "#00000000".
  if (colour.rgba() == 0x00FFFFFFu)
    return QStringLiteral("Transparent");
  // HexArgb puts the alpha first, so an orange at half strength reads "#80ff8800". The small
  // letters set it apart from the opaque form.
  return colour.name(QColor::HexArgb).toLower();
}

}  // namespace plexa::views
