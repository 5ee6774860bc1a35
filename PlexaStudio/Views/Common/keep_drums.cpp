// keep_drums: the hazard report's records and words, and the "Keep drums in place" dialog
// (see the header).
#include "Views/Common/keep_drums.hpp"

#include "Engine/engine_client.hpp"
#include "Shell/dialog.hpp"
#include "Shell/fitting_scroll_area.hpp"
#include "Shell/window_text.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <utility>

namespace plexa::views {

namespace {

using engine::Json;
using engine::reply::member;

// Pads with zeros to at least three digits: 5 gives “005”, 127 stays “127”.
QString keepDrumsThreeDigits(int slot) { return QStringLiteral("%1").arg(slot, 3, 10, QLatin1Char('0')); }

// Gives an empty array for a missing key or another type, so callers can loop without a test. It
// is static because the function returns a reference, which must not point to a local that is
// gone.
const Json& keepDrumsArray(const Json& node, const char* key) {
    static const Json empty = Json::array();
    const Json* value = member(node, key);
    return value && value->is_array() ? *value : empty;
}

// A missing field reads as 0, empty or false. A record without "fits" therefore shows as a part
// that cannot move, and its box stays locked.
KeepDrums::Part keepDrumsPart(const Json& node) {
    KeepDrums::Part part;
    part.number = KeepDrums::intValue(member(node, "timbre"));
    part.programName = KeepDrums::text(member(node, "programName"));
    part.reason = KeepDrums::text(member(node, "reason"));
    // Only "INT" counts as playing; any other status, or none, makes partLine add “(Off)”.
    part.plays = KeepDrums::text(member(node, "status")) == QLatin1String("INT");
    part.fromKeys = KeepDrums::boolValue(member(node, "fromKeys"));
    part.transpose = KeepDrums::intValue(member(node, "transpose"));
    part.newTranspose = KeepDrums::intValue(member(node, "newTranspose"));
    part.fits = KeepDrums::boolValue(member(node, "fits"));
    part.ticked = KeepDrums::boolValue(member(node, "ticked"));
    return part;
}

KeepDrums::Oscillator keepDrumsOscillator(const Json& node) {
    KeepDrums::Oscillator oscillator;
    oscillator.number = KeepDrums::intValue(member(node, "oscillator"));
    oscillator.reason = KeepDrums::text(member(node, "reason"));
    oscillator.octave = KeepDrums::intValue(member(node, "octave"));
    oscillator.transpose = KeepDrums::intValue(member(node, "transpose"));
    // The new values stay optional because 0 is a valid octave and transpose: a null must not read
    // as a move to 0.
    oscillator.newOctave = KeepDrums::intOrNull(member(node, "newOctave"));
    oscillator.newTranspose = KeepDrums::intOrNull(member(node, "newTranspose"));
    oscillator.fits = KeepDrums::boolValue(member(node, "fits"));
    return oscillator;
}

// Timbres and oscillators are both read whatever the object type is; which parts are shown is
// decided later, in partsShown.
KeepDrums::Slot keepDrumsSlot(const Json& node) {
    KeepDrums::Slot slot;
    slot.targetSetList = KeepDrums::text(member(node, "targetSetList"));
    slot.targetSlot = KeepDrums::intValue(member(node, "targetSlot"));
    slot.name = KeepDrums::text(member(node, "name"));
    slot.soundName = KeepDrums::text(member(node, "soundName"));
    slot.objectType = KeepDrums::text(member(node, "objectType"));
    slot.transpose = KeepDrums::intValue(member(node, "transpose"));
    slot.kind = KeepDrums::text(member(node, "kind"));
    slot.fixable = KeepDrums::boolValue(member(node, "fixable"));
    slot.whyNot = KeepDrums::text(member(node, "whyNot"));
    slot.state = KeepDrums::text(member(node, "state"));
    slot.variantTranspose = KeepDrums::intOrNull(member(node, "variantTranspose"));
    // Null entries are dropped here and below, since they would otherwise become a part or an
    // oscillator with the number 0.
    for (const Json& element : keepDrumsArray(node, "timbres"))
        if (!element.is_null()) slot.parts.push_back(keepDrumsPart(element));
    for (const Json& element : keepDrumsArray(node, "oscillators"))
        if (!element.is_null()) slot.oscillators.push_back(keepDrumsOscillator(element));
    return slot;
}

// An unknown code gives an empty text, and intro then ends without a reason.
QString keepDrumsWhyNotWords(const QString& whyNot) {
    if (whyNot == QLatin1String("notYet"))
        return QStringLiteral(
            "Keeping the drums in place needs one more check on the keyboard and comes with an "
            "update. Until then, set Trans to 0 for this slot, or keep it if you meant it.");
    if (whyNot == QLatin1String("otherKeyboard"))
        return QStringLiteral("A sound from the other keyboard cannot get a copy yet.");
    if (whyNot == QLatin1String("doesNotFit"))
        return QStringLiteral("Its drum parts cannot move that far: KORG allows a Transpose of -60 to +60.");
    if (whyNot == QLatin1String("wholeSound"))
        return QStringLiteral(
            "The whole Program plays drums or a Wave Sequence, so Set Trans to 0 is the way to keep "
            "them in place.");
    return {};
}

QString keepDrumsButtonText(int choice) {
    switch (choice) {
        case KeepDrums::KeepInPlace: return QStringLiteral("Keep drums in place");
        case KeepDrums::TransZero: return QStringLiteral("Set Trans to 0");
        case KeepDrums::UseOriginal: return QStringLiteral("Use the original again");
        default: return {};
    }
}

// Keeps each button's text together with its choice, so runAsync can turn the pressed button back
// into what to do. The primary choice also decides whether the part boxes can be ticked.
KeepDrums::Buttons keepDrumsButtons(int primary, int secondary) {
    KeepDrums::Buttons buttons;
    buttons.primary = keepDrumsButtonText(primary);
    buttons.primaryChoice = primary;
    // Stays unset when there is no second choice; runAsync tests it before it accepts the third
    // button as an answer.
    if (secondary != KeepDrums::Nothing) buttons.secondary = keepDrumsButtonText(secondary);
    buttons.secondaryChoice = secondary;
    buttons.close = QStringLiteral("Cancel");
    return buttons;
}

// A dialog freed when the flow is done with it, unless its owner already took it down.
struct KeepDrumsDialogHold {
    // Turns null when the dialog is destroyed elsewhere, and deleting null does nothing, so the
    // dialog is not freed twice.
    QPointer<QDialog> dialog;
    ~KeepDrumsDialogHold() { delete dialog.data(); }
};

// Clears the running mark however the run ends, unless the flow went first.
struct KeepDrumsRunning {
    // The reference below points into this object, so it may be written only while this pointer is
    // not null.
    QPointer<QObject> flow;
    bool& running;
    ~KeepDrumsRunning() {
        if (flow) running = false;
    }
};

// The check asks about the one slot only.
Json keepDrumsCheckRequest(const QString& targetSetList, int targetSlot) {
    // The slots go as an array even for one: slot 5 is sent as [5].
    Json askedSlots = Json::array();
    askedSlots.push_back(targetSlot);
    return engine::JsonArgs::of("targetSetList", targetSetList.toStdString(), "targetSlots", std::move(askedSlots));
}

// A tick box whose line wraps: a check box's own text cannot, and a part's line can be long.
class KeepDrumsPartLabel : public QLabel {
public:
    KeepDrumsPartLabel(const QString& text, QCheckBox* box) : QLabel(text), m_box(box) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        // Copied once, so the box must have its final enabled state before the label is made.
        // keepDrumsPartRow keeps that order.
        setEnabled(box->isEnabled());
    }

protected:
    // A click on the text works like a click on the box. The box is tested on each click, as it
    // may be gone or locked by then.
    void mousePressEvent(QMouseEvent* event) override {
        if (m_box && m_box->isEnabled()) m_box->toggle();
        QLabel::mousePressEvent(event);
    }

private:
    QPointer<QCheckBox> m_box;
};

QWidget* keepDrumsPartRow(const KeepDrums::Part& part, const KeepDrums::Buttons& buttons,
                          std::vector<std::pair<QPointer<QCheckBox>, int>>& boxes) {
    // Made without a parent: adding the row to the dialog's layout hands it to the content widget,
    // which then owns it.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("KeepDrumsPartRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QString line = KeepDrums::partLine(part);
    auto* box = new QCheckBox;
    box->setObjectName(QStringLiteral("KeepDrumsPart%1").arg(part.number));
    // The box carries no text of its own, so a screen reader needs this name to tell the parts
    // apart.
    box->setAccessibleName(line);
    box->setChecked(KeepDrums::partTicked(part));
    // A locked box can still show a tick. That is information only, because runAsync counts
    // enabled boxes alone.
    box->setEnabled(KeepDrums::partEnabled(part, buttons));
    auto* label = new KeepDrumsPartLabel(line, box);
    label->setObjectName(QStringLiteral("KeepDrumsPartLine%1").arg(part.number));
    // Top alignment keeps the box beside the first line when the text wraps, and the label gets
    // all the remaining width.
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    boxes.emplace_back(box, part.number);
    return row;
}

// The dialog's content: heading, intro, a tick box per offered part and a line per oscillator.
// `boxes` gets each tick box with its timbre number, in order.
QWidget* keepDrumsContent(const KeepDrums::Slot& slot, int targetSlot, bool available,
                          const KeepDrums::Buttons& buttons, std::vector<std::pair<QPointer<QCheckBox>, int>>& boxes) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("KeepDrumsContent"));
    content->setMaximumWidth(KeepDrumsDialog::kContentWidth);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(
        shell::wrappingText(KeepDrums::heading(slot, targetSlot), QStringLiteral("KeepDrumsHeading"), 14, 600));
    stack->addWidget(shell::wrappingText(KeepDrums::intro(slot, available), QStringLiteral("KeepDrumsIntro")));
    for (const KeepDrums::Part& part : KeepDrums::partsShown(slot)) {
        stack->addWidget(keepDrumsPartRow(part, buttons, boxes));
    }
    for (const KeepDrums::Oscillator& oscillator : slot.oscillators)
        stack->addWidget(shell::wrappingText(KeepDrums::oscillatorLine(oscillator),
                                           QStringLiteral("KeepDrumsOscillator%1").arg(oscillator.number), 0, 400,
                                           0.8));
    // A Combination with many parts scrolls instead of making the dialog taller than
    // kContentHeight. The caller gets this scroll area, not the content inside it.
    auto* scroll = new shell::FittingScrollArea({.maximumHeight = KeepDrumsDialog::kContentHeight});
    scroll->setMaximumHeight(KeepDrumsDialog::kContentHeight);
    scroll->setObjectName(QStringLiteral("KeepDrumsScroll"));
    scroll->hold(content);
    return scroll;
}

}  // namespace

