#include "service/export/last_export.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/export/validation.hpp"
#include "core/package/packager.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
#include "utils/hashing.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

// The whole of a small file, read through no link at its name and without waiting; absent when
// it is not a regular file or cannot be read.
std::optional<std::string> read_small_file(const fs::path& path, std::uint64_t max_bytes) {
    int raw = open_held(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (raw < 0) return std::nullopt;
    UniqueFd fd(raw);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > max_bytes)
        return std::nullopt;
    std::string text;
    char chunk[1 << 16];
    while (true) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > max_bytes) return std::nullopt;
    }
    return text;
}

// The manifest of a package of ours: generator Plexa Studio and a package id (empty for a package
// without samples of its own); null otherwise.
Json our_manifest(const std::string& text) {
    Json manifest;
    try {
        manifest = parse_json(text);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!manifest.is_object()) return nullptr;
    auto generator = manifest.find("generator");
    auto id = manifest.find("packageBankId");
    if (generator == manifest.end() || !generator->is_string() || *generator != PACKAGE_GENERATOR ||
        id == manifest.end() || !id->is_string())
        return nullptr;
    return manifest;
}

// The record as it stands: an object, empty when absent or unreadable.
Json read_record(const fs::path& data_dir) {
    std::optional<std::string> text = read_small_file(data_dir / LAST_EXPORT_RECORD_FILE, 1u << 20);
    if (!text) return Json::object();
    try {
        Json record = parse_json(*text);
        if (record.is_object()) return record;
    } catch (const std::exception&) {
    }
    return Json::object();
}

void write_record(const fs::path& data_dir, const Json& record) {
    write_file_atomic(data_dir / LAST_EXPORT_RECORD_FILE, std::string_view(dump_json(record)));
}

constexpr const char* UNDER_WAY = "underWay";

// The folder's device and inode, "" when there is none: a package promoted since is another
// folder, even when its files say byte for byte what the earlier one's did.
std::string folder_identity(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

}  // namespace

void record_last_export(const fs::path& data_dir, const fs::path& package_folder) {
    const fs::path manifest_path = package_folder / MANIFEST_FILE;
    std::optional<std::string> text = read_small_file(manifest_path, MANIFEST_MAX_BYTES);
    if (!text) throw ValueError("The package's manifest " + py_repr(manifest_path.string()) + " could not be read.");
    Json manifest = our_manifest(*text);
    if (manifest.is_null())
        throw ValueError("The package's manifest " + py_repr(manifest_path.string()) + " is not one Plexa Studio wrote.");
    Json record = Json::object();
    record["path"] = package_folder.string();
    record["packageId"] = manifest["packageBankId"];
    record["manifestSha256"] = sha256_hex(*text);
    // The mark of the export that wrote it stays until the app has its reply.
    const Json earlier = read_record(data_dir);
    if (auto mark = earlier.find(UNDER_WAY); mark != earlier.end()) record[UNDER_WAY] = *mark;
    write_record(data_dir, record);
}

Json last_export_manifest(const fs::path& data_dir, const std::string& export_path) {
    std::optional<std::string> record_text = read_small_file(data_dir / LAST_EXPORT_RECORD_FILE, 1u << 20);
    if (!record_text) return nullptr;
    Json record;
    try {
        record = parse_json(*record_text);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!record.is_object() || record.value("path", Json()) != export_path) return nullptr;
    std::optional<std::string> text = read_small_file(fs::path(export_path) / MANIFEST_FILE, MANIFEST_MAX_BYTES);
    if (!text || record.value("manifestSha256", Json()) != sha256_hex(*text)) return nullptr;
    Json manifest = our_manifest(*text);
    if (manifest.is_null() || record.value("packageId", Json()) != manifest["packageBankId"]) return nullptr;
    return manifest;
}

std::optional<LastExport> last_export(const fs::path& data_dir) {
    const Json record = read_record(data_dir);
    const Json path = record.value("path", Json());
    if (!path.is_string()) return std::nullopt;
    const Json manifest = last_export_manifest(data_dir, path.get<std::string>());
    if (manifest.is_null()) return std::nullopt;
    const Json name = manifest.value("packageName", Json());
    return LastExport{path.get<std::string>(), name.is_string() ? name.get<std::string>() : std::string()};
}

void record_export_under_way(const fs::path& data_dir, const std::string& output_root,
                             const std::string& package_name) {
    std::string earlier;
    std::error_code error;
    const fs::path root(output_root);
    if (root.is_absolute() && fs::is_directory(root, error))
        earlier = folder_identity(canonical_path(root) / safe_slug(package_name, DEFAULT_PACKAGE_SLUG));
    Json record = read_record(data_dir);
    record[UNDER_WAY] =
        Json::object({{"outputRoot", output_root}, {"packageName", package_name}, {"earlierFolder", earlier}});
    write_record(data_dir, record);
}

void clear_export_under_way(const fs::path& data_dir) noexcept {
    try {
        Json record = read_record(data_dir);
        if (!record.contains(UNDER_WAY)) return;
        record.erase(UNDER_WAY);
        write_record(data_dir, record);
    } catch (const std::exception&) {
    }
}

std::optional<StoppedExport> settle_stopped_export(const fs::path& data_dir) noexcept {
    try {
        const Json record = read_record(data_dir);
        const Json mark = record.value(UNDER_WAY, Json());
        if (!mark.is_object()) return std::nullopt;
        StoppedExport stopped;
        const Json name = mark.value("packageName", Json());
        const Json root = mark.value("outputRoot", Json());
        stopped.package_name = name.is_string() ? name.get<std::string>() : std::string();
        std::error_code error;
        if (root.is_string() && fs::path(root.get<std::string>()).is_absolute() &&
            fs::is_directory(root.get<std::string>(), error)) {
            fs::path folder;
            try {
                folder = mend_stopped_export(root.get<std::string>(), stopped.package_name);
            } catch (const std::exception&) {
                folder = canonical_path(root.get<std::string>()) / safe_slug(stopped.package_name, DEFAULT_PACKAGE_SLUG);
            }
            std::optional<std::string> text = read_small_file(folder / MANIFEST_FILE, MANIFEST_MAX_BYTES);
            if (text && !our_manifest(*text).is_null()) {
                stopped.package_folder = folder.string();
                stopped.written = folder_identity(folder) != mark.value("earlierFolder", std::string());
            }
        }
        if (stopped.written) {
            try {
                record_last_export(data_dir, stopped.package_folder);
            } catch (const std::exception&) {
            }
        }
        clear_export_under_way(data_dir);
        return stopped;
    } catch (const std::exception&) {
        // A mark this engine cannot read tells nothing; it goes, not to be read at every start.
        clear_export_under_way(data_dir);
        return std::nullopt;
    }
}

}  // namespace quorvex
