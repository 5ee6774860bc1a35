// The samples of an exported set through the real engine process: three sets, each playing its
// own User Sample Bank, one of them a copy whose file names a copying tool changed; two bring the
// same multisample file, and each of those two its own file under one multisample number; a placed
// Program's Drum Track plays a Program no placed sound is. The package is read back on its own:
// the root script's lines, every listed .KMP with the .KSF files it names, their numbers (the
// second file under one number shipped under a free one), the zones of the carried Programs (each
// on the number its own file ships under), the bank identities the scripts name; then
// validation.run passes it. A full disk while a sample is
// copied is told in words of its own and keeps the earlier package.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "core/package/packager.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "support/checks/checks_verdict.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/engine/traced_calls.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/named/named_places.hpp"
#include "models/project_schema.hpp"
#include "files/names/name_case.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::BankedMultisample;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PCG_SAMPLING_FIELD;

constexpr std::string_view ALPHA_BANK = "a1a1a1a1-0000-4000-8000-0000000000aa";
constexpr std::string_view BETA_BANK = "b2b2b2b2-0000-4000-8000-0000000000bb";
constexpr std::string_view GAMMA_BANK = "c3c3c3c3-0000-4000-8000-0000000000cc";

// Multisample 5 is the same file in both sets.
const BankedMultisample SHARED{5, "Shared_005.KMP", "Shared Choir", {"CHOIR_C3.KSF"}, 557};

struct PlayedZone {
    int zone;
    std::string_view bank;  // "": Sampling Mode
    std::uint16_t number;
};

struct BankedProgram {
    std::string name;
    std::vector<PlayedZone> zones;
    std::uint8_t drum_track_slot = 0;  // in user bank A; 0: General MIDI drums
};

// A NAUTILUS set as the keyboard saves it: Programs in user bank A (slot 0 an Init Program, then
// one Program per entry, each playing its zones on oscillator 1), `filler_banks` more Program
// banks of Init Programs, an empty Combination bank, and `set_lists` Set Lists in SBK1 and SDB1;
// before all of it `internal_banks_first` internal Program banks of Init Programs.
std::string banked_pcg(std::string_view prefix, const std::vector<BankedProgram>& programs, int filler_banks = 0,
                       int set_lists = 1, int internal_banks_first = 0) {
    PcgFixture pcg(PcgModel::Nautilus);
    for (int internal = 0; internal < internal_banks_first; ++internal) {
        auto& inits = pcg.program_bank(PcgIdentity::internal(static_cast<std::uint8_t>(internal))).count(128);
        for (std::size_t slot = 0; slot < 128; ++slot) inits.object(slot, testkit::pcg_init_program_record(PcgModel::Nautilus));
    }
    auto& bank = pcg.program_bank(PcgIdentity::user(0)).count(8);
    bank.object(0, testkit::pcg_init_program_record(PcgModel::Nautilus));
    for (std::size_t i = 0; i < programs.size(); ++i) {
        testkit::PcgProgramRecord record{.name = programs[i].name};
        // Without a Drum Track of its own, a Program plays General MIDI drums (bank 6).
        record.drum_track = {{programs[i].drum_track_slot, programs[i].drum_track_slot != 0 ? 17 : 6}};
        for (const PlayedZone& zone : programs[i].zones)
            record.hd1_zones.push_back(
                {1, zone.zone, 1, zone.bank.empty() ? PCG_SAMPLING_FIELD : testkit::pcg_user_bank_field(zone.bank), zone.number});
        bank.object(i + 1, testkit::pcg_program_record(PcgModel::Nautilus, record));
    }
    for (int filler = 1; filler <= filler_banks; ++filler) {
        auto& inits = pcg.program_bank(PcgIdentity::user(filler)).count(128);
        for (std::size_t slot = 0; slot < 128; ++slot) inits.object(slot, testkit::pcg_init_program_record(PcgModel::Nautilus));
    }
    pcg.combination_bank(PcgIdentity::user(0)).count(4);
    auto& sbk1 = pcg.sbk1(set_lists);
    auto& sdb1 = pcg.sdb1(set_lists);
    for (int list = 0; list < set_lists; ++list) {
        const std::string name = std::string(prefix) + (list ? " " + std::to_string(list) : std::string());
        sbk1.list_name(static_cast<std::size_t>(list), name);
        sdb1.list_name(static_cast<std::size_t>(list), name);
    }
    return pcg.build().as_string();
}

