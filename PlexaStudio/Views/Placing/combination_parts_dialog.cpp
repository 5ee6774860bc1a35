// combination_parts_dialog: the parts list, the replacement picker and the keep and clear
// requests (see the header). One showing's state lives in CombinationPartsShowing, a child of the
// dialog's content: when the dialog goes, so does the state, and every coroutine still waiting
// for the engine finds it gone and stops.
#include "Views/Placing/combination_parts_dialog.hpp"

#include "Engine/building_words.hpp"
#include "Engine/engine_session.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/fitting_scroll_area.hpp"
#include "Shell/dialog.hpp"
#include "Shell/elided_label.hpp"
#include "Shell/window_text.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace plexa::views {

namespace {

using PartsDialogWords = CombinationPartsWords;

const QColor kPartsDialogErrorColor(0xcd, 0x5c, 0x5c);
const QColor kPartsDialogAccentFallback(0x64, 0x95, 0xed);
// An item carries its Program's index in m_programs. The index holds only until the next
// fillProgramList, which replaces the items and the vector together.
constexpr int kPartsDialogProgramIndexRole = Qt::UserRole;
constexpr int kPartsDialogOpacityRole = Qt::UserRole + 1;

// The strings below are decoded with fromUtf8 where they are shown: the ellipsis in
// kPartsDialogChecking lies outside Latin-1 and would come out as stray characters through
// fromLatin1.
const char* const kPartsDialogChooseSet = "Choose the set the Program comes from.";
const char* const kPartsDialogChooseProgram = "Choose a Program.";
const char* const kPartsDialogChecking = "Checking what it needs…";
const char* const kPartsDialogNotAvailable = "Replacing a part is not available here.";

// The theme's accent text colour, or cornflower blue where the theme has none.
QColor partsDialogAccent() {
    const QColor accent = ui::Theme::instance().color("AccentTextFillColorPrimaryBrush");
    return accent.isValid() ? accent : kPartsDialogAccentFallback;
}

// Changes a copy of the widget's palette and sets it back, so the other colour roles stay as they
// are. The colour is fixed from then on: a theme change needs another call, as build() arranges
// for the lines that use the accent.
void partsDialogPaint(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QLabel* partsDialogLine(const QString& text, const char* name, double pixels, double opacity = 1, int weight = 400) {
    return shell::wrappingText(text, QString::fromLatin1(name), pixels, weight, opacity);
}

// A line shows only while it says something, so an empty one leaves no gap.
void partsDialogSet(QLabel* line, const QString& text) {
    // The error, notes, refusal and message lines go through here, so callers clear one by passing
    // an empty string and need no hide() of their own.
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

// The small buttons of a part row: tighter than the theme's dialog buttons.
QPushButton* partsDialogRowButton(const QString& text, const char* name, const char* toolTip) {
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(text);
    button->setToolTip(QString::fromUtf8(toolTip));
    // A push button inside a QDialog is auto-default unless told otherwise, and Return could then
    // press a row's button by surprise.
    button->setAutoDefault(false);
    button->setFont(ui::Theme::instance().uiFont(12, 500));
    button->setStyleSheet(QStringLiteral("padding: 2px 8px; min-height: 20px;"));
    return button;
}

// Pads to at least two digits in base ten: 3 gives "03", 12 gives "12". The object names of a
// row's labels end in this, so they stay distinct per timbre.
QString partsDialogTwoDigits(int timbre) { return QStringLiteral("%1").arg(timbre, 2, 10, QLatin1Char('0')); }

// Return in the search box does not press the dialog's Close button.
class PartsDialogReturnEater : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the key press here, so neither the line edit nor the dialog sees it.
    // Both the main Return key and the keypad's Enter are caught; any other event takes the normal
    // way.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A dialog freed when the flow is done with it, unless its owner already took it down.
struct PartsDialogHold {
    // Becomes null by itself when the dialog is destroyed elsewhere, and deleting null does
    // nothing, so the dialog cannot be freed twice.
    QPointer<QDialog> dialog;
    ~PartsDialogHold() { delete dialog.data(); }
};

// The content until a dialog takes it over.
struct PartsDialogContentHold {
    QPointer<QWidget> content;
    ~PartsDialogContentHold() {
        // A parent means somebody else owns the content by now. Without one, as when the flow ends
        // while the parts are still loading, it is freed here, and the showing goes with it as its
        // child.
        if (content && !content->parent()) delete content.data();
    }
};

}  // namespace

// One showing of the dialog: its controls and every operation on them.
class CombinationPartsShowing : public QObject {
public:
    // The members are initialised in the order they are declared, so m_address, declared after the
    // set list and the slot, reads the stored values and not the argument that was moved from. The
    // address starts without a patch id; loadPartsAsync fills that in. The object has no parent,
    // and so no owner, until build() runs.
    CombinationPartsShowing(CombinationPartsDialog& flow, FlowHost& host, engine::EngineClient& client,
                            QString targetSetList, int targetSlot, const QString& combinationName)
        : m_flow(&flow),
          m_host(host),
          m_client(&client),
          m_targetSetList(std::move(targetSetList)),
          m_targetSlot(targetSlot),
          m_name(combinationName.trimmed()),
          m_address(PartsDialogWords::address(QString(), m_targetSetList, m_targetSlot)) {}

    // The dialog's content, with this state as its child.
    QWidget* build();
    // m_name may be replaced by the name in the engine's reply, so the caller asks for the title
    // after the first load.
    QString title() const { return PartsDialogWords::title(m_name); }
    // The user's own set the sounds are added to; empty while a new set is built.
    QString addingTo() const { return m_host.session() ? m_host.session()->addingTo : QString(); }
    // Awaited by the flow before the dialog exists. An unexpected failure is logged and turned
    // into a message inside the content, so it does not stop the dialog from opening.
    QCoro::Task<> loadSafelyAsync() { return safelyAsync(loadPartsAsync()); }

private:
    QWidget* partsColumn();
    QWidget* pickerColumn();
    QCoro::Task<engine::Json> call(const QString& action, engine::Json params);
    void say(const QString& text, bool error);
    bool canKeepNow() const;
    QString chosenSet() const;
    void showPreview();
    void forgetChoice();
    void closePicker();
    void refreshGrid();
    // Runs an operation and shows any failure that escapes it as a failure to try again.
    void safely(QCoro::Task<> operation);
    QCoro::Task<> safelyAsync(QCoro::Task<> operation);
    void showParts();
    QWidget* partRow(const TimbrePart& part);
    void fillSetBox(const std::vector<ReplacementSet>& sets);
    void fillProgramList(std::vector<std::shared_ptr<const ReplacementProgram>> programs);
    void reached(const char* step);

    QCoro::Task<> loadPartsAsync();
    QCoro::Task<> openPickerAsync(TimbrePart part);
    QCoro::Task<> loadProgramsAsync();
    QCoro::Task<> previewAsync(std::shared_ptr<const ReplacementProgram> program);
    QCoro::Task<> keepAsync();
    QCoro::Task<> ownProgramAsync(TimbrePart part);

    void onSetChanged();
    void onSearchTyped();
    void onProgramSelected();

    // Tracked weakly: this state belongs to the content widget, not to the flow object, and may
    // outlast it. Signals are sent through refreshGrid and reached, which test it first.
    QPointer<CombinationPartsDialog> m_flow;
    // A plain reference that cannot tell when its target is gone, so the host has to outlive the
    // showing.
    FlowHost& m_host;
    QPointer<engine::EngineClient> m_client;
    QString m_targetSetList;
    int m_targetSlot;
    QString m_name;
    // Names the combination in the parts, preview, set and clear requests. Replaced once a parts
    // reply gives a patch id.
    engine::Json m_address;
    // Empty before the first parts reply and after a refused one; showParts then leaves the list
    // without rows.
    std::optional<CombinationParts> m_parts;
    // A fresh copy per opening, so a reply for an earlier opening is known by identity.
    std::shared_ptr<const TimbrePart> m_pickerPart;
    // In the same order as the entries of m_setBox, so the box's index is also the index here.
    // Change the two together.
    std::vector<ReplacementSet> m_sets;
    std::vector<std::shared_ptr<const ReplacementProgram>> m_programs;
    // The Program last picked in the list, null when none is. Compared by pointer, so the same
    // Program loaded a second time counts as a different one.
    std::shared_ptr<const ReplacementProgram> m_chosen;
    // The Program that m_preview speaks about. KEEP needs it to be the same object as m_chosen, so
    // an answer about one Program cannot enable keeping another.
    std::shared_ptr<const ReplacementProgram> m_previewed;
    std::optional<ReplacementPreview> m_preview;
    // A set or clear request and the reload after it are under way. Until it falls no picker opens
    // and no second change starts.
    bool m_busy = false;
    // True while the code itself changes the box or the list. Their signals arrive synchronously,
    // and the handlers return at once while it is set, so filling a control does not count as a
    // choice by the user.
    bool m_filling = false;
    // Each counter numbers the requests of one kind. A request notes the number it raised the
    // counter to and drops its reply if the counter has moved on: with 4 waiting and 5 started,
    // the reply to 4 finds 5 and changes nothing, whichever arrives first.
    quint32 m_partsGeneration = 0;
    quint32 m_programsGeneration = 0;
    quint32 m_previewGeneration = 0;
    quint32 m_searchGeneration = 0;
    // Whether m_said holds an error. A theme change recolours the line only when it does not, as
    // the error colour is not taken from the theme.
    bool m_saidError = false;

    QLabel* m_subtitle = nullptr;
    QLabel* m_errorLine = nullptr;
    QWidget* m_partsList = nullptr;
    QVBoxLayout* m_partsRows = nullptr;
    QLabel* m_partsNotes = nullptr;
    QLabel* m_said = nullptr;
    QLabel* m_intro = nullptr;
    QWidget* m_picker = nullptr;
    QLabel* m_pickerTitle = nullptr;
    QComboBox* m_setBox = nullptr;
    QLineEdit* m_searchBox = nullptr;
    QListWidget* m_programList = nullptr;
    QLabel* m_programsText = nullptr;
    QLabel* m_previewText = nullptr;
    QLabel* m_previewNotes = nullptr;
    QLabel* m_refusal = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_keep = nullptr;
};

// Builds the left column with its lines empty and hidden. loadPartsAsync fills the subtitle,
// error, notes and rows; say() fills the message below them.
QWidget* CombinationPartsShowing::partsColumn() {
    auto* left = new QWidget;
    left->setObjectName(QStringLiteral("CombinationPartsLeft"));
    left->setFixedWidth(440);
    auto* stack = new QVBoxLayout(left);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    m_subtitle = partsDialogLine(QString(), "CombinationPartsSubtitle", 12.5, 0.75);
    m_errorLine = partsDialogLine(QString(), "CombinationPartsError", 12.5);
    partsDialogPaint(m_errorLine, kPartsDialogErrorColor);
    m_partsList = new QWidget;
    m_partsList->setObjectName(QStringLiteral("plexa.partsList"));
    m_partsRows = new QVBoxLayout(m_partsList);
    m_partsRows->setContentsMargins(0, 0, 0, 0);
    m_partsRows->setSpacing(2);
    auto* partsScroll = new shell::FittingScrollArea({.maximumHeight = 440});
    partsScroll->setObjectName(QStringLiteral("CombinationPartsScroll"));
    partsScroll->hold(m_partsList);
    m_partsNotes = partsDialogLine(QString(), "CombinationPartsNotes", 12.5);
    partsDialogPaint(m_partsNotes, kPartsDialogErrorColor);
    m_said = partsDialogLine(QString(), "plexa.partsSaid", 12.5);
    // The element type is spelled out because the list mixes labels with a scroll area, from which
    // the compiler cannot deduce one common type.
    for (QWidget* line : std::initializer_list<QWidget*>{m_subtitle, m_errorLine, partsScroll, m_partsNotes, m_said})
        stack->addWidget(line);
    // Takes up spare height, so the lines stay together at the top when some of them are hidden.
    stack->addStretch(1);
    for (QLabel* line : {m_subtitle, m_errorLine, m_partsNotes, m_said}) line->hide();
    return left;
}

// Builds the right column, where the introduction and the picker take turns: openPickerAsync hides
// the one and shows the other, closePicker swaps them back. The picker starts hidden.
QWidget* CombinationPartsShowing::pickerColumn() {
    auto* right = new QWidget;
    right->setObjectName(QStringLiteral("CombinationPartsRight"));
    right->setFixedWidth(380);
    auto* stack = new QVBoxLayout(right);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    m_intro = partsDialogLine(QStringLiteral("A part can play a Program from any set you imported. Its samples come into ") +
                                  engine::BuildingWords::yourSet(addingTo()) +
                                  QStringLiteral(" with it; your source sets never change."),
                              "CombinationPartsIntro", 12.5, 0.75);
    stack->addWidget(m_intro);
    m_picker = new QWidget;
    m_picker->setObjectName(QStringLiteral("CombinationPartsPicker"));
    auto* picker = new QVBoxLayout(m_picker);
    picker->setContentsMargins(0, 0, 0, 0);
    picker->setSpacing(6);
    m_pickerTitle = partsDialogLine(QString(), "CombinationPartsPickerTitle", 13, 1, 600);
    m_setBox = new QComboBox;
    m_setBox->setObjectName(QStringLiteral("plexa.replaceSetBox"));
    m_setBox->setPlaceholderText(QString::fromUtf8(kPartsDialogChooseSet));
    m_setBox->setToolTip(QStringLiteral("The set the Program comes from"));
    m_setBox->setAccessibleName(QStringLiteral("The set the Program comes from"));
    // Sizes the box by the minimum length below instead of by its longest entry, so a long set
    // name cannot force the column wider than its fixed 380 pixels.
    m_setBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_setBox->setMinimumContentsLength(10);
    m_searchBox = new QLineEdit;
    m_searchBox->setObjectName(QStringLiteral("plexa.replaceSearchBox"));
    m_searchBox->setPlaceholderText(QStringLiteral("Search by name"));
    m_searchBox->setAccessibleName(QStringLiteral("Search by name"));
    m_searchBox->setProperty("class", QStringLiteral("search"));
    // The search box is the filter's parent, so the filter lives exactly as long as it is needed.
    m_searchBox->installEventFilter(new PartsDialogReturnEater(m_searchBox));
    m_programList = new QListWidget;
    m_programList->setObjectName(QStringLiteral("plexa.replaceProgramList"));
    m_programList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_programList->setTextElideMode(Qt::ElideRight);
    m_programList->setFixedHeight(220);
    m_programsText = partsDialogLine(QString(), "plexa.replaceProgramsText", 12, 0.75);
    m_previewText = partsDialogLine(QString::fromUtf8(kPartsDialogChooseSet), "plexa.replacePreviewText", 12.5, 0.9);
    m_previewNotes = partsDialogLine(QString(), "CombinationPartsPreviewNotes", 12.5, 0.85);
    m_refusal = partsDialogLine(QString(), "plexa.replaceRefusal", 12.5);
    partsDialogPaint(m_refusal, kPartsDialogErrorColor);
    m_cancel = new QPushButton(QStringLiteral("CANCEL"));
    m_cancel->setObjectName(QStringLiteral("plexa.replaceCancelButton"));
    m_cancel->setAutoDefault(false);
    m_keep = new QPushButton(QStringLiteral("KEEP"));
    m_keep->setObjectName(QStringLiteral("plexa.replaceKeepButton"));
    m_keep->setAutoDefault(false);
    m_keep->setProperty("class", QStringLiteral("accent"));
    m_keep->setToolTip(QStringLiteral("The part plays this Program in ") + engine::BuildingWords::yourSet(addingTo()) +
                       QStringLiteral("; your source sets never change"));
    // Stays off until a preview allows keeping. From here on its state comes from canKeepNow() and
    // is set again after each change to what that depends on.
    m_keep->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_keep);
    for (QWidget* control : std::initializer_list<QWidget*>{m_pickerTitle, m_setBox, m_searchBox, m_programList,
                                                            m_programsText, m_previewText, m_previewNotes, m_refusal})
        picker->addWidget(control);
    picker->addLayout(buttons);
    for (QLabel* line : {m_programsText, m_previewNotes, m_refusal}) line->hide();
    m_picker->hide();
    stack->addWidget(m_picker);
    stack->addStretch(1);
    return right;
}

// Makes the widgets, ties this object's life to them and connects the signals, in that order,
// since the connections need the controls the two column methods create. To be called once per
// showing; the caller owns the returned widget until a dialog takes it.
QWidget* CombinationPartsShowing::build() {
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("CombinationPartsGrid"));
    auto* columns = new QHBoxLayout(grid);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(16);
    columns->addWidget(partsColumn(), 0, Qt::AlignTop);
    columns->addWidget(pickerColumn(), 0, Qt::AlignTop);
    auto* content = new shell::FittingScrollArea({.maximumHeight = 640, .horizontal = Qt::ScrollBarAsNeeded});
    content->setObjectName(QStringLiteral("CombinationPartsContent"));
    content->hold(grid);
    // From here the content owns this state. Destroying the content destroys it too, which clears
    // the QPointers the waiting coroutines hold and drops the connections made with it as context.
    setParent(content);

