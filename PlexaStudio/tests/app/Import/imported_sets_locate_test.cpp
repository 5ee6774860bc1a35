// Connecting an imported set to the folder it was moved to, against the real engine: a moved
// copy is accepted and listed with its new path, a folder without the set is refused in the
// engine's words, an unknown id reads "the set"; a scripted stand-in engine for a failure after
// the engine accepted the folder.
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/Pages/sets_page.hpp"

#include "app/flow_test_support.hpp"
#include "engine/fake_engine.hpp"

#include <QListView>

#include <QSignalSpy>
#include <QTest>

namespace plexa::views {
namespace imported_sets_locate_test {

using engine::Json;
using engine::JsonArgs;
using flow_test_support::pressButton;
using flow_test_support::RealFlowEngine;
using flow_test_support::ScriptedFlowDialogsScope;
using flow_test_support::StandInHost;
using plexa::testing::await;
using quorvex::testkit::PcgModel;

struct LocateRig {
    StandInHost host;
    ImportedSetsFlow sets{host};
    ScriptedFlowDialogsScope scope;
    flow_test_support::ScriptedFlowDialogs& dialogs = *scope.dialogs;
    QSignalSpy pages{&sets, &ImportedSetsFlow::librariesChanged};

    explicit LocateRig(engine::EngineSession* session) { host.sessionPointer = session; }

    const engine::PackageRow* row(const QString& id) const {
        for (const engine::PackageRow& listed : sets.packages())
            if (listed.id == id) return &listed;
        return nullptr;
    }
};

class ImportedSetsLocate : public flow_test_support::SharedEngineSuite<ImportedSetsLocate> {};

TEST_F(ImportedSetsLocate, AMovedCopyIsConnectedAndAFolderWithoutTheSetIsRefused) {
    RealFlowEngine& engine = real();
    LocateRig rig(engine.session.get());
    const QString first = engine.setFolder("ROAMER", PcgModel::Nautilus, "before");
    const Json reply = await(engine.session->client().callAsync("donor.import", JsonArgs::of("path", first),
                                                                std::chrono::hours(1)));
    const QString id = QString::fromStdString(reply["packageId"].get<std::string>());
    await(rig.sets.refreshPackagesAsync());
    ASSERT_TRUE(rig.row(id));

    // The set moves: its folder is gone from the old place and a copy sits in a new one.
    const std::filesystem::path moved = engine.setsFolder("after") / "ROAMER";
    std::filesystem::rename(first.toStdString(), moved);
    const QString movedPath = QString::fromStdString(moved.string());
    const QString empty = QString::fromStdString(engine.setsFolder("empty").string());

    // Listed again, the row says its folder is gone and offers to locate it.
    SetsPage page(rig.sets);
    page.resize(1200, 700);
    page.show();
    await(rig.sets.refreshPackagesAsync());
    ASSERT_TRUE(rig.row(id));
    EXPECT_TRUE(rig.row(id)->folderMissing);
    int shown = -1;
    for (int r = 0; r < page.setsList()->model()->rowCount(); ++r)
        if (page.setsList()->model()->index(r, 0).data(Qt::UserRole).toString() == id) shown = r;
    ASSERT_GE(shown, 0);
    const QRect locate = page.buttonRect(shown, SetsPage::RowButton::Locate);
    ASSERT_FALSE(locate.isEmpty());

    // A folder without the set first (through the row's button), then the moved copy.
    rig.host.statuses.clear();
    rig.dialogs.picks = {empty, movedPath};
    rig.dialogs.answers = {pressButton("OK")};
    QTest::mouseClick(page.setsList()->viewport(), Qt::LeftButton, {}, locate.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.dialogs.seen.size() == 1 && rig.dialogs.answers.empty(); }, 10000));
    ASSERT_EQ(rig.dialogs.seen.size(), 1u);
    EXPECT_EQ(rig.dialogs.seen[0].title, "This folder cannot be used");
    EXPECT_TRUE(rig.dialogs.seen[0].text.startsWith("This folder does not hold the set '"))
        << rig.dialogs.seen[0].text.toStdString();
    EXPECT_EQ(rig.dialogs.seen[0].buttons, QStringList{"OK"});
    EXPECT_TRUE(rig.host.statuses.isEmpty());
    EXPECT_EQ(rig.pages.count(), 0);

    await(rig.sets.locateAsync(id));
    EXPECT_EQ(rig.dialogs.pickerTitles,
              QStringList({"Choose the folder 'ROAMER' is in now", "Choose the folder 'ROAMER' is in now"}));
    EXPECT_EQ(rig.host.statusText(), "'ROAMER' is connected to its folder again: " + movedPath);
    ASSERT_TRUE(rig.row(id));
    EXPECT_EQ(rig.row(id)->rootPath, movedPath);
    EXPECT_FALSE(rig.row(id)->folderMissing);
    EXPECT_EQ(rig.pages.count(), 1);
}

TEST_F(ImportedSetsLocate, AnUnknownSetReadsTheSetAndNoPickDoesNothing) {
    LocateRig rig(real().session.get());
    const QString somewhere = QString::fromStdString(real().setsFolder("somewhere").string());
    // Nothing picked, and places that are no folder on this computer, end the flow unasked.
    rig.dialogs.picks = {std::nullopt, QStringLiteral("smb://studio/Korg"), QStringLiteral("Korg/LIVE"), somewhere};
    rig.dialogs.answers = {pressButton("OK")};

    for (int quiet = 0; quiet < 3; ++quiet) await(rig.sets.locateAsync("no-such-set"));
    EXPECT_TRUE(rig.dialogs.seen.empty());
    await(rig.sets.locateAsync("no-such-set"));

    EXPECT_EQ(rig.dialogs.pickerTitles.value(0), "Choose the folder 'the set' is in now");
    ASSERT_EQ(rig.dialogs.seen.size(), 1u);
    EXPECT_EQ(rig.dialogs.seen[0].title, "This folder cannot be used");
    EXPECT_EQ(rig.dialogs.seen[0].text, "Unknown set.");
    EXPECT_TRUE(rig.host.statuses.isEmpty());
}

TEST_F(ImportedSetsLocate, AFailureAfterTheEngineAcceptedIsReportedInTheStatusLine) {
    // The engine takes the folder, then answers the listing without its "packages".
    engine::testing::FakeEngine fake(QStringLiteral("read\nsay {\"id\":{id},\"ok\":true,\"result\":{}}\nread\n"
                                                    "say {\"id\":{id},\"ok\":true,\"result\":{}}"));
    engine::EngineSession session(std::move(fake.client));
    LocateRig rig(&session);
    rig.dialogs.picks = {QStringLiteral("/sets/new place")};

    await(rig.sets.locateAsync("p1"));

    EXPECT_TRUE(rig.dialogs.seen.empty());
    EXPECT_TRUE(rig.host.statusText().startsWith("Locate the folder failed: ")) << rig.host.statusText().toStdString();
    EXPECT_GT(rig.host.statusText().size(), QStringLiteral("Locate the folder failed: ").size());
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["method"], "donor.relocate");
    EXPECT_EQ(requests[0]["params"], Json::parse(R"({"packageId":"p1","path":"/sets/new place"})"));
    EXPECT_EQ(requests[1]["method"], "donor.list");
    session.client().dispose();
}

}  // namespace imported_sets_locate_test
}  // namespace plexa::views
