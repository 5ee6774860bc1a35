/*
 * Supplies invented rows and ready-filled windows for pictures of the program. The row functions
 * work from constants and loop indexes, so each call returns the same data; both listings take
 * their package from the first of samplePackages(), through sampleSource(). The widget functions
 * create a window or dialog without a parent, return it, and pass it to the ready callback once
 * its content is in place. For the list, the load guide and the dialogs that happens before the
 * function returns; the progress window waits one turn of the event loop, and the audit page waits
 * for a real engine to start and answer.
 */
#include "Views/MainWindow/picture_samples.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/export_progress_window.hpp"
#include "Shell/list_window.hpp"
#include "Shell/loading_guide_window.hpp"
#include "Engine/engine_session.hpp"
#include "Engine/slot_conditions.hpp"
#include "Shell/window_placement.hpp"
#include "Views/MainWindow/about_flow.hpp"
#include "Views/Pages/audit_view.hpp"
#include "Views/Export/export_flow.hpp"
#include "Views/Export/export_words.hpp"
#include "Views/Import/import_flow.hpp"
#include "Views/Common/picture_engine.hpp"

#include <QDir>
#include <QFrame>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace plexa::views::picture_samples {

namespace {

// Read with the same i % 8 as the Program names, so each name keeps its engine: entry 4 puts
// "Drawbar Gospel" on the CX-3. Both lists must stay eight long and in step.
const char* const kBrowsePictureEngines[] = {"EP-1", "HD-1", "SGX-2", "AL-1 · MS-20EX", "CX-3", "HD-1", "MOD-7", "STR-1"};
// Programs use i % 5 and so never reach the last entry, "combi"; the Combis use all six.
const char* const kBrowsePictureTransfers[] = {"ships", "rom", "builtin", "ships", "rom", "combi"};

}  // namespace

// The three sets show different states: one complete, one whose folder is missing, one with
// missing samples. The complete one must stay first, since sampleSource() takes the front row as
// the source of both listings.
std::vector<engine::PackageRow> samplePackages() {
    engine::PackageRow live;
    live.id = QStringLiteral("7");
    live.name = QStringLiteral("LIVE 2024");
    live.files = 5;
    live.sizeMb = QStringLiteral("412.6");
    live.importedAt = QStringLiteral("2026-12-18 10:15");
    live.rootPath = QStringLiteral("/home/musician/Korg/LIVE_2024");
    live.keyboard = QStringLiteral("NAUTILUS");
    engine::PackageRow studio;
    studio.id = QStringLiteral("8");
    studio.name = QStringLiteral("Studio Keys");
    studio.files = 3;
    studio.sizeMb = QStringLiteral("36.1");
    studio.importedAt = QStringLiteral("2026-12-18 10:21");
    studio.rootPath = QStringLiteral("/media/musician/USB/STUDIO");
    studio.keyboard = QStringLiteral("DUDERU");
    // The row keeps its path and size although the folder is gone.
    studio.folderMissing = true;
    engine::PackageRow old;
    old.id = QStringLiteral("9");
    old.name = QStringLiteral("Old Gig 2019");
    old.files = 41;
    old.sizeMb = QStringLiteral("1088.0");
    old.importedAt = QStringLiteral("2026-12-17 21:48");
    old.rootPath = QStringLiteral("/home/musician/Korg/OLD_GIG");
    old.keyboard = QStringLiteral("NAUTILUS");
    old.incompleteNote = QStringLiteral(
        "'Old Gig 2019' is missing 3 sample file(s) that its multisamples play (OLD_GIG_004_012.KSF, "
        "OLD_GIG_004_013.KSF, OLD_GIG_007_001.KSF), so sounds that use them may be silent. Copy the whole set folder "
        "from the keyboard's drive again, then import it again.");
    return {live, studio, old};
}

std::vector<engine::FileRow> sampleFiles() {
    const char* const kFiles[][3] = {
        {"LIVE_2024.PCG", "PCG", "4f1c9a02d6be57e8a3310c4b9e2d7f65a1c08b3e9d24f7a6c5b1e0d3928f4a7b"},
        {"LIVE_2024.KSC", "KSC", "9b2e47d1c05a8f3e6b7d2c1a0f9e8d7c6b5a49382716e5d4c3b2a1f0e9d8c7b6"},
        // The import fingerprints the .PCG and .KSC files only.
        {"LIVE_2024_000.KMP", "KMP", ""},
        {"LIVE_2024_000_001.KSF", "KSF", ""},
        {"LIVE_2024_000_002.KSF", "KSF", ""},
    };
    // Pairs with kFiles by position, and the loop's 5 must match both arrays. It also equals the
    // file count of the first package in samplePackages().
    const qint64 kSizes[] = {4194816, 1204, 2688, 206438400, 226311168};
    std::vector<engine::FileRow> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back({QString::fromLatin1(kFiles[i][0]), QString::fromLatin1(kFiles[i][1]), kSizes[i],
                        QString::fromLatin1(kFiles[i][2])});
    return rows;
}

