/*
 * Builds windows and pages filled with sample content and hands each to a ready callback once it
 * can be pictured. The browse pages, the dialogs and the export window are fed fixed data
 * directly, while the audit page starts a real engine session over a temporary folder and fills
 * itself asynchronously. The callback may run before the function returns, on a later turn of the
 * event loop, or after the engine's work, so a caller should use the widget it is passed. Each
 * function also returns that widget.
 */
#include "Views/picture_samples.hpp"

#include "App/crash_reporter.hpp"
#include "App/export_progress_window.hpp"
#include "App/list_window.hpp"
#include "App/loading_guide_window.hpp"
#include "Engine/engine_session.hpp"
#include "Engine/slot_conditions.hpp"
#include "Views/audit_view.hpp"
#include "Views/flow_host.hpp"
#include "Views/import_flow.hpp"
#include "Views/sound_browse_page.hpp"

#include <QDir>
#include <QFrame>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace plexa::views::picture_samples {

namespace {

// The picture's engine: a fresh data folder and the session over it, ended with the page.
struct AuditPictureEngine : QObject {
    using QObject::QObject;
    // The body runs before the members are destroyed, so the client is disposed of while its
    // folder still exists. Members then go in reverse order, the session before the folder, which
    // is why folder is declared first. The session is null if the start never completed.
    ~AuditPictureEngine() override {
        if (session) session->client().dispose();
    }
    QTemporaryDir folder;
    std::unique_ptr<engine::EngineSession> session;
};

// The browse pages' host without an engine: the listing is handed to the page directly.
struct BrowsePictureHost : QObject, DetachedFlowHost {
    // The page holds on to a host reference, so this object is made a child of the picture's
    // widget to live as long as the page does.
    explicit BrowsePictureHost(QWidget* owner) : QObject(owner), DetachedFlowHost(nullptr, owner) {}
};

const char* const kBrowsePictureEngines[] = {"EP-1", "HD-1", "SGX-2", "AL-1 · MS-20EX", "CX-3", "HD-1", "MOD-7", "STR-1"};
// Programs step through the first five entries and Combinations through all six, so "combi" turns
// up only among the Combinations.
const char* const kBrowsePictureTransfers[] = {"ships", "rom", "builtin", "ships", "rom", "combi"};

// The id and name of the first package are repeated in the source that programs and combis build,
// so the listing belongs to the set that browsePicture chooses.
std::vector<engine::PackageRow> browsePicturePackages() {
    engine::PackageRow live;
    live.id = QStringLiteral("7");
    live.name = QStringLiteral("LIVE 2024");
    engine::PackageRow studio;
    studio.id = QStringLiteral("8");
    studio.name = QStringLiteral("Studio Keys");
    return {live, studio};
}

// The page in the window's content area, its first imported set chosen and its first row selected.
template <typename Row>
QWidget* browsePicture(SoundBrowsePage::Kind kind, engine::EngineSession::Browse<Row> browse, const Ready& ready) {
    // The host has no parent and owns the layout, the flow host and the page, so deleting it
    // removes the whole picture.
    auto* host = new QWidget;
    host->resize(1040, 720);
    auto* margins = new QVBoxLayout(host);
    margins->setContentsMargins(24, 20, 24, 20);
    auto* flowHost = new BrowsePictureHost(host);
    auto* page = new SoundBrowsePage(kind, *flowHost, host);
    margins->addWidget(page);
    // The order matters: the sources must exist before one can be chosen, and selectedSource is
    // dereferenced below, so a choice must have been made before the listing is shown.
    page->rebuildSources(browsePicturePackages());
    page->chooseSource(1);
    page->showListing(*page->selectedSource(), std::move(browse));
    // The two kinds of page name their list differently. The result is used without a test, so
    // these names have to match the ones the page gives its lists.
    auto* list = page->findChild<QListView*>(kind == SoundBrowsePage::Kind::Programs ? QStringLiteral("ProgramsList")
                                                                                     : QStringLiteral("CombisList"));
    list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    // The zero timer puts the callback off until the event loop runs again, by which time the
    // caller has the returned widget. With host as the timer's context, the call is dropped if the
    // host is destroyed first.
    QTimer::singleShot(0, host, [host, ready] { ready(host); });
    return host;
}

}  // namespace

