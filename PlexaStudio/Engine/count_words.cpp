/*
 * Turns numbers into text for display. A count is written in the default locale's digits and
 * joined to a noun picked by the same singular rule that picks its verb, while a byte size goes
 * through QString::number and so ignores the locale.
 */
#include "Engine/count_words.hpp"

#include <QLocale>

#include <array>

namespace plexa::engine {

QString CountWords::of(qint64 count, const QString& singular, const QString& plural) {
    return QLocale().toString(count) + QLatin1Char(' ') + noun(count, singular, plural);
}

QString CountWords::noun(qint64 count, const QString& singular, const QString& plural) {
    // Minus one is singular too; zero takes the plural.
    if (count == 1 || count == -1) return singular;
    return plural.isEmpty() ? singular + QLatin1Char('s') : plural;
}

QString CountWords::agree(qint64 count, const QString& one, const QString& many) {
    return count == 1 || count == -1 ? one : many;
}

QString CountWords::size(qint64 bytes) {
    // Unsigned, so the magnitude of the smallest 64-bit number does not overflow.
    const quint64 magnitude = bytes < 0 ? 0 - static_cast<quint64>(bytes) : static_cast<quint64>(bytes);
    static const std::array<const char*, 5> units{"B", "KB", "MB", "GB", "TB"};
    if (magnitude < 1024) return QString::number(magnitude) + QStringLiteral(" B");
    double value = static_cast<double>(magnitude);
    std::size_t unit = 0;
    // 1536 is divided once and gives "1.5 KB". The unit check stops at TB, so 2048 TB stays
    // "2048.0 TB" instead of running past the array.
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

}  // namespace plexa::engine
