// ksf_aliases: the sample an alias .KSF stands for. A stub carries no audio, only the file name of
// the sample that holds it in its SMF1 chunk; a sound that needs the stub needs that file too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/samples/dep_resolution.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"

namespace quorvex::sample_resolution {

// The target name an alias .KSF names in its SMF1 chunk; none when it is no alias. The file is
// read as a file of `set` (none: by its path).
std::optional<std::string> ksf_alias_target(const std::string& path, const SetRef& set = {});
// The same from the file's first 4096 bytes and its own file name.
std::optional<std::string> alias_target_in(ByteView head, std::string_view own_name);
// The files the aliases among `samples` stand for, followed at most four links deep, each once
// and none of `samples`: beside the stub, else the one file of that name in the set.
std::vector<ResolvedFile> resolve_ksf_aliases(const DonorRecord& donor, const std::vector<ResolvedFile>& samples,
                                              const std::string& selected_name);

}  // namespace quorvex::sample_resolution
