// The result text built from a `plexa.export` reply.
#include "Views/Export/export_words.hpp"

#include <gtest/gtest.h>

namespace plexa::views {
namespace export_words_test {

// Takes a raw literal, so a backslash in a case belongs to the JSON and not to C++. The entry
// written "a\\x.wav" in a list of missing files therefore reaches the code as a\x.wav with one
// backslash, and \" inside a note is a plain quote in the text that is shown.
engine::Json exportWordsJson(const char* text) {
    return engine::Json::parse(text);
}

// The closing line of a body whose reply brings no guide with steps. It carries its own two line
// breaks, so it is appended straight to whatever section came before. As a QString it also makes
// each sum below a QString: neighbouring literals are joined first, then the whole text is added
// to it. A change to the file name or the wording must be made here and in the guide case, which
// spells out a different ending.
const QString howToLoad = "\n\nHow to load it on your keyboard: README_LOAD_INSTRUCTIONS.txt in the folder.";

// The title hangs on validationStatus alone, and here only the exact word "Failed" changes it. A
// reply that is an empty object or plain null must still give a title without throwing.
TEST(ExportWords, Titles) {
    struct Case {
        const char* reply;
        const char* title;
    };
    // The second and third rows guard the comparison itself. "failed" differs in case and "Failed
    // " in a trailing space, so a comparison that ignored case or trimmed its input would turn
    // these two rows into "Export finished with problems" and fail here.
    const Case cases[] = {
        {R"({"validationStatus":"Failed"})", "Export finished with problems"},
        {R"({"validationStatus":"failed"})", "Export complete"},
        {R"({"validationStatus":"Failed "})", "Export complete"},
        {R"({"validationStatus":"Passed"})", "Export complete"},
        {"{}", "Export complete"},
        {"null", "Export complete"},
    };
    for (const Case& c : cases) {
        // The rows have no name, so the reply itself is put into the failure message. EXPECT_EQ
        // does not leave the loop, and without the trace two failing rows with the same expected
        // title could not be told apart.
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ExportWords::exportResultText(exportWordsJson(c.reply)).title, c.title);
    }
}

// Each body is compared whole, so the order of sections, the blank lines between them and the
// singular and plural forms are all fixed here. What the set needs comes first, then the place,
// validation and size lines with any folder notes under them, then the lists, then the warnings,
// the count of routine notes and how to load. A drive note is the one text that follows the
// loading line.
TEST(ExportWords, ResultBodies) {
    struct Case {
        // Shown in the failure message in place of the reply, which is too long to find a row by.
        const char* name;
        // The lists in a reply are filtered before they are counted. Warnings lose the entries
        // that routineNotes repeats, then blanks, nulls and repeats: six entries with two routine
        // ones, one "", one null and one sentence said twice leave 1 warning and 2 notes. An entry
        // that is also in needs stays a warning. Missing files are cut to the name after the last
        // slash of either kind and compared without case, so a\x.wav and b/X.WAV count as 1 file,
        // shown as x.wav.
        const char* reply;
        // The wording follows buildMode. With "add" the first line speaks of the user's own set,
        // "Checked" stands for "Validation" and the line on copied files is left out. With
        // checkedOver as well, the set's name is put wherever the text says "your set", down to
        // the notes line. Held as a QString because most rows are sums with howToLoad.
        QString body;
    };
    // The numbers sit on the edges of the rules. Without copiedSize the bytes are divided by
    // 1,000,000 and given one decimal: 12345678 reads 12.3 MB, 60000 reads 0.1 MB and
    // 1234567890123 reads 1234567.9 MB with no grouping. Placed sounds stop after 10 and warnings
    // after 5: 11 and 6 entries each end in "… and 1 more", while exactly 10 and exactly 5 show no
    // such line. The warnings heading still gives the full count, 6, and not the 5 that are
    // listed.
    const Case cases[] = {
        {"a few kilobytes, in the unit the engine gives",
         R"({"outputPath":"/out/GIG","validationStatus":"Passed","copiedCount":7,"copiedBytes":42000,"copiedSize":"41.0 KB"})",
         "Package: /out/GIG\nValidation: Passed\nFiles copied: 7 (41.0 KB — only the samples your slots need)" + howToLoad},
        {"the sample memory apart from the bytes written",
         R"({"outputPath":"/out/GIG","validationStatus":"Passed","copiedCount":9,"copiedBytes":90000,"copiedSize":"87.9 KB",
             "sampleBytes":54886,"sampleSize":"53.6 KB"})",
         "Package: /out/GIG\nValidation: Passed\nFiles copied: 9 (87.9 KB — only the samples your slots need)\n"
         "Samples: 53.6 KB of the keyboard's sample memory" + howToLoad},
        {"11 placed sounds, 6 warnings and no guide",
         R"({"outputPath":"/out/MY_SET","validationStatus":"Passed","copiedCount":42,"copiedBytes":12345678,
             "placedAt":["P1","P2","P3","P4","P5","P6","P7","P8","P9","P10","P11"],
             "warnings":["w1","w2","w3","w4","w5","w6"]})",
         "Package: /out/MY_SET\nValidation: Passed\nFiles copied: 42 (12.3 MB — only the samples your slots need)"
         "\n\nWhere the new sounds are:\n• P1\n• P2\n• P3\n• P4\n• P5\n• P6\n• P7\n• P8\n• P9\n• P10"
         "\n• … and 1 more (all in the read-me)"
         "\n\n6 warnings to look at before you play:\n• w1\n• w2\n• w3\n• w4\n• w5\n• … and 1 more"
         "\nThe full list is in Logs/build-warnings.txt inside the package." +
             howToLoad},
        {"added into the own set, with a guide",
         R"({"buildMode":"add","outputPath":"/o","validationStatus":"Passed",
             "loadingGuide":{"keyboard":"duderu","steps":[{"title":"Load the PCG","where":"Disk"}]},
             "setListSlots":["Slot 005 Pad "," ",null,"Slot 006 Bass"],"missing":["a\\x.wav","b/X.WAV"],
             "newSetLists":"Your Set List that was empty received new sounds: Set List 002 \"Adds\" (2 sounds). ",
             "validationErrors":["E1",{"code":3}],"warnings":["n1"],"routineNotes":["n1"]})",
         "Your set, with the sounds added: /o\nChecked: Passed"
         "\n\nYour Set List that was empty received new sounds: Set List 002 \"Adds\" (2 sounds)."
         "\n\nIn your Set List:\n• Slot 005 Pad\n• Slot 006 Bass"
         "\n\nValidation errors:\n• E1\n• {\"code\":3}"
         "\n\n1 file your sounds need could not be found, so it is not in your set:\n• x.wav\nSounds that use "
         "them may not play as they should. Import a complete copy of their set, then export again."
         "\n\n1 note, nothing to do: it is in the read-me (such as a sound that took an unused slot of your set)."
         "\n\nNext: the load settings, explained. The same is in README_LOAD_INSTRUCTIONS.txt in the folder."},
        {"added into the own set checked over it: the set by its name",
         R"({"buildMode":"add","outputPath":"/o","validationStatus":"Passed","checkedOver":"LIVE_2024",
             "needs":["Load the banks."],"missing":["a/x.wav"],"warnings":["n1","n2"],"routineNotes":["n1","n2"],
             "carriedFrom":["Edit my set"],"carriedChanges":["Program G 005: renamed 'Old' -> 'New'"]})",
         "What your set LIVE_2024 needs:\n• Load the banks.\n\n"
         "Your set LIVE_2024, with the sounds added: /o\nChecked over your set LIVE_2024: Passed"
         "\n\nIt also carries the changes you made to your set in Edit my set:\n• Program G 005: renamed 'Old' -> 'New'"
         "\n\n1 file your sounds need could not be found, so it is not in your set LIVE_2024:\n• x.wav\nSounds that "
         "use them may not play as they should. Import a complete copy of their set, then export again."
         "\n\n2 notes, nothing to do: they are in the read-me (such as sounds that took unused slots of your set "
         "LIVE_2024)." +
             howToLoad},
        {"Failed, exactly 10 placed and 5 warnings",
         R"({"outputPath":"P","validationStatus":"Failed","copiedCount":"3","copiedBytes":60000,
             "placedAt":["1","2","3","4","5","6","7","8","9","10"],"warnings":["a","b","c","d","e"]})",
         "Package: P\nValidation: Failed\nFiles copied: 3 (0.1 MB — only the samples your slots need)"
         "\n\nWhere the new sounds are:\n• 1\n• 2\n• 3\n• 4\n• 5\n• 6\n• 7\n• 8\n• 9\n• 10"
         "\n\n5 warnings to look at before you play:\n• a\n• b\n• c\n• d\n• e"
         "\nThe full list is in Logs/build-warnings.txt inside the package." +
             howToLoad},
        {"the banks it replaces, each with the owner's sounds there, before where the new sounds are",
         R"({"outputPath":"/out/GIG","validationStatus":"Passed","copiedCount":0,"copiedBytes":0,
             "replacedBanks":["Program bank A: your set STUDIO holds 2 sounds there now, and loading this set replaces them.",
                              "Program bank B: your set STUDIO holds no sounds there now, so none of yours is replaced."],
             "placedAt":["Set List 000 slot 000: Keys -> Program A 001"]})",
         "Package: /out/GIG\nValidation: Passed\nFiles copied: 0 (0.0 MB — only the samples your slots need)"
         "\n\nLoading it replaces these banks of your keyboard:"
         "\n• Program bank A: your set STUDIO holds 2 sounds there now, and loading this set replaces them."
         "\n• Program bank B: your set STUDIO holds no sounds there now, so none of yours is replaced."
         "\n\nWhere the new sounds are:\n• Set List 000 slot 000: Keys -> Program A 001" +
             howToLoad},
        {"what the package needs comes first; the warnings list stays whole",
         R"({"outputPath":"/out/GIG","validationStatus":"PassedWithWarnings","copiedCount":2,"copiedBytes":0,
             "needs":["Load the banks.","",null,"Load GIG.KSC."],"warnings":["w1","Load the banks."]})",
         "What your new set needs:\n• Load the banks.\n• Load GIG.KSC.\n\n"
         "Package: /out/GIG\nValidation: Passed, with warnings\nFiles copied: 2 (0.0 MB — only the samples your slots need)"
         "\n\n2 warnings to look at before you play:\n• w1\n• Load the banks."
         "\nThe full list is in Logs/build-warnings.txt inside the package." +
             howToLoad},
        {"routine notes after the warnings, in one line",
         R"({"outputPath":"/out/GIG","validationStatus":"Passed","copiedCount":0,"copiedBytes":0,
             "warnings":["Your sound Keys takes the place of Program 'Init Program' at INT-A 127, which nothing plays in the set your new set is built on. That set's own files stay as they are.",
                         "Keys: placed at INT-A 002 as chosen, replacing 'Grand'.",
                         "The base set is in Duderu format, which matches the Duderu you are building for. Base: LIVE.",
                         "Your sound Pad takes the place of Program 'Init Program' at INT-A 126, which nothing plays in the set your new set is built on. That set's own files stay as they are.",
                         "Pad: placed at INT-A 001 as chosen, replacing 'Init Program'.",
                         "Added 1 Program(s) played by Drum Tracks: Kit (the Drum Track of Groove)."],
             "routineNotes":["Your sound Keys takes the place of Program 'Init Program' at INT-A 127, which nothing plays in the set your new set is built on. That set's own files stay as they are.",
                             "The base set is in Duderu format, which matches the Duderu you are building for. Base: LIVE.",
                             "Your sound Pad takes the place of Program 'Init Program' at INT-A 126, which nothing plays in the set your new set is built on. That set's own files stay as they are.",
                             "Pad: placed at INT-A 001 as chosen, replacing 'Init Program'.",
                             "Added 1 Program(s) played by Drum Tracks: Kit (the Drum Track of Groove)."]})",
         "Package: /out/GIG\nValidation: Passed\nFiles copied: 0 (0.0 MB — only the samples your slots need)"
         "\n\n1 warning to look at before you play:\n• Keys: placed at INT-A 002 as chosen, replacing 'Grand'."
         "\nThe full list is in Logs/build-warnings.txt inside the package."
         "\n\n5 notes, nothing to do: they are in the read-me (such as sounds that took unused slots of the "
         "set your new set is built on)." +
             howToLoad},
        {"the Programs a Combination plays are routine; a warning said twice or empty is not counted again",
         R"({"outputPath":"/out/GIG","validationStatus":"Passed","copiedCount":0,"copiedBytes":0,
             "warnings":["Added 4 Program(s) required by placed Combination timbres.", "Added 1 Program(s) played by Drum Tracks.",
                         "Keys: placed at INT-A 002 as chosen, replacing 'Grand'.", "", null,
                         "Keys: placed at INT-A 002 as chosen, replacing 'Grand'."],
             "routineNotes":["Added 4 Program(s) required by placed Combination timbres.", "Added 1 Program(s) played by Drum Tracks."]})",
         "Package: /out/GIG\nValidation: Passed\nFiles copied: 0 (0.0 MB — only the samples your slots need)"
         "\n\n1 warning to look at before you play:\n• Keys: placed at INT-A 002 as chosen, replacing 'Grand'."
         "\nThe full list is in Logs/build-warnings.txt inside the package."
         "\n\n2 notes, nothing to do: they are in the read-me (such as sounds that took unused slots of the "
         "set your new set is built on)." +
             howToLoad},
        {"the engine says which are routine notes",
         R"({"outputPath":"/out/GIG","validationStatus":"Passed","copiedCount":0,"copiedBytes":0,
             "warnings":["Felt Piano (from LIVE_2024): the slot chosen for it, USER-A 005, is in a bank the set your new set is built on does not have, so the export gives it another slot.",
                         "A note of the engine's."],
             "routineNotes":["A note of the engine's."]})",
         "Package: /out/GIG\nValidation: Passed\nFiles copied: 0 (0.0 MB — only the samples your slots need)"
         "\n\n1 warning to look at before you play:\n• Felt Piano (from LIVE_2024): the slot chosen for it, USER-A 005, is in "
         "a bank the set your new set is built on does not have, so the export gives it another slot."
         "\nThe full list is in Logs/build-warnings.txt inside the package."
         "\n\n1 note, nothing to do: it is in the read-me (such as a sound that took an unused slot of the "
         "set your new set is built on)." +
             howToLoad},
        {"one routine note alone",
         R"({"outputPath":"/out/GIG","validationStatus":"Passed","copiedCount":0,"copiedBytes":0,
             "warnings":["Your sound Keys takes the place of Program 'Init Program' at INT-A 127, which nothing plays in the set your new set is built on. That set's own files stay as they are."],
             "routineNotes":["Your sound Keys takes the place of Program 'Init Program' at INT-A 127, which nothing plays in the set your new set is built on. That set's own files stay as they are."]})",
         "Package: /out/GIG\nValidation: Passed\nFiles copied: 0 (0.0 MB — only the samples your slots need)"
         "\n\n1 note, nothing to do: it is in the read-me (such as a sound that took an unused slot of the "
         "set your new set is built on)." +
             howToLoad},
        {"nothing in the reply",
         "null", "Package: \nValidation: \nFiles copied:  (0.0 MB — only the samples your slots need)" + howToLoad},
        {"mistyped members read as absent, a guide without steps as none",
         R"({"copiedBytes":"many","placedAt":{},"warnings":"w","setListSlots":[5],"missing":"m",
             "loadingGuide":{"steps":[]}})",
         "Package: \nValidation: \nFiles copied:  (0.0 MB — only the samples your slots need)" + howToLoad},
        {"written straight onto a USB stick, the engine's word on pulling it out comes last",
         R"({"outputPath":"/media/u/STICK/GIG","validationStatus":"Passed","copiedCount":0,"copiedBytes":0,
             "driveNote":"Everything is written onto the USB drive /media/u/STICK: you may pull it out now."})",
         "Package: /media/u/STICK/GIG\nValidation: Passed\nFiles copied: 0 (0.0 MB — only the samples your slots need)" +
             howToLoad + "\n\nEverything is written onto the USB drive /media/u/STICK: you may pull it out now."},
        {"a folder not named as the package is told under the package's place",
         R"({"outputPath":"/out/Song_2","validationStatus":"Passed","copiedCount":0,"copiedBytes":0,
             "folderNote":"Your package is in the folder \"Song_2\": the folder \"Song\" holds the package \"Song\", which is kept as it is."})",
         "Package: /out/Song_2\nValidation: Passed\nFiles copied: 0 (0.0 MB — only the samples your slots need)"
         "\nYour package is in the folder \"Song_2\": the folder \"Song\" holds the package \"Song\", which is kept as it is." +
             howToLoad},
        {"a package over the earlier one of its name says it replaced that one",
         R"({"outputPath":"/out/Song","validationStatus":"Passed","copiedCount":0,"copiedBytes":0,"folderName":"Song",
             "replacedEarlier":true})",
         "Package: /out/Song\nValidation: Passed\nFiles copied: 0 (0.0 MB — only the samples your slots need)"
         "\nIt replaced your earlier package \"Song\" in that folder." +
             howToLoad},
        {"the engine's word on the earlier package it replaced is said as it is",
         R"({"outputPath":"/out/Song","validationStatus":"Passed","copiedCount":0,"copiedBytes":0,"folderName":"Song",
             "replacedEarlier":true,"replacedNote":"Your earlier package 'Song' in /out, exported 2027-01-02 20:15 UTC, was replaced: it held only what Plexa Studio wrote there."})",
         "Package: /out/Song\nValidation: Passed\nFiles copied: 0 (0.0 MB — only the samples your slots need)"
         "\nYour earlier package 'Song' in /out, exported 2027-01-02 20:15 UTC, was replaced: it held only what Plexa "
         "Studio wrote there." +
             howToLoad},
        {"the engine's word on a failed export's folder beside the package is said as it is",
         R"({"outputPath":"/out/Song","validationStatus":"Passed","copiedCount":0,"copiedBytes":0,"folderName":"Song",
             "setAsideNote":"The folder \"Song - not exported\" beside it is an earlier export that stopped, not a set to load: you can delete it."})",
         "Package: /out/Song\nValidation: Passed\nFiles copied: 0 (0.0 MB — only the samples your slots need)"
         "\nThe folder \"Song - not exported\" beside it is an earlier export that stopped, not a set to load: you can "
         "delete it." +
             howToLoad},
        {"sizes are not grouped",
         R"({"copiedCount":1,"copiedBytes":1234567890123})",
         "Package: \nValidation: \nFiles copied: 1 (1234567.9 MB — only the samples your slots need)" + howToLoad},
    };
    // Absent and mistyped members must read alike. A null reply keeps the labels with nothing
    // after them, so "Files copied:" is followed by two spaces, one on each side of the empty
    // count. Text in copiedBytes counts as 0, an object for placedAt or a string for warnings as
    // no list, and the number 5 among the Set List slots is dropped. Validation errors are treated
    // differently: an object there is kept and printed as compact JSON, so that no error is lost.
    for (const Case& c : cases) {
        // One failing row does not stop the rest, so a change of a shared sentence shows every row
        // it touches in a single run, each under its name.
        SCOPED_TRACE(c.name);
        // Only the body is compared; the title of the "Failed" row is left to the test above.
        // Where the engine sends its own sentence, that sentence wins over a built one: with
        // replacedNote present, the line made from folderName and replacedEarlier does not appear.
        // A folderName without replacedEarlier adds no line at all.
        EXPECT_EQ(ExportWords::exportResultText(exportWordsJson(c.reply)).body, c.body);
    }
}

