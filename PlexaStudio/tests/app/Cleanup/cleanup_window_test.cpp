// The "Duplicates and unused sounds" window by itself: its title and header, the report's
// sections as closed expanders with their cards, the line shown when nothing was found, the
// copy button, the folder chooser it hands out and the keys that close it.
#include "Views/Cleanup/cleanup_window.hpp"

#include "Shell/crash_reporter.hpp"
#include "Views/Cleanup/cleanup_flow.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/Cleanup/merge_panel.hpp"
#include "Views/Cleanup/tidy_panel.hpp"
#include "Views/Cleanup/tidy_space_panel.hpp"
#include "Views/Pages/sets_page.hpp"

#include "Views/Cleanup/doctor_panel.hpp"
#include "Views/Cleanup/text_lines_view.hpp"
#include "app/flow_test_support.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace plexa::views {
namespace cleanup_window_test {

using Json = CleanupReport::Json;

// The 7 among the duplicates is no group. It draws no card but is counted, so the header says 3
// above two cards.
const char* const kCwReply = R"({"counts":{"programs":3,"combinations":1,"drumKits":0,"waveSequences":0},
    "duplicates":{"programs":[[{"where":"I-A 000","name":"Grand"},{"where":"I-A 002","name":"Grand Two"}],7,
                              [{"where":"I-A 003","name":"Pad"},{"where":"I-A 004","name":"Pad 2"}]]},
    "notUsedBy":{"programs":[{"where":"I-A 005","name":"Lead"},{"where":"I-A 006","name":"Bass"}]}})";

// Names the direct child widgets in the order in which the body holds them as children. The cast
// drops the layout, which is a child object too but no widget.
QStringList cwBodyNames(CleanupWindow& window) {
    QStringList names;
    auto* body = window.findChild<QWidget*>("CleanupBody");
    for (QObject* child : body->children())
        if (auto* widget = qobject_cast<QWidget*>(child)) names << widget->objectName();
    return names;
}

TEST(CleanupWindow, ShowsTheReportsSectionsClosedUntilOpened) {
    // Built from a report alone, so no engine is needed: the sections come from the reply already
    // at hand.
    CleanupWindow window(CleanupReport(Json::parse(kCwReply), "LIVE SET"));
    EXPECT_EQ(window.windowTitle(), "Duplicates and unused sounds - LIVE SET");
    EXPECT_EQ(window.size(), QSize(920, 820));
    EXPECT_EQ(window.minimumSize(), QSize(640, 480));
    EXPECT_EQ(window.findChild<QLabel*>("CleanupSummary")->text(),
              "Checked: 3 Programs, 1 Combination, 0 Drum Kits, 0 Wave Sequences.");
    // Without a tidy panel there are no panels: the body holds the sections only.
    EXPECT_EQ(window.inspector(), nullptr);
    EXPECT_EQ(cwBodyNames(window), (QStringList{"CleanupSection0", "CleanupSection1"}));
    EXPECT_FALSE(window.findChild<QLabel*>("CleanupNothingFound"));

    struct Case {
        const char* section;
        const char* header;
        int cards;
        QList<QStringList> lines;
    };
    const Case cases[] = {
        {"CleanupSection0", "Programs stored twice (3)", 2,
         {{"I-A 000  Grand", "I-A 002  Grand Two"}, {"I-A 003  Pad", "I-A 004  Pad 2"}}},
        {"CleanupSection1", "Programs not in any Combination or Set List (2)", 0, {{"I-A 005  Lead", "I-A 006  Bass"}}},
    };
    // Walks each section from closed to open and back. The window is never shown, so isVisible
    // would be false for each widget in it; isHidden reads the widget's own hidden flag and tells
    // open from closed even here.
    for (const Case& c : cases) {
        auto* section = window.findChild<QWidget*>(c.section);
        auto* toggle = section->findChild<QToolButton*>("CleanupSectionHeader");
        auto* content = section->findChild<QWidget*>("CleanupSectionContent");
        EXPECT_EQ(toggle->text(), c.header);
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_TRUE(content->isHidden());
        // The lines are built when a section is first opened, not with the window, so a long
        // report costs nothing for sections left closed. Looking for them before the click is what
        // pins this.
        EXPECT_TRUE(section->findChildren<TextLinesView*>().isEmpty());
        toggle->click();
        EXPECT_FALSE(content->isHidden());
        // Grouped sections put each group on a card. A flat section has a single view of lines and
        // no card, hence the 0 in the table.
        EXPECT_EQ(section->findChildren<QFrame*>("CleanupCard").size(), c.cards);
        QList<QStringList> shown;
        for (TextLinesView* lines : section->findChildren<TextLinesView*>()) shown << lines->lines();
        EXPECT_EQ(shown, c.lines);
        // A second click hides the content again.
        toggle->click();
        EXPECT_TRUE(content->isHidden());
    }
}

