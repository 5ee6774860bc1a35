#include "service/host/support_bundle.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "core/engine/build_stamp.hpp"
#include "models/project_schema.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/export/last_export.hpp"
#include "service/project/project_state.hpp"
#include "utils/faults.hpp"
#include "utils/file_attributes.hpp"
#include "utils/file_io.hpp"
#include "utils/json_logging.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

bool by_components(const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

// `relative` below `root` when every folder on the way is a folder and the file a regular file,
// none of them a link, and (with a limit) smaller than it; empty otherwise.
fs::path packable_file(const fs::path& root, const fs::path& relative, std::uintmax_t limit = 0) {
    if (relative.empty() || relative.is_absolute()) return {};
    fs::path at = root;
    std::size_t left = static_cast<std::size_t>(std::distance(relative.begin(), relative.end()));
    for (const fs::path& part : relative) {
        if (part.empty() || part == "." || part == "..") return {};
        at /= part;
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) return {};
        if (--left > 0) {
            if (!S_ISDIR(info.st_mode)) return {};
            continue;
        }
        if (!S_ISREG(info.st_mode)) return {};
        if (limit && static_cast<std::uintmax_t>(info.st_size) >= limit) return {};
    }
    return at;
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

std::vector<BundleEntry> support_bundle_entries(const fs::path& data_dir, const std::string& export_path) {
    std::vector<BundleEntry> entries;
    const std::pair<fs::path, const char*> data_files[] = {
        {fs::path("logs") / "engine.log", "engine.log"},
        {fs::path("logs") / "shell-rpc.log", "shell-rpc.log"},
        {fs::path("shell-crash.log"), "shell-crash.log"},
        {fs::path(PROJECT_FILE), PROJECT_FILE},
    };
    for (const auto& [relative, name] : data_files) {
        fs::path source = packable_file(data_dir, relative);
        if (!source.empty()) entries.push_back({source, name});
    }
    if (export_path.empty()) return entries;

    // Only what the package's own manifest lists, and only from a package this engine wrote.
    const Json manifest = last_export_manifest(data_dir, export_path);
    if (manifest.is_null()) return entries;
    auto listed = manifest.find("packageFiles");
    if (listed == manifest.end() || !listed->is_array()) return entries;
    const fs::path root(export_path);
    std::vector<fs::path> support, logs, reports;
    for (const Json& item : *listed) {
        if (!item.is_string()) continue;
        const std::string& name = item.get_ref<const std::string&>();
        if (name.find('\0') != std::string::npos) continue;
        if (name == "Support/diagnostics.psdiag") support.emplace_back(name);
        else if (name.starts_with("Logs/")) logs.emplace_back(name);
        else if (name.starts_with("Reports/")) reports.emplace_back(name);
    }
    for (std::vector<fs::path>* group : {&support, &logs, &reports}) {
        std::sort(group->begin(), group->end(), by_components);
        for (const fs::path& relative : *group) {
            fs::path source = packable_file(root, relative, LAST_EXPORT_FILE_LIMIT_BYTES);
            if (!source.empty()) entries.push_back({source, "last-export/" + relative.generic_string()});
        }
    }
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
        int probe = ::open(entry.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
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
    // On the disk before it takes its name, and its name with its folder: a power cut leaves the
    // whole bundle or none, never an empty file under the name the user asked for.
    {
        const UniqueFd written(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (written.get() < 0 || ::fsync(written.get()) != 0) {
            int saved = errno;
            ::unlink(temporary.c_str());
            throw_os_error(saved, destination.string());
        }
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        throw_os_error(saved, destination.string());
    }
    const fs::path folder = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
    const UniqueFd above(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (above.get() < 0 || (::fsync(above.get()) != 0 && errno != EINVAL)) throw_os_error(errno, folder.string());
}

void SupportBundle::bind_handlers(Dispatcher& table) {
    table.bind("support.bundle", *this, &SupportBundle::on_support_bundle);
}

}  // namespace quorvex