// The guide is handed back as data beside the body. A body with a guide ends by announcing the
// load settings, and one without ends with howToLoad, so the two must agree on whether a guide
// exists.
TEST(ExportWords, TheGuideIsTheReplysGuide) {
    // Kept in a variable because the address of its loadingGuide member is taken further down; a
    // temporary would be gone by then.
    const engine::Json reply = exportWordsJson(
        R"({"loadingGuide":{"title":"Load","keyboard":"nautilus","steps":[{"title":"Load the PCG","where":"Disk"}]}})");
    const ExportWords::ResultText result = ExportWords::exportResultText(reply);
    // Stops the test when there is no guide, since the steps are read through the optional below
    // and reading an empty one is undefined.
    ASSERT_TRUE(result.guide.has_value());
    // The expected value comes from the shell's own reader, given the same member, so the export
    // result may not read the guide in a way of its own or change it on the way.
    EXPECT_EQ(result.guide, shell::LoadingGuide::from(&reply["loadingGuide"]));
    // The comparison above would also hold if both sides had lost the steps in the same way. A
    // title written out here shows that the content of the reply really arrives.
    EXPECT_EQ(result.guide->steps.at(0).title, "Load the PCG");
    // A null guide gives no value instead of an empty guide. The body table covers the near case,
    // a guide whose list of steps is empty, which gets the loading line of a reply without one.
    EXPECT_FALSE(ExportWords::exportResultText(exportWordsJson(R"({"loadingGuide":null})")).guide.has_value());
}

}  // namespace export_words_test
}  // namespace plexa::views
