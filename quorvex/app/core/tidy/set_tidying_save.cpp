// The saved tidied copy: the recipe applied once more and written as a new set beside a readme.
// Nothing already in the target folder is replaced, and a save that fails part-way takes back
// what it wrote, so a tidied .PCG never stands without its companion or readme.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <climits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/tidy/set_tidying.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/file_fallbacks.hpp"
#include "utils/file_io.hpp"
#include "utils/folder_beneath.hpp"
#include "utils/json_logging.hpp"
#include "utils/json_values.hpp"
#include "utils/owned_files.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"
#include "utils/utf8.hpp"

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

// A name as a sentence quotes it: its first 40 characters and "…" when it is longer.
std::string clipped_name(std::string_view name) {
    return utf8_length(name) > 40 ? std::string(utf8_prefix(name, 40)) + "…" : std::string(name);
}

void save_sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

Json save_write(const TidyOutput& out, const fs::path& source_pcg, const fs::path& companion_pcg, const Json& recipe,
                const fs::path& target, std::string_view set_name, const std::vector<std::string>& own_kscs) {
    SaveStage stage(target);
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

    // All three are made in the stage; the readme is moved in first and the .PCG last, so no
    // tidied .PCG ever stands without its readme.
    write_new(stage.path() / pcg.filename(), ByteView(out.primary));
    if (!companion.empty()) write_new(stage.path() / companion.filename(), ByteView(*out.companion));
    const std::string text = readme_text(set_name, pcg.filename().string(),
                                         companion.empty() ? std::string() : companion.filename().string(), out.notes,
                                         details, own_kscs);
    write_new(stage.path() / readme.filename(), ByteView(std::string_view(text)));
    std::vector<std::string> names{readme.filename().string()};
    if (!companion.empty()) names.push_back(companion.filename().string());
    names.push_back(pcg.filename().string());
    stage.commit(names);

    Json result = Json::object();
    result["pcgPath"] = pcg.string();
    result["companionPath"] = companion.empty() ? std::string() : companion.string();
    result["readmePath"] = readme.string();
    result["folder"] = target.string();
    result["ownKscStep"] = own_ksc_step(own_kscs);
    result["driveNote"] = removable_drive_note(target);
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
    // Room for "_999" as well: a name the file system cannot hold is never "taken".
    if (path.filename().native().size() + 4 > NAME_MAX)
        throw TidyError("The name '" + clipped_name(save_stem(path)) +
                        "' is longer than this computer allows for a file or folder. Give the set's .PCG file a "
                        "shorter name and import it again, then save.");
    if (!save_taken(path)) return path;
    const auto [stem, suffix] = save_split_name(path.filename().string());
    for (int number = 2; number <= LAST_NUMBER; ++number) {
        fs::path candidate = path.parent_path() / (stem + "_" + std::to_string(number) + suffix);
        if (!save_taken(candidate)) return candidate;
    }
    throw TidyError("Too many tidied copies in " + path.parent_path().string() + ". Move some away first.");
}

void write_new(const fs::path& path, ByteView data) {
    pause_at_injected_write(path);
    // Below a save's stage every step goes through the stage's descriptor, no link followed.
    const std::optional<HeldParent> held = held_parent(path);
    const int dir = held ? held->dir.get() : AT_FDCWD;
    const std::string name = held ? held->name : path.native();
    const std::string temp = held ? unique_temp_sibling(fs::path(name)).filename().string() : unique_temp_sibling(path).string();
    const int raw = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (raw < 0) throw_os_error(errno, path.string());
    UniqueFd fd(raw);
    try {
        // A large file is handed to the disk piece by piece as it is written, so the flush at
        // the end waits for little more than the last piece (a hint only: fsync still decides).
        constexpr std::size_t PIECE = WRITE_STEP_BYTES;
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
        if (SAVE_CRASH_HOOK) {
            const char* name = std::getenv("QUORVEX_KILL_SAVE_AT");
            if (name && *name && path.filename() == name) ::raise(SIGKILL);
        }
        // Never over anything (a link, or a rename where the drive has no links): a name taken
        // since it was chosen fails here with EEXIST.
        if (const int error = name_whole_file(dir, temp.c_str(), name.c_str()); error != 0)
            throw_os_error(error, path.string());
    } catch (...) {
        ::unlinkat(dir, temp.c_str(), 0);
        throw;
    }
    save_sync_folder(path.parent_path());
}

