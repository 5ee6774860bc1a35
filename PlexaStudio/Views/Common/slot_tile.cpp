#include "Views/Common/slot_tile.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Engine/engine_locator.hpp"
#include "utils/json_text.hpp"
#include "utils/json_value.hpp"

#include <QDir>
#include <QFile>
#include <QLinearGradient>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

namespace plexa::views {

namespace {

// clang-format off
constexpr SlotScreenPalette kSlotTileDuderu = {{
    {"<Default>", 0xFF4D4D4D}, {"Charcoal", 0xFF2E2E2E}, {"Brick", 0xFFB23F3F},  {"Burgundy", 0xFF691B1B},
    {"Ivy", 0xFF91A72F},       {"Olive", 0xFF374520},    {"Gold", 0xFFAA842A},   {"Cacao", 0xFF7F4236},
    {"Indigo", 0xFF5360A5},    {"Navy", 0xFF192B88},     {"Rose", 0xFFAB81A2},   {"Lavender", 0xFF9267BA},
    {"Azure", 0xFF88A4C5},     {"Denim", 0xFF6A7F96},    {"Silver", 0xFF808080}, {"Slate", 0xFF626262},
}};
constexpr SlotScreenPalette kSlotTileNautilus = {{
    {"<Default>", 0xFF202C45}, {"Brick", 0xFF9B1A2D},    {"Burgundy", 0xFF480403}, {"Vineyard", 0xFF411A27},
    {"Gold", 0xFF917E0A},      {"Orange", 0xFFCF3400},   {"Henna", 0xFF7A2800},    {"Cacao", 0xFF58281F},
    {"Rose", 0xFF9471C7},      {"Lavender", 0xFF7354FF}, {"Indigo", 0xFF3A58D8},   {"Navy", 0xFF000AC5},
    {"Gray1", 0xFF637A81},     {"Gray2", 0xFF3F5057},    {"Gray3", 0xFF212F2B},    {"Gray4", 0xFF0D130F},
}};
// clang-format on

const char* const kSlotTileKorgKinds[] = {"Combi", "Prog", "Song"};

struct SlotTilePalettes {
    SlotColours duderu = SlotTile::colorsOf(kSlotTileDuderu);
    SlotColours nautilus = SlotTile::colorsOf(kSlotTileNautilus);
};

SlotTilePalettes& slotTileCurrentPalettes() {
    static SlotTilePalettes current;
    return current;
}

bool slotTileLight = true;

int slotTileClamp(int index) { return std::clamp(index, 0, 15); }

QBrush slotTileSolid(QRgb argb) { return QBrush(QColor::fromRgba(argb)); }

// Two hex digits; none when either is not one.
std::optional<int> slotTileHexByte(const QString& text, qsizetype at) {
    bool ok = false;
    const QStringView pair = QStringView(text).mid(at, 2);
    const bool digits = std::all_of(pair.begin(), pair.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    });
    const int value = pair.toInt(&ok, 16);
    if (!digits || !ok) return std::nullopt;
    return value;
}

// "#RRGGBB", "##RRGGBB" and "RRGGBB" alike.
QString slotTileWithoutHashes(const std::string& text) {
    QString hex = QString::fromStdString(text);
    qsizetype hashes = 0;
    while (hashes < hex.size() && hex[hashes] == QLatin1Char('#')) ++hashes;
    return hex.mid(hashes);
}

// Three digits ("007"), a minus before them when negative.
QString slotTileThreeDigits(int number) {
    const QString digits = QStringLiteral("%1").arg(std::abs(qint64(number)), 3, 10, QLatin1Char('0'));
    return number < 0 ? QLatin1Char('-') + digits : digits;
}

struct SlotTileFileFault : std::exception {
    const char* what() const noexcept override { return "slot colour file fault"; }
};

// A string member, empty when absent or null; any other type is a fault of the file.
std::string slotTileText(const quorvex::Json& element, const char* key) {
    const auto found = element.find(key);
    if (found == element.end() || found->is_null()) return {};
    if (!found->is_string()) throw SlotTileFileFault();
    return found->get<std::string>();
}

// Applies every entry of the file to `palettes`; throws on the first fault.
void slotTileApplyOverrides(const quorvex::Json& root, SlotTilePalettes& palettes) {
    if (root.is_null()) return;
    if (!root.is_array()) throw SlotTileFileFault();
    for (const quorvex::Json& element : root) {
        if (!element.is_object()) throw SlotTileFileFault();
        int index = -1;
        if (const auto found = element.find("index"); found != element.end()) {
            if (!found->is_number_integer()) throw SlotTileFileFault();
            // Huge numbers are skipped like any other index outside the palette.
            if (found->is_number_unsigned()) index = found->get<std::uint64_t>() <= 15 ? found->get<int>() : -1;
            else index = int(std::clamp<std::int64_t>(found->get<std::int64_t>(), -1, 16));
        }
        const QString hex = slotTileWithoutHashes(slotTileText(element, "hex"));
        const std::string keyboard = slotTileText(element, "keyboard");
        if (index < 0 || index > 15 || hex.size() != 6) continue;
        const auto red = slotTileHexByte(hex, 0);
        const auto green = slotTileHexByte(hex, 2);
        const auto blue = slotTileHexByte(hex, 4);
        if (!red || !green || !blue) throw SlotTileFileFault();
        const QColor colour(*red, *green, *blue);
        if (keyboard != "nautilus") palettes.duderu[std::size_t(index)] = colour;
        if (keyboard != "duderu") palettes.nautilus[std::size_t(index)] = colour;
    }
}

}  // namespace

