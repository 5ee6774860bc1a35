// destination_picker_picture: the sample banks and the dialog around the picker (see the header).
#include "Views/Placing/destination_picker_picture.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Views/Placing/destination_picker.hpp"
#include "Views/Placing/placing_flow.hpp"
#include "Views/Common/picture_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>

#include <chrono>
#include <cstdio>

namespace plexa::views::destination_picker_picture {

namespace {

// Slots are numbered from 0 and get their name by position. A slot past the end of `occupants`
// gets an empty name and counts as free, so four names over 128 slots leave a `freeCount` of 124,
// and an empty list leaves 128.
engine::BankChoice destinationPickerSampleBank(const QString& label, const QString& bank, const QString& type,
                                               const QStringList& occupants, int slotCount) {
    engine::BankChoice choice;
    choice.label = label;
    choice.bank = bank;
    choice.bankType = type;
    choice.slotCount = slotCount;
    for (int slot = 0; slot < slotCount; ++slot) {
        const QString occupant = slot < occupants.size() ? occupants[slot] : QString();
        choice.slotChoices.push_back({slot, occupant});
        if (occupant.isEmpty()) ++choice.freeCount;
    }
    return choice;
}

// The sample puts the different kinds of bank side by side: partly filled, empty, refusing because
// of its type, without a type, and out of reach.
engine::TargetBanks destinationPickerSampleBanks() {
    engine::TargetBanks banks;
    banks.platform = QStringLiteral("nautilus");
    banks.incomingType = QStringLiteral("HD-1");
    banks.basePcgReason = QStringLiteral("the empty Nautilus set");
    const QStringList used = {QStringLiteral("Grand Stage Piano"), QStringLiteral("Warm Pad"),
                              QStringLiteral("Tine Electric Piano"), QStringLiteral("Brass Section")};
    banks.banks.push_back(destinationPickerSampleBank("INT-A", "A", "HD-1", used, 128));
    banks.banks.push_back(destinationPickerSampleBank("INT-B", "B", "HD-1", {}, 128));
    engine::BankChoice exi = destinationPickerSampleBank("INT-C", "C", "EXi", {}, 128);
    // `accepts` has to change before the push, because the vector takes a copy and a later change
    // to `exi` would not reach it.
    exi.accepts = false;
    banks.banks.push_back(exi);
    banks.banks.push_back(destinationPickerSampleBank("USER-A", "H", "HD-1", used.mid(0, 2), 128));
    banks.banks.push_back(destinationPickerSampleBank("GM", "GM", QString(), {}, 128));
    // These banks go into `unreachable` instead of `banks` and carry no slots at all. For "b" the
    // label becomes "USER-B" while `bank` keeps the lower-case letter.
    for (const char* letter : {"b", "c"}) {
        engine::BankChoice far;
        far.label = QStringLiteral("USER-") + QString::fromLatin1(letter).toUpper();
        far.bank = QString::fromLatin1(letter);
        far.bankType = QStringLiteral("HD-1");
        far.accepts = false;
        far.reachable = false;
        banks.unreachable.push_back(far);
    }
    return banks;
}

// A DUDERU set as the keyboard saves it: a Program bank whose first slots hold sounds and whose
// others hold Init Programs, and a Set List, so the new set can be built on it.
QString destinationPickerSet(const QString& parent) {
    namespace testkit = quorvex::testkit;
    const std::vector<std::string> names = {"Velvet Grand", "Bright Stage Piano", "Warm Choir", "Tine EP",
                                            "Analog Brass", "Glass Pad"};
    testkit::PcgFixture set(testkit::PcgModel::Duderu);
    auto& bank = set.program_bank(testkit::PcgIdentity::internal(0)).count(128).names(names);
    // The six names take slots 0 to 5 and the loop writes slots 6 to 127, so each of the bank's
    // 128 slots is covered.
    for (std::size_t slot = names.size(); slot < 128; ++slot)
        bank.object(slot, testkit::pcg_init_program_record(testkit::PcgModel::Duderu));
    set.sbk1(1).list_name(0, "Live");
    set.sdb1(1).list_name(0, "Live");
    const QString folder = QDir(parent).filePath(QStringLiteral("LIVE 2024"));
    // The folder, not the file, is what the import gets. Its name "LIVE 2024" is also the donor
    // name used when the Programs are listed, so the two must stay the same.
    set.write(QDir(folder).filePath(QStringLiteral("LIVE2024.PCG")).toStdString());
    return folder;
}

// The engine, the set and the dialog's owner.
class DestinationPickerPicturePage : public QWidget {
public:
    // `runAsync` is started in the body because by then the members it uses, such as `m_sets` and
    // `m_engine`, have been constructed.
    explicit DestinationPickerPicturePage(std::function<void(QWidget*)> ready)
        : m_ready(std::move(ready)), m_engine(new PictureEngine(this)) {
        resize(200, 100);
        shell::detach(QStringLiteral("DestinationPicker.Picture"), runAsync());
    }

private:
    QCoro::Task<> runAsync() {
        // The guard lives in the coroutine's own frame, so it can still be read after the page has
        // been deleted during a wait, when the members no longer can.
        QPointer<DestinationPickerPicturePage> alive(this);
        try {
            auto session = co_await engine::EngineSession::startAsync(nullptr, m_engine->folder.path());
            if (!alive) co_return;
            // The session moves into the page's engine object, and the later requests go through
            // it there.
            m_engine->session = std::move(session);
            engine::EngineClient& client = m_engine->session->client();
            const engine::Json reply = co_await client.callAsync(
                QStringLiteral("donor.import"), engine::JsonArgs::of("path", destinationPickerSet(m_sets.path())),
                std::chrono::hours(1));
            if (!alive) co_return;
            co_await client.callAsync(QStringLiteral("plexa.set_device"), engine::JsonArgs::of("device", "duderu"));
            const QString id = QString::fromStdString(reply.at("packageId").get<std::string>());
            const auto programs =
                co_await m_engine->session->listProgramsAsync(engine::BrowseSource::donor(QStringLiteral("LIVE 2024"), id));
            if (!alive) co_return;
            // Without a Program there is nothing to ask about. The throw takes the same way out as
            // an engine failure: a line on stderr, a log entry and exit code 3.
            if (programs.rows.empty()) throw std::runtime_error("the sample set lists no Program");
            const engine::ProgramRow& first = programs.rows.front();
            std::vector<engine::EngineSession::ObjectRef> objects;
            objects.push_back({first.packageId, first.deviceBankId, first.slotIndex});
            engine::TargetBanks banks =
                co_await m_engine->session->targetBanksAsync(QStringLiteral("Program"), std::move(objects));
            if (!alive) co_return;
            auto* picker = new DestinationPicker(std::move(banks), QStringLiteral("Program"), 1, QStringLiteral("000"));
            QDialog* dialog = shell::Dialog::create(this, PlacingFlow::pickerTitle(QStringLiteral("Program"), 1),
                                                  picker->view(), QStringLiteral("Place here"), std::nullopt,
                                                  QStringLiteral("Cancel"), 1, nullptr, nullptr, 960);
            // The dialog becomes the picker's parent only once it has been built around the view.
            // From then on, deleting the dialog deletes the picker too.
            picker->setParent(dialog);
            m_ready(dialog);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "The destination picker picture failed: %s\n", failure.what());
            shell::CrashReporter::logCrash(QStringLiteral("DestinationPicker.Picture"), std::current_exception());
            // A page that was closed meanwhile does not end the application. Only a page still
            // waiting for its picture does.
            if (alive) QApplication::exit(3);
        }
    }

    std::function<void(QWidget*)> m_ready;
    PictureEngine* m_engine;
    // Holds the folder that the sample set is written under. It is a member so that it lasts
    // through the waits of the import.
    PictureFolder m_sets;
};

}  // namespace

QWidget* destinationPickerFromEngine(const std::function<void(QWidget*)>& ready) {
    return new DestinationPickerPicturePage(ready);
}

// `ready` runs before the function returns, so the callback sees the dialog earlier than the
// caller does.
QWidget* destinationPicker(const std::function<void(QWidget*)>& ready) {
    auto* picker = new DestinationPicker(destinationPickerSampleBanks(), QStringLiteral("Program"), 3, QStringLiteral("004"));
    QDialog* dialog = shell::Dialog::create(nullptr, QStringLiteral("Where should these 3 Programs go?"), picker->view(),
                                          QStringLiteral("Place here"), std::nullopt, QStringLiteral("Cancel"), 1,
                                          nullptr, nullptr, 960);
    picker->setParent(dialog);  // the picker lives as long as its view
    ready(dialog);
    return dialog;
}

}  // namespace plexa::views::destination_picker_picture
