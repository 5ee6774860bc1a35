// silent_parts_view: the parts, their tick boxes and the Program chooser (see the header).
#include "Views/Placing/silent_parts_view.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/fitting_scroll_area.hpp"
#include "Shell/window_text.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace plexa::views {

namespace {

// Put into the error line's palette as WindowText, the role a QLabel draws its text with.
const QColor kSilentPartsErrorColour(0xCD, 0x5C, 0x5C);

// The part's text beside its box: it wraps, which a check box's own text cannot, and a click on
// it ticks the box as a click on the box's own text would.
class SilentPartsTickText : public QLabel {
public:
    // The label only refers to the box and does not own it; both sit side by side in one row of
    // the parts list.
    SilentPartsTickText(const QString& text, QCheckBox* box) : QLabel(text), m_box(box) {
        setObjectName(QStringLiteral("SilentPartsTickText"));
        // Names from a set may hold characters such as "<"; plain text shows them as they are
        // instead of reading them as markup.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setFont(ui::Theme::instance().uiFont(12.5, 400));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on release, and only if the pointer is still inside the label, so pressing and then
    // dragging off cancels the click as it does on a button. A disabled box stays as it is.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && m_box && m_box->isEnabled() && rect().contains(event->position().toPoint()))
            m_box->toggle();
        QLabel::mouseReleaseEvent(event);
    }

private:
    // Becomes null if the box is destroyed before this label, which the release handler tests.
    QPointer<QCheckBox> m_box;
};

// A tick box drawn from the theme's check box tokens, so that an unticked box shows its outline
// on the dark surface too.
class SilentPartsTickBox : public QCheckBox {
public:
    SilentPartsTickBox() {
        setObjectName(QStringLiteral("SilentPartsTick"));
        setCursor(Qt::PointingHandCursor);
    }
    // 18 by 18 pixels: the 16 of kSide and one more on each side, which leaves room for the focus
    // frame.
    QSize sizeHint() const override { return {kSide + 2, kSide + 2}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // QCheckBox would ask the style where its indicator and text lie, but this class paints its
    // own box, so the whole widget is made the click area.
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
    // Replaces the style's drawing entirely, so the checked, unchecked, hovered and focused looks
    // all have to be drawn here.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Runs from 1.5 to 16.5 within the 18 pixels, so it is centred, and the half-pixel start
        // lets a pen one pixel wide cover whole pixels instead of blurring over two.
        const QRectF box(1.5, 1.5, kSide - 1, kSide - 1);
        const bool hovered = underMouse() && isEnabled();
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ui::DesignTokens::color(this, hovered ? "CheckBoxCheckBackgroundFillCheckedPointerOver"
                                                                   : "CheckBoxCheckBackgroundFillChecked"));
            painter.drawRoundedRect(box, 3, 3);
            QPainterPath tick;
            // The tick's corners are fractions of the box, so they follow kSide. With the box 15
            // wide the stroke goes from about (5.1, 9.3) down to (7.95, 12) and up to (13.05,
            // 6.3).
            tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
            tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.32);
            painter.setPen(QPen(ui::DesignTokens::color(this, "CheckBoxCheckGlyphForegroundChecked"), 1.8, Qt::SolidLine,
                                Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
        } else {
            painter.setPen(QPen(ui::DesignTokens::color(this, hovered ? "CheckBoxCheckBackgroundStrokeUncheckedPointerOver"
                                                                      : "CheckBoxCheckBackgroundStrokeUnchecked"),
                                1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 3, 3);
        }
        // The dotted frame lies half a pixel inside the widget's edge, just outside the box, so
        // keyboard focus shows in both the ticked and the unticked state.
        if (hasFocus()) {
            painter.setPen(QPen(ui::DesignTokens::color(this, "CheckBoxCheckBackgroundFillChecked"), 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }

private:
    static constexpr int kSide = 16;
};

// The General MIDI number, always shown with three digits. A number typed above the highest is
// taken as the highest when the box is left, not refused keystroke by keystroke.
class SilentPartsNumberBox : public QSpinBox {
public:
    SilentPartsNumberBox() {
        setObjectName(QStringLiteral("SilentPartsGmNumber"));
        // The clamping, checking and correcting below read these limits back through minimum() and
        // maximum(), so a changed range needs no change there.
        setRange(0, 127);
        setSingleStep(1);
        setValue(0);
    }

protected:
    // Pads with zeros to a width of three: 7 becomes "007" and 127 stays "127".
    QString textFromValue(int value) const override { return QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0')); }
    // Text that is no number converts to 0, and the clamp keeps the result in range: "200" gives
    // 127.
    int valueFromText(const QString& text) const override { return std::clamp(text.trimmed().toInt(), minimum(), maximum()); }
    // Intermediate lets the text stand while typing without making it the value: an emptied box
    // can be refilled, and "200" may stay until fixup corrects it. The limit of six digits is
    // tested before the conversion, so toInt sees at most 999999 and cannot overflow.
    QValidator::State validate(QString& input, int&) const override {
        const QString digits = input.trimmed();
        if (digits.isEmpty()) return QValidator::Intermediate;
        if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
            return QValidator::Invalid;
        return digits.toInt() > maximum() ? QValidator::Intermediate : QValidator::Acceptable;
    }
    // Qt calls this when editing ends on text that is not acceptable. "200" becomes "127"; empty
    // text is left alone, and the spin box then falls back to its previous value by its default
    // correction mode.
    void fixup(QString& input) const override {
        const QString digits = input.trimmed();
        if (!digits.isEmpty() && digits.toInt() > maximum()) input = textFromValue(maximum());
    }
};

// The width limit makes a long sentence wrap inside the body instead of widening it.
QLabel* silentPartsParagraph(const QString& text, const char* name, double opacity) {
    QLabel* label = shell::wrappingText(text, QString::fromLatin1(name), 0, 400, opacity);
    label->setMaximumWidth(SilentPartsView::kContentWidth);
    return label;
}

// A scroll area as tall as its content needs at the dialog's width, up to a limit.
shell::FittingScrollArea* silentPartsScroll(QWidget* content, const char* name, int limit) {
    auto* scroll = new shell::FittingScrollArea({.maximumHeight = limit, .fixedWidth = SilentPartsView::kContentWidth});
    scroll->setObjectName(QString::fromLatin1(name));
    scroll->hold(content);
    return scroll;
}

}  // namespace

// Builds the column from top to bottom and wraps it in the scroll area last. The sets are moved
// into the member before the body runs, because buildChooser reads their names from there.
// buildPartsList also fills m_ticks, which the tick queries rely on later.
SilentPartsView::SilentPartsView(const std::vector<SilentSound>& sounds, const QString& model,
                                 std::vector<SilentPartsWords::ImportedSet> sets, engine::EngineClient* client,
                                 QObject* parent, const QString& addingTo)
    : QObject(parent), m_client(client), m_sets(std::move(sets)) {
    auto* stack = new QWidget;
    stack->setObjectName(QStringLiteral("SilentPartsContent"));
    stack->setMaximumWidth(kContentWidth);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(silentPartsParagraph(SilentPartsWords::intro(model, SilentPartsWords::repointableCount(sounds)),
                                           "SilentPartsIntro", 0.9));
    column->addWidget(silentPartsParagraph(SilentPartsWords::explanation(addingTo), "SilentPartsExplanation", 0.9));
    column->addWidget(buildPartsList(sounds));
    if (SilentPartsWords::showsOffNote(sounds))
        column->addWidget(silentPartsParagraph(SilentPartsWords::offNote(), "SilentPartsOffNote", 0.75));

    auto* choose = new QPushButton(SilentPartsWords::chooseProgram());
    choose->setObjectName(QStringLiteral("SilentPartsChooseButton"));
    // Push buttons in a QDialog are auto-default, so without this the Enter key could open the
    // chooser instead of pressing the dialog's own default button.
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &SilentPartsView::showChooser);
    column->addWidget(choose, 0, Qt::AlignLeft);
    column->addWidget(buildChooser());

    // Created after the chooser whose handlers write to it. That works because nothing changes the
    // chooser's controls between their connection and the end of this constructor.
    m_choiceLine = silentPartsParagraph(SilentPartsWords::chooseHint(), "SilentPartsChoice", 1);
    column->addWidget(m_choiceLine);
    m_errorLine = silentPartsParagraph(QString(), "SilentPartsError", 1);
    QPalette palette = m_errorLine->palette();
    palette.setColor(QPalette::WindowText, kSilentPartsErrorColour);
    m_errorLine->setPalette(palette);
    m_errorLine->hide();  // takes no room while it says nothing
    column->addWidget(m_errorLine);

    // From here on m_view also tells whether the controls still exist: the plain pointers to the
    // labels and boxes are valid only while it is not null.
    m_view = silentPartsScroll(stack, "SilentPartsDialogBody", kMaximumHeight);
}

// Covers a view that was never placed in a dialog. Once the root has a parent, that parent deletes
// it, and if this has already happened the QPointer is null.
SilentPartsView::~SilentPartsView() {
    if (m_view && !m_view->parent()) delete m_view.data();
}

// Adds a heading for each sound and a row for each part that can be repointed. The boxes are
// recorded in the order they are shown, which is the order ticks() reports.
QWidget* SilentPartsView::buildPartsList(const std::vector<SilentSound>& sounds) {
    auto* lines = new QWidget;
    lines->setObjectName(QStringLiteral("SilentPartsLines"));
    auto* stack = new QVBoxLayout(lines);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    for (const SilentSound& sound : sounds) {
        QLabel* heading = shell::wrappingText(SilentPartsWords::soundHeading(sound), QStringLiteral("SilentPartsHeading"),
                                            0, 600);
        heading->setContentsMargins(0, 6, 0, 0);
        stack->addWidget(heading);
        for (const SilentPart& part : sound.parts) {
            // A part skipped here gets no row and no entry in m_ticks, so ticks() never mentions
            // it.
            if (!SilentPartsWords::repointable(part)) continue;
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("SilentPartsTickRow"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto* box = new SilentPartsTickBox;
            const QString text = SilentPartsWords::partLine(part);
            // The box has no text of its own, so a screen reader needs the line that is drawn by
            // the label beside it.
            box->setAccessibleName(text);
            box->setChecked(part.ticked);
            box->setProperty("patchId", sound.patchId);
            box->setProperty("timbre", part.timbre);
            line->addWidget(box, 0, Qt::AlignTop);
            line->addWidget(new SilentPartsTickText(text, box), 1);
            stack->addWidget(row);
            // The timbre number alone does not identify a part, since two Combinations can both
            // list a timbre 1; the patch id has to go with it.
            m_ticks.push_back({box, sound.patchId, part.timbre});
        }
    }
    return silentPartsScroll(lines, "SilentPartsList", kPartsHeight);
}

// Creates both ways of choosing, the searchable list and the General MIDI row, with the row
// hidden. The signals are connected last, so setting the starting values runs no handler.
QWidget* SilentPartsView::buildChooser() {
    m_chooser = new QWidget;
    m_chooser->setObjectName(QStringLiteral("SilentPartsChooser"));
    auto* stack = new QVBoxLayout(m_chooser);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    m_setBox = new QComboBox;
    m_setBox->setObjectName(QStringLiteral("SilentPartsSetBox"));
    m_setBox->setMinimumWidth(260);
    m_setBox->setPlaceholderText(SilentPartsWords::chooseProgram());
    // The labels must keep the order of m_sets, because chooseSetAsync uses the box position
    // directly as an index into it.
    m_setBox->addItems(SilentPartsWords::setBoxLabels(m_sets));
    // Starts with nothing chosen, so that picking even the first set is a change and raises the
    // signal that loads its Programs.
    m_setBox->setCurrentIndex(-1);
    stack->addWidget(m_setBox, 0, Qt::AlignLeft);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("SilentPartsSearch"));
    m_search->setPlaceholderText(SilentPartsWords::searchWatermark());
    m_search->setProperty("class", QStringLiteral("search"));
    stack->addWidget(m_search);

    m_programs = new QListWidget;
    m_programs->setObjectName(QStringLiteral("SilentPartsPrograms"));
    m_programs->setSelectionMode(QAbstractItemView::SingleSelection);
    m_programs->setMaximumHeight(kProgramsHeight);
    stack->addWidget(m_programs);

    m_gmRow = new QWidget;
    m_gmRow->setObjectName(QStringLiteral("SilentPartsGmRow"));
    auto* row = new QHBoxLayout(m_gmRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_gmBank = new QComboBox;
    m_gmBank->setObjectName(QStringLiteral("SilentPartsGmBank"));
    m_gmBank->setMinimumWidth(100);
    m_gmBank->addItems(SilentPartsWords::gmBankLabels());
    m_gmBank->setCurrentIndex(0);
    row->addWidget(m_gmBank);
    auto* numberLabel = new QLabel(SilentPartsWords::gmNumberLabel());
    numberLabel->setObjectName(QStringLiteral("SilentPartsGmNumberLabel"));
    row->addWidget(numberLabel, 0, Qt::AlignVCenter);
    m_gmNumber = new SilentPartsNumberBox;
    row->addWidget(m_gmNumber);
    row->addStretch(1);
    m_gmRow->hide();
    stack->addWidget(m_gmRow);
    m_chooser->hide();

    // A signal handler cannot await, so the task is detached under a name and goes on by itself
    // after the handler returns.
    connect(m_setBox, &QComboBox::currentIndexChanged, this, [this](int position) {
        shell::detach(QStringLiteral("SilentParts.Programs"), chooseSetAsync(position));
    });
    connect(m_search, &QLineEdit::textChanged, this, [this] { refillPrograms(); });
    connect(m_programs, &QListWidget::itemSelectionChanged, this, [this] { takeListedProgram(); });
    // The bank and number boxes decide the choice only while their row is in use; otherwise a
    // change there would replace a Program picked from the list.
    connect(m_gmBank, &QComboBox::currentIndexChanged, this, [this] {
        if (m_gmShown) takeGmProgram();
    });
    connect(m_gmNumber, &QSpinBox::valueChanged, this, [this] {
        if (m_gmShown) takeGmProgram();
    });
    return m_chooser;
}

// A box that no longer exists is reported as unticked rather than left out, so the result has one
// entry for each recorded part.
std::vector<SilentPartsWords::TickEntry> SilentPartsView::ticks() const {
    std::vector<SilentPartsWords::TickEntry> entries;
    for (const Tick& tick : m_ticks) entries.push_back({tick.patchId, tick.timbre, tick.box && tick.box->isChecked()});
    return entries;
}

bool SilentPartsView::anyTicked() const {
    return std::ranges::any_of(m_ticks, [](const Tick& tick) { return tick.box && tick.box->isChecked(); });
}

// Empty text clears the line and hides it. The label is a child of the root, so the test of m_view
// keeps this from touching it after the dialog has destroyed its controls.
void SilentPartsView::setError(const QString& text) {
    if (!m_view) return;
    m_errorLine->setText(text);
    m_errorLine->setVisible(!text.isEmpty());
}

void SilentPartsView::showChooser() {
    if (m_view) m_chooser->show();
}

// The stored choice and the line describing it are reset together, so a Program of the previous
// set can neither be shown nor be read by the dialog.
void SilentPartsView::resetChoice() {
    m_choice.reset();
    m_choiceLine->setText(SilentPartsWords::chooseHint());
}

// Resets first, then branches on the position. With two imported sets, 0 and 1 load a set's
// Programs, 2 is the General MIDI entry and -1 means nothing is chosen. The search text is kept,
// so it also filters the next set's list.
QCoro::Task<> SilentPartsView::chooseSetAsync(int position) {
    if (!m_view) co_return;
    setError(QString());
    resetChoice();
    m_entries.clear();
    m_programs->clear();
    // Every choice starts anew, the General MIDI entry too: a load still under way for an earlier
    // set must not fill the list behind it.
    const int load = ++m_loadCounter;
    // Comes after the counter is raised, so clearing the box also discards a load still under way.
    if (position < 0) co_return;
    m_gmShown = SilentPartsWords::isGmPosition(position, int(m_sets.size()));
    m_search->setVisible(!m_gmShown);
    m_programs->setVisible(!m_gmShown);
    m_gmRow->setVisible(m_gmShown);
    if (m_gmShown) {
        // The bank and number boxes already hold values, so a valid choice exists as soon as the
        // row appears.
        takeGmProgram();
        co_return;
    }
    const QString packageId = m_sets[std::size_t(position)].id;
    // Without a client the list stays empty and programsLoaded is not raised.
    if (!m_client) co_return;
    // The dialog may be closed while the engine is working. After the await no member may be
    // touched until this pointer has been tested.
    QPointer<SilentPartsView> alive(this);
    engine::Json reply;
    try {
        reply = co_await m_client->callAsync(QStringLiteral("donor.programs"), engine::JsonArgs::of("packageId", packageId));
    } catch (const engine::EngineException& failure) {
        // A failure of a set no longer chosen is not the user's business any more.
        if (!alive || !m_view || load != m_loadCounter) co_return;
        // Only engine failures become text here; other exceptions leave the task.
        setError(failure.error().message);
        Q_EMIT programsLoaded();
        co_return;
    }
    // If set 0 starts load 1 and the user then picks set 1, load 2, the reply to load 1 finds the
    // counter at 2 and is dropped. The `alive` test has to come first, since the other two read
    // members.
    if (!alive || !m_view || load != m_loadCounter) co_return;
    setProgramEntries(SilentPartsWords::programEntries(reply, packageId));
    Q_EMIT programsLoaded();
}

// Replaces the full list and shows it through the current filter. The filter only affects what is
// listed; m_entries keeps every Program.
void SilentPartsView::setProgramEntries(std::vector<SilentPartsWords::ProgramEntry> entries) {
    if (!m_view) return;
    m_entries = std::move(entries);
    refillPrograms();
}

void SilentPartsView::refillPrograms() {
    // Clearing a list with a selected row would otherwise run takeListedProgram, which wipes the
    // error line. A choice made earlier also survives typing in the search box.
    const QSignalBlocker quiet(m_programs);  // a refill is no choice of the user's
    m_programs->clear();
    m_programs->addItems(SilentPartsWords::listedLabels(m_entries, m_search->text()));
}

// An empty selection leaves the earlier choice in place.
void SilentPartsView::takeListedProgram() {
    setError(QString());
    const QList<QListWidgetItem*> selected = m_programs->selectedItems();
    if (selected.isEmpty()) return;
    // Looked up by label, not by row: with a filter active, row 0 of the list may be the sixth
    // entry of m_entries.
    if (std::optional<SilentPartsWords::Choice> choice = SilentPartsWords::programChoice(m_entries, selected.front()->text()))
        setChoice(std::move(*choice));
}

void SilentPartsView::takeGmProgram() {
    setChoice(SilentPartsWords::gmChoice(m_gmBank->currentIndex(), m_gmNumber->value()));
}

void SilentPartsView::setChoice(SilentPartsWords::Choice choice) {
    // The line has to be read before the next statement moves the choice away.
    m_choiceLine->setText(choice.line);
    m_choice = std::move(choice);
}

}  // namespace plexa::views
