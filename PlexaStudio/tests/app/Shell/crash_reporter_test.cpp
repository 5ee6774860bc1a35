// The crash log, sealed crash bundles opened as support would (one over a real engine given typed
// secrets), and which bundle is offered next.
#include "Engine/engine_session.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/window_placement.hpp"
#include "app/crash_bundle_reader.hpp"
#include "support/await_task.hpp"
#include "support/engine/sign_in_spellings.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace plexa::shell {
namespace crash_reporter_test {

using Reporter = plexa::shell::CrashReporter;
namespace reader = crash_bundle_reader;

// An unreadable or missing file gives empty bytes, so a caller sees it as wrong content and not as
// an error of its own.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERTs end this helper, not the calling test, which goes on after a failed write.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Bytes whose every window is told apart from its neighbours.
QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The i / 251 term keeps the pattern from repeating every 253 bytes: byte 0 is 0, and byte 253
    // is (1771 + 1) % 253 = 1, where i * 7 alone would give 0 again. A tail cut at the wrong
    // offset therefore shows as different content.
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) % 253);
    return bytes;
}

QStringList entryNames(const reader::OpenedBundle& bundle) {
    QStringList names;
    for (const auto& entry : bundle.entries) names << entry.name;
    return names;
}

struct CrashReporter : ::testing::Test {
    QTemporaryDir temp;
    // Initialised before the constructor body overwrites the variable, so it holds the value from
    // outside.
    QByteArray previousData = qgetenv("XDG_DATA_HOME");
    QByteArray previousKey;

    CrashReporter() {
        // The app's data folder now lies under temp, so logs and bundles stay out of the real one;
        // dataFolder() gives its path.
        qputenv("XDG_DATA_HOME", temp.path().toUtf8());
        // setPublicKey returns the key it replaces, which the destructor needs. With the test key
        // in force the reader, which has the matching private key, can open the bundles.
        previousKey = Reporter::setPublicKey(reader::testPublicKeyDer());
        // The one-bundle-per-run mark outlives a fixture, so an earlier test would otherwise make
        // tryWriteBundle refuse here.
        Reporter::resetRunForTesting();
    }
    ~CrashReporter() override {
        Reporter::setPublicKey(previousKey);
        Reporter::resetRunForTesting();
        qputenv("XDG_DATA_HOME", previousData);
    }
    QString dataFolder() const { return QDir(temp.path()).filePath("Plexa Studio"); }
    QString engineLogPath() const { return QDir(dataFolder()).filePath("logs/engine.log"); }
    QStringList crashFolderFiles() const {
        return QDir(Reporter::crashFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(CrashReporter, RecordsTheTimeThePlaceAndTheFailure) {
    Reporter::logCrash("DoctorPanel", std::make_exception_ptr(std::runtime_error("disk gone")));
    Reporter::logCrash("SupportUpload");
    // A record is time and place, the failure line, then a blank line. SupportUpload has no
    // exception, so its failure line is empty and three line feeds follow the place. Matching both
    // records from the start of the text also shows that the second was appended, not written over
    // the first.
    static const QRegularExpression record(
        R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z\] DoctorPanel\nruntime_error: disk gone\n\n)"
        R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z\] SupportUpload\n\n\n$)");
    const QString log = QString::fromUtf8(readAll(Reporter::logPath()));
    EXPECT_TRUE(record.match(log).hasMatch()) << log.toStdString();
}

