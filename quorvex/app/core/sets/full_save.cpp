#include "core/sets/full_save.hpp"
#include "core/sets/drive_room.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <fcntl.h>
#include <map>
#include <set>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include "parsers/set_files.hpp"
#include "files/sets/set_subfolders.hpp"
#include "files/folder/dir.hpp"
#include "files/named/named_places.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/same_file.hpp"
#include "files/writes/held_modes.hpp"
#include "files/drive/lacked_features.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/temp_names.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/held/file_writes.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/held/file_reads.hpp"
#include "files/folder/looks_below.hpp"
#include "utils/json_values.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "files/folder/held_acts.hpp"
#include "files/records/work_records.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

constexpr std::int64_t MIB = std::int64_t{1} << 20;
constexpr std::int64_t GIB = std::int64_t{1} << 30;

std::string name_of(const fs::path& path) { return path.filename().string(); }

// The path without a trailing separator, so that its last component is its name.
fs::path without_trailing_separator(const fs::path& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

// The name as pathlib gives it: "" for "." and a root.
std::string final_component(const fs::path& path) {
    std::string name = name_of(without_trailing_separator(path));
    return name == "." ? std::string() : name;
}

// The folder holding `path`, a trailing separator not counting ("." for a bare name).
fs::path enclosing_folder(const fs::path& path) {
    fs::path parent = without_trailing_separator(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

std::string lower_suffix(std::string_view name) { return lower_name(name_suffix(name)); }

std::vector<std::string> split_slashes(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The first folder a .KSC line names, lower-cased; empty when the line names none.
std::string ksc_line_folder(std::string_view raw) {
    std::string line = strip_unicode(raw);
    std::replace(line.begin(), line.end(), '\\', '/');
    if (line.empty() || line.front() == '#') return {};
    std::string lowered = lower_name(line);
    bool reference = std::any_of(KSC_REFERENCES.begin(), KSC_REFERENCES.end(),
                                 [&](std::string_view ending) { return lowered.ends_with(ending); });
    if (!reference) return {};
    std::vector<std::string> pieces = split_slashes(line);
    if (pieces.size() < 2 || pieces.front().find(':') != std::string::npos) return {};
    if (std::find(pieces.begin(), pieces.end(), "..") != pieces.end()) return {};
    return lower_name(pieces.front());
}

bool all_letters(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size())
        if (!u_isalpha(static_cast<UChar32>(utf8_next(text, pos)))) return false;
    return true;
}

// An entry of a searched folder, judged once through the folder held as it stands: no link is
// followed. A link is judged by its name alone; the copy then takes it only while it leads to a
// file in the folder, and names it as left out otherwise.
struct Listed {
    fs::path path;
    bool file = false;
    bool folder = false;
    bool link = false;
    bool operator==(const Listed& other) const { return path == other.path; }
};

// A .PCG of the search: a regular file, or a link, by its name.
bool is_pcg_entry(const Listed& entry) {
    return (entry.file || entry.link) && lower_suffix(name_of(entry.path)) == ".pcg";
}

// The own entries of one .PCG among the listed entries (step 4.1 and 4.3 of the search).
std::vector<Listed> own_entries(const Dir& held, const Listed& pcg, const std::vector<Listed>& listed,
                                const std::map<std::string, Listed>& by_lower_name, const std::set<std::string>& stems) {
    std::string stem = name_stem(name_of(pcg.path));
    std::vector<Listed> own;
    for (const Listed& entry : listed) {
        if (entry == pcg) continue;
        std::string name = name_of(entry.path);
        bool file_owned = (entry.file || entry.link) && lower_suffix(name) != ".pcg" && owned_name(name, stem);
        if (file_owned || ((entry.folder || entry.link) && owned_folder(name, stem, stems))) own.push_back(entry);
    }
    std::vector<Listed> scripts;
    for (const Listed& entry : own)
        if ((entry.file || entry.link) && lower_suffix(name_of(entry.path)) == ".ksc") scripts.push_back(entry);
    for (const Listed& script : scripts) {
        std::set<std::string> named;
        try {
            named = ksc_folders(held, name_of(script.path));
        } catch (const DamagedScript&) {
            // The copy of the set refuses it in the script's words.
            continue;
        }
        for (const std::string& folder_name : named) {
            auto found = by_lower_name.find(folder_name);
            if (found == by_lower_name.end() || !(found->second.folder || found->second.link)) continue;
            if (std::find(own.begin(), own.end(), found->second) == own.end()) own.push_back(found->second);
        }
    }
    return own;
}

void sort_by_lower_name(std::vector<Listed>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) {
        return lower_name(name_of(a.path)) < lower_name(name_of(b.path));
    });
}

// The searched folder the user chose, reached as any place a user names (the user's own link at its
// name or on the way is the user's way there, another account's is refused) and held: none, errno
// set, when it cannot be opened, but for the computer's faults and a refused link, which are thrown.
std::optional<Dir> searched_folder(const fs::path& folder) {
    try {
        return open_named_folder(folder);
    } catch (const ForeignLinkRefusal&) {
        throw;
    } catch (const EngineError& fault) {
        const int number = os_error_number(fault);
        if (is_computer_fault(number)) throw;
        errno = number != 0 ? number : ENOENT;
        return std::nullopt;
    }
}

// The held folder's entries without metadata, each as it stands in it (no link followed), sorted
// by lower-case name (stable); empty when it cannot be listed, but for the computer's faults.
std::vector<Listed> folder_listing(const Dir& held) {
    std::vector<Listed> entries;
    try {
        for (const HeldEntry& entry : held.list()) {
            if (is_file_attributes_name(entry.name)) continue;
            Listed listed{held.shown_for(entry.name)};
            listed.file = S_ISREG(entry.info.st_mode);
            listed.folder = S_ISDIR(entry.info.st_mode);
            listed.link = S_ISLNK(entry.info.st_mode);
            entries.push_back(std::move(listed));
        }
    } catch (const EngineError& fault) {
        if (is_computer_fault(os_error_number(fault))) throw;
        return {};
    }
    sort_by_lower_name(entries);
    return entries;
}

std::vector<fs::path> paths_of(const std::vector<Listed>& entries) {
    std::vector<fs::path> paths;
    paths.reserve(entries.size());
    for (const Listed& entry : entries) paths.push_back(entry.path);
    return paths;
}

}  // namespace

