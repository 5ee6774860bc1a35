/*
 * Exercises the reading, repair and reporting of the checksum byte that each bank chunk carries:
 * its payload bytes summed modulo 256 and kept at byte 11 of a 12-byte header. Buffers come from a
 * fixture that can spoil a checksum or declare a false length, or from chunk() when a header has
 * to be shaped by hand. scan_bank_chunk_checksums judges bytes alone and so also names look-alikes
 * inside payloads, while fix_bank_checksums reports and changes just the chunks that belong to the
 * container tree. As the fix edits its buffer in place, tests copy the bytes before the call and
 * compare afterwards. The file tests hold a folder open and pass names relative to it.
 */
#include "core/pcg/checksum_calc.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <set>

#include "support/fixtures/byte_text.hpp"
#include "support/files/fixture_files.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/whole/whole_file.hpp"

namespace quorvex {
namespace {

using testkit::operator+;

using testkit::PcgFixture;
using testkit::PcgModel;

// Lays out tag, big-endian length, three zero bytes, then the checksum, so the payload starts at
// byte 12. Neither the length nor the checksum is derived from the payload, which lets a caller
// build a chunk that lies about itself: length 17 over 16 bytes, or a checksum of 0x55 over bytes
// that sum to 16.
Bytes chunk(std::string_view tag, std::uint32_t length, std::uint8_t checksum, Bytes payload) {
    Bytes out(tag.begin(), tag.end());
    // Shifts of 24, 16, 8 and 0 put the high byte first: a length of 1025 (0x401) is written as 0,
    // 0, 4, 1.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
    out.insert(out.end(), {0, 0, 0, checksum});
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A small DUDERU set: a Program bank, a Combination bank, a Global, Set Lists.
void fill_small_set(PcgFixture& set) {
    // Tests call program_bank() again after this to add a second bank, so this one stays correct
    // and the later one carries the wrong checksum.
    set.program_bank().count(4).names({"Grand Piano", "PBK1 Strings"});
    set.combination_bank().count(2).names({"Split"});
    set.chunk("GLB1", Bytes(40, 7));
    set.sbk1(1).list_name(0, "Live");
}

// One row of the recognition table: a buffer, the offset to look at, and whether a bank chunk
// should be seen there.
struct Recognition {
    std::string name;
    Bytes data;
    std::size_t offset;
    bool chunk;
};

TEST(ChecksumCalc, RecognisesBankChunksByTheirBytesAlone) {
    const Bytes sixteen(16, 1);
    // The rows pin what may follow a chunk. With a 16-byte payload the chunk ends at byte 28; the
    // buffer may stop there or within 8 more bytes, and otherwise an upper-case tag has to appear,
    // directly or after a gap of 16 bytes but not of 20. The last two rows declare more payload
    // than there is: 12 + 17 is 29 against 28 bytes, and 0xFFFFFFFF plus the header would wrap to
    // 11 in 32-bit arithmetic, which must not pass as a chunk that fits.
    const Recognition cases[] = {
        {"ends at the buffer's end", chunk("PBK1", 16, 0, sixteen), 0, true},
        {"payload of 15", chunk("PBK1", 15, 0, Bytes(15, 1)), 0, false},
        {"not on a 4-byte boundary", Bytes(2, 0) + chunk("PBK1", 16, 0, sixteen), 2, false},
        {"8 bytes before the end", chunk("PBK1", 16, 0, sixteen) + Bytes(8, 0), 0, true},
        {"9 bytes before the end, zeros after", chunk("PBK1", 16, 0, sixteen) + Bytes(9, 0), 0, false},
        {"DIV1 right after", chunk("PBK1", 16, 0, sixteen) + testkit::text_bytes("DIV1") + Bytes(8, 0), 0, true},
        {"PRG1 sixteen bytes after", chunk("PBK1", 16, 0, sixteen) + Bytes(16, 0) + testkit::text_bytes("PRG1") + Bytes(8, 0), 0, true},
        {"PRG1 twenty bytes after", chunk("PBK1", 16, 0, sixteen) + Bytes(20, 0) + testkit::text_bytes("PRG1") + Bytes(8, 0), 0, false},
        {"lower case after", chunk("PBK1", 16, 0, sixteen) + testkit::text_bytes("div1") + Bytes(8, 0), 0, false},
        {"length past the end", chunk("PBK1", 17, 0, sixteen), 0, false},
        {"largest length", chunk("PBK1", 0xFFFFFFFF, 0, sixteen), 0, false},
    };
    for (const Recognition& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checksum_detail::is_bank_chunk_at(c.data, c.offset), c.chunk);
    }
}

// The sum uses the declared length but never reads past the buffer. Twenty bytes of 200 make 4000,
// which leaves 160 modulo 256; with three of them present the sum is 600, which leaves 88. An
// empty buffer sums to 0 instead of failing.
TEST(ChecksumCalc, ComputesThePayloadSumAndStopsAtTheBuffersEnd) {
    const Bytes whole = chunk("CBK1", 20, 0, Bytes(20, 200));
    EXPECT_EQ(compute_bank_checksum(whole, 0), (20 * 200) % 256);
    const Bytes cut = chunk("CBK1", 20, 0, Bytes(3, 200));
    EXPECT_EQ(compute_bank_checksum(cut, 0), 600 % 256);
    EXPECT_EQ(compute_bank_checksum(Bytes{}, 0), 0);
    // Two of the four length bytes are present, 0 and 1, and the result is 1: the bytes that exist
    // are read as a number of their own, not padded on the right to 0x00010000.
    EXPECT_EQ(checksum_detail::chunk_length(Bytes{'P', 'B', 'K', '1', 0, 1}, 0), 1u);
}

// The sum is read a word at a time: lengths around a word and around a fold of the lanes, at each
// start within a word, over pseudo-random bytes, sum as the bytes added one by one.
TEST(ChecksumCalc, EveryLengthAndAlignmentSumsAsTheBytesOneByOne) {
    // A fixed seed gives the same bytes on each run. The unsigned multiplication wraps by
    // definition, and the byte is taken from bits 16 to 23 of the state.
    std::uint32_t seed = 12345;
    Bytes bytes(9000);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    // The lead moves the chunk, and with it the payload at lead + 12, to different places within
    // an 8-byte word. Leads 1, 3 and 7 also show that summing doesn't ask for the 4-byte boundary
    // that recognition does.
    for (std::size_t lead : {0, 1, 3, 7}) {
        // The longest length has to stay within the 9000 generated bytes, since the payload is cut
        // from them by iterator.
        for (std::uint32_t length : {0u, 1u, 7u, 8u, 9u, 63u, 1023u, 1024u, 1025u, 1031u, 2048u, 8191u, 8960u}) {
            const Bytes payload(bytes.begin(), bytes.begin() + length);
            const Bytes data = Bytes(lead, 0) + chunk("PBK1", length, 0, payload);
            std::uint8_t expected = 0;
            // The cast back to a byte at each step is the modulo 256, so this reference needs no
            // wide total.
            for (std::uint8_t b : payload) expected = static_cast<std::uint8_t>(expected + b);
            EXPECT_EQ(compute_bank_checksum(data, lead), expected) << "lead " << lead << ", length " << length;
        }
    }
}

// Two sets are built alike except for one spoiled checksum, so the repaired buffer can be compared
// whole with the good one. That catches a missed repair and a stray write alike. The repaired
// bytes are then run again, to show that a second pass finds nothing to do.
TEST(ChecksumCalc, FixRewritesOnlyTheWrongBytesOfTheTreesBankChunks) {
    PcgFixture set(PcgModel::Duderu);
    fill_small_set(set);
    // Taken before the second Program bank is added, so this copy holds the small set with its
    // checksums right; the end of the test uses it as input that needs no repair.
    const Bytes clean = set.bytes();
    set.program_bank().count(2).wrong_checksum();
    const testkit::PcgImage broken_image = set.build();
    Bytes broken = broken_image.bytes;
    // Built by the same calls in the same order, without wrong_checksum(); a different order could
    // move chunks and make the comparison meaningless.
    const Bytes fixed_bytes = [&] {
        PcgFixture good(PcgModel::Duderu);
        fill_small_set(good);
        good.program_bank().count(2);
        return good.bytes();
    }();

    const ChecksumFixReport report = fix_bank_checksums(broken);
    EXPECT_EQ(broken, fixed_bytes);
    EXPECT_EQ(report.fixed_count(), 1u);
    // Mismatches are counted as things stand after the repair, so a chunk that was fixed counts as
    // fixed and no longer as a mismatch.
    EXPECT_EQ(report.mismatch_count(), 0u);
    ASSERT_EQ(report.chunks.size(), 5u);  // PBK1 x2, CBK1, GLB1, SBK1
    // Index 1 asks for the second PBK1, the spoiled one; the first comes from fill_small_set and
    // was right from the start.
    const auto& second = broken_image.find("PBK1", 1);
    const auto it = std::find_if(report.chunks.begin(), report.chunks.end(),
                                 [&](const auto& c) { return c.chunk_offset == static_cast<std::int64_t>(second.offset); });
    // Has to be an ASSERT: the lines below dereference the iterator, which must not happen at
    // end().
    ASSERT_NE(it, report.chunks.end());
    EXPECT_TRUE(it->fixed);
    EXPECT_TRUE(it->matches());
    EXPECT_EQ(checksum_summary_line(report), "PCG checksums: fixed 1 of 5 bank chunk checksum bytes.");

    Bytes again = broken;
    const ChecksumFixReport second_run = fix_bank_checksums(again);
    EXPECT_EQ(again, broken);
    EXPECT_EQ(second_run.fixed_count(), 0u);
    EXPECT_EQ(checksum_summary_line(second_run), "PCG checksums: all 5 bank chunk checksum bytes already valid.");

    Bytes untouched = clean;
    EXPECT_EQ(fix_bank_checksums(untouched).fixed_count(), 0u);
    EXPECT_EQ(untouched, clean);
}

// A set of megabytes has its banks summed several at once: each bank's byte is put back to the sum
// of its own payload, as the format defines it, and no other byte moves. The banks and their
// places are those the fixture wrote; the last payload byte of each is set here so that no two
// banks sum alike, and every sum is taken here, byte by byte.
TEST(ChecksumCalc, EveryBankOfALargeSetIsFixedToItsOwnSum) {
    PcgFixture set(PcgModel::Duderu);
    testkit::add_numbered_banks(set);
    testkit::add_numbered_set_lists(set);
    const testkit::PcgImage image = set.build();
    // Guards the premise of the test: if the fixture ever produced less than 4 MiB (4194304
    // bytes), the checks could pass without reaching the concurrent path.
    ASSERT_GE(image.bytes.size(), std::size_t{4} << 20);  // large enough to be summed several at once
    static constexpr std::string_view SUMMED[] = {"PBK1", "MBK1", "CBK1", "SBK1", "GLB1", "WBK1", "DBK1"};
    std::vector<testkit::PcgChunkPlace> banks;
    for (const testkit::PcgChunkPlace& place : image.chunks)
        if (std::find(std::begin(SUMMED), std::end(SUMMED), place.tag) != std::end(SUMMED)) banks.push_back(place);
    // The 1 stands for the single chunk besides the numbered Program and Combination banks. An
    // exact count stops the test if the tag list and the fixture drift apart, which would leave
    // banks unchecked.
    ASSERT_EQ(banks.size(), std::size_t{testkit::NUMBERED_PROGRAM_BANKS + testkit::NUMBERED_COMBINATION_BANKS + 1});

    Bytes clean = image.bytes;
    // The payload's bytes, each 0 to 255, added from 0, modulo 256; neither header nor byte 11.
    const auto own_sum = [&](const testkit::PcgChunkPlace& place) {
        std::uint64_t sum = 0;
        for (std::size_t at = place.payload_offset(); at < place.payload_offset() + place.length; ++at) sum += clean[at];
        return static_cast<std::uint8_t>(sum % 256);
    };
    ASSERT_EQ(clean[banks[0].offset + 11], own_sum(banks[0]));  // the fixture writes the same rule
    std::vector<std::uint8_t> sums;
    for (std::size_t i = 0; i < banks.size(); ++i) {
        const std::size_t last = banks[i].payload_offset() + banks[i].length - 1;
        // Because 37 is odd, the values don't repeat modulo 256 until 256 banks have been
        // numbered: bank 0 gets 5, bank 1 gets 42, and bank 7 gets 264, which is kept as 8. A sum
        // stored for the wrong bank therefore shows up as a wrong value.
        const auto wanted = static_cast<std::uint8_t>(37 * i + 5);
        // Moves the last byte by the difference between the wanted and the present sum. If bank 2
        // wants 79, sums to 100 and ends in 10, the byte becomes 10 + 79 - 100 = -11, stored as
        // 245, and the sum becomes 335, which is 79 modulo 256.
        clean[last] = static_cast<std::uint8_t>(clean[last] + wanted - own_sum(banks[i]));
        ASSERT_EQ(own_sum(banks[i]), wanted);
        // The checksum byte lies in the header, outside the payload, so storing it doesn't disturb
        // the sum just reached.
        clean[banks[i].offset + 11] = wanted;
        sums.push_back(wanted);
    }

    // Every other bank broken, each by a byte of its own.
    Bytes broken = clean;
    std::set<std::size_t> broken_at;
    for (std::size_t i = 0; i < banks.size(); i += 2) {
        // The mask runs from 0x11 to 0xFF and is never 0, so the XOR always changes the byte: bank
        // 0 gets 0x11, bank 2 gets 0x33, bank 14 gets 0xFF and bank 16 starts over with 0x22.
        broken[banks[i].offset + 11] ^= static_cast<std::uint8_t>(0x11 * (i % 15 + 1));
        broken_at.insert(banks[i].offset);
    }
    const ChecksumFixReport report = fix_bank_checksums(broken);
    EXPECT_EQ(report.warnings, std::vector<std::string>{});
    ASSERT_EQ(report.chunks.size(), banks.size());
    // Compares by position, so the report has to list chunks in file order however the work was
    // divided. Both broken and untouched banks are checked: the former marked fixed, the latter
    // not.
    for (std::size_t i = 0; i < banks.size(); ++i) {
        SCOPED_TRACE(banks[i].tag + " at " + std::to_string(banks[i].offset));
        const BankChunkChecksum& chunk = report.chunks[i];
        EXPECT_EQ(chunk.chunk_offset, static_cast<std::int64_t>(banks[i].offset));
        EXPECT_EQ(chunk.tag, banks[i].tag);
        EXPECT_EQ(chunk.computed, sums[i]);
        EXPECT_EQ(chunk.fixed, broken_at.contains(banks[i].offset));
        EXPECT_EQ(int{broken[banks[i].offset + 11]}, sums[i]);
    }
    EXPECT_EQ(report.fixed_count(), broken_at.size());
    // The whole buffer is compared, which is what shows that no byte outside the checksum places
    // moved.
    EXPECT_TRUE(broken == clean);
}

// Nothing to check is a warning, not an error, and the summary still reads as valid with a count
// of 0. Two inputs lead there: no bytes at all, and a set built without banks.
TEST(ChecksumCalc, AnEmptyBufferHasNoBankChunks) {
    Bytes empty;
    const ChecksumFixReport report = fix_bank_checksums(empty);
    EXPECT_TRUE(report.chunks.empty());
    // Looks for the warning among whatever else an empty buffer may bring up, whereas the bare set
    // further down must give this one warning and no other.
    EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(), std::string(NO_BANK_CHUNKS_WARNING)),
              report.warnings.end());
    EXPECT_EQ(checksum_summary_line(report), "PCG checksums: all 0 bank chunk checksum bytes already valid.");

