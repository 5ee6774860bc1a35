// Guarded button interfaces: which widgets get them, that they act only while enabled, and that
// otherwise they answer as Qt's standard button interfaces.
#include "Shell/Controls/accessible_buttons.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace plexa::shell {
namespace accessible_buttons_test {

// A subclass without a meta-object of its own: Qt sees the base class name, we must not.
template <class Widget>
struct Derived : Widget {
    using Widget::Widget;
};

// Qt builds the interface on the first query, keeps it and hands the same one back later, so
// callers must not delete it. That caching is what lets a button queried before install() keep its
// old interface.
QAccessibleInterface* interfaceOf(QWidget& widget) {
    return QAccessible::queryAccessibleInterface(&widget);
}

// install() cannot be undone, and any test of this program may have called it: what it leaves
// alone shows only in a process where it has not run yet, a new run of this program that runs
// this test alone (the death test's "threadsafe" style). The child says which check failed.
TEST(AccessibleButtons, InterfacesMadeBeforeInstallStayAndInstallIsIdempotent) {
    // The flag is global to the program, so its value is saved here and put back after the death
    // test.
    const std::string style = ::testing::FLAGS_gtest_death_test_style;
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The body runs in the child process; the parent checks the exit code. Failures are gathered
    // in one string instead of stopping at the first, and _Exit skips destructors and stream
    // flushing, which is why stderr is flushed by hand. The early button has to be queried before
    // install(), as the query is what creates its interface.
    EXPECT_EXIT(
        {
            std::string failed;
            QPushButton early(QStringLiteral("Early"));
            QAccessibleInterface* before = interfaceOf(early);
            if (AccessibleButtons::guards(before)) failed += "guarded before install; ";
            AccessibleButtons::install();
            AccessibleButtons::install();
            if (interfaceOf(early) != before) failed += "the early interface was replaced; ";
            if (AccessibleButtons::guards(interfaceOf(early))) failed += "the early interface is guarded; ";
            QPushButton later(QStringLiteral("Later"));
            if (!AccessibleButtons::guards(interfaceOf(later))) failed += "a later button is not guarded; ";
            std::fputs(failed.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(failed.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::testing::FLAGS_gtest_death_test_style = style;
}

TEST(AccessibleButtons, OnlyTheExactButtonClassesAreGuarded) {
    // Tests may run in any order or alone, so each installs for itself; a repeated call changes
    // nothing.
    AccessibleButtons::install();
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        bool guarded;
    };
    // The Derived rows look the same as their base class to Qt's meta-object, since Derived has no
    // Q_OBJECT, yet must come out unguarded: a match on the class name alone would guard them.
    const Case cases[] = {
        {"push button", [] { return new QPushButton; }, true},
        {"command link", [] { return new QCommandLinkButton; }, true},
        {"tool button", [] { return new QToolButton; }, true},
        {"check box", [] { return new QCheckBox; }, true},
        {"radio button", [] { return new QRadioButton; }, true},
        {"derived push button", [] { return new Derived<QPushButton>; }, false},
        {"derived check box", [] { return new Derived<QCheckBox>; }, false},
        {"derived radio button", [] { return new Derived<QRadioButton>; }, false},
        {"label", [] { return new QLabel; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The widget has no parent, so the unique_ptr is its owner; Qt drops the interface along
        // with it.
        std::unique_ptr<QWidget> widget(c.make());
        QAccessibleInterface* interface = interfaceOf(*widget);
        // Checked first, so that a false from guards means an interface that is not guarded and
        // not a missing one; even the QLabel has to have one.
        ASSERT_TRUE(interface);
        EXPECT_EQ(AccessibleButtons::guards(interface), c.guarded);
    }
}

TEST(AccessibleButtons, ActsOnlyWhileTheButtonIsEnabled) {
    AccessibleButtons::install();
    struct Case {
        const char* name;
        std::function<QAbstractButton*()> make;
        QString action;
        // When set, the surrounding panel is disabled in place of the button, which must count as
        // disabled all the same, because Qt passes the state down to children.
        bool disableParent;
    };
    // Being checkable turns a push button's action from press to toggle, so its row expects
    // toggleAction.
    const auto checkable = [] {
        auto* button = new QPushButton(QStringLiteral("Solo"));
        button->setCheckable(true);
        return button;
    };
    const Case cases[] = {
        {"push button", [] { return new QPushButton(QStringLiteral("Export")); }, QAccessibleActionInterface::pressAction(), false},
        {"push button in a disabled panel", [] { return new QPushButton(QStringLiteral("Export")); },
         QAccessibleActionInterface::pressAction(), true},
        {"command link", [] { return new QCommandLinkButton(QStringLiteral("Open")); }, QAccessibleActionInterface::pressAction(), false},
        {"tool button", [] { return new QToolButton; }, QAccessibleActionInterface::pressAction(), false},
        {"checkable push button", checkable, QAccessibleActionInterface::toggleAction(), false},
        {"check box", [] { return new QCheckBox(QStringLiteral("Hash")); }, QAccessibleActionInterface::toggleAction(), false},
        {"radio button", [] { return new QRadioButton(QStringLiteral("Light")); }, QAccessibleActionInterface::toggleAction(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget panel;
        QAbstractButton* button = c.make();
        // The panel owns the button from here and deletes it at the end of the round. The parent
        // link is also what lets a disabled panel disable the button.
        button->setParent(&panel);
        int clicks = 0;
        int toggles = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
        QObject::connect(button, &QAbstractButton::toggled, [&toggles] { ++toggles; });
        QAccessibleInterface* interface = interfaceOf(*button);
        ASSERT_TRUE(AccessibleButtons::guards(interface));
        ASSERT_TRUE(interface->actionInterface());

        if (c.disableParent) panel.setEnabled(false);
        else button->setEnabled(false);
        // While disabled the interface offers no action, and one requested anyway must do nothing:
        // neither throw nor change the check state.
        EXPECT_TRUE(interface->actionInterface()->actionNames().isEmpty());
        EXPECT_NO_THROW(interface->actionInterface()->doAction(c.action));
        EXPECT_EQ(button->isChecked(), false);

        // Enabled, it acts once; a delayed click left by the disabled request would make it two.
        panel.setEnabled(true);
        button->setEnabled(true);
        EXPECT_TRUE(interface->actionInterface()->actionNames().contains(c.action));
        interface->actionInterface()->doAction(c.action);
        // Press and toggle are seen through different signals. Qt answers a press with an animated
        // click that ends later in the event loop; a toggle changes the state at once and emits
        // toggled but not clicked. A press row therefore ends with 1 click and 0 toggles, a toggle
        // row with 0 and 1.
        const bool pressing = c.action == QAccessibleActionInterface::pressAction();
        if (pressing) {
            EXPECT_TRUE(QTest::qWaitFor([&clicks] { return clicks > 0; }));
        }
        // Gives a second, unwanted click a chance to arrive before the exact count.
        QCoreApplication::processEvents();
        EXPECT_EQ(clicks, pressing ? 1 : 0);
        EXPECT_EQ(toggles, pressing ? 0 : 1);
        EXPECT_EQ(button->isChecked(), !pressing);
    }
}

// Each configuration on the exact class (guarded) and on a derived twin (Qt's own interface).
TEST(AccessibleButtons, AnswersAsQtsStandardInterfacesDo) {
    AccessibleButtons::install();
    // One menu serves all the buttons that have one. setMenu does not take ownership, and the menu
    // is declared before the loop, so it outlives the windows. Sharing it also lets child(0) of
    // both twins be compared as pointers.
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    struct Case {
        const char* name;
        std::function<QAbstractButton*(bool derived)> make;
    };
    // Takes a fresh widget mainly for its type: the exact one is returned as it is, or deleted and
    // replaced by Derived of the same class. Each row then sets up either twin with the same code.
    const auto pick = [](auto exact, bool derived) -> QAbstractButton* {
        using Widget = std::remove_pointer_t<decltype(exact)>;
        if (!derived) return exact;
        delete exact;
        return new Derived<Widget>;
    };
    const auto tool = [&menu, pick](bool derived, QToolButton::ToolButtonPopupMode mode, bool withMenu) {
        auto* button = static_cast<QToolButton*>(pick(new QToolButton, derived));
        button->setText(QStringLiteral("&Zoom"));
        if (withMenu) button->setMenu(&menu);
        button->setPopupMode(mode);
        return button;
    };
    const Case cases[] = {
        {"default push button", [pick](bool derived) {
             auto* button = static_cast<QPushButton*>(pick(new QPushButton, derived));
             // A single & marks the shortcut letter and && is a literal ampersand, so the Name and
             // Accelerator comparisons both have something to work on.
             button->setText(QStringLiteral("&Save && close"));
             button->setDefault(true);
             return button;
         }},
        {"push button with a menu", [&menu, pick](bool derived) {
             auto* button = static_cast<QPushButton*>(pick(new QPushButton, derived));
             button->setMenu(&menu);
             return button;
         }},
        {"checked checkable push button", [pick](bool derived) {
             auto* button = pick(new QPushButton, derived);
             button->setCheckable(true);
             button->setChecked(true);
             return button;
         }},
        {"disabled push button", [pick](bool derived) {
             auto* button = pick(new QPushButton, derived);
             button->setAccessibleName(QStringLiteral("Build"));
             // The guarded interface lists no actions while disabled, so the comparison of action
             // names below also holds Qt's own interface to an empty list.
             button->setEnabled(false);
             return button;
         }},
        {"command link", [pick](bool derived) {
             auto* button = pick(new QCommandLinkButton, derived);
             button->setText(QStringLiteral("Open the guide"));
             return button;
         }},
        {"tool button", [tool](bool derived) {
             auto* button = tool(derived, QToolButton::DelayedPopup, false);
             button->setAutoRaise(true);
             return button;
         }},
        {"checkable tool button", [tool](bool derived) {
             auto* button = tool(derived, QToolButton::DelayedPopup, false);
             button->setCheckable(true);
             return button;
         }},
        {"tool button, delayed menu", [tool](bool derived) { return tool(derived, QToolButton::DelayedPopup, true); }},
        {"tool button, split menu", [tool](bool derived) { return tool(derived, QToolButton::MenuButtonPopup, true); }},
        {"tool button, instant menu", [tool](bool derived) { return tool(derived, QToolButton::InstantPopup, true); }},
        {"partly checked check box", [pick](bool derived) {
             auto* box = static_cast<QCheckBox*>(pick(new QCheckBox, derived));
             box->setText(QStringLiteral("&Hash samples"));
             box->setTristate(true);
             box->setCheckState(Qt::PartiallyChecked);
             return box;
         }},
        {"checked radio button", [pick](bool derived) {
             auto* radio = pick(new QRadioButton, derived);
             radio->setText(QStringLiteral("Dark"));
             radio->setChecked(true);
             return radio;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(300, 200);
        QAbstractButton* exact = c.make(false);
        QAbstractButton* derived = c.make(true);
        // Both twins were set up before they get a common parent. Radio buttons under one parent
        // are exclusive: checking the second there would uncheck the first, and the twins would
        // differ.
        exact->setParent(&window);
        derived->setParent(&window);
        // Shown after the children are added, since a child added to a window already visible
        // stays hidden.
        window.show();
        QAccessibleInterface* guarded = interfaceOf(*exact);
        QAccessibleInterface* standard = interfaceOf(*derived);
        // Without this pair of checks, two interfaces of the same kind could agree and prove
        // nothing.
        ASSERT_TRUE(AccessibleButtons::guards(guarded));
        ASSERT_FALSE(AccessibleButtons::guards(standard));
        EXPECT_EQ(guarded->role(), standard->role());
        EXPECT_EQ(guarded->text(QAccessible::Name), standard->text(QAccessible::Name));
        EXPECT_EQ(guarded->text(QAccessible::Accelerator), standard->text(QAccessible::Accelerator));
        EXPECT_EQ(guarded->rect().size(), standard->rect().size());
        const QAccessible::State a = guarded->state();
        const QAccessible::State b = standard->state();
        EXPECT_EQ(a.checkable, b.checkable);
        EXPECT_EQ(a.checked, b.checked);
        EXPECT_EQ(a.checkStateMixed, b.checkStateMixed);
        EXPECT_EQ(a.pressed, b.pressed);
        EXPECT_EQ(a.defaultButton, b.defaultButton);
        EXPECT_EQ(a.hasPopup, b.hasPopup);
        EXPECT_EQ(a.hotTracked, b.hotTracked);
        EXPECT_EQ(a.disabled, b.disabled);
        EXPECT_EQ(guarded->actionInterface()->actionNames(), standard->actionInterface()->actionNames());
        EXPECT_EQ(guarded->childCount(), standard->childCount());
        EXPECT_EQ(guarded->child(0), standard->child(0));
    }
}

}  // namespace accessible_buttons_test
}  // namespace plexa::shell