// The first matching record wins. No match means that the engine reported nothing for the slot,
// which runAsync tells the user instead of opening the dialog.
std::optional<KeepDrums::Slot> KeepDrums::parse(const Json& reply, int targetSlot) {
    // The reply covers only the Set List asked for, so the slot number alone picks the record.
    for (const Json& element : keepDrumsArray(reply, "slots")) {
        if (element.is_null()) continue;
        if (intValue(member(element, "targetSlot")) == targetSlot) return keepDrumsSlot(element);
    }
    return std::nullopt;
}

// Anything but a literal true reads as not available, and buttonsFor then never offers to make a
// copy.
bool KeepDrums::available(const Json& reply) { return boolValue(member(reply, "keepDrumsAvailable")); }

// Only the plus has to be added: 3 gives “+3”, 0 gives “0” and -3 already brings its minus.
QString KeepDrums::signedNumber(int value) {
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

// An unknown code gives an empty text, and partLine then leaves the item out.
QString KeepDrums::reasonWords(const QString& reason) {
    if (reason == QLatin1String("drumKit")) return QStringLiteral("Drum Kit");
    if (reason == QLatin1String("gmDrums")) return QStringLiteral("GM drums");
    if (reason == QLatin1String("waveSequence")) return QStringLiteral("Wave Sequence");
    return {};
}

// The state decides first: "unneeded", "stale" and "kept" speak of a copy that exists and return
// early. Any other state counts as a slot without a copy, which gets a description of what goes
// wrong, then either the offer or the reason why there is none.
QString KeepDrums::intro(const Slot& slot, bool available) {
    const QString trans = QStringLiteral("Trans ") + signedNumber(slot.transpose);
    if (slot.state == QLatin1String("unneeded"))
        return QStringLiteral(
            "This slot plays Trans 0 again, so its copy is no longer needed. Use the original again, "
            "or its drums play moved.");
    if (slot.state == QLatin1String("stale")) {
        // A copy made for +2 in a slot that is now at +3 reads “kept in place for Trans +2, but
        // this slot now plays Trans +3.” A record without the old value shows 0.
        QString text = QStringLiteral("The drums were kept in place for Trans ") +
                       signedNumber(slot.variantTranspose.value_or(0)) + QStringLiteral(", but this slot now plays ") +
                       trans + QStringLiteral(".");
        if (available) text += QStringLiteral(" Tick the parts to keep in place for ") + trans + QStringLiteral(".");
        return text;
    }
    if (slot.state == QLatin1String("kept"))
        return QStringLiteral("This slot plays a copy of '") + slot.soundName +
               QStringLiteral("' with its drums kept in place for ") + trans + QStringLiteral(".");
    QString text;
    if (slot.isCombination()) {
        text = QStringLiteral("This slot plays ") + trans +
               QStringLiteral(", so its drum parts play other drums than the sound was made for.");
    } else {
        // Every kind other than "drumKit" is worded as a Wave Sequence, so a new kind needs its
        // own case here.
        const QString what = slot.kind == QLatin1String("drumKit")
                                 ? QStringLiteral("plays a Drum Kit, so every key plays another drum")
                                 : QStringLiteral("plays a Wave Sequence, so it plays other steps");
        text = QStringLiteral("This slot plays ") + trans + QStringLiteral(" and its Program ") + what +
               QStringLiteral(".");
    }
    // Availability holds for the whole reply, fixable for this slot, and both are needed.
    // buttonsFor uses the same test, so this text offers the copy only when its button is there.
    if (available && slot.fixable)
        return text + QStringLiteral(
                          " Keep drums in place makes a copy of this sound for this slot only. The ticked parts "
                          "play against the slot's Trans, so their drums stay on their keys while the rest "
                          "plays transposed. Other slots keep the original.");
    const QString why = keepDrumsWhyNotWords(slot.whyNot);
    return why.isEmpty() ? text : text + QLatin1Char(' ') + why;
}

// Items are joined by two spaces. For a slot at +3, timbre 10 with a Drum Kit moving from 0 to -3
// reads “Timbre 10  'Kit'  Drum Kit  Transpose 0 → -3”.
QString KeepDrums::partLine(const Part& part) {
    QStringList items{QStringLiteral("Timbre %1").arg(part.number)};
    // For GM drums the program name is left out, and the reason words stand in its place.
    if (!part.programName.isEmpty() && part.reason != QLatin1String("gmDrums"))
        items.append(QLatin1Char('\'') + part.programName + QLatin1Char('\''));
    const QString reason = reasonWords(part.reason);
    if (!reason.isEmpty()) items.append(reason);
    if (!part.plays) items.append(QStringLiteral("(Off)"));
    items.append(QStringLiteral("Transpose ") + signedNumber(part.transpose) + QStringLiteral(" → ") +
                 signedNumber(part.newTranspose));
    QString line = items.join(QStringLiteral("  "));
    // One remark at most is added. Not fitting comes first, and a part that is off gets no word
    // about the Drum Track, as “(Off)” already tells that it does not play.
    if (!part.fits)
        line += QStringLiteral(" (cannot move that far)");
    else if (part.plays && !part.fromKeys)
        line += QStringLiteral(" (plays from the Drum Track or MIDI; Trans may not reach it)");
    return line;
}

// A move down by 3 from octave 0, transpose 0 can come as octave -1, transpose +9, since -12 + 9 =
// -3. The line then ends “→ Octave -1 Transpose +9”.
QString KeepDrums::oscillatorLine(const Oscillator& oscillator) {
    QString line = QStringLiteral("OSC%1  ").arg(oscillator.number) + reasonWords(oscillator.reason) +
                   QStringLiteral("  Octave ") + signedNumber(oscillator.octave) + QStringLiteral(" Transpose ") +
                   signedNumber(oscillator.transpose);
    // The optionals are tested for presence, so a new value of 0 still counts. If either is
    // missing, the oscillator is told as one that cannot move.
    if (oscillator.fits && oscillator.newOctave && oscillator.newTranspose)
        return line + QStringLiteral(" → Octave ") + signedNumber(*oscillator.newOctave) +
               QStringLiteral(" Transpose ") + signedNumber(*oscillator.newTranspose);
    return line + QStringLiteral(" (cannot move that far)");
}

// Only the slot number is padded; the Set List appears as the engine sent it.
QString KeepDrums::heading(const Slot& slot, int targetSlot) {
    return QStringLiteral("Set List ") + slot.targetSetList + QStringLiteral(", slot ") +
           keepDrumsThreeDigits(targetSlot) + QStringLiteral("  '") + slot.name + QLatin1Char('\'');
}

// Making a copy is only ever the primary choice, which partEnabled relies on: with any other
// primary choice the part boxes are locked.
KeepDrums::Buttons KeepDrums::buttonsFor(const Slot& slot, bool available) {
    const bool keep = available && slot.fixable;
    if (slot.state == QLatin1String("unneeded")) return keepDrumsButtons(UseOriginal, Nothing);
    // A slot in these states already plays a copy, so the way back to the original is among the
    // buttons in both cases. Without a possible new copy it becomes the primary one.
    if (slot.state == QLatin1String("kept") || slot.state == QLatin1String("stale"))
        return keep ? keepDrumsButtons(KeepInPlace, UseOriginal) : keepDrumsButtons(UseOriginal, TransZero);
    return keep ? keepDrumsButtons(KeepInPlace, TransZero) : keepDrumsButtons(TransZero, Nothing);
}

// Only a Combination has timbres to tick. For a Program the list is empty even when the record
// holds parts, so its dialog shows oscillator lines alone.
std::vector<KeepDrums::Part> KeepDrums::partsShown(const Slot& slot) {
    return slot.isCombination() ? slot.parts : std::vector<Part>{};
}

// Ticks matter only when the primary button makes a copy. Otherwise the boxes are locked, so that
// nobody expects them to change the result.
bool KeepDrums::partEnabled(const Part& part, const Buttons& buttons) {
    return part.fits && buttons.primaryChoice == KeepInPlace;
}

// The engine's tick is dropped for a part that does not fit; a ticked, locked row would look as if
// its drums were kept.
bool KeepDrums::partTicked(const Part& part) { return part.ticked && part.fits; }

// The "mode" tells the engine what to do. The timbres go along only when a copy of a Combination
// is made, so for any other choice the ticks have no effect.
Json KeepDrums::request(const Slot& slot, int choice, const std::vector<int>& tickedTimbres) {
    Json params = Json::object();
    params["targetSetList"] = slot.targetSetList.toStdString();
    params["targetSlot"] = slot.targetSlot;
    switch (choice) {
        case KeepInPlace:
            if (slot.isCombination()) {
                params["mode"] = "keepDrums";
                // The set removes duplicates and sorts: {10, 3, 10} is sent as [3, 10].
                const std::set<int> timbres(tickedTimbres.begin(), tickedTimbres.end());
                params["timbres"] = Json(std::vector<int>(timbres.begin(), timbres.end()));
            } else {
                params["mode"] = "oscillator";
            }
            break;
        case TransZero: params["mode"] = "trans0"; break;
        case UseOriginal: params["mode"] = "original"; break;
        // Leaves the request without a mode. runAsync has already returned for that choice, so it
        // does not send one.
        default: break;
    }
    return params;
}

// These sentences claim success, so they may be used only after the engine has accepted the
// request. A choice that changes nothing gives an empty text.
QString KeepDrums::done(int choice, int targetSlot, const QString& soundName) {
    const QString slot = QStringLiteral("Slot ") + keepDrumsThreeDigits(targetSlot);
    switch (choice) {
        case KeepInPlace:
            return slot + QStringLiteral(" now plays a copy of '") + soundName +
                   QStringLiteral("' with its drums kept in place. Undo takes it back.");
        case TransZero: return slot + QStringLiteral(" now plays Trans 0. Undo takes it back.");
        case UseOriginal:
            return slot + QStringLiteral(" plays '") + soundName +
                   QStringLiteral("' itself again. Undo takes it back.");
        default: return {};
    }
}

// The slot's own name stands in when the sound has none, so that done() does not quote an empty
// name.
QString KeepDrums::soundOrSlotName(const Slot& slot) { return slot.soundName.isEmpty() ? slot.name : slot.soundName; }

// Only the two kinds tested here lead to this dialog; a finding with another action, or with none,
// gives a default record. The Set List and the slot in the result are the two arguments runAsync
// takes.
KeepDrums::FindingAction KeepDrums::findingAction(const Json& finding) {
    const Json* action = member(finding, "action");
    if (!action) return {};
    const QString kind = text(member(*action, "kind"));
    if (kind != QLatin1String("keepDrums") && kind != QLatin1String("useOriginal")) return {};
    return {true, kind, text(member(*action, "targetSetList")), intValue(member(*action, "targetSlot"))};
}

// A value of another type comes back as its compact JSON text, so a Set List sent as the number 5
// reads “5”. Null and a missing key give an empty text.
QString KeepDrums::text(const Json* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(quorvex::dump_json_compact(*value));
}

// Takes a JSON integer or a string of decimal digits, so 12 and " 12 " both read as 12. A
// fraction, a number too large for an int or another type gives 0. A missing value cannot be told
// from a real 0 here; intOrNull serves the fields where that matters.
int KeepDrums::intValue(const Json* value) {
    if (!value) return 0;
    if (value->is_number_integer()) return engine::reply::wholeNumber(value).value_or(0);
    if (!value->is_string()) return 0;
    const QString digits = QString::fromStdString(value->get<std::string>()).trimmed();
    bool ok = false;
    const int number = digits.toInt(&ok, 10);
    return ok ? number : 0;
}

// Only a missing key and null give nullopt; a value that cannot be read as a number still gives 0.
std::optional<int> KeepDrums::intOrNull(const Json* value) {
    if (!value || value->is_null()) return std::nullopt;
    return intValue(value);
}

// Only the literal true counts: 1 and "true" read as false.
bool KeepDrums::boolValue(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

QString KeepDrums::title() { return QStringLiteral("Keep drums in place"); }
QString KeepDrums::checking() { return QStringLiteral("Checking the slot…"); }
QString KeepDrums::keeping() { return QStringLiteral("Keep drums in place…"); }
QString KeepDrums::nothingToKeep() {
    return QStringLiteral(
        "This slot's Trans moves no Drum Kit or Wave Sequence, so there is nothing to keep in place.");
}
QString KeepDrums::tickAtLeastOne() { return QStringLiteral("Tick at least one part."); }
QString KeepDrums::okButton() { return QStringLiteral("OK"); }

// The host is held by reference, so it must outlive this object.
KeepDrumsDialog::KeepDrumsDialog(FlowHost& host, QObject* parent) : QObject(parent), m_host(host) {}

// Three steps: ask the engine about the slot, let the user choose, send the choice. The result is
// the sentence to show, or nullopt when the run ends without one. This object can be destroyed
// during any await, so `alive` is tested before a member is used again. The reply, the record and
// the boxes are locals of the coroutine and stay usable. The parameters are taken by value for the
// same reason: a reference could outlive the caller's string.
QCoro::Task<std::optional<QString>> KeepDrumsDialog::runAsync(QString targetSetList, int targetSlot) {
    engine::EngineSession* session = m_host.session();
    // The event loop goes on during the awaits, so a second call can arrive while the first is
    // still open. The mark is set before the first await and turns that call away.
    if (!session || m_running) co_return std::nullopt;
    m_running = true;
    QPointer<KeepDrumsDialog> alive(this);
    // Clears the mark at every co_return below, and also when an exception other than
    // EngineException leaves the coroutine.
    KeepDrumsRunning running{this, m_running};
    // The window may close during an await; the pointer then turns null instead of dangling.
    QPointer<QWidget> owner(m_host.dialogOwner());

    m_host.showBusy(KeepDrums::checking(), QString());
    Json reply;
    std::optional<QString> failure;
    try {
        reply = co_await session->client().callAsync(QStringLiteral("plexa.transpose_hazards"),
                                                     keepDrumsCheckRequest(targetSetList, targetSlot), kEngineTimeout);
    } catch (const engine::EngineException& fault) {
        // The message is only stored here, because C++ allows no co_await inside a catch block.
        // The dialog follows after it.
        failure = fault.error().message;
    }
    // With this object gone, m_host can no longer be reached, so the busy overlay is left alone.
    if (!alive) co_return std::nullopt;
    if (failure) {
        co_await shell::Dialog::informAsync(owner, KeepDrums::title(), *failure, KeepDrums::okButton());
        // The message was awaited, so the test has to be made again. The overlay stays up until
        // the message is closed.
        if (alive) m_host.hideBusy();
        co_return std::nullopt;
    }
    // Ended before the question opens and put up again for the change: the host has one overlay
    // that does not nest.
    m_host.hideBusy();

    const std::optional<KeepDrums::Slot> slot = KeepDrums::parse(reply, targetSlot);
    if (!slot) {
        co_await shell::Dialog::informAsync(owner, KeepDrums::title(), KeepDrums::nothingToKeep(), KeepDrums::okButton());
        co_return std::nullopt;
    }
    // Decided before the content is built, because each row needs the primary choice to know
    // whether its box can be ticked.
    const KeepDrums::Buttons buttons = KeepDrums::buttonsFor(*slot, KeepDrums::available(reply));

    // Filled while the content is built and read after the dialog has closed. The boxes belong to
    // the dialog, hence pointers that turn null with it.
    std::vector<std::pair<QPointer<QCheckBox>, int>> boxes;
    QWidget* scroll = keepDrumsContent(*slot, targetSlot, KeepDrums::available(reply), buttons, boxes);

    // The dialog's third button stands for the secondary choice; its close button is "Cancel".
    KeepDrumsDialogHold hold{shell::Dialog::create(owner, KeepDrums::title(), scroll, buttons.primary, buttons.secondary,
                                                 buttons.close, 0, nullptr, nullptr, kMinimumWidth)};
    const int answer = co_await shell::DialogService::instance().run(*hold.dialog);
    // The owner can take the dialog down while it is open. Its boxes are then gone too, so this
    // counts as a cancelled run.
    if (!alive || !hold.dialog) co_return std::nullopt;
    // Any answer that is not one of the two choice buttons leaves this as it is, so Cancel ends
    // the run without a request.
    int choice = KeepDrums::Nothing;
    if (answer == shell::Dialog::Primary)
        choice = buttons.primaryChoice;
    else if (answer == shell::Dialog::Third && buttons.secondary)
        choice = buttons.secondaryChoice;
    if (choice == KeepDrums::Nothing) co_return std::nullopt;

    // Only boxes the user could change count: a part that cannot move that far is never sent.
    std::vector<int> ticked;
    for (const auto& box : boxes)
        if (box.first && box.first->isEnabled() && box.first->checkState() == Qt::Checked) ticked.push_back(box.second);
    // Only the copy of a Combination depends on ticks; for a Program the list is always empty and
    // must pass. The run ends after the message, so the user has to open the dialog again.
    if (choice == KeepDrums::KeepInPlace && slot->isCombination() && ticked.empty()) {
        co_await shell::Dialog::informAsync(owner, KeepDrums::title(), KeepDrums::tickAtLeastOne(),
                                          KeepDrums::okButton());
        co_return std::nullopt;
    }

    m_host.showBusy(KeepDrums::keeping(), QString());
    try {
        // The ticked timbres are passed for every choice; request() decides whether they are sent.
        co_await session->client().callAsync(QStringLiteral("plexa.fix_transpose_hazard"),
                                             KeepDrums::request(*slot, choice, ticked), kEngineTimeout);
    } catch (const engine::EngineException& fault) {
        // The variable is still empty at this point, because a failure of the first call has
        // already returned.
        failure = fault.error().message;
    }
    // The engine may have made the change by now, so nullopt does not prove that the slot is
    // untouched.
    if (!alive) co_return std::nullopt;
    if (failure) {
        co_await shell::Dialog::informAsync(owner, KeepDrums::title(), *failure, KeepDrums::okButton());
        if (alive) m_host.hideBusy();
        co_return std::nullopt;
    }
    m_host.hideBusy();
    co_return KeepDrums::done(choice, targetSlot, KeepDrums::soundOrSlotName(*slot));
}

}  // namespace plexa::views