std::string FullSaveSet::name() const { return name_stem(name_of(pcg)); }

bool owned_name(std::string_view name, std::string_view stem) {
    std::string lowered = lower_name(name);
    std::string own = lower_name(stem);
    std::size_t dot = lowered.rfind('.');
    std::string before = dot == std::string::npos ? lowered : lowered.substr(0, dot);
    if (before == own) return true;
    return lowered.ends_with(".ksc") && (before == own + "_userbank" || before == own + " userbank");
}

bool owned_folder(std::string_view name, std::string_view stem, const std::set<std::string>& stems) {
    std::string lowered = lower_name(name);
    std::string own = lower_name(stem);
    if (lowered == own) return true;
    std::string prefix = own + "_";
    if (!lowered.starts_with(prefix)) return false;
    std::string_view rest = std::string_view(lowered).substr(prefix.size());
    std::size_t length = utf8_length(rest);
    return length >= 1 && length <= 2 && all_letters(rest) && !stems.count(lowered);
}

std::set<std::string> ksc_folders(const Dir& folder, const std::string& name) {
    std::string text;
    try {
        const fs::path shown = folder.shown_for(name);
        const UniqueFd fd = folder.open_set_member(name, KSC_MAX_BYTES);
        const Bytes bytes = read_whole(fd, KSC_MAX_BYTES, shown);
        // A script past what a keyboard writes is damaged: the folders it names are not known, and
        // the caller must not take the set for whole. The caps are the script reader's own.
        ScriptLineCheck(shown).feed(ByteView(bytes));
        text.assign(bytes.begin(), bytes.end());
    } catch (const DamagedScript&) {
        throw;
    } catch (const EngineError& fault) {
        if (is_computer_fault(os_error_number(fault))) throw;
        return {};
    }
    std::set<std::string> folders;
    for (const std::string& line : splitlines(text)) {
        std::string found = ksc_line_folder(line);
        if (!found.empty()) folders.insert(found);
    }
    return folders;
}

std::vector<FullSaveSet> sets_in_folder(const fs::path& folder) {
    std::optional<Dir> searched = searched_folder(folder);
    if (!searched) return {};
    const auto held = std::make_shared<const Dir>(std::move(*searched));
    std::vector<Listed> listed = folder_listing(*held);
    std::vector<Listed> pcgs;
    for (const Listed& entry : listed)
        if (is_pcg_entry(entry)) pcgs.push_back(entry);
    if (pcgs.size() < 2) return {};
    std::map<std::string, Listed> by_lower_name;
    for (const Listed& entry : listed) by_lower_name[lower_name(name_of(entry.path))] = entry;
    std::set<std::string> stems;
    for (const Listed& pcg : pcgs) stems.insert(lower_name(name_stem(name_of(pcg.path))));

    std::vector<FullSaveSet> sets;
    std::size_t owners = 0;
    for (const Listed& pcg : pcgs) {
        std::vector<Listed> own = own_entries(*held, pcg, listed, by_lower_name, stems);
        if (!own.empty()) ++owners;
        sort_by_lower_name(own);
        FullSaveSet set{folder, pcg.path, {pcg.path}, held};
        for (const fs::path& path : paths_of(own)) set.entries.push_back(path);
        sets.push_back(std::move(set));
    }
    if (owners < 2) return {};
    return sets;
}

