// The hand-off to the sample import window: one window at a time, the source it starts from, the
// refresh after a created sound, and a refusal that offers an import and closes the window first.
#include "Views/SampleIntake/sample_intake_hand_off.hpp"

#include "Views/Import/import_flow.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "app/flow_test_support.hpp"
#include "engine/fake_engine.hpp"

#include <QTest>

namespace plexa::views {
namespace sample_intake_hand_off_test {

using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogsScope;
using flow_test_support::StandInHost;
using plexa::testing::await;

// A window that records what it was given and is driven by the test.
class RecordingIntakeWindow : public SampleIntakeWindowBase {
public:
    // Empty when the hand-off gave no place to start from, which the tests tell apart from a donor
    // set.
    std::optional<engine::BrowseSource> source;
    // Kept so that a test can call it as the window would after a refusal by the engine.
    RefusalHook refusal;
    int loads = 0;

    void setRefusalHook(RefusalHook hook) override { refusal = std::move(hook); }
    QCoro::Task<> loadAsync() override {
        ++loads;
        co_return;
    }

protected:
    // Announces the closing before the base class handles the event, so the hand-off can let go of
    // the window while it still exists.
    void closeEvent(QCloseEvent* event) override {
        Q_EMIT closed();
        SampleIntakeWindowBase::closeEvent(event);
    }
};

// The order of the members matters: the session takes the client out of the fake, and the flows
// and the hand-off hold references to the host and to each other. Each must be declared after what
// it uses, so that it is also destroyed first.
struct IntakeRig {
    engine::testing::FakeEngine fake{QStringLiteral("serve {\"id\":{id},\"ok\":true,\"result\":{}}")};
    engine::EngineSession session{std::move(fake.client)};
    StandInHost host;
    ImportedSetsFlow sets{host};
    ImportFlow import{host, sets};
    int refreshes = 0;
    // Captures this, as does the factory set in the constructor, so a rig must stay where it was
    // made and not be copied or moved.
    SampleIntakeHandOff handOff{host, import, [this]() -> QCoro::Task<> { return refreshAsync(); }};
    // Guarded pointers: a window that was deleted on its own turns to null here, and deleting null
    // in the destructor does nothing.
    std::vector<QPointer<RecordingIntakeWindow>> made;
    SampleIntakeHandOff::Factory previous;

    IntakeRig() {
        host.sessionPointer = &session;
        // The factory is static and shared by all hand-offs; the one replaced is kept so the
        // destructor can put it back.
        previous = SampleIntakeHandOff::setFactory(
            [this](QWidget*, engine::EngineClient&, std::optional<engine::BrowseSource> source) {
                auto* window = new RecordingIntakeWindow;
                window->source = std::move(source);
                made.emplace_back(window);
                return window;
            });
    }
    ~IntakeRig() {
        // Goes first, because the installed factory refers to this rig and must not be called once
        // the rig is gone.
        SampleIntakeHandOff::setFactory(std::move(previous));
        for (const auto& window : made) delete window.data();
        session.client().dispose();
    }
    QCoro::Task<> refreshAsync() {
        ++refreshes;
        co_return;
    }
};

TEST(SampleIntakeHandOff, OneWindowAtATimeStartingFromAnImportedSetOnly) {
    IntakeRig rig;
    const engine::BrowseSource donor = engine::BrowseSource::donor("LIVE", "P1");
    await(rig.handOff.onSampleIntakeRequested(donor));
    // The first window is still open, so this request must neither make a second one nor change
    // the source of the first.
    await(rig.handOff.onSampleIntakeRequested(engine::BrowseSource::ownSet()));
    ASSERT_EQ(rig.made.size(), 1u);
    EXPECT_EQ(rig.made[0]->source, donor);
    EXPECT_EQ(rig.made[0]->loads, 1);
    EXPECT_TRUE(rig.made[0]->isVisible());
    EXPECT_EQ(rig.handOff.openWindow(), rig.made[0].data());

    // Once it closed, the set being built is no place to start from.
    rig.made[0]->close();
    EXPECT_FALSE(rig.handOff.openWindow());
    await(rig.handOff.onSampleIntakeRequested(engine::BrowseSource::ownSet()));
    ASSERT_EQ(rig.made.size(), 2u);
    EXPECT_FALSE(rig.made[1]->source);
}

TEST(SampleIntakeHandOff, ACreatedSoundRefreshesTheListsAndSaysWhereItIs) {
    IntakeRig rig;
    await(rig.handOff.onSampleIntakeRequested(std::nullopt));
    ASSERT_EQ(rig.made.size(), 1u);
    Q_EMIT rig.made[0]->created("Cello");
    // The text appears only after work that runs in the event loop, so it is awaited by repeated
    // checks, not read at once.
    QTRY_COMPARE(rig.host.statusText(), QString::fromUtf8("New Multisample “Cello” and its Program are in My Samples."));
    EXPECT_EQ(rig.refreshes, 1);
}

TEST(SampleIntakeHandOff, ARefusalAskingForASetOffersTheImportWhichClosesTheWindow) {
    IntakeRig rig;
    ScriptedFlowDialogsScope scope;
    await(rig.handOff.onSampleIntakeRequested(std::nullopt));
    ASSERT_EQ(rig.made.size(), 1u);
    // The answers are used in the order the dialogs appear, so both must be queued before the
    // refusal is raised.
    scope.dialogs->answers.push_back(pressButton(QString::fromUtf8("Import a set…")));
    scope.dialogs->answers.push_back(pressButton("Cancel"));  // the import's own question
    // The last argument says whether an import would help: true adds the import button, while
    // false further down leaves only Close.
    await(rig.made[0]->refusal(rig.made[0].data(), "First import a set your keyboard saved.", true));
    EXPECT_FALSE(rig.handOff.openWindow());
    // The import's question comes up later than the end of the refusal, hence the repeated check.
    QTRY_COMPARE(scope.dialogs->seen.size(), 2u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "Could not create the Multisample");
    EXPECT_TRUE(scope.dialogs->seen[0].buttons.contains("Close"));
    EXPECT_EQ(scope.dialogs->seen[1].title, "Import a set");

    // Another refusal is only shown.
    await(rig.handOff.onSampleIntakeRequested(std::nullopt));
    scope.dialogs->answers.push_back(pressButton("Close"));
    await(rig.made[1]->refusal(rig.made[1].data(), "First add one set your keyboard saved.", false));
    EXPECT_EQ(scope.dialogs->seen[2].buttons, QStringList{"Close"});
    EXPECT_TRUE(rig.handOff.openWindow());
}

TEST(SampleIntakeHandOff, WithoutAWindowOrAnEngine) {
    IntakeRig rig;
    // Takes the rig's own factory out for one request; it is put back afterwards so that the
    // second half fails for lack of an engine alone.
    SampleIntakeHandOff::Factory kept = SampleIntakeHandOff::setFactory(nullptr);
    await(rig.handOff.onSampleIntakeRequested(std::nullopt));
    EXPECT_EQ(rig.host.statusText(), "The sample import could not open: this build has no sample import window.");
    SampleIntakeHandOff::setFactory(std::move(kept));
    rig.host.sessionPointer = nullptr;
    await(rig.handOff.onSampleIntakeRequested(std::nullopt));
    // Covers both requests: neither the missing factory nor the missing session led to a window.
    EXPECT_TRUE(rig.made.empty());
}

}  // namespace sample_intake_hand_off_test
}  // namespace plexa::views
