// builder_view_sizes: the page's footer, its two sample-memory bars under the grids; the "ℹ More
// info" dialog of the chosen target slot and the three size dialogs of the slot menus. The engine gives every figure
// and size text; `SetListSizes` turns them into the bars' shares, colours and words, and this
// file only places them in widgets.
#include "Views/SetLists/builder_view.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/dialog.hpp"
#include "Shell/fitting_scroll_area.hpp"
#include "Shell/window_text.hpp"
#include "Views/SetLists/builder_view_parts.hpp"
#include "Views/SetLists/builder_view_runs.hpp"
#include "Views/SetLists/set_list_sizes.hpp"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>

namespace plexa::views {

namespace {

// Shows sample-memory figures in two places: the footer's bars and the dialogs opened for slots.
// For a bar, the engine's reply becomes `MemoryFigures`, then a `MemoryBar`, and `setFill` turns
// its percentage into a pixel width that is remembered for later resizes. For a size dialog, the
// command checks its preconditions, asks the engine through `measureAsync`, builds a body without
// a parent and hands it to `showSizesDialogAsync`. These are coroutines, so the page may be closed
// while they wait; a QPointer taken before the wait tells them whether they may still touch it.
QString sizesFailureText(const std::exception& failure) { return QString::fromUtf8(failure.what()); }

// The body of a size dialog: a column of texts at most `maximumWidth` wide.
QWidget* sizesColumn(int spacing, int maximumWidth, QVBoxLayout*& column) {
    // Created without a parent, so the caller must pass the body to a dialog or delete it.
    auto* body = new QWidget;
    body->setMaximumWidth(maximumWidth);
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return body;
}

QLabel* sizesText(const QString& text, const QString& name, double pixels, int weight, double opacity, bool wraps) {
    QLabel* label = shell::wrappingText(text, name, pixels, weight, opacity);
    // Set after the label is made, so `wraps` decides: false keeps each line of the text whole,
    // however wide it gets.
    label->setWordWrap(wraps);
    return label;
}

// Both combined dialogs: headline, combined size, file count, what is shared, one row per slot.
QWidget* sizesCombinedPanel(const CombinedSizeTexts& texts) {
    QVBoxLayout* column = nullptr;
    QWidget* body = sizesColumn(6, 460, column);
    column->addWidget(sizesText(texts.headline, QStringLiteral("SizeHeadline"), 0, 600, 1, true));
    column->addWidget(sizesText(texts.combined, QStringLiteral("SizeCombined"), 20, 600, 1, false));
    column->addWidget(sizesText(texts.fileCount, QStringLiteral("SizeFileCount"), 0, 400, 0.75, true));
    // An empty text would still take up a row and its spacing, so it gets no label.
    if (!texts.shared.isEmpty())
        column->addWidget(sizesText(texts.shared, QStringLiteral("SizeShared"), 12, 400, 0.75, true));

    // The rows do not wrap, so the columns of the fixed-width text stay aligned; the scroll area's
    // horizontal bar reaches the long ones.
    QLabel* rows = sizesText(texts.rows, QStringLiteral("SizeRows"), 12, 400, 0.8, false);
    QFont mono = ui::Theme::instance().monospaceFont();
    // Replaces only the theme font's families; its other attributes stay. Qt tries Menlo first and
    // then falls back to monospace.
    mono.setFamilies({QStringLiteral("Menlo"), QStringLiteral("monospace")});
    mono.setPixelSize(12);
    rows->setFont(mono);
    rows->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Beyond 180 pixels the rows scroll, so a large selection does not make the dialog ever
    // taller.
    auto* scroll = new shell::FittingScrollArea({.maximumHeight = 180, .horizontal = Qt::ScrollBarAsNeeded});
    scroll->setObjectName(QStringLiteral("SizeRowsScroll"));
    scroll->hold(rows);
    column->addWidget(scroll);
    return body;
}

}  // namespace

// ---- Memory bars --------------------------------------------------------------------------------

QWidget* BuilderView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* columns = new QHBoxLayout(footer);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(14);
    // Builds one card and stores its parts through the reference parameters, so a single body
    // fills both the source and the target members. `source` picks the object names, the starting
    // texts and whether the title is coloured.
    auto bar = [&](const QString& title, const char* brush, bool source, QFrame*& track, QFrame*& fill, QLabel*& text,
                   QLabel*& hint) {
        auto* card = new QFrame(footer);
        card->setProperty("class", QStringLiteral("tableCard"));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(4);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        QLabel* label = builderLabel(title, "brand", card, source ? "SourceMemTitle" : "TargetMemTitle");
        // Only this title is kept in a member: its wording depends on the set being added to,
        // while the source title is fixed.
        if (!source) m_targetMemTitle = label;
        if (source) {
            builderThemed(label, [](QWidget* widget) {
                widget->setStyleSheet(QStringLiteral("color: %1;").arg(builderColour("BrushDonor")));
            });
        }
        row->addWidget(label, 0, Qt::AlignVCenter);
        track = new QFrame(card);
        // The name has to be set before the styling below, which runs at once and builds its
        // selector from `objectName()`.
        track->setObjectName(source ? QStringLiteral("SourceMemTrack") : QStringLiteral("TargetMemTrack"));
        track->setFixedHeight(12);
        builderThemed(track, [](QWidget* bar) {
            bar->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 6px; }")
                                   .arg(bar->objectName(), builderColour("BrushSurfaceOverlay")));
        });
        // The fill is a plain child of the track, with no layout between them, so `setFill` has to
        // place it by hand. It starts at zero width, which shows an empty bar.
        fill = new QFrame(track);
        fill->setObjectName(source ? QStringLiteral("SourceMemFill") : QStringLiteral("TargetMemFill"));
        fill->setGeometry(0, 0, 0, 12);
        // This colour is a starting value, not tied to theme changes; `applyMemoryBar` replaces
        // the whole sheet once there are figures.
        fill->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(builderColour(brush)));
        row->addWidget(track, 1, Qt::AlignVCenter);
        text = builderLabel(SetListSizes::initialText(), "caption", card,
                            source ? "SourceMemText" : "TargetMemText");
        row->addWidget(text, 0, Qt::AlignVCenter);
        column->addLayout(row);
        hint = builderLabel(source ? SetListSizes::initialSourceHint() : SetListSizes::initialTargetHint(), "caption",
                            card, source ? "SourceMemHint" : "TargetMemHint");
        hint->setFont(builderFont(this, 11));
        column->addWidget(hint);
        // Equal stretch gives the two cards the same share of the footer's width.
        columns->addWidget(card, 1);
    };
    bar(QStringLiteral("This set's samples"), "BrushDonor", true, m_sourceMemTrack, m_sourceMemFill, m_sourceMemText,
        m_sourceMemHint);
    bar(targetMemoryTitle(m_addingTo), "BrushAccent", false, m_targetMemTrack, m_targetMemFill,
        m_targetMemText, m_targetMemHint);
    return footer;
}

