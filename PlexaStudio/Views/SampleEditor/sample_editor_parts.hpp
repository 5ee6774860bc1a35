#pragma once
// sample_editor_parts: what the Sample Editor's source files share: a number as the user's locale
// groups its digits. Shared by the window's source files only.
#include <QString>
#include <QtGlobal>

namespace plexa::views {

QString sampleEditorGrouped(qint64 value);

}  // namespace plexa::views
