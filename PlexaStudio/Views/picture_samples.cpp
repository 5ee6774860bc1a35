#include "Views/picture_samples.hpp"

#include "App/crash_reporter.hpp"
#include "App/export_progress_window.hpp"
#include "App/list_window.hpp"
#include "App/loading_guide_window.hpp"
#include "Engine/engine_session.hpp"
#include "Views/audit_view.hpp"

#include <QDir>
#include <QFrame>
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
    ~AuditPictureEngine() override {
        if (session) session->client().dispose();
    }
    QTemporaryDir folder;
    std::unique_ptr<engine::EngineSession> session;
};

}  // namespace

QWidget* exportProgress(const Ready& ready) {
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
    ready(window);
    return window;
}

QWidget* loadGuide(const Ready& ready) {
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
    auto* window = new app::LoadingGuideWindow(*app::LoadingGuide::from(&node), QDir::tempPath());
    window->resize(1080, 860);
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
    auto* holder = new AuditPictureEngine(host);
    const auto fill = [](QPointer<AuditView> page, AuditPictureEngine* holder, Ready ready,
                         QWidget* host) -> QCoro::Task<> {
        QPointer<QWidget> alive(host);
        try {
            auto session = co_await engine::EngineSession::startAsync(nullptr, holder->folder.path());
            if (!alive) co_return;
            holder->session = std::move(session);
            // A checks run and a refused sign-in, so the log holds more than the owner's start.
            co_await holder->session->client().callAsync(QStringLiteral("validation.run"), std::nullopt,
                                                         std::chrono::hours(1));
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
        if (alive) ready(host);
    };
    app::detach(QStringLiteral("AuditView.Picture"), fill(page, holder, ready, host));
    return host;
}

}  // namespace plexa::views::picture_samples
