// Reading engine replies into rows and choices, and the words and tables the rows carry.
#include "Engine/engine_session.hpp"
#include "Engine/reply_reading.hpp"
#include "Engine/slot_conditions.hpp"
#include "fake_engine.hpp"
#include "support/await_task.hpp"

#include <gtest/gtest.h>

namespace plexa::engine {
namespace {

using plexa::testing::await;

Json json(const char* text) {
    return Json::parse(text);
}

TEST(Listings, PackageRows) {
    // A reply with just the five required fields. The optional ones are added to a copy further
    // down, which leaves `base` fit for the loop that removes one field at a time.
    const Json base = json(R"({"id":"p1","name":"LIVE","files":4,"imported_at":"2024-05-01T13:45:02","root_path":"/sets/LIVE"})");
    PackageRow row = EngineSession::readPackage(base);
    // A package without `bytes` still gets a size text, "0.0", and is not refused.
    EXPECT_EQ(row.sizeMb, "0.0");
    // The T becomes a space and the seconds are cut off.
    EXPECT_EQ(row.importedAt, "2024-05-01 13:45");
    EXPECT_EQ(row.keyboard, "");
    EXPECT_EQ(row.shownPath(), "/sets/LIVE");
    Json more = base;
    // 1572864 / 1048576 = 1.5, so the size is counted in units of 1024 * 1024 bytes.
    more["bytes"] = 1572864;
    more["platform"] = "nautilus";
    // Once `copiedFrom` is there, the path shown is the place the set came from and no longer
    // `root_path`.
    more["copiedFrom"] = "/media/LIVE";
    more["incompleteNote"] = "No .KSC.";
    row = EngineSession::readPackage(more);
    EXPECT_EQ(row.sizeMb, "1.5");
    EXPECT_EQ(row.keyboard, "Nautilus");
    EXPECT_EQ(row.shownPath(), "/media/LIVE (a copy is kept in Plexa Studio's folder)");
    EXPECT_TRUE(row.isIncomplete());
    // A platform text the reader does not map gives an empty keyboard name, not the raw text.
    more["platform"] = "Duderu";
    EXPECT_EQ(EngineSession::readPackage(more).keyboard, "");
    for (const char* missing : {"id", "name", "files", "imported_at", "root_path"}) {
        SCOPED_TRACE(missing);
        // A fresh copy for each turn, so that exactly one field is missing and each field is
        // proved to be required by itself.
        Json broken = base;
        broken.erase(missing);
        EXPECT_THROW(EngineSession::readPackage(broken), ReplyFormatError);
    }
    // Only a text of the expected form is shortened. The first has a space where the T belongs,
    // and the second is 15 characters long, one short of a full minute, so both come back as they
    // are.
    EXPECT_EQ(EngineSession::importedToTheMinute("2024-05-01 13:45:02"), "2024-05-01 13:45:02");
    EXPECT_EQ(EngineSession::importedToTheMinute("2024-05-01T13:4"), "2024-05-01T13:4");
}

TEST(Listings, SeveralSetsAreKeptPerPackageAndReplacedAsAWhole) {
    // The script answers three requests in turn, one `read` and one `say` for each, so the
    // listings below must be awaited one after the other. The replies are a good listing, one
    // whose package lacks required fields, and an empty one.
    testing::FakeEngine engine(
        R"(read
say {"id":{id},"ok":true,"result":{"packages":[{"id":"a","name":"A","files":1,"imported_at":"x","root_path":"/a","severalSets":["One",null,"","Two"]},{"id":"b","name":"B","files":1,"imported_at":"x","root_path":"/b","severalSets":["One"]}]}}
read
say {"id":{id},"ok":true,"result":{"packages":[{"id":"a","name":"A"}]}}
read
say {"id":{id},"ok":true,"result":{"packages":[]}})");
    EngineSession session(std::move(engine.client));
    EXPECT_EQ(await(session.listDonorsAsync()).size(), 2u);
    // Null and empty names are dropped before counting. Package "a" keeps "One" and "Two" and gets
    // an entry under its id, while "b" has a single name and gets none.
    ASSERT_EQ(session.severalSets.size(), 1);
    EXPECT_EQ(session.severalSets["a"], (EngineSession::SeveralSetsEntry{"A", {"One", "Two"}}));
    // The package in this reply has no `files`, `imported_at` or `root_path`. The error must come
    // before the map is touched, or the names from the first listing would be lost.
    EXPECT_THROW(await(session.listDonorsAsync()), ReplyFormatError);
    EXPECT_EQ(session.severalSets.size(), 1) << "a failed listing keeps the map";
    await(session.listDonorsAsync());
    // The third listing succeeds with no packages, so the entry of "a" goes: the map is replaced,
    // not merged.
    EXPECT_TRUE(session.severalSets.isEmpty());
}

TEST(Listings, ProgramAndCombinationRows) {
    const BrowseSource donor = BrowseSource::donor("LIVE", "p1");
    // The empty `bankName` gives way to `bank`, slot 5 is padded to "005" while `slotIndex` keeps
    // the plain number, and the engines are joined into one text.
    ProgramRow program = EngineSession::readProgram(
        json(R"({"name":"Keys","slot":5,"deviceBankId":0,"bankName":"","bank":"INT-A","sampleTransfer":"ships",
                 "engines":["HD-1","EXi"],"slotCondition":"editedInit"})"),
        donor);
    EXPECT_EQ(program.slot, "005");
    EXPECT_EQ(program.slotIndex, 5);
    EXPECT_EQ(program.bank, "INT-A");
    EXPECT_EQ(program.engine, "HD-1 · EXi");
    EXPECT_EQ(program.transfer, "✓ own samples");
    EXPECT_EQ(program.transferBrush(), QColor("#49D69D"));
    EXPECT_EQ(program.badge, "Edited Init — kept");
    EXPECT_TRUE(program.isPlaceable());
    EXPECT_EQ(program.packageId, "p1");

