// The start page: the build mode read from replies; the page over a scripted engine for the
// reply shapes, refusals, a failed reading of the user's Set Lists and overtaken replies; and over
// the real engine from a new set to the user's own set, one of its Set Lists and back.
#include "Views/Pages/start_view.hpp"

#include "Duderu.UI/Themes/style_classes.hpp"
#include "Shell/start_page_words.hpp"
#include "app/builder_test_support.hpp"
#include "engine/fake_engine.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/await_task.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace plexa::views {
namespace start_view_test {

using engine::IntoMySetList;
using engine::Json;
using plexa::testing::await;

TEST(BuildMode, IsReadFromTheEnginesAnswer) {
    struct Case {
        const char* name;
        const char* reply;
        BuildMode mode;
    };
    const auto adding = [](QString samples, QString id, QString set, bool ready, QString into, QString intoName) {
        return BuildMode{true, std::move(samples), std::move(id), std::move(set), ready, std::move(into), std::move(intoName)};
    };
    const Case cases[] = {
        {"no object", "null", BuildMode{}},
        {"no keys", "{}", BuildMode{}},
        {"capitals are not adding", R"({"mode":"ADD","packageId":"p1","setName":"Mine","intoSetList":"004"})",
         BuildMode{false, "link", "p1", "Mine", true, "", ""}},
        {"new keeps no Set List", R"({"mode":"new","intoSetList":"004","intoSetListName":"Gig","samples":"carry"})",
         BuildMode{false, "carry", "", "", true, "", "Gig"}},
        {"a number reads as three digits", R"({"mode":"add","packageId":"p1","setName":"Mine","intoSetList":5})",
         adding("link", "p1", "Mine", true, "005", "")},
        {"blanks and a sign around digits", R"({"mode":"add","intoSetList":" +12 "})", adding("link", "", "", true, "012", "")},
        {"other text stays", R"({"mode":"add","intoSetList":"x1","intoSetListName":"Gig"})",
         adding("link", "", "", true, "x1", "Gig")},
        {"a set no longer imported", R"({"mode":"add","packageId":"p9","ready":false,"samples":"carry"})",
         adding("carry", "p9", "", false, "", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildMode::fromReply(Json::parse(c.reply)), c.mode);
    }
    EXPECT_EQ(BuildMode{}.chip(), "A NEW SET");
    EXPECT_EQ(adding("link", "p1", "Live", true, "", "").chip(), "ADD TO: Live");
    EXPECT_FALSE(adding("link", "p1", "Live", true, "", "").intoMine());
    EXPECT_TRUE(adding("link", "p1", "Live", true, "003", "").intoMine());
}

// ---- Over a scripted engine ----------------------------------------------------------------------

QString startReply(const QString& result) {
    return QStringLiteral(R"({"id":{id},"ok":true,"result":)") + result + QLatin1Char('}');
}

QString startRefusal(const QString& message) {
    return QStringLiteral(R"({"id":{id},"ok":false,"error":{"type":"ValueError","message":")") + message +
           QStringLiteral("\"}}");
}

const QString kStartDevice = QStringLiteral(
    R"("device":{"selected":"duderu2","label":"Korg DUDERU","catalog":[{"key":"duderu2","label":"Korg DUDERU"},)"
    R"({"key":"","label":"Blank key"},{"key":"nautilus","label":""},{"key":"nautilus","label":"Korg Nautilus"}]})");
const QString kStartPackages = QStringLiteral(
    R"("packages":[{"id":"p1","name":"MINE","platform":"duderu"},{"id":"p2","name":"BIG","platform":"nautilus"},)"
    R"(null,{"id":"p3","name":"ODD","platform":"unknown"},{"id":"p4","name":"CAPS","platform":"Duderu"},)"
    R"({"id":"p5","name":"SECOND","platform":"duderu"}])");
const QString kStartNewMode = QStringLiteral(
    R"({"mode":"new","samples":"link","packageId":"","setName":"","ready":true,"intoSetList":"","intoSetListName":""})");
QString startAddMode(const QString& into, const QString& intoName, const QString& samples = QStringLiteral("link")) {
    return QStringLiteral(R"({"mode":"add","samples":"%1","packageId":"p1","setName":"MINE","ready":true,)"
                          R"("intoSetList":"%2","intoSetListName":"%3"})")
        .arg(samples, into, intoName);
}
const QString kStartLists = QStringLiteral(
    R"({"setLists":[{"index":0,"name":"Gig","used":2,"free":126,"full":false},)"
    R"({"index":3,"name":"Full","used":128,"free":0,"full":true}],"intoSetList":""})");

// A start page shown in `window` on `session`, adding to the user's set `packageId`.
StartView* addingOnAShownPage(QWidget& window, engine::EngineSession* session, const QString& packageId) {
    auto* column = new QVBoxLayout(&window);
    auto* page = new StartView;
    column->addWidget(page);
    window.show();
    page->setSession(session);
    await(page->refreshAsync());
    auto* sets = page->findChild<QComboBox*>("AddSetCombo");
    sets->setCurrentIndex(sets->findData(packageId));
    await(page->chooseAddAsync());
    return page;
}

struct StartScript {
    QString packages = QStringLiteral("{") + kStartDevice + QLatin1Char(',') + kStartPackages + QLatin1Char('}');
    QString mode = kStartNewMode;
    QString setMode;  // the answer of plexa.set_build_mode; the mode when empty
    QString lists = kStartLists;
    QStringList extra;  // routes that come first and win

    QString text() const {
        QStringList lines = extra;
        lines << QStringLiteral("when donor.list ") + startReply(packages)
              << QStringLiteral("when plexa.build_mode ") + startReply(mode)
              << QStringLiteral("when plexa.set_build_mode ") + startReply(setMode.isEmpty() ? mode : setMode)
              << QStringLiteral("when plexa.my_set_lists ") + (lists.startsWith(QLatin1Char('!'))
                                                                  ? startRefusal(lists.mid(1))
                                                                  : startReply(lists))
              << QStringLiteral("routes");
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
};

// The page in a shown window over the scripted engine; what it raised is kept.
struct StartRig {
    engine::testing::FakeEngine fake;
    engine::EngineSession session;
    QWidget window;
    StartView* page = new StartView;
    QStringList statuses;
    std::vector<BuildMode> modes;
    QStringList keyboards;

    explicit StartRig(const StartScript& script) : fake(script.text()), session(std::move(fake.client)) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(page);
        window.resize(1280, 900);
        QObject::connect(page, &StartPage::status, page, [this](const QString& text) { statuses.append(text); });
        QObject::connect(page, &StartPage::modeChanged, page, [this](const BuildMode& mode) { modes.push_back(mode); });
        QObject::connect(page, &StartPage::keyboardChosen, page, [this](const QString& key, const QString& label) {
            keyboards.append(key + QLatin1Char('|') + label);
        });
        window.show();
        page->setSession(&session);
        await(page->refreshAsync());
    }

    template <typename T = QWidget>
    T* find(const char* name) const {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    bool shows(const char* name) const { return find<QWidget>(name)->isVisible(); }
    // The parameters of every request for the method, in order.
    std::vector<Json> sent(const std::string& method) const {
        std::vector<Json> params;
        for (const Json& request : fake.requests())
            if (request["method"] == method) params.push_back(request.value("params", Json::object()));
        return params;
    }
    // Waits until the engine has read `count` requests in all.
    bool waitForRequests(std::size_t count) const {
        return QTest::qWaitFor([&] { return fake.requests().size() >= count; }, 10000);
    }
    // Lets the engine answer everything sent so far: one more round trip.
    void settle() { await(session.client().callAsync(QStringLiteral("plexa.build_mode"))); }
    QStringList comboItems(const char* name) const {
        QStringList items;
        auto* combo = find<QComboBox>(name);
        for (int i = 0; i < combo->count(); ++i) items.append(combo->itemText(i));
        return items;
    }
    bool itemEnabled(const char* name, int index) const {
        auto* model = qobject_cast<QStandardItemModel*>(find<QComboBox>(name)->model());
        return model && model->item(index) && model->item(index)->isEnabled();
    }
};

TEST(StartView, OffersTheChosenKeyboardsSetsAndNamesTheOthers) {
    StartRig rig{StartScript{}};
    EXPECT_EQ(rig.text("PageTitle"), "Build a set for your Korg DUDERU");
    // Entries without a key or a label are not offered; filling the combo chooses nothing.
    EXPECT_EQ(rig.comboItems("StartDeviceCombo"), (QStringList{"Korg DUDERU", "Korg Nautilus"}));
    EXPECT_EQ(rig.find<QComboBox>("StartDeviceCombo")->currentText(), "Korg DUDERU");
    EXPECT_TRUE(rig.keyboards.isEmpty());
    // "duderu2" is the Duderu family: only sets saved on exactly "duderu" are offered.
    EXPECT_EQ(rig.page->setChoices(),
              (std::vector<StartView::SetChoice>{{"p1", "MINE"}, {"p5", "SECOND"}}));
    EXPECT_EQ(rig.comboItems("AddSetCombo"), (QStringList{"MINE", "SECOND"}));
    EXPECT_EQ(rig.find<QComboBox>("AddSetCombo")->placeholderText(), "Choose one of your sets");
    EXPECT_EQ(rig.page->otherKeyboardSets(), QStringList{"BIG"});
    EXPECT_TRUE(rig.shows("AddSetOtherHint"));
    EXPECT_EQ(rig.text("AddSetOtherHint"), QString::fromUtf8("Your Nautilus set \u201CBIG\u201D is listed here when you build for a "
                                                            "Nautilus: choose your Nautilus in Building for, above."));
    // Building a new set.
    ASSERT_EQ(rig.modes.size(), 1u);
    EXPECT_EQ(rig.modes[0], BuildMode{});
    EXPECT_TRUE(ui::StyleClasses::has(rig.find("NewSetCard"), "chosen"));
    EXPECT_FALSE(ui::StyleClasses::has(rig.find("AddSetCard"), "chosen"));
    EXPECT_TRUE(rig.shows("NewSetChosen"));
    EXPECT_FALSE(rig.shows("AddSetChosen"));
    EXPECT_EQ(rig.find<QComboBox>("AddSetCombo")->currentIndex(), -1);
    EXPECT_FALSE(rig.find("IntoMyListRadio")->isEnabled());
    EXPECT_FALSE(rig.find("IntoListCombo")->isEnabled());
    EXPECT_EQ(rig.text("IntoListHint"),
              "Click \"Add to this set\" first: then the Set Lists of your set are offered here.");
    EXPECT_TRUE(rig.sent("plexa.my_set_lists").empty());

    // The user's pick raises the catalog's key of that label.
    rig.find<QComboBox>("StartDeviceCombo")->setCurrentIndex(1);
    EXPECT_EQ(rig.keyboards, QStringList{"nautilus|Korg Nautilus"});
    EXPECT_TRUE(rig.sent("plexa.set_build_mode").empty());

    // "Build a new set" sends the mode only.
    await(rig.page->chooseNewAsync());
    ASSERT_EQ(rig.sent("plexa.set_build_mode").size(), 1u);
    EXPECT_EQ(rig.sent("plexa.set_build_mode")[0], Json::parse(R"({"mode":"new"})"));
    EXPECT_EQ(rig.statuses.back(), "You are building a new set.");
    EXPECT_EQ(rig.modes.size(), 2u);
}

// Back to a new set, the engine's words for the lists it lets go and the sounds it refuses now
// follow the status line's first sentence.
TEST(StartView, TheWayBackToANewSetSaysWhatItLetsGoAndRefuses) {
    StartScript script;
    script.setMode = QStringLiteral(
        R"({"mode":"new","samples":"link","packageId":"","setName":"","ready":true,"intoSetList":"",)"
        R"("intoSetListName":"","setListsDropped":["Set List 001 held no sound and is not kept."],)"
        R"("refusesNow":["Set List 002 has no place in your new set."]})");
    StartRig rig{script};
    await(rig.page->chooseNewAsync());
    EXPECT_EQ(rig.statuses.back(), "You are building a new set. Set List 001 held no sound and is not kept. The export "
                                   "now refuses what the Start page says.");
    EXPECT_TRUE(rig.shows("SwitchNote"));
    EXPECT_EQ(rig.text("SwitchNote"), "Set List 002 has no place in your new set.");
    // A new project holds none of those sounds: the note goes with them.
    rig.page->forgetProjectChoices();
    EXPECT_FALSE(rig.shows("SwitchNote"));
}

// "Add to this set" clicked while the list of sets is open, none chosen yet: the click closes
// the list and the set it showed lit stays chosen, not a silent return to "Choose one of your
// sets". Escape closes it choosing nothing.
TEST(StartView, AClickBesideTheOpenListKeepsTheSetItShows) {
    StartScript script;
    script.setMode = startAddMode("", "");
    StartRig rig{script};
    auto* sets = rig.find<QComboBox>("AddSetCombo");
    auto* add = rig.find<QPushButton>("ChooseAddButton");
    QWidget* popup = sets->view()->parentWidget();
    const auto openLit = [&] {
        sets->showPopup();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
        sets->view()->setCurrentIndex(sets->model()->index(0, 0));  // as the pointer over it lights it
    };
    openLit();
    QTest::keyClick(sets->view(), Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(sets->currentIndex(), -1);

    openLit();
    // The open list has the pointer: the window system gives it the click beside it.
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(add->mapToGlobal(add->rect().center())));
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(sets->currentText(), "MINE");
    add->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.sent("plexa.set_build_mode").empty(); }, 10000))
        << rig.text("AddSetNote").toStdString();
    EXPECT_EQ(rig.sent("plexa.set_build_mode")[0]["packageId"], "p1");
    rig.settle();
    rig.settle();
}

