// The sample files of an exported set: the copy plan over real set folders (names a renamed copy
// changed, one identical multisample of two sets shipped once, two different files under one
// name refused, names that cannot be written refused), the copy through the builder's file-system
// seam, and the root script.
#include "core/package/packager_samples.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "parsers/kmp_zone_map.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/pipe_release.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/name_case.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::MultisampleFixture;
using testkit::SetFolderFixture;

// Samples of one multisample differ from each other by size (32, 33 and so on). Two calls with the
// same names and `audio_step` give sets with identical files, which the sharing tests rely on;
// another `audio_step` changes only the audio, so a file of the same name then has other bytes.
MultisampleFixture multisample(std::string kmp, std::vector<std::string> ksfs, int audio_step = 997) {
    MultisampleFixture out;
    out.kmp_name = std::move(kmp);
    for (std::size_t i = 0; i < ksfs.size(); ++i) {
        testkit::KsfFixture ksf = testkit::plain_ksf(32 + i, ksfs[i]);
        ksf.audio = testkit::test_audio(32 + i, audio_step);
        out.samples.emplace_back(ksfs[i], ksf);
    }
    return out;
}

// Every sound gets the same target slot, so the tests tell sounds apart by name, donor and files
// alone. The donor must be the id of a record in `project.donor_records`, which `add_set` makes
// equal to the set's name.
PatchSelection sound_with_files(const std::string& name, const std::string& donor, const std::vector<fs::path>& files) {
    PatchSelection patch;
    patch.id = name;
    patch.name = name;
    patch.donor_record_id = donor;
    patch.target_slot = "001";
    // Paths are kept as spelled, with no normalizing, so a test can hand in the same file with "."
    // or ".." in its path.
    for (const fs::path& file : files) patch.required_file_paths.push_back(file.string());
    return patch;
}

// Multisamples come first, then all samples. The expected lists below depend on this order, since
// needs and planned copies follow the order in which the sounds name their files.
std::vector<fs::path> files_of(const testkit::SetFolder& set) {
    std::vector<fs::path> out = set.kmp_files;
    out.insert(out.end(), set.ksf_files.begin(), set.ksf_files.end());
    return out;
}

// Each test gets its own temporary folder and an empty project. The sets lie under `temp /
// "sets"`, and `project` knows only those registered as donor records.
struct SampleSets : ::testing::Test {
    testkit::TempDir temp;
    Project project;

    // Builds the set on disk and registers it under `name` as donor id. The set's folder holds a
    // sample folder of the same name, so the files of set "A" lie in sets/A/A. The returned paths
    // are the ones to give to `sound_with_files`.
    testkit::SetFolder add_set(const std::string& name, std::vector<MultisampleFixture> multisamples) {
        SetFolderFixture fixture;
        fixture.name = name;
        fixture.pcg_bytes = "PCG";
        fixture.multisamples = std::move(multisamples);
        testkit::SetFolder set = testkit::build_set_folder(temp / "sets", fixture);
        project.donor_records.push_back(testkit::donor_record_for(set.root, name));
        return set;
    }
};

// Follows one project the whole way: collect the needs, plan the copies, then copy for real and
// compare bytes. Sets A and B are identical, C is a renamed copy, and two sounds ask for a file
// that does not exist.
TEST_F(SampleSets, PlanShipsRenamedCopiesUnderTheirReferencedNamesAndSharedFilesOnce) {
    testkit::SetFolder a = add_set("A", {multisample("Piano.KMP", {"PIANO_C2.KSF", "PIANO_C3.KSF"})});
    testkit::SetFolder b = add_set("B", {multisample("Piano.KMP", {"PIANO_C2.KSF", "PIANO_C3.KSF"})});
    // A copy whose copying tool turned the spaces into "_": the script still says "Warm Pad.KMP".
    testkit::SetFolder original = testkit::build_set_folder(
        temp / "originals", [&] {
            SetFolderFixture fixture;
            fixture.name = "C";
            fixture.pcg_bytes = "PCG";
            // The step 313 gives C audio unlike that of A and B, so its sample cannot pass for one
            // of theirs.
            fixture.multisamples = {multisample("Warm Pad.KMP", {"WP C2.KSF"}, 313)};
            return fixture;
        }());
    testkit::copy_renamed(original.root, temp / "sets" / "C");
    // The donor record is made from the renamed folder. The set in "originals" is never
    // registered, so the plan can get the names with spaces only from what the renamed copy holds.
    project.donor_records.push_back(testkit::donor_record_for(temp / "sets" / "C", "C"));
    const fs::path renamed_kmp = temp / "sets" / "C" / "C" / "Warm_Pad.KMP";
    const fs::path renamed_ksf = temp / "sets" / "C" / "C" / "Warm_Pad" / "WP_C2.KSF";
    // Stops here if the renaming gave other names than expected; the sound "Pad" would otherwise
    // just count as missing its files and the rename checks below would mislead.
    ASSERT_TRUE(fs::exists(renamed_ksf));

    // "Gone" has only a lost file, while "Gone Too" also names Piano.KMP of set A, which "Grand"
    // already needs. That file must not become a second need.
    project.patches = {sound_with_files("Grand", "A", files_of(a)), sound_with_files("Grand Too", "B", files_of(b)),
                       sound_with_files("Pad", "C", {renamed_kmp, renamed_ksf}), sound_with_files("Gone", "A", {temp / "sets/A/A/Lost.KSF"}),
                       sound_with_files("Gone Too", "A", {a.kmp_files[0], temp / "sets/A/A/Lost.KSF"})};
    std::vector<std::string> missing;
    const std::vector<SampleNeed> needs = required_sample_files(project, missing);
    // Each sound tells what it misses, a file two sounds miss too.
    EXPECT_EQ(missing, (std::vector<std::string>{"Gone (set A): Lost.KSF not found", "Gone Too (set A): Lost.KSF not found"}));
    // Three files from A, three from B and two from C make 8. Lost.KSF is reported instead of
    // becoming a need, and the Piano.KMP of "Gone Too" is already counted with "Grand".
    ASSERT_EQ(needs.size(), 8u);

    // "NEW" is the sample folder of the new set: it opens every destination, while the donor's own
    // folder name drops out.
    const SampleCopyPlan plan = plan_sample_copies(project, needs, "NEW");
    EXPECT_TRUE(plan.blocking.empty());
    std::vector<std::string> shipped;
    std::vector<std::string> all;
    for (const SampleCopy& copy : plan.copies) {
        all.push_back(copy.destination + "<" + copy.donor_id);
        // An entry with `ships` unset stays in the plan as a record of where the file is found,
        // but nothing is copied for it.
        if (copy.ships) shipped.push_back(copy.destination);
    }
    // B's identical files are listed for provenance but copied once.
    EXPECT_EQ(all, (std::vector<std::string>{"NEW/Piano.KMP<A", "NEW/Piano/PIANO_C2.KSF<A", "NEW/Piano/PIANO_C3.KSF<A",
                                             "NEW/Piano.KMP<B", "NEW/Piano/PIANO_C2.KSF<B", "NEW/Piano/PIANO_C3.KSF<B",
                                             "NEW/Warm Pad.KMP<C", "NEW/Warm Pad/WP C2.KSF<C"}));
    // Of the 8 listed copies, B's three are already brought by A, which leaves 5 to write.
    EXPECT_EQ(shipped.size(), 5u);
    // Multisample names are listed once each, so Piano.KMP does not appear again for B.
    EXPECT_EQ(plan.kmp_names, (std::vector<std::string>{"Piano.KMP", "Warm Pad.KMP"}));
    // Only C's two files have a destination name unlike their source: Warm_Pad.KMP becomes "Warm
    // Pad.KMP", and Warm_Pad/WP_C2.KSF becomes "Warm Pad/WP C2.KSF".
    EXPECT_EQ(plan.renames.size(), 2u);
    // The export plan keeps all 8 operations, the three that write nothing included.
    EXPECT_EQ(plan.export_plan().copy_operations.size(), 8u);

    const fs::path package = temp / "out";
    fs::create_directories(package);
    PackageFileSystem files;
    std::vector<std::uint64_t> progress;
    const std::vector<std::string> copied =
        copy_sample_files(files, plan, open_named_folder(package, {.make = true}),
                          [&](std::size_t, std::size_t, std::uint64_t bytes, std::uint64_t) { progress.push_back(bytes); });
    // The result names the destinations written, in plan order, and leaves out entries that do not
    // ship.
    ASSERT_EQ(copied.size(), 5u);
    EXPECT_EQ(copied.front(), "NEW/Piano.KMP");
    EXPECT_EQ(progress.back(), plan.bytes);
    // The bytes come from the file with underscores and arrive under the name the multisample
    // refers to.
    EXPECT_EQ(testkit::read_file(package / "NEW" / "Warm Pad" / "WP C2.KSF"), testkit::read_file(renamed_ksf));
    EXPECT_EQ(testkit::read_file(package / "NEW" / "Piano.KMP"), testkit::read_file(a.kmp_files[0]));
}