engine::BrowseSource sampleSource() {
    // Takes a copy of the row, so nothing refers to the temporary vector after this line.
    const engine::PackageRow first = samplePackages().front();
    return engine::BrowseSource::donor(first.name, first.id);
}

engine::EngineSession::Browse<engine::ProgramRow> sampleProgramListing() {
    static const char* const kNames[] = {"Tine Suitcase", "Velvet Strings", "Concert Grand", "Poly Brass Stack",
                                         "Drawbar Gospel", "Init Program", "Glass Bells", "Nylon Ballad"};
    const engine::BrowseSource source = sampleSource();
    engine::EngineSession::Browse<engine::ProgramRow> browse;
    const char* const banks[] = {"INT-A", "INT-B", "INT-C", "INT-D", "INT-E", "INT-F", "USER-A", "USER-B",
                                 "USER-C", "USER-D", "USER-E", "USER-F", "USER-G", "USER-AA", "USER-BB", "USER-CC"};
    // 48 rows at three to a bank visit each of the 16 banks once. Row 17 lands in bank 17 / 3 = 5,
    // INT-F, at slot 17 % 16 * 8 = 8, written "008".
    for (int i = 0; i < 48; ++i) {
        engine::ProgramRow row;
        row.bank = QString::fromLatin1(banks[i / 3 % 16]);
        // The operators run from left to right: the remainder by 16 first, then times 8. The
        // highest slot is 120, so the final % 128 changes nothing at these numbers.
        row.slot = QStringLiteral("%1").arg(i % 16 * 8 % 128, 3, 10, QLatin1Char('0'));
        row.name = QString::fromUtf8(kNames[i % 8]);
        row.engine = QString::fromUtf8(kBrowsePictureEngines[i % 8]);
        // Five kinds against eight names shift against each other, so the same name appears with
        // different kinds until the pattern repeats after 40 rows.
        row.kind = QString::fromLatin1(kBrowsePictureTransfers[i % 5]);
        row.transfer = engine::Transfers::label(row.kind);
        // Remainder 1 is the "rom" kind, which has no size to show. Row 2 shows 1.2 + 1.4 = "2.6
        // MB".
        row.size = i % 5 == 1 ? QString() : QStringLiteral("%1 MB").arg(1.2 + i * 0.7, 0, 'f', 1);
        // Remainder 5 is "Init Program" in the name list; moving that name means changing this
        // test.
        if (i % 8 == 5) row.badge = engine::SlotConditions::badge(QStringLiteral("editedInit"));
        row.packageId = source.packageId;
        // Bank id and slot index repeat the arithmetic of the bank and slot texts above. Change
        // them together, or a row would show one place and point to another.
        row.deviceBankId = i / 3 % 16;
        row.slotIndex = i % 16 * 8;
        browse.rows.push_back(row);
    }
    // A set figure, not a count: no hidden rows are in the list.
    browse.hiddenPlaceholders = 88;
    browse.editedInits = 5;
    browse.sourceLabel = source.label;
    return browse;
}

engine::EngineSession::Browse<engine::CombiRow> sampleCombiListing() {
    static const char* const kNames[] = {"Piano & Pad Split", "Orchestra Tutti", "Init Combination", "Synth Layers",
                                         "Jazz Trio", "Ambient Drift"};
    const engine::BrowseSource source = sampleSource();
    engine::EngineSession::Browse<engine::CombiRow> browse;
    for (int i = 0; i < 30; ++i) {
        engine::CombiRow row;
        // Rows 0 to 17 go to the first bank and 18 to 29 to the second; the bank id below uses the
        // same border.
        row.bank = i < 18 ? QStringLiteral("INT-A") : QStringLiteral("USER-B");
        // Slots go up in threes and reach 87 at the last row, so no slot repeats.
        row.slot = QStringLiteral("%1").arg(i * 3 % 128, 3, 10, QLatin1Char('0'));
        row.name = QString::fromUtf8(kNames[i % 6]);
        // i * 5 % 15 is worked out before the 2 is added and gives only 0, 5 or 10, so the rows
        // cycle through 2, 7 and 12 timbres.
        row.timbres = QString::number(2 + i * 5 % 15);
        // Names and kinds both repeat every six rows, so here a name always has the same kind. The
        // offset of 2 gives the first row "builtin" and the fourth "combi".
        row.kind = QString::fromLatin1(kBrowsePictureTransfers[(i + 2) % 6]);
        row.transfer = engine::Transfers::label(row.kind);
        row.size = QStringLiteral("%1 MB").arg(3.5 + i * 1.3, 0, 'f', 1);
        // Remainder 2 is "Init Combination" in the name list.
        if (i % 6 == 2) row.badge = engine::SlotConditions::badge(QStringLiteral("editedInit"));
        row.packageId = source.packageId;
        row.deviceBankId = i < 18 ? 0 : 1;
        row.slotIndex = i * 3 % 128;
        browse.rows.push_back(row);
    }
    browse.hiddenPlaceholders = 12;
    browse.sourceLabel = source.label;
    return browse;
}