namespace {

constexpr std::string_view STAGE_TAG = ".plexa-";
constexpr std::string_view STAGE_MARKER = ".plexa-stage";
constexpr std::size_t STAGE_RANDOM = 6;  // what mkdtemp puts in place of its X's

// ".<target name>.plexa-XXXXXX": the hidden form of a stage's name.
bool is_stage_name(const std::string& name) {
    if (name.size() < 1 + STAGE_TAG.size() + STAGE_RANDOM || name.front() != '.') return false;
    const std::size_t tag = name.size() - STAGE_RANDOM - STAGE_TAG.size();
    return name.compare(tag, STAGE_TAG.size(), STAGE_TAG) == 0;
}

// A file name a save writes into its stage: a set file, a readme, or the temporary of one.
bool stage_written_file(const std::string& name) {
    if (is_temp_sibling_name(name)) return true;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string extension = ascii_lower(std::string_view(name).substr(dot));
    return extension == ".pcg" || extension == ".txt" || extension == ".ksf" || extension == ".kmp" || extension == ".ksc";
}

// A folder a save writes at the top of its stage: the changed sample files, or their temporary.
bool stage_written_folder(const std::string& name) {
    return name.starts_with("Changed sample files") || (name.starts_with(".") && name.ends_with(".tmp"));
}

// Every entry below the stage (deepest first after their folder's files) when each is ours and
// one a save writes; none when anything else is there.
std::optional<std::vector<fs::path>> stage_contents(const fs::path& stage, int dir) {
    // Listed and judged through descriptors opened with no link followed, as the sweep removes.
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    struct Pending {
        UniqueFd dir;
        fs::path path;
        bool top;
    };
    std::vector<Pending> pending;
    // From the descriptor the sweep removes through: what is judged is what goes.
    pending.push_back({UniqueFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0)), stage, true});
    if (pending.back().dir.get() < 0) return std::nullopt;
    while (!pending.empty()) {
        Pending folder = std::move(pending.back());
        pending.pop_back();
        const std::optional<std::vector<HeldEntry>> entries = list_held_folder(folder.dir.get());
        if (!entries) return std::nullopt;
        for (const HeldEntry& entry : *entries) {
            const fs::path path = folder.path / entry.name;
            if (folder.top && entry.name == STAGE_MARKER) continue;
            const bool ours = entry.info.st_uid == ::getuid();
            if (ours && S_ISDIR(entry.info.st_mode)) {
                if (folder.top && !stage_written_folder(entry.name)) return std::nullopt;
                UniqueFd below = open_folder_beneath(folder.dir.get(), entry.name);
                if (below.get() < 0) return std::nullopt;
                folders.push_back(path);
                pending.push_back({std::move(below), path, false});
            } else if (ours && S_ISREG(entry.info.st_mode) && entry.info.st_nlink == 1 && stage_written_file(entry.name)) {
                files.push_back(path);
            } else {
                return std::nullopt;
            }
        }
    }
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return a.native().size() > b.native().size();
    });
    files.insert(files.end(), folders.begin(), folders.end());
    return files;
}

Logger& stage_log() { return get_logger(std::string(LOGGER_NAME) + ".save_stage"); }

