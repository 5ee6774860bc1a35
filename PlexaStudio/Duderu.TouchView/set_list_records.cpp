/*
 * Turns the Set List records into readable text and reads the sound catalogue with a fallback. The
 * toString methods build on a few local helpers that give them one common layout, with enum values
 * written by name. The catalogue functions return an empty list both when there is no catalogue
 * and when it has no answer, so callers such as the dialogs need no null checks but cannot tell
 * the two cases apart.
 */
#include "Duderu.TouchView/set_list_records.hpp"

namespace plexa::touchview {
namespace {

// Spelled with a capital letter, unlike the "true" and "false" that C++ streams write.
QString recordsBool(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// {1, -2} gives "[1, -2]", and an empty vector gives "[]".
QString recordsInts(const std::vector<int>& values) {
    QStringList parts;
    for (int value : values) parts << QString::number(value);
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}

// The strings are neither quoted nor escaped, so an entry that contains ", " reads like two. The
// result is for reading, not for parsing back.
QString recordsStrings(const QStringList& values) {
    return QStringLiteral("[") + values.join(QStringLiteral(", ")) + QStringLiteral("]");
}

// "Type { A = 1, B = 2 }".
QString recordsText(const char* type, const QList<std::pair<const char*, QString>>& members) {
    // Members appear in the order given. Type and member names are plain Latin-1 literals, while
    // the values are already QStrings and can hold any character.
    QStringList parts;
    for (const auto& member : members) parts << QString::fromLatin1(member.first) + QStringLiteral(" = ") + member.second;
    return QString::fromLatin1(type) + QStringLiteral(" { ") + parts.join(QStringLiteral(", ")) + QStringLiteral(" }");
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later without a name.
QString slotKindName(SlotKind kind) {
    switch (kind) {
    case SlotKind::Combination: return QStringLiteral("Combination");
    case SlotKind::Program: return QStringLiteral("Program");
    case SlotKind::Song: return QStringLiteral("Song");
    }
    // Reached only by a value outside the enum, such as a number cast from stored data; it is
    // shown as that number instead of failing.
    return QString::number(static_cast<int>(kind));
}

QString slotStyleName(SlotStyle style) {
    switch (style) {
    case SlotStyle::Slots16: return QStringLiteral("Slots16");
    case SlotStyle::Slots8: return QStringLiteral("Slots8");
    case SlotStyle::Slots4: return QStringLiteral("Slots4");
    }
    // Same fallback as for the kinds: a style of 7 reads "7".
    return QString::number(static_cast<int>(style));
}

// The cases follow the enum by name, so the text does not depend on the numbers behind the sizes.
QString commentFontName(CommentFont font) {
    switch (font) {
    case CommentFont::S: return QStringLiteral("S");
    case CommentFont::XS: return QStringLiteral("XS");
    case CommentFont::M: return QStringLiteral("M");
    case CommentFont::L: return QStringLiteral("L");
    case CommentFont::XL: return QStringLiteral("XL");
    }
    return QString::number(static_cast<int>(font));
}

QString TouchViewSlot::toString() const {
    // Kind and font go through slotKind() and commentFont(), which give the enum types the name
    // functions need. The last entry, ShownName, is computed by shownName() rather than read from
    // a field.
    return recordsText("TouchViewSlot", {{"Index", QString::number(index)},
                                         {"Name", name},
                                         {"Kind", slotKindName(slotKind())},
                                         {"Reference", reference},
                                         {"SoundName", soundName},
                                         {"Color", QString::number(color)},
                                         {"Font", commentFontName(commentFont())},
                                         {"Comment", comment},
                                         {"Transpose", QString::number(transpose)},
                                         {"Volume", QString::number(volume)},
                                         {"HoldTime", QString::number(holdTime)},
                                         {"KeyboardTrack", QString::number(keyboardTrack)},
                                         {"Bank", QString::number(bank)},
                                         {"Number", QString::number(number)},
                                         {"BankLabel", bankLabel},
                                         {"Category", category},
                                         {"Dynamics", QString::number(dynamics)},
                                         {"DynamicsOn", recordsBool(dynamicsOn)},
                                         {"ShownName", shownName()}});
}

QString TouchViewBank::toString() const {
    // Writes out every name in the bank, so the text grows with the bank's size.
    return recordsText("TouchViewBank", {{"Kind", slotKindName(kind)},
                                         {"DeviceId", QString::number(deviceId)},
                                         {"Label", label},
                                         {"Names", recordsStrings(names)}});
}

QString TouchViewSound::toString() const {
    return recordsText("TouchViewSound", {{"Kind", slotKindName(kind)},
                                          {"Bank", QString::number(bank)},
                                          {"Number", QString::number(number)},
                                          {"BankLabel", bankLabel},
                                          {"Name", name}});
}

QString TouchViewSetList::title() const {
    // The number is padded with zeros to three digits: 7 named "Live" gives "007: Live". A longer
    // number is not cut, because the width is only a minimum.
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')) + QStringLiteral(": ") + name;
}

QString TouchViewSetList::toString() const {
    // Slots are given only as a count, such as "[3 slots]", because their full texts would drown
    // the rest. The EQ bands are written out one by one, and Title repeats the number and name as
    // title() joins them.
    return recordsText("TouchViewSetList", {{"Number", QString::number(number)},
                                            {"Name", name},
                                            {"Style", slotStyleName(slotStyle())},
                                            {"EqBypassed", recordsBool(eqBypassed)},
                                            {"EqBands", recordsInts(eqBands)},
                                            {"Slots", QStringLiteral("[%1 slots]").arg(slotList.size())},
                                            {"EqTrim", QString::number(eqTrim)},
                                            {"ControlFromSlot", recordsBool(controlFromSlot)},
                                            {"Title", title()}});
}

QStringList catalogueSetListNames(const ITouchViewCatalogue* catalogue) {
    if (!catalogue) return {};
    // The catalogue answers with an optional; value_or turns a missing answer into an empty list.
    return catalogue->setListNames().value_or(QStringList());
}

// openSoundSelect and confirmSound both index into this result, so the two calls need the same
// banks in the same order for a chosen index to keep its meaning. An empty result makes
// confirmSound fall back to the slot's own bank.
std::vector<TouchViewBank> catalogueBanks(const ITouchViewCatalogue* catalogue, SlotKind kind) {
    if (!catalogue) return {};
    return catalogue->banks(kind).value_or(std::vector<TouchViewBank>());
}

// An empty result can mean no catalogue, no answer or a kind that has no categories.
QStringList catalogueCategories(const ITouchViewCatalogue* catalogue, SlotKind kind) {
    if (!catalogue) return {};
    return catalogue->categories(kind).value_or(QStringList());
}

// confirmSound looks up the chosen row by its position in this list, so the order must match the
// one the rows were shown in. With an empty result no position is valid, and the confirmation ends
// as a cancel.
std::vector<TouchViewSound> catalogueSounds(const ITouchViewCatalogue* catalogue, SlotKind kind, const QString& category) {
    if (!catalogue) return {};
    return catalogue->sounds(kind, category).value_or(std::vector<TouchViewSound>());
}

}  // namespace plexa::touchview
