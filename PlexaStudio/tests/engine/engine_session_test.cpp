// The session against the real engine program: start-up, an import watched through its
// progress file, the listings and the placement calls as typed rows, and the end of the engine.
#include "Engine/engine_locator.hpp"
#include "Engine/engine_session.hpp"
#include "Engine/operation_progress.hpp"
#include "engine/program_scratch.hpp"
#include "support/await_task.hpp"
#include "support/engine/engine_process.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace plexa::engine {
namespace {

using plexa::testing::await;
using namespace std::chrono_literals;

// The listings test looks for these names again: "Keys" comes back as the first Program row, at
// slot index 0. The file is binary and may hold zero bytes, so the string is built from a pair of
// iterators; building it from a character pointer would end it at the first zero.
std::string nautilusPcg() {
    quorvex::testkit::PcgFixture pcg(quorvex::testkit::PcgModel::Nautilus);
    pcg.program_bank(quorvex::testkit::PcgIdentity::internal(0)).count(2).names({"Keys", "Pad"});
    pcg.sbk1(1).slot(0, 0, quorvex::testkit::Sbk1Slot{.name = "Opener", .type = 1, .bank = 0, .patch = 0});
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The steps build on each other: the import gives the package id, the id gives the Program row,
// and the row's bank and slot give the placement.
TEST(EngineSession, StartsTheBuildTreesEngineAndWorksThroughTheListingsAndPlacements) {
    QTemporaryDir temp;
    // A value left in the environment would be started in place of the build tree's engine. The
    // change holds for the whole process, not just this test.
    qunsetenv("PLEXA_ENGINE");
    // The session's log callback holds a reference to this list, so the list is declared first and
    // destroyed after the session.
    QStringList log;
    const QString dataFolder = QDir(temp.path()).filePath("data folder");
    auto session = await(EngineSession::startAsync([&log](const QString& line) { log.append(line); }, dataFolder));
    ASSERT_TRUE(session);
    // Both sides are made canonical, so two spellings of one file, as through a link, compare
    // equal.
    EXPECT_EQ(QFileInfo(session->client().launchSpec().executable).canonicalFilePath(),
              QFileInfo(QString::fromStdString(quorvex::testkit::engine_host_path())).canonicalFilePath());
    EXPECT_FALSE(session->appVersion.isEmpty());
    EXPECT_EQ(QFileInfo(session->dataDirectory).canonicalFilePath(), QFileInfo(dataFolder).canonicalFilePath());
    EXPECT_FALSE(session->username.isEmpty());
    EXPECT_FALSE(session->role.isEmpty());
    // Stops the test here when the log is too short, since log[0] is read next.
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith("engine.info ok "));

    // An import, watched through the progress file the engine writes.
    const auto set = quorvex::testkit::piano_set_folder(std::filesystem::path(temp.path().toStdString()) / "sets", "LIVE", nautilusPcg());
    // Declared before the watcher, whose callback appends to it by reference.
    std::vector<OperationProgress::Snapshot> seen;
    // The watch starts before the import is asked for, so that even a short import can be seen at
    // work.
    auto progress = OperationProgress::watch(OperationProgress::progressFilePath(OperationProgress::kImportFile),
                                             [&seen](const OperationProgress::Snapshot& snapshot) { seen.push_back(snapshot); });
    const Json imported = await(session->client().callAsync(
        "donor.import", JsonArgs::of("path", QString::fromStdString(set.root.string())), std::chrono::hours(1)));
    // The answer to the import may come before the watcher has reported anything. qWaitFor keeps
    // the event loop running for up to five seconds, so a late snapshot still counts.
    EXPECT_TRUE(QTest::qWaitFor([&seen] { return !seen.empty(); }, 5000));
    progress->dispose();
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back().phase.isEmpty());
    EXPECT_EQ(imported["name"], "LIVE");

    const auto packages = await(session->listDonorsAsync());
    ASSERT_EQ(packages.size(), 1u);
    const PackageRow& live = packages[0];
    EXPECT_EQ(live.name, "LIVE");
    EXPECT_EQ(live.keyboard, "Nautilus");
    EXPECT_GE(live.files, 4);
    EXPECT_EQ(live.shownPath(), QString::fromStdString(set.root.string()));
    EXPECT_EQ(live.importedAt.size(), 16) << live.importedAt.toStdString();

