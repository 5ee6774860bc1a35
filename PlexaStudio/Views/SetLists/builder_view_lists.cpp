// builder_view_lists: the target side's Set List commands (new, duplicate, sort, delete), the
// names of the Set List and of a slot, a slot's note and the slot colours. Each command is one
// engine request followed by a reload of the target side and one status sentence; the engine
// keeps the undo step, the page only shows what the reload brings back.
#include "Views/SetLists/builder_view.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/into_my_set_list.hpp"
#include "Engine/reply_reading.hpp"
#include "Views/SetLists/builder_view_runs.hpp"
#include "Views/Common/customer_notices.hpp"
#include "Views/SetLists/set_list_outcomes.hpp"
#include "Views/Common/slot_tile.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QPushButton>
#include <QSizePolicy>
#include <QVariant>

#include <chrono>
#include <exception>
#include <optional>

namespace plexa::views {

namespace {

QString listsFailureText(const std::exception& failure) { return QString::fromUtf8(failure.what()); }

// A count in a reply, 0 when it is missing or not a whole number.
int listsCount(const Json& answer, const char* key) {
    return engine::reply::wholeNumber(engine::reply::member(answer, key)).value_or(0);
}

QString listsSounds(int count) { return count == 1 ? QStringLiteral("sound") : QStringLiteral("sounds"); }

// Works from the reply's count, so a missing count reads as 0 and gives "with 0 sounds". For list
// 004, name Live and 1 copy the text is: Duplicated as Set List 004 'Live' with 1 sound.
QString listsDuplicated(const QString& setList, const QString& name, int copiedCount) {
    const QString lead = QStringLiteral("Duplicated as Set List ") + setList + QStringLiteral(" '") + name;
    if (copiedCount == 1) return lead + QStringLiteral("' with 1 sound.");
    return lead + QStringLiteral("' with ") + QString::number(copiedCount) + QStringLiteral(" sounds.");
}

// The wording follows the count: 0 asks only whether to delete an empty list, 1 gives "holds 1
// sound" and "removes it too", 5 gives "holds 5 sounds" and "removes them too". The undo hint
// appears only when sounds would go as well.
QString listsDeleteQuestion(const QString& setList, const QString& shownName, int placedCount) {
    const QString lead = QStringLiteral("Set List ") + setList + QStringLiteral(" '") + shownName;
    if (placedCount <= 0) return lead + QStringLiteral("' is empty. Delete it?");
    return lead + QStringLiteral("' holds ") + QString::number(placedCount) + QLatin1Char(' ') +
           listsSounds(placedCount) + QStringLiteral(". Deleting the Set List removes ") +
           (placedCount == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
           QStringLiteral(" too.\n\nYou can undo this.");
}

// With nothing removed, "Undo restores it" means the Set List itself. With a count above 0 the
// sentence speaks of the list and its sounds together, hence "them" even for one sound.
QString listsDeleted(const QString& name, int removedCount) {
    if (removedCount <= 0) return QStringLiteral("Deleted Set List '") + name + QStringLiteral("'. Undo restores it.");
    return QStringLiteral("Deleted Set List '") + name + QStringLiteral("' and ") + QString::number(removedCount) +
           QLatin1Char(' ') + listsSounds(removedCount) + QStringLiteral(". Undo restores them.");
}

// A single slot is named by its number, several are only counted. applyColorAsync leaves before
// this when no slot is chosen, so the list it passes has at least one entry.
QString listsColoured(const QList<int>& targetSlots, const QString& colourName) {
    if (targetSlots.size() == 1)
        return QStringLiteral("Slot ") + BuilderView::three(targetSlots.first()) + QStringLiteral(" is now ") +
               colourName + QLatin1Char('.');
    return QString::number(targetSlots.size()) + QStringLiteral(" slots are now ") + colourName + QLatin1Char('.');
}


}  // namespace

// ---- New, duplicate, sort, delete --------------------------------------------------------------

QCoro::Task<> BuilderView::newSetListAsync() {
    // The run is a local of the coroutine, so it lasts across every wait below until the coroutine
    // ends. When it is not held, the command stops without sending anything.
    ChangeRun run(*this);
    if (!run.held()) co_return;
    if (!engineOrSay()) co_return;
    // The page can be destroyed while a request is under way. This pointer then turns null, so it
    // is checked after each wait, and in the catch block, before a member is touched or a signal
    // is sent.
    QPointer<BuilderView> alive(this);
    try {
        const Json answer = co_await m_session->client().callAsync(QStringLiteral("plexa.add_setlist"), Json::object());
        if (!alive) co_return;
        // The request carries no arguments, so both the number and the name of the new list are
        // known only from the reply. The number is turned into the text form that m_targetList
        // uses.
        const QString created = three(engine::IntoMySetList::toInt(engine::reply::member(answer, "index")));
        const QString name = engine::reply::text(answer, "name");
        // The page moves to the new list: nothing of the old one stays chosen.
        switchTargetList(created);
        // The switch has to come before this reload, because the reload works on whichever list is
        // the target at that moment.
        co_await reloadAsync();
        if (!alive) co_return;
        Q_EMIT status(QStringLiteral("Created Set List ") + created + QStringLiteral(" '") + name +
                    QStringLiteral("'. Rename it in the name box."));
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(listsFailureText(failure));
    }
}

QCoro::Task<> BuilderView::duplicateSetListAsync() {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    if (!engineOrSay()) co_return;
    QPointer<BuilderView> alive(this);
    // A copy of its own, because the target changes to the duplicate further down and can also
    // change during the wait.
    const QString original = m_targetList;
    try {
        const Json answer = co_await m_session->duplicateSetListAsync(original);
        if (!alive) co_return;
        const QString copy = three(engine::IntoMySetList::toInt(engine::reply::member(answer, "index")));
        const QString name = engine::reply::text(answer, "name");
        const int copiedCount = listsCount(answer, "placementsCopied");
        // As with a new list, the page moves to the copy first and reloads afterwards. If the
        // request fails, neither step runs and the original stays shown.
        switchTargetList(copy);
        co_await reloadAsync();
        if (!alive) co_return;
        Q_EMIT status(listsDuplicated(copy, name, copiedCount));
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(listsFailureText(failure));
    }
}

QCoro::Task<> BuilderView::sortSetListAsync() {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    if (!engineOrSay()) co_return;
    QPointer<BuilderView> alive(this);
    BusyScope busyRun(*this, QStringLiteral("Sorting slots…"), QStringLiteral("Putting the sounds in order by name"));
    // Remembers which list the request was for. The user can choose another one during the wait,
    // so the steps after the reply compare against this value instead of trusting m_targetList.
    const QString sorted = m_targetList;
    try {
        const Json answer = co_await m_session->client().callAsync(
            QStringLiteral("plexa.sort_slots"),
            engine::JsonArgs::of("targetSetList", sorted.toStdString(), "by", "name"));
        if (!alive) co_return;
        const int movedCount = listsCount(answer, "moved");
        const int slotCount = static_cast<int>(engine::reply::optionalArray(answer, "slots").size());
        // Clipboard entries are slot numbers. If slot 5 was cut and the sort puts another sound
        // there, pasting would take the wrong one. When nothing moved the numbers still fit, and
        // the clipboard is kept.
        if (movedCount > 0) {
            // The slots of this list changed places: clipboard entries pointing into it are stale.
            if (m_cutFromList == sorted) {
                // The page and m_selection each hold a list of the cut slots, so both are emptied
                // together. The copied slots below are handled the same way.
                m_cutSlots.clear();
                m_selection->_cutSlots.clear();
            }
            if (m_copiedFromList == sorted) {
                m_copiedTargets.clear();
                m_selection->_copiedTargets.clear();
            }
            // Cut and copied entries share these names. If the cut came from the sorted list but
            // the copy came from another list, the copy is still valid and the names stay.
            if (m_cutSlots.isEmpty() && m_copiedTargets.isEmpty()) m_clipNames.clear();
        }
        // Another list chosen meanwhile has its own selection, which stays.
        if (m_targetList == sorted) {
            // The selection is dropped even when the sort moved nothing. A target slot of -1 means
            // none is chosen, which renameAsync and saveCommentAsync test with slot < 0, and the
            // view goes back to the first page.
            m_selection->_selectedTargets.clear();
            m_selection->_targetSlot = -1;
            m_targetPage = 0;
        }
        // Commands that change what a Set List holds, or its name, use this refresh. Those that
        // add or remove a whole list use reloadAsync instead.
        co_await refreshTargetAsync();
        if (!alive) co_return;
        Q_EMIT status(SetListOutcomes::sortedSlots(movedCount > 0, slotCount));
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(listsFailureText(failure));
    }
}

QCoro::Task<> BuilderView::deleteSetListAsync() {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    if (!engineOrSay() || m_intoMySet) co_return;
    // The window is watched separately from the page, because the dialog further down needs it as
    // its owner and it may close while the sounds are being counted.
    QPointer<QWidget> owner = ownerWindow();
    if (!owner) co_return;
    QPointer<BuilderView> alive(this);
    // Fixed before the first wait. The count, the question and the deletion all refer to this
    // list, even if another one is chosen in between.
    const QString doomed = m_targetList;
    // A list without a name is shown by its number, so the question and the notice never have
    // empty quotes.
    const QString shownName = m_targetListName.isEmpty() ? doomed : m_targetListName;

    int placedCount = 0;
    try {
        // The question states how many sounds would be lost, so the count has to arrive first. If
        // it fails, the command ends here with a status line and nothing is deleted.
        placedCount = co_await m_session->placementCountAsync(doomed);
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(listsFailureText(failure));
        co_return;
    }
    if (!alive || !owner) co_return;

    // The last remaining Set List is refused before any question is asked. A combo box that is
    // missing or has fewer than two entries counts as that case.
    if (!m_targetListCombo || m_targetListCombo->count() < 2) {
        co_await noticeAsync(QStringLiteral("This Set List cannot be deleted"),
                             CustomerNotices::onlySetList(doomed, shownName, m_addingTo));
        co_return;
    }

    const QString question = listsDeleteQuestion(doomed, shownName, placedCount);
    const bool confirmed = co_await shell::Dialog::confirmAsync(owner, QStringLiteral("Delete this Set List?"), question,
                                                              QStringLiteral("Delete"), QStringLiteral("Keep it"),
                                                              false);
    if (!confirmed || !alive) co_return;

    // Declared outside the try block because C++ does not allow co_await inside a catch handler.
    // The handler stores the text, and the notice is shown after it.
    QString failureText;
    try {
        const Json answer = co_await m_session->deleteSetListAsync(doomed);
        if (!alive) co_return;
        const int removedCount = listsCount(answer, "placementsRemoved");
        const QString name = engine::reply::text(answer, "name");
        // A list chosen while the deletion ran still exists and stays shown.
        if (m_targetList == doomed) {
            switchTargetList(QStringLiteral("000"));
        }
        co_await reloadAsync();
        if (!alive) co_return;
        Q_EMIT status(listsDeleted(name, removedCount));
        // Success ends here, so the notice at the bottom is reached only after a failed deletion.
        co_return;
    } catch (const std::exception& failure) {
        failureText = listsFailureText(failure);
    }
    if (!alive) co_return;
    co_await noticeAsync(QStringLiteral("The Set List was not deleted"), failureText);
}

// ---- Names and notes ----------------------------------------------------------------------------

QCoro::Task<> BuilderView::commitTargetNameAsync() {
    if (!m_targetNameBox || !engineOrSay()) co_return;
    // Taken now: Enter and the focus leaving right after must not send it twice.
    m_targetNameBox->setModified(false);
    co_await renameListAsync(m_targetList, m_targetNameBox->text());
}

// Both parameters are taken by value. A coroutine keeps its copies across waits, while a reference
// to m_targetList could show a different list by the time the reply arrives.
QCoro::Task<> BuilderView::renameListAsync(QString setList, QString name) {
    if (!m_session) co_return;
    const QString text = name.trimmed();
    // The box shows the stored name again, as long as it still shows this list.
    const auto restoreBox = [this, setList] {
        if (setList != m_targetList || !m_targetNameBox) return;
        const bool wasUpdating = m_updating;
        m_updating = true;
        m_targetNameBox->setText(m_targetListName);
        m_updating = wasUpdating;
    };
    const bool shown = setList == m_targetList;
    // Blank text is refused for any list. The comparison with the current name applies only to the
    // shown list, since m_targetListName belongs to that one. With "Live" stored, typing " Live "
    // just resets the box and sends nothing.
    if (text.isEmpty() || (shown && (text == m_targetListName || m_intoMySet))) {
        restoreBox();
        co_return;
    }
    // Enter commits, and the box losing focus right after commits again: one request is enough.
    const QString key = setList + QLatin1Char('\n') + text;
    if (m_renamePending == key) co_return;
    m_renamePending = key;
    QPointer<BuilderView> marked(this);
    // Runs on every way out, including errors, so a failed rename can be tried again. It clears
    // the mark only if it is still its own, because a different rename started meanwhile has
    // stored its key there.
    const auto unmark = qScopeGuard([marked, key] {
        if (marked && marked->m_renamePending == key) marked->m_renamePending.clear();
    });

    // For a list that is not shown the old name is not known here. It stays empty, and the failure
    // notice then gives only the reason.
    const std::optional<QString> oldName = shown ? std::optional<QString>(m_targetListName) : std::nullopt;
    QPointer<BuilderView> alive(this);
    QString failureText;
    try {
        const Json answer = co_await m_session->client().callAsync(
            QStringLiteral("plexa.rename"),
            engine::JsonArgs::of("targetSetList", setList.toStdString(), "name", text.toStdString()));
        if (!alive) co_return;
        co_await refreshTargetAsync();
        // m_targetListName holds the stored name only after the refresh, so the sentence is put
        // together after it.
        if (!alive) co_return;
        // The name as the engine stored it: the reloaded one while this list is shown, else the reply's.
        const QString stored = setList == m_targetList ? m_targetListName : engine::reply::text(answer, "targetName");
        Q_EMIT status(QStringLiteral("Renamed Set List ") + setList + QStringLiteral(" to '") + stored +
                    QStringLiteral("'."));
        co_return;
    } catch (const std::exception& failure) {
        failureText = listsFailureText(failure);
    }
    if (!alive) co_return;
    restoreBox();
    const QString what = QStringLiteral("Set List ") + setList;
    co_await noticeAsync(QStringLiteral("The name was not changed"),
                         oldName ? CustomerNotices::nameKept(what, failureText, *oldName) : failureText.trimmed());
}

QCoro::Task<> BuilderView::renameAsync() {
    // Slot, list, typed text and old name are all read before the first wait. Another slot may be
    // chosen while the request runs, and the boxes would then belong to that one.
    const int slot = m_selection->_targetSlot;
    if (!m_session || slot < 0 || isLocked(slot) || !m_targetSlotNameBox) co_return;
    const QString setList = m_targetList;
    const QString newName = m_targetSlotNameBox->text().trimmed();
    // The tile can be missing for this slot. The old name is then empty, and the box is restored
    // to empty text.
    const SlotTilePtr tile = m_selection->_targetSlots.value(slot);
    const QString oldName = tile ? tile->name : QString();
    // The box shows the old name again, as long as it still shows this slot.
    const auto restoreBox = [this, slot, setList, oldName] {
        if (m_selection->_targetSlot != slot || m_targetList != setList || !m_targetSlotNameBox) return;
        const bool wasUpdating = m_selection->_updating;
        m_selection->_updating = true;
        m_targetSlotNameBox->setText(oldName);
        m_selection->_updating = wasUpdating;
    };
    const QString what = QStringLiteral("Slot ") + three(slot);
    QPointer<BuilderView> alive(this);

    // No request is sent for a blank slot name. Unlike the Set List name, which is quietly put
    // back, this case also tells the user why.
    if (newName.isEmpty()) {
        restoreBox();
        co_await noticeAsync(QStringLiteral("The name was not changed"),
                             CustomerNotices::nameKept(what, QStringLiteral("Enter a name for this slot."), oldName));
        co_return;
    }

    QString failureText;
    {
        // The inner block ends the busy state before the failure notice opens, so the two do not
        // overlap while the notice waits for the user.
        BusyScope busyRun(*this, QStringLiteral("Renaming…"), QStringLiteral("Please wait"));
        try {
            co_await m_session->client().callAsync(QStringLiteral("plexa.rename_slot"),
                                                   engine::JsonArgs::of("targetSlot", slot, "targetSetList",
                                                                        setList.toStdString(), "name",
                                                                        newName.toStdString()));
            if (!alive) co_return;
            co_await refreshTargetAsync();
            if (!alive) co_return;
            Q_EMIT status(QStringLiteral("Renamed slot ") + three(slot) + QString::fromUtf8(" to “") + newName +
                        QString::fromUtf8("”."));
            co_return;
        } catch (const std::exception& failure) {
            failureText = listsFailureText(failure);
        }
    }
    if (!alive) co_return;
    restoreBox();
    co_await noticeAsync(QStringLiteral("The name was not changed"),
                         CustomerNotices::nameKept(what, failureText, oldName));
}

// An empty box is sent as well, unlike an empty name in renameAsync. After a failure the box is
// left alone, so the typed note is still there for another try.
QCoro::Task<> BuilderView::saveCommentAsync() {
    const int slot = m_selection->_targetSlot;
    if (!m_session || slot < 0 || isLocked(slot) || !m_targetCommentBox) co_return;
    const QString setList = m_targetList;
    // Exactly as typed: the engine folds it and keeps the line breaks.
    const QString comment = m_targetCommentBox->toPlainText();
    QPointer<BuilderView> alive(this);
    try {
        co_await m_session->client().callAsync(
            QStringLiteral("plexa.set_comment"),
            engine::JsonArgs::of("targetSlot", slot, "targetSetList", setList.toStdString(), "comment",
                                 comment.toStdString()));
        if (!alive) co_return;
        co_await refreshTargetAsync();
        if (!alive) co_return;
        Q_EMIT status(QStringLiteral("Saved the note on slot ") + three(slot) + QLatin1Char('.'));
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(QStringLiteral("Save note: ") + listsFailureText(failure));
    }
}

// ---- Colours ------------------------------------------------------------------------------------

void BuilderView::buildColorPicker() {
    if (!m_colorGrid) return;
    // Taking item 0 moves the rest up, so the loop runs until the grid is empty and takeAt returns
    // null.
    while (QLayoutItem* item = m_colorGrid->takeAt(0)) {
        // Later, not now: the swatch being clicked may be the one that asked for the rebuild.
        if (QWidget* swatch = item->widget()) {
            // Deletion waits for the event loop, so the old swatch is hidden at once and does not
            // show beside the new ones.
            swatch->hide();
            swatch->deleteLater();
        }
        // An item taken out of a layout belongs to the caller. Deleting it frees only the layout
        // entry, not the button it held.
        delete item;
    }
    // Read once, so the note, the tooltips and the swatches all describe the same palette.
    const bool nautilus = m_targetNautilus;
    if (m_colorNote)
        m_colorNote->setText(QStringLiteral("The colours and names of the ") +
                             (nautilus ? QStringLiteral("NAUTILUS") : QStringLiteral("DUDERU")) +
                             QStringLiteral("'s Slot Color."));
    const QColor border = ui::Theme::instance().color("BrushStrokeStandard");
    for (int index = 0; index < 16; ++index) {
        auto* swatch = new QPushButton;
        swatch->setObjectName(QStringLiteral("ColorSwatch") + QString::number(index));
        swatch->setFixedHeight(30);
        swatch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        swatch->setToolTip(QString::number(index) + QStringLiteral("  ") + SlotTile::paletteName(index, nautilus));
        swatch->setAccessibleName(SlotTile::paletteName(index, nautilus));
        // The style is bound to the object name set above, so it reaches only this button. A theme
        // without a valid border colour falls back to grey, and HexArgb keeps the transparency of
        // a valid one.
        swatch->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; border: 1px solid %3; border-radius: "
                                             "4px; padding: 0px; }")
                                  .arg(swatch->objectName(), SlotTile::paletteColor(index, nautilus).name(),
                                       border.isValid() ? border.name(QColor::HexArgb) : QStringLiteral("#808080")));
        // The index is captured by value, so each swatch keeps its own number. Naming the page as
        // context ends the connection when the page is destroyed.
        connect(swatch, &QPushButton::clicked, this,
                [this, index] { shell::detach(QStringLiteral("BuilderView.Colour"), applyColorAsync(index)); });
        // Sixteen swatches fill four rows of four. Index 6 lands in row 1, column 2, counted from
        // 0.
        m_colorGrid->addWidget(swatch, index / 4, index % 4);
    }
}