std::optional<FullSaveSet> set_of_pcg(const fs::path& pcg) {
    std::string wanted = lower_name(final_component(pcg));
    for (FullSaveSet& set : sets_in_folder(enclosing_folder(pcg)))
        if (lower_name(name_of(set.pcg)) == wanted) return std::move(set);
    return std::nullopt;
}

std::optional<fs::path> pcg_beside_sample_folder(const fs::path& folder) {
    fs::path own = without_trailing_separator(folder);
    std::string name = final_component(own);
    fs::path parent = enclosing_folder(own);
    if (name.empty() || parent == own) return std::nullopt;
    const std::optional<Dir> held = searched_folder(parent);
    if (!held) return std::nullopt;
    std::string wanted = lower_name(name + ".pcg");
    for (const Listed& entry : folder_listing(*held))
        if (lower_name(name_of(entry.path)) == wanted && is_pcg_entry(entry)) return entry.path;
    return std::nullopt;
}

// ---- Copying

namespace {

// The most a file of the set may hold: its kind's cap for a set's file, else no cap.
std::uint64_t copy_cap(const fs::path& name) {
    const std::optional<SetFileKind> kind = set_file_kind(name);
    return kind ? set_file_cap(*kind) : std::numeric_limits<std::uint64_t>::max();
}

// `relative` below the set's folder held, opened beneath it (a link only while it leads to a file
// in the folder, on its mount), never waiting on a pipe, within its kind's cap.
UniqueFd open_set_file_below(const Dir& set_folder, const fs::path& relative) {
    return set_folder.open_set_member(relative, copy_cap(relative));
}

// What the copy passes over: an entry it refuses (a link leading out of the folder or to no
// regular file, a mount on the way) or one gone since the folder was listed. The computer's faults
// (out of open files, a read error) and a refused permission stop the copy in their own words, so
// no file drops silently out of it.
bool passed_over(int error_number) {
    return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP || error_number == EXDEV;
}
bool passed_over(const EngineError& fault) {
    return dynamic_cast<const FileRefusal*>(&fault) || passed_over(os_error_number(fault));
}

// The sentence for the entry `relative` of the set's folder that the copy leaves out for `fault`
// (a link it does not take, a disk mounted in the folder); none for an entry gone since it was
// listed, which is no longer the set's.
std::optional<std::string> left_out_words(const fs::path& relative, const EngineError& fault, bool link) {
    const std::string shown = "'" + relative.generic_string() + "'";
    const std::string ending(LEFT_OUT_ENDING);
    if (const auto* refusal = dynamic_cast<const FileRefusal*>(&fault)) {
        switch (refusal->reason()) {
            case FileRefusal::Reason::Folder:
                return shown + " is a link to a folder, so the files it leads to were not copied with the set and it " +
                       ending;
            case FileRefusal::Reason::Outside:
                // Nothing outside is opened to tell a file from a folder there.
                return shown + " is a link to a place outside the set's folder, so it " + ending;
            case FileRefusal::Reason::TooLarge:
                return shown + " is a link to a file far larger than any file of its kind a keyboard saves, so it " +
                       ending;
            case FileRefusal::Reason::NotRegular: break;
        }
    }
    const int error = os_error_number(fault);
    if (error == EXDEV) return shown + " lies on another disk mounted in the set's folder, so it " + ending;
    if (link || error == ELOOP) return shown + " is a link that leads to no file in the set's folder, so it " + ending;
    return std::nullopt;
}

// The file `relative` below the set's folder as the copy takes it: a regular file within its
// kind's cap, as it stands; a link, through the file it leads to in the folder. None for a link
// that leads out of the folder or to no regular file, and for a file far too large for its kind:
// those are named in `left_out`.
std::optional<SetFile> set_file_at(const Dir& set_folder, const fs::path& relative, const struct stat& entry,
                                   std::vector<std::string>& left_out) {
    struct stat info = entry;
    if (S_ISLNK(entry.st_mode)) {
        try {
            info = held_status(open_set_file_below(set_folder, relative), set_folder.shown_for(relative));
        } catch (const EngineError& fault) {
            if (!passed_over(fault)) throw;
            if (std::optional<std::string> words = left_out_words(relative, fault, true)) left_out.push_back(*words);
            return std::nullopt;
        }
    } else if (!S_ISREG(entry.st_mode)) {
        return std::nullopt;
    } else if (static_cast<std::uint64_t>(entry.st_size) > copy_cap(relative)) {
        const SetFileKind kind = *set_file_kind(relative);
        left_out.push_back(oversized_set_file_words(relative.generic_string(), kind,
                                                    static_cast<std::uint64_t>(entry.st_size)) +
                           " and " + std::string(LEFT_OUT_ENDING));
        return std::nullopt;
    }
    SetFile file{set_folder.shown_for(relative), relative, static_cast<std::int64_t>(info.st_size), identity_of(info), {}};
    // Where the drive's times cannot show a rewrite in place, only the bytes tell an earlier copy
    // of this file from a copy of what it was. Read as it is now: no digest kept under such an
    // identity is taken.
    if (identity_cannot_tell_a_rewrite(file.identity)) {
        try {
            file.digest = file_mark(file.source, open_set_file_below(set_folder, relative)).digest;
        } catch (const EngineError& fault) {
            if (!passed_over(fault)) throw;  // gone since: no digest, so no earlier copy counts as it
        }
    }
    return file;
}

// The folder `name` of `folder` (the folder `relative` of the set's folder), opened beneath it (no
// link entered, no mount crossed); none, named in `left_out`, for one the copy refuses, or gone.
std::optional<Dir> set_folder_at(const Dir& folder, const std::string& name, const fs::path& relative,
                                 std::vector<std::string>& left_out) {
    try {
        return folder.folder(name);
    } catch (const EngineError& fault) {
        if (!passed_over(fault)) throw;
        if (std::optional<std::string> words = left_out_words(relative, fault, false)) left_out.push_back(*words);
        return std::nullopt;
    }
}

// The files below `folder`, the folder `relative` of the set's folder: its own files in name order
// before its folders, each folder opened beneath the last (no link entered, no mount crossed);
// metadata and folders that are gone are passed over, and what the copy refuses is named in
// `left_out`.
void walk_set_folder(const Dir& set_folder, const Dir& folder, const fs::path& relative, SetFileList& files,
                     std::vector<std::string>& left_out) {
    std::vector<HeldEntry> entries;
    try {
        entries = folder.list();
    } catch (const EngineError& fault) {
        if (!passed_over(fault)) throw;
        return;
    }
    std::sort(entries.begin(), entries.end(), [](const HeldEntry& a, const HeldEntry& b) { return a.name < b.name; });
    for (const HeldEntry& entry : entries)
        if (!S_ISDIR(entry.info.st_mode) && !is_file_attributes_name(entry.name))
            if (std::optional<SetFile> file = set_file_at(set_folder, relative / entry.name, entry.info, left_out))
                files.push_back(std::move(*file));
    for (const HeldEntry& entry : entries) {
        if (!S_ISDIR(entry.info.st_mode) || is_file_attributes_name(entry.name)) continue;
        if (std::optional<Dir> below = set_folder_at(folder, entry.name, relative / entry.name, left_out))
            walk_set_folder(set_folder, *below, relative / entry.name, files, left_out);
    }
}

}  // namespace

