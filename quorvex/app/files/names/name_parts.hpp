// name_parts: the parts of a "/"-separated name as text: its last name, its suffix and stem, its
// parts, a name joined to a folder's; no path is made and no file touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// What follows the last "/" ("" for a text that ends with "/"); the whole text when it has none.
std::string file_name_of(std::string_view path);
// Last component of a "/"-separated text, empty and "." components dropped ("" when none).
std::string final_name(std::string_view text);
// The same as a view into `text`, for callers that look at many names without keeping them.
std::string_view final_name_view(std::string_view text) noexcept;
// `base` / `name` as text for a name without a separator: what fs::path's "/" gives, without
// building a path.
std::string joined_path_text(std::string_view base, std::string_view name);
// ".KSF" of "Piano.KSF": from the last dot when it is neither the first nor the last character.
std::string name_suffix(std::string_view name);
// The name without name_suffix.
std::string name_stem(std::string_view name);
// The "/"-separated parts of a text without empty and "." parts.
std::vector<std::string> reference_parts(std::string_view text);

}  // namespace quorvex