std::vector<std::string> script_lines(const fs::path& script) {
    const std::string text = testkit::read_file(script);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF in " << script;
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The bank identities every script of the package names.
std::set<std::string> named_banks(const fs::path& package) {
    static const std::regex uuid("uuid:([0-9a-fA-F-]{36})");
    std::set<std::string> out;
    for (const fs::directory_entry& entry : fs::directory_iterator(package)) {
        if (lower_name(entry.path().extension().string()) != ".ksc") continue;
        const std::string text = testkit::read_file(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), uuid); it != std::sregex_iterator(); ++it)
            out.insert(lower_name((*it)[1].str()));
    }
    return out;
}

class ExportSamplesProcess : public ::testing::Test {
protected:
    ExportSamplesProcess() : base_(fs::canonical(temp_.path())), out_(base_ / "out"), engine_(base_) {
        fs::create_directories(out_);
    }

    void launch(std::vector<std::string> environment = {}) { engine_.launch(std::move(environment)); }
    Json call(const std::string& method, const Json& params = Json::object()) { return engine_.call(method, params); }
    Json result(const std::string& method, const Json& params = Json::object()) { return engine_.result(method, params); }
    std::string import(const fs::path& root) { return engine_.import(root); }
    void place(const std::string& package, int slot, int target) {
        result("plexa.place_object", Json::object({{"packageId", package}, {"objectType", "Program"},
                                                   {"deviceBankId", program_bank_}, {"slot", slot},
                                                   {"targetSlot", target}}));
    }

    // The project's exports built on `pcg`, the engine started again to read it so.
    void build_on(const fs::path& pcg) {
        engine_.stop();
        {
            const Dir data = open_named_folder(engine_.data());
            Project document = Project::load(data, "project.psproj");
            document.output.master_pcg_path = pcg.string();
            document.save(data, "project.psproj", 0600);
        }
        launch();
    }

