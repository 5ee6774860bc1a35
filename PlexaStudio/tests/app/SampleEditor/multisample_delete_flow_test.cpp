// Deleting a My Samples multisample through the real engine: the dry run and its question, a
// Cancel that changes nothing, the deletion with the same number, the lists read again, and
// the refusals and failures the status line tells.
#include "Views/SampleEditor/multisample_delete_flow.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/sample_editor_json.hpp"
#include "app/flow_test_support.hpp"
#include "engine/fake_engine.hpp"
#include "app/my_samples_library.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace plexa::views {
namespace multisample_delete_flow_test {

namespace fs = std::filesystem;
using engine::Json;
using flow_test_support::pressButton;
using plexa::testing::await;

// What the lists read again showed: the names of the set's own multisamples.
struct ReadAgain {
    // Names from the latest reading only, while reads counts the readings that ran to their end. A
    // test can therefore tell "not read again" from "read again with the same names".
    QStringList names;
    int reads = 0;
};

// The id is taken by value so the coroutine frame holds its own copy across both calls. The client
// and seen are plain pointers, so they must outlive the task.
QCoro::Task<> readListsAgain(engine::EngineClient* client, QString packageId, ReadAgain* seen) {
    co_await client->callAsync(QStringLiteral("donor.list"));
    const Json lists = co_await client->callAsync(QStringLiteral("donor.multisamples"), engine::JsonArgs::of("packageId", packageId));
    // Cleared only after both calls have answered, and counted in the last line, so a call that
    // throws leaves the earlier names and count as they were.
    seen->names.clear();
    for (const Json& user : lists.at("user")) seen->names << QString::fromStdString(user.value("name", std::string()));
    ++seen->reads;
}

// The co_return after the throw is never reached, but it makes this function a coroutine. The
// exception is then kept in the task and surfaces when that is awaited, not at the call itself.
QCoro::Task<> failingReadAgain() {
    throw std::runtime_error("the engine stopped");
    co_return;
}

using my_samples_library::filesUnder;
using my_samples_library::Library;
using my_samples_library::makeLibrary;

// Takes two calls: the list gives the id that belongs to the name, and the id fetches the detail.
// The first item with the name wins.
engine::MultisampleDetail detailNamed(engine::EngineClient& client, const QString& packageId, const QString& name) {
    const auto list = engine::SampleEditorJson::parseMultisamples(
        await(client.callAsync("sample.multisamples", engine::JsonArgs::of("packageId", packageId))));
    for (const auto& item : list.multisamples) {
        if (item.name != name) continue;
        return engine::SampleEditorJson::parseMultisample(await(
            client.callAsync("sample.multisample", engine::JsonArgs::of("packageId", packageId, "multisample", item.id))));
    }
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and an empty detail goes back to the caller, whose test runs on.
    ADD_FAILURE() << "no multisample " << name.toStdString();
    return {};
}

// Four runs share one library, and each starts from what the last one left: Cancel, Delete, Delete
// with the outdated detail, then a deletion whose reading fails. Their order matters, because the
// totals of questions, readings and announcements carry on from run to run.
TEST(MultisampleDelete, DryRunQuestionDeletionAndListsReadAgainOnTheRealEngine) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    flow_test_support::RealFlowEngine engine;
    const Library library = makeLibrary(engine);
    auto& client = engine.session->client();
    // Fetched once and kept unchanged, because the third run needs the detail as it was before the
    // deletion.
    const engine::MultisampleDetail piano = detailNamed(client, library.packageId, "Grand Piano");
    ASSERT_TRUE(engine::MultisampleDelete::canDelete(&piano));
    ASSERT_EQ(piano.index, 1);
    // The spy listens to one shared instance, so it has to be connected before the first run to
    // count from zero.
    QSignalSpy announced(&engine::SampleSetChanges::instance(), &engine::SampleSetChanges::changed);
    ReadAgain seen;
    const auto readAgain = [&] { return readListsAgain(&client, library.packageId, &seen); };
    const auto before = filesUnder(library.root);

    // Cancel, the default button: only the dry run went out.
    scope.dialogs->answers.push_back(pressButton("Cancel"));
    // No value means there is nothing to tell, which differs from a refusal: that comes back as
    // text.
    EXPECT_EQ(await(MultisampleDeleteFlow::runAsync(client, nullptr, library.packageId, piano, readAgain)), std::nullopt);
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    // A copy, because the next question is added to the same list and could move its elements.
    const flow_test_support::SeenDialog question = scope.dialogs->seen[0];
    EXPECT_EQ(question.title, "Delete Multisample");
    EXPECT_EQ(question.text.toStdString(), "Delete 'Grand Piano'? Its number (MS 1) stays as a silent placeholder, so every other "
                             "Multisample keeps its number. Its Program A 000 Grand Piano becomes an Init Program. "
                             "The files are moved to a backup folder.");
    EXPECT_EQ(question.buttons, (QStringList{"Cancel", "Delete"}));
    EXPECT_EQ(question.defaultButton, "Cancel");
    // The same snapshot of files, no reading and no announcement together show that the dry run
    // and the Cancel left no trace.
    EXPECT_EQ(filesUnder(library.root), before);
    EXPECT_EQ(seen.reads, 0);
    EXPECT_EQ(announced.size(), 0);