SetFileList set_files_of(const Dir& set_folder, const std::vector<fs::path>& entries,
                         std::vector<std::string>* left_out) {
    SetFileList files;
    std::vector<std::string> unused;
    std::vector<std::string>& words = left_out ? *left_out : unused;
    for (const fs::path& entry : entries) {
        const std::string name = name_of(entry);
        errno = 0;
        const std::optional<struct stat> info = set_folder.entry(name);
        if (!info) {
            if (errno == 0 || passed_over(errno)) continue;
            throw_os_error(errno, set_folder.shown_for(name).string());
        }
        if (!S_ISDIR(info->st_mode)) {
            if (std::optional<SetFile> file = set_file_at(set_folder, name, *info, words)) files.push_back(std::move(*file));
            continue;
        }
        if (std::optional<Dir> folder = set_folder_at(set_folder, name, name, words))
            walk_set_folder(set_folder, *folder, name, files, words);
    }
    return files;
}

namespace {

std::string manifest_key(const fs::path& relative) { return lower_name(relative.generic_string()); }

// A file as a copy's note keeps it: "[size, mtime ns, ctime ns]", and on a drive whose times cannot
// show a rewrite "[size, mtime ns, ctime ns, SHA-256]". Size and both times to the nanosecond tell
// it unchanged where every write changes a file's status-change time (no tool can set it back),
// and neither time changes when its drive is mounted again (its device and inode numbers may, so
// they are not kept). A drive that keeps no status-change time (exFAT, FAT) leaves a rewrite in
// place at the same size and date looking as it was: there only the digest tells. A note of two
// numbers ("[size, mtime seconds]") tells nothing, and counts as changed.
struct NotedFile {
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    bool seconds_only = false;
    std::string digest;  // of the file's bytes, where its times cannot tell

