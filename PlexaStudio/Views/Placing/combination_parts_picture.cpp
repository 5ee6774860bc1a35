// combination_parts_picture: the sample sets, their placement and the two pages (see the header).
#include "Views/Placing/combination_parts_picture.hpp"

#include "Shell/crash_reporter.hpp"
#include "Views/Placing/combination_parts_dialog.hpp"
#include "Views/Common/picture_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <stdexcept>
#include <cstdio>
#include <string>
#include <vector>

namespace plexa::views::combination_parts_picture {

namespace {

namespace testkit = quorvex::testkit;

// This bank number ties the fixture to the requests: partsPictureSet puts it in the timbre entries
// and partsPictureSecondPart sends it to the engine. Both must mean the bank that the fixture
// fills through `user(0)`, or the parts would point at other Programs.
constexpr std::uint8_t kPartsPictureUserPrograms = 17;  // the first user Program bank of a DUDERU
// Works out to 96 and is the mode of the fourth timbre entry alone; the other three entries leave
// their mode at its default.
constexpr std::uint8_t kPartsPictureExt = 3 << 5;

struct PartsPictureProgram {
    const char* name;
    std::uint16_t multisample;  // of the factory bank
};

// One DUDERU set folder holding its .PCG only.
QString partsPictureSet(const QString& parent, const QString& name, const std::vector<PartsPictureProgram>& programs,
                        bool withCombination) {
    testkit::PcgFixture set(testkit::PcgModel::Duderu);
    auto& bank = set.program_bank(testkit::PcgIdentity::user(0));
    // The position in the list is the Program's slot, so the order of the lists in writeSets
    // matters: "Night Choir" stands second and lands in slot 1, which is the slot
    // partsPictureSecondPart asks for.
    for (std::size_t index = 0; index < programs.size(); ++index) {
        testkit::PcgProgramRecord program;
        program.name = programs[index].name;
        program.hd1_zones = {{.oscillator = 1, .zone = 0, .kind = 1, .bank_field = testkit::pcg_numbered_bank_field(0),
                              .number = programs[index].multisample}};
        bank.object(index, testkit::pcg_program_record(testkit::PcgModel::Duderu, program));
        // The name is given twice, once inside the Program record and once to the bank; both come
        // from the same entry so that they cannot differ.
        bank.name(index, programs[index].name);
    }
    if (withCombination) {
        quorvex::Bytes record = testkit::pcg_combination_record(testkit::PcgModel::Duderu, kCombination, {});
        // Entries count from 0 while the dialog counts Timbres from 1, so index 0 is Timbre 1.
        // Index 3 shares slot 1 with index 1 and differs from it by its mode.
        testkit::pcg_put_timbre_entries(record, {{.index = 0, .program_slot = 0, .bank_id = kPartsPictureUserPrograms},
                                                 {.index = 1, .program_slot = 1, .bank_id = kPartsPictureUserPrograms},
                                                 {.index = 2, .program_slot = 2, .bank_id = kPartsPictureUserPrograms},
                                                 {.index = 3,
                                                  .program_slot = 1,
                                                  .bank_id = kPartsPictureUserPrograms,
                                                  .mode = kPartsPictureExt}});
        set.combination_bank(testkit::PcgIdentity::user(0)).object(0, record).name(0, kCombination);
    }
    const QString folder = QDir(parent).filePath(name);
    // The folder keeps the blanks of the name and the file drops them: "LIVE 2024" holds
    // "LIVE2024.PCG".
    const QString file = QDir(folder).filePath(QString(name).remove(QLatin1Char(' ')) + QStringLiteral(".PCG"));
    set.write(file.toStdString());
    return folder;
}

// Wraps one listed Combination as the one-element array that placeObjectsAsync is given. Bank and
// slot come from the listing; target slot 0 must agree with the slot that runAsync opens the
// dialog on.
engine::Json partsPictureObjects(const engine::CombiRow& row) {
    engine::Json object = engine::Json::object();
    object["deviceBankId"] = row.deviceBankId;
    object["slot"] = row.slotIndex;
    object["targetSlot"] = 0;
    return engine::Json::array({object});
}

// Timbre 2 plays "Night Choir" of the other set.
engine::Json partsPictureSecondPart(const QString& otherId) {
    engine::Json replacement = engine::Json::object();
    replacement["packageId"] = otherId.toStdString();
    replacement["deviceBankId"] = kPartsPictureUserPrograms;
    replacement["slot"] = 1;
    // With an empty patch id, `address` names the place by Set List and slot, so this must stay
    // the place that placeCombinationAsync fills.
    engine::Json params = CombinationPartsWords::address(QString(), QStringLiteral("000"), 0);
    params["timbre"] = 2;
    params["replacement"] = std::move(replacement);
    return params;
}

// Relies on the rows' buttons being found in row order; gives nullptr when no part offers the
// button.
QPushButton* partsPictureReplaceButton(QDialog& dialog) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>(QStringLiteral("plexa.replacePartButton")))
        return button;  // the first row's: Timbre 1
    return nullptr;
}