// The first step of "How it works" is done from the page: its button asks for an import.
TEST(StartView, TheImportStepHasItsButton) {
    StartRig rig{StartScript{}};
    auto* button = rig.find<QPushButton>("StartImportSetButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8("Import a set\u2026"));
    EXPECT_TRUE(button->isVisibleTo(rig.page));
    QSignalSpy asked(rig.page, &StartPage::importRequested);
    button->click();
    EXPECT_EQ(asked.count(), 1);
}

// The button stays where it was once a set of the other keyboard is imported and the build card
// grows to say where that set is listed: a click where it was still imports.
TEST(StartView, TheImportButtonStaysWhereItWasAfterAnImport) {
    StartScript none;
    none.packages = QStringLiteral("{") + kStartDevice + QStringLiteral(R"(,"packages":[]})");
    StartRig before(none);
    StartRig after{StartScript{}};
    ASSERT_TRUE(after.shows("AddSetOtherHint"));
    ASSERT_FALSE(before.find("AddSetOtherHint")->isVisible());
    const auto at = [](const StartRig& rig) {
        QWidget* button = rig.find("StartImportSetButton");
        return button->mapTo(&rig.window, QPoint(0, 0));
    };
    EXPECT_EQ(at(before), at(after));
}

// The example place reads as each keyboard names that bank, not as a DUDERU alone does.
TEST(StartView, TheFindStepNamesAPlaceAsEachKeyboardShowsIt) {
    StartRig rig{StartScript{}};
    QString step;
    for (QLabel* label : rig.page->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("as the keyboard shows them"))) step = label->text();
    EXPECT_TRUE(step.contains(QStringLiteral("(USER-A 000 on a DUDERU, G 000 on a NAUTILUS)"))) << step.toStdString();
}