// One file a set's sounds reach by several spellings ("." or ".." on the way) is one need and one
// copy.
TEST_F(SampleSets, OneFileUnderSeveralSpellingsIsOneNeed) {
    testkit::SetFolder a = add_set("A", {multisample("Piano.KMP", {"PIANO_C2.KSF"})});
    project.patches = {sound_with_files("Grand", "A", files_of(a)),
                       sound_with_files("Grand Dots", "A", {temp / "sets/A/A/./Piano.KMP", temp / "sets/A/A/../A/Piano/PIANO_C2.KSF"})};
    std::vector<std::string> missing;
    const std::vector<SampleNeed> needs = required_sample_files(project, missing);
    EXPECT_EQ(missing, std::vector<std::string>{});
    std::vector<std::string> found;
    // A need carries the name of the first sound that asked for the file, so "Grand Dots" does not
    // show up at all.
    for (const SampleNeed& need : needs) found.push_back(need.sound + ": " + need.path.filename().string());
    EXPECT_EQ(found, (std::vector<std::string>{"Grand: Piano.KMP", "Grand: PIANO_C2.KSF"}));
    const SampleCopyPlan plan = plan_sample_copies(project, needs, "NEW");
    std::vector<std::string> copies;
    for (const SampleCopy& copy : plan.copies) copies.push_back(copy.destination);
    EXPECT_EQ(copies, (std::vector<std::string>{"NEW/Piano.KMP", "NEW/Piano/PIANO_C2.KSF"}));
}

// Covers two reasons to block: a destination two different files would share, and a name that
// cannot be written. Each gives one line, in the words the user reads, naming the sound and its
// set.
TEST_F(SampleSets, DifferentFilesUnderOneNameAndUnwritableNamesBlockTheirSounds) {
    testkit::SetFolder a = add_set("A", {multisample("Piano.KMP", {"PIANO_C2.KSF"})});
    // Both Piano.KMP files refer to the same sample name and count as the same file; only the
    // audio differs (step 211 against 997). That is why the refusal below names PIANO_C2.KSF and
    // not the multisample. The colon in "A:B.KSF" is allowed on Linux, but not on FAT or exFAT.
    testkit::SetFolder b = add_set("B", {multisample("Piano.KMP", {"PIANO_C2.KSF"}, 211),
                                         multisample("Odd.KMP", {"A:B.KSF"})});
    // `kmp_files` and `ksf_files` keep the order in which the multisamples were given, so index 0
    // is Piano and index 1 is Odd. The two sounds of B are split this way so that each has a
    // single reason to be blocked.
    project.patches = {sound_with_files("Grand", "A", files_of(a)), sound_with_files("Other Grand", "B", {b.kmp_files[0], b.ksf_files[0]}),
                       sound_with_files("Odd", "B", {b.kmp_files[1], b.ksf_files[1]})};
    std::vector<std::string> missing;
    const SampleCopyPlan plan = plan_sample_copies(project, required_sample_files(project, missing), "NEW");
    EXPECT_EQ(plan.blocking,
              (std::vector<std::string>{
                  "Two of your sets bring different sample files that would both be PIANO_C2.KSF: 'Grand' (A) and "
                  "'Other Grand' (B). Swap one of the sounds.",
                  "'Odd' (B) needs the sample file 'A:B.KSF', whose name cannot be written into your new set. Rename "
                  "the file in its set, or swap the sound."}));
    // A refused name must not get a destination either, so that a caller walking the copies never
    // meets it.
    for (const SampleCopy& copy : plan.copies) EXPECT_EQ(copy.destination.find("A:B"), std::string::npos);
}