    // Delete: the same number, then the lists read again.
    scope.dialogs->answers.push_back(pressButton("Delete"));
    const std::optional<QString> outcome =
        await(MultisampleDeleteFlow::runAsync(client, nullptr, library.packageId, piano, readAgain));
    ASSERT_TRUE(outcome);
    const QString done = "'Grand Piano' deleted; MS 1 is now (deleted). Backup: ";
    ASSERT_TRUE(outcome->startsWith(done)) << outcome->toStdString();
    // Checked before the path is cut out, since chopped(1) would otherwise take a character of the
    // path itself.
    ASSERT_TRUE(outcome->endsWith(".")) << outcome->toStdString();
    // The path is what stays between the fixed opening and the final period: from "... Backup:
    // /b/x." this leaves "/b/x".
    const fs::path backup = outcome->mid(done.size()).chopped(1).toStdString();
    EXPECT_TRUE(fs::exists(backup / "MY_SAMPLES" / "GRAND001.KMP")) << backup;
    EXPECT_EQ(scope.dialogs->seen.size(), 2u);
    EXPECT_EQ(seen.reads, 1);
    // Still two names: the placeholder keeps the first place, so "Strings" stays second and does
    // not move up.
    ASSERT_EQ(seen.names.size(), 2);
    EXPECT_TRUE(seen.names[0].startsWith("(deleted)")) << seen.names.join("|").toStdString();
    EXPECT_EQ(seen.names[1], "Strings");
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0][0].toString(), library.packageId);
    // Fetched again under its new name, the placeholder itself is not offered for deletion.
    EXPECT_FALSE(engine::MultisampleDelete::canDelete(detailNamed(client, library.packageId, seen.names[0])));

    // The detail shown before the deletion, used again: the engine's refusal, no question.
    const std::optional<QString> refused =
        await(MultisampleDeleteFlow::runAsync(client, nullptr, library.packageId, piano, readAgain));
    // With value_or a missing outcome fails as the readable text "none" instead of reading an
    // empty optional.
    EXPECT_EQ(refused.value_or("none").toStdString(), std::string("Could not delete the Multisample: Multisample 1 is already deleted; its number is kept as "
                               "a silent placeholder."));
    EXPECT_EQ(scope.dialogs->seen.size(), 2u);
    EXPECT_EQ(seen.reads, 1);

    // Lists that cannot be read again are told after the outcome.
    const engine::MultisampleDetail strings = detailNamed(client, library.packageId, "Strings");
    scope.dialogs->answers.push_back(pressButton("Delete"));
    const std::optional<QString> unread =
        await(MultisampleDeleteFlow::runAsync(client, nullptr, library.packageId, strings, [] { return failingReadAgain(); }));
    ASSERT_TRUE(unread);
    EXPECT_TRUE(unread->startsWith("'Strings' deleted; MS 2 is now (deleted). Backup: ")) << unread->toStdString();
    // The failed reading does not replace the outcome: the exception's own text is added behind
    // the sentence with the backup.
    EXPECT_TRUE(unread->endsWith(". The lists could not be read again: the engine stopped")) << unread->toStdString();
}

// Once the engine answered the real call the files are gone: a reply that cannot be read still
// announces the change and reads the lists again, and the words say the deletion happened.
TEST(MultisampleDelete, ADeletionWhoseReplyCannotBeReadStillReadsTheListsAgain) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    // One scripted reply serves both the dry run and the real call. Its "removed" is the number 5
    // where an object is expected, yet the question is still asked, so only the second reply is
    // reported as unreadable.
    engine::testing::FakeEngine fake(QStringLiteral(
        "when samples.remove {\"id\":{id},\"ok\":true,\"result\":{\"name\":\"Pad\",\"index\":4,\"removed\":5}}\n"
        "routes"));
    engine::MultisampleDetail pad;
    pad.index = 4;
    pad.name = "Pad";
    pad.editable = true;
    ASSERT_TRUE(engine::MultisampleDelete::canDelete(&pad));
    QSignalSpy announced(&engine::SampleSetChanges::instance(), &engine::SampleSetChanges::changed);
    int reads = 0;
    // The lambda is a coroutine that reaches reads through its closure, so the closure must live
    // until the task ends. Here it is a named local and the await finishes within its scope.
    const auto readAgain = [&reads]() -> QCoro::Task<> {
        ++reads;
        co_return;
    };
    scope.dialogs->answers.push_back(pressButton("Delete"));
    const std::optional<QString> outcome =
        await(MultisampleDeleteFlow::runAsync(*fake.client, nullptr, "P1", pad, readAgain));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->toStdString(),
              "The Multisample was deleted, but the engine's reply could not be read: the answer's \"removed\" is not an object");
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0][0].toString(), "P1");
    std::vector<bool> dryRuns;
    // Collects the dryRun flag of each samples.remove in the order sent, a missing flag counting
    // as false. The expected {true, false} means one dry run followed by one real call.
    for (const Json& request : fake.requests())
        if (request.value("method", std::string()) == "samples.remove") dryRuns.push_back(request["params"].value("dryRun", false));
    EXPECT_EQ(dryRuns, (std::vector<bool>{true, false}));
}

// No answer is scripted, because neither detail may lead to a question: one is absent, the other
// is never marked editable.
TEST(MultisampleDelete, NothingIsAskedWhenDeletionIsNotOffered) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    flow_test_support::RealFlowEngine engine;
    auto& client = engine.session->client();
    engine::MultisampleDetail factory;
    factory.index = 3;
    factory.name = "Own Pad";
    const std::vector<std::optional<engine::MultisampleDetail>> details{std::nullopt, factory};
    for (const auto& detail : details)
        EXPECT_EQ(await(MultisampleDeleteFlow::runAsync(client, nullptr, "P1", detail, {})), std::nullopt);
    EXPECT_TRUE(scope.dialogs->seen.empty());
}

}  // namespace multisample_delete_flow_test
}  // namespace plexa::views
