// builder_view_whole_list: adding every sound of the shown source Set List in one step, each at
// its own slot number (see the header).
//
// Two dry runs first, one per destination, so the question can say how many sounds each choice
// adds; the real call can take minutes, and its progress file feeds the busy overlay meanwhile.

#include "Views/SetLists/builder_view.hpp"
#include "Shell/shell_messages.hpp"

#include "Engine/destination_choices.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/into_my_set_list.hpp"
#include "Engine/operation_progress.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/dialog.hpp"
#include "Shell/window_text.hpp"
#include "Views/SetLists/builder_view_runs.hpp"
#include "Views/SetLists/set_list_outcomes.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace plexa::views {

namespace {

using engine::reply::member;
using engine::reply::wholeNumber;

// Adds a whole source Set List to a target in one operation. Two dry runs ask the engine what a
// new Set List and the current one would each receive, a dialog turns those counts into a choice,
// and the real call then runs under a busy overlay. The helpers here build the dialog and turn the
// engine's reply into a status sentence and report lines, while SetListOutcomes supplies much of
// the wording. The page can be destroyed at any wait, so the coroutines test a guarded pointer
// before touching its members again. The m_addingWholeList flag blocks a second run and tells the
// progress callback when to stop.
QString wholeListCount(qsizetype count) { return QString::number(count); }

// A radio button's own text cannot wrap, and a choice's sentence is long: the text sits beside it
// and a click on it chooses too.
class WholeListChoiceText : public QLabel {
public:
    WholeListChoiceText(const QString& text, QRadioButton* choice) : QLabel(text), m_choice(choice) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Qt lets code check a disabled button, so without the isEnabled test a click on the text
        // would choose a destination that is offered off.
        if (m_choice && m_choice->isEnabled()) m_choice->setChecked(true);
        QLabel::mousePressEvent(event);
    }

private:
    // The label and the button are siblings in one row and neither owns the other, so the guarded
    // pointer covers the time when the button is destroyed first.
    QPointer<QRadioButton> m_choice;
};