    const auto files = await(session->listFilesAsync(live.id));
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const FileRow& f) { return f.filename.endsWith(".PCG"); }));
    EXPECT_FALSE(files[0].fileType.isEmpty());

    const auto programs = await(session->listProgramsAsync(BrowseSource::donor(live.name, live.id)));
    EXPECT_EQ(programs.sourceLabel, "LIVE");
    // At least two, for the fixture's "Keys" and "Pad"; more rows are allowed, so the checks that
    // follow look at the first alone.
    ASSERT_GE(programs.rows.size(), 2u);
    const ProgramRow& keys = programs.rows[0];
    EXPECT_EQ(keys.name, "Keys");
    // The slot has two forms: "000" is the text shown, while slotIndex is the number sent back to
    // the engine in the calls below.
    EXPECT_EQ(keys.slot, "000");
    EXPECT_EQ(keys.slotIndex, 0);
    EXPECT_TRUE(keys.isPlaceable());
    EXPECT_EQ(keys.packageId, live.id);

    // Placing the Program into Set List 000, slot 3.
    const TargetBanks banks = await(session->targetBanksAsync("Program", {{live.id, keys.deviceBankId, keys.slotIndex}}));
    // A set saved by the keyboard itself is needed to build on; this one only says so.
    EXPECT_TRUE(banks.banks.empty());
    EXPECT_TRUE(ImportSetWords::needsASet(banks)) << banks.basePcgReason.toStdString();
    EXPECT_EQ(banks.baseNote, banks.basePcgReason);
    EXPECT_EQ(banks.platform, "nautilus");
    // Counted before placing, so that the 1 found afterwards can only come from this placement.
    EXPECT_EQ(await(session->placementCountAsync("000")), 0);
    Json objects = Json::array();
    // targetSlot 3 is what the occupied slots must contain below. The two pin keys are sent
    // without a value, one blank and one null.
    objects.push_back(JsonArgs::of("deviceBankId", keys.deviceBankId, "slot", keys.slotIndex, "targetSlot", 3, "pinBank", "",
                                   "pinSlot", nullptr));
    await(session->placeObjectsAsync(live.id, "Program", "000", false, objects));
    const auto occupied = await(session->occupiedSetListSlotsAsync("000"));
    EXPECT_TRUE(occupied.occupied.contains(3));
    EXPECT_FALSE(occupied.intoMine);
    EXPECT_EQ(await(session->placementCountAsync("000")), 1);
    // A refusal arrives as the engine's own words.
    try {
        // await throws the engine's failure here, so the line after it is reached only if the
        // unknown id was accepted.
        await(session->relocateDonorAsync("no-such-set", temp.path()));
        ADD_FAILURE() << "relocated an unknown set";
    } catch (const EngineException& refusal) {
        EXPECT_EQ(refusal.error().message, "Unknown set.");
    }

    // Read while the engine still runs, for the wait after dispose. It must be above zero: kill
    // with 0 asks about the test's own process group, which is always there, and the wait would
    // run out.
    const qint64 group = session->client().processId();
    ASSERT_GT(group, 0);
    session->client().dispose();
    // A negative id addresses the whole process group, and signal 0 sends nothing but reports
    // whether anyone is left. The wait therefore ends when the engine and any children in its
    // group are gone.
    EXPECT_TRUE(QTest::qWaitFor([group] { return ::kill(-static_cast<pid_t>(group), 0) != 0; }, 5000));
}

// The script writes two lines to stderr and exits with 1 before reading any request. The start
// must fail with both lines, in order, under the sentence that the engine stopped.
TEST(EngineSession, AnEngineThatDiesAtStartUpGivesItsLastWords) {
    QTemporaryDir temp;
    qputenv("PLEXA_ENGINE", PLEXA_SOURCE_DIR "/PlexaStudio/tests/engine/fake_engine.sh");
    qputenv("FAKE_ENGINE_SCRIPT", "err Traceback (most recent call last):\nerr ValueError: broken data folder\nexit 1");
    try {
        await(EngineSession::startAsync(nullptr, temp.path()));
        ADD_FAILURE() << "started";
    } catch (const EngineException& failure) {
        EXPECT_EQ(failure.error().message,
                  "The engine stopped.\n\nEngine stderr:\nTraceback (most recent call last):\nValueError: broken data folder");
    }
    qunsetenv("PLEXA_ENGINE");
}