    // Wraps a handler so that it runs inside shell::guard under this dialog's name. The wrapper
    // takes no parameters, so the index or text that some of these signals carry is dropped; the
    // handlers read the controls instead.
    const auto guarded = [](std::function<void()> handler) {
        return [handler] { shell::guard(QStringLiteral("CombinationParts"), handler); };
    };
    connect(m_setBox, &QComboBox::currentIndexChanged, this, guarded([this] { onSetChanged(); }));
    connect(m_searchBox, &QLineEdit::textChanged, this, guarded([this] { onSearchTyped(); }));
    connect(m_programList, &QListWidget::itemSelectionChanged, this, guarded([this] { onProgramSelected(); }));
    connect(m_cancel, &QPushButton::clicked, this, [this] { closePicker(); });
    connect(m_keep, &QPushButton::clicked, this, [this] { safely(keepAsync()); });
    // The accent is written into palettes when a line or row is made and does not follow the theme
    // by itself. The message line is repainted, and the rows are rebuilt because their replacement
    // labels carry the accent too.
    connect(&ui::Theme::instance(), &ui::Theme::variantChanged, this, [this] {
        if (!m_saidError) partsDialogPaint(m_said, partsDialogAccent());
        showParts();
    });
    return content;
}

// Sends one request and returns its reply. A client that is gone is reported with the same
// exception type as a refusal by the engine, so callers show both in the same way and need no
// separate test.
QCoro::Task<engine::Json> CombinationPartsShowing::call(const QString& action, engine::Json params) {
    if (!m_client) throw engine::EngineException({QStringLiteral("EngineDown"), QStringLiteral("The engine stopped.")});
    engine::Json result = co_await m_client->callAsync(PartsDialogWords::method(action), std::move(params));
    co_return result;
}

