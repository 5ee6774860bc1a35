#pragma once
// accessible_buttons: accessibility interfaces for the app's buttons that act only while their
// button is enabled, so an assistive technology's request on a disabled button neither acts nor
// fails.
//
// After install(), a widget of exactly one of these classes gets the guarded interface when its
// interface is first asked for: QPushButton, QCommandLinkButton and QToolButton (press, show
// menu, and toggle when checkable), QCheckBox (toggle) and QRadioButton (toggle). Subclasses and
// every other widget keep Qt's standard interface, as does a widget whose interface was made
// before install(). Apart from the guard, the interfaces answer as Qt's standard button ones.
class QAccessibleInterface;

namespace plexa::shell {

class AccessibleButtons {
public:
    // Registers the guarded interfaces; later calls do nothing. Called once at start-up.
    static void install();
    // Whether the interface is one of the guarded button interfaces.
    static bool guards(const QAccessibleInterface* interface);
};

}  // namespace plexa::shell
