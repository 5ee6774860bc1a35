// sample_intake_picture: the sample import window's picture page (see the header).
#include "Views/SampleIntake/sample_intake_picture.hpp"

#include "Engine/engine_client.hpp"
#include "Shell/crash_reporter.hpp"
#include "Views/Common/picture_engine.hpp"
#include "Views/SampleIntake/sample_intake_window.hpp"
#include "support/fixtures/pcg_fixture.hpp"

#include <QApplication>
#include <QDir>
#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdio>

namespace plexa::views::sample_intake_picture {

namespace {

// A DUDERU set as the keyboard saves it, with a few named Programs.
QString intakePictureSet(const QString& parent) {
    namespace testkit = quorvex::testkit;
    // The four names take slots 0 to 3 of one bank; the inner loop gives its other 124 slots, 4 to
    // 127, an init record.
    const std::vector<std::string> names = {"Velvet Grand", "Warm Choir", "Tine EP", "Glass Pad"};
    testkit::PcgFixture set(testkit::PcgModel::Duderu);
    for (int bankIndex = 0; bankIndex < 20; ++bankIndex) {
        auto& bank = set.program_bank();
        // Every bank is still created, but only the one at index 6 gets contents, so the named
        // Programs sit in the seventh of twenty banks.
        if (bankIndex != 6) continue;
        for (std::size_t slot = names.size(); slot < 128; ++slot)
            bank.object(slot, testkit::pcg_init_program_record(testkit::PcgModel::Duderu));
        bank.names(names);
    }
    for (int bankIndex = 0; bankIndex < 14; ++bankIndex) set.combination_bank();
    set.sbk1(128).list_name(0, "Live 2024");
    const QString folder = QDir(parent).filePath(QStringLiteral("LIVE 2024"));
    set.write(QDir(folder).filePath(QStringLiteral("LIVE2024.PCG")).toStdString());
    // The result is the folder around the .PCG, not the file itself; runAsync passes it to
    // donor.import as the path.
    return folder;
}

class SampleIntakePicturePage : public QWidget {
public:
    explicit SampleIntakePicturePage(std::function<void(QWidget*)> ready) : m_ready(std::move(ready)), m_engine(new PictureEngine(this)) {
        resize(200, 100);
        // All members are initialised before this body runs, so runAsync can already use m_engine
        // and m_sets. The task is detached: the constructor returns without waiting for the
        // picture.
        shell::detach(QStringLiteral("SampleIntake.Picture"), runAsync());
    }

private:
    QCoro::Task<> runAsync() {
        // The QPointer turns null when the page is destroyed, which a coroutine resumed after an
        // await could not learn from its own this pointer.
        QPointer<SampleIntakePicturePage> alive(this);
        try {
            auto session = co_await engine::EngineSession::startAsync(nullptr, m_engine->folder.path());
            if (!alive) co_return;
            m_engine->session = std::move(session);
            engine::EngineClient* client = &m_engine->session->client();
            const engine::Json imported = co_await client->callAsync(
                QStringLiteral("donor.import"), engine::JsonArgs::of("path", intakePictureSet(m_sets.path())), std::chrono::hours(1));
            co_await client->callAsync(QStringLiteral("plexa.set_device"), engine::JsonArgs::of("device", "duderu"));
            if (!alive) co_return;
            const QString id = QString::fromStdString(imported.at("packageId").get<std::string>());
            auto* window = new SampleIntakeWindow(*client, engine::BrowseSource::donor(QStringLiteral("LIVE 2024"), id), this);
            // Without the Qt::Window flag the window is an ordinary child widget of this page
            // instead of a top-level window of its own.
            window->setWindowFlag(Qt::Window, false);
            window->resize(1280, 880);
            window->show();
            co_await window->loadAsync();
            // An unset variable reads as an empty string, so no files are added. Empty parts are
            // skipped: "a.wav::b.wav" gives two paths.
            const QString files = qEnvironmentVariable("PLEXA_PICTURE_FILES");
            if (!files.isEmpty()) co_await window->addFilesAsync(files.split(QLatin1Char(':'), Qt::SkipEmptyParts));
            while (!window->isIdle()) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            if (!alive) co_return;
            m_ready(window);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "The sample import picture failed: %s\n", failure.what());
            shell::CrashReporter::logCrash(QStringLiteral("SampleIntake.Picture"), std::current_exception());
            // A failure before m_ready leaves nobody to report the picture as done, so the event
            // loop is ended here with exit code 3.
            if (alive) QApplication::exit(3);
        }
    }

    std::function<void(QWidget*)> m_ready;
    PictureEngine* m_engine;
    PictureFolder m_sets;
};

}  // namespace

QWidget* sampleIntake(const std::function<void(QWidget*)>& ready) {
    return new SampleIntakePicturePage(ready);
}

}  // namespace plexa::views::sample_intake_picture
