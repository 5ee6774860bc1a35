// Slot tiles: reference and detail texts, colours by state and theme, the slot palettes and their
// override file, and what a tile view shows and paints.
#include "Engine/row_models.hpp"
#include "Views/Common/slot_tile.hpp"
#include "Views/SetLists/slot_tile_view.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace plexa::views {
namespace slot_tile_test {

// Checks a slot tile first as plain data, then through the view that draws it. The data tests fill
// in a SlotTile and compare its texts and colours with literals, while the palette tests write an
// override file to a temporary folder, load it and read the colours back. The view tests hand a
// shared tile to a SlotTileView with apply, then inspect the look it computed, the tooltips it
// answers with or the pixels it renders. The palettes and the light or dark theme are static state
// of SlotTile, shared by the whole process, so a test that depends on them starts with a
// SlotTileReset.
QString hexOf(const QColor& colour) { return colour.name(QColor::HexArgb).toUpper(); }
// Reads only the brush's single colour. A gradient keeps its colours in its stops, so the
// background of an occupied tile has to be compared stop by stop instead.
QString hexOf(const QBrush& brush) { return hexOf(brush.color()); }

// Both palettes, DUDERU then NAUTILUS, as text for whole comparisons.
std::vector<QString> allColours() {
    // Holds 32 entries: positions 0 to 15 are DUDERU and 16 to 31 NAUTILUS, so NAUTILUS index 4
    // sits at position 20. Comparing the whole vector catches a change to an index that a test did
    // not think of.
    std::vector<QString> colours;
    for (bool nautilus : {false, true}) {
        for (int index = 0; index < 16; ++index) colours.push_back(hexOf(SlotTile::paletteColor(index, nautilus)));
    }
    return colours;
}

// Writes `text` as the override file of a fresh folder and loads it.
class PaletteFolder {
public:
    // May be called repeatedly on one folder, each call replacing the file's text. A failed ASSERT
    // returns from this function only: the palette is then not loaded, and the calling test
    // carries on with the failure recorded.
    void load(const QByteArray& text) {
        QFile file(QDir(m_folder.path()).filePath(QStringLiteral("slot-colors.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing flushes the buffered text to disk. Without it loadPalette could read an empty or
        // partial file.
        file.close();
        SlotTile::loadPalette(m_folder.path());
    }
    QString path() const { return m_folder.path(); }

private:
    // Deletes the folder and its contents on destruction. The loaded colours outlive it, because
    // they live in SlotTile and not in the folder.
    QTemporaryDir m_folder;
};

// Puts the built-in palettes and the light theme back, when made and when gone, so that no test
// sees what another one loaded.
class SlotTileReset {
public:
    SlotTileReset() { reset(); }
    ~SlotTileReset() { reset(); }
    // A copy would run the destructor a second time and could put the built-in palettes back in
    // the middle of a test.
    SlotTileReset(const SlotTileReset&) = delete;
    SlotTileReset& operator=(const SlotTileReset&) = delete;

private:
    static void reset() {
        PaletteFolder folder;
        folder.load("null");  // restarts from the built-in palettes and overrides nothing
        SlotTile::setLight(true);
    }
};

// An ordinary sound in slot 21 that is neither the user's own nor selected. Its reference reads
// "Prog INT-A 012", and the default colour index 2 is Brick in the DUDERU palette. It is returned
// by value, so a test can alter its tile without affecting another.
SlotTile occupied(int colour = 2) {
    SlotTile tile;
    tile.slot = 21;
    tile.name = QStringLiteral("Grand Piano");
    tile.color = colour;
    tile.refType = 1;
    tile.refBank = 0;
    tile.refBankName = QStringLiteral("INT-A");
    tile.refPatch = 12;
    return tile;
}

// Types 0, 1 and 2 give Combi, Prog and Song, and another type gives an empty text. The patch is
// padded to three digits; 0 is a valid patch and -1 is not. korgRef also needs a bank name and
// returns nothing without one, while numberRef leaves the bank out altogether.
TEST(SlotTile, ReferenceTexts) {
    struct Case {
        bool korg;
        int type;
        int bank;
        const char* bankName;
        int patch;
        const char* text;
    };
    const Case cases[] = {
        {true, 1, 0, "INT-A", 12, "Prog INT-A 012"},
        {true, 0, 0, "USER-B", 0, "Combi USER-B 000"},
        {true, 2, 0, "S", 127, "Song S 127"},
        {true, 3, 0, "INT-A", 1, ""},
        {true, -1, 0, "INT-A", 1, ""},
        {true, 1, 0, "", 1, ""},
        {true, 1, 0, "INT-A", -1, ""},
        // No name from the engine: no bank is made up, whatever its number.
        {false, 1, 1, "", 5, "Prog 005"},
        {false, 1, 30, "", 5, "Prog 005"},
        {false, 0, 0, "", 0, "Combi 000"},
        {false, 2, 2, "", 99, "Song 099"},
        {false, -1, 0, "", 1, ""},
        {false, 3, 0, "", 1, ""},
        {false, 1, 0, "", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = c.korg ? SlotTile::korgRef(c.type, QString::fromLatin1(c.bankName), c.patch)
                                    : SlotTile::numberRef(c.type, c.patch);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
}

TEST(SlotTile, SlotNumberDetailAndGlyph) {
    for (const auto& [slot, number] : std::vector<std::pair<int, const char*>>{{0, "000"}, {7, "007"}, {127, "127"}}) {
        SlotTile tile;
        tile.slot = slot;
        EXPECT_EQ(tile.slotNumber(), QString::fromLatin1(number));
    }

    // The order of precedence is: no name gives no detail, even for an own sound; then an own
    // sound gives its fixed text; then the reference with the bank name; then the number alone if
    // the bank name is empty. Type 3 matches none of these and leaves the detail empty.
    struct DetailCase {
        const char* name;
        bool own;
        int type;
        const char* bankName;
        int bank;
        const char* detail;
    };
    const DetailCase details[] = {
        {"", false, 1, "INT-A", 0, ""},                 // an empty slot has no detail
        {"", true, 1, "INT-A", 0, ""},
        {"Mine", true, 1, "INT-A", 0, "Your own sound"},
        {"Piano", false, 1, "INT-A", 0, "Prog INT-A 012"},  // the keyboard's label comes first
        {"Piano", false, 1, "", 3, "Prog 012"},
        {"Odd", false, 3, "INT-A", 3, ""},
    };
    for (const DetailCase& c : details) {
        SCOPED_TRACE(c.detail);
        SlotTile tile;
        tile.name = QString::fromLatin1(c.name);
        tile.isOwn = c.own;
        tile.refType = c.type;
        tile.refBankName = QString::fromLatin1(c.bankName);
        tile.refBank = c.bank;
        tile.refPatch = 12;
        EXPECT_EQ(tile.detail(), QString::fromUtf8(c.detail));
    }

    struct GlyphCase {
        const char* transfer;
        const char* glyph;
        QRgb colour;
    };
    // Transfer names match exactly, so "Ships" gets no glyph although "ships" does. Without a
    // glyph the colour is 0, which is fully transparent rather than opaque black.
    const GlyphCase glyphs[] = {{"ships", "✓", 0xFF2E8F5B}, {"builtin", "⚠", 0xFFC88A14}, {"combi", "≡", 0xFF788296},
                                {"rom", "", 0}, {"", "", 0}, {"Ships", "", 0}, {"convert", "", 0}};
    for (const GlyphCase& c : glyphs) {
        SCOPED_TRACE(c.transfer);
        SlotTile tile;
        tile.sampleTransfer = QString::fromLatin1(c.transfer);
        EXPECT_EQ(tile.transferGlyph(), QString::fromUtf8(c.glyph));
        EXPECT_EQ(tile.transferColor().rgba(), c.colour);
    }
}

// Each channel moves towards the target by the given share and the fraction is dropped. With 0x80
// mixed half way to white, 128 + 127 * 0.5 = 191.5 becomes 191, or BF; rounding would give C0. The
// alpha of the input is ignored: 0x10203040 mixed by 0 comes out as #FF203040.
TEST(SlotTile, MixTruncatesEachChannelAndIsOpaque) {
    EXPECT_EQ(hexOf(SlotTile::mix(QColor(0xFF, 0x80, 0x40), Qt::white, 0.5)), "#FFFFBF9F");
    EXPECT_EQ(hexOf(SlotTile::mix(QColor::fromRgba(0x10203040), Qt::black, 0)), "#FF203040");
    EXPECT_EQ(hexOf(SlotTile::mix(QColor(0x20, 0x30, 0x40), Qt::black, 1)), "#FF000000");
    EXPECT_EQ(hexOf(SlotTile::mix(QColor(0xB2, 0x3F, 0x3F), Qt::black, 0.38)), "#FF6E2727");
}

// The colours are written with alpha first, so "#1628374B" is a faint tint with alpha 0x16. The
// strip is a darkened base: Brick's red 0xB2 is 178, and 178 * 0.62 = 110.36 gives 6E. An occupied
// tile expects the same strip and text colours in both themes, while own and empty tiles change
// with the theme.
TEST(SlotTile, ColoursByStateAndTheme) {
    const SlotTileReset reset;
    struct Case {
        const char* state;
        bool light;
        const char* background;  // empty: the gradient of an occupied tile
        const char* strip;
        const char* stripText;
        const char* name;
        const char* detail;
    };
    const Case cases[] = {
        {"own", true, "#FFC8CCD2", "#FFA4A7AC", "#DC1E232A", "#D21E232A", "#961E232A"},
        {"own", false, "#FF3E434C", "#FF32363E", "#C8E1E4EA", "#BEE1E4EA", "#8CE1E4EA"},
        {"occupied", true, "", "#FF6E2727", "#EBFFFFFF", "#FFFFFFFF", "#D7FFFFFF"},
        {"occupied", false, "", "#FF6E2727", "#EBFFFFFF", "#FFFFFFFF", "#D7FFFFFF"},
        {"empty", true, "#1628374B", "#1A28374B", "#7828374B", "#5028374B", "#5A28374B"},
        {"empty", false, "#1C808CA0", "#28808CA0", "#6EC8D0DC", "#46A0AAB9", "#96C8D0DC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + (c.light ? " light" : " dark"));
        // The theme belongs to SlotTile and not to one tile, so it must be set before any colour
        // is read. The reset object puts the light theme back at the end, even if the test stops
        // early.
        SlotTile::setLight(c.light);
        SlotTile tile = occupied(2);
        if (std::string(c.state) == "own") tile.isOwn = true;
        // Clearing the name is enough to make the tile empty. Its colour index and reference are
        // still filled in, which shows that neither makes a tile count as occupied.
        if (std::string(c.state) == "empty") tile.name.clear();
        if (*c.background) {
            EXPECT_EQ(hexOf(tile.tileBackground()), c.background);
        }
        EXPECT_EQ(hexOf(tile.stripBrush()), c.strip);
        EXPECT_EQ(hexOf(tile.stripText()), c.stripText);
        EXPECT_EQ(hexOf(tile.nameBrush()), c.name);
        EXPECT_EQ(hexOf(tile.detailBrush()), c.detail);
    }
}

TEST(SlotTile, OccupiedBackgroundRunsFromLighterTopToDarkerBottom) {
    const SlotTileReset reset;
    // The brush stays in a named variable because the gradient pointer below points into it and
    // would dangle if the brush were a temporary.
    const QBrush brush = occupied(2).tileBackground();  // Brick #B23F3F
    // This must stay a fatal check. The cast below is valid only for a linear gradient, and
    // another kind of brush would have no such gradient to read.
    ASSERT_EQ(brush.style(), Qt::LinearGradientPattern);
    const auto* gradient = static_cast<const QLinearGradient*>(brush.gradient());
    // In object mode the coordinates run from 0 to 1 across the painted shape, so the same
    // gradient spans the tile's full height at whatever size it is drawn.
    EXPECT_EQ(gradient->coordinateMode(), QGradient::ObjectMode);
    EXPECT_EQ(gradient->start(), QPointF(0, 0));
    EXPECT_EQ(gradient->finalStop(), QPointF(0, 1));
    const QGradientStops stops = gradient->stops();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops[0].first, 0);
    // The top is Brick mixed 0.14 towards white: red 178 + 77 * 0.14 = 188.78, cut to 188, or BC.
    // The bottom is Brick mixed 0.32 towards black: 178 * 0.68 = 121.04, cut to 121, or 79.
    EXPECT_EQ(hexOf(stops[0].second), "#FFBC5959");
    EXPECT_EQ(stops[1].first, 1);
    EXPECT_EQ(hexOf(stops[1].second), "#FF792A2A");
}

TEST(SlotTile, BorderFollowsSelectionOnly) {
    const SlotTileReset reset;
    struct Case {
        bool selected;
        bool light;
        const char* border;
        double thickness;
    };
    const Case cases[] = {{true, true, "#FF1A1D21", 2.5},
                          {true, false, "#FFFFFFFF", 2.5},
                          {false, true, "#3C28374B", 1},
                          {false, false, "#2D808CA0", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.border);
        SlotTile::setLight(c.light);
        // An own tile and an ordinary one must give the same border, although their backgrounds
        // differ.
        for (bool own : {false, true}) {
            SlotTile tile = occupied();
            tile.isOwn = own;
            tile.isSelected = c.selected;
            EXPECT_EQ(hexOf(tile.tileBorder()), c.border);
            EXPECT_EQ(tile.tileBorderThickness(), c.thickness);
        }
    }
}

// An index outside 0 to 15 is clamped to the nearest end and does not wrap: -3 reads as 0 and 40
// as 15. Colour and name clamp alike, so they stay a matching pair. Index 0 is named "<Default>"
// in both palettes but has a different colour in each.
TEST(SlotColors, BuiltInPalettesNamesAndClamping) {
    const SlotTileReset reset;
    EXPECT_EQ(SlotTile::colorsOf(SlotTile::duderuScreenPalette())[8].rgba(), 0xFF5360A5u);
    struct Case {
        int index;
        bool nautilus;
        const char* colour;
        const char* name;
    };
    const Case cases[] = {
        {0, false, "#FF4D4D4D", "<Default>"}, {0, true, "#FF202C45", "<Default>"}, {1, false, "#FF2E2E2E", "Charcoal"},
        {3, true, "#FF411A27", "Vineyard"},   {12, true, "#FF637A81", "Gray1"},    {15, false, "#FF626262", "Slate"},
        {15, true, "#FF0D130F", "Gray4"},     {-3, false, "#FF4D4D4D", "<Default>"}, {40, false, "#FF626262", "Slate"},
        {99, false, "#FF626262", "Slate"},    {40, true, "#FF0D130F", "Gray4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(hexOf(SlotTile::paletteColor(c.index, c.nautilus)), c.colour);
        EXPECT_EQ(SlotTile::paletteName(c.index, c.nautilus), QString::fromLatin1(c.name));
    }
    // base() takes the index and the keyboard from the tile's own fields and clamps in the same
    // way, so a tile with an out-of-range colour still gets a palette colour.
    SlotTile tile;
    tile.color = -3;
    EXPECT_EQ(hexOf(tile.base()), "#FF4D4D4D");
    tile.color = 40;
    tile.nautilus = true;
    EXPECT_EQ(hexOf(tile.base()), "#FF0D130F");
}

TEST(SlotColors, OverrideFileChangesTheNamedColours) {
    const SlotTileReset reset;
    PaletteFolder folder;
    // Leading # signs are dropped, even two of them. An entry is passed over, with the others
    // still applied, if its colour has the wrong number of digits, its index is out of range or
    // its index is missing. "duderu" or "nautilus" limits an entry to one palette; no keyboard, or
    // a text that matches neither exactly, changes both.
    folder.load(R"([
        {"index": 3, "hex": "##00ff80"},
        {"index": 5, "hex": "00ff8"},
        {"index": 16, "hex": "112233"},
        {"hex": "112233"},
        {"index": 4, "hex": "#123456", "keyboard": "duderu"},
        {"index": 6, "hex": "654321", "keyboard": "nautilus"},
        {"index": 7, "hex": "abcdef", "keyboard": "Duderu"}
    ])");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(3, false)), "#FF00FF80");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(3, true)), "#FF00FF80");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(5, false)), "#FF374520");  // five digits: skipped
    EXPECT_EQ(hexOf(SlotTile::paletteColor(15, false)), "#FF626262");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(4, false)), "#FF123456");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(4, true)), "#FF917E0A");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(6, false)), "#FFAA842A");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(6, true)), "#FF654321");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(7, false)), "#FFABCDEF");  // the match is case-sensitive
    EXPECT_EQ(hexOf(SlotTile::paletteColor(7, true)), "#FFABCDEF");
    EXPECT_EQ(SlotTile::paletteName(3, false), "Burgundy");  // names stay

    // A second file starts again from the built-in colours.
    folder.load(R"([{"index": 4, "hex": "000000"}])");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(3, false)), "#FF691B1B");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(4, true)), "#FF000000");

    // A folder without the file keeps what was loaded.
    QTemporaryDir empty;
    SlotTile::loadPalette(empty.path());
    EXPECT_EQ(hexOf(SlotTile::paletteColor(4, true)), "#FF000000");
    SlotTile::loadPalette(QDir(empty.path()).filePath(QStringLiteral("no such folder")));
    EXPECT_EQ(hexOf(SlotTile::paletteColor(4, true)), "#FF000000");
}