    // Exports "Gig" into out_ with strace on the running engine: its reply, and in `pcg_bytes` the
    // bytes written into .PCG files below out_. Traced from before the export to after its
    // answer; the tracer is known attached once the engine's status names it.
    Json export_traced(std::uintmax_t& pcg_bytes, Json params = Json::object()) {
        const std::string strace = testkit::strace_program();
        // One log a thread (-ff): in a shared log a write on one thread can be split around another's.
        const fs::path log = base_ / "writes";
        const pid_t tracer = ::fork();
        if (tracer < 0) return Json();
        if (tracer == 0) {
            const std::string pid = std::to_string(engine_.pid());
            ::execl(strace.c_str(), strace.c_str(), "-ff", "-qq", "-y", "-s", "0", "-e",
                    "trace=write,pwrite64,writev,pwritev,pwritev2", "-o", log.c_str(), "-p", pid.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Every thread of the engine, not only its first: the .PCG may be written on another.
        auto traced = [&] {
            const fs::path tasks = fs::path("/proc") / std::to_string(engine_.pid()) / "task";
            std::error_code gone;
            bool all = true;
            for (const fs::directory_entry& task : fs::directory_iterator(tasks, gone)) {
                const std::string status = testkit::read_file(task.path() / "status");
                const std::size_t at = status.find("TracerPid:");
                all = all && at != std::string::npos && std::stol(status.substr(at + 10)) != 0;
            }
            return !gone && all;
        };
        for (int tries = 0; tries < 500 && !traced(); ++tries) ::usleep(10'000);
        EXPECT_TRUE(traced()) << "strace could not attach to the engine here";
        params["outputRoot"] = out_.string();
        params["packageName"] = "Gig";
        const Json exported = call("plexa.export", params);
        ::kill(tracer, SIGINT);
        int status = 0;
        ::waitpid(tracer, &status, 0);
        // Each write's descriptor is shown with its path: the bytes of those into a .PCG below the
        // output folder, whatever its temporary's name.
        pcg_bytes = 0;
        for (const auto& [thread, calls] : testkit::traced_calls_by_thread(log))
            for (const testkit::TracedCall& call : calls) {
                const std::string path = testkit::first_descriptor_path(call);
                if (call.result > 0 && path.starts_with(out_.string() + "/") && lower_name(path).find(".pcg") != std::string::npos)
                    pcg_bytes += static_cast<std::uintmax_t>(call.result);
            }
        return exported;
    }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path out_;
    testkit::OwnerEngine engine_;
    std::int64_t program_bank_ = 17;  // user bank A
};

// The zones of the placed Programs, each playing the Sampling Mode number the package ships for it.
void expect_zones_play_what_ships(const PcgInventory& written, const Bytes& bytes) {
    std::map<std::string, std::vector<std::pair<Bytes, int>>> zones;
    for (const PcgBankMap& bank : written.bank_maps) {
        if (bank.object_type != "Program") continue;
        for (const PcgObjectSlot& slot : bank.slots) {
            if (!slot.name.starts_with("Alpha") && !slot.name.starts_with("Beta") && !slot.name.starts_with("Gamma"))
                continue;
            const ByteView program(bytes.data() + slot.offset, bank.object_size);
            for (int zone = 0; zone < 2; ++zone) {
                const testkit::PcgHd1Zone played = testkit::pcg_read_hd1_zone(PcgModel::Nautilus, program, 1, zone);
                if (played.bank_field == Bytes(16, 0)) continue;
                zones[slot.name].emplace_back(played.bank_field, played.number);
            }
        }
    }
    EXPECT_EQ(zones["Alpha Strings"], (std::vector<std::pair<Bytes, int>>{{PCG_SAMPLING_FIELD, 2}}));
    EXPECT_EQ(zones["Alpha Bells"], (std::vector<std::pair<Bytes, int>>{{PCG_SAMPLING_FIELD, 3}, {PCG_SAMPLING_FIELD, 5}}));
    EXPECT_EQ(zones["Beta Pad"], (std::vector<std::pair<Bytes, int>>{{PCG_SAMPLING_FIELD, 1}}));
    EXPECT_EQ(zones["Beta Choir"], (std::vector<std::pair<Bytes, int>>{{PCG_SAMPLING_FIELD, 5}}));
    EXPECT_EQ(zones["Gamma Keys"], (std::vector<std::pair<Bytes, int>>{{PCG_SAMPLING_FIELD, 7}}));
    EXPECT_EQ(zones["Alpha Perc"], (std::vector<std::pair<Bytes, int>>{{PCG_SAMPLING_FIELD, 9}}));
}

// "Beta Ghost" exported with silent layers switched off: its second zone off, its first as before.
void expect_silent_zone_switched_off(const fs::path& pcg) {
    const PcgInventory rewritten = parse_pcg_inventory(pcg);
    const Bytes rewritten_bytes = read_file_bytes(pcg);
    EXPECT_EQ(testkit::check_pcg(rewritten_bytes).problems, std::vector<std::string>{});
    int ghosts = 0;
    for (const PcgBankMap& bank : rewritten.bank_maps)
        for (const PcgObjectSlot& slot : bank.slots) {
            if (bank.object_type != "Program" || slot.name != "Beta Ghost") continue;
            ++ghosts;
            const ByteView program(rewritten_bytes.data() + slot.offset, bank.object_size);
            const testkit::PcgHd1Zone kept = testkit::pcg_read_hd1_zone(PcgModel::Nautilus, program, 1, 0);
            EXPECT_EQ(kept.bank_field, PCG_SAMPLING_FIELD);
            EXPECT_EQ(kept.number, 5);
            EXPECT_EQ(testkit::pcg_read_hd1_zone(PcgModel::Nautilus, program, 1, 1).kind, 0);
        }
    EXPECT_EQ(ghosts, 1);
}

TEST_F(ExportSamplesProcess, TwoBankedSetsShipTheirSamplesAndEachSoundPlaysItsOwn) {
    // Alpha: Strings (its multisample 2), Bells (3) and the shared Choir (5); the Strings' Drum
    // Track plays Perc (9), which no placed sound is.
    const testkit::SetFolder alpha = testkit::banked_donor_set(
        base_ / "sets", "Alpha", ALPHA_BANK,
        {{2, "Strings_002.KMP", "Strings", {"STR_C3.KSF"}, 211}, {3, "Bells_003.KMP", "Bells", {"BELL_C3.KSF"}, 401},
         SHARED, {9, "Perc_009.KMP", "Perc", {"PERC_C3.KSF"}, 89}},
        banked_pcg("Alpha", {{"Alpha Strings", {{0, ALPHA_BANK, 2}}, 3},
                             {"Alpha Bells", {{0, ALPHA_BANK, 3}, {1, ALPHA_BANK, 5}}},
                             {"Alpha Perc", {{0, ALPHA_BANK, 9}}}}));
    // Beta: its own multisample 2 under another name, and the shared Choir; the set is a copy whose
    // copying tool turned spaces into "_", while its script keeps the old names.
    const testkit::SetFolder beta_original = testkit::banked_donor_set(
        base_ / "originals", "Beta", BETA_BANK, {{2, "Warm Pad_002.KMP", "Warm Pad", {"WP_C3.KSF"}, 313}, SHARED},
        banked_pcg("Beta", {{"Beta Pad", {{0, BETA_BANK, 2}}},
                            {"Beta Choir", {{0, BETA_BANK, 5}}},
                            {"Beta Ghost", {{0, BETA_BANK, 5}, {1, "", 0}}}}));
    const fs::path beta = base_ / "sets" / "Beta";
    testkit::copy_renamed(beta_original.root, beta);
    ASSERT_TRUE(fs::is_regular_file(beta / "Beta" / "Warm_Pad_002" / "WP_C3.KSF"));

    // Gamma: a multisample no other set claims, so nothing of its bank stays linked.
    const testkit::SetFolder gamma = testkit::banked_donor_set(
        base_ / "sets", "Gamma", GAMMA_BANK, {{7, "Keys_007.KMP", "Keys", {"KEYS_C3.KSF"}, 113}},
        banked_pcg("Gamma", {{"Gamma Keys", {{0, GAMMA_BANK, 7}}}}));

    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    const std::string alpha_id = import(alpha.root);
    const std::string beta_id = import(beta);
    place(alpha_id, 1, 0);
    place(alpha_id, 2, 1);
    place(beta_id, 1, 2);
    place(beta_id, 2, 3);
    place(import(gamma.root), 1, 4);

    Json exported = call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& record = exported["result"];
    ASSERT_EQ(record["blockingErrors"], Json::array()) << dump_json(record);
    EXPECT_EQ(record["validationStatus"], "Passed") << dump_json(record);
    EXPECT_EQ(record["missing"], Json::array()) << dump_json(record);
    const fs::path package = out_ / "Gig";
    EXPECT_EQ(record["generatedKsc"], (package / "Gig.KSC").string());
    // A size under a megabyte in a unit that shows it.
    EXPECT_EQ(record["copiedBytes"], 2180);
    EXPECT_EQ(record["copiedSize"], "2.1 KB");
    // The guide's tick box for the .KSC names it, as the keyboard's Load dialog does.
    const Json& pcg_step = record["loadingGuide"]["steps"].back();
    ASSERT_GE(pcg_step["settings"].size(), 2u) << dump_json(pcg_step);
    EXPECT_EQ(pcg_step["settings"][1]["label"], "Load Gig.KSC too") << dump_json(pcg_step);
    const Json manifest = parse_json(testkit::read_file(package / "manifest.json"));
    const std::string package_bank = manifest["packageBankId"].get<std::string>();
    // Multisample 2 of Alpha and of Beta are different files: Beta's ships as multisample 1, the
    // lowest number no shipped file carries, so no sound has to play from its set's own bank.
    for (const Json& warning : record["warnings"])
        EXPECT_EQ(warning.get<std::string>().find("User Sample Bank"), std::string::npos) << warning;

    // The root script: the shipped multisamples in lower-case order, then their Sampling Mode lines,
    // each a bare name the keyboard finds in the folder named like the script.
    const std::vector<std::string> kmps{"Bells_003.KMP", "Keys_007.KMP", "Perc_009.KMP",
                                        "Shared_005.KMP", "Strings_002.KMP", "Warm Pad_001.KMP"};
    std::vector<std::string> expected{"#KORG Script Version 1.0", "#v2", "#uuid:" + package_bank};
    expected.insert(expected.end(), kmps.begin(), kmps.end());
    for (const std::string& kmp : kmps) expected.push_back("#>User.0.2." + kmp);
    EXPECT_EQ(script_lines(package / "Gig.KSC"), expected);

    // Each listed multisample is there under the name its set's script gave it (the renumbered one
    // under its new number), carries its number and its set's bytes otherwise, and every sample it
    // names is beside it.
    const struct {
        std::string kmp;
        std::uint32_t number;
        fs::path donor;
    } shipped[] = {{"Bells_003.KMP", 3, alpha.root / "Alpha" / "Bells_003.KMP"},
                   {"Keys_007.KMP", 7, gamma.root / "Gamma" / "Keys_007.KMP"},
                   {"Perc_009.KMP", 9, alpha.root / "Alpha" / "Perc_009.KMP"},
                   {"Shared_005.KMP", 5, alpha.root / "Alpha" / "Shared_005.KMP"},
                   {"Strings_002.KMP", 2, alpha.root / "Alpha" / "Strings_002.KMP"},
                   {"Warm Pad_001.KMP", 1, beta / "Beta" / "Warm_Pad_002.KMP"}};
    for (const auto& file : shipped) {
        SCOPED_TRACE(file.kmp);
        const fs::path kmp = package / "Gig" / file.kmp;
        ASSERT_TRUE(fs::is_regular_file(kmp));
        std::string donor_bytes = testkit::read_file(file.donor);
        const std::size_t number_at = donor_bytes.find("MNO1") + 8;
        for (int i = 0; i < 4; ++i) donor_bytes[number_at + static_cast<std::size_t>(i)] = static_cast<char>(file.number >> (24 - 8 * i));
        EXPECT_EQ(testkit::read_file(kmp), donor_bytes);
        const KmpInfo info = read_kmp(kmp);
        EXPECT_EQ(info.index, file.number);
        ASSERT_FALSE(info.zones.empty());
        for (const KmpZone& zone : info.zones) {
            ASSERT_TRUE(zone.ksf);
            const fs::path sample = package / "Gig" / kmp.stem() / *zone.ksf;
            ASSERT_TRUE(fs::is_regular_file(sample)) << *zone.ksf;
            // Copied by a worker and handed to the disk at once: byte for byte its set's file.
            EXPECT_EQ(testkit::read_file(sample), testkit::read_file(file.donor.parent_path() / file.donor.stem() / *zone.ksf));
        }
    }
    EXPECT_EQ(testkit::read_file(package / "Gig" / "Shared_005.KMP"), testkit::read_file(beta / "Beta" / "Shared_005.KMP"));
    std::set<std::string> sample_files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(package / "Gig"))
        if (entry.is_regular_file()) sample_files.insert(fs::relative(entry.path(), package / "Gig").generic_string());
    EXPECT_EQ(sample_files, (std::set<std::string>{"Bells_003.KMP", "Bells_003/BELL_C3.KSF", "Keys_007.KMP",
                                                   "Keys_007/KEYS_C3.KSF", "Perc_009.KMP", "Perc_009/PERC_C3.KSF",
                                                   "Shared_005.KMP",
                                                   "Shared_005/CHOIR_C3.KSF", "Strings_002.KMP", "Strings_002/STR_C3.KSF",
                                                   "Warm Pad_001.KMP", "Warm Pad_001/WP_C3.KSF"}));
    // The files counted are those taken from the sets, never the .PCG or root script the export
    // writes; no set's own sample script travels, since every sound plays what the package ships.
    EXPECT_FALSE(fs::exists(package / "Gig_UserBank.KSC"));
    std::int64_t taken_bytes = 0;
    for (const std::string& file : sample_files) taken_bytes += static_cast<std::int64_t>(fs::file_size(package / "Gig" / file));
    EXPECT_EQ(record["copiedCount"], sample_files.size());
    EXPECT_EQ(record["copiedBytes"], taken_bytes);
    // Every warning of the result, one a line, in the package's warnings file.
    ASSERT_FALSE(record["warnings"].empty());
    std::string listed;
    for (const Json& warning : record["warnings"]) listed += warning.get<std::string>() + "\n";
    EXPECT_EQ(testkit::read_file(package / "Logs" / "build-warnings.txt"), listed);

    // The package names no bank but its own.
    EXPECT_EQ(named_banks(package), (std::set<std::string>{package_bank}));
    EXPECT_EQ(manifest["linkedBankIds"], Json::array());

    // Every zone of the placed Programs plays a number the package ships for Sampling Mode; Beta's
    // Pad its own multisample 2 under its new number.
    const PcgInventory written = parse_pcg_inventory(package / "Gig.PCG");
    const Bytes bytes = read_file_bytes(package / "Gig.PCG");
    // Read back as the keyboard reads it: every chunk at every depth, every bank's checksum.
    EXPECT_EQ(testkit::check_pcg(bytes).problems, std::vector<std::string>{});
    expect_zones_play_what_ships(written, bytes);

    Json checked = result("validation.run");
    EXPECT_EQ(testkit::checks_verdict(checked), "Passed") << dump_json(checked);

    // A Program whose second zone plays Sampling Mode multisample 0, which no set can ship:
    // exported again with silent layers switched off, that zone is off and its first zone plays as
    // before.
    place(beta_id, 3, 5);
    Json again = call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"},
                                                    {"switchOffMuteLayers", true}}));
    ASSERT_EQ(again["ok"], true) << dump_json(again);
    bool switched = false;
    for (const Json& warning : again["result"]["warnings"])
        switched = switched || warning == "Switched off 1 silent layer(s) in 1 Program(s).";
    EXPECT_TRUE(switched) << dump_json(again["result"]["warnings"]);
    expect_silent_zone_switched_off(package / "Gig.PCG");
}

