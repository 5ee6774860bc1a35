// park_panel: switched-off Combination parts pointed at one Program, and the Programs that frees
// set to Init.
#include "Views/Cleanup/park_panel.hpp"

#include "Engine/engine_client.hpp"
#include "Shell/crash_reporter.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

using Json = ParkPanel::Json;

// Getting the focus chooses the other target, so a typed Program is the one used.
class ParkProgramFocus : public QObject {
public:
    // The button is borrowed, not owned. The parent is the line edit being watched, so the filter
    // is deleted together with it.
    ParkProgramFocus(QRadioButton* other, QObject* parent) : QObject(parent), m_other(other) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) m_other->setChecked(true);
        // Passes the event on, so the field still gets its focus as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    QRadioButton* m_other;
};

QPushButton* parkPanelButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setAccessibleName(text);
    return button;
}

}  // namespace

// Creates and connects the widgets but lays nothing out; that waits for build(). A runner passed
// in is borrowed and must stay alive while the panel can start work.
ParkPanel::ParkPanel(QString packageId, EngineCall call, AfterChange afterChange, tidy_kit::PanelRunner* runner, QObject* parent)
    : QObject(parent), m_packageId(std::move(packageId)), m_call(std::move(call)), m_afterChange(std::move(afterChange)) {
    if (!runner) {
        // Only the panel's own runner is tied to setBusy here. With a shared runner, its owner has
        // to call setBusy for the buttons to follow.
        m_ownRunner = std::make_unique<tidy_kit::PanelRunner>(tidy_kit::PanelRunner::Hooks{
            QStringLiteral("ParkPanel"), [this](bool busy) { setBusy(busy); }, nullptr, nullptr});
        runner = m_ownRunner.get();
    }
    m_runner = runner;
    m_content = new QWidget;
    m_defaultTarget = new QRadioButton(QStringLiteral("The Program KORG's own empty Combination uses (recommended)"));
    m_otherTarget = new QRadioButton(QStringLiteral("Another Program:"));
    // Radio buttons exclude each other by themselves only under the same parent. The second one
    // moves into a nested row widget in build(), so without this group both could be checked.
    auto* targets = new QButtonGroup(m_content);  // the two sit in different rows
    targets->setObjectName(QStringLiteral("ParkTarget"));
    targets->addButton(m_defaultTarget);
    targets->addButton(m_otherTarget);
    m_defaultTarget->setChecked(true);
    m_program = new QLineEdit;
    m_program->setFixedWidth(260);
    m_program->setPlaceholderText(QStringLiteral("As the keyboard shows it, e.g. A 000 or USER-A 012"));
    m_program->setAccessibleName(QStringLiteral("Another Program"));
    m_program->installEventFilter(new ParkProgramFocus(m_otherTarget, m_program));
    m_factoryBanks = new QCheckBox(QStringLiteral("Include KORG's factory banks"));
    m_factoryBanks->setToolTip(QStringLiteral("KORG fills some banks at the factory. We leave them as they are unless you tick this."));
    m_preview = parkPanelButton(QStringLiteral("Preview switched-off parts"));
    m_apply = parkPanelButton(QStringLiteral("Point them at this Program"));
    m_status = tidy_kit::statusText();
    m_freedText = tidy_kit::wrappedText(QString(), "TextPrimary");
    m_freedText->setVisible(false);
    m_init = parkPanelButton(QStringLiteral("Set them to Init"));
    m_init->setToolTip(QStringLiteral("Sets the Programs nothing in this set uses any more to Init, to free their slots. Undo takes it back."));
    m_init->setVisible(false);
    // The inner lambda only calls the member coroutine and is not one itself, so none of its
    // captures are needed after the first suspension.
    connect(m_preview, &QPushButton::clicked, this, [this] { start([this] { return previewAsync(); }); });
    connect(m_apply, &QPushButton::clicked, this, [this] { start([this] { return applyAsync(); }); });
    connect(m_init, &QPushButton::clicked, this, [this] { start([this] { return initialiseFreedAsync(); }); });
}

ParkPanel::~ParkPanel() {
    // Once built, the content belongs to the layout it was put in. A panel without a parent is
    // then a child of that widget and is destroyed by it, so deleting it here would delete it
    // twice.
    if (!m_built) delete m_content;
}

QWidget* ParkPanel::build() {
    // A second call returns the same widget, since the layout may be set up only once.
    if (m_built) return m_content;
    m_built = true;
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 8, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(tidy_kit::headingText(QStringLiteral("Switched-off Combination parts")));
    stack->addWidget(tidy_kit::wrappedText(
        QStringLiteral("A Combination part that is switched off (Off) plays nothing, but it still names a Program. The keyboard "
                       "checks those Programs for samples too (\"Samples Not Loaded\"), and they keep sounds in use that nothing "
                       "plays. We can point every switched-off part at one Program. Parts that play are never changed."),
        "TextSecondary"));
    stack->addWidget(m_defaultTarget);
    auto* other = new QWidget;
    auto* otherRow = new QHBoxLayout(other);
    otherRow->setContentsMargins(0, 0, 0, 0);
    otherRow->setSpacing(8);
    otherRow->addWidget(m_otherTarget);
    otherRow->addWidget(m_program);
    otherRow->addStretch(1);
    stack->addWidget(other);
    stack->addWidget(m_factoryBanks);
    stack->addWidget(tidy_kit::row({m_preview, m_apply}));
    stack->addWidget(m_status);
    stack->addWidget(m_freedText);
    stack->addWidget(tidy_kit::row({m_init}));
    // Ties the panel's life to its widget, which will delete it; such a panel must therefore be
    // created with new.
    if (!parent()) setParent(m_content);
    return m_content;
}

