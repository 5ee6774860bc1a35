// Removing imported sets against the real engine: the question that defaults to keeping the set,
// the second question when sounds of the set are placed in the new set (kept, then removed
// anyway with the placed slots cleared), an id the window no longer knows, and the commands that
// do nothing without an engine, without an id or while the busy overlay shows.
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/Pages/sets_page.hpp"

#include "app/flow_test_support.hpp"
#include "engine/fake_engine.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QToolTip>
#include <QSignalSpy>
#include <QTest>

namespace plexa::views {
namespace imported_sets_remove_test {

using engine::Json;
using engine::JsonArgs;
using flow_test_support::pressButton;
using flow_test_support::RealFlowEngine;
using flow_test_support::ScriptedFlowDialogsScope;
using flow_test_support::StandInHost;
using plexa::testing::await;
using quorvex::testkit::PcgModel;

// The tail of the first question, appended by the tests to the sentence that names the set. The
// comparison is exact, and fromUtf8 is what keeps the long dash in it a single character.
const QString kOnlyTheEntry = QString::fromUtf8(
    "\n\nOnly the library entry is removed — the files on disk are not touched. You can re-import the folder at any "
    "time.");

// Member order matters here: sets is built on host, dialogs refers into scope, and the three spies
// attach to sets, so each must come after what it uses. Destruction runs in reverse, which takes
// the spies away before the flow they watch.
struct RemoveRig {
    StandInHost host;
    ImportedSetsFlow sets{host};
    ScriptedFlowDialogsScope scope;
    flow_test_support::ScriptedFlowDialogs& dialogs = *scope.dialogs;
    QSignalSpy removed{&sets, &ImportedSetsFlow::setRemoved};
    QSignalSpy files{&sets, &ImportedSetsFlow::filesChanged};
    QSignalSpy pages{&sets, &ImportedSetsFlow::librariesChanged};

    // The session reaches the host only after sets has been built on it. A test can therefore swap
    // the pointer later, even for null, on the same rig.
    explicit RemoveRig(engine::EngineSession* session) { host.sessionPointer = session; }

