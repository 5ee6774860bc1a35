// The engine-backed Set List of the keyboard-screen preview: opening, stepping, queued and
// immediate edits, and writing, against the scripted stand-in for the engine.
#include "Engine/set_list_render_source.hpp"
#include "Engine/reply_reading.hpp"
#include "fake_engine.hpp"
#include "support/await_task.hpp"

#include <QTest>

#include <gtest/gtest.h>

namespace plexa::engine {
namespace {

using plexa::testing::await;
using testing::FakeEngine;

// Runs a SetListRenderSource against a FakeEngine and checks both the requests it sends and what
// it shows or says. Rig opens Set List 0 and notes how many requests that took; sent() then
// returns only the later ones, and line() turns each into one string for exact comparison. The
// engine answers with this one canned reply and stores nothing, so a reload brings the same values
// back whatever was edited.
const char* const kReply =
    R"({"id":{id},"ok":true,"result":{"number":0,"name":"Live","platform":"duderu","eqBands":[1,2,3,4,5,6,7,8,9],)"
    R"("slots":[{"index":0,"name":"Keys"}],"setLists":[{"index":9},{"index":0},{"index":5}],"updated":UPDATED,"index":7}})";

// Keeps the messages in the order they were said, so a test can check the last one or that there
// were none.
struct Status : touchview::PreviewStatus {
    QStringList said;
    void say(const QString& text) override { said.append(text); }
};

// The engine is declared before the source, so the source, which talks through the engine's
// client, is destroyed first.
struct Rig {
    FakeEngine engine;
    std::unique_ptr<SetListRenderSource> source;
    Status status;
    std::size_t opened = 0;

    // The replacement is case-sensitive: it fills the UPDATED placeholder and leaves the "updated"
    // key alone. Passing 0 makes the engine report that an edit changed nothing.
    explicit Rig(int updated = 1, int selectedSlot = 0)
        : engine(QStringLiteral("serve ") + QString::fromLatin1(kReply).replace("UPDATED", QString::number(updated))) {
        source = await(SetListRenderSource::openTargetAsync(*engine.client, 0, selectedSlot));
        source->view = &status;
        opened = engine.requests().size();
    }

