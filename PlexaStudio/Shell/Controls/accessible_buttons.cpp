// AccessibleButtons: Qt keeps its button interfaces private, so the guarded interface answers
// the way Qt's standard button and tool-button interfaces do (role, name, state, actions, the
// split button's menu child) and adds the guard to every action.
#include "Shell/Controls/accessible_buttons.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

#include <typeinfo>

namespace plexa::shell {
namespace {

// Qt's rule for mnemonics in accessible names: "&" marks the key, "&&" is a plain ampersand.
QString withoutMnemonicMarks(const QString& text) {
    // An ampersand is dropped and the character after it is copied unread, so "Save && E&xit"
    // becomes "Save & Exit". An ampersand at the very end has nothing to mark and is kept.
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        plain.append(text[i]);
    }
    return plain;
}

// Made by guardedButtonFactory for the exact classes isGuardedClass lists. The methods read the
// live button on each call and keep no copy of its state. actionNames() and doAction() both test
// whether the button is enabled, so a change to one guard needs the same change in the other.
class GuardedButtonInterface : public QAccessibleWidget {
public:
    explicit GuardedButtonInterface(QAbstractButton* button) : QAccessibleWidget(button) {
        // Chosen once, at construction: a button made checkable afterwards keeps clicked() as its
        // controlling signal.
        if (button->isCheckable()) addControllingSignal(QStringLiteral("toggled(bool)"));
        else addControllingSignal(QStringLiteral("clicked()"));
    }

    // For a tool button the menu decides before checkability: with a menu, delayed popup gives
    // ButtonDropDown and the other modes ButtonMenu, even if the button is checkable.
    QAccessible::Role role() const override {
        if (QToolButton* tool = toolButton()) {
            if (!tool->menu()) return tool->isCheckable() ? QAccessible::CheckBox : QAccessible::PushButton;
            if (tool->popupMode() == QToolButton::DelayedPopup) return QAccessible::ButtonDropDown;
            return QAccessible::ButtonMenu;
        }
        return buttonRole();
    }

    // An accessible name set on the widget wins over the button's label, which is used without its
    // mnemonic marks. Whatever is still empty, and every other kind of text, is left to the base
    // class.
    QString text(QAccessible::Text kind) const override {
        QString text;
        if (kind == QAccessible::Name) {
            text = button()->accessibleName();
            if (text.isEmpty()) text = withoutMnemonicMarks(button()->text());
        } else if (kind == QAccessible::Accelerator) {
            auto* push = qobject_cast<QPushButton*>(button());
            // A default button reports Enter ahead of its own mnemonic; the mnemonic is looked up
            // only when this left the text empty.
            if (push && push->isDefault()) text = QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
            if (text.isEmpty()) text = QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
        }
        if (text.isEmpty()) text = QAccessibleWidget::text(kind);
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        QAbstractButton* b = button();
        auto* check = qobject_cast<QCheckBox*>(b);
        state.checkable = b->isCheckable();
        if (b->isChecked()) state.checked = true;
        // Qt counts a partially checked box as checked, so such a box reports both checked and
        // checkStateMixed.
        if (check && check->checkState() == Qt::PartiallyChecked) state.checkStateMixed = true;
        if (b->isDown()) state.pressed = true;
        if (auto* push = qobject_cast<QPushButton*>(b)) {
            if (push->isDefault()) state.defaultButton = true;
            if (push->menu()) state.hasPopup = true;
        }
        if (QToolButton* tool = toolButton()) {
            if (tool->autoRaise()) state.hotTracked = true;
            if (tool->menu()) state.hasPopup = true;
        }
        return state;
    }

    QRect rect() const override {
        QAbstractButton* b = button();
        if (!b->isVisible()) return {};
        const bool check = qobject_cast<QCheckBox*>(b);
        const bool radio = qobject_cast<QRadioButton*>(b);
        // Only check boxes and radio buttons need the style's click area: a layout may stretch
        // them well beyond indicator and label, and the full widget rectangle would include that
        // empty space.
        if (!check && !radio) return QAccessibleWidget::rect();
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        option.icon = b->icon();
        option.iconSize = b->iconSize();
        QRect area = b->style()->subElementRect(check ? QStyle::SE_CheckBoxClickRect : QStyle::SE_RadioButtonClickRect,
                                                &option, b);
        // The style answers in widget coordinates, while accessibility rectangles are in screen
        // coordinates.
        area.moveTopLeft(b->mapToGlobal(QPoint(0, 0)));
        return area;
    }

    // A split tool button's one child is its menu; other buttons list their child widgets.
    int childCount() const override {
        if (toolButton()) return isSplitButton() ? 1 : 0;
        return QAccessibleWidget::childCount();
    }

    // For a tool button only index 0 can lead anywhere, namely to its menu; without a menu, or at
    // another index, the answer is null. Other buttons hand out their child widgets.
    QAccessibleInterface* child(int index) const override {
        QToolButton* tool = toolButton();
        if (!tool) return QAccessibleWidget::child(index);
        if (index == 0 && tool->menu()) return QAccessible::queryAccessibleInterface(tool->menu());
        return nullptr;
    }

