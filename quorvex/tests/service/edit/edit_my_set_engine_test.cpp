// Edit my set through the real engine process, over a generated whole DUDERU set with samples of
// its own: edits of sounds, Set Lists and samples previewed, applied and taken back, the views of
// the edited set, its identities, and the edited copy read back independently while the set's own
// files stay byte for byte as they were.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "core/pcg/export_verification.hpp"
#include "core/platform/model_profile.hpp"
#include "core/samples/sample_editing.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/ksf_input.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::string_view EMS_UUID = "0123abcd-0000-4000-8000-00000000abcd";
constexpr int EMS_USER_A = 17;

std::string ems_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

const Bytes EMS_MONO(sample_editing::SAMPLING_MONO.begin(), sample_editing::SAMPLING_MONO.end());

// Every bank and Set List a DUDERU saves. USER-A: 000 "Zero", 001 "Plays" (plays multisample 6),
// 002 "Spare", Init from 003. Set List 000 plays Zero at slot 000 and Plays at slot 001; with
// `slot_names`, its slots are named in SDB1 too, as the keyboard saves them.
std::string ems_pcg(bool slot_names = false) {
    PcgFixture set(PcgModel::Duderu);
    for (int bank = 0; bank < 20; ++bank) {
        testkit::PcgBankWriter& programs = set.program_bank();
        if (bank != 6) continue;
        for (std::size_t slot = 3; slot < 128; ++slot)
            programs.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
        programs.names({"Zero", "Plays", "Spare"}).object(1, testkit::pcg_program_playing(PcgModel::Duderu, "Plays", EMS_MONO, 6));
    }
    for (int bank = 0; bank < 14; ++bank) set.combination_bank();
    set.drum_kit_bank(PcgIdentity::user(0)).shifted_record(0, testkit::pcg_kit_playing(EMS_MONO, 41));
    set.sbk1(128)
        .list_name(0, "Gig")
        .slot(0, 0, {.name = "Zero", .bank = EMS_USER_A, .patch = 0})
        .slot(0, 1, {.name = "Plays", .bank = EMS_USER_A, .patch = 1});
    if (slot_names)
        set.sdb1(128)
            .list_name(0, "Gig")
            .slot(0, 0, testkit::Sdb1Slot{"Zero", {1, EMS_USER_A, 0, 6}})
            .slot(0, 1, testkit::Sdb1Slot{"Plays", {1, EMS_USER_A, 1, 6}});
    return ems_text(set.bytes());
}

Json ems_program_item(std::int64_t slot) { return Json{{"kind", "Program"}, {"bank", EMS_USER_A}, {"slot", slot}}; }

std::string ems_wav(std::size_t frames) {
    std::vector<std::int16_t> audio(frames);
    for (std::size_t i = 0; i < frames; ++i) audio[i] = static_cast<std::int16_t>((i * 977) % 20000) - 10000;
    testkit::WavFixture wav;
    wav.data = testkit::pcm16_le(audio);
    return testkit::wav_bytes(wav);
}

Json ems_op(const std::string& type, Json params) { return Json{{"op", Json{{"type", type}, {"params", std::move(params)}}}}; }

std::string ems_refusal(const Json& reply) {
    EXPECT_EQ(reply["ok"], false) << dump_json(reply);
    return reply["ok"] == false ? reply["error"]["message"].get<std::string>() : std::string();
}

class EditMySetProcess : public ::testing::Test {
protected:
    EditMySetProcess() : base_(fs::canonical(temp_.path())), engine_(base_) {
        const auto multi = testkit::numbered_multisample;
        testkit::SetFolderFixture fixture;
        fixture.name = "MYSET";
        fixture.pcg_bytes = ems_pcg();
        fixture.multisamples = {multi("Pad.KMP", {{"PAD_A.KSF", 50}, {"PAD_B.KSF", 51}}, 5, "Pad"),
                                multi("Lead.KMP", {{"LEAD.KSF", 60}}, 6, "Lead"),
                                multi("Soft.KMP", {{"SOFT.KSF", 70}}, 7, "Soft")};
        std::vector<std::string> lines{"#KORG Script Version 1.0", "#uuid:" + std::string(EMS_UUID)};
        for (const auto& m : fixture.multisamples) lines.push_back(m.kmp_name);
        lines.emplace_back("LOOSE.KSF");
        fixture.ksc_lines = lines;
        fixture.userbank_ksc_lines =
            std::vector<std::string>{"#KORG Script Version 1.0", testkit::userbank_declaration(EMS_UUID, 5, "Pad"),
                                     testkit::userbank_declaration(EMS_UUID, 6, "Lead"),
                                     testkit::userbank_declaration(EMS_UUID, 7, "Soft")};
        set_ = testkit::build_set_folder(base_ / "sets", fixture);
        testkit::KsfFixture loose = testkit::plain_ksf(800, "Loose");
        loose.sample_number = 40;
        testkit::write_file(set_.root / "MYSET" / "LOOSE.KSF", testkit::ksf_bytes(loose));
        testkit::write_file(base_ / "take.wav", ems_wav(2400));
    }

    fs::path store() const { return engine_.data() / "edit_my_set_samples"; }
    std::vector<fs::path> kept() const {
        std::vector<fs::path> out;
        if (fs::exists(store()))
            for (const fs::directory_entry& entry : fs::directory_iterator(store())) out.push_back(entry.path());
        return out;
    }
    std::string project_text() const { return testkit::read_file(engine_.data() / "project.psproj"); }
    // What the check finds in `pcg` laid over the set's own .PCG, as the keyboard loads it.
    std::vector<std::string> read_over_set(const fs::path& pcg) const {
        std::vector<std::string> found;
        for (const auto& issue : export_verification::validate_exported_pcg(quorvex::testkit::open_recorded_folder(pcg.parent_path()), pcg.filename(),
                                                                            std::nullopt, std::nullopt, set_.pcg).issues)
            found.push_back(issue.message);
        return found;
    }