// Names that differ only in case are one name on the FAT or exFAT stick the keyboard reads (and on
// any drive without case): two sets' different files under such names block their sounds in words
// before anything is written, and no two shipped names meet.
TEST_F(SampleSets, NamesThatDifferOnlyInCaseMeetAsOneName) {
    testkit::SetFolder a = add_set("A", {multisample("Piano.KMP", {"PIANO_C2.KSF"})});
    // Both the multisample and its sample differ from A's in case only, and step 211 makes the
    // audio differ, so this is a real conflict and not one file to share.
    testkit::SetFolder b = add_set("B", {multisample("PIANO.KMP", {"piano_c2.ksf"}, 211)});
    project.patches = {sound_with_files("Grand", "A", files_of(a)), sound_with_files("Other Grand", "B", files_of(b))};
    std::vector<std::string> missing;
    const SampleCopyPlan plan = plan_sample_copies(project, required_sample_files(project, missing), "NEW");
    ASSERT_FALSE(plan.blocking.empty());
    // Only the opening of each line is fixed. How many files are reported, and under which of the
    // two spellings, is left open.
    for (const std::string& line : plan.blocking)
        EXPECT_TRUE(line.starts_with("Two of your sets bring different sample files that would both be ")) << line;
    std::set<std::string> shipped;
    // Destinations are folded to lower case before they go into the set, so "NEW/Piano.KMP" and
    // "NEW/PIANO.KMP" would be the same entry and the second insert would fail.
    for (const SampleCopy& copy : plan.copies)
        if (copy.ships) EXPECT_TRUE(shipped.insert(lower_name(copy.destination)).second) << copy.destination;
}

// A sample that is a pipe or a folder is planned, so the plan refuses its sound by naming it
// instead of calling it missing; nothing opens it.
TEST_F(SampleSets, ASampleThatIsNotAFileBlocksItsSoundByName) {
    testkit::SetFolder a = add_set("A", {multisample("Piano.KMP", {"PIANO_C2.KSF", "PIANO_C3.KSF"})});
    fs::remove(a.ksf_files[0]);
    // The pipe and the folder take over the exact paths of the two samples. The multisample still
    // refers to them and the paths exist, which separates this case from a missing file.
    ASSERT_EQ(::mkfifo(a.ksf_files[0].c_str(), 0600), 0);
    fs::remove(a.ksf_files[1]);
    fs::create_directory(a.ksf_files[1]);
    project.patches = {sound_with_files("Grand", "A", files_of(a))};
    // Opening a pipe to read blocks until a writer comes. The guard has to stand before the plan
    // is made and outlive it, so that code which opened the pipe would be let go instead of
    // hanging the test.
    testkit::PipeRelease release(a.ksf_files[0]);
    std::vector<std::string> missing;
    const SampleCopyPlan plan = plan_sample_copies(project, required_sample_files(project, missing), "NEW");
    // Something stands at each path, so nothing is missing. The refusal comes from the plan, with
    // one line for each file even though both belong to one sound.
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(plan.blocking,
              (std::vector<std::string>{
                  "'Grand' (A) cannot be exported: 'PIANO_C2.KSF' is not an ordinary file (it is a device, a pipe or "
                  "a socket), so it was not read. Put the sample file back in its set, or swap the sound.",
                  "'Grand' (A) cannot be exported: 'PIANO_C3.KSF' is a folder, not a file. Put the sample file back "
                  "in its set, or swap the sound."}));
}

// Checks the verdict on files that carry the same number: "same" when all have equal bytes,
// "reroute" when the bytes differ and the names do too, "clash" when the bytes differ but the
// names are equal apart from case.
TEST(PackageSampleNumbers, SampleFilesOfOneNumberAreTheSameRerouteOrClash) {
    testkit::TempDir temp;
    for (const char* folder : {"a", "b"}) fs::create_directories(temp / folder);
    // The number is 012 throughout; only names and contents vary. Both Piano_012.KMP files hold
    // "one", while piano_012.kmp and Strings_012.KMP hold "two".
    write_file_atomic(temp / "a" / "Piano_012.KMP", std::string_view("one"));
    write_file_atomic(temp / "b" / "Piano_012.KMP", std::string_view("one"));
    write_file_atomic(temp / "b" / "piano_012.kmp", std::string_view("two"));
    write_file_atomic(temp / "b" / "Strings_012.KMP", std::string_view("two"));
    auto at = [&](const char* relative) { return (temp / relative).string(); };
    const struct {
        std::vector<std::string> paths;
        const char* verdict;
    } cases[] = {
        {{}, "same"},
        {{at("a/Piano_012.KMP"), at("b/Piano_012.KMP"), at("a/Piano_012.KMP")}, "same"},
        {{at("a/Piano_012.KMP"), at("b/Strings_012.KMP")}, "reroute"},
        {{at("a/Piano_012.KMP"), at("b/piano_012.kmp")}, "clash"},
        {{at("a/Piano_012.KMP"), at("b/gone/PIANO_012.KMP")}, "clash"},
    };
    // No paths at all count as "same", and so does a path given twice. The file under b/gone does
    // not exist, so it cannot be shown equal to the other; with a name that matches apart from
    // case it ends as "clash".
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.paths));
        EXPECT_EQ(classify_cross_donor_index_clash(c.paths), c.verdict);
    }
}

