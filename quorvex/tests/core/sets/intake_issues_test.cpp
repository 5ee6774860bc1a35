/*
 * Checks the sentences a person reads when a chosen set cannot be imported, and the rules that
 * pick each one. Most tests build a small tree in a temporary folder, call one function on it and
 * compare the whole answer, so a changed word in the product text fails here too. Tables of named
 * cases fix the order of precedence when several reasons apply at once. Tests that take rights
 * away call the code inside a PermissionsEnforced scope, then give the rights back before they
 * check the answer. The strings and builders at the top are shared by the tests below.
 */
#include "core/sets/intake_issues.hpp"

#include <cerrno>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/sets/scanner.hpp"
#include "files/folder/file_attributes.hpp"
#include "support/files/open_files.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace intake_issues_test {

using testkit::TempDir;
using testkit::write_file;

// Starts with a full stop because it is joined to a lead that names the file, as in "'Set.ZIP' is
// a packed (compressed) file" + UNPACK. Both the refusal of a chosen archive and the words for a
// folder holding one end this way.
const std::string UNPACK =
    ". Unpack it first (on Windows: right-click it \u25B8 Extract All\u2026; on a Mac: double-click it), then "
    "import the folder it gives you.";
// One answer for a choice that carries no usable text: null, false, an empty string and a string
// of blanks.
const std::string EMPTY_CHOICE =
    "Plexa Studio could not use that place: it is not a folder on this computer. Choose the folder that holds the "
    "set's .PCG file.";
// Closes only the sentences that have no precise cause to offer: a scan that stopped early, EIO
// and the unexpected failure. Errors with a known remedy, such as a full disk, are expected
// without it.
const std::string HINT =
    "If this keeps happening, choose Help \u25B8 Send Diagnostics to Support\u2026 so we can see what happened.";

// Carries no part of the path, so whatever was typed or pasted into the path is not shown back.
// The case with a password in the name depends on that.
const std::string MISSING =
    "Plexa Studio cannot find that place. It may have been moved or renamed, or the USB drive it is on was removed. "
    "Choose the set's folder again.";

// Takes the name with its download ending still on it, for example Set.zip.crdownload, since that
// is what the person sees in the folder.
std::string downloading(const std::string& name) {
    return "'" + name +
           "' is a download that has not finished. Wait until the download is complete (or download the set again), "
           "unpack it if it is a .zip, then import the set's folder.";
}

// Expects the name of the folder that could not be listed, even when the person chose a file
// inside it.
std::string not_allowed(const std::string& name) {
    return "Plexa Studio is not allowed to read '" + name +
           "'. On a Mac: System Settings \u25B8 Privacy & Security \u25B8 Files and Folders, allow Plexa Studio, then "
           "import it again. On Windows: copy the set's folder into your Documents folder and import the copy.";
}

// 24-byte KORG head whose first chunk is `id` of `length` bytes, padded to `size` bytes.
std::string pcg_bytes(std::size_t size, std::uint32_t length, const std::string& id = "PCG1") {
    // The zeros come from a counted string because a literal with embedded zeros would end at the
    // first one. 4 + 12 + 4 puts the length field at offset 20.
    std::string bytes = "KORG" + std::string(12, '\0') + id;
    // Writes the length high byte first: 9976 is 0x26F8, so the bytes are 00 00 26 F8. The cast
    // keeps the low eight bits of each shifted value.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((length >> shift) & 0xFF);
    // Pads with zeros, but a size under 24 would cut into the head instead. The callers pass 24 or
    // more, and the case that wants a shorter head trims the result itself.
    bytes.resize(size, '\0');
    return bytes;
}

}  // namespace intake_issues_test

// GoogleTest finds PrintTo through the namespace of the printed type, which is why the test
// namespace is closed before it and opened again after. It makes a failed comparison of two
// problems show kind and sentence.
void PrintTo(const PcgProblem& problem, std::ostream* out) { *out << "(" << problem.kind << ", " << problem.sentence << ")"; }