// An empty `ownSet` means a new set is being built. With "012" the title reads "Your set 012:
// sample memory".
QString BuilderView::targetMemoryTitle(const QString& ownSet) {
    return ownSet.isEmpty() ? QStringLiteral("Your new set: sample memory")
                            : QStringLiteral("Your set ") + ownSet + QStringLiteral(": sample memory");
}

// `packageId` is taken by value because the coroutine still needs it after the wait, when a
// caller's string could be gone. Without a session the bar is left as it is.
QCoro::Task<> BuilderView::updateSourceMemoryAsync(QString packageId) {
    if (!m_session) co_return;
    QPointer<BuilderView> alive(this);
    // Failures reach the command that asked for the update.
    const Json donorList = co_await m_session->client().callAsync(QStringLiteral("donor.list"));
    // Checked before any member is read, since the page may have been destroyed during the call.
    if (!alive) co_return;
    const std::optional<MemoryFigures> figures = SetListSizes::sourceMemory(donorList, packageId);
    if (figures) {
        applyMemoryBar(m_sourceMemFill, m_sourceMemText, m_sourceMemHint, *figures, true);
        co_return;
    }
    // A set the engine does not list has no figures: the bar must not go on showing another set's.
    setFill(m_sourceMemFill, 0);
    if (m_sourceMemText) m_sourceMemText->setText(SetListSizes::initialText());
    if (m_sourceMemHint) m_sourceMemHint->setText(SetListSizes::initialSourceHint());
}

void BuilderView::updateTargetMemory(const Json* budget) {
    const std::optional<MemoryFigures> figures = SetListSizes::targetMemory(budget);
    // Unlike the source bar, this one keeps its last figures when there is nothing new to show.
    if (!figures) return;
    applyMemoryBar(m_targetMemFill, m_targetMemText, m_targetMemHint, *figures, false);
}