// A full disk while one of several samples is copied (the others copying beside it): the user
// hears where and how much room the package needs, no staging folder is left and the earlier
// package stays as it was.
TEST_F(ExportSamplesProcess, AFullDiskWhileASampleIsCopiedKeepsTheEarlierPackage) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the full-disk hook QUORVEX_FAIL_PACKAGE_WRITE";
    std::vector<std::string> samples;
    for (int octave = 1; octave <= 8; ++octave) samples.push_back("KEYS_C" + std::to_string(octave) + ".KSF");
    const testkit::SetFolder gamma = testkit::banked_donor_set(
        base_ / "sets", "Gamma", GAMMA_BANK, {{7, "Keys_007.KMP", "Keys", samples, 113}},
        banked_pcg("Gamma", {{"Gamma Keys", {{0, GAMMA_BANK, 7}}}}));
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    place(import(gamma.root), 1, 0);
    const Json params = Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}});
    const Json exported = call("plexa.export", params);
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const fs::path package = out_ / "Gig";
    // The package the copies side by side made reads back whole: the .PCG's chunks and checksums,
    // and every sample the multisample names, byte for byte as its set has it.
    EXPECT_EQ(testkit::check_pcg(read_file_bytes(package / "Gig.PCG")).problems, std::vector<std::string>{});
    for (const KmpZone& zone : read_kmp(package / "Gig" / "Keys_007.KMP").zones) ASSERT_TRUE(zone.ksf);
    for (const std::string& sample : samples) {
        ASSERT_TRUE(fs::is_regular_file(package / "Gig" / "Keys_007" / sample));
        EXPECT_EQ(testkit::read_file(package / "Gig" / "Keys_007" / sample),
                  testkit::read_file(gamma.root / "Gamma" / "Keys_007" / sample))
            << sample;
    }
    const auto earlier = testkit::tree_digest(package);

    launch({"QUORVEX_FAIL_PACKAGE_WRITE=KEYS_C5.KSF"});
    const Json full = call("plexa.export", params);
    ASSERT_EQ(full["ok"], false) << dump_json(full);
    EXPECT_EQ(full["error"]["type"], "NotEnoughSpace");
    EXPECT_EQ(full["error"]["message"],
              "There is not enough free space in " + out_.string() +
                  " for your new set: it needs 1 MB, and the disk filled up while it was written. Your earlier "
                  "package 'Gig' was kept. Free some space or choose another folder, then export again.");
    EXPECT_EQ(testkit::tree_digest(package), earlier);
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(out_)) entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"Gig"});
}

