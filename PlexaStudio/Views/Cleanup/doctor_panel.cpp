// doctor_panel: the Set Inspector's controls and its one-reply-wins actions.
#include "Views/Cleanup/doctor_panel.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/engine_client.hpp"
#include "Shell/crash_reporter.hpp"
#include "Views/Cleanup/text_lines_view.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace plexa::views {
namespace {

QString joinedLines(const QStringList& lines) {
    return lines.join(QLatin1Char('\n'));
}

// Empty texts take no room.
void inspectorShow(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// A size of 0 or less becomes 13 pixels: build() passes 16 for the panel's title and 0 for the two
// part headings.
QLabel* inspectorHeading(const QString& text, double pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = ui::Theme::instance().uiFont(pixels > 0 ? pixels : 13, 600);
    label->setFont(font);
    followBrush(label, "TextPrimary");
    return label;
}

// Rethrows the stored failure so that its type can pick the words; failure must not be null. The
// engine's own type is caught first, and the flag it sets tells runAsync to show the message
// without logging a crash.
QString inspectorFaultText(std::exception_ptr failure, bool& fromEngine) {
    fromEngine = false;
    try {
        std::rethrow_exception(failure);
    } catch (const engine::EngineException& fault) {
        fromEngine = true;
        return QString::fromUtf8(fault.what());
    } catch (const std::exception& fault) {
        return QString::fromUtf8(fault.what());
    } catch (...) {
        return QStringLiteral("Something went wrong.");
    }
}

}  // namespace

// Sets the widget's whole style sheet, now and at each theme change, so a sheet set on it earlier
// is replaced. The key is copied because the lambda outlives this call; the widget as context
// object ends the connection when it is destroyed.
void followBrush(QWidget* widget, const char* brushKey) {
    const auto apply = [widget, key = std::string(brushKey)] {
        widget->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::instance().color(key).name(QColor::HexArgb)));
    };
    apply();
    QObject::connect(&ui::Theme::instance(), &ui::Theme::variantChanged, widget, apply);
}

// Plain text keeps a name from a set that contains angle brackets from being read as markup.
QLabel* inspectorText(const QString& objectName, const char* brushKey, QWidget* parent, bool selectable) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    followBrush(label, brushKey);
    return label;
}

