// The library object's recovery: what a change stopped half-way (the process killed, the machine
// stopped) left is finished or rolled back, and what a stopped write or a library being made left
// is swept.
#include "core/samples/sample_catalog.hpp"

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "files/folder/held_acts.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/log/json_logging.hpp"
#include "files/names/temp_names.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "utils/faults.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

namespace {

// A stem a change file may name for removal: one plain name in the sample folder.
bool plain_stem(const std::string& stem) {
    return !stem.empty() && stem != "." && stem != ".." && stem.find('/') == std::string::npos &&
           stem.find('\0') == std::string::npos;
}

constexpr std::uint64_t CHANGE_FILE_MAX_BYTES = 1u << 20;

Logger& catalog_log() { return get_logger(std::string(LOGGER_NAME) + ".samples"); }


bool catalog_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<YYYYMMDD-HHMMSS> <stem>", or the same with " (<n>)": the one backup folder a retirement makes.
bool backup_folder_name(std::string_view name, const std::string& stem) {
    if (name.size() < 16 + stem.size() || name[8] != '-' || name[15] != ' ') return false;
    if (!catalog_digits(name.substr(0, 8)) || !catalog_digits(name.substr(9, 6))) return false;
    std::string_view rest = name.substr(16);
    if (!rest.starts_with(stem)) return false;
    rest.remove_prefix(stem.size());
    if (rest.empty()) return true;
    if (!rest.starts_with(" (") || !rest.ends_with(")")) return false;
    return catalog_digits(rest.substr(2, rest.size() - 3));
}

// Whether the folder held holds nothing but entries of these names.
bool names_only(const Dir& folder, const std::set<std::string>& names) {
    try {
        const std::vector<HeldEntry> entries = folder.list();
        return std::all_of(entries.begin(), entries.end(), [&](const HeldEntry& entry) { return names.count(entry.name) > 0; });
    } catch (const std::exception&) {
        return false;
    }
}

// The files below `from` (relative to the held `top`: ours, never through a link nor on another
// mount), each with where it goes below `to`; false when anything below is not a plain folder or
// file of ours.
bool catalog_files_below(const Dir& top, const fs::path& from, const fs::path& to,
                         std::vector<std::pair<fs::path, fs::path>>& out) {
    std::optional<Dir> dir;
    std::vector<HeldEntry> entries;
    try {
        dir = top.folder_if_there(from);
        if (!dir) return true;
        entries = dir->list();
    } catch (const std::exception&) {
        return false;
    }
    const std::optional<struct stat> opened = held_status(*dir);
    if (!opened || opened->st_uid != ::geteuid()) return false;
    for (const HeldEntry& entry : entries) {
        if (S_ISDIR(entry.info.st_mode) && entry.info.st_uid == ::geteuid()) {
            if (!catalog_files_below(top, from / entry.name, to / entry.name, out)) return false;
        } else if (own_single_file(entry.info)) {
            out.emplace_back(from / entry.name, to / entry.name);
        } else {
            return false;
        }
    }
    return true;
}

bool catalog_regular_of_ours(const Dir& folder, const fs::path& name) {
    const std::optional<struct stat> info = folder.entry(name);
    return info && S_ISREG(info->st_mode) && info->st_uid == ::geteuid();
}

bool catalog_folder_of_ours(const std::optional<struct stat>& info) {
    return info && S_ISDIR(info->st_mode) && info->st_uid == ::geteuid();
}

// Whether every folder on the way to `relative` below `top` that stands is a plain folder, and
// what stands at `relative` itself, if anything, a regular file.
bool plain_way_to_file(const Dir& top, const fs::path& relative) {
    fs::path at;
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        at /= *part;
        const std::optional<struct stat> info = top.entry(at);
        if (!info) return true;  // missing from here on: made on the way back
        if (std::next(part) == relative.end()) return S_ISREG(info->st_mode);
        if (!S_ISDIR(info->st_mode)) return false;
    }
    return true;
}

}  // namespace

