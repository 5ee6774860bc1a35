// Drum Kit sample layers and .KSF sample numbers, from bytes laid out by the fixture kit.
#include "core/samples/kit_sample_refs.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "core/objects/object_carrying.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "files/names/byte_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace kit_sample_refs;
using testkit::TempDir;

// Hashes with OpenSSL directly, so the audio digest test below has an expected value that
// ksf_audio_digest took no part in hashing. EVP_Digest sets size to 20 for SHA-1, and only those
// bytes of the larger buffer are turned into hex, which gives 40 characters.
std::string sha1_text(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
    return hex_text(ByteView(digest, size));
}

// Takes the first 16 bytes as the field a layer is compared by. The input must hold at least 16
// bytes, because copy_n does not check the end.
Field field_of(const Bytes& bytes) {
    Field out{};
    std::copy_n(bytes.begin(), 16, out.begin());
    return out;
}

// Five layers go in and four come out: the one with state 2 is not listed, so its number 9 turns
// up nowhere below. The list follows key order, and a layer's position is 24 + key * 300 + layer *
// 34.
TEST(KitSampleRefs, ListsLayersThatPlay) {
    const Bytes own = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The fixture gives the bank slot; the record starts after its 4-byte lead.
    Bytes slot = testkit::pcg_drum_kit_record(
        "Kit", {{.key = 0, .field = own, .number = 0x1234},
                {.key = 1, .layer = 3, .field = own, .number = 0x1234},
                {.key = 2, .state = 2, .field = own, .number = 9},
                {.key = 3, .field = testkit::pcg_numbered_bank_field(2), .number = 7},
                {.key = 127, .layer = 7, .field = own, .number = 5}});
    // kit_layers counts its positions from the start of the record, so with the lead left in, the
    // positions expected below would be off by 4.
    Bytes record(slot.begin() + 4, slot.end());
    std::vector<KitLayer> layers = kit_layers(ByteView(record));
    // ASSERT rather than EXPECT, because the lines below index up to layers[3] and would read past
    // the end of a shorter list.
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0].at, 24u);
    EXPECT_EQ(layers[0].number, 0x1234);
    EXPECT_EQ(layers[1].at, 24u + 300 + 3 * 34);
    // Key 127, layer 7 is the last place a layer can have here: 24 + 127 * 300 + 7 * 34 = 24 +
    // 38100 + 238 = 38362.
    EXPECT_EQ(layers[3].at, 38362u);
    // Two layers carry 0x1234 with this field, but the set holds the number once. Number 7 is left
    // out because its layer has another field.
    EXPECT_EQ(own_sample_numbers(ByteView(record), {field_of(own)}), (std::set<std::uint16_t>{5, 0x1234}));
    // The field built for numbered bank 2 is the one SAMPLING_FIELD stands for, so asking for it
    // finds the layer at key 3 alone.
    EXPECT_EQ(own_sample_numbers(ByteView(record), {SAMPLING_FIELD}), (std::set<std::uint16_t>{7}));
    // The last layer's number ends at byte 38,382; one byte less leaves it out.
    record.resize(38382);
    // The number takes bytes 18 and 19 of a layer, so the last one ends at 38362 + 20 = 38382. The
    // layer counts although the rest of its 34 bytes is cut off.
    EXPECT_EQ(kit_layers(ByteView(record)).size(), 4u);
    record.resize(38381);
    EXPECT_EQ(kit_layers(ByteView(record)).size(), 3u);
    EXPECT_TRUE(kit_layers(ByteView(Bytes{})).empty());
}