// The controls and their connections are made here and build() adds just the headings, intros and
// layout, so the panel can be reloaded, and its buttons found by name, before it is laid out.
DoctorPanel::DoctorPanel(QString setId, Call call, QWidget* parent)
    : QWidget(parent), m_setId(std::move(setId)), m_call(std::move(call)) {
    setObjectName(QStringLiteral("SetInspector"));
    auto* group = new QButtonGroup(this);
    group->setObjectName(QStringLiteral("SetInspectorShow"));
    const char* names[] = {"SetInspectorShowAll", "SetInspectorShowBlocking", "SetInspectorShowWarnings",
                           "SetInspectorShowInfo"};
    // The loop index ties four things together: the radio button, its object name, its entry in
    // DoctorWords::filters() and the number filterIndex() later hands to scanArgs. Choosing a
    // filter starts nothing by itself; the next check reads it.
    for (int index = 0; index < 4; ++index) {
        m_filters[index] = new QRadioButton(QLatin1String(DoctorWords::filters()[std::size_t(index)].label), this);
        m_filters[index]->setObjectName(QLatin1String(names[index]));
        group->addButton(m_filters[index], index);
    }
    m_filters[0]->setChecked(true);

    m_check = new QPushButton(QStringLiteral("Check this set"), this);
    m_check->setObjectName(QStringLiteral("SetInspectorCheck"));
    m_check->setToolTip(QStringLiteral("Looks for broken links, missing multisamples and samples, and other problems. Changes nothing."));
    m_duplicates = new QPushButton(QStringLiteral("Find duplicates"), this);
    m_duplicates->setObjectName(QStringLiteral("SetInspectorFindDuplicates"));
    m_duplicates->setToolTip(QStringLiteral(
        "Sounds stored twice, also when only their parts point at identical sounds, multisamples and samples with the "
        "same audio, and the same sounds in your other imported sets. Changes nothing."));
    m_summary = inspectorText(QStringLiteral("SetInspectorSummary"), "TextPrimary", this);
    m_notChecked = inspectorText(QStringLiteral("SetInspectorNotChecked"), "TextSecondary", this);
    m_findings = new TextLinesView(QStringLiteral("SetInspectorFindings"), "TextPrimary", false, 13, 18, this, true);
    m_problems = new QComboBox(this);
    m_problems->setObjectName(QStringLiteral("SetInspectorProblems"));
    m_problems->setPlaceholderText(QStringLiteral("Choose a problem to repair."));
    m_problems->setMinimumWidth(420);
    m_problems->setEnabled(false);
    m_repairs = new QComboBox(this);
    m_repairs->setObjectName(QStringLiteral("SetInspectorRepairs"));
    m_repairs->setPlaceholderText(QStringLiteral("Choose a repair"));
    m_repairs->setMinimumWidth(420);
    // Live once a problem brought its repairs, never before the problem list is.
    m_repairs->setEnabled(false);
    m_preview = new QPushButton(QStringLiteral("Preview repair"), this);
    m_preview->setObjectName(QStringLiteral("SetInspectorPreview"));
    m_preview->setToolTip(QStringLiteral("Shows what this repair would change. Changes nothing."));
    m_preview->setEnabled(false);
    m_repair = new QPushButton(QStringLiteral("Repair"), this);
    m_repair->setObjectName(QStringLiteral("SetInspectorRepair"));
    m_repair->setToolTip(QStringLiteral("Makes the repair you previewed and checks the set again. Undo takes it back."));
    m_repair->setEnabled(false);
    m_hint = inspectorText(QStringLiteral("SetInspectorHint"), "TextSecondary", this);
    m_result = inspectorText(QStringLiteral("SetInspectorResult"), "TextPrimary", this);
    for (QLabel* label : {m_summary, m_notChecked, m_hint, m_result}) label->hide();
    m_duplicatesText = new TextLinesView(QStringLiteral("SetInspectorDuplicates"), "TextPrimary", false, 13, 18, this, true);

    connect(m_check, &QPushButton::clicked, this, [this] { start("DoctorPanel.Check", &DoctorPanel::checkAsync, Area::Main); });
    connect(m_duplicates, &QPushButton::clicked, this,
            [this] { start("DoctorPanel.Duplicates", &DoctorPanel::duplicatesAsync, Area::Main); });
    connect(m_problems, &QComboBox::currentIndexChanged, this, [this] {
        // Filling the box can change its index too, and without m_filling a refill would ask the
        // engine for repairs.
        if (!m_filling) start("DoctorPanel.Choices", &DoctorPanel::choicesAsync, Area::Repair);
    });
    connect(m_repairs, &QComboBox::currentIndexChanged, this, [this] {
        if (m_filling) return;
        // A preview belongs to the pair it was made for, so choosing another repair drops it and
        // its text, which turns Repair off until the next preview.
        m_previewedKey.reset();
        inspectorShow(m_result, {});
        updateRepairButtons();
    });
    connect(m_preview, &QPushButton::clicked, this,
            [this] { start("DoctorPanel.Preview", &DoctorPanel::previewAsync, Area::Repair); });
    connect(m_repair, &QPushButton::clicked, this, [this] { start("DoctorPanel.Repair", &DoctorPanel::repairAsync, Area::Repair); });
}

