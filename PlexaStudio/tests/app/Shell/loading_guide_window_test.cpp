// The load guide window: titles, cards, choosing options with the side panel following at once,
// the read-me and folder buttons, and text colours that follow the theme.
#include "Duderu.UI/Themes/style_classes.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/loading_guide_window.hpp"
#include "utils/json_value.hpp"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::shell {
namespace loading_guide_window_test {

using GuideWindow = plexa::shell::LoadingGuideWindow;

// The recommended option comes first in both steps, so the default choices are {{0}, {0}}. The
// first step has one option of each kind, plain, recommended and avoided; the second has a single
// option.
const char* kGuide = R"({"title":"Important: load the set","keyboard":"duderu","screen":"Disk ▸ Load",
  "before":["Copy the folder."],"notes":["Nothing is sent."],
  "steps":[
    {"title":"Load sounds","where":"Disk ▸ Load","settings":[
      {"id":"kscAllocation","label":".KSC Allocation","options":[
        {"value":"Clear All","when":"Alone.","effect":"Empties first.","recommended":true},
        {"value":"Append","when":"Keeping.","effect":"Adds."},
        {"value":"Clear Sample Only","when":"Never.","effect":"Breaks programs.","avoid":true}]}]},
    {"title":"Load list","settings":[
      {"id":"list","label":"Set List","options":[{"value":"000","recommended":true}]}]}]})";

// For texts known to hold a guide: the result is dereferenced without a check.
LoadingGuide guideFrom(const std::string& text) {
    const Json node = Json::parse(text);
    return *LoadingGuide::from(&node);
}

// Takes in labels at any depth below the panel, in the order of the children, so the lists
// compared below also check the order in which the panel was filled.
QStringList labelTexts(const QWidget* panel) {
    QStringList texts;
    for (const QLabel* label : panel->findChildren<QLabel*>()) texts.append(label->text());
    return texts;
}

// Searches the whole window, so the title of the side panel's card is in the list as well as those
// of the steps.
QStringList cardTitles(const QWidget& window) {
    QStringList titles;
    for (const QLabel* label : window.findChildren<QLabel*>("plexa.cardTitle")) titles.append(label->text());
    return titles;
}

// The three numbers in a card's name are the step, the setting and the option, each counted from
// 0: "plexa.option-0-0-2" is the third option of the first setting of the first step. An unknown
// name gives null.
QFrame* optionCard(const QWidget& window, const char* name) {
    return window.findChild<QFrame*>(name);
}

// Named after the window so the suite is; records what the desktop shell is asked to open.
struct LoadingGuideWindow : ::testing::Test {
    // Declared before the launcher below, which appends to it.
    QStringList launched;
    // Installing a launcher hands back the one before it. While a test runs, a request is only
    // noted as "program arguments" and no program starts.
    DesktopShell::Launcher previous = DesktopShell::setLauncher(
        [this](const QString& program, const QStringList& arguments) { launched.append(program + " " + arguments.join(' ')); });
    // Puts the earlier launcher back before this object's members go; otherwise the shell would
    // keep a launcher that points to a fixture already destroyed.
    ~LoadingGuideWindow() override { DesktopShell::setLauncher(std::move(previous)); }
};