TEST(SlotColors, BrokenFileChangesNothingAtAll) {
    const SlotTileReset reset;
    PaletteFolder folder;
    // Starts from a palette with one override instead of the built-in one. The comparison can then
    // tell a load that changed nothing from one that fell back to the built-in colours.
    folder.load(R"([{"index": 9, "hex": "0a0b0c"}])");
    const std::vector<QString> before = allColours();
    // The first text has four good entries before a bad one, so colours applied while still
    // reading would show up. A wrong JSON type or a non-hex character among six rejects the whole
    // file, unlike a wrong length or a missing index, which costs only that entry. A null index
    // counts as a wrong type, not as missing.
    const char* const broken[] = {
        R"([{"index": 0, "hex": "111111"}, {"index": 1, "hex": "222222"}, {"index": 2, "hex": "333333"},
            {"index": 3, "hex": "444444"}, {"index": 4, "hex": "GG0000"}])",
        "",
        "not json",
        R"([{"index": 0, "hex": "111111"})",
        R"({"index": 0, "hex": "111111"})",
        R"([{"index": 0, "hex": "111111"}, 7])",
        R"([{"index": "3", "hex": "111111"}])",
        R"([{"index": 3.5, "hex": "111111"}])",
        R"([{"index": null, "hex": "111111"}])",
        R"([{"index": 3, "hex": 111111}])",
        R"([{"index": 3, "hex": "111111", "keyboard": 1}])",
        R"([{"index": 3, "hex": "+11111"}])",
        R"([{"index": 3, "hex": "1 1111"}])",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        folder.load(text);
        EXPECT_EQ(allColours(), before);
    }
    // A folder holding a folder of that name cannot be read either.
    QTemporaryDir other;
    ASSERT_TRUE(QDir(other.path()).mkdir(QStringLiteral("slot-colors.json")));
    SlotTile::loadPalette(other.path());
    EXPECT_EQ(allColours(), before);
}