// The package's .PCG reaches the drive once: its Sampling Mode zones are moved onto the numbers the
// package ships while it is in memory, so the bytes written into .PCG files below the output
// folder, counted by strace on the running engine, are the final file's and barely more.
TEST_F(ExportSamplesProcess, ThePcgIsWrittenOntoTheDriveOnce) {
    if (testkit::strace_program().empty()) GTEST_SKIP() << "strace is not installed";
    const testkit::SetFolder alpha = testkit::banked_donor_set(
        base_ / "sets", "Alpha", ALPHA_BANK,
        {{2, "Strings_002.KMP", "Strings", {"STR_C3.KSF"}, 211}, {3, "Bells_003.KMP", "Bells", {"BELL_C3.KSF"}, 401}},
        banked_pcg("Alpha", {{"Alpha Strings", {{0, ALPHA_BANK, 2}}}, {"Alpha Bells", {{0, ALPHA_BANK, 3}, {1, "", 0}}}}));
    const testkit::SetFolder gamma = testkit::banked_donor_set(
        base_ / "sets", "Gamma", GAMMA_BANK, {{7, "Keys_007.KMP", "Keys", {"KEYS_C3.KSF"}, 113}},
        banked_pcg("Gamma", {{"Gamma Keys", {{0, GAMMA_BANK, 7}}}}));
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    const std::string alpha_id = import(alpha.root);
    place(alpha_id, 1, 0);
    place(alpha_id, 2, 1);
    place(import(gamma.root), 1, 2);

    std::uintmax_t pcg_bytes = 0;
    const Json exported = export_traced(pcg_bytes);
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    ASSERT_EQ(exported["result"]["validationStatus"], "Passed") << dump_json(exported);
    const std::uintmax_t final_size = fs::file_size(out_ / "Gig" / "Gig.PCG");
    EXPECT_GE(pcg_bytes, final_size);
    EXPECT_LE(static_cast<double>(pcg_bytes), 1.1 * static_cast<double>(final_size))
        << pcg_bytes << " bytes written into .PCG files for a " << final_size << "-byte Gig.PCG";
}