QWidget* DoctorPanel::build() {
    // A widget takes one layout, so a second call returns the panel as it already stands.
    if (m_built) return this;
    m_built = true;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 8);
    stack->setSpacing(6);
    stack->addWidget(inspectorHeading(QStringLiteral("Set Inspector"), 16, this));
    stack->addWidget(inspectorHeading(QStringLiteral("Problems in this set"), 0, this));
    QLabel* intro = inspectorText(QStringLiteral("SetInspectorIntro"), "TextSecondary", this, false);
    intro->setText(QStringLiteral("We check what every Set List slot, Program, multisample and sample of this set reaches, "
                                  "and list what is wrong, the worst first. Checking changes nothing."));
    stack->addWidget(intro);
    auto* filters = new QHBoxLayout;
    filters->setSpacing(12);
    for (QRadioButton* button : m_filters) filters->addWidget(button);
    filters->addStretch(1);
    stack->addLayout(filters);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(m_check);
    actions->addWidget(m_duplicates);
    actions->addStretch(1);
    stack->addLayout(actions);
    stack->addWidget(m_summary);
    stack->addWidget(m_notChecked);
    stack->addWidget(m_findings);

    auto* repair = new QVBoxLayout;
    repair->setContentsMargins(0, 4, 0, 0);
    repair->setSpacing(6);
    repair->addWidget(inspectorHeading(QStringLiteral("Repair a problem"), 0, this));
    QLabel* repairIntro = inspectorText(QStringLiteral("SetInspectorRepairIntro"), "TextSecondary", this, false);
    repairIntro->setText(QStringLiteral("Choose a problem and a repair, then Preview to see what it changes. Nothing is kept "
                                        "until you click Repair; Undo takes it back."));
    repair->addWidget(repairIntro);
    repair->addWidget(m_problems, 0, Qt::AlignLeft);
    repair->addWidget(m_repairs, 0, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_preview);
    buttons->addWidget(m_repair);
    buttons->addStretch(1);
    repair->addLayout(buttons);
    repair->addWidget(m_hint);
    repair->addWidget(m_result);
    stack->addLayout(repair);
    stack->addWidget(m_duplicatesText);
    return this;
}

void DoctorPanel::reload() {
    // Duplicates found before the change may no longer hold, and they are cleared, not searched
    // for again. The check is repeated only if one has succeeded before, so an inspector that was
    // not used stays idle.
    m_duplicatesText->setLines({});
    if (!m_scanned) return;
    start("DoctorPanel.Reload", &DoctorPanel::checkAsync, Area::Main);
}

void DoctorPanel::start(const char* context, QCoro::Task<> (DoctorPanel::*action)(), Area area) {
    shell::detach(QLatin1String(context), runAsync(action, area));
}

int DoctorPanel::filterIndex() const {
    for (int index = 0; index < 4; ++index)
        if (m_filters[index]->isChecked()) return index;
    return -1;
}

// The chosen pair as one text: problem "a" and repair "b" give "a", a newline and "b", which
// previewAsync and repairAsync split again, so a problem id must not hold a newline. An index of
// -1 in either box, meaning nothing chosen, gives no key.
std::optional<QString> DoctorPanel::key() const {
    const int problem = m_problems->currentIndex();
    const int choice = m_repairs->currentIndex();
    if (problem < 0 || problem >= int(m_problemIds.size()) || choice < 0 || choice >= int(m_choiceIds.size()))
        return std::nullopt;
    return m_problemIds[std::size_t(problem)] + QLatin1Char('\n') + m_choiceIds[std::size_t(choice)];
}

// Both buttons need a chosen pair and no running action; Repair also needs the preview to be for
// this very pair. With "a" and "b" previewed, choosing "c" as the repair makes the current key
// differ and Repair goes off. It has to run after a change of m_busy, the boxes or m_previewedKey.
void DoctorPanel::updateRepairButtons() {
    m_repairs->setEnabled(m_repairs->count() > 0);
    const std::optional<QString> current = key();
    m_preview->setEnabled(m_busy == 0 && current.has_value());
    m_repair->setEnabled(m_busy == 0 && m_previewedKey && current && *m_previewedKey == *current);
}

