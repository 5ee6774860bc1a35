#include "core/sets/scanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace scanner_test {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;
using testkit::write_file;

std::string pcg_text(PcgModel model, std::size_t program_banks, std::size_t set_lists, std::size_t programs = 4) {
    PcgFixture pcg(model);
    for (std::size_t i = 0; i < program_banks; ++i)
        pcg.program_bank(PcgIdentity::user(static_cast<std::uint8_t>(i))).count(programs).names({"Keys"});
    if (set_lists) pcg.sbk1(set_lists).list_name(0, "Gig");
    Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> relative_paths(const std::vector<FileRecord>& files) {
    std::vector<std::string> paths;
    for (const auto& file : files) paths.push_back(file.relative_path);
    return paths;
}

DonorRecord scanned(const fs::path& root, ScanOptions options = {.parse_files = false}) {
    DonorRecord record;
    record.id = "donor_1";
    record.name = root.filename().string();
    record.root_path = root.string();
    scan_donor_record(record, options);
    return record;
}

TEST(Scanner, FilesASetFolderByExtensionWithoutMetadata) {
    TempDir temp;
    testkit::SetFolderFixture fixture;
    fixture.name = "LIVE";
    fixture.pcg_bytes = pcg_text(PcgModel::Nautilus, 1, 1);
    fixture.multisamples.push_back({"Piano.KMP", "", {}, {{"P1.KSF", testkit::plain_ksf(20)}, {"P2.KSF", testkit::plain_ksf(20)}}});
    fixture.os_clutter = true;
    testkit::SetFolder set = testkit::build_set_folder(temp.path(), fixture);
    write_file(set.root / "notes.txt", "hello");

    DonorRecord record = scanned(set.root);
    DonorRecord expected = testkit::donor_record_for(set.root, "donor_1");
    EXPECT_EQ(relative_paths(record.pcg_files), relative_paths(expected.pcg_files));
    EXPECT_EQ(relative_paths(record.ksc_files), relative_paths(expected.ksc_files));
    EXPECT_EQ(relative_paths(record.kmp_files), relative_paths(expected.kmp_files));
    EXPECT_EQ(relative_paths(record.ksf_files), relative_paths(expected.ksf_files));
    EXPECT_EQ(relative_paths(record.other_files), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(record.ksf_files.size(), 2u);
    for (const FileRecord* file : std::as_const(record).all_records()) {
        EXPECT_EQ(file->donor_record_id, "donor_1");
        EXPECT_EQ(file->name.rfind("._", 0), std::string::npos) << file->path;
    }
    EXPECT_EQ(record.sample_folders.size(), 2u);  // the .KMP folder and its .KSF folder
    EXPECT_TRUE(record.errors.empty());
    EXPECT_EQ(record.scan_status, "scanned");
    EXPECT_TRUE(record.scanned_at.has_value());
    EXPECT_TRUE(record.parse_reports.empty());
    EXPECT_EQ(primary_pcg_path(record), set.pcg.string());
}

TEST(Scanner, ErrorsAreTheSystemsWordsAndLeaveTheRestScanned) {
    TempDir temp;
    write_file(temp / "SET" / "SET.PCG", pcg_text(PcgModel::Duderu, 1, 0));
    write_file(temp / "SET" / "LOCKED" / "A.KSF", "x");
    fs::permissions(temp / "SET" / "LOCKED", fs::perms::none);
    DonorRecord locked;
    {
        testkit::PermissionsEnforced enforced;
        locked = scanned(temp / "SET");
    }
    fs::permissions(temp / "SET" / "LOCKED", fs::perms::owner_all);
    EXPECT_EQ(locked.errors, std::vector<std::string>{"[Errno 13] Permission denied: '" + (temp / "SET" / "LOCKED").string() + "'"});
    EXPECT_EQ(locked.scan_status, "error");
    EXPECT_EQ(locked.pcg_files.size(), 1u);

    DonorRecord missing = scanned(temp / "GONE");
    EXPECT_EQ(missing.errors, std::vector<std::string>{"[Errno 2] No such file or directory: '" + (temp / "GONE").string() + "'"});
    EXPECT_TRUE(missing.set_layout.is_object());

    write_file(temp / "FILE", "x");
    DonorRecord file = scanned(temp / "FILE");
    EXPECT_EQ(file.errors, std::vector<std::string>{"[Errno 20] Not a directory: '" + (temp / "FILE").string() + "'"});
}

// Path order goes name by name ("A/2.KSF" before "A-B/1.KSF" and "A.KSF"), whatever the root's
// text looks like.
TEST(Scanner, FilesComeInPathOrderNameByName) {
    TempDir temp;
    write_file(temp / "SET" / "SET.PCG", "pcg");
    for (const char* name : {"A-B/1.KSF", "A/2.KSF", "A.KSF", "A/B/3.KSF", "A/B.KSF", "AB.KSF", "A/\xc3\xa9.KSF", "A0.KSF"})
        write_file(temp / "SET" / name, "x");
    for (const fs::path& root : {temp / "SET", fs::path((temp / "SET").string() + "/"), temp / "SET" / "."}) {
        DonorRecord record = scanned(root);
        std::vector<fs::path> expected;
        for (const FileRecord& file : record.ksf_files) expected.emplace_back(file.path);
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(record.ksf_files.size(), 8u);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(record.ksf_files[i].path, expected[i].string()) << root;
            EXPECT_EQ(record.ksf_files[i].relative_path, expected[i].lexically_relative(root).generic_string());
        }
    }
}

TEST(Scanner, SampleDigestsOnlyWhenAsked) {
    TempDir temp;
    write_file(temp / "SET" / "SET.PCG", "pcg");
    write_file(temp / "SET" / "A.KSF", "abc");
    DonorRecord plain = scanned(temp / "SET");
    EXPECT_EQ(plain.ksf_files[0].sha256, std::nullopt);
    DonorRecord hashed = scanned(temp / "SET", {.parse_files = false, .hash_samples = true});
    EXPECT_EQ(hashed.ksf_files[0].sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hashed.pcg_files[0].sha256, std::nullopt);
}

TEST(Scanner, ARescanRefreshesTheListsAndKeepsTheLayout) {
    TempDir temp;
    write_file(temp / "SET" / "SET.PCG", pcg_text(PcgModel::Nautilus, 1, 0));
    write_file(temp / "SET" / "A.KSF", "a");
    DonorRecord record = scanned(temp / "SET");
    record.set_layout["provenance_package_id"] = "pkg-1";
    fs::remove(temp / "SET" / "A.KSF");
    write_file(temp / "SET" / "B.KSF", "b");
    scan_donor_record(record, {.parse_files = false});
    EXPECT_EQ(relative_paths(record.ksf_files), std::vector<std::string>{"B.KSF"});
    EXPECT_EQ(record.set_layout["provenance_package_id"], "pkg-1");
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A .PCG with `slots` assigned in its first Set List (and no sounds unless `with_bank`).
std::string lists_text(PcgModel model, const std::vector<testkit::Sbk1Slot>& slots, bool with_bank = false) {
    PcgFixture pcg(model);
    if (with_bank) pcg.program_bank(PcgIdentity::user(0)).count(4).names({"Keys", "Bass"});
    auto& lists = pcg.sbk1(1).list_name(0, "Gig");
    for (std::size_t i = 0; i < slots.size(); ++i) lists.slot(0, i, slots[i]);
    return text_of(pcg.bytes());
}

std::string header_text(std::uint8_t model_byte) {
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.header(Bytes{'K', 'O', 'R', 'G', model_byte, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0});
    pcg.program_bank(PcgIdentity::user(0)).count(2).names({"Keys"});
    return text_of(pcg.bytes());
}

TEST(Scanner, PrimaryCompanionTwinsSetListsAndReadableSizes) {
    const testkit::Sbk1Slot held{.name = "Keys", .bank = 17, .patch = 0};
    const testkit::Sbk1Slot past_the_bank{.name = "Far", .bank = 17, .patch = 9};
    const testkit::Sbk1Slot other_bank{.name = "Lost Pad", .type = 0, .bank = 8, .patch = 3};
    const testkit::Sbk1Slot opaque{.name = "By Name", .type = 0, .hold_time = 0};
    const testkit::Sbk1Slot song{.name = "Song", .type = 2, .bank = 3};
    PcgFixture wrong_size(PcgModel::Nautilus);
    wrong_size.program_bank(PcgIdentity::user(0)).count(2).object_size(5000);
    PcgFixture lying_count(PcgModel::Duderu);
    lying_count.program_bank(PcgIdentity::user(0)).count(2).declared_count(300);

    struct File {
        std::string relative;
        std::string bytes;
        std::int64_t lists_only = 0;   // set_lists_only_slots
        bool unreadable = false;       // unreadable_object_sizes is not empty
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        std::string primary;    // relative path, "" for none
        std::string companion;  // relative path, "" for none
        std::vector<std::string> twins;  // duderu, nautilus
        std::string named_primary = "";
    };
    const Case cases[] = {
        {"no .PCG", {{"A.KSF", "x", 0, true}}, "", "", {}},
        {"one .PCG", {{"LIVE.PCG", pcg_text(PcgModel::Nautilus, 1, 1)}}, "LIVE.PCG", "", {}},
        {"the one with the most sounds",
         {{"A.PCG", pcg_text(PcgModel::Nautilus, 1, 1)}, {"B.PCG", pcg_text(PcgModel::Duderu, 2, 1)}}, "B.PCG", "", {}},
        {"a tie keeps list order",
         {{"A.PCG", pcg_text(PcgModel::Nautilus, 1, 0)}, {"B.PCG", pcg_text(PcgModel::Nautilus, 1, 0)}}, "A.PCG", "", {}},
        {"Set-List-only file is the companion",
         {{"LISTS.PCG", lists_text(PcgModel::Nautilus, {held, past_the_bank, other_bank, opaque, song}), 3},
          {"MAIN.PCG", pcg_text(PcgModel::Nautilus, 1, 1)}},
         "MAIN.PCG", "LISTS.PCG", {}},
        {"a file of empty Set Lists is no companion",
         {{"LISTS.PCG", pcg_text(PcgModel::Nautilus, 0, 2)}, {"MAIN.PCG", pcg_text(PcgModel::Nautilus, 1, 0)}},
         "MAIN.PCG", "", {}},
        {"no companion when the primary plays its own Set Lists",
         {{"LISTS.PCG", lists_text(PcgModel::Nautilus, {held}), 1},
          {"MAIN.PCG", lists_text(PcgModel::Nautilus, {held, past_the_bank, other_bank, opaque, song}, true), 2}},
         "MAIN.PCG", "", {}},
        {"twin copies",
         {{"LIVE.PCG", pcg_text(PcgModel::Duderu, 1, 1)}, {"LIVE_NAUTILUS.PCG", pcg_text(PcgModel::Nautilus, 1, 1)}},
         "LIVE.PCG", "", {"LIVE.PCG", "LIVE_NAUTILUS.PCG"}},
        {"twins need one folder",
         {{"D/LIVE.PCG", pcg_text(PcgModel::Duderu, 1, 1)}, {"N/LIVE.PCG", pcg_text(PcgModel::Nautilus, 1, 1)}},
         "D/LIVE.PCG", "", {}},
        {"twins need the same name",
         {{"LIVE.PCG", pcg_text(PcgModel::Duderu, 1, 1)}, {"SHOW.PCG", pcg_text(PcgModel::Nautilus, 1, 1)}},
         "LIVE.PCG", "", {}},
        {"twins need two models",
         {{"LIVE.PCG", pcg_text(PcgModel::Nautilus, 1, 1)}, {"LIVE_NAUTILUS.PCG", pcg_text(PcgModel::Nautilus, 1, 1)}},
         "LIVE.PCG", "", {}},
        {"set_layout names the primary",
         {{"A.PCG", pcg_text(PcgModel::Nautilus, 1, 1)}, {"B.PCG", pcg_text(PcgModel::Nautilus, 2, 1)}}, "A.PCG", "",
         {}, "A.PCG"},
        {"OASYS set", {{"OLD.PCG", header_text(0x70), 0, true}}, "OLD.PCG", "", {}},
        {"unknown keyboard", {{"ODD.PCG", header_text(0x11), 0, true}}, "ODD.PCG", "", {}},
        {"records of a size the keyboard does not write", {{"BIG.PCG", text_of(wrong_size.bytes()), 0, true}},
         "BIG.PCG", "", {}},
        {"a bank whose count does not fit", {{"CUT.PCG", text_of(lying_count.bytes()), 0, true}}, "CUT.PCG", "", {}},
        {"not a .PCG at all", {{"JUNK.PCG", "not a pcg", 0, true}}, "JUNK.PCG", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        for (const File& file : c.files) write_file(temp / "SET" / file.relative, file.bytes);
        testkit::add_os_clutter(temp / "SET");
        DonorRecord record = scanned(temp / "SET");
        if (!c.named_primary.empty()) record.set_layout["primary_pcg"] = (temp / "SET" / c.named_primary).string();
        auto full = [&](const std::string& relative) {
            return relative.empty() ? std::string() : (temp / "SET" / relative).string();
        };
        EXPECT_EQ(primary_pcg_path(record), full(c.primary));
        EXPECT_EQ(set_list_companion(record), full(c.companion));
        std::map<std::string, std::string> twins;
        if (!c.twins.empty()) twins = {{"duderu", full(c.twins[0])}, {"nautilus", full(c.twins[1])}};
        EXPECT_EQ(twin_pcgs(record), twins);
        for (const File& file : c.files) {
            SCOPED_TRACE(file.relative);
            EXPECT_EQ(set_lists_only_slots(full(file.relative)), file.lists_only);
            std::vector<std::string> reasons = unreadable_object_sizes(full(file.relative));
            EXPECT_EQ(!reasons.empty(), file.unreadable) << (reasons.empty() ? "" : reasons.front());
        }
    }
}

struct CompletenessCase {
    const char* name;
    std::function<void(testkit::SetFolderFixture&)> describe;  // changes to the complete set
    std::function<void(const testkit::SetFolder&)> afterwards;  // changes on disk once it is built
    std::vector<std::string> ksc_missing;
    std::vector<std::string> kmp_missing;
    std::vector<RenamedPair> renamed;
    std::vector<AmbiguousName> ambiguous;
    std::string note;  // with read_kmps; "" for a complete set
};

TEST(Scanner, CompletenessOfTheFilesScriptsAndMultisamplesLoad) {
    const std::string sample = testkit::ksf_bytes(testkit::plain_ksf(8));
    auto ksc_also = [](std::vector<std::string> extra) {
        return [extra](testkit::SetFolderFixture& fixture) {
            std::vector<std::string> lines{"#KORG Script Version 1.0", "Piano.KMP"};
            lines.insert(lines.end(), extra.begin(), extra.end());
            fixture.ksc_lines = lines;
        };
    };
    const std::string advice = " Copy the whole set folder from the keyboard's drive again, then import it again.";
    const CompletenessCase cases[] = {
        {"complete", {}, {}, {}, {}, {}, {}, ""},
        {"metadata clutter is no sample", [](auto& f) { f.os_clutter = true; }, {}, {}, {}, {}, {}, ""},
        {"files the .KSC names are missing", ksc_also({"LIVE/Gone.KSF", "Lost.KMP", "LIVE/gone.ksf"}), {},
         {"LIVE/Gone.KSF", "Lost.KMP"}, {}, {}, {},
         "'LIVE' is missing 2 file(s) that its .KSC loads (Gone.KSF, Lost.KMP), so sounds that use them may be silent." +
             advice},
        {"a sample a multisample plays is missing", {},
         [](const testkit::SetFolder& set) { fs::remove(set.ksf_files[1]); }, {}, {"LIVE/Piano/P2.KSF"}, {}, {},
         "'LIVE' is missing 1 sample file(s) that its multisamples play (P2.KSF), so sounds that use them may be silent." +
             advice},
        {"both, and more than three names", ksc_also({"A.KSF", "B.KSF", "C.KSF", "D.KSF"}),
         [](const testkit::SetFolder& set) { fs::remove(set.ksf_files[0]); },
         {"A.KSF", "B.KSF", "C.KSF", "D.KSF"}, {"LIVE/Piano/P1.KSF"}, {}, {},
         "'LIVE' is missing 4 file(s) that its .KSC loads (A.KSF, B.KSF, C.KSF and 1 more) and 1 sample file(s) that "
         "its multisamples play (P1.KSF), so sounds that use them may be silent." + advice},
        {"a renamed copy is found", ksc_also({"LIVE/Bob's Kick.KSF"}),
         [&](const testkit::SetFolder& set) { write_file(set.root / "LIVE" / "Bob_s Kick.KSF", sample); }, {}, {},
         {{"Bob's Kick.KSF", "Bob_s Kick.KSF"}}, {}, ""},
        {"a renamed sample folder is found", [](auto& f) { f.multisamples[0].kmp_name = "Bob's.KMP"; },
         [](const testkit::SetFolder& set) { fs::rename(set.root / "LIVE" / "Bob's", set.root / "LIVE" / "Bob_s"); },
         {}, {}, {{"Bob's", "Bob_s"}}, {}, ""},
        {"two copies that could be it", ksc_also({"LIVE/Bob's Kick.KSF"}),
         [&](const testkit::SetFolder& set) {
             write_file(set.root / "LIVE" / "Bob_s Kick.KSF", sample);
             write_file(set.root / "LIVE" / "Bob s Kick.KSF", sample);
         },
         {}, {}, {}, {{"Bob's Kick.KSF", {"Bob s Kick.KSF", "Bob_s Kick.KSF"}}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        testkit::SetFolderFixture fixture;
        fixture.name = "LIVE";
        fixture.pcg_bytes = pcg_text(PcgModel::Nautilus, 1, 1);
        fixture.multisamples.push_back(
            {"Piano.KMP", "", {}, {{"P1.KSF", testkit::plain_ksf(20)}, {"P2.KSF", testkit::plain_ksf(20)}}});
        if (c.describe) c.describe(fixture);
        testkit::SetFolder set = testkit::build_set_folder(temp.path(), fixture);
        if (c.afterwards) c.afterwards(set);
        DonorRecord record = scanned(set.root);

        DonorCompleteness found = donor_completeness(record, true);
        EXPECT_EQ(found.ksc_missing, c.ksc_missing);
        EXPECT_EQ(found.kmp_missing, c.kmp_missing);
        EXPECT_TRUE(found.unreadable.empty());
        EXPECT_EQ(found.renamed, c.renamed);
        EXPECT_EQ(found.ambiguous, c.ambiguous);
        EXPECT_EQ(found.is_complete(), c.note.empty());
        EXPECT_EQ(incomplete_donor_note("LIVE", found), c.note);
        EXPECT_EQ(found.to_json()["complete"], c.note.empty());
        EXPECT_TRUE(donor_completeness(record, false).kmp_missing.empty());

        flag_incomplete_donor(record, found);
        flag_incomplete_donor(record, found);  // a second pass changes nothing
        std::vector<std::string> flags;
        for (const std::string& warning : record.warnings)
            if (warning.starts_with("INCOMPLETE DONOR")) flags.push_back(warning);
        EXPECT_EQ(flags.size(), c.note.empty() ? 0u : 1u);
        flag_incomplete_donor(record, DonorCompleteness{});
        EXPECT_TRUE(record.warnings.empty());
    }
}

TEST(Scanner, ScriptsAndMultisamplesThatCannotBeReadLeaveTheSetIncomplete) {
    TempDir temp;
    testkit::SetFolderFixture fixture;
    fixture.name = "LIVE";
    fixture.pcg_bytes = pcg_text(PcgModel::Duderu, 1, 1);
    fixture.multisamples.push_back({"Piano.KMP", "", {}, {{"P1.KSF", testkit::plain_ksf(20)}}});
    testkit::SetFolder set = testkit::build_set_folder(temp.path(), fixture);
    DonorRecord record = scanned(set.root);
    fs::permissions(set.ksc, fs::perms::none);
    DonorCompleteness found;
    {
        testkit::PermissionsEnforced enforced;
        found = donor_completeness(record, true);
    }
    fs::permissions(set.ksc, fs::perms::owner_all);
    EXPECT_EQ(found.unreadable, std::vector<std::string>{"LIVE.KSC"});
    EXPECT_FALSE(found.is_complete());
    EXPECT_EQ(incomplete_donor_note("LIVE", found),
              "Plexa Studio could not read 1 script or multisample file(s) of 'LIVE' (LIVE.KSC), so sounds that use "
              "them may be silent. Copy the whole set folder from the keyboard's drive again, then import it again.");
}

TEST(Scanner, ParsingFilesGivesOneReportPerScriptMultisampleAndPcg) {
    TempDir temp;
    testkit::SetFolderFixture fixture;
    fixture.name = "LIVE";
    fixture.pcg_bytes = pcg_text(PcgModel::Nautilus, 2, 1, 3);
    fixture.multisamples.push_back({"Piano.KMP", "", {}, {{"P1.KSF", testkit::plain_ksf(20)}}});
    testkit::SetFolder set = testkit::build_set_folder(temp.path(), fixture);
    write_file(set.root / "BAD.PCG", "not a pcg");
    std::vector<std::tuple<std::string, int, std::string>> progress;
    ScanOptions options;
    options.on_progress = [&](const std::string& phase, int percent, const std::string& detail, int) {
        progress.emplace_back(phase, percent, detail);
    };
    DonorRecord record = scanned(set.root, options);
    std::vector<std::string> parsers;
    for (const Json& report : record.parse_reports) parsers.push_back(report["parser"].get<std::string>());
    EXPECT_EQ(parsers, (std::vector<std::string>{"ksc", "kmp", "pcg", "pcg"}));
    EXPECT_EQ(record.parse_reports[0]["file_path"], set.ksc.string());
    const Json& kmp = record.parse_reports[1];
    ASSERT_EQ(kmp["references"].size(), 1u);
    EXPECT_EQ(kmp["references"][0]["resolved_path"], set.ksf_files[0].string());
    const Json& good = record.parse_reports[3];
    EXPECT_EQ(good["file_path"], set.pcg.string());
    EXPECT_TRUE(good["metadata"].contains("pcg_inventory"));
    parse_donor_pcgs(record);
    EXPECT_EQ(record.parse_reports.size(), 4u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(std::get<0>(progress.back()), SCAN_PHASE_PCG);
    EXPECT_EQ(std::get<1>(progress.back()), 100);

    DonorRecord without_kmp = scanned(set.root, {.parse_files = true, .parse_kmp_files = false, .parse_pcg_files = false});
    ASSERT_EQ(without_kmp.parse_reports.size(), 1u);
    EXPECT_EQ(without_kmp.parse_reports[0]["parser"], "ksc");
}

TEST(Scanner, UnreadableSamplesAreWarnedAboutNotRefused) {
    TempDir temp;
    write_file(temp / "SET" / "SET.PCG", "pcg");
    write_file(temp / "SET" / "S" / "A.KSF", "abc");
    fs::permissions(temp / "SET" / "S" / "A.KSF", fs::perms::none);
    DonorRecord record;
    {
        testkit::PermissionsEnforced enforced;
        record = scanned(temp / "SET", {.parse_files = false, .hash_samples = true});
    }
    fs::permissions(temp / "SET" / "S" / "A.KSF", fs::perms::owner_all);
    EXPECT_TRUE(record.errors.empty());
    ASSERT_EQ(record.warnings.size(), 1u);
    EXPECT_EQ(record.warnings[0], "Could not hash S/A.KSF: [Errno 13] Permission denied: '" +
                                      (temp / "SET" / "S" / "A.KSF").string() + "'");
    ASSERT_EQ(record.ksf_files.size(), 1u);
    EXPECT_EQ(record.ksf_files[0].sha256, std::nullopt);
}

TEST(Scanner, SetRootsAndOwnSamples) {
    TempDir temp;
    auto top = temp / "Top";
    write_file(top / "A" / "A.PCG", "");
    write_file(top / "A" / "A" / "S.KSF", "");
    write_file(top / "A" / "inner" / "B.PCG", "");
    write_file(top / "A" / "inner" / "deeper" / "C.pcg", "");
    write_file(top / "A" / "inner" / "deeper" / "C" / "S.KMP", "");
    write_file(top / "E" / "E.PCG", "");
    write_file(top / "E" / "E" / "S.KMP", "");
    write_file(top / "C" / "readme.txt", "");
    write_file(top / "__MACOSX" / "X.PCG", "");
    write_file(top / "D" / "._D.PCG", "");
    fs::create_directories(top / "F" / "F.PCG");

    std::vector<fs::path> expected = {top / "A", top / "A" / "inner", top / "A" / "inner" / "deeper", top / "E"};
    EXPECT_EQ(set_roots_in(top), expected);
    EXPECT_EQ(set_roots_in(top / "A" / "inner" / "deeper"), std::vector<fs::path>{top / "A" / "inner" / "deeper"});
    EXPECT_TRUE(set_roots_in(top / "C").empty());
    EXPECT_THROW(set_roots_in(top / "missing"), FileError);

    EXPECT_TRUE(holds_own_samples(SetRef{{}, top / "A"}));
    EXPECT_FALSE(holds_own_samples(SetRef{{}, top / "A" / "inner"}));
    EXPECT_TRUE(holds_own_samples(SetRef{{}, top / "A" / "inner" / "deeper"}));
    EXPECT_TRUE(holds_own_samples(SetRef{{}, top / "E"}));
    EXPECT_FALSE(holds_own_samples(SetRef{{}, top / "C"}));
    EXPECT_FALSE(holds_own_samples(SetRef{{}, top / "missing"}));
}

// The set's folder is the one held for its id: another folder put at its name since lends no samples,
// and the samples of the held one still count once it is moved away.
TEST(Scanner, OwnSamplesAreThoseOfTheFolderHeldForTheSet) {
    TempDir temp;
    write_file(temp / "Top" / "Bare" / "Bare.PCG", "");
    write_file(temp / "Top" / "Full" / "Full.PCG", "");
    write_file(temp / "Top" / "Full" / "Full" / "S.KSF", "");
    const SetRef bare{"bare-set", temp / "Top" / "Bare"};
    const SetRef full{"full-set", temp / "Top" / "Full"};
    const SetFolderScope scope({SetFolderScope::Root{bare.root, std::nullopt, true, bare.set_id},
                                SetFolderScope::Root{full.root, std::nullopt, true, full.set_id}});
    fs::rename(temp / "Top", temp / "Moved");
    write_file(bare.root / "Bare.PCG", "");
    write_file(bare.root / "Bare" / "S.KSF", "");
    write_file(full.root / "Full.PCG", "");

    EXPECT_FALSE(holds_own_samples(bare));
    EXPECT_TRUE(holds_own_samples(full));
}

}  // namespace scanner_test
}  // namespace quorvex
