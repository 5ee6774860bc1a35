// donor_import: the pieces of the donor import that need no engine state.
//
// What the user reads when an import fails, and which folder holds the set when the user chose a
// folder inside it. The request handlers build on these.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

class Logger;

// True for a plain ValueError or NotEnoughSpace: their message is a finished sentence.
bool is_import_refusal(const std::exception& exc);

// The words for a fault that ended an import of `name`: a refusal's own sentence, the words for an
// operating-system error, or the words for an accident. Nothing for a permission fault the engine
// raised itself (no error number): its own message is already meant for the user.
std::optional<std::string> import_failure_words(const std::exception& exc, std::string_view name);

// True when the folder (or, with `recursive`, anything below it) holds a regular .PCG file.
// A folder that cannot be read holds none.
bool has_pcg(const std::filesystem::path& folder, bool recursive);

// The set's folder for a chosen folder: the folder itself, or its parent or grandparent when that
// holds a .PCG and the chosen folder's tree holds none. Never a file-system root, the home folder
// or the temporary folder. A replacement is logged as "donor_root_resolved".
std::filesystem::path resolve_donor_root(const std::filesystem::path& selected, Logger& log);

}  // namespace quorvex
