#pragma once
// start_page_words: the start page's sentences about the two keyboards: the family word of a
// keyboard, whether an imported set belongs to the other keyboard (and is hidden while the new
// set is built for this one), the hint that names those hidden sets, and what to do when no set
// of the chosen keyboard is imported. Pure functions.
#include <QString>
#include <QStringList>

namespace plexa::shell {

class StartPageWords {
public:
    // "Duderu" for a keyboard text that begins with "duderu" in any ASCII case, else "Nautilus".
    static QString family(const QString& keyboard);
    // True only for a set family of exactly "duderu" or "nautilus" that is not the chosen one.
    static bool isOtherKeyboard(const QString& setFamily, const QString& chosenFamily);
    // The line naming the imported sets of the other keyboard; "" when there are none.
    static QString otherKeyboardHint(const QString& family, const QStringList& names);
    // Said when the user wants to add to their own set and none of this keyboard is imported.
    static QString noSetToAdd(const QString& family, int count);
};

}  // namespace plexa::shell
