// The saved tidied copy: the recipe applied once more and written as a new set beside a readme.
// Nothing already in the target folder is replaced, and a save that fails part-way takes back
// what it wrote, so a tidied .PCG never stands without its companion or readme.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/tidy/set_tidying.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
#include "utils/json_values.hpp"

#ifndef PLEXA_RIGHTS_TEXT
#define PLEXA_RIGHTS_TEXT "Plexa Studio. All rights reserved."
#endif

namespace quorvex::set_tidying {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t README_DETAIL_LINES = 500;
constexpr int LAST_NUMBER = 999;

std::function<void(const fs::path&)>& save_before_link_hook() {
    static std::function<void(const fs::path&)> hook;
    return hook;
}

bool save_file_fault(const std::exception& fault) {
    return is_os_error(fault) || dynamic_cast<const FileRefusal*>(&fault) != nullptr;
}

// The name split at its last dot: "READ ME - TIDIED SET" and ".txt".
std::pair<std::string, std::string> save_split_name(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

bool save_taken(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return status.type() != fs::file_type::not_found;
}

std::string save_stem(const fs::path& path) { return save_split_name(path.filename().string()).first; }

// What one save made, taken back when a later step fails.
struct SaveMade {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;  // created by this save, the outermost first
    bool kept = false;

    ~SaveMade() {
        if (kept) return;
        std::error_code ignored;
        for (auto file = files.rbegin(); file != files.rend(); ++file) fs::remove(*file, ignored);
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) fs::remove(*folder, ignored);
    }
};

void save_make_folder(const fs::path& folder, SaveMade& made) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty() && !save_taken(at); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    fs::create_directories(folder);
    made.folders.assign(missing.rbegin(), missing.rend());
}

void save_sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

Json save_write(const TidyOutput& out, const fs::path& source_pcg, const fs::path& companion_pcg, const Json& recipe,
                const fs::path& target, std::string_view set_name) {
    SaveMade made;
    save_make_folder(target, made);
    const fs::path pcg = unique_path(target / (save_stem(source_pcg) + std::string(TIDY_SUFFIX) + ".PCG"));
    fs::path companion;
    if (!companion_pcg.empty() && out.companion)
        companion = unique_path(target / (save_stem(companion_pcg) + std::string(TIDY_SUFFIX) + ".PCG"));
    std::vector<std::string> details;
    if (recipe.is_object() && recipe.contains("ops") && recipe["ops"].is_array())
        for (const Json& op : recipe["ops"]) {
            if (!op.is_object() || !op.contains("resolved") || !op["resolved"].is_object()) continue;
            const Json& resolved = op["resolved"];
            if (!resolved.contains("changes") || !resolved["changes"].is_array()) continue;
            for (const Json& change : resolved["changes"]) details.push_back(json_str(change));
        }
    const fs::path readme = unique_path(target / std::string(README_NAME));

    write_new(pcg, ByteView(out.primary));
    made.files.push_back(pcg);
    if (!companion.empty()) {
        write_new(companion, ByteView(*out.companion));
        made.files.push_back(companion);
    }
    const std::string text = readme_text(set_name, pcg.filename().string(),
                                         companion.empty() ? std::string() : companion.filename().string(), out.notes,
                                         details);
    write_new(readme, ByteView(std::string_view(text)));
    made.files.push_back(readme);
    made.kept = true;

    Json result = Json::object();
    result["pcgPath"] = pcg.string();
    result["companionPath"] = companion.empty() ? std::string() : companion.string();
    result["readmePath"] = readme.string();
    result["folder"] = target.string();
    return result;
}

}  // namespace

std::string fault_words(const std::exception& fault) {
    int number = 0;
    if (auto* file = dynamic_cast<const FileError*>(&fault)) number = file->error_number();
    else if (auto* denied = dynamic_cast<const FilePermissionError*>(&fault)) number = denied->error_number();
    else if (auto* system = dynamic_cast<const std::system_error*>(&fault)) number = system->code().value();
    if (number) {
        const char* described = std::strerror(number);
        if (described && *described) return described;
    }
    return fault.what();
}


namespace save_detail {
void set_before_link(std::function<void(const fs::path&)> hook) { save_before_link_hook() = std::move(hook); }
}  // namespace save_detail

fs::path unique_path(const fs::path& path) {
    if (!save_taken(path)) return path;
    const auto [stem, suffix] = save_split_name(path.filename().string());
    for (int number = 2; number <= LAST_NUMBER; ++number) {
        fs::path candidate = path.parent_path() / (stem + "_" + std::to_string(number) + suffix);
        if (!save_taken(candidate)) return candidate;
    }
    throw TidyError("Too many tidied copies in " + path.parent_path().string() + ". Move some away first.");
}