// The target, the Program field and the checkbox stay editable during a call. Each request is put
// together before it is sent, so such edits count for the next one.
void ParkPanel::setBusy(bool busy) {
    m_preview->setEnabled(!busy);
    m_apply->setEnabled(!busy);
    m_init->setEnabled(!busy);
}

// With neither button checked the answer is the default target, so the typed text is used only
// after a clear choice.
bool ParkPanel::useDefault() const { return m_defaultTarget->isChecked() || !m_otherTarget->isChecked(); }

// Preview and apply both take their arguments from here, so with unchanged choices they describe
// the same operation. The text is passed even for the default target, where parkOp ignores it.
Json ParkPanel::opArgs() const {
    return engine::JsonArgs::of("packageId", m_packageId, "op",
                                ParkWords::parkOp(useDefault(), m_program->text(), m_factoryBanks->isChecked()));
}

QString ParkPanel::statusLine() const { return m_status->text(); }

// The list stored here is what "Set them to Init" later sends. An empty list hides both the text
// and the button.
void ParkPanel::showFreed(std::vector<TidyWords::Candidate> freed) {
    m_freed = std::move(freed);
    m_freedText->setText(ParkWords::freedOffer(m_freed));
    m_freedText->setVisible(!m_freed.empty());
    m_init->setVisible(!m_freed.empty());
}

void ParkPanel::start(std::function<QCoro::Task<>()> work) {
    // The callable is handed to guardedAsync by value, so the coroutine frame owns it and it stays
    // valid across every suspension.
    m_runner->start([this, work = std::move(work)] { return guardedAsync(work); });
}

QCoro::Task<> ParkPanel::guardedAsync(std::function<QCoro::Task<>()> piece) {
    // The park panel's own failures are shown in its own status line.
    std::exception_ptr failure;
    try {
        co_await piece();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // Rethrown only to sort it by type: a LateReply goes on to the runner and leaves the status
    // line alone, while anything else continues below.
    try {
        std::rethrow_exception(failure);
    } catch (const tidy_kit::LateReply&) {
        throw;
    } catch (...) {
    }
    // Engine failures are shown but not logged; other exceptions are both logged and shown.
    if (!engine::isEngineFailure(failure)) shell::CrashReporter::logCrash(QStringLiteral("ParkPanel"), failure);
    m_status->setText(shell::CrashReporter::message(failure));
}

QCoro::Task<Json> ParkPanel::ask(QString method, Json params) { return m_runner->callAsync(m_call, std::move(method), std::move(params)); }

QCoro::Task<> ParkPanel::previewAsync() {
    // A blank Program stops here, before any engine call, and so leaves an earlier offer of freed
    // Programs in place.
    if (!useDefault() && m_program->text().trimmed().isEmpty()) {
        m_status->setText(ParkWords::typeTheProgramFirst());
        co_return;
    }
    const Json reply = co_await ask(QStringLiteral("donor.tidy_preview"), opArgs());
    m_status->setText(ParkWords::previewLines(reply).join(QLatin1Char('\n')));
}

QCoro::Task<> ParkPanel::applyAsync() {
    if (!useDefault() && m_program->text().trimmed().isEmpty()) {
        m_status->setText(ParkWords::typeTheProgramFirst());
        co_return;
    }
    const Json reply = co_await ask(QStringLiteral("donor.tidy_apply"), opArgs());
    m_status->setText(ParkWords::applied(reply));
    // A refused reply yields no freed Programs, so this also withdraws an offer left from an
    // earlier park.
    showFreed(ParkWords::freed(reply));
    // Runs last, with the result already on screen. If it throws, guardedAsync replaces the status
    // text, but the offer remains. The test is needed because calling an empty std::function
    // throws.
    if (m_afterChange) co_await m_afterChange();
}

QCoro::Task<> ParkPanel::initialiseFreedAsync() {
    if (m_freed.empty()) co_return;
    Json params = engine::JsonArgs::of("packageId", m_packageId, "op", TidyWords::initialiseOp(m_freed, m_factoryBanks->isChecked()));
    const Json reply = co_await ask(QStringLiteral("donor.tidy_apply"), std::move(params));
    m_status->setText(TidyWords::applied(reply));
    // The offer ends as soon as a reply has arrived. If the call throws instead, this is not
    // reached and the user can try again with the same list.
    showFreed({});
    if (m_afterChange) co_await m_afterChange();
}

}  // namespace plexa::views