// Shows the outcome of an operation below the parts list. Good news also goes to the host's status
// text; errors stay in the dialog, next to the button that caused them.
void CombinationPartsShowing::say(const QString& text, bool error) {
    m_saidError = error;
    partsDialogSet(m_said, text);
    partsDialogPaint(m_said, error ? kPartsDialogErrorColor : partsDialogAccent());
    if (!error) m_host.setStatusText(text);
}

// The one rule for KEEP: a picker is open, no change is under way, and a preview that permits
// keeping belongs to the very Program now chosen. It is tested for the button and again when
// keepAsync starts.
bool CombinationPartsShowing::canKeepNow() const {
    return m_preview && m_preview->canKeep() && m_chosen && m_chosen == m_previewed && !m_busy && m_pickerPart;
}

QString CombinationPartsShowing::chosenSet() const {
    const int index = m_setBox->currentIndex();
    // The box reports -1 while nothing is chosen. That, like an index beyond m_sets, gives an
    // empty id.
    if (index < 0 || index >= static_cast<int>(m_sets.size())) return {};
    return m_sets[static_cast<std::size_t>(index)].packageId;
}

// Brings the notes, the refusal and KEEP in line with m_preview, and clears both lines when there
// is none. It leaves m_previewText alone; callers set that themselves, since its text differs from
// case to case.
void CombinationPartsShowing::showPreview() {
    partsDialogSet(m_previewNotes, m_preview ? m_preview->notes.join(QLatin1Char('\n')) : QString());
    partsDialogSet(m_refusal, m_preview ? m_preview->refusal : QString());
    m_keep->setEnabled(canKeepNow());
}

