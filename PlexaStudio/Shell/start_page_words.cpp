// StartPageWords: the texts, with the typographic quotes the app uses around set names.
#include "Shell/start_page_words.hpp"

namespace plexa::shell {

namespace {

// Case folding of ASCII letters only, so no locale can change the answer.
bool startsWithAsciiNoCase(const QString& text, QLatin1StringView prefix) {
    // A text shorter than the prefix cannot begin with it, and returning here keeps text.at(i) in
    // range below.
    if (text.size() < prefix.size()) return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t c = text.at(i).unicode();
        // Only the text is folded, not the prefix, so callers must pass the prefix in lower case:
        // "DUDERU 2" matches "duderu".
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != char16_t(prefix.at(i).unicode())) return false;
    }
    return true;
}

}  // namespace

QString StartPageWords::family(const QString& keyboard) {
    return startsWithAsciiNoCase(keyboard, QLatin1StringView("duderu")) ? QStringLiteral("Duderu")
                                                                         : QStringLiteral("Nautilus");
}

bool StartPageWords::isOtherKeyboard(const QString& setFamily, const QString& chosenFamily) {
    // The comparison is exact and in lower case, so chosenFamily must be lower case too: the
    // capitalised word from family() would differ from both known values. An unknown set family
    // gives false, whatever is chosen.
    const bool known = setFamily == QLatin1StringView("duderu") || setFamily == QLatin1StringView("nautilus");
    return known && setFamily != chosenFamily;
}

QString StartPageWords::otherKeyboardHint(const QString& family, const QStringList& names) {
    if (names.isEmpty()) return {};
    const QString tail = QStringLiteral(" is listed here when you build for a %1: choose your %1 in Building for, above.");
    // The tail gets its own arg() call before the two parts are joined, so a set name that itself
    // contains "%1" stays as it is.
    if (names.size() == 1)
        return QStringLiteral("Your %1 set \u201C%2\u201D").arg(family, names.front()) + tail.arg(family);
    return QStringLiteral("Your %1 %2 sets are listed here when you build for a %2: choose your %2 in Building for, above.")
        .arg(QString::number(names.size()), family);
}

QString StartPageWords::noSetToAdd(const QString& family, int count) {
    if (count <= 0)
        return QStringLiteral("Save your keyboard's set (Save All), copy it from the USB drive and import it under Sets first.");
    return QStringLiteral("No set of this keyboard is imported. To add to your %1 set, choose your %1 in Building for, above.")
        .arg(family);
}

}  // namespace plexa::shell
