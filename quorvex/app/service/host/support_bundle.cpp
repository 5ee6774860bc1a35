#include "service/host/support_bundle.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "core/engine/build_stamp.hpp"
#include "models/project_schema.hpp"
#include "service/host/host_context.hpp"
#include "service/host/params.hpp"
#include "service/project/project_state.hpp"
#include "utils/faults.hpp"
#include "utils/file_attributes.hpp"
#include "utils/file_io.hpp"
#include "utils/json_logging.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

// The canonical form of a path, or empty when it cannot be resolved (missing, a broken link).
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path out = fs::canonical(path, error);
    return error ? fs::path() : out;
}

bool lies_within(const fs::path& path, const fs::path& folder) {
    auto [folder_end, path_it] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end();
}

// The resolved regular file behind `path` when it lies inside `boundary` (already resolved) and,
// with a limit, is smaller than it; empty otherwise.
fs::path packable_file(const fs::path& path, const fs::path& boundary, std::uintmax_t limit = 0) {
    fs::path real = resolved(path);
    if (real.empty() || boundary.empty() || !lies_within(real, boundary)) return {};
    struct stat info {};
    if (::stat(real.c_str(), &info) != 0) throw_os_error(errno, path.string());
    if (!S_ISREG(info.st_mode)) return {};
    if (limit && static_cast<std::uintmax_t>(info.st_size) >= limit) return {};
    return real;
}

bool by_components(const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

// Every file below the export folder's `folder_name` folder, in order of their relative paths.
void add_export_folder(std::vector<BundleEntry>& entries, const fs::path& export_root, const fs::path& real_root,
                       const std::string& folder_name) {
    fs::path folder = export_root / folder_name;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    fs::path real_folder = resolved(folder);
    if (real_folder.empty() || !lies_within(real_folder, real_root)) return;

    // Every entry at any depth, without the operating systems' metadata; links to folders are
    // not entered.
    std::vector<fs::path> relative_files;
    for (const fs::path& found : korg_rglob(folder, "*")) relative_files.push_back(found.lexically_relative(folder));
    std::sort(relative_files.begin(), relative_files.end(), by_components);
    for (const fs::path& relative : relative_files) {
        fs::path source = packable_file(folder / relative, real_folder, LAST_EXPORT_FILE_LIMIT_BYTES);
        if (source.empty()) continue;
        entries.push_back({source, "last-export/" + folder_name + "/" + relative.generic_string()});
    }
}

struct ZipCloser {
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};

[[noreturn]] void throw_zip_error(zip_error_t* error, const fs::path& path) {
    int system_error = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
    std::string message = zip_error_strerror(error);
    if (system_error != 0) throw_os_error(system_error, path.string());
    throw RuntimeError("the support bundle could not be written: " + message);
}

[[noreturn]] void throw_zip_open_error(int code, const fs::path& path) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    int system_error = zip_error_system_type(&error) == ZIP_ET_SYS ? zip_error_code_system(&error) : 0;
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (system_error != 0) throw_os_error(system_error, path.string());
    throw RuntimeError("the support bundle could not be written: " + message);
}

void add_entry(zip_t* archive, zip_source_t* source, const std::string& name, const fs::path& path) {
    if (!source) throw_zip_error(zip_get_error(archive), path);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw_zip_error(zip_get_error(archive), path);
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
        throw_zip_error(zip_get_error(archive), path);
}

fs::path home_folder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

}  // namespace

Json SupportBundle::on_support_bundle(const Json& params) {
    host_.sessions().require_session();
    const std::string& text = path_param(params, "outputPath", BUNDLE_DESTINATION_REFUSAL);
    fs::path destination = expand_user(text);
    std::string name = destination.filename().string();
    if (name.empty()) name = destination.parent_path().filename().string();
    if (text.empty() || !lower_unicode(name).ends_with(".zip")) throw ValueError(BUNDLE_DESTINATION_REFUSAL);
    if (destination.filename().empty()) destination = destination.parent_path();

    if (destination.has_parent_path()) {
        std::error_code error;
        fs::create_directories(destination.parent_path(), error);
        if (error) throw_os_error(error, destination.parent_path().string());
    }
    std::vector<BundleEntry> entries = support_bundle_entries(host_.data_dir(), state_.project().output.path);
    write_support_bundle(destination, entries, dump_json_indented(bundle_info(state_.project()), 2));

    Json fields = Json::object();
    fields["path"] = destination.string();
    fields["files"] = entries.size();
    log_event(host_.log(), "support_bundle", fields);
    Json reply = Json::object();
    reply["path"] = destination.string();
    reply["fileCount"] = entries.size();
    return reply;
}