QCoro::Task<> DoctorPanel::runAsync(QCoro::Task<> (DoctorPanel::*action)(), Area area) {
    QPointer<DoctorPanel> alive(this);
    // A count rather than a flag, since a repair lookup can start while a check runs: the count
    // goes to 2, the first to end brings it to 1, and the buttons wait for 0.
    ++m_busy;
    m_check->setEnabled(false);
    m_duplicates->setEnabled(false);
    updateRepairButtons();
    std::exception_ptr failure;
    try {
        co_await (this->*action)();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        bool fromEngine = false;
        const QString message = inspectorFaultText(failure, fromEngine);
        if (!fromEngine) shell::CrashReporter::logCrash(QStringLiteral("DoctorPanel"), failure);
        // A failure in the repair part is shown beside its controls and leaves the findings
        // standing. A failed check or duplicate search clears both lists, as old lines under an
        // error could pass for current ones.
        if (area == Area::Repair) {
            m_previewedKey.reset();
            inspectorShow(m_result, message);
        } else {
            inspectorShow(m_summary, message);
            inspectorShow(m_notChecked, {});
            m_findings->setLines({});
            m_duplicatesText->setLines({});
        }
    }
    // Comes before updateRepairButtons, which reads m_busy; that last call is also what turns
    // Repair on after previewAsync has set its key.
    --m_busy;
    if (m_busy == 0) {
        m_check->setEnabled(true);
        m_duplicates->setEnabled(true);
    }
    updateRepairButtons();
}

QCoro::Task<> DoctorPanel::checkAsync() {
    QPointer<DoctorPanel> alive(this);
    // A reload can start a second check while one is waiting. With numbers 3 and 4 under way, the
    // reply to 3 finds m_scanNumber at 4 and is dropped.
    const quint64 number = ++m_scanNumber;
    const Call call = m_call;
    const QString method = QStringLiteral("doctor.scan");
    Json args = DoctorWords::scanArgs(m_setId, filterIndex());
    Json reply;
    try {
        reply = co_await call(method, std::move(args));
    } catch (...) {
        // An outdated check's failure reaches no text.
        if (!alive || m_scanNumber != number) co_return;
        throw;
    }
    if (!alive || m_scanNumber != number) co_return;
    // Set after a reply, not at the click, so a first check that failed does not make reload()
    // repeat it.
    m_scanned = true;
    inspectorShow(m_summary, DoctorWords::summary(reply));
    inspectorShow(m_notChecked, DoctorWords::notChecked(reply));
    m_findings->setLines(DoctorWords::lines(reply));
    fillProblems(reply);
}

void DoctorPanel::fillProblems(const Json& scan) {
    const std::vector<DoctorWords::Choice> entries = DoctorWords::repairable(scan);
    // Outdates a repair lookup that is still waiting: its reply belongs to the old problem list
    // and would otherwise fill m_repairs for a problem no longer chosen.
    ++m_choicesNumber;
    m_filling = true;
    m_problemIds.clear();
    m_problems->clear();
    for (const DoctorWords::Choice& entry : entries) {
        // One id is stored per row, in row order, because key() and choicesAsync use the box's row
        // as the index into m_problemIds.
        m_problemIds.push_back(entry.id);
        m_problems->addItem(entry.label);
    }
    // An index of -1 shows the placeholder and leaves key() empty, so no repair can be previewed
    // or run from a choice the user did not make.
    m_problems->setCurrentIndex(-1);
    m_choiceIds.clear();
    m_repairs->clear();
    m_filling = false;
    m_previewedKey.reset();
    m_problems->setEnabled(!entries.empty());
    inspectorShow(m_hint, entries.empty() ? QStringLiteral("No problem found here has a repair yet.")
                                    : QStringLiteral("Choose a problem to repair."));
    updateRepairButtons();
}

QCoro::Task<> DoctorPanel::duplicatesAsync() {
    QPointer<DoctorPanel> alive(this);
    const Call call = m_call;
    const QString method = QStringLiteral("doctor.duplicates");
    Json args = DoctorWords::duplicatesArgs(m_setId);
    // No run number is needed: runAsync keeps the button off while an action runs, so two searches
    // do not overlap. A failure goes up to runAsync.
    const Json reply = co_await call(method, std::move(args));
    if (!alive) co_return;
    m_duplicatesText->setLines(DoctorWords::duplicateLines(reply));
}

