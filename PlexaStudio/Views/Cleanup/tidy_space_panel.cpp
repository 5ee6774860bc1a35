// tidy_space_panel: the banks of a set, sorted or emptied for the ticked ones.
#include "Views/Cleanup/tidy_space_panel.hpp"

#include "Engine/engine_client.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <set>

namespace plexa::views {

namespace {

using Json = TidySpacePanel::Json;

QPushButton* spacePanelButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setAccessibleName(text);
    return button;
}

QRadioButton* spacePanelMode(const QString& text, const QString& tip) {
    auto* button = new QRadioButton(text);
    button->setToolTip(tip);
    return button;
}

}  // namespace

// The hooks capture this and use widgets made in the body below, which works because the runner
// calls no hook until work is started. m_runner is the last member and so is destroyed first,
// marking late replies as dropped before the other members go.
TidySpacePanel::TidySpacePanel(QString packageId, EngineCall call, AfterChange afterChange, QObject* parent)
    : QObject(parent),
      m_packageId(std::move(packageId)),
      m_call(std::move(call)),
      m_afterChange(std::move(afterChange)),
      m_runner({QStringLiteral("TidySpacePanel"), [this](bool busy) { setBusy(busy); },
                [this](const QString& text) { m_status->setText(text); }, [this] { return loadAsync(); }}) {
    // Has no parent yet; the destructor deletes it if build never runs.
    m_content = new QWidget;
    m_bankLines = new tidy_kit::CheckLinesModel(this);
    m_factoryBanks = new QCheckBox(QStringLiteral("Include KORG's factory banks"));
    m_factoryBanks->setToolTip(QStringLiteral("KORG fills some banks at the factory. We leave them as they are unless you tick this."));
    m_sortAz = spacePanelMode(QStringLiteral("Sort A\u2192Z"),
                              QStringLiteral("Puts the ticked banks' sounds in A\u2192Z order from slot 001 (slot 000 stays), with no "
                                             "empty slots between them."));
    m_closeGaps = spacePanelMode(QStringLiteral("Close gaps"),
                                 QStringLiteral("Moves the ticked banks' sounds up to slot 001 onwards in their own order, so the empty "
                                                "slots are at the end."));
    m_freeBanks = spacePanelMode(QStringLiteral("Free whole banks"),
                                 QStringLiteral("Moves the sounds of the ticked banks with the fewest sounds into the free slots of the "
                                                "others, so whole banks become empty."));
    // A button group is exclusive by default, so choosing one mode clears the others. It must hold
    // the three buttons whatever parents they get later in build.
    auto* group = new QButtonGroup(m_content);
    group->setObjectName(QStringLiteral("TidySpace"));
    for (QRadioButton* mode : {m_sortAz, m_closeGaps, m_freeBanks}) group->addButton(mode);
    // One mode is chosen from the start, and it is the one chosenMode falls back to.
    m_sortAz->setChecked(true);
    m_note = new QLabel;
    m_note->setWordWrap(true);
    tidy_kit::colourText(m_note, "TextSecondary");
    m_note->setVisible(false);
    m_moveAnyway = new QCheckBox(QStringLiteral("Move anyway"));
    m_moveAnyway->setToolTip(QStringLiteral(
        "This file does not hold every bank and Set List of your keyboard. What stays in the keyboard's memory names sounds by "
        "number and would play other sounds. Tick this only if you load this whole file and nothing else names these sounds."));
    // Hidden until a reply names missing banks; loadAsync shows it together with the note.
    m_moveAnyway->setVisible(false);
    m_preview = spacePanelButton(QStringLiteral("Preview"));
    m_apply = spacePanelButton(QStringLiteral("Apply to ticked banks"));
    m_status = tidy_kit::statusText();
}

TidySpacePanel::~TidySpacePanel() {
    // Once build has run, the section's widget tree owns the content, and deleting it here would
    // free it twice. The pointer is only tested, not followed, since the section may itself be in
    // the middle of its destruction.
    if (!m_section) delete m_content;
}