    FileIdentity identity() const { return FileIdentity{0, 0, size, mtime_ns, ctime_ns}; }
    FileMark mark() const { return FileMark{seconds_only ? std::nullopt : std::optional(identity()), digest}; }
    bool same_as(const NotedFile& other) const {
        if (seconds_only || other.seconds_only) return false;
        return same_file(mark(), other.mark()).same;
    }
};

// A manifest with a lookup beside it: the JSON object form looks keys up one by one, which a set
// of thousands of samples cannot afford.
class ManifestIndex {
public:
    template <typename AnyJson>
    explicit ManifestIndex(const AnyJson& manifest) {
        if (!manifest.is_object()) return;
        for (const auto& [key, noted] : manifest.items()) {
            const auto& value = noted;
            const bool digested = value.is_array() && value.size() == 4 && value[3].is_string();
            if (!value.is_array() || (value.size() != 3 && value.size() != 2 && !digested) ||
                !std::all_of(value.begin(), value.begin() + (digested ? 3 : static_cast<std::ptrdiff_t>(value.size())),
                             [](const auto& part) { return part.is_number_integer(); }))
                continue;
            const auto number = [&](std::size_t at) { return value[at].template get<std::int64_t>(); };
            if (digested) {
                entries_[key] = NotedFile{number(0), number(1), number(2), false, value[3].template get<std::string>()};
            } else if (value.size() == 2) {
                const std::int64_t seconds = number(1);
                constexpr std::int64_t LIMIT = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;
                if (seconds > LIMIT || seconds < -LIMIT) continue;
                entries_[key] = NotedFile{number(0), seconds * 1'000'000'000, 0, true, {}};
            } else {
                entries_[key] = NotedFile{number(0), number(1), number(2), false, {}};
            }
        }
        members_ = manifest.size();
    }
    std::optional<FileIdentity> find(const std::string& key) const {
        auto found = entries_.find(key);
        if (found == entries_.end()) return std::nullopt;
        return found->second.identity();
    }
    // Manifests compare as maps: the same keys, each file known unchanged.
    bool operator==(const ManifestIndex& other) const {
        if (members_ != other.members_ || entries_.size() != other.entries_.size() || entries_.size() != members_)
            return false;
        for (const auto& [key, noted] : entries_) {
            auto found = other.entries_.find(key);
            if (found == other.entries_.end() || !noted.same_as(found->second)) return false;
        }
        return true;
    }
    std::int64_t total_size() const {
        std::int64_t size = 0;
        for (const auto& [key, noted] : entries_) size += noted.size;
        return size;
    }

private:
    std::unordered_map<std::string, NotedFile> entries_;
    std::size_t members_ = 0;
};

// A copy's note stands beside it in "Imported sets": "<copy folder's name>.origin.json".
std::string note_name(const std::string& stage_name) { return stage_name + std::string(ORIGIN_SUFFIX); }

// Far above any note a set of thousands of samples writes.
constexpr std::uint64_t NOTE_MAX_BYTES = 64 * MIB;

struct CopyStep {
    fs::path source;
    fs::path relative;  // below the copy folder
    std::int64_t size = 0;
};

// Whether the copy folder holds a finished copy of the file pinned as `pinned`: a regular file of its
// size and whole time (a link is no copy of ours). Each copy goes to its name whole, its time set
// last, and the folder is used only while its note names the very source identity (and, where the
// times cannot tell, the digest) of every file: size and time tell a copy finished.
bool copied_in(const Dir& stage, const fs::path& relative, const FileIdentity& pinned) {
    const std::optional<struct stat> info = stage.entry(relative);
    return info && S_ISREG(info->st_mode) && info->st_size == pinned.size && identity_of(*info).mtime_ns == pinned.mtime_ns;
}

// What the copy folder `stage` (none: not made yet) still needs.
std::vector<CopyStep> work_list(const SetFileList& files, const ManifestIndex& manifest, const Dir* stage) {
    std::vector<CopyStep> steps;
    for (const SetFile& file : files) {
        std::optional<FileIdentity> pinned = manifest.find(manifest_key(file.relative));
        if (!pinned) continue;
        if (stage && copied_in(*stage, file.relative, *pinned)) continue;
        steps.push_back({file.source, file.relative, pinned->size});
    }
    return steps;
}

// Copies content, permission bits and times to a unique temporary beside the copy's name, then
// renames it into place (write_whole): every step through the copy folder held, each folder below it made and
// opened beneath it with no link followed.
void copy_one(const Dir& set_folder, const Dir& stage, const CopyStep& step) {
    const fs::path below = step.relative.parent_path();
    const Dir folder = below.empty() ? stage.copy() : stage.make_folders(below);
    // Read beneath the set's folder held since it was listed: a file swapped for a link to one
    // outside it meanwhile is refused, never copied.
    const UniqueFd in = open_set_file_below(set_folder, step.relative);
    const struct stat source_info = held_status(in, step.source);
    const std::string name = step.relative.filename().string();
    const auto copy_into = [&](const UniqueFd& out, const fs::path& shown_temp) {
        std::uint8_t chunk[1 << 16];
        for (std::uint64_t done = 0;;) {
            const std::size_t got = read_held_at(in, done, chunk, sizeof chunk, step.source);
            if (got == 0) break;
            write_all(out, ByteView(chunk, got), shown_temp);
            done += got;
        }
        // A drive without modes (FAT) refuses: the copy then stands as its mount says.
        if (const int error = change_mode(out, folder.made_mode(source_info.st_mode & 07777));
            error != 0 && !lacks_feature(error))
            throw_os_error(error, shown_temp.string());
        keep_times(out, source_info, shown_temp);
    };
    write_whole(folder, name, {}, WholeFile{.flush = false, .mode = 0600, .fill = copy_into});
}

// The temporaries a copy stopped part way left in the copy folder `stage` (".<name>.<random>.tmp"
// beside a file of the set it copies, exactly): never one of the set's files.
void sweep_copy_temporaries(const Dir& stage, const SetFileList& files) noexcept {
    std::map<fs::path, std::vector<std::string>> by_folder;
    for (const SetFile& file : files) by_folder[file.relative.parent_path()].push_back(file.relative.filename().string());
    for (const auto& [below, names] : by_folder) {
        try {
            const std::optional<Dir> folder = below.empty() ? std::optional<Dir>(stage.copy()) : stage.folder_if_there(below);
            if (folder) (void)sweep_write_temporaries(*folder, names);
        } catch (const std::exception&) {
            // A folder that cannot be opened now is copied into afresh, or refused, by the copy.
        }
    }
}

void write_note(const Dir& imported, const std::string& stage_name, const FullSaveSet& found, const Json& manifest) {
    Json note = Json::object();
    note["source"] = copy_key(found.pcg);
    note["shown"] = found.pcg.string();
    note["files"] = manifest;
    write_whole(imported, note_name(stage_name), ByteView(std::string_view(dump_json(note))), {.mode = 0600});
}

// The note's text beside the copy folder `stage_name` of `imported`; none when it is missing,
// unreadable or not UTF-8.
std::optional<std::string> note_text_in(const Dir& imported, const std::string& stage_name) {
    try {
        const Bytes bytes = imported.read(note_name(stage_name), NOTE_MAX_BYTES);
        std::string text(bytes.begin(), bytes.end());
        if (!utf8_valid(text)) return std::nullopt;
        return text;
    } catch (const EngineError&) {
        return std::nullopt;
    }
}

}  // namespace

Json set_manifest(const SetFileList& files) {
    // Built as a plain list of members with a lookup beside it; a key met again (two relative paths
    // differing only in case) keeps its first place and takes the later values.
    using Members = std::vector<std::pair<const std::string, Json>>;
    Json::object_t members;
    std::unordered_map<std::string, std::size_t> places;
    for (const SetFile& file : files) {
        std::string key = manifest_key(file.relative);
        Json value = Json::array({file.size, file.identity.mtime_ns, file.identity.ctime_ns});
        if (!file.digest.empty()) value.push_back(file.digest);
        auto [place, added] = places.emplace(key, members.size());
        if (added) static_cast<Members&>(members).emplace_back(std::move(key), std::move(value));
        else members.begin()[static_cast<std::ptrdiff_t>(place->second)].second = std::move(value);
    }
    return Json(std::move(members));
}

std::string copy_key(const fs::path& path) {
    // A .PCG of a folder the user names for an import, held by no set yet: its place as the user's
    // way there leads, as every earlier copy's note keeps it.
    try {
        return look_at_named(path, PLACE_OR_NAMED).place.string();
    } catch (const EngineError&) {
    } catch (const fs::filesystem_error&) {
    }
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path.string() : absolute.string();
}

namespace {

// The note read for comparing: a sorted map reads thousands of members without looking each one
// up in a list as it goes.
nlohmann::json note_for_comparing(const Dir& imported, const std::string& stage_name) {
    try {
        const std::optional<std::string> text = note_text_in(imported, stage_name);
        if (!text) return nlohmann::json::object();
        nlohmann::json note = nlohmann::json::parse(*text);
        return note.is_object() ? note : nlohmann::json::object();
    } catch (const nlohmann::json::exception&) {
        return nlohmann::json::object();
    }
}

// The name in "Imported sets" (held as `imported`) of the copy folder to use.
std::string staging_name_in(const Dir& imported, const FullSaveSet& found, const ManifestIndex& files) {
    const std::string key = copy_key(found.pcg);
    std::string name = found.name();
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = n == 1 ? name : name + " (" + std::to_string(n) + ")";
        const std::optional<struct stat> info = imported.entry(candidate);
        if (!info) return candidate;
        // A link or a file at the name is no copy of ours.
        if (!S_ISDIR(info->st_mode)) continue;
        nlohmann::json note = note_for_comparing(imported, candidate);
        // The files' whole identities tell them unchanged; the .PCG's place, which set the note
        // is of (one with no file to copy has no identity to tell).
        auto source = note.find("source");
        auto noted_files = note.find("files");
        bool same_source = source != note.end() && source->is_string() && source->get<std::string>() == key;
        if (same_source && noted_files != note.end() && ManifestIndex(*noted_files) == files) return candidate;
    }
}

}  // namespace