    PcgFixture bare(PcgModel::Duderu);
    Bytes no_banks = bare.bytes();
    const Bytes before = no_banks;
    const ChecksumFixReport none = fix_bank_checksums(no_banks);
    EXPECT_EQ(none.warnings, std::vector<std::string>{std::string(NO_BANK_CHUNKS_WARNING)});
    EXPECT_EQ(no_banks, before);
}

// The scan reads two words at a time: it finds what a word-by-word look finds, whether a chunk
// starts on an even or an odd word and however the file's end falls.
TEST(ChecksumCalc, TheWordScanFindsEveryBankChunkAtEitherWordAndAnyEnd) {
    PcgFixture set(PcgModel::Duderu);
    set.index_chunks();
    set.program_bank().count(3).wrong_checksum();
    set.combination_bank().count(2);
    set.sbk1(4);
    const Bytes built = set.build().bytes;
    // The plain reference for the scan: it steps 4 bytes at a time, compares the tag, then applies
    // the same byte test.
    auto word_by_word = [](ByteView data) {
        std::vector<std::int64_t> out;
        // The size test has to come first. With fewer than 4 bytes, size() - 4 would wrap round to
        // a huge unsigned value and the loop would read outside the data.
        for (std::size_t at = 0; data.size() >= 4 && at <= data.size() - 4; at += 4) {
            const std::string_view word(reinterpret_cast<const char*>(data.data() + at), 4);
            if (std::find(BANK_CHECKSUM_TAGS.begin(), BANK_CHECKSUM_TAGS.end(), word) != BANK_CHECKSUM_TAGS.end() &&
                checksum_detail::is_bank_chunk_at(data, at))
                out.push_back(static_cast<std::int64_t>(at));
        }
        return out;
    };
    auto offsets = [](const std::vector<BankChunkChecksum>& chunks) {
        std::vector<std::int64_t> out;
        for (const BankChunkChecksum& chunk : chunks) out.push_back(chunk.chunk_offset);
        return out;
    };
    // Four zero bytes in front push each chunk along by one 4-byte word, so a chunk on an even
    // word in the first round is on an odd one in the second.
    for (const std::size_t shift : {0u, 4u}) {
        Bytes data(shift, 0);
        data.insert(data.end(), built.begin(), built.end());
        const std::vector<std::int64_t> expected = word_by_word(ByteView(data));
        // Without this floor, two empty lists would agree and the test would prove nothing. The
        // three banks added above are the least that must be found.
        ASSERT_GE(expected.size(), 3u) << "shift " << shift;
        EXPECT_EQ(offsets(scan_bank_chunk_checksums(ByteView(data))), expected) << "shift " << shift;
        // Cutting 1 to 8 bytes goes through each remainder of an 8-byte step. A cut may change
        // which chunks still pass the byte test, so the reference is worked out afresh for the
        // shortened view.
        for (std::size_t cut = 1; cut <= 8; ++cut) {
            const ByteView shorter = ByteView(data).sub(0, data.size() - cut);
            EXPECT_EQ(offsets(scan_bank_chunk_checksums(shorter)), word_by_word(shorter)) << shift << "/" << cut;
        }
    }
}

