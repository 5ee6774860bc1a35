/*
 * Checks the sealed project container from both sides: what sealing writes, and what opening
 * accepts or refuses. A container is an 8-byte magic, a 16-byte nonce, the deflated JSON text
 * XORed with a keystream, and a 32-byte HMAC-SHA256 tag over all that precedes it. Several tests
 * take a container apart or build one by hand, so that a mistake made alike in sealing and opening
 * would still show. The rest cover resealing through a memo, older versions and keys, the wording
 * of refusals, and the size caps.
 */
#include "models/project_bundle.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

#include "support/fixtures/project_files.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::ContainerVersionKind;

// The keys are out of alphabetical order ("z" before "a") and the name holds one character of two
// UTF-8 bytes and one of four, so the tests that use it notice sorted keys or wrong escapes.
Json sample_document() {
    Json document = Json::object();
    document["project_name"] = "Caf\xC3\xA9 set \xF0\x9F\x8E\xB9";
    document["patches"] = Json::array({Json{{"id", "patch_1"}, {"slot", "007"}}});
    document["z"] = 1;
    document["a"] = Json::array({1.5, nullptr, true});
    return document;
}

// Gives the same nonce for the same seed, so a container built by hand can be repeated. Seed 3
// gives 3, 10, 17 and so on; the cast wraps sums past 255.
Bytes fixed_nonce(std::uint8_t seed) {
    Bytes nonce(NONCE_SIZE);
    for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(seed + i * 7);
    return nonce;
}

// The message of the ValueError that `action` throws, or "" when it throws none.
template <typename Action>
std::string refusal(Action&& action) {
    // A fault of another type is not caught here: it leaves the helper and fails the test, rather
    // than passing for a refusal.
    try {
        action();
    } catch (const ValueError& fault) {
        return fault.what();
    }
    return "";
}

