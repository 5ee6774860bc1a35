// multisamples_view_picture: a set written with the fixture kit's writers, imported, and shown.
#include "Views/MainWindow/multisamples_view_picture.hpp"

#include "Engine/engine_client.hpp"
#include "Shell/crash_reporter.hpp"
#include "Views/MainWindow/MainWindow.hpp"
#include "Views/MainWindow/main_window_flows.hpp"
#include "Views/MainWindow/main_window_pictures.hpp"
#include "Views/Common/picture_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <filesystem>

namespace plexa::views::multisamples_view_picture {

namespace {

namespace fs = std::filesystem;
namespace testkit = quorvex::testkit;

// The Program zones, the #uuid line of the .KSC and the user bank declarations carry this one id;
// that is what ties the Programs to the set's own multisamples.
constexpr const char* kPictureBank = "3b6f1c2e-8d4a-4f7b-9e21-5a0c7d9e4b13";

// A DUDERU set as the keyboard saves it: four multisamples of its own in its User Sample Bank,
// Programs that play them and three ROM multisamples.
QString multisamplesPictureSet(const QString& parent) {
    struct Own {
        const char* name;
        int samples;
    };
    // The counts add up to 15 samples. The loops below run over n from 1 to 4 and read own[n - 1],
    // so a fifth entry needs both loops and the activation's 4 changed.
    const Own own[] = {{"Velvet Grand", 6}, {"Nylon Guitar", 4}, {"Choir Aahs", 3}, {"Tape Flute", 2}};
    const fs::path root = fs::path(parent.toStdString()) / "STUDIO 2025";
    const std::string name = "STUDIO";
    constexpr auto model = testkit::PcgModel::Duderu;
    // Makes a Program with a single zone. The number means nothing without the bank field beside
    // it: the same number can point into the user bank or into ROM.
    const auto program = [](const std::string& label, std::uint16_t number, quorvex::Bytes field) {
        testkit::PcgProgramRecord record{.name = label, .mode_byte = 1};
        record.hd1_zones.push_back({1, 0, 1, std::move(field), number});
        return testkit::pcg_program_record(model, record);
    };
    testkit::PcgFixture pcg(model);
    auto& bank = pcg.program_bank(testkit::PcgIdentity::user(0));
    std::size_t slot = 0;
    // These numbers 1 to 4 must match the ones the .KMP files and declarations get further down,
    // or a Program would play another multisample.
    for (int n = 1; n <= 4; ++n)
        bank.object(slot++, program(own[n - 1].name, std::uint16_t(n), testkit::pcg_user_bank_field(kPictureBank)));
    // Four Programs use three ROM multisamples, since two of them share number 12.
    const std::pair<const char*, std::uint16_t> rom[] = {
        {"Warm Pad", 5}, {"Stage Strings", 12}, {"Soft Strings", 12}, {"Air Brass", 40}};
    for (const auto& [label, number] : rom) bank.object(slot++, program(label, number, testkit::pcg_numbered_bank_field(0)));
    const quorvex::Bytes bytes = pcg.bytes();
    writePictureFile(root / (name + ".PCG"), std::string(bytes.begin(), bytes.end()));

    std::vector<std::string> ksc{"#KORG Script Version 1.0", std::string("#uuid:") + kPictureBank};
    std::vector<std::string> userbank{"#KORG Script Version 1.0"};
    std::vector<std::string> samples;
    // Counts samples across the whole set and not per multisample, so the sample numbers run from
    // 1 to 15 without repeats and the final value is the total for the activation.
    int ds = 0;
    for (int n = 1; n <= 4; ++n) {
        const std::string digits = (n < 10 ? "00" : "0") + std::to_string(n);
        const std::string kmpName = "MS" + digits + ".KMP";
        std::vector<std::string> ksfNames;
        for (int s = 0; s < own[n - 1].samples; ++s) {
            // The second multisample's first sample becomes MS002/S002_0.KSF, while its MS002.KMP
            // lies one level up, beside the folder.
            const std::string ksfName = "S" + digits + "_" + std::to_string(s) + ".KSF";
            testkit::KsfFixture sample = testkit::plain_ksf(0, std::string(own[n - 1].name) + " " + std::to_string(s + 1));
            sample.audio = testkit::test_audio(2000 + std::size_t(300 * s), 613 + n);
            sample.sample_number = std::uint32_t(++ds);
            writePictureFile(root / name / ("MS" + digits) / ksfName, testkit::ksf_bytes(sample));
            ksfNames.push_back(ksfName);
            // Cuts off the four characters of ".KSF", as the declaration takes the bare name.
            samples.push_back(testkit::userbank_sample_declaration(kPictureBank, ds, ksfName.substr(0, ksfName.size() - 4)));
        }
        writePictureFile(root / name / kmpName,
                         testkit::kmp_bytes(testkit::kmp_for_samples(ksfNames, std::uint32_t(n), own[n - 1].name)));
        ksc.push_back(kmpName);
        userbank.push_back(testkit::userbank_declaration(kPictureBank, n, own[n - 1].name));
    }
    // Sample declarations wait in their own list so that they follow all the multisample
    // declarations; the activation with both totals comes last.
    userbank.insert(userbank.end(), samples.begin(), samples.end());
    userbank.push_back(testkit::userbank_activation(kPictureBank, 4, ds, name));
    writePictureFile(root / (name + ".KSC"), testkit::ksc_text(ksc));
    writePictureFile(root / (name + "_UserBank.KSC"), testkit::ksc_text(userbank));
    return QString::fromStdString(root.string());
}

// Ties the temporary folder to the window that is its parent, so the set's files stay on disk
// while the import reads them and afterwards.
struct PictureSets : QObject {
    using QObject::QObject;
    PictureFolder folder;
};

// Both parameters are taken by value because the coroutine outlives its caller's scope; the
// QPointer turns null if the window is closed during a wait.
QCoro::Task<> multisamplesPictureFill(QPointer<MainWindow> window, std::function<void(QWidget*)> ready) {
    try {
        engine::EngineSession* session = window ? window->session() : nullptr;
        if (!session) throw std::runtime_error("the engine did not start");
        auto* sets = new PictureSets(window);
        const QString folder = multisamplesPictureSet(sets->folder.path());
        co_await session->client().callAsync(QStringLiteral("donor.import"), engine::JsonArgs::of("path", folder),
                                             std::chrono::hours(1));
        co_await session->client().callAsync(QStringLiteral("plexa.set_device"), engine::JsonArgs::of("device", "duderu"));
        if (!window) co_return;
        window->showPage(QStringLiteral("multisamples"));
        co_await window->initializeMultisamplesAsync();
        if (!window) co_return;
        // Gives the event loop a turn after the page is filled before the picture is reported
        // ready. With the window as context, the call is dropped if the window goes first.
        QTimer::singleShot(0, window, [window, ready] {
            if (window) ready(window);
        });
    } catch (const std::exception& failure) {
        // On failure ready is not called: the program ends with exit code 3 instead, unless the
        // window is already gone.
        std::fprintf(stderr, "The Multisamples picture failed: %s\n", failure.what());
        if (window) QApplication::exit(3);
    }
}

}  // namespace

QWidget* multisamples(const std::function<void(QWidget*)>& ready) {
    auto* holder = new QObject;
    // The data folder is set before the window is created. The holder exists first for that reason
    // and becomes the window's child afterwards.
    main_window_pictures::usePictureDataFolder(holder);
    MainWindow* window = MainWindowFlows::createWindow().release();
    holder->setParent(window);
    window->resize(MainWindow::kBaseWidth, MainWindow::kBaseHeight);
    // Filling waits for the end of start-up, because it needs the window's session. The window is
    // returned long before its page is complete.
    QObject::connect(window, &MainWindow::startupFinished, window, [window, ready] {
        shell::detach(QStringLiteral("Multisamples.Picture"), multisamplesPictureFill(window, ready));
    });
    return window;
}

}  // namespace plexa::views::multisamples_view_picture