// Shared by both bars. `source` selects the kind of bar that the words and colour are worked out
// for, and a widget that is null is skipped.
void BuilderView::applyMemoryBar(QFrame* fill, QLabel* text, QLabel* hint, const MemoryFigures& figures, bool source) {
    const MemoryBar bar =
        SetListSizes::memoryBar(source ? SetListSizes::BarKind::Source : SetListSizes::BarKind::Target, figures);
    setFill(fill, bar.shown);
    // `name()` without a format gives "#rrggbb", so the fill is painted opaque.
    if (fill) fill->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(bar.color.name()));
    if (text) text->setText(bar.text);
    if (hint) hint->setText(bar.hint);
}

// Sets how much of the track is filled, from a percentage. It does nothing unless the fill sits
// directly in a QFrame, because the width is measured against that parent.
void BuilderView::setFill(QFrame* fill, double percent) {
    if (!fill) return;
    auto* track = qobject_cast<QFrame*>(fill->parentWidget());
    if (!track) return;
    // Kept for the track's resizes, which run this again with the latest share.
    if (fill == m_sourceMemFill) m_sourceFillPercent = percent;
    if (fill == m_targetMemFill) m_targetFillPercent = percent;
    track->installEventFilter(this);  // once per track: installing again only moves it to the front
    // Rounded to the nearest whole pixel, halves upwards for a positive width: 66.5 becomes 67.
    const int width = static_cast<int>(std::lround(SetListSizes::fillWidth(track->width(), percent)));
    if (track->layout()) {
        // A layout places the fill; a fixed width is the one thing it keeps.
        fill->setFixedWidth(width);
        return;
    }
    // A plain child: left-aligned, as high as the track.
    fill->setMinimumWidth(0);
    fill->setMaximumWidth(QWIDGETSIZE_MAX);
    fill->setGeometry(0, 0, width, track->height());
}

// ---- Slot information ---------------------------------------------------------------------------

QCoro::Task<> BuilderView::slotInfoAsync() {
    // Kept in a local, so a different choice made during the engine call does not change which
    // slot is looked up in the answer.
    const int slot = m_selection->_targetSlot;
    if (slot < 0) co_return;
    // `value` gives a default-constructed pointer for a slot without an entry, which the next line
    // treats like an unnamed one.
    const SlotTilePtr tile = m_selection->_targetSlots.value(slot);
    if (!tile || tile->name.isEmpty()) co_return;
    QWidget* owner = ownerWindow();
    if (!owner) co_return;
    QPointer<BuilderView> alive(this);
    try {
        SlotInfoFacts facts;
        facts.slot = tile->slot;
        facts.name = tile->name;
        facts.refType = tile->refType;
        facts.refBank = tile->refBank;
        facts.refBankName = tile->refBankName;
        facts.refPatch = tile->refPatch;
        facts.donorName = tile->donorName;
        facts.sourceBank = tile->sourceBank;
        facts.sourceSlot = tile->sourceSlot;
        // A sound taken from a Set List names that list and its slot as where it came from; its
        // own bank and number are those the slot plays.
        if (!tile->sourceSetListIndex.isEmpty() && !tile->ownBankName.isEmpty() && tile->refPatch >= 0) {
            facts.sourceBank = tile->ownBankName;
            // Padded to three digits, so patch 7 reads "007". A negative `refPatch` never gets
            // here and leaves the tile's own source in place.
            facts.sourceSlot = QStringLiteral("%1").arg(tile->refPatch, 3, 10, QLatin1Char('0'));
        }
        facts.sourceSetListIndex = tile->sourceSetListIndex;
        facts.sampleSize = tile->sampleSize;
        facts.fileCount = tile->fileCount;
        facts.sampleTransfer = tile->sampleTransfer;
        // The reference the slot holds in the new set is the place the export gives the sound.
        if (m_session) {
            const Json preview = co_await m_session->client().callAsync(
                QStringLiteral("plexa.keyboard_preview"),
                engine::JsonArgs::of("targetSetList", m_targetList.toStdString()), std::chrono::minutes(5));
            if (!alive) co_return;
            facts.placedAt = SetListSizes::placedAtOf(preview, slot);
            facts.refused = SetListSizes::refusedAt(preview, slot);
        }
        const QList<QPair<QString, QString>> rows = SetListSizes::slotInfoRows(facts, m_targetList, m_addingTo, m_addingSamples);

        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("SlotInfoBody"));
        body->setMinimumWidth(380);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(7);
        // The index goes into the object names, so the first row holds "SlotInfoLabel0" and
        // "SlotInfoValue0".
        for (qsizetype index = 0; index < rows.size(); ++index) {
            auto* row = new QGridLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setHorizontalSpacing(0);
            // Long labels wrap inside their column rather than being cut.
            QLabel* label =
                sizesText(rows[index].first, QStringLiteral("SlotInfoLabel%1").arg(index), 13, 400, 0.65, true);
            // Each row is a grid of its own and shares no column widths with the others; the fixed
            // 150 pixels are what line the values up.
            label->setFixedWidth(150);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            QLabel* value =
                sizesText(rows[index].second, QStringLiteral("SlotInfoValue%1").arg(index), 13, 400, 1, true);
            value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            row->addWidget(label, 0, 0);
            row->addWidget(value, 0, 1);
            row->setColumnStretch(1, 1);
            column->addLayout(row);
        }
        co_await showSizesDialogAsync(tile->name, body);
    } catch (const std::exception& failure) {
        // An engine failure is reported as status text and no dialog opens. A page closed in the
        // meantime can no longer emit, so the failure is then dropped.
        if (alive) Q_EMIT status(sizesFailureText(failure));
    }
}

