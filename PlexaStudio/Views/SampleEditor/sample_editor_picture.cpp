// sample_editor_picture: the Sample Editor's picture pages (see the header).
#include "Views/SampleEditor/sample_editor_picture.hpp"

#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Engine/engine_client.hpp"
#include "Shell/crash_reporter.hpp"
#include "Views/Common/picture_engine.hpp"
#include "Views/SampleEditor/sample_editor_window.hpp"
#include "files/named/named_places.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"

#include <QDir>
#include <QListView>
#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>
#include <filesystem>

namespace plexa::views::sample_editor_picture {

namespace {

namespace fs = std::filesystem;
namespace testkit = quorvex::testkit;

// A decaying tone with a few partials, so the waveform looks like an instrument's.
std::vector<std::int16_t> pictureTone(std::size_t frames, double pitch, double decay, double rate) {
    std::vector<std::int16_t> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The attack rises to full level in 5 ms (t * 200 reaches 1 at t = 0.005, frame 240 at
        // 48000), so the tone starts without a click. The exponential then takes over: with a
        // decay of 2.6, about 7% is left after one second.
        const double envelope = std::min(1.0, t * 200.0) * std::exp(-t * decay);
        const double wave = std::sin(2 * M_PI * pitch * t) + 0.45 * std::sin(4 * M_PI * pitch * t + 0.3) +
                            0.2 * std::sin(6 * M_PI * pitch * t + 1.1);
        // The three partials can add up to 1.65 at most, and 1.65 * 0.55 is about 0.91, so the
        // clamp is a backstop. Scaling by 32000 keeps the result inside 16 bits.
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(wave * envelope * 0.55, -1.0, 1.0) * 32000));
    }
    return out;
}

// STAGE SET: a grand over three samples and a looped pad, as a keyboard's Save All lays them out.
QString pictureSet(const QString& parent) {
    // One name serves the root folder, the PCG, the KSC and the inner folder, which gives paths
    // such as STAGE SET/STAGE SET.PCG and STAGE SET/STAGE SET/MS000.KMP.
    const std::string name = "STAGE SET";
    const fs::path root = fs::path(parent.toStdString()) / name;
    testkit::PcgFixture pcg(testkit::PcgModel::Duderu);
    pcg.program_bank(testkit::PcgIdentity::internal(0)).count(2).names({"Velvet Grand", "Warm Pad"});
    // The set's folder is made before the first file is written into it.
    quorvex::open_named_folder(root, {.make = true});
    pcg.write((root / (name + ".PCG")).string());
    struct Sample {
        std::string file;
        std::string label;
        double pitch;
        bool looped;
    };
    struct Multisample {
        std::string kmp;
        std::string label;
        std::vector<Sample> samples;
    };
    // The labels repeat the two program names above in the same order. The list order also decides
    // the order of the script's lines.
    const std::vector<Multisample> multisamples = {
        {"MS000.KMP", "Velvet Grand",
         {{"GRAND_C2.KSF", "Grand C2", 65.4, false}, {"GRAND_C4.KSF", "Grand C4", 261.6, false},
          {"GRAND_C6.KSF", "Grand C6", 1046.5, false}}},
        {"MS001.KMP", "Warm Pad", {{"PAD_A3.KSF", "Warm Pad A3", 220.0, true}}},
    };
    // The script grows by one KMP name per Multisample, with CRLF line ends, and is written last,
    // when the list is complete.
    std::string ksc = "#KORG Script Version 1.0\r\n";
    std::uint32_t number = 0;
    for (const Multisample& multisample : multisamples) {
        std::vector<std::string> files;
        // The first five characters of the KMP's name give its sample folder: MS000.KMP keeps its
        // samples in MS000, so one path ends in MS000/GRAND_C2.KSF.
        const fs::path folder = root / name / multisample.kmp.substr(0, 5);
        for (const Sample& sample : multisample.samples) {
            testkit::KsfFixture ksf = testkit::plain_ksf(0, sample.label);
            // At 48000 frames a second the pad lasts 2 s and a grand sample 1.5 s. The pad's slow
            // decay leaves about 45% of its level at the end, where the loop turns back; a grand
            // sample has faded to about 2%.
            ksf.audio = pictureTone(sample.looped ? 96000 : 72000, sample.pitch, sample.looped ? 0.4 : 2.6, 48000);
            ksf.sample_number = number;
            if (sample.looped) {
                ksf.attr = 0;
                // The loop returns to frame 24000, half a second in and well past the 5 ms attack,
                // so the attack is not heard again on a repeat.
                ksf.loop_start = 24000;
            }
            writePictureFile(folder / sample.file, testkit::ksf_bytes(ksf));
            files.push_back(sample.file);
        }
        // The KMP is built after the inner loop because it needs the finished list of its sample
        // files.
        testkit::KmpFixture kmp = testkit::kmp_for_samples(files, number, multisample.label);
        writePictureFile(root / name / multisample.kmp, testkit::kmp_bytes(kmp));
        ksc += multisample.kmp + "\r\n";
        ++number;
    }
    writePictureFile(root / (name + ".KSC"), ksc);
    return QString::fromStdString(root.string());
}

