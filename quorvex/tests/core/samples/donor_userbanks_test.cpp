// The UserBank scripts of several donor sets, read and merged into one trimmed script, on set
// folders written by the fixture kit.
#include "core/samples/donor_userbanks.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "files/named/named_places.hpp"

namespace quorvex::donor_userbanks {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// All three are lower-case because decl_uuid gives its answer in lower case, so they can be
// compared with it directly. Their first eight characters come back in the expected messages
// below, such as 0a1b2c3d and 12345678, so a changed constant means changed message texts too.
constexpr std::string_view ALPHA = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr std::string_view BETA = "ffeeddcc-bbaa-4998-8776-655443322110";
constexpr std::string_view SHARED = "12345678-9abc-4def-8123-456789abcdef";

// Only CR LF ends a line here. A lone LF stays inside the returned string, so a script written
// with the wrong line ends fails the comparison in the caller. An empty file gives an empty list
// and passes the end check, since both sides are 0.
std::vector<std::string> lines_of(const fs::path& path) {
    std::string text = testkit::read_file(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // After the loop, start stands just past the last CR LF. For "a\r\nb" it is 3 while the size
    // is 4, so an unterminated last line, which the loop leaves out, is still reported.
    EXPECT_EQ(start, text.size()) << "the script ends with CR LF";
    return lines;
}

TEST(DonorUserBanks, ReadsTheLineFormsStrictly) {
    const std::string uuid(ALPHA);
    struct Case {
        std::string line;
        // An empty optional means the line must be refused as a multisample declaration. It is
        // kept apart from 0, which is a valid index, as the second case shows.
        std::optional<std::int64_t> index;  // as a multisample declaration
        bool sample = false;
    };
    // The first three lines are accepted and the rest each break one rule: a UUID of 35 or 37
    // characters, a lower-case kind, a missing number field, no dot before the name, leading
    // blanks, and a single '>'. An empty name is allowed, but its dot is not optional:
    // ".MS000.0.0." passes and ".MS1.0.0" does not.
    const std::vector<Case> cases = {
        {"#>>uuid:" + uuid + ".MS007.1.0.Grand.Piano", 7},
        {"#>>uuid:" + uuid + ".MS000.0.0.", 0},
        {"#>>uuid:" + uuid + ".DS012.0.0.Kick", {}, true},
        {"#>>uuid:" + uuid.substr(1) + ".MS1.0.0.x", {}},
        {"#>>uuid:" + uuid + "0.MS1.0.0.x", {}},
        {"#>>uuid:" + uuid + ".ms1.0.0.x", {}},
        {"#>>uuid:" + uuid + ".MS1.0.x", {}},
        {"#>>uuid:" + uuid + ".MS1.0.0", {}},
        {"  #>>uuid:" + uuid + ".MS1.0.0.x", {}},
        {"#>uuid:" + uuid + ".MS1.0.0.x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<MsDeclaration> declaration = parse_ms_declaration(c.line);
        EXPECT_EQ(declaration ? std::optional<std::int64_t>(declaration->index) : std::nullopt, c.index);
        // The DS case has no index, so an empty string is expected for it as well: decl_uuid
        // answers for multisample declarations and not for sample ones.
        EXPECT_EQ(decl_uuid(c.line), c.index ? uuid : "");
        EXPECT_EQ(is_sample_declaration(c.line), c.sample);
    }
    // The name is all the text after the fourth dot-separated field, so dots within it survive.
    EXPECT_EQ(parse_ms_declaration("#>>uuid:" + uuid + ".MS007.1.0.Grand.Piano")->name, "Grand.Piano");
    EXPECT_EQ(decl_uuid("#>>uuid:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.MS1.0.0.x"), uuid);

    // At most the last three digits of the stem count: "Bass1234" gives 234 and "Pad1000" gives 0,
    // from "000". A stem that does not end in a digit has no index, which is different from index
    // 0.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> stems = {
        {"Strings_012", 12}, {"Piano 7", 7}, {"Bass1234", 234}, {"Pad1000", 0}, {"Organ", std::nullopt}, {"", std::nullopt}};
    for (const auto& [stem, index] : stems) EXPECT_EQ(kmp_index(stem), index) << stem;
}

TEST(DonorUserBanks, IndexesDeclarationsAndChoosesAmongDonors) {
    TempDir dir;
    const std::string a(ALPHA), b(BETA);
    // MS3 and MS003 are the same index for two banks, and one of the two lines is indented. The
    // three bytes at the end are not valid UTF-8; their length is given explicitly, and the
    // declarations ahead of them must still be found.
    testkit::write_file(dir / "U.KSC", testkit::ksc_text({"#KORG Script Version 1.0",
                                                          "#>>uuid:" + a + ".MS3.0.0.Strings Ens",
                                                          "  #>>uuid:" + b + ".MS003.0.0.Str Pad",
                                                          "#>>uuid:" + a + ".DS1.0.0.S1",
                                                          "#>>uuid:" + a + ".MS1.0.0.One",
                                                          "#>>uuid:" + b + ".DS2.0.0.S2",
                                                          "#>uuid:" + a + ".2.1.ALPHA"}) +
                                          std::string("\xff\xfe\x0b", 3));
    DeclarationIndex index = index_declarations(dir / "U.KSC");
    ASSERT_EQ(index.size(), 2u);
    // Index 3 comes before index 1 because the index keeps the order of the script and is not
    // sorted by number.
    EXPECT_EQ(index.begin()->first, 3);
    // The lines are stored as they were read, with their leading blanks, though
    // parse_ms_declaration refuses an indented line when given one directly.
    EXPECT_EQ(*index.find(3), (std::vector<std::string>{"#>>uuid:" + a + ".MS3.0.0.Strings Ens",
                                                        "  #>>uuid:" + b + ".MS003.0.0.Str Pad"}));
    SampleDeclarations tables = sample_declarations(dir / "U.KSC");
    EXPECT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables.find(a)->size(), 1u);
    // These two readers treat a missing script, or a folder in its place, as one without
    // declarations. find_activation below is stricter and throws for a folder.
    EXPECT_TRUE(index_declarations(dir / "missing.KSC").empty());
    EXPECT_TRUE(sample_declarations(dir.path()).empty());

    // Strings_003 agrees with "Strings Ens" on seven characters and with "Str Pad" on three.
    const std::vector<Candidate> candidates = {{"B.KSC", {"#>>uuid:" + b + ".MS3.0.0.Str Pad"}},
                                               {"A.KSC", {"#>>uuid:" + a + ".MS3.0.0.Strings Ens"}},
                                               {"C.KSC", {"#>>uuid:" + a + ".MS3.0.0.Strings Ens 2"}}};
    // "Strings Ens 2" in C.KSC agrees on the same seven characters, and A.KSC, listed ahead of it,
    // is chosen.
    EXPECT_EQ(best_candidate("Strings_003", candidates).first, "A.KSC");
    // No name agrees with this stem, so the first candidate listed wins. B.KSC stands ahead of
    // A.KSC in the list, which shows that the file names do not decide.
    EXPECT_EQ(best_candidate("___", candidates).first, "B.KSC");
    // A lone candidate is returned even when its line cannot be parsed; only an empty list is an
    // error.
    EXPECT_EQ(best_candidate("x", {{"ONLY", {"not a declaration"}}}).first, "ONLY");
    EXPECT_THROW(best_candidate("x", {}), ValueError);

    testkit::write_file(dir / "OTHER.KSC", testkit::ksc_text({"#>uuid:" + b + ".007.3.BETA"}));
    const std::string upper = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    // OTHER.KSC activates another bank and is passed over for the script that activates the wanted
    // one. The UUIDs match regardless of case, the answer keeps the caller's spelling, and only
    // the set name at the end is replaced.
    EXPECT_EQ(find_activation({dir / "OTHER.KSC", dir / "U.KSC"}, upper, "SET"), "#>uuid:" + upper + ".2.1.SET");
    // With no line for the wanted bank, the numbers of another bank's activation are used, and as
    // text: 007 keeps its zeros. With no script to read at all, the next check expects 0.0.
    EXPECT_EQ(find_activation({dir / "OTHER.KSC"}, a, "SET"), "#>uuid:" + a + ".007.3.SET");
    EXPECT_EQ(find_activation({dir / "none.KSC"}, a, "SET"), "#>uuid:" + a + ".0.0.SET");
    try {
        find_activation(std::vector<fs::path>{dir.path()}, a, "SET");
        ADD_FAILURE() << "a folder was read as a script";
    } catch (const FileError& fault) {
        EXPECT_EQ(fault.error_number(), EISDIR) << fault.what();
        EXPECT_STREQ(fault.type_name(), "IsADirectoryError");
    }

    // A set's scripts are read beneath the folder the request holds for the set's id: another
    // folder put at the set's name since lends none of its scripts.
    const fs::path root = dir / "SET";
    testkit::write_file(root / "S.KSC", testkit::ksc_text({"#>uuid:" + a + ".4.2.HELD"}));
    // The scope has to be made before the rename, while the name still leads to the first folder.
    // After that, 4.2 in the answer can only come from the moved folder and 9.9 only from the one
    // that took its name.
    const SetFolderScope scope({SetFolderScope::Root{root, std::nullopt, false, "set-1"}});
    fs::rename(root, dir / "MOVED");
    testkit::write_file(root / "S.KSC", testkit::ksc_text({"#>uuid:" + a + ".9.9.OTHER"}));
    const SetsByFile sets{{(root / "S.KSC").string(), SetRef{"set-1", root}}};
    EXPECT_EQ(find_activation({root / "S.KSC"}, a, "SET", sets), "#>uuid:" + a + ".4.2.SET");
}

// Two donor sets that both play multisamples 0 to 3 of their own User Sample Banks.
struct TwoDonors {
    // dir must stay the first member: the members after it are initialised from its path, in the
    // order of declaration, and it is destroyed after them.
    TempDir dir;
    testkit::SetFolder alpha = testkit::userbank_donor_set(dir.path(), "ALPHA", ALPHA, {0, 1, 2, 3}, 997);
    testkit::SetFolder beta = testkit::userbank_donor_set(dir.path(), "BETA", BETA, {0, 1, 2, 3}, 499);
    fs::path package = dir / "OUT";
    // The order matters to the tests: ALPHA's script comes first, so it wins when a file name fits
    // both donors equally well.
    std::vector<fs::path> scripts() const { return {alpha.userbank_ksc, beta.userbank_ksc}; }
    TwoDonors() { fs::create_directories(package); }
};

TEST(DonorUserBanks, TrimmedScriptDeclaresEachDonorsShippedMultisamples) {
    TwoDonors donors;
    TrimOptions options;
    std::vector<std::string> shipped;
    for (int n = 0; n < 4; ++n) {
        for (std::string set : {"ALPHA", "BETA"}) {
            std::string name = set + "_MS00" + std::to_string(n) + ".KMP";
            shipped.push_back(name);
            // The keys are lower-cased file names, although the files are shipped in upper case.
            // The value names the donor script that the file belongs to.
            options.kmp_donor_userbank[lower_unicode(name)] = set + "_UserBank.KSC";
        }
    }
    // BETA's multisample 3 loses its declaration but is not reported as unresolved. BETA's sample
    // table still travels whole, DS003 included.
    options.skip_kmps = {"beta_ms003.kmp"};
    UserBankTrimResult result =
        build_trimmed_userbank_ksc(open_named_folder(donors.package), "MIX", shipped, donors.scripts(), SHARED, options);

    const std::string a(ALPHA), b(BETA);
    EXPECT_EQ(result.ksc_path, (donors.package / "MIX_UserBank.KSC").string());
    // The files were shipped alternating between the donors, but the script groups them by bank:
    // multisamples first, then that bank's samples, with the activation lines at the very end.
    EXPECT_EQ(lines_of(donors.package / "MIX_UserBank.KSC"),
              (std::vector<std::string>{
                  "#KORG Script Version 1.0", "#v2",
                  "#>>uuid:" + a + ".MS000.0.0.ALPHA Pad 0", "#>>uuid:" + a + ".MS001.0.0.ALPHA Pad 1",
                  "#>>uuid:" + a + ".MS002.0.0.ALPHA Pad 2", "#>>uuid:" + a + ".MS003.0.0.ALPHA Pad 3",
                  "#>>uuid:" + a + ".DS000.0.0.S000", "#>>uuid:" + a + ".DS001.0.0.S001",
                  "#>>uuid:" + a + ".DS002.0.0.S002", "#>>uuid:" + a + ".DS003.0.0.S003",
                  "#>>uuid:" + b + ".MS000.0.0.BETA Pad 0", "#>>uuid:" + b + ".MS001.0.0.BETA Pad 1",
                  "#>>uuid:" + b + ".MS002.0.0.BETA Pad 2",
                  "#>>uuid:" + b + ".DS000.0.0.S000", "#>>uuid:" + b + ".DS001.0.0.S001",
                  "#>>uuid:" + b + ".DS002.0.0.S002", "#>>uuid:" + b + ".DS003.0.0.S003",
                  "#>uuid:" + a + ".4.4.MIX", "#>uuid:" + b + ".4.4.MIX"}));
    // Seven multisamples are declared, but the indices are listed without repeats, so the two
    // banks' 0 to 2 appear once. The sample count does add up over the banks: 4 + 4 = 8.
    EXPECT_EQ(result.declared_indices, (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(result.declared_sample_count, 8);
    EXPECT_TRUE(result.unresolved_kmps.empty());
    EXPECT_TRUE(result.index_collisions.empty());
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{"UserBank KSC declares 2 bank UUIDs (donors with different sample banks). Each "
                                        "donor's sounds reference their own bank; multi-UUID KSC loading is pending "
                                        "device verification."}));
    Json json = result.to_json();
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    // The comparison covers the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"kscPath", "sharedUuid", "declaredIndices", "declaredSampleCount",
                                              "unresolvedKmps", "indexCollisions", "resolvedShadows", "warnings"}));
}