// Here nothing is renumbered: the check reads the needs as the sets have them. Number 2 is claimed
// with different files and must be reported, while number 5 is claimed by two identical files and
// must stay silent.
TEST_F(SampleSets, NumbersTwoSetsClaimWithDifferentFilesStayOnTheirBanksOrBlockASetWithoutOne) {
    auto numbered = [](std::string kmp, std::uint32_t number, int audio_step) {
        // Named as its file is, before the number.
        const std::string name = kmp.substr(0, kmp.find('_'));
        // The inner name was taken from `kmp` before this line, because the move leaves `kmp`
        // unspecified. For "Strings_002.KMP" it is "Strings", the name the messages below quote.
        MultisampleFixture out = multisample(std::move(kmp), {"S.KSF"}, audio_step);
        out.kmp = testkit::kmp_for_samples({"S.KSF"}, number, name);
        // Goes with the line above: the multisample is given ready-made, with its number, instead
        // of being left to the fixture builder.
        out.kmp_given = true;
        return out;
    };
    // Both Same_005.KMP files are built from equal arguments, step included, so number 5 is shared
    // and not disputed.
    testkit::SetFolder a = add_set("A", {numbered("Strings_002.KMP", 2, 211), numbered("Same_005.KMP", 5, 97)});
    testkit::SetFolder b = add_set("B", {numbered("Warm_002.KMP", 2, 313), numbered("Same_005.KMP", 5, 97)});
    // The name says 7, the file says 2: the number the file carries counts.
    testkit::SetFolder c = add_set("C", {numbered("Odd_007.KMP", 2, 17)});
    // C is on disk and registered, but no sound uses it yet, so the cases below see a conflict
    // between A and B only. The sounds list just their multisamples, as the number is carried
    // there.
    project.patches = {sound_with_files("Strings", "A", {a.kmp_files[0]}), sound_with_files("Choir", "A", {a.kmp_files[1]}),
                       sound_with_files("Pad", "B", {b.kmp_files[0]}), sound_with_files("Choir Too", "B", {b.kmp_files[1]})};
    std::vector<std::string> missing;
    // Unlike the copy plan, the number check works on the needs, so it can run before anything is
    // planned or written.
    const std::vector<SampleNeed> needs = required_sample_files(project, missing);
    const std::string warning =
        "The sets 'A' and 'B' each bring their own multisample under one number: 'Strings' and 'Warm'. Their sounds "
        "keep playing them from their own sets' User Sample Banks, so load those banks with your new set.";
    // The first set in the needs keeps number 2, so the blame falls on the later sound: "Pad" of B
    // would be given A's "Strings".
    const std::string pad_blocked =
        "'Pad' would play the multisample 'Strings' of the set 'A' in place of its own 'Warm': its set 'B' has no User "
        "Sample Bank of its own to keep its samples apart. Swap one of the sounds.";
    // With a bank for each set the conflict is only a warning. With a bank for A alone, "Pad" is
    // blocked if the check runs, and the warning goes away. With the check switched off, the same
    // banks give the warning again, since nothing is then known to be wrong.
    const struct {
        std::map<std::string, std::string> banks;
        bool check_runs;
        std::vector<std::string> blocking;
        std::vector<std::string> warnings;
    } cases[] = {
        {{{"A", "a"}, {"B", "b"}}, true, {}, {warning}},
        {{{"A", "a"}}, true, {pad_blocked}, {}},
        {{{"A", "a"}}, false, {}, {warning}},
    };
    for (const auto& c : cases) {
        // Gives each case its own number in a failure message: 21, 11 and 10.
        SCOPED_TRACE(c.banks.size() * 10 + c.check_runs);
        const PrecopyNumberCheck check = precopy_number_check(needs, c.banks, c.check_runs);
        EXPECT_EQ(check.blocking, c.blocking);
        EXPECT_EQ(check.warnings, c.warnings);
    }
    // Odd_007.KMP carries 2 inside, so C joins the conflict over number 2. If the file name
    // counted, it would claim 7 and the warning would still name two sets.
    project.patches.push_back(sound_with_files("Odd", "C", {c.kmp_files[0]}));
    // The check is off, so the empty bank map blocks nobody. All three sets end up in one warning,
    // not one for each pair.
    const PrecopyNumberCheck three = precopy_number_check(required_sample_files(project, missing), {}, false);
    EXPECT_EQ(three.warnings, std::vector<std::string>{
                                  "The sets 'A', 'B' and 'C' each bring their own multisample under one number: "
                                  "'Strings', 'Warm' and 'Odd'. Their sounds keep playing them from their own sets' "
                                  "User Sample Banks, so load those banks with your new set."});
}