// ---- Size dialogs -------------------------------------------------------------------------------

QCoro::Task<std::optional<Json>> BuilderView::measureAsync(QString method, Json params, QString detail) {
    QPointer<BuilderView> alive(this);
    try {
        // Lives inside the try block, so `idle` is emitted before the handler reports a failure
        // and before the caller resumes to open its dialog.
        BusyScope busyRun(*this, SetListSizes::measuringTitle(), detail);
        Json answer = co_await m_session->client().callAsync(method, std::move(params), std::chrono::minutes(5));
        co_return answer;
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(sizesFailureText(failure));
    }
    // The failure has already been reported by now, so callers just stop on an empty result.
    co_return std::nullopt;
}

// Opened once the busy overlay is gone; the page takes the body either way.
QCoro::Task<> BuilderView::showSizesDialogAsync(QString title, QWidget* body) {
    // Looked up again here because the window a command found before its engine call may be gone
    // by now.
    QWidget* owner = ownerWindow();
    if (!owner) {
        // The body has no parent yet, so nothing else would free it.
        delete body;
        co_return;
    }
    // The dialog can be destroyed while it runs, for instance along with its owner; the QPointer
    // then turns null and the clean-up below is skipped. Nothing after the wait uses the page, so
    // the page itself needs no such guard.
    QPointer<QDialog> dialog =
        shell::Dialog::create(owner, title, body, std::nullopt, std::nullopt, SetListSizes::closeButton(), 0);
    co_await shell::DialogService::instance().run(*dialog);
    // Deferred to the event loop, so the dialog is not destroyed while one of its own events may
    // still be on the stack.
    if (dialog) dialog->deleteLater();
}

// Measures a single sound of the shown source set. The conditions for showing a result are tested
// first, so the engine is not put to work for a dialog that could not open.
QCoro::Task<> BuilderView::showSourceSlotSizeAsync(SlotTilePtr tile) {
    if (!m_session || !tile) co_return;
    const std::optional<engine::BrowseSource> donor = shownDonor();
    if (!donor || !ownerWindow()) co_return;
    QPointer<BuilderView> alive(this);
    // The package, list and slot are copied into the request before the wait, so browsing to
    // another list meanwhile does not change what is measured.
    Json params = engine::JsonArgs::of("packageId", donor->packageId.toStdString(), "setListIndex",
                                       m_sourceSetListIndex, "slotIndex", tile->slot);
    const std::optional<Json> answer = co_await measureAsync(QStringLiteral("donor.slot_size"), std::move(params), tile->name);
    if (!alive || !answer) co_return;
    // Declared outside the try block so that the handler can free a half-built body.
    QWidget* body = nullptr;
    try {
        const QStringList texts = SetListSizes::sourceSlotSizeTexts(*answer, m_addingTo);
        QVBoxLayout* column = nullptr;
        body = sizesColumn(6, 420, column);
        body->setObjectName(QStringLiteral("SourceSlotSizeBody"));
        // `value(n)` gives an empty string when the list is shorter than expected, where indexing
        // would be out of range.
        column->addWidget(sizesText(texts.value(0), QStringLiteral("SizeName"), 0, 600, 1, true));
        column->addWidget(sizesText(texts.value(1), QStringLiteral("SizeMemory"), 20, 600, 1, false));
        column->addWidget(sizesText(texts.value(2), QStringLiteral("SizeFileCount"), 0, 400, 0.75, true));
        column->addWidget(sizesText(texts.value(3), QStringLiteral("SizeNote"), 12, 400, 0.65, true));
    } catch (const std::exception& failure) {
        // Still null if the texts could not be read, and deleting null does nothing.
        delete body;
        // Needs no `alive` test: nothing has been awaited since the last one, so the page cannot
        // have gone.
        Q_EMIT status(sizesFailureText(failure));
        co_return;
    }
    co_await showSizesDialogAsync(SetListSizes::sampleSizeTitle(), body);
}