// The number is the big-endian 32-bit payload of an SNO1 chunk, and the chunk has to lie wholly
// within the first 4096 bytes of the file.
TEST(KitSampleRefs, ReadsSampleNumbersFromTheHead) {
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<std::uint32_t> expected;
    };
    // Puts the chunk behind filler that is not a chunk itself. A reader that walked from chunk to
    // chunk would take the filler for a header, so the cases with an offset also show that the id
    // is searched for.
    auto at = [](std::size_t offset, std::string payload, std::uint32_t length) {
        return std::string(offset, 'x') + "SNO1" + testkit::be32(length) + payload;
    };
    // The header takes 8 bytes and the payload 4, so a chunk at 4084 ends exactly at 4096 and is
    // read, while one at 4085 ends at 4097 and gives no number. The payloads pass their length to
    // std::string because they begin with a zero byte, where a plain literal would end.
    const std::vector<Case> cases = {
        {"number 258", at(0, std::string("\0\0\1\2", 4), 4), 258},
        {"payload fits the head", at(4084, std::string("\0\0\0\7", 4), 4), 7},
        {"payload cut by the head", at(4085, std::string("\0\0\0\7", 4), 4), std::nullopt},
        {"beyond the head", at(5000, std::string("\0\0\0\7", 4), 4), std::nullopt},
        {"short payload", at(0, std::string("\0\7", 2), 2), std::nullopt},
        {"no chunk", std::string(64, 'a'), std::nullopt},
        {"a real sample", testkit::ksf_bytes([] {
             testkit::KsfFixture ksf = testkit::plain_ksf(16);
             ksf.sample_number = 77;
             return ksf;
         }()),
         77},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so a number remembered by path from the case before would show
        // up as a wrong answer.
        testkit::write_file(dir / "S.KSF", c.bytes);
        EXPECT_EQ(ksf_sample_number(dir / "S.KSF"), c.expected);
    }
    EXPECT_EQ(ksf_sample_number(dir / "missing.KSF"), std::nullopt);
}

// When several files carry one number, the file whose path sorts first wins, whatever the order of
// the list. The second half checks when an answer already given has to be given up.
TEST(KitSampleRefs, DonorSamplesKeepTheFirstFileByPath) {
    TempDir dir;
    auto sample = [&](const fs::path& path, std::uint32_t number) {
        testkit::KsfFixture ksf = testkit::plain_ksf(8);
        ksf.sample_number = number;
        testkit::write_file(path, testkit::ksf_bytes(ksf));
        return path.string();
    };
    std::string b = sample(dir / "B" / "S.KSF", 5);
    std::string a = sample(dir / "A" / "S.KSF", 5);
    std::string c = sample(dir / "A" / "T.KSF", 6);
    // B is listed before A, yet number 5 must give the file in A. The path that does not exist is
    // passed over without a fault.
    DonorSamples samples({b, a, c, (dir / "gone.KSF").string()});
    EXPECT_EQ(samples.ksf(5), a);
    EXPECT_EQ(samples.ksf(6), c);
    EXPECT_EQ(samples.ksf(7), std::nullopt);
    // The lookup takes a signed 64-bit number, so a value no file can store is simply not found.
    EXPECT_EQ(samples.ksf(-1), std::nullopt);

    // Each answer stands only while its file is the one read, found beneath the set's folder.
    const SetRef set{"set-1", dir.path()};
    const DonorSamples held({b, a, c}, set);
    // Number 7 has no file, and that answer can stand too: "none" is checked like a found path.
    for (std::int64_t number : {5, 6, 7}) EXPECT_TRUE(held.answer_stands(number, set)) << number;
    // The folder is moved away before a new A/S.KSF is written, so the old path exists again but
    // leads to another file, now numbered 9.
    fs::rename(dir / "A", dir / "OLD");
    sample(dir / "A" / "S.KSF", 9);
    EXPECT_FALSE(held.answer_stands(5, set));
    // T.KSF went away with the renamed folder and nothing took its place, so the answer for 6
    // falls as well.
    EXPECT_FALSE(held.answer_stands(6, set));
    // The new file took number 9, not 7, so "none" is still the right answer for 7 although the
    // folder has changed.
    EXPECT_TRUE(held.answer_stands(7, set));
}