TEST(StartView, AddingAnswersTheSetListChoiceOnThePageAndSendsWhatTheUserChose) {
    StartScript script;
    script.mode = startAddMode("", "");
    StartRig rig(script);
    EXPECT_TRUE(ui::StyleClasses::has(rig.find("AddSetCard"), "chosen"));
    EXPECT_TRUE(rig.shows("AddSetChosen"));
    EXPECT_FALSE(rig.shows("NewSetChosen"));
    EXPECT_EQ(rig.find<QComboBox>("AddSetCombo")->currentText(), "MINE");
    EXPECT_EQ(rig.comboItems("IntoListCombo"), (QStringList{"000  Gig  (126 free)", "003  Full  (full)"}));
    EXPECT_TRUE(rig.itemEnabled("IntoListCombo", 0));
    EXPECT_FALSE(rig.itemEnabled("IntoListCombo", 1));
    EXPECT_TRUE(rig.find("IntoListCombo")->isEnabled());
    EXPECT_TRUE(rig.find<QRadioButton>("IntoNewListRadio")->isChecked());
    EXPECT_FALSE(rig.shows("IntoListHint"));  // a list holds sounds
    EXPECT_EQ(rig.sent("plexa.my_set_lists").size(), 1u);

    // A full list: nothing is sent, the radio follows and the page says why.
    flow_test_support::pickItem(*rig.find<QComboBox>("IntoListCombo"), 1);
    EXPECT_TRUE(rig.find<QRadioButton>("IntoMyListRadio")->isChecked());
    EXPECT_EQ(rig.text("IntoListHint"), "Your Set List 003 Full has no empty slot left. Choose another of your Set Lists, or "
                                         "\"A new empty Set List\".");
    // Back to a new empty list while the engine adds into none: nothing to send either.
    rig.find<QRadioButton>("IntoNewListRadio")->click();
    rig.settle();
    EXPECT_TRUE(rig.sent("plexa.set_build_mode").empty());

    // Neither choice changes what My Samples' sounds bring, and the page says so under both.
    EXPECT_EQ(rig.find<QLabel>("MySamplesSamplesNote")->text(),
              "Sounds of My Samples bring their samples with the .PCG either way: the keyboard has no copy of them "
              "to link to.");
    // Carried samples while adding: sent at once, with the Set List the engine adds into (a new
    // empty one), so the next export is built that way.
    rig.find<QRadioButton>("CarriedRadio")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sent("plexa.my_set_lists").size() == 2; }, 10000));
    ASSERT_EQ(rig.sent("plexa.set_build_mode").size(), 1u);
    EXPECT_EQ(rig.sent("plexa.set_build_mode")[0],
              Json::parse(R"({"mode":"add","packageId":"p1","samples":"carry","intoSetList":""})"));
    // The engine's answer sets the radios back to its sample mode, and the page says which it is.
    EXPECT_TRUE(rig.find<QRadioButton>("LinkedRadio")->isChecked());
    EXPECT_EQ(rig.statuses.back(), "The next export links the samples: they stay in their User Sample Bank.");
    // "Add to this set" sends the choice as well: no Set List while the engine adds into none.
    rig.find<QRadioButton>("CarriedRadio")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sent("plexa.my_set_lists").size() == 3; }, 10000));
    await(rig.page->chooseAddAsync());
    ASSERT_EQ(rig.sent("plexa.set_build_mode").size(), 3u);
    EXPECT_EQ(rig.sent("plexa.set_build_mode")[2], Json::parse(R"({"mode":"add","packageId":"p1","samples":"link"})"));
    EXPECT_EQ(rig.statuses.back(), "You are adding to your set MINE.");
    rig.settle();
    rig.settle();

    // Another set picked than the one added to: its lists are not offered, nothing is sent.
    const std::size_t before = rig.fake.requests().size();
    rig.find<QComboBox>("AddSetCombo")->setCurrentIndex(1);
    EXPECT_TRUE(rig.comboItems("IntoListCombo").isEmpty());
    EXPECT_EQ(rig.text("IntoListHint"),
              "Click \"Add to this set\" first: then the Set Lists of your set are offered here.");
    rig.settle();
    EXPECT_EQ(rig.fake.requests().size(), before + 1);  // the settling round trip only
}