TEST(DonorUserBanks, ConsolidatedScriptListsExactlyTheShippedMultisamples) {
    TwoDonors donors;
    TrimOptions options;
    std::vector<std::string> shipped = {"ALPHA_MS001.KMP", "ALPHA_MS003.KMP", "BETA_MS001.KMP", "BETA_MS002.KMP"};
    for (const std::string& name : shipped)
        options.kmp_donor_userbank[lower_unicode(name)] = name.substr(0, name.find('_')) + "_UserBank.KSC";
    options.consolidate_to_uuid = std::string(ALPHA);
    // The key pairs the bank with the old index, since both donors use 0 to 3 and the index alone
    // would be ambiguous. ALPHA's 3 becomes 13 and BETA's 1 becomes 21. Entries for multisamples
    // that are not shipped, such as 10 or 23, add no declaration.
    for (int n = 0; n < 4; ++n) {
        options.renumber[{std::string(ALPHA), n}] = 10 + n;
        options.renumber[{std::string(BETA), n}] = 20 + n;
    }
    UserBankTrimResult result =
        build_trimmed_userbank_ksc(open_named_folder(donors.package), "MIX", shipped, donors.scripts(), SHARED, options);
    const std::string a(ALPHA);
    std::vector<std::string> lines = lines_of(donors.package / "MIX_UserBank.KSC");
    std::vector<std::string> declared;
    for (const std::string& line : lines)
        if (parse_ms_declaration(line)) declared.push_back(line);
    EXPECT_EQ(declared, (std::vector<std::string>{"#>>uuid:" + a + ".MS11.0.0.ALPHA Pad 1",
                                                  "#>>uuid:" + a + ".MS13.0.0.ALPHA Pad 3",
                                                  "#>>uuid:" + a + ".MS21.0.0.BETA Pad 1",
                                                  "#>>uuid:" + a + ".MS22.0.0.BETA Pad 2"}));
    EXPECT_EQ(result.declared_indices, (std::vector<std::int64_t>{11, 13, 21, 22}));
    // Only the consolidated bank's own sample table travels; one activation line.
    EXPECT_EQ(result.declared_sample_count, 4);
    EXPECT_EQ(result.sample_table_source, donors.alpha.userbank_ksc.string());
    EXPECT_EQ(lines.back(), "#>uuid:" + a + ".4.4.MIX");
    EXPECT_TRUE(result.warnings.empty());
}