Bytes inflate_all(ByteView data) {
    // Room for 1 MiB, enough for the small documents here; a longer text would make uncompress
    // return Z_BUF_ERROR. The call then sets size to the length really written, which the resize
    // below needs.
    uLongf size = 1 << 20;
    Bytes out(size);
    EXPECT_EQ(uncompress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

TEST(ProjectBundle, SealsTheCompactAsciiPayloadBehindMagicNonceAndTag) {
    Json document = sample_document();
    Bytes sealed = seal_project(document);
    ByteView view(sealed);
    EXPECT_TRUE(view.starts_with(MAGIC));
    EXPECT_EQ(std::string(view.sub(0, 8).as_chars()), std::string("PSPROJ2\0", 8));
    Bytes compressed = testkit::compressed_document(document);
    // The 56 bytes are the magic (8), the nonce (16) and the tag (32); the cipher adds no padding,
    // so the rest is as long as the compressed text.
    ASSERT_EQ(sealed.size(), compressed.size() + 56);

    // Undo the cipher by hand: the payload is the compact, ASCII-escaped JSON text in build order.
    ByteView nonce = view.sub(8, NONCE_SIZE);
    ByteView cipher = view.sub(24, sealed.size() - 56);
    // XOR undoes itself, so the keystream that sealed the text also opens it, given the same key,
    // nonce and length.
    Bytes plain = xor_bytes(cipher, keystream(container_key(), nonce, cipher.size()));
    EXPECT_EQ(testkit::as_string(inflate_all(plain)),
              R"({"project_name":"Caf\u00e9 set \ud83c\udfb9","patches":[{"id":"patch_1","slot":"007"}],"z":1,"a":[1.5,null,true]})");
    EXPECT_EQ(hmac_sha256(container_key(), view.sub(0, sealed.size() - MAC_SIZE)).size(), MAC_SIZE);
    // The tag is computed over the magic, nonce and cipher text, that is, everything but the last
    // 32 bytes.
    EXPECT_TRUE(ByteView(hmac_sha256(container_key(), view.sub(0, sealed.size() - MAC_SIZE))) ==
                view.sub(sealed.size() - MAC_SIZE));
}

TEST(ProjectBundle, LargeDocumentsCompressInPartsIntoOneValidStream) {
    Json document = Json::object();
    Json rows = Json::array();
    // The product stays within an int (59,999 * 7919 is 475,132,081), and the remainder scatters
    // the file numbers so that neighbouring rows differ in more than a last digit.
    for (int i = 0; i < 60000; ++i)
        rows.push_back(Json{{"path", "/Volumes/SETS/Live/Samples/S" + std::to_string(i * 7919 % 100003) + ".KSF"},
                            {"size", i * 31}});
    document["rows"] = std::move(rows);
    std::string text = dump_json_compact(document);
    // Guards the premise of the test: a text that shrank below 2 MiB might no longer be compressed
    // in parts.
    ASSERT_GT(text.size(), 2u << 20);
    Bytes sealed = seal_project_text(text);
    ByteView view(sealed);
    ByteView cipher = view.sub(24, sealed.size() - 56);
    Bytes compressed = xor_bytes(cipher, keystream(container_key(), view.sub(8, NONCE_SIZE), cipher.size()));
    uLongf size = static_cast<uLongf>(text.size());
    Bytes plain(size);
    // Z_OK needs one complete zlib stream whose closing checksum fits the whole text, so parts
    // that were joined with a header or an ending of their own would fail here.
    ASSERT_EQ(uncompress(plain.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())), Z_OK);
    EXPECT_EQ(size, text.size());
    EXPECT_EQ(testkit::as_string(ByteView(plain.data(), size)), text);
    EXPECT_EQ(load_project_payload(sealed), document);
    // Cutting the text into parts must not cost the compression: these repetitive rows still have
    // to shrink to less than a quarter.
    EXPECT_LT(compressed.size(), text.size() / 4);
}

// The text a container holds, deflated by hand.
std::string opened_text(const Bytes& sealed, std::size_t size) {
    ByteView view(sealed);
    ByteView cipher = view.sub(24, sealed.size() - 56);
    Bytes compressed = xor_bytes(cipher, keystream(container_key(), view.sub(8, NONCE_SIZE), cipher.size()));
    // The length offered is exactly the one expected, so a container holding a longer text fails
    // with Z_BUF_ERROR. A shorter one comes back short and fails the caller's comparison.
    uLongf length = static_cast<uLongf>(size);
    Bytes plain(size + 1);
    EXPECT_EQ(uncompress(plain.data(), &length, compressed.data(), static_cast<uLong>(compressed.size())), Z_OK);
    return std::string(reinterpret_cast<const char*>(plain.data()), length);
}

// Saving one version after another through the same memo: each container opens to exactly its
// text, whatever moved, grew or changed, and most of all when a part is the same as before but
// the bytes it reaches back into are not.
TEST(ProjectBundle, ResealingThroughTheMemoOpensToEachVersionExactly) {
    // Builds a record of at least the asked number of bytes, a few more at most. The numbers run
    // through all 1009 remainders before they repeat, and n and fill make one record's text differ
    // from another's.
    auto record = [](int n, std::size_t bytes, char fill) {
        std::string text = "{\"n\":" + std::to_string(n) + ",\"rows\":\"";
        for (std::size_t i = 0; text.size() < bytes; ++i) text += "S" + std::to_string((i * 7919 + n) % 1009) + fill;
        return text + "\"}";
    };
    struct Version {
        const char* what;
        std::string head;
        std::vector<std::string> records;
    };
    std::vector<std::string> base;
    for (int n = 0; n < 10; ++n) base.push_back(record(n, 200'000, 'a'));
    // A record that opens with the last 20 KB of the one before it, which its deflate refers back to.
    auto echo = [&record](const std::string& before, int n) {
        // The last two bytes of a record are its closing quote and brace. Starting 20,002 from the
        // end and taking 20,000 leaves them out, so the copy fits inside a JSON string. With the
        // comma and the 9 bytes that open the echo, the copy lies 20,012 bytes after its source,
        // within the 32 KB deflate can refer back.
        return "{\"echo\":\"" + before.substr(before.size() - 20'002, 20'000) + "\",\"r\":" + record(n, 50'000, 'e') + "}";
    };
    std::vector<std::string> echoed = base;
    echoed[6] = echo(echoed[5], 6);
    std::vector<std::string> tail_changed = echoed;
    // Swaps the fill letter in the last 15,000 bytes of record 5 and keeps its length, so nothing
    // after it moves. Record 6 still holds the old letters: its deflated form, if reused, would
    // now copy the changed bytes and open to the wrong text.
    for (std::size_t i = tail_changed[5].size() - 15'000; i < tail_changed[5].size() - 2; ++i)
        if (tail_changed[5][i] == 'a') tail_changed[5][i] = 'b';
    std::vector<std::string> removed = tail_changed;
    // Every record after the fourth moves to an earlier place in the text, with its own bytes
    // unchanged.
    removed.erase(removed.begin() + 3);
    std::vector<std::string> added = removed;
    added.push_back(record(10, 300'000, 'a'));
    std::vector<std::string> large = added;
    large[2] = record(2, 5'000'000, 'c');
    // The order matters: each version is sealed with the memo the one before it left, and each
    // name tells the change between the two.
    const std::vector<Version> versions = {
        {"first", "{\"h\":\"x\",\"r\":[", base},
        {"the same again", "{\"h\":\"x\",\"r\":[", base},
        {"a record refers back into the one before", "{\"h\":\"x\",\"r\":[", echoed},
        {"the bytes it refers to changed, the record not", "{\"h\":\"x\",\"r\":[", tail_changed},
        {"a record removed", "{\"h\":\"x\",\"r\":[", removed},
        {"a record added", "{\"h\":\"x\",\"r\":[", added},
        {"the head grew", "{\"h\":\"a longer head\",\"r\":[", added},
        {"a record larger than a deflate piece", "{\"h\":\"a longer head\",\"r\":[", large},
        {"no records", "{\"h\":\"x\",\"r\":[", {}},
        {"records again", "{\"h\":\"x\",\"r\":[", base},
    };
    // One memo serves all versions; a new one for each would leave nothing to reuse, and the loop
    // would test plain sealing.
    DeflateMemo memo;
    for (const Version& version : versions) {
        SCOPED_TRACE(version.what);
        auto text = std::make_shared<std::string>(version.head);
        std::vector<std::size_t> cuts;
        for (std::size_t i = 0; i < version.records.size(); ++i) {
            if (i > 0) *text += ',';
            // The first cut ends the head, and each later one ends a record, so the comma opens
            // the part of the record after it. Two records give three cuts and four parts: head,
            // first record, comma with second record, tail.
            if (i == 0) cuts.push_back(text->size());
            *text += version.records[i];
            cuts.push_back(text->size());
        }
        *text += "],\"t\":1}";
        // Each version's text is a new string, so the one the memo still holds from the last round
        // is not changed under it.
        Bytes sealed = seal_project_text(text, cuts, memo);
        EXPECT_TRUE(opened_text(sealed, text->size()) == *text);
        // Compares the pointers, not the characters: the memo must share this very text.
        EXPECT_EQ(memo.text, text);
        // Ten records give 12 parts, the head and the tail being the two extra. Without records
        // there are no cuts and the whole text is one part. The 5 MB record still counts as one.
        EXPECT_EQ(memo.parts.size(), version.records.empty() ? 1u : version.records.size() + 2);
        EXPECT_EQ(load_project_payload(sealed)["r"].size(), version.records.size());
    }
}

TEST(ProjectBundle, EachSealDrawsANewNonceAndBothOpenToTheSameDocument) {
    Json document = sample_document();
    Bytes first = seal_project(document);
    Bytes second = seal_project(document);
    EXPECT_NE(first, second);
    // Two texts sealed under one key and one nonce would share a keystream, and XORing the two
    // containers would cancel it out. The nonce therefore has to differ even for the same
    // document.
    EXPECT_FALSE(ByteView(first).sub(8, 16) == ByteView(second).sub(8, 16));
    EXPECT_EQ(unseal_project(first), document);
    EXPECT_EQ(load_project_payload(second), document);
    EXPECT_EQ(dump_json(load_project_payload(first)), dump_json(document));  // key order kept
}

TEST(ProjectBundle, AnyChangedByteAfterTheMagicFailsTheIntegrityCheck) {
    Bytes sealed = seal_project(Json{{"a", 1}});
    // Starts past the magic because a file with a broken magic is not taken for a container at all
    // and gets another message. The loop covers each byte of the nonce, the cipher text and the
    // tag.
    for (std::size_t i = MAGIC.size(); i < sealed.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes tampered = sealed;
        tampered[i] ^= 0x01;
        EXPECT_EQ(refusal([&] { load_project_payload(tampered); }), "project file failed its integrity check");
    }
    Bytes other_version = sealed;
    other_version[6] = '1';  // PSPROJ2 -> PSPROJ1: the tag covers the magic
    EXPECT_EQ(refusal([&] { unseal_project(other_version); }), "project file failed its integrity check");
}

TEST(ProjectBundle, OpensEveryVersionAndKeyItShouldAndNoOther) {
    Json document = sample_document();
    Bytes wrong_key(32, 0x5A);
    struct Case {
        const char* name;
        Bytes key;
        ContainerVersionKind version;
        bool opens;
    };
    // Version 2 under the container key is missing from the table because it is what seal_project
    // writes, which the other tests open.
    const Case cases[] = {
        {"v1 under the container key", container_key(), ContainerVersionKind::V1, true},
        {"v1 under the earlier key", earlier_key(), ContainerVersionKind::V1, true},
        {"v2 under the earlier key", earlier_key(), ContainerVersionKind::V2, true},
        {"v1 under another key", wrong_key, ContainerVersionKind::V1, false},
        {"v2 under another key", wrong_key, ContainerVersionKind::V2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes blob = testkit::seal_with(document, c.key, c.version, fixed_nonce(3));
        if (c.opens) {
            EXPECT_EQ(load_project_payload(blob), document);
        } else {
            // A wrong key shows itself as a tag that does not match, so it gets the same message
            // as a damaged file.
            EXPECT_EQ(refusal([&] { load_project_payload(blob); }), "project file failed its integrity check");
        }
    }
}

TEST(ProjectBundle, RefusesWithTheFixedMessages) {
    std::string magic(MAGIC);
    Bytes array_container = seal_project(Json::array({1, 2}));
    // These two payloads are sealed with the right key and a valid tag, so they pass the integrity
    // check and reach the decompression that has to refuse them.
    Bytes empty_payload =
        testkit::seal_payload_with(ByteView(), container_key(), ContainerVersionKind::V2, fixed_nonce(1));
    Bytes not_zlib = testkit::seal_payload_with(ByteView(std::string_view("not zlib at all")), container_key(),
                                                ContainerVersionKind::V2, fixed_nonce(2));
    struct Case {
        const char* name;
        std::string blob;
        const char* load_message;    // load_project_payload
        const char* unseal_message;  // unseal_project
    };
    // The rows follow the order of the checks: magic, length, tag, decompression, shape. With 55
    // bytes (8 + 47) there is no room for nonce and tag; 56 is the least length that reaches the
    // tag check. An empty load message means the blob is accepted: a plain JSON object loads, but
    // unseal_project takes sealed containers alone.
    const Case cases[] = {
        {"plain empty object", "{}", "", "not a Plexa Studio project file"},
        {"plain array", "[1]", "project file has an unexpected shape", "not a Plexa Studio project file"},
        {"plain number", "5", "project file has an unexpected shape", "not a Plexa Studio project file"},
        {"empty file", "", "not a Plexa Studio project file", "not a Plexa Studio project file"},
        {"not JSON", "hello", "not a Plexa Studio project file", "not a Plexa Studio project file"},
        {"not UTF-8", "{\"a\": \"\xFF\"}", "not a Plexa Studio project file", "not a Plexa Studio project file"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "not a Plexa Studio project file", "not a Plexa Studio project file"},
        {"magic without NUL", "PSPROJ2X" + std::string(60, 'a'), "not a Plexa Studio project file",
         "not a Plexa Studio project file"},
        {"55 bytes", magic + std::string(47, 'a'), "project file is truncated", "project file is truncated"},
        {"56 bytes, wrong tag", magic + std::string(48, 'a'), "project file failed its integrity check",
         "project file failed its integrity check"},
        {"empty cipher text", testkit::as_string(empty_payload), "project file could not be decoded",
         "project file could not be decoded"},
        {"cipher text that is not zlib", testkit::as_string(not_zlib), "project file could not be decoded",
         "project file could not be decoded"},
        {"sealed array", testkit::as_string(array_container), "project file has an unexpected shape",
         "project file has an unexpected shape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes blob(c.blob.begin(), c.blob.end());
        EXPECT_EQ(refusal([&] { load_project_payload(blob); }), c.load_message);
        EXPECT_EQ(refusal([&] { unseal_project(blob); }), c.unseal_message);
    }
    EXPECT_EQ(load_project_payload(Bytes{'{', '}'}), Json::object());
}

TEST(ProjectBundle, UndecodableContentCarriesItsCause) {
    Bytes blob = testkit::seal_payload_with(ByteView(std::string_view("xx")), container_key(), ContainerVersionKind::V2,
                                            fixed_nonce(9));
    try {
        unseal_project(blob);
        FAIL() << "no fault";
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(), "project file could not be decoded");
        // A fault thrown with std::throw_with_nested derives from std::nested_exception as well,
        // which this cast finds; a plain ValueError would give null and stop at the assertion
        // below.
        auto* nested = dynamic_cast<const std::nested_exception*>(&fault);
        ASSERT_NE(nested, nullptr);
        EXPECT_THROW(nested->rethrow_nested(), ValueError);
    }
}

TEST(ProjectBundle, KeystreamsHaveTheRequestedLengthAndConstruction) {
    Bytes key(32, 0x11);
    Bytes nonce = fixed_nonce(5);
    // The fourth argument chooses the version 1 construction; left out, the stream is version 2's.
    EXPECT_TRUE(keystream(key, nonce, 0).empty());
    EXPECT_TRUE(keystream(key, nonce, 0, true).empty());

    // Version 1: block i is SHA-256(key || nonce || i as 8 bytes big-endian).
    auto block = [&](std::uint8_t i) {
        ByteBuilder input;
        // Seven zero bytes and then i make the 8-byte big-endian counter, which holds for block
        // numbers up to 255.
        input.append(key).append(nonce).zeros(7).u8(i);
        Bytes digest(32);
        SHA256(input.bytes().data(), input.size(), digest.data());
        return digest;
    };
    // 33 bytes is one more than a SHA-256 digest, so the stream must go on into block 1 and be cut
    // after its first byte.
    Bytes v1 = keystream(key, nonce, 33, true);
    ASSERT_EQ(v1.size(), 33u);
    Bytes expected = block(0);
    expected.push_back(block(1)[0]);
    EXPECT_EQ(v1, expected);

    // Version 2 is one extendable output: a shorter stream is a prefix of a longer one.
    Bytes long_stream = keystream(key, nonce, 1000);
    Bytes short_stream = keystream(key, nonce, 40);
    ASSERT_EQ(long_stream.size(), 1000u);
    // The requested length must not enter the derivation, else the 40 bytes would differ from the
    // first 40 of the 1000.
    EXPECT_TRUE(std::equal(short_stream.begin(), short_stream.end(), long_stream.begin()));
    EXPECT_NE(keystream(key, fixed_nonce(6), 40), short_stream);

    EXPECT_TRUE(xor_bytes(ByteView(), ByteView()).empty());
    // A keystream longer than the data is cut to it: 0F ^ FF is F0, F0 ^ FF is 0F, and the third
    // stream byte is unused.
    EXPECT_EQ(xor_bytes(Bytes{0x0F, 0xF0}, Bytes{0xFF, 0xFF, 0x00}), (Bytes{0xF0, 0x0F}));
}

// The keys every project saved so far is sealed with: changed, none of them would open.
TEST(ProjectBundle, ContainerKeysAreTheOnesSavedProjectsAreSealedWith) {
    const auto hex = [](const Bytes& key) {
        std::string text;
        // The high half of the byte comes first, so 0x5A gives "5a". The second digit is made a
        // string because two chars added together would give an int.
        for (const std::uint8_t byte : key) text += "0123456789abcdef"[byte >> 4] + std::string(1, "0123456789abcdef"[byte & 15]);
        return text;
    };
    // The keys are written out because the other tests take them from the same functions for
    // sealing and opening, and would still pass if both changed.
    EXPECT_EQ(hex(container_key()), "aa8ca021b4e6e2633b1a1994783510e1ea0a1985fa2186d73454f844c438e0b8");
    EXPECT_EQ(hex(earlier_key()), "aea207d1571ee80c9775422ee511ac9f53026a960b7a5be8ab8eb0b8e4091253");
}

// A sealed container is small however much text it unpacks to: the unpacked text has the cap too.
TEST(ProjectBundle, AContainerThatUnpacksPastTheCapIsRefused) {
    // One byte more than the cap of spaces, compressed block by block without holding them. A small
    // cap keeps the test quick; the rule is the same for the real one.
    constexpr std::uint64_t cap = 4u << 20;
    // The zeroed struct leaves the allocator fields null, which tells zlib to use its own.
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 1), Z_OK);
    const std::string block(1 << 20, ' ');
    Bytes compressed;
    // 4,194,305 bytes in all: the loop takes four full blocks of 1,048,576 and then a last one of
    // a single byte.
    std::uint64_t left = cap + 1;
    Bytes out(1 << 16);
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        stream.avail_in = static_cast<uInt>(take);
        // Counted down before deflate runs, so that the block that brings it to 0 is already
        // passed with Z_FINISH; that is what ends the stream and the outer loop.
        left -= take;
        // A full output buffer means deflate may have more to give, so it is called again until it
        // leaves room; by then it has taken in the whole block.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            compressed.insert(compressed.end(), out.data(), out.data() + (out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    Bytes nonce = fixed_nonce(3);
    Bytes sealed(MAGIC.begin(), MAGIC.end());
    sealed.insert(sealed.end(), nonce.begin(), nonce.end());
    Bytes cipher = xor_bytes(compressed, keystream(container_key(), nonce, compressed.size()));
    sealed.insert(sealed.end(), cipher.begin(), cipher.end());
    // Computed over the magic, nonce and cipher text gathered so far, so it must come before the
    // tag is appended. With a valid tag the container gets past the integrity check, and the cap
    // is what refuses it.
    Bytes tag = hmac_sha256(container_key(), sealed);
    sealed.insert(sealed.end(), tag.begin(), tag.end());
    try {
        load_project_payload(sealed, cap);
        ADD_FAILURE() << "the container was unpacked";
    } catch (const FileRefusal& fault) {
        EXPECT_EQ(fault.reason(), FileRefusal::Reason::TooLarge);
        EXPECT_EQ(std::string(fault.what()),
                  "That project file unpacks to more than 4,194,304 bytes, far more than a project holds, so it "
                  "was not opened.");
    }
}

TEST(ProjectBundle, AProjectFileIsReadOnlyWhenItIsAnOrdinaryFileWithinTheCap) {
    testkit::TempDir temp;
    Bytes sealed = seal_project(sample_document());
    testkit::write_file(temp / "Set.psproj", std::string(sealed.begin(), sealed.end()));
    EXPECT_EQ(load_project_file(temp / "Set.psproj"), sample_document());
    testkit::write_file(temp / "big.psproj", "");
    // Sets the length to one byte past the cap without writing that much data.
    std::filesystem::resize_file(temp / "big.psproj", PROJECT_FILE_MAX_BYTES + 1);
    // The empty name leaves the path of the temporary folder itself, which must be refused as a
    // folder and not read.
    for (const auto& [name, reason] : {std::pair{"big.psproj", FileRefusal::Reason::TooLarge},
                                       std::pair{"", FileRefusal::Reason::Folder}}) {
        try {
            load_project_file(temp / name);
            ADD_FAILURE() << name << " was read";
        } catch (const FileRefusal& fault) {
            EXPECT_EQ(fault.reason(), reason) << name;
        }
    }
}

}  // namespace
}  // namespace quorvex