namespace intake_issues_test {

// An empty answer means the place is accepted; any other text is the refusal to show.
TEST(ChosenPathRefusal, AnswersEachKindOfChosenPlace) {
    TempDir dir;
    // The files hold a single "x", so these answers can only come from names and file types.
    // MySet.PCG is accepted here with that content; judging the bytes is left to pcg_problem.
    write_file(dir / "Set.ZIP", "x");
    write_file(dir / "Set.tar.gz", "x");
    write_file(dir / "Set.zip.crdownload", "x");
    write_file(dir / "Set.zip.part", "x");
    write_file(dir / "Set.pcg.crdownload", "x");
    write_file(dir / "Readme.txt", "x");
    write_file(dir / "MySet.KSC", "x");
    write_file(dir / "MySet.PCG", "x");
    write_file(dir / ".MySet.PCG.icloud", "x");
    std::filesystem::create_directory(dir / "Empty");
    // Gone is not created, so the link itself exists while its target does not. It has to read as
    // a missing place, not as a file.
    std::filesystem::create_directory_symlink(dir / "Gone", dir / "Link");
    const std::string root = dir.path().string();

    struct Case {
        const char* name;
        Json raw;
        std::string expected;
    };
    // The blank in front of root matters: trimmed, the path would be the existing temporary folder
    // and the answer would be empty. Kept, it names nothing, so MISSING is right. A download
    // ending wins over the ending before it, so Set.zip.crdownload is an unfinished download and
    // not an archive, and Set.ZIP shows that case is ignored for archives. An empty folder passes,
    // because what a folder holds is no_pcg_refusal's question.
    const Case cases[] = {
        {"absent", Json(), EMPTY_CHOICE},
        {"empty text", "", EMPTY_CHOICE},
        {"blanks", "   ", EMPTY_CHOICE},
        {"false", false, EMPTY_CHOICE},
        {"missing with trailing slash", root + "/Unplugged/Set/", MISSING},
        {"leading blank kept", " " + root, MISSING},
        {"dangling link", root + "/Link", MISSING},
        {"missing, a password pasted in its name", root + "/pw=hunter2", MISSING},
        {"empty folder", root + "/Empty", ""},
        {"archive upper case", root + "/Set.ZIP", "'Set.ZIP' is a packed (compressed) file" + UNPACK},
        {"tar.gz", root + "/Set.tar.gz", "'Set.tar.gz' is a packed (compressed) file" + UNPACK},
        {"zip being downloaded", root + "/Set.zip.crdownload", downloading("Set.zip.crdownload")},
        {"zip part", root + "/Set.zip.part", downloading("Set.zip.part")},
        {"pcg being downloaded", root + "/Set.pcg.crdownload", downloading("Set.pcg.crdownload")},
        {"pcg", root + "/MySet.PCG", ""},
        {"plain file", root + "/Readme.txt",
         "'Readme.txt' is a file. Choose the set's .PCG file or the folder that holds it."},
        {"ksc", root + "/MySet.KSC", "'MySet.KSC' is a file. Choose the set's .PCG file or the folder that holds it."},
        {"icloud placeholder", root + "/.MySet.PCG.icloud",
         "'.MySet.PCG.icloud' is a file. Choose the set's .PCG file or the folder that holds it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chosen_path_refusal(c.raw), c.expected);
    }
}

TEST(ChosenPathRefusal, AFolderThatMayNotBeListedIsRefusedByName) {
    TempDir dir;
    write_file(dir / "Locked" / "MySet.PCG", "x");
    // With no rights at all the folder can still be found through its parent, but not listed. That
    // separates "not allowed" from "missing".
    std::filesystem::permissions(dir / "Locked", std::filesystem::perms::none);
    std::string folder_answer;
    std::string pcg_answer;
    {
        testkit::PermissionsEnforced enforced;
        folder_answer = chosen_path_refusal((dir / "Locked").string());
        // The same folder with a slash at the end, held in pcg_answer. The last component of such
        // a path is empty, so the name has to be taken from the part before the slash to give
        // 'Locked'.
        pcg_answer = chosen_path_refusal((dir / "Locked").string() + "/");
    }
    // Rights come back before the checks, since a tree with a closed folder in it cannot be
    // removed by an ordinary user.
    std::filesystem::permissions(dir / "Locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(folder_answer, not_allowed("Locked"));
    EXPECT_EQ(pcg_answer, not_allowed("Locked"));
}

// Choosing a .PCG also needs its folder to be listable, so a file that exists can still be
// refused. The answer then names 'Set', the place where the rights must change, and not MySet.PCG.
TEST(ChosenPathRefusal, APcgInAFolderThatMayNotBeListedNamesTheFolder) {
    TempDir dir;
    write_file(dir / "Set" / "MySet.PCG", "x");
    // Searchable but not readable: the file can be found, its folder not listed.
    std::filesystem::permissions(dir / "Set", std::filesystem::perms::owner_exec);
    std::string answer;
    {
        testkit::PermissionsEnforced enforced;
        answer = chosen_path_refusal((dir / "Set" / "MySet.PCG").string());
    }
    std::filesystem::permissions(dir / "Set", std::filesystem::perms::owner_all);
    EXPECT_EQ(answer, not_allowed("Set"));
}

TEST(IntakeWords, PackedWordsNameTheFolderFirst) {
    EXPECT_EQ(packed_words("Set.zip", "Downloads"), "'Downloads' holds the set still packed in 'Set.zip'" + UNPACK);
    // The root has no last component, so it is shown as it is rather than as an empty name.
    EXPECT_EQ(shown_name("/"), "/");
    EXPECT_EQ(shown_name("/Volumes/USB/Set/"), "Set");
}

// Each case puts its files in a folder called Set and expects one sentence, so the table also
// fixes which finding wins when there are several.
TEST(NoPcgRefusal, SaysWhatTheFolderHoldsInstead) {
    const std::string samples_only =
        "' holds a set's samples (.KSC, .KMP or .KSF files) but not its .PCG file, which holds the sounds and the Set "
        "Lists. Choose the folder that holds the .PCG file (often the folder above this one); if there is none, "
        "download the complete set again.";
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string expected;  // "Set" is the chosen folder's name
    };
    // The words for Finder always name the folder 'Set', while the text joined in front names
    // either the .PCG itself or the folder.
    const std::string icloud_tail =
        "' is in iCloud Drive and not downloaded to this Mac yet. In Finder, Control-click 'Set' \u25B8 Download Now, "
        "wait until it has finished, then import it again.";
    // Precedence shown by the mixed cases: an unfinished download beats an archive, a real set
    // file beats the placeholder of a .KMP, and a placeholder beats an archive even when it stands
    // for Notes.txt. A .PCG placeholder is named without its leading dot and .icloud ending, so
    // .MySet.PCG.icloud becomes MySet.PCG; one for a .KSC gives only the folder's name. A download
    // may also be a folder, as Set.zip.download is. A .pcg two folders down counts as a set file,
    // so the advice is to choose another folder.
    const Case cases[] = {
        {"empty", {}, {}, "'Set' is empty. Choose the folder that holds the set's .PCG file."},
        {"notes only", {"Notes.txt"}, {},
         "'Set' holds no DUDERU or NAUTILUS set. A set is the .PCG file your DUDERU or NAUTILUS saves, with its .KSC "
         "file and sample folder. Choose the folder that holds the .PCG file."},
        {"archive", {"Set.zip"}, {}, "'Set' holds the set still packed in 'Set.zip'" + UNPACK},
        {"download before archive", {"Set.zip", "Set.zip.crdownload"}, {}, downloading("Set.zip.crdownload")},
        {"download bundle folder", {}, {"Set.zip.download"}, downloading("Set.zip.download")},
        {"icloud pcg", {".MySet.PCG.icloud"}, {}, "'MySet.PCG" + icloud_tail},
        {"icloud ksc only", {".Samples.KSC.icloud"}, {}, "'Set" + icloud_tail},
        {"set file beats other placeholders", {"MySet.KSC", ".MySet.KMP.icloud"}, {}, "'Set" + samples_only},
        {"any placeholder beats archive", {"Set.zip", ".Notes.txt.icloud"}, {}, "'Set" + icloud_tail},
        {"samples without pcg", {"MySet.KSC", "MySet.KMP", "MySet/MS001.KSF"}, {}, "'Set" + samples_only},
        {"pcg deep inside counts as set file", {"Deep/Down/Other.pcg"}, {}, "'Set" + samples_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto root = dir.path() / "Set";
        // Made explicitly because the empty case writes nothing that would create it.
        std::filesystem::create_directory(root);
        for (const auto& file : c.files) write_file(root / file, "x");
        for (const auto& folder : c.folders) std::filesystem::create_directories(root / folder);
        EXPECT_EQ(no_pcg_refusal(root), c.expected);
    }
}

TEST(NoPcgRefusal, UnreadableFoldersAndTheLimit) {
    TempDir dir;
    const std::string refused_tail =
        ", and found no set in the rest. Another program may be using them, or Plexa Studio is not allowed to read "
        "them. Copy the set's folder into your Documents folder and import the copy.";
    // A root that has gone since it was chosen gets its own sentence and is not mistaken for an
    // empty folder.
    EXPECT_EQ(no_pcg_refusal(dir / "Nowhere"),
              "'Nowhere' is no longer there: it was moved, renamed or deleted, or the drive it is on was removed. "
              "Choose the set's folder again.");

    const auto root = dir / "Set";
    // The only file sits inside the folder that will be closed, so the walk finds nothing else to
    // report. The answer must then speak of the folder it could not open, and not claim that Set
    // is empty or holds no set.
    write_file(root / "Locked" / "a.txt", "x");
    std::filesystem::permissions(root / "Locked", std::filesystem::perms::none);
    std::string answer;
    {
        testkit::PermissionsEnforced enforced;
        answer = no_pcg_refusal(root);
    }
    std::filesystem::permissions(root / "Locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(answer, "Plexa Studio could not open 1 folder(s) inside 'Set' (for example 'Locked')" + refused_tail);

    const auto limited = dir / "Limited";
    for (const char* name : {"a.txt", "b.txt", "c.txt", "Sub/Set.zip"}) write_file(limited / name, "x");
    // The second argument bounds the look. With 2 it ends before Sub/Set.zip is found and the
    // general sentence is given; the default goes far enough to find the archive. Calling rfind
    // from position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(no_pcg_refusal(limited, 2).rfind("'Limited' holds no DUDERU or NAUTILUS set.", 0), 0u);
    EXPECT_EQ(no_pcg_refusal(limited), "'Limited' holds the set still packed in 'Set.zip'" + UNPACK);
}

// An entry named like a .PCG is called a device, a pipe or a socket only when it is one: a link out
// of the folder is told as that, and a computer run out of open files while looking is thrown as
// that, whatever room the look had.
TEST(NoPcgRefusal, APcgEntryIsADeviceOnlyWhenItIsOne) {
    TempDir dir;
    write_file(dir / "Elsewhere" / "Live.PCG", "KORG");
    // A sample beside the link makes the case harder: without the link this folder would get the
    // sentence about samples lacking their .PCG. The link out must win, and is named by its path
    // inside the folder, Sub/Live.PCG.
    write_file(dir / "Out" / "A.KSF", "x");
    std::filesystem::create_directories(dir / "Out" / "Sub");
    std::filesystem::create_symlink(dir / "Elsewhere" / "Live.PCG", dir / "Out" / "Sub" / "Live.PCG");
    EXPECT_EQ(no_pcg_refusal(dir / "Out"), "'Sub/Live.PCG' is a link to a file outside the set's folder, so it was "
                                           "left out. Choose the folder that holds the set's .PCG file itself.");

    const auto root = dir / "Set";
    write_file(root / "A.KSF", "x");
    // An ordinary file, though empty, so calling it a device, a pipe or a socket would be wrong at
    // every limit tried below.
    write_file(root / "Sub" / "Live.PCG", "");
    // The answer with no limit set, used below to tell when the room has become enough.
    const std::string whole = no_pcg_refusal(root);
    bool thrown = false;
    // Room grows by one per round. A round either throws the out-of-open-files error or gives an
    // answer that must not speak of a device; the first answer equal to whole ends the loop. Any
    // other answer just leads to a round with more room, and 32 bounds the search.
    for (std::size_t room = 0; room < 32; ++room) {
        SCOPED_TRACE(room);
        std::string answer;
        try {
            // Lives inside the try block, so it is destroyed before the handler runs and before
            // the next round sets a larger room.
            testkit::OpenFileRoom limit(room);
            answer = no_pcg_refusal(root);
        } catch (const EngineError& fault) {
            EXPECT_TRUE(is_out_of_open_files(fault)) << fault.what();
            thrown = true;
            continue;
        }
        EXPECT_EQ(answer.find("a device, a pipe or a socket"), std::string::npos) << answer;
        if (answer == whole) break;
    }
    // Without this the test could pass with the limit never having been felt, for example if the
    // first round already gave the whole answer.
    EXPECT_TRUE(thrown);
}

// Two functions look at the same bytes: pcg_problem says what is wrong, has_set_layout only
// whether the head is that of a set. They may disagree, since a file cut short still has the right
// layout.
TEST(PcgProblem, JudgesTheFileFromItsSizeAndHead) {
    // Starts with the percent sign because each case puts its own number in front.
    const std::string cut = "% of it is there, so its download or copy did not finish. Download the set again, "
                            "unpack it, and import the complete copy.";
    const std::string not_korg =
        " is not a DUDERU or NAUTILUS .PCG file: it may be a web page saved instead of the download, or a file from "
        "another keyboard. Download the set again from where you got it, unpack it, and import the new copy.";
    struct Case {
        const char* name;
        std::string bytes;
        PcgProblem expected;
        bool layout;
    };
    // The share is the file's size over 24 plus the chunk length. 1000 of 24 + 9976 = 10000 gives
    // 10. 24 of 1000024 is far below one percent and is shown as 1, so the text never says 0. 1000
    // of 1001 is 99.9 and is shown as 99, so an incomplete file is not called 100 percent. 24 +
    // 976 = 1000 is exact, and bytes past the first chunk are no problem. Twenty bytes end before
    // the length, so there is nothing to compare and no problem is reported, yet KORG and PCG1 are
    // enough for the layout. An empty PcgProblem means none was found.
    const Case cases[] = {
        {"empty", "",
         {"empty", "MySet.PCG is empty (0 bytes): its download or copy did not finish. Download the set again, unpack "
                   "it, and import the complete copy."},
         false},
        {"web page", "<!DOCTYPE html><html>hello there</html>", {"not_korg", "MySet.PCG" + not_korg}, false},
        {"three letters", "KOR", {"not_korg", "MySet.PCG" + not_korg}, false},
        {"small letters", "korg" + pcg_bytes(100, 76).substr(4), {"not_korg", "MySet.PCG" + not_korg}, false},
        {"ten percent", pcg_bytes(1000, 9976), {"cut_short", "MySet.PCG is cut short: only 10" + cut}, true},
        {"raised to one", pcg_bytes(24, 1000000), {"cut_short", "MySet.PCG is cut short: only 1" + cut}, true},
        {"lowered to 99", pcg_bytes(1000, 977), {"cut_short", "MySet.PCG is cut short: only 99" + cut}, true},
        {"exact", pcg_bytes(1000, 976), {}, true},
        {"longer", pcg_bytes(1000, 100), {}, true},
        {"twenty bytes", pcg_bytes(24, 5000).substr(0, 20), {}, true},
        {"other chunk", pcg_bytes(24, 5000, "DIV1"), {}, false},
        // A first chunk longer than any .PCG can be is a damaged length, not a short download.
        {"huge length", pcg_bytes(30, 0xFFFFFFFFu),
         {"damaged", "MySet.PCG is damaged: its first chunk claims 4,294,967,295 bytes, more than the file holds and "
                     "more than any .PCG file a keyboard saves. Download the set again, unpack it, and import the new "
                     "copy."},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "MySet.PCG", c.bytes);
        EXPECT_EQ(pcg_problem(dir / "MySet.PCG"), c.expected);
        EXPECT_EQ(has_set_layout(SetRef{}, dir / "MySet.PCG"), c.layout);
    }
}

// A missing file and a folder with a .PCG name share one sentence, and for both has_set_layout
// answers false rather than failing.
TEST(PcgProblem, FilesThatCannotBeOpened) {
    TempDir dir;
    std::filesystem::create_directory(dir / "Folder.PCG");
    const std::string tail =
        " could not be opened. Another program may be using it, or it is not fully on this computer yet (a cloud "
        "folder such as Dropbox, OneDrive or iCloud still downloading it). Close other programs that use it, make "
        "sure the file is downloaded, then import the set again.";
    EXPECT_EQ(pcg_problem(dir / "Missing.PCG"), (PcgProblem{"unreadable", "Missing.PCG" + tail}));
    EXPECT_EQ(pcg_problem(dir / "Folder.PCG"), (PcgProblem{"unreadable", "Folder.PCG" + tail}));
    EXPECT_FALSE(has_set_layout(SetRef{}, dir / "Missing.PCG"));
    EXPECT_FALSE(has_set_layout(SetRef{}, dir / "Folder.PCG"));

    // What the one descriptor opened is: a link out of the set's folder and a pipe are told as such.
    write_file(dir / "Elsewhere" / "Live.PCG", pcg_bytes(1000, 976));
    std::filesystem::create_directories(dir / "Set");
    // The target is a complete file by the sizes used above, 24 + 976 = 1000, so the refusal can
    // only come from where the link leads.
    std::filesystem::create_symlink(dir / "Elsewhere" / "Live.PCG", dir / "Set" / "Live.PCG");
    EXPECT_EQ(pcg_problem(dir / "Set" / "Live.PCG"),
              (PcgProblem{"unreadable", "'Live.PCG' is a link to a file outside the set's folder, or lies on another disk "
                                        "mounted in it, so it was not read. Choose the folder that holds the set's own "
                                        ".PCG file."}));
    // Opening a pipe for reading normally waits for a writer, and none exists here, so the test
    // would hang if pcg_problem opened it that way. ASSERT stops the test when the pipe cannot be
    // made, since the check after it would mean nothing.
    ASSERT_EQ(::mkfifo((dir / "Pipe.PCG").c_str(), 0600), 0);
    EXPECT_EQ(pcg_problem(dir / "Pipe.PCG"),
              (PcgProblem{"unreadable", "Pipe.PCG is not a file but a device, a pipe or a socket, so it is not a set's "
                                        ".PCG file. Choose the folder that holds the set's own .PCG file."}));

    // A component longer than the system allows.
    std::filesystem::create_directory(dir / "Sets");
    // The name has 304 characters, more than the usual 255 for one component, so no such file can
    // be created and only its path is handed over. The answer names the folder Sets instead of
    // repeating the long name.
    const auto deep = dir / "Sets" / (std::string(300, 'x') + ".PCG");
    EXPECT_EQ(pcg_problem(deep), (PcgProblem{"unreadable", long_path_words("Sets")}));
}

// Only the start of each note is fixed, so the advice that follows can be reworded without
// touching this test.
TEST(PcgProblem, NotesPutTheNameFirst) {
    EXPECT_EQ(no_set_lists_note("Live.PCG").rfind("Live.PCG holds no Set Lists.", 0), 0u);
    EXPECT_EQ(nothing_to_place_note("Kits.PCG").rfind("Kits.PCG holds no Programs, Combinations or Set Lists", 0), 0u);
}

// The platform is an argument, so both wordings can be checked on one machine.
TEST(LongPathWords, BothPlatformWordings) {
    struct Case {
        const char* name;
        bool windows;
        long count;
        bool refused;
        std::string expected;
    };
    const std::string mac_end = ". Move the set's folder nearer the top of the disk and import it again.";
    const std::string win_end =
        ". Move the set's folder nearer the top of the drive (for example C:\\Sets\\Live) and import it again.";
    const std::string silent = ", so the sounds that use their files may be silent or wrong";
    // A count of 0 speaks of the folder itself, a positive one of that many folders inside it. The
    // clause about silent sounds appears only with a count and without refused, because after a
    // refusal nothing was imported that could sound wrong. With a count of 0, refused changes
    // nothing.
    const Case cases[] = {
        {"mac", false, 0, false, "'Live' is too deep to open: the whole path to it is too long" + mac_end},
        {"windows", true, 0, false,
         "'Live' is too deep for Windows to open: the whole path is longer than 260 characters" + win_end},
        {"mac count", false, 2, false,
         "2 folder(s) inside 'Live' are too deep to open: the whole path to it is too long" + silent + mac_end},
        {"mac count refused", false, 2, true,
         "2 folder(s) inside 'Live' are too deep to open: the whole path to it is too long" + mac_end},
        {"refused without count", false, 0, true,
         "'Live' is too deep to open: the whole path to it is too long" + mac_end},
        {"windows count", true, 3, false,
         "3 folder(s) inside 'Live' are too deep for Windows to open: the whole path is longer than 260 characters" +
             silent + win_end},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(long_path_words_on(c.windows, "Live", c.count, c.refused), c.expected);
    }
    // Left out, count and refused behave as 0 and false, and the short form must give the wording
    // for systems other than Windows.
    EXPECT_EQ(long_path_words("Live"), long_path_words_on(false, "Live"));
}

// The kind of failure decides the words, not its place in the list: a path that is too long comes
// first, then running out of open files, then a mount, then the general sentence.
TEST(ScanFailedWords, ChoosesTheWordsByTheFailuresNumbers) {
    const std::string read_to_end =
        "Plexa Studio could not read the folder 'Live' to the end. Make sure the whole set is on this computer (a USB "
        "drive still plugged in, a cloud folder fully downloaded), then import it again. " +
        HINT;
    const std::string too_long = long_path_words("Live");
    const std::string open_files =
        "This computer ran out of open files while Plexa Studio was reading 'Live', so it was not imported. Close "
        "some programs, or raise the limit on open files, then import it again.";
    const std::string mounted =
        "'/Sets/Live/Disk' in the folder 'Live' is another disk or folder mounted there, which Plexa Studio does not "
        "read as part of the set. Unmount it, or copy the whole set into one folder on this computer, then import "
        "that folder.";
    // Number 0 becomes a default error_code, which stands for a failure that came without a
    // number.
    const auto failed = [](const char* path, int number) {
        return WalkError{path, number ? std::error_code(number, std::generic_category()) : std::error_code()};
    };
    struct Case {
        const char* name;
        std::vector<WalkError> failures;
        std::string expected;
    };
    // In {EMFILE, ENAMETOOLONG} the second entry decides, so the whole list must be searched for
    // one kind before the next is considered. EMFILE is the limit of the process and ENFILE that
    // of the system; both get the same words. An empty list still yields a sentence.
    const Case cases[] = {
        {"name too long", {failed("/x", ENAMETOOLONG)}, too_long},
        {"too long after another", {failed("/a", EACCES), failed("/x", ENAMETOOLONG)}, too_long},
        {"too long before open files", {failed("/a", EMFILE), failed("/x", ENAMETOOLONG)}, too_long},
        {"out of open files", {failed("/a", EACCES), failed("/x", EMFILE)}, open_files},
        {"system out of open files", {failed("/x", ENFILE)}, open_files},
        {"open files before a mount", {failed("/Sets/Live/Disk", EXDEV), failed("/x", ENFILE)}, open_files},
        {"a mount inside", {failed("/a", EACCES), failed("/Sets/Live/Disk", EXDEV)}, mounted},
        {"permission", {failed("/Sets/Live", EACCES)}, read_to_end},
        {"a root without a number", {failed("/Sets/Live", 0)}, read_to_end},
        {"no failures", {}, read_to_end},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan_failed_words("Live", c.failures), c.expected);
    }
}

// The scan answers the number behind each error text, so the words need not read it back.
TEST(ScanFailedWords, TheScanAnswersTheNumberOfEachError) {
    TempDir dir;
    DonorRecord missing;
    missing.root_path = (dir / "Gone").string();
    // The same failure is reported twice: as a number in the returned list and as text in the
    // record's errors.
    const std::vector<WalkError> gone = scan_donor_record(missing, {.parse_files = false});
    // ASSERT and not EXPECT, because the lines below index into the list and must not run when it
    // is empty.
    ASSERT_EQ(gone.size(), 1u);
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(gone[0].code.value(), ENOENT);
    EXPECT_EQ(gone[0].path, dir / "Gone");

    const auto root = dir / "Live";
    write_file(root / "Samples" / "a.KSF", "x");
    std::filesystem::permissions(root / "Samples", std::filesystem::perms::none);
    DonorRecord locked;
    locked.root_path = root.string();
    std::vector<WalkError> refused;
    {
        testkit::PermissionsEnforced enforced;
        refused = scan_donor_record(locked, {.parse_files = false});
    }
    std::filesystem::permissions(root / "Samples", std::filesystem::perms::owner_all);
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_EQ(locked.errors.size(), 1u);
    EXPECT_EQ(refused[0].code.value(), EACCES);
    // Ties the two reports together: the text made from the returned failure is exactly the text
    // the record keeps.
    EXPECT_EQ(refused[0].message(), locked.errors[0]);

    // A new record after the rights are back shows that a scan without trouble leaves both lists
    // empty, which unreadable_folders relies on below.
    DonorRecord clean;
    clean.root_path = root.string();
    EXPECT_TRUE(scan_donor_record(clean, {.parse_files = false}).empty());
    EXPECT_TRUE(clean.errors.empty());
}

TEST(OsErrorWords, WordsForEachErrorNumber) {
    const std::string not_allowed_text =
        "Plexa Studio could not read 'Live': another program may be using one of its files, or Plexa Studio is not "
        "allowed to read them. Close other programs that use the set, then import it again; if that does not help, "
        "copy the set's folder into your Documents folder and import the copy.";
    struct Case {
        const char* name;
        int number;
        std::string expected;
    };
    // EACCES and EPERM are told alike, as the person can do the same about both.
    const Case cases[] = {
        {"EACCES", EACCES, not_allowed_text},
        {"EPERM", EPERM, not_allowed_text},
        {"ENOENT", ENOENT,
         "A file of 'Live' disappeared while Plexa Studio was reading it: the folder was moved, or the USB drive was "
         "removed. Put it back and import the set again."},
        {"ENOSPC", ENOSPC,
         "Your computer's disk is full, so Plexa Studio could not record the set. Free some space, then import it "
         "again."},
        {"EIO", EIO,
         "Plexa Studio could not read 'Live'. Make sure the whole set is on this computer (a USB drive still plugged "
         "in, a cloud folder fully downloaded), then import it again. " +
             HINT},
        {"ENAMETOOLONG", ENAMETOOLONG, long_path_words("Live")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path in the error differs from the one used in the second check, yet the words are
        // the same: the name shown comes from the last argument.
        EXPECT_EQ(os_error_words(OsError{c.number, std::nullopt, "/Sets/Live"}, "Live"), c.expected);
        // The same error as the file system reports it.
        EXPECT_EQ(os_error_words(OsError::from_code(std::error_code(c.number, std::system_category()), "/x"), "Live"),
                  c.expected);
    }
    EXPECT_EQ(unexpected_words("Live"),
              "Something went wrong while Plexa Studio was reading 'Live', so it was not imported. Close Plexa Studio, "
              "open it again and import the set once more. " +
                  HINT);
}

// An empty result means that every folder could be opened. Other stays readable throughout, so it
// must not appear beside Samples.
TEST(UnreadableFolders, CollectsFoldersThatCannotBeOpened) {
    TempDir dir;
    const auto root = dir / "Live";
    write_file(root / "Samples" / "a.KSF", "x");
    write_file(root / "Other" / "b.KSF", "x");
    EXPECT_TRUE(unreadable_folders(root).empty());

    std::filesystem::permissions(root / "Samples", std::filesystem::perms::none);
    std::vector<SkippedFolder> skipped;
    {
        testkit::PermissionsEnforced enforced;
        skipped = unreadable_folders(root);
    }
    std::filesystem::permissions(root / "Samples", std::filesystem::perms::owner_all);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].first, (root / "Samples").string());
    EXPECT_TRUE(skipped[0].second.is_permission_error());

    // A root that is not there is reported as an entry of its own; an empty list would read as no
    // trouble.
    const auto missing = unreadable_folders(dir / "Nowhere");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].first, (dir / "Nowhere").string());
}