fs::path expand_user(std::string_view text) {
    if (!text.starts_with("~")) return fs::path(std::string(text));
    std::size_t slash = text.find('/');
    std::string user(text.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
    fs::path home;
    if (user.empty()) {
        home = home_folder();
    } else if (const passwd* entry = ::getpwnam(user.c_str()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    }
    if (home.empty()) return fs::path(std::string(text));
    if (slash == std::string_view::npos) return home;
    std::string rest(text.substr(slash + 1));
    return rest.empty() ? home : home / rest;
}

std::vector<BundleEntry> support_bundle_entries(const fs::path& data_dir, const std::string& export_path) {
    std::vector<BundleEntry> entries;
    fs::path real_data = resolved(data_dir);
    const std::pair<fs::path, const char*> data_files[] = {
        {data_dir / "logs" / "engine.log", "engine.log"},
        {data_dir / "logs" / "shell-rpc.log", "shell-rpc.log"},
        {data_dir / "shell-crash.log", "shell-crash.log"},
        {data_dir / PROJECT_FILE, PROJECT_FILE},
    };
    for (const auto& [path, name] : data_files) {
        fs::path source = packable_file(path, real_data);
        if (!source.empty()) entries.push_back({source, name});
    }
    if (export_path.empty()) return entries;

    fs::path export_root(export_path);
    fs::path real_root = resolved(export_root);
    if (real_root.empty()) return entries;
    fs::path real_support = resolved(export_root / "Support");
    if (!real_support.empty() && lies_within(real_support, real_root)) {
        fs::path source =
            packable_file(export_root / "Support" / "diagnostics.psdiag", real_support, LAST_EXPORT_FILE_LIMIT_BYTES);
        if (!source.empty()) entries.push_back({source, "last-export/Support/diagnostics.psdiag"});
    }
    add_export_folder(entries, export_root, real_root, "Logs");
    add_export_folder(entries, export_root, real_root, "Reports");
    return entries;
}

Json bundle_info(const Project& project) {
    std::int64_t placed = 0;
    for (const PatchSelection& patch : project.patches)
        if (patch.selected && !patch.target_slot.empty()) ++placed;
    Json info = Json::object();
    info["appVersion"] = APP_VERSION;
    info["created"] = utc_now_iso();
    info["lastExportPath"] = project.output.path;
    info["donorCount"] = project.donor_records.size();
    info["placedSlots"] = placed;
    return info;
}

void write_support_bundle(const fs::path& destination, const std::vector<BundleEntry>& entries,
                          const std::string& info_text) {
    refuse_nul_in_path(destination.native());
    fs::path temporary = unique_temp_sibling(destination);
    int error_code = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &error_code));
    if (!archive) throw_zip_open_error(error_code, temporary);
    for (const BundleEntry& entry : entries) {
        // The archive reads its sources only when it is closed; a source that cannot be opened is
        // reported here, under its own name.
        int probe = ::open(entry.source.c_str(), O_RDONLY | O_CLOEXEC);
        if (probe < 0) throw_os_error(errno, entry.source.string());
        ::close(probe);
        add_entry(archive.get(), zip_source_file(archive.get(), entry.source.c_str(), 0, 0), entry.name, entry.source);
    }
    add_entry(archive.get(), zip_source_buffer(archive.get(), info_text.data(), info_text.size(), 0), BUNDLE_INFO_NAME,
              destination);
    if (zip_close(archive.get()) != 0) {
        zip_error_t* error = zip_get_error(archive.get());
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw_zip_error(error, destination);
    }
    archive.release();
    // The bundle holds the user's project and logs: readable by its owner only.
    ::chmod(temporary.c_str(), 0600);
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        throw_os_error(saved, destination.string());
    }
}

void SupportBundle::bind_handlers(Dispatcher& table) {
    table.bind("support.bundle", *this, &SupportBundle::on_support_bundle);
}

}  // namespace quorvex
