// The Multisamples page against the real engine over a DUDERU set of the fixture kit with two
// multisamples of its own: the "Show" list, the two lists and their texts, key maps read once
// and shown only for the newest choice, the new set, what a change of the sets or of a set's
// multisamples drops, the Sample Editor and the import hand-offs; the list reading and the
// pop-out lines as tables.
#include "Views/Pages/multisamples_view.hpp"

#include "Duderu.UI/Controls/Keyboard/key_zone.hpp"
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/multisample_delete.hpp"
#include "Engine/reply_reading.hpp"
#include "Engine/sample_browsing_math.hpp"
#include "app/flow_test_support.hpp"
#include "support/fixtures/sample_view_set.hpp"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace plexa::views {
namespace multisamples_view_test {

using engine::Json;
using flow_test_support::pressButton;
using plexa::testing::await;

QString textOf(const QWidget& page, const char* name) {
    const auto* label = page.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// The page in a window, as the main window holds it, over one real engine with the set imported.
struct PageRig {
    flow_test_support::RealFlowEngine engine;
    QWidget window;
    MultisamplesView* page = new MultisamplesView;
    QString packageId;

    PageRig() {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(page);
        window.resize(1280, 760);
        const auto set = quorvex::testkit::sample_view_set(engine.setsFolder(), "VIEW", quorvex::testkit::PcgModel::Duderu);
        packageId = engine.importSet(QString::fromStdString(set.folder.root.string()), "duderu");
    }
    void chooseUserRow(int row) {
        // Chosen without the handler the selection starts, so the test awaits the one it runs.
        const QSignalBlocker quiet(page->findChild<QListView*>("MsUserList")->selectionModel());
        auto* list = page->findChild<QListView*>("MsUserList");
        list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }
    void chooseSource(int index) {
        auto* combo = page->findChild<QComboBox*>("MsSourceCombo");
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
    ui::PianoKeyboard* keys() const { return page->findChild<ui::PianoKeyboard*>("MsKeys"); }
};

TEST(MultisamplesView, ShowsAnImportedSetsListsAndKeyMapsFromTheRealEngine) {
    PageRig rig;
    MultisamplesView& page = *rig.page;
    EXPECT_EQ(textOf(page, "MsUserEmpty"), "Choose a source above.");
    await(page.initializeAsync(rig.engine.session.get()));

    auto* combo = page.findChild<QComboBox*>("MsSourceCombo");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QString::fromUtf8("★ Your new set"));
    EXPECT_EQ(combo->itemText(1), "VIEW");
    EXPECT_EQ(combo->currentIndex(), 1);
    ASSERT_TRUE(page.shownSource());
    EXPECT_EQ(page.shownSource()->packageId, rig.packageId);

    ASSERT_EQ(page.userRows().size(), 2u);
    EXPECT_EQ(page.userRows()[0].index, "1");
    EXPECT_EQ(page.userRows()[0].name, "VIEW Pad 1");
    EXPECT_EQ(page.userRows()[0].kmp, "MS001.KMP");
    EXPECT_FALSE(page.userRows()[0].size.isEmpty());
    EXPECT_EQ(page.factoryRows(), (std::vector<engine::MsFactoryRow>{{"5", "1", "Warm Pad"}}));
    EXPECT_EQ(textOf(page, "SourceText"), "VIEW");
    EXPECT_EQ(textOf(page, "CountsText"), QString::fromUtf8("2 OWN · 1 ROM"));
    EXPECT_EQ(textOf(page, "MsSubtitle"),
              QString::fromUtf8("2 Multisamples of its own · 1 ROM sample referenced, in VIEW."));
    EXPECT_EQ(textOf(page, "KeyInfoText"), MultisamplesView::kChooseKeys);
    EXPECT_TRUE(page.findChild<QLabel*>("MsUserEmpty")->isHidden());
    EXPECT_TRUE(page.findChild<QLabel*>("MsFactoryEmpty")->isHidden());

    // A key map: one band per zone with a low key, the marker on the first one's original key.
    rig.chooseUserRow(1);
    await(page.onUserSelected());
    ASSERT_TRUE(page.shownMultisample());
    const engine::MultisampleDetail shown = *page.shownMultisample();
    EXPECT_EQ(shown.kmp, "MS002.KMP");
    ASSERT_FALSE(shown.zones.empty());
    int banded = 0;
    for (const auto& zone : shown.zones) banded += zone.low ? 1 : 0;
    EXPECT_EQ(rig.keys()->zones().size(), banded);
    const engine::MultisampleZone* first = nullptr;
    for (const auto& zone : shown.zones)
        if (!first && zone.low) first = &zone;
    EXPECT_EQ(rig.keys()->selectedNote(), first ? first->root : -1);
    const QString title =
        engine::SampleBrowsingMath::multisampleTitle(shown) + ". Point at a key to see which sample it plays.";
    EXPECT_EQ(textOf(page, "KeyInfoText"), title);
    EXPECT_EQ(page.keptLists(), 1u);
    EXPECT_EQ(page.keptKeyMaps(), 1u);

    // Pointing at a key tells which sample it plays; leaving the keyboard gives the title back.
    rig.window.show();
    QCoreApplication::processEvents();
    const int wanted = first ? first->root : 60;
    QPointF over(-1, -1);
    for (int y = rig.keys()->height() - 1; y >= 0 && over.x() < 0; y -= 2) {
        for (int x = 0; x < rig.keys()->width(); ++x) {
            if (rig.keys()->keyAt(QPointF(x, y)) == wanted) {
                over = QPointF(x, y);
                break;
            }
        }
    }
    ASSERT_EQ(rig.keys()->keyAt(over), wanted);
    page.onKeysPointerMoved(over);
    EXPECT_EQ(textOf(page, "KeyInfoText"), engine::SampleBrowsingMath::keyInfoText(wanted, shown.zones));
    page.onKeysPointerExited();
    EXPECT_EQ(textOf(page, "KeyInfoText"), title);

    // A key map shown before comes from memory at once.
    rig.chooseUserRow(0);
    await(page.onUserSelected());
    rig.chooseUserRow(1);
    QCoro::Task<> again = page.onUserSelected();
    EXPECT_TRUE(again.isReady());
    EXPECT_EQ(page.shownMultisample()->kmp, "MS002.KMP");
    EXPECT_EQ(page.keptKeyMaps(), 2u);

    // The set's multisamples changed: what was kept of it is dropped.
    engine::SampleSetChanges::instance().announce(rig.packageId);
    EXPECT_EQ(page.keptLists(), 0u);
    EXPECT_EQ(page.keptKeyMaps(), 0u);

    // Two choices before the first key map came: only the second one is shown.
    rig.chooseUserRow(0);
    QCoro::Task<> older = page.onUserSelected();
    rig.chooseUserRow(1);
    QCoro::Task<> newer = page.onUserSelected();
    await(std::move(older));
    await(std::move(newer));
    EXPECT_EQ(page.shownMultisample()->kmp, "MS002.KMP");
    EXPECT_EQ(page.keptLists(), 1u);
    EXPECT_EQ(page.keptKeyMaps(), 1u);  // the older choice stopped before asking for its key map

    // Listing the sets again drops everything kept.
    await(page.initializeAsync(rig.engine.session.get()));
    EXPECT_EQ(page.keptLists(), 0u);
    EXPECT_EQ(page.keptKeyMaps(), 0u);
    EXPECT_FALSE(page.shownMultisample());
    EXPECT_EQ(textOf(page, "KeyInfoText"), MultisamplesView::kChooseKeys);
}

// Choosing a multisample adds its bands above the keys: the strip grows to hold them, and the
// keys keep the whole width (they shrank to a third until a theme change laid the page out again).
TEST(MultisamplesView, TheKeysKeepTheirWidthWhenTheBandsComeAndCutCellsShowWholeAsTips) {
    PageRig rig;
    MultisamplesView& page = *rig.page;
    rig.window.show();
    await(page.initializeAsync(rig.engine.session.get()));
    QCoreApplication::processEvents();
    const double bare = rig.keys()->fit().keysWidth;
    EXPECT_GT(bare, 0.9 * rig.keys()->width());
    const int bareHeight = rig.keys()->height();
    rig.chooseUserRow(1);
    await(page.onUserSelected());
    ASSERT_FALSE(rig.keys()->zones().isEmpty());
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
    EXPECT_GT(rig.keys()->height(), bareHeight);
    EXPECT_GT(rig.keys()->fit().keysWidth, 0.95 * bare);

    // A cell cut short shows its whole text as the tip; a cell drawn whole has none.
    auto* list = page.findChild<QListView*>("MsUserList");
    list->setFixedWidth(320);
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    const auto tipAt = [list](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        const QString tip = QToolTip::text();
        QToolTip::hideText();
        return tip;
    };
    EXPECT_EQ(tipAt(QPoint(row.left() + 8 + 10, row.center().y())), "");
    EXPECT_EQ(tipAt(QPoint(row.left() + 8 + 52 + 2, row.center().y())), page.userRows()[0].name);
}

TEST(MultisamplesView, TheNewSetHasListsButNoKeyMapOrEditor) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    PageRig rig;
    MultisamplesView& page = *rig.page;
    await(page.initializeAsync(rig.engine.session.get()));
    QSignalSpy status(&page, &MultisamplesPage::status);
    std::vector<std::optional<engine::BrowseSource>> intake;
    QObject::connect(&page, &MultisamplesPage::sampleIntakeRequested, &page,
                     [&intake](const std::optional<engine::BrowseSource>& source) { intake.push_back(source); });

    // A listing that arrives after a newer choice is dropped.
    rig.chooseSource(0);
    QCoro::Task<> older = page.onSourceChanged();
    rig.chooseSource(1);
    QCoro::Task<> newer = page.onSourceChanged();
    await(std::move(older));
    EXPECT_EQ(page.shownSource()->packageId, rig.packageId);
    await(std::move(newer));
    EXPECT_EQ(page.shownSource()->packageId, rig.packageId);
    EXPECT_EQ(page.userRows().size(), 2u);

    rig.chooseSource(0);
    await(page.onSourceChanged());
    ASSERT_TRUE(page.shownSource());
    EXPECT_TRUE(page.shownSource()->isOwnSet());
    EXPECT_TRUE(page.userRows().empty());
    EXPECT_EQ(textOf(page, "MsUserEmpty"), "This set has no Multisamples of its own.");
    EXPECT_FALSE(page.findChild<QLabel*>("MsUserEmpty")->isHidden());
    EXPECT_FALSE(page.findChild<QLabel*>("MsFactoryEmpty")->isHidden());
    EXPECT_EQ(textOf(page, "KeyInfoText"), MultisamplesView::kOwnSetKeys);
    EXPECT_TRUE(textOf(page, "MsSubtitle").startsWith(QString::fromUtf8("0 Multisamples of its own · ")));

    scope.dialogs->answers.push_back(pressButton("Close"));
    await(page.onOpenSampleEditor());
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0][0].toString(), "The Sample Editor opens the sets you imported, not your new set.");
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "Choose one of your imported sets");
    EXPECT_TRUE(scope.dialogs->seen[0].text.startsWith(
        QString::fromUtf8("The Sample Editor opens the sets you imported, not ★ Your new set.")));

    // While sounds are added to one of the user's sets, the words name that set.
    const auto [said, message] = MultisamplesView::noEditorWords(QStringLiteral("LIVE_2024"));
    EXPECT_EQ(said, "The Sample Editor opens the sets you imported: choose LIVE_2024 itself under Show.");
    EXPECT_TRUE(message.startsWith(QString::fromUtf8("The Sample Editor opens the sets you imported, not ★ Your set "
                                                     "LIVE_2024 with the sounds you add.")));
    EXPECT_TRUE(message.endsWith("To see the samples of your own set, pick LIVE_2024 under Show."));

    page.onOpenSampleIntake();
    ASSERT_EQ(intake.size(), 1u);
    EXPECT_EQ(intake[0], engine::BrowseSource::ownSet());

    // An imported set opens its editor through the opener.
    std::vector<std::pair<QString, QString>> opened;
    MultisamplesView::EditorOpener previous = MultisamplesView::setEditorOpener(
        [&opened](QWidget*, engine::EngineClient&, QString packageId, QString label) -> QCoro::Task<> {
            opened.emplace_back(packageId, label);
            return []() -> QCoro::Task<> { co_return; }();
        });
    rig.chooseSource(1);
    await(page.onOpenSampleEditor());
    MultisamplesView::setEditorOpener(std::move(previous));
    EXPECT_EQ(opened, (std::vector<std::pair<QString, QString>>{{rig.packageId, "VIEW"}}));

    // A failed listing leaves what was shown and tells the status line.
    await(rig.engine.session->client().callAsync("donor.remove", engine::JsonArgs::of("packageId", rig.packageId)));
    status.clear();
    await(page.onSourceChanged());
    ASSERT_EQ(status.size(), 1);
    EXPECT_TRUE(status[0][0].toString().startsWith("Multisamples: ")) << status[0][0].toString().toStdString();
    EXPECT_TRUE(page.shownSource()->isOwnSet());
    EXPECT_EQ(textOf(page, "KeyInfoText"), MultisamplesView::kOwnSetKeys);
}

