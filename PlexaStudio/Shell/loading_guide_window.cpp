// LoadingGuideWindow: the window's builders, the choice handlers and the side panel's refresh.
// Colours that the window sets itself (the warning header, the badge, text brushes) are read
// from the theme again on every variant switch, so the window follows light and dark.
#include "Shell/loading_guide_window.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/window_placement.hpp"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace plexa::shell {

namespace {

using plexa::ui::DesignTokens;
using plexa::ui::StyleClasses;
using plexa::ui::Theme;

// An option card: a radio indicator beside the option's texts; a click anywhere on it picks it.
class GuideOptionCard : public QFrame {
public:
    // The radio arrives without a parent and is later added to this card's own layout, which makes
    // it a child of the card, so the pointer stays valid for as long as the card lives.
    explicit GuideOptionCard(QRadioButton* radio) : m_radio(radio) { setCursor(Qt::PointingHandCursor); }

protected:
    // Accepting the left press makes Qt deliver the matching release to this card. Other buttons
    // are ignored and pass on to the parent widget.
    void mousePressEvent(QMouseEvent* event) override { event->setAccepted(event->button() == Qt::LeftButton); }
    // Picks on release and only inside the card, so a press that is dragged off and let go
    // elsewhere cancels. Clicking the radio that is already on leaves it checked and emits no
    // toggle.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_radio->click();
    }

private:
    QRadioButton* m_radio;
};

QFont guideFont(double pixels, int weight, double letterSpacing = 0) {
    QFont font = Theme::instance().uiFont(pixels, weight);
    if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing * Theme::instance().uiScale());
    return font;
}

QLabel* guideLabel(const QString& text, const QString& styleClass = {}) {
    auto* label = new QLabel(text);
    if (!styleClass.isEmpty()) label->setProperty("class", styleClass);
    return label;
}

// Installs the layout on the host, which must not have one yet, because Qt refuses a second layout
// on the same widget. Margins start at zero and callers that need padding set it afterwards.
QVBoxLayout* stack(QWidget* host, int spacing) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The trailing stretch keeps short content at the top instead of spreading it over the viewport. A
// resizable widget without a horizontal bar takes the viewport's width, so the labels inside wrap
// and grow downwards.
QScrollArea* scroller(QWidget* content, const QMargins& padding) {
    auto* padded = new QWidget;
    auto* layout = stack(padded, 0);
    layout->setContentsMargins(padding);
    layout->addWidget(content);
    layout->addStretch(1);
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(padded);
    return area;
}

