#include "service/export/last_export.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/export/validation.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
#include "utils/hashing.hpp"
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
    write_file_atomic(data_dir / LAST_EXPORT_RECORD_FILE, std::string_view(dump_json(record)));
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

}  // namespace quorvex
