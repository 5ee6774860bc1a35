// tidy_panel: the tidy section: unused sounds set to Init or marked, the kept changes, take-back
// and the tidied copy, one piece of work at a time.
#include "Views/Cleanup/tidy_panel.hpp"

#include "Engine/engine_client.hpp"
#include "Views/Cleanup/park_panel.hpp"
#include "Views/Cleanup/tidy_space_panel.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

using Json = TidyPanel::Json;

// Runs the tidy section as a loop between the user's ticks and the engine's kept changes. The
// constructor makes the controls and the candidate rows; build() lays them out, connects the
// buttons and starts the first reload. A button starts a coroutine on the shared runner, which
// asks the engine, writes a status line and, after a change, reloads the list and emits changed().
// showKept() turns each list reply into lines and flags, and setBusy() turns those flags into what
// is enabled and visible. Rows of the check list and entries of m_candidates share one index, so
// both are replaced together.
QPushButton* tidyPanelButton(const QString& text, const QString& tip = {}) {
    auto* button = new QPushButton(text);
    button->setAccessibleName(text);
    if (!tip.isEmpty()) button->setToolTip(tip);
    return button;
}

const char* const kTidyFactoryTip = "KORG fills some banks at the factory. We leave them as they are unless you tick this.";
const char* const kTidyFactoryLocked =
    "This sound is in one of KORG's factory banks, which we leave as they are: tick \"Include KORG's factory banks\" "
    "below to choose it.";

}  // namespace

QString TidyPanel::changedMeanwhile() {
    return QStringLiteral("The changes kept for this set changed meanwhile, so nothing was taken back. The list below shows them "
                          "as they are now.");
}

TidyPanel::TidyPanel(QString packageId, const Json& cleanupReply, EngineCall call, QObject* parent)
    : QObject(parent),
      m_packageId(std::move(packageId)),
      m_call(std::move(call)),
      m_candidates(TidyWords::candidates(cleanupReply)),
      m_runner({QStringLiteral("TidyPanel"), [this](bool busy) { setBusy(busy); }, [this](const QString& text) { setStatus(text); },
                [this] { return followUpAsync(); }}) {
    // Has no parent until build() hands it to the section; the destructor covers a panel that was
    // never built.
    m_content = new QWidget;
    m_factoryBanks = new QCheckBox(QStringLiteral("Include KORG's factory banks"));
    m_factoryBanks->setToolTip(QLatin1String(kTidyFactoryTip));
    m_status = tidy_kit::statusText();
    m_status->setObjectName(QStringLiteral("TidyStatusText"));
    m_keptStatus = tidy_kit::statusText();
    m_keptStatus->setObjectName(QStringLiteral("TidyKeptStatusText"));
    // Why nothing can be ticked, said where the user ticks.
    m_blocked = tidy_kit::wrappedText(QString(), "BrushWarning");
    // The label enters a layout only once showCandidateArea() makes a list, which may never happen
    // when there are no candidates. The parent set here owns it in either case.
    m_blocked->setParent(m_content);
    m_blocked->setObjectName(QStringLiteral("TidyBlockedText"));
    QFont strong = m_blocked->font();
    strong.setWeight(QFont::DemiBold);
    m_blocked->setFont(strong);
    m_blocked->setVisible(false);
    m_preview = tidyPanelButton(QStringLiteral("Preview"));
    m_init = tidyPanelButton(QStringLiteral("Set ticked to Init"));
    m_mark = tidyPanelButton(QStringLiteral("Mark ticked: may be replaced"),
                             QStringLiteral("Keeps the sounds as they are. When you add sounds to this set and no free slot is "
                                            "left, we may put a new sound there - only while nothing in the set plays it."));
    m_undo = tidyPanelButton(QStringLiteral("Undo last change"));
    m_save = tidyPanelButton(QStringLiteral("Save tidied copy\u2026"),
                             QStringLiteral("Writes the tidied .PCG and a read-me into a folder you choose, outside the set's own "
                                            "folder. Your set's own files stay as they are."));
    m_candidateLines = new tidy_kit::CheckLinesModel(this);
    QStringList lines;
    for (const TidyWords::Candidate& candidate : m_candidates) lines.append(candidate.line);
    m_candidateLines->setLines(lines);
    // The sounds in factory banks are offered only with those banks included, as the tidy takes them.
    connect(m_factoryBanks, &QCheckBox::toggled, this, [this] { lockFactoryLines(); });
    // The box starts unticked and toggled() has not fired, so the first locks are set by hand.
    lockFactoryLines();
}

