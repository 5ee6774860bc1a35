// "Keep drums in place": the hazard report read leniently, every sentence and button choice, the
// fix request, and the dialog answered through the scripted dialog service against a scripted
// engine (the request sent, the engine's refusal, a failed check, no hazard, nothing ticked).
#include "Views/Common/keep_drums.hpp"
#include "app/flow_test_support.hpp"
#include "engine/fake_engine.hpp"
#include "support/await_task.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::views {
namespace keep_drums_test {

using engine::Json;
using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogsScope;
using flow_test_support::StandInHost;
using plexa::testing::await;

Json keepDrumsJson(const char* text) { return Json::parse(text); }

// Base slot for both kinds of sound: slot 7 of set list "002", Trans +12, fixable. Members not set
// here (whyNot, kind, parts, oscillators, variantTranspose) keep their defaults, and the expected
// sentences rely on that: a stale slot built here reads "kept in place for Trans 0", because no
// variantTranspose was given. An empty state is a hazard nobody has dealt with yet.
KeepDrums::Slot combinationSlot(QString state = {}) {
    KeepDrums::Slot slot;
    slot.targetSetList = "002";
    slot.targetSlot = 7;
    slot.name = "Stage Kit";
    slot.soundName = "Live Drums";
    slot.objectType = "Combination";
    slot.transpose = 12;
    slot.fixable = true;
    slot.state = std::move(state);
    return slot;
}

// Takes the combination slot and overrides what makes it a Program. Trans becomes -5, so the
// sentences are checked with a negative number as well as with +12. The kind picks the wording,
// Drum Kit or Wave Sequence.
KeepDrums::Slot programSlot(QString kind, QString state = {}) {
    KeepDrums::Slot slot = combinationSlot(std::move(state));
    slot.objectType = "Program";
    slot.kind = std::move(kind);
    slot.transpose = -5;
    return slot;
}

TEST(KeepDrumsReading, ValueReadersAreLenient) {
    struct Case {
        const char* json;
        QString text;
        int number;
        // Empty for a null or missing member, but 0 for a value that is there and cannot be read,
        // such as "abc". The plain integer reader gives 0 in both situations.
        std::optional<int> numberOrNull;
        bool flag;
    };
    // Blanks and a plus sign are accepted around a number, yet the whole string has to be numeric:
    // "7a" gives 0, not 7. A fraction is not rounded either, so 4.5 gives 0. The text reader
    // changes nothing in a string, which is why " -12 " keeps its blanks while its number is -12.
    const Case cases[] = {
        {R"({"v": "abc"})", "abc", 0, 0, false},    {R"({"v": " -12 "})", " -12 ", -12, -12, false},
        {R"({"v": "+7"})", "+7", 7, 7, false},      {R"({"v": "7a"})", "7a", 0, 0, false},
        {R"({"v": 42})", "42", 42, 42, false},      {R"({"v": 4.5})", "4.5", 0, 0, false},
        {R"({"v": true})", "true", 0, 0, true},     {R"({"v": false})", "false", 0, 0, false},
        {R"({"v": [1, 2]})", "[1,2]", 0, 0, false}, {R"({"v": null})", "", 0, std::nullopt, false},
        {R"({})", "", 0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Json node = keepDrumsJson(c.json);
        // The last case has no "v" at all, so the readers must accept whatever the lookup gives
        // for a missing member and fall back to their defaults.
        const Json* value = engine::reply::member(node, "v");
        EXPECT_EQ(KeepDrums::text(value), c.text);
        EXPECT_EQ(KeepDrums::intValue(value), c.number);
        EXPECT_EQ(KeepDrums::intOrNull(value), c.numberOrNull);
        EXPECT_EQ(KeepDrums::boolValue(value), c.flag);
    }
}

TEST(KeepDrumsReading, ParseTakesTheAskedSlotWithItsPartsAndOscillators) {
    // The asked slot comes last, behind a null item and another slot, so taking the first item
    // would fail. Its targetSlot and transpose are strings and must still match 7 and read as 12.
    // The second real timbre leaves out most members and has "yes" for fits, which is not a JSON
    // true.
    const Json reply = keepDrumsJson(R"({"slots": [null, {"targetSlot": 3, "name": "Other"},
        {"targetSetList": "002", "targetSlot": "7", "name": "Stage Kit", "soundName": "Live Drums",
         "objectType": "Combination", "transpose": "12", "kind": "", "fixable": true, "whyNot": null,
         "state": "stale", "variantTranspose": 5,
         "timbres": [{"timbre": 2, "programName": "Kit A", "reason": "drumKit", "status": "INT", "fromKeys": true,
                      "transpose": 0, "newTranspose": -12, "fits": true, "ticked": true},
                     null, {"timbre": "4", "status": "Off", "fits": "yes"}],
         "oscillators": [{"oscillator": 1, "reason": "waveSequence", "octave": -1, "transpose": 3,
                          "newOctave": null, "newTranspose": 2, "fits": true}]}],
        "keepDrumsAvailable": true})");
    KeepDrums::Slot expected = combinationSlot("stale");
    expected.variantTranspose = 5;
    // The fourth value says whether the timbre is on: status "INT" gives true and "Off" gives
    // false. The null between the two timbres leaves no part behind, and the members missing from
    // timbre 4 become empty, 0 or false.
    expected.parts = {{2, "Kit A", "drumKit", true, true, 0, -12, true, true},
                      {4, "", "", false, false, 0, 0, false, false}};
    // The null newOctave has to stay empty instead of becoming 0, because 0 is a valid octave and
    // oscillatorLine words a missing target as "cannot move that far".
    expected.oscillators = {{1, "waveSequence", -1, 3, std::nullopt, 2, true}};
    EXPECT_EQ(KeepDrums::parse(reply, 7), expected);
    EXPECT_TRUE(KeepDrums::available(reply));
    EXPECT_TRUE(KeepDrums::parse(reply, 7)->isCombination());

