/*
 * Reads colour palettes from JSON into brushes, some found by name and some by slot number. load
 * fetches an embedded resource and hands it to parse, which throws a TouchViewPaletteError at the
 * first thing it cannot accept. The two shipped palettes are loaded once, on first use, and a
 * failure is kept as text, so their accessors answer null instead of throwing. Name lookups differ
 * in how they treat a miss: operator[] throws, find answers null, and brushOrSkip answers null and
 * logs the name once.
 */
#include "Duderu.TouchView/touchview_palette.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

// The library is static: its resources are registered on first use.
static void registerTouchViewPalettes() { Q_INIT_RESOURCE(touchview); }

namespace plexa::touchview {
namespace {

Q_LOGGING_CATEGORY(paletteLog, "plexa.touchview.palette")

TouchViewPaletteError paletteKeyMissing(const QString& key, const QString& where) {
    return TouchViewPaletteError(TouchViewPaletteError::Kind::KeyNotFound,
                                 QStringLiteral("The TouchView palette has no '%1' in %2.").arg(key, where));
}

// Throwing here keeps an absent key apart from one of the wrong type, which the callers report
// with their own message.
QJsonValue paletteMember(const QJsonObject& object, const QString& key, const QString& where) {
    const auto found = object.constFind(key);
    if (found == object.constEnd()) throw paletteKeyMissing(key, where);
    return *found;
}

QString paletteText(const QJsonValue& value, const QString& key) {
    // QJsonValue::toString would quietly turn a number into an empty string, so the type is
    // checked first.
    if (!value.isString()) {
        throw TouchViewPaletteError(TouchViewPaletteError::Kind::Format,
                                    QStringLiteral("The TouchView palette's '%1' is not a text.").arg(key));
    }
    return value.toString();
}

// The screen members in the document's own order (the JSON object reorders them by name).
QStringList paletteScreenOrder(const QByteArray& document, const QJsonObject& screen) {
    QStringList order;
    // This scans the raw bytes, because QJsonObject has already lost the order. It needs only to
    // be right for plain documents, since the size check at the end catches a list that came out
    // short.
    const int start = document.indexOf("\"screen\"");
    if (start >= 0) {
        int at = document.indexOf('{', start);
        int depth = 0;
        for (int i = at; at >= 0 && i < document.size(); ++i) {
            const char c = document.at(i);
            if (c == '{') ++depth;
            // Leaving at the brace that closes the screen object keeps the members after it out of
            // the list.
            if (c == '}' && --depth == 0) break;
            // Only quotes directly inside the screen object can begin one of its keys; deeper ones
            // belong to nested objects.
            if (c != '"' || depth != 1) continue;
            const int end = document.indexOf('"', i + 1);
            if (end < 0) break;
            const QString key = QString::fromUtf8(document.mid(i + 1, end - i - 1));
            const int colon = document.indexOf(':', end);
            // A key is followed by a colon; its value string is skipped by the next search.
            if (colon >= 0 && document.mid(end + 1, colon - end - 1).trimmed().isEmpty() && screen.contains(key) && !order.contains(key)) {
                order << key;
                const int valueStart = document.indexOf('"', colon);
                const int valueEnd = valueStart < 0 ? -1 : document.indexOf('"', valueStart + 1);
                // Jumps to the quote that closes the value, so that the value is not read as a
                // key. For "bg": "#102030" the scan goes on after the last quote of "#102030".
                i = valueEnd < 0 ? end : valueEnd;
            } else {
                i = end;
            }
        }
    }
    // The list holds only names found in the object, each once, so equal sizes mean that none is
    // missing. Otherwise, as with a key written with escapes, which the raw text does not match,
    // the object's sorted keys are used.
    if (order.size() != screen.size()) order = screen.keys();
    return order;
}

// The result of one load attempt: the palette on success, or the error's text in problem with the
// palette left empty.
struct PaletteShipped {
    std::optional<TouchViewPalette> palette;
    QString problem;
};

PaletteShipped paletteLoadShipped(const char* name) {
    PaletteShipped shipped;
    try {
        shipped.palette = TouchViewPalette::load(QString::fromLatin1(name));
    } catch (const std::exception& e) {
        // The error class stores its message through toStdString, which writes UTF-8, so it is
        // read back the same way.
        shipped.problem = QString::fromUtf8(e.what());
        qCWarning(paletteLog).noquote() << shipped.problem;
    }
    return shipped;
}

const PaletteShipped& paletteDuderuShipped() {
    // The static keeps a failure as well as a success: a palette that did not load is not tried
    // again, and its warning is logged once.
    static const PaletteShipped shipped = paletteLoadShipped(TouchViewPalette::kDuderuResource);
    return shipped;
}

const PaletteShipped& paletteNautilusShipped() {
    static const PaletteShipped shipped = paletteLoadShipped(TouchViewPalette::kNautilusResource);
    return shipped;
}

}  // namespace

TouchViewPaletteError::TouchViewPaletteError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString()), m_kind(kind) {}