QString SlotTile::slotNumber() const { return slotTileThreeDigits(slot); }

QColor SlotTile::base() const { return paletteColor(color, nautilus); }

QString SlotTile::detail() const {
    if (name.isEmpty()) return {};
    if (isOwn) return QString::fromLatin1(kOwnDetail);
    // The export refuses it, so it names no slot of the set; a sound of the other keyboard says
    // that is why, not a lack of room.
    if (refused)
        return QString::fromLatin1(refusedKind == QLatin1String("blocked_nautilus_for_duderu") ? kRefusedNautilusDetail
                                                                                               : kRefusedDetail);
    // The export gives it no place until the NAUTILUS has converted its set.
    if (sampleTransfer == QLatin1String("convert")) return QString::fromLatin1(kConvertDetail);
    if (const QString plays = korgRef(playsType, playsBankName, playsPatch); !plays.isEmpty()) return plays;
    const QString korg = korgRef(refType, refBankName, refPatch);
    return korg.isEmpty() ? numberRef(refType, refPatch) : korg;
}

QString SlotTile::refusalTip() const {
    if (name.isEmpty() || isOwn || !refused) return {};
    if (!refusedWhy.isEmpty()) return refusedWhy;
    if (refusedKind == QLatin1String("blocked_nautilus_for_duderu"))
        return QStringLiteral("The export refuses this sound: it comes from a Nautilus set, and a Duderu cannot load "
                              "sounds made for the Nautilus, as the Checks page says.");
    return QStringLiteral("The export refuses this sound: it gets no slot of the set, as the Checks page says.");
}

// A sound that needs the NAUTILUS's step says so in its detail: the legend's ⚠ is an EXs or a
// User Sample Bank its set does not hold, and nothing else.
QString SlotTile::transferGlyph() const {
    if (sampleTransfer == QLatin1String("ships")) return QStringLiteral("✓");
    if (sampleTransfer == QLatin1String("builtin")) return QStringLiteral("⚠");
    if (sampleTransfer == QLatin1String("combi")) return QStringLiteral("≡");
    return {};
}

QColor SlotTile::transferColor() const {
    if (sampleTransfer == QLatin1String("ships")) return QColor(0x2E, 0x8F, 0x5B);
    if (sampleTransfer == QLatin1String("builtin")) return QColor(0xC8, 0x8A, 0x14);
    if (sampleTransfer == QLatin1String("combi")) return QColor(0x78, 0x82, 0x96);
    return QColor::fromRgba(0);
}

SlotTile::State SlotTile::state() const {
    if (isOwn) return State::Own;
    return name.isEmpty() ? State::Empty : State::Occupied;
}

QBrush SlotTile::tileBackground() const {
    switch (state()) {
    case State::Own:
        return slotTileSolid(slotTileLight ? kOwnFillLight : kOwnFillDark);
    case State::Occupied: {
        // Relative to the box it fills, top edge to bottom edge.
        QLinearGradient gradient(0, 0, 0, 1);
        gradient.setCoordinateMode(QGradient::ObjectMode);
        gradient.setColorAt(0, mix(base(), Qt::white, 0.14));
        gradient.setColorAt(1, mix(base(), Qt::black, 0.32));
        return QBrush(gradient);
    }
    case State::Empty:
        break;
    }
    return slotTileSolid(slotTileLight ? 0x1628374B : 0x1C808CA0);
}

QBrush SlotTile::stripBrush() const {
    switch (state()) {
    case State::Own:
        return QBrush(mix(QColor::fromRgba(slotTileLight ? kOwnFillLight : kOwnFillDark), Qt::black, 0.18));
    case State::Occupied:
        return QBrush(mix(base(), Qt::black, 0.38));
    case State::Empty:
        break;
    }
    return slotTileSolid(slotTileLight ? 0x1A28374B : 0x28808CA0);
}