// The real engine on a data folder whose database was cut short: the app is told the engine's
// sentence naming the file, not SQLite's words.
TEST(EngineSession, ADamagedDatabaseIsToldAsTheEnginesSentence) {
    QTemporaryDir temp;
    qunsetenv("PLEXA_ENGINE");
    const QString dataFolder = QDir(temp.path()).filePath(QStringLiteral("data"));
    {
        // The first start makes the database that is cut below. The engine is let go inside this
        // block, before the file is touched.
        auto session = await(EngineSession::startAsync(nullptr, dataFolder));
        ASSERT_TRUE(session);
        session->client().dispose();
    }
    const QString database = QDir(dataFolder).filePath(QStringLiteral("project.brndb"));
    QFile file(database);
    // Keeps the first half of the file: 40960 bytes would become 20480. If the engine had made no
    // such file, resize would fail and the test would stop here.
    ASSERT_TRUE(file.resize(file.size() / 2));
    try {
        await(EngineSession::startAsync(nullptr, dataFolder));
        ADD_FAILURE() << "started";
    } catch (const EngineException& failure) {
        const QString message = failure.error().message;
        // Only the beginning, with the file's full path, and the end are fixed; the advice between
        // them may be reworded freely.
        EXPECT_TRUE(message.startsWith(QStringLiteral("The project database '") + database +
                                       QStringLiteral("' is damaged, so Plexa Studio cannot open it. ")))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith(QStringLiteral("then start again."))) << message.toStdString();
        // DatabaseError is the name of the exception in Python's sqlite3 module, which would show
        // that a raw error had come through.
        EXPECT_FALSE(message.contains(QStringLiteral("DatabaseError"))) << message.toStdString();
    }
}

