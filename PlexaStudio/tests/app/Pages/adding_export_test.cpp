// Adding to the user's own set over the real engine, from the start page to the exported package
// read back whole: the Samples choice builds the very next export that way; the Set List the Set
// Lists page, the adding question and the result name is the one the export writes, beside the
// user's own lists; sounds placed into one of the user's own lists stay there through every switch
// of the way of building; a visit to adding and back leaves the new set's lists where they were,
// and the page says where adding keeps one meanwhile; a package that links its samples names
// every library it plays from with the folder to copy; and the adding question says where a sound
// whose own bank is full goes, as the status line and the read-me do after.
#include "Shell/Controls/info_bar.hpp"
#include "Shell/crash_reporter.hpp"
#include "Duderu.TouchView/keyboard_preview.hpp"
#include "Engine/building_words.hpp"
#include "Views/Cleanup/cleanup_window.hpp"
#include "Views/Common/customer_notices.hpp"
#include "Views/Common/silent_parts_words.hpp"
#include "Views/Export/export_flow.hpp"
#include "Views/Export/export_words.hpp"
#include "Views/Import/import_flow.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/MainWindow/project_files_flow.hpp"
#include "Views/Pages/multisamples_view.hpp"
#include "Views/Pages/sound_browse_page.hpp"
#include "Views/Pages/start_view.hpp"
#include "Views/Pages/validation_view.hpp"
#include "Views/Placing/combination_parts_words.hpp"
#include "Views/Placing/placing_flow.hpp"
#include "Views/SampleIntake/sample_intake_words.hpp"
#include "Views/SetLists/keyboard_preview_opener.hpp"

#include "app/builder_test_support.hpp"
#include "app/my_samples_library.hpp"
#include "app/shared_engine_suite.hpp"
#include "support/await_task.hpp"
#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/files/recorded_folder.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "core/pcg/export_verification.hpp"
#include "files/folder/dir.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"