TEST(StartView, SetListChoicesTravelToTheEngine) {
    struct Case {
        const char* name;
        QString mode;     // what plexa.build_mode answers
        QString setMode;  // what plexa.set_build_mode answers
        std::function<void(StartRig&)> act;
        QString sentInto;  // the intoSetList sent; "-" when the key is left out
        QString status;
    };
    const Case cases[] = {
        {"a list of mine", startAddMode("", ""), startAddMode("000", "Gig"),
         [](StartRig& rig) { flow_test_support::pickItem(*rig.find<QComboBox>("IntoListCombo"), 0); }, "000",
         IntoMySetList::chosen("000", "Gig")},
        {"back to a new empty list", startAddMode("000", "Gig"), startAddMode("", ""),
         [](StartRig& rig) { rig.find<QRadioButton>("IntoNewListRadio")->click(); }, "",
         "The Set List sounds go into a new empty Set List."},
        {"add while into a list that is not offered", startAddMode("007", "Old"), startAddMode("", ""),
         [](StartRig& rig) { rig.find<QPushButton>("ChooseAddButton")->click(); }, "",
         "You are adding to your set MINE."},
        {"add into the chosen list", startAddMode("000", "Gig"), startAddMode("000", "Gig"),
         [](StartRig& rig) { rig.find<QPushButton>("ChooseAddButton")->click(); }, "000",
         "You are adding to your set MINE."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartScript script;
        script.mode = c.mode;
        script.setMode = c.setMode;
        StartRig rig(script);
        c.act(rig);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.statuses.contains(c.status); }, 10000)) << rig.statuses.join("|").toStdString();
        const std::vector<Json> sent = rig.sent("plexa.set_build_mode");
        ASSERT_EQ(sent.size(), 1u);
        if (c.sentInto == "-")
            EXPECT_FALSE(sent[0].contains("intoSetList"));
        else
            EXPECT_EQ(sent[0].value("intoSetList", std::string("-")), c.sentInto.toStdString());
        EXPECT_EQ(sent[0]["packageId"], "p1");
    }
}