// Covers changes inside files whose paths stay the same. Here answer_stands judges one number,
// while stands judges the whole set of recorded files.
TEST(KitSampleRefs, DonorSamplesNoticeAFileRenumbered) {
    TempDir dir;
    auto sample = [&](const fs::path& path, std::uint32_t number, std::size_t frames) {
        testkit::KsfFixture ksf = testkit::plain_ksf(frames);
        ksf.sample_number = number;
        testkit::write_file(path, testkit::ksf_bytes(ksf));
        return path.string();
    };
    const SetRef set{"set-1", dir.path()};
    const std::string a = sample(dir / "S" / "A.KSF", 5, 8);
    const std::string b = sample(dir / "S" / "B.KSF", 8, 8);
    const DonorSamples held({a, b}, set);
    EXPECT_EQ(held.ksf(7), std::nullopt);
    EXPECT_TRUE(held.answer_stands(7, set));
    EXPECT_TRUE(held.stands(set));
    // A recorded file rewritten to take a number no file had: the answer "none" is stale.
    sample(dir / "S" / "B.KSF", 7, 12);
    // B went from number 8 to 7, which spoils two answers: "none" for 7 and B for 8. The answer
    // for 5 rests on A, which nobody touched, so it still stands.
    EXPECT_FALSE(held.answer_stands(7, set));
    EXPECT_FALSE(held.answer_stands(8, set));
    EXPECT_TRUE(held.answer_stands(5, set));
    // One changed file is enough to make the whole record stale, even though the answer for 5 is
    // still good.
    EXPECT_FALSE(held.stands(set));
    // A new DonorSamples over the same paths reads the files again, which is how a caller gets
    // from a stale answer to a current one.
    EXPECT_EQ(DonorSamples({a, b}, set).ksf(7), b);
    // A recorded file that could not be read then and stands now is noticed too.
    const std::string gone = (dir / "S" / "C.KSF").string();
    const DonorSamples without({a, gone}, set);
    // A file missing when the record was made does not make it stale as long as the file stays
    // missing.
    EXPECT_TRUE(without.stands(set));
    sample(gone, 9, 8);
    EXPECT_FALSE(without.stands(set));
    EXPECT_FALSE(without.answer_stands(9, set));
}

// Layers with one of the given fields get SAMPLING_FIELD and a new number; the rest keep their
// bytes. Of the five layers two move, one has no new number, one has another field and one, with
// state 0, does not play.
TEST(KitSampleRefs, RelocatesOwnLayersToSamplingNumbers) {
    const Bytes own = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Bytes other = testkit::pcg_numbered_bank_field(2);
    Bytes slot = testkit::pcg_drum_kit_record("Kit", {{.key = 0, .field = own, .number = 3},
                                                      {.key = 5, .layer = 2, .field = own, .number = 1},
                                                      {.key = 6, .field = other, .number = 3},
                                                      {.key = 7, .state = 0, .field = own, .number = 3},
                                                      {.key = 8, .field = own, .number = 2}});
    Bytes record(slot.begin() + 4, slot.end());
    record[24 + 17] = 0x5A;  // byte 17 of a relocated layer is cleared
    const Bytes before = record;
    // Number 2 stays where it is: the caller has no new number for it.
    std::size_t moved = relocate_kit_layers(record, {field_of(own)}, [](std::uint16_t old) -> std::optional<std::int64_t> {
        if (old == 2) return std::nullopt;
        return old == 3 ? 258 : old + 100;
    });
    // Only keys 0 and 5 count: 3 becomes 258 and 1 becomes 101. Key 7 also has number 3 and the
    // right field, but is skipped because of its state.
    EXPECT_EQ(moved, 2u);
    std::vector<KitLayer> layers = kit_layers(ByteView(record));
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0], (KitLayer{24, SAMPLING_FIELD, 258}));
    EXPECT_EQ(record[24 + 17], 0);
    // The number is stored low byte first: 258 is 0x0102, so byte 18 holds 0x02 and byte 19 holds
    // 0x01.
    EXPECT_EQ(record[24 + 18], 0x02);
    EXPECT_EQ(record[24 + 19], 0x01);
    EXPECT_EQ(layers[1], (KitLayer{24 + 5 * 300 + 2 * 34, SAMPLING_FIELD, 101}));
    EXPECT_EQ(layers[2].field, field_of(other));
    EXPECT_EQ(layers[3].number, 2);
    // Only the field, byte 17 and the number of the two moved layers changed.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < record.size(); ++i) changed += record[i] != before[i];
    // A moved layer can change in 19 bytes: 16 of the field, byte 17 and 2 of the number. This is
    // an upper bound, since a new byte may happen to equal the old one.
    EXPECT_LE(changed, 2u * 19);
    // Bytes 20 to 33 of the first layer, everything behind its number, must come through the move
    // unchanged.
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 24 + 20, record.begin() + 24 + 34),
              std::vector<std::uint8_t>(before.begin() + 24 + 20, before.begin() + 24 + 34));

    Bytes untouched = before;
    // With no fields to look for no layer matches, so the 9 on offer is never written.
    EXPECT_EQ(relocate_kit_layers(untouched, {}, [](std::uint16_t) { return std::optional<std::int64_t>(9); }), 0u);
    EXPECT_EQ(untouched, before);
    // A layer stores its number in 16 bits, so 65535 is the highest that fits. 65536 is refused
    // rather than wrapped round to 0.
    EXPECT_THROW(relocate_kit_layers(untouched, {field_of(own)}, [](std::uint16_t) { return std::optional<std::int64_t>(65536); }),
                 ValueError);
    Bytes empty;
    EXPECT_EQ(relocate_kit_layers(empty, {field_of(own)}, [](std::uint16_t) { return std::optional<std::int64_t>(1); }), 0u);
}