TEST(CleanupWindow, SaysWhenNothingWasFound) {
    // An empty object, no object, and a list with nothing in it must all lead to the same single
    // line.
    for (const char* reply : {"{}", "null", R"({"duplicates":{"programs":[]}})"}) {
        CleanupWindow window(CleanupReport(Json::parse(reply), "S"));
        EXPECT_EQ(cwBodyNames(window), QStringList{"CleanupNothingFound"}) << reply;
        EXPECT_EQ(window.findChild<QLabel*>("CleanupNothingFound")->text(), CleanupWindow::kNothingFound);
    }
}

TEST(CleanupWindow, ALongSetNameIsCutInTheHeaderOnly) {
    // Nineteen characters repeated twelve times make 228, to outgrow the space that the header
    // leaves for the name.
    const QString name = QString("Very long set name ").repeated(12);
    CleanupWindow window(CleanupReport(Json::parse("{}"), name));
    // The label gets its real width when the window is shown and laid out; before that the width
    // comparison below would mean nothing.
    window.show();
    auto* label = window.findChild<QLabel*>("CleanupSetName");
    // The label keeps the whole name as its text. The cut shows as a label narrower than its text
    // needs, so code that reads the label still gets the full name.
    EXPECT_EQ(label->text(), name);
    EXPECT_LT(label->width(), label->fontMetrics().horizontalAdvance(name));
    EXPECT_EQ(window.windowTitle(), "Duplicates and unused sounds - " + name);
}

TEST(CleanupWindow, CopiesTheReportAndClosesOnItsKeys) {
    CleanupWindow window(CleanupReport(Json::parse(kCwReply), "LIVE"));
    auto* copy = window.findChild<QPushButton*>("CleanupCopy");
    EXPECT_EQ(copy->toolTip(), "Copy everything shown here as text");
    // The clipboard is shared by the whole process. Emptying it first keeps text left by an
    // earlier test from passing for this copy.
    QApplication::clipboard()->clear();
    plexa::testing::await(window.copyAsync());
    EXPECT_EQ(QApplication::clipboard()->text(), window.report().asText());
    EXPECT_EQ(copy->text(), "Copied");
    auto* close = window.findChild<QPushButton*>("CleanupClose");
    EXPECT_TRUE(close->isDefault());
    EXPECT_EQ(close->property("class").toString(), "accent");

    // The window lives on the stack, so closing it must hide it and not delete it; it is then
    // shown again for the second key. A fresh spy in each round makes the expected count 1 both
    // times.
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        window.show();
        QSignalSpy closed(&window, &CleanupWindow::closed);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent straight to the window, the key arrives before the next line and does not depend on
        // which widget has the focus.
        QApplication::sendEvent(&window, &press);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(closed.count(), 1);
    }
}

TEST(CleanupWindow, HandsOutAFolderChooser) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    // The picks answer in order: first a folder, then a cancelled chooser, which must come back as
    // no value and not as an empty path.
    scope.dialogs->picks = {QString("/tmp/out"), std::nullopt};
    CleanupWindow window(CleanupReport(Json::parse("{}"), "S"));
    EXPECT_EQ(plexa::testing::await(window.chooseTidyFolderAsync()), QString("/tmp/out"));
    EXPECT_EQ(plexa::testing::await(window.chooseTidyFolderAsync()), std::nullopt);
    EXPECT_EQ(scope.dialogs->pickerTitles,
              (QStringList{"Choose where to save the tidied copy", "Choose where to save the tidied copy"}));
}

// Every request answered at once with an empty reply; the methods kept in order.
struct CwLoggedEngine {
    // The log grows as soon as a request is made. The reply needs no waiting, so a chain of
    // requests has run to its end when the signal that started it returns, and the tests can
    // compare the log without running an event loop.
    QStringList methods;
    // The returned function keeps a pointer to this object, so the engine must outlive the window
    // and panels that use it. The tests declare it first for that reason.
    CleanupFlow::Call call() {
        return [this](QString method, Json) -> QCoro::Task<Json> {
            methods << method;
            co_return Json::object();
        };
    }
};

