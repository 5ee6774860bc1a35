// builder_view: the Set Lists page's frame: its parts put together and the selection wired to
// them, the target Set List read and shown, the keyboard preview opened (see the header for the
// split of the page over its source files).
#include "Views/SetLists/builder_view.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/into_my_set_list.hpp"
#include "Engine/reply_reading.hpp"
#include "Engine/set_list_render_source.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Views/SetLists/builder_view_parts.hpp"
#include "Views/SetLists/set_list_outcomes.hpp"
#include "Views/SetLists/set_list_sizes.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

namespace plexa::views {

namespace r = engine::reply;
using engine::JsonArgs;

namespace {

KeyboardPreviewOpener::Open& builderPreviewOpener() {
    // Created on first use, so an opener can be set at any time, even during static start-up.
    // There is one opener for the whole program.
    static KeyboardPreviewOpener::Open open;
    return open;
}

}  // namespace

// ---- Keyboard preview opener ----------------------------------------------------------------------

void KeyboardPreviewOpener::setOpener(Open open) { builderPreviewOpener() = std::move(open); }

QWidget* KeyboardPreviewOpener::open(QWidget* anchor, std::unique_ptr<engine::SetListRenderSource> model) {
    // Without an opener or an anchor the answer is null and the model is destroyed on return;
    // otherwise the opener takes over the model. showPreview turns a null answer into a status
    // message.
    if (!builderPreviewOpener() || !anchor) return nullptr;
    return builderPreviewOpener()(anchor, std::move(model));
}

// ---- Construction ---------------------------------------------------------------------------------

BuilderView::BuilderView(QWidget* parent) : BuilderPage(parent) {
    setObjectName(QStringLiteral("BuilderView"));
    m_selection = new SlotSelection(this);
    SlotTile::setLight(ui::Theme::instance().variant() == ui::ThemeVariant::Light);
    // The page is the context object, so the connection ends with it. Both grids are drawn again
    // because tiles already shown keep the colours of the old theme.
    connect(&ui::Theme::instance(), &ui::Theme::variantChanged, this, [this](ui::ThemeVariant variant) {
        // The tiles work out their colours from the theme when they are shown.
        SlotTile::setLight(variant == ui::ThemeVariant::Light);
        renderSource();
        renderTarget();
    });
    // The layout comes first: the filters installed below need widgets that exist. The tiles are
    // not made here but in initializeAsync.
    buildLayout();
    wireSelection();
    buildColorPicker();
    m_selection->updateTargetSelectionUi();
    applySourceReadout();
    m_targetEditor->installEventFilter(this);
    m_sourceGridSlot->installEventFilter(this);
    m_targetGridSlot->installEventFilter(this);
    m_sourceMemTrack->installEventFilter(this);
    m_targetMemTrack->installEventFilter(this);
    m_targetNameBox->installEventFilter(this);
    m_targetSlotNameBox->installEventFilter(this);
}

BuilderView::~BuilderView() = default;

void BuilderView::buildLayout() {
    // The header and footer keep their own height, and the body between them, with stretch 1,
    // takes the rest.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    rows->addWidget(buildHeader());
    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    // Equal halves whatever their contents ask for.
    for (QWidget* card : {buildSourceCard(), buildTargetCard()}) {
        // An ignored width together with the equal stretch below makes the halves equal; with a
        // preferred width, the card with the longer contents would grow.
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        body->addWidget(card, 1);
    }
    rows->addLayout(body, 1);
    rows->addWidget(buildFooter());
}

void BuilderView::wireSelection() {
    // Readouts and status are passed on directly. Requests that have to wait for something start
    // as detached tasks, each under its own name, so the selection's signal returns without
    // waiting for them to finish.
    connect(m_selection, &SlotSelection::sourceReadoutChanged, this, [this] { applySourceReadout(); });
    connect(m_selection, &SlotSelection::targetReadoutChanged, this, [this] { applyTargetReadout(); });
    connect(m_selection, &SlotSelection::targetEditorChanged, this, [this] { applyTargetEditor(); });
    connect(m_selection, &SlotSelection::status, this, &BuilderPage::status);
    connect(m_selection, &SlotSelection::placeRequested, this, [this](int sourceSlot, int targetSlot) {
        shell::detach(QStringLiteral("BuilderView.Place"), placeRequestedAsync(sourceSlot, targetSlot));
    });
    connect(m_selection, &SlotSelection::placeOverRequested, this,
            [this](int sourceSlot, int targetSlot, const QString& occupant) {
                shell::detach(QStringLiteral("BuilderView.PlaceOver"),
                            placeOverRequestedAsync(sourceSlot, targetSlot, occupant));
            });
    connect(m_selection, &SlotSelection::moveRequested, this, [this](int fromSlot, int toSlot) {
        shell::detach(QStringLiteral("BuilderView.Move"), moveRequestedAsync(fromSlot, toSlot));
    });
    connect(m_selection, &SlotSelection::refuseLockedRequested, this, [this](int slot) {
        shell::detach(QStringLiteral("BuilderView.RefuseLocked"), refuseLockedRequestedAsync(slot));
    });
    // The signal carries only the tile; the place of the menu is the position tileEvent stored at
    // the press.
    connect(m_selection, &SlotSelection::sourceMenuRequested, this,
            [this](const SlotTilePtr& tile) { showSourceSlotMenu(tile, m_pressPos); });
    connect(m_selection, &SlotSelection::targetMenuRequested, this,
            [this](const SlotTilePtr& tile) { showTargetSlotMenu(tile, m_pressPos); });
}

// ---- Page state -----------------------------------------------------------------------------------

QWidget* BuilderView::ownerWindow() const {
    QWidget* top = QWidget::window();
    // Null when the page is itself the top-level widget. noticeAsync then leaves it at the status
    // line and opens no dialog.
    return top == this ? nullptr : top;
}

bool BuilderView::engineOrSay() {
    // A false answer has already told the user through engineNeeded, so the caller only has to
    // stop.
    if (m_session) return true;
    Q_EMIT engineNeeded();
    return false;
}

void BuilderView::switchTargetList(const QString& number) {
    // Changes only which list is meant and starts on its first page. It reads nothing, so the
    // caller has to refresh afterwards, as targetListChangedAsync and followIntoSetListAsync do.
    m_targetList = number;
    m_targetPage = 0;
    showMovedLists();
    // The slot editor showed a slot of the list left: nothing of it may stay to be renamed.
    m_selection->forgetTarget();
}

bool BuilderView::beginChange() {
    // Lets one change run at a time. Whoever gets true must call endChange on every way out, a
    // failure included, or all later changes are turned away; whoever gets false must not call it.
    if (m_changing) return false;
    m_changing = true;
    return true;
}

void BuilderView::endChange() { m_changing = false; }

// Pads to three digits: 7 becomes "007", while a number of four digits stays whole.
QString BuilderView::three(int number) { return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')); }

void BuilderView::showPlacedAt(const QString& targetSetList, int kind, const QMap<int, QString>& places) {
    m_placedList = targetSetList;
    m_placedKind = kind;
    m_placedAt = places;
    // Marks which reading was the latest when the places arrived. If that was reading 4, the
    // answer to reading 4 does not use them, and reading 5 is the first that may. showTargetPlaces
    // makes the comparison.
    m_placedAfter = m_targetReadings;
}

// Turns one placement record into a tile and checks no ranges; fillTargetTiles leaves out slots
// that lie outside the grid pages. Selection and device flags are also set there.
SlotTilePtr BuilderView::readPlacement(const Json& record) {
    auto tile = std::make_shared<SlotTile>();
    tile->slot = builderInt(record, "targetSlot", 0);
    tile->name = r::text(record, "name");
    tile->comment = r::text(record, "comment");
    tile->color = builderInt(record, "color", 0);
    tile->refType = refTypeIndex(r::text(record, "refType"));
    tile->refBank = builderInt(record, "refBank", -1);
    tile->refBankName = r::text(record, "refBankName");
    tile->ownBankName = r::text(record, "ownBankName");
    tile->refPatch = builderInt(record, "refPatch", -1);
    tile->donorName = r::text(record, "donorName");
    tile->sourceBank = r::text(record, "sourceBank");
    tile->sourceSlot = r::text(record, "sourceSlot");
    tile->sourceSetListIndex = r::text(record, "sourceSetListIndex");
    tile->refName = r::text(record, "refName");
    tile->sampleSize = r::text(record, "sampleSize");
    tile->fileCount = builderInt(record, "fileCount", 0);
    tile->sampleTransfer = r::text(record, "sampleTransfer");
    return tile;
}

QList<int> BuilderView::slotNumbers(const Json* node) {
    QList<int> numbers;
    // Anything but an array counts as no slots. Elements that are not integers go through toInt,
    // so the result has one number per element, in the same order.
    if (!node || !node->is_array()) return numbers;
    for (const Json& element : *node) {
        if (element.is_number_integer()) {
            numbers.append(element.get<int>());
        } else {
            numbers.append(engine::IntoMySetList::toInt(&element));
        }
    }
    return numbers;
}

int BuilderView::refTypeIndex(const QString& type) {
    // The match is exact, capitals included; any other word gives -1.
    if (type == QLatin1String("Combination")) return 0;
    if (type == QLatin1String("Program")) return 1;
    if (type == QLatin1String("Song")) return 2;
    return -1;
}

QString BuilderView::refTypeName(int type) { return SetListSizes::refTypeName(type); }

// ---- Loading and refresh ---------------------------------------------------------------------------

QCoro::Task<> BuilderView::initializeAsync(engine::EngineSession* session) {
    // May run again with another session: the tiles are kept and only the contents are read anew.
    // With a null session the page still shows its blank grids, and the list and target readings
    // return at once.
    m_session = session;
    // The palette is loaded before the first drawing below, since the tiles work out their colours
    // when shown.
    if (session) SlotTile::loadPalette(session->dataDirectory);
    if (m_selection->_sourceTiles.empty()) buildTileGrid(m_sourceGridHost, false);
    if (m_selection->_targetTiles.empty()) buildTileGrid(m_targetGridHost, true);
    renderSource();
    renderTarget();
    fitSlotGrids();
    // The page can be destroyed while a call is waiting, so this guard is checked after each wait,
    // before any member is touched.
    QPointer<BuilderView> alive(this);
    // The lists are read before the target because this step settles m_targetList, the list
    // refreshTargetAsync asks for.
    co_await loadTargetSetListsAsync();
    if (!alive) co_return;
    co_await loadDonorsAsync();
    if (!alive) co_return;
    co_await refreshTargetAsync();
}

QCoro::Task<> BuilderView::reloadAsync() {
    if (!m_session) co_return;
    QPointer<BuilderView> alive(this);
    // A failure here is reported inside the call and the reload goes on; a failure of the refresh
    // below passes to the caller.
    co_await loadTargetSetListsAsync();
    if (!alive) co_return;
    co_await refreshTargetAsync();
}

QCoro::Task<> BuilderView::setListChangedElsewhereAsync(QString setList) {
    // A change to a list that is not on show needs no reading. A failed refresh is silent here and
    // leaves the grid as it was.
    if (m_session && setList == m_targetList) co_await tryRefreshTargetAsync();
}

QCoro::Task<> BuilderView::loadTargetSetListsAsync() {
    if (!m_session) co_return;
    QPointer<BuilderView> alive(this);
    // Numbers this reading. If another starts while it waits, say 4 after 3, the answer to 3 no
    // longer matches the counter and is dropped, so an old answer cannot overwrite a newer one.
    const quint64 reading = ++m_listReadings;
    try {
        const Json reply = co_await m_session->client().callAsync(QStringLiteral("plexa.setlists"));
        if (!alive || reading != m_listReadings) co_return;
        QStringList numbers;
        // Emptied only once a valid answer is here, so a failed call leaves the former tables in
        // place.
        m_eqTags.clear();
        m_movedLists.clear();
        m_listsWithoutPlace.clear();
        m_listIds.clear();
        for (const Json& element : r::optionalArray(reply, "setLists")) {
            const QString number = builderIndexText(element);
            numbers.append(number);
            if (const QString id = r::text(element, "id"); !id.isEmpty()) m_listIds.insert(number, id);
            bool moved = false;
            // A list counts as moved only when its homeIndex is a whole number; a missing or
            // unreadable one adds no entry.
            const int home = r::text(element, "homeIndex").trimmed().toInt(&moved);
            if (moved && r::member(element, "homeIndex"))
                m_movedLists.append({home, number.toInt(), r::text(element, "name")});
            if (r::member(element, "noPlace")) m_listsWithoutPlace.insert(number, r::text(element, "noPlace"));
            bool ok = false;
            r::text(element, "index").trimmed().toInt(&ok);
            // Only a list with a numeric index gets an equaliser tag; when the engine names none,
            // the tag is "flat".
            if (ok) {
                const QString eq = r::text(element, "eq");
                m_eqTags.insert(number, r::member(element, "eq") ? eq : QStringLiteral("flat"));
            }
        }
        // Where the engine would refuse a new list, it is not offered, and the button says why.
        m_newSetListRefused = r::text(reply, "newSetListRefused");
        m_newSetListButton->setEnabled(m_newSetListRefused.isEmpty());
        m_duplicateSetListItem->setEnabled(m_newSetListRefused.isEmpty());
        // While this is set, targetListChangedAsync returns at once, so refilling the box is not
        // taken for the user choosing a list.
        m_updating = true;
        m_targetListCombo->clear();
        m_targetListCombo->addItems(numbers);
        // The list on show stays chosen if it still exists; otherwise the first one is taken. With
        // no lists at all nothing is chosen and m_targetList becomes "000".
        const int keep = int(numbers.indexOf(m_targetList));
        m_targetListCombo->setCurrentIndex(keep >= 0 ? keep : (numbers.isEmpty() ? -1 : 0));
        m_targetList = m_targetListCombo->currentIndex() >= 0 ? m_targetListCombo->currentText() : QStringLiteral("000");
        m_updating = false;
        showEqTag();
        showMovedLists();
    } catch (const std::exception& failure) {
        if (!alive || reading != m_listReadings) co_return;
        // The failure may have come while the box was being refilled; left set, the flag would
        // make the page ignore every later choice.
        m_updating = false;
        Q_EMIT status(QStringLiteral("Set lists: ") + builderFailure(failure));
    }
}

QCoro::Task<> BuilderView::refreshTargetAsync() {
    if (!m_session) co_return;
    QPointer<BuilderView> alive(this);
    // Kept as a copy, because m_targetList can change during the waits and the answer must be
    // matched to the list it was asked for.
    const QString asked = m_targetList;
    const quint64 reading = ++m_targetReadings;
    const Json state = co_await m_session->client().callAsync(QStringLiteral("plexa.state"),
                                                              JsonArgs::of("targetSetList", asked.toStdString()));
    if (!alive) co_return;
    // The user moved on to another list meanwhile, or the list was asked for again: that later
    // reading shows it.
    if (asked != m_targetList || reading != m_targetReadings) co_return;
    // The tiles name where each sound plays in the new set, which the export's plan decides (the
    // keyboard preview's places); without it they keep the place the sound came from.
    Json preview;
    // A list without placements has no sounds to find a place for, so the second call is spared.
    if (!r::optionalArray(state, "placements").empty()) {
        try {
            preview = co_await m_session->client().callAsync(QStringLiteral("plexa.keyboard_preview"),
                                                              JsonArgs::of("targetSetList", asked.toStdString()),
                                                              std::chrono::minutes(5));
        } catch (const engine::EngineException&) {
            // Only an engine failure is absorbed here; the state is still shown without the
            // preview. A failure of the state call above goes to the caller.
            preview = Json();
        }
        if (!alive) co_return;
        // Checked again, as the preview call was another wait in which the user could have moved
        // on.
        if (asked != m_targetList || reading != m_targetReadings) co_return;
    }
    applyTargetState(state, preview);
}

void BuilderView::applyTargetState(const Json& state, const Json& preview) {
    // The order matters: the device decides a flag the tiles carry, the places need the tiles, and
    // the user's own sounds come last so they replace whatever was put in their slots. Nothing
    // waits in this method, so no other task sees a half-filled grid.
    const bool nautilus = applyTargetDevice(state);
    fillTargetTiles(state, nautilus);
    showTargetPlaces(preview);
    keepOwnSounds(state, nautilus);
    SlotTileMap& targets = m_selection->_targetSlots;
    // Selected slots that no longer hold a sound are not selected any more.
    for (auto it = m_selection->_selectedTargets.begin(); it != m_selection->_selectedTargets.end();) {
        const SlotTilePtr tile = targets.value(*it);
        if (!tile || tile->name.isEmpty()) {
            it = m_selection->_selectedTargets.erase(it);
        } else {
            ++it;
        }
    }
    m_intoMySet = r::text(state, "intoMySetList") == QLatin1String("true");
    m_bankOnly = engine::BankOnlySound::allIn(state);
    m_bankOnlyButton->setText(QStringLiteral("In banks only (") + QString::number(m_bankOnly.size()) +
                              QLatin1Char(')'));
    // The button shows only when there is something to count, for example "In banks only (3)".
    m_bankOnlyButton->setVisible(!m_bankOnly.empty());
    m_targetListName = r::text(state, "targetName");
    m_exportName = r::text(state, "exportName");
    m_updating = true;
    // setText also resets the box's modified mark, so a name put in here is not sent back as a
    // rename when the box loses focus.
    m_targetNameBox->setText(m_targetListName);
    m_updating = false;
    updateTargetHeader();
    updateTargetMemory(r::member(state, "budget"));
    renderTarget();
    // The chosen slot shows what it holds now (a refresh may have changed it).
    if (const SlotTilePtr chosen = targets.value(m_selection->_targetSlot); chosen && m_selection->_targetSlot >= 0) {
        // The tiles were all made anew above, so the selection is given the new one; the old one
        // would still show the former contents.
        m_selection->selectTarget(chosen);
    } else if (m_selection->_selectedTargets.isEmpty()) {
        // No slot chosen: the editor shows none, not the slot chosen before.
        m_selection->forgetTarget();
    } else {
        // Slots are ticked but no single one is chosen: the ticks stay and only the controls are
        // brought up to date.
        m_selection->updateTargetSelectionUi();
    }
}

bool BuilderView::applyTargetDevice(const Json& state) {
    const Json* device = r::member(state, "device");
    // A state without a device counts as not nautilus.
    const bool nautilus = device && r::text(*device, "platform") == QLatin1String("nautilus");
    if (device) {
        const QString label = r::text(*device, "label");
        const int index = m_deviceCombo->findText(label);
        // The box follows the engine only when it lists that label and shows another one; an
        // unknown label leaves it alone.
        if (!label.isEmpty() && label != m_deviceCombo->currentText() && index >= 0) {
            m_updating = true;
            m_deviceCombo->setCurrentIndex(index);
            m_updating = false;
        }
    }
    // The colour picker is rebuilt only when the kind of device changes, not at every refresh.
    if (nautilus != m_targetNautilus) {
        m_targetNautilus = nautilus;
        buildColorPicker();
    }
    return nautilus;
}

void BuilderView::fillTargetTiles(const Json& state, bool nautilus) {
    const bool selectMode = m_targetSelectToggle->isChecked();
    SlotTileMap& targets = m_selection->_targetSlots;
    targets.clear();
    // Every slot first gets a blank tile, so later steps find one for each valid slot. Placements
    // then replace the blanks; if two records name the same slot, the later one stays.
    for (int slot = 0; slot < kPages * kTilesPerPage; ++slot) {
        auto tile = std::make_shared<SlotTile>();
        tile->slot = slot;
        tile->selectMode = selectMode;
        tile->nautilus = nautilus;
        targets.insert(slot, tile);
    }
    for (const Json& record : r::optionalArray(state, "placements")) {
        SlotTilePtr tile = readPlacement(record);
        // A record for a slot outside the pages is skipped, since no tile could show it.
        if (tile->slot < 0 || tile->slot >= kPages * kTilesPerPage) continue;
        tile->nautilus = nautilus;
        tile->selectMode = selectMode;
        // The ticks live in the selection, not in the tiles, which is how they survive the
        // rebuilding.
        tile->isSelected = m_selection->_selectedTargets.contains(tile->slot);
        targets.insert(tile->slot, tile);
    }
}

void BuilderView::showTargetPlaces(const Json& preview) {
    SlotTileMap& targets = m_selection->_targetSlots;
    // The place in the words the status line and More info use ("INT-A 126"): bank, then number.
    const auto showPlace = [&targets](int slot, int kind, const QString& text) {
        const SlotTilePtr tile = targets.value(slot);
        const QString placedAt = text.trimmed();
        // Split at the last space, so a bank name may contain spaces itself. "INT-A 126" has its
        // gap at 5, giving bank "INT-A" and number 126.
        const qsizetype gap = placedAt.lastIndexOf(QLatin1Char(' '));
        bool numbered = false;
        const int number = gap > 0 ? placedAt.mid(gap + 1).toInt(&numbered) : -1;
        // Text without a bank or a number, or a slot without a sound, leaves the tile as it is.
        if (!tile || tile->name.isEmpty() || !numbered) return;
        tile->playsType = kind == 0 || kind == 1 ? kind : -1;
        tile->playsBankName = placedAt.left(gap);
        tile->playsPatch = number;
    };
    for (const Json& entry : r::optionalArray(preview, "slots")) {
        if (const SlotTilePtr tile = targets.value(builderInt(entry, "index", -1))) {
            tile->refused = SetListSizes::refusedAt(entry);
            // The reason and its kind are filled only for a refused slot and are emptied
            // otherwise.
            tile->refusedWhy = tile->refused ? r::stringOnly(entry, "refusedWhy") : QString();
            tile->refusedKind = tile->refused ? r::stringOnly(entry, "refusedKind") : QString();
        }
        showPlace(builderInt(entry, "index", -1), builderInt(entry, "kind", -1), r::stringOnly(entry, "placedAt"));
    }
    // Right after a placing, its new sounds name the places its answer gave, as the status line
    // did; a reading asked before that answer knows nothing of them and leaves them for the next.
    if (m_targetReadings <= m_placedAfter) return;
    // These go over the places from the preview, and only if the list they belong to is on show.
    if (m_placedList == m_targetList)
        for (auto placed = m_placedAt.cbegin(); placed != m_placedAt.cend(); ++placed)
            showPlace(placed.key(), m_placedKind, placed.value());
    // Used once: after this reading they are dropped, even when another list was on show, so later
    // readings rely on the preview alone.
    m_placedList.clear();
    m_placedAt.clear();
}

void BuilderView::keepOwnSounds(const Json& state, bool nautilus) {
    SlotTileMap& targets = m_selection->_targetSlots;
    // Two records are kept in step: the page's holds the details of each locked slot, the
    // selection's only the slot numbers.
    m_lockedSlots.clear();
    m_selection->_lockedSlots.clear();
    // The user's own sound holds its slot on the keyboard, whatever new sound a change left there
    // (the checks name that one); it comes from the set being added to.
    for (const engine::LockedSlot& locked : engine::IntoMySetList::parseLocked(state)) {
        m_lockedSlots.insert(locked.slot, locked);
        m_selection->_lockedSlots.insert(locked.slot);
        // A slot that has become locked loses its tick, so an action on the selected slots does
        // not include it.
        m_selection->_selectedTargets.remove(locked.slot);
        auto own = std::make_shared<SlotTile>();
        own->slot = locked.slot;
        // The tile always gets a name, because an empty one marks a slot without a sound, and
        // applyTargetState would treat it so.
        own->name = locked.name.trimmed().isEmpty() ? QStringLiteral("Your own sound") : locked.name.trimmed();
        own->donorName = m_addingTo;
        own->isOwn = true;
        own->nautilus = nautilus;
        targets.insert(locked.slot, own);
    }
}

QCoro::Task<> BuilderView::tryRefreshTargetAsync() {
    try {
        co_await refreshTargetAsync();
    } catch (const std::exception&) {
        // The grid keeps what it showed; the caller has already told the user what went wrong.
    }
}

QCoro::Task<> BuilderView::targetListChangedAsync() {
    // Returns when the page itself is refilling the box or when no list is chosen.
    if (m_updating || m_targetListCombo->currentIndex() < 0) co_return;
    QPointer<BuilderView> alive(this);
    // Read before the rename is awaited, so the user's choice holds even if the box changes during
    // the wait.
    const QString chosen = m_targetListCombo->currentText();
    // A name typed for the list shown so far goes to that list, before it changes.
    if (m_targetNameBox->isModified()) {
        co_await commitTargetNameAsync();
        if (!alive) co_return;
    }
    switchTargetList(chosen);
    showEqTag();
    // Cut slots outlive the change of list. The user is reminded of them only when the list now
    // shown is not the one they were cut from.
    if (!m_cutSlots.isEmpty() && m_cutFromList != m_targetList) {
        Q_EMIT status(SetListOutcomes::cutKept(int(m_cutSlots.size()), m_cutFromList));
    }
    try {
        co_await refreshTargetAsync();
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(builderFailure(failure));
    }
}

// ---- Previews and the user's own Set List ----------------------------------------------------------

void BuilderView::showPreview(std::unique_ptr<engine::SetListRenderSource> model, bool reloadOnClose, bool graphicEq) {
    // The model is handed over whatever happens, so it cannot be used after this line.
    QWidget* preview = KeyboardPreviewOpener::open(this, std::move(model));
    if (!preview) {
        Q_EMIT status(QStringLiteral("Keyboard Preview could not open in this window."));
        return;
    }
    if (reloadOnClose) {
        QPointer<BuilderView> alive(this);
        // The reload hangs on the preview being destroyed, not merely hidden. With the page as
        // context, the connection ends if the page goes first.
        connect(preview, &QObject::destroyed, this, [alive] {
            if (!alive) return;
            // The page is passed as a parameter rather than captured: parameters are copied into
            // the coroutine and last until it ends, while this lambda is a temporary that is gone
            // once the call returns.
            shell::detach(QStringLiteral("BuilderView.PreviewClosed"), [](QPointer<BuilderView> page) -> QCoro::Task<> {
                if (!page) co_return;
                try {
                    co_await page->reloadAsync();
                } catch (const std::exception& failure) {
                    if (page) Q_EMIT page->status(QStringLiteral("Set List: ") + builderFailure(failure));
                }
            }(alive));
        });
    }
    // The preview is known here only as a QWidget, so the method is called by its name through
    // Qt's meta-object system and must be invokable under exactly this name.
    if (graphicEq) QMetaObject::invokeMethod(preview, "showGraphicEq");
}

QCoro::Task<> BuilderView::noticeAsync(QString title, QString text) {
    // The status line gets the text even when no dialog can open. Title and text are taken by
    // value, so they stay valid while the dialog is awaited.
    Q_EMIT status(text);
    if (QWidget* owner = ownerWindow()) co_await shell::Dialog::informAsync(owner, title, text, QStringLiteral("OK"));
}

QString BuilderView::myListName() const {
    // When the user's own list is on show, the name given with it wins over the name from the last
    // reading, unless it is empty.
    if (m_myListId == m_targetList && !m_myListName.isEmpty()) return m_myListName;
    return m_targetListName;
}

QCoro::Task<> BuilderView::followIntoSetListAsync(QString setList, QString name, QString newList) {
    // Both comparisons must come before the members are overwritten below; afterwards they would
    // always be true or tell nothing of the change.
    const bool same = setList == m_myListId;
    const bool sameNew = newList == m_newListId;
    m_myListId = setList;
    m_myListName = name;
    // A new list is remembered only while no list of the user's own is set, so the two are not
    // both in force.
    m_newListId = setList.isEmpty() ? newList : QString();
    // Being told the same list again does not switch, so the page and chosen slot stay. Going from
    // own list "005" to none with new list "012" switches to "012"; hearing that same pair again
    // does not.
    if (!same && !setList.isEmpty()) {
        switchTargetList(setList);
    } else if (setList.isEmpty() && !newList.isEmpty() && (!same || !sameNew)) {
        // "A new empty Set List": the page shows the list that takes the sounds, never the user's own.
        switchTargetList(newList);
    }
    updateTargetHeader();
    // Any new way of building can renumber the target Set Lists: adding keeps them off the user's own.
    if (m_session && !m_selection->_targetTiles.empty()) co_await reloadAsync();
}

void BuilderView::forgetChosenSlots() {
    m_selection->forgetTarget();
}

}  // namespace plexa::views
