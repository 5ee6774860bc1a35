#pragma once
// slot_tile: one Set List slot as the builder page shows it, and the slot colour palettes.
//
// A `SlotTile` is a plain value the page makes afresh for every slot it reads; its colours, texts
// and glyph are computed on each read from its fields, the theme flag `SlotTile::isLight()` and
// the current palettes. The palettes start as the keyboards' built-in slot colours and can be
// overridden per data folder by `slot-colors.json` (`SlotTile::loadPalette`). `SlotTileView`
// draws a tile.
#include <QBrush>
#include <QColor>
#include <QString>

#include <array>

namespace plexa::views {

// One slot colour of a keyboard screen palette.
struct SlotPaletteEntry {
    const char* name;
    QRgb colour;
};
using SlotScreenPalette = std::array<SlotPaletteEntry, 16>;
using SlotColours = std::array<QColor, 16>;

class SlotTile {
public:
    static constexpr int kWidth = 150;
    static constexpr int kHeight = 80;
    static constexpr const char* kOverrideFile = "slot-colors.json";
    // More than any palette override holds: a larger file is not read.
    static constexpr qint64 kOverrideMaxBytes = 256 * 1024;
    static constexpr const char* kOwnDetail = "Your own sound";
    static constexpr const char* kConvertDetail = "Needs NAUTILUS step";
    static constexpr const char* kRefusedDetail = "Refused: no slot";
    static constexpr const char* kRefusedNautilusDetail = "Refused: NAUTILUS sound";
    static constexpr const char* kOwnTip = "Your own sound - never replaced";
    static constexpr const char* kLockGlyph = "🔒";
    // The ring of the chosen slot: the accent of the Day and of the Night theme.
    static constexpr unsigned kChosenLight = 0xFF1363F4;
    static constexpr unsigned kChosenDark = 0xFF3B9EFF;

    int slot = 0;
    QString name;  // empty: an empty slot
    QString comment;
    int color = 0;     // palette index, clamped when looked up
    int refType = -1;  // 0 Combination, 1 Program, 2 Song, -1 none
    int refBank = -1;
    QString refBankName;  // as the keyboard the new set is built for names it
    QString ownBankName;  // as the sound's own set names it
    int refPatch = -1;
    QString donorName;
    QString sourceBank;
    QString sourceSlot;
    QString sourceSetListIndex;
    QString refName;
    QString sampleSize;
    int fileCount = 0;
    QString sampleTransfer;  // "ships", "builtin", "combi", "rom", "convert" or empty
    // Where the sound plays in the new set (its kind, bank and number there), once the export's
    // plan has placed it; the ref fields above say where it came from.
    int playsType = -1;
    QString playsBankName;
    int playsPatch = -1;
    bool refused = false;  // the export refuses the sound: it gets no slot of the set
    QString refusedWhy;    // the export's words for that refusal; empty when it gave none
    QString refusedKind;   // the export's kind of that refusal, as its plan gives it
    bool nautilus = false;
    bool isSelected = false;  // ticked (or the armed source)
    bool isChosen = false;    // the chosen target slot, the one the slot editor shows
    bool selectMode = false;
    bool isOwn = false;

    bool operator==(const SlotTile&) const = default;

    // "000" to "127".
    QString slotNumber() const;
    QColor base() const;
    QString detail() const;
    // The tile's tip: why the export refuses it, in the export's words where it gave them; empty
    // for a sound the export keeps.
    QString refusalTip() const;
    QString transferGlyph() const;
    QColor transferColor() const;

    QBrush tileBackground() const;
    QBrush stripBrush() const;
    QBrush stripText() const;
    QBrush nameBrush() const;
    QBrush detailBrush() const;
    QBrush tileBorder() const;
    double tileBorderThickness() const;

    // The app's theme as the tiles see it; set by the main window whenever it applies a theme.
    static bool isLight();
    static void setLight(bool light);

    static QColor paletteColor(int index, bool nautilus);
    static QString paletteName(int index, bool nautilus);
    // Restarts from the built-in palettes and applies the override file of `folder`; a missing
    // file changes nothing, a faulty one leaves the palettes as they were.
    static void loadPalette(const QString& folder);
    static SlotColours colorsOf(const SlotScreenPalette& palette);
    static const SlotScreenPalette& duderuScreenPalette();
    static const SlotScreenPalette& nautilusScreenPalette();
    static QColor mix(const QColor& a, const QColor& b, double t);
    static QString korgRef(int type, const QString& bankName, int patch);
    // Without the keyboard's name of the bank (a Song, or a bank neither keyboard names): the kind
    // and number alone, so that no bank name is made up beside the engine's.
    static QString numberRef(int type, int patch);

    static constexpr QRgb kTickColour = 0xFF37B6E0;
    static constexpr QRgb kOwnFillLight = 0xFFC8CCD2;
    static constexpr QRgb kOwnFillDark = 0xFF3E434C;

private:
    enum class State { Own, Occupied, Empty };
    State state() const;
};

}  // namespace plexa::views