    // Launched with file permissions enforced, so that a read-only data folder fails the save.
    std::string open_set() {
        engine_.launch({}, true);
        engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
        const std::string id = engine_.import(set_.root);
        EXPECT_FALSE(id.empty());
        engine_.result("donor.edit_open", Json{{"packageId", id}});
        return id;
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    testkit::SetFolder set_;
};

struct EmsStep {
    std::string type;
    Json params;
    std::vector<std::string> refused;  // the words of the one refusal; empty: applied
};

// The edits applied in turn, each with the words of its refusal (none: applied); `wav` is the
// WAV file a sample is replaced with.
std::vector<EmsStep> ems_steps(const std::string& wav) {
    return {
        {"moveObject", {{"from", ems_program_item(1)}, {"to", ems_program_item(10)}}, {}},
        {"renameObject", {{"item", ems_program_item(10)}, {"name", "Lead Keys"}}, {}},
        {"setListSwapSlots", {{"list", 0}, {"a", 0}, {"b", 1}}, {}},
        {"deleteMultisample",
         {{"multisample", "MYSET/Lead.KMP"}},
         {"Multisample 006 'Lead'", "Program USER-A 010 'Lead Keys' still plays it. Change or clear it first, or keep it."}},
        {"deleteMultisample", {{"multisample", "MYSET/Pad.KMP"}}, {}},
        {"deleteSample", {{"sample", "MYSET/LOOSE.KSF"}}, {}},
        {"deleteSample",
         {{"sample", "MYSET/Soft/SOFT.KSF"}},
         {"Sample 'SOFT.KSF'", "It belongs to the multisample 'Soft'. Delete the multisample to free it."}},
        {"renameMultisample", {{"multisample", "MYSET/Soft.KMP"}, {"name", "Velvet"}}, {}},
        {"replaceSample",
         {{"sample", "MYSET/LOOSE.KSF"}, {"wav", wav}},
         {"Sample 'LOOSE.KSF'", "Only a sample of one of this set's own multisamples can be replaced."}},
        {"replaceSample", {{"sample", "take.wav"}, {"wav", "take.wav"}}, {"Replace sample", "Choose the WAV file again: we need its full path."}},
        {"replaceSample", {{"sample", "MYSET/Lead/LEAD.KSF"}, {"wav", wav}}, {}},
    };
}

TEST_F(EditMySetProcess, SoundsSetListsAndSamplesAreEditedShownAndTakenBackWhileTheSetStaysAsItWas) {
    const auto sets_before = testkit::tree_digest(base_ / "sets");
    engine_.launch({}, true);
    const std::string id = engine_.import(set_.root);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(ems_refusal(engine_.call("donor.edit_open")), "Choose a set first.");
    EXPECT_EQ(ems_refusal(engine_.call("donor.edit_open", Json{{"packageId", id}})),
              "'MYSET' is a Korg Duderu set, and you are building for a Korg Nautilus. Change 'Building for', or choose "
              "a set saved on that keyboard.");
    EXPECT_EQ(ems_refusal(engine_.call("donor.edit_preview", ems_op("deleteSample", {{"sample", "MYSET/LOOSE.KSF"}}))),
              "Open one of your sets with Edit my set first.");
    Json named = ems_op("deleteSample", {{"sample", "MYSET/LOOSE.KSF"}});
    named["packageId"] = id;
    EXPECT_EQ(ems_refusal(engine_.call("donor.edit_apply", named)), "Open this set with Edit my set first.");
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const Json opened = engine_.result("donor.edit_open", Json{{"packageId", id}});
    EXPECT_EQ(opened["open"], true);
    EXPECT_EQ(opened["changes"], 0);

    const std::vector<EmsStep> steps = ems_steps((base_ / "take.wav").string());
    std::int64_t applied = 0;
    for (const EmsStep& step : steps) {
        SCOPED_TRACE(step.type + " " + dump_json(step.params));
        const Json request = ems_op(step.type, step.params);
        const std::size_t kept_before = kept().size();
        const Json preview = engine_.result("donor.edit_preview", request);
        if (step.refused.empty()) {
            EXPECT_EQ(preview["refused"], Json::array()) << dump_json(preview);
            EXPECT_EQ(preview["doesSomething"], true) << dump_json(preview);
        } else {
            EXPECT_EQ(preview["refused"], Json::array({Json{{"item", step.refused[0]}, {"reason", step.refused[1]}}}))
                << dump_json(preview);
        }
        EXPECT_EQ(kept().size(), kept_before);  // a preview keeps nothing
        const Json made = engine_.result("donor.edit_apply", request);
        EXPECT_EQ(made["applied"], step.refused.empty()) << dump_json(made);
        EXPECT_EQ(made["changes"], preview["changes"]);
        if (step.refused.empty()) { EXPECT_EQ(made["opIndex"], applied++); }
        EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
    }
    // Each apply keeps its replacement once, under the digest of its .KSF (the refused one's too).
    const Json recipe = engine_.result("donor.edit_list")["ops"].back()["params"];
    const std::string digest = recipe.value("stored", std::string());
    ASSERT_EQ(digest.size(), 64u) << dump_json(recipe);
    EXPECT_EQ(recipe["sourceName"], "take.wav");
    EXPECT_FALSE(recipe.contains("wav"));
    EXPECT_EQ(kept().size(), 2u);
    const Bytes replacement = read_file_bytes(store() / (digest + ".KSF"));
    EXPECT_EQ(sha256_hex(ByteView(replacement)), digest);
    EXPECT_EQ(read_ksf_header(store() / (digest + ".KSF")).sample_number, 60u);
    EXPECT_EQ(fs::status(store()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A missing WAV is refused in the reader's words, as a reply and not an error.
    const Json missing =
        engine_.result("donor.edit_preview", ems_op("replaceSample", {{"sample", "MYSET/Lead/LEAD.KSF"},
                                                                      {"wav", (base_ / "gone.wav").string()}}));
    EXPECT_EQ(missing["applied"], false);
    ASSERT_EQ(missing["refused"].size(), 1u);
    EXPECT_EQ(missing["refused"][0]["item"], "Replace sample");
    EXPECT_TRUE(missing["refused"][0]["reason"].get<std::string>().starts_with("We could not open gone.wav"))
        << dump_json(missing);

    // The delete of the loose sample is taken back; the later changes are made again without it.
    const Json listed = engine_.result("donor.edit_list");
    ASSERT_EQ(listed["ops"].size(), 7u);
    EXPECT_EQ(listed["editSet"], id);
    const Json removed = engine_.result("donor.edit_remove", Json{{"opIndex", 4}});
    EXPECT_EQ(removed["removed"], listed["ops"][4]["label"]);
    EXPECT_EQ(removed["ops"].size(), 6u);

    // Who uses the moved sound, and what its old place holds now.
    const Json used = engine_.result("donor.edit_where_used",
                                     Json{{"items", Json::array({ems_program_item(10), ems_program_item(1)})}});
    ASSERT_EQ(used["objects"].size(), 2u);
    EXPECT_EQ(used["objects"][0]["name"], "Lead Keys");
    EXPECT_EQ(used["objects"][0]["playedBy"], 1);
    EXPECT_EQ(used["objects"][0]["users"],
              Json::array({Json{{"use", "setList"}, {"owner", "SetList"}, {"list", 0}, {"slot", 0}, {"file", "primary"}}}));
    EXPECT_EQ(used["objects"][1]["empty"], true);
    EXPECT_EQ(ems_refusal(engine_.call("donor.edit_where_used", Json{{"items", ems_program_item(10)}})),
              "Choose the sounds to look up.");
    const Json overview = engine_.result("donor.edit_where_used");
    EXPECT_TRUE(overview.contains("used") && overview["objects"].is_number()) << dump_json(overview);

    const Json lists = engine_.result("donor.edit_set_lists", Json{{"list", " 0 "}});
    ASSERT_EQ(lists["lists"].size(), 1u);
    // The slots traded places: slot 000 plays the moved sound at its new place, under its own name.
    EXPECT_EQ(lists["lists"][0]["slots"][0]["number"], 10) << dump_json(lists["lists"][0]["slots"][0]);
    EXPECT_EQ(lists["lists"][0]["slots"][0]["nickname"], "Plays");
    EXPECT_EQ(lists["lists"][0]["slots"][1]["number"], 0);
    EXPECT_EQ(lists["lists"][0]["slots"][1]["nickname"], "Zero");
    EXPECT_EQ(engine_.result("donor.edit_set_lists", Json{{"list", "x"}})["lists"], Json::array());

    const Json samples = engine_.result("donor.edit_samples");
    EXPECT_EQ(samples["setName"], "MYSET");
    EXPECT_EQ(samples["changes"], 6);
    std::map<std::string, Json> rows;
    for (const Json& row : samples["multisamples"]) rows[row.value("id", std::string())] = row;
    ASSERT_EQ(rows.size(), 3u) << dump_json(samples["multisamples"]);
    EXPECT_EQ(rows["MYSET/Pad.KMP"]["deleted"], true);
    EXPECT_EQ(rows["MYSET/Soft.KMP"]["name"], "Velvet");
    EXPECT_EQ(rows["MYSET/Lead.KMP"]["replaced"], Json::array({"MYSET/Lead/LEAD.KSF"}));
    EXPECT_EQ(rows["MYSET/Lead.KMP"]["why"],
              "Program USER-A 010 'Lead Keys' still plays it. Change or clear it first, or keep it.");

    const Json report = engine_.result("donor.edit_report");
    EXPECT_EQ(report["changes"].size(), 6u);
    ASSERT_TRUE(report["compared"].contains("samples"));
    // The multisample deleted, the one renamed and the sample replaced; the loose sample's delete was taken back.
    EXPECT_EQ(report["compared"]["samples"].size(), 3u) << dump_json(report["compared"]["samples"]);

    const Json identities =
        engine_.result("donor.identities", Json{{"items", Json::array({ems_program_item(10)})}});
    EXPECT_EQ(identities["changes"], 6);
    ASSERT_EQ(identities["objects"].size(), 1u);
    EXPECT_EQ(identities["objects"][0]["identity"]["sourceItem"], ems_program_item(1)) << dump_json(identities);
    const std::string identity = identities["objects"][0]["identity"].value("id", std::string());
    const Json found = engine_.result("donor.identities", Json{{"ids", Json::array({identity, "nothing"})}});
    ASSERT_EQ(found["found"].size(), 2u);
    EXPECT_EQ(found["found"][0]["item"], ems_program_item(10));
    EXPECT_EQ(found["found"][0]["name"], "Lead Keys");
    EXPECT_EQ(found["found"][1]["item"], Json());
    EXPECT_EQ(ems_refusal(engine_.call("donor.identities", Json{{"ids", "x"}})), "Choose the sounds to look up.");

    // The open set and its changes outlive the engine.
    engine_.stop();
    engine_.launch({}, true);
    const Json again = engine_.result("donor.edit_state");
    EXPECT_EQ(again["open"], true);
    EXPECT_EQ(again["changes"], 6);
    EXPECT_EQ(engine_.result("donor.edit_close"), (Json{{"editSet", ""}, {"closed", id}}));

    std::map<std::string, int> audited;
    const Json recent = engine_.result("audit.recent", Json{{"limit", 100}});
    for (const Json& event : recent["events"]) ++audited[event.value("action_type", std::string())];
    EXPECT_EQ(audited["donor_edit_open"], 1);
    EXPECT_EQ(audited["donor_edit_apply"], 7);
    EXPECT_EQ(audited["donor_tidy_remove"], 1);
    EXPECT_EQ(audited["donor_edit_close"], 1);
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
}

// The Program bank USER-A of a .PCG: each slot's record from its name on.
std::vector<Bytes> ems_user_a(const Bytes& pcg) {
    const PcgInventory inventory = parse_pcg_inventory_bytes(ByteView(pcg), "MYSET.PCG");
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program" || bank.device_bank_id != EMS_USER_A) continue;
        std::vector<Bytes> out;
        for (const PcgObjectSlot& slot : bank.slots) {
            const auto from = static_cast<std::ptrdiff_t>(slot.offset) + 4;
            out.emplace_back(pcg.begin() + from, pcg.begin() + from + bank.object_size);
        }
        return out;
    }
    ADD_FAILURE() << "no USER-A";
    return {};
}

// Inside Edit my set too, the changes of a set that changed on disk are taken back, newest first,
// and the set's files stay as the user left them.
TEST_F(EditMySetProcess, ChangesOfASetThatChangedOnDiskAreTakenBackNewestFirst) {
    open_set();
    for (const char* name : {"First", "Second"})
        ASSERT_EQ(engine_.result("donor.edit_apply", ems_op("renameObject", {{"item", ems_program_item(0)}, {"name", name}}))["applied"],
                  true);
    const Json listed = engine_.result("donor.edit_list");
    ASSERT_EQ(listed["ops"].size(), 2u);
    {
        std::string changed = testkit::read_file(set_.pcg);
        changed.back() ^= 1;
        testkit::write_file(set_.pcg, changed);
    }
    const auto sets_drifted = testkit::tree_digest(base_ / "sets");
    const std::string project_before = project_text();
    EXPECT_EQ(ems_refusal(engine_.call("donor.edit_remove", Json{{"opIndex", 0}})),
              "This set changed on disk since its changes were made, so they can only be taken back newest first. "
              "Take back '" + listed["ops"][1]["label"].get<std::string>() + "' first.");
    EXPECT_EQ(project_text(), project_before);
    EXPECT_EQ(engine_.result("donor.edit_remove", Json{{"opIndex", 1}})["ops"].size(), 1u);
    EXPECT_EQ(engine_.result("donor.edit_remove")["ops"], Json::array());
    EXPECT_EQ(engine_.result("donor.edit_list")["ops"], Json::array());
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_drifted);
}

// Under a low limit on the files the engine may hold open, a save of a set whose samples were
// replaced answers with its copy, or that the computer ran out of open files: never that a sample
// changed on disk or is gone, never naming a hidden working folder; the set stays as it was.
TEST_F(EditMySetProcess, ASaveWithReplacedSamplesOutOfOpenFilesIsToldAsTheComputers) {
    if (const char* why = testkit::OwnerEngine::why_no_open_file_limit()) GTEST_SKIP() << why;
    open_set();
    const std::string wav = (base_ / "take.wav").string();
    for (const char* sample : {"MYSET/Lead/LEAD.KSF", "MYSET/Pad/PAD_A.KSF"})
        ASSERT_EQ(engine_.result("donor.edit_apply", ems_op("replaceSample", {{"sample", sample}, {"wav", wav}}))["applied"],
                  true);
    const auto sets_before = testkit::tree_digest(base_ / "sets");
    const std::string told = "This computer ran out of open files while Plexa Studio was working in ";
    const std::string told_end = ", so this was not done. Close some programs, or raise the limit on open files, then try again.";
    bool refused = false;
    for (std::size_t room = 0; room < 24; ++room) {
        SCOPED_TRACE("room for " + std::to_string(room) + " more open files");
        const fs::path folder = base_ / "copies" / std::to_string(room);
        const Json reply = engine_.call_with_open_files(room, "donor.edit_save", Json{{"folder", folder.string()}});
        ASSERT_TRUE(reply.is_object());
        if (reply["ok"] == true) continue;
        const std::string message = reply["error"]["message"];
        EXPECT_TRUE(message.starts_with(told) && message.ends_with(told_end)) << message;
        EXPECT_EQ(message.find(".tmp"), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(folder));
        refused = true;
        EXPECT_EQ(engine_.call("donor.edit_state")["ok"], true);
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
}

// The edited copy beside the set as saved: whole, its sound moved and renamed, the old place
// holding the set's Init Program, and the Set List slots traded.
void expect_edited_copy(const Bytes& original, const Bytes& copy) {
    EXPECT_EQ(testkit::check_pcg(ByteView(copy)).problems, std::vector<std::string>{});
    ASSERT_EQ(copy.size(), original.size());
    const std::vector<Bytes> was = ems_user_a(original);
    const std::vector<Bytes> now = ems_user_a(copy);
    ASSERT_EQ(now.size(), 128u);
    EXPECT_EQ(now[0], was[0]);
    EXPECT_EQ(now[2], was[2]);
    EXPECT_EQ(Bytes(now[10].begin() + 24, now[10].end()), Bytes(was[1].begin() + 24, was[1].end()));
    EXPECT_EQ(std::string(now[10].begin(), now[10].begin() + 9), "Lead Keys");
    EXPECT_EQ(now[1], was[3]);  // the old place holds the set's Init Program
    const PcgInventory lists = parse_pcg_inventory_bytes(ByteView(copy), "MYSET_EDITED.PCG");
    ASSERT_FALSE(lists.set_list_bank_maps.empty());
    EXPECT_EQ(lists.set_list_bank_maps[0].slots[0].ref_patch_number, 10);
    EXPECT_EQ(lists.set_list_bank_maps[0].slots[0].name, "Plays");
    EXPECT_EQ(lists.set_list_bank_maps[0].slots[1].ref_patch_number, 0);
}

TEST_F(EditMySetProcess, TheEditedCopyIsWrittenWholeOrNotAtAllAndReadsBackAsEdited) {
    const std::string id = open_set();
    const std::string wav = (base_ / "take.wav").string();
    const std::vector<Json> edits{
        ems_op("moveObject", {{"from", ems_program_item(1)}, {"to", ems_program_item(10)}}),
        ems_op("renameObject", {{"item", ems_program_item(10)}, {"name", "Lead Keys"}}),
        ems_op("setListSwapSlots", {{"list", 0}, {"a", 0}, {"b", 1}}),
        ems_op("deleteMultisample", {{"multisample", "MYSET/Pad.KMP"}}),
        ems_op("renameMultisample", {{"multisample", "MYSET/Soft.KMP"}, {"name", "Velvet"}}),
        ems_op("replaceSample", {{"sample", "MYSET/Lead/LEAD.KSF"}, {"wav", wav}}),
    };
    for (const Json& edit : edits) ASSERT_EQ(engine_.result("donor.edit_apply", edit)["applied"], true) << dump_json(edit);
    const auto sets_before = testkit::tree_digest(base_ / "sets");

    // A project save that fails changes nothing: not the recipe, not the project file, not the history.
    const std::string project_before = project_text();
    const Json listed_before = engine_.result("donor.edit_list");
    fs::permissions(engine_.data(), fs::perms::owner_read | fs::perms::owner_exec);
    const Json failed = engine_.call("donor.edit_apply", ems_op("renameObject", {{"item", ems_program_item(0)}, {"name", "Nil"}}));
    fs::permissions(engine_.data(), fs::perms::owner_all);
    EXPECT_EQ(failed["ok"], false) << dump_json(failed);
    EXPECT_EQ(project_text(), project_before);
    EXPECT_EQ(engine_.result("donor.edit_list"), listed_before);
    const Json undone = engine_.result("plexa.undo");
    EXPECT_EQ(engine_.result("donor.edit_list")["ops"].size(), edits.size() - 1) << dump_json(undone);
    EXPECT_EQ(undone["packageId"], id);
    engine_.result("plexa.redo");

    // Refused folders: inside the set, also through a link, and a path that is not whole.
    fs::create_symlink(set_.root, base_ / "into-set");
    for (const fs::path& inside : {set_.root, set_.root / "copies", base_ / "into-set" / "copies"})
        EXPECT_EQ(ems_refusal(engine_.call("donor.edit_save", Json{{"folder", inside.string()}})),
                  "Choose a folder outside the set's own folder, so the set stays as it is.")
            << inside;
    EXPECT_EQ(ems_refusal(engine_.call("donor.edit_save", Json{{"folder", "copies"}})),
              "Choose the folder again: we need its full path.");

    // A sample file changed on disk since its edit: refused while the .PCG side was under way,
    // with nothing left and nothing audited.
    const auto saves_audited = [&] {
        int count = 0;
        const Json recent = engine_.result("audit.recent", Json{{"limit", 100}});
        for (const Json& event : recent["events"])
            count += event.value("action_type", std::string()) == "donor_edit_save";
        return count;
    };
    const int audited_before = saves_audited();
    const fs::path pad = set_.root / "MYSET" / "Pad.KMP";
    const std::string pad_bytes = testkit::read_file(pad);
    testkit::write_file(pad, pad_bytes + "x");
    EXPECT_EQ(ems_refusal(engine_.call("donor.edit_save", Json{{"folder", (base_ / "copies" / "A").string()}})),
              std::string(sample_editing::DRIFT_REASON));
    testkit::write_file(pad, pad_bytes);
    EXPECT_FALSE(fs::exists(base_ / "copies"));
    EXPECT_EQ(saves_audited(), audited_before);

    // A copy that fails halfway, at the file-size limit, leaves no file behind.
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    // The limit stops the edited .PCG, not the engine's own records, which stay far smaller.
    const auto pcg_size = static_cast<rlim_t>(fs::file_size(set_.pcg));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(engine_.data()))
        if (entry.is_regular_file()) { ASSERT_LT(entry.file_size() * 4, pcg_size) << entry.path(); }
    const rlimit small{pcg_size / 2, RLIM_INFINITY};
    fs::create_directories(base_ / "copies");
    ASSERT_EQ(::prlimit(engine_.pid(), RLIMIT_FSIZE, &small, nullptr), 0);
    const Json cut = engine_.call("donor.edit_save", Json{{"folder", (base_ / "copies" / "B").string()}});
    ASSERT_EQ(::prlimit(engine_.pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);
    EXPECT_EQ(ems_refusal(cut), "We could not write the edited copy there: File too large. Choose another folder.");
    EXPECT_TRUE(fs::is_empty(base_ / "copies"));

    // Names planted as links in an existing folder are never written through.
    const fs::path planted = base_ / "copies" / "C";
    fs::create_directories(planted);
    fs::create_symlink(base_ / "victim.PCG", planted / "MYSET_EDITED.PCG");
    fs::create_symlink(base_ / "victim.txt", planted / "READ ME - EDITED SET.txt");
    const Json beside = engine_.result("donor.edit_save", Json{{"folder", planted.string()}});
    EXPECT_EQ(beside["pcgPath"], (planted / "MYSET_EDITED_2.PCG").string());
    EXPECT_EQ(beside["readmePath"], (planted / "READ ME - EDITED SET_2.txt").string());
    EXPECT_FALSE(fs::exists(base_ / "victim.PCG"));
    EXPECT_FALSE(fs::exists(base_ / "victim.txt"));

    // The copy in a new folder, read back without the engine.
    const fs::path folder = base_ / "copies" / "A";
    const Json saved = engine_.result("donor.edit_save", Json{{"folder", folder.string()}});
    EXPECT_EQ(saved["packageId"], id);
    EXPECT_EQ(saved["folder"], folder.string());
    EXPECT_EQ(saved["pcgPath"], (folder / "MYSET_EDITED.PCG").string());
    EXPECT_EQ(saved["companionPath"], "");
    EXPECT_EQ(saved["kscName"], "MYSET.KSC");
    // The copy plays both of the set's scripts: the guide names each.
    EXPECT_TRUE(saved["ownKscStep"].get<std::string>().starts_with(
        "Load your set's own MYSET.KSC as usual, from the set's own folder, with MYSET_UserBank.KSC (its User Sample "
        "Bank) loaded too. That folder is " + set_.root.string() + ","))
        << dump_json(saved["ownKscStep"]);
    EXPECT_EQ(saved["sampleFolder"], (folder / "Changed sample files").string());

    const Bytes original = read_file_bytes(set_.pcg);
    const Bytes copy = read_file_bytes(folder / "MYSET_EDITED.PCG");
    expect_edited_copy(original, copy);

    // The Set Inspector's requests read the set through the bytes the engine holds and keep what
    // they worked out; a save after them writes the same copy, whole.
    engine_.result("doctor.scan", Json{{"packageId", id}});
    engine_.result("doctor.duplicates", Json{{"packageId", id}});
    const fs::path again = base_ / "copies" / "D";
    engine_.result("donor.edit_save", Json{{"folder", again.string()}});
    const Bytes second = read_file_bytes(again / "MYSET_EDITED.PCG");
    EXPECT_EQ(testkit::check_pcg(ByteView(second)).problems, std::vector<std::string>{});
    EXPECT_TRUE(second == copy);

    // The copy is checked as the keyboard loads it, laid over the set it was made from, and says so:
    // read so, it shows nothing the set as saved does not.
    EXPECT_EQ(saved["checked"]["line"], "Checked over your set MYSET: Passed.") << dump_json(saved["checked"]);
    EXPECT_EQ(read_over_set(folder / "MYSET_EDITED.PCG"), read_over_set(set_.pcg));
    EXPECT_NE(testkit::read_file(folder / "READ ME - EDITED SET.txt")
                  .find("\nCHECKED\n   Checked over your set MYSET: Passed. MYSET_EDITED.PCG was read laid over your "
                        "set's own .PCG, as the keyboard loads it.\n"),
              std::string::npos);

    const fs::path changed = folder / "Changed sample files";
    std::vector<std::string> files;
    for (const Json& path : saved["sampleFiles"]) files.push_back(fs::path(path.get<std::string>()).lexically_relative(changed).string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"MYSET/Lead/LEAD.KSF", "MYSET/Pad.KMP", "MYSET/Pad/PAD_A.KSF",
                                               "MYSET/Soft.KMP", "MYSET_UserBank.KSC"}));
    const KmpInfo placeholder = read_kmp(changed / "MYSET" / "Pad.KMP");
    EXPECT_EQ(placeholder.name.substr(0, 9), "(deleted)");
    EXPECT_EQ(placeholder.index, 5u);
    const KmpInfo renamed = read_kmp(changed / "MYSET" / "Soft.KMP");
    EXPECT_EQ(renamed.name.substr(0, 6), "Velvet");
    EXPECT_EQ(renamed.index, 7u);
    EXPECT_EQ(read_ksf_header(changed / "MYSET" / "Pad" / "PAD_A.KSF").name, "(deleted)");
    EXPECT_EQ(read_ksf_header(changed / "MYSET" / "Pad" / "PAD_A.KSF").sample_number, 50u);
    const std::string digest = engine_.result("donor.edit_list")["ops"].back()["params"]["stored"].get<std::string>();
    EXPECT_EQ(read_file_bytes(changed / "MYSET" / "Lead" / "LEAD.KSF"), read_file_bytes(store() / (digest + ".KSF")));
    const std::string userbank = testkit::read_file(changed / "MYSET_UserBank.KSC");
    EXPECT_NE(userbank.find("Velvet"), std::string::npos) << userbank;
    EXPECT_NE(userbank.find("\r\n"), std::string::npos);
    const std::string readme = testkit::read_file(folder / "READ ME - EDITED SET.txt");
    // The comparison names each place as the keyboard does, not by the bank's number.
    EXPECT_NE(readme.find("\nCOMPARED WITH YOUR SET AS SAVED\n   - Program USER-A 001: 'Plays' \u2192 'Init Program'\n"),
              std::string::npos)
        << readme;
    EXPECT_EQ(readme.find(" bank 17 "), std::string::npos) << readme;
    EXPECT_NE(readme.find("Load MYSET.KSC from that copy."), std::string::npos) << readme;
    EXPECT_NE(readme.find("\"Changed sample files\" (5 files)"), std::string::npos) << readme;
    EXPECT_NE(readme.find("\n   Your set's own folder, to copy in step 2, is " + set_.root.string() + ".\n"), std::string::npos)
        << readme;

    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);
    std::map<std::string, int> audited;
    const Json recent = engine_.result("audit.recent", Json{{"limit", 100}});
    for (const Json& event : recent["events"]) ++audited[event.value("action_type", std::string())];
    EXPECT_GE(audited["donor_edit_save"], 2);
}