namespace plexa::views {
namespace adding_export_test {

namespace fs = std::filesystem;
using engine::Json;
using engine::JsonArgs;
using engine::ValidationRow;
using plexa::testing::await;
using quorvex::testkit::PcgModel;

// The user's own DUDERU set: INT-A plays "Keys" and "Pad" and Inits after them; Set List 000
// "Live" plays both, Set List 001 "Spare" holds no sound but a name of the user's, 002 and 003
// are empty (003 named as the keyboard names it).
std::string addingOwnPcg() {
    namespace kit = quorvex::testkit;
    kit::PcgFixture pcg(PcgModel::Duderu);
    const int programBank = builder_test_support::builderOwnBanks(pcg);
    pcg.sbk1(4)
        .list_name(0, "Live")
        .slot(0, 0, {.name = "Keys", .bank = programBank, .patch = 0})
        .slot(0, 1, {.name = "Pad", .bank = programBank, .patch = 1})
        .list_name(1, "Spare")
        .list_name(3, "Set List 003");
    const auto b = static_cast<std::uint8_t>(programBank);
    pcg.sdb1(4)
        .list_name(0, "Live")
        .slot(0, 0, kit::Sdb1Slot{"Keys", {1, b, 0, 6}})
        .slot(0, 1, kit::Sdb1Slot{"Pad", {1, b, 1, 6}})
        .list_name(1, "Spare")
        .list_name(3, "Set List 003");
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// STAGE, a DUDERU set of ROM sounds whose Set List 000 "Stage" gives each slot settings of its
// own: "Wurly Drive" transposed +5 at volume 100 (colour 3, font 2, hold 9, keyboard track 4, a
// comment), "Vox Choir" transposed -3 at volume 90 (colour 7, font 1).
std::string addingStagePcg() {
    namespace kit = quorvex::testkit;
    auto program = [](const std::string& name) {
        kit::PcgProgramRecord record{.name = name, .mode_byte = 1, .fill_seed = 5};
        record.hd1_zones.push_back({1, 0, 1, kit::pcg_numbered_bank_field(0), 3});
        return kit::pcg_program_record(PcgModel::Duderu, record);
    };
    kit::PcgFixture pcg(PcgModel::Duderu);
    pcg.program_bank(kit::PcgIdentity::user(0)).count(2).object(0, program("Wurly Drive")).object(1, program("Vox Choir"));
    const int bank = builder_test_support::builderProgramBankOf(pcg.bytes());
    pcg.sbk1(1)
        .list_name(0, "Stage")
        .slot(0, 0, {.name = "Wurly Drive", .color = 3, .font = 2, .bank = bank, .transpose = 5, .patch = 0,
                     .hold_time = 9, .volume = 100, .keyboard_track = 4, .comment = "Capo on 2"})
        .slot(0, 1, {.name = "Vox Choir", .color = 7, .font = 1, .bank = bank, .transpose = -3, .patch = 1, .volume = 90});
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// FULL, another set of the user's: INT-A as in SPRING, USER-A full of the user's own sounds and
// USER-B all Inits; Set List 000 "Live" plays Keys and Pad.
std::string addingFullPcg() {
    namespace kit = quorvex::testkit;
    kit::PcgFixture pcg(PcgModel::Duderu);
    const int programBank = builder_test_support::builderOwnBanks(pcg);
    auto& full = pcg.program_bank(kit::PcgIdentity::user(0)).count(128);
    for (int slot = 0; slot < 128; ++slot) {
        kit::PcgProgramRecord record{.name = "Mine " + std::to_string(slot), .mode_byte = 1,
                                     .fill_seed = static_cast<std::uint8_t>(slot)};
        full.object(static_cast<std::size_t>(slot), kit::pcg_program_record(PcgModel::Duderu, record));
    }
    auto& spare = pcg.program_bank(kit::PcgIdentity::user(1)).count(128);
    for (std::size_t slot = 0; slot < 128; ++slot) spare.object(slot, kit::pcg_init_program_record(PcgModel::Duderu));
    pcg.sbk1(4)
        .list_name(0, "Live")
        .slot(0, 0, {.name = "Keys", .bank = programBank, .patch = 0})
        .slot(0, 1, {.name = "Pad", .bank = programBank, .patch = 1});
    const auto b = static_cast<std::uint8_t>(programBank);
    pcg.sdb1(4)
        .list_name(0, "Live")
        .slot(0, 0, kit::Sdb1Slot{"Keys", {1, b, 0, 6}})
        .slot(0, 1, kit::Sdb1Slot{"Pad", {1, b, 1, 6}});
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// LIVE, whose "Warm Pad" plays its own User Sample Bank, STAGE, and SPRING and FULL, the user's
// own sets.
struct AddingEngine : flow_test_support::RealFlowEngine {
    quorvex::testkit::SetFolder liveFolder;
    quorvex::testkit::SetFolder stageFolder;
    quorvex::testkit::SetFolder springFolder;
    quorvex::testkit::SetFolder fullFolder;
    QString live;
    QString stage;
    QString spring;
    QString full;

    AddingEngine() {
        liveFolder = quorvex::testkit::userbank_donor_set(setsFolder(), "LIVE", builder_test_support::kLiveBank, {1}, 997,
                                                          builder_test_support::builderLivePcg(PcgModel::Duderu));
        live = importSet(QString::fromStdString(liveFolder.root.string()), QStringLiteral("duderu"));
        quorvex::testkit::SetFolderFixture stageSet;
        stageSet.name = "STAGE";
        stageSet.pcg_bytes = addingStagePcg();
        stageFolder = quorvex::testkit::build_set_folder(setsFolder(), stageSet);
        stage = importSet(QString::fromStdString(stageFolder.root.string()), QStringLiteral("duderu"));
        springFolder = quorvex::testkit::piano_set_folder(setsFolder(), "SPRING", addingOwnPcg());
        spring = importSet(QString::fromStdString(springFolder.root.string()), QStringLiteral("duderu"));
        fullFolder = quorvex::testkit::piano_set_folder(setsFolder(), "FULL", addingFullPcg());
        full = importSet(QString::fromStdString(fullFolder.root.string()), QStringLiteral("duderu"));
    }
    // The engine stopped and started again over the same data folder, as after quitting the app.
    void restart() {
        session->client().dispose();
        session = await(engine::EngineSession::startAsync(nullptr, QDir(temp.path()).filePath("data")));
    }
    Json call(const QString& method, Json params = Json::object()) const {
        return await(session->client().callAsync(method, std::move(params), std::chrono::minutes(10)));
    }
};

// An export into the folder of SPRING, the user's own set, is refused in the user's words: the
// set and its folder named, another folder asked for.
void expectRefusedInsideSpring(const AddingEngine& engine) {
    try {
        engine.call(QStringLiteral("plexa.export"),
                    JsonArgs::of("outputRoot", engine.springFolder.root.string(), "packageName", "Stick"));
        ADD_FAILURE() << "the export went ahead into SPRING's own folder";
    } catch (const engine::EngineException& refusal) {
        EXPECT_EQ(refusal.error().type, "ValueError");
        EXPECT_EQ(refusal.error().message.toStdString(), "The package cannot go inside your set 'SPRING' (" +
                                                             engine.springFolder.root.string() +
                                                             "). Choose another output folder.");
    }
}

class AddingExport : public SharedEngineSuite<AddingExport, AddingEngine> {
protected:
    void SetUp() override {
        real().call(QStringLiteral("project.new"));
        real().call(QStringLiteral("plexa.set_device"), JsonArgs::of("device", "duderu"));
        auto* column = new QVBoxLayout(&window);
        column->addWidget(page);
        window.show();
        page->setSession(real().session.get());
        await(page->refreshAsync());
        auto* sets = page->findChild<QComboBox*>("AddSetCombo");
        sets->setCurrentIndex(sets->findText("SPRING"));
        await(page->chooseAddAsync());
        ASSERT_TRUE(page->currentMode().adding);
        ASSERT_EQ(page->currentMode().samples, "link");
        ASSERT_TRUE(page->findChild<QLabel*>("PageTitle")->text().startsWith("Add sounds to your set SPRING for your "))
            << page->findChild<QLabel*>("PageTitle")->text().toStdString();
    }

    // The target Set Lists the engine offers, by number.
    QStringList offeredLists() const {
        QStringList numbers;
        const Json reply = real().call(QStringLiteral("plexa.setlists"));
        EXPECT_TRUE(reply.contains("setLists")) << quorvex::dump_json(reply);
        for (const Json& list : reply["setLists"])
            numbers.append(QString::fromStdString(list["index"].is_string() ? list["index"].get<std::string>()
                                                                            : std::to_string(list["index"].get<int>()))
                               .rightJustified(3, '0'));
        return numbers;
    }
    // LIVE's Set List slot `from` placed into slot `to` of the target Set List `list`.
    void place(int from, int to, const QString& list) const {
        real().call(QStringLiteral("plexa.place"), JsonArgs::of("packageId", real().live, "setListIndex", 0, "slotIndex",
                                                                 from, "targetSetList", list, "targetSlot", to));
    }
    // The export into a fresh folder; the package folder beside the reply.
    std::pair<Json, fs::path> exportNow(const std::string& name) {
        const fs::path out = fs::path(outputs.path().toStdString()) / name;
        fs::create_directories(out);
        const Json reply = real().call(QStringLiteral("plexa.export"),
                                       JsonArgs::of("outputRoot", out.string(), "packageName", "Gig"));
        EXPECT_TRUE(reply.contains("outputPath")) << quorvex::dump_json(reply);
    return {reply, out / "Gig"};
    }

    // Adding to FULL, the window telling the session so as it does when adding is chosen.
    void chooseFull() {
        auto* sets = page->findChild<QComboBox*>("AddSetCombo");
        sets->setCurrentIndex(sets->findText("FULL"));
        await(page->chooseAddAsync());
        ASSERT_EQ(page->currentMode().setName, "FULL");
        real().session->addingTo = QStringLiteral("FULL");
    }
    // The start page's choice of where the Set List sounds go, once the engine has taken it.
    bool intoChosen(const QString& number) const {
        return QTest::qWaitFor([&] { return page->currentMode().intoSetList == number; }, 20000);
    }
    // The user's first Set List with sounds chosen for them on the start page.
    bool chooseFirstOwnList() const {
        auto* lists = page->findChild<QComboBox*>("IntoListCombo");
        if (!lists || !QTest::qWaitFor([&] { return lists->count() > 0; }, 20000)) return false;
        flow_test_support::pickItem(*lists, 0);
        return intoChosen("000");
    }

    QWidget window;
    StartView* page = new StartView;
    QTemporaryDir outputs;
};

// The library's own sample files, by their place in its folder, with their bytes.
std::map<fs::path, std::string> librarySamples(const fs::path& root) {
    std::map<fs::path, std::string> files;
    for (auto& [path, bytes] : my_samples_library::filesUnder(root)) {
        std::string suffix = path.extension().string();
        for (char& c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (suffix == ".KSC" || suffix == ".KMP" || suffix == ".KSF") files.emplace(path, std::move(bytes));
    }
    return files;
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The Set Lists a package's .PCG holds, read back whole as the keyboard reads it: by number, the
// list's name and its slots' names up to the last named one.
struct WrittenList {
    std::string name;
    std::vector<std::string> sounds;
    bool operator==(const WrittenList&) const = default;
};
std::map<std::int64_t, WrittenList> writtenLists(const fs::path& pcg) {
    const std::string bytes = readWhole(pcg);
    const quorvex::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(quorvex::testkit::check_pcg(view).problems, std::vector<std::string>{});
    std::map<std::int64_t, WrittenList> lists;
    for (const quorvex::PcgSetListMap& list : quorvex::parse_pcg_inventory(pcg.string()).set_list_bank_maps) {
        WrittenList written{list.name, {}};
        for (const quorvex::PcgSetListSlot& slot : list.slots) written.sounds.push_back(slot.name);
        while (!written.sounds.empty() && written.sounds.back().empty()) written.sounds.pop_back();
        if (!written.sounds.empty() || (!written.name.empty() && written.name.rfind("Set List", 0) != 0))
            lists.emplace(list.index, std::move(written));
    }
    return lists;
}

// A .PCG's Set Lists as stored, byte for byte: each list's SDB1 and SBK1 name fields, and each
// SBK1 slot record.
struct StoredLists {
    std::map<std::int64_t, std::pair<std::string, std::string>> names;  // (SDB1, SBK1) fields
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> records;
};
StoredLists storedLists(const fs::path& pcg) {
    const std::string bytes = readWhole(pcg);
    StoredLists stored;
    const quorvex::PcgInventory inventory = quorvex::parse_pcg_inventory(pcg.string());
    for (const quorvex::PcgSetListMap& list : inventory.set_list_maps)
        stored.names[list.index].first = bytes.substr(static_cast<std::size_t>(list.name_offset), 24);
    for (const quorvex::PcgSetListMap& list : inventory.set_list_bank_maps) {
        stored.names[list.index].second = bytes.substr(static_cast<std::size_t>(list.name_offset), 24);
        for (std::size_t slot = 0; slot < list.slots.size(); ++slot)
            stored.records[{list.index, static_cast<std::int64_t>(slot)}] = bytes.substr(
                static_cast<std::size_t>(list.slots[slot].offset), static_cast<std::size_t>(list.slot_record_size));
    }
    return stored;
}

// A slot record with the place of its sound left out (bank bits 0-4 of byte 25, the number in
// byte 26): every setting of the slot, and its name and comment.
std::string slotSettings(std::string record) {
    if (record.size() > 26) {
        record[25] = static_cast<char>(static_cast<unsigned char>(record[25]) & 0xE0);
        record[26] = 0;
    }
    return record;
}

// The package read as the keyboard loads it over the user's set: laid over SPRING.PCG (or the
// `own` set's), with the samples SPRING and the installed LIVE load.
void expectReadsOverTheUsersSet(const fs::path& package, const AddingEngine& engine,
                                const quorvex::testkit::SetFolder* own = nullptr) {
    const quorvex::testkit::SetFolder& mine = own ? *own : engine.springFolder;
    std::vector<std::string> findings;
    for (const quorvex::export_verification::PcgIntegrityIssue& issue :
         quorvex::export_verification::validate_exported_pcg(::quorvex::testkit::open_recorded_folder(package), "Gig.PCG", std::nullopt, std::nullopt, mine.pcg)
             .issues)
        findings.push_back(issue.level + ": " + issue.message);
    EXPECT_EQ(findings, std::vector<std::string>{});
    EXPECT_EQ(quorvex::testkit::read_package(package, "Gig", PcgModel::Duderu, {mine.root, engine.liveFolder.root})
                  .problems,
              std::vector<std::string>{});
}

// The placing flow of the main window over the real engine, the Set Lists page beside it and the
// build mode the start page shows.
struct PlacingRig {
    flow_test_support::StandInHost host;
    ImportedSetsFlow sets{host};
    ImportFlow import{host, sets};
    SoundBrowsePage programs{SoundBrowsePage::Kind::Programs, host};
    SoundBrowsePage combis{SoundBrowsePage::Kind::Combinations, host};
    builder_test_support::BuilderRig& builder;
    StartView& start;
    PlacingFlow flow{host, programs, combis, import, window()};

    PlacingRig(engine::EngineSession* session, builder_test_support::BuilderRig& builder, StartView& start)
        : builder(builder), start(start) {
        host.sessionPointer = session;
    }
    PlacingFlow::Window window() {
        PlacingFlow::Window w;
        w.builder = [this]() -> BuilderPage* { return builder.page; };
        w.buildMode = [this] { return start.currentMode(); };
        w.initializeBuilderOnce = [this] { return builder.page->reloadAsync(); };
        return w;
    }
    // LIVE's Program of that slot added with "Also add it to …" ticked; the tick's words.
    QString addWithTick(const QString& live, const QString& name, int slot) {
        flow_test_support::ScriptedFlowDialogsScope scope;
        QString tick;
        scope.dialogs->answers.push_back([&tick](QDialog& dialog) {
            auto* box = dialog.findChild<QCheckBox*>("SetAddingAlsoAdd");
            if (!box) return dialog.reject();
            tick = box->text();
            box->setChecked(true);
            flow_test_support::pressButton("Add")(dialog);
        });
        const std::string pcg = builder_test_support::builderLivePcg(PcgModel::Duderu);
        const int bank = builder_test_support::builderProgramBankOf(quorvex::Bytes(pcg.begin(), pcg.end()));
        await(flow.placeObjectsAsync("Program", {{live, name, bank, slot}}));
        return tick;
    }
};

// The Checks page after an accepted export and after a refused one, Carried and Linked: it names
// the last package written and the library bank the added sound needs, never "Not exported yet".
TEST_F(AddingExport, TheChecksPageTellsTheLastPackageWrittenAndTheBankItNeeds) {
    place(0, 0, offeredLists().value(0));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* checks = new ValidationView;
    column->addWidget(checks);
    window.show();
    checks->setSession(real().session.get());
    const auto said = [&](const QString& check) {
        await(checks->runAsync());
        QStringList messages;
        for (const ValidationRow& row : checks->rows())
            if (row.check == check) messages.append(row.message);
        return messages;
    };
    const struct {
        const char* radio;
        const char* samples;
    } cases[] = {{"CarriedRadio", "carry"}, {"LinkedRadio", "link"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radio);
        page->findChild<QRadioButton*>(c.radio)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->currentMode().samples == c.samples; }, 10000));
        const auto [reply, package] = exportNow(c.samples);
        ASSERT_TRUE(fs::is_directory(package)) << quorvex::dump_json(reply);
        const QStringList last{"The last package written is Gig, in " + QString::fromStdString(package.parent_path().string()) +
                               ". The checks below read it as the keyboard will."};
        EXPECT_EQ(said("Export"), last);
        const QString bank = c.samples == std::string("carry")
                                 ? "Your set needs the User Sample Banks of 'LIVE': the package carries each in its "
                                   "set's folder, and its load guide says how to load them."
                                 : "Your set needs the User Sample Banks of 'LIVE' installed from their sets' own "
                                   "folders, as the load guide says.";
        EXPECT_EQ(said("User Sample Banks"), QStringList{bank});
        // Refused: the user's own set's folder is never written into.
        expectRefusedInsideSpring(real());
        EXPECT_EQ(said("Export"), last);
        EXPECT_EQ(said("User Sample Banks"), QStringList{bank});
    }
}

// Sounds of LIVE and of My Samples added to SPRING, Carried and Linked: the Checks page names the
// last package written after an accepted export and after a refused one, says so when its stick is
// out rather than "Not exported yet", and names the User Sample Bank of every library the added
// sounds play, My Samples' too.
TEST(AddingChecksPage, TellsTheLastPackageWrittenAndEveryBankTheAddedSoundsNeed) {
    // Linked, My Samples' sounds must play from its own bank (the other sets load its numbers
    // too), which the package itself says; with the package out of reach, the sounds say it.
    const struct {
        const char* samples;
        const char* banks;
        const char* outOfReach;
    } cases[] = {
        {"carry", "Your set needs the User Sample Banks of 'LIVE' and 'My Samples - Duderu': the package carries each in "
                  "its set's folder, and its load guide says how to load them.", nullptr},
        {"link", "Your set needs the User Sample Banks of 'LIVE' and 'My Samples - Duderu' installed: some of the added "
                 "sounds play from them, as the load guide says.",
         "Your set needs the User Sample Banks of 'LIVE' and 'My Samples - Duderu' installed from their sets' own "
         "folders, as the load guide says."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        AddingEngine engine;
        const my_samples_library::Library library = my_samples_library::makeLibrary(engine, PcgModel::Duderu);
        engine.call(QStringLiteral("plexa.set_build_mode"), JsonArgs::of("mode", "add", "packageId", engine.spring,
                                                                           "intoSetList", "000", "samples", c.samples));
        engine.call(QStringLiteral("plexa.place"), JsonArgs::of("packageId", engine.live, "setListIndex", 0, "slotIndex", 0,
                                                                "targetSetList", "000", "targetSlot", 2));
        // A Set List slot dragged in fills a bank slot too: its Undo names both.
        EXPECT_EQ(engine.call(QStringLiteral("plexa.project_file"))["nextUndo"],
                  "Added 'Warm Pad' to INT-A 002 and Set List 000, slot 002");
        const Json first = engine.call(QStringLiteral("donor.programs"), JsonArgs::of("packageId", library.packageId))["items"][0];
        engine.call(QStringLiteral("plexa.place_object"),
                    JsonArgs::of("packageId", library.packageId, "objectType", "Program", "deviceBankId",
                                 first["deviceBankId"], "slot", first["slot"], "targetSetList", "000", "targetSlot", 3));
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* checks = new ValidationView;
        column->addWidget(checks);
        window.show();
        checks->setSession(engine.session.get());
        // The rows of that check, the package's own included; no row of them is a warning.
        const auto said = [&](const QString& check) {
            await(checks->runAsync());
            QStringList messages;
            for (const ValidationRow& row : checks->rows())
                if (row.check == check || row.check == "Package: " + check) {
                    messages.append(row.message);
                    EXPECT_EQ(row.level, "info") << row.message.toStdString();
                }
            return messages;
        };
        EXPECT_EQ(said("Export"), QStringList{"Not exported yet. Export your set SPRING when it is ready."});

        const fs::path out = engine.setsFolder("out");
        const Json exported = engine.call(QStringLiteral("plexa.export"),
                                          JsonArgs::of("outputRoot", out.string(), "packageName", "Gig"));
        ASSERT_TRUE(fs::is_directory(out / "Gig")) << quorvex::dump_json(exported);
        const QString where = QString::fromStdString(out.string());
        const QStringList last{"The last package written is Gig, in " + where + ". The checks below read it as the keyboard will."};
        const QStringList banks{QString::fromLatin1(c.banks)};
        EXPECT_EQ(said("Export"), last);
        EXPECT_EQ(said("User Sample Banks"), banks);
        // Its warnings and notes are the export's, counted alike.
        const QString result = ExportWords::exportResultText(exported).body;
        const QString summary = checks->findChild<shell::InfoBar*>(QStringLiteral("ValidationSummary"))->message();
        // When they differ, each side's own sentences are told, the page's rows and the export's list.
        std::string rowsSaid;
        for (const ValidationRow& row : checks->rows())
            if (row.level != "pass") rowsSaid += "\n  page " + row.level.toStdString() + " [" + row.check.toStdString() + "] " +
                                                 row.message.toStdString();
        for (const char* key : {"warnings", "routineNotes"})
            for (const Json& item : exported.value(key, Json::array()))
                rowsSaid += std::string("\n  export ") + key + ": " +
                            (item.is_string() ? item.get<std::string>() : quorvex::dump_json_compact(item));
        for (const auto& [page, told] : {std::pair{"warning", "warning"}, {"note", "note"}})
            EXPECT_EQ(flow_test_support::countSaid(summary, page), flow_test_support::countSaid(result, told))
                << summary.toStdString() << "\n" << result.toStdString() << rowsSaid;
        // Refused (a folder inside the user's own set): the last package is still the one told.
        expectRefusedInsideSpring(engine);
        EXPECT_EQ(said("Export"), last);
        EXPECT_EQ(said("User Sample Banks"), banks);
        // Its stick taken out, then an export refused onto another: said so, and what it needs.
        fs::rename(out / "Gig", out / "Away");
        expectRefusedInsideSpring(engine);
        EXPECT_EQ(said("Export"), QStringList{"The last package written, Gig in " + where +
                                              ", is not there now: its drive may be out, or the folder was moved. Put "
                                              "it back to have it checked, or export your set SPRING again."});
        EXPECT_EQ(said("User Sample Banks"), QStringList{QString::fromLatin1(c.outOfReach ? c.outOfReach : c.banks)});
        // Put back, it is read again.
        fs::rename(out / "Away", out / "Gig");
        EXPECT_EQ(said("Export"), last);
    }
}

TEST_F(AddingExport, TheSamplesChoiceBuildsTheVeryNextExport) {
    place(0, 0, offeredLists().value(0));
    struct Case {
        const char* radio;
        const char* samples;
        bool carried;
    };
    const Case cases[] = {{"CarriedRadio", "carry", true}, {"LinkedRadio", "link", false}, {"CarriedRadio", "carry", true}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        page->findChild<QRadioButton*>(c.radio)->click();
        // No waiting for the page: the export is asked for at once, as a click on Export would.
        const auto [reply, package] = exportNow("run" + std::to_string(++run));
        EXPECT_EQ(reply["buildMode"], "add");
        EXPECT_NE(reply["validationStatus"], "Failed") << quorvex::dump_json(reply);
        ASSERT_TRUE(fs::is_directory(package)) << quorvex::dump_json(reply);
        if (c.carried) {
            ASSERT_TRUE(fs::is_directory(package / "LIVE")) << "the library's files did not travel";
            EXPECT_EQ(my_samples_library::filesUnder(package / "LIVE"), librarySamples(real().liveFolder.root));
        } else {
            EXPECT_FALSE(fs::exists(package / "LIVE"));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->currentMode().samples == c.samples; }, 10000));
        EXPECT_EQ(page->findChild<QRadioButton*>(c.radio)->isChecked(), true);
    }
}

TEST_F(AddingExport, TheSetListNamedEverywhereIsTheOneTheExportWrites) {
    // Set List 000 plays the user's sounds and 001 carries the user's name: neither is offered.
    const QStringList offered = offeredLists();
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_FALSE(offered.contains("000")) << offered.join(",").toStdString();
    EXPECT_FALSE(offered.contains("001")) << offered.join(",").toStdString();
    const QString target = offered.front();
    EXPECT_EQ(target, "002");

    builder_test_support::BuilderRig builder(real().session.get());
    ASSERT_TRUE(builder.settle());
    EXPECT_EQ(builder.page->targetSetList(), target);
    QStringList shown;
    auto* lists = builder.find<QComboBox>("TargetListCombo");
    ASSERT_TRUE(lists);
    for (int i = 0; i < lists->count(); ++i) shown.append(lists->itemText(i));
    EXPECT_EQ(shown, offered);
    EXPECT_EQ(PlacingFlow::alsoAddTick(1, builder.page->targetSetList(), builder.page->intoMySetList(),
                                       builder.page->myListName()),
              "Also add it to Set List " + target);

    place(0, 0, target);  // Warm Pad, its User Sample Bank's
    place(2, 1, target);  // Rom Keys, ROM samples
    // Named by the user, the new list is told by its number and name, on the start page as in the
    // result and the read-me.
    real().call(QStringLiteral("plexa.rename"), JsonArgs::of("targetSetList", target.toStdString(), "name", "Spring Adds"));
    await(page->refreshAsync());
    EXPECT_EQ(page->findChild<QLabel*>("IntoListHint")->text(),
              "The Set List sounds go into Set List 002 \"Spring Adds\", a new list in your set.");
    const auto [reply, package] = exportNow("lists");
    ASSERT_NE(reply["validationStatus"], "Failed") << quorvex::dump_json(reply);

    const fs::path pcg = package / "Gig.PCG";
    const std::string bytes = readWhole(pcg);
    const quorvex::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(quorvex::testkit::check_pcg(view).problems, std::vector<std::string>{});
    const quorvex::PcgInventory inventory = quorvex::parse_pcg_inventory(pcg.string());
    auto listOf = [&](std::int64_t index) -> const quorvex::PcgSetListMap* {
        for (const quorvex::PcgSetListMap& list : inventory.set_list_bank_maps)
            if (list.index == index) return &list;
        return nullptr;
    };
    // Every line of placedAt is what the file holds: the slot names the sound and plays the bank
    // place given, which holds that sound.
    const QRegularExpression line(QStringLiteral("^Set List (\\d{3}) slot (\\d{3}): (.+) -> Program (.+) (\\d{3})$"));
    const std::vector<std::string> expected = {"Warm Pad", "Rom Keys"};
    ASSERT_EQ(reply["placedAt"].size(), expected.size()) << quorvex::dump_json(reply["placedAt"]);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QString text = QString::fromStdString(reply["placedAt"][i].get<std::string>());
        SCOPED_TRACE(text.toStdString());
        const QRegularExpressionMatch match = line.match(text);
        ASSERT_TRUE(match.hasMatch());
        EXPECT_EQ(match.captured(1), target);
        EXPECT_EQ(match.captured(2).toInt(), static_cast<int>(i));
        EXPECT_EQ(match.captured(3).toStdString(), expected[i]);
        EXPECT_EQ(QString::fromStdString(reply["setListSlots"][i].get<std::string>()),
                  QStringLiteral("Set List %1 slot %2: ").arg(target, QString::number(i).rightJustified(3, '0')) +
                      QString::fromStdString(expected[i]));
        const quorvex::PcgBankMap* bank = nullptr;
        for (const quorvex::PcgBankMap& candidate : inventory.bank_maps)
            if (candidate.object_type == "Program" &&
                quorvex::keyboard_bank_name(candidate, "duderu") == match.captured(4).toStdString())
                bank = &candidate;
        ASSERT_TRUE(bank) << "no bank " << match.captured(4).toStdString();
        const auto number = static_cast<std::size_t>(match.captured(5).toInt());
        ASSERT_LT(number, bank->slots.size());
        EXPECT_EQ(bank->slots[number].name, expected[i]);
        const quorvex::PcgSetListMap* written = listOf(match.captured(1).toInt());
        ASSERT_TRUE(written);
        ASSERT_GT(written->slots.size(), i);
        EXPECT_EQ(written->slots[i].name, expected[i]);
        EXPECT_EQ(written->slots[i].ref_type, 1);
        EXPECT_EQ(written->slots[i].ref_bank_index, bank->device_bank_id);
        EXPECT_EQ(written->slots[i].ref_patch_number, static_cast<std::int64_t>(number));
    }
    // The user's own lists stay as saved.
    const quorvex::PcgSetListMap* mine = listOf(0);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->name, "Live");
    EXPECT_EQ(mine->slots[0].name, "Keys");
    EXPECT_EQ(mine->slots[1].name, "Pad");
    EXPECT_EQ(mine->slots[2].name, "");
    ASSERT_TRUE(listOf(1));
    EXPECT_EQ(listOf(1)->name, "Spare");
    EXPECT_EQ(listOf(1)->slots[0].name, "");