    struct Case {
        const char* json;
        int slot;
    };
    // Four ways to find nothing: no slot with the asked number, no slots member, slots as an
    // object and slots as null. The object even holds the asked number 0, so its shape alone rules
    // it out. None of the replies has a JSON true for keepDrumsAvailable; the string "true" does
    // not count.
    for (const Case& c : {Case{R"({"slots": [{"targetSlot": 3}]})", 7}, Case{R"({"keepDrumsAvailable": "true"})", 0},
                          Case{R"({"slots": {"targetSlot": 0}})", 0}, Case{R"({"slots": null})", 0}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(KeepDrums::parse(keepDrumsJson(c.json), c.slot), std::nullopt);
        EXPECT_FALSE(KeepDrums::available(keepDrumsJson(c.json)));
    }
}

// Zero carries no sign, and a reason without wording gives empty text. The part lines build on
// both: "Transpose 0 → -12" has no plus sign, and a part with the reason "other" shows no reason
// at all.
TEST(KeepDrumsWords, SignedAndReasons) {
    EXPECT_EQ(KeepDrums::signedNumber(12), "+12");
    EXPECT_EQ(KeepDrums::signedNumber(0), "0");
    EXPECT_EQ(KeepDrums::signedNumber(-5), "-5");
    EXPECT_EQ(KeepDrums::reasonWords("drumKit"), "Drum Kit");
    EXPECT_EQ(KeepDrums::reasonWords("gmDrums"), "GM drums");
    EXPECT_EQ(KeepDrums::reasonWords("waveSequence"), "Wave Sequence");
    EXPECT_EQ(KeepDrums::reasonWords("other"), "");
}

TEST(KeepDrumsWords, Intro) {
    // Starts with a blank because it is joined to the sentence that names the problem. It is
    // expected when keeping is available and the slot is fixable with no whyNot; in the other
    // cases for a slot without a state it is left out or replaced by the explanation.
    const QString keepWords =
        " Keep drums in place makes a copy of this sound for this slot only. The ticked parts play against the slot's "
        "Trans, so their drums stay on their keys while the rest plays transposed. Other slots keep the original.";
    // Works on its own copy of the slot. It clears fixable together with setting whyNot, so the
    // fixture does not claim that a slot can be fixed while also giving a reason why it cannot.
    const auto withWhyNot = [](KeepDrums::Slot slot, const char* whyNot) {
        slot.fixable = false;
        slot.whyNot = whyNot;
        return slot;
    };
    // A stale slot has two Trans values: variantTranspose, here +7, is what the copy was made for,
    // and transpose, here -5, is what the slot plays now. The sentence names both, so mixing them
    // up shows at once.
    KeepDrums::Slot stale = programSlot("drumKit", "stale");
    stale.variantTranspose = 7;
    struct Case {
        const char* name;
        KeepDrums::Slot slot;
        bool available;
        QString intro;
    };
    // The state is looked at before the Trans: the "unneeded" slot still holds +12 from the
    // fixture, yet its sentence speaks of Trans 0. For a slot without a state, whyNot is explained
    // even when keeping is not available, as "does not fit" shows. A whyNot without wording,
    // "later", leaves just the first sentence and still offers no copy.
    const Case cases[] = {
        {"combination", combinationSlot(), true,
         "This slot plays Trans +12, so its drum parts play other drums than the sound was made for." + keepWords},
        {"not available", combinationSlot(), false,
         "This slot plays Trans +12, so its drum parts play other drums than the sound was made for."},
        {"drum kit program", programSlot("drumKit"), true,
         "This slot plays Trans -5 and its Program plays a Drum Kit, so every key plays another drum." + keepWords},
        {"wave sequence program", withWhyNot(programSlot("waveSequence"), "wholeSound"), true,
         "This slot plays Trans -5 and its Program plays a Wave Sequence, so it plays other steps. The whole Program "
         "plays drums or a Wave Sequence, so Set Trans to 0 is the way to keep them in place."},
        {"not yet", withWhyNot(combinationSlot(), "notYet"), true,
         "This slot plays Trans +12, so its drum parts play other drums than the sound was made for. Keeping the drums "
         "in place needs one more check on the keyboard and comes with an update. Until then, set Trans to 0 for this "
         "slot, or keep it if you meant it."},
        {"other keyboard", withWhyNot(combinationSlot(), "otherKeyboard"), true,
         "This slot plays Trans +12, so its drum parts play other drums than the sound was made for. A sound from the "
         "other keyboard cannot get a copy yet."},
        {"does not fit", withWhyNot(combinationSlot(), "doesNotFit"), false,
         "This slot plays Trans +12, so its drum parts play other drums than the sound was made for. Its drum parts "
         "cannot move that far: KORG allows a Transpose of -60 to +60."},
        {"unknown why not", withWhyNot(combinationSlot(), "later"), true,
         "This slot plays Trans +12, so its drum parts play other drums than the sound was made for."},
        {"kept", combinationSlot("kept"), true,
         "This slot plays a copy of 'Live Drums' with its drums kept in place for Trans +12."},
        {"stale program", stale, true,
         "The drums were kept in place for Trans +7, but this slot now plays Trans -5. Tick the parts to keep in place "
         "for Trans -5."},
        {"stale not available", combinationSlot("stale"), false,
         "The drums were kept in place for Trans 0, but this slot now plays Trans +12."},
        {"unneeded", combinationSlot("unneeded"), true,
         "This slot plays Trans 0 again, so its copy is no longer needed. Use the original again, or its drums play "
         "moved."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeepDrums::intro(c.slot, c.available), c.intro);
    }
}

TEST(KeepDrumsWords, PartAndOscillatorLines) {
    struct PartCase {
        KeepDrums::Part part;
        QString line;
    };
    // Pieces are parted by two blanks, and an empty one leaves no gap, as Timbre 3 shows. Timbre 4
    // would go from -55 by -12 to -67, below the lowest Transpose of -60. It also does not play
    // from the keys, but its line carries one note, the one about not fitting, so that note wins
    // over the Drum Track one.
    const PartCase parts[] = {
        {{1, "Kit A", "drumKit", true, true, 0, -12, true, true}, "Timbre 1  'Kit A'  Drum Kit  Transpose 0 → -12"},
        {{2, "GM Kit", "gmDrums", false, true, 3, -9, true, false}, "Timbre 2  GM drums  (Off)  Transpose +3 → -9"},
        {{3, "", "other", true, false, 0, -12, true, false},
         "Timbre 3  Transpose 0 → -12 (plays from the Drum Track or MIDI; Trans may not reach it)"},
        {{4, "Seq", "waveSequence", true, false, -55, -67, false, true},
         "Timbre 4  'Seq'  Wave Sequence  Transpose -55 → -67 (cannot move that far)"},
    };
    for (const PartCase& c : parts) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(KeepDrums::partLine(c.part), c.line);
    }
    struct OscillatorCase {
        KeepDrums::Oscillator oscillator;
        QString line;
    };
    // Trans +12 is undone by one whole octave, so 0 and 0 become Octave -1 Transpose 0. There are
    // two separate causes for "cannot move that far": a missing new value, even though fits is
    // true (the second case), and fits being false, even though both new values are there (the
    // third).
    const OscillatorCase oscillators[] = {
        {{1, "drumKit", 0, 0, -1, 0, true}, "OSC1  Drum Kit  Octave 0 Transpose 0 → Octave -1 Transpose 0"},
        {{2, "waveSequence", 1, 5, 0, std::nullopt, true},
         "OSC2  Wave Sequence  Octave +1 Transpose +5 (cannot move that far)"},
        {{1, "drumKit", -2, -12, -3, 0, false}, "OSC1  Drum Kit  Octave -2 Transpose -12 (cannot move that far)"},
    };
    for (const OscillatorCase& c : oscillators) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(KeepDrums::oscillatorLine(c.oscillator), c.line);
    }
}