// The file is read as the engine reads its own in the data folder: a link, a pipe, a second name,
// another account's file or one larger than any palette is not read at all (a pipe would have
// held the window).
TEST(SlotColors, APlantedFileIsNotRead) {
    const SlotTileReset reset;
    // Valid content that would visibly change NAUTILUS index 4. The files planted below carry or
    // point to it, so a refusal comes from the kind of file and not from its text.
    const QByteArray colours = R"([{"index": 4, "hex": "123456", "keyboard": "nautilus"}])";
    QTemporaryDir elsewhere;
    const QString outside = QDir(elsewhere.path()).filePath(QStringLiteral("colours.json"));
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(colours);
    }
    enum class Plant { Regular, Link, Pipe, SecondName, Theirs, Large };
    const struct {
        const char* name;
        Plant plant;
    } cases[] = {{"the user's own file", Plant::Regular}, {"a link", Plant::Link},
                 {"a pipe", Plant::Pipe},                {"a second name", Plant::SecondName},
                 {"another account's file", Plant::Theirs}, {"a file larger than the cap", Plant::Large}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Changing a file's owner to another account needs root. The case is passed over with a
        // printed note and a continue, because GTEST_SKIP would leave the whole test and drop the
        // size case after it.
        if (c.plant == Plant::Theirs && ::geteuid() != 0) {
            std::cout << "[ SKIPPED  ] another account's file: only root can make one\n";
            continue;
        }
        PaletteFolder folder;
        folder.load("null");
        const std::vector<QString> before = allColours();
        const QByteArray path = QFile::encodeName(QDir(folder.path()).filePath(QStringLiteral("slot-colors.json")));
        // The file written by load has to go first, since symlink, mkfifo and link all fail when
        // the name already exists.
        ASSERT_EQ(::unlink(path.constData()), 0);
        const QByteArray target = QFile::encodeName(outside);
        switch (c.plant) {
            case Plant::Link: ASSERT_EQ(::symlink(target.constData(), path.constData()), 0); break;
            case Plant::Pipe: ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); break;
            // A hard link works only within one file system. Both folders are made by
            // QTemporaryDir in its default place, which keeps them together.
            case Plant::SecondName: ASSERT_EQ(::link(target.constData(), path.constData()), 0); break;
            default: {
                QFile file(QString::fromLocal8Bit(path));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(colours);
                // The padding alone is as long as the cap, so with the colours in front the file
                // is certain to exceed it. Trailing spaces are legal JSON, which leaves the size
                // as the only ground for refusal.
                if (c.plant == Plant::Large) file.write(QByteArray(SlotTile::kOverrideMaxBytes, ' '));
                file.close();
                if (c.plant == Plant::Theirs) ASSERT_EQ(::chown(path.constData(), 54321, 54321), 0);
            }
        }
        SlotTile::loadPalette(folder.path());
        // The regular file is the control: it proves that the content loads when nothing is wrong
        // with the file. The other kinds must leave both palettes exactly as they were.
        if (c.plant == Plant::Regular)
            EXPECT_EQ(hexOf(SlotTile::paletteColor(4, true)), "#FF123456");
        else
            EXPECT_EQ(allColours(), before);
    }
}