// A switch of the way of building says in the status line, in one sentence each, which placed
// sounds the export refuses now or no longer refuses, each named once; the export's words in full
// stand under the choices.
TEST(StartView, ASwitchSaysWhatTheExportRefusesNowAndWhatItNoLongerRefuses) {
    const QString whole = QStringLiteral(
        "Vox Choir Pad, a Program of your DUDERU set ROM_INT, cannot go into your set MINE: no bank is free.");
    struct Case {
        const char* name;
        QString mode;     // the way of building before
        QString setMode;  // the switch's answer
        const char* button;
        QString status;
        QString note;  // "" when none shows
    };
    const QString adding = startAddMode("", "");
    const Case cases[] = {
        {"into adding, one sound refused", kStartNewMode,
         adding.left(adding.size() - 1) +
             QStringLiteral(R"(,"refusesNow":[")") + whole +
             QStringLiteral(R"("],"refusedSounds":[{"name":"Vox Choir Pad","reason":"no bank is free"}]})"),
         "ChooseAddButton", "You are adding to your set MINE. The export refuses 1 sound you placed: Vox Choir Pad, as no bank is free.",
         whole},
        {"back to a new set, one sound taken again", adding,
         kStartNewMode.left(kStartNewMode.size() - 1) +
             QStringLiteral(R"(,"noLongerRefused":[{"name":"Vox Choir Pad","placedAt":"G 001"}]})"),
         "ChooseNewButton",
         "You are building a new set. 1 sound you placed is no longer refused for want of a bank: Vox Choir Pad, at Bank G 001.",
         "1 sound you placed is no longer refused for want of a bank: Vox Choir Pad, at Bank G 001."},
        {"a switch that changes nothing", kStartNewMode, adding, "ChooseAddButton", "You are adding to your set MINE.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartScript script;
        script.mode = c.mode;
        script.setMode = c.setMode;
        StartRig rig(script);
        if (rig.find<QComboBox>("AddSetCombo")->currentIndex() < 0) rig.find<QComboBox>("AddSetCombo")->setCurrentIndex(0);
        rig.find<QPushButton>(c.button)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.statuses.contains(c.status); }, 10000))
            << rig.statuses.join("|").toStdString();
        EXPECT_EQ(rig.shows("SwitchNote"), !c.note.isEmpty());
        EXPECT_EQ(rig.text("SwitchNote"), c.note);
    }
}

TEST(StartView, ARefusedSetListShowsTheEnginesModeAndKeepsTheRefusal) {
    const QString refusal = QStringLiteral("Your Set List 000 is empty in your saved set.");
    StartScript script;
    script.mode = startAddMode("", "");
    script.extra << QStringLiteral("when plexa.set_build_mode ") + startRefusal(refusal);
    StartRig rig(script);
    flow_test_support::pickItem(*rig.find<QComboBox>("IntoListCombo"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.statuses.contains(refusal); }, 10000));
    EXPECT_EQ(rig.sent("plexa.build_mode").size(), 2u);  // read again after the refusal
    EXPECT_TRUE(rig.find<QRadioButton>("IntoNewListRadio")->isChecked());
    EXPECT_EQ(rig.find<QComboBox>("IntoListCombo")->currentIndex(), -1);
    EXPECT_TRUE(rig.shows("IntoListHint"));
    EXPECT_EQ(rig.text("IntoListHint"), refusal);
    EXPECT_EQ(rig.page->currentMode().intoSetList, "");
}

