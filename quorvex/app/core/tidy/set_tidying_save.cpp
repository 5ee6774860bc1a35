// The saved tidied copy: the recipe applied once more and written as a new set beside a readme.
// Nothing already in the target folder is replaced, and a save that fails part-way takes back
// what it wrote, so a tidied .PCG never stands without its companion or readme.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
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
#include "parsers/ksc_links.hpp"
#include "parsers/set_files.hpp"
#include "files/named/named_places.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/sweep/markers.hpp"
#include "files/whole/second_names.hpp"
#include "files/records/work_records.hpp"
#include "utils/faults.hpp"
#include "files/writes/folder_rename_trial.hpp"
#include "files/writes/held_modes.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/temp_names.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/identity/hashing.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "files/names/file_references.hpp"
#include "files/folder/held_acts.hpp"
#include "files/whole/whole_file.hpp"
#include "files/writes/no_replace_rename.hpp"
#include "utils/text_format.hpp"
#include "utils/secure_random.hpp"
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

std::string save_stem(const fs::path& path) { return save_split_name(path.filename().string()).first; }

// A name as a sentence quotes it: its first 40 characters and "…" when it is longer.
std::string clipped_name(std::string_view name) {
    return utf8_length(name) > 40 ? std::string(utf8_prefix(name, 40)) + "…" : std::string(name);
}

