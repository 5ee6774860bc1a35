#pragma once
// edit_words_parts: what the Edit my set words' source files share: an object's member or null,
// a whole number or a fallback, lines joined, and a count with its word. Shared by the words'
// source files only.
#include "Views/EditMySet/edit_words.hpp"

#include <QString>
#include <QStringList>

namespace plexa::views {

const EditWords::Json& editMemberOrNull(const EditWords::Json& node, const char* key);
int editIntOr(const EditWords::Json& node, const char* key, int fallback);
QString editJoined(const QStringList& lines, const char* separator);
QString editPlural(int count, const char* word);

}  // namespace plexa::views