// A tag's bytes inside a record, an index chunk or a drum pattern pass the byte test but are
// never fixed: the byte scan names them, the fix leaves them.
TEST(ChecksumCalc, TagBytesInsidePayloadsAreNeverFixed) {
    PcgFixture set(PcgModel::Duderu);
    set.index_chunks();
    // A record holding what looks byte for byte like a CBK1 chunk with a wrong checksum, then DIV1.
    Bytes record(4960, 0);
    // Sixteen ones sum to 16 (0x10), so the stored 0x55 is wrong. The DIV1 behind it supplies the
    // following tag that recognition asks for; without it the fake would not pass deep inside a
    // record.
    const Bytes fake = chunk("CBK1", 16, 0x55, Bytes(16, 1)) + testkit::text_bytes("DIV1");
    // 100 is a multiple of 4, which keeps the fake on a word boundary relative to the start of its
    // record.
    std::copy(fake.begin(), fake.end(), record.begin() + 100);
    set.program_bank().count(2).record(1, record).wrong_checksum();
    set.chunk("DPI1", chunk("DPN1", 16, 0x55, Bytes(16, 1)) + testkit::text_bytes("DPD1") + Bytes(8, 0));
    const testkit::PcgImage image = set.build();
    Bytes data = image.bytes;

    const auto scanned = scan_bank_chunk_checksums(data);
    const auto& bank = image.find("PBK1");
    const auto& ini2 = image.find("INI2");
    // The lower bound is strict so that a chunk's own header doesn't count as lying inside itself;
    // the real PBK1 would otherwise satisfy the check meant for the fake.
    const auto inside = [&](const BankChunkChecksum& c, const testkit::PcgChunkPlace& place) {
        return c.chunk_offset > static_cast<std::int64_t>(place.offset) &&
               c.chunk_offset < static_cast<std::int64_t>(place.payload_offset() + place.length);
    };
    EXPECT_TRUE(std::any_of(scanned.begin(), scanned.end(), [&](const auto& c) { return inside(c, bank) && !c.matches(); }));
    EXPECT_TRUE(std::any_of(scanned.begin(), scanned.end(), [&](const auto& c) { return inside(c, ini2) && !c.matches(); }));

    const ChecksumFixReport report = fix_bank_checksums(data);
    // One entry is the real PBK1. The look-alikes that the scan names are absent, because the fix
    // doesn't take payload bytes for chunks.
    ASSERT_EQ(report.chunks.size(), 1u);
    EXPECT_EQ(report.chunks[0].chunk_offset, static_cast<std::int64_t>(bank.offset));
    EXPECT_TRUE(report.chunks[0].fixed);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The one byte that is allowed to differ: the checksum of the real bank.
        if (i == bank.offset + CHECKSUM_BYTE_OFFSET) continue;
        ASSERT_EQ(data[i], image.bytes[i]) << "byte " << i;
    }
}