// Drops the chosen Program and its preview but keeps the picker open, for when the set or the
// search text changes. Raising the counter makes a preview reply still on its way arrive unwanted.
void CombinationPartsShowing::forgetChoice() {
    ++m_previewGeneration;
    m_chosen.reset();
    m_previewed.reset();
    m_preview.reset();
    {
        // The list no longer marks a Program that is not chosen any more.
        const QScopedValueRollback<bool> filling(m_filling, true);
        // Clearing sends itemSelectionChanged; with m_filling set, onProgramSelected ignores it.
        m_programList->clearSelection();
    }
    m_previewText->setText(QString::fromUtf8(kPartsDialogChooseProgram));
    showPreview();
}

// Ends the choice for the current part. Raising the three counters makes late program lists, late
// previews and a pending search timer do nothing, while a late list of sets is caught by
// m_pickerPart having changed. The sets and the search text are kept, so the next opening starts
// from them.
void CombinationPartsShowing::closePicker() {
    m_pickerPart.reset();
    ++m_programsGeneration;
    ++m_previewGeneration;
    ++m_searchGeneration;
    m_preview.reset();
    m_chosen.reset();
    m_previewed.reset();
    m_picker->hide();
    m_intro->show();
    showPreview();
}

void CombinationPartsShowing::refreshGrid() {
    if (m_flow) Q_EMIT m_flow->changed();
}

// Announces that the reply to a step has been dealt with, after the controls show it. Replies
// dropped as outdated are not announced.
void CombinationPartsShowing::reached(const char* step) {
    if (m_flow) Q_EMIT m_flow->replyShown(QString::fromLatin1(step));
}

// For button and signal handlers, which cannot wait: the operation goes on by itself and its
// failures end up in safelyAsync.
void CombinationPartsShowing::safely(QCoro::Task<> operation) {
    shell::detach(QStringLiteral("CombinationParts"), safelyAsync(std::move(operation)));
}

