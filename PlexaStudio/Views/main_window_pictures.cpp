// main_window_pictures: the main window and its crash offer for the picture switch.
#include "Views/main_window_pictures.hpp"

#include "App/crash_reporter.hpp"
#include "App/dialog.hpp"
#include "Views/MainWindow.hpp"
#include "Views/main_window_flows.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace plexa::views::main_window_pictures {

namespace {

// A data folder of the picture's own, kept while the window lives.
struct PictureDataFolder : QObject {
    using QObject::QObject;
    // Deletes the folder from disk when destroyed, so the holder must outlive whatever uses the
    // files in it.
    QTemporaryDir folder;
};

// Changes the environment of the whole process, so call it before the window is created. The
// returned subfolder is only named here, not created.
QString usePictureDataFolder(QObject* owner) {
    auto* holder = new PictureDataFolder(owner);
    qputenv("XDG_DATA_HOME", holder->folder.path().toUtf8());
    return QDir(holder->folder.path()).filePath(QStringLiteral("Plexa Studio"));
}

// Hands the crash offer to the picture when start-up shows it, then shows it as usual.
class CrashOfferCatcher : public app::DialogService {
public:
    explicit CrashOfferCatcher(Ready ready) : m_ready(std::move(ready)) {}
    // Must be called before the first `run`, which hands each dialog on to the previous service
    // without a null check.
    void setPrevious(std::unique_ptr<app::DialogService> previous) { m_previous = std::move(previous); }
    bool offered = false;

    QCoro::Task<int> run(QDialog& dialog) override {
        // The offer is recognised by its exact title: if the wording changes elsewhere, `offered`
        // stays false and the picture run exits with code 3.
        if (dialog.windowTitle() == QStringLiteral("Plexa Studio closed unexpectedly last time")) {
            offered = true;
            dialog.adjustSize();
            m_ready(&dialog);
        }
        co_return co_await m_previous->run(dialog);
    }

private:
    Ready m_ready;
    std::unique_ptr<app::DialogService> m_previous;
};

}  // namespace

QWidget* mainWindow(const Ready& ready) {
    auto* holder = new QObject;
    usePictureDataFolder(holder);
    MainWindow* window = MainWindowFlows::createWindow().release();
    // The folder had to exist before the window, so its holder gets its parent only now.
    holder->setParent(window);
    window->resize(MainWindow::kBaseWidth, MainWindow::kBaseHeight);
    QObject::connect(window, &MainWindow::startupFinished, window, [window, ready] { ready(window); });
    return window;
}

QWidget* crashOffer(const Ready& ready) {
    auto* holder = new QObject;
    const QString dataFolder = usePictureDataFolder(holder);
    // Opening a file for writing does not create missing folders.
    QDir().mkpath(QDir(dataFolder).filePath(QString::fromLatin1(app::CrashReporter::kCrashFolder)));
    QFile bundle(QDir(dataFolder).filePath(QStringLiteral("crash/PlexaStudio-crash-20261218-101522.psdiag")));
    // The bundle holds nothing but the magic bytes, and is written before the window is created so
    // that start-up can find it.
    if (bundle.open(QIODevice::WriteOnly)) bundle.write(app::CrashReporter::kMagic);
    bundle.close();
    auto* catcher = new CrashOfferCatcher(ready);
    // `install` takes ownership and returns the service it replaces, which the catcher needs for
    // showing dialogs. The raw `catcher` pointer stays usable only while that service is alive,
    // and the lambda below reads it after start-up.
    catcher->setPrevious(app::DialogService::install(std::unique_ptr<app::DialogService>(catcher)));
    MainWindow* window = MainWindowFlows::createWindow().release();
    holder->setParent(window);
    window->resize(MainWindow::kBaseWidth, MainWindow::kBaseHeight);
    QObject::connect(window, &MainWindow::startupFinished, window, [catcher] {
        if (!catcher->offered) QApplication::exit(3);
    });
    return window;
}

}  // namespace plexa::views::main_window_pictures
