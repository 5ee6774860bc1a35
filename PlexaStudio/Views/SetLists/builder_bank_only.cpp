// builder_bank_only: "In banks only (N)" on the right card: the dialog listing the sounds of the
// user's set that are in a Program or Combination bank but in no Set List, and taking the ticked
// ones out.
#include "Views/SetLists/builder_view.hpp"
#include "Engine/count_words.hpp"

#include "Shell/dialog.hpp"
#include "Shell/fitting_scroll_area.hpp"
#include "Views/SetLists/builder_view_parts.hpp"
#include "Views/SetLists/builder_view_runs.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <vector>

namespace plexa::views {

// Lists the sounds held in a bank only, lets the user tick some, and takes those out of the set
// through the engine session. The dialog works on a copy of m_bankOnly, and its answer is turned
// back into sounds by position and handed to takeOutAsync, which clears them one after another,
// reloads the page and reports the result. m_takingOut keeps a second round from starting
// meanwhile. Both coroutines check that the view still exists after a wait before they touch its
// members again.
QCoro::Task<> BuilderView::showBankOnlyAsync(QWidget* owner) {
    if (!m_session || m_takingOut || m_bankOnly.empty() || !owner) co_return;
    QPointer<BuilderView> alive(this);
    // A copy, because m_bankOnly can change while the dialog is open, and the ticks are matched to
    // these sounds by index.
    const std::vector<engine::BankOnlySound> sounds = m_bankOnly;
    auto* body = new QWidget;
    body->setMaximumWidth(620);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* intro = new QLabel(QStringLiteral(
        "These sounds are in your set, each in a Program or Combination bank, but in no Set List, so the Set List "
        "does not show them. After the export, find them in the keyboard's Program or Combination banks; the export "
        "lists where each one went. Tick a sound to take it out of your set."));
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto* scroll = new shell::FittingScrollArea(shell::FittingScrollArea::Shape{360, 0, Qt::ScrollBarAlwaysOff});
    auto* list = new QWidget;
    auto* boxes = new QVBoxLayout(list);
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->setSpacing(2);
    // Guarded pointers: a checkbox destroyed during the wait reads as null below and counts as not
    // ticked.
    std::vector<QPointer<QCheckBox>> ticks;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        // Where it goes on a line of its own: one line is cut at the window's width.
        QString line = sounds[i].line()
                           .replace(QStringLiteral("  \u2192  "), QStringLiteral("\n\u2192  "))
                           .replace(QStringLiteral("  \u00b7  already in your set at "), QStringLiteral("\nalready in your set at "));
        auto* tick = new QCheckBox(line, list);
        // Numbered from 0, in step with the sound's index.
        tick->setObjectName(QStringLiteral("BankOnlyTick") + QString::number(i));
        boxes->addWidget(tick);
        ticks.emplace_back(tick);
    }
    scroll->hold(list);
    column->addWidget(scroll);
    const QString title = sounds.size() == 1 ? QStringLiteral("1 sound in a bank only")
                                             : QString::number(sounds.size()) + QStringLiteral(" sounds in banks only");
    QDialog* dialog = shell::Dialog::create(owner, title, body, QStringLiteral("Take the ticked sounds out"), std::nullopt,
                                          QStringLiteral("Close"), 1);
    dialog->setObjectName(QStringLiteral("BankOnlyDialog"));
    const int answer = co_await shell::DialogService::instance().run(*dialog);
    std::vector<engine::BankOnlySound> chosen;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (ticks[i] && ticks[i]->isChecked()) chosen.push_back(sounds[i]);
    }
    dialog->deleteLater();
    // Closing the dialog, or confirming it with nothing ticked, ends here without a change. The
    // view is tested first because the next call is on it.
    if (!alive || answer != shell::Dialog::Primary || chosen.empty()) co_return;
    co_await takeOutAsync(owner, std::move(chosen));
}

// The list is taken by value so that the coroutine owns it across its waits; a reference could
// outlive the caller's vector.
QCoro::Task<> BuilderView::takeOutAsync(QWidget* owner, std::vector<engine::BankOnlySound> chosen) {
    // Asked again although the dialog asked before opening: either may have changed while it was
    // shown.
    if (m_takingOut || !m_session) co_return;
    // Lives in the coroutine until it ends, so the run spans the removals, the reload and the
    // closing message. If it is not held, nothing is changed.
    ChangeRun run(*this);
    if (!run.held()) co_return;
    QPointer<BuilderView> alive(this);
    QPointer<QWidget> ownerAlive(owner);
    // Kept locally so that the whole loop talks to one session, even if the member changes during
    // a wait.
    engine::EngineSession* session = m_session;
    m_takingOut = true;
    int takenOut = 0;
    QString lastFailure;
    for (const engine::BankOnlySound& sound : chosen) {
        // The try sits inside the loop, so a sound that fails does not stop those after it. Only
        // the last failure's words are kept: with three chosen and the second failing, the text
        // reads "Took 2 of 3 sounds" followed by that reason.
        try {
            co_await session->clearBankPlacementAsync(sound.targetSetList, sound.targetSlot);
            ++takenOut;
        } catch (const std::exception& failure) {
            lastFailure = builderFailure(failure);
        }
        // Checked after a failure as well as a success, and before m_takingOut is written, which
        // would be gone with the view.
        if (!alive) co_return;
    }
    // Cleared before the reload, so a reload that throws cannot leave the flag set and block later
    // removals.
    m_takingOut = false;
    co_await reloadAsync();
    if (!alive) co_return;
    Q_EMIT soundsTakenOut();
    const QString text =
        lastFailure.isEmpty()
            ? QStringLiteral("Took ") + engine::CountWords::of(qint64(takenOut), QStringLiteral("sound")) + QStringLiteral(" out of your set.")
            : QStringLiteral("Took ") + QString::number(takenOut) + QStringLiteral(" of ") +
                  engine::CountWords::of(qint64(chosen.size()), QStringLiteral("sound")) + QStringLiteral(" out of your set — ") + lastFailure;
    Q_EMIT status(text);
    // The status line has the text in either case; the message box comes on top only after a
    // failure, and only while its parent window exists.
    if (!lastFailure.isEmpty() && ownerAlive) {
        co_await shell::Dialog::informAsync(ownerAlive, QStringLiteral("Not every sound was taken out"), text,
                                          QStringLiteral("OK"));
    }
}

}  // namespace plexa::views
