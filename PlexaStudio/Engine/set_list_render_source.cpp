/*
 * Backs a Set List preview with replies from the engine: it reads a reply into a snapshot, lays
 * edits not yet stored over it and sends those edits off. Slot and list settings gather in a queue
 * until a pause timer ends, while comments, names and colors go out at once. Both kinds pass
 * through one gate, which runs a batch's requests, then a reload, and then lets the next batch in.
 * The number of the Set List is fixed when an edit is sent, so a later switch does not redirect
 * it. Coroutines hold a guarded pointer, because the source can be destroyed while a request is
 * out.
 */
#include "Engine/set_list_render_source.hpp"

#include "Engine/building_words.hpp"
#include "Engine/reply_reading.hpp"

#include <QTimer>


#include <algorithm>
#include <limits>

namespace plexa::engine {

namespace {

// A JSON number as a 32-bit integer; missing or null gives the default.
int intOf(const Json& node, const char* key, int fallback) {
    const Json* value = reply::member(node, key);
    if (!value) return fallback;
    if (!value->is_number()) throw ReplyFormatError(std::string("The engine's reply has a '") + key + "' that is not a number.");
    // The range is tested on the double, before any cast, because converting a double that does
    // not fit into an int is undefined. 3000000000 throws here rather than turning into some other
    // number.
    const double number = value->get<double>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        throw ReplyFormatError(std::string("'") + key + "' is out of range.");
    // Whole numbers are read as 64-bit integers; a fraction is cut toward zero, so 3.7 gives 3 and
    // -3.7 gives -3.
    return value->is_number_integer() ? static_cast<int>(value->get<qint64>()) : static_cast<int>(number);
}

bool boolOf(const Json& node, const char* key, bool fallback) {
    return reply::optionalBool(node, key, fallback);
}

QString textOf(const Json& node, const char* key) {
    return reply::text(node, key);
}

touchview::TouchViewSlot readSlot(const Json& element) {
    touchview::TouchViewSlot slot;
    slot.index = intOf(element, "index", 0);
    slot.name = textOf(element, "name");
    // Enumerated values are pulled into range instead of refused: a kind of 7 becomes 2, and a
    // missing one counts as 1. The font below is treated the same way, with 0 to 4 as its range.
    slot.kind = std::clamp(intOf(element, "kind", 1), 0, 2);
    slot.reference = textOf(element, "reference");
    slot.soundName = textOf(element, "soundName");
    slot.color = intOf(element, "color", 0);
    slot.font = std::clamp(intOf(element, "font", 0), 0, 4);
    slot.comment = textOf(element, "comment");
    slot.transpose = intOf(element, "transpose", 0);
    slot.volume = intOf(element, "volume", 127);
    slot.holdTime = intOf(element, "holdTime", 0);
    slot.keyboardTrack = intOf(element, "keyboardTrack", 0);
    slot.bank = intOf(element, "bank", 0);
    slot.number = intOf(element, "number", 0);
    slot.bankLabel = textOf(element, "bankLabel");
    slot.dynamics = intOf(element, "dynamics", 0);
    slot.dynamicsOn = boolOf(element, "dynamicsOn", false);
    // A slot nothing is assigned to is shown empty, as the keyboard shows it, not with the sound
    // its blank record would reach at the first Program of the set.
    if (!boolOf(element, "occupied", true) && slot.name.isEmpty()) {
        // A reply without "occupied" counts the slot as occupied, so its texts stay. An unoccupied
        // slot that has a name keeps them too.
        slot.soundName.clear();
        slot.reference.clear();
    }
    return slot;
}

// Settings compared by name and value, whatever order they were set in.
bool sameSettings(const Json& a, const Json& b) {
    // With equal sizes, finding each key of `a` in `b` with an equal value is enough; `b` has no
    // room for an extra key, so no second pass is needed.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || *other != it.value()) return false;
    }
    return true;
}

// Slots whose settings are identical travel in one request; groups keep the order of their
// first slot. Not a coroutine: GCC 12 miscompiles braced lists inside coroutine frames.
std::vector<std::pair<std::vector<int>, Json>> groupBySettings(const std::vector<std::pair<int, Json>>& pending) {
    // Slots 3, 4 and 7 with volumes 100, 90 and 100 give two groups: 3 and 7 together, then 4. A
    // slot joins a group only when its whole settings object matches, so one extra setting puts it
    // in a group of its own.
    std::vector<std::pair<std::vector<int>, Json>> groups;
    for (const auto& entry : pending) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&entry](const auto& g) { return sameSettings(g.second, entry.second); });
        if (group == groups.end()) groups.emplace_back(std::vector<int>{entry.first}, entry.second);
        else group->first.push_back(entry.first);
    }
    return groups;
}

}  // namespace