// The import asks right after its scan: a clean scan of the same folder answers, any other
// record walks the folder again.
TEST(UnreadableFolders, AScanOfTheSameFolderAnswersOnlyWhenItMetNone) {
    TempDir dir;
    const auto root = dir / "Live";
    write_file(root / "Samples" / "a.KSF", "x");
    DonorRecord clean;
    clean.root_path = root.string();
    // Scanned while everything can still be read, so this record holds no errors even after
    // Samples is closed.
    scan_donor_record(clean, {.parse_files = false});
    // Equally free of errors, but its root is spelled with "/." at the end. The place is the same
    // and the text is not, which is enough to have the folder walked again.
    DonorRecord elsewhere = clean;
    elsewhere.root_path = (dir / "Live" / ".").string();

    std::filesystem::permissions(root / "Samples", std::filesystem::perms::none);
    DonorRecord failed;
    failed.root_path = root.string();
    std::vector<SkippedFolder> after_clean, after_failed, after_elsewhere;
    {
        testkit::PermissionsEnforced enforced;
        scan_donor_record(failed, {.parse_files = false});
        after_clean = unreadable_folders(root, clean);
        after_failed = unreadable_folders(root, failed);
        after_elsewhere = unreadable_folders(root, elsewhere);
    }
    std::filesystem::permissions(root / "Samples", std::filesystem::perms::owner_all);
    // Samples is closed by now, so a new walk would have found it. The empty result proves that
    // the answer came from the record.
    EXPECT_TRUE(after_clean.empty());
    ASSERT_EQ(after_failed.size(), 1u);
    EXPECT_EQ(after_failed[0].first, (root / "Samples").string());
    EXPECT_EQ(after_elsewhere.size(), 1u);
}