// A .KSF whose audio chunk holds `audio`; with `alias` an alias stub naming that file instead.
std::string ksf_with(std::uint32_t number, std::vector<std::int16_t> audio, std::optional<std::string> alias = {}) {
    testkit::KsfFixture ksf = testkit::plain_ksf(0);
    ksf.sample_number = number;
    ksf.audio = std::move(audio);
    // A stub drops the audio it was given, so a digest equal to another file's can only come from
    // following the name.
    if (alias) {
        ksf.layout = testkit::KsfFixtureLayout::Alias;
        ksf.audio.clear();
        ksf.alias_target = *alias;
    }
    return testkit::ksf_bytes(ksf);
}

// The digest covers the audio alone and is reached through at most four stub steps. A missing file
// gives no digest, while a stub naming a place outside its folder is a fault.
TEST(KitSampleRefs, AudioDigestsFollowAliasStubs) {
    TempDir dir;
    const std::vector<std::int16_t> audio = testkit::test_audio(40);
    // A and B differ in name and number but hold the same samples; C has the same count of samples
    // with other values.
    testkit::write_file(dir / "A.KSF", ksf_with(1, audio));
    testkit::write_file(dir / "B.KSF", ksf_with(2, audio));
    testkit::write_file(dir / "C.KSF", ksf_with(3, testkit::test_audio(40, 499)));
    const std::optional<std::string> a = ksf_audio_digest(dir / "A.KSF");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), 40u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(ksf_audio_digest(dir / "B.KSF"), a);  // same audio, other name and number
    EXPECT_NE(ksf_audio_digest(dir / "C.KSF"), a);

    // S1 -> S2 -> S3 -> S4 -> A: four steps reach A's audio; one stub more and the fifth file is
    // digested by its own (missing) audio.
    testkit::write_file(dir / "S4.KSF", ksf_with(4, {}, "A.KSF"));
    testkit::write_file(dir / "S3.KSF", ksf_with(5, {}, "S4.KSF"));
    testkit::write_file(dir / "S2.KSF", ksf_with(6, {}, "S3.KSF"));
    testkit::write_file(dir / "S1.KSF", ksf_with(7, {}, "S2.KSF"));
    // From S0 the four steps lead to S1, S2, S3 and S4, so A would need a fifth.
    testkit::write_file(dir / "S0.KSF", ksf_with(8, {}, "S1.KSF"));
    EXPECT_EQ(ksf_audio_digest(dir / "S1.KSF"), a);
    // The fixture's stubs carry an SMD1 chunk of their own: the fifth file is digested by it.
    EXPECT_NE(ksf_audio_digest(dir / "S0.KSF"), a);
    testkit::write_file(dir / "SELF.KSF", ksf_with(9, {}, "SELF.KSF"));
    EXPECT_NE(ksf_audio_digest(dir / "SELF.KSF"), a);  // followed four times, then it ends
    // The stub itself can be read, but its target does not exist. That is an ordinary "no digest",
    // unlike the names below, which throw.
    testkit::write_file(dir / "LOST.KSF", ksf_with(10, {}, "GONE.KSF"));
    EXPECT_EQ(ksf_audio_digest(dir / "LOST.KSF"), std::nullopt);
    // A stub's name never leads out of its folder.
    for (std::string name : {"../A.KSF", "..", "sub/A.KSF"}) {
        SCOPED_TRACE(name);
        testkit::write_file(dir / "OUT.KSF", ksf_with(11, {}, name));
        EXPECT_THROW(ksf_audio_digest(dir / "OUT.KSF"), ValueError);
    }
    EXPECT_EQ(ksf_audio_digest(dir / "missing.KSF"), std::nullopt);

    // Audio beyond the first part of the file is found and digested as well.
    std::string far = std::string(70000, 'x') + testkit::korg_chunk("SMD1", "payload");
    testkit::write_file(dir / "FAR.KSF", far);
    EXPECT_EQ(ksf_audio_digest(dir / "FAR.KSF"), sha1_text("payload"));
    // The header promises 100 bytes but the file ends after 5. The bytes that are there get
    // digested, so a cut file still has an answer.
    testkit::write_file(dir / "CUT.KSF", "SMD1" + testkit::be32(100) + "short");
    EXPECT_EQ(ksf_audio_digest(dir / "CUT.KSF"), sha1_text("short"));
    // An audio chunk of length 0 counts as no audio. Digesting it would give all empty files the
    // same digest and make them look alike.
    testkit::write_file(dir / "EMPTY.KSF", "SMD1" + testkit::be32(0));
    EXPECT_EQ(ksf_audio_digest(dir / "EMPTY.KSF"), std::nullopt);
}