// A row is locked when its sound is in a factory bank and the box is off. With the box off, a
// factory row and a user row come out locked and free; ticking the box frees both. The note is
// null until build() makes it, so build() sets its first visibility itself.
void TidyPanel::lockFactoryLines() {
    const bool included = m_factoryBanks->isChecked();
    for (std::size_t row = 0; row < m_candidates.size(); ++row)
        m_candidateLines->setLocked(int(row), m_candidates[row].factoryBank && !included, QLatin1String(kTidyFactoryLocked));
    if (m_factoryNote) m_factoryNote->setVisible(m_candidateLines->anyLocked());
}

QString TidyPanel::nothingTicked() const {
    QString text = QStringLiteral("Tick the sounds to set to Init first.");
    if (m_candidateLines->anyLocked())
        text += QStringLiteral(" The greyed sounds are in KORG's factory banks: tick \"Include KORG's factory banks\" to "
                               "choose them.");
    return text;
}

// Once build() has run, the section owns the content, and deleting it here as well would free it
// twice.
TidyPanel::~TidyPanel() {
    if (!m_section) delete m_content;
}

QWidget* TidyPanel::build() {
    // A second call returns the same section; laying out again would add a second layout and
    // connect each button twice.
    if (m_section) return m_section;
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(tidy_kit::wrappedText(
        QStringLiteral("Set sounds nothing in this set plays to Init, to free their slots. We keep your choices in this project: the "
                       "set's own files stay as they are. Save tidied copy writes a new .PCG into a folder you choose, and Add "
                       "to my set builds on the tidied set."),
        "TextPrimary"));
    auto* area = new QWidget;
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->setSpacing(0);
    areaLayout->addWidget(tidy_kit::headingText(QStringLiteral("Sounds nothing in this set plays")));
    m_area = areaLayout;
    showCandidateArea();
    stack->addWidget(area);
    // Said under the list while its greyed rows wait for the box below.
    m_factoryNote = tidy_kit::wrappedText(
        QStringLiteral("The greyed sounds are in KORG's factory banks, which we leave as they are. Tick \"Include KORG's "
                       "factory banks\" to choose them too."),
        "TextSecondary");
    m_factoryNote->setObjectName(QStringLiteral("TidyFactoryNote"));
    m_factoryNote->setVisible(m_candidateLines->anyLocked());
    stack->addWidget(m_factoryNote);
    stack->addWidget(m_factoryBanks);
    stack->addWidget(tidy_kit::row({m_preview, m_init, m_mark}));
    stack->addWidget(m_status);
    // The park panel gets this panel's runner, so its work and the work of the buttons here take
    // turns. Its callback reloads the kept changes and then emits changed().
    m_park = new ParkPanel(m_packageId, m_call, [this] { return refreshAndTellAsync(); }, &m_runner, this);
    stack->addWidget(m_park->build());
    QLabel* keptHeading = tidy_kit::headingText(QStringLiteral("Changes kept for this set"));
    keptHeading->setContentsMargins(0, 6, 0, 0);
    stack->addWidget(keptHeading);
    auto* kept = new QWidget;
    m_kept = new QVBoxLayout(kept);
    m_kept->setContentsMargins(0, 0, 0, 0);
    m_kept->setSpacing(2);
    stack->addWidget(kept);
    stack->addWidget(tidy_kit::row({m_undo, m_save}));
    stack->addWidget(m_keptStatus);

    // Each result shows under the button pressed for it, where the user looks.
    const auto run = [this](bool below, auto work) {
        // A click during running work must not switch the status label, or the running work's
        // result would land under the wrong buttons and the text shown so far would be cleared.
        if (!m_runner.isBusy()) showResultsBelow(below);
        m_runner.start(std::move(work));
    };
    connect(m_preview, &QPushButton::clicked, this, [this, run] { run(false, [this] { return previewAsync(); }); });
    connect(m_init, &QPushButton::clicked, this, [this, run] { run(false, [this] { return applyAsync(false); }); });
    connect(m_mark, &QPushButton::clicked, this, [this, run] { run(false, [this] { return applyAsync(true); }); });
    connect(m_undo, &QPushButton::clicked, this, [this, run] { run(true, [this] { return undoAsync(); }); });
    connect(m_save, &QPushButton::clicked, this, [this, run] { run(true, [this] { return saveAsync(); }); });

    auto* section = new tidy_kit::SectionExpander(QStringLiteral("Tidy this set"), m_content, true);
    m_section = section;
    // A panel without a parent becomes a child of its section and is destroyed with it.
    if (!parent()) setParent(section);
    // m_canUndo and m_canSave are still false, so Undo and Save stay off until a reload has set
    // them. That reload starts last because showKept() writes into m_kept and may call m_park.
    setBusy(false);
    m_runner.start([this] { return reloadAsync(); });
    return section;
}

