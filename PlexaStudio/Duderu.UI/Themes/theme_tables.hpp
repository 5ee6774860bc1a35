#pragma once
// The theme's fixed tables as rows, generated from theme_tokens.txt by
// scripts/gen_theme_tokens.py into theme_tables.g.cpp. Theme builds its variant tables from
// these rows; nothing else should read them directly.
#include <array>
#include <cstdint>
#include <string_view>

namespace plexa::ui::tables {

// A library colour token with its family label and its value in each variant (AARRGGBB).
struct TokenRow {
  std::string_view name;
  std::string_view family;
  std::uint32_t dark;
  std::uint32_t light;
};

// A box shadow in the text form "x y blur spread #AARRGGBB", per variant.
struct ShadowRow {
  std::string_view name;
  std::string_view dark;
  std::string_view light;
};

// A platform control key and the token whose colour it carries; no token means transparent.
// Most keys are brushes; ten are plain colours.
struct PlatformRow {
  std::string_view key;
  std::string_view token;
  bool colour;
};

enum class SizeKind { Number, Corner, Thickness };

// A size; a number or a uniform corner uses the first value, a thickness all four (l, t, r, b).
struct SizeRow {
  std::string_view key;
  SizeKind kind;
  std::array<double, 4> values;
};

// An app palette colour (Token...) or brush (Brush... and the platform-named brushes).
struct AppColourRow {
  std::string_view key;
  bool brush;
  std::uint32_t dark;
  std::uint32_t light;
};

enum class AppPlainKind { Colour, Corner, Number, Fonts };

// An app palette entry that holds for both variants.
struct AppPlainRow {
  std::string_view key;
  AppPlainKind kind;
  std::uint32_t argb;
  double number;
  std::string_view families;  // comma-separated, first one present wins
};

extern const std::array<TokenRow, 375> kTokens;
extern const std::array<ShadowRow, 2> kShadows;
extern const std::array<PlatformRow, 182> kPlatformKeys;
extern const std::array<SizeRow, 50> kSizes;
extern const std::array<AppColourRow, 72> kAppColours;
extern const std::array<AppPlainRow, 12> kAppPlain;

}  // namespace plexa::ui::tables
