#pragma once
// destination_picker_picture: the picture switch's page of the destination picker: the question
// for three Programs over sample banks of a Nautilus, with the Set List box offered.
#include <QWidget>

#include <functional>

namespace plexa::views::destination_picker_picture {

// The dialog over the sample banks; `ready` is called at once.
QWidget* destinationPicker(const std::function<void(QWidget*)>& ready);

}  // namespace plexa::views::destination_picker_picture
