// The sample import window over the real engine: three recordings added through the window make
// a Multisample and its Program in My Samples, listed by the engine afterwards, and the working
// folder is gone.
#include "app/flow_test_support.hpp"
#include "app/SampleIntake/sample_intake_test_support.hpp"

#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Views/SampleIntake/sample_intake_folders.hpp"

#include <QLabel>
#include <QLineEdit>

namespace plexa::views {
namespace sample_intake_engine_test {

using namespace sample_intake_test;

// The user's own NAUTILUS set: one sound among Init Programs and a Set List, as My Samples starts from.
std::string intakeOwnSet() {
    namespace testkit = quorvex::testkit;
    testkit::PcgFixture pcg(testkit::PcgModel::Nautilus);
    auto& programs = pcg.program_bank(testkit::PcgIdentity::user(0)).count(8);
    programs.object(0, testkit::pcg_program_record(testkit::PcgModel::Nautilus, {.name = "Own Pad"}));
    for (std::size_t slot = 1; slot < 8; ++slot) programs.object(slot, testkit::pcg_init_program_record(testkit::PcgModel::Nautilus));
    pcg.sbk1(1).list_name(0, "Mine");
    pcg.sdb1(1).list_name(0, "Mine");
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

TEST(SampleIntakeCreate, TheRealEngineMakesAMultisampleInMySamples) {
    IntakeScope scope;
    IntakeRecordings files;
    flow_test_support::RealFlowEngine engine;
    const QString set = QString::fromStdString(quorvex::testkit::piano_set_folder(engine.setsFolder(), "OWN", intakeOwnSet()).root.string());
    const QString packageId = engine.importSet(set, "nautilus");
    SampleIntakeWindow window(engine.session->client(), engine::BrowseSource::donor("OWN", packageId));
    window.show();
    plexa::testing::await(window.loadAsync());
    ASSERT_TRUE(intakeIdle(window));
    plexa::testing::await(window.addFilesAsync({files.tone("Strings C3.wav", 130.81), files.tone("Strings C4.wav", 261.63),
                                                files.tone("Strings C5.wav", 523.25)}));
    ASSERT_TRUE(intakeIdle(window));
    window.findChild<QLineEdit*>("NameBox")->setText("Strings");
    std::vector<audio::CreatedMultisample> created;
    QObject::connect(&window, &SampleIntakeWindow::createdMultisample, [&](const audio::CreatedMultisample& c) { created.push_back(c); });
    window.findChild<ui::LampSwitch*>("CreateButton")->click();
    ASSERT_TRUE(intakeIdle(window));
    const QString status = window.findChild<QLabel*>("StatusText")->text();
    ASSERT_EQ(created.size(), 1u) << status.toStdString() << "\n" << scope.traces.join("\n").toStdString();
    EXPECT_EQ(status, "Created “Strings”: 3 samples and a Program that plays them.");
    EXPECT_EQ(created[0].multisample.samples.size(), 3u);
    EXPECT_EQ(created[0].program.name, "Strings");

    const engine::Json library = plexa::testing::await(engine.session->client().callAsync("samples.library", engine::Json::object()));
    ASSERT_TRUE(library["multisamples"].is_array());
    ASSERT_EQ(library["multisamples"].size(), 1u) << library.dump();
    EXPECT_EQ(library["multisamples"][0]["name"], "Strings");
    EXPECT_TRUE(QDir(SampleIntakeFolders::importsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // The recordings are only read.
    EXPECT_EQ(QDir(files.folder.path()).entryList(QDir::Files).size(), 3);
}

}  // namespace sample_intake_engine_test
}  // namespace plexa::views