TEST(StartView, UnreadSetListsAreNotASetWithoutSetLists) {
    StartScript script;
    script.mode = startAddMode("000", "Gig");
    script.lists = QStringLiteral("!The saved set could not be opened.");
    StartRig rig(script);
    EXPECT_EQ(rig.text("IntoListHint"),
              QStringLiteral("The Set Lists of your set could not be read: The saved set could not be opened. ") +
                  QStringLiteral("The Set List sounds go into your Set List 000 Gig, into its empty slots only. Your own sounds stay as they are."));
    EXPECT_TRUE(rig.comboItems("IntoListCombo").isEmpty());
    EXPECT_FALSE(rig.find("IntoListCombo")->isEnabled());
    // "Add to this set" leaves the Set List to the engine rather than sending an empty one.
    await(rig.page->chooseAddAsync());
    ASSERT_EQ(rig.sent("plexa.set_build_mode").size(), 1u);
    EXPECT_EQ(rig.sent("plexa.set_build_mode")[0],
              Json::parse(R"({"mode":"add","packageId":"p1","samples":"link"})"));
}

TEST(StartView, AddingNeedsASetOfThisKeyboard) {
    struct Case {
        const char* name;
        QString packages;
        QString note;
    };
    const Case cases[] = {
        {"sets of this keyboard, none chosen", kStartPackages, QStringLiteral("Choose your set first.")},
        {"only the other keyboard's set", QStringLiteral(R"("packages":[{"id":"p2","name":"BIG","platform":"nautilus"}])"),
         shell::StartPageWords::noSetToAdd("Nautilus", 1)},
        {"no set at all", QStringLiteral(R"("packages":[])"), shell::StartPageWords::noSetToAdd("Nautilus", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartScript script;
        script.packages = QStringLiteral("{") + kStartDevice + QLatin1Char(',') + c.packages + QLatin1Char('}');
        StartRig rig(script);
        await(rig.page->chooseAddAsync());
        EXPECT_TRUE(rig.shows("AddSetNote"));
        EXPECT_EQ(rig.text("AddSetNote"), c.note);
        EXPECT_EQ(rig.find<QComboBox>("AddSetCombo")->placeholderText(),
                  c.packages == kStartPackages ? "Choose one of your sets" : "Import your keyboard's set under Sets first");
        EXPECT_TRUE(rig.sent("plexa.set_build_mode").empty());
    }
}

TEST(StartView, ASetNoLongerImportedIsChosenAgain) {
    StartScript script;
    script.mode = QStringLiteral(R"({"mode":"add","packageId":"p9","setName":"","ready":false})");
    StartRig rig(script);
    EXPECT_TRUE(ui::StyleClasses::has(rig.find("AddSetCard"), "chosen"));
    EXPECT_FALSE(rig.shows("AddSetChosen"));
    EXPECT_TRUE(rig.shows("AddSetNote"));
    EXPECT_EQ(rig.text("AddSetNote"), "The set you chose is no longer among your sets. Choose it again.");
    EXPECT_EQ(rig.find<QComboBox>("AddSetCombo")->currentIndex(), -1);
    EXPECT_TRUE(rig.sent("plexa.my_set_lists").empty());
    EXPECT_EQ(rig.text("IntoListHint"),
              "Click \"Add to this set\" first: then the Set Lists of your set are offered here.");
}

TEST(StartView, AnOvertakenRefreshShowsNothingAndALateReplyFindsNoPage) {
    StartRig rig{StartScript{}};
    const std::size_t modesBefore = rig.modes.size();
    auto first = rig.page->refreshAsync();
    await(rig.page->refreshAsync());
    await(std::move(first));
    EXPECT_EQ(rig.modes.size(), modesBefore + 1);  // only the newer refresh read and showed a mode
    EXPECT_EQ(rig.sent("donor.list").size(), 3u);
    EXPECT_EQ(rig.sent("plexa.build_mode").size(), 2u);

    // The page goes while its choice waits for the engine: the answer changes nothing.
    engine::testing::Gate gate;
    StartScript gated;
    gated.extra << QStringLiteral("when plexa.set_build_mode gate ") + gate.path + QLatin1Char(' ') +
                       startReply(kStartNewMode);
    StartRig late(gated);
    late.find<QPushButton>("ChooseNewButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.sent("plexa.set_build_mode").size() == 1; }, 10000));
    delete late.page;
    gate.open();
    late.settle();
    EXPECT_TRUE(late.statuses.isEmpty());
}

// ---- Over the real engine ------------------------------------------------------------------------

class StartViewEngine : public SharedEngineSuite<StartViewEngine, builder_test_support::BuilderEngine> {
protected:
    void SetUp() override { real().startAfresh(); }
};

TEST_F(StartViewEngine, FromANewSetToMySetAndOneOfItsSetListsAndBack) {
    builder_test_support::BuilderEngine& engine = real();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* page = new StartView;
    column->addWidget(page);
    std::vector<BuildMode> modes;
    QStringList statuses;
    QObject::connect(page, &StartPage::modeChanged, page, [&](const BuildMode& mode) { modes.push_back(mode); });
    QObject::connect(page, &StartPage::status, page, [&](const QString& text) { statuses.append(text); });
    window.show();
    page->setSession(engine.session.get());
    await(page->refreshAsync());

    const Json list = engine.call(QStringLiteral("donor.list"));
    EXPECT_EQ(page->findChild<QLabel*>("PageTitle")->text(),
              QStringLiteral("Build a set for your ") + QString::fromStdString(list["device"]["label"].get<std::string>()));
    QStringList offered;
    for (const StartView::SetChoice& choice : page->setChoices()) offered.append(choice.name);
    // In the engine's order, the sets saved on the DUDERU only.
    QStringList duderuSets;
    for (const Json& package : list["packages"])
        if (package["platform"] == "duderu") duderuSets.append(QString::fromStdString(package["name"].get<std::string>()));
    EXPECT_EQ(offered, duderuSets);
    EXPECT_EQ(duderuSets.size(), 3);
    EXPECT_EQ(page->otherKeyboardSets(), QStringList{"NAUT"});
    ASSERT_FALSE(modes.empty());
    EXPECT_FALSE(modes.back().adding);

    auto* sets = page->findChild<QComboBox*>("AddSetCombo");
    sets->setCurrentIndex(sets->findText("MINE"));
    await(page->chooseAddAsync());
    EXPECT_TRUE(modes.back().adding);
    EXPECT_EQ(modes.back().setName, "MINE");
    EXPECT_EQ(modes.back().packageId, engine.mine);
    EXPECT_EQ(statuses.back(), "You are adding to your set MINE.");
    ASSERT_EQ(page->shownSetLists().size(), 1u);
    EXPECT_EQ(page->shownSetLists()[0].index, "000");
    EXPECT_EQ(page->shownSetLists()[0].name, "Gig");
    EXPECT_EQ(page->shownSetLists()[0].used, 2);
    auto* lists = page->findChild<QComboBox*>("IntoListCombo");
    EXPECT_EQ(lists->itemText(0), IntoMySetList::comboText(page->shownSetLists()[0]));

    // MINE's file holds Set List 000 only, so a new empty Set List has no place there: it is shown
    // off with why, and the page chooses the user's list that takes the sounds instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->currentMode().intoSetList == "000"; }, 30000))
        << statuses.join("|").toStdString();
    EXPECT_TRUE(statuses.contains(IntoMySetList::chosen("000", "Gig"))) << statuses.join("|").toStdString();
    EXPECT_TRUE(page->findChild<QRadioButton*>("IntoMyListRadio")->isChecked());
    EXPECT_EQ(lists->currentIndex(), 0);
    auto* newList = page->findChild<QRadioButton*>("IntoNewListRadio");
    EXPECT_FALSE(newList->isChecked());
    EXPECT_FALSE(newList->isEnabled());
    EXPECT_TRUE(newList->toolTip().contains("Set List 001 has no place in your set: its file holds Set List 000 only."))
        << newList->toolTip().toStdString();
    EXPECT_EQ(page->findChild<QLabel*>("IntoListHint")->text(), QStringLiteral("The Set List sounds go into your Set List 000 Gig, into its empty slots only. Your own sounds stay as they are."));

    // The Samples choice reaches the engine as it is clicked.
    page->findChild<QRadioButton*>("CarriedRadio")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->currentMode().samples == "carry"; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.back().startsWith("The next export carries"); }, 30000));
    EXPECT_EQ(BuildMode::fromReply(engine.call(QStringLiteral("plexa.build_mode"))), page->currentMode());

    await(page->chooseNewAsync());
    EXPECT_FALSE(page->currentMode().adding);
    EXPECT_TRUE(ui::StyleClasses::has(page->findChild<QWidget*>("NewSetCard"), "chosen"));
    EXPECT_EQ(statuses.back(), "You are building a new set.");
}