bool SampleCatalog::finish_unfinished_change() {
    const std::string change_name(LIBRARY_CHANGE_FILE);
    const std::string kept_name(LIBRARY_PCG_BEFORE);
    const std::optional<struct stat> change_info = folder().entry(change_name);
    if (!change_info) return false;
    std::string why;
    Json change;
    // Judged through the library's folder held, no link followed.
    if (!catalog_folder_of_ours(folder().entry("")) || !catalog_folder_of_ours(folder().entry(SAMPLES_NAME))) {
        why = "the library folder is not a plain folder of ours";
    } else if (!own_single_file(*change_info)) {
        why = "not a file of ours";
    } else {
        try {
            Bytes bytes = folder().read(change_name, CHANGE_FILE_MAX_BYTES);
            change = parse_json(as_text(ByteView(bytes)));
        } catch (const std::exception&) {
            change = Json();
        }
        const std::string kind = change.is_object() ? change.value("change", std::string()) : std::string();
        const bool numbered = change.is_object() && change.contains("index") && change["index"].is_number_integer();
        if (numbered && kind == "retire") why = finish_unfinished_retirement(change);
        else if (numbered && kind == "add") why = finish_unfinished_addition(change);
        else why = "not a change this version wrote";
    }
    if (!why.empty()) {
        // Nothing can be told from it for sure: the library stays as it stands, and the file and
        // the kept .PCG are set aside under names that say so, for support to read.
        const std::optional<fs::path> aside = set_aside_untrusted_in(folder(), change_name);
        std::optional<fs::path> pcg_aside;
        if (folder().entry(kept_name)) pcg_aside = set_aside_untrusted_in(folder(), kept_name);
        log_event(catalog_log(), "library_change_untrusted",
                  Json::object({{"file", change_path().string()},
                                {"setAside", aside ? Json(aside->string()) : Json(nullptr)},
                                {"pcgSetAside", pcg_aside ? Json(pcg_aside->string()) : Json(nullptr)},
                                {"why", why}}));
        return false;
    }
    end_change();
    sweep_temporaries();
    return true;
}

std::string SampleCatalog::finish_unfinished_addition(const Json& change) {
    if (!change.contains("stem") || !change["stem"].is_string()) return "it names no multisample";
    const std::int64_t index = change["index"].get<std::int64_t>();
    const std::string stem = change["stem"].get<std::string>();
    if (!plain_stem(stem) || number_of_stem(stem) != index % 1000 ||
        (change.contains("kmp") && change["kmp"] != stem + ".KMP"))
        return "its multisample is not one an addition makes";
    bool committed = false;
    bool listed = false;
    for (const Json& entry : record.at("multisamples"))
        for (const Json* part : parts_of(entry)) {
            committed = committed || (part->value("index", std::int64_t{-1}) == index && part->value("stem", std::string()) == stem);
            listed = listed || part->value("stem", std::string()) == stem;
        }
    for (const Json& placeholder : placeholders()) listed = listed || placeholder.value("stem", std::string()) == stem;
    if (committed) return {};
    // Files a listed multisample owns are never taken for the stopped change's; else only the
    // files the addition writes go: its samples, by their numbered names, and its .KMP. Each is
    // judged through the folder it stands in, held, and removed through that folder while it is
    // still the file judged.
    const Dir samples = folder().folder(SAMPLES_NAME);
    const std::string kmp = stem + ".KMP";
    std::optional<Dir> stem_folder;
    std::vector<HeldEntry> made;
    std::optional<struct stat> kmp_info;
    if (!listed) {
        const std::string prefix = sample_file_name(index, 0).substr(0, 5);
        if (const std::optional<struct stat> standing = samples.entry(stem)) {
            if (!catalog_folder_of_ours(standing)) return "its multisample folder is not a folder of ours";
            std::vector<HeldEntry> entries;
            try {
                stem_folder = samples.folder(stem);
                entries = stem_folder->list();
            } catch (const std::exception&) {
                return "its multisample folder cannot be read";
            }
            for (HeldEntry& entry : entries) {
                const std::string& name = entry.name;
                const bool sample_name = name.size() == 12 && name.starts_with(prefix) && name.ends_with(".KSF") &&
                                         catalog_digits(std::string_view(name).substr(5, 3));
                if (!own_single_file(entry.info) || !(sample_name || is_temp_sibling_name(name)))
                    return "its multisample folder holds " + name + ", which no addition writes";
                made.push_back(std::move(entry));
            }
        }
        if ((kmp_info = samples.entry(kmp)) && !own_single_file(*kmp_info)) return kmp + " is not a file of ours";
    }
    for (const HeldEntry& file : made) (void)remove_judged_file(*stem_folder, file.name, file.info);
    if (kmp_info) (void)remove_judged_file(samples, kmp, *kmp_info);
    if (stem_folder) (void)samples.remove_empty_folder(stem, *stem_folder);
    if (catalog_regular_of_ours(folder(), std::string(LIBRARY_PCG_BEFORE)))
        if (const int failed = folder().rename(std::string(LIBRARY_PCG_BEFORE), folder(), PCG_NAME); failed != 0)
            throw_os_error(failed, pcg_path().string());
    write_kscs();
    return {};
}

