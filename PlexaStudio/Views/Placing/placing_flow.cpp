/*
 * Turns a selection of Programs or Combinations into placements in the set being built, and later
 * moves or removes single ones. Adding first asks a question, which differs between a set being
 * added to and a new set, then sends the answer with the free Set List slots to the engine,
 * reloads the pages and words the result from the reply. `m_picking` covers the question and
 * `m_placing` the engine's work; adding starts only while both are clear. Coroutines that use the
 * flow after a wait first check a QPointer to it. The functions at the end build texts and values
 * from their arguments alone.
 */
#include "Views/Placing/placing_flow.hpp"

#include "Shell/shell_messages.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/window_text.hpp"
#include "Engine/count_words.hpp"
#include "Engine/building_words.hpp"
#include "Engine/into_my_set_list.hpp"
#include "Engine/reply_reading.hpp"
#include "Views/Common/customer_notices.hpp"
#include "Views/Placing/destination_picker.hpp"
#include "Views/Common/flow_notice.hpp"
#include "Views/Import/import_flow.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>

namespace plexa::views {

namespace {

const QChar kQuote(u'"');

// Pads with zeros to three digits, as slots are shown: 7 becomes "007". A longer number is not
// cut.
QString placingThreeDigits(int number) {
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

// The exception text is read as UTF-8, so names with accents inside a message stay readable.
QString placingFailureText(const std::exception& failure) {
    return QString::fromUtf8(failure.what());
}

// Takes any row type that has these four members. The order of the rows is kept, and it matters:
// `placementObjects` hands out Set List slots and bank slots by position, and the engine's planned
// places are matched back the same way.
template <typename Row>
std::vector<PlacingFlow::PlacementItem> placingItemsOf(const std::vector<Row>& rows) {
    std::vector<PlacingFlow::PlacementItem> items;
    items.reserve(rows.size());
    for (const Row& row : rows) items.push_back({row.packageId, row.name, row.deviceBankId, row.slotIndex});
    return items;
}

}  // namespace

// The callbacks in `window` are optional. The calls in this code test a callback before using it,
// and the builder page it returns can still be null.
PlacingFlow::PlacingFlow(FlowHost& host, PlaceableSounds& programs, PlaceableSounds& combis, ImportFlow& import,
                         Window window, QObject* parent)
    : QObject(parent), m_host(host), m_programs(programs), m_combis(combis), m_import(import),
      m_window(std::move(window)) {
    setObjectName(QStringLiteral("PlacingFlow"));
}

// Gives "000" both when no builder callback is set and when there is no builder page yet.
QString PlacingFlow::targetSetList() const {
    BuilderPage* builder = m_window.builder ? m_window.builder() : nullptr;
    return builder ? builder->targetSetList() : QStringLiteral("000");
}

// The selection is read here, before any question opens, so a selection changed while the question
// is open does not change what gets placed.
void PlacingFlow::onAddPrograms() {
    shell::detach(QStringLiteral("MainWindow.AddPrograms"),
                placeObjectsAsync(QStringLiteral("Program"), placingItemsOf(m_programs.selectedPlaceablePrograms())));
}

void PlacingFlow::onAddCombis() {
    shell::detach(QStringLiteral("MainWindow.AddCombinations"),
                placeObjectsAsync(QStringLiteral("Combination"), placingItemsOf(m_combis.selectedPlaceableCombis())));
}

// The texts arrive as references but the coroutine takes them by value, so its copies outlive the
// caller's strings.
void PlacingFlow::onBankPlacementMenu(const QString& targetSetList, const QString& targetSlot, const QString& name,
                                      const QString& destination, const QString& noun) {
    shell::detach(QStringLiteral("MainWindow.BankPlacementMenu"),
                  showBankPlacementMenuAsync(targetSetList, targetSlot, name, destination, noun));
}

// ---- Placing ----------------------------------------------------------------------------------

QCoro::Task<> PlacingFlow::placeObjectsAsync(QString noun, std::vector<PlacementItem> items) {
    // A second Add during a question or a placing ends here without a word, as do an empty
    // selection and a stopped engine. The check for an empty list also matters further down, where
    // `items.front()` is used.
    if (m_placing || m_picking || items.empty() || !m_host.session()) co_return;
    QPointer<PlacingFlow> alive(this);
    // The mode is read once, so the question, the request's target and the status line all speak
    // of the same mode even if the window changes it meanwhile.
    const BuildMode mode = m_window.buildMode ? m_window.buildMode() : BuildMode{};
    const int count = static_cast<int>(items.size());

    // The question writes the Set List it settled on through the pointer to `addingTarget`. Both
    // variables live in this coroutine's frame, so the pointer stays valid while the question
    // waits.
    std::optional<DestinationChoice> choice;
    QString addingTarget;
    // Picking from the question's first request on: a second Add meanwhile asks nothing.
    if (mode.adding)
        choice = co_await whilePickingAsync(askAddingAsync(noun, items, &addingTarget));
    else
        choice = co_await whilePickingAsync(askNewSetAsync(noun, items, &addingTarget));
    // No choice means the user cancelled or was already told why nothing can be placed. No flag of
    // the placing is set yet, so there is nothing to undo.
    if (!alive || !choice) co_return;

    // From here to the reset further down, the early returns are only for a flow that has been
    // deleted. Any other return added in between would leave Add blocked and the busy display
    // showing.
    m_placing = true;
    m_programs.setPlacing(true);
    m_combis.setPlacing(true);
    m_host.showBusy(busyTitle(items), QStringLiteral("Placing into the set you are building."));

    std::optional<std::pair<QString, QString>> told;  // title, text of the information shown after
    QString toldStatus;                               // the status line beside it, when not its text
    std::vector<MovedPin> moved;                      // earlier sounds whose chosen slot this placing took away
    QString exportRefuses;                            // the export's refusal of sounds just placed, when it has one
    engine::Json conversion;                          // the steps the sounds just placed need on the NAUTILUS first
    QString placesMoved;                              // sounds placed before that this placing moved, with their places
    QString baseChanged;                              // the new base this placing brought, in the engine's words
    int bankOnlyPlaced = 0;
    std::optional<std::vector<PlannedPlace>> bankOnlyPlaces;  // where the export puts them, once it says
    const QString target = addingTarget;
    BuilderPage* builder = m_window.builder ? m_window.builder() : nullptr;
    // While adding to a set, the target counts as the user's own list only if it is the list the
    // mode names. For a new set the builder page decides.
    const bool intoMine = mode.adding ? ownTarget(mode, target) : builder && builder->intoMySetList();
    const QString myListName = mode.adding ? ownTargetName(mode, target, builder)
                                           : builder ? builder->myListName() : QString();
    try {
        engine::EngineSession* session = runningSession();
        const engine::EngineSession::OccupiedSlots occupied = co_await session->occupiedSetListSlotsAsync(target);
        if (!alive) co_return;
        const QList<int> freeSlots = engine::IntoMySetList::freeSlots(occupied.occupied, occupied.locked);
        // Set List slots are needed only when the box is ticked. It is all or nothing: with five
        // sounds and three free slots nothing is sent, and the text names both counts.
        if (choice->addToSetList && freeSlots.size() < count) {
            told.emplace(QStringLiteral("Nothing was added"),
                         intoMine ? engine::IntoMySetList::notEnoughEmpty(target, myListName,
                                                                           static_cast<int>(freeSlots.size()), count)
                                  : notEnoughFreeSlots(target, static_cast<int>(freeSlots.size()), count));
        } else {
            const engine::Json objects = placementObjects(items, *choice, freeSlots);
            // The request has its own try so that a refusal still reaches the reload below, which
            // the outer handler would skip. The reason is kept as text because C++ does not allow
            // `co_await` inside a catch handler.
            std::optional<QString> refusal;
            std::optional<std::vector<PlannedPlace>> places;
            try {
                // The tick box goes to the engine turned round: an unticked box asks for a placing
                // in banks only.
                const engine::Json reply = co_await session->placeObjectsAsync(items.front().packageId, noun, target,
                                                                               !choice->addToSetList, objects);
                places = plannedPlaces(reply);
                moved = movedPins(reply);
                conversion = reply.value("survey", engine::Json());
                placesMoved = shell::ShellMessages::placesMoved(reply);
                baseChanged = engine::baseChangedText(reply);
            } catch (const std::exception& failure) {
                refusal = placingFailureText(failure);
            }
            if (!alive) co_return;
            // The new tiles name the places this answer gave, the ones the status line says.
            BuilderPage* page = m_window.builder ? m_window.builder() : nullptr;
            // A placing in banks only fills no Set List slot, so there is no tile to mark. The
            // second argument is 1 for a Program and 0 for anything else.
            if (places && choice->addToSetList && page)
                page->showPlacedAt(target, noun == QLatin1String("Program") ? 1 : 0, placedTiles(objects, *places));
            // The pages are loaded again after a refusal as well, so they show what the engine
            // holds in either case.
            co_await reloadAfterChangeAsync();
            if (!alive) co_return;
            if (refusal) {
                // The dialog's heading says nothing was added: its text gives the reason alone.
                toldStatus = QStringLiteral("Nothing was added — ") + *refusal;
                m_host.setStatusText(toldStatus);
                told.emplace(QStringLiteral("Nothing was added"), *refusal);
            } else {
                const QString setName = mode.setName;
                QString status = placedStatus(*choice, items, target, intoMine, myListName, setName, places, true);
                // Sounds the NAUTILUS must convert first go to no bank yet: the status line says what they need.
                const QString needs = shell::ShellMessages::conversionStatus(conversion);
                // When all the sounds just placed need converting, the status is replaced, since
                // none has a bank to name. When only some do, the need is added after the normal
                // status: three listed of three placed replaces it, one of three adds to it.
                if (!needs.isEmpty() && shell::ShellMessages::sounds(conversion["sounds"]).size() == items.size())
                    status = QStringLiteral("Added ") + engine::CountWords::of(count, QStringLiteral("sound")) + QStringLiteral(" to ") + engine::BuildingWords::yourSet(setName) +
                             QStringLiteral(". ") + needs;
                else if (!needs.isEmpty())
                    status += QLatin1Char(' ') + needs;
                // The additions follow in a fixed order: other sounds that moved, chosen slots
                // that were lost, then the new base. Each brings its own leading space.
                if (!placesMoved.isEmpty()) status += QLatin1Char(' ') + placesMoved;
                for (const MovedPin& pin : moved) status += QLatin1Char(' ') + movedPinText(pin);
                if (!baseChanged.isEmpty()) status += QLatin1Char(' ') + baseChanged;
                m_host.setStatusText(status);
                // A sound the export would refuse is said now, while the placing can still be undone.
                QStringList refusals;
                // Equal reasons are said once: ten sounds refused for the same reason give one
                // paragraph, not ten.
                for (const PlannedPlace& place : places.value_or(std::vector<PlannedPlace>{}))
                    if (!place.refused.isEmpty() && !refusals.contains(place.refused)) refusals.append(place.refused);
                if (!refusals.isEmpty()) exportRefuses = refusals.join(QStringLiteral("\n\n"));
                // Remembered for the notice at the end, which is skipped while `bankOnlyPlaced` is
                // 0, as it stays when the box was ticked.
                if (!choice->addToSetList) {
                    bankOnlyPlaced = count;
                    bankOnlyPlaces = places;
                }
                Q_EMIT setChanged();
            }
        }
    } catch (const std::exception& failure) {
        if (!alive) co_return;
        told.emplace(QStringLiteral("Nothing was added"), placingFailureText(failure));
    }
    if (!alive) co_return;
    // The flags must be cleared before the dialogs below. `tellMovedPinsAsync` can lead to
    // `changeDestinationAsync`, which returns at once while `m_placing` is set, so "Choose again…"
    // would do nothing.
    m_host.hideBusy();
    m_placing = false;
    m_programs.setPlacing(false);
    m_combis.setPlacing(false);

    QWidget* owner = m_host.dialogOwner();
    // `conversion` is an object only if the reply held a survey. `conversionTold` keeps the steps
    // from being shown a second time to a user who has already agreed to them in the question.
    if (!told && conversion.is_object() && !choice->conversionTold) {
        co_await shell::Dialog::informAsync(owner, engine::reply::text(conversion, "title"),
                                            shell::ShellMessages::conversionBody(conversion), QStringLiteral("OK"));
        if (!alive) co_return;
    }
    if (!exportRefuses.isEmpty()) {
        co_await shell::Dialog::informAsync(owner, QStringLiteral("The export cannot take this sound"), exportRefuses,
                                            QStringLiteral("OK"));
        if (!alive) co_return;
    }
    // After a failure this is the last dialog. `told` carries the reason alone, while
    // `toldStatus`, when set, is the longer line for the status bar, where no heading stands above
    // it.
    if (told) {
        m_host.setStatusText(toldStatus.isEmpty() ? told->second : toldStatus);
        co_await shell::Dialog::informAsync(owner, told->first, told->second, QStringLiteral("OK"));
        co_return;
    }
    // A chosen slot the new base took away is asked about below, in words that name the new base.
    if (!baseChanged.isEmpty() && moved.empty()) {
        co_await shell::Dialog::informAsync(owner, baseChangedTitle(), baseChanged, QStringLiteral("OK"));
        if (!alive) co_return;
    }
    if (!moved.empty()) {
        co_await tellMovedPinsAsync(std::move(moved));
        if (!alive) co_return;
    }
    // Past this point there is only the notice about sounds that went into banks and not into the
    // Set List.
    if (bankOnlyPlaced < 1) co_return;
    // The number in the notice comes from the builder page, so that page is initialized before it
    // is asked.
    if (m_window.initializeBuilderOnce) co_await m_window.initializeBuilderOnce();
    if (!alive) co_return;
    // The page is fetched again after the waits instead of keeping the earlier pointer. The same
    // is done below once the dialog has closed.
    builder = m_window.builder ? m_window.builder() : nullptr;
    const int listed = builder ? builder->bankOnlyCount() : 0;
    QLabel* body = shell::wrappingText(bankOnlyText(noun, items, target, *choice, listed, bankOnlyPlaces), QStringLiteral("BankOnlyNotice"));
    body->setMaximumWidth(520);
    const bool showList = co_await shell::Dialog::showAsync(owner, bankOnlyTitle(noun, count), body,
                                                          QStringLiteral("Show the list"), QStringLiteral("OK"), false);
    if (!alive || !showList) co_return;
    builder = m_window.builder ? m_window.builder() : nullptr;
    if (!builder) co_return;
    // The placing has already succeeded here, so a list that fails to open only changes the status
    // line.
    try {
        co_await builder->showBankOnlyAsync(m_host.dialogOwner());
    } catch (const std::exception& failure) {
        if (alive) m_host.setStatusText(placingFailureText(failure));
    }
}

// Holds `m_picking` for as long as the question runs and passes its answer on. The flag is cleared
// on the throwing path too, because one left set would block every later Add and change of
// destination. It is touched only while the flow still exists.
QCoro::Task<std::optional<PlacingFlow::DestinationChoice>> PlacingFlow::whilePickingAsync(
    QCoro::Task<std::optional<DestinationChoice>> question) {
    QPointer<PlacingFlow> alive(this);
    m_picking = true;
    std::optional<DestinationChoice> choice;
    try {
        choice = co_await std::move(question);
    } catch (...) {
        if (alive) m_picking = false;
        throw;
    }
    if (alive) m_picking = false;
    co_return choice;
}

// Reads the text as a decimal number with spaces around it allowed, so " 012 " gives 12. Empty
// text or letters throw, and the callers turn that into their notice.
int PlacingFlow::slotNumber(const QString& text) {
    bool number = false;
    const int slot = text.trimmed().toInt(&number);
    if (!number) throw std::runtime_error("'" + text.toStdString() + "' is not a slot number.");
    return slot;
}

// Throws instead of returning null, so that an engine that stopped while a dialog was open ends in
// the callers' handlers like any other failure.
engine::EngineSession* PlacingFlow::runningSession() const {
    engine::EngineSession* session = m_host.session();
    if (!session) throw std::runtime_error("The engine is not running.");
    return session;
}

// Loads the three pages one after the other and stops once the flow is gone. An exception from one
// load leaves the later ones out and goes to the caller.
QCoro::Task<> PlacingFlow::reloadAfterChangeAsync() {
    QPointer<PlacingFlow> alive(this);
    if (BuilderPage* builder = m_window.builder ? m_window.builder() : nullptr) co_await builder->reloadAsync();
    if (!alive) co_return;
    co_await m_programs.loadAsync();
    if (!alive) co_return;
    co_await m_combis.loadAsync();
}

// ---- The adding question ----------------------------------------------------------------------

bool PlacingFlow::ownTarget(const BuildMode& mode, const QString& target) {
    // Both parts are needed. With a mode that adds into list "004", a target of "004" is the
    // user's own list, while "007" is worded as an ordinary Set List.
    return mode.intoMine() && target == mode.intoSetList;
}

QString PlacingFlow::ownTargetName(const BuildMode& mode, const QString& target, BuilderPage* builder) {
    // The mode's name fits only the list the mode names. For another target the builder page's
    // name is used, or an empty one without a page.
    if (ownTarget(mode, target)) return mode.intoSetListName;
    return builder ? builder->myListName() : QString();
}

// Settles the list in steps: the list the mode names, else the builder page's list if the engine
// knows it, else the first list the engine reports. With "000" on the page and lists 003 and 004
// in the engine the answer is "003". Without a session, or when the reply fails or holds no usable
// list, the page's choice is returned unchanged.
QCoro::Task<QString> PlacingFlow::setListTargetAsync() {
    // The list chosen on the Start page gets the sounds, whichever list the Set Lists page shows.
    const BuildMode mode = m_window.buildMode ? m_window.buildMode() : BuildMode{};
    if (mode.intoMine()) co_return mode.intoSetList;
    QString target = targetSetList();
    engine::EngineSession* session = m_host.session();
    if (!session) co_return target;
    QPointer<PlacingFlow> alive(this);
    QStringList numbers;
    try {
        const engine::Json reply = co_await session->client().callAsync(QStringLiteral("plexa.setlists"));
        for (const engine::Json& list : engine::reply::optionalArray(reply, "setLists")) {
            bool ok = false;
            // The index is brought to three digits because it is compared as text with the page's
            // list: "4" has to become "004" to match. An index that is not a number is left out.
            const int number = engine::reply::text(list, "index").trimmed().toInt(&ok);
            if (ok) numbers.append(QString::number(number).rightJustified(3, QLatin1Char('0')));
        }
    } catch (const std::exception&) {
        // The page's own choice stands; the placing says what went wrong if anything does.
    }
    if (!alive) co_return target;
    if (!numbers.isEmpty() && !numbers.contains(target)) target = numbers.front();
    co_return target;
}

// Asks only whether to add and whether to tick the box. The choice returned has no bank, which
// `placementObjects` sends as a null `pinSlot` and `placedStatus` words as the set itself.
QCoro::Task<std::optional<PlacingFlow::DestinationChoice>> PlacingFlow::askSetAddingAsync(QString noun, int count,
                                                                                           QString target,
                                                                                           QStringList fullBanks) {
    const BuildMode mode = m_window.buildMode ? m_window.buildMode() : BuildMode{};
    BuilderPage* builder = m_window.builder ? m_window.builder() : nullptr;
    const QString tickText = alsoAddTick(count, target, ownTarget(mode, target), ownTargetName(mode, target, builder));
    QCheckBox* tick = nullptr;
    QWidget* body = setAddingBody(noun, count, mode.setName, tickText, &tick, fullBanks);
    // The tick box belongs to the dialog's body, so it is watched through a QPointer while the
    // dialog runs. If it is gone, the answer counts as unticked.
    QPointer<QCheckBox> tickAlive(tick);
    std::unique_ptr<QDialog> dialog(shell::Dialog::create(m_host.dialogOwner(), setAddingTitle(noun, count), body,
                                                        QStringLiteral("Add"), std::nullopt, QStringLiteral("Cancel"),
                                                        1));
    const int result = co_await shell::DialogService::instance().run(*dialog);
    if (result != shell::Dialog::Primary) co_return std::nullopt;
    DestinationChoice choice;
    choice.addToSetList = tickAlive && tickAlive->isChecked();
    co_return choice;
}

// Settles the target list, asks the engine which sounds would leave a full bank, and then shows
// the question with those lines. `target` points into the caller's frame and is filled before the
// question opens.
QCoro::Task<std::optional<PlacingFlow::DestinationChoice>> PlacingFlow::askAddingAsync(QString noun,
                                                                                       std::vector<PlacementItem> items,
                                                                                       QString* target) {
    QPointer<PlacingFlow> alive(this);
    const BuildMode mode = m_window.buildMode ? m_window.buildMode() : BuildMode{};
    *target = co_await setListTargetAsync();
    if (!alive) co_return std::nullopt;
    // Where the sounds whose own bank is full would go, said before the user agrees.
    QStringList fullBanks;
    engine::EngineSession* session = m_host.session();
    // The places are asked for only when the session is adding to a set. Otherwise the question
    // appears without lines about full banks.
    if (session && !session->addingTo.isEmpty()) {
        engine::Json objects = engine::Json::array();
        for (const PlacementItem& item : items)
            objects.push_back(engine::Json::object({{"deviceBankId", item.deviceBankId}, {"slot", item.slotIndex}}));
        try {
            const engine::Json reply =
                co_await session->addingPlacesAsync(items.front().packageId, noun, *target, std::move(objects));
            if (!alive) co_return std::nullopt;
            fullBanks = fullBankLines(reply, mode.setName);
        } catch (const std::exception&) {
            // The question keeps its general words; the placing says what went wrong if anything does.
        }
        // Repeated after the handler because the request may also have failed while the flow was
        // being deleted, and that way skips the check inside the try.
        if (!alive) co_return std::nullopt;
    }
    co_return co_await askSetAddingAsync(noun, static_cast<int>(items.size()), *target, fullBanks);
}

// For a new set the user picks the bank. The list offered beside the tick box is also handed back
// through `target`, so the list the user reads there is the one the placing uses.
QCoro::Task<std::optional<PlacingFlow::DestinationChoice>> PlacingFlow::askNewSetAsync(QString noun,
                                                                                     std::vector<PlacementItem> items,
                                                                                     QString* target) {
    QPointer<PlacingFlow> alive(this);
    const int count = static_cast<int>(items.size());
    std::vector<engine::EngineSession::ObjectRef> objects;
    for (const PlacementItem& item : items) objects.push_back({item.packageId, item.deviceBankId, item.slotIndex});
    const QString offered = co_await setListTargetAsync();
    if (!alive) co_return std::nullopt;
    *target = offered;
    co_return co_await pickDestinationOfferingAsync(noun, count, std::move(objects), offered, std::nullopt);
}

// ---- The destination picker -------------------------------------------------------------------

QCoro::Task<std::optional<PlacingFlow::DestinationChoice>> PlacingFlow::pickDestinationAsync(
    QString noun, int count, std::optional<std::vector<engine::EngineSession::ObjectRef>> objects,
    bool offerSetList, std::optional<engine::EngineSession::PlacedRef> moving) {
    // Without an offered list the picker has no tick box, so the choice comes back with
    // `addToSetList` false. The list offered here is the one the builder page gives, not the
    // result of `setListTargetAsync`.
    return pickDestinationOfferingAsync(noun, count, std::move(objects),
                                        offerSetList ? std::optional<QString>(targetSetList()) : std::nullopt,
                                        std::move(moving));
}

// Goes through the reasons for offering no bank before it builds the picker: the request failed,
// the export refuses the sounds, all of them need converting first, there are no banks, or none
// accepts. An empty result means that the user cancelled or has been told, so callers just stop.
QCoro::Task<std::optional<PlacingFlow::DestinationChoice>> PlacingFlow::pickDestinationOfferingAsync(
    QString noun, int count, std::optional<std::vector<engine::EngineSession::ObjectRef>> objects,
    std::optional<QString> offered, std::optional<engine::EngineSession::PlacedRef> moving) {
    engine::EngineSession* session = m_host.session();
    if (!session) co_return std::nullopt;
    QPointer<PlacingFlow> alive(this);
    const QString cannotTitle = QStringLiteral("This ") + noun + QStringLiteral(" cannot be placed");

    engine::TargetBanks banks;
    std::optional<QString> failed;
    bool failedNeedsASet = false;
    try {
        banks = co_await session->targetBanksAsync(noun, objects.value_or(std::vector<engine::EngineSession::ObjectRef>{}),
                                                   std::move(moving));
    } catch (const std::exception& failure) {
        failed = placingFailureText(failure);
        // Has to be asked inside the handler, because `std::current_exception()` is null outside
        // it. The dialog has to wait until after the handler, since `co_await` is not allowed
        // there.
        failedNeedsASet = engine::ImportSetWords::needsASet(std::current_exception());
    }
    if (!alive) co_return std::nullopt;
    if (failed) {
        m_host.setStatusText(*failed);
        co_await m_import.sayOrOfferImportAsync(m_host.dialogOwner(), cannotTitle, *failed, QStringLiteral("Close"),
                                                failedNeedsASet);
        co_return std::nullopt;
    }
    // Sounds the export would refuse here are offered no place: the picker says why instead.
    const bool anyAccepts = std::any_of(banks.banks.begin(), banks.banks.end(),
                                        [](const engine::BankChoice& bank) { return bank.accepts; });
    // Refusals end the question only when no bank accepts. With one accepting bank the picker
    // still opens.
    if (!banks.refusals.isEmpty() && !anyAccepts) {
        const QString why = banks.refusals.join(QStringLiteral("\n\n"));
        m_host.setStatusText(QStringLiteral("Nothing was added — ") + why);
        co_await shell::Dialog::informAsync(m_host.dialogOwner(), cannotTitle, why, QStringLiteral("Close"));
        co_return std::nullopt;
    }
    // Sounds on their DUDERU set's own samples have no bank of the new set until the NAUTILUS has
    // converted that set: the steps, and no bank to choose.
    if (!banks.conversionSounds.isEmpty() && banks.conversionSounds.size() >= count) {
        // Reached only when the conversion concerns all the sounds: three listed of three placed
        // stops here, while two of three go on to the picker.
        QStringList names;
        for (const QString& name : banks.conversionSounds) names.append(QLatin1Char('\'') + name + QLatin1Char('\''));
        // What "Add" leads to is said last, beside the button.
        QString body = names.join(QStringLiteral(", ")) + QStringLiteral("\n\n") + banks.conversionSteps;
        if (!banks.conversionAdding.isEmpty()) body += QStringLiteral("\n\n") + banks.conversionAdding;
        const bool add = co_await shell::Dialog::confirmAsync(m_host.dialogOwner(), banks.conversionTitle, body,
                                                              QStringLiteral("Add"), QStringLiteral("Cancel"), false);
        if (!alive || !add) co_return std::nullopt;
        DestinationChoice choice;
        // This dialog has no tick box, so a Set List that was offered is taken as wanted. The bank
        // stays empty, since there is none to choose yet.
        choice.addToSetList = offered.has_value();
        choice.conversionTold = true;
        co_return choice;
    }
    if (banks.banks.empty()) {
        // Without a note from the engine the general words are used. With one, the note is also
        // the status line, and the dialog may offer an import if the banks call for a set.
        if (banks.baseNote.isEmpty()) {
            co_await showNoticeAsync(m_host, CustomerNotices::cannotBePlaced(noun), CustomerNotices::noBankCanHold(noun));
        } else {
            m_host.setStatusText(banks.baseNote);
            co_await m_import.sayOrOfferImportAsync(m_host.dialogOwner(), cannotTitle, banks.baseNote,
                                                    QStringLiteral("Close"), engine::ImportSetWords::needsASet(banks));
        }
        co_return std::nullopt;
    }

    // The picker lives in this frame and not inside a dialog, so its selected bank, slot and tick
    // box last through the rounds of the loop below.
    DestinationPicker picker(banks, noun, count, offered);
    if (!picker.hasChoice()) {
        co_await shell::Dialog::informAsync(m_host.dialogOwner(), cannotTitle,
                                          QStringLiteral("No bank of your new set can take it."),
                                          QStringLiteral("Close"));
        co_return std::nullopt;
    }

    // Each round puts the same view into a new dialog. "Pick another slot" in either check
    // continues the loop, and the user finds the earlier selection again.
    while (true) {
        QPointer<QWidget> view(picker.view());
        std::unique_ptr<QDialog> dialog(shell::Dialog::create(m_host.dialogOwner(), pickerTitle(noun, count), view,
                                                            QStringLiteral("Place here"), std::nullopt,
                                                            QStringLiteral("Cancel"), 1, nullptr, nullptr, 960));
        const int result = co_await shell::DialogService::instance().run(*dialog);
        // The picker keeps its view (and the user's choices) for another round.
        if (view) view->setParent(nullptr);
        // Must come after the view has been taken out: a QWidget deletes its children, so the view
        // would go with the dialog.
        dialog.reset();
        if (!alive || !view) co_return std::nullopt;
        const std::optional<engine::BankChoice> bank = picker.bank();
        const std::optional<engine::SlotChoice> slot = picker.slot();
        // Only "Place here" with both a bank and a slot counts as an answer. Anything else is a
        // cancel.
        if (result != shell::Dialog::Primary || !bank || !slot) co_return std::nullopt;

        // The whole run of slots is checked, not just the selected one: three sounds from slot 10
        // look at 10, 11 and 12.
        const QStringList lines = replacedLines(*bank, slot->slot, count);
        if (!lines.isEmpty()) {
            const bool replace = co_await shell::Dialog::confirmAsync(
                m_host.dialogOwner(), replaceTitle(static_cast<int>(lines.size())), replaceText(bank->heading(), lines),
                QStringLiteral("Replace"), QStringLiteral("Pick another slot"), false);
            if (!alive) co_return std::nullopt;
            if (!replace) continue;
        }
        // In a bank that ends at 128, three sounds from slot 125 just fit, as 125 + 3 is 128. From
        // 126 the sum is 129 and the question is asked. An end of 0 tells nothing about the room,
        // so no question follows.
        const int end = bankEnd(*bank);
        if (end > 0 && slot->slot + count > end) {
            const bool anyway = co_await shell::Dialog::confirmAsync(
                m_host.dialogOwner(), QStringLiteral("Not enough room in this bank"),
                CustomerNotices::pastBankEndText(bank->heading(), slot->slot, count, end,
                                                 engine::BuildingWords::yourSet(session->addingTo)),
                QStringLiteral("Place anyway"), QStringLiteral("Pick another slot"), false);
            if (!alive) co_return std::nullopt;
            if (!anyway) continue;
        }
        DestinationChoice choice;
        // Slots chosen from the first one on would not be the sounds' own numbers.
        if (!picker.keepsOwnNumbers() || count == 1) {
            // For several sounds that keep their own numbers these fields stay unset. The empty
            // bank then goes to the engine as "no chosen slot" for each of them.
            choice.bank = bank->label;
            choice.bankHeading = bank->heading();
            choice.firstSlot = slot->slot;
        }
        // The box is null when no list was offered, which counts as unticked.
        QCheckBox* box = picker.alsoAddBox();
        choice.addToSetList = box && box->isChecked();
        co_return choice;
    }
}

// ---- Bank placements --------------------------------------------------------------------------

QCoro::Task<> PlacingFlow::showBankPlacementMenuAsync(QString targetSetList, QString targetSlot, QString name,
                                                      QString destination, QString noun) {
    QPointer<PlacingFlow> alive(this);
    // The destination text is explained in the body and the sound's name is the title. The three
    // buttons lead to a change, a removal or nothing.
    QLabel* text = shell::wrappingText(bankPlacementText(destination), QStringLiteral("BankPlacementText"));
    text->setMaximumWidth(420);
    std::unique_ptr<QDialog> dialog(shell::Dialog::create(m_host.dialogOwner(), name, text,
                                                        QStringLiteral("Change destination…"),
                                                        QStringLiteral("Remove from the set"), QStringLiteral("Close"),
                                                        0));
    const int result = co_await shell::DialogService::instance().run(*dialog);
    // The menu is closed before the next step, so the picker or the confirmation does not open on
    // top of it.
    dialog.reset();
    if (!alive) co_return;
    if (result == shell::Dialog::Primary) co_await changeDestinationAsync(targetSetList, targetSlot, name, noun);
    else if (result == shell::Dialog::Third) co_await removeBankPlacementAsync(targetSetList, targetSlot, name);
}

// Moves one placed sound, which is identified by its Set List, its slot there and `targetBank`.
// The slot text is read before the picker opens, so an unreadable one is reported without asking
// the user anything first.
QCoro::Task<> PlacingFlow::changeDestinationAsync(QString targetSetList, QString targetSlot, QString name,
                                                  QString noun, QString targetBank) {
    if (m_placing || m_picking || !m_host.session()) co_return;
    QPointer<PlacingFlow> alive(this);
    std::optional<QString> failed;
    int slot = 0;
    try {
        slot = slotNumber(targetSlot);
    } catch (const std::exception& failure) {
        failed = placingFailureText(failure);
    }
    // Shown here and not in the handler, because a catch handler cannot wait for a dialog. The
    // failure of the move itself is handled the same way at the end.
    if (failed) {
        co_await showNoticeAsync(m_host, QStringLiteral("The destination was not changed"), *failed);
        co_return;
    }
    // The picker is asked about the sound being moved, so that it offers only the places the export
    // keeps for it (its own number in a bank it is carried into whole), its own chosen slot free.
    const std::optional<DestinationChoice> choice = co_await whilePickingAsync(pickDestinationAsync(
        noun, 1, std::nullopt, false, engine::EngineSession::PlacedRef{targetSetList, slot, targetBank}));
    if (!alive || !choice) co_return;

    try {
        // Fetched anew after the picker has closed, as the engine may have stopped while it was
        // open.
        engine::EngineSession* session = runningSession();
        co_await session->pinSlotAsync(targetSetList, slot, choice->bank, choice->firstSlot, targetBank);
        if (!alive) co_return;
        // The pages are reloaded before the status line is set, so the new place is already on
        // them when the line names it.
        co_await reloadAfterChangeAsync();
        if (!alive) co_return;
        m_host.setStatusText(QStringLiteral("'") + name + QStringLiteral("' now goes to ") + choice->bankHeading +
                             QLatin1Char(' ') + placingThreeDigits(choice->firstSlot) + QLatin1Char('.'));
        Q_EMIT setChanged();
    } catch (const std::exception& failure) {
        failed = placingFailureText(failure);
    }
    if (alive && failed) co_await showNoticeAsync(m_host, QStringLiteral("The destination was not changed"), *failed);
}

QString PlacingFlow::baseChangedTitle() { return QStringLiteral("Your new set is built on another set now"); }

// Reads the chosen slots that a placing took away. A reply that is not an object, or has no such
// list, gives an empty result, and entries that are not objects are skipped, so an odd reply
// cannot turn a placing that worked into a failure here.
std::vector<PlacingFlow::MovedPin> PlacingFlow::movedPins(const engine::Json& reply) {
    std::vector<MovedPin> pins;
    const engine::Json list = reply.is_object() ? reply.value("pinsMoved", engine::Json()) : engine::Json();
    if (!list.is_array()) return pins;
    for (const engine::Json& entry : list) {
        if (!entry.is_object()) continue;
        MovedPin pin;
        pin.name = engine::reply::text(entry, "name");
        pin.noun = engine::reply::text(entry, "type");
        pin.chosen = engine::reply::text(entry, "chosen");
        pin.chosenBank = engine::reply::text(entry, "chosenBank");
        pin.place = engine::reply::text(entry, "place");
        pin.base = engine::reply::text(entry, "base");
        pin.bankGone = entry.value("bankGone", false);
        pin.targetSetList = engine::reply::text(entry, "targetSetList");
        // Only a whole number is taken. For anything else `targetSlot` keeps its initial value.
        if (entry.value("targetSlot", engine::Json()).is_number_integer()) pin.targetSlot = entry["targetSlot"].get<int>();
        pin.targetBank = engine::reply::text(entry, "targetBank");
        // An entry without a type is treated as a Program, and one without a target bank as placed
        // in "SETLIST". `changeDestinationAsync` is given both values if the user chooses again.
        if (pin.noun.isEmpty()) pin.noun = QStringLiteral("Program");
        if (pin.targetBank.isEmpty()) pin.targetBank = QStringLiteral("SETLIST");
        pins.push_back(std::move(pin));
    }
    return pins;
}

QString PlacingFlow::movedPinText(const MovedPin& pin) {
    QString text = QStringLiteral("'") + pin.name + QStringLiteral("' was to go to ") +
                   engine::BankChoice::placeHeading(pin.chosen);
    // The sentence about a new base needs the base's name. If the bank is gone but no base is
    // named, the general sentence is used instead.
    if (pin.bankGone && !pin.base.isEmpty())
        text += QStringLiteral(", but your new set is now built on ") + pin.base + QStringLiteral(", which has no ") +
                (pin.chosenBank.isEmpty() ? QStringLiteral("such bank") : pin.chosenBank) + QStringLiteral(". ");
    else
        text += QStringLiteral(", but the export cannot keep it there now. ");
    // An empty place means the engine has not settled it, so the text says that instead of naming
    // a place.
    if (pin.place.isEmpty()) return text + QStringLiteral("Where it goes is not decided yet.");
    return text + QStringLiteral("The export puts it at ") + engine::BankChoice::placeHeading(pin.place) + QLatin1Char('.');
}

// Asks about the lost slots one at a time, and each "Choose again…" runs the whole change of
// destination before the next question. With `sayInStatus` the sentences are added after the
// present status text; the status written by `placeObjectsAsync` already contains them.
QCoro::Task<> PlacingFlow::tellMovedPinsAsync(std::vector<MovedPin> pins, bool sayInStatus) {
    QPointer<PlacingFlow> alive(this);
    if (sayInStatus) {
        QString status = m_host.statusText();
        for (const MovedPin& pin : pins) status += (status.isEmpty() ? QString() : QStringLiteral(" ")) + movedPinText(pin);
        m_host.setStatusText(status);
    }
    // The list was taken by value, so the reloads that a new choice causes do not disturb the
    // loop.
    for (const MovedPin& pin : pins) {
        const bool again = co_await shell::Dialog::confirmAsync(
            m_host.dialogOwner(), QStringLiteral("The slot you chose for '") + pin.name + QStringLiteral("' is gone"),
            movedPinText(pin) + QStringLiteral("\n\nChoose another slot for it, or leave it where the export puts it."),
            QStringLiteral("Choose again…"), QStringLiteral("Leave it there"), true);
        if (!alive) co_return;
        if (!again) continue;
        // The slot goes through text because `changeDestinationAsync` also serves the menu, which
        // holds it as text. `slotNumber` turns it back.
        co_await changeDestinationAsync(pin.targetSetList, QString::number(pin.targetSlot), pin.name, pin.noun,
                                        pin.targetBank);
        if (!alive) co_return;
    }
}

// Asks first and removes afterwards. The slot text and the session are checked only after the
// confirmation, inside the try, so a bad number and a stopped engine end in the same notice as a
// refused removal.
QCoro::Task<> PlacingFlow::removeBankPlacementAsync(QString targetSetList, QString targetSlot, QString name) {
    if (m_placing || !m_host.session()) co_return;
    QPointer<PlacingFlow> alive(this);
    const bool remove = co_await shell::Dialog::confirmAsync(
        m_host.dialogOwner(), QStringLiteral("Remove this sound?"),
        QStringLiteral("'") + name + QStringLiteral("' will no longer be included in the exported set. You can undo this."),
        QStringLiteral("Remove"), QStringLiteral("Keep it"), false);
    if (!alive || !remove) co_return;
    std::optional<QString> failed;
    try {
        const int slot = slotNumber(targetSlot);
        engine::EngineSession* session = runningSession();
        co_await session->clearBankPlacementAsync(targetSetList, slot);
        if (!alive) co_return;
        co_await reloadAfterChangeAsync();
        if (!alive) co_return;
        m_host.setStatusText(QStringLiteral("Removed '") + name + QStringLiteral("'. Undo restores it."));
        Q_EMIT setChanged();
    } catch (const std::exception& failure) {
        failed = placingFailureText(failure);
    }
    if (alive && failed) co_await showNoticeAsync(m_host, QStringLiteral("The sound was not taken out"), *failed);
}

// ---- Words ------------------------------------------------------------------------------------

QString PlacingFlow::pickerTitle(const QString& noun, int count) {
    // A count of 0 or 1 gets the singular wording.
    if (count <= 1) return QStringLiteral("Where should this ") + noun + QStringLiteral(" go?");
    return QStringLiteral("Where should these %1 ").arg(count) + noun + QStringLiteral("s go?");
}

QString PlacingFlow::setAddingTitle(const QString& noun, int count) {
    if (count == 1) return QStringLiteral("Add this ") + noun + QStringLiteral(" to your set?");
    return QStringLiteral("Add these %1 sounds to your set?").arg(count);
}

QString PlacingFlow::setAddingText(const QString& noun, int count, const QString& setName) {
    return (count == 1 ? QStringLiteral("The ") : QStringLiteral("Each ")) + noun +
           QStringLiteral(" goes into a free (Init) slot of your set ") + setName +
           QStringLiteral(": at its own bank and number when that one is free, else the first free slot of its bank, "
                          "and when its bank is full the first free slot of another bank. None of your sounds is "
                          "replaced. Once added, the window and the export say where each one went, and which bank "
                          "was full when one went to another.");
}

QString PlacingFlow::alsoAddTick(int count, const QString& targetSetList, bool intoMine, const QString& myListName) {
    // The user's own list is called by its name, any other by its number.
    if (intoMine) return engine::IntoMySetList::alsoAddTo(count, targetSetList, myListName);
    return QStringLiteral("Also add ") + (count == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
           QStringLiteral(" to Set List ") + targetSetList;
}

// Groups the sounds by the full bank they leave and makes one line for each bank. If Warm Pad and
// Tine EP leave the same bank for X and Y, the line ends "Warm Pad goes to X and Tine EP to Y.".
QStringList PlacingFlow::fullBankLines(const engine::Json& reply, const QString& setName) {
    // The sounds by the full bank they leave, the banks in the order their first sound comes.
    QStringList banks;
    // A QMap sorts by key, so the order in which the banks first came up is kept apart in `banks`.
    QMap<QString, QStringList> goes;
    const engine::Json places = reply.is_object() ? reply.value("placedAt", engine::Json()) : engine::Json();
    if (!places.is_array()) return {};
    for (const engine::Json& entry : places) {
        if (!entry.is_object()) continue;
        const QString full = engine::reply::text(entry, "ownBankFull");
        const QString place = engine::reply::text(entry, "place");
        // A sound that stays in its own bank has no full bank to name, and without a place there
        // is nothing to tell. Both kinds are passed over.
        if (full.isEmpty() || place.isEmpty()) continue;
        if (!banks.contains(full)) banks.append(full);
        // The verb belongs only to the first sound of a bank, so the list is tested before the new
        // text is appended.
        QStringList& sounds = goes[full];
        const QString name = engine::reply::text(entry, "name");
        sounds.append((name.isEmpty() ? QStringLiteral("a sound") : name) +
                      (sounds.isEmpty() ? QStringLiteral(" goes to ") : QStringLiteral(" to ")) +
                      engine::BankChoice::placeHeading(place));
    }
    QStringList lines;
    for (const QString& bank : banks) {
        QStringList sounds = goes[bank];
        // `takeLast` needs a list that is not empty. That holds because a bank enters `banks` in
        // the same pass that gives it its first sound.
        const QString last = sounds.takeLast();
        const QString said = sounds.isEmpty() ? last : sounds.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
        lines.append(engine::BankChoice::nameHeading(bank) + QStringLiteral(" is full in ") + setName + QStringLiteral(": ") + said + QLatin1Char('.'));
    }
    return lines;
}

// Returns a widget without a parent, which the caller hands to a dialog. The tick box is given
// back through `tick`, which may be null when the caller does not need it.
QWidget* PlacingFlow::setAddingBody(const QString& noun, int count, const QString& setName, const QString& tickText,
                                    QCheckBox** tick, const QStringList& fullBanks) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("SetAddingQuestion"));
    body->setMaximumWidth(520);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(shell::wrappingText(setAddingText(noun, count, setName), QStringLiteral("SetAddingText")));
    if (!fullBanks.isEmpty())
        stack->addWidget(shell::wrappingText(fullBanks.join(QLatin1Char('\n')), QStringLiteral("SetAddingFullBanks")));
    auto* box = new QCheckBox(tickText, body);
    box->setObjectName(QStringLiteral("SetAddingAlsoAdd"));
    stack->addWidget(box);
    stack->addWidget(shell::wrappingText(DestinationPicker::bankOnlyTickNote(count), QStringLiteral("SetAddingTickNote"), 12,
                                       400, 0.75));
    if (tick) *tick = box;
    return body;
}

// Builds one object for each sound. Two sounds with free Set List slots 5 and 9 and a chosen bank
// slot 10 get `targetSlot` 5 and 9 and `pinSlot` 10 and 11.
engine::Json PlacingFlow::placementObjects(const std::vector<PlacementItem>& items, const DestinationChoice& choice,
                                           QList<int> freeSlots) {
    std::deque<int> queue(freeSlots.begin(), freeSlots.end());
    engine::Json objects = engine::Json::array();
    int position = 0;
    for (const PlacementItem& item : items) {
        engine::Json object = engine::Json::object();
        object["deviceBankId"] = item.deviceBankId;
        object["slot"] = item.slotIndex;
        int target = 0;
        // When the free slots run out the target is 0. In `placeObjectsAsync` that can happen only
        // to a placing in banks only, because a ticked box has been checked for enough slots
        // before.
        if (!queue.empty()) {
            target = queue.front();
            queue.pop_front();
        }
        object["targetSlot"] = target;
        object["pinBank"] = choice.bank.toStdString();
        // No bank means no chosen slot, and that is sent as null. Sending `firstSlot` here would
        // look like a choice the user never made.
        if (choice.bank.isEmpty()) object["pinSlot"] = nullptr;
        else object["pinSlot"] = choice.firstSlot + position;
        objects.push_back(std::move(object));
        ++position;
    }
    return objects;
}

// Names both counts and then three ways out. The last one quotes the tick box, so the words here
// must follow the label made by `alsoAddTick`.
QString PlacingFlow::notEnoughFreeSlots(const QString& targetSetList, int freeCount, int chosenCount) {
    return QStringLiteral("Set List ") + targetSetList + QStringLiteral(" has only ") +
           engine::CountWords::of(freeCount, QStringLiteral("free slot")) + QStringLiteral(" and ") +
           engine::CountWords::of(chosenCount, QStringLiteral("sound")) +
           engine::CountWords::agree(chosenCount, QStringLiteral(" is"), QStringLiteral(" are")) + QStringLiteral(" chosen. ") +
           QStringLiteral("Free some slots, choose another Set List on the Set Lists page, or add without ticking the "
                          "box ") +
           kQuote + QStringLiteral("Also add … to Set List ") + targetSetList + kQuote + QLatin1Char('.');
}

QString PlacingFlow::busyTitle(const std::vector<PlacementItem>& items) {
    if (items.size() == 1) return QStringLiteral("Adding '") + items.front().name + QStringLiteral("'…");
    return QStringLiteral("Adding %1 sounds…").arg(items.size());
}

QString PlacingFlow::PlannedPlace::said() const {
    const QString named = engine::BankChoice::placeHeading(place);
    // The note about the full bank is only added beside a known place, because it explains why the
    // sound went there.
    if (place.isEmpty() || ownBankFull.isEmpty()) return named;
    return named + QStringLiteral(" (") + engine::BankChoice::nameHeading(ownBankFull) + QStringLiteral(" was full)");
}

// Keeps two cases apart: no list at all gives an empty optional, meaning that no plan exists,
// while a list with blank entries means that a plan exists but leaves some places open. The status
// texts differ for the two.
std::optional<std::vector<PlacingFlow::PlannedPlace>> PlacingFlow::plannedPlaces(const engine::Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto found = reply.find("placedAt");
    if (found == reply.end() || !found->is_array()) return std::nullopt;
    std::vector<PlannedPlace> places;
    for (const engine::Json& entry : *found) {
        PlannedPlace place;
        if (entry.is_object()) {
            // Each field's type is tested before it is read, since `get` throws on a wrong type. A
            // null or odd field thus leaves its default in place.
            if (entry.value("bank", engine::Json()).is_string())
                place.bank = QString::fromStdString(entry["bank"].get<std::string>());
            if (entry.value("slot", engine::Json()).is_number_integer()) place.slot = entry["slot"].get<int>();
            if (entry.value("place", engine::Json()).is_string())
                place.place = QString::fromStdString(entry["place"].get<std::string>());
            if (entry.value("ownBankFull", engine::Json()).is_string())
                place.ownBankFull = QString::fromStdString(entry["ownBankFull"].get<std::string>());
            if (entry.value("refused", engine::Json()).is_string())
                place.refused = QString::fromStdString(entry["refused"].get<std::string>());
        }
        // An entry that is not an object is still added, as an empty place. The callers match
        // places to sounds by position, and skipping one would shift all the later ones.
        places.push_back(std::move(place));
    }
    return places;
}

// Pairs objects and places by position up to the end of the shorter list. With target slots 5 and
// 9 and a place only for the first, the result holds slot 5 alone.
QMap<int, QString> PlacingFlow::placedTiles(const engine::Json& objects, const std::vector<PlannedPlace>& places) {
    QMap<int, QString> tiles;
    if (!objects.is_array()) return tiles;
    for (std::size_t i = 0; i < objects.size() && i < places.size(); ++i) {
        const engine::Json& slot = objects[i].is_object() ? objects[i].value("targetSlot", engine::Json()) : engine::Json();
        if (slot.is_number_integer() && !places[i].place.isEmpty()) tiles.insert(slot.get<int>(), places[i].place);
    }
    return tiles;
}

// The end is the highest listed slot plus one, not the number of entries, because a list may have
// gaps: slots 3 and 40 alone give 41. With no slots listed, the bank's `slotCount` is used.
int PlacingFlow::bankEnd(const engine::BankChoice& bank) {
    int last = -1;
    for (const engine::SlotChoice& slot : bank.slotChoices) last = std::max(last, slot.slot);
    if (last >= 0) return last + 1;
    return bank.slotCount;
}

// Words one of three results: no bank was chosen, the chosen slots are not confirmed by the plan,
// or they hold. `placesAsked` tells whether the engine was asked for a plan, so that a plan that
// never came is not taken for agreement.
QString PlacingFlow::placedStatus(const DestinationChoice& choice, const std::vector<PlacementItem>& items,
                                  const QString& targetSetList, bool intoMine, const QString& myListName,
                                  const QString& setName, const std::optional<std::vector<PlannedPlace>>& places,
                                  bool placesAsked) {
    const int count = static_cast<int>(items.size());
    const QString where = choice.bank.isEmpty() ? engine::BuildingWords::yourSet(setName) : choice.bankHeading;
    QString also;
    if (choice.addToSetList)
        also = intoMine ? QStringLiteral(" and your ") + engine::IntoMySetList::label(targetSetList, myListName)
                        : QStringLiteral(" and Set List ") + targetSetList;
    if (choice.bank.isEmpty()) {
        const QString added = QStringLiteral("Added ") + engine::CountWords::of(count, QStringLiteral("sound")) + QStringLiteral(" to ") + where + also;
        // Where each one goes, when the engine could tell already.
        QStringList known;
        for (const PlannedPlace& place : places.value_or(std::vector<PlannedPlace>{}))
            if (!place.place.isEmpty()) known.append(place.said());
        // The places are listed only when all of them are known. With two of three known, a list
        // would look complete, so the general sentence is used.
        if (count > 0 && known.size() == count)
            return added + (count == 1 ? QStringLiteral(": it goes to ") : QStringLiteral(": they go to ")) +
                   known.join(QStringLiteral(", ")) + QLatin1Char('.');
        return added + QStringLiteral(". The export lists where each one goes.");
    }
    // The chosen slots hold only where the export keeps them; else say where it puts each.
    const bool asked = placesAsked || places.has_value();
    // Not asked and no plan: the choice is taken as kept. Asked without a plan, or a plan of
    // another length: not kept.
    bool kept = !asked || (places && static_cast<int>(places->size()) == count);
    // Each sound must be in the chosen bank at its own step from the first slot. With first slot
    // 10, planned slots 10 and 11 pass, while 10 and 12 fail at the second sound.
    for (int i = 0; kept && places && i < count; ++i)
        kept = (*places)[static_cast<std::size_t>(i)].bank == choice.bank &&
               (*places)[static_cast<std::size_t>(i)].slot == choice.firstSlot + i;
    if (!kept) {
        // Cuts the five characters of " and " off the front, so " and Set List 004" becomes "Set
        // List 004". The texts put into `also` above must keep that beginning.
        const QString into = choice.addToSetList ? also.mid(5)
                             : engine::BuildingWords::yourSet(setName);
        const QString chosen = choice.bankHeading + QLatin1Char(' ') + placingThreeDigits(choice.firstSlot);
        QStringList known;
        int undecided = 0;
        // Counts a sound as undecided when there is no plan, when the plan is too short to reach
        // it, or when its place is empty.
        for (int i = 0; i < count; ++i) {
            const QString place = places && i < static_cast<int>(places->size())
                                      ? (*places)[static_cast<std::size_t>(i)].said()
                                      : QString();
            if (place.isEmpty()) ++undecided;
            else known.append(place);
        }
        QString text = (count == 1 ? QStringLiteral("Added '") + items.front().name + QLatin1Char('\'')
                                   : QStringLiteral("Added %1 sounds").arg(count)) +
                       QStringLiteral(" to ") + into + QStringLiteral(". ");
        // No plan could be made now: the choice stands, and the export decides.
        if (!places)
            return text + (count == 1 ? chosen + QStringLiteral(" is chosen for it")
                                      : QStringLiteral("The slots from ") + chosen + QStringLiteral(" are chosen for them")) +
                   QStringLiteral("; where the export puts ") + (count == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
                   QStringLiteral(" is not decided yet.");
        // A plan exists here but differs from the choice. If it places two of four sounds, both
        // places are named and the text ends "where 2 of them go is not decided yet".
        text += QStringLiteral("The export cannot keep ") + (count == 1 ? QStringLiteral("it at ") : QStringLiteral("them from ")) +
                chosen;
        if (count == 1)
            return text + (known.isEmpty() ? QStringLiteral(", and where it goes is not decided yet.")
                                           : QStringLiteral(" and puts it at ") + known.front() + QLatin1Char('.'));
        if (!known.isEmpty()) text += QStringLiteral(" and puts them at ") + known.join(QStringLiteral(", "));
        if (undecided > 0)
            text += (known.isEmpty() ? QStringLiteral(", and where they go is not decided yet")
                                     : QStringLiteral("; where %1 of them go is not decided yet").arg(undecided));
        return text + QLatin1Char('.');
    }
    // The chosen slots hold from here on, so the bank and the first slot are enough. For several
    // sounds the others follow on from that slot.
    if (count == 1)
        return QStringLiteral("Added '") + items.front().name + QStringLiteral("' to ") + where + QLatin1Char(' ') +
               placingThreeDigits(choice.firstSlot) + also + QLatin1Char('.');
    return QStringLiteral("Added %1 sounds to ").arg(count) + where + QStringLiteral(" from slot ") +
           placingThreeDigits(choice.firstSlot) + also + QLatin1Char('.');
}

QString PlacingFlow::bankOnlyTitle(const QString& noun, int count) {
    return count == 1 ? noun + QStringLiteral(" added to a bank") : QStringLiteral("Sounds added to banks");
}

// Says that the sounds are in the set but not in the Set List, where they are, and how to find
// them or add them to the Set List next time.
QString PlacingFlow::bankOnlyText(const QString& noun, const std::vector<PlacementItem>& items,
                                  const QString& targetSetList, const DestinationChoice& choice, int bankOnlyListed,
                                  const std::optional<std::vector<PlannedPlace>>& places) {
    const int count = static_cast<int>(items.size());
    const bool one = count == 1;
    QString text = one ? QStringLiteral("'") + items.front().name + QStringLiteral("' is")
                       : QStringLiteral("These %1 sounds are").arg(count);
    text += QStringLiteral(" now in your set, in a ") + noun + QStringLiteral(" bank, but not in Set List ") +
            targetSetList + QStringLiteral(", so the Set List does not show ") +
            (one ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(". ");
    // Where the export puts them, once its plan says: a chosen slot it cannot keep is not told.
    QStringList planned;
    if (places && static_cast<int>(places->size()) == count)
        for (const PlannedPlace& place : *places)
            if (!place.place.isEmpty()) planned.append(engine::BankChoice::placeHeading(place.place));
    // With a complete plan its places are named, and with an incomplete one the text says that
    // nothing is decided. Only without any plan does it fall back on the bank and slot the user
    // chose.
    if (places && planned.size() == count)
        text += (one ? QStringLiteral("It is in ") : QStringLiteral("They are in ")) + planned.join(QStringLiteral(", ")) +
                QStringLiteral(". ");
    else if (places)
        text += one ? QStringLiteral("Where the export puts it is not decided yet. ")
                    : QStringLiteral("Where the export puts them is not decided yet. ");
    else
        text += CustomerNotices::addedToBankPlace(choice.bankHeading, choice.firstSlot, count);
    // The number is the builder page's whole count of such sounds, so it can be larger than the
    // number just placed.
    text += kQuote + QStringLiteral("In banks only (%1)").arg(bankOnlyListed) + kQuote +
            QStringLiteral(" below the Set List lists every such sound. ");
    text += QStringLiteral("To put a sound in the Set List too, tick the box ") + kQuote +
            QStringLiteral("Also add … to Set List ") + targetSetList + kQuote + QStringLiteral(" when you add it.");
    return text;
}

QStringList PlacingFlow::replacedLines(const engine::BankChoice& bank, int firstSlot, int count) {
    // Covers the slots from `firstSlot` up to but not including `firstSlot + count`: slot 10 and
    // three sounds give 10, 11 and 12. Slots the bank does not list add no line, and running past
    // the end is asked about separately.
    QStringList lines;
    // A sound the export was to put there moves to another slot: nothing is replaced.
    for (const engine::SlotChoice& slot : bank.slotChoices)
        if (slot.slot >= firstSlot && slot.slot < firstSlot + count && !slot.occupant.isEmpty() && !slot.planned)
            lines.append(placingThreeDigits(slot.slot) + QStringLiteral("  ") + slot.occupant);
    return lines;
}

QString PlacingFlow::replaceTitle(int lines) {
    return lines == 1 ? QStringLiteral("Replace this sound?") : QStringLiteral("Replace these sounds?");
}

// A single sound is named within the sentence. Of several, the first ten are listed and the rest
// counted: 14 lines show ten and then "… and 4 more".
QString PlacingFlow::replaceText(const QString& heading, const QStringList& lines) {
    if (lines.size() == 1)
        return heading + QLatin1Char(' ') + lines.front() +
               QStringLiteral(" will be replaced.\n\nThat sound will not be in the exported set.");
    QString text = QStringLiteral("%1 sounds in ").arg(lines.size()) + heading + QStringLiteral(" will be replaced:\n\n") +
                   lines.mid(0, 10).join(QLatin1Char('\n'));
    if (lines.size() > 10) text += QStringLiteral("\n… and %1 more").arg(lines.size() - 10);
    return text + QStringLiteral("\n\nThose sounds will not be in the exported set.");
}

// An empty destination means that no bank can be named, so the text speaks of "a bank" in general.
QString PlacingFlow::bankPlacementText(const QString& destination) {
    if (destination.isEmpty()) return QStringLiteral("Placed in a bank, and in no Set List.");
    return QStringLiteral("Placed in ") + destination + QStringLiteral(", and in no Set List.");
}

}  // namespace plexa::views
