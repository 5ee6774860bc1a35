// The shell's texts built from engine replies.
#include "Shell/shell_messages.hpp"
#include "utils/json_value.hpp"

#include <gtest/gtest.h>

namespace plexa::shell {
namespace {

Json json(const char* text) {
    return Json::parse(text);
}

TEST(ShellMessages, UndoRedoAndSaveLines) {
    struct Case {
        const char* reply;
        const char* undid;
    };
    // Blanks around the text and its final full stop are dropped before the sentence adds its own,
    // so " Placed Pad. " gives "Undid: Placed Pad." and not two stops. Blank, null, non-string and
    // missing values share one fallback. For a take-back the outer quotes come off while inner
    // ones stay: "Took back 'Set 'Pad' to Init' in 'LIVE'" becomes "Set 'Pad' to Init again in
    // 'LIVE'." Without quotes, as in "Took back nothing", the text is treated like an ordinary
    // step.
    const Case cases[] = {
        {R"({"undone":"Placed Pad"})", "Undid: Placed Pad."},
        {R"({"undone":" Placed Pad. "})", "Undid: Placed Pad."},
        {R"({"undone":"  "})", "Undid the last change."},
        {R"({"undone":null})", "Undid the last change."},
        {R"({"undone":5})", "Undid the last change."},
        {"{}", "Undid the last change."},
        // Undoing a take-back makes the change again: the line says so.
        {R"({"undone":"Took back 'Merged 2 duplicate Programs into 1' in 'LIVE_2024'"})",
         "Merged 2 duplicate Programs into 1 again in 'LIVE_2024'."},
        {R"({"undone":"Took back 'Set 'Pad' to Init' in 'LIVE'"})", "Set 'Pad' to Init again in 'LIVE'."},
        {R"({"undone":"Took back 'Renamed Gig'"})", "Renamed Gig again."},
        {R"({"undone":"Took back nothing"})", "Undid: Took back nothing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ShellMessages::undid(json(c.reply)), c.undid);
    }
    EXPECT_EQ(ShellMessages::redid(json(R"({"redone":"Renamed"})")), "Redid: Renamed.");
    // A default Json stands for a reply with nothing in it; the message functions have to cope
    // with it rather than throw.
    EXPECT_EQ(ShellMessages::redid(Json()), "Redid the change.");
    EXPECT_EQ(ShellMessages::saved(json(R"({"path":"/a/b.psproj"})")), "Saved /a/b.psproj");
    EXPECT_EQ(ShellMessages::saved(Json()), "Saved ");
    // An empty project file and a missing one mean the same: there is no file to save to yet.
    EXPECT_TRUE(ShellMessages::saveNeedsAFile(json(R"({"projectFile":""})")));
    EXPECT_TRUE(ShellMessages::saveNeedsAFile(Json()));
    EXPECT_FALSE(ShellMessages::saveNeedsAFile(json(R"({"projectFile":"/a.psproj"})")));
}

// An undo or redo of a change another window made names that window and the set.
TEST(ShellMessages, AStepMadeInAnotherWindowNamesIt) {
    struct Case {
        const char* reply;
        bool redo;
        const char* said;
    };
    // The flag decides which key is read, "redoneIn" for a redo and "undoneIn" for an undo, so the
    // fourth row finds nothing although its reply names a window. The window's key is turned into
    // its title, and a key without a title gives an empty text. An empty set name drops just the
    // "of '…'" part.
    const Case cases[] = {
        {R"({"undoneIn":{"window":"duplicates","setName":"LIVE_2024"}})", false,
         "That change was made in Duplicates and unused sounds of 'LIVE_2024', which shows it now."},
        {R"({"redoneIn":{"window":"editMySet","setName":"LIVE_2024"}})", true,
         "That change was made in Edit my set of 'LIVE_2024', which shows it now."},
        {R"({"undoneIn":{"window":"duplicates","setName":""}})", false,
         "That change was made in Duplicates and unused sounds, which shows it now."},
        {R"({"redoneIn":{"window":"duplicates","setName":"LIVE_2024"}})", false, ""},
        {R"({"undoneIn":{"window":"somewhere"}})", false, ""},
        {R"({"undone":"Placed Pad"})", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ShellMessages::madeElsewhere(json(c.reply), c.redo), QString::fromUtf8(c.said));
    }
}

TEST(ShellMessages, QuestionBeforeOpeningAnotherProject) {
    EXPECT_TRUE(ShellMessages::asksBeforeOpen(json(R"({"unsavedChanges":true})")));
    // Only the JSON boolean true counts; the string "true" is not converted.
    EXPECT_FALSE(ShellMessages::asksBeforeOpen(json(R"({"unsavedChanges":"true"})")));
    EXPECT_FALSE(ShellMessages::asksBeforeOpen(Json()));
    const Json named = json(R"({"name":"Gig.psproj","unsavedChanges":true})");
    EXPECT_EQ(ShellMessages::saveChangesBeforeOpenBody(named),
              "Your set has changes that are not saved in Gig.psproj. Opening another project replaces it. Save it first if "
              "you want to come back to it.");
    EXPECT_EQ(ShellMessages::saveBeforeOpenButton(named), "Save");
    // The name alone selects the wording: this reply has no unsavedChanges value and still gets
    // the text for a set without a project file. The button label follows the same choice.
    EXPECT_EQ(ShellMessages::saveChangesBeforeOpenBody(json(R"({"name":""})")),
              "Your set is not saved in a project file. Opening another project replaces it. Save it first if you want to "
              "come back to it.");
    EXPECT_EQ(ShellMessages::saveBeforeOpenButton(json(R"({"name":""})")), "Save first…");
}

TEST(ShellMessages, SoundLines) {
    struct Case {
        const char* item;
        const char* line;
    };
    // A filled "where" is used as it stands; otherwise the place is built from setList and slot. A
    // numeric slot is padded to three digits, 7 to "007", while a numeric set list is not, so 2
    // stays "2". Strings are taken unchanged, which is how "A7" gets through. Missing numbers
    // leave gaps in the line instead of failing, and an empty or missing source leaves out the
    // "(from …)" part.
    const Case cases[] = {
        {R"({"where":"Set List 001, slot 004","name":"Pad","source":"LIVE"})", "• Set List 001, slot 004: Pad (from LIVE)"},
        {R"({"where":"","setList":2,"slot":7,"name":"Pad"})", "• Set List 2, slot 007: Pad"},
        {R"({"setList":"003","slot":"127","name":"Pad","source":""})", "• Set List 003, slot 127: Pad"},
        {R"({"setList":2,"slot":"A7","name":"Pad"})", "• Set List 2, slot A7: Pad"},
        {R"({"name":"Pad"})", "• Set List , slot : Pad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(ShellMessages::soundLine(json(c.item)), c.line);
    }
    std::vector<Json> twelve(12, json(R"({"where":"W","name":"N"})"));
    const QString lines = ShellMessages::soundLines(twelve, 10);
    // Twelve sounds with a limit of ten give ten lines and one closing line for the other 2, so
    // eleven lines joined by ten line breaks.
    EXPECT_EQ(lines.count('\n'), 10);
    EXPECT_TRUE(lines.endsWith("\n• … and 2 more"));
    // Exactly at the limit nothing is left over, so the closing line must not appear.
    EXPECT_FALSE(ShellMessages::soundLines(std::vector<Json>(10, twelve[0]), 10).contains("more"));
    // A sound named once, with each place it is in; one of the same name from another set is another.
    const std::vector<Json> once = ShellMessages::soundsOnce(
        {json(R"({"where":"Set List 000, slot 001","name":"Pad","source":"LIVE"})"),
         json(R"({"where":"Set List 000 (Live: Opening), slot 004","name":"Pad","source":"LIVE"})"),
         json(R"({"setList":"000","slot":2,"name":"Pad","source":"SPRING"})")});
    // Name and source together identify a sound. The first two entries share both and become one
    // line, their places joined by "; " in the order given; the third has another source and keeps
    // its own line, with its place built from setList and slot.
    EXPECT_EQ(ShellMessages::soundLines(once, 10),
              "• Set List 000, slot 001; Set List 000 (Live: Opening), slot 004: Pad (from LIVE)\n"
              "• Set List 000, slot 002: Pad (from SPRING)");
    EXPECT_FALSE(ShellMessages::anyBankOnly(twelve));
    // One flagged sound in the middle of the list is enough, so the search may not stop at the
    // first entry.
    twelve[5]["bankOnly"] = true;
    EXPECT_TRUE(ShellMessages::anyBankOnly(twelve));
}

TEST(ShellMessages, KnownLimitationLines) {
    EXPECT_TRUE(ShellMessages::knownLimitationLines(Json()).isEmpty());
    // An object where the list belongs is treated as no sounds at all.
    EXPECT_TRUE(ShellMessages::knownLimitationLines(json(R"({"sounds":{}})")).isEmpty());
    // The bare 7 is not a sound and is skipped without ending the walk, so three entries give two
    // lines. The kind selects the explanation behind the dash.
    const QStringList lines = ShellMessages::knownLimitationLines(
        json(R"({"sounds":[{"kind":"song","where":"Set List 001, slot 002","name":"Groove"},7,{"kind":"exi","where":"W","name":"Organ"}]})"));
    // Asserted rather than expected, because the lines are indexed next.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "Set List 001, slot 002: Groove — Song slots reference Song data, which does not transfer with a sound set.");
    EXPECT_EQ(lines[1], "W: Organ — uses sounds built into specific keyboards or expansion libraries; it may not sound correct "
                        "unless the target instrument has the same content installed.");
    EXPECT_EQ(ShellMessages::knownLimitationsIntro(3),
              "3 sounds in your set touch known limitations (see Help ▸ Owner's Manual, and the license terms):");
}

TEST(ShellMessages, ImportRefusal) {
    // With no error type the message is not shown, whatever it says. This text is the baseline the
    // later fallback checks compare against.
    const QString generic = ShellMessages::importRefusal(std::nullopt, "anything");
    EXPECT_TRUE(generic.startsWith("Something went wrong while Plexa Studio was reading this set"));
    EXPECT_TRUE(generic.endsWith("choose Help ▸ Send Diagnostics to Support… so we can see what happened."));
    // These two error types have wording of their own, chosen by the type and not by the message
    // passed along.
    EXPECT_TRUE(ShellMessages::importRefusal(QString("EngineDown"), "The engine stopped.").startsWith("Plexa Studio stopped while"));
    EXPECT_TRUE(ShellMessages::importRefusal(QString("EngineTimeout"), "x").startsWith("Reading this set took too long"));
    // For this error type the message reaches the user as written, unless it is blank or begins
    // with "Internal Error:"; both of those fall back to the generic text.
    EXPECT_EQ(ShellMessages::importRefusal(QString("ValueError"), "Internal Error: boom"), generic);
    EXPECT_EQ(ShellMessages::importRefusal(QString("ValueError"), "   "), generic);
    EXPECT_EQ(ShellMessages::importRefusal(QString("ValueError"), "This folder holds no .PCG file."),
              "This folder holds no .PCG file.");
    EXPECT_EQ(ShellMessages::importFailedStatus("No."), "Import failed: No.");
}

// The Edit menu names the step Undo and Redo would take, as the status line names it after.
TEST(ShellMessages, TheEditMenuNamesTheNextUndoAndRedo) {
    struct Case {
        const char* reply;
        const char* undo;
        const char* redo;
    };
    // The step is trimmed and loses its final full stop, so " Opened B.json. " gives "Undo: Opened
    // B.json" with the inner dot kept. Empty, null, non-string and missing steps leave the bare
    // word, as does a reply that is not an object. The first row needs the j delimiter because its
    // text contains a bracket followed by a quote, which would end a plain raw string early. The
    // "&" in the last row stays single here; menuText doubles it.
    const Case cases[] = {
        {R"j({"nextUndo":"Placed 'Felt Piano' (Set List 000 slot 003)","nextRedo":null})j",
         "Undo: Placed 'Felt Piano' (Set List 000 slot 003)", "Redo"},
        {R"({"nextUndo":" Opened B.json. ","nextRedo":"Started a new set"})", "Undo: Opened B.json",
         "Redo: Started a new set"},
        {R"({"nextUndo":"","nextRedo":5})", "Undo", "Redo"},
        {"{}", "Undo", "Redo"},
        {"null", "Undo", "Redo"},
        {R"({"nextUndo":"Removed the set 'SUMMER' and its 12 sounds from Set List 000 and the banks"})",
         "Undo: Removed the set 'SUMMER' and its 12 sounds from Set List 000 and the banks", "Redo"},
        {R"j({"nextUndo":"Moved 'Flute & Choir' from Set List 000, slot 001 to Set List 000, slot 004."})j",
         "Undo: Moved 'Flute & Choir' from Set List 000, slot 001 to Set List 000, slot 004", "Redo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ShellMessages::undoRedoItem(json(c.reply), false), QString::fromUtf8(c.undo));
        EXPECT_EQ(ShellMessages::undoRedoItem(json(c.reply), true), QString::fromUtf8(c.redo));
    }
}

// A menu shows words with "&" as they are, not as the mark of a shortcut letter.
TEST(ShellMessages, MenuTextKeepsEveryAmpersand) {
    EXPECT_EQ(ShellMessages::menuText("Undo: Moved 'Flute & Choir'"), "Undo: Moved 'Flute && Choir'");
    // Each "&" is doubled on its own, even next to another: the two in "R&&B" become four, which a
    // Qt menu shows as two again. Treating an existing pair as already escaped would lose one.
    EXPECT_EQ(ShellMessages::menuText("R&&B & Soul"), "R&&&&B && Soul");
    EXPECT_EQ(ShellMessages::menuText("Undo"), "Undo");
}

}  // namespace
}  // namespace plexa::shell