    const ExportWords::ResultText result = ExportWords::exportResultText(reply);
    EXPECT_TRUE(result.body.contains("Where the new sounds are:\n• Set List " + target + " slot 000: Warm Pad -> Program "))
        << result.body.toStdString();
    EXPECT_FALSE(result.body.contains("Set List 000 slot")) << result.body.toStdString();
    EXPECT_FALSE(result.body.contains("Set List 001 slot")) << result.body.toStdString();
    const QString told = QStringLiteral("Your Set List that was empty received new sounds: Set List 002 \"Spring Adds\" (2 sounds).");
    EXPECT_TRUE(result.body.contains(told + "\n\nIn your Set List:")) << result.body.toStdString();
    QString readMe = QString::fromStdString(readWhole(package / "README_LOAD_INSTRUCTIONS.txt")).simplified();
    EXPECT_TRUE(readMe.contains(told)) << readMe.toStdString();

    // A Set List made now takes the next number the export writes as it is.
    EXPECT_EQ(real().call(QStringLiteral("plexa.add_setlist"), JsonArgs::of("name", "Encore"))["index"], 3);
    EXPECT_EQ(offeredLists(), (QStringList{"002", "003"}));
}

TEST_F(AddingExport, SoundsPlacedIntoYourOwnListStayThereThroughEverySwitch) {
    builder_test_support::BuilderRig builder(real().session.get());
    ASSERT_TRUE(builder.settle());
    builder.page->setAddingTo(page->currentMode().setName);
    // The page's guide speaks of the user's own set, not of a new one.
    EXPECT_TRUE(builder.find<QLabel>("BuilderHint")->text().contains("onto your set SPRING (right)"))
        << builder.find<QLabel>("BuilderHint")->text().toStdString();
    PlacingRig placing(real().session.get(), builder, *page);
    auto* lists = page->findChild<QComboBox*>("IntoListCombo");
    auto* intoNew = page->findChild<QRadioButton*>("IntoNewListRadio");
    auto* intoMine = page->findChild<QRadioButton*>("IntoMyListRadio");
    ASSERT_TRUE(lists && intoNew && intoMine);
    auto into = [&](const QString& number) { return intoChosen(number); };

    // Into the user's "Live", while the Set Lists page shows a list of the new set's own.
    ASSERT_TRUE(chooseFirstOwnList());
    const QString made = QString::number(real().call(QStringLiteral("plexa.add_setlist"))["index"].get<int>())
                             .rightJustified(3, '0');
    await(builder.page->reloadAsync());
    auto* targetLists = builder.find<QComboBox>("TargetListCombo");
    // A slot of the user's own list chosen, then the new list shown: the slot editor keeps
    // nothing of the list left, and nothing there can be renamed.
    targetLists->setCurrentIndex(targetLists->findText("000"));
    ASSERT_TRUE(builder.settle());
    builder.pressTile(true, 0);
    EXPECT_TRUE(builder.find<QLabel>("TargetSlotTitle")->text().contains("000"))
        << builder.find<QLabel>("TargetSlotTitle")->text().toStdString();
    targetLists->setCurrentIndex(targetLists->findText(made));
    ASSERT_TRUE(builder.settle());
    ASSERT_EQ(builder.page->targetSetList(), made);
    EXPECT_EQ(builder.find<QLabel>("TargetSlotTitle")->text(), "Select a slot");
    EXPECT_EQ(builder.find<QLabel>("TargetSlotDetail")->text(), "");
    EXPECT_FALSE(builder.find<QWidget>("RenameSlotButton")->isEnabled());
    EXPECT_EQ(placing.addWithTick(real().live, "Warm Pad", 0), "Also add it to your Set List 000 Live");

    // A new empty Set List for one sound, then back: the list chosen before is offered again.
    intoNew->click();
    ASSERT_TRUE(into(QString()));
    EXPECT_EQ(placing.addWithTick(real().live, "Rom Keys", 2), "Also add it to Set List " + made);
    auto* note = builder.find<QLabel>("MovedListsNote");
    await(builder.page->reloadAsync());
    // The user's own list keeps its number: there is nothing to say.
    EXPECT_TRUE(note->isHidden()) << note->text().toStdString();
    EXPECT_TRUE(lists->currentText().startsWith("000")) << lists->currentText().toStdString();
    intoMine->click();
    ASSERT_TRUE(into("000"));
    await(builder.page->reloadAsync());
    EXPECT_TRUE(note->isHidden()) << note->text().toStdString();
    EXPECT_EQ(placing.addWithTick(real().live, "Soft Pad", 1), "Also add it to your Set List 000 Live");

    // The export writes both into the user's own list, after the user's sounds; the other into
    // the new set's list.
    const auto [reply, package] = exportNow("own");
    ASSERT_NE(reply["validationStatus"], "Failed") << quorvex::dump_json(reply);
    const std::map<std::int64_t, WrittenList> written = writtenLists(package / "Gig.PCG");
    ASSERT_TRUE(written.contains(0)) << quorvex::dump_json(reply);
    EXPECT_EQ(written.at(0), (WrittenList{"Live", {"Keys", "Pad", "Warm Pad", "Soft Pad"}}));
    EXPECT_EQ(written.at(1), (WrittenList{"Spare", {}}));
    ASSERT_TRUE(written.contains(made.toInt()));
    EXPECT_EQ(written.at(made.toInt()).sounds, std::vector<std::string>{"Rom Keys"});
    EXPECT_EQ(written.size(), 3u);
}

TEST_F(AddingExport, AVisitToAddingAndBackLeavesEveryListWhereItWas) {
    // A project begun in a new set: its first list is 000.
    real().call(QStringLiteral("project.new"));
    await(page->refreshAsync());
    await(page->chooseNewAsync());
    ASSERT_FALSE(page->currentMode().adding);
    // The new set's 000 "Opening" with Warm Pad, 001 "Encore Night" with Rom Keys.
    real().call(QStringLiteral("plexa.rename"), JsonArgs::of("targetSetList", "000", "name", "Opening"));
    real().call(QStringLiteral("plexa.add_setlist"), JsonArgs::of("name", "Encore Night"));
    place(0, 0, "000");
    place(2, 0, "001");
    auto listed = [&] {
        std::vector<std::tuple<int, std::string, int, bool>> rows;  // number, name, placements, moved
        const Json reply = real().call(QStringLiteral("plexa.setlists"));
        for (const Json& list : reply["setLists"])
            rows.emplace_back(list["index"].get<int>(), list["name"].get<std::string>(),
                              list["placements"].get<int>(), list.contains("homeIndex"));
        return rows;
    };
    const auto before = listed();
    using Rows = std::vector<std::tuple<int, std::string, int, bool>>;
    ASSERT_EQ(before, (Rows{{0, "Opening", 1, false}, {1, "Encore Night", 1, false}}));

    // Adding to SPRING, whose own 000 and 001 hold the user's sounds and name: the two move, and
    // the Set Lists page says where each one is meanwhile; the export writes them there.
    builder_test_support::BuilderRig builder(real().session.get());
    auto* sets = page->findChild<QComboBox*>("AddSetCombo");
    sets->setCurrentIndex(sets->findText("SPRING"));
    await(page->chooseAddAsync());
    ASSERT_TRUE(page->currentMode().adding);
    builder.page->setAddingTo(page->currentMode().setName);
    await(builder.page->reloadAsync());
    ASSERT_TRUE(builder.settle());
    EXPECT_EQ(listed(), (Rows{{2, "Opening", 1, true}, {3, "Encore Night", 1, true}}));
    auto* note = builder.find<QLabel>("MovedListsNote");
    // Each moved list says so under itself, by its name; the user's own lists say nothing.
    auto* targetLists = builder.find<QComboBox>("TargetListCombo");
    const QMap<QString, QString> notes{
        {"002", "“Opening” is Set List 002 while you add to SPRING; in a new set it is Set List 000."},
        {"003", "“Encore Night” is Set List 003 while you add to SPRING; in a new set it is Set List 001."},
    };
    QStringList offered;
    for (int i = 0; i < targetLists->count(); ++i) offered.append(targetLists->itemText(i));
    ASSERT_TRUE(offered.contains("002") && offered.contains("003")) << offered.join(' ').toStdString();
    for (const QString& list : offered) {
        targetLists->setCurrentIndex(targetLists->findText(list));
        ASSERT_TRUE(builder.settle());
        ASSERT_EQ(builder.page->targetSetList(), list);
        const QString said = notes.value(list);
        EXPECT_EQ(note->isHidden(), said.isEmpty()) << list.toStdString();
        if (!said.isEmpty()) EXPECT_EQ(note->text(), said) << list.toStdString();
    }
    // After a restart of the page, the same on the list shown.
    targetLists->setCurrentIndex(targetLists->findText("003"));
    await(builder.page->reloadAsync());
    ASSERT_TRUE(builder.settle());
    EXPECT_EQ(note->text(), notes.value("003"));
    {
        const auto [reply, package] = exportNow("adding");
        ASSERT_NE(reply["validationStatus"], "Failed") << quorvex::dump_json(reply);
        const std::map<std::int64_t, WrittenList> written = writtenLists(package / "Gig.PCG");
        EXPECT_EQ(written.at(0), (WrittenList{"Live", {"Keys", "Pad"}}));
        EXPECT_EQ(written.at(2), (WrittenList{"Opening", {"Warm Pad"}}));
        EXPECT_EQ(written.at(3), (WrittenList{"Encore Night", {"Rom Keys"}}));
    }

    // Back to a new set: every list at its number with its name and sounds, and nothing to say.
    await(page->chooseNewAsync());
    builder.page->setAddingTo(QString());
    await(builder.page->reloadAsync());
    EXPECT_EQ(listed(), before);
    EXPECT_TRUE(note->isHidden()) << note->text().toStdString();
    const auto [reply, package] = exportNow("back");
    ASSERT_NE(reply["validationStatus"], "Failed") << quorvex::dump_json(reply);
    const std::map<std::int64_t, WrittenList> written = writtenLists(package / "Gig.PCG");
    EXPECT_EQ(written.at(0), (WrittenList{"Opening", {"Warm Pad"}}));
    EXPECT_EQ(written.at(1), (WrittenList{"Encore Night", {"Rom Keys"}}));
}

// While adding to SPRING, every text that names the set being built names SPRING: the source
// slot's menu, the "Copy →" tip, the guide line, the keyboard preview of another set's list, the
// sample import's note after CREATE, the Duplicates and unused window's intro, the export's folder
// question, the notices and dialogs that name the set, and the engine's own refusals and checks.
TEST_F(AddingExport, EveryTextNamesTheUsersSetItAddsTo) {
    const QString own = page->currentMode().setName;
    ASSERT_EQ(own, "SPRING");
    registerKeyboardPreview();
    real().session->addingTo = own;
    builder_test_support::BuilderRig builder(real().session.get());
    ASSERT_TRUE(builder.settle());
    builder.page->setAddingTo(own);
    auto* donors = builder.find<QComboBox>("DonorCombo");
    donors->setCurrentIndex(donors->findText("LIVE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return builder.page->sourceSlots().value(0) != nullptr; }, 10000));
    builder.pressTile(false, 0, Qt::NoModifier, Qt::RightButton);
    QMenu* menu = builder.page->lastSlotMenu();
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) entries.append(action->text());
    menu->close();

    // LIVE's list in the keyboard preview: read-only, and it says where to add it first.
    builder.click("SourcePreviewButton");
    touchview::KeyboardPreviewView* preview = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (preview = builder.window.findChild<touchview::KeyboardPreviewView*>()); },
                                20000));
    ASSERT_TRUE(builder.settle());
    preview->say(QString());
    const QString previewIdle = preview->statusText();
    preview->openCommentEditor();
    const QString previewComment = preview->statusText();
    QPointer<touchview::KeyboardPreviewView> watched(preview);
    preview->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watched; }, 20000));

    // The engine's words: the Checks before the first export, and a set whose sounds are placed.
    place(0, 0, offeredLists().value(0));
    QString notExported;
    const Json checks = real().call(QStringLiteral("validation.run"));
    for (const Json& finding : checks["findings"])
        if (finding.value("check", std::string()) == "Export")
            notExported = QString::fromStdString(finding.value("message", std::string()));
    QString removal;
    try {
        real().call(QStringLiteral("donor.remove"), JsonArgs::of("packageId", real().live));
        ADD_FAILURE() << "LIVE was removed with its sounds placed";
    } catch (const engine::EngineException& refusal) {
        removal = refusal.error().message;
    }

    audio::CreatedMultisample created;
    created.multisample.name = "Choir";
    created.multisample.samples.resize(1);
    created.program.name = "Choir";
    created.program.slot = 0;
    created.program.bankLabel = "USER-G";
    const QString cleanup = [&] {
        CleanupWindow window(CleanupReport(Json::object(), own));
        window.setAddingTo(own);
        return window.findChild<QLabel*>("CleanupIntro")->text();
    }();
    const struct {
        const char* where;
        QString text;
        QString said;
    } cases[] = {
        {"source menu", entries.value(1), "Copy to your set SPRING now"},
        {"Copy → tip", builder.find<QPushButton>("CopySelectedButton")->toolTip(),
         "Copy the selected slots into the next free slots of your set SPRING"},
        {"guide", builder.find<QLabel>("BuilderHint")->text(), ""},
        {"slot name tip", builder.find<QLineEdit>("TargetSlotNameBox")->toolTip(),
         "Name (this Program or Combination's name in your set SPRING)"},
        {"after CREATE", SampleIntakeWords::createdNote(created, own), ""},
        {"Duplicates and unused", cleanup,
         "What this set holds twice, and what nothing in it plays. Nothing is changed: your files stay as they are, "
         "and you choose what goes into your set SPRING."},
        {"preview of another set's list", previewIdle,
         "As this set's file holds it. To change it, add it to your set SPRING."},
        {"preview's comment editor", previewComment,
         "Edit comment: this is another set's file. Add the list to your set SPRING first."},
        {"export folder", ExportFlow::folderPickerTitle(true, own),
         "Where should your set SPRING with the added sounds be written?"},
        {"last Set List", CustomerNotices::onlySetList("004", "Encore", own),
         "Set List 004 “Encore” is the only Set List of your set SPRING, and a set keeps at least one. Rename it, or "
         "add another Set List before deleting this one."},
        {"files not found", CustomerNotices::missingFiles({"/s/a.wav"}, "\n", engine::BuildingWords::yourSet(own)),
         "1 file your sounds need could not be found, so it is not in your set SPRING:\n• a.wav\nSounds that use them "
         "may not play as they should. Import a complete copy of their set, then export again."},
        {"silent parts", SilentPartsWords::explanation(own),
         "You can let such parts play another Program instead: choose one Program that plays, and tick the parts. "
         "Only the parts you tick change, and only in your set SPRING: each keeps its own volume, key zone and "
         "transpose. Your original sets are never touched."},
        {"silent parts repointed", SilentPartsWords::repointed(2, "Grand", own),
         "2 parts will play 'Grand' in your set SPRING. Undo takes it back."},
        {"a part kept", CombinationPartsWords::kept(3, "Split", "Grand", own),
         "Timbre 3 of 'Split' plays 'Grand'. The export brings it into your set SPRING."},
        {"a set's own multisamples", MultisamplesView::userFrameTip(own),
         "Multisamples the set carries: they travel with your set SPRING"},
        {"Start a new set?", ProjectFilesFlow::clearedText(own),
         "What you add to your set SPRING is cleared: the sounds you placed and your Set Lists. The sets you "
         "imported stay under Sets."},
        {"Checks before the export", notExported, "Not exported yet. Export your set SPRING when it is ready."},
        {"removing a set with placed sounds", removal, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        if (!c.said.isEmpty()) EXPECT_EQ(c.text, c.said);
        EXPECT_TRUE(c.text.contains("your set SPRING")) << c.text.toStdString();
        EXPECT_FALSE(c.text.contains("new set")) << c.text.toStdString();
    }
    EXPECT_TRUE(SampleIntakeWords::createdNote(created, own)
                    .endsWith("Place it in your set SPRING like any Program. Slot 000 of My Samples only keeps it: in "
                              "your set SPRING it goes to a free slot, which the status line names as you add it."))
        << SampleIntakeWords::createdNote(created, own).toStdString();
    EXPECT_TRUE(removal.startsWith("1 sound(s) from 'LIVE' are placed in your set SPRING: ")) << removal.toStdString();
    // Back to a new set, the same texts name it.
    builder.page->setAddingTo(QString());
    real().session->addingTo.clear();
    EXPECT_EQ(builder.find<QPushButton>("CopySelectedButton")->toolTip(),
              "Copy the selected slots into the next free slots of your new set");
    EXPECT_EQ(ExportFlow::folderPickerTitle(false), "Where should your new set's folder be written?");
    EXPECT_EQ(ProjectFilesFlow::clearedText(),
              "Your new set is cleared: the sounds you placed and your Set Lists. The sets you imported stay under Sets.");
    EXPECT_EQ(SilentPartsWords::repointed(1, "Grand"), "1 part will play 'Grand' in your new set. Undo takes it back.");
}

