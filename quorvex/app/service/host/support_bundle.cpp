#include "service/host/support_bundle.hpp"

#include <algorithm>
#include <functional>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "core/engine/build_stamp.hpp"
#include "core/export/write_places.hpp"
#include "models/project_schema.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/export/last_export.hpp"
#include "service/project/project_state.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/own/data_folder_entries.hpp"
#include "files/held/file_reads.hpp"
#include "files/folder/looks_below.hpp"
#include "files/log/json_logging.hpp"
#include "files/names/name_rules.hpp"
#include "files/folder/held_acts.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// `relative` below the held folder `root`, resolved beneath it with no link followed, when it is a
// regular file (and, with `own`, this user's with one name); none otherwise.
std::shared_ptr<const UniqueFd> packable_file(const Dir& root, const fs::path& relative, bool own) {
    if (relative.empty() || relative.is_absolute()) return nullptr;
    for (const fs::path& part : relative)
        if (part.empty() || part == "." || part == "..") return nullptr;
    auto fd = std::make_shared<UniqueFd>(root.open(relative, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    const std::optional<struct stat> info = held_regular_status(*fd);
    if (!info) return nullptr;
    if (own && !foreign_entry_reason(*info).empty()) return nullptr;
    return fd;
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

std::function<Json()> SupportBundle::prepare(const Json& params) {
    host_.sessions().require_session();
    const std::string& text = path_param(params, "outputPath", BUNDLE_DESTINATION_REFUSAL);
    fs::path destination = expand_user(text);
    std::string name = destination.filename().string();
    if (name.empty()) name = destination.parent_path().filename().string();
    if (text.empty() || !lower_unicode(name).ends_with(".zip")) throw ValueError(BUNDLE_DESTINATION_REFUSAL);
    if (destination.filename().empty()) destination = destination.parent_path();

    // The folder the user named, walked once and held from now on, judged before anything is
    // made there (what is missing made from it): the bundle takes its name in that folder whatever
    // is put at its path meanwhile.
    NamedWay way =
        open_deepest_standing_folder(destination.has_parent_path() ? destination.parent_path() : fs::path("."));
    // A bundle asked for a moment alone (the app's, which it seals into the file the user chose and
    // then removes) may go in the private temporary folder the app shares with its engine: it is
    // meant to go with that folder. Any other is the user's file and stays out of the engine's own.
    const PlaceInside inside = place_inside(state_.project(), host_.data_folder(), way.standing);
    if (inside && !(inside.kind == PlaceInside::Kind::TemporaryFolder && flag_param(params, "temporary")))
        throw ValueError(place_refusal(inside, "The support bundle cannot go", "Choose another folder for it."));
    fs::path missing;
    for (const std::string& part : way.missing) missing /= part;
    auto folder = std::make_shared<const Dir>(missing.empty() ? std::move(way.standing) : way.standing.make_folders(missing));
    refuse_foreign_link_at(*folder, destination.filename().string());
    // Opened and described now; read and packed by the job, which touches no state of the engine.
    std::vector<std::string> left_out;
    std::vector<BundleEntry> entries = support_bundle_entries(host_.data_folder(), state_.project().output.path, &left_out);
    Json described = bundle_info(state_.project());
    if (!left_out.empty()) described["leftOut"] = left_out;
    std::string info = dump_json_indented(described, 2);
    // Named where it goes: the folder the path led to, its links resolved.
    const fs::path written = folder->shown_for(destination.filename());
    return [this, written, folder, entries = std::move(entries), left_out = std::move(left_out), info = std::move(info)] {
        write_support_bundle(*folder, written.filename().string(), entries, info);
        Json fields = Json::object();
        fields["path"] = written.string();
        fields["files"] = entries.size();
        log_event(host_.log(), "support_bundle", fields);
        Json reply = Json::object();
        reply["path"] = written.string();
        reply["fileCount"] = entries.size();
        if (!left_out.empty()) reply["leftOut"] = left_out;
        return reply;
    };
}

Json SupportBundle::on_support_bundle(const Json& params) { return prepare(params)(); }

std::vector<BundleEntry> support_bundle_entries(const fs::path& data_dir, const std::string& export_path,
                                               std::vector<std::string>* left_out) {
    std::optional<Dir> data;
    try {
        data.emplace(open_named_folder(data_dir));
    } catch (const FileError&) {
        return {};
    }
    return support_bundle_entries(*data, export_path, left_out);
}

std::vector<BundleEntry> support_bundle_entries(const Dir& data, const std::string& export_path,
                                               std::vector<std::string>* left_out) {
    const fs::path& data_dir = data.shown();
    std::vector<BundleEntry> entries;
    const std::pair<fs::path, const char*> data_files[] = {
        {fs::path("logs") / "engine.log", "engine.log"},
        {fs::path("logs") / "shell-rpc.log", "shell-rpc.log"},
        {fs::path("shell-crash.log"), "shell-crash.log"},
        {fs::path(PROJECT_FILE), PROJECT_FILE},
    };
    // Through the data folder held since the start: one put in its place since lends nothing.
    for (const auto& [relative, name] : data_files)
        if (auto fd = packable_file(data, relative, true)) entries.push_back({data_dir / relative, name, fd});
    if (export_path.empty()) return entries;

    // Only what the package's own manifest lists, and only from the package folder this engine
    // wrote, read through that folder; in a folder others may write in, only the user's own files
    // (another account may have put its own at their names).
    Json manifest;
    const Dir package = vouched_last_export(data, export_path, manifest);
    if (!package.valid()) return entries;
    const fs::path root(export_path);
    for (const fs::path& relative : listed_support_files(manifest)) {
        const std::string name = "last-export/" + relative.generic_string();
        if (auto fd = packable_file(package, relative, true)) entries.push_back({root / relative, name, fd});
        else if (left_out && own_package_file(package, relative).has_value()) left_out->push_back(name);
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
    const Dir folder = open_named_folder(destination.has_parent_path() ? destination.parent_path() : fs::path("."), {.make = true});
    write_support_bundle(folder, destination.filename().string(), entries, info_text);
}

namespace {

// The archive's bytes, put together in memory: the bundle's file is then written whole, in one
// step, through its folder's descriptor.
Bytes zipped(const std::vector<BundleEntry>& entries, const std::vector<Bytes>& contents, const std::string& info,
             const fs::path& destination) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw_zip_error(&error, destination);
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_source_free(buffer);
        throw_zip_error(&error, destination);
    }
    // Kept past the archive's close, which writes into it.
    zip_source_keep(buffer);
    const std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> owned(buffer, zip_source_free);
    for (std::size_t i = 0; i < entries.size(); ++i)
        add_entry(archive.get(), zip_source_buffer(archive.get(), contents[i].data(), contents[i].size(), 0),
                  entries[i].name, entries[i].source);
    add_entry(archive.get(), zip_source_buffer(archive.get(), info.data(), info.size(), 0), BUNDLE_INFO_NAME,
              destination);
    if (zip_close(archive.get()) != 0) throw_zip_error(zip_get_error(archive.get()), destination);
    archive.release();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(buffer) != 0)
        throw_zip_error(zip_source_error(buffer), destination);
    Bytes bytes(static_cast<std::size_t>(stat.size));
    const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) throw_zip_error(zip_source_error(buffer), destination);
    return bytes;
}

}  // namespace