// Set Lists are saved inside SLS1 beside SDB1, and containers can nest deeper still: every bank
// chunk of the tree is checked and fixed, wherever it sits.
TEST(ChecksumCalc, BankChunksAreFoundAtEveryDepthOfTheTree) {
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank(testkit::PcgIdentity::user(0)).count(2).names({"Grand Piano"});
    set.sdb1(1).in("SLS1").list_name(0, "Live");
    set.sbk1(1).in("SLS1").list_name(0, "Live").wrong_checksum();
    set.chunk("GLB1", Bytes(40, 7)).wrong_checksum();
    // Two levels below PCG1's children: a kit bank whose checksum byte is wrong.
    set.chunk("XTR1", chunk("XTR2", 40, 0, chunk("DBK1", 16, 0x55, Bytes(16, 2)) + testkit::text_bytes("DIV1") + Bytes(8, 0)));
    const testkit::PcgImage image = set.build();
    Bytes data = image.bytes;

    const ChecksumFixReport report = fix_bank_checksums(data);
    // The streamed front() is evaluated only if the check fails, that is, when there is a warning
    // to show; on the passing path the empty vector isn't touched.
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
    EXPECT_EQ(report.fixed_count(), 3u);
    std::vector<std::string> tags;
    for (const BankChunkChecksum& c : report.chunks) tags.push_back(c.tag + (c.fixed ? " fixed" : ""));
    // PBK1 was right and is listed without a mark. SDB1 doesn't appear, since it isn't a
    // checksummed bank chunk, although it sits beside SBK1 in the same container.
    EXPECT_EQ(tags, (std::vector<std::string>{"PBK1", "SBK1 fixed", "GLB1 fixed", "DBK1 fixed"}));
    EXPECT_EQ(report.chunks[1].chunk_offset, static_cast<std::int64_t>(image.find("SBK1").offset));

    // Read back as the keyboard would: every bank byte right, and only those bytes changed.
    const testkit::PcgCheck check = testkit::check_pcg(data);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    EXPECT_EQ(check.find("SBK1").parent, "SLS1");
    std::size_t changed = 0;
    // Each comparison adds 0 or 1, so the total is the number of differing bytes; it must equal
    // the three repairs.
    for (std::size_t i = 0; i < data.size(); ++i) changed += data[i] != image.bytes[i];
    EXPECT_EQ(changed, 3u);
    const std::vector<BankChunkChecksum> after = walk_bank_chunks(data).chunks;
    ASSERT_EQ(after.size(), report.chunks.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].chunk_offset, report.chunks[i].chunk_offset);
        EXPECT_TRUE(after[i].matches()) << after[i].tag;
    }
    // Walks the bytes from before the repair, where entry 1, the SBK1, is still wrong. Just the
    // part up to the first colon is compared, which leaves the rest of the wording free to change.
    const std::string named = checksum_mismatch_text(walk_bank_chunks(image.bytes).chunks[1]);
    EXPECT_EQ(named.substr(0, named.find(':')), "SBK1 at offset " + std::to_string(image.find("SBK1").offset));
}