// Empties the panel but keeps its layout for the next fill. Each item is taken out before its
// widget is deleted, so the layout no longer refers to it, and the widget goes first because it is
// reached through the item. Widgets inside a nested layout would not be deleted, so panels hold
// plain widgets.
void clearPanel(QWidget* panel) {
    QLayout* layout = panel->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Writes alpha on the 0 to 255 scale, so an opaque red gives "rgba(255, 0, 0, 255)". A colour the
// theme cannot supply becomes transparent, which keeps the rest of the sheet parseable.
QString cssColour(const QWidget* widget, const char* key) {
    const QColor c = DesignTokens::color(widget, key);
    if (!c.isValid()) return QStringLiteral("transparent");
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Scales and rounds to whole pixels, halves away from zero: 5 at scale 1.5 is 7.5 and gives "8px".
QString px(double value) {
    return QString::number(std::lround(value * Theme::instance().uiScale())) + QStringLiteral("px");
}

}  // namespace

// The choices are computed from the member m_guide, since the parameter has been moved from by
// then. This relies on m_guide being declared before m_choices in the class.
LoadingGuideWindow::LoadingGuideWindow(LoadingGuide guide, QString folder, QWidget* owner)
    : QDialog(owner), m_guide(std::move(guide)), m_folder(std::move(folder)), m_choices(m_guide.defaultChoices()) {
    setWindowTitle(m_guide.title);
    setSizeGripEnabled(false);
    setMinimumSize(760, 520);
    resize(1080, 860);

    auto* columns = new QWidget;
    auto* grid = new QHBoxLayout(columns);
    grid->setContentsMargins(20, 16, 20, 0);
    grid->setSpacing(0);
    // The builders must run before refresh: steps() fills m_optionCards, and sidePanel() creates
    // the two panels that refresh empties and fills.
    grid->addWidget(scroller(steps(), QMargins(0, 0, 14, 16)), 1);
    QScrollArea* side = scroller(sidePanel(), QMargins(0, 0, 0, 16));
    side->setFixedWidth(300);
    grid->addWidget(side);

    auto* content = stack(this, 0);
    content->addWidget(header());
    content->addWidget(columns, 1);
    content->addWidget(buttons());

    // The sheet holds both colours and scaled pixel sizes, so it is rebuilt on a variant change
    // and on a scale change alike.
    applyLocalLook();
    connect(&Theme::instance(), &Theme::variantChanged, this, [this] { applyLocalLook(); });
    connect(&Theme::instance(), &Theme::uiScaleChanged, this, [this] { applyLocalLook(); });
    refresh();
    WindowPlacement::fitToScreen(*this, owner);
}

// The header's badge already says IMPORTANT, so "Important: check the tempo" is shown as "Check
// the tempo". The prefix match is case-sensitive. The emptiness test guards at(0), which is out of
// range when nothing is left to show.
QString LoadingGuideWindow::pageTitle(const QString& title) {
    static const QString kPrefix = QStringLiteral("Important: ");
    QString shown = title.size() > 10 && title.startsWith(kPrefix) ? title.mid(kPrefix.size()) : title;
    if (!shown.isEmpty()) shown[0] = shown.at(0).toUpper();
    return shown;
}

// The window's own values that the theme's classes do not carry, as one sheet in the current variant.
void LoadingGuideWindow::applyLocalLook() {
    const QString danger = cssColour(this, "BrushDanger");
    const QString dangerSoft = cssColour(this, "BrushDangerSoft");
    // The guidePart selectors match the properties set in header() and buttons(), so both sides
    // must change together. The radio keeps one outer size in both states: at scale 1, unchecked
    // is 14 plus two 1-pixel borders and checked is 6 plus two 5-pixel borders, 16 each, so the
    // card's text does not shift. The radius of 8 is half of that and makes it round; the thick
    // border leaves the dot in the middle.
    setStyleSheet(
        QStringLiteral("QFrame[guidePart=\"header\"] { background: %1; border: none; border-bottom: 1px solid %2; }\n"
                       "QFrame[guidePart=\"badge\"] { background: %1; border: 1px solid %2; border-radius: %3; }\n"
                       "QFrame[guidePart=\"buttons\"] { background: transparent; border: none; border-top: 1px solid %4; }\n"
                       "QFrame[class~=\"choice\"] { padding: %5 %6; }\n")
            .arg(dangerSoft, danger, px(4), cssColour(this, "BorderSubtle"), px(9), px(12)) +
        // Fusion draws the radio ring from the palette, which all but hides it on the dark cards.
        QStringLiteral("QRadioButton::indicator { width: %1; height: %1; border: %2 solid %3; border-radius: %4; "
                       "background: transparent; }\n"
                       "QRadioButton::indicator:checked { width: %5; height: %5; border: %6 solid %7; background: %8; }\n")
            .arg(px(14), px(1), cssColour(this, "CheckBoxCheckBackgroundStrokeUnchecked"), px(8), px(6), px(5),
                 cssColour(this, "CheckBoxCheckBackgroundFillChecked"), cssColour(this, "CheckBoxCheckGlyphForegroundChecked")));
}

QWidget* LoadingGuideWindow::header() {
    auto* badge = new QFrame;
    badge->setProperty("guidePart", "badge");
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(9, 3, 9, 3);
    QLabel* important = guideLabel(QStringLiteral("IMPORTANT"));
    important->setFont(guideFont(12, 700, 1.4));
    colored(important, "BrushDanger");
    badgeLayout->addWidget(important);

    QLabel* title = guideLabel(pageTitle(m_guide.title), QStringLiteral("page"));
    title->setObjectName(QStringLiteral("plexa.pageTitle"));
    title->setWordWrap(true);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    row->addWidget(title, 1, Qt::AlignVCenter);

    QLabel* lead = guideLabel(QStringLiteral("Your ") + m_guide.keyboardName() +
                                  QStringLiteral(" asks for these settings when you load the set (") + m_guide.screen +
                                  QStringLiteral("). ") +
                                  QStringLiteral("Each one lists every choice the keyboard offers, when to take it and what "
                                                 "it does. The choice we recommend is selected; you decide. On the right: "
                                                 "the settings to make on the keyboard."),
                              QStringLiteral("lead"));
    lead->setObjectName(QStringLiteral("plexa.lead"));
    lead->setWordWrap(true);

    auto* frame = new QFrame;
    frame->setProperty("guidePart", "header");
    auto* layout = stack(frame, 8);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addLayout(row);
    layout->addWidget(lead);
    return frame;
}

// Builds the left column from the guide, leaving out the opening and closing cards when their
// lists are empty. The indices i and j passed to setting() are the same ones that address
// m_choices and m_optionCards.
QWidget* LoadingGuideWindow::steps() {
    auto* column = new QWidget;
    auto* layout = stack(column, 14);
    if (!m_guide.before.isEmpty()) {
        auto* body = new QWidget;
        auto* rows = stack(body, 8);
        for (int n = 0; n < m_guide.before.size(); ++n) rows->addWidget(numbered(n + 1, m_guide.before[n]));
        QFrame* before = card(QStringLiteral("BEFORE YOU LOAD"), {}, body);
        before->setObjectName(QStringLiteral("plexa.beforeCard"));
        layout->addWidget(before);
    }
    // Rows are sized before setting() runs, because it indexes straight into them and appends its
    // cards. A second call of steps() would append to the old entries, so the column is built
    // once.
    m_optionCards.resize(m_guide.steps.size());
    for (std::size_t i = 0; i < m_guide.steps.size(); ++i) {
        const LoadStep& step = m_guide.steps[i];
        auto* body = new QWidget;
        auto* settings = stack(body, 18);
        m_optionCards[i].resize(step.settings.size());
        for (std::size_t j = 0; j < step.settings.size(); ++j) settings->addWidget(setting(int(i), int(j), step.settings[j]));
        QFrame* stepCard = card(QStringLiteral("STEP ") + QString::number(i + 1) + QStringLiteral("  \u00B7  ") +
                                    step.title.toUpper(),
                                step.where, body);
        stepCard->setObjectName(QStringLiteral("plexa.stepCard"));
        layout->addWidget(stepCard);
    }
    if (!m_guide.notes.isEmpty()) {
        auto* body = new QWidget;
        auto* lines = stack(body, 6);
        for (const QString& note : m_guide.notes) lines->addWidget(wrapped(QStringLiteral("\u2022 ") + note, "TextSecondary"));
        QFrame* notes = card(QStringLiteral("ALSO"), {}, body);
        notes->setObjectName(QStringLiteral("plexa.notesCard"));
        layout->addWidget(notes);
    }
    return column;
}

QWidget* LoadingGuideWindow::setting(int step, int settingIndex, const LoadSetting& load) {
    auto* box = new QWidget;
    auto* layout = stack(box, 6);
    QLabel* label = guideLabel(load.label);
    label->setFont(guideFont(15, 600));
    label->setWordWrap(true);
    layout->addWidget(label);
    if (!load.note.isEmpty()) layout->addWidget(wrapped(load.note, "TextSecondary"));

    // Each radio sits in its own card, and Qt's automatic exclusivity covers only radios with the
    // same parent. The group is what makes the options of one setting exclude each other across
    // cards. The window owns it.
    auto* group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("loading-guide-%1-%2").arg(step).arg(settingIndex));
    group->setExclusive(true);
    // Goes through choice() so that a stored index outside the options falls back to the setting's
    // default.
    const int chosen = LoadingGuide::choice(m_choices, step, settingIndex, load);
    std::vector<QFrame*>& cards = m_optionCards[std::size_t(step)][std::size_t(settingIndex)];
    for (int k = 0; k < int(load.options.size()); ++k) {
        const LoadOption& option = load.options[std::size_t(k)];
        auto* radio = new QRadioButton;
        radio->setAccessibleName(load.label + QStringLiteral(": ") + option.value);
        // Set before the toggled connection below is made, so building the window does not call
        // choose(), which would refresh a side panel that does not exist yet.
        radio->setChecked(k == chosen);
        group->addButton(radio, k);

        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        QLabel* value = guideLabel(option.value);
        value->setFont(guideFont(13, 600));
        head->addWidget(value, 0, Qt::AlignVCenter);
        // A lone option gets no recommendation chip, as there is nothing to prefer it to. The
        // warning chip below appears whatever the number of options.
        if (option.recommended && load.options.size() > 1)
            head->addWidget(chip(QStringLiteral("RECOMMENDED"), QStringLiteral("success"), "BrushSuccess"), 0, Qt::AlignVCenter);
        if (option.avoid)
            head->addWidget(chip(QStringLiteral("NOT FOR THIS SET"), QStringLiteral("danger"), "BrushDanger"), 0, Qt::AlignVCenter);
        head->addStretch(1);

        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(3);
        texts->addWidget(wrapped(QStringLiteral("When: ") + option.when, "TextPrimary"));
        texts->addWidget(wrapped(option.effect, "TextSecondary"));

        auto* card = new GuideOptionCard(radio);
        card->setObjectName(QStringLiteral("plexa.option-%1-%2-%3").arg(step).arg(settingIndex).arg(k));
        // The initial highlight has to agree with the radio checked above; afterwards choose()
        // moves it.
        StyleClasses::set(card, k == chosen ? QStringList{QStringLiteral("choice"), QStringLiteral("chosen")}
                                            : QStringList{QStringLiteral("choice")});
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(radio, 0, Qt::AlignTop);
        auto* right = new QVBoxLayout;
        right->setSpacing(4);
        right->addLayout(head);
        right->addLayout(texts);
        row->addLayout(right, 1);
        // Cards are appended in option order, so a card's position equals its option index, which
        // choose() relies on.
        cards.push_back(card);
        layout->addWidget(card);

        // A change within the group emits toggled twice, once for the radio going off and once for
        // the one coming on. Acting on the checked one alone runs choose() once per change.
        // Listening to toggled rather than clicked also covers selection with the arrow keys.
        connect(radio, &QRadioButton::toggled, this, [this, step, settingIndex, k](bool checked) {
            if (checked) choose(step, settingIndex, k);
        });
    }
    return box;
}