// Different files under one number ship apart: the first keeps it, each other one takes the
// lowest number no shipped file carries and whose name is free, its sample folder following, and
// the copy carries its new number with every other byte as its set has it.
TEST_F(SampleSets, DifferentFilesUnderOneNumberShipUnderTheLowestFreeNumbers) {
    auto numbered = [](std::string kmp, std::uint32_t number, int audio_step) {
        // Every multisample here has the inner name "Same" and one sample called S.KSF. File name,
        // number and audio are what set them apart.
        MultisampleFixture out = multisample(std::move(kmp), {"S.KSF"}, audio_step);
        out.kmp = testkit::kmp_for_samples({"S.KSF"}, number, "Same");
        out.kmp_given = true;
        return out;
    };
    // Numbers in play: 2 for Strings, Warm and Odd, 5 for the identical Same files of A and B, and
    // 9 for Warm_001.KMP of D.
    testkit::SetFolder a = add_set("A", {numbered("Strings_002.KMP", 2, 211), numbered("Same_005.KMP", 5, 97)});
    testkit::SetFolder b = add_set("B", {numbered("Warm_002.KMP", 2, 313), numbered("Same_005.KMP", 5, 97)});
    testkit::SetFolder c = add_set("C", {numbered("Odd_007.KMP", 2, 17)});
    // Its name is the one Warm_002 would take under number 1; it carries 9.
    testkit::SetFolder d = add_set("D", {numbered("Warm_001.KMP", 9, 19)});
    project.patches = {sound_with_files("Strings", "A", files_of(a)), sound_with_files("Pad", "B", files_of(b)),
                       sound_with_files("Odd", "C", files_of(c)), sound_with_files("Nine", "D", files_of(d))};
    std::vector<std::string> missing;
    const std::vector<SampleNeed> needs = required_sample_files(project, missing);
    SampleCopyPlan plan = plan_sample_copies(project, needs, "NEW");
    // Renumbering changes the plan in place, so it has to follow a plan with no blocked sound and
    // come before the copy. These four sets raise no name conflict of their own: the destinations
    // differ, or the files are equal.
    ASSERT_TRUE(plan.blocking.empty());
    renumber_claimed_twice(plan, "NEW");

    std::vector<std::string> all;
    // `number` is set only for a multisample that gets a new number. Its samples move to the new
    // folder without one, and files that keep their number have none either.
    for (const SampleCopy& copy : plan.copies)
        all.push_back(copy.destination + "<" + copy.donor_id + (copy.number ? " #" + std::to_string(*copy.number) : ""));
    // Strings comes first and keeps 2. Warm moves to 3, and Odd, which comes after it, to 4. S.KSF
    // follows each time, for example from Warm_002/ to Warm_003/. B's Same files keep the
    // destinations they share with A's.
    EXPECT_EQ(all, (std::vector<std::string>{"NEW/Strings_002.KMP<A", "NEW/Same_005.KMP<A", "NEW/Strings_002/S.KSF<A",
                                             "NEW/Same_005/S.KSF<A", "NEW/Warm_003.KMP<B #3", "NEW/Same_005.KMP<B",
                                             "NEW/Warm_003/S.KSF<B", "NEW/Same_005/S.KSF<B", "NEW/Odd_004.KMP<C #4",
                                             "NEW/Odd_004/S.KSF<C", "NEW/Warm_001.KMP<D", "NEW/Warm_001/S.KSF<D"}));
    // The name list must change along with the copies, as it would otherwise still hold
    // Warm_002.KMP and Odd_007.KMP, which are not in the package.
    EXPECT_EQ(plan.kmp_names, (std::vector<std::string>{"Strings_002.KMP", "Same_005.KMP", "Warm_003.KMP",
                                                        "Odd_004.KMP", "Warm_001.KMP"}));
    // Holds the old number that was in dispute, not the new ones. Number 5 is absent because its
    // files were identical and needed no settling.
    EXPECT_EQ(plan.settled, std::set<std::int64_t>{2});
    EXPECT_EQ(plan.renumbered, (std::vector<std::string>{"multisample 2 (Warm_002.KMP) ships as 3 (Warm_003.KMP)",
                                                         "multisample 2 (Odd_007.KMP) ships as 4 (Odd_004.KMP)"}));
    // Nothing is left for a sound to play from its set's bank.
    const PrecopyNumberCheck check = precopy_number_check(needs, {{"A", "a"}, {"B", "b"}}, true, plan.settled);
    // The needs still show number 2 claimed by three sets, and C has no bank in the map although
    // the check runs. Only `plan.settled` keeps that number from being reported as it was in the
    // test before.
    EXPECT_EQ(check.warnings, std::vector<std::string>{});
    EXPECT_EQ(check.blocking, std::vector<std::string>{});

    const fs::path package = temp / "out";
    fs::create_directories(package);
    PackageFileSystem files;
    copy_sample_files(files, plan, open_named_folder(package, {.make = true}));
    // The expected bytes are the set's own file with one byte changed, so any other difference in
    // the copy fails the comparison.
    std::string expected = testkit::read_file(b.kmp_files[0]);
    // The chunk starts with a four-byte tag and a four-byte length, then comes the number as four
    // bytes, highest first. Offset 4 + 4 + 3 = 11 is its lowest byte, which goes from 2 to 3.
    expected[expected.find("MNO1") + 11] = 3;
    EXPECT_EQ(testkit::read_file(package / "NEW" / "Warm_003.KMP"), expected);
    EXPECT_EQ(read_kmp(package / "NEW" / "Warm_003.KMP").index, 3u);
    // Samples carry no number, so they move to the new folder byte for byte.
    EXPECT_EQ(testkit::read_file(package / "NEW" / "Warm_003" / "S.KSF"), testkit::read_file(b.ksf_files[0]));
    // D's file was not in dispute and keeps the 9 it carries, whatever its name says.
    EXPECT_EQ(read_kmp(package / "NEW" / "Warm_001.KMP").index, 9u);
}

// Checks both steps of the root script: collecting the bank lines from the sets' scripts, then
// laying out the full text with its CRLF line ends.
TEST(PackageSampleScript, RootScriptListsSortedMultisamplesAndOneBankLinePerNumber) {
    testkit::TempDir temp;
    testkit::write_file(temp / "one.KSC", testkit::ksc_text({"#KORG Script Version 1.0", "#>Bank2.120.30.Strings",
                                                             "#>Bank2.1.1.Again", "X.KMP"}));
    testkit::write_file(temp / "two.KSC", testkit::ksc_text({"#KORG Script Version 1.0", "#>Bank3.4.5.Brass"}));
    // "none.KSC" does not exist and adds nothing, without a fault. Bank2 appears twice in one.KSC
    // and the first line wins, so "Again" is dropped; X.KMP is no bank line and is left out as
    // well.
    const std::vector<std::string> banks = exs_bank_lines({{temp / "one.KSC", {}}, {temp / "two.KSC", {}}, {temp / "none.KSC", {}}});
    EXPECT_EQ(banks, (std::vector<std::string>{"#>Bank2.120.30.Strings", "#>Bank3.4.5.Brass"}));
    // The multisamples go in unsorted and are listed twice, as files and as User lines, in the
    // same order. "_" sorts before "a" but after "A", so S/A_B.KMP ahead of S/aab.KMP rules out a
    // comparison in upper case.
    EXPECT_EQ(root_ksc_text("U", banks, {"S/b.KMP", "S/A_B.KMP", "S/aab.KMP"}),
              "#KORG Script Version 1.0\r\n#v2\r\n#uuid:U\r\n#>Bank2.120.30.Strings\r\n#>Bank3.4.5.Brass\r\n"
              "S/A_B.KMP\r\nS/aab.KMP\r\nS/b.KMP\r\n#>User.0.2.S/A_B.KMP\r\n#>User.0.2.S/aab.KMP\r\n"
              "#>User.0.2.S/b.KMP\r\n");
}