// The wrong Program bank lies outside the damaged SLS1, yet it isn't repaired either: one
// container that doesn't add up stops all writing, and the first warning names that container.
TEST(ChecksumCalc, ANestedContainerThatIsNotWholeIsNamedAndLeftAlone) {
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank(testkit::PcgIdentity::user(0)).count(2).wrong_checksum();
    set.sdb1(1).in("SLS1");
    set.sbk1(1).in("SLS1").declared_length(20000);  // shorter than its records: SLS1 has bytes left over
    Bytes data = set.bytes();
    const Bytes before = data;
    const ChecksumFixReport report = fix_bank_checksums(data);
    EXPECT_EQ(data, before);
    ASSERT_FALSE(report.warnings.empty());
    EXPECT_NE(report.warnings.front().find("SLS1"), std::string::npos) << report.warnings.front();
    EXPECT_FALSE(walk_bank_chunks(data).whole);
}

// The repair is all or nothing. The report still counts the wrong checksum as a mismatch, but
// fixes none, and the buffer stays equal to its copy.
TEST(ChecksumCalc, ALayoutThatIsNotWholeIsLeftAsItWas) {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank().count(2).wrong_checksum();
    set.combination_bank().count(2).declared_length(9000);  // reaches past CMB1
    Bytes data = set.bytes();
    const Bytes before = data;
    const ChecksumFixReport report = fix_bank_checksums(data);
    EXPECT_EQ(data, before);
    EXPECT_EQ(report.fixed_count(), 0u);
    EXPECT_EQ(report.mismatch_count(), 1u);
    ASSERT_FALSE(report.warnings.empty());
    EXPECT_NE(report.warnings.front().find("CMB1"), std::string::npos) << report.warnings.front();

    Bytes cut = before;
    // Dropping the last 10 bytes leaves the final structure shorter than declared. The same rule
    // applies: a warning, and no byte changed.
    cut.resize(cut.size() - 10);
    const Bytes cut_before = cut;
    EXPECT_FALSE(fix_bank_checksums(cut).warnings.empty());
    EXPECT_EQ(cut, cut_before);
}