// Awaits an operation and takes whatever exception it lets out. Refusals by the engine are handled
// inside the operations, so what arrives here is unexpected: it is logged even if the dialog has
// gone, and shown only if it is still there.
QCoro::Task<> CombinationPartsShowing::safelyAsync(QCoro::Task<> operation) {
    QPointer<CombinationPartsShowing> alive(this);
    std::exception_ptr failure;
    try {
        co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    shell::CrashReporter::logCrash(QStringLiteral("CombinationParts"), failure);
    if (!alive) co_return;
    const QString tryAgain = QString::fromLatin1(CombinationPartsDialog::kTryAgain);
    // The message goes where the user is working: into the picker while one is open, otherwise
    // below the parts list.
    if (m_pickerPart) m_previewText->setText(tryAgain);
    else say(tryAgain, true);
}

void CombinationPartsShowing::showParts() {
    // Removing an item from a layout leaves its widget alive, so both are deleted. takeAt(0)
    // returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_partsRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_parts) return;
    for (const TimbrePart& part : m_parts->parts) m_partsRows->addWidget(partRow(part));
}

// Builds one row of the parts list from a copy of what the engine said about the part. The row has
// no parent until showParts adds it to the layout.
QWidget* CombinationPartsShowing::partRow(const TimbrePart& part) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("CombinationPartsRow"));
    row->setMinimumHeight(30);
    row->setAccessibleName(PartsDialogWords::spokenName(part));
    auto* cells = new QHBoxLayout(row);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(6);

    QLabel* timbre = shell::windowText(PartsDialogWords::timbreText(part), "CombinationPartsTimbre", 12, 400, nullptr);
    // Each row has a layout of its own, so fixed widths are what lines the first two columns up
    // from row to row.
    timbre->setFixedWidth(34);
    QLabel* status = shell::windowText(part.status, "CombinationPartsStatus", 12, 400, nullptr);
    status->setFixedWidth(40);
    for (QLabel* faded : {timbre, status}) {
        // An effect can serve one widget at a time; setting it on a second would take it off the
        // first. So each label gets its own.
        auto* effect = new QGraphicsOpacityEffect(faded);
        effect->setOpacity(0.75);
        faded->setGraphicsEffect(effect);
        cells->addWidget(faded, 0, Qt::AlignVCenter);
    }

    // Where the Program sits and its name; a replacement goes on a line of its own below them, as
    // a row with both buttons leaves too little room beside them for three texts.
    auto* plays = new QWidget;
    plays->setObjectName(QStringLiteral("CombinationPartsPlays"));
    auto* playsLines = new QVBoxLayout(plays);
    playsLines->setContentsMargins(0, 0, 0, 0);
    playsLines->setSpacing(0);
    auto* playsStack = new QHBoxLayout;
    playsStack->setSpacing(6);
    playsLines->addLayout(playsStack);
    QLabel* where = shell::windowText(part.where, "CombinationPartsWhere", 12, 400, nullptr);
    auto* whereFade = new QGraphicsOpacityEffect(where);
    whereFade->setOpacity(0.75);
    where->setGraphicsEffect(whereFade);
    playsStack->addWidget(where);
    const QString programName = part.program.trimmed();
    auto* program = new shell::ElidedLabel(programName);
    program->setObjectName(QStringLiteral("plexa.partProgram") + partsDialogTwoDigits(part.timbre));
    program->setTextFormat(Qt::PlainText);
    program->setFont(ui::Theme::instance().uiFont(12.5));
    program->setMaximumWidth(150);
    program->setAccessibleName(programName);
    program->setAccessibleDescription(part.plays && part.replaceable ? QStringLiteral("plays") : QStringLiteral("silent"));
    playsStack->addWidget(program);
    playsStack->addStretch(1);
    if (part.replacement) {
        const QString replaced = PartsDialogWords::replaced(*part.replacement);
        auto* replacement = new shell::ElidedLabel(replaced);
        replacement->setObjectName(QStringLiteral("plexa.partReplacement") + partsDialogTwoDigits(part.timbre));
        replacement->setTextFormat(Qt::PlainText);
        replacement->setFont(ui::Theme::instance().uiFont(12));
        replacement->setMaximumWidth(170);
        replacement->setAccessibleName(replaced);
        // The label may cut the text short at 170 pixels; the tooltip gives it whole.
        replacement->setToolTip(replaced);
        partsDialogPaint(replacement, partsDialogAccent());
        playsLines->addWidget(replacement);
    }
    if (!part.why.isEmpty()) plays->setToolTip(part.why);
    // The stretch of 1 hands the spare width to this cell, which pushes the buttons to the right
    // edge.
    cells->addWidget(plays, 1, Qt::AlignVCenter);

    // The two buttons depend on separate conditions, so a row may have both, one or neither.
    if (part.replaceable) {
        QPushButton* replace = partsDialogRowButton(QStringLiteral("REPLACE…"), "plexa.replacePartButton",
                                                    "Play a Program from any set you imported in this part");
        // The part is captured by value: a reload replaces m_parts, and a reference into it would
        // be left dangling.
        connect(replace, &QPushButton::clicked, this, [this, part] { safely(openPickerAsync(part)); });
        cells->addWidget(replace, 0, Qt::AlignVCenter);
    }
    if (part.replacement) {
        QPushButton* own = partsDialogRowButton(QStringLiteral("OWN PROGRAM"), "plexa.ownProgramButton",
                                                "The part plays its own Program again");
        connect(own, &QPushButton::clicked, this, [this, part] { safely(ownProgramAsync(part)); });
        cells->addWidget(own, 0, Qt::AlignVCenter);
    }
    return row;
}

void CombinationPartsShowing::fillSetBox(const std::vector<ReplacementSet>& sets) {
    // Puts back the earlier value when the scope ends, so a fill inside another guarded stretch
    // does not lift the guard too soon.
    const QScopedValueRollback<bool> filling(m_filling, true);
    m_setBox->clear();
    for (const ReplacementSet& set : sets) m_setBox->addItem(set.toString());
    // Adding items selects the first; which set is chosen is decided by the caller.
    m_setBox->setCurrentIndex(-1);
}