// Looks for the name anywhere in a row's text, since a row can show more than the name. Gives
// nullptr when the list is not there or no row matches.
QListWidgetItem* partsPictureItem(QDialog& dialog, const QString& name) {
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("plexa.replaceProgramList"));
    for (int row = 0; list && row < list->count(); ++row)
        if (list->item(row)->text().contains(name)) return list->item(row);
    return nullptr;
}

// The page's engine, sets and flow; the dialog's owner.
class PartsPicturePage : public QWidget {
public:
    PartsPicturePage(Ready ready, bool withPicker)
        : m_ready(std::move(ready)), m_withPicker(withPicker), m_engine(new PictureEngine(this)), m_flow(m_host) {
        resize(200, 100);
        connect(&m_flow, &CombinationPartsDialog::shown, this, [this](QDialog* dialog) { onShown(dialog); });
        // Started after `shown` is connected, so the dialog cannot appear before the page listens
        // for it.
        shell::detach(QStringLiteral("CombinationParts.Picture"), runAsync());
    }
    ~PartsPicturePage() override {
        // The dialog closes and its flow ends before the page goes, so no coroutine is left waiting.
        for (QDialog* dialog : findChildren<QDialog*>()) dialog->reject();
        // Runs what closing the dialogs has queued while the members still exist; they are
        // destroyed only after this body ends.
        QCoreApplication::processEvents();
    }

private:
    QCoro::Task<> runAsync() {
        // The page can be destroyed during any wait below, so `alive` is checked after an await
        // before a member is touched again.
        QPointer<PartsPicturePage> alive(this);
        try {
            auto session = co_await engine::EngineSession::startAsync(nullptr, m_engine->folder.path());
            if (!alive) co_return;
            m_engine->session = std::move(session);
            // Assigned in place because m_flow was built with a reference to m_host: the flow sees
            // the new session without being rebuilt.
            m_host = DetachedFlowHost(m_engine->session.get(), this);
            const QStringList ids = co_await placeCombinationAsync(*m_engine->session, writeSets(m_sets.path()));
            if (!alive) co_return;
            // The replacement is made before the dialog opens, so its first load already shows it.
            // The ids follow the order of writeSets, so index 1 is "Studio Pads". The picker page
            // skips this and starts with each part playing its own Program.
            if (!m_withPicker)
                co_await m_engine->session->client().callAsync(QStringLiteral("plexa.timbre_replace.set"),
                                                               partsPictureSecondPart(ids.value(1)));
            if (!alive) co_return;
            // Ends only when the dialog is closed, so the coroutine waits here for as long as the
            // picture is up.
            co_await m_flow.showCombinationPartsAsync(QStringLiteral("000"), 0, QString::fromLatin1(kCombination));
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "The Combination parts picture failed: %s\n", failure.what());
            shell::CrashReporter::logCrash(QStringLiteral("CombinationParts.Picture"), std::current_exception());
            // The failure is printed and logged in either case, but the application is ended with
            // code 3 only while the page still exists.
            if (alive) QApplication::exit(3);
        }
    }

    void onShown(QDialog* dialog) {
        // The parts page is ready as soon as the dialog is. The picker page goes on through
        // replies: click Replace, wait for "programs", choose "Glass Pad", wait for "preview", and
        // only then report ready.
        if (!m_withPicker) return m_ready(dialog);
        QPointer<QDialog> shown(dialog);
        // Connected before the click below so that no reply is missed, and tied to the dialog, so
        // the connection ends with it.
        connect(&m_flow, &CombinationPartsDialog::replyShown, dialog, [this, shown](const QString& step) {
            if (!shown) return;
            if (step == QLatin1String("programs")) {
                if (QListWidgetItem* item = partsPictureItem(*shown, QStringLiteral("Glass Pad")))
                    item->listWidget()->setCurrentItem(item);
            } else if (step == QLatin1String("preview")) {
                m_ready(shown.data());
            }
        });
        if (QPushButton* replace = partsPictureReplaceButton(*dialog)) replace->click();
    }

    Ready m_ready;
    bool m_withPicker;
    PictureEngine* m_engine;
    PictureFolder m_sets;
    // Must stay declared before m_flow, which keeps a reference to it: members are built in this
    // order and destroyed in reverse.
    DetachedFlowHost m_host;
    CombinationPartsDialog m_flow;
};

}  // namespace