// Three chunks are spoiled next to the correct ones from fill_small_set, and verification reports
// exactly these without touching the file. The path in the report is the folder's path joined with
// the name that was passed.
TEST(ChecksumCalc, FileCheckReportsAndWritesNothing) {
    testkit::TempDir dir;
    PcgFixture set(PcgModel::Duderu);
    fill_small_set(set);
    set.program_bank().count(2).wrong_checksum();
    set.combination_bank().count(2).wrong_checksum();
    set.chunk("GLB1", Bytes(24, 3)).wrong_checksum();
    const auto path = set.write(dir / "SET.PCG");
    const Bytes before = read_file_bytes(path);

    const Dir held = quorvex::testkit::open_recorded_folder(dir.path());
    const ChecksumFixReport report = verify_pcg_file_checksums(held, "SET.PCG");
    EXPECT_EQ(report.path, path.string());
    EXPECT_EQ(report.mismatch_count(), 3u);
    EXPECT_EQ(report.fixed_count(), 0u);
    EXPECT_EQ(read_file_bytes(path), before);

    // Here the name leads to a folder, not a file, which is refused with FileRefusal; a name that
    // doesn't exist gives FileError.
    EXPECT_THROW(verify_pcg_file_checksums(quorvex::testkit::open_recorded_folder(dir.path().parent_path()), dir.path().filename()),
                 FileRefusal);
    EXPECT_THROW(verify_pcg_file_checksums(held, "missing.PCG"), FileError);
}