QCoro::Task<> BuilderView::applyColorAsync(int color) {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    if (!m_session) co_return;
    // The slots are fixed here, so the request, the busy text and the final sentence agree even if
    // the selection changes during the wait.
    const QList<int> chosen = m_selection->activeTargetSlots();
    if (chosen.isEmpty()) co_return;
    const QString setList = m_targetList;
    // The name of the palette the swatch was picked from, even if a reload changes the keyboard.
    const QString colourName = SlotTile::paletteName(color, m_targetNautilus);
    QPointer<BuilderView> alive(this);
    BusyScope busyRun(*this,
                      chosen.size() > 1 ? QStringLiteral("Colouring ") + QString::number(chosen.size()) +
                                              QStringLiteral(" slots…")
                                        : QStringLiteral("Applying colour…"),
                      QStringLiteral("Please wait"));
    Json slotArray = Json::array();
    // All chosen slots travel in one request, so the colour change is a single command however
    // many slots it covers.
    for (int slot : chosen) slotArray.push_back(slot);
    try {
        // This call passes five minutes as its own last argument, while the other direct engine
        // calls here leave that argument out.
        co_await m_session->client().callAsync(
            QStringLiteral("plexa.set_color"),
            engine::JsonArgs::of("targetSlots", std::move(slotArray), "targetSetList", setList.toStdString(), "color",
                                 color),
            std::chrono::minutes(5));
        if (!alive) co_return;
        // The colour picker closes once the engine has accepted the colour, before the refresh.
        // After a failed request it is not closed here, so another attempt needs no reopening.
        if (m_colorFlyout) m_colorFlyout->hide();
        co_await refreshTargetAsync();
        if (!alive) co_return;
        Q_EMIT status(listsColoured(chosen, colourName));
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(QStringLiteral("Colour: ") + listsFailureText(failure));
    }
}

}  // namespace plexa::views