TEST(MultisamplesView, ReadsTheListsReplyWholeOrNotAtAll) {
    const auto [user, factory] = MultisamplesView::readLists(Json::parse(R"({
        "user": [{"index": 1, "name": "Pad", "kmp": "MS001.KMP", "sizeLabel": "1.2 KB"},
                 {"index": -2, "name": 7, "kmp": null}],
        "factory": [{"index": 5, "usedBy": 2, "programs": ["Warm Pad", null, 3]}, {"index": 6}]})"));
    EXPECT_EQ(user, (std::vector<engine::MsUserRow>{{"1", "Pad", "MS001.KMP", "1.2 KB"}, {"-2", "7", "", ""}}));
    EXPECT_EQ(factory, (std::vector<engine::MsFactoryRow>{{"5", "2", "Warm Pad, , 3"}, {"6", "0", ""}}));
    const char* unreadable[] = {
        R"({"factory": []})",
        R"({"user": {}, "factory": []})",
        R"({"user": [3], "factory": []})",
        R"({"user": [{"name": "Pad"}], "factory": []})",
        R"({"user": [{"index": "1"}], "factory": []})",
        R"({"user": [{"index": 1.5}], "factory": []})",
        R"({"user": [{"index": 2147483648}], "factory": []})",
        R"({"user": [], "factory": [{"index": 5, "usedBy": "2"}]})",
        R"({"user": [], "factory": [{"index": 5, "programs": "Warm Pad"}]})",
        R"([])",
    };
    for (const char* text : unreadable)
        EXPECT_THROW(MultisamplesView::readLists(Json::parse(text)), engine::ReplyFormatError) << text;
}