QWidget* TidySpacePanel::build() {
    // A second call returns the section already built, as the content can be laid out and
    // connected just once.
    if (m_section) return m_section;
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(tidy_kit::wrappedText(
        QStringLiteral("Sort a bank A\u2192Z, close the gaps between its sounds, or free whole banks by moving their sounds into the "
                       "free slots of the other banks you tick. Every Combination part, Set List slot and Drum Track of this set "
                       "follows the sound it plays. We keep your choices in this project: the set's own files stay as they are."),
        "TextPrimary"));
    stack->addWidget(tidy_kit::headingText(QStringLiteral("Banks")));
    stack->addWidget(tidy_kit::wrappedText(
        QStringLiteral("Tick the banks to work on. Free whole banks only moves sounds between the banks you tick, and never "
                       "between HD-1 and EXi banks."),
        "TextSecondary"));
    m_bankView = new tidy_kit::CheckLinesView(m_bankLines);
    // Both the list and the "no bank" text start hidden, so the section claims neither before the
    // first reply; loadAsync then shows exactly one of them.
    m_bankView->setVisible(false);
    m_noBank = tidy_kit::wrappedText(QStringLiteral("This set has no bank we can sort."), "TextSecondary");
    m_noBank->setVisible(false);
    stack->addWidget(m_bankView);
    stack->addWidget(m_noBank);
    stack->addWidget(m_factoryBanks);
    auto* modes = new QWidget;
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(12);
    for (QRadioButton* mode : {m_sortAz, m_closeGaps, m_freeBanks}) modeRow->addWidget(mode);
    modeRow->addStretch(1);
    stack->addWidget(modes);
    stack->addWidget(m_note);
    stack->addWidget(m_moveAnyway);
    stack->addWidget(tidy_kit::row({m_preview, m_apply}));
    stack->addWidget(m_status);
    // Clicks go through the runner, so its hooks handle the busy state and failures, and
    // previewAsync and applyAsync need no handling of their own.
    connect(m_preview, &QPushButton::clicked, this, [this] { m_runner.start([this] { return previewAsync(); }); });
    connect(m_apply, &QPushButton::clicked, this, [this] { m_runner.start([this] { return applyAsync(); }); });
    auto* section = new tidy_kit::SectionExpander(QStringLiteral("Sort and free space"), m_content, false);
    m_section = section;
    // Without a parent from the caller, the panel becomes a child of its section and is deleted
    // with it; the button connections and the runner need the panel for as long as the section is
    // in use.
    if (!parent()) setParent(section);
    // With no banks loaded yet this turns both buttons off, before the first load is started.
    setBusy(false);
    m_runner.start([this] { return loadAsync(); });
    return section;
}

// When the runner is busy, the returned task ends at once, so a caller that awaits it may resume
// before the reload has taken place.
QCoro::Task<> TidySpacePanel::reloadAsync() { return m_runner.runAsync([this] { return loadAsync(); }); }

void TidySpacePanel::reload() { m_runner.start([this] { return loadAsync(); }); }

// The panel's engine calls all pass through here. If the panel is destroyed while one is waiting,
// the await throws, and the code after it does not touch the dead members.
QCoro::Task<Json> TidySpacePanel::ask(QString method, Json params) {
    return m_runner.callAsync(m_call, std::move(method), std::move(params));
}