// The edited copy that holds only the banks the user changed: the read-me and the reply name
// exactly the banks whose bytes differ from the set as saved, by the keyboard's names, and the
// bank a changed slot plays as the set holds it; laid over the set it shows nothing the set does not.
// A copy saved loose into a folder of its own (a USB drive's top, say) plays the set's own samples:
// alone there the keyboard finds none of them. Its read-me and the save's reply say where they are
// and what to copy beside it; copied as they say, the copy reads whole on its own.
TEST_F(EditMySetProcess, ACopySavedAwayFromTheSetNamesTheFilesItNeedsBesideItAndWhereTheyAre) {
    open_set();
    ASSERT_EQ(engine_.result("donor.edit_apply", ems_op("renameObject", {{"item", ems_program_item(0)}, {"name", "Opener"}}))["applied"], true);
    const fs::path stick = base_ / "stick";
    fs::create_directories(stick);
    const Json saved = engine_.result("donor.edit_save", Json{{"folder", stick.string()}});
    const std::string step =
        "Load your set's own MYSET.KSC as usual, from the set's own folder, with MYSET_UserBank.KSC (its User Sample "
        "Bank) loaded too. That folder is " + set_.root.string() + ", not this one: where it is not on the keyboard's "
        "drive, first copy MYSET.KSC, MYSET_UserBank.KSC and the folder MYSET (the samples they load) from there into "
        "this folder, and load them from here.";
    EXPECT_EQ(saved["ownKscStep"], step);
    const std::string readme = testkit::read_file(stick / "READ ME - EDITED SET.txt");
    EXPECT_NE(readme.find("\n   2. " + step + "\n   3. Then load MYSET_EDITED.PCG from this folder"), std::string::npos) << readme;

    EXPECT_NE(testkit::read_package(stick, "MYSET_EDITED", PcgModel::Duderu, {stick}).problems, std::vector<std::string>{});
    for (const char* file : {"MYSET.KSC", "MYSET_UserBank.KSC"}) fs::copy_file(set_.root / file, stick / file);
    fs::copy(set_.root / "MYSET", stick / "MYSET", fs::copy_options::recursive);
    const testkit::PackageRead read = testkit::read_package(stick, "MYSET_EDITED", PcgModel::Duderu, {stick});
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    EXPECT_FALSE(read.zones.empty());
}