QCoro::Task<> DoctorPanel::choicesAsync() {
    QPointer<DoctorPanel> alive(this);
    m_previewedKey.reset();
    inspectorShow(m_result, {});
    updateRepairButtons();
    // Raised before the early return below, so that a reply for the former choice is dropped even
    // when nothing is chosen now. Picking one problem and quickly another shows the repairs of the
    // second alone.
    const quint64 number = ++m_choicesNumber;
    m_filling = true;
    m_choiceIds.clear();
    m_repairs->clear();
    m_filling = false;
    const int problem = m_problems->currentIndex();
    if (problem < 0 || problem >= int(m_problemIds.size())) co_return;
    const Call call = m_call;
    const QString method = QStringLiteral("doctor.repairs");
    Json args = DoctorWords::repairsArgs(m_setId, m_problemIds[std::size_t(problem)]);
    Json reply;
    try {
        reply = co_await call(method, std::move(args));
    } catch (...) {
        if (!alive || m_choicesNumber != number) co_return;
        throw;
    }
    if (!alive || m_choicesNumber != number) co_return;
    const std::vector<DoctorWords::Choice> choices = DoctorWords::repairChoices(reply);
    m_filling = true;
    for (const DoctorWords::Choice& choice : choices) {
        m_choiceIds.push_back(choice.id);
        m_repairs->addItem(choice.label);
    }
    m_repairs->setCurrentIndex(-1);
    m_filling = false;
    updateRepairButtons();
}

QCoro::Task<> DoctorPanel::previewAsync() {
    QPointer<DoctorPanel> alive(this);
    const std::optional<QString> taken = key();
    if (!taken) co_return;
    const QStringList parts = taken->split(QLatin1Char('\n'));
    const Call call = m_call;
    const QString method = QStringLiteral("doctor.repair_preview");
    Json args = DoctorWords::repairArgs(m_setId, parts.value(0), parts.value(1), nullptr);
    const Json reply = co_await call(method, std::move(args));
    // If another pair was chosen during the wait, the reply describes something else and is
    // dropped; a new scan that empties both boxes has the same effect.
    if (!alive || key() != taken) co_return;
    inspectorShow(m_result, joinedLines(DoctorWords::previewLines(reply)));
    // Kept for repairAsync, which sends it along with the repair that was previewed.
    m_token = DoctorWords::token(reply);
    if (DoctorWords::canRepair(reply)) m_previewedKey = taken;
    else m_previewedKey.reset();
}

QCoro::Task<> DoctorPanel::repairAsync() {
    QPointer<DoctorPanel> alive(this);
    const std::optional<QString> taken = key();
    if (!taken || taken != m_previewedKey) co_return;
    // Every repair needs its own preview.
    m_previewedKey.reset();
    const QStringList parts = taken->split(QLatin1Char('\n'));
    const Call call = m_call;
    const QString method = QStringLiteral("doctor.repair");
    Json args = DoctorWords::repairArgs(m_setId, parts.value(0), parts.value(1), m_token ? &*m_token : nullptr);
    const Json reply = co_await call(method, std::move(args));
    if (!alive) co_return;
    const QString lines = joinedLines(DoctorWords::repairLines(reply));
    inspectorShow(m_result, lines);
    // Sent before the new check. A slot could delete this panel, which is why the pointer is
    // tested again right after. The cleanup window reloads the other panels on this signal but not
    // the inspector, so the check below is left to this method.
    Q_EMIT changed();
    if (!alive) co_return;
    std::exception_ptr failure;
    try {
        // Awaited directly, not through start(), and its failure is held here: passed on to
        // runAsync it would replace the repair's lines and hide that the repair was kept.
        co_await checkAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    bool fromEngine = false;
    const QString again = failure ? inspectorFaultText(failure, fromEngine) : QString();
    // Written again because m_result can change during the check: choosing another problem
    // meanwhile clears it.
    inspectorShow(m_result, !failure ? lines
                                      : lines + QLatin1Char('\n') +
                                            QStringLiteral("The repair was kept, but checking the set again did not work: ") + again);
}

}  // namespace plexa::views
