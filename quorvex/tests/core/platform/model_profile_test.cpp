/*
 * Checks how a set file is matched to a keyboard model and how model, platform and bank names are
 * derived from that. The detection tests write small files into a temporary directory, from
 * hand-made headers or from the fixture builder, and run the path-based functions on them; some
 * repeat the check on the bytes in memory. Header bytes are tried first, and names found in the
 * content decide when the model byte is not recognised. The remaining tests are table checks on
 * pure functions: platform labels, target keys, bank labels and the wording of a refusal. The
 * tests share no state and can run in any order.
 */
#include "core/platform/model_profile.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files/fixture_files.hpp"
#include "support/files/open_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;
using testkit::write_file;

// Bytes are appended one at a time because many are zero, and a zero inside a C string literal
// would end the text early. The listed bytes land at offsets 4 and up: in the cases below offset 4
// selects the model and offset 7 holds the format version.
std::string korg(std::initializer_list<unsigned char> model_bytes) {
    std::string head = "KORG";
    for (unsigned char b : model_bytes) head.push_back(static_cast<char>(b));
    return head;
}

// Each copy is closed by a 0x01 byte, so neighbouring names stay separate words: two copies of
// "Duderu" give 14 bytes.
std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += std::string(text) + "\x01";
    return out;
}

TEST(ModelProfile, HeaderAndNameScanDecideTheModel) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string model;
        std::optional<int> version;
        bool early;
    };
    // 0x41 is a model byte the header check does not recognise, so these cases are decided by the
    // names that follow. The version is still read from offset 7, which is why they expect 2.
    std::string unknown_model = korg({0x41, 0x00, 0x02, 0x02});
    std::string far_names(MODEL_NAME_SCAN_BYTES, ' ');
    // The two window cases sit on either side of the scan limit. Eight header bytes, a filler
    // shortened by 8 + 6, and the six letters of "DUDERU" end exactly on the last scanned byte, so
    // the name counts. With the full filler the name starts eight bytes past the limit and is
    // missed. "seven bytes" has a model byte but stops before offset 7, so the model is known and
    // the version is not.
    const Case cases[] = {
        {"duderu header", korg({0x68, 0x00, 0x02, 0x02}) + "rest", "duderu", 2, false},
        {"nautilus header", korg({0xDD, 0x00, 0x02, 0x04}), "nautilus", 4, false},
        {"early duderu", korg({0x68, 0x00, 0x02, 0x00}), "duderu", 0, true},
        {"oasys", korg({0x70, 0x00, 0x00, 0x00}), "oasys", 0, false},
        {"other nautilus version", korg({0xDD, 0x00, 0x02, 0x07}), "nautilus", 7, false},
        {"names: tie goes to duderu", unknown_model + repeat("Duderu", 2) + repeat("NAUTILUS", 2), "duderu", 2, false},
        {"names: more nautilus", unknown_model + repeat("DUDERU", 1) + repeat("Nautilus", 3), "nautilus", 2, false},
        {"names: none", unknown_model + "nothing here", "unknown", 2, false},
        {"names: lower case not counted", unknown_model + repeat("duderu", 3), "unknown", 2, false},
        {"names: only the first 2 MB count", unknown_model + far_names + "DUDERU", "unknown", 2, false},
        {"names: inside the window", unknown_model + far_names.substr(8 + 6) + "DUDERU", "duderu", 2, false},
        {"just KORG", "KORG", "unknown", std::nullopt, false},
        {"no signature", "XORG" + repeat("DUDERU", 5), "unknown", std::nullopt, false},
        {"empty", "", "unknown", std::nullopt, false},
        {"seven bytes", korg({0x68, 0x00, 0x02}), "duderu", std::nullopt, false},
        {"oasys version 0 is no early duderu", korg({0x70, 0, 0, 0}), "oasys", 0, false},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case its own file, so no case can read bytes left by the one
        // before.
        auto path = dir / ("set" + std::to_string(n++) + ".PCG");
        write_file(path, c.bytes);
        EXPECT_EQ(detect_model_profile(path), c.model);
        EXPECT_EQ(pcg_format_version(path), c.version);
        EXPECT_EQ(is_early_duderu_pcg(path), c.early);
        EXPECT_EQ(detect_model_profile_in(ByteView(std::string_view(c.bytes))), c.model);  // the same from bytes
    }
}

TEST(ModelProfile, GeneratedSetsAreKnownByTheirHeader) {
    TempDir dir;
    testkit::PcgFixture duderu(testkit::PcgModel::Duderu);
    duderu.program_bank().count(2).names({"Grand Piano"});
    auto duderu_path = duderu.write(dir / "DUDERU.PCG");
    EXPECT_EQ(detect_model_profile(duderu_path), "duderu");
    EXPECT_EQ(pcg_format_version(duderu_path), 2);
    EXPECT_FALSE(is_early_duderu_pcg(duderu_path));

    testkit::PcgFixture early(testkit::PcgModel::Duderu);
    // Version 0 with this model is what makes a set "early"; the same version on the Nautilus
    // fixture further down must not.
    early.format_version(0).program_bank().count(2);
    auto early_path = early.write(dir / "EARLY.PCG");
    EXPECT_EQ(detect_model_profile(early_path), "duderu");
    EXPECT_TRUE(is_early_duderu_pcg(early_path));

    testkit::PcgFixture nautilus(testkit::PcgModel::Nautilus);
    nautilus.format_version(0).program_bank().count(2);
    auto nautilus_path = nautilus.write(dir / "NAUTILUS.PCG");
    EXPECT_EQ(detect_model_profile_in(testkit::read_file_bytes(nautilus_path)), "nautilus");
    EXPECT_FALSE(is_early_duderu_pcg(nautilus_path));  // version 0 of another model

    // An unknown model byte falls back to the names in the file.
    testkit::PcgFixture renamed(testkit::PcgModel::Nautilus);
    // Replaces the whole 16-byte header, so the builder's own model byte cannot decide the result.
    renamed.header(Bytes{'K', 'O', 'R', 'G', 0x41, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0});
    // Two names speak for Nautilus, in two spellings, against one for Duderu, so the majority
    // wins.
    renamed.program_bank().count(2).names({"Nautilus Pad", "NAUTILUS Keys", "Duderu Bell"});
    EXPECT_EQ(detect_model_profile(renamed.write(dir / "RENAMED.PCG")), "nautilus");
}

TEST(ModelProfile, UnreadablePathsAreUnknown) {
    TempDir dir;
    // One path does not exist and the other is a directory. Both must give the plain "unknown"
    // answers, without an exception.
    for (const auto& path : {dir / "missing.PCG", dir.path()}) {
        EXPECT_EQ(detect_model_profile(path), "unknown");
        EXPECT_EQ(pcg_format_version(path), std::nullopt);
        EXPECT_FALSE(is_early_duderu_pcg(path));
        EXPECT_EQ(model_profile_detail::detect_platform_by_names(path), "unknown");
    }
}

// A computer run out of open files says nothing of the set: it is thrown, never a set of unknown model.
TEST(ModelProfile, RunningOutOfOpenFilesIsNoUnknownModel) {
    TempDir dir;
    const auto path = dir / "Live.PCG";
    write_file(path, korg({0x68, 0x00, 0x02, 0x02}));
    // Proves the file is readable and recognised first, so that the failure below can only come
    // from the lack of open files.
    ASSERT_EQ(detect_model_profile(path), "duderu");
    bool out_of_files = false;
    try {
        // The room exists only inside the try block. Unwinding destroys it before the handler
        // runs, so the rest of the test works without the limit.
        testkit::OpenFileRoom room(0);
        (void)detect_model_profile(path);
    } catch (const EngineError& fault) {
        // The flag stays false both when nothing is thrown and when the fault is of another kind,
        // so the single check at the end covers both.
        out_of_files = is_out_of_open_files(fault);
    }
    EXPECT_TRUE(out_of_files);
}