// The file-system seam lets a test stand in for a full disk: the fault must come out of
// `copy_sample_files` as a `FileError`, not swallowed and not turned into another kind.
TEST(PackageSampleCopy, FullDiskFaultPassesOn) {
    struct FullDisk : PackageFileSystem {
        void copy_file(const CopySource&, const Dir& folder, const fs::path& to) override {
            throw_os_error(ENOSPC, folder.shown_for(to).string());
        }
    };
    testkit::TempDir temp;
    testkit::write_file(temp / "x.KSF", "data");
    SampleCopyPlan plan;
    // The fields are source, destination, donor id, planned size and whether the entry ships. The
    // 4 is the length of "data".
    plan.copies.push_back({temp / "x.KSF", "S/x.KSF", "A", 4, true});
    FullDisk disk;
    // The folder "pkg" does not exist yet; `.make = true` creates it, so the only fault left to
    // throw is the one from `copy_file`.
    EXPECT_THROW(copy_sample_files(disk, plan, open_named_folder(temp / "pkg", {.make = true})), FileError);
}

// A sample that grew after the copy was planned (written to meanwhile) is refused as changed, and
// no more than its planned bytes reach the package.
TEST(PackageSampleCopy, ASampleGrownPastItsPlanIsRefusedAsChanged) {
    testkit::TempDir temp;
    testkit::write_file(temp / "x.KSF", "data");
    SampleCopyPlan plan;
    plan.copies.push_back({temp / "x.KSF", "S/x.KSF", "A", 4, true});
    // The order matters: the plan already says 4 bytes when the file is rewritten with 21.
    testkit::write_file(temp / "x.KSF", "data written on since");
    PackageFileSystem files;
    try {
        copy_sample_files(files, plan, open_named_folder(temp / "pkg", {.make = true}));
        ADD_FAILURE() << "a sample larger than planned was copied";
    } catch (const ValueError& refused) {
        EXPECT_EQ(std::string(refused.what()),
                  "The file x.KSF changed while it was copied: it is larger than it was when the copy was planned, so "
                  "it was not copied. Let whatever is writing it finish, then try again.");
    }
    // Either outcome is allowed: no file at all, or a partial one that stops at the planned 4
    // bytes.
    EXPECT_LE(fs::exists(temp / "pkg" / "S" / "x.KSF") ? fs::file_size(temp / "pkg" / "S" / "x.KSF") : 0u, 4u);
}

// On a drive whose times cannot show a rewrite (FAT's two seconds) a copied sample's digest is of
// the bytes its copy wrote: a source written on just after its copy took it lends it nothing.
TEST(PackageSampleCopy, ACopysDigestIsOfTheBytesItsCopyWrote) {
    struct WrittenOnAfterTheCopy : PackageFileSystem {
        void copy_file(const CopySource& from, const Dir& folder, const fs::path& to) override {
            // The real copy finishes first and only then does the source grow, so the bytes
            // written and the bytes now in the source differ by the time the digest is asked for.
            PackageFileSystem::copy_file(from, folder, to);
            std::ofstream(source, std::ios::app) << " written on since";
        }
        fs::path source;
    };
    // The setting outlives any object of the test, so the destructor puts it back to zero even
    // when the test is left early. Without that, later tests in the same process would run with
    // coarse times.
    struct CoarseTimes {
        CoarseTimes() { file_answers_detail::keep_file_times_to(std::chrono::seconds(2)); }
        ~CoarseTimes() { file_answers_detail::keep_file_times_to(std::chrono::nanoseconds(0)); }
    } coarse;
    testkit::TempDir temp;
    testkit::write_file(temp / "x.KSF", "data");
    SampleCopyPlan plan;
    plan.copies.push_back({temp / "x.KSF", "S/x.KSF", "A", 4, true});
    // Declared before the run, which works through it for as long as it copies, and so destroyed
    // after it.
    WrittenOnAfterTheCopy files;
    files.source = temp / "x.KSF";
    SampleCopyRun run(files, plan, open_named_folder(temp / "pkg", {.make = true}));
    // Waits for every copy; an empty progress callback is accepted.
    run.finish({});
    EXPECT_EQ(testkit::read_file(temp / "pkg" / "S" / "x.KSF"), "data");
    // The SHA-256 of the four bytes "data".
    EXPECT_EQ(run.written_digests(),
              (std::map<std::string, std::string>{{"S/x.KSF", "3a6eb0790f39ac87c94f3856b2dd2c5d110e6811602261a9a923d3bb23adc8b7"}}));
}