// A list the user made for their set in this project, holding sounds placed there, is a Set List
// of the set too: "One of my Set Lists" offers it beside the saved ones, the page says its sounds
// go there whichever list is chosen, and chosen, it is where the Set List sounds go.
TEST(StartViewOwnLists, AListMadeForMySetIsOfferedAndItsSoundsAreToldWhereTheyGo) {
    // The user's own LIVE_2024, whose Set List 005 "Ballads" holds its sound; a new list takes a
    // free number below it.
    builder_test_support::BuilderEngine engine;
    quorvex::testkit::SetFolderFixture own;
    own.name = "LIVE_2024";
    own.pcg_bytes = quorvex::testkit::bank_sounds_pcg("Live", {{"My Lead", {}}}, true);
    const quorvex::testkit::SetFolder ownFolder = quorvex::testkit::build_set_folder(engine.setsFolder("own"), own);
    const QString ownId = engine.importSet(QString::fromStdString(ownFolder.root.string()), QStringLiteral("duderu"));
    QWidget window;
    StartView* page = addingOnAShownPage(window, engine.session.get(), ownId);
    auto* lists = page->findChild<QComboBox*>("IntoListCombo");
    auto* hint = page->findChild<QLabel*>("IntoListHint");
    ASSERT_EQ(lists->count(), 1);
    flow_test_support::pickItem(*lists, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->currentMode().intoSetList == "005"; }, 30000));

    const QString made =
        QString::number(engine.call(QStringLiteral("plexa.add_setlist"))["index"].get<int>()).rightJustified(3, '0');
    engine.call(QStringLiteral("plexa.rename"), engine::JsonArgs::of("targetSetList", made.toStdString(), "name", "Gig Extras"));
    engine.call(QStringLiteral("plexa.place"), engine::JsonArgs::of("packageId", engine.live, "setListIndex", 0, "slotIndex", 0,
                                                            "targetSetList", made, "targetSlot", 0));
    await(page->refreshAsync());
    QStringList offered;
    for (int i = 0; i < lists->count(); ++i) offered.append(lists->itemText(i));
    ASSERT_LT(made, "005");
    EXPECT_EQ(offered, (QStringList{made + "  Gig Extras  (new, 127 free)", "005  Ballads  (127 free)"}));
    EXPECT_EQ(hint->text(), "The Set List sounds go into your Set List 005 Ballads, into its empty slots only. Your own sounds "
                            "stay as they are. 1 sound you placed goes into Set List " + made +
                                " \"Gig Extras\", a new list in your set.");

    // Chosen, the Set List sounds go there: it is the list the new set's Set List sounds take.
    flow_test_support::pickItem(*lists, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->currentMode().intoSetList.isEmpty(); }, 30000));
    EXPECT_EQ(page->currentMode().newSetList, made);
    EXPECT_TRUE(page->findChild<QRadioButton*>("IntoNewListRadio")->isChecked());
    EXPECT_EQ(hint->text(), "The Set List sounds go into Set List " + made + " \"Gig Extras\", a new list in your set.");
    EXPECT_EQ(BuildMode::fromReply(engine.call(QStringLiteral("plexa.build_mode"))).newSetList, made);
}