TEST(DonorUserBanks, ClaimsOnOneIndexAreSettledByReferenceKind) {
    TwoDonors donors;
    const std::string a(ALPHA);
    TrimOptions options;
    // Both stems end in 001 and begin like ALPHA's names, so both pick its declaration: the
    // decoded reference takes it from the sub-bank-2 one that came first.
    options.kmp_refs["a_001.kmp"] = KmpRefs{{1}, false};
    // The set of decoded primary-bank indices is empty here and only the sub-bank-2 flag is set,
    // which ranks below a decoded index.
    options.kmp_refs["ab_001.kmp"] = KmpRefs{{}, true};
    UserBankTrimResult settled = build_trimmed_userbank_ksc(
        open_named_folder(donors.package), "MIX", {"A_001.KMP", "AB_001.KMP", "PIANO.KMP"}, donors.scripts(), SHARED, options);
    EXPECT_EQ(settled.resolved_shadows,
              (std::vector<std::string>{"MS1 (bank 0a1b2c3d\u2026): 'A_001.KMP' (decoded primary-bank reference) takes "
                                        "the declaration from 'AB_001.KMP' (sub-bank-2 only); the displaced KMP still "
                                        "ships and its sub-bank-2 load line is unaffected."}));
    // PIANO has no digits at its end, hence no index to look up in the donor scripts.
    EXPECT_EQ(settled.unresolved_kmps, (std::vector<std::string>{"PIANO.KMP"}));

    // X and Y share no beginning with either donor's names, so both fall to the first script,
    // ALPHA's. Without kmp_refs neither claim outranks the other, and the first owner stays.
    UserBankTrimResult collided =
        build_trimmed_userbank_ksc(open_named_folder(donors.package), "MIX", {"X_001.KMP", "Y_001.KMP"}, donors.scripts(), SHARED);
    EXPECT_EQ(collided.index_collisions,
              (std::vector<std::string>{"MS1 (bank 0a1b2c3d\u2026): 'Y_001.KMP' collides with an already-declared "
                                        "multisample (owner X_001.KMP) at equal reference priority (name-matched, "
                                        "reference kind unknown). Kept the first; this donor's sample needs a separate "
                                        "bank + program patch."}));
    EXPECT_EQ(collided.warnings.back(), "1 cross-donor multisample index collision(s) detected; those sounds need "
                                        "per-donor bank separation.");

    // No donor script at all: every shipped file is unresolved, the shared bank is activated.
    UserBankTrimResult bare = build_trimmed_userbank_ksc(open_named_folder(donors.package), "MIX", {"MS001.KMP"}, {}, SHARED);
    // Each call in this test writes the same MIX_UserBank.KSC, so these lines also show that the
    // earlier script was replaced and not added to.
    EXPECT_EQ(lines_of(donors.package / "MIX_UserBank.KSC"),
              (std::vector<std::string>{"#KORG Script Version 1.0", "#v2", "#>uuid:" + std::string(SHARED) + ".0.0.MIX"}));
    EXPECT_EQ(bare.warnings.size(), 2u);
    EXPECT_EQ(bare.warnings.front(), "1 bank(s) shipped without a sample (DS) table: 12345678. Sounds reaching those "
                                     "multisamples through the primary user bank will be silent on the keyboard.");
}