Json save_write(const TidyOutput& out, const fs::path& source_pcg, const fs::path& companion_pcg, const Json& recipe,
                SaveTarget folder, std::string_view set_name, const OwnScripts& own_kscs) {
    const fs::path target = folder.path;
    SaveStage stage(std::move(folder));
    const fs::path pcg = target / stage.free_name(save_stem(source_pcg) + std::string(TIDY_SUFFIX) + ".PCG");
    fs::path companion;
    if (!companion_pcg.empty() && out.companion)
        companion = target / stage.free_name(save_stem(companion_pcg) + std::string(TIDY_SUFFIX) + ".PCG");
    std::vector<std::string> details;
    if (recipe.is_object() && recipe.contains("ops") && recipe["ops"].is_array())
        for (const Json& op : recipe["ops"]) {
            if (!op.is_object() || !op.contains("resolved") || !op["resolved"].is_object()) continue;
            const Json& resolved = op["resolved"];
            if (!resolved.contains("changes") || !resolved["changes"].is_array()) continue;
            for (const Json& change : resolved["changes"]) details.push_back(json_str(change));
        }
    const fs::path readme = target / stage.free_name(std::string(README_NAME));

    // All three are made in the stage; the readme is moved in first and the .PCG last, so no
    // tidied .PCG ever stands without its readme.
    write_new(stage.dir(), pcg.filename().string(), ByteView(out.primary));
    if (!companion.empty()) write_new(stage.dir(), companion.filename().string(), ByteView(*out.companion));
    const std::string text = readme_text(set_name, pcg.filename().string(),
                                         companion.empty() ? std::string() : companion.filename().string(), out.notes,
                                         details, own_kscs);
    write_new(stage.dir(), readme.filename().string(), ByteView(std::string_view(text)));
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
    result["driveNote"] = removable_drive_note(stage.home(), target);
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

namespace {

// `name` when `taken` says it is free, else the first free "<stem>_<n><suffix>"; `folder` for words.
std::string unique_among(const fs::path& folder, const std::string& name, const std::function<bool(const std::string&)>& taken) {
    // Room for "_999" as well: a name the file system cannot hold is never "taken".
    if (name.size() + 4 > NAME_MAX)
        throw TidyError("The name '" + clipped_name(save_split_name(name).first) +
                        "' is longer than this computer allows for a file or folder. Give the set's .PCG file a "
                        "shorter name and import it again, then save.");
    if (!taken(name)) return name;
    const auto [stem, suffix] = save_split_name(name);
    for (int number = 2; number <= LAST_NUMBER; ++number) {
        std::string candidate = stem + "_" + std::to_string(number) + suffix;
        if (!taken(candidate)) return candidate;
    }
    throw TidyError("Too many tidied copies in " + folder.string() + ". Move some away first.");
}

}  // namespace

SaveTarget unique_target(const fs::path& path) {
    // The folder above, walked once and held: the name is found free in it, and the copy goes in
    // below that very folder by that name, never into a folder made at the name since.
    SaveTarget above = walked_target(path.parent_path());
    NamedWay& way = *above.way;
    const std::string wanted = path.filename().string();
    // A folder that does not stand yet holds no name.
    const std::string name = way.missing.empty() ? unique_name(way.standing, wanted)
                                                 : unique_among(above.path, wanted, [](const std::string&) { return false; });
    way.missing.push_back(name);
    above.path /= name;
    return above;
}

std::string unique_name(const Dir& dir, const std::string& name) {
    return unique_among(dir.shown(), name, [&](const std::string& candidate) { return dir.entry(candidate).has_value(); });
}

void write_new(const Dir& dir, const std::string& name, ByteView data) {
    const fs::path shown = dir.shown_for(name);
    write_whole(dir, name, data, {.replace = false, .pausable = true, .before_name = [&] {
                if (const auto& hook = save_before_link_hook()) hook(shown);
                if (SAVE_CRASH_HOOK) {
                    const char* killed = std::getenv("QUORVEX_KILL_SAVE_AT");
                    if (killed && *killed && name == killed) ::raise(SIGKILL);
                }
            }});
}

namespace {

constexpr std::string_view STAGE_TAG = ".plexa-";
constexpr std::string_view STAGE_MARKER = ".plexa-stage";
constexpr std::size_t STAGE_RANDOM = 6;  // the random characters that end a stage's name

// ".<target name>.plexa-XXXXXX": the hidden form of a stage's name.
bool is_stage_name(const std::string& name) {
    if (name.size() < 1 + STAGE_TAG.size() + STAGE_RANDOM || name.front() != '.') return false;
    const std::size_t tag = name.size() - STAGE_RANDOM - STAGE_TAG.size();
    return name.compare(tag, STAGE_TAG.size(), STAGE_TAG) == 0;
}

// A file name a save writes into its stage: a set file, a readme, or the temporary of one.
bool stage_written_file(const std::string& name) {
    if (is_temp_sibling_name(name)) return true;
    // A FUSE driver keeps a file removed while still open (the marker, locked until the stage has
    // its copy's name) under a hidden name of its own, until it is let go: a driver gone meanwhile
    // leaves it there.
    if (name.starts_with(".fuse_hidden") && name.size() > 12 &&
        std::all_of(name.begin() + 12, name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return true;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string extension = ascii_lower(std::string_view(name).substr(dot));
    return extension == ".pcg" || extension == ".txt" || extension == ".ksf" || extension == ".kmp" || extension == ".ksc";
}

// A folder a save writes at the top of its stage: the changed sample files, or their temporary.
bool stage_written_folder(const std::string& name) {
    return name.starts_with("Changed sample files") || (name.starts_with(".") && name.ends_with(".tmp"));
}

// Every entry below the stage, each held (files first, then folders deepest first), when each is
// ours and one a save writes; none when anything else is there, a link or a mount included.
std::optional<JudgedTree> stage_contents(const Dir& stage) {
    // A save stopped as a file took its name on a drive with links leaves the file under both its
    // temporary and its own name: two names, both in the stage, are the one file it wrote.
    std::map<std::pair<dev_t, ino_t>, nlink_t> unseen_names;
    // The marker is judged on its own, and goes last.
    std::optional<JudgedTree> tree = walk_held_folder(
        stage,
        [&](const fs::path& relative, const struct stat& info) {
            const std::string name = relative.filename().string();
            const bool top = relative.parent_path().empty();
            if (!owned_here(stage, info)) return false;
            if (S_ISDIR(info.st_mode)) return !top || stage_written_folder(name);
            if (!S_ISREG(info.st_mode) || info.st_nlink > 2 || !stage_written_file(name)) return false;
            if (info.st_nlink == 2) {
                const auto [at, first] = unseen_names.try_emplace({info.st_dev, info.st_ino}, info.st_nlink);
                --at->second;
            }
            return true;
        },
        fs::path(STAGE_MARKER));
    for (const auto& [file, unseen] : unseen_names)
        if (unseen != 0) return std::nullopt;  // its other name is somewhere else
    return tree;
}

Logger& stage_log() { return get_logger(std::string(LOGGER_NAME) + ".save_stage"); }

void stage_kept(const fs::path& stage, const char* why) {
    log_event(stage_log(), "save_stage_kept", Json::object({{"path", stage.string()}, {"why", why}}));
}

// `recorded`: the stage's exact name was recorded before it was made (work_records), which proves
// a stage without its marker ours too (a save stopped once the marker went, as the stage took its
// copy's name), when it holds only what a save writes.
void sweep_one_stage(const Dir& folder, const std::string& name, bool recorded = false) {
    const fs::path shown = folder.shown_for(name);
    // Opened beneath the folder held: a link, a file or a mount at the name is no stage of ours.
    std::optional<Dir> opened;
    try {
        opened = folder.folder_if_there(name);
    } catch (const std::exception&) {
    }
    const std::optional<struct stat> info = opened ? held_status(*opened) : std::nullopt;
    if (!info || !owned_here(*opened, *info)) {
        stage_kept(shown, "not a folder of ours");
        return;
    }
    const Dir& stage = *opened;
    const std::string marker_name(STAGE_MARKER);
    // A save cut while its marker was placed leaves the marker's temporary: ours when it proves so.
    settle_marker_temporaries(stage, marker_name, [&](const UniqueFd& fd) { return marker_fd_holds(fd, name); }, true);
    if (remove_lone_empty_marker(folder, name, stage, marker_name)) return;
    if (!stage.entry(marker_name)) {
        // A stage killed before its marker was written: only an empty one is removed, unless its
        // name was recorded.
        if (folder.remove_empty_folder(name, stage)) return;
        const std::optional<JudgedTree> contents = recorded ? stage_contents(stage) : std::nullopt;
        if (!contents || !remove_judged_tree(*contents) || !folder.remove_empty_folder(name, stage))
            stage_kept(shown, "no marker");
        return;
    }
    // Only a stage of ours whose marker nobody holds: its save ended without finishing.
    UniqueFd held = stage.open(marker_name, O_RDONLY | O_NONBLOCK);
    if (held.valid() && !lock_without_waiting(held)) return;  // a living save's
    if (!held.valid() || !marker_fd_holds(held, name)) {
        stage_kept(shown, "its marker is not ours");
        return;
    }
    // Judged and removed through the very folders the walk opened: a folder swapped for a link, or
    // a mount put over one, after it was judged leads nowhere else.
    const std::optional<JudgedTree> contents = stage_contents(stage);
    if (!contents) {
        stage_kept(shown, "it holds what no save writes");
        return;
    }
    pause_at_injected_step("QUORVEX_PAUSE_REMOVE", shown);
    // Files first, then their folders deepest first: a folder that is not empty by then stays.
    if (!remove_judged_tree(*contents)) {
        stage_kept(shown, "it changed while it was swept");
        return;
    }
    (void)stage.remove_file(marker_name);
    held = UniqueFd(-1);  // a FUSE drive keeps a removed file still open under a hidden name
    if (!folder.remove_empty_folder(name, stage)) stage_kept(shown, "it changed while it was swept");
}

bool still_at_its_path(const Dir& folder) {
    try {
        return same_held_folder(open_named_folder(folder.shown(), {.recorded = true}), folder);
    } catch (const std::exception&) {
        return false;
    }
}

std::string stage_random() { return random_uuid4_hex().substr(0, STAGE_RANDOM); }

// The folder a work record names, opened from "/" with no link; none when it is not reached now
// (a drive pulled out): the record waits for a later start.
// What proves an entry the one a save moved out of its stage: a file's size and digest, a folder's
// entries each so, by name; null for anything else (a link among them).
Json moved_proof(const Dir& parent, const std::string& name) {
    const std::optional<struct stat> info = parent.entry(name);
    if (!info || !owned_here(parent, *info)) return nullptr;
    if (S_ISREG(info->st_mode)) {
        UniqueFd file = parent.open(name, O_RDONLY | O_NONBLOCK);
        if (!file.valid()) return nullptr;
        return Json::object({{"size", static_cast<std::int64_t>(info->st_size)},
                             {"sha256", sha256_of_open_file(parent.shown_for(name), std::move(file))}});
    }
    if (!S_ISDIR(info->st_mode)) return nullptr;
    const Dir folder = parent.folder(name);
    Json entries = Json::object();
    for (const HeldEntry& entry : folder.list()) entries[entry.name] = moved_proof(folder, entry.name);
    return Json::object({{"entries", entries}});
}

}  // namespace

bool take_back_recorded_commit(const Dir& folder, const std::vector<std::string>& names, const Json& detail) noexcept {
    if (!folder.valid()) return false;
    const Dir* home = &folder;
    try {
        // The proofs of what was moved, and the names that were free before the save; a record of
        // proofs alone (an older engine's) proves no empty entry the save's own.
        const bool whole = detail.is_object() && detail.contains("moved") && detail.contains("freeBefore");
        const Json& proofs = whole ? detail.at("moved") : detail;
        std::set<std::string> free_before;
        if (whole && detail.at("freeBefore").is_array())
            for (const Json& name : detail.at("freeBefore"))
                if (name.is_string()) free_before.insert(name.get<std::string>());
        if (names.size() < 2 || !is_stage_name(names[0]) || !proofs.is_object()) return true;
        const std::string& stage_name = names[0];
        const fs::path shown = home->shown_for(stage_name);
        learn_drive_owner(*home);
        // Only into a stage of ours whose marker nobody holds: its save ended while moving its copy in.
        const std::optional<Dir> stage = home->folder_if_there(stage_name);
        const std::string marker(STAGE_MARKER);
        const UniqueFd held = stage ? stage->open(marker, O_RDONLY | O_NONBLOCK) : UniqueFd(-1);
        if (!lock_without_waiting(held) || !marker_fd_holds(held, stage_name)) {
            stage_kept(shown, "the copy it was moving in has no stage of ours to go back to");
            return true;
        }
        std::optional<Dir> made;  // the copy's own folder, made for a drive that loses a renamed folder's entries
        if (!names[1].empty()) made = home->folder_if_there(names[1]);
        if (!names[1].empty() && !made) return true;
        const Dir& into = made ? *made : *home;
        // The last moved first: the .PCG goes before its readme.
        for (auto name = names.rbegin(); name + 2 != names.rend(); ++name) {
            const std::optional<struct stat> there = into.entry(*name);
            if (!there) continue;
            if (stage->entry(*name)) {
                // Not moved yet: an empty entry of ours took its name for the move, when the name
                // was free before the save; an entry that stood there already is the user's.
                const bool empty_file = S_ISREG(there->st_mode) && there->st_size == 0 && there->st_nlink == 1;
                if (!free_before.contains(*name) || !owned_here(into, *there) ||
                    !(empty_file ? into.remove_file(*name) == 0 : into.remove_empty_folder(fs::path(*name))))
                    stage_kept(into.shown_for(*name), "not the empty entry a save took the name with");
                continue;
            }
            const auto proof = proofs.find(*name);
            if (proof == proofs.end() || proof->is_null() || moved_proof(into, *name) != *proof ||
                rename_no_replace(into, *name, *stage, *name) != 0)
                stage_kept(into.shown_for(*name), "not what the stopped save moved there");
        }
        into.flush();
        if (made && free_before.contains(names[1])) (void)home->remove_empty_folder(names[1], *made);
        else if (made) stage_kept(home->shown_for(names[1]), "not the folder a save made for its copy");
    } catch (const std::exception&) {
    }
    return true;
}

bool sweep_recorded_stage(const Dir& folder, const std::string& name) noexcept {
    if (!folder.valid()) return false;
    const Dir* held = &folder;
    try {
        // Only the very name recorded, and only while it is a stage's: anything else there is the user's.
        const std::optional<struct stat> info = held->entry(name);
        learn_drive_owner(*held);
        if (info && S_ISDIR(info->st_mode) && is_stage_name(name)) sweep_one_stage(*held, name, true);
        else if (info) stage_kept(held->shown_for(name), "not a folder of ours");
    } catch (const std::exception& fault) {
        // Its drive gone meanwhile: what is left stays, and so does the record, for once it is back.
        if (is_drive_gone_number(os_error_number(fault))) return false;
    }
    return true;
}

void sweep_save_stages(const Dir& folder) noexcept {
    learn_drive_owner(folder);
    try {
        std::vector<std::string> left;
        for (const HeldEntry& entry : folder.list())
            if (is_stage_name(entry.name) && S_ISDIR(entry.info.st_mode)) left.push_back(entry.name);
        for (const std::string& stage : left) sweep_one_stage(folder, stage);
    } catch (const std::exception&) {
        // A leftover that cannot be swept now waits for the next save.
    }
}

SaveStage::SaveStage(SaveTarget target) : target_(target.path) {
    // The folder judged, held since its walk (walked here for a target given as a path alone):
    // the deepest folder of the target's way that stands, the target itself included; what is
    // missing below it is made from it, and everything later goes through these descriptors.
    NamedWay way = target.way ? std::move(*target.way) : open_deepest_standing_folder(target_);
    const std::vector<std::string> below = std::move(way.missing);
    std::optional<Dir> standing(std::move(way.standing));
    // A file or a link where a folder of the way should stand is told as the folder it is not; a
    // folder made there since the way was walked is never written into.
    if (!below.empty())
        if (const std::optional<struct stat> there = standing->entry(below.front())) {
            if (!S_ISDIR(there->st_mode)) throw_os_error(ENOTDIR, standing->shown_for(below.front()).string());
            throw TidyError("A folder '" + below.front() + "' was made in " + standing->shown().string() +
                            " while the copy was being saved, so nothing was saved into it. Save again.");
        }
    fresh_ = !below.empty();
    const std::string target_name = target_.filename().string();
    if (fresh_) {
        // Each missing folder on the way is made from the one above it.
        std::vector<std::string> missing(below.begin(), below.end() - 1);
        home_ = std::move(*standing);
        for (const std::string& name : missing) {
            std::optional<Dir> next;
            try {
                next = home_.make_folder(name);
                made_folders_.push_back(Made{home_.copy(), name, next->copy()});
            } catch (const FileError& fault) {
                // Made meanwhile by somebody else: used as it stands, never removed.
                if (fault.error_number() != EEXIST) throw;
                next = home_.folder(name);
            }
            home_ = std::move(*next);
        }
        sweep_save_stages(home_);
    } else {
        home_ = std::move(*standing);
        try {
            sweep_save_stages(open_named_folder(target_.parent_path(), {.recorded = true}));
        } catch (const std::exception&) {
            // A folder above that cannot be opened holds no stage this save could sweep.
        }
        sweep_save_stages(home_);
    }
    // Another engine's sweep may take an empty stage for a dead one between the folder and its
    // marker: a stage gone from under us is made again.
    for (int attempt = 0;; ++attempt) {
        stage_name_ = "." + target_name + std::string(STAGE_TAG) + stage_random();
        // Where the stage goes, recorded before it is made: a start after this save was stopped
        // finds it by its exact name.
        record_ = WorkRecord(SAVE_STAGE_WORK, home_, {stage_name_});
        try {
            stage_ = home_.make_folder(stage_name_, 0700);
        } catch (const FileError& fault) {
            if (fault.error_number() == EEXIST && attempt < 16) continue;
            throw;
        }
        if (SAVE_CRASH_HOOK) {
            const char* name = std::getenv("QUORVEX_KILL_SAVE_AT");
            if (name && STAGE_MARKER == name) ::raise(SIGKILL);
        }
        try {
            // The token that tells the next save's sweep this stage is ours, whole under its name
            // from the start, locked for as long as the save lives.
            lock_ = place_marker(stage_, std::string(STAGE_MARKER), stage_name_, [] {
                if (SAVE_CRASH_HOOK) crash_point("QUORVEX_KILL_SAVE_AT", "stage marker");
            });
        } catch (const std::exception& fault) {
            const FileError* file = dynamic_cast<const FileError*>(&fault);
            // Nothing of the save is in it yet: the empty folder goes, anything put there since stays.
            // One its drive kept (gone as the marker was made) is left to its record, for the first
            // request that finds the drive back, or the next start.
            if (!home_.remove_empty_folder(stage_name_, stage_)) {
                const std::optional<struct stat> left = home_.status(stage_name_, false);
                if (left || errno != ENOENT) record_.keep();
            }
            stage_ = Dir();
            if (file && file->error_number() == ENOENT && attempt < 3) continue;
            throw;
        }
        break;
    }
}

SaveStage::~SaveStage() {
    // Only the stage this save made, through its own descriptor: whatever was put under its name
    // since stays.
    if (stage_.valid() && !renamed_ && !home_.remove_tree(stage_name_, stage_) && lock_.valid()) {
        // A FUSE drive keeps the marker, removed while locked, under a hidden name until it is let go.
        lock_ = UniqueFd(-1);
        (void)home_.remove_tree(stage_name_, stage_);
    }
    lock_ = UniqueFd(-1);
    // A stage its drive kept (gone before the stage went) is left to the next start by its record.
    if (stage_.valid() && !renamed_ && home_.valid()) {
        const std::optional<struct stat> left = home_.status(stage_name_, false);
        if (left || errno != ENOENT) record_.keep();
    }
    // Only the empty folders this save made, each while its name still names it: a file, a link or
    // another folder put at such a name since stays.
    if (!done_)
        for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it)
            (void)it->parent.remove_empty_folder(it->name, it->folder);
}

std::string SaveStage::free_name(const std::string& name) const {
    if (fresh_ && !into_) return unique_among(target_, name, [](const std::string&) { return false; });
    return unique_name(into_ ? *into_ : home_, name);
}

void SaveStage::commit(const std::vector<std::string>& names) {
    const fs::path home_shown = fresh_ ? target_.parent_path() : target_;
    const auto moved = [&] {
        return TidyError("The hidden folder the copy was put together in, in " + home_shown.string() +
                         ", was moved or replaced while it was written, so the copy was not saved. Nothing outside "
                         "it was written; save again.");
    };
    // The stage takes the copy's name, or gives its files, only while its name is still the folder
    // this save made and wrote through.
    if (!stage_.valid() || !names_held_folder(home_, stage_name_, stage_)) throw moved();
    // And only while the folder it stands in is still the one the request named: a copy is never
    // saved into a folder moved elsewhere meanwhile.
    if (!still_at_its_path(home_)) throw moved();
    // Moved in name by name, the copy's names are recorded first with what proves each the one
    // moved: a save stopped part way has them taken back at the next start, so they stand
    // together or not at all.
    std::optional<WorkRecord> commit_record;
    const auto record_commit = [&](const std::string& into_name) {
        Json proofs = Json::object();
        for (const std::string& name : names) proofs[name] = moved_proof(stage_, name);
        // Which names stood free before anything moved: only an empty entry at such a name can be
        // the one the move took it with (the copy's own folder, not made yet, holds none).
        Json free_before = Json::array();
        const bool into_free = !into_name.empty() && !home_.entry(into_name);
        if (into_free) free_before.push_back(into_name);
        for (const std::string& name : names)
            if (into_free || (into_name.empty() && !(into_ ? *into_ : home_).entry(name))) free_before.push_back(name);
        std::vector<std::string> recorded{stage_name_, into_name};
        recorded.insert(recorded.end(), names.begin(), names.end());
        commit_record.emplace(SAVE_COMMIT_WORK, home_, recorded,
                              Json::object({{"moved", std::move(proofs)}, {"freeBefore", std::move(free_before)}}));
    };
    if (!folder_rename_keeps_contents(home_)) {
        // A drive whose driver drops a renamed folder's entries: only files move, one by one, into
        // the copy's folder made for them.
        for (const std::string& name : names)
            if (const std::optional<struct stat> info = stage_.entry(name); info && S_ISDIR(info->st_mode))
                throw TidyError("The drive " + target_.parent_path().string() +
                                " loses what a folder holds when the folder is renamed, so the copy cannot be saved "
                                "there whole. Save it into a folder on this computer, then copy that onto the drive.");
        if (fresh_) {
            const std::string target_name = target_.filename().string();
            record_commit(target_name);
            into_ = home_.make_folder(target_name);
            made_folders_.push_back(Made{home_.copy(), target_name, into_->copy()});
            fresh_ = false;
        }
    }
    if (fresh_) {
        // The marker stays behind: the folder becomes the copy, not a stage.
        (void)stage_.remove_file(std::string(STAGE_MARKER));
        // A drive without modes (FAT) refuses: its folders stand as its mount says.
        (void)change_mode(stage_, stage_.made_mode(0755, true));
        // The rename and its check are one step: a link put in the stage's place since the check
        // above goes back where it stood.
        if (const int error = rename_held_folder(home_, stage_name_, home_, target_.filename().string(), stage_);
            error == ESTALE)
            throw moved();
        else if (error != 0)
            throw_os_error(error, target_.string());
        renamed_ = true;
        stage_.flush();
    } else {
        const Dir& into = into_ ? *into_ : home_;
        if (!commit_record) record_commit(std::string());
        std::vector<std::string> moved_names;
        try {
            for (const std::string& name : names) {
                if (const int error = rename_no_replace(stage_, name, into, name); error != 0)
                    throw_os_error(error, into.shown_for(name).string());
                moved_names.push_back(name);
            }
        } catch (...) {
            for (auto it = moved_names.rbegin(); it != moved_names.rend(); ++it) (void)into.rename(*it, stage_, *it);
            throw;
        }
        into.flush();
    }
    home_.flush();
    done_ = true;
}

SaveTarget save_folder(std::string_view folder_text, const std::function<SaveTarget()>& fallback) {
    const std::string text = strip_unicode(folder_text);
    if (text.empty()) return fallback();
    {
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
    }
    return walked_target(fs::path(text));
}

SaveTarget walked_target(const fs::path& target) {
    // Walked once, as the system walks it, another account's link on the way refused: the folder
    // judged, saved into and named in the reply is where the user's own links lead.
    try {
        NamedWay way = open_deepest_standing_folder(target);
        fs::path place = way.standing.shown();
        for (const std::string& name : way.missing) place /= name;
        return SaveTarget(std::move(place), std::move(way));
    } catch (const FileError& fault) {
        throw ValueError("We could not reach that folder (" + std::string(std::strerror(fault.error_number())) +
                         "). Choose another folder.");
    } catch (const FilePermissionError& fault) {
        if (dynamic_cast<const ForeignLinkRefusal*>(&fault)) throw;
        throw ValueError("We could not reach that folder (" + std::string(std::strerror(fault.error_number())) +
                         "). Choose another folder.");
    }
}

SaveTarget default_copy_folder(const fs::path& set_root, const fs::path& pcg_path, std::string_view suffix) {
    fs::path root = set_root;
    if (root.filename().empty() && root.has_parent_path()) root = root.parent_path();  // "…/Set/"
    return unique_target(root.parent_path() / (save_stem(pcg_path) + std::string(suffix)));
}

SaveTarget copy_save_folder(std::string_view folder_text, const DonorRecord& set, const fs::path& pcg_path,
                            std::string_view suffix) {
    return save_folder(folder_text, [&] {
        const fs::path set_root = look_at_named(fs::absolute(set.root_path), PLACE_OR_NAMED).place;
        return default_copy_folder(set_root, pcg_path, suffix);
    });
}

OwnScripts own_scripts(const DonorRecord& set) {
    OwnScripts own;
    std::vector<std::string>& names = own.names;
    for (const bool userbank : {false, true}) {
        const std::size_t first = names.size();
        for (const FileRecord& script : set.ksc_files)
            if (is_userbank_ksc(set_ref_for(set, script.path), script.path) == userbank) names.push_back(fs::path(script.path).filename().string());
        std::sort(names.begin() + static_cast<std::ptrdiff_t>(first), names.end());
    }
    own.folder = set.root_path;
    // Each sample by the entry of the set's folder it lies in: what a copy elsewhere needs beside it.
    std::set<std::string> folders;
    std::set<std::string> loose;
    for (const auto* files : {&set.kmp_files, &set.ksf_files})
        for (const FileRecord& file : *files) {
            const std::string& relative = file.relative_path;
            const std::size_t slash = relative.find('/');
            if (relative.empty()) continue;
            if (slash == std::string::npos)
                loose.insert(relative);
            else
                folders.insert(relative.substr(0, slash));
        }
    own.sample_folders.assign(folders.begin(), folders.end());
    own.loose_samples.assign(loose.begin(), loose.end());
    return own;
}

namespace {

// "A", "A and B", "A, B and C".
std::string and_listed(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

}  // namespace

std::string own_ksc_step(const std::vector<std::string>& own_kscs) {
    std::vector<std::string> scripts;
    std::vector<std::string> banks;
    for (const std::string& name : own_kscs) (is_userbank_ksc_name(name) ? banks : scripts).push_back(name);
    if (own_kscs.empty()) return "Load your set's own .KSC as usual, from the set's own folder.";
    std::string step = "Load your set's own " + (scripts.empty() ? std::string(".KSC") : and_listed(scripts)) +
                       " as usual, from the set's own folder";
    if (!banks.empty()) step += ", with " + and_listed(banks) + " (its User Sample Bank) loaded too";
    return step + ".";
}

std::string own_ksc_step(const OwnScripts& own) {
    std::string step = own_ksc_step(own.names);
    if (own.names.empty() || own.folder.empty()) return step;
    std::vector<std::string> needed = own.names;
    needed.insert(needed.end(), own.loose_samples.begin(), own.loose_samples.end());
    if (!own.sample_folders.empty())
        needed.push_back((own.sample_folders.size() == 1 ? "the folder " : "the folders ") + and_listed(own.sample_folders) +
                         " (the samples they load)");
    return step + " That folder is " + own.folder + ", not this one: where it is not on the keyboard's drive, first "
                  "copy " + and_listed(needed) + " from there into this folder, and load " +
           (own.names.size() == 1 ? "it" : "them") + " from here.";
}

std::string readme_text(std::string_view set_name, std::string_view pcg_name, std::string_view companion_name,
                        const std::vector<std::string>& labels, const std::vector<std::string>& changes,
                        const OwnScripts& own_kscs) {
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

Json save_tidied(const fs::path& source_pcg, const fs::path& companion_pcg, const Json& recipe, SaveTarget folder,
                 std::string_view set_name, const OwnScripts& own_kscs, const KnownState& known,
                 const SetRef& set) {
    Bytes primary;
    std::optional<Bytes> companion;
    try {
        primary = read_set_file(set_ref_for(set, source_pcg), source_pcg, SetFileKind::Pcg);
        if (!companion_pcg.empty()) companion = read_set_file(set_ref_for(set, companion_pcg), companion_pcg, SetFileKind::Pcg);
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
        return save_write(out, source_pcg, companion_pcg, recipe, std::move(folder), set_name, own_kscs);
    } catch (const TidyError&) {
        throw;
    } catch (const std::exception& fault) {
        // A drive gone is told as that, not as the folder chosen.
        if (!is_os_error(fault) || is_out_of_open_files(fault) || is_drive_gone_number(os_error_number(fault))) throw;
        std::throw_with_nested(
            TidyError("We could not write the tidied copy there: " + fault_words(fault) + ". Choose another folder."));
    }
}

}  // namespace quorvex::set_tidying
