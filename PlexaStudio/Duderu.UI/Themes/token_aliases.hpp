#pragma once
// The fixed map from the platform control keys (stock buttons, text boxes, lists, menus, tool
// tips, scroll bars, tabs, check boxes and the accent ramp) to the library's own tokens whose
// colour they carry in both variants. An instrument palette walks it to recolour the stock
// controls of its subtree; the application style sheet reads stock colours through it.
#include <span>
#include <string_view>

namespace plexa::ui {

struct TokenAlias {
  std::string_view key;    // platform control key, e.g. "ButtonBackground"
  std::string_view token;  // library token, e.g. "SurfaceControl"
};

class TokenAliases {
public:
  // All 158 pairs in catalogue order.
  static std::span<const TokenAlias> all();
  // The token of a platform key; empty when the key is not listed (the transparent keys).
  static std::string_view tokenOf(std::string_view key);
  // Whether a key is a colour resource (ten platform keys, among them the accent shades);
  // the others are brushes. Keys outside the table count as colours when they end in "Color".
  static bool isColourKey(std::string_view key);
};

}  // namespace plexa::ui