    // `whereBank` and `whereNumber` supply the bank and slot texts here, so "012" is shown
    // although `slot` is 5. The index and the bank id stay at -1, and the row cannot be placed.
    program = EngineSession::readProgram(json(R"({"name":"Keys","whereBank":"U-A","whereNumber":"012","slot":5,"engines":[]})"),
                                         BrowseSource::ownSet());
    EXPECT_EQ(program.slot, "012");
    EXPECT_EQ(program.bank, "U-A");
    EXPECT_EQ(program.slotIndex, -1);
    EXPECT_EQ(program.deviceBankId, -1);
    EXPECT_FALSE(program.isPlaceable());
    EXPECT_EQ(program.engine, "");
    // With neither `slot` nor `whereNumber` there is no position to show, and the row is refused.
    EXPECT_THROW(EngineSession::readProgram(json(R"({"name":"Keys"})"), donor), ReplyFormatError);

    // Own samples of no counted bytes are not "0 B", nor is a sound that plays the keyboard's samples.
    struct SizeCase {
        const char* row;
        const char* size;
    };
    // For "ships", a count of 0 turns the engine's "0 B" into "not known", while a null count
    // leaves the engine's own words alone. For "rom" the size text of the reply is not used at
    // all.
    const SizeCase sizes[] = {
        {R"({"name":"Keys","slot":1,"sampleTransfer":"ships","sampleBytes":0,"sampleSize":"0 B"})", "not known"},
        {R"({"name":"Keys","slot":1,"sampleTransfer":"ships","sampleBytes":1758,"sampleSize":"1.7 KB"})", "1.7 KB"},
        {R"({"name":"Keys","slot":1,"sampleTransfer":"rom","sampleBytes":0,"sampleSize":"0 B"})", "in ROM"},
        {R"({"name":"Keys","slot":1,"sampleTransfer":"ships","sampleBytes":null,"sampleSize":"unknown"})", "unknown"},
    };
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(EngineSession::readProgram(json(c.row), donor).size, c.size);
    }

