// resolution_log: the resolver's logger, and the line each sound's answer gives it.
#include "core/samples/sample_resolution.hpp"

#include "files/names/name_parts.hpp"

namespace quorvex::sample_resolution {

namespace {

constexpr const char* RESOLVER_LOGGER = "brindle.engine.resolver";
// Caps the list in one log line, not the count: 55 files give 40 entries and a fileCount of 55.
constexpr std::size_t LOGGED_FILES = 40;

}  // namespace

Logger& resolver_log() {
    static Logger& logger = get_logger(RESOLVER_LOGGER);  // one object per name for the process
    return logger;
}

void log_answer(const PatchSelection& patch, const DonorRecord& donor, const std::vector<ResolvedFile>& files) {
    // No files is logged as its own event, and the return keeps it from also being logged as
    // resolved; a dependency_resolved line therefore has at least one file.
    if (files.empty()) {
        log_event(resolver_log(), "dependency_unresolved",
                  Json{{"slot", patch.target_slot},
                       {"name", patch.name},
                       {"donor", donor.name},
                       {"note", "no user samples referenced (ROM/bank-2 sounds need none)"}});
        return;
    }
    Json logged = Json::array();
    // Takes the files in the order given, so those past the cap are the last ones. Only the file
    // name is logged for each, not its folder.
    for (std::size_t i = 0; i < files.size() && i < LOGGED_FILES; ++i)
        logged.push_back(Json{{"file", file_name_of(files[i].path)},
                              {"reason", files[i].reason},
                              {"confidence", files[i].confidence}});
    log_event(resolver_log(), "dependency_resolved",
              Json{{"slot", patch.target_slot},
                   {"name", patch.name},
                   {"donor", donor.name},
                   {"fileCount", files.size()},
                   {"files", std::move(logged)}});
}

}  // namespace quorvex::sample_resolution