// Stores the choice, moves the highlight and redraws the side panel. The indices are used
// unchecked: they come from setting(), and m_choices has one row per step and one entry per
// setting.
void LoadingGuideWindow::choose(int step, int settingIndex, int option) {
    m_choices[std::size_t(step)][std::size_t(settingIndex)] = option;
    const std::vector<QFrame*>& cards = m_optionCards[std::size_t(step)][std::size_t(settingIndex)];
    for (std::size_t k = 0; k < cards.size(); ++k) StyleClasses::toggle(cards[k], QStringLiteral("chosen"), int(k) == option);
    refresh();
}

// Both panels get their layouts here but stay empty until refresh(). The read-me line sits beside
// them in the body, so clearing the panels leaves it in place.
QWidget* LoadingGuideWindow::sidePanel() {
    m_summary = new QWidget;
    m_summary->setObjectName(QStringLiteral("plexa.summary"));
    stack(m_summary, 3);
    m_cautions = new QWidget;
    m_cautions->setObjectName(QStringLiteral("plexa.cautions"));
    stack(m_cautions, 6);
    auto* body = new QWidget;
    auto* layout = stack(body, 12);
    layout->addWidget(m_summary);
    layout->addWidget(m_cautions);
    layout->addWidget(wrapped(QStringLiteral("The same is in ") + m_guide.readMe + QStringLiteral(", in the set's folder."),
                              "TextTertiary"));
    QFrame* side = card(QStringLiteral("SET THESE ON YOUR ") + m_guide.keyboardName(), {}, body);
    side->setObjectName(QStringLiteral("plexa.sideCard"));
    return side;
}