TEST_F(LoadingGuideWindow, PageTitle) {
    struct Case {
        const char* title;
        const char* page;
    };
    // The prefix "Important: " is taken off only when it matches exactly, with its space and its
    // capital, and then the first letter is raised. "Important: x" gives "X"; "Important:" has no
    // space and stays whole; "important: load" only gains its capital.
    const Case cases[] = {
        {"Important: load the set", "Load the set"},
        {"Important: ", ""},
        {"Important: x", "X"},
        {"important: load", "Important: load"},
        {"short one", "Short one"},
        {"Important:", "Important:"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(GuideWindow::pageTitle(c.title), c.page);
    }
}

TEST_F(LoadingGuideWindow, BuildsTitlesCardsAndButtons) {
    GuideWindow window(guideFrom(kGuide), "/tmp");
    EXPECT_EQ(window.windowTitle(), "Important: load the set");
    EXPECT_EQ(window.findChild<QLabel*>("plexa.pageTitle")->text(), "Load the set");
    // Only the beginning is compared: it is the part that carries the keyboard's name and the
    // screen from the guide.
    EXPECT_TRUE(window.findChild<QLabel*>("plexa.lead")->text().startsWith("Your DUDERU asks for these settings when you "
                                                                          "load the set (Disk ▸ Load). Each one lists"));
    EXPECT_EQ(cardTitles(window), (QStringList{"BEFORE YOU LOAD", "STEP 1  \u00B7  LOAD SOUNDS", "STEP 2  \u00B7  LOAD LIST",
                                               "ALSO", "SET THESE ON YOUR DUDERU"}));
    EXPECT_EQ(window.minimumSize(), QSize(760, 520));
    auto* close = window.findChild<QPushButton*>("plexa.closeButton");
    EXPECT_TRUE(close->isDefault());
    EXPECT_TRUE(ui::StyleClasses::has(close, "accent"));
    EXPECT_EQ(window.findChild<QPushButton*>("plexa.folderButton")->text(), "Show in file manager");

    // The same guide without its before and notes lists: their two cards disappear altogether and
    // do not stay behind empty, while the others keep their order.
    LoadingGuide bare = guideFrom(kGuide);
    bare.before.clear();
    bare.notes.clear();
    GuideWindow plain(bare, "/tmp");
    EXPECT_EQ(cardTitles(plain), (QStringList{"STEP 1  \u00B7  LOAD SOUNDS", "STEP 2  \u00B7  LOAD LIST",
                                              "SET THESE ON YOUR DUDERU"}));
}

TEST_F(LoadingGuideWindow, OptionCardsShowChipsAndTheRecommendedChoice) {
    GuideWindow window(guideFrom(kGuide), "/tmp");
    struct Case {
        const char* card;
        QStringList chips;
        bool chosen;
        const char* accessible;
    };
    // The accessible name repeats the setting's label, since the option's value alone would not
    // tell a screen reader's user which setting it belongs to.
    const Case cases[] = {
        {"plexa.option-0-0-0", {"RECOMMENDED"}, true, ".KSC Allocation: Clear All"},
        {"plexa.option-0-0-1", {}, false, ".KSC Allocation: Append"},
        {"plexa.option-0-0-2", {"NOT FOR THIS SET"}, false, ".KSC Allocation: Clear Sample Only"},
        {"plexa.option-1-0-0", {}, true, "Set List: 000"},  // the only option: no chip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        QFrame* card = optionCard(window, c.card);
        ASSERT_TRUE(card);
        QStringList chips;
        // A card also has labels for its value and its explanations; only the two chip texts are
        // picked out.
        for (QLabel* label : card->findChildren<QLabel*>())
            if (label->text() == "RECOMMENDED" || label->text() == "NOT FOR THIS SET") chips.append(label->text());
        EXPECT_EQ(chips, c.chips);
        EXPECT_EQ(ui::StyleClasses::has(card, "chosen"), c.chosen);
        EXPECT_TRUE(ui::StyleClasses::has(card, "choice"));
        auto* radio = card->findChild<QRadioButton*>();
        EXPECT_EQ(radio->isChecked(), c.chosen);
        EXPECT_EQ(radio->accessibleName(), c.accessible);
    }
    // The panel shows the summary lines without the indent that the guide's own summary puts
    // before each setting.
    EXPECT_EQ(labelTexts(window.findChild<QWidget*>("plexa.summary")),
              (QStringList{"Step 1. Load sounds", ".KSC Allocation: Clear All", "Step 2. Load list", "Set List: 000"}));
    // The choices recommended by the guide draw no caution, so the panel starts without any.
    EXPECT_TRUE(labelTexts(window.findChild<QWidget*>("plexa.cautions")).isEmpty());
}

TEST_F(LoadingGuideWindow, ChoosingFollowsInTheSidePanelAtOnce) {
    GuideWindow window(guideFrom(kGuide), "/tmp");
    // The cards get their final size only when the window is shown, and the clicks below are
    // placed by that size.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString avoided = "Step 1, .KSC Allocation: \"Clear Sample Only\" is not for this set (we recommend \"Clear All\"). "
                            "Read what it does before you choose it.";
    struct Case {
        const char* card;
        const char* summaryLine;
        QStringList cautions;
    };
    // The window opens on the first card, so each click here changes the choice. The last one
    // returns to the start, which also shows that the cautions go away again.
    const Case cases[] = {
        {"plexa.option-0-0-2", ".KSC Allocation: Clear Sample Only", {avoided}},
        {"plexa.option-0-0-1", ".KSC Allocation: Append",
         {"Step 1, .KSC Allocation: \"Append\" is your choice; we check our sets with \"Clear All\"."}},
        {"plexa.option-0-0-0", ".KSC Allocation: Clear All", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        QFrame* card = optionCard(window, c.card);
        // Clicks 4 pixels inside the right edge at half height, away from the radio button, since
        // the whole card has to answer a click.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 4, card->height() / 2));
        EXPECT_TRUE(ui::StyleClasses::has(card, "chosen"));
        // Counting over all three cards shows that the card chosen before has lost its mark.
        int chosenCards = 0;
        for (const char* name : {"plexa.option-0-0-0", "plexa.option-0-0-1", "plexa.option-0-0-2"})
            chosenCards += ui::StyleClasses::has(optionCard(window, name), "chosen");
        EXPECT_EQ(chosenCards, 1);
        EXPECT_EQ(labelTexts(window.findChild<QWidget*>("plexa.summary")).at(1), c.summaryLine);
        // Read straight after the click, without a wait: the labels of the choice before must
        // already be out of the panel, or they would turn up in this list.
        EXPECT_EQ(labelTexts(window.findChild<QWidget*>("plexa.cautions")), c.cautions);
    }
    // Choosing in the first step has not touched the row of the second.
    EXPECT_EQ(window.choices(), (LoadChoices{{0}, {0}}));
}

TEST_F(LoadingGuideWindow, ReadMeOpensTheFileOrElseTheFolder) {
    QTemporaryDir folder;
    GuideWindow window(guideFrom(kGuide), folder.path());
    const QString readMe = folder.filePath("README_LOAD_INSTRUCTIONS.txt");
    // The read-me is not there yet, so the same button opens the folder.
    window.findChild<QPushButton*>("plexa.readMeButton")->click();
    EXPECT_EQ(launched, QStringList{"xdg-open " + folder.path()});
    QFile file(readMe);
    // An empty file will do, as only its being there matters.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The window was built before the file existed, so this shows that the button looks for it at
    // each click.
    window.findChild<QPushButton*>("plexa.readMeButton")->click();
    window.findChild<QPushButton*>("plexa.folderButton")->click();
    EXPECT_EQ(launched, (QStringList{"xdg-open " + folder.path(), "xdg-open " + readMe, "xdg-open " + folder.path()}));
}

TEST_F(LoadingGuideWindow, ColoursFollowTheTheme) {
    GuideWindow window(guideFrom(kGuide), "/tmp");
    // The avoided option is chosen first because a caution label exists only while a choice calls
    // for one.
    window.findChild<QFrame*>("plexa.option-0-0-2")->findChild<QRadioButton*>()->setChecked(true);
    // Looks the label up anew at each call, so the test does not depend on the same label
    // outliving a change of theme.
    auto caution = [&window] { return window.findChild<QWidget*>("plexa.cautions")->findChild<QLabel*>(); };
    // The theme is one object shared by the whole test program, so its variant is noted here and
    // put back at the end for the tests that follow.
    ui::Theme& theme = ui::Theme::instance();
    const ui::ThemeVariant before = theme.variant();
    // Whichever variant is in force at the start, going through both makes at least one real
    // change while the window is open.
    for (ui::ThemeVariant variant : {ui::ThemeVariant::Dark, ui::ThemeVariant::Light}) {
        SCOPED_TRACE(ui::variantName(variant));
        theme.setVariant(variant);
        EXPECT_EQ(caution()->palette().color(QPalette::WindowText), theme.color("BrushWarning", variant));
        // The warning header's tint is in the window's own sheet.
        const QColor tint = theme.color("BrushDangerSoft", variant);
        // The sheet holds the colour as four whole numbers, the alpha from 0 to 255 like the
        // others, so the expected text is built the same way.
        EXPECT_TRUE(window.styleSheet().contains(
            QString("rgba(%1, %2, %3, %4)").arg(tint.red()).arg(tint.green()).arg(tint.blue()).arg(tint.alpha())));
    }
    // If both variants had the same warning colour, a label that never followed the theme would
    // pass the loop above.
    ASSERT_NE(theme.color("BrushWarning", ui::ThemeVariant::Dark), theme.color("BrushWarning", ui::ThemeVariant::Light));
    theme.setVariant(before);
}

}  // namespace loading_guide_window_test
}  // namespace plexa::shell