// Builds a map from audio digest to sample number over a folder tree. Of all the files laid out
// here just two audios remain: the one shared by X.KSF and x.ksf, and that of K.KSF.
TEST(KitSampleRefs, ShippedNumbersByAudio) {
    TempDir dir;
    const fs::path root = dir / "Samples";
    const std::vector<std::int16_t> audio = testkit::test_audio(40);
    testkit::write_file(root / "B" / "X.KSF", ksf_with(7, audio));
    testkit::write_file(root / "A" / "x.ksf", ksf_with(5, audio));  // sorts first, any case listed
    // This file has a number and audio of its own, so it would add a third entry if names starting
    // with "._" were read.
    testkit::write_file(root / "A" / "._x.ksf", ksf_with(9, testkit::test_audio(40, 3)));
    // A stub whose target is missing has no digest, so there is no key to file its number 6 under.
    testkit::write_file(root / "A" / "NOAUDIO.KSF", ksf_with(6, {}, "GONE.KSF"));
    testkit::write_file(root / "C.KSF", "SMD1" + testkit::be32(4) + "abcd");  // audio, no number
    // A link is never read, to a file or a folder, nor a stub's target that is one.
    const std::vector<std::int16_t> linked = testkit::test_audio(40, 5);
    // The linked file sits beside Samples but still inside the folder opened below. It is kept out
    // because it is reached by links, not because it is out of reach.
    testkit::write_file(dir / "outside" / "L.KSF", ksf_with(8, linked));
    testkit::write_file(root / "kept" / "K.KSF", ksf_with(4, testkit::test_audio(40, 7)));
    fs::create_symlink(dir / "outside" / "L.KSF", root / "A" / "L.KSF");
    fs::create_symlink(dir / "outside", root / "Folder");
    fs::create_symlink(dir / "outside" / "L.KSF", root / "B" / "TARGET.KSF");
    testkit::write_file(root / "B" / "STUB.KSF", ksf_with(3, {}, "TARGET.KSF"));
    const Dir held = quorvex::testkit::open_recorded_folder(dir.path());
    std::map<std::string, std::uint32_t> numbers = shipped_sample_numbers(held, "Samples");
    ASSERT_EQ(numbers.size(), 2u);
    // X.KSF carries 7, yet its audio maps to 5, since A/x.ksf holds the same audio and comes first
    // by path.
    EXPECT_EQ(numbers.at(*ksf_audio_digest(root / "B" / "X.KSF")), 5u);
    EXPECT_EQ(numbers.at(*ksf_audio_digest(root / "kept" / "K.KSF")), 4u);
    EXPECT_FALSE(numbers.contains(*ksf_audio_digest(dir / "outside" / "L.KSF")));
    // Naming a file where a folder is expected, or a folder that is not there, gives an empty map
    // and no fault.
    EXPECT_TRUE(shipped_sample_numbers(held, "Samples/C.KSF").empty());
    EXPECT_TRUE(shipped_sample_numbers(held, "none").empty());
}