TEST(MultisamplesView, PopOutLines) {
    const QString thirty = QString(30, 'a');
    const QString thirtyOne = QString(31, 'b');
    struct Case {
        engine::MsUserRow row;
        QString line;
    };
    const Case users[] = {
        {{"1", "Pad", "MS001.KMP", "1.2 KB"}, "   1  Pad" + QString(27, ' ') + " MS001.KMP" + QString(9, ' ') + " 1.2 KB"},
        {{"12345", thirty, "", ""}, "12345  " + thirty + " " + QString(18, ' ') + " "},
        {{"7", thirtyOne, QString(19, 'K'), "9 B"},
         "   7  " + QString(29, 'b') + QString::fromUtf8("…") + " " + QString(17, 'K') + QString::fromUtf8("…") + " 9 B"},
    };
    for (const auto& c : users) EXPECT_EQ(MultisamplesView::userLine(c.row), c.line) << c.row.name.toStdString();
    EXPECT_EQ(MultisamplesView::romLine({"5", "7", "Warm Pad, Keys"}), "     5  used by 7    Warm Pad, Keys");
    EXPECT_EQ(MultisamplesView::romLine({"1234567", "1000", ""}), "1234567  used by 1000  ");
    EXPECT_EQ(MultisamplesView::popOutLines({}, {}),
              (QStringList{"USER MULTISAMPLES", "", "", "ROM SAMPLES", ""}));
    EXPECT_EQ(MultisamplesView::popOutLines({{"1", "Pad", "K", "S"}}, {{"5", "1", "P"}}),
              (QStringList{"USER MULTISAMPLES", "", MultisamplesView::userLine({"1", "Pad", "K", "S"}), "", "ROM SAMPLES",
                           "", MultisamplesView::romLine({"5", "1", "P"})}));
}

}  // namespace multisamples_view_test
}  // namespace plexa::views
