/*
 * Both wordings come from one text, so the mid-sentence and sentence-start forms cannot drift
 * apart.
 */
#include "Engine/building_words.hpp"

namespace plexa::engine {

QString BuildingWords::yourSet(const QString& addingTo) {
    return addingTo.isEmpty() ? QStringLiteral("your new set") : QStringLiteral("your set ") + addingTo;
}

QString BuildingWords::yourSetFirst(const QString& addingTo) {
    QString words = yourSet(addingTo);
    // yourSet never returns empty text, so index 0 exists.
    words[0] = words[0].toUpper();
    return words;
}

}  // namespace plexa::engine
