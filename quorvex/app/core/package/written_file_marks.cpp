#include "core/package/written_file_marks.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/export/validation.hpp"
#include "files/held/unique_fd.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "utils/faults.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t WHOLE_FILE_CAP = std::numeric_limits<std::uint64_t>::max();

Json mark_json(const FileMark& mark) {
    const FileIdentity& identity = *mark.identity;
    Json out = Json::object({{"size", identity.size},
                             {"device", identity.device},
                             {"inode", identity.inode},
                             {"mtimeNs", identity.mtime_ns},
                             {"ctimeNs", identity.ctime_ns}});
    if (!mark.digest.empty()) out["sha256"] = mark.digest;
    return out;
}

std::optional<FileMark> mark_of(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto number = [&](const char* key) -> const Json* {
        const auto found = entry.find(key);
        return found != entry.end() && found->is_number_integer() ? &*found : nullptr;
    };
    const Json *size = number("size"), *device = number("device"), *inode = number("inode"),
               *mtime = number("mtimeNs"), *ctime = number("ctimeNs");
    if (!size || !device || !inode || !mtime || !ctime) return std::nullopt;
    FileMark mark{FileIdentity{device->get<std::uint64_t>(), inode->get<std::uint64_t>(), size->get<std::int64_t>(),
                               mtime->get<std::int64_t>(), ctime->get<std::int64_t>()},
                  {}};
    if (const auto digest = entry.find("sha256"); digest != entry.end() && digest->is_string())
        mark.digest = digest->get<std::string>();
    return mark;
}

bool safe_name(const std::string& name) {
    const fs::path relative = fs::path(name).lexically_normal();
    return !name.empty() && !relative.is_absolute() && relative.begin()->string() != "..";
}

}  // namespace

Json written_file_marks(FolderListings& listings, const std::vector<std::string>& names, const Json& digested,
                        const std::map<std::string, std::string>& known) {
    const Dir& staging = listings.root();
    Json marks = Json::object();
    for (const std::string& name : names) {
        if (name == MANIFEST_FILE || (digested.is_object() && digested.contains(name))) continue;
        const std::optional<struct stat> listed = listings.entry(name);
        if (!listed || !S_ISREG(listed->st_mode)) continue;  // no file of the package's: nothing to prove
        FileMark mark{identity_of(*listed), {}};
        if (identity_cannot_tell_a_rewrite(*mark.identity)) {
            const auto copied = known.find(name);
            mark.digest = copied != known.end() ? copied->second
                                                : file_mark(staging.shown_for(name), staging.open_regular(name, WHOLE_FILE_CAP)).digest;
        }
        marks[name] = mark_json(mark);
    }
    return marks;
}

std::map<std::string, FileMark> recorded_file_marks(const Json& manifest) {
    std::map<std::string, FileMark> marks;
    const auto recorded = manifest.is_object() ? manifest.find("fileMarks") : manifest.end();
    if (!manifest.is_object() || recorded == manifest.end() || !recorded->is_object()) return marks;
    for (const auto& [name, entry] : recorded->items())
        if (std::optional<FileMark> mark = mark_of(entry); mark && safe_name(name)) marks.emplace(name, std::move(*mark));
    return marks;
}

namespace {

// The mark of the file `name` as it was found to hold its mark `written` (its identity, and its
// digest where that identity cannot show a rewrite), or none when it did not; a file gone holds it
// (`gone` set), one that could not be looked at or read proves nothing (`unreadable` set).
std::optional<FileMark> judged_mark(const Dir& folder, const std::string& name, const FileMark& written, bool& gone,
                                    bool& unreadable) {
    gone = false;
    unreadable = false;
    const std::optional<struct stat> look = folder.status(name, false);
    if (!look) {
        // Gone only when nothing stands there; a look that failed otherwise proves nothing, and the
        // computer's own faults and a drive gone are said as what they are.
        const int error = errno;
        gone = error == ENOENT || error == ENOTDIR;
        if (!gone && (is_computer_fault(error) || is_drive_gone_number(error)))
            throw_os_error(error, folder.shown_for(name).string());
        unreadable = !gone;
        return std::nullopt;
    }
    if (!S_ISREG(look->st_mode) || !written.identity || look->st_size != written.identity->size) return std::nullopt;
    try {
        if (const int injected = injected_read_fault(name)) throw_os_error(injected, folder.shown_for(name).string());
        FileMark now = file_mark(folder.shown_for(name), folder.open_regular(name, WHOLE_FILE_CAP));
        if (!same_file(written, now).same) return std::nullopt;
        return now;
    } catch (const std::exception& fault) {
        // A file that cannot be read is not proven; the computer's own faults and a drive gone are
        // said as what they are.
        const int error = os_error_number(fault);
        if (is_out_of_open_files(fault) || is_computer_fault(error) || is_drive_gone_number(error)) throw;
        unreadable = true;
        return std::nullopt;
    }
}

}  // namespace

FileVerdict holds_written_mark(const Dir& folder, const std::string& name, const FileMark& written) {
    bool gone = false;
    bool unreadable = false;
    if (judged_mark(folder, name, written, gone, unreadable).has_value() || gone) return FileVerdict::Ours;
    return unreadable ? FileVerdict::Unreadable : FileVerdict::SavedOver;
}

WrittenFilesLook look_at_written_files(const Dir& folder, const Json& manifest) {
    WrittenFilesLook look;
    for (const auto& [name, mark] : recorded_file_marks(manifest)) {
        bool gone = false;
        bool unreadable = false;
        std::optional<FileMark> judged = judged_mark(folder, name, mark, gone, unreadable);
        // Sorted, as the map keeps its names.
        if (!judged && !gone) (unreadable ? look.unreadable : look.saved).push_back(name);
        else look.judged.emplace(name, std::move(judged));
    }
    return look;
}

FileVerdict still_as_judged(const Dir& folder, const std::string& name, const WrittenFilesLook& look) {
    const auto judged = look.judged.find(name);
    if (judged == look.judged.end()) return FileVerdict::SavedOver;
    const std::optional<struct stat> now = folder.status(name, false);
    if (!now) {
        // A look that failed proves nothing; a drive gone is said as what it is.
        const int error = errno;
        if (is_drive_gone_number(error)) throw_os_error(error, folder.shown_for(name).string());
        return error == ENOENT || error == ENOTDIR ? FileVerdict::Ours : FileVerdict::Unreadable;
    }
    if (!judged->second || !judged->second->identity || !S_ISREG(now->st_mode)) return FileVerdict::SavedOver;
    // Where the identity shows a rewrite it is the proof; where it cannot, the bytes are read again.
    if (judged->second->digest.empty())
        return identity_of(*now) == *judged->second->identity ? FileVerdict::Ours : FileVerdict::SavedOver;
    try {
        return same_file(*judged->second, file_mark(folder.shown_for(name), folder.open_regular(name, WHOLE_FILE_CAP))).same
                   ? FileVerdict::Ours
                   : FileVerdict::SavedOver;
    } catch (const std::exception& fault) {
        // Not proven: it stays; a read cut short by its drive going is told as that.
        if (is_drive_gone_number(os_error_number(fault))) throw;
        return FileVerdict::Unreadable;
    }
}

}  // namespace quorvex