QStringList writeSets(const QString& parent) {
    // The own set comes first and is the one with the Combination; placeCombinationAsync and
    // runAsync both pick sets by this position.
    return {partsPictureSet(parent, QString::fromLatin1(kOwnSet), {{"Rom Pad", 12}, {"Rom Keys", 20}, {"Warm Strings", 31}},
                            true),
            partsPictureSet(parent, QString::fromLatin1(kOtherSet),
                            {{"Glass Pad", 40}, {"Night Choir", 44}, {"Velvet EP", 52}, {"Solo Cello", 61}}, false)};
}

QCoro::Task<QStringList> placeCombinationAsync(engine::EngineSession& session, QStringList setFolders) {
    QStringList ids;
    // Imported one after the other, so the ids come out in the order of the folders.
    for (const QString& folder : setFolders) {
        const engine::Json reply = co_await session.client().callAsync(
            QStringLiteral("donor.import"), engine::JsonArgs::of("path", folder), std::chrono::hours(1));
        ids.append(QString::fromStdString(reply.at("packageId").get<std::string>()));
    }
    co_await session.client().callAsync(QStringLiteral("plexa.set_device"), engine::JsonArgs::of("device", "duderu"));
    // The first folder has to be the set that holds the Combination; its id is used both for the
    // listing and for the placing.
    const QString ownId = ids.value(0);
    const auto combinations = co_await session.listCombisAsync(engine::BrowseSource::donor(QString::fromLatin1(kOwnSet), ownId));
    for (const engine::CombiRow& row : combinations.rows) {
        // Compared without surrounding blanks, so a padded name still matches. The first match is
        // placed and ends the search.
        if (row.name.trimmed() != QLatin1String(kCombination)) continue;
        co_await session.placeObjectsAsync(ownId, QStringLiteral("Combination"), QStringLiteral("000"), false,
                                           partsPictureObjects(row));
        co_return ids;
    }
    // Reached when no listed row has the name. On the picture pages runAsync catches it and ends
    // the application.
    throw std::runtime_error("The sample set lists no Combination to place.");
}

// Made without a parent, so the caller owns the page. `ready` is called later, once the dialog is
// shown.
QWidget* combinationParts(const Ready& ready) { return new PartsPicturePage(ready, false); }

QWidget* combinationPartsPicker(const Ready& ready) { return new PartsPicturePage(ready, true); }

}  // namespace plexa::views::combination_parts_picture