QWidget* exportProgressPicture(const Ready& ready) {
    // The callback always answers 83, the same figure the report below carries, so the picture
    // doesn't depend on a running clock.
    auto* window = new shell::ExportProgressWindow(nullptr, [] { return qint64(83); });
    window->report({true, QStringLiteral("Copying"), 40, QStringLiteral("Copying samples 412 of 1,030"), 83, 2});
    // ready is put off until the event loop runs, after this function has returned the window; it
    // is dropped if the window is destroyed first.
    QTimer::singleShot(0, window, [window, ready] { ready(window); });
    return window;
}

QWidget* listWindowPicture(const Ready& ready) {
    const QStringList names{"Grand Piano", "Bright Upright", "Tine E.Piano", "Reed E.Piano", "Drawbar Organ",
                            "Rotary Organ", "Nylon Guitar", "Warm Strings", "Analog Brass", "Soft Pad"};
    QStringList lines;
    // Gives "A000  Grand Piano" to "A039  Soft Pad", going through the ten names four times. The
    // 40 is written again in the window's heading.
    for (int i = 0; i < 40; ++i) lines.append(QStringLiteral("A%1  %2").arg(i, 3, 10, QChar('0')).arg(names[i % 10]));
    QWidget* window = shell::ListWindow::open(nullptr, QStringLiteral("Programs"), QStringLiteral("Bank A · 40 Programs"), lines);
    ready(window);
    return window;
}

// A load guide of two steps, as an export's reply carries it.
const char* const kPictureLoadGuide = R"({
      "title": "Important: how to load this set on your keyboard",
      "keyboard": "nautilus", "screen": "Disk ▸ Load",
      "before": ["Copy the set's folder to the root of a USB drive.",
                 "Save your own sounds first (Save All): loading replaces what the settings below empty."],
      "steps": [
        {"title": "Load the sounds", "where": "Disk ▸ Load: select PLEXA_SET.SNG and press Load.",
         "settings": [
           {"id": "kscAllocation", "label": ".KSC Allocation",
            "note": "How the keyboard makes room for this set's samples.",
            "options": [
              {"value": "Clear All", "when": "You load this set on its own.",
               "effect": "Empties sample memory first, then loads this set's samples.", "recommended": true},
              {"value": "Append", "when": "You keep samples already loaded.",
               "effect": "Adds this set's samples after the ones in memory."},
              {"value": "Clear Sample Only", "when": "Only for sets without programs.",
               "effect": "Empties sample memory but keeps the programs that point at it.", "avoid": true}]}]},
        {"title": "Load the set list", "where": "Disk ▸ Load: select PLEXA_SET.PCG and press Load.",
         "settings": [
           {"id": "loadSetList", "label": "Load Set List",
            "options": [
              {"value": "Set List 000", "when": "Always.", "effect": "The set list lands in slot 000.",
               "recommended": true}]}]}],
      "notes": ["The same steps are in the read-me in the set's folder.",
                "Nothing chosen here is sent to the keyboard."]
    })";

QWidget* loadGuidePicture(const Ready& ready) {
    const engine::Json node = engine::Json::parse(kPictureLoadGuide);
    // The result of from() is dereferenced at once, so the guide text has to keep a form that
    // from() accepts.
    auto* window = new shell::LoadingGuideWindow(*shell::LoadingGuide::from(&node), QDir::tempPath());
    window->resize(1080, 860);
    // Counted from zero, 0-0-2 is the first step, its first setting and that setting's third
    // option: "Clear Sample Only", the one marked to avoid. Reordering the options in the guide
    // text would select another one here.
    if (auto* avoided = window->findChild<QFrame*>(QStringLiteral("plexa.option-0-0-2")))
        avoided->findChild<QRadioButton*>()->setChecked(true);
    ready(window);
    return window;
}