    const CombiRow combi = EngineSession::readCombi(json(R"({"name":"Split","slot":0,"bankName":"A"})"), donor);
    // A missing timbre count gives an empty text, not "0". When there is one, the number is turned
    // into text.
    EXPECT_EQ(combi.timbres, "");
    EXPECT_EQ(EngineSession::readCombi(json(R"({"name":"Split","slot":0,"timbres":4})"), donor).timbres, "4");
}

TEST(Listings, TheOwnSetIsSentOnlyForTheExactKind) {
    testing::FakeEngine engine("read\nsay {\"id\":{id},\"ok\":true,\"result\":{\"items\":[],\"hiddenPlaceholders\":2}}\n"
                               "read\nsay {\"id\":{id},\"ok\":true,\"result\":{\"items\":[],\"editedInits\":1}}");
    EngineSession session(std::move(engine.client));
    const auto own = await(session.listProgramsAsync(BrowseSource::ownSet()));
    EXPECT_EQ(own.hiddenPlaceholders, 2);
    EXPECT_EQ(own.sourceLabel, "★ Your new set");
    // The kind here is "Plexa" with a capital, which is not the own set's "plexa". The request
    // therefore carries the package id and no `source`, as the second recorded request shows.
    const auto other = await(session.listCombisAsync(BrowseSource{"Odd", "Plexa", "p9"}));
    EXPECT_EQ(other.editedInits, 1);
    const auto requests = engine.requests();
    // The size is asserted first because the two lines after it index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["params"], json(R"({"source":"plexa"})"));
    EXPECT_EQ(requests[1]["params"], json(R"({"packageId":"p9"})"));
}

TEST(Destinations, TargetBanks) {
    // The first bank has an empty `bankName` and the second has none at all, which are different
    // cases. The empty one stays empty and the heading falls back to the label, while the absent
    // one is made from the letter as "Bank B".
    const TargetBanks banks = EngineSession::readTargetBanks(json(R"({"banks":[
        {"label":"USER-A","bankName":"","bankLetter":"A","slotCount":128,"freeCount":128,"slots":[
            {"slot":0,"occupant":"","slotCondition":"editedInit"},{"slot":1,"occupant":"Pad","slotCondition":"editedInit"}]},
        {"label":"USER-B","bankLetter":"B","slotCount":128,"freeCount":100,"slots":[],"accepts":false}]})"));
    ASSERT_EQ(banks.banks.size(), 2u);
    EXPECT_EQ(banks.banks[0].bank, "");
    EXPECT_EQ(banks.banks[0].heading(), "USER-A");
    // When `freeCount` equals `slotCount` the text says "all free". Otherwise it gives both
    // numbers, as in "100 of 128 free".
    EXPECT_EQ(banks.banks[0].toString(), "USER-A    128 slots, all free");
    // Both slots carry the condition "editedInit", but the note is added only where there is an
    // occupant. An empty occupant must stay empty, since SlotChoice shows that as a free slot.
    EXPECT_EQ(banks.banks[0].slotChoices[0].occupant, "");
    EXPECT_EQ(banks.banks[0].slotChoices[1].occupant, "Pad  (Edited Init — kept)");
    EXPECT_EQ(banks.banks[1].toString(), "Bank B    USER-B    100 of 128 free");
    EXPECT_FALSE(banks.banks[1].accepts);
    EXPECT_TRUE(banks.unreachable.empty());
    // The reply names no platform, so this is the value read in its absence.
    EXPECT_EQ(banks.platform, "nautilus");
    EXPECT_EQ((SlotChoice{7, ""}).toString(), "007    — free —");
    // This bank lacks `bankLetter` and `freeCount` as well as `bankName`. The last alone may be
    // absent, as USER-B above shows.
    EXPECT_THROW(EngineSession::readTargetBanks(json(R"({"banks":[{"label":"X","slotCount":1,"slots":[]}]})")),
                 ReplyFormatError);
}