// Hosts a real editor window as its child, fed by an engine session of its own and the set written
// above. It drives that window to the wanted page and then hands it to m_ready.
class SampleEditorPicturePage : public QWidget {
public:
    SampleEditorPicturePage(Ready ready, int page) : m_ready(std::move(ready)), m_engine(new PictureEngine(this)), m_page(page) {
        resize(200, 100);
        // The constructor returns at once. The result arrives later through m_ready, so a caller
        // has to keep the page alive until then.
        shell::detach(QStringLiteral("SampleEditor.Picture"), runAsync());
    }

private:
    // Callers capture by reference only: g++ 12 destroys a closure handed to a coroutine inside a
    // co_await twice, which a QPointer copy does not survive.
    QCoro::Task<> waitUntil(std::function<bool()> done) {
        // Polls every 20 ms for up to 3000 tries, about 60 seconds, then returns whether or not
        // the condition came true. The condition is tested before the first sleep, so one that
        // already holds costs no wait.
        for (int tries = 0; tries < 3000 && !done(); ++tries) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }

    // Starts the engine, imports the set, opens the editor and steers it to m_page, letting the
    // window settle after each move because its own reads run detached.
    QCoro::Task<> runAsync() {
        QPointer<SampleEditorPicturePage> alive(this);
        // Watched apart from the page, since the editor window can go away during a wait while the
        // page lives on.
        QPointer<SampleEditorWindow> window;
        try {
            auto session = co_await engine::EngineSession::startAsync(nullptr, QDir(m_engine->folder.path()).filePath("data"));
            if (!alive) co_return;
            // The editor receives the address of this session's client, so the session has to stay
            // in m_engine for as long as the window uses it.
            m_engine->session = std::move(session);
            const engine::Json reply = co_await m_engine->session->client().callAsync(
                QStringLiteral("donor.import"), engine::JsonArgs::of("path", pictureSet(m_sets.path())),
                std::chrono::hours(1));
            if (!alive) co_return;
            const QString packageId = QString::fromStdString(reply.value("packageId", std::string()));
            window = new SampleEditorWindow(&m_engine->session->client(), packageId, QStringLiteral("STAGE SET"), this);
            window->resize(1320, 900);
            window->show();
            co_await window->loadAsync();
            // A busy count of zero can also mean that reading has not begun, so the peaks are
            // asked for as well. Testing !window first ends the wait when the window is gone,
            // before it is dereferenced.
            co_await waitUntil([&window] { return !window || (window->busyCount() == 0 && window->currentPeaks()); });
            if (!alive || !window) co_return;
            if (m_page == 1) {
                // The looped pad, on the loop page with its close-up.
                auto* list = window->findChild<QListView*>(QStringLiteral("SampleList"));
                // The pad is found by its shown name rather than by a row number, so the list may
                // sort its rows in another way.
                for (int row = 0; row < list->model()->rowCount(); ++row)
                    if (list->model()->index(row, 0).data().toString().contains("Pad")) list->setCurrentIndex(list->model()->index(row, 0));
                // The first sample may already meet the idle and peaks conditions. The name check
                // holds the wait until the pad is the current item.
                co_await waitUntil([&window] {
                    return !window || (window->busyCount() == 0 && window->currentPeaks() &&
                                       window->currentItem()->name.contains("Pad"));
                });
                if (!alive || !window) co_return;
                // The page is changed through the bar, so the editor runs its own page change,
                // including the audio read that closeUpReady waits for.
                window->findChild<ui::SegmentedControl*>(QStringLiteral("PageBar"))->setSelectedIndex(1);
                co_await waitUntil([&window] { return !window || (window->busyCount() == 0 && window->closeUpReady()); });
            } else if (m_page == 2) {
                window->findChild<ui::SegmentedControl*>(QStringLiteral("PageBar"))->setSelectedIndex(2);
                // The Multisample page needs two separate results: a chosen Multisample and the
                // waveform of a sample.
                co_await waitUntil([&window] {
                    return !window || (window->busyCount() == 0 && window->currentMultisample() && window->currentPeaks());
                });
            }
        } catch (const std::exception&) {
            shell::CrashReporter::logCrash(QStringLiteral("SampleEditor.Picture"), std::current_exception());
        }
        // Also reached after a logged failure, so the caller still gets an answer: the editor as
        // far as it came, or this bare page if no window was made. Where the page or window
        // vanished and the coroutine returned early, m_ready is not called.
        if (alive) m_ready(window ? static_cast<QWidget*>(window.data()) : this);
    }

    Ready m_ready;
    PictureEngine* m_engine;
    // Holds the folder the set is written to; as a member it outlasts the import that reads from
    // it.
    PictureFolder m_sets;
    int m_page;
};

}  // namespace

// The number is the page index runAsync branches on. Page 0 takes neither branch and shows the
// editor as it is after loading.
QWidget* samplePage(const Ready& ready) { return new SampleEditorPicturePage(ready, 0); }
QWidget* loopPage(const Ready& ready) { return new SampleEditorPicturePage(ready, 1); }
QWidget* multisamplePage(const Ready& ready) { return new SampleEditorPicturePage(ready, 2); }

}  // namespace plexa::views::sample_editor_picture
