// The notices that the main window and the Set List builder share.
#include "Views/Common/customer_notices.hpp"

#include <gtest/gtest.h>

namespace plexa::views {
namespace customer_notices_words_test {

// Calls the CustomerNotices text builders with plain values and compares whole messages, including
// spaces, line breaks and quotation marks. Slots count from 0 and are shown with at least three
// digits, and wording switches between singular and plural with the number concerned. Where a bank
// or file list names nothing, the result is empty text, so there is no notice to show. The place
// sentence ends in a space, which leaves room for text after it.
TEST(CustomerNoticesWords, AddedToBankPlace) {
    struct Case {
        QString bank;
        int firstSlot;
        int count;
        QString text;
    };
    const Case cases[] = {
        {"U-A", 5, 1, "It is in U-A 005. "},
        {"U-A", 5, 3, "They are in U-A, from slot 005. "},
        {"U-A", 127, 0, "They are in U-A, from slot 127. "},
        {"", 5, 1, ""},
        {QString(), 5, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank.toStdString() + " " + std::to_string(c.count));
        EXPECT_EQ(CustomerNotices::addedToBankPlace(c.bank, c.firstSlot, c.count), c.text);
    }
}

// The kind is inserted as given, so the caller passes the singular, displayable word.
TEST(CustomerNoticesWords, CannotBePlacedAndNoBankCanHold) {
    EXPECT_EQ(CustomerNotices::cannotBePlaced("Combination"), "This Combination cannot be placed");
    EXPECT_EQ(CustomerNotices::noBankCanHold("Program"), "The set it is built on has no banks that can hold a Program.");
}

// The last slot needed is firstSlot + count - 1 and the bank ends at slotsInBank - 1; the
// difference is how many sounds spill over. For 120, 10 and 128 that is 129 against 127, so 2 go
// elsewhere. The spill, not the count, decides between "one goes" with "it" and the plural: 9
// sounds from 120 spill just one.
TEST(CustomerNoticesWords, PastBankEndText) {
    const QString tail = " to a free slot elsewhere in your new set when you export, and the export names ";
    const QString keep = ". To keep them together, pick an earlier slot or another bank.";
    struct Case {
        int firstSlot;
        int count;
        int slotsInBank;
        QString text;
    };
    // The zero row shows that the function does plain arithmetic and does not ask whether anything
    // spills: 0 + 0 - 1 gives "-001" on both sides. Deciding that the notice is due is left to the
    // caller.
    const Case cases[] = {
        {120, 10, 128,
         "10 sounds placed from U-A 120 need the slots up to 129, but U-A ends at 127.\n\nThe last 2 go" + tail +
             "them" + keep},
        {120, 9, 128,
         "9 sounds placed from U-A 120 need the slots up to 128, but U-A ends at 127.\n\nThe last one goes" + tail +
             "it" + keep},
        {0, 2, 1, "2 sounds placed from U-A 000 need the slots up to 001, but U-A ends at 000.\n\nThe last one goes" +
                      tail + "it" + keep},
        {0, 0, 0, "0 sounds placed from U-A 000 need the slots up to -001, but U-A ends at -001.\n\nThe last 0 go" +
                      tail + "them" + keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstSlot) + "+" + std::to_string(c.count) + " of " +
                     std::to_string(c.slotsInBank));
        EXPECT_EQ(CustomerNotices::pastBankEndText("U-A", c.firstSlot, c.count, c.slotsInBank), c.text);
    }
    // Adding to the user's own set, the rest go elsewhere in that set, named.
    EXPECT_EQ(CustomerNotices::pastBankEndText("U-A", 127, 2, 128, "your set LIVE_2024"),
              "2 sounds placed from U-A 127 need the slots up to 128, but U-A ends at 127.\n\nThe last one goes to a "
              "free slot elsewhere in your set LIVE_2024 when you export, and the export names it" + keep);
}

// Files are told apart by name alone, ignoring folder and case, so "a\x.wav" and "b/X.WAV" are one
// file, shown in the first spelling. Up to six names are listed; with eight, six are shown and the
// rest become "and 2 more", while the heading still says 8.
TEST(CustomerNoticesWords, MissingFiles) {
    const QString advice =
        "Sounds that use them may not play as they should. Import a complete copy of their set, then export again.";
    const QString several = " files your sounds need could not be found, so they are not in your new set:";
    struct Case {
        const char* name;
        QStringList paths;
        QString text;
    };
    // A path that is blank or ends in a separator has no file name and is not counted. If that
    // leaves nothing, the heading and advice are dropped too.
    const Case cases[] = {
        {"one file under two spellings", {"a\\x.wav", "b/X.WAV"},
         "1 file your sounds need could not be found, so it is not in your new set:\n• x.wav\n" + advice},
        {"eight files", {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav", "7.wav", "8.wav"},
         "8" + several + "\n• 1.wav\n• 2.wav\n• 3.wav\n• 4.wav\n• 5.wav\n• 6.wav\n• … and 2 more\n" + advice},
        {"exactly six", {"1", "2", "3", "4", "5", "6"},
         "6" + several + "\n• 1\n• 2\n• 3\n• 4\n• 5\n• 6\n" + advice},
        {"blank paths and folders name no file", {"", "  ", QString(), "dir/", "C:\\Samples\\"}, ""},
        {"no paths", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CustomerNotices::missingFiles(c.paths, "\n"), c.text);
    }
    // The second argument is the line break, so the same notice suits plain text and HTML.
    EXPECT_EQ(CustomerNotices::missingFiles({"/s/a.wav", "/t/b.wav"}, "<br>"),
              "2" + several + "<br>• a.wav<br>• b.wav<br>" + advice);
}

// The reason is trimmed before the blank line is added, so its own trailing line break does not
// widen the gap. An empty reason still leaves the two line breaks at the front. nameKept() takes
// the full "Set List 005", while onlySetList() takes just the number and adds the words itself.
TEST(CustomerNoticesWords, NameKeptAndOnlySetList) {
    EXPECT_EQ(CustomerNotices::nameKept("Set List 005", "  A name may hold 24 characters.\n", "Stage Pianos"),
              "A name may hold 24 characters.\n\nSet List 005 keeps its name “Stage Pianos”.");
    EXPECT_EQ(CustomerNotices::nameKept("Set List 000", "", ""), "\n\nSet List 000 keeps its name “”.");
    EXPECT_EQ(CustomerNotices::onlySetList("000", "Live"),
              "Set List 000 “Live” is the only Set List of your new set, and a set keeps at least one. Rename it, "
              "or add another Set List before deleting this one.");
}

}  // namespace customer_notices_words_test
}  // namespace plexa::views