TEST(UnreadableFolders, WordsNameOneExample) {
    const OsError refused{EACCES, std::nullopt, "/Sets/Live/Samples"};
    // The example is the last component of the path, Samples, not the whole path.
    const std::string lead = "Plexa Studio could not open 1 folder(s) inside 'Live' (for example 'Samples')";
    const std::string rest = " Another program may be using them, or Plexa Studio is not allowed to read them. Copy "
                             "the set's folder into your Documents folder and import the copy.";
    EXPECT_EQ(unreadable_folders_words("Live", {{"/Sets/Live/Samples", refused}}),
              lead + ", so the sounds that use their files may be silent or wrong." + rest);
    // With the third argument true nothing was imported, so the clause about silent sounds gives
    // way to the one saying that no set was found.
    EXPECT_EQ(unreadable_folders_words("Live", {{"/Sets/Live/Samples", refused}}, true),
              lead + ", and found no set in the rest." + rest);
    const OsError too_long{ENAMETOOLONG, std::nullopt, "/Sets/Live/x"};
    // One path that is too long turns the whole message into the long-path one, and the count
    // covers all three folders, not just the one with that error.
    EXPECT_EQ(unreadable_folders_words("Live", {{"/a", refused}, {"/b", too_long}, {"/c", refused}}),
              long_path_words("Live", 3));
    // The words need an example to name, so the caller has to check for an empty list first.
    EXPECT_THROW(unreadable_folders_words("Live", {}), EngineError);
}

}  // namespace intake_issues_test
}  // namespace quorvex
