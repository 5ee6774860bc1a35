/*
 * Tests the four sample operations (delete multisample, delete sample, rename multisample, replace
 * sample), plus the guard and the samples view built on the same data. A single set folder is
 * written to disk once and scanned into an inventory, and `ops_context` hands each test its own
 * context over that inventory. The context carries the edits of a recipe, so a test resolves an
 * operation, wraps the result with `op_made` and feeds it back through `edits_of` to see what a
 * later operation or the saved copy makes of it. Expected sentences are built from the same reason
 * constants that the code under test uses. The shared world must stay unchanged, since every test
 * compares sizes, digests and counts against it.
 */
#include "core/edit/operation_types.hpp"
#include "core/samples/sample_editing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/tidy/set_tidying.hpp"
#include "core/tidy/space_tidying.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/hashing.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_editing {
namespace {

namespace fs = std::filesystem;
using set_tidying::Resolution;
using set_tidying::ResolveContext;

// This id goes into the script of the set and into its user bank declaration, so the inventory
// finds one bank. The second id is written to no file; it serves to make the inventory's own id
// disagree with the files.
constexpr std::string_view OPS_UUID = "0123abcd-0000-4000-8000-00000000abcd";
constexpr std::string_view OPS_OTHER_UUID = "9999abcd-0000-4000-8000-00000000abcd";

// One set folder shared by every test. Its multisamples (number, name: samples with their numbers):
//   Zero 0: ZERO 1 | Pad 5: PAD_A 50, PAD_B 51 | Lead 6: LEAD 60, played by Program "Plays"
//   Str-L 10: STR_L 100 and Str-R 11: STR_R 101, a stereo pair | TwinA and TwinB, both 12
//   Hollow 14: its zone names no file of the set | Borrowed 15: BOR 150, whose audio the stub
//   Other/COPY plays for Other 16 | Solo-r 18 (a stereo mark, no partner): SOLO 180
//   "(deleted)" 20, a saved delete: OLD 200 | Broken.KMP cannot be read.
// Beside them, in SET/: LOOSE 40 (nothing plays it), KIT 41 (Drum Kit "Kit" plays it), HELD 42
// with its stub LINK, BAD (no number), GONE 43 (a saved placeholder), all listed by the script;
// SPARE and abc are not. The .PCG holds every bank and Set List of a DUDERU.
struct OpsWorld {
    // Owns the directory on disk that `folder` and `samples` describe. It has to live as long as
    // they do, because `changed_files` and the digests are asked of this inventory long after the
    // world was built.
    testkit::TempDir dir;
    testkit::SetFolder folder;
    // Shared by pointer with the contexts. A test that needs a different inventory copies the
    // object first, as `ops_context` does; writing through this pointer would change what the
    // other tests see.
    std::shared_ptr<SetSamples> samples;
    // Holds the .PCG with every bank, so that no check stops for want of a bank and the later
    // reasons can be reached.
    ResolveContext full;
    ResolveContext partial;  // the same samples beside a file of one Program and one Drum Kit bank
};

// The sample number in the header is what ties a file to a sound or to a replacement: a Drum Kit
// plays sample 41 by number, and a new sample for LEAD must carry 60. The default length of 1000
// frames keeps the files small, while the replace test passes longer ones to get readable
// durations.
Bytes ops_ksf(std::string name, std::uint32_t number, std::size_t frames = 1000) {
    testkit::KsfFixture fixture = testkit::plain_ksf(frames, std::move(name));
    fixture.sample_number = number;
    const std::string text = testkit::ksf_bytes(fixture);
    return Bytes(text.begin(), text.end());
}

// The fixture writer takes text, so the bytes are copied one to one into a string; no conversion
// of characters takes place.
std::string ops_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// `number` is a multisample number, here 6 for Lead. The mono sampling bank id makes the reference
// point at the set's own samples.
Bytes ops_program(const std::string& name, std::uint16_t number) {
    return testkit::pcg_program_playing(testkit::PcgModel::Duderu, name, Bytes(SAMPLING_MONO.begin(), SAMPLING_MONO.end()),
                                        number);
}

// Takes a sample number where `ops_program` takes a multisample number: a Drum Kit refers to
// samples directly. That is why KIT.KSF can be in use although no multisample holds it.
Bytes ops_kit(std::uint16_t sample) { return testkit::pcg_kit_playing(Bytes(SAMPLING_MONO.begin(), SAMPLING_MONO.end()), sample); }

// The sounds: Program "Plays" in the first user bank, Drum Kit "Kit" in the first kit bank.
void ops_sounds(testkit::PcgBankWriter& programs, testkit::PcgFixture& set) {
    // The second name in the list is slot 1, so the Program object is put into slot 1 to sit under
    // the name "Plays". It refers to multisample 6, Lead; the kit in record 0 refers to sample 41,
    // KIT.KSF.
    programs.names({"Zero", "Plays"}).object(1, ops_program("Plays", 6));
    set.drum_kit_bank(testkit::PcgIdentity::user(0)).shifted_record(0, ops_kit(41));
}

// Writes 20 Program banks and 14 Combination banks. If one were left out, `missing_for` could
// report it and the delete tests would be refused with the partial-file reason before reaching the
// check they aim at.
Bytes ops_full_pcg() {
    testkit::PcgFixture set(testkit::PcgModel::Duderu);
    for (int bank = 0; bank < 20; ++bank) {
        testkit::PcgBankWriter& programs = set.program_bank();
        // The bank with index 6 is the first user bank, the one the partial file names as
        // `user(0)`. Both files therefore place "Plays" at the same location, and words taken from
        // one context fit the other.
        if (bank == 6) ops_sounds(programs, set);
    }
    for (int bank = 0; bank < 14; ++bank) set.combination_bank();
    set.sbk1(128);
    return set.bytes();
}

// Holds just the two banks that contain the sounds. The uses of Lead and KIT can still be found,
// but other banks might play a sample too, so deletes have to be refused with the list of missing
// banks.
Bytes ops_partial_pcg() {
    testkit::PcgFixture set(testkit::PcgModel::Duderu);
    ops_sounds(set.program_bank(testkit::PcgIdentity::user(0)), set);
    return set.bytes();
}

// Built on the first call and kept until the program ends, so the folder is written and scanned
// once for the whole run. The returned reference stays valid for all tests, whichever of them runs
// first.
const OpsWorld& world() {
    static const std::unique_ptr<OpsWorld> made = [] {
        auto out = std::make_unique<OpsWorld>();
        const auto multi = testkit::numbered_multisample;
        // Starts with no sample files and then gets a KMP whose one zone names NOPE.KSF, a file
        // that is written nowhere. The multisample can thus be read and has a zone, yet holds no
        // sample that a delete could free.
        testkit::MultisampleFixture hollow = multi("Hollow.KMP", {}, 14, "Hollow");
        hollow.kmp = testkit::kmp_for_samples({"NOPE.KSF"}, 14, "Hollow");
        // Other owns one file, COPY.KSF, which is an alias of BOR.KSF. The stub is added by hand
        // and the KMP is rebuilt to name it, because the multisample was made with an empty sample
        // list. This gives Borrowed a user that is not a sound.
        testkit::MultisampleFixture other = multi("Other.KMP", {}, 16, "Other");
        testkit::KsfFixture copy;
        copy.layout = testkit::KsfFixtureLayout::Alias;
        copy.alias_target = "BOR.KSF";
        other.samples.emplace_back("COPY.KSF", copy);
        other.kmp = testkit::kmp_for_samples({"COPY.KSF"}, 16, "Other");

        testkit::SetFolderFixture fixture;
        // The .PCG on disk is three letters long and is not the source of the sounds. The contexts
        // get their bytes from `ops_full_pcg` and `ops_partial_pcg` further down.
        fixture.pcg_bytes = "PCG";
        // The order here becomes the order in the script, and the view test expects Zero as the
        // first row. TwinA and TwinB share number 12 but have samples 120 and 121, so the clash
        // lies in the multisample number alone. The trailing blanks of "Solo-r  " check that names
        // are trimmed before they are shown.
        fixture.multisamples = {multi("Zero.KMP", {{"ZERO.KSF", 1}}, 0, "Zero"),
                                multi("Pad.KMP", {{"PAD_A.KSF", 50}, {"PAD_B.KSF", 51}}, 5, "Pad"),
                                multi("Lead.KMP", {{"LEAD.KSF", 60}}, 6, "Lead"),
                                multi("StrL.KMP", {{"STR_L.KSF", 100}}, 10, "Str-L"),
                                multi("StrR.KMP", {{"STR_R.KSF", 101}}, 11, "Str-R"),
                                multi("Twin1.KMP", {{"TWIN1.KSF", 120}}, 12, "TwinA"),
                                multi("Twin2.KMP", {{"TWIN2.KSF", 121}}, 12, "TwinB"),
                                hollow,
                                multi("Borrowed.KMP", {{"BOR.KSF", 150}}, 15, "Borrowed"),
                                other,
                                multi("Solo.KMP", {{"SOLO.KSF", 180}}, 18, "Solo-r  "),
                                multi("Old.KMP", {{"OLD.KSF", 200}}, 20, "(deleted)")};
        // Being listed in the script is what counts as loaded. SPARE.KSF is written to the folder
        // but left out of this list, which is how it earns the not-loaded reason. The uuid line
        // gives the inventory its bank id.
        std::vector<std::string> lines{"#KORG Script Version 1.0", "#uuid:" + std::string(OPS_UUID)};
        for (const auto& m : fixture.multisamples) lines.push_back(m.kmp_name);
        for (const char* name : {"LOOSE.KSF", "KIT.KSF", "HELD.KSF", "LINK.KSF", "BAD.KSF", "GONE.KSF"})
            lines.emplace_back(name);
        fixture.ksc_lines = lines;
        fixture.userbank_ksc_lines = std::vector<std::string>{"#KORG Script Version 1.0",
                                                              testkit::userbank_declaration(OPS_UUID, 5, "Pad")};
        // Has to run before the single files are written, since it returns the root under which
        // SET/ lies.
        out->folder = testkit::build_set_folder(out->dir.path(), fixture);
        const fs::path set = out->folder.root / "SET";
        testkit::write_file(set / "LOOSE.KSF", ops_text(ops_ksf("Loose", 40)));
        testkit::write_file(set / "KIT.KSF", ops_text(ops_ksf("Kit", 41)));
        testkit::write_file(set / "HELD.KSF", ops_text(ops_ksf("Held", 42)));
        // LINK has no audio of its own and names HELD.KSF as its target. Since LINK is listed in
        // the script, HELD counts as in use although no multisample or Drum Kit refers to it.
        testkit::KsfFixture link;
        link.layout = testkit::KsfFixtureLayout::Alias;
        link.alias_target = "HELD.KSF";
        testkit::write_file(set / "LINK.KSF", testkit::ksf_bytes(link));
        // Two thousand equal letters are no KSF, so no header and no number can be read from the
        // file. It is large enough to take up space, yet a delete must refuse it, because the
        // number to keep is unknown.
        testkit::write_file(set / "BAD.KSF", std::string(2000, 'x'));
        // A listed sample whose header already bears the deleted name, as an earlier delete would
        // leave it. It has number 43 and no user, so the name alone makes it count as deleted.
        testkit::write_file(set / "GONE.KSF", ops_text(ops_ksf(std::string(DELETED_NAME), 43)));
        testkit::write_file(set / "SPARE.KSF", ops_text(ops_ksf("Spare", 44)));
        testkit::write_file(set / "abc.KSF", ops_text(ops_ksf("abc", 45)));
        testkit::write_file(set / "Broken.KMP", "junk");
        // The scan reads the folder as it is now, so it must follow the last write. A file added
        // later would be on disk but not in the inventory.
        out->samples = std::make_shared<SetSamples>(scan_set(out->folder.root, std::string(OPS_UUID)));
        // Both contexts are made once and copied by `ops_context` for each use, so changes to a
        // test's context do not reach these.
        out->full = set_tidying::context_for({{"primary", ops_full_pcg()}});
        out->partial = set_tidying::context_for({{"primary", ops_partial_pcg()}});
        return out;
    }();
    return *made;
}

// `Partial` changes the .PCG and leaves the samples alone; the other three change the samples and
// keep the full .PCG. `Empty` still gives an inventory, one without files, which differs from a
// null pointer: tests that want null replace `sample_set` themselves.
enum class Variant { Full, Partial, NoUuid, TwoBanks, Empty };

// A context of the shared set over the recipe `ops`, with the inventory as `variant` makes it.
ResolveContext ops_context(const Json& ops = Json::array(), Variant variant = Variant::Full) {
    const OpsWorld& w = world();
    ResolveContext ctx = variant == Variant::Partial ? w.partial : w.full;
    std::shared_ptr<const SetSamples> held = w.samples;
    if (variant == Variant::NoUuid || variant == Variant::TwoBanks || variant == Variant::Empty) {
        // The inventory is copied before anything is changed, because `w.samples` is shared with
        // every other test.
        auto changed = std::make_shared<SetSamples>(*w.samples);
        if (variant == Variant::NoUuid) changed->uuid = std::nullopt;
        // Only the inventory's own id is swapped. The ids found in the files still say OPS_UUID,
        // so two different banks are now in play and the expected reason is that of several banks.
        if (variant == Variant::TwoBanks) changed->uuid = std::string(OPS_OTHER_UUID);
        // Everything but the root is dropped: no multisamples, no samples, no unread files and no
        // id.
        if (variant == Variant::Empty) {
            SetSamples none;
            none.root = w.samples->root;
            *changed = none;
        }
        held = changed;
    }
    // The lambda holds the shared pointer by value, so a changed copy lives as long as the context
    // or any copy of it, after this function has returned.
    ctx.sample_set = [held] { return held; };
    // The recipe is folded into one set of edits and stored as JSON. Resolvers thus see earlier
    // steps as pending edits on top of the files; the inventory itself still describes the files
    // on disk.
    ctx.sample_edits = edits_of(ops).to_json();
    return ctx;
}

// The smallest entry that `edits_of` needs here: the type and the `samples` part of the resolved
// result. Tests use it to place a step in the recipe by hand, even one that the resolver itself
// would not produce.
Json op_entry(std::string_view type, const Json& samples) {
    return Json{{"type", type}, {"resolved", Json{{"samples", samples}}}};
}

// The recipe entry of a resolved operation, as the engine keeps it.
Json op_made(std::string_view type, const Resolution& r) { return op_entry(type, r.samples); }

// Replaces the first occurrence and needs `mark` to be there: `find` would otherwise give npos and
// `replace` would throw `std::out_of_range`. A reason whose mark is renamed therefore breaks the
// test loudly. For example, `{number}` with "012" turns the same-number reason into the sentence
// for TwinB.
std::string ops_fill(std::string_view text, std::string_view mark, const std::string& value) {
    std::string out(text);
    out.replace(out.find(mark), mark.size(), value);
    return out;
}

// `one` steers the grammar: with a single user the verb gets its "s" and the pronoun is "it", with
// several the "s" is empty and the pronoun is "them". The users are filled in first, so their text
// must not contain the two marks that are still to be replaced.
std::string in_use(const std::string& uses, bool one) {
    std::string out = ops_fill(IN_USE_REASON, "{uses}", uses);
    out = ops_fill(out, "{s}", one ? "s" : "");
    return ops_fill(out, "{them}", one ? "it" : "them");
}

// Looks a sound up by kind and name, so the tests need not spell out bank and slot. The word
// helpers below dereference the result at once, so they may be called only for a context that
// contains the sound; the first test asserts this for the full file.
std::optional<Coord> ops_find(const ResolveContext& ctx, std::string_view kind, std::string_view name) {
    for (const auto& [coord, entry] : ctx.index.objects)
        if (coord.kind == kind && ctx.name(coord) == name) return coord;
    return std::nullopt;
}

// The kind is written in front because `where` gives the place of a Program without it. For a Drum
// Kit `where` already begins with "Drum Kit ", so the next helper adds nothing.
std::string ops_plays_words(const ResolveContext& ctx) {
    return "Program " + ctx.where(*ops_find(ctx, "Program", "Plays")) + " 'Plays'";
}

std::string ops_kit_words(const ResolveContext& ctx) {
    return ctx.where(*ops_find(ctx, "DrumKit", "Kit")) + " 'Kit'";
}

// The first sample becomes the placeholder, the file that stays behind with the old number; the
// remaining ones are retired. With an empty list no `placeholder` key is written at all.
Json deleted_entry(std::string kmp, std::int64_t index, std::vector<std::string> samples = {}) {
    Json entry{{"kmp", std::move(kmp)}, {"index", index}, {"samples", samples}};
    if (!samples.empty()) entry["placeholder"] = samples.front();
    return entry;
}

// ---------------------------------------------------------------------------------------------

TEST(SampleOperations, TheWorldHoldsEverythingTheDeletesNeed) {
    // These checks come first in the file so that a broken fixture shows up here, by name, and not
    // as a puzzling reason in one of the tests below.
    ResolveContext ctx = ops_context();
    EXPECT_EQ(ctx.platform, "duderu");
    // An empty list proves that the full file really is full for the kinds that can play samples.
    // The refusals for use, number and stub would otherwise be hidden behind the partial-file
    // reason.
    EXPECT_EQ(space_tidying::missing_for(ctx, {"Program", "DrumKit", "WaveSequence"}), std::vector<std::string>{});
    EXPECT_EQ(world().samples->bank_ids(), std::set<std::string>{std::string(OPS_UUID)});
    EXPECT_EQ(world().samples->unread_kmps, std::vector<std::string>{"SET/Broken.KMP"});
    EXPECT_TRUE(world().samples->is_stub("SET/Other/COPY.KSF"));
    // The pair is found by its name marks, L and R, and the question is asked from the right side.
    EXPECT_EQ(world().samples->partner("SET/StrR.KMP"), "SET/StrL.KMP");
    S s(ctx);
    // An empty string means that nothing about the set as a whole stands against a delete; any
    // other text is the reason to show.
    EXPECT_EQ(s.delete_guard(), "");
    ASSERT_TRUE(ops_find(ctx, "Program", "Plays"));
    ASSERT_TRUE(ops_find(ctx, "DrumKit", "Kit"));
}

// One refusal: the resolver to call, its parameters, the recipe before it, and the one item and
// reason expected. The four resolvers share a signature, so a plain function pointer is enough.
struct RefusalCase {
    const char* label;
    Resolution (*resolve)(ResolveContext&, const Json&);
    Json params;
    // A case that writes `{}` in this place passes a default-constructed Json, not the empty array
    // given here. `edits_of` has to take both as a recipe without edits.
    Json ops = Json::array();
    Variant variant = Variant::Full;
    std::string item;
    std::string reason;
};

TEST(SampleOperations, EveryRefusalInItsOwnWords) {
    ResolveContext partial_ctx = ops_context(Json::array(), Variant::Partial);
    // The list of missing banks is asked of the code and not spelled out, then joined as the
    // reason joins it. The assertion below makes sure that the list does name Program banks, so
    // the comparison cannot pass on an empty list.
    const std::string partial = ops_fill(
        PARTIAL_REASON, "{missing}",
        joined(space_tidying::missing_for(partial_ctx, {"Program", "DrumKit", "WaveSequence"}), "; "));
    ASSERT_NE(partial.find("Program banks"), std::string::npos);
    // Taken from the partial context but used in cases with the full one too. That works because
    // both files hold the two sounds in the same banks and slots.
    const std::string plays = ops_plays_words(partial_ctx);
    const std::string kit = ops_kit_words(partial_ctx);
    // PAD_A is listed first and so is the placeholder, while PAD_B is retired. The cases ask about
    // PAD_B to show that a retired sample counts as deleted just like its multisample.
    const Json deleted_pad = Json::array({op_entry(
        "deleteMultisample",
        Json{{"deleteMultisamples", Json::array({deleted_entry("SET/Pad.KMP", 5, {"SET/Pad/PAD_A.KSF", "SET/Pad/PAD_B.KSF"})})}})});
    // Deletes the left side alone, which the operation itself would not do, since it takes both
    // sides of a pair. It is written by hand to reach the check on a partner that is already gone.
    const Json deleted_str_l = Json::array(
        {op_entry("deleteMultisample", Json{{"deleteMultisamples", Json::array({deleted_entry("SET/StrL.KMP", 10)})}})});
    // With this step in the recipe the messages must say 'Soft', although the file on disk still
    // says 'Pad'.
    const Json renamed_pad = Json::array(
        {op_entry("renameMultisample", Json{{"renames", Json::array({Json{{"kmp", "SET/Pad.KMP"}, {"name", "Soft"}}})}})});
    const Json deleted_loose =
        Json::array({op_entry("deleteSample", Json{{"deleteSamples", Json::array({Json{{"sample", "SET/LOOSE.KSF"}}})}})});
    const std::string pad = "Multisample 005 'Pad'";
    const std::string lead = "Multisample 006 'Lead'";
    // The same sentence answers an absent key, an unknown key, an unreadable file and an empty
    // inventory; in these cases the item is the name of the operation, as there is no multisample
    // to name.
    const std::string unknown_ms = "Choose one of this set's multisamples.";
    const std::string unknown_sample = "Choose one of this set's samples.";
    auto del_ms = resolve_delete_multisample;
    auto del_s = resolve_delete_sample;
    auto rename = resolve_rename_multisample;
    auto replace = resolve_replace_sample;
    auto kmp = [](const char* key) { return Json{{"multisample", key}}; };
    auto ksf = [](const char* key) { return Json{{"sample", key}}; };
    auto named = [](const char* key, Json name) { return Json{{"multisample", key}, {"name", std::move(name)}}; };
    // Each case passes the checks before the one it tests, so the table fixes their order as well
    // as their words. GONE.KSF shows this: with a partial file the answer is the partial reason,
    // with the full file it is the deleted reason, so the set-wide check comes before the look
    // into the header. SPARE.KSF gets its not-loaded reason even with the partial file, so that
    // check comes earlier still. Keys with blanks around them must be trimmed, as " SET/Pad.KMP "
    // shows.
    const std::vector<RefusalCase> cases{
        // Delete multisample, in the order of its checks.
        {"ms: none named", del_ms, Json::object(), {}, Variant::Full, "Delete multisample", unknown_ms},
        {"ms: unknown key", del_ms, kmp("SET/Nope.KMP"), {}, Variant::Full, "Delete multisample", unknown_ms},
        {"ms: unreadable file", del_ms, kmp("SET/Broken.KMP"), {}, Variant::Full, "Delete multisample", unknown_ms},
        {"ms: no inventory", del_ms, kmp("SET/Pad.KMP"), {}, Variant::Empty, "Delete multisample", unknown_ms},
        {"ms: deleted twice", del_ms, kmp(" SET/Pad.KMP "), deleted_pad, Variant::Full, pad, std::string(DELETED_REASON)},
        {"ms: saved delete", del_ms, kmp("SET/Old.KMP"), {}, Variant::Full, "Multisample 020 '(deleted)'",
         std::string(DELETED_REASON)},
        {"ms: bank unknown", del_ms, kmp("SET/Pad.KMP"), {}, Variant::NoUuid, pad, std::string(UNKNOWN_BANK_REASON)},
        {"ms: two banks", del_ms, kmp("SET/Pad.KMP"), {}, Variant::TwoBanks, pad, std::string(SEVERAL_BANKS_REASON)},
        {"ms: partial file", del_ms, kmp("SET/Pad.KMP"), {}, Variant::Partial, pad, partial},
        {"ms: partner deleted", del_ms, kmp("SET/StrR.KMP"), deleted_str_l, Variant::Full, "Multisample 011 'Str-R'",
         std::string(DELETED_REASON)},
        {"ms: number zero", del_ms, kmp("SET/Zero.KMP"), {}, Variant::Full, "Multisample 000 'Zero'",
         std::string(NUMBER_ZERO_REASON)},
        {"ms: same number", del_ms, kmp("SET/Twin2.KMP"), {}, Variant::Full, "Multisample 012 'TwinB'",
         ops_fill(SAME_NUMBER_REASON, "{number}", "012")},
        {"ms: played", del_ms, kmp("SET/Lead.KMP"), {}, Variant::Full, lead, in_use(plays, true)},
        {"ms: holds no sample", del_ms, kmp("SET/Hollow.KMP"), {}, Variant::Full, "Multisample 014 'Hollow'",
         "It holds no sample, so deleting it would free no memory."},
        {"ms: stub plays its audio", del_ms, kmp("SET/Borrowed.KMP"), {}, Variant::Full, "Multisample 015 'Borrowed'",
         in_use("Multisample 016 'Other'", true)},
        // Delete sample.
        {"sample: none named", del_s, Json{{"sample", nullptr}}, {}, Variant::Full, "Delete sample", unknown_sample},
        {"sample: no inventory", del_s, ksf("SET/LOOSE.KSF"), {}, Variant::Empty, "Delete sample", unknown_sample},
        {"sample: deleted twice", del_s, ksf("SET/LOOSE.KSF"), deleted_loose, Variant::Full, "Sample 'LOOSE.KSF'",
         std::string(DELETED_REASON)},
        {"sample: retired with its multisample", del_s, ksf("SET/Pad/PAD_B.KSF"), deleted_pad, Variant::Full,
         "Sample 'PAD_B.KSF'", std::string(DELETED_REASON)},
        {"sample: owned, owner renamed", del_s, ksf("SET/Pad/PAD_B.KSF"), renamed_pad, Variant::Partial,
         "Sample 'PAD_B.KSF'", "It belongs to the multisample 'Soft'. Delete the multisample to free it."},
        {"sample: not listed", del_s, ksf("SET/SPARE.KSF"), {}, Variant::Partial, "Sample 'SPARE.KSF'",
         std::string(NOT_LOADED_REASON)},
        {"sample: a stub", del_s, ksf("SET/LINK.KSF"), {}, Variant::Partial, "Sample 'LINK.KSF'",
         "It plays another sample's audio and takes almost no memory."},
        {"sample: partial file", del_s, ksf("SET/GONE.KSF"), {}, Variant::Partial, "Sample 'GONE.KSF'", partial},
        {"sample: two banks", del_s, ksf("SET/LOOSE.KSF"), {}, Variant::TwoBanks, "Sample 'LOOSE.KSF'",
         std::string(SEVERAL_BANKS_REASON)},
        {"sample: saved placeholder", del_s, ksf("SET/GONE.KSF"), {}, Variant::Full, "Sample 'GONE.KSF'",
         std::string(DELETED_REASON)},
        {"sample: a Drum Kit plays it", del_s, ksf("SET/KIT.KSF"), {}, Variant::Full, "Sample 'KIT.KSF'",
         in_use(kit, true)},
        {"sample: its stub is listed", del_s, ksf("SET/HELD.KSF"), {}, Variant::Full, "Sample 'HELD.KSF'",
         in_use("Sample 'LINK.KSF'", true)},
        {"sample: no number", del_s, ksf("SET/BAD.KSF"), {}, Variant::Full, "Sample 'BAD.KSF'",
         "It could not be read, so nothing is deleted."},
        // Rename multisample.
        {"rename: unknown", rename, named("x", "A"), {}, Variant::Full, "Rename multisample", unknown_ms},
        {"rename: deleted", rename, named("SET/Pad.KMP", "x"), deleted_pad, Variant::Full, pad,
         std::string(DELETED_REASON)},
        {"rename: saved delete", rename, named("SET/Old.KMP", "x"), {}, Variant::Full, "Multisample 020 '(deleted)'",
         std::string(DELETED_REASON)},
        {"rename: accented", rename, named("SET/Lead.KMP", "Pian\xc3\xb6"), {}, Variant::Full, lead,
         "Use letters, digits and the keyboard's usual signs only."},
        {"rename: blank", rename, named("SET/Lead.KMP", "   "), {}, Variant::Full, lead, "Type a name."},
        {"rename: absent", rename, kmp("SET/Lead.KMP"), {}, Variant::Full, lead, "Type a name."},
        {"rename: 25 characters", rename, named("SET/Lead.KMP", std::string(25, 'a')), {}, Variant::Full, lead,
         "A multisample's name has at most 24 characters."},
        {"rename: the marker", rename, named("SET/Lead.KMP", "(deleted) x"), {}, Variant::Full, lead,
         "Choose another name: that one marks a deleted multisample."},
        {"rename: renamed words", rename, named("SET/Pad.KMP", "   "), renamed_pad, Variant::Full,
         "Multisample 005 'Soft'", "Type a name."},
        // Replace sample, up to the kept bytes.
        {"replace: unknown", replace, Json::object(), {}, Variant::Full, "Replace sample", unknown_sample},
        {"replace: nothing plays it", replace, ksf("SET/LOOSE.KSF"), {}, Variant::Full, "Sample 'LOOSE.KSF'",
         std::string(NOT_OWN_REASON)},
        {"replace: owner deleted", replace, ksf("SET/Pad/PAD_B.KSF"), deleted_pad, Variant::Full, "Sample 'PAD_B.KSF'",
         std::string(DELETED_REASON)},
        {"replace: owner a saved delete", replace, ksf("SET/Old/OLD.KSF"), {}, Variant::Full, "Sample 'OLD.KSF'",
         std::string(DELETED_REASON)},
        {"replace: a stub", replace, ksf("SET/Other/COPY.KSF"), {}, Variant::Full, "Sample 'COPY.KSF'",
         std::string(ALIAS_SAMPLE_REASON)},
        {"replace: stereo side", replace, ksf("SET/StrR/STR_R.KSF"), {}, Variant::Full, "Sample 'STR_R.KSF'",
         std::string(STEREO_SAMPLE_REASON)},
        {"replace: stereo by its name alone", replace, ksf("SET/Solo/SOLO.KSF"), {}, Variant::Full, "Sample 'SOLO.KSF'",
         std::string(STEREO_SAMPLE_REASON)},
        {"replace: no digest", replace, Json{{"sample", "SET/Lead/LEAD.KSF"}, {"stored", ""}}, {}, Variant::Full,
         "Sample 'LEAD.KSF'", "Choose a WAV file for the new sample."},
        {"replace: nothing kept", replace, Json{{"sample", "SET/Lead/LEAD.KSF"}, {"stored", std::string(64, 'a')}}, {},
         Variant::Full, "Sample 'LEAD.KSF'", "Choose a WAV file for the new sample."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh context for each case, so a resolver that changes the context it is given cannot
        // influence the next case.
        ResolveContext ctx = ops_context(c.ops, c.variant);
        const Resolution r = c.resolve(ctx, c.params);
        // Compares the whole list, so a second refusal beside the expected one fails too. The
        // checks below demand that a refused operation carries no edits, counts or report, as
        // these could otherwise slip into the recipe.
        EXPECT_EQ(r.refused, Json::array({Json{{"item", c.item}, {"reason", c.reason}}}));
        EXPECT_TRUE(r.changes.empty());
        EXPECT_TRUE(r.samples.empty());
        EXPECT_TRUE(r.counts.empty());
        EXPECT_TRUE(r.info.empty());
        EXPECT_FALSE(r.does_something());
    }
}

// ---------------------------------------------------------------------------------------------

TEST(SampleOperations, DeletingAMultisampleKeepsItsNumberThroughItsPlaceholderFiles) {
    const SetSamples& samples = *world().samples;
    // The rename comes before the delete, so the effective name is 'Soft' while the file still
    // holds 'Pad'. The digest of the file is part of the entry, as a real rename records it.
    const Json rename_op = op_entry(
        "renameMultisample",
        Json{{"renames", Json::array({Json{{"kmp", "SET/Pad.KMP"}, {"name", "Soft"}, {"fileSha", samples.digest("SET/Pad.KMP")}}})}});
    // A replacement pending for PAD_B counts until the delete drops it.
    const Json replace_op =
        op_entry("replaceSample", Json{{"replaces", Json::array({Json{{"sample", "SET/Pad/PAD_B.KSF"}, {"bytes", 999999}}})}});
    // The delete is resolved on top of both pending steps, so it must use the new name in its
    // words and the new size of PAD_B in its sum.
    ResolveContext ctx = ops_context(Json::array({rename_op, replace_op}));
    const Resolution r = resolve_delete_multisample(ctx, Json{{"multisample", "SET/Pad.KMP"}});
    ASSERT_TRUE(r.refused.empty()) << r.refused.dump();
    // PAD_A counts with its size on disk, PAD_B with the 999999 bytes pending for it and not with
    // its size on disk. One placeholder is subtracted because a silent PAD_A stays behind.
    const std::int64_t freed = samples.size("SET/Pad/PAD_A.KSF") + 999999 - placeholder_size();
    // The record keeps the name from the file, 'Pad', while the sentences for the user say 'Soft'.
    // `sno` is the number of PAD_A, 50, which the silent file has to carry on.
    const Json record{{"kmp", "SET/Pad.KMP"},
                      {"index", 5},
                      {"name", "Pad"},
                      {"samples", {"SET/Pad/PAD_A.KSF", "SET/Pad/PAD_B.KSF"}},
                      {"placeholder", "SET/Pad/PAD_A.KSF"},
                      {"sno", 50},
                      {"fileSha", samples.digest("SET/Pad.KMP")}};
    // Checks that the digest has the 64 hex digits of a SHA-256. Both sides of the next comparison
    // ask the same function, so an empty digest would go unnoticed there.
    EXPECT_EQ(record["fileSha"].get<std::string>().size(), 64U);
    EXPECT_EQ(r.samples, (Json{{"deleteMultisamples", Json::array({record})}, {"freedBytes", freed}}));
    EXPECT_EQ(r.changes, Json::array({"Multisample 005 'Soft' is deleted (" + display_size(static_cast<double>(freed)) +
                                      " freed). Number 005 stays taken, so no other sound takes it."}));
    // Two samples are counted although one file remains: the placeholder has lost its audio just
    // as much as the retired one.
    EXPECT_EQ(r.counts, (Json{{"multisamples", 1}, {"samples", 2}, {"freedBytes", freed}}));
    EXPECT_EQ(r.info, (Json{{"report", Json::array({Json{{"action", "deleteMultisample"},
                                                         {"name", "Soft"},
                                                         {"multisample", "SET/Pad.KMP"},
                                                         {"number", 5},
                                                         {"freedBytes", freed}}})}}));
    // The first argument is an empty object, so the name in the label can come only from the
    // resolution's report.
    EXPECT_EQ(sample_label(Json::object(), r), "Deleted multisample 'Soft'");

    // The saved copy carries a "(deleted)" multisample under the old number and its silent sample.
    const SampleEdits edits = edits_of(Json::array({rename_op, replace_op, op_made(DELETE_MULTISAMPLE, r)}));
    EXPECT_FALSE(edits.renamed.contains("SET/Pad.KMP"));
    EXPECT_FALSE(edits.replaced.contains("SET/Pad/PAD_B.KSF"));
    testkit::TempDir store;
    // The store is empty on purpose. The dropped replacement must not be looked up any more, so no
    // kept bytes are needed to build the files.
    const ChangedFiles files = changed_files(samples, edits, store.path());
    ASSERT_TRUE(files.contains("SET/Pad.KMP"));
    ASSERT_TRUE(files.contains("SET/Pad/PAD_A.KSF"));
    // A retired sample gets no new contents; just the KMP and its placeholder are rewritten.
    EXPECT_FALSE(files.contains("SET/Pad/PAD_B.KSF"));
    const KmpInfo back = parse_kmp(ByteView(*files.find("SET/Pad.KMP")));
    EXPECT_EQ(back.problem, std::nullopt);
    EXPECT_EQ(back.name, DELETED_NAME);
    EXPECT_EQ(back.index, 5U);
    // The two zones have shrunk to one, which points to the placeholder. The number 5 is
    // unchanged, so a sound that refers to number 5 finds the silent multisample and no other one.
    ASSERT_EQ(back.zones.size(), 1U);
    EXPECT_EQ(back.zones[0].ksf, "PAD_A.KSF");
    const Bytes& silent = *files.find("SET/Pad/PAD_A.KSF");
    const KsfHeader head = parse_ksf_header(ByteView(silent), silent.size());
    EXPECT_EQ(head.name, DELETED_NAME);
    EXPECT_EQ(head.sample_number, 50U);
    // The size of the silent file must equal the amount subtracted in the sum above, or the freed
    // bytes told to the user would be wrong.
    EXPECT_EQ(static_cast<std::int64_t>(silent.size()), placeholder_size());
}

TEST(SampleOperations, EitherSideOfAStereoPairDeletesAndRenamesBoth) {
    const SetSamples& samples = *world().samples;
    ResolveContext ctx = ops_context();
    // Asks for the right side, yet the result lists the left one first. The rename further down
    // behaves differently: there the side that was asked for comes first.
    const Resolution r = resolve_delete_multisample(ctx, Json{{"multisample", "SET/StrR.KMP"}});
    ASSERT_TRUE(r.refused.empty()) << r.refused.dump();
    ASSERT_EQ(r.samples["deleteMultisamples"].size(), 2U);
    EXPECT_EQ(r.samples["deleteMultisamples"][0]["kmp"], "SET/StrL.KMP");
    EXPECT_EQ(r.samples["deleteMultisamples"][1]["kmp"], "SET/StrR.KMP");
    EXPECT_EQ(r.samples["deleteMultisamples"][1]["sno"], 101);
    // Each side leaves a silent sample of its own, so the placeholder size is subtracted twice.
    const std::int64_t freed =
        samples.size("SET/StrL/STR_L.KSF") + samples.size("SET/StrR/STR_R.KSF") - 2 * placeholder_size();
    EXPECT_EQ(r.samples["freedBytes"], freed);
    EXPECT_EQ(r.changes[0], "Multisample 010 'Str-L' and Multisample 011 'Str-R' are deleted (" +
                                display_size(static_cast<double>(freed)) +
                                " freed). Numbers 010, 011 stay taken, so no other sound takes them.");
    EXPECT_EQ(r.counts, (Json{{"multisamples", 2}, {"samples", 2}, {"freedBytes", freed}}));
    ASSERT_EQ(r.info["report"].size(), 2U);
    EXPECT_EQ(r.info["report"][1]["name"], "Str-R");

    // The blanks around the name are removed before the stereo mark is added.
    const Resolution renamed = resolve_rename_multisample(ctx, Json{{"multisample", "SET/StrR.KMP"}, {"name", " Piano "}});
    ASSERT_TRUE(renamed.refused.empty()) << renamed.refused.dump();
    // A stereo name fills the 24 characters exactly: 5 for "Piano", 17 blanks and 2 for the mark.
    // The mark thus stands in the last two places, which leaves 22 characters for the name itself.
    const std::string right = "Piano" + std::string(17, ' ') + "-R";
    const std::string left = "Piano" + std::string(17, ' ') + "-L";
    // Each side records its own old name and file digest. The order of the two entries also sets
    // the order of the changes and the name used in the label, which speaks of Str-R.
    EXPECT_EQ(renamed.samples,
              (Json{{"renames", Json::array({Json{{"kmp", "SET/StrR.KMP"}, {"from", "Str-R"}, {"name", right},
                                                  {"fileSha", samples.digest("SET/StrR.KMP")}},
                                             Json{{"kmp", "SET/StrL.KMP"}, {"from", "Str-L"}, {"name", left},
                                                  {"fileSha", samples.digest("SET/StrL.KMP")}}})}}));
    EXPECT_EQ(renamed.changes, Json::array({"Multisample 011 'Str-R' is renamed '" + right + "'",
                                            "Multisample 010 'Str-L' is renamed '" + left + "'"}));
    EXPECT_EQ(renamed.counts, (Json{{"renamed", 2}}));
    EXPECT_EQ(sample_label(Json::object(), renamed), "Renamed multisample 'Str-R' to '" + right + "'");
    // The saved copy carries both files under their own names with the new names inside.
    testkit::TempDir store;
    const ChangedFiles files = changed_files(samples, edits_of(Json::array({op_made(RENAME_MULTISAMPLE, renamed)})),
                                             store.path());
    // A rename touches the two KMP files and no sample. Their paths stay as they were, and so do
    // their numbers, as the check on index 10 shows.
    ASSERT_EQ(files.size(), 2U);
    EXPECT_EQ(parse_kmp(ByteView(*files.find("SET/StrR.KMP"))).name, right);
    EXPECT_EQ(parse_kmp(ByteView(*files.find("SET/StrL.KMP"))).name, left);
    EXPECT_EQ(parse_kmp(ByteView(*files.find("SET/StrL.KMP"))).index, 10U);

    // The same name again changes nothing; a side whose partner is deleted keeps its mark alone.
    ResolveContext again = ops_context(Json::array({op_made(RENAME_MULTISAMPLE, renamed)}));
    const Resolution same = resolve_rename_multisample(again, Json{{"multisample", "SET/StrR.KMP"}, {"name", "Piano"}});
    EXPECT_TRUE(same.refused.empty());
    EXPECT_FALSE(same.does_something());
    // With the left side deleted there is one file left to rename. It keeps its mark: 4 characters
    // for "Harp", 18 blanks and 2 for "-R" again make 24.
    ResolveContext lonely = ops_context(Json::array({op_entry(
        "deleteMultisample", Json{{"deleteMultisamples", Json::array({deleted_entry("SET/StrL.KMP", 10)})}})}));
    const Resolution one = resolve_rename_multisample(lonely, Json{{"multisample", "SET/StrR.KMP"}, {"name", "Harp"}});
    ASSERT_EQ(one.samples["renames"].size(), 1U);
    EXPECT_EQ(one.samples["renames"][0]["name"], "Harp" + std::string(18, ' ') + "-R");
    // A name of 24 characters is taken whole for a multisample without partner.
    const Resolution plain = resolve_rename_multisample(ctx, Json{{"multisample", "SET/Lead.KMP"}, {"name", std::string(24, 'b')}});
    EXPECT_EQ(plain.samples["renames"][0]["name"], std::string(24, 'b'));
    EXPECT_EQ(plain.samples["renames"][0]["from"], "Lead");
}

TEST(SampleOperations, DeletingALooseSampleLeavesASilentSampleWithItsNumber) {
    const SetSamples& samples = *world().samples;
    ResolveContext ctx = ops_context();
    // The blanks around the key check that it is trimmed before the lookup; the record below holds
    // the plain key.
    const Resolution r = resolve_delete_sample(ctx, Json{{"sample", " SET/LOOSE.KSF "}});
    ASSERT_TRUE(r.refused.empty()) << r.refused.dump();
    // One silent sample stays in place of the file, so its size is not gained.
    const std::int64_t freed = samples.size("SET/LOOSE.KSF") - placeholder_size();
    // Unlike a multisample's record, this one needs no placeholder key: the file itself becomes
    // the silent sample and keeps number 40.
    EXPECT_EQ(r.samples, (Json{{"deleteSamples", Json::array({Json{{"sample", "SET/LOOSE.KSF"},
                                                                  {"sno", 40},
                                                                  {"name", "Loose"},
                                                                  {"fileSha", samples.digest("SET/LOOSE.KSF")}}})},
                               {"freedBytes", freed}}));
    EXPECT_EQ(r.changes, Json::array({"Sample 'LOOSE.KSF' 'Loose' is deleted (" + display_size(static_cast<double>(freed)) +
                                      " freed). Its number stays taken, so no other sample takes it."}));
    EXPECT_EQ(r.counts, (Json{{"samples", 1}, {"freedBytes", freed}}));
    EXPECT_EQ(sample_label(Json::object(), r), "Deleted sample 'Loose'");
    testkit::TempDir store;
    const ChangedFiles files = changed_files(samples, edits_of(Json::array({op_made(DELETE_SAMPLE, r)})), store.path());
    // No multisample refers to a loose sample, so just this one file changes.
    ASSERT_EQ(files.size(), 1U);
    const Bytes& silent = *files.find("SET/LOOSE.KSF");
    EXPECT_EQ(parse_ksf_header(ByteView(silent), silent.size()).sample_number, 40U);
    EXPECT_EQ(parse_ksf_header(ByteView(silent), silent.size()).name, DELETED_NAME);
}

TEST(SampleOperations, ReplaceChecksTheKeptBytesAgainAndTellsWhoPlaysThem) {
    const SetSamples& samples = *world().samples;
    testkit::TempDir store;
    // Plays the part of the store, with digests as keys. `put` files bytes under their true digest
    // and returns it, and the test also writes one entry by hand under a digest that does not
    // match.
    std::map<std::string, Bytes> kept;
    auto put = [&](const Bytes& bytes) {
        const std::string digest = sha256_hex(ByteView(bytes));
        kept[digest] = bytes;
        return digest;
    };
    ResolveContext ctx = ops_context();
    // Captures `kept` by reference, so bytes put in later are found too. Contexts further down
    // copy this function and read the same map, which must therefore outlive them.
    ctx.sample_store = [&](std::string_view digest) -> std::optional<Bytes> {
        auto found = kept.find(std::string(digest));
        return found == kept.end() ? std::nullopt : std::optional<Bytes>(found->second);
    };
    // Gives the first reason, or an empty string if the operation was not refused.
    auto reason = [&](const Json& params) {
        const Resolution r = resolve_replace_sample(ctx, params);
        return r.refused.empty() ? std::string() : r.refused[0]["reason"].get<std::string>();
    };
    const std::string again = "The new sample could not be read again. Choose the WAV file again.";
    // The bytes are a good sample, but they carry number 61 while LEAD has 60. Accepting them
    // would change the number under which the sample is known, so they are refused as made for
    // another one.
    const std::string other = put(ops_ksf("Bright", 61, 48000));
    EXPECT_EQ(reason(Json{{"sample", "SET/Lead/LEAD.KSF"}, {"stored", other}}),
              "The new sample was made for another sample. Choose the WAV file again.");
    const Bytes bright = ops_ksf("Bright", 60, 48000);
    const std::string right = put(bright);
    // The request asks for 'F' and the entry lies under 'f', so the digest has to be put into
    // lower case to be found. The bytes are then hashed again and do not match. If nothing had
    // been found, the answer would have been to choose a WAV file, as the table of refusals shows.
    kept[std::string(64, 'f')] = bright;  // bytes under a digest that is not theirs
    EXPECT_EQ(reason(Json{{"sample", "SET/Lead/LEAD.KSF"}, {"stored", std::string(64, 'F')}}), again);
    // Here the digest is right and the contents are not a sample, so the check must also parse the
    // bytes and not trust the hash alone.
    const Bytes junk(5000, 7);
    EXPECT_EQ(reason(Json{{"sample", "SET/Lead/LEAD.KSF"}, {"stored", put(junk)}}), again);

    // An upper-case digest is accepted, while the record below holds it in lower case, the form
    // under which the store keeps it.
    const Resolution r = resolve_replace_sample(ctx, Json{{"sample", "SET/Lead/LEAD.KSF"}, {"stored", upper_unicode(right)}});
    ASSERT_TRUE(r.refused.empty()) << r.refused.dump();
    // No source name is given, so `source` falls back to the name in the new header. `was` is the
    // name of the sample being replaced, and the 48000 frames at a rate of 48000 make the 1.00 s
    // in the sentence below.
    EXPECT_EQ(r.samples, (Json{{"replaces", Json::array({Json{{"sample", "SET/Lead/LEAD.KSF"},
                                                              {"stored", right},
                                                              {"name", "Bright"},
                                                              {"bytes", bright.size()},
                                                              {"sno", 60},
                                                              {"frames", 48000},
                                                              {"rate", 48000},
                                                              {"source", "Bright"},
                                                              {"was", "LEAD"},
                                                              {"fileSha", samples.digest("SET/Lead/LEAD.KSF")}}})}}));
    EXPECT_EQ(r.changes, Json::array({"Sample 'LEAD.KSF' 'LEAD' in Multisample 006 'Lead' is replaced by 'Bright' (1.00 s, " +
                                      display_size(static_cast<double>(bright.size())) + ")"}));
    // The one Program is "Plays", which reaches LEAD through multisample 6. It also gives rise to
    // the warning, since a sound of the set will change.
    EXPECT_EQ(r.counts, (Json{{"replaced", 1}, {"programs", 1}, {"borrowers", 0}}));
    EXPECT_EQ(r.warnings, Json::array({"1 sound of this set will play the new sample."}));
    EXPECT_EQ(sample_label(Json::object(), r), "Replaced sample 'LEAD' with 'Bright'");

    // A sample whose audio a stub borrows: nobody plays it, the borrower follows.
    const Bytes soft = ops_ksf("Soft", 150, 44100);
    const std::string soft_digest = put(soft);
    // A given source name takes the place of the header name in the sentence and is trimmed first:
    // " soft.wav " becomes 'soft.wav'.
    const Resolution borrowed = resolve_replace_sample(
        ctx, Json{{"sample", "SET/Borrowed/BOR.KSF"}, {"stored", soft_digest}, {"sourceName", " soft.wav "}});
    ASSERT_TRUE(borrowed.refused.empty()) << borrowed.refused.dump();
    EXPECT_EQ(borrowed.changes[0], "Sample 'BOR.KSF' 'BOR' in Multisample 015 'Borrowed' is replaced by 'soft.wav' (0.92 s, " +
                                       display_size(static_cast<double>(soft.size())) +
                                       "); 1 other sample that borrows its audio play the new one too");
    // COPY.KSF follows because it plays the audio of BOR.KSF. No Program or Drum Kit is affected,
    // so the count of programs is 0 and no warning is given.
    EXPECT_EQ(borrowed.counts, (Json{{"replaced", 1}, {"programs", 0}, {"borrowers", 1}}));
    EXPECT_TRUE(borrowed.warnings.empty());
    EXPECT_EQ(borrowed.info["report"][0]["newName"], "soft.wav");

    // A second replacement names the first as what it replaces; the saved copy carries the kept bytes.
    ResolveContext second = ops_context(Json::array({op_made(REPLACE_SAMPLE, r)}));
    second.sample_store = ctx.sample_store;
    const Resolution twice = resolve_replace_sample(second, Json{{"sample", "SET/Lead/LEAD.KSF"}, {"stored", right}});
    EXPECT_EQ(twice.samples["replaces"][0]["was"], "Bright");
    // The bytes must be kept in the store before `changed_files` runs, as it takes the new
    // contents from there by digest. The returned digest has to be the one recorded in the
    // resolution.
    EXPECT_EQ(keep(store.path(), ByteView(bright)), right);
    const ChangedFiles files = changed_files(samples, edits_of(Json::array({op_made(REPLACE_SAMPLE, r)})), store.path());
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(*files.find("SET/Lead/LEAD.KSF"), bright);

    // Made through the engine while the recipe deletes: a sample operation is never guarded.
    ResolveContext guarded = ops_context(Json::array(
        {op_entry("deleteSample", Json{{"deleteSamples", Json::array({Json{{"sample", "SET/KIT.KSF"}}})}})}));
    guarded.sample_store = ctx.sample_store;
    // Fills the table of operation types that `make_op` looks in, so it has to come first.
    quorvex::operation_types::register_all();
    const set_tidying::MadeOp made = set_tidying::make_op(guarded, REPLACE_SAMPLE, Json{{"sample", "SET/Lead/LEAD.KSF"}, {"stored", right}});
    EXPECT_EQ(made.entry["label"], "Replaced sample 'LEAD' with 'Bright'");
    EXPECT_EQ(made.entry["resolved"]["samples"], r.samples);
}

// ---------------------------------------------------------------------------------------------

TEST(SampleOperations, TheGuardNamesTheFirstSoundThatWouldPlayADelete) {
    quorvex::operation_types::register_all();
    // Lead is played by the Program, KIT.KSF by the Drum Kit. The resolvers would refuse both
    // deletes, so the entries are written by hand to bring about what the guard watches for.
    const Json lead_gone = op_entry("deleteMultisample",
                                    Json{{"deleteMultisamples", Json::array({deleted_entry("SET/Lead.KMP", 6, {"SET/Lead/LEAD.KSF"})})}});
    const Json kit_gone =
        op_entry("deleteSample", Json{{"deleteSamples", Json::array({Json{{"sample", "SET/KIT.KSF"}}})}});
    const Json renamed =
        op_entry("renameMultisample", Json{{"renames", Json::array({Json{{"kmp", "SET/Lead.KMP"}, {"name", "X"}}})}});
    // Used for the wording alone; the sounds lie in the same places in every context of this test.
    ResolveContext probe = ops_context();
    auto guarded = [](const std::string& what) { return ops_fill(GUARD_REASON, "{what}", what); };
    struct GuardCase {
        const char* label;
        Json ops;
        Variant variant;
        std::string expected;
    };
    // The third case deletes both samples and expects the Drum Kit, so the order in which kinds
    // are searched decides, not the order of the recipe. A recipe without deletes gives an empty
    // reason, whatever the sounds play.
    const std::vector<GuardCase> cases{
        {"a deleted multisample a Program plays", Json::array({lead_gone}), Variant::Full, guarded(ops_plays_words(probe))},
        {"a deleted sample a Drum Kit plays", Json::array({kit_gone}), Variant::Full, guarded(ops_kit_words(probe))},
        {"Drum Kits come first", Json::array({lead_gone, kit_gone}), Variant::Full, guarded(ops_kit_words(probe))},
        {"renames only", Json::array({renamed}), Variant::Full, ""},
        {"no delete", Json::array(), Variant::Full, ""},
        {"no inventory", Json::array({lead_gone}), Variant::Empty, ""},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.label);
        ResolveContext ctx = ops_context(c.ops, c.variant);
        // Replaces the empty inventory with a null pointer, which the guard has to take as nothing
        // to check and not as an error.
        if (c.variant == Variant::Empty) ctx.sample_set = [] { return std::shared_ptr<const SetSamples>(); };
        EXPECT_EQ(guard(ctx, ctx.buffers), c.expected);
    }

    // Through the engine: any change made while the recipe deletes what a sound plays is refused.
    set_tidying::register_op({"opsMarkSlot",
                              [](ResolveContext&, const Json&) {
                                  Resolution out;
                                  out.marks.push_back(Json::array({"Program", 17, 5}));
                                  return out;
                              },
                              [](const Json&, const Resolution&) { return std::string("Marked"); }});
    ResolveContext ctx = ops_context(Json::array({kit_gone}));
    // `make_op` reports the guard's reason by throwing. The failure line after the call is reached
    // if it returns, so a change that slips through cannot pass unnoticed.
    try {
        set_tidying::make_op(ctx, "opsMarkSlot", Json::object());
        ADD_FAILURE() << "not refused";
    } catch (const TidyError& fault) {
        EXPECT_EQ(std::string(fault.what()), guarded(ops_kit_words(probe)));
    }
    // The same type goes through when the recipe holds just a rename, which shows that deletes
    // cause the refusal and not sample edits as such.
    ResolveContext clear = ops_context(Json::array({renamed}));
    EXPECT_EQ(set_tidying::make_op(clear, "opsMarkSlot", Json::object()).entry["label"], "Marked");
}

// ---------------------------------------------------------------------------------------------

const Json& ops_row(const Json& rows, std::string_view id) {
    for (const Json& row : rows)
        if (row["id"] == id) return row;
    static const Json none;
    ADD_FAILURE() << "no row " << id;
    return none;
}

// The view of a set whose samples cannot be read: a partial file, no inventory, an inventory
// without any sample file.
void expect_views_of_no_samples() {
    // A partial file: the guard's reason stands in the notes and in every row no earlier reason stops.
    ResolveContext partial = ops_context(Json::array(), Variant::Partial);
    const Json blind = samples_view(partial, "duderu");
    // The first note is about the multisample file that could not be read, the second is the
    // reason against deletes. The second is the same text as `why`, both for the view and for the
    // rows.
    ASSERT_EQ(blind["notes"].size(), 2U);
    EXPECT_FALSE(blind["canDelete"]);
    EXPECT_EQ(blind["notes"][1], blind["why"]);
    EXPECT_EQ(ops_row(blind["multisamples"], "SET/Pad.KMP")["why"], blind["why"]);
    EXPECT_EQ(ops_row(blind["samples"], "SET/LOOSE.KSF")["why"], blind["why"]);
    // Zero keeps its own reason even with the partial file, since number zero rules out a delete
    // whatever the file holds.
    EXPECT_EQ(ops_row(blind["multisamples"], "SET/Zero.KMP")["why"], NUMBER_ZERO_REASON);

    // No inventory, and an inventory without any sample file.
    ResolveContext none = ops_context();
    // A null pointer, not an empty inventory. The view must still have all its keys, with empty
    // lists and the memory figures of a set without files.
    none.sample_set = [] { return std::shared_ptr<const SetSamples>(); };
    SetSamples nothing;
    nothing.root = ".";
    for (ResolveContext* each : {&none}) {
        const Json empty = samples_view(*each, "duderu");
        EXPECT_EQ(empty, (Json{{"multisamples", Json::array()},
                               {"samples", Json::array()},
                               {"memory", memory(nothing, SampleEdits{}, "duderu")},
                               {"notes", Json::array({NO_SAMPLES_REASON})},
                               {"canDelete", false},
                               {"why", NO_SAMPLES_REASON}}));
    }
    // The inventory exists here but has no files. `why` is the same as for null, yet the notes
    // stay empty, and that is the one difference this part checks.
    ResolveContext bare = ops_context(Json::array(), Variant::Empty);
    const Json hollow = samples_view(bare, "duderu");
    EXPECT_EQ(hollow["why"], NO_SAMPLES_REASON);
    EXPECT_FALSE(hollow["canDelete"]);
    EXPECT_TRUE(hollow["notes"].empty());
}

TEST(SampleOperations, TheSamplesViewShowsEveryRowWithItsReason) {
    const SetSamples& samples = *world().samples;
    // The trailing blanks must be gone in the row below, where the name is 'Soft'.
    const Json rename_pad = op_entry("renameMultisample",
                                     Json{{"renames", Json::array({Json{{"kmp", "SET/Pad.KMP"}, {"name", "Soft  "}}})}});
    // The 2500000 bytes show up in the rows as "2.5 MB", so sizes are told in decimal units. No
    // bytes are kept for this entry: the view works from the recorded size alone.
    const Json replace_lead = op_entry("replaceSample", Json{{"replaces", Json::array({Json{{"sample", "SET/Lead/LEAD.KSF"},
                                                                                            {"bytes", 2500000},
                                                                                            {"source", "bright.wav"}}})}});
    // Deletes TwinA, after which TwinB is the one live multisample with number 12. Its row must
    // then be free of the same-number reason that the refusal table expects while both exist.
    const Json delete_twin = op_entry(
        "deleteMultisample",
        Json{{"deleteMultisamples", Json::array({deleted_entry("SET/Twin1.KMP", 12, {"SET/Twin1/TWIN1.KSF"})})}});
    ResolveContext ctx = ops_context(Json::array({rename_pad, replace_lead, delete_twin}));
    const Json view = samples_view(ctx, "duderu");
    // The keys are compared in the order in which they were written. This order is not
    // alphabetical, so the check needs a Json that keeps the order of insertion.
    const std::vector<std::string> keys{"multisamples", "samples", "memory", "notes", "canDelete", "why"};
    std::vector<std::string> seen;
    for (const auto& [key, value] : view.items()) seen.push_back(key);
    EXPECT_EQ(seen, keys);
    EXPECT_TRUE(view["canDelete"]);
    EXPECT_EQ(view["why"], "");
    // The one file counted is Broken.KMP, which has no row of its own because the view lists the
    // multisamples that could be read.
    EXPECT_EQ(view["notes"],
              Json::array({"1 multisample file of this set could not be read; their samples are counted as loaded."}));
    EXPECT_EQ(view["memory"], memory(samples, edits_of(Json::array({rename_pad, replace_lead, delete_twin})), "duderu"));
    ASSERT_EQ(view["multisamples"].size(), samples.kmps.size());
    EXPECT_EQ(view["multisamples"][0]["id"], "SET/Zero.KMP");  // in the inventory's order

    const Json& pad = ops_row(view["multisamples"], "SET/Pad.KMP");
    // Nothing is pending for Pad's samples, so both count with their size on disk.
    const std::int64_t pad_bytes = samples.size("SET/Pad/PAD_A.KSF") + samples.size("SET/Pad/PAD_B.KSF");
    EXPECT_EQ(pad, (Json{{"id", "SET/Pad.KMP"},
                         {"number", 5},
                         {"name", "Soft"},
                         {"file", "Pad.KMP"},
                         {"zones", 2},
                         {"samples", {"SET/Pad/PAD_A.KSF", "SET/Pad/PAD_B.KSF"}},
                         {"sampleCount", 2},
                         {"bytes", pad_bytes},
                         {"size", display_size(static_cast<double>(pad_bytes))},
                         {"users", Json::array()},
                         {"used", false},
                         {"deleted", false},
                         {"renamed", true},
                         {"stereo", false},
                         {"partner", ""},
                         {"canDelete", true},
                         {"why", ""},
                         {"replaced", Json::array()}}));
    const Json& lead = ops_row(view["multisamples"], "SET/Lead.KMP");
    const Coord plays = *ops_find(ctx, "Program", "Plays");
    // The user entry names the sound twice: as an `item` with bank and slot, to find it by, and as
    // `words` to show. The same words stand in the reason below.
    EXPECT_EQ(lead["users"], Json::array({Json{{"kind", "Program"},
                                               {"item", Json{{"kind", "Program"}, {"bank", plays.bank}, {"slot", plays.slot}}},
                                               {"where", ctx.where(plays)},
                                               {"name", "Plays"},
                                               {"playing", true},
                                               {"words", ops_plays_words(ctx)}}}));
    EXPECT_EQ(lead["why"], in_use(ops_plays_words(ctx), true));
    // The pending size replaces the size on disk as soon as the replacement is in the recipe,
    // before anything is saved.
    EXPECT_EQ(lead["bytes"], 2500000);
    EXPECT_EQ(lead["size"], "2.5 MB");
    EXPECT_EQ(lead["replaced"], Json::array({"SET/Lead/LEAD.KSF"}));
    const Json& borrowed = ops_row(view["multisamples"], "SET/Borrowed.KMP");
    // A borrower is listed among the users with the kind "Sample" and `borrows` set, and has no
    // `item`, as it is not a sound with a bank and slot. It blocks the delete just as a Program
    // does.
    EXPECT_EQ(borrowed["users"], Json::array({Json{{"kind", "Sample"},
                                                   {"words", "Multisample 016 'Other'"},
                                                   {"playing", true},
                                                   {"borrows", true}}}));
    EXPECT_TRUE(borrowed["used"]);
    EXPECT_EQ(borrowed["why"], in_use("Multisample 016 'Other'", true));
    EXPECT_EQ(ops_row(view["multisamples"], "SET/Zero.KMP")["why"], NUMBER_ZERO_REASON);
    EXPECT_EQ(ops_row(view["multisamples"], "SET/Old.KMP")["why"], DELETED_REASON);
    EXPECT_TRUE(ops_row(view["multisamples"], "SET/Twin1.KMP")["deleted"]);
    EXPECT_EQ(ops_row(view["multisamples"], "SET/Twin2.KMP")["why"], "");
    const Json& str_l = ops_row(view["multisamples"], "SET/StrL.KMP");
    EXPECT_TRUE(str_l["stereo"]);
    EXPECT_EQ(str_l["partner"], "SET/StrR.KMP");

    // Sample rows, sorted without regard to case.
    std::vector<std::string> ids;
    for (const Json& row : view["samples"]) ids.push_back(row["id"]);
    ASSERT_EQ(ids.size(), samples.records.size());
    // By character code the capital B comes before the small a, so BAD would lead. Sorted without
    // regard to case, abc comes first; the file abc.KSF exists for this check.
    EXPECT_LT(std::find(ids.begin(), ids.end(), "SET/abc.KSF"), std::find(ids.begin(), ids.end(), "SET/BAD.KSF"));
    const Json& lead_sample = ops_row(view["samples"], "SET/Lead/LEAD.KSF");
    // The row shows the pending state: new size, new source and `replaced`. A delete is refused
    // because the multisample owns the sample, while a replacement is possible, so the two flags
    // do not go together.
    EXPECT_EQ(lead_sample, (Json{{"id", "SET/Lead/LEAD.KSF"},
                                 {"file", "LEAD.KSF"},
                                 {"folder", "SET/Lead"},
                                 {"bytes", 2500000},
                                 {"size", "2.5 MB"},
                                 {"multisamples", Json::array({Json{{"id", "SET/Lead.KMP"}, {"words", "Multisample 006 'Lead'"}}})},
                                 {"drumKits", Json::array()},
                                 {"borrowedBy", Json::array()},
                                 {"alias", false},
                                 {"loaded", true},
                                 {"deleted", false},
                                 {"replaced", true},
                                 {"replacedBy", "bright.wav"},
                                 {"canDelete", false},
                                 {"why", "It belongs to the multisample 'Lead'. Delete the multisample to free it."},
                                 {"canReplace", true}}));
    struct SampleRowCase {
        const char* id;
        std::string why;
        bool can_replace;
        bool alias;
        bool deleted;
    };
    // Replacing needs a live multisample that owns the sample, audio of its own and no stereo
    // mark. COPY fails as a stub, STR_L and SOLO by their marks, TWIN1 because it is deleted, and
    // SPARE, LOOSE, KIT and HELD because no multisample holds them.
    const std::vector<SampleRowCase> rows{
        {"SET/Pad/PAD_B.KSF", "It belongs to the multisample 'Soft'. Delete the multisample to free it.", true, false, false},
        {"SET/Other/COPY.KSF", "It belongs to the multisample 'Other'. Delete the multisample to free it.", false, true, false},
        {"SET/StrL/STR_L.KSF", "It belongs to the multisample 'Str-L'. Delete the multisample to free it.", false, false, false},
        {"SET/Solo/SOLO.KSF", "It belongs to the multisample 'Solo-r'. Delete the multisample to free it.", false, false, false},
        {"SET/Twin1/TWIN1.KSF", std::string(DELETED_REASON), false, false, true},
        {"SET/SPARE.KSF", std::string(NOT_LOADED_REASON), false, false, false},
        {"SET/LOOSE.KSF", "", false, false, false},
        {"SET/KIT.KSF", in_use(ops_kit_words(ctx), true), false, false, false},
        {"SET/HELD.KSF", in_use("Sample 'LINK.KSF'", true), false, false, false},
        {"SET/LINK.KSF", "", false, true, false},
    };
    for (const SampleRowCase& c : rows) {
        SCOPED_TRACE(c.id);
        const Json& row = ops_row(view["samples"], c.id);
        EXPECT_EQ(row["why"], c.why);
        // The flag and the reason must agree: a row can be deleted exactly when its reason is
        // empty.
        EXPECT_EQ(row["canDelete"], c.why.empty());
        EXPECT_EQ(row["canReplace"], c.can_replace);
        EXPECT_EQ(row["alias"], c.alias);
        EXPECT_EQ(row["deleted"], c.deleted);
    }
    EXPECT_EQ(ops_row(view["samples"], "SET/KIT.KSF")["drumKits"][0]["words"], ops_kit_words(ctx));
    EXPECT_EQ(ops_row(view["samples"], "SET/HELD.KSF")["borrowedBy"], Json::array({"Sample 'LINK.KSF'"}));
    EXPECT_FALSE(ops_row(view["samples"], "SET/SPARE.KSF")["loaded"]);

    // Narrowed to one multisample, or one sample; the set-wide parts stay whole.
    const Json one = samples_view(ctx, "duderu", "", std::string("SET/Pad.KMP"));
    EXPECT_EQ(one["multisamples"].size(), 1U);
    ASSERT_EQ(one["samples"].size(), 2U);
    EXPECT_EQ(one["samples"][1]["id"], "SET/Pad/PAD_B.KSF");
    // A key that names a sample gives one sample row and no multisample row, even if the full view
    // has many.
    const Json single = samples_view(ctx, "duderu", "", std::string("SET/LOOSE.KSF"));
    EXPECT_TRUE(single["multisamples"].empty());
    EXPECT_EQ(single["samples"].size(), 1U);
    // An unknown key is no error and leaves both lists empty. Memory and notes describe the whole
    // set, so they equal those of the full view.
    const Json neither = samples_view(ctx, "duderu", "", std::string("SET/none"));
    EXPECT_TRUE(neither["multisamples"].empty() && neither["samples"].empty());
    EXPECT_EQ(neither["memory"], view["memory"]);
    EXPECT_EQ(neither["notes"], view["notes"]);

    expect_views_of_no_samples();
}

// ---------------------------------------------------------------------------------------------

TEST(SampleOperations, WordsLabelsAndSmallHelpers) {
    ResolveContext ctx = ops_context(Json::array({op_entry(
        "renameMultisample", Json{{"renames", Json::array({Json{{"kmp", "SET/Pad.KMP"}, {"name", "Soft"}}})}})}));
    S s(ctx);
    EXPECT_EQ(s.ms_words("SET/Pad.KMP"), "Multisample 005 'Soft'");
    // This file could not be read, so there is no number to show and a question mark takes its
    // place; the name comes from the file name.
    EXPECT_EQ(s.ms_words("SET/Broken.KMP"), "Multisample ? 'Broken'");
    EXPECT_EQ(s.sample_words("LOOSE.KSF"), "Sample 'LOOSE.KSF'");
    const Coord kit = *ops_find(ctx, "DrumKit", "Kit");
    EXPECT_EQ(s.owner_words(kit), ctx.where(kit) + " 'Kit'");
    EXPECT_EQ(ctx.where(kit).rfind("Drum Kit ", 0), 0U);
    const Coord plays = *ops_find(ctx, "Program", "Plays");
    std::vector<Coord> coords;
    // Six neighbouring slots of one bank, enough to go beyond the number of users that a sentence
    // names.
    for (std::int64_t slot = 10; slot < 16; ++slot) coords.push_back(Coord{plays.kind, plays.bank, slot});
    auto users_of = [&](std::size_t n) {
        Users users;
        // Counts from n - 1 down to 0; the test `i-- > 0` compares before it lowers the index, so
        // an unsigned index ends the loop correctly, for n = 0 as well.
        for (std::size_t i = n; i-- > 0;) users[coords[i]] = false;  // given backwards: sorted by Coord
        return users;
    };
    const std::string p10 = "Program " + ctx.where(coords[0]);
    EXPECT_EQ(s.users_words(users_of(1)).uses, p10);
    EXPECT_EQ(s.users_words(users_of(1)).s, "s");
    EXPECT_EQ(s.users_words(users_of(1)).them, "it");
    const S::UsersWords four = s.users_words(users_of(4));
    // Up to four users are named in full. With six, the first four are named and the rest is given
    // as a number, 6 - 4 = 2.
    EXPECT_EQ(four.uses, p10 + ", Program " + ctx.where(coords[1]) + ", Program " + ctx.where(coords[2]) + ", Program " +
                             ctx.where(coords[3]));
    EXPECT_EQ(four.s, "");
    EXPECT_EQ(four.them, "them");
    EXPECT_EQ(s.users_words(users_of(6)).uses, four.uses + " and 2 more");

    const SetSamples& samples = *world().samples;
    // The first sample of Pad is chosen, together with its number 50. Hollow has no sample file,
    // so a file name is made from its number 014 and the sample number is 0.
    EXPECT_EQ(placeholder_target(samples, "SET/Pad.KMP"), (std::pair<std::string, std::int64_t>{"SET/Pad/PAD_A.KSF", 50}));
    EXPECT_EQ(placeholder_target(samples, "SET/Hollow.KMP"),
              (std::pair<std::string, std::int64_t>{"SET/Hollow/MS014000.KSF", 0}));
    EXPECT_TRUE(is_deleted_file(samples, "SET/Old.KMP"));
    EXPECT_FALSE(is_deleted_file(samples, "SET/Pad.KMP"));
    // A key that is not in the inventory counts as not deleted and causes no error.
    EXPECT_FALSE(is_deleted_file(samples, "SET/Nope.KMP"));
    EXPECT_EQ(sample_header(samples, "SET/BAD.KSF"), std::nullopt);
    EXPECT_EQ(sample_header(samples, "SET/LOOSE.KSF")->name, "Loose");
    // Only unreadable multisample files: the set still has samples of its own, the later checks decide.
    auto unread = std::make_shared<SetSamples>();
    unread->root = samples.root;
    unread->unread_kmps = {"SET/Broken.KMP"};
    unread->uuid = std::string(OPS_UUID);
    ResolveContext only_unread = ops_context();
    only_unread.sample_set = [unread] { return unread; };
    EXPECT_EQ(S(only_unread).delete_guard(), "");
    unread->uuid = std::nullopt;
    EXPECT_EQ(S(only_unread).delete_guard(), UNKNOWN_BANK_REASON);
    // A null value counts as an empty name, which the rename then answers with "Type a name."
    EXPECT_EQ(clean_multisample_name(Json()), "");
    EXPECT_EQ(clean_multisample_name(Json("  Grand  ")), "Grand");

    struct LabelCase {
        Json info;
        std::string label;
    };
    // Covers what a label does with incomplete reports. Without a report or with an unknown action
    // the general label is used; without a name the words 'a multisample' step in, for a deleted
    // sample too.
    const std::vector<LabelCase> labels{
        {Json::object(), "Edited the samples"},
        {Json{{"report", Json::array({Json{{"action", "deleteSample"}}})}}, "Deleted sample 'a multisample'"},
        {Json{{"report", Json::array({Json{{"action", "deleteMultisample"}, {"name", "Pad  "}}})}},
         "Deleted multisample 'Pad'"},
        {Json{{"report", Json::array({Json{{"action", "other"}, {"name", "Pad"}}})}}, "Edited the samples"},
    };
    for (const LabelCase& c : labels) {
        Resolution r;
        r.info = c.info;
        EXPECT_EQ(sample_label(Json::object(), r), c.label);
    }

    // The four types are registered for the recipe engine, in their order, with the one label.
    quorvex::operation_types::register_all();
    EXPECT_EQ(SAMPLE_OPS, (std::array<std::string_view, 4>{"deleteMultisample", "deleteSample", "renameMultisample",
                                                           "replaceSample"}));
    for (std::string_view type : SAMPLE_OPS) {
        const set_tidying::OpSpec* spec = set_tidying::find_op(type);
        // Asserted and not merely expected, because the next line dereferences the pointer.
        ASSERT_NE(spec, nullptr) << type;
        EXPECT_EQ(spec->label(Json::object(), Resolution{}), "Edited the samples");
    }
}

TEST(SampleOperations, EditsAndUsageRoundTripTheirJson) {
    // The keys "K" and "M" belong to no set, which works because `edits_of` reads the recipe
    // without asking an inventory.
    const Json ops = Json::array(
        {op_entry("renameMultisample", Json{{"renames", Json::array({Json{{"kmp", "K"}, {"name", "N"}, {"fileSha", "d"}}})}}),
         op_entry("deleteMultisample", Json{{"deleteMultisamples", Json::array({deleted_entry("M", 3, {"s1", "s2"})})}})});
    const SampleEdits edits = edits_of(ops);
    // The edits travel in the context as JSON, so whatever is lost on this way would be lost to
    // each resolver. The two sets are checked after the trip: s1, the first sample, is the
    // placeholder and s2 is retired.
    const SampleEdits back = SampleEdits::from_json(edits.to_json());
    EXPECT_EQ(back.to_json(), edits.to_json());
    EXPECT_EQ(back.placeholders(), std::set<std::string>{"s1"});
    EXPECT_EQ(back.retired_samples(), std::set<std::string>{"s2"});
    ResolveContext ctx = ops_context();
    // Finds what the sounds play from the bank with this id. Multisample 6 comes from Program
    // "Plays" and sample 41 from Drum Kit "Kit", so both kinds of reference are covered.
    const Usage found = usage(ctx, world().samples->uuid);
    EXPECT_EQ(Usage::from_json(found.to_json()).to_json(), found.to_json());
    EXPECT_TRUE(found.multisamples.contains(6));
    EXPECT_TRUE(found.samples.contains(41));
}

}  // namespace
}  // namespace quorvex::sample_editing