// The chosen source slot's detail says what the Samples choice does with the sound's own
// samples, and changes with it: Linked leaves them in their set's folder, Carried brings them.
TEST_F(AddingExport, TheSourceSlotsDetailFollowsTheSamplesChoice) {
    builder_test_support::BuilderRig builder(real().session.get());
    ASSERT_TRUE(builder.settle());
    builder.page->setAddingTo("SPRING", "link");
    auto* donors = builder.find<QComboBox>("DonorCombo");
    donors->setCurrentIndex(donors->findText("LIVE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return builder.page->sourceSlots().value(0) != nullptr; }, 10000));
    // LIVE's first slot told as a sound that plays its own samples (this set's sounds play ROM and
    // a User Sample Bank): what the detail says of it is the page's.
    const SlotTilePtr tile = builder.page->sourceSlots().value(0);
    ASSERT_TRUE(tile && tile->comment.isEmpty());
    tile->sampleTransfer = "ships";
    builder.pressTile(false, 0);
    auto* detail = builder.find<QLabel>("SourceSlotComment");
    EXPECT_EQ(detail->text(), "Plays its set's own samples: with Linked chosen under Samples, the export leaves them in "
                              "its set's own folder, and the keyboard loads them from there.");
    builder.page->setAddingTo("SPRING", "carry");
    EXPECT_EQ(detail->text(),
              "Plays its set's own samples: the export carries them into your set SPRING, as Carried under Samples says.");
    builder.page->setAddingTo(QString());
    EXPECT_EQ(detail->text(), "Plays its set's own samples: the export carries them into your new set.");
}

TEST_F(AddingExport, LinkedSamplesNameEveryLibraryAndTheFolderToCopy) {
    place(0, 0, offeredLists().value(0));
    const auto [reply, package] = exportNow("linked");
    ASSERT_NE(reply["validationStatus"], "Failed") << quorvex::dump_json(reply);
    EXPECT_FALSE(fs::exists(package / "LIVE"));
    const std::string folder = real().liveFolder.root.string();

    // The result's first lines: the user's set it is loaded over, then the library and where it is.
    ASSERT_EQ(reply["needs"].size(), 2u) << quorvex::dump_json(reply["needs"]);
    const std::string over = reply["needs"][0].get<std::string>();
    EXPECT_EQ(over, "Load Gig.PCG over your own set SPRING as your keyboard holds it, with the samples of SPRING.KSC "
                    "loaded. Loaded alone or over another set, your Set Lists play banks the file leaves out and your "
                    "own sounds play samples it does not bring: they play other sounds, or nothing.");
    const std::string need = reply["needs"][1].get<std::string>();
    EXPECT_EQ(need, "'LIVE': the added sounds play its samples, and this package does not hold them. Copy its folder "
                    "to the keyboard's internal drive and load it as the load guide says. On this computer the folder "
                    "is " + folder + " (or choose Carried under Samples on the Start page, and the next export brings "
                    "its files).");
    const ExportWords::ResultText result = ExportWords::exportResultText(reply);
    EXPECT_TRUE(result.body.startsWith(QStringLiteral("What your set SPRING needs:\n• ") + QString::fromStdString(over) +
                                       QStringLiteral("\n• ") + QString::fromStdString(need) + "\n\n"))
        << result.body.toStdString();

    // The read-me: its copy step says where the folder is, and what it holds.
    const std::string readme = readWhole(package / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_NE(readme.find("   - LIVE:\n"
                          "      1. It is not in this package: first copy its whole folder, as it is, onto\n"
                          "         the USB drive. Its folder on this computer:\n"
                          "            " + folder + "\n"
                          "         It holds the library's samples and these files:\n"
                          "            LIVE.KSC, LIVE.PCG, LIVE_UserBank.KSC\n"
                          "         Then copy that folder to the keyboard's internal drive (DISK > Disk-Utility:\n"
                          "         select the folder on the USB drive, then page menu > Copy).\n"),
              std::string::npos)
        << readme;
    EXPECT_NE(readme.find("   If the library is installed already from its own folder, there is nothing to\n"
                          "   do. A copy installed from a package that carried it may number its samples\n"
                          "   otherwise: copy the library's own folder again, as step 1 says.\n"),
              std::string::npos)
        << readme;
    // How to load: the library's preparation in steps, the copy onto the USB drive first, naming
    // where the folder is and every file it holds.
    bool copied = false, installed = false;
    for (const Json& item : reply["loadingGuide"]["before"]) {
        const std::string text = item.get<std::string>();
        copied = copied || text == "Once, for LIVE: its folder is not in this package. First copy it onto the USB drive, "
                                   "whole and as it is: on this computer it is " + folder +
                                       ", and it holds the library's samples and LIVE.KSC, LIVE.PCG, LIVE_UserBank.KSC.";
        // Which copy: another package that carried it may have renumbered it.
        installed = installed || (text.starts_with("Then, for LIVE: GLOBAL > Basic Setup > KSC Auto-Load") &&
                                  text.ends_with(" A copy installed from a package that carried it may number its "
                                                 "samples otherwise: install its own folder again."));
    }
    const bool guided = copied && installed;
    EXPECT_TRUE(guided) << quorvex::dump_json(reply["loadingGuide"]);
}

// A sound put into the user's own list keeps every setting of the slot it came from, as the
// same sound in a new list does; the user's own slots and list names stay as saved, byte for byte.
TEST_F(AddingExport, AnOwnListSlotKeepsEverySettingOfItsSourceSlot) {
    real().call(QStringLiteral("plexa.set_build_mode"),
                JsonArgs::of("mode", "add", "packageId", real().spring, "samples", "link", "intoSetList", "000"));
    auto placeStage = [&](int from, int to, const QString& list) {
        real().call(QStringLiteral("plexa.place"), JsonArgs::of("packageId", real().stage, "setListIndex", 0, "slotIndex",
                                                                 from, "targetSetList", list, "targetSlot", to));
    };
    placeStage(0, 2, "000");
    placeStage(1, 3, "000");
    const QString made = QString::number(real().call(QStringLiteral("plexa.add_setlist"))["index"].get<int>())
                             .rightJustified(3, '0');
    placeStage(0, 0, made);
    placeStage(1, 1, made);
    const auto [reply, package] = exportNow("settings");
    ASSERT_NE(reply["validationStatus"], "Failed") << quorvex::dump_json(reply);
    EXPECT_EQ(writtenLists(package / "Gig.PCG").at(0), (WrittenList{"Live", {"Keys", "Pad", "Wurly Drive", "Vox Choir"}}));

    const StoredLists written = storedLists(package / "Gig.PCG");
    const StoredLists source = storedLists(real().stageFolder.pcg);
    const StoredLists saved = storedLists(real().springFolder.pcg);
    for (int slot : {0, 1}) {
        SCOPED_TRACE(slot);
        const std::string& own = written.records.at({0, slot + 2});
        EXPECT_EQ(slotSettings(own), slotSettings(source.records.at({0, slot})));
        EXPECT_EQ(own, written.records.at({made.toInt(), slot}));
        EXPECT_EQ(written.records.at({0, slot}), saved.records.at({0, slot}));
    }
    // Wurly Drive's transpose +5 (bits 5-7 of byte 25, bits 5-7 of byte 29) and volume 100 itself.
    EXPECT_EQ(static_cast<unsigned char>(written.records.at({0, 2})[28]), 100);
    for (const auto& [index, names] : saved.names)
        if (index != made.toInt()) EXPECT_EQ(written.names.at(index), names) << "Set List " << index;
    expectReadsOverTheUsersSet(package, real());

    // The result and the read-me say what the package was checked over.
    EXPECT_EQ(reply["validationStatus"], "Passed") << quorvex::dump_json(reply);
    EXPECT_TRUE(ExportWords::exportResultText(reply).body.contains("\nChecked over your set SPRING: Passed"))
        << ExportWords::exportResultText(reply).body.toStdString();
    const std::string readme = readWhole(package / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_NE(readme.find("\nCHECKED\n   Checked over your set SPRING: Passed. Gig.PCG was read laid over\n"
                          "   SPRING.PCG, as the keyboard loads it over your set.\n\nHOW TO LOAD\n"),
              std::string::npos)
        << readme;
}

// The new set's list made while adding keeps its number and name through a visit to a new set and
// back; the start page keeps the set, the Samples choice and the user's list chosen meanwhile, and
// says which list "A new empty Set List" is; the Set Lists page shows that list once it is chosen
// (not the user's own it showed before), and the export writes the sounds there.
TEST_F(AddingExport, TheListsStayThroughAModeChangeAndBack) {
    builder_test_support::BuilderRig builder(real().session.get());
    ASSERT_TRUE(builder.settle());
    // The window's way: each mode the start page reports is followed by the Set Lists page.
    QObject::connect(page, &StartPage::modeChanged, builder.page, [&builder](const BuildMode& mode) {
        shell::detach(QStringLiteral("Test.FollowMode"),
                      builder.page->followIntoSetListAsync(mode.intoMine() ? mode.intoSetList : QString(),
                                                           mode.intoSetListName, mode.adding ? mode.newSetList : QString()));
    });
    auto* sets = page->findChild<QComboBox*>("AddSetCombo");
    auto* hint = page->findChild<QLabel*>("IntoListHint");
    auto* intoNew = page->findChild<QRadioButton*>("IntoNewListRadio");
    auto* intoMine = page->findChild<QRadioButton*>("IntoMyListRadio");
    ASSERT_TRUE(sets && hint && intoNew && intoMine);
    const QString saidNew = "The Set List sounds go into Set List 002, a new list in your set.";
    EXPECT_EQ(page->currentMode().newSetList, "002");
    EXPECT_EQ(hint->text(), saidNew);
    place(0, 0, "002");  // Warm Pad
    using Rows = std::vector<std::tuple<int, std::string, int>>;  // number, name, placements
    auto listed = [&] {
        Rows rows;
        const Json reply = real().call(QStringLiteral("plexa.setlists"));
        for (const Json& list : reply["setLists"])
            rows.emplace_back(list["index"].get<int>(), list["name"].get<std::string>(), list["placements"].get<int>());
        return rows;
    };
    const Rows made{{2, "Set List 002", 1}};
    ASSERT_EQ(listed(), made);
    page->findChild<QRadioButton*>("CarriedRadio")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->currentMode().samples == "carry"; }, 20000));

    // A new set: the list is where it was, with its name; the start page still shows the way back.
    await(page->chooseNewAsync());
    ASSERT_FALSE(page->currentMode().adding);
    EXPECT_EQ(listed(), made);
    EXPECT_EQ(sets->currentText(), "SPRING");
    EXPECT_TRUE(page->findChild<QRadioButton*>("CarriedRadio")->isChecked());
    await(builder.page->reloadAsync());
    ASSERT_TRUE(builder.settle());
    EXPECT_EQ(builder.page->targetSetList(), "002");

    // Back with one click: the same list, the same choices.
    await(page->chooseAddAsync());
    ASSERT_TRUE(page->currentMode().adding);
    EXPECT_EQ(page->currentMode().samples, "carry");
    EXPECT_EQ(listed(), made);
    EXPECT_EQ(page->currentMode().newSetList, "002");

    // The user's "Live" chosen, then a new set: the choice stays on the page and comes back.
    ASSERT_TRUE(chooseFirstOwnList());
    ASSERT_TRUE(QTest::qWaitFor([&] { return builder.page->targetSetList() == "000"; }, 20000));
    await(page->chooseNewAsync());
    ASSERT_FALSE(page->currentMode().adding);
    EXPECT_TRUE(intoMine->isChecked());
    EXPECT_EQ(hint->text(), "Click \"Add to this set\" to add to it again: the Set List sounds go into your Set List 000 "
                            "Live again.");
    await(page->chooseAddAsync());
    ASSERT_TRUE(intoChosen("000"));
    EXPECT_TRUE(intoMine->isChecked());

    // "A new empty Set List": the Set Lists page leaves the user's list for the new one, and the
    // start page and the status line say which it is.
    intoNew->click();
    ASSERT_TRUE(intoChosen(QString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return builder.page->targetSetList() == "002"; }, 20000));
    EXPECT_EQ(page->currentMode().newSetList, "002");
    EXPECT_EQ(hint->text(), saidNew);
    EXPECT_EQ(listed(), made);
    place(2, 1, builder.page->targetSetList());  // Rom Keys, where a drag on the page goes

    page->findChild<QRadioButton*>("LinkedRadio")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->currentMode().samples == "link"; }, 20000));
    const auto [reply, package] = exportNow("round");
    ASSERT_NE(reply["validationStatus"], "Failed") << quorvex::dump_json(reply);
    const std::map<std::int64_t, WrittenList> written = writtenLists(package / "Gig.PCG");
    EXPECT_EQ(written.at(0), (WrittenList{"Live", {"Keys", "Pad"}}));
    ASSERT_TRUE(written.contains(2)) << quorvex::dump_json(reply);
    EXPECT_EQ(written.at(2).sounds, (std::vector<std::string>{"Warm Pad", "Rom Keys"}));
    expectReadsOverTheUsersSet(package, real());
}