Json origin_record(const fs::path& stage) {
    const fs::path folder = without_trailing_separator(stage);
    try {
        // "Imported sets" is the engine's own: beneath the folder the engine holds for it, no set's.
        const Dir imported = open_set_folder(SetRef{}, folder.parent_path());
        if (!imported.valid()) return Json::object();
        const std::optional<std::string> text = note_text_in(imported, name_of(folder));
        if (!text) return Json::object();
        Json note = parse_json(*text);
        return note.is_object() ? note : Json::object();
    } catch (const EngineError&) {
        return Json::object();
    } catch (const fs::filesystem_error&) {
        return Json::object();
    }
}

namespace {

// The set's folder, held for every look at and read of its files: the one the search listed, else
// opened again; a FileError naming it when it cannot be opened.
Dir set_folder_of(const FullSaveSet& found) {
    if (found.held) return found.held->copy();
    std::optional<Dir> held = searched_folder(found.folder);
    if (!held) throw_os_error(errno, found.folder.string());
    return std::move(*held);
}

// A set whose .KSC is damaged is not copied: which of the folders beside it the script names is
// not known, and a copy without them would be taken for whole at every later import.
void refuse_damaged_scripts(const FullSaveSet& found, const Dir& set_folder) {
    for (const fs::path& entry : found.entries) {
        const std::string name = name_of(entry);
        if (lower_suffix(name) != ".ksc") continue;
        try {
            (void)ksc_folders(set_folder, name);
        } catch (const DamagedScript& damage) {
            throw ValueError(std::string(damage.what()) + " Plexa Studio cannot tell which sample folders belong to " +
                             final_component(found.pcg) + ", so it did not copy " + found.name() +
                             ". Give the set its own folder with its sample folders, then import that folder.");
        }
    }
}

}  // namespace