QWidget* LoadingGuideWindow::buttons() {
    auto makeButton = [this](const QString& text, const char* name, int minimumWidth) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setMinimumWidth(minimumWidth);
        // Push buttons in a dialog are auto-default unless told otherwise, and focus would then
        // make one of them the default. Turning this off leaves Close as the default button for
        // Enter.
        button->setAutoDefault(false);
        return button;
    };
    QPushButton* readMe = makeButton(QStringLiteral("Open the read-me"), "plexa.readMeButton", 140);
    QPushButton* folder = makeButton(QStringLiteral("Show in file manager"), "plexa.folderButton", 140);
    QPushButton* close = makeButton(QStringLiteral("Close"), "plexa.closeButton", 120);
    close->setDefault(true);
    StyleClasses::set(close, {QStringLiteral("accent")});
    connect(readMe, &QPushButton::clicked, this, [this] { openReadMe(); });
    connect(folder, &QPushButton::clicked, this, [this] { DesktopShell::revealFolder(m_folder, this); });
    // Escape rejects the dialog, which closes it the same way.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* bar = new QFrame;
    bar->setProperty("guidePart", "buttons");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(readMe);
    row->addWidget(folder);
    row->addWidget(close);
    return bar;
}

// Replaces the labels of both panels on each choice. The option cards are left alone: choose()
// runs inside a radio's signal, and deleting the emitting radio there would leave Qt working on a
// dead object.
void LoadingGuideWindow::refresh() {
    clearPanel(m_summary);
    const QStringList lines = m_guide.summary(m_choices);
    for (int n = 0; n < lines.size(); ++n) {
        // Leading blanks are how summary() marks a setting line under its step. The blanks are
        // trimmed and replaced by a 12-pixel margin, so "    label: value" shows as "label:
        // value", indented, and wrapped lines keep the indent too.
        const bool settingLine = lines[n].startsWith(QLatin1Char(' '));
        QLabel* line = wrapped(lines[n].trimmed(), settingLine ? "TextSecondary" : "TextPrimary");
        if (settingLine) {
            line->setContentsMargins(12, 0, 0, 0);
        } else {
            QFont bold = line->font();
            bold.setWeight(QFont::DemiBold);
            line->setFont(bold);
            // The gap separates a step from the settings above it, so the first line goes without.
            if (n > 0) line->setContentsMargins(0, 8, 0, 0);
        }
        m_summary->layout()->addWidget(line);
    }
    clearPanel(m_cautions);
    for (const QString& caution : m_guide.cautions(m_choices)) m_cautions->layout()->addWidget(wrapped(caution, "BrushWarning"));
}