void sweep_one_stage(const fs::path& stage) {
    if (!owned_folder(stage)) {
        log_event(stage_log(), "save_stage_kept", Json::object({{"path", stage.string()}, {"why", "not a folder of ours"}}));
        return;
    }
    const fs::path marker = stage / std::string(STAGE_MARKER);
    const std::string bound = stage.filename().string();
    // A save cut while its marker was placed leaves the marker's temporary: ours when it proves so.
    settle_marker_temporaries(stage, std::string(STAGE_MARKER), [&](int fd) { return marker_fd_holds(fd, bound); }, true);
    if (remove_lone_empty_marker(stage, std::string(STAGE_MARKER))) return;
    struct stat seen {};
    if (::lstat(marker.c_str(), &seen) != 0 && errno == ENOENT) {
        // A stage killed before its marker was written: only an empty one is removed.
        if (::rmdir(stage.c_str()) != 0)
            log_event(stage_log(), "save_stage_kept", Json::object({{"path", stage.string()}, {"why", "no marker"}}));
        return;
    }
    // A leftover has no descriptor held since it was made: it is opened now, from its parent with
    // no link followed, and everything below goes through that descriptor.
    std::optional<HeldFolder> opened;
    if (UniqueFd fd = open_folder_no_link(stage); fd.get() >= 0) opened.emplace(stage, std::move(fd));
    if (!opened) {
        log_event(stage_log(), "save_stage_kept", Json::object({{"path", stage.string()}, {"why", "not a folder of ours"}}));
        return;
    }
    // Only a stage of ours whose marker nobody holds: its save ended without finishing.
    const std::string marker_name(STAGE_MARKER);
    UniqueFd held(::openat(opened->fd(), marker_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (held.get() >= 0 && ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) return;  // a living save's
    if (held.get() < 0 || !marker_fd_holds(held.get(), bound)) {
        log_event(stage_log(), "save_stage_kept", Json::object({{"path", stage.string()}, {"why", "its marker is not ours"}}));
        return;
    }
    const std::optional<std::vector<fs::path>> contents = stage_contents(stage, opened->fd());
    if (!contents) {
        log_event(stage_log(), "save_stage_kept",
                  Json::object({{"path", stage.string()}, {"why", "it holds what no save writes"}}));
        return;
    }
    pause_at_injected_step("QUORVEX_PAUSE_REMOVE", stage);
    // Files first, then their folders deepest first: a folder that is not empty by then stays.
    for (const fs::path& path : *contents)
        if (!opened->remove_below(path.lexically_relative(stage))) {
            log_event(stage_log(), "save_stage_kept",
                      Json::object({{"path", stage.string()}, {"why", "it changed while it was swept"}}));
            return;
        }
    opened->remove_below(marker_name);
    held = UniqueFd(-1);  // a FUSE drive keeps a removed file still open under a hidden name
    opened->remove_self();
}

}  // namespace

void sweep_save_stages(const fs::path& folder) noexcept {
    try {
        // Listed through the folder's descriptor, opened with no link followed.
        const UniqueFd dir = open_folder_held(folder);
        if (dir.get() < 0) return;
        std::vector<fs::path> left;
        for (const HeldEntry& entry : list_held_folder(dir.get()).value_or(std::vector<HeldEntry>{}))
            if (is_stage_name(entry.name) && S_ISDIR(entry.info.st_mode)) left.push_back(folder / entry.name);
        for (const fs::path& stage : left) sweep_one_stage(stage);
    } catch (const std::exception&) {
        // A leftover that cannot be swept now waits for the next save.
    }
}

SaveStage::SaveStage(const fs::path& target) : target_(target) {
    fresh_ = !save_taken(target);
    if (fresh_) {
        for (fs::path at = target.parent_path(); !at.empty() && !save_taken(at); at = at.parent_path()) {
            made_folders_.insert(made_folders_.begin(), at);
            if (at == at.parent_path()) break;
        }
        fs::create_directories(target.parent_path());
    }
    sweep_save_stages(target.parent_path());
    if (!fresh_) sweep_save_stages(target);
    const fs::path home = fresh_ ? target.parent_path() : target;
    // Another engine's sweep may take an empty stage for a dead one between the folder and its
    // marker: a stage gone from under us is made again.
    for (int attempt = 0;; ++attempt) {
        std::string pattern = (home / ("." + target.filename().string() + std::string(STAGE_TAG) + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw_os_error(errno, pattern);
        path_ = pattern;
        if (SAVE_CRASH_HOOK) {
            const char* name = std::getenv("QUORVEX_KILL_SAVE_AT");
            if (name && STAGE_MARKER == name) ::raise(SIGKILL);
        }
        const fs::path marker = path_ / std::string(STAGE_MARKER);
        UniqueFd folder(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (folder.get() < 0 && errno == ENOENT && attempt < 3) continue;
        try {
            if (folder.get() < 0) throw_os_error(errno, path_.string());
            // The token that tells the next save's sweep this stage is ours, whole under its name
            // from the start, locked for as long as the save lives.
            lock_ = place_marker(folder.get(), std::string(STAGE_MARKER), path_.filename().string(), marker, [] {
                        if (SAVE_CRASH_HOOK) crash_point("QUORVEX_KILL_SAVE_AT", "stage marker");
                    }).release();
            // Held from here on: everything the save writes below it goes through it.
            held_.emplace(path_, std::move(folder));
        } catch (const std::exception& fault) {
            const FileError* file = dynamic_cast<const FileError*>(&fault);
            // Nothing of the save is in it yet: the empty folder goes, anything put there since stays.
            ::rmdir(path_.c_str());
            path_.clear();
            if (file && file->error_number() == ENOENT && attempt < 3) continue;
            throw;
        }
        break;
    }
}

SaveStage::~SaveStage() {
    // Only the stage this save made: whatever was put under its name since stays.
    if (!path_.empty() && held_ && held_->still_there() && !held_->remove_whole() && lock_ >= 0) {
        // A FUSE drive keeps the marker, removed while locked, under a hidden name until it is let go.
        ::close(lock_);
        lock_ = -1;
        held_->remove_self();
    }
    if (lock_ >= 0) ::close(lock_);
    // Only empty folders go: a file or a link put at such a name since stays (rmdir takes neither).
    if (!done_)
        for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) (void)::rmdir(it->c_str());
}

void SaveStage::commit(const std::vector<std::string>& names) {
    const auto moved = [&] {
        return TidyError("The hidden folder the copy was put together in, in " +
                         (fresh_ ? target_.parent_path() : target_).string() +
                         ", was moved or replaced while it was written, so the copy was not saved. Nothing outside "
                         "it was written; save again.");
    };
    // The stage takes the copy's name, or gives its files, only while its name is still the folder
    // this save made and wrote through.
    if (!held_ || !held_->still_there()) throw moved();
    const UniqueFd home(::open((fresh_ ? target_.parent_path() : target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (home.get() >= 0 && !folder_rename_keeps_contents(home.get())) {
        // A drive whose driver drops a renamed folder's entries: only files move, one by one, into
        // the copy's folder made for them.
        for (const std::string& name : names) {
            struct stat info {};
            if (lstat_held(path_ / name, info) == 0 && S_ISDIR(info.st_mode))
                throw TidyError("The drive " + target_.parent_path().string() +
                                " loses what a folder holds when the folder is renamed, so the copy cannot be saved "
                                "there whole. Save it into a folder on this computer, then copy that onto the drive.");
        }
        if (fresh_) {
            if (::mkdir(target_.c_str(), 0777) != 0) throw_os_error(errno, target_.string());
            made_folders_.push_back(target_);
            fresh_ = false;
        }
    }
    if (fresh_) {
        // The marker stays behind: the folder becomes the copy, not a stage.
        ::unlinkat(held_->fd(), std::string(STAGE_MARKER).c_str(), 0);
        // A drive without modes (FAT) refuses: its folders stand as its mount says.
        (void)change_mode(held_->fd(), 0755);
        // The rename and its check are one step: a link put in the stage's place since the check
        // above goes back where it stood.
        if (const int error = rename_held_folder(held_->fd(), path_, target_); error == ESTALE) throw moved();
        else if (error != 0) throw_os_error(error, target_.string());
        path_.clear();
    } else {
        std::vector<std::string> moved;
        try {
            for (const std::string& name : names) {
                rename_no_replace(path_ / name, target_ / name);
                moved.push_back(name);
            }
        } catch (...) {
            for (auto it = moved.rbegin(); it != moved.rend(); ++it)
                rename_file(target_ / *it, path_ / *it);
            throw;
        }
    }
    save_sync_folder(target_);
    save_sync_folder(target_.parent_path());
    done_ = true;
}

fs::path save_folder(std::string_view folder_text, const fs::path& set_root, const fs::path& data_dir,
                     const std::function<fs::path()>& fallback) {
    const std::string text = strip_unicode(folder_text);
    fs::path target;
    if (!text.empty()) {
        // The folder comes from outside: a whole path, never one the engine would resolve.
        if (text.find('\0') != std::string::npos || !fs::path(text).is_absolute())
            throw ValueError("Choose the folder again: we need its full path.");
        for (const fs::path& part : fs::path(text))
            if (part.native().size() > NAME_MAX)
                throw ValueError("The folder name '" + clipped_name(part.native()) + "' is longer than this computer "
                                 "allows (" + std::to_string(NAME_MAX) + " characters). Choose a folder with a shorter name.");
        if (text.size() >= PATH_MAX)
            throw ValueError("The path of that folder is longer than this computer allows. Choose a folder nearer the "
                             "top of the drive.");
        std::error_code error;
        target = weakly_resolved(fs::path(text), error);
        if (error)
            throw ValueError("We could not reach that folder (" + error.message() + "). Choose another folder.");
        if (path_is_within(target, set_root))
            throw ValueError("Choose a folder outside the set's own folder, so the set stays as it is.");
    } else {
        target = fallback();
    }
    std::error_code error;
    const fs::path data = weakly_resolved(data_dir, error);
    if (!error && path_is_within(target, data))
        throw ValueError("Choose a folder outside Plexa Studio's own data folder (" + data.string() +
                         "): the app keeps your My Samples library and its records there.");
    return target;
}

fs::path default_save_folder(const fs::path& set_root, const fs::path& pcg_path) {
    fs::path root = set_root;
    if (root.filename().empty() && root.has_parent_path()) root = root.parent_path();  // "…/Set/"
    return unique_path(root.parent_path() / (save_stem(pcg_path) + std::string(TIDY_SUFFIX)));
}

std::vector<std::string> own_ksc_names(const DonorRecord& set) {
    std::vector<std::string> names;
    for (const bool userbank : {false, true}) {
        const std::size_t first = names.size();
        for (const FileRecord& script : set.ksc_files)
            if (is_userbank_ksc(fs::path(script.path)) == userbank) names.push_back(fs::path(script.path).filename().string());
        std::sort(names.begin() + static_cast<std::ptrdiff_t>(first), names.end());
    }
    return names;
}

std::string own_ksc_step(const std::vector<std::string>& own_kscs) {
    std::vector<std::string> scripts;
    std::vector<std::string> banks;
    for (const std::string& name : own_kscs) (is_userbank_ksc(fs::path(name)) ? banks : scripts).push_back(name);
    auto listed = [](const std::vector<std::string>& names) {
        std::string out;
        for (std::size_t i = 0; i < names.size(); ++i)
            out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        return out;
    };
    if (own_kscs.empty()) return "Load your set's own .KSC as usual, from the set's own folder.";
    std::string step = "Load your set's own " + (scripts.empty() ? std::string(".KSC") : listed(scripts)) +
                       " as usual, from the set's own folder";
    if (!banks.empty()) step += ", with " + listed(banks) + " (its User Sample Bank) loaded too";
    return step + ".";
}

std::string readme_text(std::string_view set_name, std::string_view pcg_name, std::string_view companion_name,
                        const std::vector<std::string>& labels, const std::vector<std::string>& changes,
                        const std::vector<std::string>& own_kscs) {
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
    lines.push_back("   1. " + own_ksc_step(own_kscs));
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
                 std::string_view set_name, const std::vector<std::string>& own_kscs, const KnownState& known) {
    Bytes primary;
    std::optional<Bytes> companion;
    try {
        primary = read_set_file(source_pcg, SetFileKind::Pcg);
        if (!companion_pcg.empty()) companion = read_set_file(companion_pcg, SetFileKind::Pcg);
    } catch (const std::exception& fault) {
        // A computer out of open files is told as that, not as the set's file or the folder.
        if (!save_file_fault(fault) || is_out_of_open_files(fault)) throw;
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
        return save_write(out, source_pcg, companion_pcg, recipe, folder, set_name, own_kscs);
    } catch (const TidyError&) {
        throw;
    } catch (const std::exception& fault) {
        if (!is_os_error(fault) || is_out_of_open_files(fault)) throw;
        std::throw_with_nested(
            TidyError("We could not write the tidied copy there: " + fault_words(fault) + ". Choose another folder."));
    }
}

}  // namespace quorvex::set_tidying