void write_support_bundle(const Dir& folder, const std::string& name, const std::vector<BundleEntry>& entries,
                          const std::string& info_text) {
    const fs::path destination = folder.shown_for(name);
    refuse_nul_in_path(destination.native());
    // Each entry's last part within the cap, read from its descriptor now: what the archive
    // packs is what was opened, and a huge log costs no more than the cap.
    std::vector<Bytes> contents;
    contents.reserve(entries.size());
    Json cut = Json::array();
    for (const BundleEntry& entry : entries) {
        std::shared_ptr<const UniqueFd> fd = entry.fd;
        if (!fd) {
            const Dir above = open_named_folder(entry.source.has_parent_path() ? entry.source.parent_path() : fs::path("."));
            auto opened = std::make_shared<UniqueFd>(
                above.open(entry.source.filename(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
            if (!opened->valid()) throw_os_error(errno, entry.source.string());
            fd = opened;
        }
        if (const std::optional<struct stat> info = held_status(*fd); info && S_ISDIR(info->st_mode))
            throw_os_error(EISDIR, entry.source.string());
        FileTail tail = read_file_tail(*fd, BUNDLE_ENTRY_LIMIT_BYTES, entry.source);
        if (tail.bytes.size() < tail.whole_size)
            cut.push_back(Json::object({{"name", entry.name}, {"size", tail.whole_size}, {"kept", tail.bytes.size()}}));
        contents.push_back(std::move(tail.bytes));
    }
    // The description says which entries hold only their last part.
    std::string info_written = info_text;
    if (!cut.empty()) {
        Json info = parse_json(info_text);
        if (info.is_object()) {
            info["lastPartOnly"] = std::move(cut);
            info_written = dump_json_indented(info, 2);
        }
    }
    const Bytes bundle = zipped(entries, contents, info_written, destination);
    // The bundle holds the user's project and logs: readable by its owner only. Flushed by its own
    // descriptor before it takes its name, and its folder after: a power cut leaves the whole
    // bundle or none, never an empty file under the name the user asked for.
    write_whole(folder, name, ByteView(bundle), {.mode = 0600});
}

void SupportBundle::bind_handlers(Dispatcher& table) {
    table.bind("support.bundle", *this, &SupportBundle::on_support_bundle);
}

}  // namespace quorvex