    // Imports the set straight through the engine and lists the sets; answers its id.
    QString imported(RealFlowEngine& engine, const std::string& name) {
        // The name serves twice, as the set's own folder and as the parent it sits in: "PLAIN"
        // ends up at setsFolder("PLAIN") / "PLAIN". Sets with different names thus never share a
        // parent folder.
        const QString folder = engine.setFolder(name, PcgModel::Nautilus, QString::fromStdString(name));
        const Json reply = await(engine.session->client().callAsync("donor.import", JsonArgs::of("path", folder),
                                                                    std::chrono::hours(1)));
        // The import went to the engine's client and not through the flow, so packages() has no
        // row for the set until this listing is done.
        await(sets.refreshPackagesAsync());
        return QString::fromStdString(reply["packageId"].get<std::string>());
    }
    bool lists(const QString& id) const {
        const auto& rows = sets.packages();
        return std::any_of(rows.begin(), rows.end(), [&](const engine::PackageRow& row) { return row.id == id; });
    }
};

class ImportedSetsRemove : public flow_test_support::SharedEngineSuite<ImportedSetsRemove> {};

TEST_F(ImportedSetsRemove, ASetWithoutPlacedSoundsIsRemovedAfterOneQuestionThatDefaultsToCancel) {
    RealFlowEngine& engine = real();
    RemoveRig rig(engine.session.get());
    const QString id = rig.imported(engine, "PLAIN");
    // Loads the file list before anything is removed. Without it the empty list expected after the
    // removal would prove nothing.
    await(rig.sets.showFilesAsync(id));
    ASSERT_FALSE(rig.sets.files().empty());

    // Cancel first: nothing changes.
    rig.host.statuses.clear();
    // One answer for each of the two removeAsync calls below: the first takes Cancel, the second
    // takes Remove.
    rig.dialogs.answers = {pressButton("Cancel"), pressButton("Remove")};
    await(rig.sets.removeAsync(id));
    ASSERT_EQ(rig.dialogs.seen.size(), 1u);
    EXPECT_EQ(rig.dialogs.seen[0].title, "Remove set");
    EXPECT_EQ(rig.dialogs.seen[0].text, "Remove 'PLAIN' from the library?" + kOnlyTheEntry);
    EXPECT_EQ(rig.dialogs.seen[0].buttons, QStringList({"Cancel", "Remove"}));
    EXPECT_EQ(rig.dialogs.seen[0].defaultButton, "Cancel");
    EXPECT_TRUE(rig.host.statuses.isEmpty());
    EXPECT_EQ(rig.removed.count(), 0);

    await(rig.sets.removeAsync(id));
    // seen is not cleared between the calls, so 2 means one question for the cancelled attempt and
    // one for this one. With no sounds placed, no second question follows.
    ASSERT_EQ(rig.dialogs.seen.size(), 2u);
    EXPECT_EQ(rig.host.statusText(), "Removed 'PLAIN' from the library. Files on disk were not touched.");
    EXPECT_FALSE(rig.lists(id));
    ASSERT_EQ(rig.removed.count(), 1);
    // First emission, first argument: the signal carries the id of the removed set. The count is
    // asserted above because this indexing needs an emission to exist.
    EXPECT_EQ(rig.removed[0][0].toString(), id);
    EXPECT_TRUE(rig.sets.files().empty());
    // The spy has counted since the rig was built, so 1 also shows that neither the listing after
    // the import nor the cancelled attempt emitted librariesChanged.
    EXPECT_EQ(rig.pages.count(), 1);
    EXPECT_TRUE(std::filesystem::exists(engine.setsFolder("PLAIN") / "PLAIN" / "PLAIN.PCG"));
}

TEST_F(ImportedSetsRemove, PlacedSoundsAskAgainKeepItByDefaultAndRemoveAnywayClearsThem) {
    RealFlowEngine& engine = real();
    RemoveRig rig(engine.session.get());
    const QString id = rig.imported(engine, "PLACED");
    const auto programs = await(engine.session->listProgramsAsync(engine::BrowseSource::donor("PLACED", id)));
    ASSERT_FALSE(programs.rows.empty());
    Json objects = Json::array();
    // Places the set's first program in slot 5 with no pin: an empty bank and a null slot. One
    // object gives a placement count of 1, the number the final status line repeats as "1 placed
    // slot".
    objects.push_back(JsonArgs::of("deviceBankId", programs.rows[0].deviceBankId, "slot", programs.rows[0].slotIndex,
                                   "targetSlot", 5, "pinBank", "", "pinSlot", nullptr));
    await(engine.session->placeObjectsAsync(id, "Program", "000", false, objects));
    ASSERT_EQ(await(engine.session->placementCountAsync("000")), 1);

    // The engine names what its refusal is beside its words: the window asks again by that name.
    try {
        // Asks the engine directly with force off, so that the refusal itself can be examined
        // before the flow turns it into a question.
        await(engine.session->client().callAsync("donor.remove", JsonArgs::of("packageId", id, "force", false)));
        ADD_FAILURE() << "a set whose sounds are placed was removed without asking";
    } catch (const engine::EngineException& refusal) {
        // The reason is compared with a constant while the message is only searched for a phrase,
        // so the sentence around that phrase may change without breaking this test.
        EXPECT_EQ(refusal.error().reason, QLatin1String(engine::kSoundsPlacedReason));
        EXPECT_TRUE(refusal.error().message.contains("placed in your")) << refusal.error().message.toStdString();
    }
    // The refused call must leave the placement alone. The loop below starts from this count of 1
    // and expects it again after "Keep it".
    ASSERT_EQ(await(engine.session->placementCountAsync("000")), 1);

    struct Case {
        const char* answer;
        bool gone;
    };
    // The order is fixed: "Keep it" leaves the set and its placement for the next round, while
    // "Remove anyway" uses both up and so has to come last.
    for (const Case c : {Case{"Keep it", false}, Case{"Remove anyway", true}}) {
        SCOPED_TRACE(c.answer);
        // Cleared in each round, so the two questions expected below and the empty statuses after
        // "Keep it" belong to this round alone.
        rig.dialogs.seen.clear();
        rig.host.statuses.clear();
        // The first question gets Remove both times, since only that answer leads to the second
        // question, where the two cases part.
        rig.dialogs.answers = {pressButton("Remove"), pressButton(c.answer)};
        await(rig.sets.removeAsync(id));

        ASSERT_EQ(rig.dialogs.seen.size(), 2u);
        const auto& again = rig.dialogs.seen[1];
        EXPECT_EQ(again.title, "Sounds from this set are in your new set");
        EXPECT_TRUE(again.text.contains("placed in your")) << again.text.toStdString();
        EXPECT_TRUE(again.text.endsWith("\n\nRemove anyway? The placed slots will be cleared."));
        EXPECT_EQ(again.buttons, QStringList({"Keep it", "Remove anyway"}));
        EXPECT_EQ(again.defaultButton, "Keep it");
        EXPECT_EQ(rig.lists(id), !c.gone);
        EXPECT_EQ(await(engine.session->placementCountAsync("000")), c.gone ? 0 : 1);
        if (c.gone)
            EXPECT_EQ(rig.host.statusText(),
                      "Removed 'PLACED' from the library and cleared 1 placed slot. Files on disk were not touched.");
        else
            EXPECT_TRUE(rig.host.statuses.isEmpty());
    }
}

TEST_F(ImportedSetsRemove, AnUnknownSetIsCalledThisSetAndTheRefusalIsShown) {
    RemoveRig rig(real().session.get());
    rig.dialogs.answers = {pressButton("Remove"), pressButton("OK")};
    // The id is not in packages(), yet the question is still asked. Only the engine's refusal ends
    // the attempt, so two answers are queued.
    await(rig.sets.removeAsync("no-such-set"));

    ASSERT_EQ(rig.dialogs.seen.size(), 2u);
    EXPECT_EQ(rig.dialogs.seen[0].text, "Remove 'this set' from the library?" + kOnlyTheEntry);
    EXPECT_EQ(rig.dialogs.seen[1].title, "The set was not removed");
    EXPECT_EQ(rig.dialogs.seen[1].buttons, QStringList{"OK"});
    // The engine's wording is left open: it has to be present, and the status line has to repeat
    // it exactly.
    EXPECT_FALSE(rig.dialogs.seen[1].text.isEmpty());
    EXPECT_EQ(rig.host.statusText(), rig.dialogs.seen[1].text);
    EXPECT_EQ(rig.removed.count(), 0);
}

TEST_F(ImportedSetsRemove, TheSetsPageListsTheSetsAndItsFilesAndItsRowButtonRemoves) {
    RealFlowEngine& engine = real();
    RemoveRig rig(engine.session.get());
    // The page is built before the import, so its rows can come only from following the flow's
    // later listing.
    SetsPage page(rig.sets);
    page.resize(1200, 700);
    page.show();
    const QString id = rig.imported(engine, "ONPAGE");
    QAbstractItemModel* rows = page.setsList()->model();
    // Compared with packages() and not with a fixed number, so the check holds whatever other sets
    // the engine lists.
    ASSERT_EQ(rows->rowCount(), static_cast<int>(rig.sets.packages().size()));
    int row = -1;
    for (int r = 0; r < rows->rowCount(); ++r)
        if (rows->index(r, 0).data(Qt::UserRole).toString() == id) row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(rows->index(row, 0).data().toString(), "ONPAGE");
    EXPECT_TRUE(page.buttonRect(row, SetsPage::RowButton::Locate).isEmpty());  // its folder is where it was

    // Choosing the row lists its files.
    page.setsList()->setCurrentIndex(rows->index(row, 0));
    // Choosing a row starts a request that the test holds no task for, so it polls for up to 10
    // seconds while events are processed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.filesList()->model()->rowCount() > 0; }, 10000));
    EXPECT_EQ(page.filesList()->model()->rowCount(), static_cast<int>(rig.sets.files().size()));

    // The row's Remove asks first; removed, the row and the files are gone.
    rig.dialogs.answers = {pressButton("Remove")};
    // buttonRect answers in the viewport's coordinates, so its centre can be clicked as it is. The
    // queued answer must be in place before the click, as the question opens from it.
    QTest::mouseClick(page.setsList()->viewport(), Qt::LeftButton, {},
                      page.buttonRect(row, SetsPage::RowButton::Remove).center());
    // Waits for both signals, because the checks after it read the packages and the files as they
    // stand once the removal is complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.removed.count() == 1 && rig.pages.count() == 1; }, 10000));
    EXPECT_EQ(rig.dialogs.seen.at(0).title, "Remove set");
    EXPECT_EQ(rows->rowCount(), static_cast<int>(rig.sets.packages().size()));
    EXPECT_FALSE(rig.lists(id));
    EXPECT_EQ(page.filesList()->model()->rowCount(), 0);
}

TEST_F(ImportedSetsRemove, ASetImportedSinceIsChosenWithItsFilesAndTheCaptionSaysWhatIsFingerprinted) {
    RealFlowEngine& engine = real();
    RemoveRig rig(engine.session.get());
    SetsPage page(rig.sets);
    page.resize(1200, 700);
    page.show();
    // Finds a row by the id stored under Qt::UserRole; -1 means that the set is not listed.
    const auto rowOf = [&page](const QString& id) {
        QAbstractItemModel* rows = page.setsList()->model();
        for (int r = 0; r < rows->rowCount(); ++r)
            if (rows->index(r, 0).data(Qt::UserRole).toString() == id) return r;
        return -1;
    };
    // An empty string stands for no selection, which the last step of this test relies on.
    const auto chosenId = [&page]() -> QString {
        const QModelIndexList chosen = page.setsList()->selectionModel()->selectedRows();
        return chosen.isEmpty() ? QString() : chosen.first().data(Qt::UserRole).toString();
    };
    const auto shownFiles = [&page] {
        QStringList names;
        for (int r = 0; r < page.filesList()->model()->rowCount(); ++r)
            names << page.filesList()->model()->index(r, 0).data().toString();
        return names;
    };
    const QString first = rig.imported(engine, "FIRSTSET");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownFiles().contains("FIRSTSET.PCG"); }, 10000));
    // Nothing was clicked: the page chooses a newly listed set by itself.
    EXPECT_EQ(chosenId(), first);

    // A second import: the new set is chosen and its files replace the first set's.
    const QString second = rig.imported(engine, "SECONDSET");
    // The choice is already made when the listing returns and needs no wait. The files come from a
    // request of their own, hence the wait on the next line.
    EXPECT_EQ(chosenId(), second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownFiles().contains("SECONDSET.PCG"); }, 10000));
    EXPECT_FALSE(shownFiles().contains("FIRSTSET.PCG"));
    // A listing with no new set keeps the chosen one.
    await(rig.sets.refreshPackagesAsync());
    EXPECT_EQ(chosenId(), second);

    // What the caption says is what the files show: .PCG and .KSC rows carry a fingerprint, the
    // samples none (drawn as a dash).
    const QList<QLabel*> labels = page.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(),
                            [](QLabel* label) { return label->text() == QLatin1String(SetsPage::kCaption); }));
    bool sampleRow = false;
    for (const engine::FileRow& file : rig.sets.files()) {
        SCOPED_TRACE(file.filename.toStdString());
        const bool fingerprinted = file.fileType == "pcg" || file.fileType == "ksc";
        // Checks both directions at once: a pcg or ksc row must have the 64 hex digits of a
        // SHA-256, and another type must not. The next line narrows the second case to an empty
        // value.
        EXPECT_EQ(file.sha256.size() == 64, fingerprinted);
        if (!fingerprinted) EXPECT_TRUE(file.sha256.isEmpty());
        sampleRow = sampleRow || file.fileType == "ksf" || file.fileType == "kmp";
    }
    // Guards against an empty proof: without a ksf or kmp row the loop would never have tested a
    // sample.
    EXPECT_TRUE(sampleRow);

    // The Path cell's tip holds the whole path; where the page leaves the path no room, the
    // name's tip holds it.
    const int row = rowOf(second);
    // Relies on the list showing the sets in the order of packages(), so that one index serves
    // both. The reference is used only before the removal below, which changes the listing.
    const engine::PackageRow& shown = rig.sets.packages()[std::size_t(row)];
    // Sends the tooltip event straight to the viewport instead of hovering and waiting. The tip is
    // hidden after reading so that the next call cannot pick up the old text.
    const auto tipAt = [&page](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, page.setsList()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(page.setsList()->viewport(), &help);
        const QString tip = QToolTip::text();
        QToolTip::hideText();
        return tip;
    };
    page.resize(1900, 700);
    // Lets the new width reach the layout before a rectangle is read from it.
    QCoreApplication::processEvents();
    const QRect cleanup = page.buttonRect(row, SetsPage::RowButton::Cleanup);
    // 30 pixels left of the Cleanup button lies in the Path cell at this width, while x = 20 on
    // the next line lies in the name.
    EXPECT_EQ(tipAt(QPoint(cleanup.left() - 30, cleanup.center().y())), shown.shownPath());
    EXPECT_EQ(tipAt(QPoint(20, cleanup.center().y())), shown.name);
    page.resize(1000, 700);
    QCoreApplication::processEvents();
    // Only the vertical centre of the earlier rectangle is reused, as its horizontal position
    // belonged to the wider page.
    EXPECT_EQ(tipAt(QPoint(20, cleanup.center().y())), shown.name + "\n" + shown.shownPath());

    // The chosen set removed: no set is chosen and no files are shown.
    rig.dialogs.answers = {pressButton("Remove")};
    await(rig.sets.removeAsync(second));
    EXPECT_EQ(chosenId(), "");
    EXPECT_EQ(page.filesList()->model()->rowCount(), 0);
}