TEST(KeepDrumsWords, ButtonsPartsAndTicks) {
    const QString keep = "Keep drums in place", trans0 = "Set Trans to 0", original = "Use the original again";
    // Not fixable has to take away the keep button just as well as keeping not being available;
    // either one is enough.
    KeepDrums::Slot unfixable = combinationSlot();
    unfixable.fixable = false;
    struct Case {
        const char* name;
        KeepDrums::Slot slot;
        bool available;
        // Each label is followed by the number of its choice: 1 keeps the drums, 2 sets Trans to 0
        // and 3 goes back to the original. request() and done() take the same numbers, and 0 goes
        // with a missing second button, so the numbers must change together in all three.
        KeepDrums::Buttons buttons;
    };
    // Keeping comes first where it is possible, followed by one way out: Trans 0 for a slot
    // without a copy, the original for one that has a copy. When a stale slot cannot be kept
    // again, the original moves up and Trans 0 follows it. An unneeded copy offers the original
    // alone, since its slot plays Trans 0 already.
    const Case cases[] = {
        {"plain", combinationSlot(), true, {keep, 1, trans0, 2, "Cancel"}},
        {"plain, not available", combinationSlot(), false, {trans0, 2, std::nullopt, 0, "Cancel"}},
        {"plain, not fixable", unfixable, true, {trans0, 2, std::nullopt, 0, "Cancel"}},
        {"kept", combinationSlot("kept"), true, {keep, 1, original, 3, "Cancel"}},
        {"stale, not available", combinationSlot("stale"), false, {original, 3, trans0, 2, "Cancel"}},
        {"unneeded", combinationSlot("unneeded"), true, {original, 3, std::nullopt, 0, "Cancel"}},
        {"unneeded, not available", combinationSlot("unneeded"), false, {original, 3, std::nullopt, 0, "Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeepDrums::buttonsFor(c.slot, c.available), c.buttons);
    }

    // The second part comes ticked from the engine although it does not fit, the one combination
    // where the tick and the fit disagree. Its -55 would have to become -67.
    KeepDrums::Slot combination = combinationSlot();
    const KeepDrums::Part fits{1, "A", "drumKit", true, true, 0, -12, true, true};
    const KeepDrums::Part tooFar{2, "B", "drumKit", true, true, -55, -67, false, true};
    combination.parts = {fits, tooFar};
    KeepDrums::Slot program = programSlot("drumKit");
    // Gives the Program the very same parts, so the empty list expected below can come from the
    // kind of sound alone and not from missing data.
    program.parts = combination.parts;
    EXPECT_EQ(KeepDrums::partsShown(combination), combination.parts);
    EXPECT_TRUE(KeepDrums::partsShown(program).empty());
    // partEnabled looks at the buttons, not at the slot: without a keep button among them a tick
    // would have no effect, so even a part that fits is disabled.
    const KeepDrums::Buttons keeping = KeepDrums::buttonsFor(combination, true);
    const KeepDrums::Buttons notKeeping = KeepDrums::buttonsFor(combination, false);
    EXPECT_TRUE(KeepDrums::partEnabled(fits, keeping));
    EXPECT_FALSE(KeepDrums::partEnabled(tooFar, keeping));
    EXPECT_FALSE(KeepDrums::partEnabled(fits, notKeeping));
    // Fitting overrules the engine's tick: both parts came in ticked, and the one that cannot move
    // starts unticked.
    EXPECT_TRUE(KeepDrums::partTicked(fits));
    EXPECT_FALSE(KeepDrums::partTicked(tooFar));
}

TEST(KeepDrumsWords, RequestDoneAndHeading) {
    struct Case {
        const char* name;
        KeepDrums::Slot slot;
        int choice;
        // Timbre numbers as the dialog collects them, in no special order and possibly twice. The
        // request has to sort them and drop repeats, so 3, 1, 3 is sent as [1, 3].
        std::vector<int> ticked;
        const char* params;
    };
    // The same choice 1 becomes "keepDrums" with a timbre list for a Combination and "oscillator"
    // without one for a Program. Ticks given with a Program or with Trans 0 are dropped, and
    // choice 0 sends no mode.
    const Case cases[] = {
        {"keep a combination",
         combinationSlot(),
         1,
         {3, 1, 3},
         R"({"targetSetList": "002", "targetSlot": 7, "mode": "keepDrums", "timbres": [1, 3]})"},
        {"keep a program",
         programSlot("drumKit"),
         1,
         {2},
         R"({"targetSetList": "002", "targetSlot": 7, "mode": "oscillator"})"},
        {"trans 0", combinationSlot(), 2, {1}, R"({"targetSetList": "002", "targetSlot": 7, "mode": "trans0"})"},
        {"original", combinationSlot(), 3, {}, R"({"targetSetList": "002", "targetSlot": 7, "mode": "original"})"},
        {"nothing", combinationSlot(), 0, {}, R"({"targetSetList": "002", "targetSlot": 7})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides go through the same compact dump, so the blanks in the expected text do not
        // matter.
        EXPECT_EQ(quorvex::dump_json_compact(KeepDrums::request(c.slot, c.choice, c.ticked)),
                  quorvex::dump_json_compact(keepDrumsJson(c.params)));
    }

    // Slot numbers are padded to three digits, 7 to 007, while 127 stays as it is. Choice 0
    // changed nothing, so it has no sentence.
    EXPECT_EQ(KeepDrums::done(1, 7, "Live Drums"),
              "Slot 007 now plays a copy of 'Live Drums' with its drums kept in place. Undo takes it back.");
    EXPECT_EQ(KeepDrums::done(2, 17, "Live Drums"), "Slot 017 now plays Trans 0. Undo takes it back.");
    EXPECT_EQ(KeepDrums::done(3, 127, "Live Drums"), "Slot 127 plays 'Live Drums' itself again. Undo takes it back.");
    EXPECT_EQ(KeepDrums::done(0, 7, "Live Drums"), "");
    KeepDrums::Slot unnamed = combinationSlot();
    EXPECT_EQ(KeepDrums::soundOrSlotName(unnamed), "Live Drums");
    // A slot may come without the name of its sound. The slot's own name then takes its place,
    // which the Program reply further down relies on for 'Pad Seq'.
    unnamed.soundName.clear();
    EXPECT_EQ(KeepDrums::soundOrSlotName(unnamed), "Stage Kit");
    EXPECT_EQ(KeepDrums::heading(combinationSlot(), 7), "Set List 002, slot 007  'Stage Kit'");
}

TEST(KeepDrumsWords, FindingAction) {
    struct Case {
        const char* json;
        KeepDrums::FindingAction action;
    };
    // Two kinds of action belong to this dialog, keepDrums and useOriginal. A "repoint" action
    // with a perfectly good target still gives the default result, so nobody can take its set list
    // and slot by mistake. A slot number written as the string "3" is read as 3.
    const Case cases[] = {
        {R"({"action": {"kind": "keepDrums", "targetSetList": "004", "targetSlot": 12}})",
         {true, "keepDrums", "004", 12}},
        {R"({"action": {"kind": "useOriginal", "targetSetList": "000", "targetSlot": "3"}})",
         {true, "useOriginal", "000", 3}},
        {R"({"action": {"kind": "repoint", "targetSetList": "004", "targetSlot": 12}})", {}},
        {R"({"action": null})", {}},
        {R"({"title": "Transposed drums"})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(KeepDrums::findingAction(keepDrumsJson(c.json)), c.action);
    }
}

// The dialog over a scripted engine, with the host's busy overlay and the requests it read.
struct KeepDrumsRig {
    // Has to stay ahead of the session: members are set up in the order they are declared, and the
    // session takes its client out of the fake. The fake is still needed afterwards, because it
    // keeps the requests it read.
    engine::testing::FakeEngine fake;
    engine::EngineSession session;
    StandInHost host;
    ScriptedFlowDialogsScope scope;
    // Holds on to the host, so it is declared after it and is destroyed before it.
    KeepDrumsDialog flow{host};

    // Connects the host to the scripted session. The dialog reaches the engine through this
    // pointer; a host without it makes runAsync end at once.
    explicit KeepDrumsRig(const QString& script) : fake(script), session(std::move(fake.client)) {
        host.sessionPointer = &session;
    }
    // Runs before any member is destroyed, so the client is shut down while the session and the
    // fake it talks to still exist.
    ~KeepDrumsRig() { session.client().dispose(); }
    // Gives the params of each request with this method, in the order they were sent. An empty
    // result therefore proves that the request was not sent, which the cases that end without a
    // fix rely on.
    std::vector<Json> requests(const char* method) const {
        std::vector<Json> found;
        for (const Json& request : fake.requests())
            if (request["method"] == method) found.push_back(request["params"]);
        return found;
    }
};

// One read and say pair for the check and, when fix text is given, a second pair for the fix. A
// dialog that sends a fix without one finds no reply in the script. The hazards must stand on a
// single line, since a line break ends the say, and fix holds the members after the id without the
// outer braces.
QString keepDrumsScript(const QString& hazards, const QString& fix = {}) {
    QString script = "read\nsay {\"id\":{id},\"ok\":true,\"result\":" + hazards + "}\n";
    if (!fix.isEmpty()) script += "read\nsay {\"id\":{id}," + fix + "}\n";
    return script;
}

// Gives the members of a failed reply, so it serves for the fix and, in "check failed", for the
// check itself. The message goes in without escaping and must not contain quotes or backslashes.
QString keepDrumsRefusal(const QString& message) {
    return "\"ok\":false,\"error\":{\"type\":\"ValueError\",\"message\":\"" + message + "\"}";
}

// The hazard replies on one line, as the scripted engine writes them.
QString keepDrumsLine(const char* json) { return QString::fromStdString(quorvex::dump_json_compact(Json::parse(json))); }

// Three parts for the three starting states of a box: timbre 1 fits and is ticked, timbre 2 is
// ticked but would land on -67, and timbre 3 fits but is not ticked.
const QString kKeepDrumsCombination = keepDrumsLine(R"({"slots": [{"targetSetList": "002", "targetSlot": 7,
    "name": "Stage Kit", "soundName": "Live Drums", "objectType": "Combination", "transpose": 12, "fixable": true,
    "state": "", "timbres": [
      {"timbre": 1, "programName": "Kit A", "reason": "drumKit", "status": "INT", "fromKeys": true, "transpose": 0,
       "newTranspose": -12, "fits": true, "ticked": true},
      {"timbre": 2, "programName": "Kit B", "reason": "drumKit", "status": "INT", "fromKeys": true, "transpose": -55,
       "newTranspose": -67, "fits": false, "ticked": true},
      {"timbre": 3, "programName": "Kit C", "reason": "gmDrums", "status": "INT", "fromKeys": true, "transpose": 0,
       "newTranspose": -12, "fits": true, "ticked": false}]}],
    "keepDrumsAvailable": true})");
// The sound name is empty on purpose, so the closing sentence has to use the slot name. Trans -5
// is undone by moving the oscillator's Transpose from 0 to +5, with the octave left alone.
const QString kKeepDrumsProgram = keepDrumsLine(R"({"slots": [{"targetSetList": "002", "targetSlot": 7,
    "name": "Pad Seq", "soundName": "", "objectType": "Program", "transpose": -5, "kind": "waveSequence",
    "fixable": true, "state": "", "oscillators": [{"oscillator": 1, "reason": "waveSequence", "octave": 0,
    "transpose": 0, "newOctave": 0, "newTranspose": 5, "fits": true}]}],
    "keepDrumsAvailable": true})");