TEST(Destinations, OccupiedSlots) {
    // Placements with a null target, no target or no object at all are passed over, which leaves 3
    // and 7. Of the locked slots, 7 counts, "9" is read as a number, 128 lies past the last slot,
    // 127, and the entry without a slot is dropped.
    const auto occupied = EngineSession::readOccupied(json(R"({"intoMySetList":"true","placements":[
        {"targetSlot":3},{"targetSlot":null},{},null,{"targetSlot":7}],
        "lockedSlots":[{"slot":7,"name":"Mine"},{"slot":"9"},{"slot":128},{"name":"no slot"}]})"));
    // Locked slots count as occupied too, so 9 is in this set although no placement aims at it.
    EXPECT_EQ(occupied.occupied, (QSet<int>{3, 7, 9}));
    EXPECT_EQ(occupied.locked, (QSet<int>{7, 9}));
    EXPECT_TRUE(occupied.intoMine);
    // As text only the exact "true" counts, so "True" reads as false.
    EXPECT_FALSE(EngineSession::readOccupied(json(R"({"intoMySetList":"True","placements":[]})")).intoMine);
    // An empty list of placements is accepted above, but a missing one is an error.
    EXPECT_THROW(EngineSession::readOccupied(json("{}")), ReplyFormatError);
}

