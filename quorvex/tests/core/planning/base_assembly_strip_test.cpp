/*
 * Checks the code that turns a saved set into a base by cutting out its set objects (drum kits,
 * arpeggios, wave sequences, the Global and drum patterns) and the code that puts a NAUTILUS
 * Global back. Sets are built with a fixture, optionally with edited DIV1 words, and the results
 * are compared chunk by chunk and word by word. DIV1 has to agree with the chunks present both
 * before and after, so most refusals here come from making the two disagree. Stripping is also
 * checked as the reverse of adding the Global.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/planning/base_assembly.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using namespace base_assembly;
using testkit::PcgFixture;
using testkit::PcgModel;
using Words = std::vector<std::uint32_t>;

// A set holding every set object of its keyboard, in the order a keyboard saves them.
void with_set_objects(PcgFixture& set) {
    set.sbk1(1).in("SLS1").list_name(0, "Live");
    set.program_bank().count(2).names({"Piano", "Init Program"});
    set.combination_bank().count(2).names({"Split"});
    set.drum_kit_bank().count(1);
    if (set.model() == PcgModel::Nautilus) set.chunk("ARP1", Bytes(32, 1));
    set.wave_sequence_bank().count(1);
    // On a NAUTILUS the payload must have exactly this length, since nautilus_global_chunk passes
    // over a GLB1 of another size. The fill bytes 1, 2 and 3 differ so that mixed-up chunks would
    // show.
    set.chunk("GLB1", Bytes(set.model() == PcgModel::Nautilus ? NAUTILUS_GLOBAL_LENGTH : 500, 2));
    set.chunk("DPI1", Bytes(20, 3));
}

Bytes set_bytes(PcgModel model, const std::function<void(PcgFixture&)>& describe,
                const std::function<void(Words&)>& edit_div1 = {}) {
    PcgFixture set(model);
    describe(set);
    if (edit_div1) {
        // The words are read after describe has run, so an edit starts from a DIV1 that fits the
        // chunks and changes just what the case is about. With no edit given, the fixture's own
        // DIV1 stands.
        Words words = set.div1();
        edit_div1(words);
        set.div1_words(words);
    }
    return set.bytes();
}

Words div1_words(ByteView data) {
    for (const auto& chunk : bank_pruning::walk(data, bank_pruning::PCG1_CHILDREN_OFFSET, data.size())) {
        if (chunk.tag != "DIV1") continue;
        Words out;
        // Words are big-endian and counted from the start of the payload; leftover bytes short of
        // a full word are ignored. Callers index the result without a bounds check, so they need a
        // set that has a DIV1, as without one the list is empty.
        for (std::size_t i = 0; i < chunk.length / 4; ++i) out.push_back(data.u32_be(chunk.payload_offset() + 4 * i));
        return out;
    }
    return {};
}

std::vector<bank_pruning::Chunk> top_level(ByteView data) {
    return bank_pruning::walk(data, bank_pruning::PCG1_CHILDREN_OFFSET, data.size());
}

// Turns a refusal into its text so that it can be compared in one line. A call that does not throw
// gives "no refusal", which matches none of the expected messages, and an exception of another
// type passes through and fails the test.
std::string refusal_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const ValueError& refusal) {
        return refusal.what();
    }
    return "no refusal";
}

// For sets that hold nothing beyond what the fixture writes by itself.
void no_change(PcgFixture&) {}

TEST(BaseAssemblyStrip, DuderuLosesItsSetObjectsAndDiv1SaysSo) {
    const Bytes data = set_bytes(PcgModel::Duderu, [](PcgFixture& set) {
        set.index_chunks();
        with_set_objects(set);
    });
    const Bytes copy = data;
    const Words before = div1_words(data);
    const StrippedPcg stripped = strip_duderu_set_objects(data);

    EXPECT_EQ(data, copy);
    EXPECT_EQ(stripped.removed, (std::vector<std::string>{"DKT1", "WSQ1", "GLB1", "DPI1"}));
    std::size_t removed_bytes = 0;
    for (const auto& chunk : top_level(data))
        if (chunk.tag == "DKT1" || chunk.tag == "WSQ1" || chunk.tag == "GLB1" || chunk.tag == "DPI1")
            removed_bytes += chunk.end() - chunk.offset;
    EXPECT_EQ(stripped.data.size(), data.size() - removed_bytes);
    EXPECT_EQ(ByteView(stripped.data).u32_be(20), stripped.data.size() - 28);
    const Words after = div1_words(stripped.data);
    // The upper 16 bits mark the banks present and are cleared; the lower half stays as it was. A
    // tail of 15 goes with an absent chunk, where 16 goes with a present one.
    EXPECT_EQ(after[DIV1_KIT_BANKS], before[DIV1_KIT_BANKS] & 0xFFFF);
    EXPECT_EQ(after[DIV1_WSQ_BANKS], before[DIV1_WSQ_BANKS] & 0xFFFF);
    EXPECT_EQ(after[DIV1_KIT_TAIL], 15u);
    EXPECT_EQ(after[DIV1_WSQ_TAIL], 15u);
    EXPECT_EQ(after[DIV1_GLOBAL], 0x00010000u);  // SLS1 still marked
    for (int word : {0, 1, 2, 3, 4, 10}) EXPECT_EQ(after[word], before[word]) << word;
    // Every kept chunk, the index chunks among them, is carried byte for byte.
    std::vector<std::string> kept;
    const auto originals = top_level(data);
    for (const auto& chunk : top_level(stripped.data)) {
        kept.push_back(chunk.tag);
        // DIV1 is left out as the one chunk the strip rewrites. The rest are matched by tag and
        // not by offset, and each tag occurs once in this set, so the first match is the right
        // one.
        if (chunk.tag == "DIV1") continue;
        const auto& original = *std::find_if(originals.begin(), originals.end(),
                                             [&](const auto& c) { return c.tag == chunk.tag; });
        EXPECT_TRUE(ByteView(stripped.data).sub(chunk.offset, chunk.end() - chunk.offset) ==
                    ByteView(data).sub(original.offset, original.end() - original.offset))
            << chunk.tag;
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"DIV1", "INI2", "INI1", "SLS1", "PRG1", "CMB1"}));

    // Stripping again is accepted and changes nothing, which shows that the rewritten DIV1 agrees
    // with the chunks that are left. An error in the new words would be refused here.
    const StrippedPcg again = strip_duderu_set_objects(stripped.data);
    EXPECT_EQ(again.data, stripped.data);
    EXPECT_TRUE(again.removed.empty());
}

TEST(BaseAssemblyStrip, NautilusLosesItsSetObjectsAndDiv1SaysSo) {
    // Sets extra bits that the strip has to accept and then clear. This differs from the DUDERU
    // strip, which refuses a kit tail with anything in its upper half.
    const Bytes data = set_bytes(PcgModel::Nautilus, with_set_objects, [](Words& words) {
        words[N_KIT_TAIL] |= 0x00050000;  // the upper half is not tested, and goes
        words[N_WSQ_BANKS] |= 0x00020000;
    });
    const Words before = div1_words(data);
    const StrippedPcg stripped = strip_nautilus_set_objects(data);
    EXPECT_EQ(stripped.removed, (std::vector<std::string>{"DKT1", "ARP1", "WSQ1", "GLB1", "DPI1"}));
    const Words after = div1_words(stripped.data);
    EXPECT_EQ(after[N_KIT_TAIL], 15u);
    EXPECT_EQ(after[N_WSQ_TAIL], 20u);
    for (int word : {N_KIT_BANKS, N_ARP_BANKS, N_WSQ_BANKS}) EXPECT_EQ(after[word], before[word] & 0xFFFF) << word;
    // The flags word loses its Global and drum pattern marks and keeps 0x00010000, as the set
    // still has its SLS1.
    EXPECT_EQ(after[N_FLAGS], 0x00010000u);
    for (int word : {0, 1, 2, 3, 4, 5, 6, 10, 14}) EXPECT_EQ(after[word], before[word]) << word;
    EXPECT_EQ(ByteView(stripped.data).u32_be(20), stripped.data.size() - 28);
    EXPECT_EQ(strip_nautilus_set_objects(stripped.data).data, stripped.data);
}

TEST(BaseAssemblyStrip, RefusesFilesWhoseDiv1DisagreesWithTheirChunks) {
    // Builds a set that lacks one of the three chunks. The tag is captured as a view, which is
    // sound here because the callers pass string literals.
    auto without = [](std::string_view tag) {
        return [tag](PcgFixture& set) {
            set.program_bank().count(1);
            if (tag != "DKT1") set.drum_kit_bank().count(1);
            if (tag != "WSQ1") set.wave_sequence_bank().count(1);
            if (tag != "GLB1") set.chunk("GLB1", Bytes(8, 0));
        };
    };
    auto holding = [](PcgFixture& set) {
        set.drum_kit_bank().count(1);
        set.wave_sequence_bank().count(1);
        set.chunk("GLB1", Bytes(8, 0));
        if (set.model() == PcgModel::Nautilus) set.chunk("ARP1", Bytes(8, 0));
    };
    struct Case {
        const char* what;
        PcgModel model;
        std::function<void(PcgFixture&)> describe;
        std::function<void(Words&)> edit;
        std::string refusal;
    };
    const std::string dkt = "DIV1 words 5-6 do not match the file's DKT1";
    // Most cases bend one DIV1 word against the chunks; those with an empty edit give a file to
    // the other keyboard's strip. 16 + 65536 has the right lower half and is still refused, so the
    // whole word is compared. In the WSQ1 before GLB1 case both checks would fail, with 20 as the
    // tail of a file without WSQ1 and a cleared Global flag, and the message shows which comes
    // first.
    const std::vector<Case> cases{
        {"DKT1 without its bank marks", PcgModel::Duderu, holding, [](Words& w) { w[5] &= 0xFFFF; }, dkt},
        {"a kit tail of 16 without DKT1", PcgModel::Duderu, without("DKT1"), [](Words& w) { w[6] = 16; }, dkt},
        {"the whole tail word counts", PcgModel::Duderu, holding, [](Words& w) { w[6] = 16 + 65536; }, dkt},
        {"WSQ1 marks", PcgModel::Duderu, without("WSQ1"), [](Words& w) { w[7] |= 0x10000; },
         "DIV1 words 7-8 do not match the file's WSQ1"},
        {"a Global flag of 2", PcgModel::Duderu, holding, [](Words& w) { w[9] = (w[9] & ~0xFFu) | 2; },
         std::string(DUDERU_GLOBAL_MISMATCH)},
        {"a NAUTILUS file", PcgModel::Nautilus, holding, {}, std::string(NOT_DUDERU_DIV1)},
        {"a WSQ1 tail of 16", PcgModel::Nautilus, holding, [](Words& w) { w[12] = 16; },
         "DIV1 does not match the file's WSQ1"},
        {"WSQ1 is tested before GLB1", PcgModel::Nautilus, holding,
         [](Words& w) { w[12] = 20; w[13] &= ~0xFFu; }, "DIV1 does not match the file's WSQ1"},
        {"ARP1 without its marks", PcgModel::Nautilus, holding, [](Words& w) { w[9] &= 0xFFFF; },
         "DIV1 does not match the file's ARP1"},
        {"a DPI1 mark without DPI1", PcgModel::Nautilus, holding, [](Words& w) { w[13] |= 0x01000000; },
         "DIV1 does not match the file's DPI1"},
        {"a Global flag without GLB1", PcgModel::Nautilus, without("GLB1"), [](Words& w) { w[13] |= 1; },
         "DIV1 does not match the file's GLB1"},
        {"a DUDERU file", PcgModel::Duderu, holding, {}, std::string(NOT_NAUTILUS_DIV1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes data = set_bytes(c.model, c.describe, c.edit);
        // The table does not say which strip to call, so it is worked out from the expected
        // message: the DUDERU's mismatches begin with "DIV1 words", the NAUTILUS ones with "DIV1
        // does not match". A new case has to keep to that wording or be added to this condition.
        const bool duderu_strip = c.refusal.starts_with("DIV1 words") || c.refusal == DUDERU_GLOBAL_MISMATCH ||
                                  c.refusal == NOT_DUDERU_DIV1;
        EXPECT_EQ(refusal_of([&] {
                      if (duderu_strip) strip_duderu_set_objects(data);
                      else strip_nautilus_set_objects(data);
                  }),
                  c.refusal);
    }

    // A DPI1 that the DUDERU's word 9 does not mark goes all the same; trailing bytes are refused.
    const Bytes with_patterns = set_bytes(PcgModel::Duderu, [](PcgFixture& set) { set.chunk("DPI1", Bytes(4, 0)); });
    EXPECT_EQ(strip_duderu_set_objects(with_patterns).removed, std::vector<std::string>{"DPI1"});
    // One byte past the last chunk, with the PCG1 length left as it was, so the two numbers in the
    // message differ by 1.
    Bytes trailing = with_patterns;
    trailing.push_back(0);
    EXPECT_EQ(refusal_of([&] { strip_duderu_set_objects(trailing); }),
              "chunks end at " + std::to_string(with_patterns.size()) + ", not " + std::to_string(trailing.size()));
}

// ---------------------------------------------------------------------------------------------
// NAUTILUS Global

TEST(BaseAssemblyGlobal, PutsTheGlobalBackAfterTheChunksItFollows) {
    const Bytes full = set_bytes(PcgModel::Nautilus, with_set_objects);
    const std::optional<Bytes> global = nautilus_global_chunk(full);
    ASSERT_TRUE(global);
    // 12 header bytes and a payload of 24706, since the returned bytes are the whole chunk and not
    // its payload alone.
    ASSERT_EQ(global->size(), 24718u);
    // A stripped base: the Global follows CMB1, and stripping gives the base back byte for byte.
    const Bytes base = strip_nautilus_set_objects(full).data;
    const Bytes with_global = add_nautilus_global(base, *global);
    EXPECT_EQ(with_global.size(), base.size() + 24718);
    EXPECT_EQ(ByteView(with_global).u32_be(20), ByteView(base).u32_be(20) + 24718);
    // The stripped base holds DIV1, SLS1, PRG1 and CMB1 in that order, so index 3 is the last
    // chunk and its end is where the Global has to go.
    const auto cmb1 = top_level(base).at(3);
    ASSERT_EQ(cmb1.tag, "CMB1");
    // Every byte before the Global is kept but the PCG1 length and the Global flag (DIV1 at 28: byte 28 + 67).
    Bytes before_global(with_global.begin(), with_global.begin() + static_cast<std::ptrdiff_t>(cmb1.end()));
    // Byte 67 of DIV1 is its 12-byte header, 13 words of 4 bytes and 3 more: the lowest byte of
    // big-endian word 13. It and the PCG1 length are set back to the base's values so that the
    // remaining bytes can be compared in one go.
    EXPECT_EQ(before_global[95], 1);
    before_global[95] = base[95];
    std::copy(base.begin() + 20, base.begin() + 24, before_global.begin() + 20);
    EXPECT_TRUE(ByteView(before_global) == ByteView(base).sub(0, cmb1.end()));
    EXPECT_TRUE(ByteView(with_global).sub(cmb1.end(), 24718) == ByteView(*global));
    EXPECT_TRUE(ByteView(with_global).sub(cmb1.end() + 24718) == ByteView(base).sub(cmb1.end()));
    EXPECT_EQ(div1_words(with_global)[N_FLAGS], div1_words(base)[N_FLAGS] | 1);
    // Taking the Global out again gives the base back exactly, so adding it leaves a DIV1 that the
    // strip accepts.
    const StrippedPcg stripped = strip_nautilus_set_objects(with_global);
    EXPECT_EQ(stripped.data, base);
    EXPECT_EQ(stripped.removed, std::vector<std::string>{"GLB1"});

    // Drum patterns saved after the Wave Sequences stay after the Global.
    const Bytes patterns = set_bytes(PcgModel::Nautilus, [](PcgFixture& set) {
        set.program_bank().count(1);
        set.wave_sequence_bank().count(1);
        set.chunk("DPI1", Bytes(20, 3));
    });
    std::vector<std::string> tags;
    // The Global is placed by the chunks it has to follow and is not just appended: it lands
    // behind WSQ1 and ahead of DPI1.
    for (const auto& chunk : top_level(add_nautilus_global(patterns, *global))) tags.push_back(chunk.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"DIV1", "PRG1", "WSQ1", "GLB1", "DPI1"}));

    // A self-consistent Global of another length goes in unchanged.
    Bytes small{'G', 'L', 'B', '1', 0, 0, 0, 2, 0, 0, 0, 0, 9, 9};
    EXPECT_EQ(add_nautilus_global(base, small).size(), base.size() + small.size());
}

TEST(BaseAssemblyGlobal, RefusesWhatItCannotTake) {
    const Bytes global = *nautilus_global_chunk(set_bytes(PcgModel::Nautilus, with_set_objects));
    const Bytes nautilus_base = set_bytes(PcgModel::Nautilus, [](PcgFixture& set) { set.program_bank().count(1); });
    Bytes long_field = global;
    // Raises the lowest byte of the length field, so the chunk claims 24707 bytes of payload where
    // 24706 follow.
    long_field[7] += 1;
    Bytes other_tag = global;
    other_tag[0] = 'X';
    struct Case {
        const char* what;
        Bytes data;
        Bytes chunk;
        std::string_view refusal;
    };
    // Eleven bytes are one short of a chunk header. A DUDERU file that has a Global is refused for
    // holding it, and one without for its DIV1, so the search for GLB1 comes before the keyboard
    // check. A flag of 2 counts as stray just as 1 does.
    const std::vector<Case> cases{
        {"an 11-byte chunk", nautilus_base, Bytes(global.begin(), global.begin() + 11), NOT_A_GLOBAL_CHUNK},
        {"another tag", nautilus_base, other_tag, NOT_A_GLOBAL_CHUNK},
        {"a length one too long", nautilus_base, long_field, NOT_A_GLOBAL_CHUNK},
        {"a file with its Global", set_bytes(PcgModel::Nautilus, with_set_objects), global, ALREADY_HOLDS_GLOBAL},
        {"a DUDERU with its Global", set_bytes(PcgModel::Duderu, with_set_objects), global, ALREADY_HOLDS_GLOBAL},
        {"a DUDERU without", set_bytes(PcgModel::Duderu, no_change), global, NOT_NAUTILUS_DIV1},
        {"a stray flag of 1", set_bytes(PcgModel::Nautilus, no_change, [](Words& w) { w[13] |= 1; }), global,
         STRAY_GLOBAL_FLAG},
        {"a stray flag of 2", set_bytes(PcgModel::Nautilus, no_change, [](Words& w) { w[13] |= 2; }), global,
         STRAY_GLOBAL_FLAG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal_of([&] { add_nautilus_global(c.data, c.chunk); }), c.refusal);
    }
}

TEST(BaseAssemblyGlobal, TakesTheFirstGlobalOfTheNautilusLength) {
    const Bytes first(NAUTILUS_GLOBAL_LENGTH, 1);
    // Three Globals in a row: one of 10 bytes that has to be passed over, the one wanted, and a
    // second of the right length but other contents that must not be taken.
    const Bytes two = set_bytes(PcgModel::Nautilus, [&](PcgFixture& set) {
        set.chunk("GLB1", Bytes(10, 7));
        set.chunk("GLB1", first);
        set.chunk("GLB1", Bytes(NAUTILUS_GLOBAL_LENGTH, 2));
    });
    const std::optional<Bytes> found = nautilus_global_chunk(two);
    ASSERT_TRUE(found);
    EXPECT_TRUE(ByteView(*found).sub(12) == ByteView(first));
    EXPECT_FALSE(nautilus_global_chunk(set_bytes(PcgModel::Nautilus, [](PcgFixture& set) { set.chunk("GLB1", Bytes(10, 7)); })));
    // A stray byte after the last chunk gives no Global at all, even though a fitting one is
    // there. This comes back as an empty optional and not as an exception, unlike in the strip
    // functions.
    Bytes stray = two;
    stray.push_back(0);
    EXPECT_FALSE(nautilus_global_chunk(stray));
}

}  // namespace
}  // namespace quorvex