// The fix works on memory alone, so saving is the caller's step. The result goes to a second name,
// and SET.PCG still shows its one mismatch afterwards.
TEST(ChecksumCalc, FileFixedInMemoryVerifiesOnceWrittenAndAgainChangesNothing) {
    testkit::TempDir dir;
    PcgFixture set(PcgModel::Duderu);
    fill_small_set(set);
    set.program_bank().count(2).wrong_checksum();
    const auto path = set.write(dir / "SET.PCG");
    const Bytes before = read_file_bytes(path);

    Bytes fixed = before;
    EXPECT_EQ(fix_bank_checksums(fixed).fixed_count(), 1u);
    EXPECT_EQ(fixed.size(), before.size());
    const Dir held = quorvex::testkit::open_recorded_folder(dir.path());
    write_whole(held, "FIXED.PCG", fixed);
    const ChecksumFixReport written = verify_pcg_file_checksums(held, "FIXED.PCG");
    EXPECT_EQ(written.path, (dir / "FIXED.PCG").string());
    EXPECT_EQ(written.mismatch_count(), 0u);
    EXPECT_EQ(verify_pcg_file_checksums(held, "SET.PCG").mismatch_count(), 1u);
    // Nothing wrong: the bytes stay equal.
    Bytes again = fixed;
    EXPECT_EQ(fix_bank_checksums(again).fixed_count(), 0u);
    EXPECT_EQ(again, fixed);
    EXPECT_THROW(verify_pcg_file_checksums(held, "missing.PCG"), FileError);
}