TEST(Rows, ValidationLevelsAndTransfers) {
    struct Case {
        const char* level;
        const char* label;
        const char* glyph;
        const char* brush;
    };
    // The last case tells the two rules apart. The label is the level in capitals, whatever its
    // case, while glyph and colour need the exact lower-case level, so "Error" is labelled ERROR
    // but looks like an info row.
    const Case cases[] = {{"error", "ERROR", "✕", "#c24438"},   {"warning", "WARNING", "⚠", "#a8801b"},
                          {"pass", "PASS", "✓", "#2e8f5b"},      {"info", "INFO", "ℹ", "#57606a"},
                          {"Error", "ERROR", "ℹ", "#57606a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ValidationRow row;
        row.level = c.level;
        EXPECT_EQ(row.levelLabel(), c.label);
        EXPECT_EQ(row.glyph(), c.glyph);
        // QColor::name() gives the colour as lower-case "#rrggbb", which is why the table is
        // written that way.
        EXPECT_EQ(row.badgeBrush().name(), c.brush);
        EXPECT_FALSE(row.hasAction());
    }
    ValidationRow action;
    action.actionKind = "keepDrums";
    EXPECT_EQ(action.actionLabel(), "Keep drums in place…");
    EXPECT_EQ(Transfers::label("ROM"), "");
    EXPECT_EQ(Transfers::brushFor("ROM"), Transfers::brushFor("rom"));
    EXPECT_EQ(Transfers::label("combi"), "≡ Timbres differ");
    // The tip says what the way of building chosen does with a set's own samples.
    EXPECT_EQ(Transfers::tip("ships"), "Plays its set's own samples: the export carries them into your new set.");
    EXPECT_EQ(Transfers::tip("ships", "LIVE_2024", "carry"),
              "Plays its set's own samples: the export carries them into your set LIVE_2024, as Carried under Samples "
              "says.");
    // An empty way of building reads as Linked, although a tip asked for with no set and no way,
    // as above, says the samples are carried. Passing "" is therefore not the same as leaving the
    // arguments out.
    for (const char* linked : {"link", ""})
        EXPECT_EQ(Transfers::tip("ships", "LIVE_2024", linked),
                  "Plays its set's own samples: with Linked chosen under Samples, the export leaves them in its set's "
                  "own folder, and the keyboard loads them from there.")
            << linked;
    // Sounds on ROM samples have nothing to carry, so neither the set's name nor the way of
    // building changes their tip.
    EXPECT_EQ(Transfers::tip("rom", "LIVE_2024", "carry"), Transfers::tip("rom"));
    // A DUDERU sound on its own samples built for a NAUTILUS: the export carries nothing until the
    // NAUTILUS has converted its set, whichever way of building.
    for (const char* samples : {"carry", "link"}) {
        const QString tip = Transfers::tip("convert", "STUDIO_N", samples);
        EXPECT_TRUE(tip.startsWith("Needs one step on your NAUTILUS first:")) << tip.toStdString();
        EXPECT_FALSE(tip.contains("carries")) << tip.toStdString();
    }
    EXPECT_EQ(Transfers::label("convert"), "⚠ needs a step on your NAUTILUS");
    EXPECT_EQ(SlotConditions::editedInitsNote(0), "");
    // The count chooses between "Init" and "Inits", and at 0 the whole note goes, together with
    // its leading separator.
    EXPECT_EQ(SlotConditions::editedInitsNote(1), "  ·  1 edited Init shown");
    EXPECT_EQ(SlotConditions::editedInitsNote(3), "  ·  3 edited Inits shown");
}

TEST(Pictures, TableLookupsAndCredits) {
    ASSERT_TRUE(InstrumentPictures::forKey("SGX-2"));
    EXPECT_EQ(InstrumentPictures::forKey("SGX-2")->file, "grand-piano-body.png");
    EXPECT_EQ(InstrumentPictures::forKey("SGX-2")->credit(), "Photo: public domain (CC0)");
    // Keys are matched exactly: an empty key and one in lower case both find nothing, and the
    // caller must be ready for that.
    EXPECT_FALSE(InstrumentPictures::forKey(""));
    EXPECT_FALSE(InstrumentPictures::forKey("sgx-2"));
    // A picture with an author is credited by author and licence, and "changed" is added for one
    // that was altered. The CC0 picture above names no author.
    InstrumentPictures::Picture picture{"x.png", "EP-1", "t", "Ann", "CC BY 2.0", {}, {}, true, true};
    EXPECT_EQ(picture.credit(), "Photo: Ann · CC BY 2.0 · changed");
    EXPECT_TRUE(InstrumentPictures::ownRender("EP-1").isNull());
    // Told by the engine's reason, never by the words.
    const QString words = "To build for a DUDERU, add one set your DUDERU saved";
    EXPECT_TRUE(ImportSetWords::needsASet(EngineError{"ValueError", words, kNeedsASetReason}));
    EXPECT_FALSE(ImportSetWords::needsASet(EngineError{"ValueError", words, {}}));
    // An exception is judged by the error it carries, so the reason decides here as well, even
    // with quite different words.
    EXPECT_TRUE(ImportSetWords::needsASet(
        std::make_exception_ptr(EngineException({"ValueError", "Import a set first.", kNeedsASetReason}))));
    EXPECT_FALSE(ImportSetWords::needsASet(std::make_exception_ptr(EngineException({"ValueError", words, {}}))));
    // The right words in another type of exception are not enough, because such an exception has
    // no reason to look at.
    EXPECT_FALSE(ImportSetWords::needsASet(std::make_exception_ptr(std::runtime_error(words.toStdString()))));
    // Rethrowing a null exception_ptr is undefined, so this case has to be answered before the
    // pointer is opened.
    EXPECT_FALSE(ImportSetWords::needsASet(std::exception_ptr()));
    TargetBanks banks;
    banks.baseNote = words;
    // The banks have the words as their note but no reason yet. Only `noteReason`, set next, turns
    // the answer.
    EXPECT_FALSE(ImportSetWords::needsASet(banks));
    banks.noteReason = kNeedsASetReason;
    EXPECT_TRUE(ImportSetWords::needsASet(banks));
}

}  // namespace
}  // namespace plexa::engine