// Does not guard against overlap itself: it is to be run as a runner's piece of work or from
// inside one, as applyAsync does.
QCoro::Task<> TidySpacePanel::loadAsync() {
    const Json reply = co_await ask(QStringLiteral("donor.tidy_banks"), engine::JsonArgs::of("packageId", m_packageId));
    // Ticks are collected after the reply has come, so changes the user made while waiting count.
    // This must precede the new m_banks, because ticked() looks rows up in the old list.
    std::set<std::pair<QString, int>> before;
    for (const TidySpaceWords::Bank& bank : ticked()) before.insert({bank.kind, bank.number});
    m_banks = TidySpaceWords::banks(reply);
    QStringList lines;
    std::vector<bool> ticks;
    for (const TidySpaceWords::Bank& bank : m_banks) {
        lines.append(bank.line);
        // Matched by kind and number, not by row: if a ticked bank moves from row 5 to row 4
        // because one above it has gone, the tick moves with it. Banks new to the list start
        // unticked.
        ticks.push_back(before.contains({bank.kind, bank.number}));
    }
    // Row n of the model must stay m_banks[n]; ticked() depends on that order.
    m_bankLines->setLines(lines, ticks);
    // The list and the text exist only after build, while a reload may be asked for earlier.
    if (m_bankView) m_bankView->setVisible(!m_banks.empty());
    if (m_noBank) m_noBank->setVisible(m_banks.empty());
    // An empty text means nothing is missing, and then both the note and the Move anyway box are
    // hidden.
    const QString missing = TidySpaceWords::missing(reply);
    m_note->setText(missing);
    m_note->setVisible(!missing.isEmpty());
    m_moveAnyway->setVisible(!missing.isEmpty());
}

int TidySpacePanel::chosenMode() const {
    if (m_freeBanks->isChecked()) return TidySpaceWords::FreeWholeBanks;
    if (m_closeGaps->isChecked()) return TidySpaceWords::CloseGaps;
    return TidySpaceWords::SortAz;
}

std::vector<TidySpaceWords::Bank> TidySpacePanel::ticked() const {
    std::vector<TidySpaceWords::Bank> out;
    // Turns row numbers back into banks; a row beyond the bank list is skipped rather than read
    // out of range.
    for (int row : m_bankLines->tickedRows())
        if (std::size_t(row) < m_banks.size()) out.push_back(m_banks[std::size_t(row)]);
    return out;
}

// Reads the ticks and boxes at the moment of the call. The result is handed over by value, so what
// the user changes while the engine works does not alter the request.
Json TidySpacePanel::opArgs() const {
    return engine::JsonArgs::of("packageId", m_packageId, "op",
                                TidySpaceWords::op(chosenMode(), ticked(), m_factoryBanks->isChecked(), m_moveAnyway->isChecked()));
}

QCoro::Task<> TidySpacePanel::previewAsync() {
    // Checked before the engine is asked; the piece then ends normally, and the message stays in
    // the status line.
    if (ticked().empty()) {
        m_status->setText(QStringLiteral("Tick the banks first."));
        co_return;
    }
    const Json reply = co_await ask(QStringLiteral("donor.tidy_preview"), opArgs());
    m_status->setText(TidySpaceWords::previewLines(reply).join(QLatin1Char('\n')));
}

// Builds its request from the present choices, not from an earlier preview, so it works without
// one and follows ticks changed since.
QCoro::Task<> TidySpacePanel::applyAsync() {
    if (ticked().empty()) {
        m_status->setText(QStringLiteral("Tick the banks first."));
        co_return;
    }
    const Json reply = co_await ask(QStringLiteral("donor.tidy_apply"), opArgs());
    m_status->setText(TidySpaceWords::applied(reply));
    // Awaited directly, because this piece already occupies the runner and reloadAsync would only
    // leave a follow-up. The load does not write the status, so the result text set above stays
    // readable.
    co_await loadAsync();
    // Awaited as part of the same piece, so the panel stays busy until the change notice has been
    // dealt with.
    if (m_afterChange) co_await m_afterChange();
}

void TidySpacePanel::setBusy(bool busy) {
    // The buttons need both an idle runner and at least one bank. The runner reports idle after a
    // load has replaced m_banks, so this test sees the new list.
    const bool on = !busy && !m_banks.empty();
    m_preview->setEnabled(on);
    m_apply->setEnabled(on);
}

QString TidySpacePanel::statusLine() const { return m_status->text(); }

}  // namespace plexa::views
