// builder_source_card: the left card of the Set Lists page, a Set List of an imported set: its
// title with Keyboard Preview and Add whole list, the set and Set List pickers, the chosen slot's
// name and comment, the legend, Select and Copy, the pager; reading the sets and their Set Lists.
#include "Views/SetLists/builder_view.hpp"

#include "Engine/count_words.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"
#include "Engine/set_list_render_source.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/elided_label.hpp"
#include "Views/SetLists/builder_view_parts.hpp"
#include "Views/SetLists/builder_view_runs.hpp"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>

namespace plexa::views {

namespace r = engine::reply;
using engine::JsonArgs;

// Builds the donor side of the page and keeps it filled as the user picks a set and then one of
// its Set Lists. loadDonorsAsync fills the first picker; its index change starts
// donorChangedAsync, which asks the engine for that set's lists and fills the second picker; that
// picker's index change runs onSourceSetListChanged, which turns slot records into tiles and draws
// them. Combo rows match m_donors and m_sourceSetLists by position, so box and vector must change
// together. m_updating mutes both index handlers during a refill. After an await, the coroutines
// check a QPointer before touching the view, which may be gone by then.
QWidget* BuilderView::buildSourceCard() {
    QGridLayout* rows = nullptr;
    // builderCard hands the card's grid back through rows, which is why rows can be used straight
    // away; the row numbers below set the order from top to bottom.
    QFrame* card = builderCard(this, rows);
    rows->addLayout(buildSourceHead(card), 0, 0);
    rows->addLayout(buildSourcePickers(card), 1, 0);
    rows->addWidget(buildSourceInfo(card), 2, 0);

    m_sourceGridSlot = builderGridPanel("SourceGridSlot", card);
    m_sourceGridBox = new QWidget(m_sourceGridSlot);
    m_sourceGridBox->setObjectName(QStringLiteral("SourceGridBox"));
    m_sourceGridBox->setFixedSize(kGridWidth, kGridHeight);
    m_sourceGridHost = new QGridLayout(m_sourceGridBox);
    m_sourceGridHost->setObjectName(QStringLiteral("SourceGridHost"));
    m_sourceGridHost->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(m_sourceGridSlot, 3, 0);

    rows->addLayout(buildSourceFoot(card), 4, 0);
    rows->addWidget(builderPager(m_sourcePrevButton, m_sourceRangeText, m_sourceNextButton, "SourcePrevButton",
                                 "SourceRangeText", "SourceNextButton", card),
                    5, 0);
    // Wiring comes last because it connects buttons and combos that the build steps above create,
    // the pager's two included; a connect on a pointer not yet set would make no connection.
    wireSourceCard();
    return card;
}

namespace {
// Shared by buildSourceHead and donorChangedAsync, which swaps the tip for a set with no Set List
// and must put the same words back for the next set that has one.
QString wholeListTip() {
    return QStringLiteral("Add every sound of this Set List in one step, each at the same slot number");
}
}  // namespace

// The card's title, Keyboard Preview and Add whole list.
QLayout* BuilderView::buildSourceHead(QFrame* card) {
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    // The cast further down is unchecked, so this builderLabel call has to yield an ElidedLabel;
    // setShortTexts is not a QLabel method.
    QLabel* title = builderLabel(QStringLiteral("SET LIST — FROM YOUR SETS"), "brand", card, "SourceCardTitle", true);
    // A narrow window drops "SET LIST —" before it cuts the words that say which side this is.
    static_cast<shell::ElidedLabel*>(title)->setShortTexts({QStringLiteral("FROM YOUR SETS"), QStringLiteral("YOUR SETS")});
    head->addWidget(builderCardTitle("BrushDonor", title, card), 1);
    m_sourcePreviewButton =
        builderButton(QStringLiteral("Keyboard Preview"), "SourcePreviewButton",
                      QStringLiteral("This Set List as the keyboard's own screen shows it"), card, 10, 5);
    m_addWholeSetListButton = builderButton(
        QStringLiteral("Add whole list"), "AddWholeSetListButton",
        wholeListTip(), card, 10, 5);
    head->addWidget(m_sourcePreviewButton);
    head->addWidget(m_addWholeSetListButton);
    return head;
}

// The imported set and its Set List.
QLayout* BuilderView::buildSourcePickers(QFrame* card) {
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(8);
    m_donorCombo = new QComboBox(card);
    m_donorCombo->setObjectName(QStringLiteral("DonorCombo"));
    m_donorCombo->setPlaceholderText(QStringLiteral("No sets imported yet"));
    m_donorCombo->setMinimumWidth(0);
    // With this policy and a minimum width of 0, a long set name does not widen the box and push
    // the card out; both pickers share the row equally through their stretch of 1.
    m_donorCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_setListCombo = new QComboBox(card);
    m_setListCombo->setObjectName(QStringLiteral("SetListCombo"));
    m_setListCombo->setPlaceholderText(QStringLiteral("Set List"));
    m_setListCombo->setMinimumWidth(0);
    m_setListCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    pickers->addWidget(m_donorCombo, 1);
    pickers->addWidget(m_setListCombo, 1);
    return pickers;
}

// The chosen slot's name and comment.
QWidget* BuilderView::buildSourceInfo(QFrame* card) {
    m_sourceInfo = builderOverlayBox("SourceInfo", card);
    auto* info = new QVBoxLayout(m_sourceInfo);
    info->setContentsMargins(10, 6, 10, 6);
    info->setSpacing(2);
    m_sourceSlotTitle = builderLabel(QStringLiteral("Select a slot"), nullptr, m_sourceInfo, "SourceSlotTitle", true);
    m_sourceSlotTitle->setFont(builderFont(this, 15, 600));
    m_sourceSlotComment = builderLabel(QString(), "caption", m_sourceInfo, "SourceSlotComment");
    m_sourceSlotComment->setWordWrap(true);
    // Room for two lines of wrapped comment plus 2 pixels: at a line spacing of 16 the limit is 34
    // pixels. A longer comment cannot push the grid below it down.
    m_sourceSlotComment->setMaximumHeight(m_sourceSlotComment->fontMetrics().lineSpacing() * 2 + 2);
    info->addWidget(m_sourceSlotTitle);
    info->addWidget(m_sourceSlotComment);
    info->addStretch(1);
    m_sourceInfo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return m_sourceInfo;
}

// The legend of the tiles' marks, the selection count, Select and Copy.
QLayout* BuilderView::buildSourceFoot(QFrame* card) {
    auto* foot = new QHBoxLayout;
    foot->setSpacing(10);
    // One wrapping text: when the card is narrow the entries move to a second line whole.
    auto* legend = builderLabel(QString(), nullptr, card, "SourceLegend");
    legend->setTextFormat(Qt::RichText);
    legend->setWordWrap(true);
    legend->setFont(builderFont(this, 11));
    legend->setMinimumWidth(0);
    // Ignored takes the legend's own width out of the layout's sums, so the text gets what the
    // count and buttons leave over and wraps inside that.
    legend->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    legend->setToolTip(QStringLiteral("Samples: ✓ its own samples · ⚠ an EXs or a User Sample Bank its set does not "
                                      "hold · ≡ a Combination whose Timbres differ"));
    // The text is built inside the callback because its first colour comes from builderColour; the
    // three mark colours are fixed. Non-breaking spaces hold an entry together, and the plain
    // space between entries is where a line may break.
    builderThemed(legend, [](QWidget* widget) {
        static_cast<QLabel*>(widget)->setText(QStringLiteral("<span style='color:%1'>Samples:</span>&nbsp;&nbsp; "
                                   "<span style='color:#2E8F5B'>✓</span>&nbsp;own&nbsp;samples&nbsp;&nbsp; "
                                   "<span style='color:#C88A14'>⚠</span>&nbsp;EXs&nbsp;/&nbsp;User&nbsp;Sample&nbsp;Bank"
                                   "&nbsp;&nbsp; <span style='color:#7882A0'>≡</span>&nbsp;Timbres&nbsp;differ")
                        .arg(builderColour("BrushTextSecondary")));
    });
    foot->addWidget(legend, 1, Qt::AlignVCenter);
    m_sourceSelCount = builderLabel(QString(), "caption", card, "SourceSelCount");
    m_sourceSelCount->setFont(builderFont(this, 11));
    m_sourceSelectToggle = builderButton(
        QStringLiteral("☑ Select"), "SourceSelectToggle",
        QStringLiteral("Selection mode: every sound gets a checkbox — click to tick several, then Copy"), card, 10, 6);
    // Checkable, so the button itself holds the selection mode: toggled passes the new state on,
    // and onSourceSetListChanged reads isChecked() to give new tiles the same mode.
    m_sourceSelectToggle->setCheckable(true);
    m_copySelectedButton =
        builderButton(QStringLiteral("Copy →"), "CopySelectedButton",
                      copySelectedTip(m_addingTo), card, 14, 6,
                      "accent");
    m_copySelectedButton->setFont(builderFont(this, 13, 600));
    m_copySelectedButton->setMinimumWidth(104);
    // Off until applySourceReadout finds copySelectedEnabled set in the selection's readout.
    m_copySelectedButton->setEnabled(false);
    foot->addWidget(m_sourceSelCount, 0, Qt::AlignVCenter);
    foot->addWidget(m_sourceSelectToggle, 0, Qt::AlignVCenter);
    foot->addWidget(m_copySelectedButton, 0, Qt::AlignVCenter);
    return foot;
}

// Connects the card's widgets to their handlers. A Qt slot cannot await, so coroutine handlers are
// started through shell::detach under a name of their own. currentIndexChanged also fires when
// code sets the index, and the loading chain from set to Set List to tiles relies on that.
void BuilderView::wireSourceCard() {
    connect(m_sourcePreviewButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.SourcePreview"), sourcePreviewAsync()); });
    connect(m_addWholeSetListButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.AddWholeSetList"), addWholeSetListAsync()); });
    connect(m_donorCombo, &QComboBox::currentIndexChanged, this,
            [this] { shell::detach(QStringLiteral("BuilderView.DonorChanged"), donorChangedAsync()); });
    connect(m_setListCombo, &QComboBox::currentIndexChanged, this, [this] { onSourceSetListChanged(); });
    connect(m_sourceSelectToggle, &QPushButton::toggled, this, [this](bool on) { m_selection->onSourceSelectToggle(on); });
    connect(m_copySelectedButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.CopySelected"), copySelectedAsync()); });
    connect(m_sourcePrevButton, &QPushButton::clicked, this, [this] {
        // The page stays within 0 to kPages - 1: on page 0 this button leaves it at 0, and the
        // next button stops at the last page.
        if (m_sourcePage > 0) --m_sourcePage;
        renderSource();
    });
    connect(m_sourceNextButton, &QPushButton::clicked, this, [this] {
        if (m_sourcePage < kPages - 1) ++m_sourcePage;
        renderSource();
    });
}

// Copies the selection's readout into the card. Title and comment are written only while a source
// slot is chosen; without one, the text set elsewhere, such as "Select a slot" or "This set
// contains no Set List", stays in place.
void BuilderView::applySourceReadout() {
    const SlotSelection::SourceReadout& readout = m_selection->sourceReadout();
    if (m_selection->_source) {
        m_sourceSlotTitle->setText(readout.slotTitle);
        m_sourceSlotComment->setText(readout.slotComment);
    }
    m_sourceSelCount->setText(readout.selCount);
    m_copySelectedButton->setEnabled(readout.copySelectedEnabled);
}

// Hands the source side's tiles, slots, page and pager widgets to the same render() that
// renderTarget uses with the target's.
void BuilderView::renderSource() {
    render(m_selection->_sourceTiles, m_selection->_sourceSlots, m_sourcePage, m_sourceRangeText, m_sourcePrevButton,
           m_sourceNextButton);
}

// Returns a copy of the chosen set, or nullopt when the combo has no current row or its row lies
// past the end of m_donors. Because it is a copy, callers can hold it across an await while
// m_donors is replaced.
std::optional<engine::BrowseSource> BuilderView::shownDonor() const {
    const int index = m_donorCombo->currentIndex();
    if (index < 0 || index >= int(m_donors.size())) return std::nullopt;
    return m_donors[std::size_t(index)];
}

// Makes one source per row, in row order. Names are counted in a first pass, so that the second
// can tell sets of the same name apart by the end of their path; a name that occurs once stays as
// it is.
std::vector<engine::BrowseSource> BuilderView::donorSources(const std::vector<engine::PackageRow>& rows) {
    QMap<QString, int> counts;
    for (const engine::PackageRow& row : rows) ++counts[row.name];
    std::vector<engine::BrowseSource> sources;
    sources.reserve(rows.size());
    for (const engine::PackageRow& row : rows) {
        QString label = row.name;
        if (counts.value(row.name) > 1) {
            // Splits on both kinds of slash and drops empty parts, so a trailing separator does
            // not count as a folder. Two rows named "Live", one of them at D:\Sets\Old\Live, give
            // the parts D:, Sets, Old, Live; the last two make the label "Live  (Old/Live)".
            QStringList parts = row.rootPath.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
            // The max keeps the start at 0 for a path of fewer than two parts, which is then shown
            // whole.
            const QStringList last = parts.mid(std::max<qsizetype>(0, parts.size() - 2));
            label += QStringLiteral("  (") + last.join(QLatin1Char('/')) + QLatin1Char(')');
        }
        sources.push_back(engine::BrowseSource::donor(label, row.id));
    }
    return sources;
}

// Turns one slot record into a tile. displayName wins over name when the record has it. Missing
// reference numbers become -1, which keeps them apart from a real 0, while slot and color fall
// back to 0. The nautilus and selectMode fields are left to the caller, as the record does not
// supply them.
SlotTilePtr BuilderView::readSlot(const Json& record) {
    auto tile = std::make_shared<SlotTile>();
    tile->slot = builderInt(record, "slot", 0);
    tile->name = r::member(record, "displayName") ? r::text(record, "displayName") : r::text(record, "name");
    tile->comment = r::text(record, "comment");
    tile->color = builderInt(record, "color", 0);
    tile->refType = builderInt(record, "refType", -1);
    tile->refBank = builderInt(record, "refBank", -1);
    tile->refBankName = r::text(record, "refBankName");
    tile->refPatch = builderInt(record, "refPatch", -1);
    tile->sampleTransfer = r::text(record, "sampleTransfer");
    return tile;
}

QCoro::Task<> BuilderView::loadDonorsAsync() {
    if (!m_session) co_return;
    QPointer<BuilderView> alive(this);
    // Taken before the await and before m_donors is replaced; afterwards the combo's index would
    // no longer tell which set the user had open.
    const std::optional<engine::BrowseSource> shown = shownDonor();
    const std::vector<engine::PackageRow> rows = co_await m_session->listDonorsAsync();
    if (!alive) co_return;
    m_donors = donorSources(rows);
    // Clearing and refilling can move the combo's index; the flag makes donorChangedAsync return
    // at once instead of loading a set from a half-filled list.
    m_updating = true;
    m_donorCombo->clear();
    for (const engine::BrowseSource& source : m_donors) m_donorCombo->addItem(source.label);
    // Leaves no row chosen, so the setCurrentIndex further down is a real change and fires the
    // signal even for row 0.
    m_donorCombo->setCurrentIndex(-1);
    m_updating = false;
    if (m_donors.empty()) {
        m_updating = true;
        m_setListCombo->clear();
        m_updating = false;
        m_sourceSetLists.clear();
        m_selection->_sourceSlots.clear();
        renderSource();
        Q_EMIT status(QStringLiteral("Import a set to begin."));
    } else {
        int index = 0;
        // Finds the earlier choice by package id, since its row may have moved: if it was "b" and
        // the new rows are "a", "b", index becomes 1. With no earlier choice, or one that is gone,
        // the first set is taken.
        for (int i = 0; shown && i < int(m_donors.size()); ++i) {
            if (m_donors[std::size_t(i)].packageId == shown->packageId) index = i;
        }
        // m_updating is false again here, so this line is what starts donorChangedAsync.
        m_donorCombo->setCurrentIndex(index);
    }
    co_await loadDeviceCatalogAsync();
}

QCoro::Task<> BuilderView::donorChangedAsync() {
    if (m_updating || !m_session) co_return;
    // The set this request is for, kept to compare with the combo once the reply arrives.
    const std::optional<engine::BrowseSource> donor = shownDonor();
    if (!donor) co_return;
    QPointer<BuilderView> alive(this);
    try {
        const Json reply = co_await m_session->client().callAsync(
            QStringLiteral("donor.setlists"), JsonArgs::of("packageId", donor->packageId.toStdString()),
            std::chrono::minutes(5));
        if (!alive) co_return;
        // A later choice of set wins over this reply.
        const std::optional<engine::BrowseSource> still = shownDonor();
        // Compared by package id and not by row, because the set list itself may have been rebuilt
        // during the wait. Nothing has been changed up to this point, so a late reply leaves no
        // trace.
        if (!still || still->packageId != donor->packageId) co_return;
        m_sourceSetLists.clear();
        for (const Json& element : r::optionalArray(reply, "setLists")) m_sourceSetLists.push_back(element);
        // Must be set before row 0 is chosen below, because onSourceSetListChanged copies it onto
        // the tiles it makes.
        m_sourceNautilus = r::text(reply, "platform") == QLatin1String("nautilus");
        m_updating = true;
        m_setListCombo->clear();
        for (const Json& list : m_sourceSetLists) {
            m_setListCombo->addItem(builderIndexText(list) + QStringLiteral(" · ") + r::text(list, "name"));
        }
        m_setListCombo->setCurrentIndex(-1);
        m_updating = false;
        if (m_sourceSetLists.empty()) {
            Q_EMIT status(QStringLiteral("This set contains no Set List. Its Programs and Combinations are still "
                                       "available in the Programs and Combinations views."));
            // No list means onSourceSetListChanged will not run, so its clean-up is done here;
            // otherwise the tiles and selection of the previous set would stay on the card.
            m_selection->_sourceSlots.clear();
            m_selection->_selectedSources.clear();
            m_selection->_source = nullptr;
            m_sourcePage = 0;
            renderSource();
            m_selection->updateSourceSelectionUi();
            // Written after updateSourceSelectionUi; with _source null, applySourceReadout leaves
            // these two texts alone.
            m_sourceSlotTitle->setText(QStringLiteral("This set contains no Set List"));
            m_addWholeSetListButton->setEnabled(false);
            m_addWholeSetListButton->setToolTip(QStringLiteral("This set contains no Set List"));
            m_sourceSlotComment->setText(QStringLiteral(
                "Its Programs and Combinations are still available in the Programs and Combinations views."));
            m_saidNoSetList = true;
        } else {
            // Stays off while a whole list is still being added, so changing sets meanwhile does
            // not open the way to a second run.
            m_addWholeSetListButton->setEnabled(!m_addingWholeList);
            m_addWholeSetListButton->setToolTip(wholeListTip());
            // The index goes from -1 to 0, so onSourceSetListChanged runs within this call and the
            // tiles are drawn before the next line.
            m_setListCombo->setCurrentIndex(0);
            // The line spoke of the set chosen before (it had none, or a sound of it was not
            // placed): it speaks of this one now.
            if (m_saidNoSetList || m_saidPlacementFailed)
                Q_EMIT status(donor->label + QStringLiteral(": ") +
                            engine::CountWords::of(qint64(m_sourceSetLists.size()), QStringLiteral("Set List")) +
                            QStringLiteral(" to choose from."));
            m_saidNoSetList = false;
        }
        // Cleared after the test above has read it, and for a set without lists too, since that
        // branch has already put a new line in the status.
        m_saidPlacementFailed = false;
        co_await updateSourceMemoryAsync(donor->packageId);
    } catch (const std::exception& failure) {
        if (!alive) co_return;
        // An exception during the refill would skip the line that clears the flag, and both combos
        // would then ignore the user from there on.
        m_updating = false;
        Q_EMIT status(QStringLiteral("Set lists: ") + builderFailure(failure));
    }
}

void BuilderView::onSourceSetListChanged() {
    const int index = m_setListCombo->currentIndex();
    if (m_updating || index < 0 || index >= int(m_sourceSetLists.size())) return;
    const Json& record = m_sourceSetLists[std::size_t(index)];
    // The list's own number from its record, which need not equal its row in the combo.
    m_sourceSetListIndex = builderInt(record, "index", 0);
    // Slots, ticked sources and chosen source are dropped together, since the selection must not
    // go on pointing at tiles of the list shown before.
    m_selection->_sourceSlots.clear();
    m_selection->_selectedSources.clear();
    m_selection->_source = nullptr;
    m_sourceSlotTitle->setText(QStringLiteral("Select a slot"));
    m_sourceSlotComment->setText(QString());
    const bool selectMode = m_sourceSelectToggle->isChecked();
    for (const Json& element : r::optionalArray(record, "slots")) {
        SlotTilePtr tile = readSlot(element);
        tile->nautilus = m_sourceNautilus;
        tile->selectMode = selectMode;
        // Keyed by slot number, so gaps in the list need no tile, and a second record for the same
        // slot would replace the first.
        m_selection->_sourceSlots.insert(tile->slot, tile);
    }
    m_sourcePage = 0;
    renderSource();
    m_selection->updateSourceSelectionUi();
}

QCoro::Task<> BuilderView::sourcePreviewAsync() {
    if (!engineOrSay()) co_return;
    const std::optional<engine::BrowseSource> donor = shownDonor();
    if (!donor) co_return;
    const int index = m_setListCombo->currentIndex();
    if (index < 0 || index >= int(m_sourceSetLists.size())) {
        Q_EMIT status(QStringLiteral("This set contains no Set List to show."));
        co_return;
    }
    QPointer<BuilderView> alive(this);
    BusyScope busy(*this, QStringLiteral("Opening Keyboard Preview…"), QStringLiteral("Reading the Set List"));
    try {
        const int setListIndex = builderInt(m_sourceSetLists[std::size_t(index)], "index", 0);
        // 0 tells the preview that no slot is chosen: slot 17 passes 17, no selection passes 0.
        const int slot = m_selection->_source && m_selection->_source->slot > 0 ? m_selection->_source->slot : 0;
        std::unique_ptr<engine::SetListRenderSource> model = co_await engine::SetListRenderSource::openDonorAsync(
            m_session->client(), donor->packageId, setListIndex, slot);
        if (!alive) co_return;
        model->setAddingTo(m_addingTo);
        // Ended by hand because the scope would otherwise last to the end of the block and keep
        // the busy notice up while the preview opens.
        busy.end();
        showPreview(std::move(model), false, false);
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(QStringLiteral("Keyboard Preview: ") + builderFailure(failure));
    }
}

}  // namespace plexa::views