// The owner's NAUTILUS set STUDIO_1, whose file holds Set List 000 only: adding to it, the page
// says the Set List sounds cannot go into a new list there, why, and the sound that stops the export.
TEST(StartViewOneListSet, AddingSaysTheNewListHasNoPlaceAndWhichSoundStopsTheExport) {
    flow_test_support::RealFlowEngine engine;
    const auto call = [&](const QString& method, Json params) {
        return await(engine.session->client().callAsync(method, std::move(params)));
    };
    const auto studio =
        quorvex::testkit::piano_set_folder(engine.setsFolder(), "STUDIO_1", quorvex::testkit::studio_n_pcg(1, false));
    const QString studioId = engine.importSet(QString::fromStdString(studio.root.string()), QStringLiteral("nautilus"));
    // Its Concert Grand 2 in the new set's Set List 000, which gives way to the owner's own list.
    call(QStringLiteral("plexa.place_object"),
         engine::JsonArgs::of("packageId", studioId, "objectType", "Program", "deviceBankId", 0, "slot", 2,
                              "targetSetList", "000", "targetSlot", 0));
    QWidget window;
    StartView* page = addingOnAShownPage(window, engine.session.get(), studioId);
    ASSERT_TRUE(page->currentMode().adding);
    EXPECT_EQ(page->currentMode().newSetList, "001");
    // The new empty Set List is shown off with why, and the owner's own list is chosen instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->currentMode().intoSetList == "000"; }, 30000));
    EXPECT_TRUE(page->findChild<QRadioButton*>("IntoMyListRadio")->isChecked());
    auto* newList = page->findChild<QRadioButton*>("IntoNewListRadio");
    EXPECT_FALSE(newList->isEnabled());
    EXPECT_EQ(newList->toolTip(),
              "The Set List sounds cannot go into a new list in your set. Set List 001 has no place in your set: "
              "its file holds Set List 000 only. Put these sounds into Set List 000, or save the set again "
              "on your NAUTILUS, which keeps all 128 Set Lists, and import it again. Nothing is exported while these "
              "sounds are placed in Set List 001: 'Concert Grand 2'.");
    // The note under the choices does not say the sound goes into the list its tip refuses; it says
    // where the Set List sounds go now and, as the Set Lists page does, that the placed one stays in
    // a list the file has no place for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChild<QLabel*>("IntoListHint")->text().startsWith("The Set List sounds go into your Set List 000"); }, 30000));
    const QString hint = page->findChild<QLabel*>("IntoListHint")->text();
    EXPECT_FALSE(hint.contains("a new list in your set")) << hint.toStdString();
    EXPECT_EQ(hint, "The Set List sounds go into your Set List 000 Studio, into its empty slots only. Your own sounds "
                    "stay as they are. Set List 001 has no place in your set: its file holds Set List 000 only. Put "
                    "these sounds into Set List 000, or save the set again on your NAUTILUS, which keeps all 128 Set "
                    "Lists, and import it again.");
}

}  // namespace start_view_test
}  // namespace plexa::views
