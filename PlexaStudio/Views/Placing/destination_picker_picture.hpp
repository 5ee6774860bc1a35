#pragma once
// destination_picker_picture: the picture switch's pages of the destination picker: the question
// for the first Program of a set imported into a real engine, and the question for three
// Programs over sample banks of a Nautilus, both with the Set List box offered.
#include <QWidget>

#include <functional>

namespace plexa::views::destination_picker_picture {

// The dialog over the sample banks; `ready` is called at once.
QWidget* destinationPicker(const std::function<void(QWidget*)>& ready);
// The dialog over what the engine answers for a DUDERU set written to a temporary folder and
// imported; `ready` is called once it shows.
QWidget* destinationPickerFromEngine(const std::function<void(QWidget*)>& ready);

}  // namespace plexa::views::destination_picker_picture