// The real engine where no place can hold its private temporary folder (no runtime folder, no
// TMPDIR folder, /tmp read-only in a mount namespace of its own): the app is told the engine's one
// sentence, never a trace.
TEST(EngineSession, AStartWithNoPlaceForTheTemporaryFolderIsToldAsTheEnginesSentence) {
    if (::geteuid() != 0 || !QFileInfo(QStringLiteral("/usr/bin/unshare")).isExecutable() ||
        !QFileInfo(QStringLiteral("/dev/shm")).isDir())
        GTEST_SKIP() << "making /tmp read-only for the engine alone needs root, unshare and /dev/shm";
    // A trial of the same mounts the wrapper makes. Binding /tmp onto itself makes it a mount of
    // its own, which can then be made read-only; the change ends with the namespace and the
    // machine's /tmp stays writable.
    if (std::system("unshare -m sh -c 'mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "this machine lets no mount namespace mount over /tmp";
    qunsetenv("PLEXA_ENGINE");
    // Resolved before PLEXA_ENGINE names the wrapper; afterwards this would give the wrapper,
    // which would then start itself.
    const QString engine = EngineLocator::resolve().executable;
    // Outside /tmp, so the data folder placed in it stays writable and the temporary folder is the
    // only thing that can fail.
    QTemporaryDir base(QStringLiteral("/dev/shm/plexa-notemp-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    // The "tmp" and "run" folders named through it are never made, which is why the sentence says
    // of both that they do not exist.
    const QDir at(base.path());
    // The wrapper stands where nobody else may write, as the app starts no other program.
    const testing::ProgramScratch programs;
    // The app's own folder, in /tmp, is none the engine can use once /tmp is read-only.
    const QString wrapper = programs.program(
        QStringLiteral("engine.sh"), ::geteuid(), 0700,
        ("#!/bin/sh\nexec env -u PLEXA_PRIVATE_TEMP TMPDIR='" + at.filePath(QStringLiteral("tmp")) + "' XDG_RUNTIME_DIR='" +
         at.filePath(QStringLiteral("run")) +
         "' unshare -m sh -c 'mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && exec \"$0\" \"$@\"' '" + engine +
         "' \"$@\"\n")
            .toUtf8());
    // In the wrapper the inner shell gets the engine's path as $0 and the app's own arguments as
    // $@, so the engine starts with the arguments the app gave. Each step uses exec, so no shell
    // stays between the app and the engine.
    qputenv("PLEXA_ENGINE", wrapper.toUtf8());
    try {
        await(EngineSession::startAsync(nullptr, at.filePath(QStringLiteral("data"))));
        ADD_FAILURE() << "started";
    } catch (const EngineException& failure) {
        // The variables named, never the environment's values quoted.
        EXPECT_EQ(failure.error().message,
                  QStringLiteral("Plexa Studio could not make its private temporary folder in the folder "
                                 "XDG_RUNTIME_DIR names (it does not exist), the folder TMPDIR names (it does not "
                                 "exist) or /tmp (its disk is read-only), so it did not start. Name a folder only you "
                                 "may write in with TMPDIR, then start again."));
    }
    qunsetenv("PLEXA_ENGINE");
}

// A start makes three requests, so the script answers three times. The number 42 is taken as the
// text "42", a missing data folder becomes the one asked for, and a missing user name stays empty.
TEST(EngineSession, SessionFactsFallBackWhenTheEngineLeavesThemOut) {
    QTemporaryDir temp;
    qputenv("PLEXA_ENGINE", PLEXA_SOURCE_DIR "/PlexaStudio/tests/engine/fake_engine.sh");
    qputenv("FAKE_ENGINE_SCRIPT", "read\nsay {\"id\":{id},\"ok\":true,\"result\":{\"appVersion\":42}}\nread\nsay {\"id\":{id},\"ok\":true}\n"
                                  "read\nsay {\"id\":{id},\"ok\":true}");
    auto session = await(EngineSession::startAsync(nullptr, temp.path()));
    EXPECT_EQ(session->appVersion, "42");
    EXPECT_EQ(session->dataDirectory, temp.path());
    EXPECT_EQ(session->username, "");
    qunsetenv("PLEXA_ENGINE");
}

// The last export and a stopped one are the user's: read from engine.info asked once signed in,
// never from the answer before.
TEST(EngineSession, TheLastExportIsReadOnlyOnceSignedIn) {
    QTemporaryDir temp;
    qputenv("PLEXA_ENGINE", PLEXA_SOURCE_DIR "/PlexaStudio/tests/engine/fake_engine.sh");
    const QString log = QDir(temp.path()).filePath(QStringLiteral("requests.log"));
    qputenv("FAKE_ENGINE_LOG", log.toUtf8());
    // The first answer already carries an export, "/early", and the third a different one,
    // "/gigs/Tour". Finding the second path in the session shows which answer was read.
    qputenv("FAKE_ENGINE_SCRIPT",
            "read\nsay {\"id\":{id},\"ok\":true,\"result\":{\"lastExport\":{\"path\":\"/early\",\"packageName\":\"Early\"}}}\n"
            "read\nsay {\"id\":{id},\"ok\":true,\"result\":{\"username\":\"me\"}}\n"
            "read\nsay {\"id\":{id},\"ok\":true,\"result\":{\"lastExport\":{\"path\":\"/gigs/Tour\",\"packageName\":\"Tour\"},"
            "\"stoppedExport\":{\"packageName\":\"Next\",\"packageFolder\":\"\",\"written\":false}}}");
    auto session = await(EngineSession::startAsync(nullptr, temp.path()));
    qunsetenv("FAKE_ENGINE_LOG");
    qunsetenv("PLEXA_ENGINE");
    EXPECT_EQ(session->lastExportFolder, "/gigs/Tour");
    EXPECT_EQ(session->lastExportName, "Tour");
    // Stops the test when there is no stopped export, before its name is read through the
    // pointer-like access below.
    ASSERT_TRUE(session->stoppedExport);
    EXPECT_EQ(session->stoppedExport->packageName, "Next");
    QFile requests(log);
    ASSERT_TRUE(requests.open(QIODevice::ReadOnly));
    QStringList methods;
    // The log holds one JSON request a line. Splitting after the last line break leaves an empty
    // piece, which Json::parse would throw on.
    for (const QByteArray& line : requests.readAll().split('\n'))
        if (!line.isEmpty()) methods.append(QString::fromStdString(Json::parse(line.toStdString())["method"].get<std::string>()));
    // The whole list is compared, so an extra request or a sign-in out of its place between the
    // two engine.info calls fails the test.
    EXPECT_EQ(methods, (QStringList{"engine.info", "auth.owner_session", "engine.info"}));
}

}  // namespace
}  // namespace plexa::engine