TEST(ChecksumCalc, ReportFileIsTheDictionaryFormLaidOutOverLines) {
    testkit::TempDir dir;
    ChecksumFixReport report;
    report.path = "/p/S\xC3\xA9T.PCG";
    // In order: tag, chunk offset, payload size, stored byte, computed byte, fixed. The matches
    // entry and the counts in the expected text are worked out from these: stored and computed are
    // both 3, so there is no mismatch.
    report.chunks.push_back({"PBK1", 40, 20, 3, 3, true});
    write_checksum_report(quorvex::testkit::open_recorded_folder(dir.path()), report);
    const auto file = dir / "checksum-calc-report.json";
    EXPECT_EQ(testkit::read_file(file),
              "{\n"
              "  \"path\": \"/p/S\\u00e9T.PCG\",\n"
              "  \"chunkCount\": 1,\n"
              "  \"fixedCount\": 1,\n"
              "  \"mismatchCount\": 0,\n"
              "  \"chunks\": [\n"
              "    {\n"
              "      \"tag\": \"PBK1\",\n"
              "      \"chunkOffset\": 40,\n"
              "      \"payloadSize\": 20,\n"
              "      \"stored\": 3,\n"
              "      \"computed\": 3,\n"
              "      \"matches\": true,\n"
              "      \"fixed\": true\n"
              "    }\n"
              "  ],\n"
              "  \"warnings\": []\n"
              "}");
    // A folder gone since it was held takes nothing, and nothing comes back at its name.
    std::filesystem::create_directory(dir / "missing");
    // The folder has to be opened before it is removed, so that the writer holds a folder which no
    // longer has a name.
    const Dir gone = quorvex::testkit::open_recorded_folder(dir / "missing");
    std::filesystem::remove(dir / "missing");
    // A plain try block is used because the error's number and type name are checked too;
    // ADD_FAILURE covers the case where nothing is thrown.
    try {
        write_checksum_report(gone, report);
        ADD_FAILURE() << "a report was written into a folder that is gone";
    } catch (const FileError& fault) {
        EXPECT_EQ(fault.error_number(), ENOENT) << fault.what();
        EXPECT_STREQ(fault.type_name(), "FileNotFoundError");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace quorvex
