// sample_editor_parts: a number grouped as the user's locale writes it.
#include "Views/SampleEditor/sample_editor_parts.hpp"

#include <QLocale>

namespace plexa::views {

QString sampleEditorGrouped(qint64 value) { return QLocale().toString(static_cast<qlonglong>(value)); }

}  // namespace plexa::views