TEST_F(CrashReporter, SealsTheFaultWithTheTailsOfBothLogs) {
    const QByteArray crashLog = patterned(1000);
    // The engine log is longer than the 524,288 bytes kept and the crash log shorter, so one is
    // cut to its end, from offset 1,475,712 on, and the other goes in whole.
    const QByteArray engineLog = patterned(2'000'000);
    writeFile(Reporter::logPath(), crashLog);
    writeFile(engineLogPath(), engineLog);

    const auto path = Reporter::tryWriteBundle("Dispatcher.UnhandledException",
                                               std::make_exception_ptr(std::runtime_error("slot failed")));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QDir(dataFolder()).filePath("crash"));
    EXPECT_TRUE(QRegularExpression(R"(^PlexaStudio-crash-\d{8}-\d{6}\.psdiag$)").match(QFileInfo(*path).fileName()).hasMatch())
        << path->toStdString();
    EXPECT_EQ(crashFolderFiles(), QStringList{QFileInfo(*path).fileName()}) << "no temporary file is left behind";

    const QByteArray sealed = readAll(*path);
    // The length 12 is spelled out because the literal contains zero bytes, at which a plain C
    // string would end. The last four bytes are the big-endian length of the wrapped key, 0x200 =
    // 512.
    EXPECT_TRUE(sealed.startsWith(QByteArray("PSDIAG01\x00\x00\x02\x00", 12)));
    const reader::OpenedBundle bundle = reader::open(sealed);
    EXPECT_EQ(bundle.wrappedKeyLength, 512u);
    // The 40 fixed bytes are 12 of header, 12 between the wrapped key and the cipher text, and 16
    // after it. The cipher text is as long as the zip.
    EXPECT_EQ(sealed.size(), 40 + 512 + bundle.zip.size());
    ASSERT_EQ(entryNames(bundle), (QStringList{"crash-info.txt", "shell-crash.log", "engine.log"}));
    for (const auto& entry : bundle.entries) EXPECT_TRUE(entry.deflated) << entry.name.toStdString();
    EXPECT_EQ(bundle.entries[1].content, crashLog);
    EXPECT_EQ(bundle.entries[2].content, engineLog.right(524'288));

    const QStringList info = QString::fromUtf8(bundle.entries[0].content).split('\n');
    // Six lines each end with a line feed, so split gives a seventh, empty part.
    ASSERT_EQ(info.size(), 7) << bundle.entries[0].content.toStdString();
    EXPECT_EQ(info[0], "Plexa Studio " + AppInfo::version() + " (Linux)");
    EXPECT_TRUE(QRegularExpression(R"(^utc: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z$)").match(info[1]).hasMatch());
    EXPECT_EQ(info[2], "source: Dispatcher.UnhandledException");
    EXPECT_TRUE(info[3].startsWith("os: ") && info[3].size() > 4);
    EXPECT_EQ(info[4], "");
    EXPECT_EQ(info[5], "runtime_error: slot failed");
    EXPECT_EQ(info[6], "") << "the text ends with a line feed";
}

// Every spelling a typed secret may come in, sent to every sign-in method of a real engine on the
// app's data folder: the crash bundle made after it, the engine's log tail included, holds none
// of the typed texts in any entry.
TEST_F(CrashReporter, TheBundleOverAnEngineGivenTypedSecretsHoldsNoneOfThem) {
    const quorvex::testkit::SignInSpellings spellings = quorvex::testkit::sign_in_spellings();
    qunsetenv("PLEXA_ENGINE");
    {
        std::unique_ptr<engine::EngineSession> session =
            plexa::testing::await(engine::EngineSession::startAsync(nullptr, dataFolder()));
        // Accepted or refused, each is answered: the engine runs on.
        for (const auto& [method, params] : spellings.calls) {
            try {
                plexa::testing::await(session->client().callAsync(QString::fromStdString(method), params));
            } catch (const engine::EngineException& refused) {
                // A refused sign-in is expected. EngineDown is not: the calls after it would reach
                // no engine, and their secrets would not be put to the test.
                EXPECT_NE(refused.error().type, "EngineDown") << method;
            }
        }
        // Ended, so its log is whole on the disk before the bundle reads its tail.
        session->client().end();
    }

    const auto path = Reporter::tryWriteBundle("Dispatcher.UnhandledException",
                                               std::make_exception_ptr(std::runtime_error("slot failed")));
    ASSERT_TRUE(path.has_value());
    const reader::OpenedBundle bundle = reader::open(readAll(*path));
    // If the log were missing, the search for secrets below would find nothing in it and pass for
    // the wrong reason.
    ASSERT_TRUE(entryNames(bundle).contains("engine.log")) << entryNames(bundle).join(' ').toStdString();
    for (const auto& entry : bundle.entries) {
        if (entry.name != "engine.log") continue;
        // The tail holds the sign-ins, from the first to the last spelling sent.
        EXPECT_TRUE(entry.content.contains("\"method\": \"auth.create_first_admin\""));
        EXPECT_TRUE(entry.content.contains("\"method\": \"AUTH.Login\""));
    }
    for (const std::string& text : spellings.typed)
        for (const auto& entry : bundle.entries)
            EXPECT_FALSE(entry.content.contains(QByteArray::fromStdString(text))) << text << " in " << entry.name.toStdString();
}

TEST_F(CrashReporter, ADamagedBundleFailsItsTag) {
    const auto path = Reporter::tryWriteBundle("AppDomain.UnhandledException");
    ASSERT_TRUE(path.has_value());
    const QByteArray sealed = readAll(*path);
    // The intact bundle must open first, so that the throws below can be put down to the changed
    // byte.
    ASSERT_NO_THROW(reader::open(sealed));
    // 12 + 512 + 12 = 536 is the first cipher byte; the last byte of the file belongs to the tag.
    // Flipping a single bit in either must make unseal throw. unseal is called here, not open, so
    // that a zip error cannot pass for a failed tag.
    const qsizetype cipherStart = 12 + 512 + 12;
    for (qsizetype at : {cipherStart, sealed.size() - 1}) {
        SCOPED_TRACE(at);
        QByteArray damaged = sealed;
        damaged[at] = char(damaged[at] ^ 0x01);
        EXPECT_THROW(reader::unseal(damaged), std::runtime_error);
    }
}

TEST_F(CrashReporter, AMissingLogLeavesItsEntryOut) {
    struct Case {
        const char* name;
        bool crashLog;
        bool engineLog;
        QStringList entries;
    };
    const Case cases[] = {
        {"no engine log", true, false, {"crash-info.txt", "shell-crash.log"}},
        {"no crash log", false, true, {"crash-info.txt", "engine.log"}},
        {"no logs", false, false, {"crash-info.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Reporter::logPath());
        QFile::remove(engineLogPath());
        if (c.crashLog) writeFile(Reporter::logPath(), "[t] Earlier\n\n\n");
        if (c.engineLog) writeFile(engineLogPath(), "engine started\n");
        // Each round has to count as a new run, or the second would get no bundle. The logs are
        // removed above because those of the round before would turn up as entries.
        Reporter::resetRunForTesting();
        const auto path = Reporter::tryWriteBundle("MainWindow.OnExport");
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(entryNames(reader::open(readAll(*path))), c.entries);
        // Bundle names are exact to the second, and two rounds can fall in the same one.
        QFile::remove(*path);
    }
}

TEST_F(CrashReporter, WritesOneBundlePerRunAndAFailedAttemptCounts) {
    EXPECT_TRUE(Reporter::tryWriteBundle("first").has_value());
    EXPECT_FALSE(Reporter::tryWriteBundle("second").has_value());
    EXPECT_EQ(crashFolderFiles().size(), 1);

    QDir(Reporter::crashFolder()).removeRecursively();
    Reporter::resetRunForTesting();
    Reporter::setPublicKey(QByteArray("bm90IGEga2V5"));  // Base64 of something that is no key
    // The attempt fails at sealing but uses up the run: with the good key back, the next call is
    // refused as well, and no file, hidden ones included, is left.
    EXPECT_FALSE(Reporter::tryWriteBundle("unsealable").has_value());
    Reporter::setPublicKey(reader::testPublicKeyDer());
    EXPECT_FALSE(Reporter::tryWriteBundle("after a failed attempt").has_value());
    EXPECT_TRUE(crashFolderFiles().isEmpty());
}

TEST_F(CrashReporter, SealsAnyBytesUnderTheKeyInForce) {
    // Nothing is padded: 0 bytes seal to 552 and 5 bytes to 557.
    for (qsizetype size : {0, 5, 300'000}) {
        SCOPED_TRACE(size);
        const QByteArray plain = patterned(size);
        const QByteArray sealed = Reporter::seal(plain);
        EXPECT_EQ(sealed.size(), 40 + 512 + size);
        EXPECT_EQ(reader::unseal(sealed), plain);
    }
    // The key is taken as Base64 too, and an empty one brings the built-in key back.
    EXPECT_EQ(Reporter::setPublicKey(reader::testPublicKeyDer().toBase64()), reader::testPublicKeyDer());
    EXPECT_EQ(reader::unseal(Reporter::seal("abc")), "abc");
    // The key comes back in DER although it was set as Base64, so it is decoded when it is taken.
    EXPECT_EQ(Reporter::setPublicKey({}), reader::testPublicKeyDer());
    const QByteArray builtIn = Reporter::seal("abc");
    EXPECT_TRUE(builtIn.startsWith(QByteArray("PSDIAG01\x00\x00\x02\x00", 12))) << "the built-in key is a 4096-bit RSA key";
    EXPECT_EQ(builtIn.size(), 40 + 512 + 3);
    EXPECT_THROW(reader::unseal(builtIn), std::runtime_error) << "only the maker can open it";
}

TEST_F(CrashReporter, OffersTheNewestBundleThatWasNotReported) {
    struct Case {
        const char* name;
        QStringList oldestFirst;  // bundles in the order they came into being
        QStringList reported;
        std::optional<QString> offered;
    };
    // The name in a has the earlier date, the one in b the later. Where b is created first, a is
    // the newest by time, so sorting by name would offer the wrong one.
    const QString a = "PlexaStudio-crash-20240101-000000.psdiag";
    const QString b = "PlexaStudio-crash-20240202-000000.psdiag";
    const Case cases[] = {
        {"empty folder", {}, {}, std::nullopt},
        {"one bundle", {a}, {}, a},
        {"newer one reported", {a, b}, {b}, a},
        {"both reported", {a, b}, {a, b}, std::nullopt},
        {"by time, not by name", {b, a}, {}, a},
        {"by time, not by name, newer reported", {b, a}, {a}, b},
    };
    EXPECT_FALSE(Reporter::findUnreportedBundle().has_value()) << "no crash folder";
    const QDateTime base = QDateTime::currentDateTimeUtc();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir folder(Reporter::crashFolder());
        folder.removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder.path()));
        // Not bundles: another extension, a folder with the extension.
        writeFile(folder.filePath("PlexaStudio-crash-20990101-000000.psdiag.part"), "x");
        folder.mkdir("PlexaStudio-crash-20990102-000000.psdiag");
        for (int i = 0; i < c.oldestFirst.size(); ++i) {
            const QString path = folder.filePath(c.oldestFirst[i]);
            writeFile(path, "sealed");
            // Birth times follow the order of creation; where the file system keeps none (or two
            // births fall in one clock tick), the modification time orders them.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // With two bundles the first gets base minus 7200 seconds and the second base minus
            // 3600, so both lie in the past and an hour apart.
            ASSERT_TRUE(file.setFileTime(base.addSecs(3600 * (i - c.oldestFirst.size())), QFileDevice::FileModificationTime));
        }
        for (const QString& name : c.reported) Reporter::markReported(folder.filePath(name));
        const auto offered = Reporter::findUnreportedBundle();
        if (c.offered) {
            ASSERT_TRUE(offered.has_value());
            EXPECT_EQ(*offered, folder.filePath(*c.offered));
        } else {
            EXPECT_FALSE(offered.has_value()) << offered.value_or("").toStdString();
        }
    }
}

TEST_F(CrashReporter, AReportedMarkHoldsTheTimeOfMarking) {
    const QString bundle = QDir(Reporter::crashFolder()).filePath("PlexaStudio-crash-20240101-000000.psdiag");
    writeFile(bundle, "sealed");
    Reporter::markReported(bundle);
    // The mark is a file next to the bundle, named by adding ".reported" to the whole file name.
    const QString mark = QString::fromUtf8(readAll(bundle + ".reported"));
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z$)").match(mark).hasMatch()) << mark.toStdString();
    Reporter::markReported(QDir(temp.path()).filePath("no/such/folder/x.psdiag"));  // ignored
}

}  // namespace crash_reporter_test
}  // namespace plexa::shell