// Sounds placed into the user's own list stay there when the next ones go into a new empty Set
// List, through a visit to a new set and back, and through a restart; the new list's sounds
// start at its slot 000, and no name of the user's lists changes by a byte.
TEST_F(AddingExport, OwnListSoundsStayWhateverIsChosenNext) {
    auto* intoNew = page->findChild<QRadioButton*>("IntoNewListRadio");
    auto* intoMine = page->findChild<QRadioButton*>("IntoMyListRadio");
    ASSERT_TRUE(intoNew && intoMine);
    auto into = [&](const QString& number) { return intoChosen(number); };
    ASSERT_TRUE(chooseFirstOwnList());
    place(0, 2, "000");  // Warm Pad
    place(2, 3, "000");  // Rom Keys

    // A new empty Set List for the next sound: the own list's sounds stay where they are.
    intoNew->click();
    ASSERT_TRUE(into(QString()));
    const QString made = page->currentMode().newSetList;
    EXPECT_EQ(made, "002");
    place(1, 0, made);  // Soft Pad
    const Json listed = real().call(QStringLiteral("plexa.setlists"));
    for (const Json& row : listed["setLists"]) EXPECT_FALSE(row.contains("homeIndex")) << quorvex::dump_json(row);
    const StoredLists saved = storedLists(real().springFolder.pcg);
    auto expectWhereTheyWerePlaced = [&](const std::string& run) {
        SCOPED_TRACE(run);
        const auto [reply, package] = exportNow(run);
        ASSERT_NE(reply["validationStatus"], "Failed") << quorvex::dump_json(reply);
        const std::map<std::int64_t, WrittenList> written = writtenLists(package / "Gig.PCG");
        ASSERT_TRUE(written.contains(0)) << quorvex::dump_json(reply);
        EXPECT_EQ(written.at(0), (WrittenList{"Live", {"Keys", "Pad", "Warm Pad", "Rom Keys"}}));
        ASSERT_TRUE(written.contains(2)) << quorvex::dump_json(reply);
        EXPECT_EQ(written.at(2).sounds, std::vector<std::string>{"Soft Pad"});
        EXPECT_EQ(written.size(), 3u);
        const StoredLists stored = storedLists(package / "Gig.PCG");
        for (const auto& [index, names] : saved.names)
            if (index != 2) EXPECT_EQ(stored.names.at(index), names) << "Set List " << index;
        const std::string readme = readWhole(package / "README_LOAD_INSTRUCTIONS.txt");
        EXPECT_NE(readme.find("Set List 000 slot 002: Warm Pad"), std::string::npos) << readme;
        expectReadsOverTheUsersSet(package, real());
    };
    expectWhereTheyWerePlaced("new-list");
    // The keyboard preview shows the own list as the export writes it: the user's sounds too.
    const Json preview = real().call(QStringLiteral("plexa.keyboard_preview"), JsonArgs::of("targetSetList", "000"));
    EXPECT_EQ(preview["name"], "Live");
    std::vector<std::string> shown;
    for (std::size_t slot = 0; slot < 5; ++slot) shown.push_back(preview["slots"][slot]["name"].get<std::string>());
    EXPECT_EQ(shown, (std::vector<std::string>{"Keys", "Pad", "Warm Pad", "Rom Keys", ""}));

    // Back to the own list, then a new set and back: the choice comes back with the sounds.
    intoMine->click();
    ASSERT_TRUE(into("000"));
    await(page->chooseNewAsync());
    ASSERT_FALSE(page->currentMode().adding);
    // In a new set the list keeps the user's list's name and its sounds.
    bool named = false;
    const Json inNewSet = real().call(QStringLiteral("plexa.setlists"));
    for (const Json& row : inNewSet["setLists"])
        if (row["index"] == 0) named = row["name"] == "Live" && row["placements"] == 2;
    EXPECT_TRUE(named) << quorvex::dump_json(inNewSet);
    auto* sets = page->findChild<QComboBox*>("AddSetCombo");
    sets->setCurrentIndex(sets->findText("SPRING"));
    await(page->chooseAddAsync());
    ASSERT_TRUE(page->currentMode().adding);
    EXPECT_EQ(page->currentMode().intoSetList, "000");
    EXPECT_TRUE(intoMine->isChecked());
    expectWhereTheyWerePlaced("round-trip");

    // After a restart: the same choice and the same places.
    real().restart();
    page->setSession(real().session.get());
    await(page->refreshAsync());
    EXPECT_EQ(real().call(QStringLiteral("plexa.build_mode"))["intoSetList"], "000");
    expectWhereTheyWerePlaced("restart");
}