// Measures several source sounds in one request. The tiles come by value, as the coroutine may
// outlive the caller's vector.
QCoro::Task<> BuilderView::showCombinedSourceSizeAsync(std::vector<SlotTilePtr> tiles) {
    if (!m_session) co_return;
    const std::optional<engine::BrowseSource> donor = shownDonor();
    if (!donor || !ownerWindow()) co_return;
    Json slotIndexes = Json::array();
    for (const SlotTilePtr& tile : tiles)
        if (tile) slotIndexes.push_back(tile->slot);
    // Reached with no slots when the list is empty or holds only null tiles; there is then nothing
    // to ask.
    if (slotIndexes.empty()) co_return;
    // Taken before the array is moved into the request, and counts only the slots really sent:
    // three tiles with one null give 2. The overlay and the dialog both use this number.
    const qsizetype count = static_cast<qsizetype>(slotIndexes.size());
    QPointer<BuilderView> alive(this);
    Json params = engine::JsonArgs::of("packageId", donor->packageId.toStdString(), "setListIndex",
                                       m_sourceSetListIndex, "slotIndexes", std::move(slotIndexes));
    const std::optional<Json> answer = co_await measureAsync(QStringLiteral("donor.slots_size"), std::move(params),
                                                             SetListSizes::measuringSounds(count));
    if (!alive || !answer) co_return;
    QWidget* body = nullptr;
    try {
        body = sizesCombinedPanel(SetListSizes::combinedSourceSizeTexts(count, *answer));
        // Both combined dialogs share one panel builder, so the body's name is what tells them
        // apart.
        body->setObjectName(QStringLiteral("CombinedSourceSizeBody"));
    } catch (const std::exception& failure) {
        Q_EMIT status(sizesFailureText(failure));
        co_return;
    }
    co_await showSizesDialogAsync(SetListSizes::combinedSizeTitle(), body);
}

// The target counterpart: it takes its slots from the current selection and sends them with the
// target list's name instead of a donor package.
QCoro::Task<> BuilderView::showCombinedTargetSizeAsync() {
    // A separate list, so it can be filtered and sorted without touching the selection, and later
    // clicks do not alter it during the wait.
    QList<int> measured(m_selection->_selectedTargets.cbegin(), m_selection->_selectedTargets.cend());
    // Chosen slots that hold no named sound are dropped, so they are neither sent nor counted.
    // Choosing 7, 2 and 5 with 5 empty leaves 2 and 7 after the sort.
    measured.removeIf([this](int slot) {
        const SlotTilePtr tile = m_selection->_targetSlots.value(slot);
        return !tile || tile->name.isEmpty();
    });
    std::sort(measured.begin(), measured.end());
    // Tested after the filter, so a selection made up only of empty slots also ends here.
    if (!m_session || measured.isEmpty() || !ownerWindow()) co_return;
    Json slotArray = Json::array();
    for (int slot : measured) slotArray.push_back(slot);
    QPointer<BuilderView> alive(this);
    Json params = engine::JsonArgs::of("targetSetList", m_targetList.toStdString(), "targetSlots", std::move(slotArray));
    const std::optional<Json> answer = co_await measureAsync(QStringLiteral("plexa.slots_size"), std::move(params),
                                                             SetListSizes::measuringSlots(measured.size()));
    // Either the page was closed or the measurement failed; in both cases no dialog opens.
    if (!alive || !answer) co_return;
    QWidget* body = nullptr;
    try {
        // `measured` was copied into the request, not moved, so its size is still the number of
        // slots asked for.
        body = sizesCombinedPanel(SetListSizes::combinedTargetSizeTexts(measured.size(), *answer, m_addingTo));
        body->setObjectName(QStringLiteral("CombinedTargetSizeBody"));
    } catch (const std::exception& failure) {
        Q_EMIT status(sizesFailureText(failure));
        co_return;
    }
    co_await showSizesDialogAsync(SetListSizes::combinedSizeTitle(), body);
}

}  // namespace plexa::views