std::string SampleCatalog::finish_unfinished_retirement(const Json& change) {
    const std::int64_t index = change["index"].get<std::int64_t>();
    for (const Json& placeholder : placeholders())
        if (placeholder.value("index", std::int64_t{-1}) == index) return {};  // its record was saved: done
    // Not done: every file that went into the backup goes back over what stands in its place (a
    // silent placeholder written after the moves), then the .PCG and the scripts as they were.
    // Only the one backup folder this change made, and the library's own kept originals, are
    // read, each folder opened beneath the library's area with no link followed, and only files
    // of ours are moved.
    const Json* entry = entry_of(index);
    if (!entry) return "it names a multisample the library does not hold";
    const std::vector<const Json*> parts = parts_of(*entry);
    if (!change.contains("parts") || !change["parts"].is_array() || change["parts"].size() != parts.size())
        return "its parts are not the multisample's";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Json& named = change["parts"][i];
        if (!named.is_object() || named.value("stem", Json()) != parts[i]->value("stem", Json()) ||
            named.value("kmp", Json()) != parts[i]->value("kmp", Json()) ||
            !plain_stem(named.value("stem", std::string())) || !plain_stem(named.value("kmp", std::string())))
            return "its parts are not the multisample's";
    }
    const Dir& top = area();
    const fs::path backup_root = fs::path("_deleted") / name();
    const fs::path originals_root = fs::path("_originals") / name();
    if (!change.contains("backup") || !change["backup"].is_string()) return "it names no backup";
    const fs::path backup_shown(change["backup"].get<std::string>());
    if (backup_shown.parent_path() != top.shown_for(backup_root) ||
        !backup_folder_name(backup_shown.filename().string(), entry->value("stem", std::string())))
        return "its backup is not the one folder a removal makes";
    const bool with_originals = change.contains("originals") && !change["originals"].is_null();
    if (with_originals &&
        (!change["originals"].is_string() || fs::path(change["originals"].get<std::string>()) != top.shown_for(originals_root)))
        return "its kept originals are not the library's own";
    const fs::path backup = backup_root / backup_shown.filename();
    std::optional<Dir> backup_dir;
    try {
        backup_dir = top.folder_if_there(backup);
        (void)top.folder_if_there(originals_root / SAMPLES_NAME);
    } catch (const std::exception&) {
        return "a link stands on the way to its backup";
    }

    std::vector<std::pair<fs::path, fs::path>> back;  // (in the backup, where it came from), below the area
    if (backup_dir) {
        if (!catalog_folder_of_ours(backup_dir->entry(""))) return "its backup is not a folder of ours";
        const fs::path backup_set = backup / SAMPLES_NAME;
        const fs::path kept_set = backup / "_originals" / SAMPLES_NAME;
        std::set<std::string> expected{SAMPLES_NAME, "_originals", "entry.json", "program.bin"};
        if (!names_only(*backup_dir, expected)) return "its backup holds what a removal never writes";
        std::set<std::string> named;
        for (const Json* part : parts) {
            named.insert(part->value("stem", std::string()));
            named.insert(part->value("kmp", std::string()));
        }
        for (const fs::path& folder : {backup_set, kept_set}) {
            std::optional<Dir> held;
            try {
                held = top.folder_if_there(folder);
            } catch (const std::exception&) {
                return "its backup is not a folder of ours";
            }
            if (!held) continue;
            if (!catalog_folder_of_ours(held->entry(""))) return "its backup is not a folder of ours";
            if (!names_only(*held, named)) return "its backup holds what a removal never writes";
        }
        std::optional<Dir> kept;
        try {
            kept = top.folder_if_there(backup / "_originals");
        } catch (const std::exception&) {
            return "its backup holds what a removal never writes";
        }
        if (kept && !names_only(*kept, {SAMPLES_NAME})) return "its backup holds what a removal never writes";
        const fs::path samples = fs::path(name()) / SAMPLES_NAME;
        for (const Json* part : parts) {
            const std::string stem = part->value("stem", std::string());
            const std::string kmp = part->value("kmp", std::string());
            if (const std::optional<struct stat> info = top.entry(backup_set / kmp)) {
                if (!own_single_file(*info)) return "its backup holds " + kmp + ", which is not a file of ours";
                back.emplace_back(backup_set / kmp, samples / kmp);
            }
            if (!catalog_files_below(top, backup_set / stem, samples / stem, back))
                return "its backup of " + stem + " holds what is not a plain file of ours";
            if (!with_originals && top.entry(kept_set / stem)) return "its backup keeps originals the change does not name";
            if (!catalog_files_below(top, kept_set / stem, originals_root / SAMPLES_NAME / stem, back))
                return "its kept originals of " + stem + " hold what is not a plain file of ours";
        }
    }
    for (const auto& [from, to] : back)
        if (!plain_way_to_file(top, to)) return "a link or a folder stands where " + to.filename().string() + " goes back";
    for (const auto& [from, to] : back) library_move_file(top, from, to);
    if (catalog_regular_of_ours(folder(), std::string(LIBRARY_PCG_BEFORE)))
        if (const int failed = folder().rename(std::string(LIBRARY_PCG_BEFORE), folder(), PCG_NAME); failed != 0)
            throw_os_error(failed, pcg_path().string());
    write_kscs();
    // The backup's own two files go; its folders only when nothing else is left in them.
    if (backup_dir) {
        for (const char* file : {"entry.json", "program.bin"})
            if (const std::optional<struct stat> info = backup_dir->entry(file)) (void)remove_judged_file(*backup_dir, file, *info);
        bool gone = false;
        try {
            gone = remove_empty_folder_tree(top.folder(backup_root), backup_shown.filename().string());
        } catch (const std::exception&) {
        }
        if (!gone) log_event(catalog_log(), "library_backup_kept", Json::object({{"path", backup_shown.string()}}));
    }
    return {};
}