// The folder an edited copy went into is offered again only while that very folder stands at its
// name: a stick pulled out leaves nothing there, or its mount folder, empty, which is another folder.
// The folder is known by what it is, not by how its name was spelt.
TEST_F(EditMySetProcess, TheLastCopysFolderIsTheVeryFolderSavedIntoOrNone) {
    open_set();
    ASSERT_EQ(engine_.result("donor.edit_apply", ems_op("renameObject", {{"item", ems_program_item(0)}, {"name", "Opener"}}))["applied"], true);
    const fs::path stick = base_ / "media" / "STICK";
    fs::create_directories(stick);
    engine_.result("donor.edit_save", Json{{"folder", stick.string()}});
    const auto asked = [&](const fs::path& folder) {
        const Json answer = engine_.result("donor.edit_folder", Json{{"folder", folder.string()}});
        return std::make_pair(answer["opened"].get<bool>(), answer["savedInto"].get<bool>());
    };
    EXPECT_EQ(asked(stick), std::make_pair(true, true));
    fs::create_directories(base_ / "elsewhere");
    EXPECT_EQ(asked(base_ / "elsewhere"), std::make_pair(true, false));  // never saved into
    // Pulled out: its mount folder stays behind, empty; then that goes too.
    fs::rename(stick, base_ / "media" / "STICK-out");
    fs::create_directory(stick);
    EXPECT_EQ(asked(stick), std::make_pair(true, false));
    fs::remove(stick);
    EXPECT_EQ(asked(stick), std::make_pair(false, false));
    // Put back in, the very folder is there again.
    fs::rename(base_ / "media" / "STICK-out", stick);
    EXPECT_EQ(asked(stick), std::make_pair(true, true));
    // Named another way (through a link of the user's own), it is still the folder saved into.
    fs::create_directory_symlink(stick, base_ / "Stick link");
    EXPECT_EQ(asked(base_ / "Stick link"), std::make_pair(true, true));
    EXPECT_EQ(asked(base_ / "media" / "." / "STICK"), std::make_pair(true, true));
}

