#pragma once
// sample_intake_picture: the picture switch's page of the sample import window, over a real
// engine with one imported DUDERU set chosen; with PLEXA_PICTURE_FILES (paths joined by ":")
// those files are added through the window's own add flow before it is rendered.
#include <QWidget>

#include <functional>

namespace plexa::views::sample_intake_picture {

QWidget* sampleIntake(const std::function<void(QWidget*)>& ready);

}  // namespace plexa::views::sample_intake_picture