// A set exported on itself, as the base the user picked: its .PCG is written ahead while the
// package is built, its bytes from its Set Lists on lent to its writer until the checksums are
// fixed. Its Sampling Mode zones moved onto the numbers the package ships fix their own checksums,
// and silent layers looked for and none found change nothing: the bytes lent are written once.
TEST_F(ExportSamplesProcess, TheBytesLentToThePcgsWriterAreWrittenOnce) {
    if (testkit::strace_program().empty()) GTEST_SKIP() << "strace is not installed";
    const testkit::SetFolder gamma = testkit::banked_donor_set(
        base_ / "sets", "Gamma", GAMMA_BANK, {{7, "Keys_007.KMP", "Keys", {"KEYS_C3.KSF"}, 113}},
        banked_pcg("Gamma", {{"Gamma Keys", {{0, GAMMA_BANK, 7}}}}, 8, 64));
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    place(import(gamma.root), 1, 0);
    build_on(gamma.pcg);
    // The part written from the base: the bytes before its first Set List.
    std::size_t ahead = fs::file_size(gamma.pcg);
    for (const PcgSetListMap& list : parse_pcg_inventory(gamma.pcg).set_list_bank_maps)
        if (list.offset >= 0) ahead = std::min(ahead, static_cast<std::size_t>(list.offset));
    for (const bool silent_layers : {false, true}) {
        SCOPED_TRACE(silent_layers ? "silent layers switched off" : "as they are");
        std::uintmax_t pcg_bytes = 0;
        const Json exported = export_traced(pcg_bytes, Json::object({{"switchOffMuteLayers", silent_layers}}));
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        ASSERT_EQ(exported["result"]["validationStatus"], "Passed") << dump_json(exported);
        const std::uintmax_t final_size = fs::file_size(out_ / "Gig" / "Gig.PCG");
        ASSERT_GT(final_size, ahead + (std::uintmax_t{256} << 10));
        // The file, and the few pages of the part ahead that changed since the base.
        EXPECT_GE(pcg_bytes, final_size);
        EXPECT_LE(pcg_bytes, final_size + (final_size - ahead) / 2)
            << pcg_bytes << " bytes written into .PCG files for a " << final_size << "-byte Gig.PCG, " << ahead
            << " bytes of it written ahead";
        EXPECT_EQ(testkit::check_pcg(read_file_bytes(out_ / "Gig" / "Gig.PCG")).problems, std::vector<std::string>{});
    }
}