void SampleCatalog::sweep_temporaries() {
    if (folder().entry(std::string(LIBRARY_CHANGE_FILE))) return;
    // Listed, judged and removed through each folder's own descriptor, opened beneath the
    // library's folder held with no link followed.
    std::optional<Dir> samples;
    try {
        if (!catalog_folder_of_ours(folder().entry(""))) return;
        samples = sample_folder();
    } catch (const std::exception&) {
        return;
    }
    if (!samples || !catalog_folder_of_ours(samples->entry(""))) return;
    (void)folder().remove_file(std::string(LIBRARY_PCG_BEFORE));
    auto sweep = [](const Dir& dir, bool into_folders) {
        std::vector<std::string> below;
        std::vector<HeldEntry> entries;
        try {
            entries = dir.list();
        } catch (const std::exception&) {
            return below;
        }
        for (const HeldEntry& entry : entries) {
            if (S_ISREG(entry.info.st_mode) && is_temp_sibling_name(entry.name) && own_single_file(entry.info))
                (void)remove_judged_file(dir, entry.name, entry.info);
            else if (into_folders && S_ISDIR(entry.info.st_mode))
                below.push_back(entry.name);
        }
        return below;
    };
    sweep(folder(), false);
    for (const std::string& name : sweep(*samples, true)) {
        try {
            if (const std::optional<Dir> below = samples->folder_if_there(name)) sweep(*below, false);
        } catch (const std::exception&) {
        }
    }
}