// Looks for the file at the moment of the click, so a read-me that has been moved or deleted since
// the export, or a folder of that name, leads to the set's folder instead.
void LoadingGuideWindow::openReadMe() {
    const QString path = QDir(m_folder).filePath(m_guide.readMe);
    if (QFileInfo(path).isFile()) DesktopShell::openFile(path, this);
    else DesktopShell::revealFolder(m_folder, this);
}

// Nests a head and a body frame in an outer frame, each with its own style class. The body passes
// into the card's ownership through the layouts, and an empty subtitle adds no label.
QFrame* LoadingGuideWindow::card(const QString& title, const QString& subtitle, QWidget* body) {
    auto* head = new QFrame;
    StyleClasses::set(head, {QStringLiteral("card-head")});
    auto* headLayout = stack(head, 3);
    QLabel* titleLabel = guideLabel(title, QStringLiteral("card-title"));
    titleLabel->setObjectName(QStringLiteral("plexa.cardTitle"));
    titleLabel->setWordWrap(true);
    headLayout->addWidget(titleLabel);
    if (!subtitle.isEmpty()) headLayout->addWidget(wrapped(subtitle, "TextPrimary"));

    auto* bodyFrame = new QFrame;
    StyleClasses::set(bodyFrame, {QStringLiteral("card-body")});
    stack(bodyFrame, 0)->addWidget(body);

    auto* frame = new QFrame;
    StyleClasses::set(frame, {QStringLiteral("card")});
    auto* layout = stack(frame, 0);
    layout->addWidget(head);
    layout->addWidget(bodyFrame);
    return frame;
}

// The text column takes all the spare width and the circle stays at the top, so a long text wraps
// beside the number and not beneath it.
QWidget* LoadingGuideWindow::numbered(int number, const QString& text) {
    auto* circle = new QFrame;
    StyleClasses::set(circle, {QStringLiteral("step")});
    auto* circleLayout = stack(circle, 0);
    auto* digits = new QLabel(QString::number(number));
    digits->setAlignment(Qt::AlignCenter);
    circleLayout->addWidget(digits);

    auto* row = new QWidget;
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->addWidget(circle, 0, 0, Qt::AlignTop);
    grid->addWidget(wrapped(text, "TextPrimary"), 0, 1);
    grid->setColumnStretch(1, 1);
    return row;
}

// The style class dresses the frame, while the text colour comes separately from the brush key, so
// a caller passes a matching pair such as "danger" and "BrushDanger".
QFrame* LoadingGuideWindow::chip(const QString& text, const QString& styleClass, const char* textBrush) {
    auto* frame = new QFrame;
    StyleClasses::set(frame, {QStringLiteral("chip"), styleClass});
    auto* layout = stack(frame, 0);
    QLabel* label = guideLabel(text);
    label->setFont(guideFont(10.5, 700, 0.6));
    colored(label, textBrush);
    layout->addWidget(label);
    return frame;
}

QLabel* LoadingGuideWindow::wrapped(const QString& text, const char* brushKey) {
    QLabel* label = guideLabel(text);
    label->setWordWrap(true);
    colored(label, brushKey);
    return label;
}

// Colours the text through the palette and repeats this on each variant change. The key is
// captured as a pointer, not copied, so it must outlive the label; string literals do.
void LoadingGuideWindow::colored(QLabel* label, const char* brushKey) {
    auto apply = [label, brushKey] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, DesignTokens::color(label, brushKey));
        label->setPalette(palette);
    };
    // With the label as context, the connection ends when the label is deleted. That matters
    // because refresh() keeps discarding labels, and a later theme switch would otherwise call
    // into destroyed ones.
    connect(&Theme::instance(), &Theme::variantChanged, label, apply);
    apply();
}

}  // namespace plexa::shell