fs::path staging_folder_for(const FullSaveSet& found, const Dir& imported, const std::optional<Json>& manifest) {
    ManifestIndex files(manifest ? *manifest : set_manifest(set_files_of(set_folder_of(found), found.entries)));
    return imported.shown_for(staging_name_in(imported, found, files));
}

Copied copy_set(const FullSaveSet& found, const Dir& imported, const CopyProgress& progress) {
    const Dir set_folder = set_folder_of(found);
    refuse_damaged_scripts(found, set_folder);
    std::vector<std::string> left_out;
    SetFileList files = set_files_of(set_folder, found.entries, &left_out);
    Json manifest = set_manifest(files);
    ManifestIndex index(manifest);
    std::int64_t size = index.total_size();
    // The copy folder, its note and every file below are reached from "Imported sets" held.
    const std::string name = staging_name_in(imported, found, index);
    std::optional<Dir> stage = imported.folder_if_there(name);
    const bool stage_existed = stage.has_value();
    std::vector<CopyStep> steps = work_list(files, index, stage ? &*stage : nullptr);
    bool reused = stage_existed && steps.empty();
    std::int64_t need = 0;
    for (const CopyStep& step : steps) need += step.size;

    // A drive that tells no room is written: its own fault says when it is full.
    const std::optional<std::uint64_t> room = room_on_drive(imported);
    if (room && static_cast<std::uint64_t>(need) > *room)
        throw NotEnoughSpace("There is not enough free space on this computer to import '" + found.name() +
                             "': it needs " + size_words(need) + " and " + size_words(static_cast<std::int64_t>(*room)) +
                             " is free. Free some space, then import it again.");
    // Recorded before anything of it is made: a stop part way leaves the next start its name.
    const WorkRecord record(IMPORT_COPY_WORK, imported, {name}, Json::object({{"new", !stage_existed}}));
    try {
        // The note before the folder it names: a stop between the two leaves a note the next
        // import of the name writes again, never a folder no note names (which every later import
        // would pass by as another set's). What a stopped write of the note left goes first.
        (void)sweep_write_temporaries(imported, {note_name(name)});
        write_note(imported, name, found, manifest);
        // The test hook for a stop between the note and the folder it names.
        if (!stage) crash_point("QUORVEX_KILL_BEFORE_NAME", name);
        // Made never over anything: a folder put at the name since it was judged free is not taken.
        if (!stage) stage = imported.make_folder(name);
        else sweep_copy_temporaries(*stage, files);
        std::int64_t done = 0;
        for (const CopyStep& step : steps) {
            copy_one(set_folder, *stage, step);
            done += step.size;
            if (!progress) continue;
            int percent = need > 0 ? static_cast<int>(100 * done / need) : 100;
            progress(percent, name_of(step.source));
        }
    } catch (...) {
        // A copy made by this call leaves nothing behind; an earlier copy keeps its complete files.
        if (!stage_existed) {
            // Through the folder this call made, held: emptied by its own descriptor and its name
            // removed only while it still names it, so a link, a file or another folder put at
            // the name, or below it, meanwhile leads nowhere.
            pause_at_injected_step("QUORVEX_PAUSE_REMOVE", imported.shown_for(name));
            if (stage) (void)imported.remove_tree(name, *stage);
            (void)imported.remove_file(note_name(name));
        }
        throw;
    }
    return Copied{imported.shown_for(name), size, reused, std::move(left_out)};
}