QBrush SlotTile::stripText() const {
    switch (state()) {
    case State::Own:
        return slotTileSolid(slotTileLight ? 0xDC1E232A : 0xC8E1E4EA);
    case State::Occupied:
        return slotTileSolid(0xEBFFFFFF);
    case State::Empty:
        break;
    }
    return slotTileSolid(slotTileLight ? 0x7828374B : 0x6EC8D0DC);
}

QBrush SlotTile::nameBrush() const {
    switch (state()) {
    case State::Own:
        return slotTileSolid(slotTileLight ? 0xD21E232A : 0xBEE1E4EA);
    case State::Occupied:
        return slotTileSolid(0xFFFFFFFF);
    case State::Empty:
        break;
    }
    return slotTileSolid(slotTileLight ? 0x5028374B : 0x46A0AAB9);
}

QBrush SlotTile::detailBrush() const {
    switch (state()) {
    case State::Own:
        return slotTileSolid(slotTileLight ? 0x961E232A : 0x8CE1E4EA);
    case State::Occupied:
        // A refusal, or the step the export waits for, in the theme's warning colour, so that it
        // stands apart from a place.
        if (refused || sampleTransfer == QLatin1String("convert"))
            return QBrush(ui::Theme::instance().color("BrushWarning",
                                                      slotTileLight ? ui::ThemeVariant::Light : ui::ThemeVariant::Dark));
        return slotTileSolid(0xD7FFFFFF);
    case State::Empty:
        break;
    }
    return slotTileSolid(slotTileLight ? 0x5A28374B : 0x96C8D0DC);
}

QBrush SlotTile::tileBorder() const {
    // The chosen slot in the accent, so that it stands apart from ticked ones and from dark tiles.
    if (isChosen) return slotTileSolid(slotTileLight ? kChosenLight : kChosenDark);
    if (isSelected) return slotTileSolid(slotTileLight ? 0xFF1A1D21 : 0xFFFFFFFF);
    return slotTileSolid(slotTileLight ? 0x3C28374B : 0x2D808CA0);
}

double SlotTile::tileBorderThickness() const { return isSelected || isChosen ? 2.5 : 1.0; }

bool SlotTile::isLight() { return slotTileLight; }

void SlotTile::setLight(bool light) { slotTileLight = light; }

QColor SlotTile::paletteColor(int index, bool nautilus) {
    const SlotTilePalettes& current = slotTileCurrentPalettes();
    return (nautilus ? current.nautilus : current.duderu)[std::size_t(slotTileClamp(index))];
}

QString SlotTile::paletteName(int index, bool nautilus) {
    const SlotScreenPalette& palette = nautilus ? kSlotTileNautilus : kSlotTileDuderu;
    return QString::fromLatin1(palette[std::size_t(slotTileClamp(index))].name);
}

void SlotTile::loadPalette(const QString& folder) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(kOverrideFile));
    if (!QFile::exists(path)) return;
    SlotTilePalettes fresh;
    try {
        // Through no link, without blocking on a pipe, and never more than a palette holds.
        const std::optional<QByteArray> read = engine::EngineLocator::readDataFile(path, kOverrideMaxBytes);
        if (!read) return;
        const QByteArray& text = *read;
        slotTileApplyOverrides(quorvex::Json::parse(text.constData(), text.constData() + text.size()), fresh);
    } catch (const std::exception&) {
        // A faulty file is ignored as a whole: the palettes stay as they were.
        return;
    }
    slotTileCurrentPalettes() = fresh;
}

SlotColours SlotTile::colorsOf(const SlotScreenPalette& palette) {
    SlotColours colours;
    std::transform(palette.begin(), palette.end(), colours.begin(),
                   [](const SlotPaletteEntry& entry) { return QColor::fromRgba(entry.colour); });
    return colours;
}

const SlotScreenPalette& SlotTile::duderuScreenPalette() { return kSlotTileDuderu; }

const SlotScreenPalette& SlotTile::nautilusScreenPalette() { return kSlotTileNautilus; }

QColor SlotTile::mix(const QColor& a, const QColor& b, double t) {
    // Clamped so that a fraction outside 0-1 still gives a valid colour.
    const auto channel = [t](int from, int to) { return int(std::clamp(from + (to - from) * t, 0.0, 255.0)); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

QString SlotTile::korgRef(int type, const QString& bankName, int patch) {
    if (type < 0 || type > 2 || bankName.isEmpty() || patch < 0) return {};
    return QLatin1String(kSlotTileKorgKinds[type]) + QLatin1Char(' ') + bankName + QLatin1Char(' ') +
           slotTileThreeDigits(patch);
}

QString SlotTile::numberRef(int type, int patch) {
    if (type < 0 || type > 2 || patch < 0) return {};
    return QLatin1String(kSlotTileKorgKinds[type]) + QLatin1Char(' ') + slotTileThreeDigits(patch);
}

}  // namespace plexa::views