    // The requests after opening, once `count` of them arrived and the source is idle.
    std::vector<Json> sent(std::size_t count) {
        // The count is a lower bound and later requests are returned as well, which is why callers
        // also assert the exact size.
        EXPECT_TRUE(QTest::qWaitFor([&] { return engine.requests().size() >= opened + count; }, 5000));
        await(source->settledAsync());
        auto all = engine.requests();
        return {all.begin() + static_cast<std::ptrdiff_t>(opened), all.end()};
    }
};

// The comparison is on text, so the order of the parameters matters too. Null parameters come out
// as "plexa.save null".
std::string line(const Json& request) {
    return request["method"].get<std::string>() + " " + quorvex::dump_json_compact(request["params"]);
}

TEST(SetListRenderSource, OpensTheTargetSetListAndKeepsItsNumbers) {
    Rig rig(1, 200);
    EXPECT_EQ(line(rig.engine.requests()[0]), R"(plexa.keyboard_preview {"targetSetList":"000"})");
    // Slot 200 was asked for and is pulled back to 127.
    EXPECT_EQ(rig.source->selectedSlot(), 127);
    // The reply lists 9, 0, 5; the source keeps them sorted, and stepping depends on that order.
    EXPECT_EQ(rig.source->numbers(), (std::vector<int>{0, 5, 9}));
    EXPECT_TRUE(rig.source->canEdit());
    EXPECT_TRUE(rig.source->canStepSetList());
    EXPECT_EQ(rig.source->snapshot().title(), "000: Live");
    EXPECT_EQ(rig.source->workingEq(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(SetListRenderSource, StepsAroundTheNumbersAndRefusesOnesItHasNot) {
    Rig rig;
    // Moves off slot 0 first, so that the return to slot 0 after stepping can be seen.
    rig.source->chooseSlot(12);
    // Stepping wraps: from 0 back to 9, then forward from 9 to 0. The current number changes at
    // once, before any reply is awaited.
    rig.source->stepSetList(-1);
    EXPECT_EQ(rig.source->currentNumber(), 9);
    EXPECT_EQ(rig.source->selectedSlot(), 0);
    rig.source->stepSetList(+1);
    EXPECT_EQ(rig.source->currentNumber(), 0);
    const auto sent = rig.sent(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(line(sent[0]), R"(plexa.keyboard_preview {"targetSetList":"009"})");
    EXPECT_EQ(line(sent[1]), R"(plexa.keyboard_preview {"targetSetList":"000"})");
    // 3 is not among 0, 5 and 9, so it is refused with a message and the current number stays.
    rig.source->loadSetList(3);
    EXPECT_EQ(rig.status.said.last(), "Set List 003 is not in this project.");
    EXPECT_EQ(rig.source->currentNumber(), 0);
}

TEST(SetListRenderSource, KnobEditsAreMergedAndSentAfterThePause) {
    Rig rig;
    // Three values for one setting of one slot collapse into the last, 102.
    rig.source->setVolume(3, 100);
    rig.source->setVolume(3, 101);
    rig.source->setVolume(3, 102);
    // Font 2 goes to slots 0 to 2, but slot 0 also gets a volume next. Its settings then differ,
    // so it is sent alone and slots 1 and 2 share a request.
    rig.source->setCommentFont(0, 2, 2);
    rig.source->setVolume(0, 90);
    rig.source->setTranspose(5, 4);
    rig.source->setTranspose(9, 4);
    rig.source->setEqTrim(50);
    // Band 12 lies past the nine bands, so the last one takes the -20. Trim and bands travel
    // together, with all nine bands sent.
    rig.source->setEq(12, -20);
    // Four slot requests, one for the list settings and a single reload after them all.
    const auto sent = rig.sent(6);
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(line(sent[0]), R"(plexa.set_slot_settings {"targetSetList":"000","targetSlots":[3],"settings":{"volume":102}})");
    EXPECT_EQ(line(sent[1]), R"(plexa.set_slot_settings {"targetSetList":"000","targetSlots":[0],"settings":{"font":2,"volume":90}})");
    EXPECT_EQ(line(sent[2]), R"(plexa.set_slot_settings {"targetSetList":"000","targetSlots":[1,2],"settings":{"font":2}})");
    EXPECT_EQ(line(sent[3]), R"(plexa.set_slot_settings {"targetSetList":"000","targetSlots":[5,9],"settings":{"transpose":4}})");
    EXPECT_EQ(line(sent[4]),
              R"(plexa.set_list_settings {"targetSetList":"000","settings":{"eqTrim":50,"eqBands":[1,2,3,4,5,6,7,8,-20]}})");
    EXPECT_EQ(sent[5]["method"], "plexa.keyboard_preview");
    EXPECT_TRUE(rig.status.said.isEmpty());
}

TEST(SetListRenderSource, QueuedSettingsStayInTheSnapshotAcrossAnEarlierBatchsReload) {
    Rig rig;
    std::vector<int> volumes;
    std::vector<int> firstBands;
    // Records what the snapshot shows at each change notice. Only the two reloads give notice, not
    // the edits themselves, hence exactly two entries below.
    rig.source->onChanged(rig.source.get(), [&] {
        volumes.push_back(rig.source->snapshot().slotList.at(0).volume);
        firstBands.push_back(rig.source->snapshot().eqBands.at(0));
    });
    rig.source->setVolume(0, 100);
    EXPECT_EQ(rig.source->snapshot().slotList.at(0).volume, 100);  // queued, shown at once
    // Not awaited, so that the next edits are queued while this batch is still under way.
    auto first = rig.source->flushChangesAsync();
    // Stepped on while the first batch is on its way: the first reload must not take it back.
    rig.source->setVolume(0, 101);
    rig.source->setEq(0, -5);
    auto second = rig.source->flushChangesAsync();
    await(std::move(second));
    // The stand-in engine stores nothing: once both batches landed its own values show again.
    ASSERT_EQ(volumes.size(), 2u);
    // The first reload brought the engine's 127, yet the queued 101 is laid over it. After the
    // second batch nothing is queued, so 127 shows, the default for a slot whose reply has no
    // volume.
    EXPECT_EQ(volumes[0], 101);
    EXPECT_EQ(firstBands[0], -5);
    EXPECT_EQ(volumes[1], 127);
    EXPECT_EQ(firstBands[1], 1);
    EXPECT_EQ(rig.source->workingEq().at(0), 1);
}

TEST(SetListRenderSource, SlotEditsThatChangeNothingSayTheSlotIsEmpty) {
    // With 0 updated the engine accepts the request but changes no slot, which the source reports
    // as an empty slot.
    Rig rig(0);
    rig.source->setDynamics(4, true, 64);
    const auto sent = rig.sent(2);
    EXPECT_EQ(line(sent[0]),
              R"(plexa.set_slot_settings {"targetSetList":"000","targetSlots":[4],"settings":{"dynamicsOn":true,"dynamics":64}})");
    EXPECT_EQ(rig.status.said, QStringList{"That slot is empty: place a sound in it first."});
}

TEST(SetListRenderSource, TextAndColourEditsAreSentAtOnce) {
    Rig rig;
    // Colours slots 4 to 6 with 9. Unlike the knob edits, these three are not merged: they make
    // six requests, with a reload after the first at index 1.
    rig.source->setColor(4, 6, 9);
    rig.source->setSlotName(2, "Lead");
    rig.source->setListName("Gig");
    const auto sent = rig.sent(6);
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(line(sent[0]), R"(plexa.set_color {"targetSlots":[4,5,6],"targetSetList":"000","color":9})");
    EXPECT_EQ(sent[1]["method"], "plexa.keyboard_preview");
    EXPECT_EQ(line(sent[2]), R"(plexa.rename_slot {"targetSlot":2,"targetSetList":"000","name":"Lead"})");
    EXPECT_EQ(line(sent[4]), R"(plexa.rename {"targetSetList":"000","name":"Gig"})");
    rig.source->setSound();
    EXPECT_EQ(rig.status.said.last(), "The sound a slot plays is chosen in the Builder: place one from your sets.");
}

TEST(SetListRenderSource, WritesUnderTheCurrentAFreeOrAUsedNumber) {
    Rig rig;
    // 5 is taken by another Set List, so the write is refused before any request goes out, as the
    // unchanged count shows.
    EXPECT_EQ(await(rig.source->writeAsync(5, "Copy")), "Set List 005 is in use: delete it first, or write to another number.");
    EXPECT_EQ(rig.engine.requests().size(), rig.opened);
    EXPECT_EQ(await(rig.source->writeAsync(0, "Live")),
              "Set List 000 is saved in your project. The next export puts it on the keyboard.");
    // 12 is free, so the list is duplicated there. The reply's "index" is 7, and the rename,
    // reload and message follow that number, not the one asked for.
    EXPECT_EQ(await(rig.source->writeAsync(12, "Copy")),
              "Set List 007 is saved in your project. The next export puts it on the keyboard.");
    std::vector<std::string> lines;
    for (const Json& request : rig.sent(0)) lines.push_back(line(request));
    const std::vector<std::string> expected = {
        R"(plexa.rename {"targetSetList":"000","name":"Live"})",
        R"(plexa.save null)",
        R"(plexa.keyboard_preview {"targetSetList":"000"})",
        R"(plexa.duplicate_setlist {"sourceSetList":"000","targetSetList":"012"})",
        R"(plexa.rename {"targetSetList":"007","name":"Copy"})",
        R"(plexa.save null)",
        R"(plexa.keyboard_preview {"targetSetList":"007"})",
    };
    EXPECT_EQ(lines, expected);
}

TEST(SetListRenderSource, ReadsTheEnginesSetList) {
    // Numbers out of range are pulled in: style 5 and kind 7 become 2, font -1 becomes 0. Absent
    // ones get defaults, such as 99 for the trim, and a nameless slot shows its sound's name.
    const Json reply = Json::parse(R"({"number":3,"name":"Live","slotStyle":5,"eqBands":[0,0,0,0,0,0,0,0,0],
        "slots":[{"index":1,"kind":7,"font":-1,"soundName":"Pad"}]})");
    const auto list = SetListRenderSource::readSetList(reply);
    EXPECT_EQ(list.style, 2);
    EXPECT_EQ(list.eqTrim, 99);
    ASSERT_EQ(list.slotList.size(), 1u);
    EXPECT_EQ(list.slotList[0].volume, 127);
    EXPECT_EQ(list.slotList[0].kind, 2);
    EXPECT_EQ(list.slotList[0].font, 0);
    EXPECT_EQ(list.slotList[0].shownName(), "Pad");
    EXPECT_TRUE(SetListRenderSource::readNumbers(reply).empty());
    // A reply with nothing but slots throws, and so does a slot whose volume is text; neither is
    // patched with defaults.
    EXPECT_THROW(SetListRenderSource::readSetList(Json::parse(R"({"slots":[]})")), ReplyFormatError);
    EXPECT_THROW(SetListRenderSource::readSetList(Json::parse(R"({"eqBands":[],"slots":[{"volume":"loud"}]})")),
                 ReplyFormatError);
}

}  // namespace
}  // namespace plexa::engine