// Exports of one base one after another in one engine, each built over the buffer the one before
// wrote from: the sound placed for the second export and taken back for the third is nowhere in the
// third's .PCG, which is the first's byte for byte.
TEST_F(ExportSamplesProcess, AnExportOverTheBufferOfTheOneBeforeHoldsNothingOfIt) {
    const testkit::SetFolder gamma = testkit::banked_donor_set(
        base_ / "sets", "Gamma", GAMMA_BANK,
        {{7, "Keys_007.KMP", "Keys", {"KEYS_C3.KSF"}, 113}, {8, "Pads_008.KMP", "Pads", {"PADS_C3.KSF"}, 127}},
        banked_pcg("Gamma", {{"Gamma Keys", {{0, GAMMA_BANK, 7}}}, {"Gamma Pads", {{0, GAMMA_BANK, 8}}}}, 8, 64, 4));
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    const std::string gamma_id = import(gamma.root);
    place(gamma_id, 1, 0);
    build_on(gamma.pcg);
    const auto exported_pcg = [&] {
        const Json exported = call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
        EXPECT_EQ(exported["ok"], true) << dump_json(exported);
        EXPECT_EQ(exported["result"]["validationStatus"], "Passed") << dump_json(exported);
        return read_file_bytes(out_ / "Gig" / "Gig.PCG");
    };
    const Bytes first = exported_pcg();
    place(gamma_id, 2, 5);
    const Bytes second = exported_pcg();
    ASSERT_NE(second, first);
    result("plexa.undo");
    const Bytes third = exported_pcg();
    ASSERT_EQ(third.size(), first.size());
    std::size_t differ = 0;
    while (differ < first.size() && third[differ] == first[differ]) ++differ;
    EXPECT_EQ(differ, first.size()) << "the third .PCG differs from the first at byte " << differ << " of "
                                    << first.size() << "; the second's differs there: " << (second[differ] != first[differ]);
    EXPECT_EQ(testkit::check_pcg(ByteView(third)).problems, std::vector<std::string>{});
}

