// The package check over generated package folders: a complete one passes; a missing .PCG, a
// missing sample file a script or multisample names, and a broken manifest each fail it by name.
#include "core/export/validation.hpp"

#include <gtest/gtest.h>

#include "support/files/fixture_files.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/held/unique_fd.hpp"
#include "parsers/set_files.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// A package folder "Gig": Gig.PCG, manifest.json, Gig.KSC naming Gig/PIANO.KMP, whose samples
// lie beside it.
fs::path complete_package(const fs::path& parent) {
    // The source set is built under "src", beside the package and not in it, so that the package
    // holds only what is copied in below.
    testkit::SetFolder set = testkit::piano_set_folder(parent / "src", "Gig", std::string(64, 'P'));
    const fs::path package = parent / "Gig";
    // This makes the package folder and its inner folder in one call. Both must exist before the
    // copies, because copy_file does not create parent folders.
    fs::create_directories(package / "Gig");
    fs::copy_file(set.pcg, package / "Gig.PCG");
    // Only the file name is kept, so multisamples and samples end up side by side in one folder,
    // whatever folders the source set used. The Sampling Mode test below covers samples in a
    // folder of their own.
    for (const fs::path& kmp : set.kmp_files) fs::copy_file(kmp, package / "Gig" / kmp.filename());
    for (const fs::path& ksf : set.ksf_files) fs::copy_file(ksf, package / "Gig" / ksf.filename());
    // The script is built from the same list of multisamples that was copied, so its lines and the
    // files agree. The paths are relative to the folder the script lies in.
    std::string script = "#KORG Script Version 1.0\r\n";
    for (const fs::path& kmp : set.kmp_files) script += "Gig/" + kmp.filename().string() + "\r\n";
    write_file_atomic(package / "Gig.KSC", std::string_view(script));
    // The manifest lists both the .PCG and the script. That is why removing the .PCG gives two
    // findings below: the missing .PCG itself, and a listed file that is not there.
    write_file_atomic(package / "manifest.json",
                      std::string_view(R"({"generator": "Plexa Studio", "files": {"pcg": "Gig.PCG", "ksc": "Gig.KSC"}})"));
    return package;
}

// Messages are joined in report order, so one string comparison checks their number, order, level
// and check at once. A report without messages gives an empty string.
std::string levels_and_checks(const PackageReport& report) {
    std::string out;
    for (const PackageMessage& message : report.messages) out += message.level + " " + message.check + "; ";
    return out;
}

TEST(PackageValidation, CompleteFolderPassesAndEachMissingPieceFailsByName) {
    testkit::TempDir temp;
    {
        const fs::path package = complete_package(temp / "ok");
        PackageReport report = validate_export_package(quorvex::testkit::open_recorded_folder(package), "Gig", "standard");
        EXPECT_EQ(report.status, "Passed") << levels_and_checks(report);
        EXPECT_TRUE(report.messages.empty());
        EXPECT_EQ(dump_json(report.to_json()), R"({"status": "Passed", "messages": []})");
    }
    // Each case damages one thing in a complete package. An empty .PCG gives one finding where a
    // missing one gives two, because the file the manifest lists is still there.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::string expected;  // levels and checks
        // Text looked for in the detail of the last message. An empty string skips that check.
        std::string detail_part;
    } cases[] = {
        {"no .PCG", [](const fs::path& p) { fs::remove(p / "Gig.PCG"); },
         "critical PCG file; error Package files; ", ""},
        {"empty .PCG", [](const fs::path& p) { write_file_atomic(p / "Gig.PCG", std::string_view()); },
         "critical PCG file; ", ""},
        {"sample gone", [](const fs::path& p) { fs::remove(p / "Gig" / "PIANO_C3.KSF"); },
         "error Sample files; ", "PIANO_C3.KSF"},
        {"multisample gone", [](const fs::path& p) {
             // The multisample is found by its extension, so the case does not depend on the file
             // name the fixture chose.
             for (const auto& entry : fs::directory_iterator(p / "Gig"))
                 if (entry.path().extension() == ".KMP") fs::remove(entry.path());
         },
         "error Sample files; ", ".KMP"},
        // Read once for the script's check and the files' check, each still tells its finding.
        {"multisample over its cap", [](const fs::path& p) {
             // One byte over the cap is the smallest size that must be refused. It is expected to
             // be told twice, while the garbled file in the next case, which is within the cap, is
             // told once.
             for (const auto& entry : fs::directory_iterator(p / "Gig"))
                 if (entry.path().extension() == ".KMP") write_file_atomic(entry.path(), std::string(KMP_MAX_BYTES + 1, 'M'));
         },
         "error Sample files; error Sample files; ", ""},
        {"multisample garbled", [](const fs::path& p) {
             for (const auto& entry : fs::directory_iterator(p / "Gig"))
                 if (entry.path().extension() == ".KMP") write_file_atomic(entry.path(), std::string_view("not a multisample"));
         },
         "error Sample files; ", ""},
        {"manifest broken", [](const fs::path& p) { write_file_atomic(p / "manifest.json", std::string_view("{")); },
         "error Manifest; ", ""},
        {"manifest gone", [](const fs::path& p) { fs::remove(p / "manifest.json"); }, "error Manifest; ", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case a fresh package in its own folder ("1", "2" and so on), so
        // the damage of one case cannot reach the next.
        const fs::path package = complete_package(temp / std::to_string(++n));
        c.damage(package);
        PackageReport report = validate_export_package(quorvex::testkit::open_recorded_folder(package), "Gig", "standard");
        EXPECT_EQ(report.status, "Failed");
        EXPECT_EQ(levels_and_checks(report), c.expected);
        if (!c.detail_part.empty()) {
            // The assertion ends the test before the next line calls back(), which is undefined on
            // an empty list.
            ASSERT_FALSE(report.messages.empty());
            EXPECT_NE(report.messages.back().detail.find(c.detail_part), std::string::npos) << report.messages.back().detail;
        }
    }
    // A folder removed while it is held is missing, though its descriptor still opens it.
    const fs::path gone = temp / "gone";
    fs::create_directories(gone);
    // The folder must be opened before it is removed. On POSIX systems the open descriptor stays
    // valid afterwards, so a check that trusted the descriptor alone would miss that the folder is
    // gone.
    const Dir held = quorvex::testkit::open_recorded_folder(gone);
    fs::remove(gone);
    PackageReport missing = validate_export_package(held, "Gig", "standard");
    EXPECT_EQ(missing.status, "Failed");
    EXPECT_EQ(levels_and_checks(missing), "critical Package folder; ");
}