// The copies run side by side. Progress is told on the caller's thread once per file, in order;
// a copy that fails while others run stops the rest from starting, and its fault passes on as it
// was, after every copy has returned.
TEST(PackageSampleCopy, CopiesRunSideBySideAndOneFailingStopsTheOthers) {
    // Counts copies from inside: how many started, how many are running now, and the most that
    // ever ran together. The counters are atomic because `copy_file` is called from several
    // threads.
    struct Watched : PackageFileSystem {
        explicit Watched(std::string failing) : failing(std::move(failing)) {}
        void copy_file(const CopySource& from, const Dir& folder, const fs::path& to) override {
            ++started;
            const int now = ++in_flight;
            int seen = peak.load();
            // Raises `peak` to `now` without losing a higher value set by another thread. A failed
            // exchange loads the current peak into `seen`, so the loop ends once the peak is at
            // least `now`. With `now` at 2 and another thread storing 3 first, `seen` becomes 3
            // and nothing is written.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
            if (to.filename() == failing) {
                // Fails only once another copy is under way, as a disk filling mid-copy would.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                // The five-second limit keeps the test from hanging where only one copy runs at a
                // time.
                while (peak.load() < 2 && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Must come before the throw, since the test expects the count to be back at 0
                // when the call returns.
                --in_flight;
                throw_os_error(ENOSPC, to.string());
            }
            // Holds each copy open long enough for others to overlap with it; files this small
            // could otherwise finish one by one and `peak` might never reach 2.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            PackageFileSystem::copy_file(from, folder, to);
            --in_flight;
        }
        std::string failing;
        std::atomic<int> started{0};
        std::atomic<int> in_flight{0};
        std::atomic<int> peak{0};
    };
    testkit::TempDir temp;
    constexpr int FILES = 40;
    SampleCopyPlan plan;
    for (int i = 0; i < FILES; ++i) {
        const std::string name = "S" + std::to_string(i) + ".KSF";
        // Sizes run from 100 to 139, so no file is empty and the running byte count has to rise
        // with every file. The total is 4780 bytes.
        const std::string data(static_cast<std::size_t>(100 + i), static_cast<char>('a' + i % 26));
        testkit::write_file(temp / "in" / name, data);
        // The files are spread over three folders, so copies running together share folders that
        // may not exist yet. File 7 goes to S/M1, as 7 % 3 is 1.
        plan.copies.push_back({temp / "in" / name, "S/M" + std::to_string(i % 3) + "/" + name, "A", data.size(), true});
        plan.bytes += data.size();
    }
    // `hardware_concurrency` may return 0 when the count is unknown; then, as with a single core,
    // overlap is not demanded.
    const bool side_by_side = std::thread::hardware_concurrency() > 1;
    // An empty name matches no file, so the first round has no failure. S2.KSF is third in the
    // plan, so the fault comes while most files are still waiting.
    for (const std::string failing : {"", "S2.KSF"}) {
        SCOPED_TRACE(failing.empty() ? "every copy succeeds" : "one copy fails");
        const fs::path package = temp / "pkg";
        fs::remove_all(package);
        Watched files(failing);
        std::vector<std::size_t> told_files;
        std::vector<std::uint64_t> told_bytes;
        const std::thread::id caller = std::this_thread::get_id();
        bool on_caller = true;
        auto progress = [&](std::size_t done, std::size_t total, std::uint64_t bytes, std::uint64_t total_bytes) {
            // Remembers a single call from another thread for the whole round. The two vectors
            // below need no lock precisely because progress has to stay on the caller's thread.
            on_caller = on_caller && std::this_thread::get_id() == caller;
            EXPECT_EQ(total, static_cast<std::size_t>(FILES));
            EXPECT_EQ(total_bytes, plan.bytes);
            told_files.push_back(done);
            told_bytes.push_back(bytes);
        };
        std::vector<std::string> copied;
        try {
            copied = copy_sample_files(files, plan, open_named_folder(package, {.make = true}), progress);
            EXPECT_TRUE(failing.empty()) << "no fault";
        } catch (const FileError& fault) {
            EXPECT_FALSE(failing.empty()) << fault.what();
            // The error number has to survive the way from the worker thread to the caller.
            EXPECT_EQ(fault.error_number(), ENOSPC);
        }
        EXPECT_TRUE(on_caller);
        // `files`, `plan` and the folder belong to the caller, so a copy still running after the
        // call would use things about to be destroyed.
        EXPECT_EQ(files.in_flight.load(), 0) << "a copy outlived the call";
        if (side_by_side) {
            EXPECT_GE(files.peak.load(), 2);
        }
        // Holds for the failing round too: whatever was told is counted 1, 2, 3 without a gap,
        // even if the files finished in another order.
        for (std::size_t i = 0; i < told_files.size(); ++i) {
            EXPECT_EQ(told_files[i], i + 1);
            if (i > 0) {
                EXPECT_GT(told_bytes[i], told_bytes[i - 1]);
            }
        }
        if (failing.empty()) {
            ASSERT_EQ(copied.size(), static_cast<std::size_t>(FILES));
            // The result keeps plan order, not the order in which the copies finished.
            EXPECT_EQ(copied[7], "S/M1/S7.KSF");
            EXPECT_EQ(told_files.size(), static_cast<std::size_t>(FILES));
            EXPECT_EQ(told_bytes.back(), plan.bytes);
            for (const SampleCopy& copy : plan.copies)
                EXPECT_EQ(testkit::read_file(package / copy.destination), testkit::read_file(copy.source));
        } else {
            // The others stopped taking files: only those already under way finished.
            EXPECT_LT(files.started.load(), FILES);
            // The failed file is never told as done, so the count stays below 40.
            EXPECT_LT(told_files.size(), static_cast<std::size_t>(FILES));
        }
    }
}

// A copy run goes on while its caller does: the multisamples are copied first, whatever their
// place in the plan, and waiting for them returns while the samples still copy. Everything told
// in the end; a sample that fails passes its fault on from the wait for the rest, and the stopped
// run still holds it.
TEST(PackageSampleCopy, ARunCopiesTheMultisamplesFirstAndTheRestWhileTheCallerGoesOn) {
    // Samples wait at a gate until the test opens it, while multisamples pass straight through.
    // The test can thus look at the run at a moment when only multisamples can be done.
    struct HeldSamples : PackageFileSystem {
        void copy_file(const CopySource& from, const Dir& folder, const fs::path& to) override {
            if (to.extension() == ".KSF") {
                std::unique_lock<std::mutex> hold(lock);
                // A run that never let the caller go on fails the test instead of hanging it.
                released.wait_for(hold, std::chrono::seconds(10), [&] { return open; });
                // Comes after the gate, so the fault cannot show up while the caller is still
                // waiting for the multisamples.
                if (to.filename() == failing) throw_os_error(ENOSPC, to.string());
            }
            // The lock is already released here, so opened samples can copy side by side.
            PackageFileSystem::copy_file(from, folder, to);
        }
        void release() {
            // `open` changes under the lock, so a copy that has just found it false cannot miss
            // the notification before it sleeps. Several copies may be waiting, hence all are
            // woken.
            std::lock_guard<std::mutex> hold(lock);
            open = true;
            released.notify_all();
        }
        std::mutex lock;
        std::condition_variable released;
        bool open = false;
        std::string failing;
    };
    testkit::TempDir temp;
    SampleCopyPlan plan;
    // The samples take the first six places of the plan and the multisamples the last three, so a
    // run that simply followed the plan would get stuck at the gate. Sizes 10 to 15 add up to 75
    // bytes.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "S" + std::to_string(i) + ".KSF";
        testkit::write_file(temp / "in" / name, std::string(static_cast<std::size_t>(10 + i), 'k'));
        plan.copies.push_back({temp / "in" / name, "S/M/" + name, "A", static_cast<std::uint64_t>(10 + i), true});
        plan.bytes += static_cast<std::uint64_t>(10 + i);
    }
    for (int i = 0; i < 3; ++i) {
        const std::string name = "M" + std::to_string(i) + ".KMP";
        // "MSP1" and one digit make the 5 bytes stated in the plan, which brings the total to 90.
        testkit::write_file(temp / "in" / name, "MSP1" + std::to_string(i));
        plan.copies.push_back({temp / "in" / name, "S/" + name, "A", 5, true});
        plan.bytes += 5;
    }
    for (const std::string failing : {"", "S4.KSF"}) {
        SCOPED_TRACE(failing.empty() ? "every copy succeeds" : "a sample fails");
        const fs::path package = temp / "pkg";
        fs::remove_all(package);
        // A fresh one for each round, so the gate starts closed. It is declared before `run` and
        // therefore outlives it.
        HeldSamples files;
        files.failing = failing;
        std::vector<std::size_t> told;
        auto progress = [&](std::size_t done, std::size_t total, std::uint64_t, std::uint64_t total_bytes) {
            EXPECT_EQ(total, 9u);
            EXPECT_EQ(total_bytes, plan.bytes);
            told.push_back(done);
        };
        SampleCopyRun run(files, plan, open_named_folder(package, {.make = true}));
        // Has to return while all six samples are still held. If held samples could take up every
        // worker, this would last until the gate's own time limit.
        run.wait_for_multisamples();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(testkit::read_file(package / "S" / ("M" + std::to_string(i) + ".KMP")), "MSP1" + std::to_string(i));
        // `tell` reports what has finished since the last call, on the calling thread, and returns
        // false as long as files are outstanding.
        EXPECT_FALSE(run.tell(progress)) << "the samples are still held";
        // Only the three multisamples can have finished, and progress counts finished files, not
        // places in the plan.
        EXPECT_EQ(told, (std::vector<std::size_t>{1, 2, 3}));
        files.release();
        if (failing.empty()) {
            // Waits for the rest and tells files 4 to 9 through the same callback, without
            // repeating the first three.
            run.finish(progress);
            EXPECT_EQ(told.size(), 9u);
            EXPECT_EQ(told.back(), 9u);
            // After a clean finish, stopping finds nothing to halt and has no fault to hand back.
            EXPECT_EQ(run.stop(), nullptr);
            for (const SampleCopy& copy : plan.copies)
                EXPECT_EQ(testkit::read_file(package / copy.destination), testkit::read_file(copy.source));
        } else {
            EXPECT_THROW(run.finish(progress), FileError);
            // `finish` throwing does not use up the fault: `stop` gives it out again, so cleanup
            // code can still learn why the run ended.
            const std::exception_ptr fault = run.stop();
            ASSERT_NE(fault, nullptr);
            EXPECT_THROW(std::rethrow_exception(fault), FileError);
            // The gate throws before the real copy begins, so the failed sample leaves no file
            // behind.
            EXPECT_FALSE(fs::exists(package / "S" / "M" / failing));
        }
        // The multisamples were written first, yet the list opens with the first sample of the
        // plan, in the failing round as well.
        EXPECT_EQ(run.copied().front(), "S/M/S0.KSF") << "plan order";
    }
}

