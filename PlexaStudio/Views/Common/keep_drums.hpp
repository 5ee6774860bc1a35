#pragma once
// keep_drums: "Keep drums in place" for one Set List slot whose Trans moves a Drum Kit or a Wave
// Sequence.
//
// `KeepDrums` reads the engine's hazard report for the slot, words what the dialog shows, decides
// its buttons and which parts it offers, and builds the fix request; pure functions on values.
// `KeepDrumsDialog` is the flow: it asks the engine about the slot, shows the dialog through the
// dialog service, sends the choice and hands back the status line's text. The engine makes the
// change as a normal project edit, so Undo takes it back.
#include "Engine/reply_reading.hpp"
#include "Views/Common/flow_host.hpp"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <vector>

namespace plexa::views {

class KeepDrums {
public:
    // Choice codes of the buttons, the request and the result text.
    enum Choice { Nothing = 0, KeepInPlace = 1, TransZero = 2, UseOriginal = 3 };

    // One Combination timbre that the slot's Trans moves.
    struct Part {
        int number = 0;  // counted from 1
        QString programName;
        QString reason;         // "drumKit", "gmDrums", "waveSequence" or other
        bool plays = false;     // its status is "INT"
        bool fromKeys = false;  // false: played from the Drum Track or MIDI
        int transpose = 0;
        int newTranspose = 0;  // in a keep-drums copy
        bool fits = false;     // the new Transpose stays in the timbre's range
        bool ticked = false;   // the engine proposes it
        bool operator==(const Part&) const = default;
    };

    // One Program oscillator that the slot's Trans moves.
    struct Oscillator {
        int number = 0;
        QString reason;
        int octave = 0;
        int transpose = 0;
        std::optional<int> newOctave;
        std::optional<int> newTranspose;
        bool fits = false;
        bool operator==(const Oscillator&) const = default;
    };

    // One hazardous slot of the engine's report.
    struct Slot {
        QString targetSetList;  // three digits, as the engine gives it
        int targetSlot = 0;
        QString name;
        QString soundName;   // may be empty
        QString objectType;  // "Combination", otherwise a Program
        int transpose = 0;   // the slot's Trans
        QString kind;        // for a Program: "drumKit" or "waveSequence"
        bool fixable = false;
        QString whyNot;  // "notYet", "otherKeyboard", "doesNotFit", "wholeSound" or empty
        QString state;   // "", "kept", "stale" or "unneeded"
        std::optional<int> variantTranspose;
        std::vector<Part> parts;
        std::vector<Oscillator> oscillators;
        bool isCombination() const { return objectType == QLatin1String("Combination"); }
        bool operator==(const Slot&) const = default;
    };

    struct Buttons {
        QString primary;
        int primaryChoice = Nothing;
        std::optional<QString> secondary;
        int secondaryChoice = Nothing;
        QString close;
        bool operator==(const Buttons&) const = default;
    };

    // What a pre-export check finding asks for, when it is a keep-drums finding.
    struct FindingAction {
        bool found = false;
        QString kind;  // "keepDrums" or "useOriginal"
        QString targetSetList;
        int targetSlot = 0;
        bool operator==(const FindingAction&) const = default;
    };

    // The slot asked for in a `plexa.transpose_hazards` reply; none when the reply does not hold it.
    static std::optional<Slot> parse(const engine::Json& reply, int targetSlot);
    static bool available(const engine::Json& reply);

    static QString signedNumber(int value);
    static QString reasonWords(const QString& reason);
    static QString intro(const Slot& slot, bool available);
    static QString partLine(const Part& part);
    static QString oscillatorLine(const Oscillator& oscillator);
    static QString heading(const Slot& slot, int targetSlot);
    static Buttons buttonsFor(const Slot& slot, bool available);

    // The parts offered as tick boxes: a Combination's parts; a Program has none.
    static std::vector<Part> partsShown(const Slot& slot);
    // A box can be ticked only when its part fits and keeping drums is the primary choice.
    static bool partEnabled(const Part& part, const Buttons& buttons);
    // A part that cannot move that far is never sent, so its box does not show it ticked either.
    static bool partTicked(const Part& part);

    // The params of `plexa.fix_transpose_hazard`; ticked timbres go without repeats, ascending.
    static engine::Json request(const Slot& slot, int choice, const std::vector<int>& tickedTimbres);
    static QString done(int choice, int targetSlot, const QString& soundName);
    // The name the result text gives: the sound's, else the slot's.
    static QString soundOrSlotName(const Slot& slot);

    static FindingAction findingAction(const engine::Json& finding);

    // Lenient readers; a null pointer (a missing member) and a JSON null are absent values.
    static QString text(const engine::Json* value);
    static int intValue(const engine::Json* value);
    static std::optional<int> intOrNull(const engine::Json* value);
    static bool boolValue(const engine::Json* value);

    static QString title();
    static QString checking();
    static QString keeping();
    static QString nothingToKeep();
    static QString tickAtLeastOne();
    static QString okButton();
};

class KeepDrumsDialog : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kEngineTimeout = std::chrono::minutes(5);
    static constexpr int kContentWidth = 560;
    static constexpr int kContentHeight = 480;
    static constexpr int kMinimumWidth = 460;

    explicit KeepDrumsDialog(FlowHost& host, QObject* parent = nullptr);

    // Asks the engine about the slot, shows the dialog and sends the choice. Gives the status
    // line's text, or none when nothing changed (no engine, no hazard, cancelled, refused, or a
    // run already under way). The host's busy overlay frames each engine call.
    QCoro::Task<std::optional<QString>> runAsync(QString targetSetList, int targetSlot);

private:
    FlowHost& m_host;
    bool m_running = false;
};

}  // namespace plexa::views