TEST_F(EditMySetProcess, TheCopyOfOnlyTheChangedBanksNamesExactlyTheBanksThatDiffer) {
    testkit::write_file(set_.pcg, ems_pcg(true));
    open_set();
    for (const Json& edit : {ems_op("renameObject", {{"item", ems_program_item(2)}, {"name", "Spare Keys"}}),
                             ems_op("setListAssign", {{"list", 0}, {"slot", 5}, {"item", ems_program_item(0)}})})
        ASSERT_EQ(engine_.result("donor.edit_apply", edit)["applied"], true) << dump_json(edit);
    const fs::path folder = base_ / "copies" / "Banks";
    const Json saved = engine_.result("donor.edit_save", Json{{"folder", folder.string()}, {"onlyChangedBanks", true}});
    ASSERT_EQ(saved["onlyChangedBanks"], true) << dump_json(saved);
    const fs::path copy = saved["pcgPath"].get<std::string>();

    // The banks of the copy whose bytes differ from the same bank of the saved set, and those that
    // equal it, by the keyboard's names.
    const Bytes original = read_file_bytes(set_.pcg);
    const Bytes written = read_file_bytes(copy);
    const PcgInventory was = parse_pcg_inventory_bytes(ByteView(original), "MYSET.PCG");
    const PcgInventory now = parse_pcg_inventory_bytes(ByteView(written), copy.filename().string());
    std::vector<std::string> differ;
    std::vector<std::string> same;
    for (const PcgBankMap& bank : now.bank_maps) {
        const PcgBankMap* then = find_bank_by_device_id(was, bank.object_type, bank.device_bank_id);
        ASSERT_NE(then, nullptr) << bank.object_type << " " << bank.device_bank_id;
        const bool equal = bank.length == then->length &&
                           std::equal(written.begin() + bank.offset, written.begin() + bank.offset + 12 + bank.length,
                                      original.begin() + then->offset);
        (equal ? same : differ).push_back(bank.object_type + " " + korg_bank_name(bank.object_type, bank.device_bank_id, "duderu"));
    }
    EXPECT_EQ(differ, (std::vector<std::string>{"Program USER-A"}));
    std::vector<std::string> listed;
    for (const Json& bank : saved["keptBanks"]) listed.push_back(json_str(bank));
    EXPECT_EQ(listed, differ) << dump_json(saved);
    std::vector<std::string> as_saved;
    for (const Json& bank : saved["keptAsSaved"]) as_saved.push_back(json_str(bank["bank"]));
    EXPECT_EQ(as_saved, same) << dump_json(saved);
    const std::string readme = testkit::read_file(saved["readmePath"].get<std::string>());
    EXPECT_NE(readme.find("THIS FILE HOLDS ONLY THE BANKS YOU CHANGED\n   Program USER-A\n"), std::string::npos) << readme;
    for (const std::string& bank : same)
        EXPECT_NE(readme.find("It also holds " + bank + " exactly as your set holds it"), std::string::npos) << readme;
    EXPECT_EQ(readme.find("PBK1"), std::string::npos) << readme;
    EXPECT_EQ(testkit::check_pcg(ByteView(written)).problems, std::vector<std::string>{});

    EXPECT_EQ(read_over_set(copy), read_over_set(set_.pcg));
}

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace {

// A sound's use count counts what really plays it: of the Set Lists only the slots that hold a
// sound, never the empty slots whose stored place is its own; of a Combination only the parts
// switched on, never the parts switched off that still name it.
TEST(EditMySetUseCount, CountsOnlyWhatPlaysTheSound) {
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::internal(0)).names({"Honky Tonk", "Warm Rhodes"});
    // "Split": part 1 plays Honky Tonk, part 2 Warm Rhodes; the 14 parts switched off name INT-A 000.
    Bytes split = testkit::pcg_combination_record(PcgModel::Duderu, "Split", {});
    std::vector<testkit::PcgTimbreEntry> parts{{0, 0, 0, 0x30}, {1, 1, 0, 0x30}};
    for (int part = 2; part < 16; ++part) parts.push_back({part, 0, 0, 0x00});
    testkit::pcg_put_timbre_entries(split, parts);
    set.combination_bank(PcgIdentity::internal(0)).object(0, split);
    set.sbk1(8)
        .list_name(0, "Gig")
        .slot(0, 0, {.name = "Honky Tonk", .bank = 0, .patch = 0})
        .slot(0, 1, {.name = "Warm Rhodes", .bank = 0, .patch = 1})
        .slot(1, 4, {.name = "Honky Tonk", .bank = 0, .patch = 0});
    testkit::SetFolderFixture fixture;
    fixture.name = "GIG";
    fixture.pcg_bytes = ems_text(set.bytes());
    const testkit::SetFolder folder = testkit::build_set_folder(base / "sets", fixture);
    testkit::OwnerEngine engine(base);
    engine.launch();
    engine.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    engine.result("donor.edit_open", Json{{"packageId", engine.import(folder.root)}});
    const Json used = engine.result(
        "donor.edit_where_used", Json{{"items", Json::array({Json{{"kind", "Program"}, {"bank", 0}, {"slot", 0}}})}});
    ASSERT_EQ(used["objects"].size(), 1u);
    EXPECT_EQ(used["objects"][0]["name"], "Honky Tonk");
    // The two Set List slots, Split's part 1 and Warm Rhodes' Drum Track.
    EXPECT_EQ(used["objects"][0]["playedBy"], 4) << dump_json(used);
    EXPECT_EQ(used["objects"][0]["playedByKinds"],
              (Json{{"setListSlots", 2}, {"parts", 1}, {"drumTracks", 1}, {"programs", 0}}))
        << dump_json(used);
    int lists = 0, parts_on = 0;
    for (const Json& user : used["objects"][0]["users"]) {
        lists += user["use"] == "setList" ? 1 : 0;
        parts_on += user["use"] == "timbre" && user["status"] != "Off" ? 1 : 0;
    }
    EXPECT_EQ(lists, 2) << dump_json(used);
    EXPECT_EQ(parts_on, 1) << dump_json(used);
}

}  // namespace
}  // namespace quorvex
