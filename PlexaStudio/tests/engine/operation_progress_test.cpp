// Following a progress file: what is delivered, what is skipped and retried, and when it stops.
#include "Engine/operation_progress.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::engine {
namespace {

// Truncate drops the old content first, so a shorter text leaves no tail of a longer one behind. A
// failed ASSERT_TRUE returns from this helper alone: the test that called it goes on.
void write(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Members are built in order and destroyed in reverse. `temp` has to stand before `path`, which is
// made from it, and the watcher goes before `seen`, which its callback fills.
struct Watched {
    QTemporaryDir temp;
    QString path = QDir(temp.path()).filePath("quorvex_donor_import.json");
    std::vector<OperationProgress::Snapshot> seen;
    std::unique_ptr<OperationProgress> watcher;
    bool failFirst = false;

    void start() {
        // The callback holds `this`, so a Watched must stay where it is once started.
        watcher = OperationProgress::watch(path, [this](const OperationProgress::Snapshot& snapshot) {
            seen.push_back(snapshot);
            // The snapshot is stored before the throw, so `seen` counts the failed delivery as
            // well.
            if (failFirst && seen.size() == 1) throw std::runtime_error("observer fault");
        });
    }
    // One poll after writing `text`.
    void after(const QByteArray& text) {
        write(path, text);
        watcher->poll();
    }
};

TEST(OperationProgress, DeliversEachNewCompleteContentOnce) {
    Watched w;
    write(w.path, R"({"active":true,"phase":"left over"})");
    w.start();
    EXPECT_FALSE(QFile::exists(w.path)) << "a file of an earlier run is deleted first";
    w.watcher->poll();
    EXPECT_TRUE(w.seen.empty()) << "no file yet";
    w.after("{");
    EXPECT_TRUE(w.seen.empty()) << "half written";
    const QByteArray reading = R"({"active":true,"phase":"Reading","percent":12,"detail":"LIVE.PCG","elapsedSeconds":3})";
    w.after(reading);
    ASSERT_EQ(w.seen.size(), 1u);
    EXPECT_EQ(w.seen[0], (OperationProgress::Snapshot{true, "Reading", 12, "LIVE.PCG", 3, -1}));
    w.after(reading);
    EXPECT_EQ(w.seen.size(), 1u) << "the same content twice is delivered once";
    // A phase that is a number becomes the text "7", a null percent becomes 0 and a missing
    // `active` becomes false. A missing phaseIndex reads as -1, as in the snapshot before this
    // one.
    w.after(R"({"phase":7,"percent":null,"phaseIndex":2})");
    ASSERT_EQ(w.seen.size(), 2u);
    EXPECT_EQ(w.seen[1], (OperationProgress::Snapshot{false, "7", 0, "", 0, 2}));
}

TEST(OperationProgress, AFractionalPercentIsSkippedUntilTheFileChanges) {
    Watched w;
    w.start();
    w.after(R"({"percent":37.5})");
    // The file is unchanged here, so this second poll must not deliver the refused content either.
    w.watcher->poll();
    EXPECT_TRUE(w.seen.empty());
    w.after(R"({"percent":38})");
    ASSERT_EQ(w.seen.size(), 1u);
    EXPECT_EQ(w.seen[0].percent, 38);
}

TEST(OperationProgress, TheTimerPollsOnItsOwn) {
    Watched w;
    w.start();
    write(w.path, R"({"phase":"Copying"})");
    // qWaitFor runs the event loop, without which no timer could fire. The 3000 ms are only the
    // upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.seen.empty(); }, 3000));
}

TEST(OperationProgress, AnObserversFaultIsDroppedAndDisposeStopsDeliveries) {
    Watched w;
    w.failFirst = true;
    w.start();
    w.after(R"({"phase":"one"})");
    w.watcher->poll();
    EXPECT_EQ(w.seen.size(), 1u) << "a content the observer failed on is not delivered again";
    w.after(R"({"phase":"two"})");
    EXPECT_EQ(w.seen.size(), 2u);
    w.watcher->dispose();
    // The content is new and the poll is explicit, so only dispose can be what holds the delivery
    // back.
    w.after(R"({"phase":"three"})");
    EXPECT_EQ(w.seen.size(), 2u);
    EXPECT_TRUE(QFile::exists(w.path)) << "the file is left where it is";
}

}  // namespace
}  // namespace plexa::engine