void write_new(const fs::path& path, ByteView data) {
    const fs::path temp = unique_temp_sibling(path);
    const int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (raw < 0) throw_os_error(errno, path.string());
    UniqueFd fd(raw);
    try {
        // A large file is handed to the disk piece by piece as it is written, so the flush at
        // the end waits for little more than the last piece (a hint only: fsync still decides).
        constexpr std::size_t PIECE = std::size_t{4} << 20;
        for (std::size_t done = 0; done < data.size();) {
            const ssize_t wrote = ::write(fd.get(), data.data() + done, std::min(data.size() - done, PIECE));
            if (wrote < 0) {
                if (errno == EINTR) continue;
                throw_os_error(errno, path.string());
            }
            if (data.size() > PIECE)
                (void)::sync_file_range(fd.get(), static_cast<off_t>(done), wrote, SYNC_FILE_RANGE_WRITE);
            done += static_cast<std::size_t>(wrote);
        }
        if (::fsync(fd.get()) != 0) throw_os_error(errno, path.string());
        if (::close(fd.release()) != 0) throw_os_error(errno, path.string());
        if (const auto& hook = save_before_link_hook()) hook(path);
        // A link never replaces: a name taken since it was chosen fails here with EEXIST.
        if (::link(temp.c_str(), path.c_str()) != 0) throw_os_error(errno, path.string());
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    ::unlink(temp.c_str());
    save_sync_folder(path.parent_path());
}

fs::path default_save_folder(const fs::path& set_root, const fs::path& pcg_path) {
    fs::path root = set_root;
    if (root.filename().empty() && root.has_parent_path()) root = root.parent_path();  // "…/Set/"
    return unique_path(root.parent_path() / (save_stem(pcg_path) + std::string(TIDY_SUFFIX)));
}

std::string readme_text(std::string_view set_name, std::string_view pcg_name, std::string_view companion_name,
                        const std::vector<std::string>& labels, const std::vector<std::string>& changes) {
    std::vector<std::string> lines{"TIDIED COPY OF '" + std::string(set_name) + "'", "",
                                   "Made by Plexa Studio. Your set's own files were not changed.", "",
                                   "WHAT WAS CHANGED"};
    for (const std::string& label : labels) lines.push_back("   - " + label);
    if (labels.empty()) lines.emplace_back("   - nothing");
    if (!changes.empty()) {
        lines.emplace_back("");
        lines.emplace_back("IN DETAIL");
        for (std::size_t i = 0; i < changes.size() && i < README_DETAIL_LINES; ++i) lines.push_back("   - " + changes[i]);
        if (changes.size() > README_DETAIL_LINES)
            lines.push_back("   ... and " + std::to_string(changes.size() - README_DETAIL_LINES) + " more");
    }
    lines.emplace_back("");
    lines.emplace_back("HOW TO LOAD IT");
    lines.emplace_back("   1. Load your set's own .KSC as usual, from the set's own folder.");
    lines.push_back("   2. Then load " + std::string(pcg_name) + " from this folder.");
    if (!companion_name.empty())
        lines.push_back("   3. Then load " + std::string(companion_name) + " (the set's Set Lists) from this folder.");
    lines.emplace_back("");
    lines.emplace_back("   Nothing here changes which samples a sound plays, so the set's own .KSC is the one to load.");
    lines.emplace_back("   Save your keyboard's own sounds first: loading a .PCG replaces the banks it holds.");
    lines.emplace_back("");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    lines.push_back("\u00a9 " + std::to_string(local.tm_year + 1900) + " " + PLEXA_RIGHTS_TEXT);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

Json save_tidied(const fs::path& source_pcg, const fs::path& companion_pcg, const Json& recipe, const fs::path& folder,
                 std::string_view set_name, const KnownState& known) {
    Bytes primary;
    std::optional<Bytes> companion;
    try {
        primary = read_set_file(source_pcg, SetFileKind::Pcg);
        if (!companion_pcg.empty()) companion = read_set_file(companion_pcg, SetFileKind::Pcg);
    } catch (const std::exception& fault) {
        if (!save_file_fault(fault)) throw;
        std::throw_with_nested(TidyError("We could not read the set's file: " + fault_words(fault)));
    }
    const std::optional<ByteView> companion_view =
        companion ? std::optional<ByteView>(ByteView(*companion)) : std::nullopt;
    // Each file hashed once: for the drift check and as the key of a kept state.
    const std::string primary_sha = sha256_bytes(ByteView(primary));
    const std::string companion_sha = sha256_bytes(companion_view);
    check_drift_digests(recipe, primary_sha, companion_sha);
    std::optional<FileBuffers> state;
    if (known) state = known(ByteView(primary), companion_view, primary_sha, companion_sha);
    const TidyOutput out = state ? settle_recipe_files(ByteView(primary), companion_view, recipe, std::move(*state))
                                 : apply_recipe_files(ByteView(primary), companion_view, recipe, false);
    try {
        return save_write(out, source_pcg, companion_pcg, recipe, folder, set_name);
    } catch (const TidyError&) {
        throw;
    } catch (const std::exception& fault) {
        if (!is_os_error(fault)) throw;
        std::throw_with_nested(
            TidyError("We could not write the tidied copy there: " + fault_words(fault) + ". Choose another folder."));
    }
}

}  // namespace quorvex::set_tidying
