// edit_words_tables: the kinds of objects, the EQ frequencies, the slots per page and the font sizes.
#include "Views/EditMySet/edit_words.hpp"

#include <vector>

namespace plexa::views {

namespace {

using Json = EditWords::Json;

}  // namespace

// ---- tables ---------------------------------------------------------------------------------

const std::vector<EditWords::Kind>& EditWords::kinds() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the other tables here work alike.
    static const std::vector<Kind> table{{"Program", "Programs", "Program"},
                                         {"Combination", "Combinations", "Combination"},
                                         {"DrumKit", "Drum Kits", "Drum Kit"},
                                         {"WaveSequence", "Wave Sequences", "Wave Sequence"}};
    return table;
}

const QStringList& EditWords::eqFrequencies() {
    static const QStringList table{"Low", "100", "200", "400", "800", "1.6k", "3.2k", "6.4k", "High"};
    return table;
}

const QStringList& EditWords::slotsPerPage() {
    static const QStringList table{"16 Slots", "8 Slots", "4 Slots"};
    return table;
}

const std::vector<EditWords::FontSize>& EditWords::fontSizes() {
    // The number is not the row's position: XS stands first but carries 1, while S carries 0. Rows
    // can be reordered only if each size keeps its number.
    static const std::vector<FontSize> table{{"XS", 1}, {"S", 0}, {"M", 2}, {"L", 3}, {"XL", 4}};
    return table;
}

// Matches the id exactly, case included. An unknown kind comes back unchanged, so "drumkit" stays
// "drumkit" rather than turning into an empty word.
QString EditWords::kindWord(const QString& kind) {
    for (const Kind& row : kinds())
        if (row.id == kind) return row.word;
    return kind;
}

}  // namespace plexa::views