// Builds a complete list from a reply or throws; it touches no member, so a caller can read first
// and replace its state afterwards. Slots keep the order of the reply's array, and that position
// is what laySettings later uses to find a slot.
touchview::TouchViewSetList SetListRenderSource::readSetList(const Json& reply) {
    touchview::TouchViewSetList list;
    list.number = intOf(reply, "number", 0);
    list.name = textOf(reply, "name");
    list.style = std::clamp(intOf(reply, "slotStyle", 0), 0, 2);
    list.eqBypassed = boolOf(reply, "eqBypass", false);
    for (const Json& band : reply::requiredArray(reply, "eqBands")) {
        if (!band.is_number()) throw ReplyFormatError("The engine's reply has an EQ band that is not a number.");
        list.eqBands.push_back(static_cast<int>(band.get<double>()));
    }
    for (const Json& element : reply::requiredArray(reply, "slots")) list.slotList.push_back(readSlot(element));
    list.eqTrim = intOf(reply, "eqTrim", 99);
    list.controlFromSlot = boolOf(reply, "controlFromSlot", false);
    return list;
}

// A reply without a "setLists" array gives an empty result rather than an error. The sorting
// matters to stepSetList, which takes neighbours in this vector as the previous and next Set List.
std::vector<int> SetListRenderSource::readNumbers(const Json& reply) {
    std::vector<int> numbers;
    const Json* lists = reply::member(reply, "setLists");
    if (!lists || !lists->is_array()) return numbers;
    for (const Json& element : *lists) numbers.push_back(intOf(element, "index", 0));
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// The package id decides the source's mode for good: present means a list in another set's file,
// absent means a list of the project. The client is kept by reference and must outlive the source.
// A reply that cannot be read throws out of the constructor, so no half-filled source comes to
// exist.
SetListRenderSource::SetListRenderSource(EngineClient& client, std::optional<QString> packageId, const Json& reply,
                                         int selectedSlot)
    : m_client(client), m_packageId(std::move(packageId)) {
    takeReply(reply);
    // The current number comes from the reply only here. Later replies leave it alone, since
    // loadSetList and writeAsync set it themselves.
    m_currentNumber = m_snapshot.number;
    m_isNautilus = reply::stringOnly(reply, "platform") == QLatin1String("nautilus");
    m_selectedSlot = std::clamp(selectedSlot, 0, 127);
}

// Replaces the stored state with a new reply. Everything is parsed into locals first, so a
// malformed reply throws while the old snapshot, numbers and pending flag are still whole.
void SetListRenderSource::takeReply(const Json& reply) {
    touchview::TouchViewSetList list = readSetList(reply);
    std::vector<int> numbers = readNumbers(reply);
    const bool pending = boolOf(reply, "placesPending", false);
    m_snapshot = std::move(list);
    m_numbers = std::move(numbers);
    m_placesPending = pending;
    // Bands still on their way keep their values: the next band change sends all nine.
    const touchview::TouchViewSetList shown = withQueued(m_snapshot);
    // The shorter of the two arrays sets the limit: if the list has fewer bands than m_workingEq,
    // the remaining working bands keep their earlier values.
    for (std::size_t band = 0; band < m_workingEq.size() && band < shown.eqBands.size(); ++band)
        m_workingEq[band] = shown.eqBands[band];
}

// Lays the queued edits on afresh at each call and returns a reference to one member. The next
// call overwrites what an earlier reference points to, so copy the list if it has to last.
const touchview::TouchViewSetList& SetListRenderSource::snapshot() const {
    m_shown = withQueued(m_snapshot);
    return m_shown;
}

// Writes one batch's settings over a list, leaving fields the batch does not mention, or holds
// with another JSON type, as they were. The keys match those the setters queue: a new queued
// setting needs a line here too, or the snapshot goes on showing the stored value until a reload.
void SetListRenderSource::laySettings(touchview::TouchViewSetList& list, const SettingsBatch& batch) {
    const auto intIn = [](const Json& settings, const char* key, int& field) {
        if (const auto found = settings.find(key); found != settings.end() && found->is_number()) field = found->get<int>();
    };
    const auto boolIn = [](const Json& settings, const char* key, bool& field) {
        if (const auto found = settings.find(key); found != settings.end() && found->is_boolean()) field = found->get<bool>();
    };
    for (const auto& entry : batch.slotSettings) {
        // The queued slot number is used as a position in slotList, so one beyond the slots the
        // reply brought is passed over.
        if (entry.first < 0 || entry.first >= static_cast<int>(list.slotList.size())) continue;
        touchview::TouchViewSlot& slot = list.slotList[static_cast<std::size_t>(entry.first)];
        intIn(entry.second, "volume", slot.volume);
        intIn(entry.second, "holdTime", slot.holdTime);
        intIn(entry.second, "transpose", slot.transpose);
        intIn(entry.second, "keyboardTrack", slot.keyboardTrack);
        intIn(entry.second, "dynamics", slot.dynamics);
        boolIn(entry.second, "dynamicsOn", slot.dynamicsOn);
        intIn(entry.second, "font", slot.font);
    }
    const Json& settings = batch.listSettings;
    intIn(settings, "slotStyle", list.style);
    intIn(settings, "eqTrim", list.eqTrim);
    boolIn(settings, "eqBypass", list.eqBypassed);
    boolIn(settings, "controlFromSlot", list.controlFromSlot);
    if (const auto bands = settings.find("eqBands"); bands != settings.end() && bands->is_array()) {
        // The bands are replaced as a whole, because setEq queues the full array and not the one
        // band that moved.
        list.eqBands.clear();
        for (const Json& band : *bands) list.eqBands.push_back(band.is_number() ? band.get<int>() : 0);
    }
}

// The order is stored values, then batches in flight from oldest to newest, then edits still
// waiting, so the latest edit wins. With a stored volume of 127, 100 in flight and 90 waiting, the
// slot shows 90. The id 0 of the temporary batch is not read by laySettings.
touchview::TouchViewSetList SetListRenderSource::withQueued(const touchview::TouchViewSetList& stored) const {
    touchview::TouchViewSetList shown = stored;
    for (const SettingsBatch& batch : m_inFlight) laySettings(shown, batch);
    laySettings(shown, SettingsBatch{0, m_pendingSlots, m_pendingList});
    return shown;
}

// Opens a list of the project. The engine is given the number as text padded to three digits, so 7
// goes out as "007". The missing package id is what later makes reloadAsync ask for the project's
// list again.
QCoro::Task<std::unique_ptr<SetListRenderSource>> SetListRenderSource::openTargetAsync(EngineClient& client, int number,
                                                                                      int selectedSlot) {
    const Json reply = co_await client.callAsync(
        QStringLiteral("plexa.keyboard_preview"),
        JsonArgs::of("targetSetList", QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'))), kOpenTimeout);
    co_return std::unique_ptr<SetListRenderSource>(new SetListRenderSource(client, std::nullopt, reply, selectedSlot));
}

// Opens a list from another set's file, here with a plain integer index. The package id is taken
// by value so that it lives in the coroutine's frame and is still there after the await.
QCoro::Task<std::unique_ptr<SetListRenderSource>> SetListRenderSource::openDonorAsync(EngineClient& client, QString packageId,
                                                                                     int number, int selectedSlot) {
    const Json reply = co_await client.callAsync(QStringLiteral("donor.keyboard_preview"),
                                                 JsonArgs::of("packageId", packageId, "setListIndex", number), kOpenTimeout);
    co_return std::unique_ptr<SetListRenderSource>(new SetListRenderSource(client, packageId, reply, selectedSlot));
}

// The connection ends by itself when `context` or this source is destroyed, so the handler may use
// `context` freely.
QMetaObject::Connection SetListRenderSource::onChanged(QObject* context, std::function<void()> handler) {
    return connect(this, &SetListRenderSource::changed, context, std::move(handler));
}

QString SetListRenderSource::numberText(int number) const {
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

// Starts in lower case because writeAsync puts "Write Set List: " in front of it.
QString SetListRenderSource::readOnlyReason() const {
    return QStringLiteral("this is another set's file. Add the list to ") + BuildingWords::yourSet(m_addingTo) +
           QStringLiteral(" first.");
}

void SetListRenderSource::setAddingTo(const QString& ownSet) {
    m_addingTo = ownSet;
}

QString SetListRenderSource::idleStatus() const {
    // The package is tested first, so the hint about places given at export appears only for a
    // list of the project.
    if (m_packageId)
        return QStringLiteral("As this set's file holds it. To change it, add it to ") + BuildingWords::yourSet(m_addingTo) +
               QLatin1Char('.');
    if (m_placesPending)
        return QStringLiteral("As the export will write it. The bank and number of some sounds are given at export.");
    return QStringLiteral(
        "As the export will write it. Changes are kept in your project and reach the keyboard with the next export.");
}

QString SetListRenderSource::commentChangedStatus() const {
    return QStringLiteral("It reaches the keyboard with the next export.");
}

void SetListRenderSource::say(const QString& text) {
    if (view) view->say(text);
}

QCoro::Task<> SetListRenderSource::reloadAsync() {
    // The preview that owns the source may close while the engine answers.
    QPointer<SetListRenderSource> alive(this);
    // The number is read when the request is made, not when the reload was queued, so a reload
    // that waited at the gate fetches the list that is current by then. Failures are left to the
    // callers: sendAsync shows them, writeAsync returns them as text.
    Json reply;
    if (m_packageId)
        reply = co_await m_client.callAsync(QStringLiteral("donor.keyboard_preview"),
                                            JsonArgs::of("packageId", *m_packageId, "setListIndex", m_currentNumber), kOpenTimeout);
    else
        reply = co_await m_client.callAsync(QStringLiteral("plexa.keyboard_preview"),
                                            JsonArgs::of("targetSetList", numberText(m_currentNumber)), kOpenTimeout);
    if (!alive) co_return;
    takeReply(reply);
    Q_EMIT changed();
}

// Runs one batch at a time: wait for the gate, do the work, reload, let the next one in. `work` is
// taken by value because a lambda coroutine reads its captures from the closure object, which must
// stay in this frame until the work ends. An empty `work` makes it a plain reload.
QCoro::Task<> SetListRenderSource::sendAsync(std::function<QCoro::Task<>()> work) {
    QPointer<SetListRenderSource> alive(this);
    co_await m_gate.acquire();
    try {
        if (work) co_await work();
    } catch (const std::exception& failure) {
        if (alive) say(QString::fromUtf8(failure.what()));
    }
    if (!alive) co_return;
    try {
        // The reload also runs after failed work, so the preview goes back to what the engine
        // really holds.
        co_await reloadAsync();
    } catch (const std::exception& failure) {
        if (alive) say(QString::fromUtf8(failure.what()));
    }
    // Failures of the work and of the reload are both caught above, so they still reach this
    // release and later batches are not held up.
    if (alive) m_gate.release();
}

// Nobody awaits the returned task, which is why sendAsync reports failures through say instead of
// passing them on.
void SetListRenderSource::send(std::function<QCoro::Task<>()> work) {
    sendAsync(std::move(work));  // runs on; the gate orders it after earlier batches
}

QCoro::Task<> SetListRenderSource::settledAsync() {
    // Taking the gate means waiting for the batches queued before this call. Edits still waiting
    // for the pause timer are not sent by it.
    co_await m_gate.acquire();
    m_gate.release();
}

void SetListRenderSource::loadSetList(int number) {
    if (std::find(m_numbers.begin(), m_numbers.end(), number) == m_numbers.end()) {
        say(QStringLiteral("Set List ") + numberText(number) + QStringLiteral(" is not in this ") +
            (m_packageId ? QStringLiteral("set") : QStringLiteral("project")) + QStringLiteral("."));
        return;
    }
    // Edits still waiting for their pause belong to the Set List they were made on.
    if (!m_pendingSlots.empty() || !m_pendingList.empty()) flushChangesAsync();
    // The number may change only after the flush above: flushChangesAsync reads m_currentNumber
    // before it first suspends, so the waiting edits go out under the old number.
    m_currentNumber = number;
    m_selectedSlot = 0;
    send(nullptr);
}

void SetListRenderSource::stepSetList(int step) {
    if (m_numbers.empty()) return;
    const int count = static_cast<int>(m_numbers.size());
    auto at = std::find(m_numbers.begin(), m_numbers.end(), m_currentNumber);
    const int position = at == m_numbers.end() ? -1 : static_cast<int>(at - m_numbers.begin());
    // Wraps at both ends. With numbers 0, 1 and 5, one step on from 5 gives (1+2+3)%3 = 0, the
    // first list, and one step back from 0 gives (-1+0+3)%3 = 2, the last. C++ remainders keep the
    // sign, so the second `+ count` is for larger backward steps: -7 from 0 gives -4%3 = -1, then
    // 2.
    loadSetList(m_numbers[static_cast<std::size_t>(((step + position + count) % count + count) % count)]);
}

void SetListRenderSource::refuse(const QString& message) {
    say(message);
    // The signal goes out although nothing was stored, so that listeners can draw the unchanged
    // snapshot again.
    Q_EMIT changed();
}

// ---- queued edits ----

void SetListRenderSource::slotChange(int firstSlot, int lastSlot, const char* setting, Json value) {
    // Both ends are included, and a last slot below the first queues nothing. Each slot has one
    // entry, so volume 90 and then 95 within the pause leave only 95, while a transpose joins the
    // same object.
    for (int slot = firstSlot; slot <= lastSlot; ++slot) {
        auto entry = std::find_if(m_pendingSlots.begin(), m_pendingSlots.end(), [slot](const auto& e) { return e.first == slot; });
        if (entry == m_pendingSlots.end()) {
            m_pendingSlots.emplace_back(slot, Json::object());
            entry = std::prev(m_pendingSlots.end());
        }
        // Copied, not moved, since the same value goes to each slot of the range.
        entry->second[setting] = value;
    }
}

void SetListRenderSource::listChange(const char* setting, Json value) {
    m_pendingList[setting] = std::move(value);
}

void SetListRenderSource::setVolume(int slot, int value) {
    slotChange(slot, slot, "volume", value);
    later();
}

void SetListRenderSource::setHoldTime(int slot, int value) {
    slotChange(slot, slot, "holdTime", value);
    later();
}

void SetListRenderSource::setTranspose(int slot, int value) {
    slotChange(slot, slot, "transpose", value);
    later();
}

void SetListRenderSource::setKeyboardTrack(int slot, int value) {
    slotChange(slot, slot, "keyboardTrack", value);
    later();
}

void SetListRenderSource::setDynamics(int slot, bool on, int value) {
    // Both settings land in the same slot entry and so travel in one request.
    slotChange(slot, slot, "dynamicsOn", on);
    slotChange(slot, slot, "dynamics", value);
    later();
}

void SetListRenderSource::setCommentFont(int firstSlot, int lastSlot, int font) {
    slotChange(firstSlot, lastSlot, "font", font);
    later();
}

void SetListRenderSource::setSlotStyle(int style) {
    listChange("slotStyle", style);
    later();
}

void SetListRenderSource::setEqTrim(int value) {
    listChange("eqTrim", value);
    later();
}

void SetListRenderSource::setEqBypass(bool on) {
    listChange("eqBypass", on);
    later();
}

void SetListRenderSource::setControlFromSlot(bool on) {
    listChange("controlFromSlot", on);
    later();
}

void SetListRenderSource::setEq(int band, int value) {
    // The band is clamped to 0 to 8, so 12 changes the last one. The other eight go along with the
    // values takeReply last put there or earlier calls set.
    m_workingEq[static_cast<std::size_t>(std::clamp(band, 0, 8))] = value;
    listChange("eqBands", Json(m_workingEq));
    later();
}

void SetListRenderSource::later() {
    // A timer of this object's own, not a sleeping coroutine: one left asleep when the source goes
    // would never end.
    if (!m_editTimer) {
        // As a child of this object the timer is deleted with it, so no timeout can arrive at a
        // source that is gone.
        m_editTimer = new QTimer(this);
        m_editTimer->setSingleShot(true);
        m_editTimer->setInterval(kEditDelay);
        connect(m_editTimer, &QTimer::timeout, this, [this] {
            try {
                flushChangesAsync();
            } catch (const std::exception& failure) {
                say(QString::fromUtf8(failure.what()));
            }
        });
    }
    m_editTimer->start();  // a later change starts the pause afresh
}

// Sends the waiting edits as one batch. With nothing waiting no settings request is made, but the
// reload still runs.
QCoro::Task<> SetListRenderSource::flushChangesAsync() {
    // The queue is emptied before the first suspension, so edits made while the requests run
    // gather for the next batch instead of being mixed into this one.
    auto pendingSlots = std::exchange(m_pendingSlots, std::vector<std::pair<int, Json>>());
    Json list = std::exchange(m_pendingList, Json::object());
    const QString number = numberText(m_currentNumber);
    // Until its requests end the batch still shows in the snapshot, also across reloads.
    const int batchId = ++m_nextBatch;
    // Recorded in the same step that empties the queue; otherwise the snapshot would fall back to
    // the stored values while the batch waits at the gate.
    m_inFlight.push_back(SettingsBatch{batchId, pendingSlots, list});
    // A named function, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    QPointer<SetListRenderSource> alive(this);
    EngineClient* client = &m_client;
    std::function<QCoro::Task<>()> work = [this, alive, client, pendingSlots = std::move(pendingSlots),
                                           list = std::move(list), number, batchId]() -> QCoro::Task<> {
        // Takes the batch out of m_inFlight however the work ends: finished, left early or by an
        // exception. This happens before sendAsync reloads, so the new snapshot shows the engine's
        // values, and a refused edit disappears from it.
        struct Landed {
            SetListRenderSource* source;
            QPointer<SetListRenderSource> alive;
            int id;
            ~Landed() {
                if (!alive) return;
                auto& batches = source->m_inFlight;
                batches.erase(std::remove_if(batches.begin(), batches.end(), [this](const SettingsBatch& b) { return b.id == id; }),
                              batches.end());
            }
        } landed{this, alive, batchId};
        const auto groups = groupBySettings(pendingSlots);
        qint64 updated = 0;
        for (const auto& group : groups) {
            const Json result = co_await client->callAsync(
                QStringLiteral("plexa.set_slot_settings"),
                JsonArgs::of("targetSetList", number, "targetSlots", Json(group.first), "settings", group.second));
            if (!alive) co_return;
            updated += reply::optionalInt(result, "updated", 0);
        }
        // The count is summed over all groups, so the message appears only when no slot at all was
        // updated. One updated slot among several is enough to suppress it.
        if (!pendingSlots.empty() && updated == 0) say(QStringLiteral("That slot is empty: place a sound in it first."));
        if (!list.empty())
            co_await m_client.callAsync(QStringLiteral("plexa.set_list_settings"),
                                        JsonArgs::of("targetSetList", number, "settings", list));
    };
    co_await sendAsync(std::move(work));
}

// ---- immediate edits ----

void SetListRenderSource::setComment(int slot, const QString& text) {
    // Read now and captured, because the work may wait at the gate while the user moves to another
    // Set List. The same holds for the other immediate edits.
    const QString number = numberText(m_currentNumber);
    send([this, slot, text, number]() -> QCoro::Task<> {
        co_await m_client.callAsync(QStringLiteral("plexa.set_comment"),
                                    JsonArgs::of("targetSlot", slot, "targetSetList", number, "comment", text));
    });
}

void SetListRenderSource::setSlotName(int slot, const QString& name) {
    const QString number = numberText(m_currentNumber);
    // Captures by copy: `name` is a reference that may no longer be valid when the gate opens.
    send([this, slot, name, number]() -> QCoro::Task<> {
        co_await m_client.callAsync(QStringLiteral("plexa.rename_slot"),
                                    JsonArgs::of("targetSlot", slot, "targetSetList", number, "name", name));
    });
}

void SetListRenderSource::setColor(int firstSlot, int lastSlot, int color) {
    // Slots 2 to 4 become the array 2, 3, 4 in a single request. Colors are not part of
    // laySettings, so the new one shows after the reload.
    std::vector<int> slotNumbers;
    for (int slot = firstSlot; slot <= lastSlot; ++slot) slotNumbers.push_back(slot);
    const QString number = numberText(m_currentNumber);
    send([this, slotNumbers, color, number]() -> QCoro::Task<> {
        co_await m_client.callAsync(QStringLiteral("plexa.set_color"),
                                    JsonArgs::of("targetSlots", Json(slotNumbers), "targetSetList", number, "color", color));
    });
}

void SetListRenderSource::setListName(const QString& name) {
    const QString number = numberText(m_currentNumber);
    send([this, name, number]() -> QCoro::Task<> {
        co_await m_client.callAsync(QStringLiteral("plexa.rename"), JsonArgs::of("targetSetList", number, "name", name));
    });
}

void SetListRenderSource::setSound() {
    refuse(QStringLiteral("The sound a slot plays is chosen in the Builder: place one from your sets."));
}

void SetListRenderSource::setSound(int, touchview::SlotKind, int, int) { setSound(); }

void SetListRenderSource::setSlots(int, const std::vector<touchview::TouchViewSlot>&) { setSlots(); }

void SetListRenderSource::setSlots() {
    refuse(QStringLiteral("Cut, Paste, Insert and Initialize: move, copy and delete slots in the Builder."));
}

// ---- writing ----

QCoro::Task<QString> SetListRenderSource::writeAsync(int number, QString name) {
    if (m_packageId) co_return QStringLiteral("Write Set List: ") + readOnlyReason();
    const bool inUse = std::find(m_numbers.begin(), m_numbers.end(), number) != m_numbers.end();
    // Writing to the current number is allowed and means renaming and saving in place; only
    // another number that is taken is refused, before any request is made.
    if (number != m_currentNumber && inUse)
        co_return QStringLiteral("Set List ") + numberText(number) +
            QStringLiteral(" is in use: delete it first, or write to another number.");
    QPointer<SetListRenderSource> alive(this);
    // Refers to the client itself, so the requests after the first await do not go through a
    // source that may be gone. Renaming and saving therefore still finish when the preview closes.
    EngineClient& client = m_client;
    try {
        int written = m_currentNumber;
        if (number != m_currentNumber) {
            const Json copy = co_await client.callAsync(
                QStringLiteral("plexa.duplicate_setlist"),
                JsonArgs::of("sourceSetList", numberText(m_currentNumber), "targetSetList", numberText(number)));
            // The later steps use the index the engine reports for the copy, not the number that
            // was asked for.
            written = static_cast<int>(reply::requiredInt(copy, "index"));
            if (alive) m_currentNumber = written;
        }
        co_await client.callAsync(QStringLiteral("plexa.rename"),
                                  JsonArgs::of("targetSetList", numberText(written), "name", name));
        // Saving comes last so that it takes in both the copy and its new name.
        co_await client.callAsync(QStringLiteral("plexa.save"));
        // A preview closed meanwhile has nobody to show the Set List to.
        if (!alive) co_return QString();
        co_await reloadAsync();
        if (!alive) co_return QString();
    } catch (const std::exception& failure) {
        co_return QStringLiteral("Write Set List: ") + QString::fromUtf8(failure.what());
    }
    co_return QStringLiteral("Set List ") + numberText(m_currentNumber) +
        QStringLiteral(" is saved in your project. The next export puts it on the keyboard.");
}

}  // namespace plexa::engine
