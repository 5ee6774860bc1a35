// What the user's recorded operations changed in their set, and the read-me's wording helpers.
#include <gtest/gtest.h>

#include <set>

#include "core/adding/set_adding.hpp"
#include "core/sets/scanner.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "utils/utf8.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// count() writes the number and the noun and adds an "s" for every number here but 1, so 0 gives
// "0 Programs". It only appends the letter, so the noun has to be one whose plural is formed that
// way.
TEST(SetAddingChanges, CountsAndLists) {
    EXPECT_EQ(count(0, "Program"), "0 Programs");
    EXPECT_EQ(count(1, "Drum Kit"), "1 Drum Kit");
    EXPECT_EQ(count(2, "Wave Sequence"), "2 Wave Sequences");
    EXPECT_EQ(and_join({"A"}), "A");
    EXPECT_EQ(and_join({"A", "B"}), "A and B");
    EXPECT_EQ(and_join({"A", "B", "C"}), "A, B and C");
    // There is no wording for an empty list: and_join() throws, so a caller has to check that it
    // has at least one item first.
    EXPECT_THROW(and_join({}), ValueError);
}

// wrap() indents each line by three blanks and leaves 75 columns for the text, which makes the 78
// checked at the end. The second argument holds phrases that must not be split between two lines;
// without it, only blanks, hyphens and the width decide.
TEST(SetAddingChanges, Wrapping) {
    const std::string filler(60, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> keep;
        std::vector<std::string> lines;
    };
    // Three cases by numbers. The kept phrase would end at column 60 + 17 = 77, past 75, so it
    // moves down whole. "KSC Auto-" ends at 64 + 10 = 74 and fits, but "Load" would reach 78, so
    // the break falls after the hyphen. The tab runs to the next multiple of eight counted from
    // the start of the text, not of the indent: "a" and then seven blanks.
    const Case cases[] = {
        {"short", "Hello there.", {}, {"   Hello there."}},
        {"nothing", " \t\n ", {}, {}},
        {"leading blanks stay", "  Hi", {}, {"     Hi"}},
        {"white space made blanks", "a\tb\nc", {}, {"   a       b c"}},
        {"kept phrase", filler + " in Tidy this set", {"Tidy this set"}, {"   " + filler + " in", "   Tidy this set"}},
        {"after a compound's hyphen", std::string(64, 'y') + " KSC Auto-Load", {},
         {"   " + std::string(64, 'y') + " KSC Auto-", "   Load"}},
        {"a long word is cut", std::string(80, 'z'), {}, {"   " + std::string(75, 'z'), "   zzzzz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = wrap(c.text, c.keep);
        EXPECT_EQ(lines, c.lines);
        for (const std::string& line : lines) EXPECT_LE(utf8_length(line), 78u);
    }
    // "in Tidy this" ends at column 73 and still fits, so without the kept phrase only "set" goes
    // down. This shows that the second argument made the difference above.
    EXPECT_EQ(wrap(filler + " in Tidy this set"), (std::vector<std::string>{"   " + filler + " in Tidy this", "   set"}))
        << "a phrase not kept breaks inside";
}

// any(), lists_changed() and lines() answer different questions and do not follow from each other.
// In particular, empty lines() does not mean that nothing changed, as the uncounted case shows.
TEST(SetAddingChanges, LinesOfTheChanges) {
    EXPECT_FALSE(BaseChanges{}.any());
    EXPECT_FALSE(BaseChanges{}.lists_changed());
    EXPECT_TRUE(BaseChanges{}.lines().empty());
    // Origins name the tools that were used, not a measured difference, so on their own they leave
    // any() false.
    BaseChanges origins_only{.origins = {"Tidy this set"}};
    EXPECT_FALSE(origins_only.any());

    // The kinds come out in the order they were put in, in one sentence joined with commas and
    // "and". The stored kind "DrumKit" is shown as "Drum Kit", so the key and the wording must be
    // kept apart.
    BaseChanges objects{.objects = {{"Program", 3}, {"Combination", 1}, {"DrumKit", 2}}};
    EXPECT_TRUE(objects.any());
    EXPECT_FALSE(objects.lists_changed());
    EXPECT_EQ(objects.lines(), std::vector<std::string>{"3 Programs, 1 Combination and 2 Drum Kits changed"});

    BaseChanges lists{.set_list_slots = 1, .set_lists = 1};
    EXPECT_TRUE(lists.lists_changed());
    EXPECT_EQ(lists.lines(), (std::vector<std::string>{"1 Set List slot changed",
                                                       "1 Set List with a new name or new settings"}));

    // When the changes could not be counted, both questions are answered with yes, since neither
    // sort of change can be ruled out, while lines() has no number to give and stays empty.
    BaseChanges uncounted{.uncounted = true};
    EXPECT_TRUE(uncounted.any());
    EXPECT_TRUE(uncounted.lists_changed());
    EXPECT_TRUE(uncounted.lines().empty());
}

// The origin follows from the exact spelling of "type" alone. An "origin" field in the operation
// is not used, and an unknown type, another case, a missing type or a null value falls back to
// "editMySet".
TEST(SetAddingChanges, OriginOfAnOperation) {
    const std::pair<Json, std::string> cases[] = {
        {Json{{"type", "markUnused"}}, "tidy"},
        {Json{{"type", "sortBank"}}, "tidy"},
        {Json{{"type", "renameObject"}}, "editMySet"},
        {Json{{"type", "somethingNew"}, {"origin", "tidy"}}, "editMySet"},
        {Json{{"type", "MarkUnused"}}, "editMySet"},
        {Json::object(), "editMySet"},
        {Json(), "editMySet"},
    };
    for (const auto& [change, origin] : cases) {
        SCOPED_TRACE(change.dump());
        EXPECT_EQ(op_origin(change), origin);
    }
}

// The user's own set as saved, and a recipe for it in the project.
struct OwnSet {
    // Declared first, so it is destroyed last: the other members refer to files in this folder.
    TempDir temp;
    Project project;
    fs::path saved;

    // Brings about what base_changes() needs: a scanned set whose package id is the one the output
    // adds to, and build mode "add". The id "pkg-mine" must be the same in the set's layout, in
    // the output and as the key in recipe(), or the three no longer belong together.
    OwnSet() {
        saved = write(temp / "MINE" / "MINE.PCG", {});
        DonorRecord& mine = project.add_donor_record((temp / "MINE").string());
        scan_donor_record(mine, {.parse_files = false});
        mine.set_layout["provenance_package_id"] = "pkg-mine";
        project.output.build_mode = "add";
        project.output.add_to_package_id = "pkg-mine";
    }
    // The set, with these Program names changed (slot -> name), Set List 0 renamed, and the
    // sounds of the `resounded` slots changed under their names.
    static fs::path write(const fs::path& path, const std::map<std::size_t, std::string>& renamed,
                          const std::string& list = "Live", bool kit = false, const std::set<std::size_t>& resounded = {}) {
        PcgFixture pcg(PcgModel::Nautilus);
        auto& bank = pcg.program_bank(PcgIdentity::internal(0));
        for (std::size_t slot = 0; slot < 4; ++slot) {
            auto name = renamed.count(slot) ? renamed.at(slot) : "Sound " + std::to_string(slot);
            // Another fill seed gives the record other contents under the same name, which is how
            // a test changes a sound without renaming it.
            const std::uint8_t seed = resounded.count(slot) ? 7 : 3;
            bank.object(slot, testkit::pcg_program_record(PcgModel::Nautilus, {.name = name, .fill_seed = seed}));
        }
        pcg.drum_kit_bank(PcgIdentity::internal(0)).name(0, kit ? "Other Kit" : "Kit");
        // The slot's entry is the same in each file written here, so two of these files can differ
        // in the list's name but not in its slots.
        pcg.sbk1(1).list_name(0, list).slot(0, 0, {.name = "Opener", .bank = 0, .patch = 1});
        return pcg.write(path);
    }
    // Replaces the whole recipe of the package, so a second call does not add to the operations of
    // the first.
    void recipe(Json ops) { project.tidy()["pkg-mine"] = Json{{"ops", std::move(ops)}, {"sourceSha256", ""}}; }
};

Json op(const std::string& type, Json resolved) { return Json{{"type", type}, {"resolved", std::move(resolved)}}; }

// Each condition is taken away in turn, and the result must equal a default BaseChanges, origins
// included. The base at `changed` really differs from the saved set in slot 1, so the empty
// results for it come from the missing recipe and, at the end, from the build mode.
TEST(SetAddingChanges, NothingToMeasure) {
    OwnSet set;
    const fs::path changed = OwnSet::write(set.temp / "BASE.PCG", {{1, "New Name"}});
    EXPECT_EQ(base_changes(set.project, changed.string()), BaseChanges{}) << "no recipe";
    set.recipe(Json::array({op("markUnused", {{"replaceable", Json::array({Json::array({"Program", 0, 1})})}})}));
    EXPECT_EQ(base_changes(set.project, ""), BaseChanges{}) << "no base";
    EXPECT_EQ(base_changes(set.project, set.saved.string()), BaseChanges{}) << "the saved file itself";
    fs::create_symlink(set.saved, set.temp / "LINK.PCG");
    EXPECT_EQ(base_changes(set.project, (set.temp / "LINK.PCG").string()), BaseChanges{});
    EXPECT_EQ(base_changes(set.project, (set.temp / "MINE" / ".." / "MINE" / "MINE.PCG").string()), BaseChanges{});
    set.project.output.build_mode = "new";
    EXPECT_EQ(base_changes(set.project, changed.string()), BaseChanges{}) << "not adding";
}

TEST(SetAddingChanges, MeasuresWhatTheOperationsChanged) {
    OwnSet set;
    // Marking slots that new sounds may take writes nothing and names no tool.
    set.recipe(Json::array({
        op("renameObject", {{"renames", Json::array({Json::array({"Program", 0, 1})})}}),
        op("markUnused", {{"replaceable", Json::array({Json::array({"Program", 0, 2})})}}),
        op("sortBank", {{"moves", Json::array({Json::array({Json::array({"Program", 0, 3}), Json::array({"Program", 0, 2})})})}}),
        op("recolour", {{"renames", Json::array()}}),
    }));
    // Against the saved set this base differs in Programs 1 and 2, in the Drum Kit and in the name
    // of the Set List.
    const fs::path base = OwnSet::write(set.temp / "BASE.PCG", {{1, "New Name"}, {2, "Other"}}, "Stage", true);
    BaseChanges changes = base_changes(set.project, base.string());
    // The counts come from comparing the two files, not from the recipe: no operation above
    // mentions the Drum Kit, yet it is counted, and slot 3, which the sort names, is not, because
    // its record is equal in both.
    EXPECT_EQ(changes.objects, (std::vector<std::pair<std::string, std::int64_t>>{{"Program", 2}, {"DrumKit", 1}}));
    EXPECT_EQ(changes.set_lists, 1);
    EXPECT_EQ(changes.set_list_slots, 0);
    // The order is fixed and not that of the recipe, where the rename stands before the sort.
    // "recolour" has an empty list of renames and adds no tool.
    EXPECT_EQ(changes.origins, (std::vector<std::string>{"Tidy this set", "Edit my set"}));
    EXPECT_FALSE(changes.uncounted);
    EXPECT_EQ(changes.lines(), (std::vector<std::string>{"2 Programs (New Name, Other) and 1 Drum Kit (Other Kit) changed",
                                                         "1 Set List with a new name or new settings"}));

    // A base that cannot be read: the tools are still named, nothing is counted.
    BaseChanges unread = base_changes(set.project, (set.temp / "GONE.PCG").string());
    EXPECT_EQ(unread, (BaseChanges{.origins = {"Tidy this set", "Edit my set"}, .uncounted = true}));
    EXPECT_TRUE(unread.any());
    EXPECT_TRUE(unread.lists_changed());
    EXPECT_TRUE(unread.lines().empty());
}

// The read-me's lines of the changes: a rename from, to; a sound changed under its own name is
// not told as a name going to the same name, but counted by its name.
TEST(SetAddingChanges, ASoundThatKeptItsNameIsNotListedAsARename) {
    OwnSet set;
    set.recipe(Json::array({op("renameObject", {{"renames", Json::array({Json::array({"Program", 0, 1})})}})}));
    // Slot 1 gets a new name with its old seed, slot 3 keeps "Sound 3" with a new seed: one rename
    // and one change of sound, in different slots.
    const fs::path base = OwnSet::write(set.temp / "BASE.PCG", {{1, "New Name"}}, "Live", false, {3});
    const BaseChanges changes = base_changes(set.project, base.string());
    // A rename has a line of its own with bank and slot, while sounds that kept their names share
    // a counted line.
    EXPECT_EQ(changes.details, (std::vector<std::string>{"Program A 001: renamed 'Sound 1' -> 'New Name'",
                                                         "1 Program (Sound 3) changed, its name kept"}));
    for (const std::string& line : changes.details) EXPECT_EQ(line.find("'Sound 3' -> 'Sound 3'"), std::string::npos) << line;
}

}  // namespace
}  // namespace quorvex