QWidget* auditPicture(const Ready& ready) {
    // The main window's content area keeps its pages off the edges.
    auto* host = new QWidget;
    host->resize(1100, 720);
    auto* margins = new QVBoxLayout(host);
    margins->setContentsMargins(24, 20, 24, 20);
    auto* page = new AuditView(host);
    margins->addWidget(page);
    // As a child of the host it keeps the engine session and its data folder alive for as long as
    // the page that uses them.
    auto* holder = new PictureEngine(host);
    // Captures nothing on purpose: a coroutine's captures live in the lambda object, which is gone
    // when this function returns, while its parameters are kept in the coroutine itself.
    const auto fill = [](QPointer<AuditView> page, PictureEngine* holder, Ready ready,
                         QWidget* host) -> QCoro::Task<> {
        // Page and holder are both children of the host, so this one guard tells whether any of
        // the three may still be touched.
        QPointer<QWidget> alive(host);
        try {
            // The session stays in a local until the host is known to be alive, because the holder
            // that is to own it dies with the host.
            auto session = co_await engine::EngineSession::startAsync(nullptr, holder->folder.path());
            if (!alive) co_return;
            holder->session = std::move(session);
            // A checks run and a refused sign-in, so the log holds more than the owner's start.
            co_await holder->session->client().callAsync(QStringLiteral("validation.run"), std::nullopt,
                                                         std::chrono::hours(1));
            // The sign-in is meant to fail. Its exception is caught here so that the outer handler
            // doesn't end the filling before the page is loaded.
            try {
                co_await holder->session->client().callAsync(
                    QStringLiteral("auth.login"), engine::JsonArgs::of("username", "owner", "password", "not-the-password"));
            } catch (const engine::EngineException&) {
            }
            if (!alive) co_return;
            // The page gets its session and content first; verifying comes after, and ready waits
            // for both.
            co_await page->initializeAsync(holder->session.get());
            if (!alive) co_return;
            co_await page->verifyAsync();
        } catch (const std::exception&) {
            // A failure is logged and then still leads to ready, so the picture shows the page as
            // far as it got.
            shell::CrashReporter::logCrash(QStringLiteral("AuditView.Picture"), std::current_exception());
        }
        if (alive) ready(host);
    };
    // Nothing waits for the task: the host is returned to the caller while the engine may still be
    // starting.
    shell::detach(QStringLiteral("AuditView.Picture"), fill(page, holder, ready, host));
    return host;
}


QWidget* keyboardQuestionPicture(const Ready& ready) {
    shell::KeyboardQuestion question;
    question.setName = QStringLiteral("LIVE 2024");
    question.family = QStringLiteral("duderu");
    question.keyboard = QStringLiteral("DUDERU");
    question.question = QStringLiteral("It seems this set was built or last saved on a DUDERU. Is that correct?");
    question.detail =
        QStringLiteral("Your new set is built for the keyboard you confirm. You can change it later in Building for.");
    // The dialog is only built and handed over; nothing here runs it or reads an answer.
    QDialog* dialog = ImportFlow::keyboardQuestionDialog(nullptr, question);
    ready(dialog);
    return dialog;
}

QWidget* aboutPicture(const Ready& ready) {
    QDialog* dialog = AboutFlow::aboutDialog(nullptr, AboutFlow::version(nullptr));
    ready(dialog);
    return dialog;
}

QWidget* exportNamePicture(const Ready& ready) {
    // The shared string starts empty, and this function keeps no hold on it: whatever the dialog
    // writes there is not read here.
    QDialog* dialog = ExportFlow::exportNameDialog(nullptr, QStringLiteral("Friday Gig"), std::make_shared<QString>());
    ready(dialog);
    return dialog;
}

QWidget* exportResultPicture(const Ready& ready) {
    // The "json" delimiter is needed: the text contains (GM/ROM) followed directly by a quote,
    // which would end a plain raw string in the middle.
    engine::Json reply = engine::Json::parse(R"json({
      "outputPath": "/home/musician/Korg/Friday_Gig", "validationStatus": "Passed", "buildMode": "new",
      "copiedCount": 214, "copiedBytes": 412645120,
      "placedAt": ["Set List 000 slot 000: Grand Piano -> Program U-A 000",
                   "Set List 000 slot 001: Warm Strings -> Program U-A 001",
                   "Set List 000 slot 002: Analog Brass -> Program U-A 002",
                   "Set List 000 slot 003: GM Organ -> Program bank GM (GM/ROM)"],
      "setListSlots": ["Set List 000 slot 000: Grand Piano", "Set List 000 slot 001: Warm Strings",
                       "Set List 000 slot 002: Analog Brass", "Set List 000 slot 003: GM Organ"],
      "warnings": ["'Analog Brass' plays a Wave Sequence that was renumbered to 012.",
                   "Two sounds share the sample 'PIANO_C4': the export keeps one copy."],
      "missing": []
    })json");
    // Added as a parsed object before exportResultText() reads the reply, so the result dialog and
    // loadGuidePicture() work from the same guide text and an edit there changes both pictures.
    reply["loadingGuide"] = engine::Json::parse(kPictureLoadGuide);
    QDialog* dialog = ExportFlow::exportResultDialog(nullptr, ExportWords::exportResultText(reply));
    ready(dialog);
    return dialog;
}

}  // namespace plexa::views::picture_samples