// A sound added into the banks only of the user's set is listed under "In banks only" at the
// place the adding question gave it, not as a place the export has yet to choose.
TEST_F(AddingExport, ASoundInTheBanksOnlyIsListedWhereTheQuestionSaidItGoes) {
    ASSERT_NO_FATAL_FAILURE(chooseFull());
    const auto addingToBack = qScopeGuard([&] { real().session->addingTo.clear(); });
    flow_test_support::ScriptedFlowDialogsScope scope;
    builder_test_support::BuilderRig builder(real().session.get());
    ASSERT_TRUE(builder.settle());
    builder.page->setAddingTo(QStringLiteral("FULL"), QStringLiteral("link"));
    PlacingRig rig(real().session.get(), builder, *page);

    const std::string stagePcg = addingStagePcg();
    const int bank = builder_test_support::builderProgramBankOf(quorvex::Bytes(stagePcg.begin(), stagePcg.end()));
    QString said;
    QString line;
    scope.dialogs->answers.push_back([&](QDialog& dialog) {
        if (auto* full = dialog.findChild<QLabel*>("SetAddingFullBanks")) said = full->text();
        flow_test_support::pressButton("Add")(dialog);
    });
    // The note that it went into a bank only, then the list it offers.
    scope.dialogs->answers.push_back(flow_test_support::pressButton("Show the list"));
    scope.dialogs->answers.push_back([&](QDialog& dialog) {
        if (auto* first = dialog.findChild<QCheckBox*>(QStringLiteral("BankOnlyTick0"))) line = first->text();
        flow_test_support::pressButton("Close")(dialog);
    });
    await(rig.flow.placeObjectsAsync("Program", {{real().stage, "Vox Choir", bank, 1}}));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^USER-A is full in FULL: Vox Choir goes to (\\S+ \\d{3})\\.$")).match(said);
    ASSERT_TRUE(match.hasMatch()) << said.toStdString();
    const QString place = match.captured(1);
    ASSERT_EQ(scope.dialogs->seen.size(), 3u);
    EXPECT_EQ(scope.dialogs->seen[2].title, "1 sound in a bank only");
    EXPECT_TRUE(line.startsWith("Vox Choir  ·  Program from STAGE ")) << line.toStdString();
    EXPECT_TRUE(line.endsWith("\n→  " + place)) << line.toStdString();
}

