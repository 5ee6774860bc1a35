// The token catalogue as generated: counts, order and the rules it states for both variants.
#include "Duderu.UI/Themes/theme.hpp"
#include "Duderu.UI/Themes/theme_tables.hpp"
#include "Duderu.UI/Themes/token_aliases.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace plexa::ui {
namespace {

// Checks the catalogue from several sides: the entry list of each variant, the colours looked up
// by key, the raw token rows and the alias table. The list has a fixed layout, with 375 colour and
// brush pairs at 0 to 749, two shadows at 750 and 751, and platform keys from 752 to 933. Indexes
// and counts in several tests rest on that layout, so an added token has to be carried through all
// of them. The variant is passed with every lookup and the current one is not changed, so the
// tests do not depend on their order.
constexpr ThemeVariant kVariants[] = {ThemeVariant::Dark, ThemeVariant::Light};

// Copies the list into a map for lookup by key. emplace keeps the first of two equal keys, so a
// duplicate would not show here; the next test looks for those in the list itself.
std::map<std::string, ResourceValue> entriesOf(ThemeVariant variant) {
  std::map<std::string, ResourceValue> map;
  for (const ThemeEntry& entry : Theme::instance().libraryTokens(variant))
    map.emplace(entry.key, entry.value);
  return map;
}

// The result is packed as 0xAARRGGBB, so comparing two of them compares the alpha too.
QRgb argb(ThemeVariant variant, std::string_view key) {
  return Theme::instance().color(key, variant).rgba();
}

const char* name(ThemeVariant variant) { return variantName(variant); }

TEST(ThemeCatalogue, EachVariantHoldsTheSameKeysInCatalogueOrder) {
  const auto dark = Theme::instance().libraryTokens(ThemeVariant::Dark);
  const auto light = Theme::instance().libraryTokens(ThemeVariant::Light);
  ASSERT_EQ(dark.size(), 934u);
  ASSERT_EQ(light.size(), 934u);
  // Both sizes are asserted first, which keeps light[i] in range. The checks inside are fatal
  // because one shifted row would make the rows after it fail as well.
  for (std::size_t i = 0; i < dark.size(); ++i) {
    ASSERT_EQ(dark[i].key, light[i].key) << i;
    ASSERT_EQ(dark[i].value.kind, light[i].value.kind) << dark[i].key;
  }
  std::set<std::string> keys;
  int brushes = 0;
  int colours = 0;
  for (const ThemeEntry& entry : dark) {
    EXPECT_TRUE(keys.insert(entry.key).second) << "twice: " << entry.key;
    // A true comparison adds 1. The totals 547 and 385 make 932, and the two shadows fill the list
    // up to 934.
    brushes += entry.value.kind == ResourceKind::Brush;
    colours += entry.value.kind == ResourceKind::Colour;
  }
  EXPECT_EQ(brushes, 547);
  EXPECT_EQ(colours, 385);
  EXPECT_EQ(dark[0].key, "SurfaceBaseColor");
  EXPECT_EQ(dark[1].key, "SurfaceBase");
  EXPECT_EQ(dark[749].key, "CableIvory");
  EXPECT_EQ(dark[750].key, "ShadowOverlay");
  EXPECT_EQ(dark[751].key, "ShadowRaised");
  EXPECT_EQ(dark[752].key, "ButtonBackground");
  EXPECT_EQ(dark[933].key, "SystemAccentColorDark3");
}

TEST(ThemeCatalogue, EveryTokenHasItsColourTwinDirectlyBeforeItsBrush) {
  for (ThemeVariant variant : kVariants) {
    SCOPED_TRACE(name(variant));
    const auto entries = Theme::instance().libraryTokens(variant);
    // Pair i sits at 2i and 2i + 1, so the last one, 374, reads entries 748 and 749 and stops just
    // before the shadows.
    for (std::size_t i = 0; i < 375; ++i) {
      const ThemeEntry& colour = entries[2 * i];
      const ThemeEntry& brush = entries[2 * i + 1];
      EXPECT_EQ(colour.key, brush.key + "Color");
      EXPECT_EQ(colour.value.kind, ResourceKind::Colour);
      EXPECT_EQ(brush.value.kind, ResourceKind::Brush);
      EXPECT_EQ(colour.value.color.rgba(), brush.value.color.rgba()) << brush.key;
    }
    // This token's own name ends in "Color", so its twin carries the word twice. Platform keys
    // such as ButtonBackground have no twin.
    EXPECT_EQ(entriesOf(variant).count("TextOnSlotColorColor"), 1u);
    EXPECT_EQ(entriesOf(variant).count("ButtonBackgroundColor"), 0u);
  }
}

TEST(ThemeCatalogue, TokenFamiliesHaveTheirCounts) {
  std::map<std::string, int> counts;
  for (const tables::TokenRow& row : tables::kTokens)
    ++counts[std::string(row.family)];
  // The counts add up to the 375 pairs of the catalogue. Comparing whole maps also fails on a
  // family that is new or renamed, not just on a wrong count.
  const std::map<std::string, int> want = {
      {"Surfaces and overlays", 12}, {"Borders and focus", 5}, {"Text", 5}, {"Accent", 5},
      {"Modulation", 3}, {"Status", 7}, {"MIDI activity", 2}, {"Meters", 4},
      {"Keyboard keys", 6}, {"Knobs", 9}, {"Graphs", 5}, {"Sections", 18}, {"Zones", 8},
      {"Slot colours", 16}, {"Live signal and text on colour", 4}, {"Panel materials", 8},
      {"Photo staging", 5}, {"Lacquer edges", 3}, {"Glass display", 5},
      {"Instrument families", 240}, {"Patch cables", 5}};
  EXPECT_EQ(counts, want);
  const char* families[] = {"Sgx", "Ep", "Cx", "Hd", "Smp", "Ms", "Poly", "Al", "Mod", "Str",
                            "Desk", "Link", "Rack", "Console", "Drum", "Seq", "Stage", "Lib", "Ctrl"};
  const char* roles[] = {"Face", "FaceHi", "Wood", "WoodHi", "Print", "PrintDim", "Accent",
                         "Cap", "CapHi", "Display", "DisplayText"};
  const auto dark = entriesOf(ThemeVariant::Dark);
  // 19 families times 11 roles are 209 of the 240 instrument tokens; the rest exist only for some
  // families. Looking at Dark is enough, since both variants are shown to hold the same keys.
  for (const char* family : families) {
    for (const char* role : roles)
      EXPECT_EQ(dark.count(std::string(family) + role), 1u) << family << role;
  }
}

TEST(ThemeCatalogue, ExactlyTheVariantIndependentTokensKeepTheirValue) {
  const std::set<std::string> independentFamilies = {
      "Slot colours", "Panel materials", "Photo staging", "Lacquer edges", "Glass display",
      "Instrument families", "Patch cables"};
  int same = 0;
  for (const tables::TokenRow& row : tables::kTokens) {
    // The seven families hold 282 tokens, and the two named ones make 284. The check works both
    // ways: a token outside this set fails if its two values happen to match.
    const bool independent = independentFamilies.count(std::string(row.family)) > 0 ||
                             row.name == "TextOnLive" || row.name == "TextOnSlotColor";
    const bool equal = argb(ThemeVariant::Dark, row.name) == argb(ThemeVariant::Light, row.name);
    EXPECT_EQ(equal, independent) << row.name;
    same += equal;
  }
  EXPECT_EQ(same, 284);
}

TEST(ThemeCatalogue, AlphaDerivationsHoldInBothVariants) {
  struct Derivation {
    const char* token;
    const char* base;
    int darkAlpha;
    int lightAlpha;
  };
  // Each row says that a token is its base colour with another alpha. The two alphas differ for
  // just a few, such as AccentSubtle with 0x1A on Dark and 0x14 on Light.
  const Derivation derivations[] = {
      {"SectionOscSubtle", "SectionOsc", 0x24, 0x24}, {"SectionPitchSubtle", "SectionPitch", 0x24, 0x24},
      {"SectionFilterSubtle", "SectionFilter", 0x24, 0x24}, {"SectionAmpSubtle", "SectionAmp", 0x24, 0x24},
      {"SectionModSubtle", "SectionMod", 0x24, 0x24}, {"SectionFxSubtle", "SectionFx", 0x24, 0x24},
      {"StatusWarningSubtle", "StatusWarning", 0x24, 0x24}, {"StatusErrorSubtle", "StatusError", 0x24, 0x24},
      {"StatusSuccessSubtle", "MidiIn", 0x1F, 0x1F}, {"AccentMuted", "KeyPressed", 0x33, 0x33},
      {"AccentSubtle", "KeyPressed", 0x1A, 0x14}, {"GraphFill", "KeyPressed", 0x26, 0x1F},
      {"ModulationMuted", "ModulationPrimary", 0x33, 0x33},
      {"ModulationSubtle", "ModulationPrimary", 0x1A, 0x14}, {"SmpRowHover", "SmpAccent", 0x14, 0x14},
      {"SmpRowSelected", "SmpAccent", 0x33, 0x33}, {"SmpFieldFill", "SmpDisplayText", 0x0A, 0x0A},
      {"SmpFieldFillHover", "SmpDisplayText", 0x10, 0x10},
      {"SmpFieldFillFocus", "SmpDisplayText", 0x14, 0x14},
      {"SmpFieldRule", "SmpDisplayText", 0x40, 0x40},
      {"SmpFieldRuleHover", "SmpDisplayText", 0x66, 0x66}, {"LampGlow", "EpAccent", 0x59, 0x59}};
  for (ThemeVariant variant : kVariants) {
    for (const Derivation& d : derivations) {
      SCOPED_TRACE(std::string(name(variant)) + " " + d.token);
      const QRgb base = argb(variant, d.base);
      // The base has to be opaque, so that the derived token's transparency comes from the table's
      // alpha alone.
      EXPECT_EQ(qAlpha(base), 0xFF);
      const int alpha = variant == ThemeVariant::Dark ? d.darkAlpha : d.lightAlpha;
      // Puts the alpha in the top byte and keeps the base's RGB: 0xFF102030 with alpha 0x24 gives
      // 0x24102030.
      EXPECT_EQ(argb(variant, d.token), (QRgb(alpha) << 24) | (base & 0xFFFFFFu));
    }
  }
}

TEST(ThemeCatalogue, SharedValuesAndOverlaysHoldInBothVariants) {
  const std::vector<std::vector<const char*>> groups = {
      {"ModulationPrimary", "SectionMod", "SectionModText"}, {"StatusError", "MeterClip"},
      {"MidiIn", "MidiOut"}, {"MeterHot", "Zone2"}, {"KeyPressed", "Zone1"},
      {"TextOnLive", "TextOnSlotColor"}, {"GlassGrid", "GlassFill"}, {"DeskLamp", "DeskAccent"},
      {"ConsoleLamp", "ConsoleAccent"}, {"DrumLamp", "DrumAccent"}, {"SeqLamp", "SeqAccent"},
      {"StageLamp", "StageAccent"}, {"LibLamp", "LibAccent"}, {"CtrlLamp", "CtrlAccent"}};
  for (ThemeVariant variant : kVariants) {
    SCOPED_TRACE(name(variant));
    for (const auto& group : groups) {
      // The first name of a group is the reference, and the others must match it in each variant.
      for (const char* key : group)
        EXPECT_EQ(argb(variant, key), argb(variant, group[0])) << key;
    }
    // In these three families the lamp has a colour of its own, unlike the lamp and accent pairs
    // above.
    for (const char* family : {"Poly", "Link", "Rack"})
      EXPECT_NE(argb(variant, std::string(family) + "Lamp"), argb(variant, std::string(family) + "Accent"));
    // The tint carries no alpha, so it can be joined with one below: HoverOverlay is 0x0AFFFFFF on
    // Dark and 0x0A000000 on Light.
    const QRgb tint = variant == ThemeVariant::Dark ? 0xFFFFFFu : 0x000000u;
    EXPECT_EQ(argb(variant, "HoverOverlay"), (0x0Au << 24) | tint);
    EXPECT_EQ(argb(variant, "PressedOverlay"), (0x14u << 24) | tint);
  }
  EXPECT_EQ(argb(ThemeVariant::Dark, "Scrim"), 0x99000000u);
  EXPECT_EQ(argb(ThemeVariant::Light, "Scrim"), 0x66101114u);
  // Dark-only equalities the palette states.
  for (auto [a, b] : {std::pair{"AccentPrimary", "KeyPressed"}, {"StatusSuccess", "MidiIn"},
                      {"KnobWell", "SurfaceInset"}, {"PanelSheen", "PressedOverlay"}})
    EXPECT_EQ(argb(ThemeVariant::Dark, a), argb(ThemeVariant::Dark, b)) << a;
  EXPECT_NE(argb(ThemeVariant::Light, "AccentPrimary"), argb(ThemeVariant::Light, "KeyPressed"));
}

TEST(ThemeCatalogue, PlatformKeysCarryTheirAliasedTokenOrNothing) {
  const auto aliases = TokenAliases::all();
  ASSERT_EQ(aliases.size(), 158u);
  // Many platform keys share a token: 158 aliases lead to 23 different ones.
  std::set<std::string_view> targets;
  for (const TokenAlias& alias : aliases)
    targets.insert(alias.token);
  EXPECT_EQ(targets.size(), 23u);
  for (ThemeVariant variant : kVariants) {
    SCOPED_TRACE(name(variant));
    const auto entries = Theme::instance().libraryTokens(variant);
    // Walks the alias table in step with the catalogue. It moves on only for keys that have an
    // alias, so the table has to list its keys in catalogue order.
    std::size_t next = 0;
    int transparent = 0;
    int colourKeys = 0;
    for (std::size_t i = 752; i < entries.size(); ++i) {
      const ThemeEntry& entry = entries[i];
      colourKeys += entry.value.kind == ResourceKind::Colour;
      const std::string_view token = TokenAliases::tokenOf(entry.key);
      // A key without an alias must be 0x00000000 exactly; a zero alpha over some other RGB would
      // fail.
      if (token.empty()) {
        ++transparent;
        EXPECT_EQ(entry.value.color.rgba(), 0u) << entry.key;
        continue;
      }
      // Fatal, because the next line indexes the table with this number.
      ASSERT_LT(next, aliases.size());
      EXPECT_EQ(aliases[next++].key, entry.key) << "alias order";
      EXPECT_EQ(entry.value.color.rgba(), argb(variant, token)) << entry.key;
    }
    // From 752 to 933 there are 182 keys. With 24 of them transparent, 158 remain, so the walk has
    // used up the whole alias table.
    EXPECT_EQ(transparent, 24);
    EXPECT_EQ(colourKeys, 10);
  }
  EXPECT_EQ(TokenAliases::tokenOf("TextControlSelectionHighlightColor"), "AccentMuted");
  EXPECT_EQ(TokenAliases::tokenOf("SystemAccentColorDark2"), "AccentPressed");
}

TEST(ThemeCatalogue, SpotValuesAndShadows) {
  const Theme& t = Theme::instance();
  // Written-out values tie the tables to real colours; the other tests mostly compare tokens with
  // each other and would still pass if related ones changed together.
  EXPECT_EQ(argb(ThemeVariant::Dark, "SurfaceBase"), 0xFF0B0C0Eu);
  EXPECT_EQ(argb(ThemeVariant::Light, "SurfaceBaseColor"), 0xFFE9EAECu);
  EXPECT_EQ(argb(ThemeVariant::Dark, "ButtonBackground"), 0xFF20242Au);
  EXPECT_EQ(argb(ThemeVariant::Light, "ButtonBackground"), 0xFFEDEEF0u);
  EXPECT_EQ(argb(ThemeVariant::Light, "ToggleButtonBackgroundChecked"), 0x141E6EFFu);
  EXPECT_EQ(argb(ThemeVariant::Dark, "SgxFace"), 0xFF16161Bu);
  EXPECT_EQ(argb(ThemeVariant::Light, "SgxFace"), 0xFF16161Bu);
  struct ShadowCase {
    ThemeVariant variant;
    const char* key;
    double y, blur;
    QRgb colour;
  };
  // A shadow has the same offset and blur in both variants, and only the alpha of its black
  // differs, such as 0x8C against 0x2E for the overlay.
  for (const ShadowCase& c : {ShadowCase{ThemeVariant::Dark, "ShadowOverlay", 12, 32, 0x8C000000u},
                              ShadowCase{ThemeVariant::Dark, "ShadowRaised", 1, 2, 0x59000000u},
                              ShadowCase{ThemeVariant::Light, "ShadowOverlay", 12, 32, 0x2E000000u},
                              ShadowCase{ThemeVariant::Light, "ShadowRaised", 1, 2, 0x14000000u}}) {
    // The lookup can come back empty, so presence and kind are asserted before the shadow's fields
    // are read.
    const auto value = t.resource(c.key, c.variant);
    ASSERT_TRUE(value && value->kind == ResourceKind::Shadow) << c.key;
    EXPECT_EQ(value->shadow.offsetX, 0);
    EXPECT_EQ(value->shadow.offsetY, c.y);
    EXPECT_EQ(value->shadow.blur, c.blur);
    EXPECT_EQ(value->shadow.spread, 0);
    EXPECT_FALSE(value->shadow.inset);
    EXPECT_EQ(value->shadow.color.rgba(), c.colour);
  }
}

}  // namespace
}  // namespace plexa::ui