// Lists the body's widgets from top to bottom as laid out, which the order of child objects need
// not match. Layout items that hold no widget, such as stretches, are passed over.
std::vector<QWidget*> cwBodyWidgets(CleanupWindow& window) {
    std::vector<QWidget*> widgets;
    auto* body = window.findChild<QWidget*>("CleanupBody");
    for (int index = 0; index < body->layout()->count(); ++index)
        if (QWidget* widget = body->layout()->itemAt(index)->widget()) widgets.push_back(widget);
    return widgets;
}

TEST(CleanupWindow, HostsThePanelsAndTiesTheirChangeNotices) {
    CwLoggedEngine engine;
    const Json reply = Json::parse(kCwReply);
    std::unique_ptr<CleanupWindow> window(CleanupFlow::makeWindow("P1", reply, "LIVE", engine.call(), nullptr));
    TidyPanel* tidy = window->tidyPanel();
    // Everything below goes through these pointers, so a missing panel ends the test here.
    ASSERT_TRUE(tidy && tidy->spacePanel() && window->mergePanel() && window->inspector());
    EXPECT_EQ(window->inspector()->setId(), "P1");
    // The report's Programs stored twice stand in the merge panel only: one section is left.
    const std::vector<QWidget*> body = cwBodyWidgets(*window);
    // The inspector, the tidy, merge and bank-space panels and one section make five. The sections
    // are numbered after the merge panel has taken its part, so the remaining one is
    // CleanupSection0, although it was CleanupSection1 in the window without panels.
    ASSERT_EQ(body.size(), 5u);
    EXPECT_EQ(body[0], window->inspector());
    EXPECT_EQ(body[1], tidy->section());
    EXPECT_EQ(body[2], window->mergePanel()->section());
    EXPECT_EQ(body[3], tidy->spacePanel()->section());
    EXPECT_EQ(body[4]->objectName(), "CleanupSection0");
    EXPECT_EQ(body[4]->findChild<QToolButton*>("CleanupSectionHeader")->text(),
              "Programs not in any Combination or Set List (2)");
    EXPECT_FALSE(window->isLoading());
    // The tidy panel's folder chooser is the window's.
    ASSERT_TRUE(tidy->chooseFolder);
    {
        flow_test_support::ScriptedFlowDialogsScope scope;
        // A cancelled choice has to pass through the panel unchanged.
        scope.dialogs->picks = {std::nullopt};
        EXPECT_EQ(plexa::testing::await(tidy->chooseFolder()), std::nullopt);
        EXPECT_EQ(scope.dialogs->pickerTitles, QStringList{"Choose where to save the tidied copy"});
    }

    struct Case {
        const char* who;
        std::function<void()> tell;
        QStringList asked;
    };
    // A panel that reports a change is not asked to read itself again: after a merge
    // donor.tidy_duplicates is missing, and after a tidy change donor.tidy_list is. The inspector
    // has not checked yet, so no doctor.scan appears in these lists. The order matters too, since
    // the lists are compared element by element.
    const Case cases[] = {
        {"inspector", [&] { Q_EMIT window->inspector()->changed(); },
         {"donor.tidy_list", "donor.tidy_duplicates", "donor.tidy_banks", "donor.cleanup"}},
        {"merge", [&] { Q_EMIT window->mergePanel()->changed(); }, {"donor.tidy_list", "donor.tidy_banks", "donor.cleanup"}},
        {"tidy", [&] { Q_EMIT tidy->changed(); }, {"donor.tidy_duplicates", "donor.tidy_banks", "donor.cleanup"}},
    };
    for (const Case& c : cases) {
        // Drops what building the window and the previous case asked for, so that the log holds
        // the answer to this one signal.
        engine.methods.clear();
        c.tell();
        EXPECT_EQ(engine.methods, c.asked) << c.who;
    }
    // Each change also reads the report again, after the panels.
    // Once checked, the inspector checks again after another panel's change.
    window->inspector()->findChild<QPushButton*>("SetInspectorCheck")->click();
    engine.methods.clear();
    Q_EMIT window->mergePanel()->changed();
    // The same change as in the merge case above, now with doctor.scan in the inspector's place,
    // between the tidy list and the banks.
    EXPECT_EQ(engine.methods, (QStringList{"donor.tidy_list", "doctor.scan", "donor.tidy_banks", "donor.cleanup"}));

    // A tidy panel without a bank-space panel: three panels, then the report.
    engine.methods.clear();
    auto* alone = new TidyPanel("P1", reply, engine.call());
    // Just the tidy panel is handed over; the window adds its own inspector and merge panel around
    // it.
    CleanupWindow three(CleanupReport(reply, "LIVE"), alone);
    const std::vector<QWidget*> parts = cwBodyWidgets(three);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[1], alone->section());
    EXPECT_EQ(parts[2], three.mergePanel()->section());
    EXPECT_EQ(parts[3]->objectName(), "CleanupSection0");
    engine.methods.clear();
    Q_EMIT three.inspector()->changed();
    // With no bank-space panel nobody asks for donor.tidy_banks, and the rest keeps its order.
    EXPECT_EQ(engine.methods, (QStringList{"donor.tidy_list", "donor.tidy_duplicates", "donor.cleanup"}));
}