// Makes the "nothing" line and the list when each is first needed, then only switches their
// visibility. If a set starts with no candidates and a later reply brings 2, the line is hidden
// and the hint, the blocked text and the list are added after it. The hint and the blocked text
// get their visibility from setBusy(). Before build() there is no area and nothing happens.
void TidyPanel::showCandidateArea() {
    if (!m_area) return;
    if (m_candidates.empty() && !m_nothing) {
        m_nothing = tidy_kit::wrappedText(
            QStringLiteral("Nothing to tidy: we found no Program or Combination that this set's Combinations and Set Lists leave "
                           "unused."),
            "TextSecondary");
        m_area->addWidget(m_nothing);
    }
    if (!m_candidates.empty() && !m_list) {
        m_hint = tidy_kit::wrappedText(
            QStringLiteral("They still play on their own when you choose them on the keyboard. Tick the ones you no longer need."),
            "TextSecondary");
        m_area->addWidget(m_hint);
        m_area->addWidget(m_blocked);
        m_list = new tidy_kit::CheckLinesView(m_candidateLines);
        m_area->addWidget(m_list);
    }
    if (m_nothing) m_nothing->setVisible(m_candidates.empty());
    if (m_list) m_list->setVisible(!m_candidates.empty());
}

void TidyPanel::showCandidates(const Json& cleanupReply) {
    m_candidates = TidyWords::candidates(cleanupReply);
    QStringList lines;
    for (const TidyWords::Candidate& candidate : m_candidates) lines.append(candidate.line);
    m_candidateLines->setLines(lines);
    // The new rows need their locks set from the new candidates.
    lockFactoryLines();
    showCandidateArea();
    // Applies the enabled states again although the busy state is the same: they also depend on
    // whether there are candidates and on the list, which may just have been made.
    setBusy(isBusy());
}

void TidyPanel::setSpacePanel(TidySpacePanel* panel) {
    m_spacePanel = panel;
    if (panel && !panel->parent()) panel->setParent(this);
}

void TidyPanel::refresh() {
    if (m_runner.isBusy()) {
        m_runner.askFollowUp();
        return;
    }
    m_runner.start([this] { return reloadAsync(); });
}

// While other work runs this returns at once, before the reload has happened, and leaves
// m_tellPending for followUpAsync(). The flag sets it apart from refresh(), which asks for the
// same follow-up but wants no signal. Several such calls during one piece of work share one flag,
// so they end in one changed().
QCoro::Task<> TidyPanel::refreshPendingAsync() {
    if (m_runner.isBusy()) {
        m_tellPending = true;
        m_runner.askFollowUp();
        co_return;
    }
    co_await m_runner.runAsync([this] { return refreshAndTellAsync(); });
}

QCoro::Task<> TidyPanel::refreshAndTellAsync() {
    co_await reloadAsync();
    // Emitted after the reload, so that listeners find the kept lines and flags up to date.
    Q_EMIT changed();
}

QCoro::Task<> TidyPanel::followUpAsync() {
    co_await reloadAsync();
    if (m_tellPending) {
        // Cleared before the signal: a slot that asks for another refresh sets the flag again, and
        // clearing it afterwards would lose that request.
        m_tellPending = false;
        Q_EMIT changed();
    }
}

QCoro::Task<Json> TidyPanel::ask(QString method, Json params) {
    return m_runner.callAsync(m_call, std::move(method), std::move(params));
}

QCoro::Task<> TidyPanel::reloadAsync() {
    const Json reply = co_await ask(QStringLiteral("donor.tidy_list"), engine::JsonArgs::of("packageId", m_packageId));
    showKept(reply);
}