// The checks the window runs before an export build nothing over the buffer the export before
// wrote from: the next export of the same base still copies only what follows the bytes found the
// base's, and writes the same .PCG.
TEST_F(ExportSamplesProcess, TheChecksBetweenTwoExportsLeaveTheBaseCopiedInPart) {
    const testkit::SetFolder gamma = testkit::banked_donor_set(
        base_ / "sets", "Gamma", GAMMA_BANK, {{7, "Keys_007.KMP", "Keys", {"KEYS_C3.KSF"}, 113}},
        banked_pcg("Gamma", {{"Gamma Keys", {{0, GAMMA_BANK, 7}}}}, 8, 64, 4));
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    place(import(gamma.root), 1, 0);
    build_on(gamma.pcg);
    const auto exported_pcg = [&] {
        const Json exported = call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
        EXPECT_EQ(exported["ok"], true) << dump_json(exported);
        EXPECT_EQ(exported["result"]["validationStatus"], "Passed") << dump_json(exported);
        return read_file_bytes(out_ / "Gig" / "Gig.PCG");
    };
    const Bytes first = exported_pcg();
    result("validation.run", Json::object({{"outputRoot", out_.string()}}));
    const Bytes second = exported_pcg();
    EXPECT_TRUE(second == first);
    EXPECT_EQ(testkit::check_pcg(ByteView(second)).problems, std::vector<std::string>{});
    Json copied;
    std::istringstream lines(testkit::read_file(engine_.data() / "logs" / "engine.log"));
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"export_base_copied\"") != std::string::npos) copied = parse_json(line);
    ASSERT_TRUE(copied.is_object());
    EXPECT_GT(copied["of"].get<std::uint64_t>(), 0u);
    EXPECT_LT(copied["bytes"].get<std::uint64_t>(), copied["of"].get<std::uint64_t>()) << dump_json(copied);
}

// An export built on an emptied base whose banks nothing plays are left out writes its .PCG once,
// as its final bytes: never the base's bytes ahead and then the file without those banks.
TEST_F(ExportSamplesProcess, ThePcgWithoutTheBanksNothingPlaysIsWrittenOnce) {
    if (testkit::strace_program().empty()) GTEST_SKIP() << "strace is not installed";
    const testkit::SetFolder gamma = testkit::banked_donor_set(
        base_ / "sets", "Gamma", GAMMA_BANK, {{7, "Keys_007.KMP", "Keys", {"KEYS_C3.KSF"}, 113}},
        banked_pcg("Gamma", {{"Gamma Keys", {{0, GAMMA_BANK, 7}}}}, 8));
    launch();
    result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    place(import(gamma.root), 1, 0);

    std::uintmax_t pcg_bytes = 0;
    const Json exported = export_traced(pcg_bytes);
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json manifest = parse_json(testkit::read_file(out_ / "Gig" / "manifest.json"));
    ASSERT_EQ(manifest["base"]["pruned"], true) << dump_json(manifest["base"]);
    const std::uintmax_t base_size = fs::file_size(manifest["base"]["path"].get<std::string>());
    const std::uintmax_t final_size = fs::file_size(out_ / "Gig" / "Gig.PCG");
    ASSERT_GT(base_size, 2 * final_size);
    EXPECT_GE(pcg_bytes, final_size);
    EXPECT_LE(static_cast<double>(pcg_bytes), 1.1 * static_cast<double>(final_size))
        << pcg_bytes << " bytes written into .PCG files for a " << final_size << "-byte Gig.PCG built on a "
        << base_size << "-byte base";
    EXPECT_EQ(testkit::check_pcg(ByteView(read_file_bytes(out_ / "Gig" / "Gig.PCG"))).problems, std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvex
