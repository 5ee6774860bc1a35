/*
 * Checks the sample editing code by building small sets in temporary folders and comparing bytes,
 * labels and messages with exact expected values. Recipe operations given as JSON pass through
 * edits_of into a SampleEdits, which is combined with the SetSamples inventory from scan_set. From
 * that pair come the memory figures, the change rows and the replaced file contents, which
 * write_changed puts into a folder of their own. Replacement audio travels separately: keep stores
 * it under its digest, and changed_files fetches it again by the digest in the edit. Later tests
 * reuse the JSON wrapper op_with and the two-multisample set built by edited_set.
 */
#include "core/samples/sample_editing.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/samples/ksf_output.hpp"
#include "core/tidy/set_tidying.hpp"
#include "parsers/ksf_input.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex::sample_editing {
namespace {

namespace fs = std::filesystem;
using testkit::be32;
using testkit::fixed_text;
using testkit::korg_chunk;
using testkit::KmpFixture;

// Written in lower case, while the userbank test passes an upper-case copy to show that matching a
// bank ignores case.
constexpr std::string_view UUID = "0123abcd-0000-4000-8000-00000000abcd";

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Turns the outcome of a call into a string, so one comparison checks both that it threw and what
// it said. Comparing for inequality with "no fault" shows only that something was thrown. An
// exception not derived from std::exception is not caught here.
template <typename Call>
std::string message_of(Call call) {
    try {
        call();
    } catch (const std::exception& fault) {
        return fault.what();
    }
    return "no fault";
}

// The table fixes the rounding as well as the units. Ties are decided on the binary value of the
// double: 1150 is 1.15, held slightly below that, and gives 1.1, while 1250 is exactly 1.25 and
// goes to the even digit, 1.2. The unit is picked before rounding, so 999950 stays "1000.0 KB".
// Below 1000 the fraction is cut off, negative counts read as zero, and GB is the largest unit
// however big the count.
TEST(SampleSizes, DisplaySizeCountsInThousands) {
    const std::pair<double, const char*> cases[] = {
        {0, "0 bytes"},          {-5, "0 bytes"},          {1, "1 bytes"},          {999, "999 bytes"},
        {999.99, "999 bytes"},   {1000, "1.0 KB"},         {1049, "1.0 KB"},        {1050, "1.1 KB"},
        {1150, "1.1 KB"},        {1250, "1.2 KB"},         {1350, "1.4 KB"},        {999949, "999.9 KB"},
        {999950, "1000.0 KB"},   {999999, "1000.0 KB"},    {1000000, "1.0 MB"},     {1.7e9, "1.7 GB"},
        {1234567890123.0, "1234.6 GB"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(display_size(count), text) << count;
    // The label constant is kept apart from the limit it describes, so this fails if one of them
    // is changed without the other.
    EXPECT_EQ(display_size(static_cast<double>(MAX_WAV_BYTES)), wav_input::MAX_WAV_LABEL);
}

TEST(SampleSizes, PercentRoundsToOneDecimal) {
    EXPECT_EQ(percent(850'000'000, 1'700'000'000), 50.0);
    EXPECT_EQ(percent(12'345'678, 900'000'000), 1.4);
    // A total of zero gives 0.0 instead of the infinity or NaN that the plain division would
    // produce.
    EXPECT_EQ(percent(5, 0), 0.0);
    EXPECT_EQ(percent(0, 0), 0.0);
}

// The sample number goes into the header but must not change the length. placeholder_size() takes
// no number, and memory() adds that one figure for a deleted multisample, so a length that varied
// would make the totals wrong.
TEST(SampleSizes, PlaceholderIsSilentAndAlwaysTheSameLength) {
    for (std::int64_t number : {0, 7, 65535}) {
        const Bytes data = placeholder_ksf(number);
        EXPECT_EQ(static_cast<std::int64_t>(data.size()), placeholder_size());
        const KsfHeader header = parse_ksf_header(data, data.size());
        EXPECT_EQ(header.sample_number, static_cast<std::uint32_t>(number));
        EXPECT_EQ(header.rate, 48000U);
    }
}

TEST(SampleMemory, EmptyInventoryFitsEveryModel) {
    testkit::TempDir dir;
    // Scanning a folder with nothing in it yields an empty inventory and does not throw.
    const SetSamples none = scan_set(dir.path());
    const Json block = memory(none, SampleEdits{}, "duderu", "duderu2");
    EXPECT_EQ(block["bytes"], 0);
    EXPECT_EQ(block["freedLabel"], "0 bytes");
    std::vector<std::string> keys;
    for (const Json& row : block["models"]) {
        keys.push_back(row["key"]);
        EXPECT_EQ(row["percent"], 0.0);
        EXPECT_TRUE(row["fits"].get<bool>());
        // The flag marks the row whose key equals the fourth argument of memory(), not the model
        // given as the third.
        EXPECT_EQ(row["buildingFor"].get<bool>(), row["key"] == "duderu2");
    }
    // The rows come in a fixed order, and "duderu" brings in its whole family of five. "nautilus"
    // has a single row, and leaving out the fourth argument is allowed.
    EXPECT_EQ(keys, (std::vector<std::string>{"duderu", "duderu_exp", "duderux", "duderu2", "duderu3"}));
    EXPECT_EQ(memory(none, SampleEdits{}, "nautilus")["models"].size(), 1U);
}

// ---------------------------------------------------------------------------------------------

std::string placeholder_expected(bool long_name, std::uint32_t index, std::string_view ksf_field) {
    // Assembles the expected file by hand, chunk by chunk, so it does not lean on the code under
    // test. The explicit length of 2 matters because the literal holds a NUL byte, at which a
    // plain C string conversion would stop.
    std::string out = korg_chunk("MSP1", fixed_text("(deleted)", 16) + std::string("\x01\x00", 2));
    out += korg_chunk("MNO1", be32(index));
    if (long_name) out += korg_chunk("NAME", fixed_text("(deleted)", 24));
    // The caller must pass ksf_field already padded or cut to 12 bytes, because it is appended as
    // it is. With the 6 bytes before it the chunk body comes to 18.
    out += korg_chunk("RLP1", std::string("\x3C\x7F\x00\x00\x40\x00", 6) + std::string(ksf_field));
    // This chunk goes with NAME: a placeholder has both or neither, and it sits between RLP1 and
    // RLP2.
    if (long_name) out += korg_chunk("RLP3", std::string(6, '\0'));
    out += korg_chunk("RLP2", std::string(4, '\0'));
    return out;
}

TEST(SampleKmpFiles, PlaceholderKmpByteForByte) {
    KmpFixture with_name = testkit::kmp_for_samples({"A.KSF"}, 3, "Strings");
    KmpFixture without_name = with_name;
    without_name.name = std::nullopt;
    // Here there is no NAME chunk, but the short name spells the same four letters. The expected
    // result is the long form, so those letters in the short name are enough to choose it.
    KmpFixture name_in_short = without_name;
    name_in_short.short_name = "NAME";
    struct Case {
        KmpFixture old;
        std::string ksf;
        bool long_name;
        std::string field;
    };
    // The last column is the 12-byte file name field. "AB.KSF" is filled with six NULs, an
    // 18-character name is cut after 12, and the three UTF-8 bytes of a dash become a single "?",
    // leaving five characters and seven NULs.
    const Case cases[] = {
        {with_name, "MS005000.KSF", true, "MS005000.KSF"},
        {without_name, "MS005000.KSF", false, "MS005000.KSF"},
        {name_in_short, "AB.KSF", true, std::string("AB.KSF\0\0\0\0\0\0", 12)},
        {without_name, "LONGER_THAN_12.KSF", false, "LONGER_THAN_"},
        {without_name, "\xE2\x80\x93.KSF", false, std::string("?.KSF\0\0\0\0\0\0\0", 12)},
    };
    for (const Case& c : cases) {
        const Bytes made = placeholder_kmp(bytes_of(testkit::kmp_bytes(c.old)), 5, c.ksf);
        EXPECT_EQ(text_of(made), placeholder_expected(c.long_name, 5, c.field)) << c.ksf;
        // Each chunk has 8 bytes of tag and length before its body. The short form is 26 + 12 + 26
        // + 12 = 76, and the long form adds 32 for NAME and 14 for RLP3, giving 122.
        EXPECT_EQ(made.size(), c.long_name ? 122U : 76U);
    }
}

TEST(SampleKmpFiles, RenameKmpRewritesOnlyTheNames) {
    KmpFixture six = testkit::kmp_for_samples({"A.KSF"}, 3, "Strings");
    six.extra_chunks = korg_chunk("ODD1", "abc");  // odd: its pad byte must stay
    KmpFixture four = six;
    four.name = std::nullopt;
    const std::string six_bytes = testkit::kmp_bytes(six);
    const Bytes renamed = rename_kmp(bytes_of(six_bytes), "Twenty Characters Xy");
    ASSERT_EQ(renamed.size(), six_bytes.size());
    std::string expected = six_bytes;
    // Byte 8 is where the MSP1 body starts, after tag and length. A name too long for the 16-byte
    // field keeps its first 14 characters and its last 2, so endings that tell two multisamples
    // apart survive the cut.
    expected.replace(8, 16, "Twenty Charact" "Xy");
    // The search takes the first match, so it relies on the fixture's short name not containing
    // "NAME". The 24-byte field holds the 20-character name in full.
    const std::size_t name_at = six_bytes.find("NAME") + 8;
    expected.replace(name_at, 24, fixed_text("Twenty Characters Xy", 24));
    EXPECT_EQ(text_of(renamed), expected);

    const std::string four_bytes = testkit::kmp_bytes(four);
    std::string four_expected = four_bytes;
    // Without a NAME chunk just the short name changes. The dash becomes one underscore and the
    // trailing blanks are dropped before the field is filled again, so the file keeps its length.
    four_expected.replace(8, 16, fixed_text("Pad_", 16));
    EXPECT_EQ(text_of(rename_kmp(bytes_of(four_bytes), "Pad\xE2\x80\x93  ")), four_expected);

    const std::string no_msp = korg_chunk("MNO1", be32(1));
    // Three ways to be unreadable: a tag with no length, a file that does not begin with MSP1, and
    // a file cut at byte 20, inside the name field that runs from 8 to 24. They share one message.
    for (const std::string& broken : {std::string("MSP1"), no_msp, six_bytes.substr(0, 20)})
        EXPECT_EQ(message_of([&] { rename_kmp(bytes_of(broken), "X"); }), KMP_UNREADABLE_MESSAGE);
}

TEST(SampleKmpFiles, UserbankLabelsKeepEveryOtherByte) {
    const std::string other = "ffffffff-0000-4000-8000-000000000000";
    // The script mixes two banks that both use number 5, a single-sample declaration with that
    // number as well, and a last line appended without a line ending. Each of these must come
    // through unless it is the one being relabelled.
    const std::string script = testkit::ksc_text({"#KORG Script Version 1.0",
                                                  testkit::userbank_declaration(UUID, 5, "Old Pad"),
                                                  testkit::userbank_declaration(other, 5, "Other"),
                                                  testkit::userbank_sample_declaration(UUID, 5, "Drum"),
                                                  testkit::userbank_declaration(UUID, 6, "Keep")}) +
                               testkit::userbank_declaration(UUID, 7, "Last");
    const std::string pad24 = fixed_text("New", 24);
    std::string mine = script;
    // Replaces the first match only. If the text is not found, replace() gets npos as its position
    // and throws std::out_of_range, so a wrong expectation stops the test instead of passing
    // unnoticed.
    auto relabel = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    mine = relabel(mine, ".MS005.0.0.Old Pad\r\n", ".MS005.0.0." + pad24 + "\r\n");
    mine = relabel(mine, ".MS007.0.0.Last", ".MS007.0.0." + fixed_text("(deleted)", 24));
    // Number 6 has no label here, so its line has to stay as it was.
    const std::map<std::int64_t, std::string> labels{{5, "New"}, {7, "(deleted)"}};
    std::string upper(UUID);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(userbank_labels(script, upper, labels), mine);
    std::string any = relabel(mine, ".MS005.0.0.Other", ".MS005.0.0." + pad24);
    // With no UUID to match, number 5 is relabelled in both banks, while the single-sample line
    // "Drum" still keeps its text.
    EXPECT_EQ(userbank_labels(script, std::nullopt, labels), any);
    // Labels longer than the 24-character field are cut, here from 30 to 24, so the line ending
    // follows directly after the 24th character.
    const std::string long_label(30, 'x');
    EXPECT_NE(userbank_labels(script, std::nullopt, std::map<std::int64_t, std::string>{{6, long_label}}).find(".MS006.0.0." + std::string(24, 'x') + "\r\n"),
              std::string::npos);
    EXPECT_EQ(userbank_labels("not a script", std::string(UUID), {}), "not a script");
}

// ---------------------------------------------------------------------------------------------

Json op_with(Json samples) { return Json{{"type", "x"}, {"resolved", {{"samples", std::move(samples)}}}}; }

TEST(SampleEditsOfRecipe, LatestChangeWinsAndFirstDigestStays) {
    // The operations overlap on purpose-made keys: A.KMP is renamed twice and then deleted, x.KSF
    // is replaced before its multisample is deleted, and C.KSF is replaced and then deleted
    // itself. The moveObject entry has an empty samples object and must add nothing.
    const Json ops = Json::array({
        op_with({{"renames", {{{"kmp", "S/A.KMP"}, {"name", "One"}, {"fileSha", "d1"}}}}}),
        op_with({{"renames", {{{"kmp", "S/A.KMP"}, {"name", "Two"}, {"fileSha", "d2"}}}}}),
        op_with({{"replaces", {{{"sample", "S/B/x.KSF"}, {"fileSha", ""}, {"stored", "h"}}}}}),
        op_with({{"replaces", {{{"sample", "S/B/y.KSF"}, {"fileSha", "dy"}}}}}),
        op_with({{"deleteMultisamples",
                  {{{"kmp", "S/B.KMP"}, {"fileSha", "db"}, {"samples", {"S/B/x.KSF", "S/B/z.KSF"}},
                    {"placeholder", "S/B/x.KSF"}, {"index", 0}}}}}),
        op_with({{"replaces", {{{"sample", "S/C.KSF"}, {"fileSha", "dc"}}}}}),
        op_with({{"deleteSamples", {{{"sample", "S/C.KSF"}, {"fileSha", "dc2"}}}}}),
        Json{{"type", "moveObject"}, {"resolved", {{"samples", Json::object()}}}},
        op_with({{"deleteMultisamples", {{{"kmp", "S/A.KMP"}, {"fileSha", "dz"}, {"index", nullptr}}}}}),
    });
    const SampleEdits edits = edits_of(ops);
    // Deleting a multisample drops an earlier rename of it, so a file never appears as both
    // renamed and deleted.
    EXPECT_FALSE(edits.renamed.contains("S/A.KMP"));
    EXPECT_TRUE(edits.deleted_ms.contains("S/A.KMP"));
    // The first digest stays, d1 over the later d2 and dz. changed_files holds the file on disk
    // against this value, and the disk file does not change while edits pile up in the recipe.
    EXPECT_EQ(*edits.digests.find("S/A.KMP"), "d1");
    EXPECT_FALSE(edits.replaced.contains("S/B/x.KSF"));  // its multisample was deleted
    EXPECT_TRUE(edits.replaced.contains("S/B/y.KSF"));
    EXPECT_FALSE(edits.digests.contains("S/B/x.KSF"));  // an empty digest records nothing
    EXPECT_FALSE(edits.replaced.contains("S/C.KSF"));
    EXPECT_EQ(*edits.digests.find("S/C.KSF"), "dc");
    // Zero is a real multisample number and must be kept. The deletion of A.KMP has a null index,
    // so it adds no number.
    EXPECT_EQ(edits.deleted_numbers(), (std::set<std::int64_t>{0}));
    // Retired samples are those of a deleted multisample apart from the one picked as its
    // placeholder: of x and z, just z. The replaced y.KSF is not in the deleted list and so is
    // untouched.
    EXPECT_EQ(edits.retired_samples(), (std::set<std::string>{"S/B/z.KSF"}));
    // Placeholders come from two sources: x.KSF stands in for a deleted multisample, and C.KSF was
    // deleted on its own.
    EXPECT_EQ(edits.placeholders(), (std::set<std::string>{"S/B/x.KSF", "S/C.KSF"}));
    EXPECT_FALSE(edits.empty());

    // A null recipe, an empty list and an operation whose resolved part is null all mean "no
    // edits" and are not errors.
    for (const Json& nothing : {Json(), Json::array(), Json::array({Json{{"resolved", nullptr}}})}) {
        const SampleEdits none = edits_of(nothing);
        EXPECT_TRUE(none.empty());
        EXPECT_TRUE(none.placeholders().empty());
    }
    // A required key that is missing is an error, and its message is the bare key name in single
    // quotes.
    EXPECT_EQ(message_of([] { edits_of(Json::array({op_with({{"renames", {{{"kmp", "k"}}}}})})); }), "'name'");
    // An operation with an empty samples object does not count as a sample operation, so its mere
    // presence is not enough.
    EXPECT_FALSE(has_sample_ops(Json{{"ops", Json::array({op_with(Json::object())})}}));
    EXPECT_TRUE(has_sample_ops(Json{{"ops", ops}}));
    EXPECT_FALSE(has_sample_ops(Json()));
}

TEST(SampleEditsOfRecipe, OwnFieldsNeedAUuid) {
    // A missing, empty or malformed UUID is treated alike: just the two sampling fields remain,
    // and known is false so callers can tell that the bank's own fields are absent. A valid UUID
    // brings the set to four.
    for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>(""),
                                                    std::optional<std::string>("not a uuid")}) {
        auto [fields, known] = own_fields(none);
        EXPECT_EQ(fields, (std::set<Field>{SAMPLING_MONO, SAMPLING_STEREO}));
        EXPECT_FALSE(known);
    }
    auto [fields, known] = own_fields(std::string(UUID));
    EXPECT_EQ(fields.size(), 4U);
    EXPECT_TRUE(known);
}

// ---------------------------------------------------------------------------------------------

TEST(SampleStore, KeepsByDigestAndReadsBackOnlyWholeFiles) {
    testkit::TempDir dir;
    // Neither level of this path exists yet, so keep() has to create both.
    const fs::path store = dir / "store" / "edit_my_set_samples";
    const Bytes data = bytes_of("KSF bytes");
    const std::string digest = keep(store, data);
    EXPECT_EQ(digest, sha256_hex(ByteView(data)));
    // lstat looks at the entry itself and does not follow a link. The folder must be open to its
    // owner alone.
    struct stat info {};
    ASSERT_EQ(::lstat(store.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    // Storing the same bytes twice gives the same digest and leaves one file, because the content
    // decides the name.
    EXPECT_EQ(keep(store, data), digest);
    EXPECT_EQ(std::distance(fs::directory_iterator(store), fs::directory_iterator()), 1);

    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(read_kept(store, upper), data);
    // Reading hashes the content again, so a file that no longer matches its name counts as
    // missing. Keeping the bytes once more must therefore rewrite the damaged file and not stop
    // because the name already exists.
    testkit::write_file(store_path(store, digest), "damaged");
    EXPECT_EQ(read_kept(store, digest), std::nullopt);
    keep(store, data);
    EXPECT_EQ(read_kept(store, digest), data);
    // Empty, 63 characters, 65 characters and a non-hexadecimal letter: a malformed digest gives
    // no value and does not throw, just like a store folder that does not exist.
    for (const std::string& bad : {std::string(), digest.substr(1), digest + "0", "g" + digest.substr(1)})
        EXPECT_EQ(read_kept(store, bad), std::nullopt);
    EXPECT_EQ(read_kept(dir / "nowhere", digest), std::nullopt);

    const std::string staged_digest(64, 'a');
    // The reader answers from the staged map as well as the store, and ignores case in both.
    // Staged bytes are returned under the key they were given, without hashing: 64 times "a" is
    // not the digest of "staged".
    StoreReader reader = make_store_reader(store, StagedMap{{staged_digest, bytes_of("staged")}});
    EXPECT_EQ(reader(std::string(64, 'A')), bytes_of("staged"));
    EXPECT_EQ(reader(digest), data);
    EXPECT_EQ(reader(""), std::nullopt);

    // A store path that is itself a symbolic link is refused, even though it leads to a real store
    // folder.
    const fs::path link = dir / "linked";
    fs::create_directory_symlink(store, link);
    EXPECT_NE(message_of([&] { keep(link, bytes_of("other")); }), "no fault");
}

TEST(SampleStore, BuildReplacementNamesTheSample) {
    testkit::TempDir dir;
    testkit::WavFixture wav;
    wav.data = testkit::pcm16_le(std::vector<std::int16_t>(1000, 100));
    // The extension is removed and a character outside ASCII becomes "_". The third name is cut at
    // 24 characters, the last of which is a blank that is then dropped, leaving 23 letters. A name
    // with nothing but blanks falls back to "New sample".
    const std::pair<std::string, std::string> names[] = {
        {"Grand Piano C4.wav", "Grand Piano C4"},
        {"Pad \xE2\x80\x93 Soft.wav", "Pad _ Soft"},
        {"abcdefghijklmnopqrstuvw xyz1234.wav", "abcdefghijklmnopqrstuvw"},
        {"   .wav", "New sample"},
    };
    for (const auto& [file, name] : names) {
        testkit::write_file(dir / file, testkit::wav_bytes(wav));
        const Replacement made = build_replacement(dir / file, 12, true);
        EXPECT_EQ(made.name, name);
        const KsfHeader header = parse_ksf_header(made.data, made.data.size());
        EXPECT_EQ(header.sample_number, 12U);
        // The header inside the data has to carry the same name as the returned struct, or the
        // file and the recipe would show different names.
        EXPECT_EQ(header.name, name);
    }
}

// ---------------------------------------------------------------------------------------------

struct EditedSet {
    // The set and the store both lie beneath this folder, so their paths are useful only while the
    // whole struct is alive.
    testkit::TempDir dir;
    testkit::SetFolder set;
    fs::path store;
};

// Builds a set with Pad as number 5 with two samples and Lead as number 6 with one, both declared
// in the user bank script under UUID. The numbers in the KMP files and in the script have to
// agree, since tests look for the new labels by number.
std::unique_ptr<EditedSet> edited_set() {
    auto out = std::make_unique<EditedSet>();
    testkit::SetFolderFixture fixture;
    fixture.name = "SET";
    fixture.pcg_bytes = "PCG";
    testkit::MultisampleFixture pad;
    pad.kmp_name = "Pad.KMP";
    pad.samples = {{"PAD_A.KSF", testkit::plain_ksf(100, "PadA")}, {"PAD_B.KSF", testkit::plain_ksf(100, "PadB")}};
    pad.kmp = testkit::kmp_for_samples({"PAD_A.KSF", "PAD_B.KSF"}, 5, "Pad");
    pad.kmp_given = true;
    testkit::MultisampleFixture lead;
    lead.kmp_name = "Lead.KMP";
    lead.samples = {{"LEAD.KSF", testkit::plain_ksf(100, "Lead")}};
    lead.kmp = testkit::kmp_for_samples({"LEAD.KSF"}, 6, "Lead");
    lead.kmp_given = true;
    fixture.multisamples = {pad, lead};
    fixture.userbank_ksc_lines = std::vector<std::string>{"#KORG Script Version 1.0",
                                                          testkit::userbank_declaration(UUID, 5, "Pad"),
                                                          testkit::userbank_declaration(UUID, 6, "Lead")};
    out->set = testkit::build_set_folder(out->dir.path(), fixture);
    // Just a path at this point; the folder appears when a test first calls keep().
    out->store = out->dir / "store";
    return out;
}

// Gives the form used for keys in the inventory: relative to the set's root, with forward slashes
// on every platform.
std::string key_of(const EditedSet& e, const fs::path& file) { return fs::relative(file, e.set.root).generic_string(); }

TEST(SampleFilesOut, ChangedFilesInTheirOrderAndDriftRefused) {
    auto e = edited_set();
    const SetSamples samples = scan_set(e->set.root, std::string(UUID));
    const std::string pad = "SET/Pad.KMP";
    const std::string lead = "SET/Lead.KMP";
    ASSERT_TRUE(samples.kmp_paths.contains(pad));
    ASSERT_TRUE(samples.userbank.has_value());
    const std::string lead_sample = "SET/Lead/LEAD.KSF";
    // The digest returned by keep() is the link between recipe and store: the operation carries it
    // as "stored", and changed_files reads the bytes back with it.
    const std::string replacement_digest = keep(e->store, bytes_of("new audio"));
    const Json ops = Json::array({
        op_with({{"replaces", {{{"sample", lead_sample}, {"stored", replacement_digest},
                                {"fileSha", samples.digest(lead_sample)}}}}}),
        op_with({{"renames", {{{"kmp", lead}, {"name", "Bright Lead"}, {"fileSha", samples.digest(lead)}}}}}),
        op_with({{"deleteMultisamples",
                  {{{"kmp", pad}, {"fileSha", samples.digest(pad)}, {"index", 5}, {"sno", 9},
                    {"samples", {"SET/Pad/PAD_A.KSF", "SET/Pad/PAD_B.KSF"}}, {"placeholder", "SET/Pad/PAD_A.KSF"}}}}}),
    });
    const SampleEdits edits = edits_of(ops);
    const ChangedFiles files = changed_files(samples, edits, e->store);
    std::vector<std::string> keys;
    for (const auto& [key, bytes] : files) keys.push_back(key);
    // The order does not follow the operations, which were replace, rename, delete. Deleted
    // multisamples come first, each KMP before its placeholder sample, then renames, then replaced
    // samples, and the user bank script last. PAD_B.KSF produces no file.
    EXPECT_EQ(keys, (std::vector<std::string>{pad, "SET/Pad/PAD_A.KSF", lead, lead_sample,
                                              key_of(*e, e->set.userbank_ksc)}));
    EXPECT_EQ(files.find(pad)->size(), 122U);
    // The number in the placeholder is the operation's "sno", 9, and not the multisample number 5.
    EXPECT_EQ(*files.find("SET/Pad/PAD_A.KSF"), placeholder_ksf(9));
    EXPECT_EQ(*files.find(lead_sample), bytes_of("new audio"));
    const std::string script = text_of(*files.find(key_of(*e, e->set.userbank_ksc)));
    EXPECT_NE(script.find(".MS005.0.0." + fixed_text("(deleted)", 24) + "\r\n"), std::string::npos);
    EXPECT_NE(script.find(".MS006.0.0." + fixed_text("Bright Lead", 24) + "\r\n"), std::string::npos);

    // With the inventory at hand, the old name "Lead" and number 006 are filled in for the rename.
    // The empty quotes in the other lines arise because those operations carry no name, old or
    // new.
    const Json rows = change_rows(&samples, edits);
    EXPECT_EQ(change_lines(rows), (std::vector<std::string>{
                                      "Multisample 005 '': deleted (its number stays taken)",
                                      "Multisample 006: renamed 'Lead' \u2192 'Bright Lead'",
                                      "Sample LEAD.KSF '': replaced by ''",
                                  }));

    // A file the edits were made against changed on disk: refused before anything is built.
    testkit::write_file(e->set.root / lead_sample, "changed");
    EXPECT_EQ(message_of([&] { changed_files(samples, edits, e->store); }), DRIFT_REASON);
    // A file that has vanished is reported in the same way as one whose content changed.
    fs::remove(e->set.root / lead_sample);
    EXPECT_EQ(message_of([&] { changed_files(samples, edits, e->store); }), DRIFT_REASON);

    // Nothing of the set was written.
    EXPECT_EQ(testkit::read_file(e->set.root / pad), testkit::kmp_bytes(testkit::kmp_for_samples(
                                                         {"PAD_A.KSF", "PAD_B.KSF"}, 5, "Pad")));
}

TEST(SampleFilesOut, MissingReplacementIsNamed) {
    auto e = edited_set();
    const SetSamples samples = scan_set(e->set.root, std::string(UUID));
    // This operation has no fileSha, so there is no digest to compare and the call gets as far as
    // the store, where the 64 times "b" was never kept. The message shows the file name without
    // its folders.
    const SampleEdits edits = edits_of(Json::array({op_with(
        {{"replaces", {{{"sample", "SET/Lead/LEAD.KSF"}, {"stored", std::string(64, 'b')}}}}})}));
    EXPECT_EQ(message_of([&] { changed_files(samples, edits, e->store); }),
              "The new sample for 'LEAD.KSF' is no longer on this computer. Take back that change and replace the "
              "sample again.");
}

TEST(SampleFilesOut, ChangeLinesOfEachRow) {
    // Fills the edits directly, without a recipe, and out of order: Str is entered before Big, yet
    // Big is listed first because each group is sorted by key. Without an inventory the rename has
    // neither number nor old name, so its line falls back to the file name.
    SampleEdits edits;
    edits.deleted_ms["SMPL/Str.KMP"] = Json{{"name", "Strings   "}, {"index", 7}};
    edits.deleted_ms["SMPL/Big.KMP"] = Json{{"name", "Big"}, {"index", 1234}};
    edits.renamed["SMPL/Pad.KMP"] = "Warm Pad";
    edits.replaced["SMPL/Kick.KSF"] = Json{{"was", "Kick"}, {"source", "Snare.wav"}};
    edits.replaced["Hat.KSF"] = Json{{"was", "Hat"}, {"name", "Hat2"}};
    edits.deleted_samples["SMPL/Tom.KSF"] = Json{{"name", "Tom"}};
    const Json rows = change_rows(nullptr, edits);
    // Rows keep the name with its trailing blanks; these are trimmed later, in change_lines.
    EXPECT_EQ(rows[1]["before"], "Strings   ");
    // A multisample row with an unknown number has the key with a null value, whereas a sample row
    // does not have the key at all.
    EXPECT_TRUE(rows[2]["number"].is_null());
    EXPECT_FALSE(rows[3].contains("number"));
    // Numbers are padded to three digits and longer ones are left whole: 7 becomes 007 and 1234
    // stays. A replacement is shown by its "name", or by its "source" where there is no name.
    EXPECT_EQ(change_lines(rows), (std::vector<std::string>{
                                      "Multisample 1234 'Big': deleted (its number stays taken)",
                                      "Multisample 007 'Strings': deleted (its number stays taken)",
                                      "Multisample Pad.KMP: renamed '' \u2192 'Warm Pad'",
                                      "Sample Tom.KSF 'Tom': deleted (its number stays taken)",
                                      "Sample Hat.KSF 'Hat': replaced by 'Hat2'",
                                      "Sample Kick.KSF 'Kick': replaced by 'Snare.wav'",
                                  }));
    EXPECT_TRUE(change_lines(change_rows(nullptr, SampleEdits{})).empty());
}

// Folders are listed too, so even an empty one left behind shows up. Sorting is needed because
// directory iteration has no fixed order.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SampleFilesOut, WriteChangedIsAllOrNothing) {
    testkit::TempDir dir;
    const fs::path copy = dir / "SET_EDITED";
    fs::create_directories(copy);
    testkit::write_file(copy / "SET.PCG", "pcg");
    const Dir held = quorvex::testkit::open_recorded_folder(copy);

    ChangedFiles good;
    // This entry is added first and the next key has doubled slashes. The written paths still come
    // back sorted, A.KMP before b.KSF, and with the extra slashes removed.
    good["SET/b.KSF"] = bytes_of("b");
    good["//SET//A.KMP"] = bytes_of("a");
    const WrittenFiles written = write_changed(held, good);
    EXPECT_EQ(written.folder_name, "Changed sample files");
    EXPECT_EQ(written.paths, (std::vector<std::string>{(copy / "Changed sample files/SET/A.KMP").string(),
                                                       (copy / "Changed sample files/SET/b.KSF").string()}));
    EXPECT_EQ(testkit::read_file(copy / "Changed sample files/SET/b.KSF"), "b");
    // A second write gets a new folder with a counter, so the files of the first one are not
    // overwritten.
    EXPECT_EQ(write_changed(held, good).folder_name, "Changed sample files_2");

    const std::vector<std::string> before = listing(copy);
    ChangedFiles clash;  // the second name leads to the file the first one wrote
    clash["SET/x.KSF"] = bytes_of("1");
    clash["SET//x.KSF"] = bytes_of("2");
    EXPECT_NE(message_of([&] { write_changed(held, clash); }), "no fault");
    // After the failure the listing equals the earlier one, so not even an empty output folder may
    // remain.
    EXPECT_EQ(listing(copy), before);

    // Refused names are the empty one, one of slashes alone, ".." or "." as a path part, a colon
    // and a backslash. A good file goes in ahead of each, so the test also shows that a bad name
    // keeps the good one from being left on disk.
    for (const std::string& bad : {std::string(), std::string("/"), std::string("SET/../x"), std::string("a/./b"),
                                   std::string("C:x"), std::string("a\\b")}) {
        ChangedFiles files;
        files["SET/fine.KSF"] = bytes_of("1");
        files[bad] = bytes_of("2");
        EXPECT_EQ(message_of([&] { write_changed(held, files); }),
                  "A sample file of this set has a name we cannot write: " + bad);
    }
    EXPECT_EQ(listing(copy), before);
}

TEST(SampleFilesOut, ReadmeLines) {
    // An empty script name makes the third step speak of "the .KSC" in general. The count chooses
    // the wording, "1 file" but "0 files", and an optional third argument replaces the folder
    // name.
    const auto lines = readme_lines("", 1);
    EXPECT_EQ(lines[1],
              "   2. Copy your set's own folder. Into that copy, copy everything inside the folder \"Changed sample "
              "files\" (1 file), keeping its folders, and let it replace the files it asks about. Your set's own "
              "folder stays as it is.");
    EXPECT_EQ(lines[2], "   3. Load the .KSC from that copy.");
    EXPECT_NE(readme_lines("SET.KSC", 0, "X")[1].find("\"X\" (0 files)"), std::string::npos);
    EXPECT_EQ(readme_lines("SET.KSC", 2)[2], "   3. Load SET.KSC from that copy.");
}

// ---------------------------------------------------------------------------------------------

TEST(SampleInventory, ScansTheSetAndAnswersItsLookups) {
    auto e = edited_set();
    // The junk KMP cannot be read, so no multisample claims the sample in its folder. That sample
    // must still be found, and its lower-case extension must not hide it.
    testkit::write_file(e->set.root / "SET" / "Broken.KMP", "junk");
    testkit::write_file(e->set.root / "SET" / "Broken" / "LOOSE.ksf", testkit::ksf_bytes(testkit::plain_ksf(10)));
    const SetSamples samples = scan_set(e->set.root);
    // No UUID was passed to this scan, so the value had to be found in the set itself.
    EXPECT_EQ(samples.uuid, std::string(UUID));
    ASSERT_EQ(samples.kmps.size(), 2U);
    EXPECT_EQ(samples.kmps[0].first, "SET/Pad.KMP");  // number 5 before 6
    EXPECT_EQ(samples.unread_kmps, (std::vector<std::string>{"SET/Broken.KMP"}));
    EXPECT_EQ(samples.zone_samples("SET/Pad.KMP"),
              (std::vector<std::string>{"SET/Pad/PAD_A.KSF", "SET/Pad/PAD_B.KSF"}));
    EXPECT_EQ(samples.owner_of("SET/Pad/PAD_B.KSF"), std::string("SET/Pad.KMP"));
    EXPECT_TRUE(samples.in_unread_folder("SET/Broken/LOOSE.ksf"));
    // Comparing addresses shows that the derived data is built once and then handed out again, not
    // computed on each call.
    EXPECT_EQ(&samples.derive(), &samples.derive());
    EXPECT_EQ(samples.digest("SET/Pad.KMP"), sha256_hex(testkit::read_file(e->set.root / "SET/Pad.KMP")));
    EXPECT_EQ(samples.digest("nothing"), "");
    EXPECT_EQ(samples.size("SET/Pad/PAD_A.KSF"), static_cast<std::int64_t>(fs::file_size(e->set.root / "SET/Pad/PAD_A.KSF")));
    EXPECT_EQ(samples.bank_ids(), (std::set<std::string>{std::string(UUID)}));

    // Every loaded sample counts; a deleted multisample counts only its placeholder.
    const std::int64_t all = samples.size("SET/Pad/PAD_A.KSF") + samples.size("SET/Pad/PAD_B.KSF") +
                             samples.size("SET/Lead/LEAD.KSF") + samples.size("SET/Broken/LOOSE.ksf");
    // The edited total takes away both Pad samples and adds one placeholder, while savedBytes
    // ignores the edits and stays at the full sum. LOOSE.ksf counts in both, although its KMP is
    // unreadable.
    SampleEdits edits;
    edits.deleted_ms["SET/Pad.KMP"] = Json{{"placeholder", "SET/Pad/PAD_A.KSF"}, {"index", 5}};
    const Json block = memory(samples, edits, "nautilus");
    EXPECT_EQ(block["savedBytes"], all);
    EXPECT_EQ(block["bytes"], all - samples.size("SET/Pad/PAD_A.KSF") - samples.size("SET/Pad/PAD_B.KSF") +
                                  placeholder_size());
}

TEST(SampleInventory, ASetOfManyFilesScansAsAFewFileOneWould) {
    testkit::TempDir dir;
    testkit::SetFolderFixture fixture;
    fixture.pcg_bytes = "KORG";
    for (int multi = 0; multi < 40; ++multi) {
        testkit::MultisampleFixture multisample;
        const std::string stem = "M" + std::to_string(100 + multi);
        multisample.kmp_name = stem + ".KMP";
        multisample.samples.emplace_back(stem + "_A.KSF", testkit::plain_ksf(4));
        multisample.samples.emplace_back(stem + "_B.KSF", testkit::plain_ksf(4));
        fixture.multisamples.push_back(std::move(multisample));
    }
    // An alias is a KSF that points to another file by its bare name. The scan has to resolve
    // "M139_A.KSF" to the full key in the alias's own folder.
    testkit::KsfFixture stub;
    stub.layout = testkit::KsfFixtureLayout::Alias;
    stub.alias_target = "M139_A.KSF";
    fixture.multisamples.back().samples.emplace_back("M139_Z.KSF", stub);
    const testkit::SetFolder set = testkit::build_set_folder(dir.path(), fixture);
    // Overwrites one of the 40 KMP files just built, so 39 are readable. Its two samples remain on
    // disk, which is why there are still 40 * 2 + 1 = 81 records, the alias included.
    testkit::write_file(set.root / "SET" / "M120.KMP", "junk");

    const SetSamples samples = scan_set(set.root, std::string(UUID));
    EXPECT_EQ(samples.kmps.size(), 39U);
    EXPECT_EQ(samples.unread_kmps, (std::vector<std::string>{"SET/M120.KMP"}));
    EXPECT_EQ(samples.records.size(), 81U);
    ASSERT_EQ(samples.aliases.size(), 1U);
    const auto& [key, alias] = *samples.aliases.begin();
    EXPECT_EQ(key, "SET/M139/M139_Z.KSF");
    EXPECT_EQ(alias.target, std::optional<std::string>("SET/M139/M139_A.KSF"));
    EXPECT_EQ(samples.records.find("SET/M101/M101_B.KSF")->size,
              static_cast<std::int64_t>(fs::file_size(set.root / "SET/M101/M101_B.KSF")));
}

TEST(SampleInventory, PartnersPairByNameAndNumber) {
    SetSamples samples;
    auto add = [&](std::string key, std::string name, std::uint32_t index) {
        KmpInfo info;
        info.name = std::move(name);
        info.index = index;
        samples.kmps.emplace_back(std::move(key), std::move(info));
    };
    // Partners need the same stem, an L and an R ending, and the right number directly after the
    // left. Blanks around the name and the case of the ending do not matter, so a and b pair up.
    // The case of the stem does: "Piano" and "PIANO" stay apart despite numbers 20 and 21.
    add("a.KMP", "PIANO-L   ", 10);
    add("b.KMP", "PIANO -r", 11);
    add("c.KMP", "Piano-L", 20);
    add("d.KMP", "PIANO-R", 21);
    // A right half with number 0 has no number before it. The index is unsigned, so subtracting
    // one would wrap around.
    add("e.KMP", "X-R", 0);
    EXPECT_EQ(samples.partner("a.KMP"), std::string("b.KMP"));
    EXPECT_EQ(samples.partner("b.KMP"), std::string("a.KMP"));
    EXPECT_EQ(samples.partner("c.KMP"), std::nullopt);
    EXPECT_EQ(samples.partner("e.KMP"), std::nullopt);
    EXPECT_EQ(samples.partner("unknown"), std::nullopt);
}

TEST(SampleInventory, NamedNumbersReadTheFieldsThatFit) {
    std::string record(40, '\0');
    // Lays out one reference: 16 bytes of field, one byte left as it is, then the number with its
    // low byte first. It takes up 19 bytes from its start.
    auto put = [&](std::size_t at, const Field& field, std::uint16_t number) {
        record.replace(at, 16, std::string(field.begin(), field.end()));
        record[at + 17] = static_cast<char>(number & 0xFF);
        record[at + 18] = static_cast<char>(number >> 8);
    };
    put(0, SAMPLING_MONO, 0xC000 | 12);  // the two top bits do not count
    put(20, SAMPLING_STEREO, 12);        // 20 + 19 = 39 fits
    std::map<std::int64_t, bool> found =
        named_numbers(ByteView(std::string_view(record)), {SAMPLING_MONO, SAMPLING_STEREO}, false);
    // Both fields name 12, since 0xC00C without its two top bits is 12, and they merge into one
    // entry with the value true.
    EXPECT_EQ(found, (std::map<std::int64_t, bool>{{12, true}}));
    // One byte shorter, and the reference at 20 loses the high byte of its number, so it is
    // skipped and not read past the end.
    EXPECT_TRUE(named_numbers(ByteView(std::string_view(record).substr(0, 38)), {SAMPLING_STEREO}, false).empty());
}

TEST(SampleUsage, FindsTheSoundsThatNameTheSetsNumbers) {
    using testkit::PcgModel;
    // Makes a program with one zone that refers to a multisample by field and number, which is the
    // kind of link usage() follows.
    auto program = [](std::string name, const Field& field, std::uint16_t number) {
        testkit::PcgProgramRecord record;
        record.name = std::move(name);
        testkit::PcgHd1Zone zone;
        zone.bank_field = Bytes(field.begin(), field.end());
        zone.number = number;
        record.hd1_zones = {zone};
        return testkit::pcg_program_record(PcgModel::Nautilus, record);
    };
    testkit::PcgFixture set(PcgModel::Nautilus);
    set.program_bank(testkit::PcgIdentity::user(0))
        .names({"Zero", "Stereo", "Spare"})
        .object(1, program("Stereo", SAMPLING_STEREO, 10))
        .object(2, program("Spare", SAMPLING_MONO, 4));
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", set.bytes()}});
    // The callback marks slot 2 as free, so the program there must not count as a user. No UUID is
    // given, and so known is false.
    const Usage found = usage(ctx, std::nullopt, [](const Coord& coord) { return coord.slot == 2; });
    EXPECT_FALSE(found.known);
    ASSERT_TRUE(found.multisamples.contains(10));
    // A stereo reference names the left number and also uses the one after it: 10 brings in 11,
    // with the same program recorded for both.
    ASSERT_TRUE(found.multisamples.contains(11));
    EXPECT_FALSE(found.multisamples.contains(4));  // its slot is free
    const Users& users = *found.multisamples.find(10);
    ASSERT_EQ(users.size(), 1U);
    EXPECT_EQ(users.begin()->first.slot, 1);
    EXPECT_EQ(users.begin()->second, found.multisamples.find(11)->begin()->second);
    EXPECT_TRUE(found.samples.empty());
    // Without a test of its own the recipe engine's slot states decide: "Spare" is a sound.
    EXPECT_TRUE(usage(ctx, std::nullopt).multisamples.contains(4));
}

}  // namespace
}  // namespace quorvex::sample_editing