TEST(PackageValidation, SamplingModeScriptAndSamplesInTheirOwnFolderPass) {
    // As the keyboard saves a set, and the export ships one: each .KMP's samples in the folder
    // named after it, and the script loading each multisample into Sampling Mode too.
    testkit::TempDir temp;
    testkit::SetFolder set = testkit::piano_set_folder(temp / "src", "Gig", std::string(64, 'P'));
    const fs::path package = temp / "Gig";
    fs::create_directories(package);
    // The recursive option brings along the inner folder that holds the samples; without it their
    // files would not be copied.
    fs::copy(set.root / "Gig", package / "Gig", fs::copy_options::recursive);
    fs::copy_file(set.pcg, package / "Gig.PCG");
    // The same multisample is named on two lines, once plainly and once for Sampling Mode. The
    // missing sample below is still expected to be told only once.
    write_file_atomic(package / "Gig.KSC",
                      std::string_view("#KORG Script Version 1.0\r\n#v2\r\nGig/Piano.KMP\r\n#>User.0.2.Gig/Piano.KMP\r\n"));
    // This manifest has no "files" entry and the package still passes, so the list of files is
    // optional.
    write_file_atomic(package / "manifest.json", std::string_view(R"({"generator": "Plexa Studio"})"));
    EXPECT_EQ(validate_export_package(quorvex::testkit::open_recorded_folder(package), "Gig", "standard").status, "Passed");
    fs::remove(package / "Gig" / "Piano" / "PIANO_C3.KSF");
    // The folder is opened again after the removal, so the second report starts from a new handle.
    const PackageReport gone = validate_export_package(quorvex::testkit::open_recorded_folder(package), "Gig", "standard");
    EXPECT_EQ(levels_and_checks(gone), "error Sample files; ");
    ASSERT_FALSE(gone.messages.empty());
    // The detail is the bare file name, without the folder the sample was in.
    EXPECT_EQ(gone.messages.back().detail, "PIANO_C3.KSF");
}

TEST(PackageValidation, ReadsWhatTheFolderHeldHoldsNeverThroughALink) {
    // The folder is held open: its name swapped for another folder, or a file of it swapped for a
    // link to a good file elsewhere, changes nothing of what is read.
    testkit::TempDir temp;
    const fs::path package = complete_package(temp / "held");
    // The second package is complete, so a read that strayed into it through a link would find
    // good files and the expected error would not appear.
    const fs::path good = complete_package(temp / "good");
    // The handle must be taken before the rename. It stays with the folder itself, which is then
    // at "moved", while the old name leads to the good package.
    const Dir held = quorvex::testkit::open_recorded_folder(package);
    fs::rename(package, temp / "held" / "moved");
    fs::create_directory_symlink(good, package);
    // The file is removed first because create_symlink fails when the name is taken. The change is
    // made under "moved", since that is the folder the handle refers to.
    fs::remove(temp / "held" / "moved" / "Gig" / "PIANO_C3.KSF");
    fs::create_symlink(good / "Gig" / "PIANO_C3.KSF", temp / "held" / "moved" / "Gig" / "PIANO_C3.KSF");
    fs::remove(temp / "held" / "moved" / "Gig.KSC");
    fs::create_symlink(good / "Gig.KSC", temp / "held" / "moved" / "Gig.KSC");
    const PackageReport report = validate_export_package(held, "Gig", "standard");
    // The linked script counts as absent although its target exists, so the manifest's entry for
    // it fails. The linked sample adds no message of its own.
    EXPECT_EQ(levels_and_checks(report), "error Package files; ") << dump_json(report.to_json());
    EXPECT_EQ(report.messages.front().message, "The manifest lists Gig.KSC, which is not in the package.");
}

TEST(PackageValidation, ManifestIsReadOnlyWhenItIsAJsonObject) {
    testkit::TempDir temp;
    // The array is valid JSON but not an object, so it is refused like plain text. The last text
    // is two bytes that are not valid UTF-8.
    const struct {
        const char* text;
        bool object;
    } cases[] = {{R"({"generator": "Plexa Studio"})", true}, {"[1]", false}, {"not json", false}, {"\xff\xfe", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_file_atomic(temp / "manifest.json", std::string_view(c.text));
        EXPECT_EQ(read_package_manifest(quorvex::testkit::open_recorded_folder(temp.path())).is_object(), c.object);
    }
    // A missing manifest gives a null value and does not throw, so callers can go on to report it.
    fs::remove(temp / "manifest.json");
    EXPECT_TRUE(read_package_manifest(quorvex::testkit::open_recorded_folder(temp.path())).is_null());
}

}  // namespace
}  // namespace quorvex