// A sample that became a pipe, a folder or a device after the plan was made is refused by name
// when it is copied, at once, and nothing is written in its place.
TEST(PackageSampleCopy, ASampleThatIsNoLongerAFileIsRefusedByNameWithoutWaiting) {
    testkit::TempDir temp;
    const fs::path source = temp / "x.KSF";
    // `make` puts something other than a file at `source`, and `refusal` is the full message
    // expected for it.
    struct Case {
        std::string kind;
        std::function<void()> make;
        std::string refusal;
    };
    const std::string not_ordinary = "'x.KSF' is not an ordinary file (it is a device, a pipe or a socket), so it was "
                                     "not read.";
    const Case cases[] = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0); }, not_ordinary},
        {"folder", [&] { fs::create_directory(source); }, "'x.KSF' is a folder, not a file."},
        {"link to a pipe beside it", [&] { fs::create_symlink("x.pipe", source); }, not_ordinary},
        // What lies outside the folder is never opened: the link is told as leading there.
        {"device", [&] { fs::create_symlink("/dev/null", source); },
         "'x.KSF' is a link to a file outside the set's folder, or lies on another disk mounted in it, so it was not "
         "read."},
    };
    // Created once, outside the loop: the link case points to it by a relative name, so it must
    // lie beside `source`.
    ASSERT_EQ(::mkfifo((temp / "x.pipe").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        fs::remove_all(temp / "pkg");
        // Removes what the last case left, so `make` finds the path free. For a link only the link
        // goes, which keeps x.pipe in place.
        fs::remove_all(source);
        c.make();
        SampleCopyPlan plan;
        // The plan is written by hand with a size of 4, as if x.KSF had still been an ordinary
        // file at planning time.
        plan.copies.push_back({source, "S/x.KSF", "A", 4, true});
        PackageFileSystem files;
        // Set up after `make`, since it needs what now stands at `source`, and before the copy
        // that might block on it.
        testkit::PipeRelease release(source);
        try {
            copy_sample_files(files, plan, open_named_folder(temp / "pkg", {.make = true}));
            ADD_FAILURE() << "copied";
        } catch (const FileRefusal& refusal) {
            EXPECT_EQ(refusal.what(), c.refusal);
        }
        EXPECT_FALSE(fs::exists(temp / "pkg" / "S" / "x.KSF"));
        // The refusal has to come from looking at what the path is. Had the copy opened the pipe
        // and waited, the guard would have had to release it.
        EXPECT_FALSE(release.released()) << "the copy waited on the pipe";
    }
}

}  // namespace
}  // namespace quorvex