// Rebuilds the kept lines from a donor.tidy_list reply and derives the flags for the rest of the
// panel. m_kept exists only after build(), so this must not run earlier. The new flags reach the
// buttons, the list and the blocked text at the next setBusy(), which this method does not call
// itself.
void TidyPanel::showKept(const Json& reply) {
    while (QLayoutItem* item = m_kept->takeAt(0)) {
        // takeAt() hands back the layout item alone; the label it holds stays a child of its
        // parent widget and has to be deleted separately.
        delete item->widget();
        delete item;
    }
    const QStringList lines = TidyWords::pendingLines(reply);
    for (const QString& line : lines) m_kept->addWidget(tidy_kit::wrappedText(line, "TextPrimary"));
    if (lines.isEmpty()) m_kept->addWidget(tidy_kit::wrappedText(QStringLiteral("No changes yet."), "TextPrimary"));
    const QString editLine = TidyWords::editMySetLine(reply);
    if (!editLine.isEmpty()) m_kept->addWidget(tidy_kit::wrappedText(editLine, "TextSecondary"));
    const QString drift = TidyWords::drift(reply);
    // Set only when there is drift, so an ordinary reload leaves the result of the last action in
    // place. Callers that want their own text to win must set it after this call.
    if (!drift.isEmpty()) setStatus(drift);
    const int edits = TidyWords::editMySetCount(reply);
    const int moving = TidyWords::editMySetMovingCount(reply);
    // Edits made in Edit my set do not lock the list by themselves, only those counted as moving.
    // With 3 edits, 0 of them moving, and no sort that moved sounds, the list stays usable.
    const bool elsewhere = moving > 0 || TidyWords::movesSounds(reply);
    // The park panel's freed Programs are cleared when this state flips, in either direction, and
    // not on each reload.
    if (elsewhere != m_changedElsewhere && m_park) m_park->showFreed({});
    m_changedElsewhere = elsewhere;
    // The reason stands above the list it locks, not in the status below the buttons.
    m_blockedReason.clear();
    // With drift the status already holds the explanation, so no second reason is given. When both
    // causes apply, the moving edits are named first.
    if (elsewhere && drift.isEmpty())
        m_blockedReason =
            moving > 0 ? QStringLiteral("Edit my set changed this set, so this list no longer shows where its sounds are. To set "
                                       "sounds to Init or mark them, take those changes back in Edit my set first (or use Set to "
                                       "Init\u2026 there).")
                      : QStringLiteral("Sort and free space moved sounds in this set, so this list no longer shows where they are. "
                                       "To set sounds to Init or mark them, take that change back with Undo last change first (or "
                                       "do it before you sort).");
    m_blocked->setText(m_blockedReason);
    m_lastTidyIndex = TidyWords::lastTidyIndex(reply);
    m_lastTidyLabel = m_lastTidyIndex ? TidyWords::tidyLabelAt(reply, *m_lastTidyIndex).value_or(QString()) : QString();
    m_canUndo = drift.isEmpty() && m_lastTidyIndex.has_value();
    // Edits from Edit my set are enough for a copy: 1 edit with no kept tidy lines allows saving,
    // 0 edits with no lines does not, and drift blocks it in both cases.
    m_canSave = (edits >= 1 || !lines.isEmpty()) && drift.isEmpty();
}

std::vector<TidyWords::Candidate> TidyPanel::ticked() const {
    std::vector<TidyWords::Candidate> out;
    // Row numbers index m_candidates directly, which holds because the model's lines are filled
    // from it in the same order.
    for (int row : m_candidateLines->tickedRows()) out.push_back(m_candidates[std::size_t(row)]);
    return out;
}

QCoro::Task<> TidyPanel::previewAsync() {
    const std::vector<TidyWords::Candidate> chosen = ticked();
    if (chosen.empty()) {
        setStatus(nothingTicked());
        co_return;
    }
    // Built by the same call and from the same ticks and box as applyAsync(false), so the preview
    // describes what Set ticked to Init would send. No reload or changed() follows, as a preview
    // is not a change.
    Json params = engine::JsonArgs::of("packageId", m_packageId, "op", TidyWords::initialiseOp(chosen, m_factoryBanks->isChecked()));
    const Json reply = co_await ask(QStringLiteral("donor.tidy_preview"), std::move(params));
    setStatus(TidyWords::previewLines(reply).join(QLatin1Char('\n')));
}

QCoro::Task<> TidyPanel::applyAsync(bool mark) {
    const std::vector<TidyWords::Candidate> chosen = ticked();
    if (chosen.empty()) {
        setStatus(nothingTicked());
        co_return;
    }
    const bool factory = m_factoryBanks->isChecked();
    // The ticks and the box are read before the first co_await, so ticking rows while the engine
    // works does not alter this operation.
    Json op = mark ? TidyWords::markOp(chosen, factory) : TidyWords::initialiseOp(chosen, factory);
    Json params = engine::JsonArgs::of("packageId", m_packageId, "op", std::move(op));
    const Json reply = co_await ask(QStringLiteral("donor.tidy_apply"), std::move(params));
    // Written before the reload on purpose of order: if the reload finds drift, its text replaces
    // this one.
    setStatus(TidyWords::applied(reply));
    co_await reloadAsync();
    Q_EMIT changed();
}

