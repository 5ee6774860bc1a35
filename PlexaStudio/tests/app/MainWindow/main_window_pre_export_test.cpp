// The checks before an export against a scripted stand-in engine: each check's question, its
// answers and status lines, its failure rule when the engine refuses or is gone, and the texts
// built from the replies.
#include "Views/Export/pre_export_checks.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/shell_messages.hpp"
#include "app/flow_test_support.hpp"
#include "engine/fake_engine.hpp"
#include "utils/faults.hpp"

#include <QFile>
#include <QMap>

namespace plexa::views {
namespace main_window_pre_export_test {

using engine::Json;
using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogsScope;
using flow_test_support::StandInHost;
using plexa::testing::await;

// Engine script line that answers a request with an error. It has no leading "read", unlike
// preExportReply, so the script around it must supply one first; otherwise the answer would come
// before the request it belongs to.
const QString kRefusal = QStringLiteral(R"(say {"id":{id},"ok":false,"error":{"type":"ValueError","message":"no"}})");

// The result is pasted in as raw JSON, so it must already be valid JSON text and not a quoted
// string. The script starts with "read" and ends without a newline, so a rig that needs several
// replies has to join them with "\n", as EmptyRepliesGoOnWithoutAQuestion does.
QString preExportReply(const std::string& result) {
    return QStringLiteral("read\nsay {\"id\":{id},\"ok\":true,\"result\":") + QString::fromStdString(result) + "}";
}

// Reads the dialog's texts by control name (several controls of one name joined by "|"), then
// presses the button.
std::function<void(QDialog&)> preExportReadAndPress(QMap<QString, QString>* texts, const QString& button) {
    // The map is captured as a pointer and filled when the dialog is shown, so it must outlive the
    // await that runs the check.
    return [texts, button](QDialog& dialog) {
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            // operator[] creates the key even for a label with empty text. The tests can therefore
            // use contains() to ask whether a label was in the dialog at all.
            QString& kept = (*texts)[label->objectName()];
            // An empty first text is replaced rather than joined, so "" followed by "A" gives "A",
            // while "A" followed by "B" gives "A|B".
            kept = kept.isEmpty() ? label->text() : kept + "|" + label->text();
        }
        // Pressed last, because the button may end the dialog and the labels have to be read
        // before that.
        pressButton(button)(dialog);
    };
}

// One check's world: the window stand-in, the scripted dialogs and engine, the checks.
struct PreExportRig {
    // The member order matters. The session takes its client out of the fake, the dialogs
    // reference points into the scope, and the checks hold the host, so each has to be declared
    // after what it uses. Requests are still read from the fake after its client has been moved
    // away.
    engine::testing::FakeEngine fake;
    engine::EngineSession session;
    StandInHost host;
    ScriptedFlowDialogsScope scope;
    flow_test_support::ScriptedFlowDialogs& dialogs = *scope.dialogs;
    // One entry per time the silent parts dialog would have opened: the sounds and the model it
    // was given.
    std::vector<std::pair<std::vector<SilentSound>, QString>> silentAsked;
    // Read when the callback runs, so a test may change it after the rig is built but must do so
    // before it calls the check.
    bool silentAnswer = true;
    PreExportChecks checks{host,
                           [this](std::vector<SilentSound> sounds, QString model) -> QCoro::Task<bool> {
                               silentAsked.emplace_back(std::move(sounds), std::move(model));
                               co_return silentAnswer;
                           },
                           [](const Json& reply) -> std::optional<RoomQuestion> {
                               // A reply without "names" means that everything fits: no question
                               // is built and the room check lets the export go on. A reply with
                               // names must bring "paragraphs" and "slots" too, as these are read
                               // without a fallback.
                               if (!reply.contains("names")) return std::nullopt;
                               RoomQuestion question;
                               for (const auto& p : reply["paragraphs"]) question.paragraphs << QString::fromStdString(p.get<std::string>());
                               for (const auto& n : reply["names"]) question.names << QString::fromStdString(n.get<std::string>());
                               for (const auto& s : reply["slots"]) question.offeredSlots << QString::fromStdString(s.get<std::string>());
                               // Kept as raw JSON, because the items go back to the engine
                               // unchanged in plexa.allow_replace_unused. The fixed package id
                               // below is what the test of that request expects to find beside
                               // them.
                               question.items = reply.value("items", Json::array());
                               question.packageId = "P1";
                               return question;
                           }};