// Asks for kits from two files in turn. A table kept from one file must never answer for the
// other.
TEST(KitSampleRefs, KitTableIsKeptForTheLastFile) {
    testkit::PcgFixture first(testkit::PcgModel::Nautilus);
    const Bytes one = testkit::pcg_drum_kit_record("One", {});
    // shifted_record is given the record without the 4-byte lead that pcg_drum_kit_record puts in
    // front.
    first.drum_kit_bank(testkit::PcgIdentity::user(0)).shifted_record(0, Bytes(one.begin() + 4, one.end()));
    Bytes data = first.bytes();
    PcgInventory inventory = parse_pcg_inventory_bytes(ByteView(data), "/sets/ONE.PCG");
    // User bank 0 begins after the internal banks' positions, which this file leaves empty.
    const std::int64_t user = object_carrying::FIRST_USER_KIT;
    std::optional<Bytes> kit = kit_record_at(inventory, ByteView(data), user);
    ASSERT_TRUE(kit);
    EXPECT_EQ(std::string(kit->begin(), kit->begin() + 3), "One");
    // Position 0 belongs to an internal bank this file lacks. Positions below zero or far past the
    // end give the same empty answer.
    EXPECT_EQ(kit_record_at(inventory, ByteView(data), 0), std::nullopt);
    EXPECT_EQ(kit_record_at(inventory, ByteView(data), -1), std::nullopt);
    EXPECT_EQ(kit_record_at(inventory, ByteView(data), 100000), std::nullopt);
    // Another file's bytes get their own table, even at the same size.
    testkit::PcgFixture second(testkit::PcgModel::Nautilus);
    const Bytes two = testkit::pcg_drum_kit_record("Two", {});
    second.drum_kit_bank(testkit::PcgIdentity::user(0)).shifted_record(0, Bytes(two.begin() + 4, two.end()));
    Bytes other = second.bytes();
    PcgInventory other_inventory = parse_pcg_inventory_bytes(ByteView(other), "/sets/TWO.PCG");
    // Both files have the same shape and ask for the same position, so only the name in the record
    // tells whether the right table was used.
    std::optional<Bytes> other_kit = kit_record_at(other_inventory, ByteView(other), user);
    ASSERT_TRUE(other_kit);
    EXPECT_EQ(std::string(other_kit->begin(), other_kit->begin() + 3), "Two");
    // Going back to the first file after the second must give "One" again, not the kit of the file
    // asked for last.
    kit = kit_record_at(inventory, ByteView(data), user);
    ASSERT_TRUE(kit);
    EXPECT_EQ(std::string(kit->begin(), kit->begin() + 3), "One");
}

}  // namespace
}  // namespace quorvex