QWidget* programs(const Ready& ready) {
    static const char* const kNames[] = {"Tine Suitcase", "Velvet Strings", "Concert Grand", "Poly Brass Stack",
                                         "Drawbar Gospel", "Init Program", "Glass Bells", "Nylon Ballad"};
    const engine::BrowseSource source = engine::BrowseSource::donor(QStringLiteral("LIVE 2024"), QStringLiteral("7"));
    engine::EngineSession::Browse<engine::ProgramRow> browse;
    const char* const banks[] = {"INT-A", "INT-B", "INT-C", "INT-D", "INT-E", "INT-F", "USER-A", "USER-B",
                                 "USER-C", "USER-D", "USER-E", "USER-F", "USER-G", "USER-AA", "USER-BB", "USER-CC"};
    // Each field cycles at its own pace, so neighbouring rows differ. Row 20 has bank 20 / 3 % 16
    // = 6, "USER-A", slot 20 % 16 * 8 = 32, shown as "032", the name "Drawbar Gospel", and a size
    // of 1.2 + 14.0 = "15.2 MB". The 48 rows give each of the 16 banks three.
    for (int i = 0; i < 48; ++i) {
        engine::ProgramRow row;
        row.bank = QString::fromLatin1(banks[i / 3 % 16]);
        row.slot = QStringLiteral("%1").arg(i % 16 * 8 % 128, 3, 10, QLatin1Char('0'));
        row.name = QString::fromUtf8(kNames[i % 8]);
        row.engine = QString::fromUtf8(kBrowsePictureEngines[i % 8]);
        row.kind = QString::fromLatin1(kBrowsePictureTransfers[i % 5]);
        row.transfer = engine::Transfers::label(row.kind);
        row.size = i % 5 == 1 ? QString() : QStringLiteral("%1 MB").arg(1.2 + i * 0.7, 0, 'f', 1);
        // Remainder 5 is the position of "Init Program" in kNames, so the badge lands on the rows
        // with that name. Reordering the names would move it to another sound.
        if (i % 8 == 5) row.badge = engine::SlotConditions::badge(QStringLiteral("editedInit"));
        row.packageId = source.packageId;
        // The numeric bank and slot repeat the arithmetic of the text fields above and must change
        // together with them.
        row.deviceBankId = i / 3 % 16;
        row.slotIndex = i % 16 * 8;
        browse.rows.push_back(row);
    }
    browse.hiddenPlaceholders = 88;
    browse.editedInits = 5;
    browse.sourceLabel = source.label;
    return browsePicture(SoundBrowsePage::Kind::Programs, std::move(browse), ready);
}

QWidget* combis(const Ready& ready) {
    static const char* const kNames[] = {"Piano & Pad Split", "Orchestra Tutti", "Init Combination", "Synth Layers",
                                         "Jazz Trio", "Ambient Drift"};
    const engine::BrowseSource source = engine::BrowseSource::donor(QStringLiteral("LIVE 2024"), QStringLiteral("7"));
    engine::EngineSession::Browse<engine::CombiRow> browse;
    // The first 18 rows fall in INT-A and the other 12 in USER-B. Slots rise in steps of 3, up to
    // 29 * 3 = 87.
    for (int i = 0; i < 30; ++i) {
        engine::CombiRow row;
        row.bank = i < 18 ? QStringLiteral("INT-A") : QStringLiteral("USER-B");
        row.slot = QStringLiteral("%1").arg(i * 3 % 128, 3, 10, QLatin1Char('0'));
        row.name = QString::fromUtf8(kNames[i % 6]);
        // Multiplication and remainder bind before the addition, so the count cycles through 2, 7
        // and 12.
        row.timbres = QString::number(2 + i * 5 % 15);
        // The offset of 2 shifts the kinds against the names: row 0 is "builtin", and row 3 is the
        // first to show "combi".
        row.kind = QString::fromLatin1(kBrowsePictureTransfers[(i + 2) % 6]);
        row.transfer = engine::Transfers::label(row.kind);
        row.size = QStringLiteral("%1 MB").arg(3.5 + i * 1.3, 0, 'f', 1);
        if (i % 6 == 2) row.badge = engine::SlotConditions::badge(QStringLiteral("editedInit"));
        row.packageId = source.packageId;
        row.deviceBankId = i < 18 ? 0 : 1;
        row.slotIndex = i * 3 % 128;
        browse.rows.push_back(row);
    }
    browse.hiddenPlaceholders = 12;
    browse.sourceLabel = source.label;
    return browsePicture(SoundBrowsePage::Kind::Combinations, std::move(browse), ready);
}

QWidget* exportProgress(const Ready& ready) {
    // The callable answers the same number on each call, so what it feeds does not depend on how
    // long the window has been open.
    auto* window = new app::ExportProgressWindow(nullptr, [] { return qint64(83); });
    window->report({true, QStringLiteral("Copying"), 40, QStringLiteral("Copying samples 412 of 1,030"), 83, 2});
    QTimer::singleShot(0, window, [window, ready] { ready(window); });
    return window;
}