// A file that parses but overrides nothing still restarts from the built-in palettes, whether its
// root is null or its entries are all passed over. Index 9 therefore loses its earlier override,
// where a broken file would have kept it. A null hex counts as missing and is not an error.
TEST(SlotColors, NullRootAndSkippedEntriesGiveTheBuiltInPalettes) {
    const SlotTileReset reset;
    PaletteFolder folder;
    folder.load(R"([{"index": 9, "hex": "0a0b0c"}])");
    folder.load("null");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(9, false)), "#FF192B88");
    folder.load(R"([{"index": 9, "hex": "0a0b0c"}])");
    folder.load(R"([{"index": -1, "hex": "0a0b0c"}, {"index": 9}, {"index": 9, "hex": null, "keyboard": null}])");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(9, false)), "#FF192B88");
    EXPECT_EQ(hexOf(SlotTile::paletteColor(9, true)), "#FF7354FF");
}

TEST(SlotTileView, ShowsTheTextsGlyphAndTickOfEachKindOfTile) {
    const SlotTileReset reset;
    SlotTileView view;
    EXPECT_EQ(view.tile(), nullptr);
    view.refreshSelection();  // nothing applied yet: nothing to do
    EXPECT_EQ(view.sizeHint(), QSize(150, 80));

    // The transfer and select mode are set on purpose: an empty tile must show its number and
    // nothing else, whatever those fields say.
    auto empty = std::make_shared<SlotTile>();
    empty->slot = 5;
    empty->sampleTransfer = QStringLiteral("ships");
    empty->selectMode = true;
    view.apply(empty);
    EXPECT_EQ(view.tile(), empty);
    EXPECT_EQ(view.look().number, "005");
    EXPECT_EQ(view.look().name, "");
    EXPECT_EQ(view.look().detail, "");
    EXPECT_EQ(view.look().glyph, "");
    EXPECT_FALSE(view.look().tickVisible);
    EXPECT_EQ(view.toolTip(), "");

    auto own = std::make_shared<SlotTile>(occupied());
    own->isOwn = true;
    own->selectMode = true;
    view.apply(own);
    EXPECT_EQ(view.look().glyph, "🔒");
    EXPECT_EQ(hexOf(view.look().glyphBrush), hexOf(own->stripText()));
    EXPECT_EQ(view.look().glyphTip, "Your own sound - never replaced");
    EXPECT_EQ(view.look().detail, "Your own sound");
    // Select mode is on, yet an own sound gets no tick box, in keeping with its tip that it is
    // never replaced.
    EXPECT_FALSE(view.look().tickVisible);
    EXPECT_EQ(view.toolTip(), "Your own sound - never replaced");

    struct Case {
        const char* transfer;
        bool selected;
        const char* glyph;
        const char* tick;
        const char* tickColour;
    };
    const Case cases[] = {{"ships", true, "✓", "☑", "#FF37B6E0"},
                          {"builtin", false, "⚠", "☐", "#EBFFFFFF"},
                          {"rom", false, "", "☐", "#EBFFFFFF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transfer);
        auto tile = std::make_shared<SlotTile>(occupied());
        tile->sampleTransfer = QString::fromLatin1(c.transfer);
        tile->selectMode = true;
        tile->isSelected = c.selected;
        view.apply(tile);
        EXPECT_EQ(view.look().number, "021");
        EXPECT_EQ(view.look().name, "Grand Piano");
        EXPECT_EQ(view.look().detail, "Prog INT-A 012");
        EXPECT_EQ(view.look().glyph, QString::fromUtf8(c.glyph));
        EXPECT_EQ(hexOf(view.look().glyphBrush), hexOf(tile->transferColor()));
        // The glyph's tip is compared with the engine's own text, so rewording it there does not
        // break this test. It is kept apart from the widget's tooltip, which stays empty for these
        // tiles.
        EXPECT_EQ(view.look().glyphTip, engine::Transfers::tip(tile->sampleTransfer));
        EXPECT_TRUE(view.look().tickVisible);
        EXPECT_EQ(view.look().tick, QString::fromUtf8(c.tick));
        EXPECT_EQ(hexOf(view.look().tickBrush), c.tickColour);
        EXPECT_EQ(view.toolTip(), "");
    }
}

// Each kind of detail is read whole on the tile; a sound that needs a step says why in its tip.
TEST(SlotTileView, EachDetailFitsTheTile) {
    const SlotTileReset reset;
    auto tile = std::make_shared<SlotTile>(occupied());
    // These texts are measured against the room on the tile. A longer wording of one of the
    // constants would fail here instead of being cut off on screen.
    for (const char* detail : {SlotTile::kOwnDetail, SlotTile::kConvertDetail, SlotTile::kRefusedDetail, "Prog INT-A 012"})
        EXPECT_TRUE(SlotTileView::detailFits(QString::fromUtf8(detail))) << detail;
    tile->sampleTransfer = QStringLiteral("convert");
    SlotTileView view;
    view.apply(tile);
    // The convert state replaces the reference "Prog INT-A 012" in the detail line. It has no
    // glyph to carry a tip, so the explanation is the tooltip of the whole tile.
    EXPECT_EQ(view.look().detail, "Needs NAUTILUS step");
    EXPECT_TRUE(view.toolTip().startsWith("Needs one step on your NAUTILUS first:")) << view.toolTip().toStdString();
}

TEST(SlotTileView, RefreshSelectionRedrawsOnlyBorderAndTick) {
    const SlotTileReset reset;
    SlotTileView view;
    auto tile = std::make_shared<SlotTile>(occupied());
    view.apply(tile);
    EXPECT_FALSE(view.look().tickVisible);
    const QString background = hexOf(view.look().background.gradient()->stops().at(0).second);

    // The view shares this tile, so the edits reach it without another apply. Name and theme
    // change as well, to show which parts refreshSelection recomputes: the border comes out in the
    // dark theme's white, while the name and the gradient keep their earlier values.
    tile->selectMode = true;
    tile->isSelected = true;
    tile->name = QStringLiteral("Renamed");
    SlotTile::setLight(false);
    view.refreshSelection();
    EXPECT_EQ(hexOf(view.look().border), "#FFFFFFFF");
    EXPECT_EQ(view.look().borderThickness, 2.5);
    EXPECT_TRUE(view.look().tickVisible);
    EXPECT_EQ(view.look().tick, "☑");
    EXPECT_EQ(view.look().name, "Grand Piano");  // the rest waits for the next apply
    EXPECT_EQ(hexOf(view.look().background.gradient()->stops().at(0).second), background);
}

TEST(SlotTileView, GlyphHasItsOwnTooltip) {
    const SlotTileReset reset;
    SlotTileView view;
    // A fixed size keeps the points probed below in place: (140, 7) is on the glyph at the right
    // of the strip and (75, 50) is in the body.
    view.resize(150, 80);
    view.show();
    // The text shown, or none when the tile left the event unhandled (no tooltip there).
    const auto tipAt = [&view](QPoint at) -> std::optional<QString> {
        // Delivers the tooltip request directly, with no mouse or hover delay. The event starts
        // out accepted, and a widget with no tooltip to show ignores it, which is how the lambda
        // tells no tooltip from an old text still on display.
        QHelpEvent help(QEvent::ToolTip, at, view.mapToGlobal(at));
        QApplication::sendEvent(&view, &help);
        if (!help.isAccepted()) return std::nullopt;
        return QToolTip::text();
    };
    auto tile = std::make_shared<SlotTile>(occupied());
    tile->sampleTransfer = QStringLiteral("builtin");
    view.apply(tile);
    EXPECT_EQ(tipAt(QPoint(140, 7)), engine::Transfers::tip(QStringLiteral("builtin")));
    EXPECT_EQ(tipAt(QPoint(75, 50)), std::nullopt);
    // Making the same tile own and then ordinary again checks that the tip of the whole tile
    // appears in the body, and that the glyph gives its own tip again afterwards.
    tile->isOwn = true;
    view.apply(tile);
    EXPECT_EQ(tipAt(QPoint(75, 50)), "Your own sound - never replaced");
    tile->isOwn = false;
    view.apply(tile);
    EXPECT_EQ(tipAt(QPoint(140, 7)), engine::Transfers::tip(QStringLiteral("builtin")));
    tile->sampleTransfer = QStringLiteral("rom");  // no glyph, so nothing to point at
    view.apply(tile);
    EXPECT_EQ(tipAt(QPoint(140, 7)), std::nullopt);
    // The tooltip is shared by the whole application, so it is hidden here to keep it from staying
    // up after this test.
    QToolTip::hideText();
}

// The colour at a pixel, allowing for antialiasing and gradient rounding.
void expectNear(const QColor& actual, const QColor& expected, int tolerance) {
    // Compares red, green and blue only, each within the tolerance; alpha is not checked. The
    // failures are not fatal, so one call can report several channels.
    EXPECT_LE(std::abs(actual.red() - expected.red()), tolerance) << hexOf(actual).toStdString();
    EXPECT_LE(std::abs(actual.green() - expected.green()), tolerance) << hexOf(actual).toStdString();
    EXPECT_LE(std::abs(actual.blue() - expected.blue()), tolerance) << hexOf(actual).toStdString();
}

TEST(SlotTileView, PaintsStripBodyAndBorderInTheirColours) {
    const SlotTileReset reset;
    // Size and sampling points grow by the same factor, so each point falls on the same part of
    // the tile at 150 by 80 and at 300 by 160.
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        SlotTileView view;
        auto tile = std::make_shared<SlotTile>(occupied(2));  // Brick #B23F3F
        tile->isSelected = true;
        view.apply(tile);
        view.resize(int(150 * scale), int(80 * scale));
        QImage image(view.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is filled before the view is rendered over
        // it.
        image.fill(Qt::white);
        view.render(&image);

        const auto at = [&](double x, double y) { return image.pixelColor(int(x * scale), int(y * scale)); };
        expectNear(at(75, 9), QColor(0x6E, 0x27, 0x27), 1);  // the strip, between number and glyph
        // Low in the body, right of the texts: the gradient near its dark end.
        const double fraction = 70.5 / 80;
        const QColor top(0xBC, 0x59, 0x59);
        const QColor bottom(0x79, 0x2A, 0x2A);
        expectNear(at(144, 70), SlotTile::mix(top, bottom, fraction), 3);
        // At single size 0.5 is cut to pixel row 0 and at double size it becomes row 1. Both lie
        // within the 2.5 thick border of a selected tile.
        expectNear(at(75, 0.5), QColor(0x1A, 0x1D, 0x21), 2);  // the selection border
    }
}

}  // namespace slot_tile_test
}  // namespace plexa::views