// Replaces the list and m_programs together, so the index stored in each item fits the vector. An
// empty argument empties both. The pointers passed in must not be null, as they are followed
// without a test.
void CombinationPartsShowing::fillProgramList(std::vector<std::shared_ptr<const ReplacementProgram>> programs) {
    const QScopedValueRollback<bool> filling(m_filling, true);
    m_programList->clear();
    m_programs = std::move(programs);
    const QColor text = m_programList->palette().color(QPalette::Text);
    for (std::size_t index = 0; index < m_programs.size(); ++index) {
        const ReplacementProgram& program = *m_programs[index];
        auto* item = new QListWidgetItem(program.text());
        item->setData(kPartsDialogProgramIndexRole, static_cast<int>(index));
        item->setData(kPartsDialogOpacityRole, program.opacity());
        item->setFont(ui::Theme::instance().uiFont(12.5));
        // A width of 0 keeps long names from widening the list, so they are elided instead of
        // scrolled to. At 24 pixels a row, the list's height of 220 shows about nine.
        item->setSizeHint(QSize(0, 24));
        QColor faded = text;
        // Multiplies the opacity into the text colour's own alpha: a theme text at 0.9 with an
        // opacity of 0.5 is drawn at 0.45.
        faded.setAlphaF(static_cast<float>(text.alphaF() * program.opacity()));
        item->setForeground(faded);
        item->setData(Qt::AccessibleTextRole, program.text());
        if (!program.why.isEmpty()) item->setToolTip(program.why);
        m_programList->addItem(item);
    }
}

// Asks for the combination's parts and shows them, or the refusal in their place. Runs when the
// dialog opens and again after a successful keep or clear. Exceptions other than engine refusals
// pass through to the caller.
QCoro::Task<> CombinationPartsShowing::loadPartsAsync() {
    QPointer<CombinationPartsShowing> alive(this);
    const quint32 generation = ++m_partsGeneration;
    engine::Json result;
    // Optional because a refusal may come with an empty message and must still count as one.
    std::optional<QString> refusal;
    try {
        result = co_await call(QStringLiteral("parts"), m_address);
    } catch (const engine::EngineException& failure) {
        refusal = failure.error().message;
    }
    // After a wait the object may be gone, so alive is tested before any member is read. The
    // counter then drops a reply that a newer load has overtaken.
    if (!alive || generation != m_partsGeneration) co_return;
    if (refusal) {
        // A refused load takes away the earlier rows, subtitle and notes as well, so nothing
        // outdated stands beside the error.
        m_parts.reset();
        partsDialogSet(m_errorLine, refusal->isEmpty() ? QString::fromUtf8(kPartsDialogNotAvailable) : *refusal);
        partsDialogSet(m_subtitle, QString());
        m_partsNotes->hide();
        showParts();
        reached("parts");
        co_return;
    }
    m_parts = CombinationParts::parse(result);
    // Later requests carry the patch id. A reply without one leaves the address as it was, and
    // likewise the name below.
    if (!m_parts->patchId.isEmpty()) m_address = PartsDialogWords::address(m_parts->patchId, m_targetSetList, m_targetSlot);
    if (!m_parts->combination.isEmpty()) m_name = m_parts->combination.trimmed();
    partsDialogSet(m_subtitle, PartsDialogWords::subtitle(*m_parts));
    partsDialogSet(m_errorLine, QString());
    partsDialogSet(m_partsNotes, m_parts->notes.join(QLatin1Char('\n')));
    showParts();
    reached("parts");
}

// Opens the picker for a part: clears what belonged to the part before, fetches the sets, selects
// one and loads its Programs. The part is taken by value because the row whose button started this
// may be deleted during a wait.
QCoro::Task<> CombinationPartsShowing::openPickerAsync(TimbrePart part) {
    QPointer<CombinationPartsShowing> alive(this);
    if (m_busy) co_return;
    const auto picked = std::make_shared<const TimbrePart>(std::move(part));
    m_pickerPart = picked;
    // The preview counter needs no raise here: with m_chosen reset, previewAsync finds that its
    // Program is no longer the chosen one and drops its reply.
    m_preview.reset();
    m_chosen.reset();
    m_previewed.reset();
    // A list or a search under way for the part picked before is no longer wanted.
    ++m_programsGeneration;
    ++m_searchGeneration;
    fillProgramList({});
    partsDialogSet(m_programsText, QString());
    m_previewText->setText(QString::fromUtf8(kPartsDialogChooseSet));
    m_pickerTitle->setText(PartsDialogWords::pickerTitle(picked->timbre, picked->program.trimmed()));
    m_intro->hide();
    m_picker->show();
    showPreview();

    engine::Json result;
    std::optional<QString> refusal;
    try {
        // Without a set in the request the reply is read for its sets; loadProgramsAsync sends the
        // same action with a set and reads the Programs.
        result = co_await call(QStringLiteral("candidates"), engine::Json::object());
    } catch (const engine::EngineException& failure) {
        refusal = failure.error().message;
    }
    // The user moved on to another part, or closed the picker.
    if (!alive || m_pickerPart != picked) co_return;
    if (refusal) {
        m_previewText->setText(*refusal);
        reached("sets");
        co_return;
    }
    const ReplacementCandidates offered = ReplacementCandidates::parse(result);
    // The set chosen before has to be read now, since the next steps replace m_sets and clear the
    // box.
    const int before = m_setBox->currentIndex();
    std::optional<ReplacementSet> remembered;
    if (before >= 0 && before < static_cast<int>(m_sets.size())) remembered = m_sets[static_cast<std::size_t>(before)];
    m_sets = offered.sets;
    fillSetBox(m_sets);
    std::optional<ReplacementSet> wanted;
    // A set chosen earlier wins if it is still offered, even at another position: the second of
    // three may now be the first. Otherwise firstOffered decides, given the set of the loaded
    // combination.
    if (remembered && std::find(m_sets.begin(), m_sets.end(), *remembered) != m_sets.end()) wanted = remembered;
    if (!wanted) wanted = PartsDialogWords::firstOffered(m_sets, m_parts ? m_parts->set : QString());
    if (wanted) {
        const auto at = std::find(m_sets.begin(), m_sets.end(), *wanted);
        // Without this guard the new index would reach onSetChanged and start a second load beside
        // the one awaited below.
        const QScopedValueRollback<bool> filling(m_filling, true);
        m_setBox->setCurrentIndex(static_cast<int>(at - m_sets.begin()));
    }
    reached("sets");
    co_await loadProgramsAsync();
}

