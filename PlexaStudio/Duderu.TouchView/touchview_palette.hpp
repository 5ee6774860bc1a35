#pragma once
// touchview_palette: the measured colours of the two keyboard screens, read from the JSON
// resources built into this library. Every colour is one solid brush made at load, so drawing
// never creates brushes.
#include <QBrush>
#include <QColor>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace plexa::touchview {

// Why a palette could not be read or a colour could not be found.
class TouchViewPaletteError : public std::runtime_error {
public:
    enum class Kind { Missing, KeyNotFound, InvalidOperation, Format };
    TouchViewPaletteError(Kind kind, const QString& message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class TouchViewPalette {
public:
    static constexpr const char* kDuderuResource = "touchview.duderu.json";
    static constexpr const char* kNautilusResource = "touchview.nautilus.json";

    // Reads the built-in resource `resourceName`; throws TouchViewPaletteError.
    static TouchViewPalette load(const QString& resourceName);
    // Reads a palette document (the resource's content); throws TouchViewPaletteError.
    static TouchViewPalette parse(const QByteArray& document);
    // "#RRGGBB" (any number of leading "#", either letter case) to an opaque colour.
    static QColor hex(const QString& text);

    // The two shipped palettes, loaded on first use. Null when the resource could not be read:
    // the preview then says `shippedProblem` in its status line and draws nothing.
    static const TouchViewPalette* duderu();
    static const TouchViewPalette* nautilus();
    static const TouchViewPalette* forScreen(bool nautilus) { return nautilus ? TouchViewPalette::nautilus() : duderu(); }
    static QString shippedProblem(bool nautilus);

    // The brush of a screen colour; a name the palette lacks throws KeyNotFound.
    const QBrush& operator[](const QString& name) const;
    // The brush of a screen colour, or null (without a word) when the palette lacks it.
    const QBrush* find(const QString& name) const;
    // For drawing: null for a missing name, which is logged once per palette and name so the
    // caller can skip that element.
    const QBrush* brushOrSkip(const QString& name) const;
    bool contains(const QString& name) const { return m_screen.contains(name); }
    // The names drawing asked for that the palette lacks, sorted.
    QStringList missedNames() const;
    // Screen colour names in the resource's order.
    const QStringList& names() const { return m_names; }

    // The Slot Color at `index`, clamped to the colours there are.
    const QBrush& slot(int index) const;
    const QStringList& slotNames() const { return m_slotNames; }
    int slotCount() const { return static_cast<int>(m_slots.size()); }

private:
    QHash<QString, QBrush> m_screen;
    QStringList m_names;
    std::vector<QBrush> m_slots;
    QStringList m_slotNames;
    mutable QSet<QString> m_reported;
};

}  // namespace plexa::touchview
