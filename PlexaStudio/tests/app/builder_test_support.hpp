#pragma once
// builder_test_support: the Set Lists page in a window of its own over a real engine, the sets it
// composes from, and checks that what the page shows is what the engine holds.
#include "Views/SetLists/builder_view.hpp"
#include "Views/SetLists/slot_tile_view.hpp"
#include "app/flow_test_support.hpp"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string_view>

#include "parsers/chunk_reader.hpp"

namespace plexa::views::builder_test_support {

using engine::Json;
using engine::JsonArgs;
using flow_test_support::RealFlowEngine;
using quorvex::testkit::PcgModel;

constexpr std::string_view kLiveBank = "5b1e7c2a-9d3f-4a6b-8c7d-1e2f3a4b5c01";

inline int builderProgramBankOf(const quorvex::Bytes& bytes) {
    for (const quorvex::PcgBankMap& bank : quorvex::parse_pcg_inventory_bytes(quorvex::ByteView(bytes), "x").bank_maps)
        if (bank.object_type == "Program") return static_cast<int>(bank.device_bank_id);
    return -1;
}

// A set whose Set List 000 "Gig" plays, in slots 0 to 3: "Warm Pad" and "Soft Pad" (both on
// multisample 1 of the set's own User Sample Bank, so they share its samples), "Rom Keys" (ROM
// samples only) and a Song.
inline std::string builderLivePcg(PcgModel model) {
    namespace kit = quorvex::testkit;
    auto program = [model](const std::string& name, quorvex::Bytes field, std::uint16_t number) {
        kit::PcgProgramRecord record{.name = name, .mode_byte = 1, .fill_seed = 3};
        record.hd1_zones.push_back({1, 0, 1, std::move(field), number});
        return kit::pcg_program_record(model, record);
    };
    kit::PcgFixture pcg(model);
    pcg.program_bank(kit::PcgIdentity::user(0))
        .count(3)
        .object(0, program("Warm Pad", kit::pcg_user_bank_field(kLiveBank), 1))
        .object(1, program("Soft Pad", kit::pcg_user_bank_field(kLiveBank), 1))
        .object(2, program("Rom Keys", kit::pcg_numbered_bank_field(0), 3));
    const int bank = builderProgramBankOf(pcg.bytes());
    pcg.sbk1(1)
        .list_name(0, "Gig")
        .slot(0, 0, {.name = "Warm Pad", .bank = bank, .patch = 0})
        .slot(0, 1, {.name = "Soft Pad", .bank = bank, .patch = 1})
        .slot(0, 2, {.name = "Rom Keys", .bank = bank, .patch = 2})
        .slot(0, 3, {.name = "A Song", .type = 2, .bank = 0, .patch = 0});
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The user's own set, as the DUDERU saved it: whole banks, and its Set List 000 "Gig" playing
// "Keys" and "Pad" in slots 0 and 1.
// The user's own banks as the DUDERU saved them: INT-A "Keys", "Pad" and Inits after them, and
// a Combination bank of Inits; the Program bank's number for the Set List slots.
inline int builderOwnBanks(quorvex::testkit::PcgFixture& pcg) {
    namespace kit = quorvex::testkit;
    const std::vector<std::string> programs = {"Keys", "Pad"};
    auto& bank = pcg.program_bank(kit::PcgIdentity::internal(0)).count(128).names(programs);
    for (std::size_t slot = programs.size(); slot < 128; ++slot)
        bank.object(slot, kit::pcg_init_program_record(PcgModel::Duderu));
    std::vector<std::string> combinations(128, "Init Combination");
    pcg.combination_bank(kit::PcgIdentity::internal(0)).count(128).names(combinations);
    return builderProgramBankOf(pcg.bytes());
}

inline std::string builderOwnPcg() {
    quorvex::testkit::PcgFixture pcg(PcgModel::Duderu);
    const int programBank = builderOwnBanks(pcg);
    pcg.sbk1(1)
        .list_name(0, "Gig")
        .slot(0, 0, {.name = "Keys", .bank = programBank, .patch = 0})
        .slot(0, 1, {.name = "Pad", .bank = programBank, .patch = 1});
    pcg.sdb1(1).list_name(0, "Gig");
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The engine with the sets the builder tests compose from: LIVE (a DUDERU set) and NAUT (the
// same sounds saved by a NAUTILUS), each with its own samples.
struct BuilderEngine : RealFlowEngine {
    QString live;
    QString naut;
    QString mine;  // the user's own set, with sounds in its Set List 000
    quorvex::testkit::SetFolder liveFolder;

    BuilderEngine() {
        liveFolder = quorvex::testkit::userbank_donor_set(setsFolder(), "LIVE", kLiveBank, {1}, 997,
                                                          builderLivePcg(PcgModel::Duderu));
        live = importSet(QString::fromStdString(liveFolder.root.string()), QStringLiteral("duderu"));
        const auto naut = quorvex::testkit::userbank_donor_set(setsFolder(), "NAUT", kLiveBank, {1}, 991,
                                                               builderLivePcg(PcgModel::Nautilus));
        this->naut = importSet(QString::fromStdString(naut.root.string()), QStringLiteral("duderu"));
        // A set the DUDERU saved: the new set is built on an empty copy of it.
        importSet(keyboardSetFolder("BASE", PcgModel::Duderu, {}, 128), QStringLiteral("duderu"));
        const auto mine = quorvex::testkit::piano_set_folder(setsFolder(), "MINE", builderOwnPcg());
        this->mine = importSet(QString::fromStdString(mine.root.string()), QStringLiteral("duderu"));
    }

    Json call(const QString& method, Json params = Json::object()) const {
        return plexa::testing::await(session->client().callAsync(method, std::move(params)));
    }
    // A fresh new set built for the DUDERU.
    void startAfresh() const {
        call(QStringLiteral("project.new"));
        call(QStringLiteral("plexa.set_device"), JsonArgs::of("device", "duderu"));
    }
    Json state(const QString& list = QStringLiteral("000")) const {
        return call(QStringLiteral("plexa.state"), JsonArgs::of("targetSetList", list.toStdString()));
    }
};

// The page in a shown window, loaded; its status lines and busy pairs are kept.
struct BuilderRig {
    QWidget window;
    BuilderView* page = new BuilderView;
    QStringList statuses;
    int busies = 0;
    int idles = 0;
    QStringList busyTitles;
    QStringList busyLines;  // the overlay's progress lines

    explicit BuilderRig(engine::EngineSession* session) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(page);
        window.resize(1400, 900);
        QObject::connect(page, &BuilderPage::status, page, [this](const QString& text) { statuses.append(text); });
        QObject::connect(page, &BuilderPage::busy, page, [this](const QString& title, const QString&) {
            ++busies;
            busyTitles.append(title);
        });
        QObject::connect(page, &BuilderView::busyUpdate, page,
                         [this](const QString&, const QString& detail) { busyLines.append(detail); });
        QObject::connect(page, &BuilderPage::idle, page, [this] { ++idles; });
        window.show();
        plexa::testing::await(page->initializeAsync(session));
        // The builder tests compose from LIVE where the engine lists it.
        auto* donors = page->findChild<QComboBox*>(QStringLiteral("DonorCombo"));
        if (const int live = donors->findText(QStringLiteral("LIVE")); live > 0) donors->setCurrentIndex(live);
    }

    QString lastStatus() const { return statuses.isEmpty() ? QString() : statuses.back(); }
    template <typename T = QWidget>
    T* find(const char* name) const {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    void click(const char* name) const {
        auto* button = find<QPushButton>(name);
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
    // Waits until no command of the page runs and every busy has its idle.
    bool settle(int ms = 30000) const {
        return QTest::qWaitFor([this] { return !page->changing() && busies == idles; }, ms);
    }
    // The source slot of that number shown and armed by a click on its tile.
    SlotTileView* tileOf(bool target, int slot) const {
        const auto& views = target ? page->targetTiles() : page->sourceTiles();
        for (const auto& view : views)
            if (view && view->tile() && view->tile()->slot == slot) return view;
        return nullptr;
    }
    void pressTile(bool target, int slot, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                   Qt::MouseButton button = Qt::LeftButton) const {
        SlotTileView* view = tileOf(target, slot);
        ASSERT_TRUE(view) << "slot " << slot << " is not on the shown page";
        QTest::mouseClick(view, button, modifiers, QPoint(20, 20));
    }
};

// The tiles of the target grid hold exactly the sounds the engine lists for the shown Set List.
inline void expectTilesMatchState(const BuilderView& page, const Json& state) {
    QMap<int, QString> placed;
    for (const Json& record : state["placements"]) {
        placed.insert(record["targetSlot"].get<int>(), QString::fromStdString(record["name"].get<std::string>()));
    }
    for (int slot = 0; slot < 128; ++slot) {
        const SlotTilePtr tile = page.targetSlots().value(slot);
        ASSERT_TRUE(tile) << slot;
        if (tile->isOwn) continue;
        EXPECT_EQ(tile->name, placed.value(slot)) << "slot " << slot;
    }
}

}  // namespace plexa::views::builder_test_support
