#pragma once
// sample_editor_picture: the Sample Editor's picture pages over a real engine and a small set with
// samples: the sample page with its first sample drawn, the loop page with its close-up, and the
// multisample page.
#include <QWidget>

#include <functional>

namespace plexa::views::sample_editor_picture {

using Ready = std::function<void(QWidget*)>;

QWidget* samplePage(const Ready& ready);
QWidget* loopPage(const Ready& ready);
QWidget* multisamplePage(const Ready& ready);

}  // namespace plexa::views::sample_editor_picture