// Fetches the Programs of the chosen set that match the search text. Used when the picker opens,
// when the set changes and when a search delay has passed; if several overlap, the newest fills
// the list.
QCoro::Task<> CombinationPartsShowing::loadProgramsAsync() {
    QPointer<CombinationPartsShowing> alive(this);
    // Raised before the early return below, so that a reply still on its way cannot fill a list
    // that was just emptied for want of a set.
    const quint32 generation = ++m_programsGeneration;
    const QString packageId = chosenSet();
    if (!m_pickerPart || m_setBox->currentIndex() < 0 || m_setBox->currentIndex() >= static_cast<int>(m_sets.size())) {
        fillProgramList({});
        co_return;
    }
    const engine::Json request =
        PartsDialogWords::programsRequest(packageId, m_searchBox->text().trimmed(), 0, CombinationPartsDialog::kProgramLimit);
    engine::Json result;
    std::optional<QString> refusal;
    try {
        result = co_await call(QStringLiteral("candidates"), request);
    } catch (const engine::EngineException& failure) {
        refusal = failure.error().message;
    }
    if (!alive || generation != m_programsGeneration) co_return;
    if (refusal) {
        fillProgramList({});
        partsDialogSet(m_programsText, *refusal);
        reached("programs");
        co_return;
    }
    const ReplacementCandidates offered = ReplacementCandidates::parse(result);
    std::vector<std::shared_ptr<const ReplacementProgram>> programs;
    for (const ReplacementProgram& program : offered.programs)
        programs.push_back(std::make_shared<const ReplacementProgram>(program));
    const int shown = static_cast<int>(programs.size());
    fillProgramList(std::move(programs));
    // The total is taken as at least the number shown: 12 Programs with a reported total of 0
    // count as 12 of 12.
    partsDialogSet(m_programsText, PartsDialogWords::programsText(shown, std::max(offered.total, shown)));
    m_previewText->setText(QString::fromUtf8(kPartsDialogChooseProgram));
    reached("programs");
}

void CombinationPartsShowing::onSetChanged() {
    if (m_filling) return;
    forgetChoice();
    safely(loadProgramsAsync());
}

// Waits for a pause in typing before asking the engine, but drops the choice with the first
// change, so KEEP goes off at once.
void CombinationPartsShowing::onSearchTyped() {
    if (m_filling || !m_pickerPart) return;
    forgetChoice();
    const quint32 generation = ++m_searchGeneration;
    const auto delay = m_flow ? m_flow->searchDelay() : CombinationPartsDialog::kSearchDelay;
    // Each change starts its own timer, and just the last one still finds its number current:
    // "pia" typed quickly starts three timers and one load. With this object as context, a timer
    // does not fire after the dialog has gone.
    QTimer::singleShot(delay, this, [this, generation] {
        if (generation == m_searchGeneration) safely(loadProgramsAsync());
    });
}

void CombinationPartsShowing::onProgramSelected() {
    if (m_filling) return;
    std::shared_ptr<const ReplacementProgram> program;
    const QList<QListWidgetItem*> selected = m_programList->selectedItems();
    if (!selected.isEmpty()) {
        const int index = selected.front()->data(kPartsDialogProgramIndexRole).toInt();
        if (index >= 0 && index < static_cast<int>(m_programs.size())) program = m_programs[static_cast<std::size_t>(index)];
    }
    // The same Program as before keeps its preview, and no new request is sent.
    if (program == m_chosen) return;
    m_chosen = program;
    m_preview.reset();
    m_previewed.reset();
    // Called before the new check starts, so KEEP is off and the old notes are gone while the
    // engine is asked.
    showPreview();
    if (!program) {
        // No previewAsync follows to raise the counter in this case, so it is raised here to drop
        // a check still under way.
        ++m_previewGeneration;
        m_previewText->setText(QString::fromUtf8(kPartsDialogChooseProgram));
        return;
    }
    safely(previewAsync(program));
}

// Asks the engine what the replacement would need and whether it can be kept; nothing is changed
// by this class until KEEP is pressed. The Program is held by value so it outlives a refill of the
// list during the wait.
QCoro::Task<> CombinationPartsShowing::previewAsync(std::shared_ptr<const ReplacementProgram> program) {
    QPointer<CombinationPartsShowing> alive(this);
    const quint32 generation = ++m_previewGeneration;
    if (!m_pickerPart) co_return;
    m_previewText->setText(QString::fromUtf8(kPartsDialogChecking));
    const engine::Json request = PartsDialogWords::replaceRequest(m_address, m_pickerPart->timbre, *program, chosenSet());
    engine::Json result;
    std::optional<QString> refusal;
    try {
        result = co_await call(QStringLiteral("preview"), request);
    } catch (const engine::EngineException& failure) {
        refusal = failure.error().message;
    }
    // The reply counts only if it is the newest and its Program is still the chosen one; the
    // second test covers the picker being closed or reopened.
    if (!alive || generation != m_previewGeneration || m_chosen != program) co_return;
    // A refusal becomes a preview as well, so showPreview handles both outcomes in one way.
    const ReplacementPreview preview = refusal ? ReplacementPreview::refused(*refusal) : ReplacementPreview::parse(result);
    m_previewed = program;
    m_preview = preview;
    // A refusal has its own line in the error colour, so this one is emptied.
    m_previewText->setText(preview.refusal.isEmpty() ? PartsDialogWords::memory(preview) : QString());
    showPreview();
    reached("preview");
}