TEST(DonorUserBanks, UnsafeSetNamesAreRefusedAndNothingChanges) {
    TwoDonors donors;
    testkit::write_file(donors.package / "MIX_UserBank.KSC", "old script");
    // From the package folder OUT, the name "../evil" would lead to exactly this file, so a write
    // that escaped the folder would show up as changed content.
    testkit::write_file(donors.dir / "evil_UserBank.KSC", "outside");
    // The messages quote the name with its special characters escaped, so one backslash appears as
    // two. The name with a NUL needs its explicit length of 3, or the string would end after "a".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "A file name cannot be empty."},
        {".", "'.' cannot name a file."},
        {"..", "'..' cannot name a file."},
        {"../evil", "'../evil' cannot name a file: it holds a folder separator."},
        {"a\\b", "'a\\\\b' cannot name a file: it holds a folder separator."},
        {std::string("a\0b", 3), "A file or folder name cannot hold a NUL character."},
        {"Mix?", "'Mix?' cannot name a file: the keyboard cannot store '?' in a file name."},
        {"Mix\r\n", "'Mix\\r\\n' cannot name a file: the keyboard cannot store '\\r' in a file name."},
    };
    // Both path and content are recorded, so a new, deleted or rewritten file is noticed anywhere
    // in the temporary folder. The sort is needed because directory iteration has no fixed order.
    auto listing = [&] {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::recursive_directory_iterator(donors.dir.path()))
            if (entry.is_regular_file()) files.emplace_back(entry.path().string(), testkit::read_file(entry.path()));
        std::sort(files.begin(), files.end());
        return files;
    };
    const auto before = listing();
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(message);
        try {
            build_trimmed_userbank_ksc(open_named_folder(donors.package), name, {"ALPHA_MS001.KMP"}, donors.scripts(), SHARED);
            ADD_FAILURE() << "not refused";
        } catch (const ValueError& fault) {
            EXPECT_EQ(std::string(fault.what()), message);
        }
    }
    // A package folder gone since it was held is not made again, and nothing is written.
    fs::create_directory(donors.dir / "GONE");
    // The folder must be opened while it still exists; the removal afterwards leaves the builder
    // holding a folder whose name is gone.
    const Dir gone = open_named_folder(donors.dir / "GONE");
    fs::remove(donors.dir / "GONE");
    try {
        build_trimmed_userbank_ksc(gone, "MIX", {}, donors.scripts(), SHARED);
        ADD_FAILURE() << "a script was written into a folder that is gone";
    } catch (const FileError& fault) {
        EXPECT_EQ(fault.error_number(), ENOENT) << fault.what();
        EXPECT_STREQ(fault.type_name(), "FileNotFoundError");
    }
    // The listing holds regular files only and would miss an empty folder made again, so this is
    // checked separately.
    EXPECT_FALSE(fs::exists(donors.dir / "GONE"));
    EXPECT_EQ(listing(), before);
}

}  // namespace
}  // namespace quorvex::donor_userbanks
