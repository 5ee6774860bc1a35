/*
 * Checks the pruning of unused sound banks from PCG files, from the low-level chunk walk and DIV1
 * presence bits up to whole rewrites. Small builders make chunks by hand for the walk, while the
 * pruning tests write a pristine set and an edited copy of it through PcgFixture. Those pairs go
 * through prune_file, or through the in-memory form of prune_unused_banks, and both the report and
 * the resulting bytes are compared with the source. A bank survives when it was edited, is played
 * by a Set List slot, is named in the keep set or must be there for the platform. A refused prune
 * has to leave the bytes exactly as they were.
 */
#include "core/pcg/bank_pruning.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include "core/pcg/checksum_calc.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

using namespace bank_pruning;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// The file pruned in place, beneath its folder held.
BankPruneReport prune_file(const std::filesystem::path& file, const std::filesystem::path& pristine,
                           const std::set<BankKey>& keep = {}, bool changed_set_list_slots_only = false) {
    // The parent folder is opened and handed over as a held folder, with the bare file name beside
    // it; the pristine base still goes in as a full path.
    return prune_unused_banks(quorvex::testkit::open_recorded_folder(file.parent_path()), file.filename(), pristine, keep,
                              changed_set_list_slots_only);
}

// The tags of a file read beneath its folder; none when it cannot be read there.
std::optional<std::set<std::string>> file_tags(const std::filesystem::path& file) {
    // A failure to open, read or walk the file ends as nullopt, whereas a readable file without
    // chunks gives an empty set. The tests below rely on telling these two apart.
    try {
        return top_level_tags(ByteView(quorvex::testkit::open_recorded_folder(file.parent_path()).read(file.filename(), 1 << 20)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Builds one chunk: a 4-byte tag, a big-endian 32-bit length and four zero bytes make the 12-byte
// header, then `payload` zero bytes follow. The declared length and the real payload are separate
// arguments so that a chunk can lie about its size: chunk("AAA1", 9, 4) is 16 bytes long but
// claims to end at 21. The tag must be four bytes, since the resize to 12 + payload counts on it.
Bytes chunk(std::string_view tag, std::uint32_t length, std::size_t payload) {
    Bytes out(tag.begin(), tag.end());
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(length >> shift));
    out.resize(12 + payload, 0);
    return out;
}

// Lays the parts end to end with no padding, so each chunk's offset is the sum of the sizes before
// it.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(ChunkWalk, Cases) {
    struct Case {
        const char* name;
        Bytes data;
        std::size_t end;
        std::vector<std::size_t> offsets;
        // Empty when the walk must succeed; otherwise the exact text of the ValueError, in which
        // case `offsets` is not looked at.
        std::string fault;
    };
    // Offsets follow from 12 bytes of header plus the payload: in "exact end" DIV1 takes 12 + 4 =
    // 16 bytes, so PRG1 starts at 16 and the run ends at 28. In "short remainder" the first chunk
    // ends at 12 and the 5 bytes left cannot hold a header. A chunk of length zero is valid and
    // still moves the walk on by 12.
    const Case cases[] = {
        {"empty run", {}, 0, {}, ""},
        {"zero-length chunks", joined({chunk("AAA1", 0, 0), chunk("BBB2", 0, 0)}), 24, {0, 12}, ""},
        {"exact end", joined({chunk("DIV1", 4, 4), chunk("PRG1", 0, 0)}), 28, {0, 16}, ""},
        {"Latin-1 letters", chunk("\xC9" "AB1", 0, 0), 12, {0}, ""},
        {"short remainder", joined({chunk("AAA1", 0, 0), Bytes(5, 0x41)}), 17, {}, "chunks end at 12, not 17"},
        {"length past the end", chunk("AAA1", 9, 4), 16, {}, "unreadable chunk at 0"},
        {"space in tag", chunk("AA 1", 0, 0), 12, {}, "unreadable chunk at 0"},
        {"hyphen in tag", chunk("AA-1", 0, 0), 12, {}, "unreadable chunk at 0"},
        {"NUL in tag", chunk(std::string_view("AA\0" "1", 4), 0, 0), 12, {}, "unreadable chunk at 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            std::vector<std::size_t> offsets;
            for (const Chunk& found : walk(c.data, 0, c.end)) offsets.push_back(found.offset);
            EXPECT_TRUE(c.fault.empty());
            EXPECT_EQ(offsets, c.offsets);
        } catch (const ValueError& fault) {
            // A case that should have succeeded has an empty fault, so an unexpected ValueError
            // fails here and shows its message.
            EXPECT_EQ(std::string(fault.what()), c.fault);
        }
    }
    // Tags come out as UTF-8: the single Latin-1 byte C9 becomes the two bytes C3 89, so a 4-byte
    // tag in the file can be a longer string. The literal is split because A, B and 1 are hex
    // digits and would otherwise be read as part of the \x escape.
    EXPECT_EQ(walk(chunk("\xC9" "AB1", 0, 0), 0, 12)[0].tag, "\xC3\x89" "AB1");
    EXPECT_THROW(walk(chunk("AAA1", 0, 0), 0, 24), ValueError) << "a header beyond the data";
}

TEST(ChunkWalk, TopLevelTags) {
    TempDir dir;
    EXPECT_EQ(file_tags(dir / "none.PCG"), std::nullopt);
    // 28 bytes is just the space before the first top-level chunk, so the result is an empty set
    // rather than nullopt.
    testkit::write_file(dir / "bare.PCG", std::string(28, 'x'));
    EXPECT_EQ(file_tags(dir / "bare.PCG"), std::set<std::string>{});
    PcgFixture set(PcgModel::Duderu);
    set.chunk("DIV1", Bytes(44, 0));
    const auto two = set.write(dir / "two.PCG");
    EXPECT_EQ(file_tags(two), (std::set<std::string>{"DIV1"}));
    // Three bytes after the last chunk are too few for a header, and the whole answer is withheld
    // rather than giving the tags found so far.
    set.tail({1, 2, 3});
    EXPECT_EQ(file_tags(set.write(dir / "stray.PCG")), std::nullopt);

    // Read from regular files alone: what is not one is refused without waiting on it, and a file
    // cut short inside a header or a chunk has no tags to give.
    ASSERT_EQ(::mkfifo((dir / "pipe.PCG").c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end, and opening a FIFO for reading normally blocks until
    // a writer comes, so a mistake in refusing either could hang the test instead of failing it.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.PCG");
    std::filesystem::create_directory(dir / "folder.PCG");
    PcgFixture one(PcgModel::Duderu);
    one.chunk("DIV1", Bytes(44, 0));
    // The file is 28 + 12 + 44 = 84 bytes. Without its last 20 it ends inside DIV1's payload, and
    // its first 34 bytes stop six bytes into DIV1's header.
    const Bytes whole = one.bytes();
    testkit::write_file(dir / "cut.PCG", std::string(whole.begin(), whole.end() - 20));
    testkit::write_file(dir / "header.PCG", std::string(whole.begin(), whole.begin() + 34));
    for (const char* name : {"pipe.PCG", "zero.PCG", "folder.PCG", "cut.PCG", "header.PCG"})
        EXPECT_EQ(file_tags(dir / name), std::nullopt) << name;
}

TEST(PresenceBits, Places) {
    using Bit = std::optional<PresenceBit>;
    struct Case {
        std::int64_t id;
        // The expected word and bit for each layout; empty means that the id has no presence bit
        // there.
        Bit nautilus;
        Bit duderu;
    };
    // The ids sit at the edges of each run. Programs 0 to 5 take bits 0 to 5 of word 1, and user
    // banks go on from id 17 at bit 6, so 26 lands on bit 15 and 27 opens word 2. Ids from 31 on
    // have bits in the Nautilus layout alone, and the gap from 6 to 16 has none in either.
    const Case programs[] = {
        {0, PresenceBit{1, 0}, PresenceBit{1, 0}},   {5, PresenceBit{1, 5}, PresenceBit{1, 5}},
        {6, {}, {}},                                 {16, {}, {}},
        {17, PresenceBit{1, 6}, PresenceBit{1, 6}},  {26, PresenceBit{1, 15}, PresenceBit{1, 15}},
        {27, PresenceBit{2, 0}, PresenceBit{2, 0}},  {30, PresenceBit{2, 3}, PresenceBit{2, 3}},
        {31, PresenceBit{3, 0}, {}},                 {46, PresenceBit{3, 15}, {}},
        {47, PresenceBit{4, 0}, {}},                 {50, PresenceBit{4, 3}, {}},
        {51, {}, {}},                                {-1, {}, {}},
    };
    for (const Case& c : programs) {
        SCOPED_TRACE(c.id);
        // Called without a layout, the lookup uses the Nautilus one.
        EXPECT_EQ(program_presence_bit(c.id), c.nautilus);
        EXPECT_EQ(program_presence_bit(c.id, DUDERU_LAYOUT), c.duderu);
    }
    // Combination ids run without a gap from 0 to 13, in word 5 for Nautilus and word 3 for
    // Duderu, so using the wrong layout would read or clear another word.
    const Case combinations[] = {
        {0, PresenceBit{5, 0}, PresenceBit{3, 0}}, {13, PresenceBit{5, 13}, PresenceBit{3, 13}}, {14, {}, {}}, {-1, {}, {}}};
    for (const Case& c : combinations) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(combination_presence_bit(c.id), c.nautilus);
        EXPECT_EQ(combination_presence_bit(c.id, DUDERU_LAYOUT), c.duderu);
    }
}

TEST(PresenceBits, MarksClearAndRefuse) {
    // Presence bits live in the upper 16 bits of a word, so the filled lower halves must not count
    // as marks. Words 0 and 4 are filled completely to show that the Duderu layout does not take
    // their upper halves for banks either.
    std::vector<std::uint32_t> words(11, 0x0000FFFFu);
    words[0] = words[4] = 0xFFFFFFFFu;
    EXPECT_TRUE(marks_match(words, DUDERU_LAYOUT, {}));
    // Bit n of a PresenceBit is bit 16 + n of the word: Program 17 is bit 6 of word 1, and
    // Combination 13 is bit 13 of word 3.
    words[1] |= 1u << (16 + 6);
    words[3] |= 1u << (16 + 13);
    const std::set<BankKey> held{{"Program", 17}, {"Combination", 13}};
    EXPECT_TRUE(marks_match(words, DUDERU_LAYOUT, held));
    // The match is exact both ways: a mark without a held bank fails, and so does a held bank
    // without a mark.
    EXPECT_FALSE(marks_match(words, DUDERU_LAYOUT, {{"Program", 17}}));
    EXPECT_FALSE(marks_match(words, DUDERU_LAYOUT, {{"Program", 17}, {"Combination", 13}, {"Program", 8}}));

    // Word 1 is now 0x8040FFFF. Clearing bit 6 removes 0x00400000 and must leave its neighbour at
    // the top and the lower half alone, giving 0x8000FFFF.
    words[1] |= 0x80000000u;
    EXPECT_TRUE(clear(words, PresenceBit{1, 6}));
    EXPECT_EQ(words[1], 0x8000FFFFu);
    // The return value tells whether a set bit was cleared, so a second clear, or one for a bank
    // without a bit, gives false and changes nothing.
    EXPECT_FALSE(clear(words, PresenceBit{1, 6}));
    EXPECT_FALSE(clear(words, std::nullopt));
    EXPECT_EQ(words[1], 0x8000FFFFu);

    BankPruneReport report;
    report.dropped = {"a"};
    report.kept = {"b"};
    report.bytes_before = report.bytes_after = 9;
    // refuse works on the report it is given and returns that same object: both bank lists are
    // emptied, the reason is set and the byte counts stay.
    BankPruneReport& same = refuse(report, std::string(EVERY_BANK_IN_USE));
    EXPECT_EQ(&same, &report);
    EXPECT_TRUE(report.holds_only_used_banks());
    EXPECT_EQ(report.to_json().dump(),
              R"({"applied":false,"reason":"every bank is in use","dropped":[],"kept":[],"kept_as_saved":[],"bytes_before":9,"bytes_after":9})");
}

// ---------------------------------------------------------------------------------------------

// A DUDERU set: Program banks 0, 1 and user 17, Combination banks 0 and 13, a Set List slot
// playing Program bank 1, an SDB1 database. `edit` changes a name of Program bank 0;
// `wrong_sum` gives Program bank 1, which is kept, a wrong checksum.
void describe(PcgFixture& set, bool edit, bool wrong_sum = false) {
    set.index_chunks();
    // This name is the only difference between the two sets of a pair, so Program bank 0 is the
    // one bank that counts as edited.
    set.program_bank(PcgIdentity::internal(0)).count(2).names({edit ? "Edited" : "Piano", "Keys"});
    auto& played = set.program_bank(PcgIdentity::internal(1)).count(2).names({"Organ", "Pad"});
    if (wrong_sum) played.wrong_checksum();
    set.program_bank(PcgIdentity::user(0)).count(2).names({"Lead", "Bass"});
    set.combination_bank(PcgIdentity::internal(0)).count(2).names({"Split", "Layer"});
    set.combination_bank(PcgIdentity::user(6)).count(2).names({"Stack", "Wall"});
    // Nothing but this slot keeps Program bank 1 in the Duderu sets, as its contents match the
    // pristine ones. The slot's name equals the first Program's in that bank, which the inferred
    // name is later checked against.
    set.sbk1(1).list_name(0, "Live").slot(0, 0, {.name = "Organ", .bank = 1});
    set.sdb1(1).list_name(0, "Live");
}

// `dir` has to stay the first member: both paths are initialised from it, and members are
// initialised in the order they are declared.
struct Files {
    TempDir dir;
    std::filesystem::path edited = dir / "EDITED.PCG";
    std::filesystem::path pristine = dir / "SET.PCG";
};

void write_pair(Files& files, PcgModel model = PcgModel::Duderu) {
    PcgFixture before(model), after(model);
    describe(before, false);
    describe(after, true);
    before.write(files.pristine);
    after.write(files.edited);
}

TEST(PruneUnusedBanks, DropsUnchangedUnplayedBanksAndReadsBack) {
    Files files;
    write_pair(files);
    // Read before pruning, because the file is rewritten in place and this copy is all that is
    // left to compare with.
    const std::string source = testkit::read_file(files.edited);
    const auto report = prune_file(files.edited, files.pristine);
    ASSERT_TRUE(report.applied) << report.reason;
    const PcgInventory was = parse_pcg_inventory_bytes(Bytes(source.begin(), source.end()));
    // Labels are looked up in the inventory of the source, since dropped banks can no longer be
    // found in the output.
    auto label = [&](const char* type, std::int64_t id) { return find_bank_by_device_id(was, type, id)->label; };
    EXPECT_EQ(report.dropped, (std::vector<std::string>{label("Program", 17), label("Combination", 0),
                                                        label("Combination", 13)}));
    EXPECT_EQ(report.kept, (std::vector<std::string>{label("Program", 0), label("Program", 1)}));
    // Bank 0 received the edit; bank 1 is the set's own, kept since the Set List plays it.
    ASSERT_EQ(report.kept_as_saved.size(), 1u);
    EXPECT_EQ(report.kept_as_saved[0].label, label("Program", 1));
    EXPECT_EQ(report.kept_as_saved[0].why, "played");
    EXPECT_EQ(report.bytes_before, static_cast<std::int64_t>(source.size()));
    EXPECT_LT(report.bytes_after, report.bytes_before);
    EXPECT_FALSE(std::filesystem::exists(files.edited.string() + ".prune"));

    const std::string now = testkit::read_file(files.edited);
    const Bytes out(now.begin(), now.end());
    ASSERT_EQ(static_cast<std::int64_t>(out.size()), report.bytes_after);
    // The PCG1 length at offset 20 counts the bytes after its own header, which ends at 28, so it
    // must shrink along with the file.
    EXPECT_EQ(ByteView(out).u32_be(20), out.size() - 28);
    const auto top = walk(out, 28, out.size());
    std::vector<std::string> tags;
    for (const Chunk& c : top) tags.push_back(c.tag);
    // Both Combination banks were dropped, so no chunk for Combinations is left among the
    // top-level tags.
    EXPECT_EQ(tags, (std::vector<std::string>{"DIV1", "INI2", "INI1", "PRG1", "SBK1", "SDB1"}));
    // DIV1: the dropped banks' bits are clear, the tail says "no Combinations".
    const std::size_t div1 = top[0].payload_offset();
    // Word 1 lies at payload offset 4. Its upper half held bits 0, 1 and 6; with Program 17 gone,
    // bit 6 is clear and 0b11 remains.
    EXPECT_EQ(ByteView(out).u32_be(div1 + 4) >> 16, 0b11u);
    EXPECT_EQ(ByteView(out).u32_be(div1 + 12) >> 16, 0u);
    EXPECT_EQ(ByteView(out).u32_be(div1 + 16) & 0xFFFF, COMBINATION_TAIL_WITHOUT);
    // Everything kept is the source's, byte for byte; INI2 and INI1 did not move.
    const Bytes in(source.begin(), source.end());
    for (std::size_t i : {1u, 2u}) EXPECT_EQ(top[i].offset, walk(in, 28, in.size())[i].offset);
    for (const char* type : {"Program"})
        for (std::int64_t id : {0, 1}) {
            // Banks are matched by device id, not by offset, because dropping others can move
            // them; 12 + length covers the header as well as the payload.
            const PcgBankMap* then = find_bank_by_device_id(was, type, id);
            const PcgInventory read = parse_pcg_inventory_bytes(out);
            const PcgBankMap* kept = find_bank_by_device_id(read, type, id);
            ASSERT_NE(kept, nullptr);
            EXPECT_TRUE(std::equal(out.begin() + kept->offset, out.begin() + kept->offset + 12 + kept->length,
                                   in.begin() + then->offset, in.begin() + then->offset + 12 + then->length));
        }
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_TRUE(std::equal(out.begin() + top[i].offset, out.begin() + top[i].end(), in.begin() + top[i].offset));
    const PcgInventory read = parse_pcg_inventory_bytes(out);
    EXPECT_EQ(read.set_list_bank_maps.at(0).slots.at(0).name, "Organ");
    for (const auto& entry : checksum_calc::verify_pcg_file_checksums(quorvex::testkit::open_recorded_folder(files.edited.parent_path()), files.edited.filename()).chunks)
        EXPECT_EQ(entry.stored, entry.computed);
}

TEST(PruneUnusedBanks, RefusalsLeaveTheFileAsItWas) {
    struct Case {
        const char* name;
        std::function<void(PcgFixture&)> edit;
        PcgModel pristine_model;
        std::set<BankKey> keep;
        std::string reason;
    };
    // These are the three banks that a plain prune of this set drops. Bank 0 stays for its edit
    // and bank 1 for the slot, so keeping these too leaves nothing to remove.
    const std::set<BankKey> all{{"Program", 17}, {"Combination", 0}, {"Combination", 13}};
    // Each edit spoils one precondition of an otherwise prunable set. For "two DIV1" the set
    // already has one from index_chunks, and for "marks disagree" the DIV1 has its right size of
    // 44 bytes but marks none of the five banks held.
    const Case cases[] = {
        {"every bank kept", {}, PcgModel::Duderu, all, "every bank is in use"},
        {"other platform", {}, PcgModel::Nautilus, {}, "not a Nautilus or Duderu file, or a base of the other platform"},
        {"OASYS", [](PcgFixture& s) { s.oasys_header(); }, PcgModel::Duderu, {},
         "not a Nautilus or Duderu file, or a base of the other platform"},
        {"two DIV1", [](PcgFixture& s) { s.chunk("DIV1", Bytes(44, 0)); }, PcgModel::Duderu, {},
         "DIV1 is not the 44-byte duderu layout"},
        {"stray bytes", [](PcgFixture& s) { s.tail({1, 2, 3}); }, PcgModel::Duderu, {},
         "PCG1 length does not match the file size"},
        {"marks disagree", [](PcgFixture& s) { s.div1_words(std::vector<std::uint32_t>(11, 0)); }, PcgModel::Duderu, {},
         "DIV1 does not mark exactly the banks the file holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        PcgFixture before(c.pristine_model), after(PcgModel::Duderu);
        describe(before, false);
        describe(after, true);
        // Cases without a change carry an empty std::function, and calling that would throw
        // std::bad_function_call.
        if (c.edit) c.edit(after);
        before.write(files.pristine);
        after.write(files.edited);
        const std::string source = testkit::read_file(files.edited);
        const auto report = prune_file(files.edited, files.pristine, c.keep);
        EXPECT_FALSE(report.applied);
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_TRUE(report.dropped.empty() && report.kept.empty());
        EXPECT_EQ(report.bytes_after, report.bytes_before);
        EXPECT_EQ(testkit::read_file(files.edited), source);
        EXPECT_FALSE(std::filesystem::exists(files.edited.string() + ".prune"));
    }
}

// An export's working copy is pruned in memory: the same bytes as a rewrite through a temporary
// file, checked as its read-back would be; a rewrite that would not read back is not handed out.
TEST(PruneUnusedBanks, ASetInMemoryIsPrunedAsItsFileWouldBeOrLeftAsItWas) {
    for (const bool wrong_sum : {false, true}) {
        SCOPED_TRACE(wrong_sum ? "does not read back" : "reads back");
        // Two identical pairs are needed because pruning through the file alters its copy in
        // place, while the other must stay untouched on disk.
        Files anew, here;
        for (Files* files : {&anew, &here}) {
            PcgFixture before(PcgModel::Duderu), after(PcgModel::Duderu);
            describe(before, false);
            // The wrong checksum sits in a bank that is kept. In a dropped bank it would vanish
            // with the rewrite and there would be nothing to refuse.
            describe(after, true, wrong_sum);
            before.write(files->pristine);
            after.write(files->edited);
        }
        const std::string source = testkit::read_file(here.edited);
        const Bytes data(source.begin(), source.end());
        const auto through_temporary = prune_file(anew.edited, anew.pristine);
        std::optional<Bytes> rewritten;
        const BankPruneReport in_memory = prune_unused_banks(data, parse_pcg_inventory_bytes(data), here.edited.string(),
                                                             detect_model_profile(here.edited), here.pristine, {}, false, rewritten);
        EXPECT_EQ(in_memory.applied, !wrong_sum);
        EXPECT_EQ(in_memory.applied, through_temporary.applied);
        EXPECT_EQ(in_memory.reason, through_temporary.reason);
        if (wrong_sum) EXPECT_TRUE(in_memory.reason.starts_with("rewrite did not verify: checksum")) << in_memory.reason;
        EXPECT_EQ(rewritten.has_value(), !wrong_sum);
        EXPECT_EQ(testkit::read_file(here.edited), source);
        // After a refusal `rewritten` is empty and the caller goes on with the source bytes, which
        // is also what the refused file still holds. Both ways must therefore end in equal bytes
        // in either round.
        const Bytes bytes = rewritten ? *rewritten : data;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), testkit::read_file(anew.edited));

        // Read back whole as the keyboard reads it: every chunk at every depth, every bank's
        // checksum (the one made wrong on purpose is all it finds), and the Set List slot still
        // playing a bank the file holds.
        const testkit::PcgCheck check = testkit::check_pcg(bytes);
        if (!wrong_sum) {
            EXPECT_EQ(check.problems, std::vector<std::string>{});
        } else {
            ASSERT_EQ(check.problems.size(), 1u);
            EXPECT_NE(check.problems.front().find("PBK1"), std::string::npos) << check.problems.front();
        }
        const PcgInventory read = parse_pcg_inventory_bytes(bytes);
        const PcgSetListSlot& slot = read.set_list_bank_maps.at(0).slots.at(0);
        EXPECT_EQ(slot.name, "Organ");
        // The inferred name has to agree with the stored one, so the slot still resolves to the
        // right Program after the rewrite.
        EXPECT_EQ(slot.inferred_name, "Organ");
        EXPECT_NE(find_bank_by_device_id(read, "Program", 1), nullptr);
    }
}

TEST(PruneUnusedBanks, ChangedSlotsOnlyAndNautilusKeepsItsPrograms) {
    Files files;
    write_pair(files);
    // Only changed Set List slots count: the unchanged slot on bank 1 no longer keeps it.
    auto report = prune_file(files.edited, files.pristine, {}, true);
    ASSERT_TRUE(report.applied) << report.reason;
    EXPECT_EQ(report.kept.size(), 1u);
    EXPECT_TRUE(report.kept_as_saved.empty()) << "the one bank kept is the edited one";

    Files nautilus;
    PcgFixture before(PcgModel::Nautilus), after(PcgModel::Nautilus);
    describe(before, false);
    // Both Nautilus sets are the same, so no bank can be kept for an edit, and the unchanged slot
    // does not count either.
    describe(after, false);
    before.write(nautilus.pristine);
    after.write(nautilus.edited);
    report = prune_file(nautilus.edited, nautilus.pristine, {}, true);
    ASSERT_TRUE(report.applied) << report.reason;
    EXPECT_EQ(report.kept.size(), 3u) << "every Program bank stays";
    EXPECT_EQ(report.dropped.size(), 2u);
    // Nothing was changed: each Program bank stays as saved, because a file must hold them.
    ASSERT_EQ(report.kept_as_saved.size(), 3u);
    // Even bank 1, which the slot plays, is reported as "needed" and not "played", since unchanged
    // slots are left out of the count here.
    for (const auto& bank : report.kept_as_saved) EXPECT_EQ(bank.why, "needed") << bank.label;
}

}  // namespace
}  // namespace quorvex