    explicit PreExportRig(const QString& script) : fake(script), session(std::move(fake.client)) {
        // Gives the checks their engine. The checks member is already built at this point, so it
        // reaches the session through the host. A host left without this pointer is the "no
        // engine" case.
        host.sessionPointer = &session;
    }
    // The destructor body runs before any member is destroyed, so the client is closed while the
    // fake engine and the host still exist.
    ~PreExportRig() { session.client().dispose(); }

    // Method names in the order the engine received them, so a comparison pins both which requests
    // were made and their sequence.
    std::vector<std::string> methods() const {
        std::vector<std::string> list;
        for (const Json& request : fake.requests()) list.push_back(request["method"].get<std::string>());
        return list;
    }
    void expectOverlayOnce() const {
        // An ASSERT, since the next line indexes the first entry. It leaves just this helper on
        // failure; the calling test carries on.
        ASSERT_EQ(host.busyShown.size(), 1u);
        EXPECT_EQ(host.busyShown[0], std::make_pair(QString::fromUtf8("Preparing the export…"),
                                                    QStringLiteral("Checking the sounds in your set")));
        // Shown once, hidden once and not busy at the end: the overlay must come down whether the
        // engine answered, refused or went away.
        EXPECT_EQ(host.hides, 1);
        EXPECT_FALSE(host.busy);
    }
};

// Keeps the crash log in a temporary data folder and reads it.
struct PreExportCrashLog {
    QTemporaryDir folder;
    // This initializer runs before the constructor body, so it saves the old value before the
    // variable is pointed at the temporary folder.
    QByteArray previous = qgetenv("XDG_DATA_HOME");
    PreExportCrashLog() { qputenv("XDG_DATA_HOME", folder.path().toUtf8()); }
    ~PreExportCrashLog() { qputenv("XDG_DATA_HOME", previous); }
    QString text() const {
        QFile log(shell::CrashReporter::logPath());
        // A log that was never written reads as an empty text, so a test can look for a tag
        // without first asking whether the file exists.
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
};

struct PreExportOpened {
    // Declared before the launcher below, whose lambda appends to it.
    QStringList addresses;
    // Initializing this member is also what installs the recording launcher: setLauncher returns
    // the one it replaces. Addresses are written down instead of opened for as long as this object
    // lives, so it has to exist before the check runs.
    shell::DesktopShell::Launcher previous = shell::DesktopShell::setLauncher(
        [this](const QString&, const QStringList& arguments) { addresses.append(arguments.value(0)); });
    ~PreExportOpened() { shell::DesktopShell::setLauncher(std::move(previous)); }
};

class MainWindowPreExport : public ::testing::Test {};

// One sound in a Set List and one that is in banks only. The single "bankOnly":true is enough to
// bring the "In banks only" sentence into the texts built from it.
const std::string kTwoSounds =
    R"([{"where":"A000","name":"Grand","bankOnly":false},{"where":"A001","name":"Pad","bankOnly":true}])";

// Both buttons end in false: opening the support page is an extra, not a way past the check. The
// cases also cover singular and plural, and a missing "targetLabel", which falls back to "Korg
// Duderu". The status line says "a Duderu" even when the label is "Korg Duderu 88".
TEST_F(MainWindowPreExport, NautilusSoundsForADuderuStopTheExportWhicheverButton) {
    struct Case {
        const char* name;
        std::string reply;
        QString button;
        QString firstLine;
        QStringList opened;
        QString status;
    };
    const Case cases[] = {
        {"one sound, open the support page",
         R"({"sounds":[{"where":"A000","name":"Grand"}],"korgNote":"Korg says so.","korgUrl":"https://korg.example/n"})",
         "Open Korg's support page", "You are building this set for a Korg Duderu, and 1 of its sounds comes from a Nautilus set:",
         {"https://korg.example/n"},
         "Export stopped: 1 sound comes from a Nautilus set, and a Duderu cannot load them."},
        {"two sounds, empty address",
         R"({"sounds":)" + kTwoSounds + R"(,"targetLabel":"Korg Duderu 88","korgNote":"N","korgUrl":""})",
         "Open Korg's support page", "You are building this set for a Korg Duderu 88, and 2 of its sounds come from a Nautilus set:",
         {}, "Export stopped: 2 sounds come from a Nautilus set, and a Duderu cannot load them."},
        {"closed", R"({"sounds":[{"where":"A000","name":"Grand"}],"korgUrl":"https://korg.example/n"})", "Close",
         "You are building this set for a Korg Duderu, and 1 of its sounds comes from a Nautilus set:", {},
         "Export stopped: 1 sound comes from a Nautilus set, and a Duderu cannot load them."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreExportRig rig(preExportReply(c.reply));
        PreExportOpened opened;
        QMap<QString, QString> texts;
        // A single scripted answer, matching the single dialog that is expected.
        rig.dialogs.answers = {preExportReadAndPress(&texts, c.button)};

        EXPECT_FALSE(await(rig.checks.confirmNoNautilusForDuderuAsync()));

        ASSERT_EQ(rig.dialogs.seen.size(), 1u);
        EXPECT_EQ(rig.dialogs.seen[0].title, "Nautilus sounds cannot go to a Duderu");
        EXPECT_EQ(rig.dialogs.seen[0].buttons, QStringList({"Close", "Open Korg's support page"}));
        EXPECT_EQ(rig.dialogs.seen[0].defaultButton, "Close");
        // The first line is compared with a literal and the whole text with the function that
        // builds it. The full wording is pinned in
        // NautilusTextListsTheSoundsAndTheBanksOnlySentence.
        EXPECT_EQ(texts["plexa.checkText"].section('\n', 0, 0), c.firstLine);
        EXPECT_EQ(texts["plexa.checkText"], PreExportChecks::nautilusForDuderuText(Json::parse(c.reply)));
        // With an empty "korgUrl" the button must not call the launcher, so the list stays empty
        // in that case.
        EXPECT_EQ(opened.addresses, c.opened);
        EXPECT_EQ(rig.host.statusText(), c.status);
        EXPECT_EQ(rig.methods(), std::vector<std::string>{"plexa.nautilus_for_duderu"});
        rig.expectOverlayOnce();
    }
}

TEST_F(MainWindowPreExport, NautilusTextListsTheSoundsAndTheBanksOnlySentence) {
    const Json reply = Json::parse(R"({"sounds":)" + kTwoSounds + R"(,"korgNote":"Korg says so."})");
    // The sound lines come from the shared ShellMessages helpers, so this test pins the sentences
    // and blank lines around them and not the format of a sound line.
    const QString lines = shell::ShellMessages::soundLines(shell::ShellMessages::sounds(reply["sounds"]), 10);
    EXPECT_EQ(PreExportChecks::nautilusForDuderuText(reply),
              "You are building this set for a Korg Duderu, and 2 of its sounds come from a Nautilus set:\n\n" + lines +
                  "\n\nKorg says so.\n\nTo export, remove these sounds and take them from a Duderu set instead, or set "
                  "\"Building for\" to Korg Nautilus.\n\nA sound \"In banks only\" is in no Set List: on the Set Lists "
                  "page, \"In banks only\" lists these sounds and takes them out.");
}

// The empty step is dropped before numbering: "Load it", "", "Save it" become 1 and 2, without a
// gap. The reply has no "title", so the dialog shows the default one; the last line checks that a
// title in the reply wins.
TEST_F(MainWindowPreExport, UsersampleSurveyRefusesWithNumberedStepsAndTheDefaultTitle) {
    const std::string reply = R"({"sounds":[{"where":"A000","name":"Grand"}],"steps":["Load it","","Save it"],)"
                              R"("note":"First:","footnote":"Then export again."})";
    PreExportRig rig(preExportReply(reply));
    QMap<QString, QString> texts;
    rig.dialogs.answers = {preExportReadAndPress(&texts, "Close")};

    EXPECT_FALSE(await(rig.checks.confirmNoUsersampleSurveyForNautilusAsync()));

    ASSERT_EQ(rig.dialogs.seen.size(), 1u);
    EXPECT_EQ(rig.dialogs.seen[0].title, "These sounds need one step on your Nautilus first");
    EXPECT_EQ(rig.dialogs.seen[0].buttons, QStringList({"Close"}));
    const QString lines = shell::ShellMessages::soundLines(shell::ShellMessages::sounds(Json::parse(reply)["sounds"]), 10);
    EXPECT_EQ(texts["plexa.checkText"], lines + "\n\nFirst:\n1. Load it\n2. Save it\n\nThen export again.");
    EXPECT_EQ(rig.host.statusText(), "Nothing was exported: 1 sound needs one step on your Nautilus first.");
    rig.expectOverlayOnce();
    EXPECT_EQ(PreExportChecks::usersampleSurveyTitle(Json::parse(R"({"title":"Own title"})")), "Own title");
}

// This check asks instead of refusing, and "Export anyway" is the default button. Cancelling stops
// the export without a status line, unlike the Nautilus and usersample checks, which report why
// nothing was exported.
TEST_F(MainWindowPreExport, KnownLimitationsAskExportAnyway) {
    const std::string reply = R"({"sounds":[{"where":"S000","name":"Tune","kind":"song"}]})";
    struct Case {
        const char* name;
        QString button;
        bool goesOn;
    };
    const Case cases[] = {{"export anyway", "Export anyway", true}, {"cancel", "Cancel", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreExportRig rig(preExportReply(reply));
        QMap<QString, QString> texts;
        rig.dialogs.answers = {preExportReadAndPress(&texts, c.button)};

        EXPECT_EQ(await(rig.checks.confirmKnownLimitationsAsync()), c.goesOn);

        ASSERT_EQ(rig.dialogs.seen.size(), 1u);
        EXPECT_EQ(rig.dialogs.seen[0].title, "Some sounds may not transfer fully");
        EXPECT_EQ(rig.dialogs.seen[0].defaultButton, "Export anyway");
        const QStringList lines = shell::ShellMessages::knownLimitationLines(Json::parse(reply));
        EXPECT_EQ(texts["plexa.limitationsIntro"], shell::ShellMessages::knownLimitationsIntro(1));
        EXPECT_EQ(texts["plexa.limitationLines"], lines.join("\n\n"));
        EXPECT_EQ(texts["plexa.limitationsContinue"], "Everything else exports normally. Continue?");
        EXPECT_TRUE(rig.host.statuses.isEmpty());
        rig.expectOverlayOnce();
    }
}

TEST_F(MainWindowPreExport, EmptyRepliesGoOnWithoutAQuestion) {
    // Six replies for one engine, used up in order, so the calls below must keep the same
    // sequence. The replies mix a missing "sounds" member with an empty list, and both must count
    // as nothing to ask. The room reply has no "names", so the rig's reader gives no question.
    PreExportRig rig(preExportReply("{}") + "\n" + preExportReply(R"({"sounds":[]})") + "\n" + preExportReply("{}") +
                     "\n" + preExportReply(R"({"sounds":[]})") + "\n" + preExportReply(R"({"sounds":[]})") + "\n" +
                     preExportReply(R"({"packageId":"P1","noRoom":[]})"));
    EXPECT_TRUE(await(rig.checks.confirmNoNautilusForDuderuAsync()));
    EXPECT_TRUE(await(rig.checks.confirmNoUsersampleSurveyForNautilusAsync()));
    EXPECT_TRUE(await(rig.checks.confirmKnownLimitationsAsync()));
    // The first value says whether the export goes on, the second whether the layers are to be
    // switched off. Nothing to ask about means go on and change nothing.
    EXPECT_EQ(await(rig.checks.askAboutMuteLayersAsync()), (PreExportChecks::MuteLayersAnswer{true, false}));
    EXPECT_TRUE(await(rig.checks.askAboutMuteTimbresAsync()));
    EXPECT_TRUE(await(rig.checks.askAboutRoomAsync()));
    EXPECT_TRUE(rig.dialogs.seen.empty());
    EXPECT_TRUE(rig.host.statuses.isEmpty());
    // One hide for each of the six checks. expectOverlayOnce does not fit here because the rig is
    // shared.
    EXPECT_EQ(rig.host.hides, 6);
    EXPECT_EQ(rig.methods(), (std::vector<std::string>{"plexa.nautilus_for_duderu", "plexa.usersample_survey_for_nautilus",
                                                       "plexa.known_limitations", "plexa.mute_layers",
                                                       "plexa.mute_timbres", "plexa.room_check"}));
}

// A check that cannot get its answer must not block the export: no dialog, no status line, and the
// result is to go on. Both ways of failing are run, an error reply and an engine that exits after
// reading the request.
TEST_F(MainWindowPreExport, FailedRequestsLetTheExportGoOn) {
    struct Case {
        const char* name;
        QString afterRequest;
    };
    const Case cases[] = {{"refused", kRefusal}, {"engine gone", "exit 3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each way of failing, shared by all the checks run in that round. The tags
        // differ, so entries left by an earlier check cannot satisfy a later one.
        PreExportCrashLog log;
        using Check = std::function<QCoro::Task<bool>(PreExportChecks&)>;
        // The tag is the text the check must leave in the crash log. A null tag means that the log
        // is not examined for that check.
        const std::pair<const char*, Check> checks[] = {
            {"NautilusForDuderuCheck", [](PreExportChecks& p) { return p.confirmNoNautilusForDuderuAsync(); }},
            {"UsersampleSurveyCheck", [](PreExportChecks& p) { return p.confirmNoUsersampleSurveyForNautilusAsync(); }},
            {nullptr, [](PreExportChecks& p) { return p.confirmKnownLimitationsAsync(); }},
            {nullptr, [](PreExportChecks& p) { return p.askAboutMuteTimbresAsync(); }},
            {nullptr, [](PreExportChecks& p) { return p.askAboutRoomAsync(); }},
        };
        for (const auto& [tag, check] : checks) {
            // A new rig for every check, as the script serves one request and the engine may be
            // gone afterwards.
            PreExportRig rig("read\n" + c.afterRequest);
            EXPECT_TRUE(await(check(rig.checks)));
            EXPECT_TRUE(rig.dialogs.seen.empty());
            EXPECT_TRUE(rig.host.statuses.isEmpty());
            rig.expectOverlayOnce();
            if (tag) {
                EXPECT_TRUE(log.text().contains(tag)) << tag;
            }
        }
        // Run apart from the table because this check returns a MuteLayersAnswer and not a bool.
        PreExportRig rig("read\n" + c.afterRequest);
        EXPECT_EQ(await(rig.checks.askAboutMuteLayersAsync()), (PreExportChecks::MuteLayersAnswer{true, false}));
        rig.expectOverlayOnce();
        // The log still holds what the earlier checks of this round wrote, so this looks for the
        // method's own name instead of expecting an empty text.
        EXPECT_FALSE(log.text().contains("mute_layers"));
    }
}

TEST_F(MainWindowPreExport, WithoutAnEngineEveryCheckGoesOnWithoutTheOverlay) {
    PreExportCrashLog log;
    // Built without the rig so that the host has no session. The callbacks are null as well: no
    // check gets far enough to need one.
    StandInHost host;
    ScriptedFlowDialogsScope scope;
    PreExportChecks checks(host, nullptr, nullptr);
    EXPECT_TRUE(await(checks.confirmNoNautilusForDuderuAsync()));
    EXPECT_TRUE(await(checks.confirmNoUsersampleSurveyForNautilusAsync()));
    EXPECT_TRUE(await(checks.confirmKnownLimitationsAsync()));
    EXPECT_EQ(await(checks.askAboutMuteLayersAsync()), (PreExportChecks::MuteLayersAnswer{true, false}));
    EXPECT_TRUE(await(checks.askAboutMuteTimbresAsync()));
    EXPECT_TRUE(await(checks.askAboutRoomAsync()));
    // With no engine there is nothing to wait for, so the overlay must not even flash up.
    EXPECT_TRUE(host.busyShown.empty());
    EXPECT_TRUE(scope.dialogs->seen.empty());
    // The two checks that can refuse an export leave their tag in the log here too, just as they
    // do after a failed request.
    EXPECT_TRUE(log.text().contains("NautilusForDuderuCheck"));
    EXPECT_TRUE(log.text().contains("UsersampleSurveyCheck"));
}

TEST_F(MainWindowPreExport, UsersampleSurveyTextPutsTheBanksOnlySentenceUnderTheSounds) {
    // The number 1 among the steps is not text and is skipped. The "1." in the expected text is
    // the numbering of "Load it", not that value.
    const Json reply = Json::parse(R"({"sounds":)" + kTwoSounds + R"(,"steps":[1,"Load it"],"note":"N","footnote":"F"})");
    const QString lines = shell::ShellMessages::soundLines(shell::ShellMessages::sounds(reply["sounds"]), 10);
    // Here the sentence follows the sounds after a single line break, whereas the Nautilus text
    // puts it at the very end.
    EXPECT_EQ(PreExportChecks::usersampleSurveyText(reply),
              lines + "\nA sound \"In banks only\" is in no Set List: on the Set Lists page, \"In banks only\" lists these "
                      "sounds and takes them out.\n\nN\n1. Load it\n\nF");
}

TEST_F(MainWindowPreExport, AReplyThatIsNotJsonLeavesTheQuestionsButNotTheFirstTwoChecks) {
    {
        // The inner block ends the first rig and restores the data folder before the second part.
        // A new rig is needed anyway, since the script holds one reply.
        PreExportCrashLog log;
        PreExportRig rig("read\nsay this is not JSON");
        // Unlike the limitations check below, this one also absorbs a reply it cannot parse: it
        // logs the fault and lets the export go on.
        EXPECT_TRUE(await(rig.checks.confirmNoNautilusForDuderuAsync()));
        EXPECT_TRUE(log.text().contains("NautilusForDuderuCheck"));
    }
    PreExportRig rig("read\nsay this is not JSON");
    // Not a refusal of the engine's: the reading fault goes on, to be logged as a crash is.
    EXPECT_THROW(await(rig.checks.confirmKnownLimitationsAsync()), quorvex::JSONDecodeError);
    // The overlay has to come down even when the exception leaves the check, or the window would
    // stay covered.
    EXPECT_EQ(rig.host.hides, 1);
}

TEST_F(MainWindowPreExport, MuteLayersAnswers) {
    // "grand" is the sound's own name in another case and is dropped, the second "Keys" is a
    // duplicate, and empty entries are skipped. That leaves "(in Keys)" and "LIVE" for the first
    // sound. The second sound has neither list, so its line ends after the layer count.
    const std::string reply = R"({"sounds":[{"targetSlot":"A000","name":"Grand","layers":2,"programs":["grand","Keys","Keys",""],)"
                              R"("otherSets":["LIVE",""]},{"targetSlot":"A001","name":"Pad","layers":1}]})";
    struct Case {
        const char* name;
        QString button;
        PreExportChecks::MuteLayersAnswer answer;
    };
    // Keeping the layers and cancelling both leave the second value false; the first value alone
    // tells them apart.
    const Case cases[] = {{"switch off", "Switch them off", {true, true}},
                          {"keep", "Keep them as they are", {true, false}},
                          {"cancel", "Cancel", {false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreExportRig rig(preExportReply(reply));
        QMap<QString, QString> texts;
        rig.dialogs.answers = {preExportReadAndPress(&texts, c.button)};

        EXPECT_EQ(await(rig.checks.askAboutMuteLayersAsync()), c.answer);

        ASSERT_EQ(rig.dialogs.seen.size(), 1u);
        EXPECT_EQ(rig.dialogs.seen[0].title, "Some sounds have a layer without its sample");
        EXPECT_EQ(rig.dialogs.seen[0].defaultButton, "Keep them as they are");
        EXPECT_EQ(rig.dialogs.seen[0].buttons.size(), 3);
        EXPECT_EQ(texts["plexa.layersIntro"],
                  "2 sounds you placed have a layer that asks for a sample their own set does not have:");
        EXPECT_EQ(texts["plexa.layerLines"], QString::fromUtf8("A000  Grand — 2 layers (in Keys) — its samples are in LIVE\n"
                                                               "A001  Pad — 1 layer"));
        // Present because at least one sound names another set.
        // MuteLayersWithoutOtherSetsLeaveThatParagraphOut covers the opposite.
        EXPECT_TRUE(texts.contains("plexa.layersOtherSets"));
        // All four headings share one control name, so they arrive joined by "|" in the order the
        // dialog holds them.
        EXPECT_EQ(texts["plexa.heading"], "What this is|In your new set|If you switch these layers off|If you keep them");
        EXPECT_TRUE(rig.host.statuses.isEmpty());
        rig.expectOverlayOnce();
    }
}

TEST_F(MainWindowPreExport, MuteLayersTexts) {
    struct Case {
        const char* name;
        std::string sound;
        QString line;
        bool namesOtherSets;
    };
    // A program that merely repeats the sound's name adds no "(in …)" part, a missing "layers"
    // counts as 0, and repeated programs appear once in the order first met: P, Q, P gives "P, Q".
    const Case cases[] = {
        {"own name in other case", R"({"targetSlot":"B010","name":"Strings","layers":3,"programs":["STRINGS"]})",
         QString::fromUtf8("B010  Strings — 3 layers"), false},
        {"no layers member", R"({"targetSlot":"B011","name":"Organ"})", QString::fromUtf8("B011  Organ — 0 layers"), false},
        {"programs and sets", R"({"targetSlot":"C000","name":"X","layers":1,"programs":["P","Q","P"],"otherSets":["S1","S2"]})",
         QString::fromUtf8("C000  X — 1 layer (in P, Q) — its samples are in S1, S2"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as false for every line, so the test proves that a line naming other sets turns
        // it on. It does not show whether other lines write false or leave it untouched.
        bool names = false;
        EXPECT_EQ(PreExportChecks::muteLayersLine(Json::parse(c.sound), &names), c.line);
        EXPECT_EQ(names, c.namesOtherSets);
    }
    EXPECT_EQ(PreExportChecks::muteLayersIntro(1),
              "One sound you placed has a layer that asks for a sample its own set does not have:");
    // 8 and 9 stand on either side of the limit: from 9 sounds on, the intro adds the hint to
    // scroll.
    EXPECT_EQ(PreExportChecks::muteLayersIntro(8),
              "8 sounds you placed have a layer that asks for a sample their own set does not have:");
    EXPECT_EQ(PreExportChecks::muteLayersIntro(9), "9 sounds you placed have a layer that asks for a sample their own "
                                                   "set does not have (scroll the list to see all of them):");
}

// Relies on the label being absent from the dialog, not just empty, because an empty label would
// still leave its key in the map.
TEST_F(MainWindowPreExport, MuteLayersWithoutOtherSetsLeaveThatParagraphOut) {
    PreExportRig rig(preExportReply(R"({"sounds":[{"targetSlot":"A000","name":"Grand","layers":1}]})"));
    QMap<QString, QString> texts;
    rig.dialogs.answers = {preExportReadAndPress(&texts, "Keep them as they are")};
    EXPECT_EQ(await(rig.checks.askAboutMuteLayersAsync()), (PreExportChecks::MuteLayersAnswer{true, false}));
    EXPECT_FALSE(texts.contains("plexa.layersOtherSets"));
    EXPECT_EQ(texts["plexa.layersIntro"], "One sound you placed has a layer that asks for a sample its own set does not have:");
}

// This question goes through the rig's callback and not the scripted dialogs. A part counts when
// its verdict is not "ok" and it has no "repoint" yet, so the "partial" part already given "Keys"
// raises no question.
TEST_F(MainWindowPreExport, MuteTimbresOpenTheSilentPartsDialogOnlyWhenAPartMayNotPlay) {
    struct Case {
        const char* name;
        std::string reply;
        bool dialogAnswer;
        bool asked;
        bool goesOn;
        QString model;
    };
    const std::string silent =
        R"({"model":"DUDERU","sounds":[{"patchId":"p1","combination":"Big","where":"A000","timbres":[{"timbre":1,"verdict":"silent"}]}]})";
    // The last two cases set the dialog's answer to false and still expect the export to go on,
    // which shows that the answer plays no part when nothing is asked. Their model is not
    // compared.
    const Case cases[] = {
        {"silent part, chosen", silent, true, true, true, "DUDERU"},
        {"silent part, cancelled", silent, false, true, false, "DUDERU"},
        {"already repointed",
         R"({"sounds":[{"patchId":"p1","timbres":[{"timbre":1,"verdict":"partial","repoint":{"name":"Keys"}}]}]})", false,
         false, true, ""},
        {"all play", R"({"sounds":[{"patchId":"p1","timbres":[{"timbre":1,"verdict":"ok"}]}]})", false, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreExportRig rig(preExportReply(c.reply));
        rig.silentAnswer = c.dialogAnswer;
        EXPECT_EQ(await(rig.checks.askAboutMuteTimbresAsync()), c.goesOn);
        // Must stop the test on a mismatch, as the entry is indexed just below.
        ASSERT_EQ(rig.silentAsked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(rig.silentAsked[0].first, SilentPartsWords::read(Json::parse(c.reply)));
            EXPECT_EQ(rig.silentAsked[0].second, c.model);
        }
        rig.expectOverlayOnce();
    }
}

// Using the slots takes a second request, which tells the engine that the unused sounds may be
// replaced. If the engine refuses it, the export goes on all the same. The other two buttons must
// not send it.
TEST_F(MainWindowPreExport, RoomQuestionWithSlotsOffersThem) {
    const std::string reply = R"({"paragraphs":["2 sounds do not fit.","These slots hold sounds you never use:","Or leave them out."],)"
                              R"("names":["Grand","Pad"],"slots":["Program U-A 010  Old"],"items":[{"kind":"program","bank":1,"slot":10}]})";
    struct Case {
        const char* name;
        QString button;
        QString allowReply;
        bool goesOn;
        std::vector<std::string> methods;
    };
    const std::vector<std::string> both = {"plexa.room_check", "plexa.allow_replace_unused"};
    const Case cases[] = {
        {"use these slots", "Use these slots", R"(say {"id":{id},"ok":true,"result":{}})", true, both},
        {"use these slots, refused", "Use these slots", kRefusal, true, both},
        {"export without them", "Export without them", "", true, {"plexa.room_check"}},
        {"cancel", "Cancel", "", false, {"plexa.room_check"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script has a second "read" in all four cases. Where no permission is asked for,
        // allowReply is empty and the recorded methods show that one request was made.
        PreExportRig rig(preExportReply(reply) + "\nread\n" + c.allowReply);
        QMap<QString, QString> texts;
        rig.dialogs.answers = {preExportReadAndPress(&texts, c.button)};

        EXPECT_EQ(await(rig.checks.askAboutRoomAsync()), c.goesOn);

        ASSERT_EQ(rig.dialogs.seen.size(), 1u);
        EXPECT_EQ(rig.dialogs.seen[0].title, "Some sounds do not fit in your set");
        EXPECT_EQ(rig.dialogs.seen[0].defaultButton, "Use these slots");
        EXPECT_EQ(rig.dialogs.seen[0].buttons.size(), 3);
        EXPECT_EQ(texts["plexa.roomParagraph"], "2 sounds do not fit.|These slots hold sounds you never use:|Or leave them out.");
        EXPECT_EQ(texts["plexa.roomNames"], "Grand\nPad");
        EXPECT_EQ(texts["plexa.roomSlots"], "Program U-A 010  Old");
        EXPECT_EQ(rig.methods(), c.methods);
        // The request must carry the package id from the rig's reader and the items exactly as the
        // room reply gave them. The guard keeps the index valid for cases with one request.
        if (c.methods.size() == 2) {
            EXPECT_EQ(rig.fake.requests()[1]["params"],
                      Json::parse(R"({"packageId":"P1","items":[{"kind":"program","bank":1,"slot":10}]})"));
        }
        EXPECT_TRUE(rig.host.statuses.isEmpty());
    }
}

// The reply does list a slot, but it has two paragraphs and no items, and then no slots are
// offered. The dialog drops the third button and the slot label, and the default moves to "Export
// without them".
TEST_F(MainWindowPreExport, RoomQuestionWithoutSlotsHasTwoButtons) {
    const std::string reply = R"({"paragraphs":["1 sound does not fit.","Second."],"names":["Grand"],"slots":["x"]})";
    struct Case {
        const char* name;
        QString button;
        bool goesOn;
    };
    const Case cases[] = {{"export without them", "Export without them", true}, {"cancel", "Cancel", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreExportRig rig(preExportReply(reply));
        QMap<QString, QString> texts;
        rig.dialogs.answers = {preExportReadAndPress(&texts, c.button)};
        EXPECT_EQ(await(rig.checks.askAboutRoomAsync()), c.goesOn);
        ASSERT_EQ(rig.dialogs.seen.size(), 1u);
        EXPECT_EQ(rig.dialogs.seen[0].buttons, QStringList({"Cancel", "Export without them"}));
        EXPECT_EQ(rig.dialogs.seen[0].defaultButton, "Export without them");
        EXPECT_FALSE(texts.contains("plexa.roomSlots"));
        EXPECT_EQ(rig.methods(), std::vector<std::string>{"plexa.room_check"});
    }
}

TEST_F(MainWindowPreExport, ParagraphWrapsAtFiveHundred) {
    // The label is made without a parent, so the caller owns it and the unique_ptr deletes it.
    std::unique_ptr<QLabel> label(PreExportChecks::paragraph("Some words"));
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->maximumWidth(), 500);
    EXPECT_EQ(label->text(), "Some words");
}

}  // namespace main_window_pre_export_test
}  // namespace plexa::views