// A choice the engine refuses is offered off, its reason under it.
QRadioButton* wholeListChoice(QVBoxLayout* stack, QButtonGroup* group, const QString& text, const QString& name,
                              const QString& refused) {
    auto* row = new QWidget;
    row->setObjectName(name + QStringLiteral("Row"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* choice = new QRadioButton;
    choice->setObjectName(name);
    // The button has no text of its own, so a screen reader would find nothing to read without
    // this name.
    choice->setAccessibleName(text);
    auto* label = new WholeListChoiceText(text, choice);
    label->setObjectName(name + QStringLiteral("Text"));
    layout->addWidget(choice, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    group->addButton(choice);
    stack->addWidget(row);
    if (!refused.isEmpty()) {
        // Switching the button off also stops clicks on its text, because WholeListChoiceText asks
        // the button before it checks it. The reason goes both into the row's tooltip and into a
        // line under the row.
        choice->setEnabled(false);
        row->setToolTip(refused);
        stack->addWidget(shell::wrappingText(refused, name + QStringLiteral("Refused"), 0, 400, 0.75));
    }
    return choice;
}

QString wholeListLeftOut(int count) {
    if (count == 1) return QStringLiteral("1 slot holds a Song or no sound, and is left out.");
    return wholeListCount(count) + QStringLiteral(" slots hold a Song or no sound, and are left out.");
}

// " 3 slots …" (`many`) or " 1 slot …" (`one`) after the status's first sentence, for a group
// that is not empty.
QString wholeListTail(const QList<int>& numbers, const QString& one, const QString& many) {
    // An empty group adds nothing, not even the leading space, so the calls in wholeListStatus can
    // be chained without a test. Three numbers give " 3" followed by `many`, and one gives " 1"
    // followed by `one`, so both texts must begin with their own space.
    if (numbers.isEmpty()) return {};
    return QLatin1Char(' ') + wholeListCount(numbers.size()) + (numbers.size() == 1 ? one : many);
}

// Ends the adding state however the run ends, unless the page went first.
struct WholeListAddingMark {
    // `adding` refers to a member of the page, so the destructor must find the page alive before
    // it writes through the reference. The button is guarded separately because it may be gone
    // while the page still exists.
    QPointer<QWidget> page;
    bool& adding;
    QPointer<QPushButton> button;
    ~WholeListAddingMark() {
        if (!page) return;
        adding = false;
        if (button) button->setEnabled(true);
    }
};

// What each destination would receive, as the dry runs tell.
struct WholeListCounts {
    int newCount = 0;      // sounds a new Set List would receive
    int currentCount = 0;  // sounds the shown Set List would receive (its used slots are skipped)
    int leftOut = 0;       // slots that hold a Song or no sound
    QString newRefused;    // why the engine would refuse each destination; empty where it accepts it
    QString currentRefused;
};

// Both dry runs, the second only when the first went through; failures reach the caller.
QCoro::Task<WholeListCounts> wholeListDryRunsAsync(engine::EngineClient& client, std::string packageId,
                                                   int setListIndex, QString intoList, int namedCount) {
    // Text arguments are taken by value because a coroutine can outlive the caller's temporaries.
    // The client is a reference, so it has to stay alive across both calls.
    WholeListCounts counts;
    const Json asNew = engine::JsonArgs::of("packageId", packageId, "setListIndex", setListIndex, "newSetList", true,
                                            "dryRun", true);
    const Json intoNew = co_await client.callAsync(QStringLiteral("plexa.place_setlist"), asNew);
    // A reply without "placed" falls back to the number of named sounds counted on the page, so
    // the question still has a figure to show.
    counts.newCount = wholeNumber(member(intoNew, "placed")).value_or(namedCount);
    // Songs and empty slots arrive as two lists and are added up for one sentence: 2 songs and 1
    // empty slot give 3 left out. This is read from the first dry run alone, and the question
    // shows it above both choices.
    counts.leftOut = int(BuilderView::slotNumbers(member(intoNew, "songs")).size() +
                         BuilderView::slotNumbers(member(intoNew, "empty")).size());
    counts.newRefused = engine::reply::text(intoNew, "refused");
    const Json asCurrent = engine::JsonArgs::of("packageId", packageId, "setListIndex", setListIndex, "newSetList",
                                                false, "targetSetList", intoList.toStdString(), "dryRun", true);
    const Json intoCurrent = co_await client.callAsync(QStringLiteral("plexa.place_setlist"), asCurrent);
    // Without a "placed" value the current list is assumed to take as many sounds as a new one,
    // which makes the number of slots in use come out as zero in the question.
    counts.currentCount = wholeNumber(member(intoCurrent, "placed")).value_or(counts.newCount);
    counts.currentRefused = engine::reply::text(intoCurrent, "refused");
    co_return counts;
}

struct WholeListQuestion {
    QWidget* body = nullptr;
    QPointer<QRadioButton> newChoice;
    QPointer<QRadioButton> currentChoice;
};

// Builds the body of the dialog and decides which choice starts checked. The caller must already
// have handled the case where neither destination can be taken, because the new choice is then the
// one checked, even when it is disabled.
WholeListQuestion wholeListQuestion(const QString& lead, int leftOut, const QString& newText,
                                    const QString& currentText, bool currentChosen, bool currentAddsNothing,
                                    const QString& newRefused, const QString& currentRefused) {
    WholeListQuestion question;
    question.body = new QWidget;
    question.body->setObjectName(QStringLiteral("WholeListQuestion"));
    question.body->setMaximumWidth(480);
    auto* stack = new QVBoxLayout(question.body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(shell::wrappingText(lead, QStringLiteral("WholeListLead")));
    if (leftOut > 0) {
        stack->addWidget(shell::wrappingText(wholeListLeftOut(leftOut), QStringLiteral("WholeListLeftOut"), 0, 400, 0.75));
    }
    // Each button sits in its own row widget, and Qt's automatic exclusivity works only among
    // buttons with the same parent. The group is what makes checking one choice uncheck the other.
    auto* group = new QButtonGroup(question.body);
    group->setObjectName(QStringLiteral("wholeSetListTarget"));
    question.newChoice = wholeListChoice(stack, group, newText, QStringLiteral("WholeListNewChoice"), newRefused);
    question.currentChoice =
        wholeListChoice(stack, group, currentText, QStringLiteral("WholeListCurrentChoice"), currentRefused);
    // A choice that would add nothing is said, and cannot be taken.
    const bool currentTaken = !currentAddsNothing && currentRefused.isEmpty();
    // wholeListChoice has already disabled a refused choice. This line adds the case where every
    // sound would be skipped, and it cannot switch a refused choice back on because currentTaken
    // also requires an empty refusal.
    question.currentChoice->setEnabled(currentTaken);
    // The current list starts checked when it can be taken and is either preferred or the sole one
    // left. With both available and currentChosen false, the new list is checked.
    const bool newTaken = newRefused.isEmpty();
    (currentTaken && (currentChosen || !newTaken) ? question.currentChoice : question.newChoice)->setChecked(true);
    return question;
}

// The primary button follows the choice: its count, and off when that choice adds nothing.
std::function<void(QPushButton*)> wholeListFollow(const WholeListQuestion& question, int newCount, int currentCount) {
    // The guarded pointers are copied into the returned function, so it does not depend on the
    // question object and copes with buttons that have been destroyed.
    const QPointer<QRadioButton> newChoice = question.newChoice;
    const QPointer<QRadioButton> currentChoice = question.currentChoice;
    return [newChoice, currentChoice, newCount, currentCount](QPushButton* primary) {
        const QPointer<QPushButton> button(primary);
        const auto follow = [button, currentChoice, newCount, currentCount] {
            if (!button) return;
            // The count comes from the state of the current choice, not from the signal's
            // argument. One switch toggles both buttons and runs this twice, and the last run
            // leaves the right figure on the button.
            const int count = currentChoice && currentChoice->isChecked() ? currentCount : newCount;
            button->setText(SetListOutcomes::addButton(count));
            button->setAccessibleName(button->text());
            button->setEnabled(count > 0);
        };
        // Using the primary button as the context object ends these connections when that button
        // is destroyed.
        if (newChoice) QObject::connect(newChoice, &QRadioButton::toggled, primary, follow);
        if (currentChoice) QObject::connect(currentChoice, &QRadioButton::toggled, primary, follow);
        // No signal has fired yet for the choice that started checked, so one direct call gives
        // the button its first label and enabled state.
        follow();
    };
}

// The status after the real call: what was added, then a sentence per group left as it was.
QString wholeListStatus(const Json& reply, const QString& setList, const QString& addingTo) {
    // A reply without "placed" counts as nothing added. The fallback differs from the dry runs,
    // where a missing figure is replaced by an estimate, because this sentence reports what was
    // done.
    const int placed = wholeNumber(member(reply, "placed")).value_or(0);
    return SetListOutcomes::added(placed, setList, engine::reply::text(reply, "name")) +
           wholeListTail(BuilderView::slotNumbers(member(reply, "skipped")),
                         QStringLiteral(" slot was already in use and stayed as it was."),
                         QStringLiteral(" slots were already in use and stayed as they were.")) +
           wholeListTail(BuilderView::slotNumbers(member(reply, "songs")),
                         QStringLiteral(" slot plays a Song, which ") + SetListOutcomes::yourSet(addingTo) +
                             QStringLiteral(" does not carry, and was left out."),
                         QStringLiteral(" slots play a Song, which ") + SetListOutcomes::yourSet(addingTo) +
                             QStringLiteral(" does not carry, and were left out.")) +
           wholeListTail(BuilderView::slotNumbers(member(reply, "empty")),
                         QStringLiteral(" slot points at a sound with no name or an Init placeholder, and was left out."),
                         QStringLiteral(" slots point at a sound with no name or an Init placeholder, and were left out."));
}

// One line per slot that was not added, skipped ones first, each group in the reply's order.
QStringList wholeListLines(const Json& reply, const QMap<int, QString>& sourceNames,
                           const std::function<QString(int)>& whySkipped, const QString& addingTo) {
    QStringList lines;
    for (const int slot : BuilderView::slotNumbers(member(reply, "skipped"))) {
        // Slot 7 named Grand, skipped because it was in use, becomes "007  Grand: slot 007 is
        // already in use in this Set List, and stayed as it was." A slot missing from sourceNames
        // yields an empty name and the line shows just its number.
        lines.append(SetListOutcomes::line(slot, sourceNames.value(slot), whySkipped(slot)));
    }
    for (const int slot : BuilderView::slotNumbers(member(reply, "songs"))) {
        lines.append(SetListOutcomes::line(slot, sourceNames.value(slot),
                                           QStringLiteral("it plays a Song, which ") + SetListOutcomes::yourSet(addingTo) +
                                               QStringLiteral(" does not carry.")));
    }
    for (const int slot : BuilderView::slotNumbers(member(reply, "empty"))) {
        lines.append(SetListOutcomes::line(slot, sourceNames.value(slot),
                                           QStringLiteral("it points at a sound with no name or an Init placeholder.")));
    }
    return lines;
}

}  // namespace

QString BuilderView::wholeListProgressFile() {
    // The engine writes its progress files into the private temporary folder both sides compute.
    return engine::OperationProgress::progressFilePath(
        QString::fromLatin1(engine::OperationProgress::kPlaceSetListFile));
}

QString BuilderView::wholeListProgressLine(const Json& progress, int countToAdd) {
    // With done 4 and total 40 the line reads "Adding 5 of 40 — " and the name, since `done`
    // counts finished sounds and the one being worked on is the next. Once done reaches total
    // there is no next sound, so the name stands alone, or "Finishing…" if there is none.
    const int done = wholeNumber(member(progress, "done")).value_or(0);
    // Progress that carries no total uses the count the user agreed to in the dialog.
    const int total = wholeNumber(member(progress, "total")).value_or(countToAdd);
    const QString name = engine::reply::text(progress, "name");
    if (done < total) {
        return QStringLiteral("Adding ") + wholeListCount(qint64(done) + 1) + QStringLiteral(" of ") +
               wholeListCount(total) + QStringLiteral(" — ") + name;
    }
    return name.isEmpty() ? QStringLiteral("Finishing…") : name;
}

// Yields true for a new Set List, false for the current one, and no value when the dialog was not
// confirmed or the page went away. The caller therefore has to test its own page pointer as well
// as the result.
QCoro::Task<std::optional<bool>> BuilderView::askWholeListPlaceAsync(QString lead, QString listName, QString intoList,
                                                                     int leftOut, int newCount, int currentCount,
                                                                     QString newRefused, QString currentRefused) {
    QPointer<BuilderView> alive(this);
    const QString newText = QStringLiteral("To a new Set List, named “") + listName + QStringLiteral("”");
    const QString targetLabel = m_targetListName.isEmpty() ? intoList : m_targetListName;
    // The last argument is the number of slots already in use, found by subtraction: 40 sounds for
    // a new list and 28 for the current one mean 12 sounds would be skipped.
    const QString currentText =
        m_intoMySet ? engine::IntoMySetList::wholeListInto(intoList, myListName(), newCount, newCount - currentCount)
                    : SetListOutcomes::intoCurrent(targetLabel, newCount, newCount - currentCount);
    const WholeListQuestion question =
        wholeListQuestion(lead, leftOut, newText, currentText, m_intoMySet, currentCount <= 0, newRefused,
                          currentRefused);
    const std::function<void(QPushButton*)> follow = wholeListFollow(question, newCount, currentCount);
    const QPointer<QDialog> dialog =
        shell::Dialog::create(ownerWindow(), QStringLiteral("Add the whole Set List"), question.body,
                            SetListOutcomes::addButton(newCount), std::nullopt, QStringLiteral("Cancel"), 1, follow,
                            nullptr, 460);
    const int answer = co_await shell::DialogService::instance().run(*dialog);
    // The choice is read before the dialog is scheduled for deletion, since the radio buttons
    // belong to its body. If they are already gone the guarded pointer is null and this becomes
    // false.
    const bool newList = question.newChoice && question.newChoice->isChecked();
    if (dialog) dialog->deleteLater();
    if (!alive || answer != shell::Dialog::Primary) co_return std::nullopt;
    co_return newList;
}

QCoro::Task<> BuilderView::addWholeSetListAsync() {
    // The flag covers a run whose real call is under way. The ChangeRun object below lives until
    // the coroutine ends, so it spans the dry runs, the question and the closing reports too.
    if (m_addingWholeList || !engineOrSay()) co_return;
    ChangeRun run(*this);
    if (!run.held()) co_return;
    QPointer<BuilderView> alive(this);

    const std::optional<engine::BrowseSource> donor = shownDonor();
    const int index = m_setListCombo ? m_setListCombo->currentIndex() : -1;
    // The negative test must come before the cast, because -1 converted to std::size_t becomes a
    // huge index. It also covers a missing combo box, which gives -1 above.
    if (!donor || index < 0 || std::size_t(index) >= m_sourceSetLists.size()) {
        Q_EMIT status(QStringLiteral("Choose a source set and one of its Set Lists first."));
        co_return;
    }
    const Json sourceList = m_sourceSetLists[std::size_t(index)];
    const QString listName = engine::reply::text(sourceList, "name");
    // The combo box position picks the entry in m_sourceSetLists, but the engine is sent the
    // entry's own "index", which need not be the same number. The page's stored index serves when
    // the entry has none.
    const int setListIndex = wholeNumber(member(sourceList, "index")).value_or(m_sourceSetListIndex);
    const std::string packageId = donor->packageId.toStdString();
    // The target is copied before the first wait, so the dry runs, the question and the real call
    // all name the same Set List even if m_targetList changes meanwhile.
    const QString intoList = m_targetList;
    // The names the report gives its slots, as the source side shows them now.
    QMap<int, QString> sourceNames;
    // Slots without a value are passed over, and an unnamed sound is recorded but not counted. The
    // total decides whether there is anything to add and stands in for a missing "placed" figure.
    int namedCount = 0;
    for (auto it = sourceSlots().cbegin(); it != sourceSlots().cend(); ++it) {
        if (!it.value()) continue;
        sourceNames.insert(it.key(), it.value()->name);
        if (!it.value()->name.isEmpty()) ++namedCount;
    }
    if (namedCount == 0) {
        const QString text = SetListOutcomes::hasNoSounds(listName);
        Q_EMIT status(text);
        co_await showOutcomeAsync(QStringLiteral("This Set List cannot be added"), text);
        co_return;
    }

    WholeListCounts counts;
    // A refusal is the engine declining the request and is shown in its own words, in the status
    // and in a dialog. Any other exception is a fault and goes to the status alone, with a prefix
    // saying that the adding failed.
    std::optional<QString> refusal;
    std::optional<QString> fault;
    try {
        counts = co_await wholeListDryRunsAsync(m_session->client(), packageId, setListIndex, intoList, namedCount);
    } catch (const std::exception& failure) {
        (engine::isRefusal(failure) ? refusal : fault) = QString::fromUtf8(failure.what());
    }
    if (!alive) co_return;
    if (refusal) {
        Q_EMIT status(*refusal);
        co_await showOutcomeAsync(QStringLiteral("This Set List cannot be added"), *refusal);
        co_return;
    }
    if (fault) {
        Q_EMIT status(QStringLiteral("Adding the Set List failed: ") + *fault);
        co_return;
    }

    // Neither destination taken: the engine's refusal, said once.
    if (!counts.newRefused.isEmpty() && (!counts.currentRefused.isEmpty() || counts.currentCount <= 0)) {
        Q_EMIT status(counts.newRefused);
        co_await showOutcomeAsync(QStringLiteral("This Set List cannot be added"), counts.newRefused);
        co_return;
    }
    const int newCount = counts.newCount;
    const int currentCount = counts.currentCount;
    const QString lead = (newCount == 1 ? QStringLiteral("Add the one sound of “")
                                        : QStringLiteral("Add all ") + wholeListCount(newCount) + QStringLiteral(" sounds of “")) +
                         listName + QStringLiteral("” from ") + donor->label +
                         QStringLiteral(", each at the same slot number:");
    const std::optional<bool> placeNew =
        co_await askWholeListPlaceAsync(lead, listName, intoList, counts.leftOut, newCount, currentCount,
                                        counts.newRefused, counts.currentRefused);
    if (!alive || !placeNew) co_return;
    const bool newList = *placeNew;
    const int countToAdd = newList ? newCount : currentCount;

    // Declared before the flag is set, so each later exit, including an early return or an
    // exception, clears the flag and enables the button again as long as the page exists.
    WholeListAddingMark adding{this, m_addingWholeList, m_addWholeSetListButton};
    m_addingWholeList = true;
    if (m_addWholeSetListButton) m_addWholeSetListButton->setEnabled(false);
    BusyScope scope(*this,
                    countToAdd == 1 ? QStringLiteral("Adding 1 sound…")
                                    : QStringLiteral("Adding ") + wholeListCount(countToAdd) + QStringLiteral(" sounds…"),
                    QStringLiteral("Resolving each sound and its samples"));
    // Lines that come after the run has ended are dropped: the overlay is gone by then.
    const std::unique_ptr<engine::OperationProgress> watcher = engine::OperationProgress::watchRaw(
        wholeListProgressFile(), [alive, &scope, countToAdd](const Json& progress) {
            if (!alive || !alive->m_addingWholeList) return;
            scope.update(wholeListProgressLine(progress, countToAdd));
        });

    Json reply;
    std::optional<QString> notAdded;
    bool refused = false;
    try {
        // These are the arguments of the dry runs without "dryRun", so this call writes. The
        // target is sent even for a new list, where "newSetList" tells the engine which case
        // applies. The long timeout allows for runs that take minutes.
        const Json params = engine::JsonArgs::of("packageId", packageId, "setListIndex", setListIndex, "newSetList",
                                                 newList, "targetSetList", intoList.toStdString());
        reply = co_await m_session->client().callAsync(QStringLiteral("plexa.place_setlist"), params,
                                                       std::chrono::minutes(30));
    } catch (const engine::EngineException& failure) {
        // Engine exceptions land in notAdded and lead to a dialog and a refresh of the target.
        // Other exceptions land in `fault`, which is reported in the status line. The more
        // specific handler has to come first.
        notAdded = QString::fromUtf8(failure.what());
        refused = engine::isRefusal(failure);
    } catch (const std::exception& failure) {
        fault = QString::fromUtf8(failure.what());
    }
    if (!alive) co_return;

    std::optional<std::pair<QString, QString>> outcome;
    if (notAdded) {
        // A refusal is said in its own words; only a failure is called one.
        Q_EMIT status(refused ? *notAdded : QStringLiteral("Adding the Set List failed: ") + *notAdded);
        outcome.emplace(QStringLiteral("The Set List was not added"), *notAdded);
    } else if (!fault) {
        try {
            // The page follows the Set List that received the sounds, a new one included.
            const QString received = engine::reply::text(reply, "targetSetList");
            // A reply that names no target, or the one already shown, leaves the page where it is.
            if (!received.isEmpty() && received != m_targetList) {
                switchTargetList(received);
            }
            // The reload follows the switch, so it loads the list that received the sounds. The
            // texts below read m_targetList and m_lockedSlots from the page, hence the check that
            // it still exists.
            co_await reloadAsync();
            if (!alive) co_return;
            // The sounds of the list the NAUTILUS must convert first are named now, with the steps after.
            QString said = wholeListStatus(reply, m_targetList, m_addingTo);
            if (const QString needs = shell::ShellMessages::conversionStatus(reply.value("survey", Json())); !needs.isEmpty())
                said += QLatin1Char(' ') + needs;
            if (const QString moved = shell::ShellMessages::placesMoved(reply); !moved.isEmpty()) said += QLatin1Char(' ') + moved;
            said += SetListOutcomes::baseChanged(engine::baseChangedText(reply));
            Q_EMIT status(said);
            if (const Json* moved = engine::reply::member(reply, "pinsMoved"); moved && moved->is_array() && !moved->empty())
                Q_EMIT chosenSlotsTakenAway(reply);
            // Capturing `this` is enough because the function is used up by wholeListLines below
            // with no wait in between. When building into the user's own set, a locked slot is
            // explained by the sound that stays there, and other slots get the general reason.
            const std::function<QString(int)> whySkipped = [this](int slot) {
                if (m_intoMySet && m_lockedSlots.contains(slot))
                    return engine::IntoMySetList::yourSoundStays(slot, m_lockedSlots.value(slot).name);
                return SetListOutcomes::alreadyInUse(slot);
            };
            const QStringList lines = wholeListLines(reply, sourceNames, whySkipped, m_addingTo);
            // With nothing left out the status line is the whole report and no dialog opens for
            // it.
            if (!lines.isEmpty()) {
                outcome.emplace(QStringLiteral("Not every sound was added"),
                                SetListOutcomes::notEveryAdded(wholeNumber(member(reply, "placed")).value_or(0),
                                                               m_targetList, engine::reply::text(reply, "name"), lines));
            }
        } catch (const std::exception& failure) {
            fault = QString::fromUtf8(failure.what());
        }
        // An exception during the reload skips the check inside the try block, so the page is
        // tested again before a signal is sent from it.
        if (!alive) co_return;
    }
    if (fault) Q_EMIT status(QStringLiteral("Adding the Set List failed: ") + *fault);

    // The state is cleared here and not left to the destructor, because the dialogs below wait for
    // the user. The button works again and the overlay is gone while they are open, and the later
    // reset by the destructor changes nothing.
    m_addingWholeList = false;
    if (m_addWholeSetListButton) m_addWholeSetListButton->setEnabled(true);
    scope.end();

    if (outcome) {
        // A failed run may have written part of the Set List.
        if (notAdded) {
            co_await tryRefreshTargetAsync();
            if (!alive) co_return;
        }
        co_await showOutcomeAsync(outcome->first, outcome->second);
        if (!alive) co_return;
    }
    if (const Json conversion = reply.value("survey", Json()); !notAdded && !fault && conversion.is_object()) {
        co_await showOutcomeAsync(engine::reply::text(conversion, "title"), shell::ShellMessages::conversionBody(conversion));
        if (!alive) co_return;
    }
    watcher->dispose();
}

}  // namespace plexa::views
