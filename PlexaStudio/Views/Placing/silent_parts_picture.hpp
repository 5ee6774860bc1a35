#pragma once
// silent_parts_picture: the picture switch's page of the silent parts dialog: two placed
// Combinations with parts of several verdicts, one part already playing a GM Program, and the
// chooser open on an imported set's Programs with one of them chosen. No engine is needed.
#include <QWidget>

#include <functional>

namespace plexa::views::silent_parts_picture {

// The dialog over a sample reply; `ready` is called at once.
QWidget* silentParts(const std::function<void(QWidget*)>& ready);

}  // namespace plexa::views::silent_parts_picture