// A set whose folder is missing and that is incomplete shows both lines, the note wrapped whole.
TEST(SetsPageRows, AMissingFolderAndAnIncompleteNoteShowTogether) {
    // No session is given to the host: the rows are handed to the flow directly, so this test
    // needs no engine.
    StandInHost host;
    ImportedSetsFlow sets{host};
    SetsPage page(sets);
    page.resize(1000, 700);
    page.show();
    engine::PackageRow plain;
    plain.id = "1";
    plain.name = "PLAIN";
    engine::PackageRow both = plain;
    both.id = "2";
    both.folderMissing = true;
    // 36 characters twelve times make 432, far more than one line holds on a page 1000 pixels
    // wide, so the note has to wrap.
    both.incompleteNote = QString(" sounds that use them may be silent.").repeated(12);
    engine::PackageRow missing = plain;
    missing.id = "3";
    missing.folderMissing = true;
    // This order sets the row numbers used below: 0 is plain, 1 has both the missing folder and
    // the note, 2 has only the missing folder.
    sets.showPackages({plain, both, missing});
    QListView* list = page.setsList();
    const int plainHeight = list->visualRect(list->model()->index(0, 0)).height();
    const int missingHeight = list->visualRect(list->model()->index(2, 0)).height();
    const int bothHeight = list->visualRect(list->model()->index(1, 0)).height();
    EXPECT_GT(missingHeight, plainHeight);
    // The note takes lines of its own below the folder's line: more than one, as it wraps.
    EXPECT_GT(bothHeight - missingHeight, 2 * QFontMetrics(list->font()).height());
    EXPECT_FALSE(page.buttonRect(1, SetsPage::RowButton::Locate).isEmpty());
    EXPECT_TRUE(page.buttonRect(0, SetsPage::RowButton::Locate).isEmpty());
}