QColor TouchViewPalette::hex(const QString& text) {
    QString digits = text;
    while (digits.startsWith(QLatin1Char('#'))) digits.remove(0, 1);
    // The leading # is optional, and the check counts only what follows it: "#102030" and "102030"
    // both give red 16, green 32 and blue 48.
    if (digits.size() != 6) {
        throw TouchViewPaletteError(TouchViewPaletteError::Kind::Format,
                                    QStringLiteral("TouchView colour '") + text + QStringLiteral("' is not #RRGGBB."));
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    // toUInt alone is too lenient: in base 16 it also takes a prefix, so the six characters of
    // "0x1234" would pass as a colour. Checking each character refuses that.
    const bool allHex = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return std::isxdigit(c.toLatin1()) != 0; });
    if (!ok || !allHex) {
        throw TouchViewPaletteError(TouchViewPaletteError::Kind::Format,
                                    QStringLiteral("TouchView colour '") + text + QStringLiteral("' is not #RRGGBB."));
    }
    return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF));
}

TouchViewPalette TouchViewPalette::load(const QString& resourceName) {
    // Q_INIT_RESOURCE cannot be used inside a namespace, hence the function at file level. The
    // static runs it once, and before the first file is opened.
    static const bool registered = (registerTouchViewPalettes(), true);
    Q_UNUSED(registered);
    QFile file(QStringLiteral(":/Duderu.TouchView/") + resourceName);
    // A name with a slash is refused, so only files directly in the palette folder can be asked
    // for. The open comes last and is not tried for a refused name.
    if (resourceName.isEmpty() || resourceName.contains(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly)) {
        throw TouchViewPaletteError(TouchViewPaletteError::Kind::Missing,
                                    QStringLiteral("Embedded TouchView palette '") + resourceName + QStringLiteral("' is missing."));
    }
    return parse(file.readAll());
}

TouchViewPalette TouchViewPalette::parse(const QByteArray& document) {
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    // Valid JSON can still be a list at the top, which gives no parse error; that case gets its
    // own wording.
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        const QString why = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object");
        throw TouchViewPaletteError(TouchViewPaletteError::Kind::Format,
                                    QStringLiteral("The TouchView palette is not a JSON object (%1).").arg(why));
    }
    const QJsonObject root = json.object();
    TouchViewPalette palette;

    const QJsonValue screenValue = paletteMember(root, QStringLiteral("screen"), QStringLiteral("the document"));
    if (!screenValue.isObject()) {
        throw TouchViewPaletteError(TouchViewPaletteError::Kind::InvalidOperation,
                                    QStringLiteral("The TouchView palette's 'screen' is not an object."));
    }
    const QJsonObject screen = screenValue.toObject();
    for (const QString& name : paletteScreenOrder(document, screen)) {
        palette.m_screen.insert(name, QBrush(hex(paletteText(screen.value(name), name))));
        // The names are kept in a list of their own to hold the document's order for callers.
        palette.m_names << name;
    }

    const QJsonValue slotsValue = paletteMember(root, QStringLiteral("slots"), QStringLiteral("the document"));
    if (!slotsValue.isArray()) {
        throw TouchViewPaletteError(TouchViewPaletteError::Kind::InvalidOperation,
                                    QStringLiteral("The TouchView palette's 'slots' is not a list."));
    }
    struct Entry {
        qint64 index;
        QString name;
        QColor color;
    };
    std::vector<Entry> entries;
    for (const QJsonValue& element : slotsValue.toArray()) {
        if (!element.isObject()) {
            throw TouchViewPaletteError(TouchViewPaletteError::Kind::InvalidOperation,
                                        QStringLiteral("A Slot Color of the TouchView palette is not an object."));
        }
        const QJsonObject slot = element.toObject();
        const QJsonValue index = paletteMember(slot, QStringLiteral("index"), QStringLiteral("a Slot Color"));
        // A value that is not a number becomes NaN and fails the checks below. So 3 and 3.0 pass,
        // while 3.5 and the text "3" are refused.
        const double number = index.toDouble(std::nan(""));
        if (!index.isDouble() || !std::isfinite(number) || std::floor(number) != number) {
            throw TouchViewPaletteError(TouchViewPaletteError::Kind::Format,
                                        QStringLiteral("A Slot Color's 'index' of the TouchView palette is not a whole number."));
        }
        const QString colour = paletteText(paletteMember(slot, QStringLiteral("color"), QStringLiteral("a Slot Color")), QStringLiteral("color"));
        const QString name = paletteText(paletteMember(slot, QStringLiteral("name"), QStringLiteral("a Slot Color")), QStringLiteral("name"));
        entries.push_back({static_cast<qint64>(number), name, hex(colour)});
    }
    // The document may list the slots in any order. With a stable sort, entries that share an
    // index stay in document order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
    for (const Entry& entry : entries) {
        // The index serves only for sorting, and the position in the list becomes the slot number:
        // indexes 1, 5 and 9 end up as slots 0, 1 and 2.
        palette.m_slots.emplace_back(entry.color);
        palette.m_slotNames << entry.name;
    }
    return palette;
}

