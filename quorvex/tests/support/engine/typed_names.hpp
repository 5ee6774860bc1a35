// typed_names: a table of package names as users type them (Japanese, Chinese, fullwidth,
// compatibility forms, blanks around, names that all fall back to the project's name), exported
// one after another into one output folder through the real engine.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "support/engine/owner_engine.hpp"

namespace quorvex::testkit {

// Exports each name of the table into `out` through `engine` (sounds placed, the project named
// "My Plexa"): the folder each takes and whether it replaces an earlier package are told before
// anything is written (plexa.export_folder) and again in the reply, with the note naming the folder
// written and why; only the package exported under the very name typed (blanks around aside) is
// replaced, every other earlier package stays byte for byte, and nothing else stands in `out`.
// `whole(folder)` checks that the package folder `folder` of `out` reads back whole.
void export_typed_names(OwnerEngine& engine, const std::filesystem::path& out,
                        const std::function<void(const std::string& folder)>& whole);

}  // namespace quorvex::testkit
