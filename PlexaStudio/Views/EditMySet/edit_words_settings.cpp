// edit_words_settings: the settings dialogs of a Set List and a slot.
#include "Views/EditMySet/edit_words.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

namespace plexa::views {

namespace {

using Json = EditWords::Json;

}  // namespace

// ---- settings dialogs -----------------------------------------------------------------------

QString EditWords::colorChoice(int index, const QString& name) {
    // Pads to two digits so that the names line up: 5 becomes "05" and 12 stays "12".
    return QString::number(index).rightJustified(2, QLatin1Char('0')) + QStringLiteral("  ") + name;
}

QString EditWords::holdTimeText(int stored) {
    // The stored number is a step, not seconds. Zero and below read "Global"; 1 to 11 read 0 to 10
    // seconds; 12 stands alone as 12 seconds. From 13 on each step adds five: 5 * 13 - 50 = 15,
    // and 22 gives 60. qint64 keeps the product from overflowing on a large stored value.
    if (stored <= 0) return QStringLiteral("Global");
    if (stored <= 11) return QString::number(stored - 1) + QStringLiteral(" sec.");
    if (stored == 12) return QStringLiteral("12 sec.");
    return QString::number(5 * qint64(stored) - 50) + QStringLiteral(" sec.");
}

int EditWords::whole(std::optional<double> value, double minimum) {
    const double chosen = value.value_or(minimum);
    // The default floating-point rounding mode rounds halves to the even neighbour.
    const double rounded = std::nearbyint(chosen);
    // Clamped while still a double, because converting a double outside the range of int is
    // undefined.
    return int(std::clamp(rounded, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

EditWords::ListSettings EditWords::shownListSettings(const ListSettings& settings) {
    ListSettings shown = settings;
    shown.eqTrim = std::clamp(settings.eqTrim, 0, 99);
    // Always nine bands: missing ones show 0 and extra ones are dropped. The later comparison
    // covers the whole vector, so the caller's eqBands must hold nine values too, or they count as
    // changed.
    shown.eqBands.assign(9, 0);
    for (std::size_t i = 0; i < 9 && i < settings.eqBands.size(); ++i) shown.eqBands[i] = std::clamp(settings.eqBands[i], -36, 36);
    shown.controlMode = std::clamp(settings.controlMode, 0, 8);
    shown.slotStyle = std::clamp(settings.slotStyle, 0, 2);
    return shown;
}

Json EditWords::changedListSettings(const ListSettings& settings, bool eqBypass, int eqTrim,
                                    const std::vector<int>& eqBands, int slotStyle, int controlMode,
                                    bool controlFromSlot, bool nautilus) {
    // Compared with what the dialog showed, so a control left untouched sends nothing.
    const ListSettings shown = shownListSettings(settings);
    Json out = Json::object();
    if (eqBypass != shown.eqBypass) out["eqBypass"] = eqBypass;
    if (eqTrim != shown.eqTrim) out["eqTrim"] = eqTrim;
    // The bands go out as a whole: changing one sends all nine.
    if (eqBands != shown.eqBands) out["eqBands"] = eqBands;
    if (slotStyle != shown.slotStyle) out["slotStyle"] = slotStyle;
    // The two control settings below are left out when nautilus is set, even if the values passed
    // in differ.
    if (nautilus) return out;
    if (controlMode != shown.controlMode) out["controlMode"] = controlMode;
    if (controlFromSlot != shown.controlFromSlot) out["controlFromSlot"] = controlFromSlot;
    return out;
}

int EditWords::fontIndexOf(int stored) {
    const auto& sizes = fontSizes();
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i].value == stored) return int(i);
    // An unknown size falls back to the first entry, so shownSlotValues can use the result as an
    // index. The lookup needs fontSizes() to hold at least one entry.
    return 0;
}

QString EditWords::lineFeedsOnly(const QString& text) {
    QString out = text;
    // Pairs must go first. Replacing single carriage returns first would turn "a\r\nb" into two
    // line breaks instead of one.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

EditWords::SlotValues EditWords::shownSlotValues(const SlotRow& row, bool nautilus) {
    const SlotSettings& s = row.settings;
    SlotValues shown;
    shown.name = row.nickname.left(24);
    shown.color = std::clamp(row.color, 0, 15);
    shown.font = fontSizes().at(fontIndexOf(s.font)).value;
    shown.transpose = std::clamp(s.transpose, -24, 24);
    shown.volume = std::clamp(s.volume, 0, 127);
    shown.holdTime = std::clamp(s.holdTime, 0, 22);
    // Cut to 512 before the line ends are changed, so a carriage return and line feed pair counts
    // as two, and the text shown may be shorter than 512.
    shown.comment = lineFeedsOnly(row.comment.left(512));
    // Clamped only for a Song, the one kind for which changedSlotSettings sends this value.
    shown.keyboardTrack = row.kind == QLatin1String("Song") ? std::clamp(s.keyboardTrack, 0, 15) : s.keyboardTrack;
    shown.dynamics = nautilus ? std::clamp(s.dynamics, 0, 127) : s.dynamics;
    // Without nautilus this is always false, whatever is stored, and changedSlotSettings then
    // leaves both dynamics values out.
    shown.dynamicsOn = nautilus && s.dynamicsOn;
    return shown;
}

Json EditWords::changedSlotSettings(const SlotRow& row, const SlotValues& values, bool nautilus) {
    // Compared with what the dialog showed, so a control left untouched sends nothing.
    const SlotValues shown = shownSlotValues(row, nautilus);
    Json out = Json::object();
    if (values.name != shown.name) out["name"] = values.name;
    if (values.color != shown.color) out["color"] = values.color;
    if (values.font != shown.font) out["font"] = values.font;
    if (values.transpose != shown.transpose) out["transpose"] = values.transpose;
    if (values.volume != shown.volume) out["volume"] = values.volume;
    if (values.holdTime != shown.holdTime) out["holdTime"] = values.holdTime;
    if (values.comment != shown.comment) out["comment"] = values.comment;
    if (row.kind == QLatin1String("Song") && values.keyboardTrack != shown.keyboardTrack)
        out["keyboardTrack"] = values.keyboardTrack;
    // The value and its switch travel together: a change to either sends both.
    if (nautilus && (values.dynamics != shown.dynamics || values.dynamicsOn != shown.dynamicsOn)) {
        out["dynamics"] = values.dynamics;
        out["dynamicsOn"] = values.dynamicsOn;
    }
    return out;
}

Json EditWords::setListSettings(int list, const Json& changes, bool includeFactoryBanks) {
    Json out = op("setListSettings", includeFactoryBanks, {{"list", list}});
    // The changes are laid flat beside "list", not nested. An empty object, or anything that is no
    // object, leaves an operation that names only the list.
    if (changes.is_object())
        for (const auto& [key, value] : changes.items()) out[key] = value;
    return out;
}

Json EditWords::setListSlotSettings(int list, int slot, const Json& changes, bool includeFactoryBanks) {
    Json out = op("setListSlotSettings", includeFactoryBanks, {{"list", list}, {"slot", slot}});
    // Merged in the same flat way, here beside "list" and "slot", so the output of
    // changedSlotSettings can be passed straight in.
    if (changes.is_object())
        for (const auto& [key, value] : changes.items()) out[key] = value;
    return out;
}

}  // namespace plexa::views