const TouchViewPalette* TouchViewPalette::duderu() {
    const PaletteShipped& shipped = paletteDuderuShipped();
    // The pointer leads into a static, so it stays valid while the program runs; null means the
    // load failed and shippedProblem has the reason.
    return shipped.palette ? &*shipped.palette : nullptr;
}

const TouchViewPalette* TouchViewPalette::nautilus() {
    const PaletteShipped& shipped = paletteNautilusShipped();
    return shipped.palette ? &*shipped.palette : nullptr;
}

// Asking for the problem loads the palette if that has not happened yet. The text is empty when
// the load succeeded.
QString TouchViewPalette::shippedProblem(bool nautilus) {
    return nautilus ? paletteNautilusShipped().problem : paletteDuderuShipped().problem;
}

const QBrush& TouchViewPalette::operator[](const QString& name) const {
    if (const QBrush* brush = find(name)) return *brush;
    throw TouchViewPaletteError(TouchViewPaletteError::Kind::KeyNotFound,
                                QStringLiteral("The TouchView palette has no colour '") + name + QStringLiteral("'."));
}

const QBrush* TouchViewPalette::find(const QString& name) const {
    const auto found = m_screen.constFind(name);
    return found == m_screen.constEnd() ? nullptr : &*found;
}

QStringList TouchViewPalette::missedNames() const {
    // Holds only names missed through brushOrSkip, as find and operator[] record nothing. Sorting
    // makes the answer independent of the order in which they were missed.
    QStringList names(m_reported.begin(), m_reported.end());
    names.sort();
    return names;
}

const QBrush* TouchViewPalette::brushOrSkip(const QString& name) const {
    if (const QBrush* brush = find(name)) return brush;
    // Remembering the name limits the warning to one for each missing colour, however often it is
    // asked for.
    if (!m_reported.contains(name)) {
        m_reported.insert(name);
        qCWarning(paletteLog).noquote() << QStringLiteral("The TouchView palette has no colour '") + name + QStringLiteral("'.");
    }
    return nullptr;
}

const QBrush& TouchViewPalette::slot(int index) const {
    // Must come before the clamp, whose upper bound would be -1 for an empty list, below its lower
    // bound of 0.
    if (m_slots.empty()) {
        throw TouchViewPaletteError(TouchViewPaletteError::Kind::InvalidOperation, QStringLiteral("The TouchView palette has no Slot Colors."));
    }
    // A number out of range takes the nearest slot: with 12 slots, -1 gives slot 0 and 20 gives
    // slot 11.
    return m_slots[static_cast<std::size_t>(std::clamp(index, 0, slotCount() - 1))];
}

}  // namespace plexa::touchview