TEST_F(ImportedSetsRemove, FilesOfASetChosenEarlierAreDroppedAndAFailureIsSaid) {
    // Each read takes one request and the say after it answers that request, so the replies go by
    // order of arrival: A.PCG to "a", B.PCG to "b", the error to "gone".
    engine::testing::FakeEngine fake(QStringLiteral(
        "read\n"
        R"(say {"id":{id},"ok":true,"result":{"files":[{"filename":"A.PCG","file_type":"pcg","size_bytes":10,"sha256":"aa"}]}})"
        "\nread\n"
        R"(say {"id":{id},"ok":true,"result":{"files":[{"filename":"B.PCG","file_type":"pcg","size_bytes":20,"sha256":"bb"}]}})"
        "\nread\n"
        R"(say {"id":{id},"ok":false,"error":{"type":"ValueError","message":"Unknown set."}})"));
    engine::EngineSession session(std::move(fake.client));
    RemoveRig rig(&session);

    // A is chosen, then B before A's files have arrived: only B's are shown.
    QCoro::Task<> first = rig.sets.showFilesAsync("a");
    await(rig.sets.showFilesAsync("b"));
    // Finishes the earlier call before anything is checked, so A's reply has been dealt with and
    // could have replaced B's files if it were not dropped.
    await(std::move(first));
    ASSERT_EQ(rig.sets.files().size(), 1u);
    EXPECT_EQ(rig.sets.files()[0].filename, "B.PCG");
    // One emission for two calls: the dropped reply does not announce a change.
    EXPECT_EQ(rig.files.count(), 1);

    await(rig.sets.showFilesAsync("gone"));
    EXPECT_EQ(rig.host.statusText(), "Files: Unknown set.");
    EXPECT_EQ(rig.sets.files()[0].filename, "B.PCG");  // the list stays as it was
    session.client().dispose();
}

TEST_F(ImportedSetsRemove, NothingHappensWithoutAnEngineAnIdOrWhileBusy) {
    RemoveRig rig(real().session.get());
    await(rig.sets.removeAsync(QString()));
    rig.host.busy = true;
    await(rig.sets.removeAsync("some-set"));
    // Reset so that the last call is stopped by the missing session alone and not by the busy
    // flag.
    rig.host.busy = false;
    rig.host.sessionPointer = nullptr;
    await(rig.sets.removeAsync("some-set"));
    // An unknown id would normally still bring up the first question, so an empty list shows that
    // all three calls ended before asking.
    EXPECT_TRUE(rig.dialogs.seen.empty());
    EXPECT_TRUE(rig.host.statuses.isEmpty());
}

}  // namespace imported_sets_remove_test
}  // namespace plexa::views
