// The base an add-mode build starts from: the user's set as saved, or its tidied copy, and the
// refusals of a set changed on disk and of a recipe that replaces a sample.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/planning/merge_planning.hpp"
#include "core/sets/own_set.hpp"
#include "models/recipe_types.hpp"
#include "core/sets/scanner.hpp"
#include "core/tidy/set_tidying.hpp"
#include "support/files/fixture_files.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgModel;
using testkit::TempDir;

// The tidied copies go below the test's own temporary folder.
class TempFolderFor {
public:
    // Keeps the old TMPDIR before replacing it. old_ stays empty if the variable was not set,
    // which the destructor needs to tell "unset" from "set to an empty string".
    explicit TempFolderFor(const fs::path& folder) {
        // The text is copied into a string because the pointer from getenv may no longer be valid
        // after the setenv below.
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempFolderFor() {
        if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> old_;
};

// One recorded change in the shape a recipe's "ops" holds. The label is derived from the type, so
// "markUnused" gives "markUnused label", the text the notes test expects back.
Json entry(const std::string& type, Json resolved) {
    return Json::object({{"type", type}, {"resolved", std::move(resolved)}, {"label", type + " label"}});
}
// An address is type, bank, slot, so this marks the second Program of bank 0, which the fixture
// names "Init Program".
Json marks_only() { return entry("markUnused", Json::object({{"marks", Json::array({Json::array({"Program", 0, 1})})}})); }
// A move is a pair of addresses inside the "moves" list, hence the nested arrays. This holds a
// single pair; the swap tests write out two.
Json one_move() {
    return entry("move", Json::object({{"moves", Json::array({Json::array(
                                                      {Json::array({"Program", 0, 0}), Json::array({"Program", 0, 1})})})}}));
}
Json replaces_sample() {
    return entry("replaceSample",
                 Json::object({{"samples", Json::object({{"replaces", Json::array({Json::object({{"ksf", "A.KSF"}})})}})}}));
}

// Each test starts with a saved set of two Programs and one Set List whose slot 0 points at
// "Keys", in a project set to add to that set.
class AddBase : public ::testing::Test {
protected:
    // The comma expression creates the folder before TMPDIR is pointed at it. It relies on temp_,
    // tmp_ and env_ being declared in that order, since members are initialised in declaration
    // order.
    AddBase() : tmp_(temp_ / "tmp"), env_((fs::create_directories(tmp_), tmp_)) {
        PcgFixture pcg(PcgModel::Nautilus);
        pcg.program_bank().count(2).names({"Keys", "Init Program"});
        pcg.sbk1(2).list_name(0, "Gig").slot(0, 0, {.name = "Keys"});
        pcg_ = temp_ / "MINE" / "MINE.PCG";
        pcg.write(pcg_);
        DonorRecord& mine = project_.add_donor_record((temp_ / "MINE").string());
        scan_donor_record(mine, {.parse_files = false});
        // The same id ties three things together: this record, the output's add_to_package_id and
        // the key under which keep() files the recipe. If one differs, the project no longer
        // describes an add to this set.
        mine.set_layout["provenance_package_id"] = "pkg-mine";
        project_.output.build_mode = "add";
        project_.output.add_to_package_id = "pkg-mine";
    }

    // Builds a recipe for the saved file. With no sha it records the file's present digest; with a
    // sha it records that text; with an empty sha it drops the field. The file is hashed in all
    // three cases, because the argument of value_or is evaluated regardless.
    Json recipe(std::vector<Json> ops, std::optional<std::string> sha = std::nullopt) {
        Json out = set_tidying::new_recipe(pcg_.string(), sha.value_or(testkit::file_sha256(pcg_)));
        if (sha && sha->empty()) out.erase("sourceSha256");
        for (Json& op : ops) out["ops"].push_back(std::move(op));
        return out;
    }
    // Replaces the recipe kept before, so a test can go through several in turn.
    void keep(Json recipe) { project_.tidy()["pkg-mine"] = std::move(recipe); }
    // canonical throws when the file does not exist, so call this before a test removes the set.
    std::string saved() const { return fs::canonical(pcg_).string(); }

    // Declaration order matters here: env_ is destroyed before temp_, so TMPDIR is put back while
    // the temporary folder object still exists.
    TempDir temp_;
    fs::path tmp_;
    TempFolderFor env_;
    fs::path pcg_;
    Project project_;
};

TEST_F(AddBase, SavedSetIsTheBaseWhileNoRecordedChangeWritesBytes) {
    EXPECT_EQ(add_base_pcg(project_), saved());  // no recipe
    // A recipe with no operations counts as no recipe at all, while one with marks is returned but
    // still gives no placement.
    keep(recipe({}));
    EXPECT_EQ(add_base_recipe(project_), std::nullopt);
    EXPECT_EQ(add_base_pcg(project_), saved());
    keep(recipe({marks_only()}));
    ASSERT_TRUE(add_base_recipe(project_));
    EXPECT_EQ(add_base_pcg(project_), saved());
    EXPECT_EQ(add_base_placement(project_), std::nullopt);

    // The marks recipe is still kept at this point, so the empty answers come from the build mode
    // alone.
    project_.output.build_mode = "new";
    EXPECT_EQ(add_base_recipe(project_), std::nullopt);
    EXPECT_EQ(add_base_pcg(project_), "");
    project_.output.build_mode = "add";
    fs::remove(pcg_);
    EXPECT_EQ(add_base_pcg(project_), "");  // no file: nothing to build on, no refusal
}

TEST_F(AddBase, SetChangedOnDiskOrSampleReplacedIsRefused) {
    struct Case {
        const char* name;
        Json recipe;
        std::string message;
        // True when the refusal must be the narrower TidyDrift, false when it must be a plain
        // TidyError.
        bool drift;
    };
    const std::string drift(set_tidying::DRIFT_MESSAGE);
    const Case cases[] = {
        {"marks made on another file", recipe({marks_only()}, std::string(64, '0')), drift, true},
        {"no recorded digest", recipe({marks_only()}, ""), drift, true},
        // A change made in Edit my set is refused in its words, which a tidy would not lift.
        {"a move made on another file", recipe({one_move()}, std::string(64, '0')),
         std::string(set_tidying::EDIT_DRIFT_MESSAGE), true},
        {"a sample replaced", recipe({marks_only(), replaces_sample()}), std::string(EDIT_SAMPLES_MESSAGE), false},
        {"a sample replaced beside a move", recipe({one_move(), replaces_sample()}), std::string(EDIT_SAMPLES_MESSAGE), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keep(c.recipe);
        // TidyDrift is caught here as well, through its base TidyError; the dynamic_cast then
        // tells the two apart.
        try {
            add_base_pcg(project_);
            ADD_FAILURE() << "not refused";
        } catch (const TidyError& refusal) {
            EXPECT_EQ(refusal.what(), c.message);
            EXPECT_EQ(dynamic_cast<const TidyDrift*>(&refusal) != nullptr, c.drift);
        }
    }
}

TEST_F(AddBase, ChangesThatWriteBytesBuildOnTheTidiedCopy) {
    // A swap needs no free slot: both Programs change places and the Set List slot follows.
    const Json a = Json::array({"Program", 0, 0}), b = Json::array({"Program", 0, 1});
    // Both directions stand in one operation. As two operations, the first move would meet an
    // occupied slot.
    keep(recipe({entry("move", Json::object({{"moves", Json::array({Json::array({a, b}), Json::array({b, a})})}}))}));
    ASSERT_TRUE(add_base_placement(project_));
    const std::string base = add_base_pcg(project_);
    EXPECT_NE(base, saved());
    EXPECT_EQ(fs::path(base).parent_path(), fs::path(set_tidying::tidied_copy_folder()));
    // The copy must also pass the file check, so a base that is merely different from the saved
    // set is not enough.
    EXPECT_EQ(testkit::check_pcg(read_file_bytes(base)).problems, std::vector<std::string>{});
}

TEST_F(AddBase, APlanChoosesItsTidiedBaseOnceAndMapsItsSoundsOntoIt) {
    const Json a = Json::array({"Program", 0, 0}), b = Json::array({"Program", 0, 1});
    keep(recipe({entry("move", Json::object({{"moves", Json::array({Json::array({a, b}), Json::array({b, a})})}}))}));
    // The sound is named by its address in the saved set, bank 0 slot 0, and not by where the swap
    // puts it.
    PatchSelection keys;
    keys.id = "keys";
    keys.type = "Program";
    keys.name = "Keys";
    keys.source_pcg_path = saved();
    keys.source_reference_type = "Program";
    keys.source_reference_bank = "0";
    keys.source_reference_slot = "0";
    keys.target_slot = "1";
    keys.donor_record_id = project_.donor_records.front().id;
    project_.patches.push_back(keys);
    // The saved set is read for its digest once a plan: by the one choice of the base, which the
    // sounds' keys are then mapped onto.
    hashing_detail::clear_cache();
    // The counter keeps running, so the test compares a difference. The cleared cache makes sure
    // that a read of the saved set is counted.
    const std::uint64_t before = hashing_detail::hash_count();
    const PcgMergePlan plan = build_pcg_merge_plan(project_);
    EXPECT_EQ(hashing_detail::hash_count() - before, 1u);
    EXPECT_EQ(plan.base_pcg_reason, std::string(ADD_BASE_REASON));
    EXPECT_EQ(fs::path(plan.base_pcg_path).parent_path(), fs::path(set_tidying::tidied_copy_folder()));
    ASSERT_EQ(plan.tidied_origins.size(), 1u);
    // The key uses the tidied address: "Keys" sat in slot 0, the swap takes it to slot 1, and the
    // key writes that slot with three digits as "001".
    EXPECT_EQ(plan.tidied_origins.begin()->first, plan.base_pcg_path + "|Program|0|001");
}

TEST_F(AddBase, WhatARecipeChanges) {
    struct Case {
        const char* name;
        Json op;
        // Whether applying the operation alters the set's file.
        bool bytes;
        // Whether it alters Set Lists. A move does, since slots follow the moved sound.
        bool lists;
    };
    // Several rows hold only the number 1 in their list: the answer depends on the list being
    // non-empty, not on a well-formed entry. Replaced samples count as no byte change here, and
    // are refused elsewhere by their own check.
    const Case cases[] = {
        {"marks only", marks_only(), false, false},
        {"a move", one_move(), true, true},
        {"Inits", entry("init", Json::object({{"initialise", Json::array({Json::array({"Program", 0, 1})})}})), true, false},
        {"renames", entry("rename", Json::object({{"renames", Json::array({1})}})), true, false},
        {"copies", entry("copy", Json::object({{"copies", Json::array({1})}})), true, false},
        {"a Set List slot", entry("slot", Json::object({{"setList", Json::object({{"slots", Json::array({1})}})}})), true, true},
        {"a redirect", entry("redirect", Json::object({{"redirects", Json::array({1})}})), true, true},
        {"an empty move list", entry("move", Json::object({{"moves", Json::array()}})), false, false},
        {"no resolution", Json::object({{"type", "move"}}), false, false},
        {"samples only", replaces_sample(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json r = recipe({c.op});
        EXPECT_EQ(changes_bytes(r), c.bytes);
        EXPECT_EQ(recipe_changes_set_lists(&r), c.lists);
    }
    // The function takes a pointer so that "no recipe" can be passed; null and an object without
    // operations both mean no change.
    EXPECT_FALSE(recipe_changes_set_lists(nullptr));
    const Json empty = Json::object();
    EXPECT_FALSE(recipe_changes_set_lists(&empty));
}

TEST_F(AddBase, TidiedCopyIsMadeOncePerRecipeAndRefusesWhatTheBuildCannotUse) {
    // Called directly, tidied_copy makes a copy even for marks, which change no bytes, so the copy
    // must equal the saved file.
    const Json marks = recipe({marks_only()});
    const std::string copy = set_tidying::tidied_copy(pcg_, marks);
    EXPECT_EQ(fs::path(copy).parent_path(), set_tidying::tidied_copy_folder());
    EXPECT_EQ(fs::path(copy).filename().string(), "MINE-tidied-" + recipe_digest(marks).substr(0, 16) + ".PCG");
    EXPECT_EQ(read_file_bytes(copy), read_file_bytes(pcg_));
    // Gives the copy an unmistakable old time. Writing it again would set a current one, so an
    // unchanged time proves reuse.
    fs::last_write_time(copy, fs::file_time_type{});
    EXPECT_EQ(set_tidying::tidied_copy(pcg_, marks), copy);
    EXPECT_EQ(fs::last_write_time(copy), fs::file_time_type{});  // found, not made again
    // The name carries part of the recipe's digest, so marking the same Program twice gives
    // another file although the bytes would be the same.
    EXPECT_NE(set_tidying::tidied_copy(pcg_, recipe({marks_only(), marks_only()})), copy);

    const Json samples = recipe({replaces_sample()});
    // The inner catch checks the wording and rethrows, so that EXPECT_THROW still sees the
    // exception and checks its type.
    EXPECT_THROW(
        {
            try {
                set_tidying::tidied_copy(pcg_, samples);
            } catch (const TidyError& refusal) {
                EXPECT_EQ(refusal.what(), std::string(EDIT_SAMPLES_MESSAGE));
                throw;
            }
        },
        TidyError);

    // The saved file changed: refused even though a copy for the recipe exists.
    write_file_atomic(pcg_, std::string_view("changed"));
    EXPECT_THROW(set_tidying::tidied_copy(pcg_, marks), TidyDrift);
    fs::remove(pcg_);
    try {
        set_tidying::tidied_copy(pcg_, marks);
        ADD_FAILURE() << "a missing file was read";
    } catch (const TidyError& refusal) {
        EXPECT_TRUE(std::string(refusal.what()).starts_with("We could not read the set's file: ")) << refusal.what();
    }
}

TEST_F(AddBase, TidiedCopyRefusesACompanionItsChangesWouldLeaveBehind) {
    PcgFixture lists(PcgModel::Nautilus);
    lists.sbk1(1).list_name(0, "Companion");
    const fs::path companion = temp_ / "MINE" / "MINE_SL.PCG";
    lists.write(companion);
    Json marks = recipe({marks_only()});
    marks["companionPcg"] = companion.string();
    // This digest does not match the companion, so any check of it would end in a refusal.
    marks["companionSha256"] = std::string(64, 'f');
    // Marks touch no Set List: the companion is never read.
    EXPECT_NO_THROW(set_tidying::tidied_copy(pcg_, marks));
    // A move changes Set Lists, so the same wrong digest now counts and the result is TidyDrift.
    Json moves = recipe({one_move()});
    moves["companionPcg"] = companion.string();
    moves["companionSha256"] = std::string(64, 'f');
    EXPECT_THROW(set_tidying::tidied_copy(pcg_, moves), TidyDrift);
    moves["companionPcg"] = (temp_ / "gone.PCG").string();
    try {
        set_tidying::tidied_copy(pcg_, moves);
        ADD_FAILURE() << "a missing companion was read";
    } catch (const TidyError& refusal) {
        EXPECT_TRUE(std::string(refusal.what()).starts_with("We could not prepare your tidied set: ")) << refusal.what();
    }
}

TEST_F(AddBase, RecipeAppliedToBytesKeepsUnchangedFilesAndNotesEachChange) {
    const Bytes saved = read_file_bytes(pcg_);
    // The second operation has neither label nor resolution: it changes nothing, and its note
    // falls back to the type, "bare".
    Json marks = recipe({marks_only(), Json::object({{"type", "bare"}})});
    set_tidying::TidyOutput output = set_tidying::apply_recipe_files(ByteView(saved), std::nullopt, marks);
    EXPECT_EQ(output.primary, saved);
    EXPECT_EQ(output.companion, std::nullopt);
    EXPECT_EQ(output.notes, (std::vector<std::string>{"markUnused label", "bare"}));
    marks["sourceSha256"] = std::string(64, '0');
    EXPECT_THROW(set_tidying::apply_recipe_files(ByteView(saved), std::nullopt, marks), TidyDrift);
    // The last argument turns off the digest check, so the recipe refused just above is now
    // applied.
    EXPECT_NO_THROW(set_tidying::apply_recipe_files(ByteView(saved), std::nullopt, marks, false));
}

TEST_F(AddBase, SetListsAreReadFromTheSavedSetWhenTheirTidiedCopyIsRefused) {
    // A Set List write the engine cannot apply yet: the lists come from the set as saved.
    keep(recipe({entry("slot", Json::object({{"setList", Json::object({{"slots", Json::array({1})}})}}))}));
    // The two paths are separate answers: where to read the Set Lists and where to read the
    // sounds. Here both come from the user's own set.
    const auto [lists, sounds] = add_base_lists_pcg(project_);
    EXPECT_EQ(lists, saved());
    EXPECT_EQ(sounds, primary_pcg_path(*add_base_donor(project_)));
    EXPECT_EQ(my_set_lists(project_).at(0).name, "Gig");
}

}  // namespace
}  // namespace quorvex