std::string copied_from(const fs::path& root) {
    fs::path folder = without_trailing_separator(root);
    if (name_of(folder.parent_path()) != STAGING_FOLDER) return {};
    Json note = origin_record(folder);
    auto shown = note.find("shown");
    if (shown == note.end() || !json_truthy(*shown)) return {};
    return json_str(*shown);
}

std::string size_words(std::int64_t size) {
    if (size >= GIB) return format_fixed(static_cast<double>(size) / static_cast<double>(GIB), 1) + " GB";
    double megabytes = std::nearbyint(static_cast<double>(size) / static_cast<double>(MIB));
    return std::to_string(std::max<std::int64_t>(static_cast<std::int64_t>(megabytes), 1)) + " MB";
}

std::string copied_from_note(std::int64_t size, bool reused) {
    if (reused)
        return "Used the copy of this set's own files (" + size_words(size) +
               ") that Plexa Studio made when you imported it before. Your original files are not changed.";
    return "Copied this set's own files (" + size_words(size) +
           ") into Plexa Studio's folder, so it stays apart from the other sets beside it. Your original files "
           "are not changed.";
}

std::string sample_folder_note(const fs::path& folder, const fs::path& pcg) {
    std::string file = final_component(pcg);
    std::string note = "'";
    note += final_component(folder);
    note += "' holds the samples of " + file + ", so Plexa Studio imported " + file + " with them.";
    return note;
}

bool sweep_recorded_copy(const Dir& imported, const std::vector<std::string>& names, const Json& detail) noexcept {
    if (!imported.valid()) return false;
    const bool made_new = detail.is_object() && detail.value("new", false) == true;
    for (const std::string& name : names) {
        try {
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
            (void)sweep_write_temporaries(imported, {note_name(name)});
            // What the note lists, as it keys its files, and the folders they stand in.
            std::set<std::string> files;
            std::set<std::string> folders;
            const nlohmann::json note = note_for_comparing(imported, name);
            if (const auto listed = note.find("files"); listed != note.end() && listed->is_object())
                for (const auto& [key, value] : listed->items()) {
                    files.insert(key);
                    for (fs::path folder = fs::path(key).parent_path(); !folder.empty(); folder = folder.parent_path())
                        folders.insert(folder.generic_string());
                }
            const auto temporary_of_listed = [&](const fs::path& relative) {
                const std::string file = relative.filename().string();
                return is_temp_sibling_name(file) &&
                       files.contains(manifest_key(relative.parent_path() / file.substr(1, file.size() - 16)));
            };
            const auto listed_or_temporary = [&](const fs::path& relative, bool is_folder) {
                if (is_folder) return folders.contains(manifest_key(relative));
                return files.contains(manifest_key(relative)) || temporary_of_listed(relative);
            };
            const std::optional<Dir> stage = imported.folder_if_there(name);
            if (!stage) {
                if (made_new) (void)imported.remove_file(note_name(name));
                continue;
            }
            if (made_new)
                if (const std::optional<JudgedTree> tree = judge_owned_tree(*stage, listed_or_temporary)) {
                    // The folder first, its note last: a stop between leaves the note, and the record.
                    if (remove_judged_tree(*tree) && imported.remove_empty_folder(name, *stage))
                        (void)imported.remove_file(note_name(name));
                    continue;
                }
            const std::optional<JudgedTree> tree =
                walk_held_folder(*stage, [](const fs::path&, const struct stat&) { return true; });
            if (!tree) continue;
            for (const JudgedTree::File& file : tree->files) {
                if (!temporary_of_listed(file.relative)) continue;
                struct stat judged {};
                judged.st_dev = file.dev;
                judged.st_ino = file.ino;
                (void)remove_judged_file(*stage, file.relative, judged);
            }
        } catch (const std::exception& fault) {
            // Its drive gone meanwhile: the rest stays, and so does the record, for once it is back.
            if (is_drive_gone_number(os_error_number(fault))) return false;
        }
    }
    return true;
}

}  // namespace quorvex