TEST(KeepDrumsDialog, KeepsTheTickedPartsThatFit) {
    KeepDrumsRig rig(keepDrumsScript(kKeepDrumsCombination, "\"ok\":true,\"result\":{\"updated\":1}"));
    // An ASSERT inside the answer leaves just that function and not the test, and an answer that
    // was not called would go unnoticed. Checking this flag afterwards shows that the dialog
    // really came up.
    bool looked = false;
    rig.scope.dialogs->answers.push_back([&looked](QDialog& dialog) {
        looked = true;
        // Widgets are looked up by object name, so the names with their timbre numbers are part of
        // what the dialog must keep to.
        auto* heading = dialog.findChild<QLabel*>("KeepDrumsHeading");
        ASSERT_TRUE(heading);
        EXPECT_EQ(heading->text(), "Set List 002, slot 007  'Stage Kit'");
        auto* one = dialog.findChild<QCheckBox*>("KeepDrumsPart1");
        auto* two = dialog.findChild<QCheckBox*>("KeepDrumsPart2");
        auto* three = dialog.findChild<QCheckBox*>("KeepDrumsPart3");
        ASSERT_TRUE(one && two && three);
        EXPECT_TRUE(one->isChecked() && one->isEnabled());
        // Ticked by the engine, yet neither checked nor enabled, because the part does not fit.
        // The accessible name ends with the reason, so a screen reader gives it too.
        EXPECT_FALSE(two->isChecked() || two->isEnabled());
        EXPECT_TRUE(two->accessibleName().endsWith(" (cannot move that far)"));
        EXPECT_FALSE(three->isChecked());
        EXPECT_TRUE(three->isEnabled());
        // The line beside a box ticks it, unless the box is disabled.
        auto* lineTwo = dialog.findChild<QLabel*>("KeepDrumsPartLine2");
        auto* lineThree = dialog.findChild<QLabel*>("KeepDrumsPartLine3");
        ASSERT_TRUE(lineTwo && lineThree);
        QTest::mouseClick(lineTwo, Qt::LeftButton);
        // Ticking timbre 3 here is what puts it in the request: the engine had ticked 1 and 2, 2
        // is ruled out, and the timbres sent are 1 and 3.
        QTest::mouseClick(lineThree, Qt::LeftButton);
        EXPECT_FALSE(two->isChecked());
        EXPECT_TRUE(three->isChecked());
        pressButton("Keep drums in place")(dialog);
    });
    const std::optional<QString> result = await(rig.flow.runAsync("002", 7));
    EXPECT_TRUE(looked);
    EXPECT_EQ(result, "Slot 007 now plays a copy of 'Live Drums' with its drums kept in place. Undo takes it back.");
    // Success opens no second dialog. The sentence goes back to the caller as the result, while
    // refusals are shown in an information dialog.
    ASSERT_EQ(rig.scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(rig.scope.dialogs->seen[0].title, "Keep drums in place");
    // Listed the other way round from KeepDrums::Buttons, with Cancel first. Cancel is also the
    // default, so pressing Enter does not change the set list.
    EXPECT_EQ(rig.scope.dialogs->seen[0].buttons, (QStringList{"Cancel", "Set Trans to 0", "Keep drums in place"}));
    EXPECT_EQ(rig.scope.dialogs->seen[0].defaultButton, "Cancel");
    // The check takes a list of slots, targetSlots, while the fix takes a single targetSlot. Both
    // must name the slot runAsync was asked about.
    EXPECT_EQ(rig.requests("plexa.transpose_hazards"),
              std::vector<Json>{keepDrumsJson(R"({"targetSetList": "002", "targetSlots": [7]})")});
    EXPECT_EQ(rig.requests("plexa.fix_transpose_hazard"),
              std::vector<Json>{keepDrumsJson(
                  R"({"targetSetList": "002", "targetSlot": 7, "mode": "keepDrums", "timbres": [1, 3]})")});
    using Busy = std::vector<std::pair<QString, QString>>;
    // One overlay for each engine call, the second one named after the chosen button. The two
    // hides show that each overlay was taken down again.
    EXPECT_EQ(rig.host.busyShown, (Busy{{"Checking the slot…", ""}, {"Keep drums in place…", ""}}));
    EXPECT_EQ(rig.host.hides, 2);
}

// Every way the dialog ends: what it showed after the choice, what it sent, what it gave back.
TEST(KeepDrumsDialog, EndsAsTheUserAndTheEngineSay) {
    struct Case {
        const char* name;
        QString script;
        std::vector<std::function<void(QDialog&)>> answers;
        QStringList messages;  // of the information dialogs after the first dialog (or in its place)
        // Params of the fix requests that must have been sent; an empty list means that the engine
        // was not asked to change anything.
        std::vector<Json> fixes;
        std::optional<QString> result;
        // One for the check and one more if a fix was sent. The overlay must be hidden just as
        // often, also when the engine refuses.
        int busies;
    };
    const Json trans0 = keepDrumsJson(R"({"targetSetList": "002", "targetSlot": 7, "mode": "trans0"})");
    const Json oscillator = keepDrumsJson(R"({"targetSetList": "002", "targetSlot": 7, "mode": "oscillator"})");
    // Takes away every tick and still presses the keep button, which stays available. The dialog
    // has to catch the empty choice itself, before a request goes out.
    const auto untickAndKeep = [](QDialog& dialog) {
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) box->setChecked(false);
        pressButton("Keep drums in place")(dialog);
    };
    // A result comes back after a successful fix and in no other case. "no hazard" gets a reply
    // for slot 8 although slot 7 was asked for, so it must not be taken for an answer. "nothing
    // ticked" ends after its message and does not open the first dialog again. "program kept" gets
    // an empty result object, and that still counts as success.
    const Case cases[] = {
        {"refused",
         keepDrumsScript(kKeepDrumsCombination,
                         keepDrumsRefusal("This slot plays Trans 0, so its drums are where the sound was made for.")),
         {pressButton("Set Trans to 0"), pressButton("OK")},
         {"This slot plays Trans 0, so its drums are where the sound was made for."},
         {trans0},
         std::nullopt,
         2},
        {"check failed",
         "read\nsay {\"id\":{id}," + keepDrumsRefusal("No project is open.") + "}\n",
         {pressButton("OK")},
         {"No project is open."},
         {},
         std::nullopt,
         1},
        {"no hazard",
         keepDrumsScript(R"({"slots":[{"targetSlot":8}],"keepDrumsAvailable":true})"),
         {pressButton("OK")},
         {"This slot's Trans moves no Drum Kit or Wave Sequence, so there is nothing to keep in place."},
         {},
         std::nullopt,
         1},
        {"nothing ticked",
         keepDrumsScript(kKeepDrumsCombination),
         {untickAndKeep, pressButton("OK")},
         {"Tick at least one part."},
         {},
         std::nullopt,
         1},
        {"cancelled", keepDrumsScript(kKeepDrumsCombination), {pressButton("Cancel")}, {}, {}, std::nullopt, 1},
        {"program kept",
         keepDrumsScript(kKeepDrumsProgram, "\"ok\":true,\"result\":{}"),
         {[](QDialog& dialog) {
             // A Program has no boxes to tick, just a line for each oscillator, so keeping it must
             // not fail for want of a ticked part.
             EXPECT_TRUE(dialog.findChildren<QCheckBox*>().isEmpty());
             auto* line = dialog.findChild<QLabel*>("KeepDrumsOscillator1");
             ASSERT_TRUE(line);
             EXPECT_EQ(line->text(), "OSC1  Wave Sequence  Octave 0 Transpose 0 → Octave 0 Transpose +5");
             pressButton("Keep drums in place")(dialog);
         }},
         {},
         {oscillator},
         "Slot 007 now plays a copy of 'Pad Seq' with its drums kept in place. Undo takes it back.",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine, host and dialog service for each case, so requests and overlays counted
        // below belong to this case alone.
        KeepDrumsRig rig(c.script);
        for (const auto& answer : c.answers) rig.scope.dialogs->answers.push_back(answer);
        const std::optional<QString> result = await(rig.flow.runAsync("002", 7));
        EXPECT_EQ(result, c.result);
        // Answers left over would mean that an expected dialog did not open.
        EXPECT_TRUE(rig.scope.dialogs->answers.empty());
        QStringList messages;
        // The dialog with the parts is recorded with an empty text, so what remains are the
        // information dialogs. That is why "cancelled" expects no messages although a dialog was
        // shown.
        for (const auto& seen : rig.scope.dialogs->seen)
            if (!seen.text.isEmpty()) messages.append(seen.text);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(rig.requests("plexa.fix_transpose_hazard"), c.fixes);
        EXPECT_EQ(static_cast<int>(rig.host.busyShown.size()), c.busies);
        EXPECT_EQ(rig.host.hides, c.busies);
        // The number of hides alone does not tell whether the last call took the overlay away; the
        // flag does.
        EXPECT_FALSE(rig.host.busy);
    }
}

TEST(KeepDrumsDialog, WithoutAnEngineNothingHappens) {
    // The session pointer is left unset. runAsync must notice this before it shows an overlay or a
    // dialog, and no answer is scripted for one.
    StandInHost host;
    ScriptedFlowDialogsScope scope;
    KeepDrumsDialog flow(host);
    EXPECT_EQ(await(flow.runAsync("000", 0)), std::nullopt);
    EXPECT_TRUE(scope.dialogs->seen.empty());
    EXPECT_TRUE(host.busyShown.empty());
}

// The real engine takes the check as the dialog sends it; a slot without a sound has no hazard.
TEST(KeepDrumsDialog, RealEngineFindsNothingToKeepInAnEmptySlot) {
    // Declared before the host, which borrows its session through a plain pointer, so the engine
    // is destroyed after the host and the dialog.
    flow_test_support::RealFlowEngine real;
    StandInHost host;
    host.sessionPointer = real.session.get();
    ScriptedFlowDialogsScope scope;
    scope.dialogs->answers.push_back(pressButton("OK"));
    KeepDrumsDialog flow(host);
    EXPECT_EQ(await(flow.runAsync("000", 5)), std::nullopt);
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "Keep drums in place");
    EXPECT_EQ(scope.dialogs->seen[0].text,
              "This slot's Trans moves no Drum Kit or Wave Sequence, so there is nothing to keep in place.");
    // Just the check ran, so there was one overlay to hide; without a hazard no fix follows.
    EXPECT_EQ(host.hides, 1);
}

}  // namespace keep_drums_test
}  // namespace plexa::views
