// TokenAliases: the platform keys that carry a token's colour, taken from the catalogue's
// platform rows so that the alias table and the variant tables cannot disagree.
#include "Duderu.UI/Themes/token_aliases.hpp"

#include "Duderu.UI/Themes/theme_tables.hpp"

#include <vector>

namespace plexa::ui {
namespace {

const std::vector<TokenAlias>& aliases() {
  static const std::vector<TokenAlias> table = [] {
    std::vector<TokenAlias> rows;
    for (const tables::PlatformRow& row : tables::kPlatformKeys) {
      if (!row.token.empty())
        rows.push_back({row.key, row.token});
    }
    return rows;
  }();
  return table;
}

}  // namespace

std::span<const TokenAlias> TokenAliases::all() { return aliases(); }

std::string_view TokenAliases::tokenOf(std::string_view key) {
  for (const TokenAlias& alias : aliases()) {
    if (alias.key == key)
      return alias.token;
  }
  return {};
}

bool TokenAliases::isColourKey(std::string_view key) {
  // The catalogue's own kind decides: the accent shades (SystemAccentColorLight1 ...) are
  // colours too, though their names do not end in "Color".
  for (const tables::PlatformRow& row : tables::kPlatformKeys) {
    if (row.key == key)
      return row.colour;
  }
  return key.ends_with("Color");
}

}  // namespace plexa::ui