QCoro::Task<> TidyPanel::undoAsync() {
    if (!m_lastTidyIndex) co_return;
    // The index and label are copied before the first co_await, so the comparison below uses what
    // was shown at the click.
    const int index = *m_lastTidyIndex;
    const QString label = m_lastTidyLabel;
    // Take back only the change the user saw: the kept changes may have moved on meanwhile.
    const Json fresh = co_await ask(QStringLiteral("donor.tidy_list"), engine::JsonArgs::of("packageId", m_packageId));
    // An index that no longer has a label yields an empty optional, which differs from any string,
    // even an empty one, so that case also ends in a refusal.
    if (TidyWords::tidyLabelAt(fresh, index) != label) {
        // showKept() may write a drift text, so the message about the changed list is set after
        // it.
        showKept(fresh);
        setStatus(changedMeanwhile());
        co_return;
    }
    Json params = engine::JsonArgs::of("packageId", m_packageId, "opIndex", index, "tidyOnly", true);
    const Json reply = co_await ask(QStringLiteral("donor.tidy_remove"), std::move(params));
    setStatus(TidyWords::removed(reply));
    co_await reloadAsync();
    Q_EMIT changed();
}

QCoro::Task<> TidyPanel::saveAsync() {
    if (!chooseFolder) co_return;
    // The local copy keeps the function object alive while its coroutine is suspended, even if
    // chooseFolder is replaced or the panel is destroyed meanwhile.
    const FolderChooser chooser = chooseFolder;
    const QPointer<TidyPanel> self(this);
    const std::optional<QString> folder = co_await chooser();
    // The panel may be deleted while the user is choosing, so this check stands before the first
    // use of a member after the wait.
    if (!self) throw tidy_kit::LateReply();
    // No folder and a blank one both count as cancelled and leave the status as it was. The
    // trimming serves this test; the engine gets the path as chosen.
    if (!folder || folder->trimmed().isEmpty()) co_return;
    Json params = engine::JsonArgs::of("packageId", m_packageId, "folder", *folder);
    const Json reply = co_await ask(QStringLiteral("donor.tidy_save"), std::move(params));
    setStatus(TidyWords::saved(reply));
}

// Combines the busy state with the flags from showKept(). With 5 candidates and sounds moved by a
// sort, Preview, Init and Mark are off, yet Undo stays available if m_canUndo is set, since it is
// the way to unlock the list again. Call this after any change to those flags or to the
// candidates.
void TidyPanel::setBusy(bool busy) {
    const bool upper = !busy && !m_candidates.empty() && !m_changedElsewhere;
    m_preview->setEnabled(upper);
    m_init->setEnabled(upper);
    m_mark->setEnabled(upper);
    // While the list no longer matches the set, its ticks and the factory box are off too, and
    // the reason stands in place of the hint to tick.
    const bool blocked = !m_blockedReason.isEmpty();
    // The list and the box do not depend on busy, so the user can go on ticking while work runs.
    if (m_list) m_list->setEnabled(!m_changedElsewhere);
    m_factoryBanks->setEnabled(!m_changedElsewhere);
    m_blocked->setVisible(blocked && m_list && !m_candidates.empty());
    if (m_hint) m_hint->setVisible(!blocked && !m_candidates.empty());
    m_undo->setEnabled(!busy && m_canUndo);
    m_save->setEnabled(!busy && m_canSave);
    if (m_park) m_park->setBusy(busy);
}

void TidyPanel::setStatus(const QString& text) { statusLabel()->setText(text); }

void TidyPanel::showResultsBelow(bool below) {
    if (below == m_resultsBelow) return;
    // One result at a time: the one of the other buttons goes.
    statusLabel()->clear();
    m_resultsBelow = below;
}

QString TidyPanel::statusLine() const { return statusLabel()->text(); }

// isVisibleTo() tells whether the text would show within the content, so the answer holds while
// the section is collapsed or its window is not open.
QString TidyPanel::blockedLine() const { return m_blocked->isVisibleTo(m_content) ? m_blocked->text() : QString(); }

bool TidyPanel::ticksOn() const {
    return m_list && !m_candidates.empty() && m_list->isEnabled() && m_factoryBanks->isEnabled();
}

QStringList TidyPanel::keptLines() const {
    QStringList lines;
    for (int n = 0; n < m_kept->count(); ++n)
        if (auto* label = qobject_cast<QLabel*>(m_kept->itemAt(n)->widget())) lines.append(label->text());
    return lines;
}

}  // namespace plexa::views
