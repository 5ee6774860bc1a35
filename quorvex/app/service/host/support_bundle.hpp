// support_bundle: the support.bundle request, one ZIP archive of what support needs.
//
// The archive holds the engine log, the app's request and crash logs, the working project file,
// the last export's diagnostics, logs and reports (each its last 20,000,000 bytes at most, which
// bundle-info.json then names under "lastPartOnly") and bundle-info.json describing the
// installation. It is written under a temporary name and renamed over the destination, so a
// failure leaves an earlier bundle as it was. Every entry is read through the folder held for it
// (the data folder held since the start, the package folder the export recorded), links passed
// over, so neither a planted link nor a folder put in their place pulls in other files. Only the named files are packed: never the
// provenance database with its password digests. The last export's files come only from a
// package this engine wrote: the export records the package's folder, its id and the digest of its
// manifest, and the bundle takes the files that manifest lists, never what a project names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "service/context/dispatcher.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace fs = std::filesystem;

class HostContext;
class ProjectState;
struct Project;

// The most of one entry packed: a longer file gives its last part.
inline constexpr std::uintmax_t BUNDLE_ENTRY_LIMIT_BYTES = 20'000'000;
inline constexpr std::uintmax_t LAST_EXPORT_FILE_LIMIT_BYTES = BUNDLE_ENTRY_LIMIT_BYTES;
inline constexpr const char* BUNDLE_INFO_NAME = "bundle-info.json";
inline constexpr const char* BUNDLE_DESTINATION_REFUSAL = "Choose a .zip destination for the support bundle.";

// One file to pack: its path (for faults; read by it, with no link at its name, only without `fd`),
// its name in the archive and the descriptor it was opened as.
struct BundleEntry {
    fs::path source;
    std::string name;
    std::shared_ptr<const UniqueFd> fd;
};

// The files to pack, in archive order: the data-folder files, then the last export's
// Support/diagnostics.psdiag, Logs and Reports, when `export_path` is not empty and names the
// package the data folder's record vouches for (the files its manifest lists, none through a link,
// each a regular file of this user's with one name: the archive names of the others that stand, put
// at their names by another account perhaps, go to `left_out`).
std::vector<BundleEntry> support_bundle_entries(const fs::path& data_dir, const std::string& export_path,
                                               std::vector<std::string>* left_out = nullptr);
// The same through the data folder held as `data`.
std::vector<BundleEntry> support_bundle_entries(const Dir& data, const std::string& export_path,
                                               std::vector<std::string>* left_out = nullptr);

// The description: appVersion, created, lastExportPath, donorCount, placedSlots (and, from the
// request, leftOut: the last export's files not packed).
Json bundle_info(const Project& project);

// Writes the archive (every entry deflated, `info_text` last as bundle-info.json) through a
// temporary sibling and a rename. File-system faults pass through; the destination is untouched
// then.
void write_support_bundle(const fs::path& destination, const std::vector<BundleEntry>& entries,
                          const std::string& info_text);
// The same as `name` in the folder held as `folder`: the archive is put together in memory and
// written there whole, flushed by its own descriptor before the rename and the folder after it.
void write_support_bundle(const Dir& folder, const std::string& name, const std::vector<BundleEntry>& entries,
                          const std::string& info_text);

class SupportBundle {
public:
    SupportBundle(HostContext& host, ProjectState& state) : host_(host), state_(state) {}

    void bind_handlers(Dispatcher& table);
    Json on_support_bundle(const Json& params);
    // Checks the request and opens its entries; the job returned reads and packs them and gives
    // the reply, touching nothing else of the engine, so that it may run beside the request loop.
    std::function<Json()> prepare(const Json& params);

private:
    HostContext& host_;
    ProjectState& state_;
};

}  // namespace quorvex