TEST(ModelProfile, LabelsAndTargetKeys) {
    EXPECT_EQ(platform_label("duderu"), "Korg Duderu");
    EXPECT_EQ(platform_label("nautilus"), "Korg Nautilus");
    EXPECT_EQ(platform_label("oasys"), "Korg OASYS");
    // Labels need the exact lower-case key; "DUDERU" is already unknown here, while
    // target_platform below accepts mixed case.
    for (std::string_view other : {"unknown", "DUDERU", ""}) EXPECT_EQ(platform_label(other), "Unknown");

    // Nautilus is the default target. Surrounding spaces, case and a suffix after "duderu" are
    // tolerated, and a key for another model, such as "oasys", also ends at the default.
    EXPECT_EQ(target_platform(std::nullopt), "nautilus");
    EXPECT_EQ(target_platform(""), "nautilus");
    EXPECT_EQ(target_platform(" DuderuX "), "duderu");
    EXPECT_EQ(target_platform("duderu_exp"), "duderu");
    EXPECT_EQ(target_platform("oasys"), "nautilus");
    EXPECT_EQ(target_platform("nautilus"), "nautilus");
}

TEST(ModelProfile, BankLabelsFollowTheKeyboard) {
    struct Case {
        std::string_view kind;
        std::int64_t id;
        std::string_view platform;
        std::string_view label;
    };
    // Duderu Programs use ids 0 to 5, then 17 to 23 and 24 to 30. Nautilus runs 17 to 30 as G to T
    // and 31 to 50 as a to t, so id 24 is 'G' + 7 = "N" and id 40 is 'a' + 9 = "j". An id in a gap
    // or outside the table gives an empty label. The last rows show the fallbacks: a platform
    // other than exact "nautilus" reads the Duderu labels, and "Combinations" with id 30 is
    // answered from the Program table.
    const Case cases[] = {
        {"Program", 24, "duderu", "USER-AA"},  {"Program", 24, "nautilus", "N"},
        {"Program", 6, "duderu", ""},          {"Program", 16, "nautilus", ""},
        {"Program", 31, "nautilus", "a"},      {"Program", 40, "nautilus", "j"},
        {"Program", 50, "nautilus", "t"},      {"Program", 51, "nautilus", ""},
        {"Program", 31, "duderu", ""},         {"Program", 30, "duderu", "USER-GG"},
        {"Program", 0, "duderu", "INT-A"},     {"Program", 5, "duderu", "INT-F"},
        {"Program", 17, "duderu", "USER-A"},   {"Program", 23, "duderu", "USER-G"},
        {"Program", 17, "nautilus", "G"},      {"Program", 30, "nautilus", "T"},
        {"Program", 0, "nautilus", "A"},       {"Program", 5, "nautilus", "F"},
        {"Combination", 6, "duderu", "INT-G"}, {"Combination", 7, "duderu", "USER-A"},
        {"Combination", 13, "duderu", "USER-G"}, {"Combination", 7, "nautilus", "H"},
        {"Combination", 0, "nautilus", "A"},   {"Combination", 13, "nautilus", "N"},
        {"Combination", 14, "duderu", ""},     {"Combination", 14, "nautilus", ""},
        {"Program", -1, "duderu", ""},         {"Program", 17, "oasys", "USER-A"},
        {"Program", 17, "NAUTILUS", "USER-A"}, {"combination", 0, "duderu", "INT-A"},
        {"Combinations", 30, "duderu", "USER-GG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.id) + " " + std::string(c.platform));
        EXPECT_EQ(korg_bank_name(c.kind, c.id, c.platform), c.label);
    }
    // Table sizes: every labelled id of each table.
    auto count = [](std::string_view kind, std::string_view platform) {
        int n = 0;
        // The range reaches below zero and well past the last id, so a stray label outside the
        // table would raise the count. The Duderu Program total is 6 + 7 + 7 = 20, the Nautilus
        // one 6 + 14 + 20 = 40.
        for (int id = -5; id < 100; ++id) n += !korg_bank_name(kind, id, platform).empty();
        return n;
    };
    EXPECT_EQ(count("Program", "duderu"), 20);
    EXPECT_EQ(count("Combination", "duderu"), 14);
    EXPECT_EQ(count("Program", "nautilus"), 40);
    EXPECT_EQ(count("Combination", "nautilus"), 14);

    // Ids may also arrive as JSON: numeric text is converted, other text is a ValueError, and null
    // is a TypeError.
    EXPECT_EQ(korg_bank_name("Program", Json("17"), "oasys"), "USER-A");
    EXPECT_THROW(korg_bank_name("Program", Json("A"), "duderu"), ValueError);
    EXPECT_THROW(korg_bank_name("Program", Json(), "duderu"), TypeError);
}

// The refusal counts and names each sound once, with every place it is in, and ends in one full stop;
// a sound of the same name from another set is another sound.
TEST(ModelProfile, TheNautilusRefusalNamesEachSoundOnce) {
    struct Case {
        std::vector<NautilusSound> sounds;
        const char* listed;
    };
    // Sounds are grouped by name and set together, and the output is sorted by name: "Choir" comes
    // first in the input but "Bell" first in the text. At most three places are written per sound,
    // so five places become three "and 2 more"; at most six sounds are written, so eight become A
    // to F "and 2 more".
    const Case cases[] = {
        {{{"Glass & Steel", "LIVE", "Set List 000, slot 001"},
          {"Pad", "LIVE", "In banks only, Bank A 002"},
          {"Glass & Steel", "LIVE", "Set List 001, slot 004"}},
         "2 sound(s) come from a Nautilus set and cannot go into a set built for a Duderu: Glass & Steel (Set List 000, "
         "slot 001; Set List 001, slot 004), Pad (In banks only, Bank A 002). "},
        {{{"Pad", "LIVE", "Set List 000, slot 001"}, {"Pad", "SPRING", "Set List 000, slot 002"}},
         "2 sound(s) come from a Nautilus set and cannot go into a set built for a Duderu: Pad (Set List 000, slot 001), "
         "Pad (Set List 000, slot 002). "},
        // Sounds not placed yet, as a placement refuses them: named once, with how many slots.
        {{{"Choir", "", ""}, {"Bell", "", ""}, {"Choir", "", ""}},
         "2 sound(s) come from a Nautilus set and cannot go into a set built for a Duderu: Bell, Choir (in 2 slots). "},
        {{{"Strings", "LIVE", "Set List 000, slot 000"}, {"Strings", "LIVE", "Set List 000, slot 001"},
          {"Strings", "LIVE", "Set List 000, slot 002"}, {"Strings", "LIVE", "Set List 000, slot 003"},
          {"Strings", "LIVE", "Set List 000, slot 004"}},
         "1 sound(s) come from a Nautilus set and cannot go into a set built for a Duderu: Strings (Set List 000, slot "
         "000; Set List 000, slot 001; Set List 000, slot 002 and 2 more). "},
        {{{"G", "", ""}, {"A", "", ""}, {"B", "", ""}, {"C", "", ""}, {"D", "", ""}, {"E", "", ""}, {"F", "", ""},
          {"H", "", ""}},
         ": A, B, C, D, E, F and 2 more. "},
    };
    for (const Case& c : cases) {
        const std::string text = nautilus_for_duderu_refusal(c.sounds, "");
        EXPECT_NE(text.find(c.listed), std::string::npos) << text;
        // A shortened list must not leave a double full stop, nor an ellipsis character, which the
        // next check looks for.
        EXPECT_EQ(text.find(".."), std::string::npos) << text;
        EXPECT_EQ(text.find("\u2026"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace quorvex