QWidget* listWindow(const Ready& ready) {
    const QStringList names{"Grand Piano", "Bright Upright", "Tine E.Piano", "Reed E.Piano", "Drawbar Organ",
                            "Rotary Organ", "Nylon Guitar", "Warm Strings", "Analog Brass", "Soft Pad"};
    QStringList lines;
    for (int i = 0; i < 40; ++i) lines.append(QStringLiteral("A%1  %2").arg(i, 3, 10, QChar('0')).arg(names[i % 10]));
    QWidget* window = app::ListWindow::open(nullptr, QStringLiteral("Programs"), QStringLiteral("Bank A · 40 Programs"), lines);
    // The callback runs before this function returns, so it must rely on its argument and not on
    // the returned pointer.
    ready(window);
    return window;
}

QWidget* loadGuide(const Ready& ready) {
    // The guide is written as JSON and goes through LoadingGuide::from, so the window gets a guide
    // read from a reply-like node and not one assembled by hand.
    static const char* kSample = R"({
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
    const engine::Json node = engine::Json::parse(kSample);
    // The result of from is dereferenced without a test, so the sample must keep a shape that it
    // accepts.
    auto* window = new app::LoadingGuideWindow(*app::LoadingGuide::from(&node), QDir::tempPath());
    window->resize(1080, 860);
    // The zero-based indexes stand for step, setting and option: 0-0-2 is "Clear Sample Only"
    // under .KSC Allocation, the one option marked "avoid". Choosing it puts the window into the
    // state that follows such a choice. Reordering the sample's options would select another one.
    if (auto* avoided = window->findChild<QFrame*>(QStringLiteral("plexa.option-0-0-2")))
        avoided->findChild<QRadioButton*>()->setChecked(true);
    ready(window);
    return window;
}

QWidget* audit(const Ready& ready) {
    // The main window's content area keeps its pages off the edges.
    auto* host = new QWidget;
    host->resize(1100, 720);
    auto* margins = new QVBoxLayout(host);
    margins->setContentsMargins(24, 20, 24, 20);
    auto* page = new AuditView(host);
    margins->addWidget(page);
    // As a child of the host, the holder lives and dies with the picture, so one pointer to the
    // host can stand for both.
    auto* holder = new AuditPictureEngine(host);
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would stay in the closure, which is gone once audit
    // returns and the coroutine is still waiting.
    const auto fill = [](QPointer<AuditView> page, AuditPictureEngine* holder, Ready ready,
                         QWidget* host) -> QCoro::Task<> {
        QPointer<QWidget> alive(host);
        try {
            auto session = co_await engine::EngineSession::startAsync(nullptr, holder->folder.path());
            // The host may have been closed while the engine was starting. The holder would be
            // gone with it, so this test must come before the session is stored there.
            if (!alive) co_return;
            holder->session = std::move(session);
            // A checks run and a refused sign-in, so the log holds more than the owner's start.
            co_await holder->session->client().callAsync(QStringLiteral("validation.run"), std::nullopt,
                                                         std::chrono::hours(1));
            // The sign-in is expected to be refused, so its EngineException is swallowed here.
            // Left to the outer handler, it would end the filling before the page is initialised.
            try {
                co_await holder->session->client().callAsync(
                    QStringLiteral("auth.login"), engine::JsonArgs::of("username", "owner", "password", "not-the-password"));
            } catch (const engine::EngineException&) {
            }
            if (!alive) co_return;
            co_await page->initializeAsync(holder->session.get());
            if (!alive) co_return;
            co_await page->verifyAsync();
        } catch (const std::exception&) {
            app::CrashReporter::logCrash(QStringLiteral("AuditView.Picture"), std::current_exception());
        }
        // This is reached after a logged failure too, so the caller still gets its callback, with
        // the page filled as far as it came. The early returns skip it because the host no longer
        // exists.
        if (alive) ready(host);
    };
    // The host is returned while the filling is still under way; ready is the sign that it has
    // ended.
    app::detach(QStringLiteral("AuditView.Picture"), fill(page, holder, ready, host));
    return host;
}


QWidget* keyboardQuestion(const Ready& ready) {
    app::KeyboardQuestion question;
    question.setName = QStringLiteral("LIVE 2024");
    question.family = QStringLiteral("duderu");
    question.keyboard = QStringLiteral("DUDERU");
    question.question = QStringLiteral("It seems this set was built or last saved on a DUDERU. Is that correct?");
    question.detail =
        QStringLiteral("Your new set is built for the keyboard you confirm. You can change it later in Building for.");
    QDialog* dialog = ImportFlow::keyboardQuestionDialog(nullptr, question);
    // The dialog is neither shown nor run here; the callback gets it at once, before the return.
    ready(dialog);
    return dialog;
}

}  // namespace plexa::views::picture_samples