    // A disabled button offers no actions. An enabled, non-checkable tool button with a delayed
    // menu offers the menu action, then press through the default case, then the base class's
    // names.
    QStringList actionNames() const override {
        QStringList names;
        if (!widget()->isEnabled()) return names;
        if (QToolButton* tool = toolButton()) {
            if (tool->menu()) names << showMenuAction();
            // An instant-popup button stops here, so neither press nor the base class's actions
            // are listed for it.
            if (tool->popupMode() == QToolButton::InstantPopup) return names;
        }
        switch (role()) {
        case QAccessible::ButtonMenu:
            names << showMenuAction();
            break;
        case QAccessible::RadioButton:
            names << toggleAction();
            break;
        default:
            names << (button()->isCheckable() ? toggleAction() : pressAction());
            break;
        }
        names << QAccessibleWidget::actionNames();
        return names;
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        // Only the press action carries a key; a button without a shortcut gives a list holding
        // one empty string.
        if (action == pressAction()) return {button()->shortcut().toString()};
        return {};
    }

    void doAction(const QString& action) override {
        // The guard: a button that is gone or disabled does nothing and reports nothing.
        if (!isValid() || !widget()->isEnabled()) return;
        QAbstractButton* b = button();
        QToolButton* tool = toolButton();
        if (action == showMenuAction()) {
            showMenu(tool);
        } else if (action == pressAction()) {
            // A tool button is clicked at once and a push button with a menu opens it. The rest
            // use animateClick(), which shows the button pressed and clicks a moment later, so
            // this call returns before clicked() is emitted.
            if (tool) tool->click();
            else if (auto* push = qobject_cast<QPushButton*>(b); push && push->menu()) push->showMenu();
            else b->animateClick();
        } else if (action == toggleAction()) {
            // toggle() emits toggled() but not clicked(), so code connected only to clicked() does
            // not run for this action.
            b->toggle();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    // The cast holds because the constructor accepts nothing but a QAbstractButton. widget() is
    // null once the button is destroyed, which is why doAction() asks isValid() first.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QToolButton* toolButton() const { return qobject_cast<QToolButton*>(widget()); }

    bool isSplitButton() const {
        QToolButton* tool = toolButton();
        return tool && tool->menu() && tool->popupMode() == QToolButton::MenuButtonPopup;
    }

    // A push button's menu outranks its checkability. Among checkable buttons autoExclusive()
    // decides, so an exclusive, checkable push button is announced as a radio button too.
    QAccessible::Role buttonRole() const {
        QAbstractButton* b = button();
        if (auto* push = qobject_cast<QPushButton*>(b); push && push->menu()) return QAccessible::ButtonMenu;
        if (b->isCheckable()) return b->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessible::Button;
    }

    void showMenu(QToolButton* tool) {
        // Null means the button is not a tool button: a push button opens its menu, and one
        // without a menu is clicked instead.
        if (!tool) {
            if (auto* push = qobject_cast<QPushButton*>(button()); push && push->menu()) push->showMenu();
            else button()->animateClick();
            return;
        }
        if (tool->popupMode() == QToolButton::InstantPopup) return;
        // Drawn as pressed while the menu is open. QToolButton::showMenu() returns only after the
        // menu has closed, and a menu action may have deleted the button by then, so nothing here
        // touches it afterwards.
        tool->setDown(true);
        tool->showMenu();
    }
};

// Only the exact classes: typeid also tells apart subclasses that declare no meta-object of
// their own.
bool isGuardedClass(const QObject& object) {
    // On a reference to a polymorphic object typeid gives the run-time class, so a subclass
    // matches none of these and is left to Qt's own interfaces.
    const std::type_info& type = typeid(object);
    return type == typeid(QPushButton) || type == typeid(QCommandLinkButton) || type == typeid(QToolButton) ||
           type == typeid(QCheckBox) || type == typeid(QRadioButton);
}

// Returning null lets Qt go on to its other factories. The cast below relies on every class in
// isGuardedClass deriving from QAbstractButton; keep that true when adding one. Qt takes over the
// returned interface.
QAccessibleInterface* guardedButtonFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    // Asked once per class up the hierarchy; answer at the object's own class only.
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (!isGuardedClass(*object)) return nullptr;
    return new GuardedButtonInterface(static_cast<QAbstractButton*>(object));
}

}  // namespace

// Repeated calls do nothing. The flag is a plain bool, so call this from the GUI thread, and
// before buttons are first queried: Qt caches an interface once made and would keep its own for
// those.
void AccessibleButtons::install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(guardedButtonFactory);
}

bool AccessibleButtons::guards(const QAccessibleInterface* interface) {
    // Null gives false, since a dynamic_cast of a null pointer is null.
    return dynamic_cast<const GuardedButtonInterface*>(interface) != nullptr;
}

}  // namespace plexa::shell