void sweep_unfinished_libraries(const Dir& area) {
    // Listed, judged and removed through descriptors opened beneath the area held, no link
    // followed: a folder swapped for a link after it was judged leads nowhere.
    const Dir* area_dir = &area;
    std::vector<HeldEntry> entries;
    try {
        entries = area_dir->list();
    } catch (const std::exception&) {
        return;
    }
    auto ours = [](const struct stat& info) { return info.st_uid == ::geteuid(); };
    // Only a folder of ours holding no more than a library being made writes: its files, its
    // empty sample folder, their temporaries.
    const std::set<std::string> made{std::string(LIBRARY_SET_NAME) + ".PCG", std::string(LIBRARY_SET_NAME) + ".KSC",
                                     std::string(LIBRARY_SET_NAME) + "_UserBank.KSC", std::string(LIBRARY_RECORD_FILE)};
    for (const HeldEntry& entry : entries) {
        if (!is_temp_sibling_name(entry.name) || !entry.name.starts_with(".My Samples - ") || !S_ISDIR(entry.info.st_mode))
            continue;
        const fs::path folder = area.shown_for(entry.name);
        // Beneath the area's descriptor: never a link, nor a mount put at the name.
        std::optional<Dir> dir;
        try {
            dir = area_dir->folder_if_there(entry.name);
        } catch (const std::exception&) {
        }
        const std::optional<struct stat> opened = dir ? held_status(*dir) : std::nullopt;
        bool whole = opened && ours(*opened) && opened->st_ino == entry.info.st_ino && opened->st_dev == entry.info.st_dev;
        std::optional<std::vector<HeldEntry>> inside;
        if (whole) {
            try {
                inside = dir->list();
            } catch (const std::exception&) {
                whole = false;
            }
        }
        std::vector<std::string> files;
        for (const HeldEntry& item : inside ? *inside : std::vector<HeldEntry>{}) {
            if (item.name == LIBRARY_SET_NAME && S_ISDIR(item.info.st_mode) && ours(item.info) &&
                item.info.st_dev == opened->st_dev)
                continue;
            if (S_ISREG(item.info.st_mode) && ours(item.info) && item.info.st_nlink == 1 &&
                (made.count(item.name) || is_temp_sibling_name(item.name)))
                files.push_back(item.name);
            else
                whole = false;
        }
        if (whole) {
            pause_at_injected_step("QUORVEX_PAUSE_REMOVE", folder);
            for (const std::string& file : files) (void)dir->remove_file(file);
            (void)dir->remove_empty_folder(std::string(LIBRARY_SET_NAME));
        }
        const bool removed = whole && area_dir->remove_empty_folder(entry.name, *dir);
        if (!removed) log_event(catalog_log(), "unfinished_library_kept", Json::object({{"path", folder.string()}}));
    }
}

}  // namespace quorvex