TEST(CleanupWindow, OpensFromASetsRowOverTheRealEngine) {
    flow_test_support::RealFlowEngine engine;
    flow_test_support::StandInHost host;
    CleanupFlow flow(host);
    // Without an engine the command does nothing.
    plexa::testing::await(flow.cleanupAsync("any", "ANY"));
    EXPECT_TRUE(host.statuses.isEmpty());

    // From here on the host has an engine, so the same flow that did nothing above can do its
    // work.
    host.sessionPointer = engine.session.get();
    ImportedSetsFlow sets(host);
    SetsPage page(sets);
    page.resize(1200, 700);
    page.show();
    // The slot cannot wait for the task, so the task is detached and the test watches for the
    // window instead. Naming the flow as the receiver ends the connection when the flow goes.
    QObject::connect(&page, &SetsPage::cleanupRequested, &flow,
                     [&](const QString& id) { shell::detach("OnCleanupDonor", flow.cleanupAsync(id, "STAGE")); });
    const auto set = quorvex::testkit::piano_set_folder(engine.setsFolder(), "STAGE", flow_test_support::flowTestInspectorPcg());
    engine.importSet(QString::fromStdString(set.root.string()), "duderu");
    plexa::testing::await(sets.refreshPackagesAsync());
    // The click below takes its position from row 0, so that row has to exist.
    ASSERT_EQ(page.setsList()->model()->rowCount(), 1);
    // Removes the lines written while the set was listed, so that the comparison below sees the
    // clean-up's own two.
    host.statuses.clear();
    // The row's buttons are found by rectangle and not as widgets, so the click goes to the list's
    // viewport at the centre of the button's area.
    QTest::mouseClick(page.setsList()->viewport(), Qt::LeftButton, {}, page.buttonRect(0, SetsPage::RowButton::Cleanup).center());
    // The real engine answers later, through the event loop, which qWaitFor keeps running until
    // the flow has its window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow.openWindow() != nullptr; }, 60000));
    CleanupWindow* window = flow.openWindow();
    EXPECT_EQ(host.statuses.join('|').toStdString(),
              "Looking for duplicates and unused sounds in 'STAGE'…|Duplicates and unused sounds: 'STAGE'.");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Duplicates and unused sounds - STAGE");
    EXPECT_EQ(window->findChild<QLabel*>("CleanupSummary")->text().toStdString(), "Checked: 2 Programs, 0 Combinations, 0 Drum Kits, 0 Wave Sequences, 1 multisample, 2 samples.");
    // Its sounds stored twice are listed once, in the merge panel where they can be merged.
    ASSERT_TRUE(window->mergePanel());
    // Waits for groups as well as for an idle panel, because a panel that is idle but empty would
    // not show that the duplicates had arrived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->mergePanel()->isBusy() && !window->mergePanel()->rows()->groups().empty(); },
                                30000));
    for (QToolButton* header : window->findChildren<QToolButton*>("CleanupSectionHeader"))
        EXPECT_FALSE(header->text().contains("stored twice")) << header->text().toStdString();
    // Unlike the windows built on the stack above, this one belongs to the flow and is deleted
    // after closing. The deletion comes later from the event loop, and the guarded pointer turning
    // null is the sign of it.
    QPointer<CleanupWindow> gone(window);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 10000));

    // A set the engine does not know: the status line shows its refusal alone.
    plexa::testing::await(flow.cleanupAsync("no-such-set", "GONE"));
    // The list was not emptied again: entries 0 and 1 belong to STAGE, and 2 and 3 to this
    // request.
    ASSERT_EQ(host.statuses.size(), 4);
    EXPECT_EQ(host.statuses[2].toStdString(), "Looking for duplicates and unused sounds in 'GONE'…");
    EXPECT_FALSE(host.statuses[3].contains("GONE")) << host.statuses[3].toStdString();
    EXPECT_FALSE(host.statuses[3].isEmpty());
    // The earlier window is gone and the refusal must not have opened another.
    EXPECT_EQ(flow.openWindow(), nullptr);
}

}  // namespace cleanup_window_test
}  // namespace plexa::views