// Sends the previewed replacement, then reports it, closes the picker and reloads the parts. On a
// refusal the picker stays open with the reason, so another Program can be tried.
QCoro::Task<> CombinationPartsShowing::keepAsync() {
    QPointer<CombinationPartsShowing> alive(this);
    if (!canKeepNow()) co_return;
    m_busy = true;
    m_keep->setEnabled(canKeepNow());
    // Copied before the wait: CANCEL can clear m_pickerPart and m_previewed while the engine
    // works, and the message afterwards still needs both.
    const TimbrePart part = *m_pickerPart;
    const std::shared_ptr<const ReplacementProgram> program = m_previewed;
    const engine::Json request = PartsDialogWords::replaceRequest(m_address, part.timbre, *program, chosenSet());
    // An unexpected failure is held back until m_busy has been lowered, then thrown on to
    // safelyAsync. Thrown straight out, it would leave m_busy set, and no part could be changed
    // for as long as the dialog is open.
    std::exception_ptr failure;
    try {
        std::optional<QString> refusal;
        try {
            co_await call(QStringLiteral("set"), request);
        } catch (const engine::EngineException& refused) {
            refusal = refused.error().message;
        }
        if (alive && refusal) {
            partsDialogSet(m_refusal, refusal->isEmpty() ? QString::fromLatin1(CombinationPartsDialog::kTryAgain) : *refusal);
            reached("set");
        } else if (alive) {
            say(PartsDialogWords::kept(part.timbre, m_name, program->name.trimmed(), addingTo()), false);
            // No other picker can have opened in the meantime, as openPickerAsync returns while
            // m_busy is set, so this closes the one KEEP was pressed in, if it is still open.
            closePicker();
            refreshGrid();
            reached("set");
            // Still inside the busy stretch, so no further change starts from rows that are about
            // to be replaced.
            co_await loadPartsAsync();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested afresh, since the dialog may have gone during the reload as well as during the
    // request.
    if (alive) {
        m_busy = false;
        m_keep->setEnabled(canKeepNow());
    }
    if (failure) std::rethrow_exception(failure);
}

// Takes a part's replacement away, without a preview. It follows the pattern of keepAsync: m_busy
// is held through the reload, and unexpected failures are rethrown after it falls.
QCoro::Task<> CombinationPartsShowing::ownProgramAsync(TimbrePart part) {
    QPointer<CombinationPartsShowing> alive(this);
    if (m_busy) co_return;
    m_busy = true;
    m_keep->setEnabled(canKeepNow());
    const engine::Json request = PartsDialogWords::clearRequest(m_address, part.timbre);
    std::exception_ptr failure;
    try {
        std::optional<QString> refusal;
        try {
            co_await call(QStringLiteral("clear"), request);
        } catch (const engine::EngineException& refused) {
            refusal = refused.error().message;
        }
        if (alive && refusal) {
            // Shown in the left column because this button works without an open picker, where the
            // refusal line would be out of sight.
            say(refusal->isEmpty() ? QString::fromLatin1(CombinationPartsDialog::kTryAgain) : *refusal, true);
            reached("clear");
        } else if (alive) {
            // A picker open for another part stays, with its choice; its KEEP is enabled again at
            // the end if the preview still allows it.
            if (m_pickerPart && m_pickerPart->timbre == part.timbre) closePicker();
            say(PartsDialogWords::cleared(part.timbre, m_name), false);
            refreshGrid();
            reached("clear");
            co_await loadPartsAsync();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        m_busy = false;
        m_keep->setEnabled(canKeepNow());
    }
    if (failure) std::rethrow_exception(failure);
}

CombinationPartsDialog::CombinationPartsDialog(FlowHost& host, QObject* parent) : QObject(parent), m_host(host) {}

// Runs one showing from loading to closing. The arguments are taken by value because the coroutine
// goes on after the caller's own strings may be gone. Without a session it ends at once and shows
// nothing.
QCoro::Task<> CombinationPartsDialog::showCombinationPartsAsync(QString targetSetList, int targetSlot,
                                                                QString combinationName) {
    engine::EngineSession* session = m_host.session();
    if (!session) co_return;
    QPointer<CombinationPartsDialog> alive(this);
    // Becomes null if the owner window is destroyed while the parts load, so no dangling pointer
    // reaches Dialog::create.
    QPointer<QWidget> owner(m_host.dialogOwner());
    auto* showing = new CombinationPartsShowing(*this, m_host, session->client(), std::move(targetSetList), targetSlot,
                                                combinationName);
    // build() makes the showing a child of the content, so this hold covers both for every early
    // return below.
    PartsDialogContentHold content{showing->build()};
    QPointer<CombinationPartsShowing> state(showing);
    // Loaded before the dialog is created, so it opens with its rows in place and with the title
    // the reply gave. A refused load still opens it, with the error line.
    co_await showing->loadSafelyAsync();
    if (!alive || !state || !content.content) co_return;
    // Declared after the content's hold and so destroyed before it: a content the dialog owns is
    // gone by then, and that hold finds null.
    PartsDialogHold dialog{shell::Dialog::create(owner, state->title(), content.content, std::nullopt, std::nullopt,
                                               QStringLiteral("Close"), 0)};
    Q_EMIT shown(dialog.dialog);
    // Slots connected to shown run inside the emit and may already have taken the dialog down.
    if (!dialog.dialog) co_return;
    co_await shell::DialogService::instance().run(*dialog.dialog);
}

}  // namespace plexa::views