// A sound whose own bank is full in the user's set: the adding question says which bank is full
// and where the sound goes, before anything is added, and the status line after and the export's
// read-me name the same place.
TEST_F(AddingExport, TheQuestionSaysWhereASoundGoesWhenItsBankIsFull) {
    ASSERT_NO_FATAL_FAILURE(chooseFull());
    const auto addingToBack = qScopeGuard([&] { real().session->addingTo.clear(); });
    builder_test_support::BuilderRig builder(real().session.get());
    ASSERT_TRUE(builder.settle());
    PlacingRig rig(real().session.get(), builder, *page);

    const std::string stagePcg = addingStagePcg();
    const int bank = builder_test_support::builderProgramBankOf(quorvex::Bytes(stagePcg.begin(), stagePcg.end()));
    QString said;
    QString general;
    {
        flow_test_support::ScriptedFlowDialogsScope scope;
        scope.dialogs->answers.push_back([&](QDialog& dialog) {
            auto* full = dialog.findChild<QLabel*>("SetAddingFullBanks");
            if (!full) return dialog.reject();
            said = full->text();
            general = dialog.findChild<QLabel*>("SetAddingText")->text();
            dialog.findChild<QCheckBox*>("SetAddingAlsoAdd")->setChecked(true);
            dialog.adjustSize();
            // The lines stand whole: the label is as tall as its wrapped text.
            EXPECT_GE(full->height(), full->heightForWidth(full->width()));
            if (const QByteArray picture = qgetenv("PLEXA_FULL_BANK_PICTURE"); !picture.isEmpty())
                dialog.grab().save(QString::fromLocal8Bit(picture));
            flow_test_support::pressButton("Add")(dialog);
        });
        await(rig.flow.placeObjectsAsync("Program", {{real().stage, "Vox Choir", bank, 1}}));
    }
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^USER-A is full in FULL: Vox Choir goes to (\\S+ \\d{3})\\.$")).match(said);
    ASSERT_TRUE(match.hasMatch()) << said.toStdString();
    const QString place = match.captured(1);
    EXPECT_FALSE(place.startsWith("USER-A")) << place.toStdString();
    EXPECT_EQ(general, PlacingFlow::setAddingText("Program", 1, "FULL"));
    // The status line after adding names the same place and the full bank.
    EXPECT_TRUE(rig.host.statusText().endsWith(": it goes to " + place + " (USER-A was full).")) << rig.host.statusText().toStdString();

    const auto [reply, package] = exportNow("full-bank");
    ASSERT_NE(reply["validationStatus"], "Failed") << quorvex::dump_json(reply);
    const std::string readme = readWhole(package / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_NE(readme.find("Program Vox Choir: USER-A 001 -> " + place.toStdString() + " (USER-A was full)\n"),
              std::string::npos)
        << readme;
    // The export holds Vox Choir at that place.
    bool held = false;
    for (const quorvex::PcgBankMap& written : quorvex::parse_pcg_inventory((package / "Gig.PCG").string()).bank_maps)
        if (written.object_type == "Program" &&
            quorvex::keyboard_bank_name(written, "duderu") == place.section(' ', 0, 0).toStdString()) {
            const auto number = static_cast<std::size_t>(place.section(' ', 1, 1).toInt());
            held = number < written.slots.size() && written.slots[number].name == "Vox Choir";
        }
    EXPECT_TRUE(held) << place.toStdString();
    expectReadsOverTheUsersSet(package, real(), &real().fullFolder);
}
// Adding into a new list of the user's set (002), then a new set, with the Set Lists page never
// opened: a Program added to the new set's Set List goes into its list 000, not the list left
// behind, and the picker's tick says so.
TEST_F(AddingExport, ANewSetAfterAddingIntoANewListTakesItsOwnList) {
    BuilderView builder;  // the page as the window keeps it before it is first shown
    auto follow = [&] {
        const BuildMode mode = page->currentMode();
        await(builder.followIntoSetListAsync(mode.intoMine() ? mode.intoSetList : QString(), mode.intoSetListName,
                                             mode.adding ? mode.newSetList : QString()));
    };
    auto* intoNew = page->findChild<QRadioButton*>("IntoNewListRadio");
    ASSERT_TRUE(intoNew);
    intoNew->click();
    ASSERT_TRUE(intoChosen(QString()));
    ASSERT_EQ(page->currentMode().newSetList, "002");
    follow();
    ASSERT_EQ(builder.targetSetList(), "002");
    await(page->chooseNewAsync());
    ASSERT_FALSE(page->currentMode().adding);
    follow();

    flow_test_support::StandInHost host;
    host.sessionPointer = real().session.get();
    ImportedSetsFlow sets{host};
    ImportFlow import{host, sets};
    SoundBrowsePage programs{SoundBrowsePage::Kind::Programs, host};
    SoundBrowsePage combis{SoundBrowsePage::Kind::Combinations, host};
    PlacingFlow::Window window;
    window.builder = [&builder]() -> BuilderPage* { return &builder; };
    window.buildMode = [this] { return page->currentMode(); };
    PlacingFlow flow{host, programs, combis, import, window};
    flow_test_support::ScriptedFlowDialogsScope scope;
    QString tick;
    scope.dialogs->answers.push_back([&tick](QDialog& dialog) {
        if (auto* box = dialog.findChild<QCheckBox*>()) tick = box->text();
        flow_test_support::pickSlotAndPlace(0, true)(dialog);
    });
    const std::string pcg = builder_test_support::builderLivePcg(PcgModel::Duderu);
    const int bank = builder_test_support::builderProgramBankOf(quorvex::Bytes(pcg.begin(), pcg.end()));
    await(flow.placeObjectsAsync("Program", {{real().live, "Warm Pad", bank, 0}}));

    EXPECT_TRUE(tick.endsWith("Set List 000")) << tick.toStdString();
    EXPECT_TRUE(host.statusText().endsWith(" and Set List 000.")) << host.statusText().toStdString();
    const Json state =
        real().call(QStringLiteral("plexa.state"), JsonArgs::of("targetSetList", "000"));
    ASSERT_EQ(state["placements"].size(), 1u) << quorvex::dump_json(state);
    EXPECT_EQ(state["placements"][0]["name"], "Warm Pad") << quorvex::dump_json(state);
}

}  // namespace adding_export_test
}  // namespace plexa::views
