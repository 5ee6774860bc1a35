/*
 * Makes, recognises, lists and prunes the dated copies kept beside the project database. The file
 * name alone tells a copy's kind, and copy_kind is the one place that reads it; listing, pruning
 * and the test for leftover temporaries build on it. backup_database fills a temporary through
 * SQLite's backup calls, has it read back whole, and only then sets its mode and times. The folder
 * is reached through a held Dir, so listing, removing and writing concern the same folder.
 */
#include "persistence/database_copies.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>

#include "files/database/dir_database.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/held_acts.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/temp_names.hpp"
#include "files/own/data_folder_entries.hpp"
#include "files/writes/held_modes.hpp"
#include "files/whole/whole_file.hpp"
#include "persistence/database_check.hpp"
#include "persistence/sqlite_db.hpp"
#include "utils/faults.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// The engine's notion of the local date and time for naming copies. In every build but a release
// one QUORVEX_TODAY (eight digits) stands in for the date, so a test starts the engine on several days.
std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
#ifndef QUORVEX_RELEASE_BUILD
    const char* today = std::getenv("QUORVEX_TODAY");
    if (today && std::strlen(today) == 8 && std::all_of(today, today + 8, [](char c) { return c >= '0' && c <= '9'; })) {
        const int stamp = std::atoi(today);
        // std::tm counts years from 1900 and months from 0, so 2030 is stored as 130 and May as 4.
        // The time of day stays the clock's.
        parts.tm_year = stamp / 10000 - 1900;
        parts.tm_mon = stamp / 100 % 100 - 1;
        parts.tm_mday = stamp % 100;
    }
#endif
    return parts;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string local_stamp(const char* format) {
    const std::tm parts = local_now();
    char text[32];
    // The text and its terminator must fit the 32 bytes, so a format may give at most 31
    // characters; the longer stamp that copy_kind accepts takes 15.
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

std::optional<CopyKind> copy_kind(std::string_view name, std::string_view stem) {
    // The shortest name is the stem, a dot, eight digits and ".bak", which is 15 characters for
    // the stem "ab". Testing the length first keeps the index and the substr below in range.
    if (!name.starts_with(stem) || name.size() < stem.size() + 1 + 8 + 4 || name[stem.size()] != '.' ||
        !name.ends_with(".bak"))
        return std::nullopt;
    const std::string_view stamp = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - 4);
    if (stamp.size() == 8 && all_digits(stamp)) return CopyKind::Day;
    // The longer stamp is eight digits, a "T" and six more digits.
    if (stamp.size() == 15 && stamp[8] == 'T' && all_digits(stamp.substr(0, 8)) && all_digits(stamp.substr(9)))
        return CopyKind::Recent;
    return std::nullopt;
}

std::vector<CopyFile> copies_beside(const Dir& held, const fs::path& database) {
    const std::string stem = database.stem().string();
    std::vector<CopyFile> copies;
    // Listed through the data folder's held descriptor: a folder swapped in its place lists
    // nothing of another's.
    const fs::path folder = database.parent_path();
    // A folder that gives no listing counts as one without copies.
    for (const HeldEntry& entry : held.list_if_readable().value_or(std::vector<HeldEntry>{})) {
        const std::optional<CopyKind> kind = copy_kind(entry.name, stem);
        if (!kind || !S_ISREG(entry.info.st_mode) || !foreign_entry_reason(entry.info).empty()) continue;
        copies.push_back({folder / entry.name, *kind, static_cast<std::uintmax_t>(entry.info.st_size),
                          entry.info.st_mtim.tv_sec * 1000000000LL + entry.info.st_mtim.tv_nsec});
    }
    // Stamps of one kind have a fixed width with the larger units first, so name order is also
    // time order within that kind. prune_copies depends on this when it walks from the back.
    std::sort(copies.begin(), copies.end(),
              [](const CopyFile& a, const CopyFile& b) { return a.path.filename() < b.path.filename(); });
    return copies;
}

bool is_copy_temporary(std::string_view name, std::string_view stem) {
    // SQLite names its side files after the database, so the suffix comes off first and the rest
    // is judged as the temporary itself.
    for (const std::string_view suffix : {"-journal", "-wal", "-shm"})
        if (name.ends_with(suffix)) {
            name.remove_suffix(suffix.size());
            break;
        }
    constexpr std::size_t random_and_end = 1 + 10 + 4;  // ".<random>.tmp"
    // What remains after the leading dot and the 15 characters at the end must itself be a copy's
    // name. For the stem "ab" and a day copy that makes 1 + 15 + 15 = 31 characters. The size test
    // comes first so that the subtraction cannot wrap.
    return is_temp_sibling_name(name) && name.size() > 1 + random_and_end &&
           copy_kind(name.substr(1, name.size() - 1 - random_and_end), stem).has_value();
}

// Walks the copies of one kind from newest to oldest. The newest `kept` stay without being read;
// an older one stays only if it is good and either fewer than `kept` good newer ones were kept or
// it records more sets than each of those. With `kept` 2 and the two newest damaged, the next two
// good ones stay, and a further good one needs more sets than both. `state` may be asked about one
// copy several times, so its answer must hold steady during the walk.
void prune_copies(const Dir& held, const fs::path& database, CopyKind kind, std::size_t kept,
                  const std::function<CopyState(const CopyFile&)>& state) {
    std::vector<CopyFile> copies = copies_beside(held, database);
    // These point into copies, which must therefore not grow or be reordered during the walk.
    std::vector<const CopyFile*> kept_copies;
    for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy) {
        if (copy->kind != kind) continue;
        bool keep = kept_copies.size() < kept;
        // Only past the newest is any copy read: most starts prune none.
        if (!keep && state(*copy).good) {
            std::size_t good_newer = 0;
            std::int64_t most = 0;
            for (const CopyFile* newer : kept_copies) {
                const CopyState known = state(*newer);
                if (!known.good) continue;
                ++good_newer;
                most = std::max(most, known.sets);
            }
            keep = good_newer < kept || state(*copy).sets > most;
        }
        if (keep) {
            kept_copies.push_back(&*copy);
            continue;
        }
        (void)held.remove_file(copy->path.filename());
    }
}

void backup_database(sqlite3* source, const Dir& folder, const fs::path& source_path, const fs::path& target) {
    // Every step goes through the data folder held since the start: one swapped meanwhile gets
    // no copy, and the times are those of the database the engine has open.
    pause_at_injected_step("QUORVEX_PAUSE_COPY", target);
    const std::optional<struct stat> standing = folder.entry(source_path.filename());
    // A missing entry may leave errno at zero, and ENOENT then gives the error its reason.
    if (!standing) throw_os_error(errno ? errno : ENOENT, source_path.string());
    const struct stat info = *standing;
    const auto copied = [&](const UniqueFd& made, const fs::path& temporary) {
        // Made empty by the writer, so that SQLite opens it as it is: its journal takes the file's mode.
        const std::string temporary_name = temporary.filename().string();
        try {
            {
                // This inner block closes the connection before copy_reads_whole opens the same
                // file for the check.
                sqlite3* to = nullptr;
                int status = open_database(folder, temporary_name, SQLITE_OPEN_READWRITE, &to);
                std::unique_ptr<sqlite3, int (*)(sqlite3*)> held(to, sqlite3_close_v2);
                if (status == SQLITE_OK) {
                    sqlite3_backup* backup = sqlite3_backup_init(to, "main", source, "main");
                    if (!backup) {
                        // A backup that cannot start leaves its error on the destination
                        // connection, which is why the code and message are taken from `to`.
                        status = sqlite3_extended_errcode(to);
                    } else {
                        // A page count of -1 copies everything left in one call, and a finished
                        // copy answers SQLITE_DONE rather than SQLITE_OK, so the test below
                        // accepts both.
                        status = sqlite3_backup_step(backup, -1);
                        sqlite3_backup_finish(backup);
                    }
                }
                if (status != SQLITE_OK && status != SQLITE_DONE) {
                    const std::string message = to ? sqlite3_errmsg(to) : sqlite3_errstr(status);
                    // Pages of the source that cannot be read: the database is damaged, not the copy.
                    if ((status & 0xFF) == SQLITE_CORRUPT || (status & 0xFF) == SQLITE_NOTADB)
                        throw DatabaseError(message, status);
                    throw_database_fault(status, to ? sqlite3_system_errno(to) : 0,
                                         "the copy " + target.filename().string() + " could not be made: " + message,
                                         folder.shown_for(temporary_name));
                }
            }
            pause_at_injected_step("QUORVEX_PAUSE_COPY_CHECK", target);
            if (!copy_reads_whole(folder, temporary_name))
                throw DatabaseError("the copy " + target.filename().string() + " does not read back whole", SQLITE_CORRUPT);
            // Mode and times come last, once SQLite has finished writing, because a later write
            // would move the modification time away from the source's.
            set_held_mode(made, 0600, temporary);
            keep_times(made, info, temporary);
        } catch (...) {
            (void)folder.remove_file(temporary_name + "-journal");
            // The journal is a separate file of SQLite's beside the temporary, so it is removed
            // here before the fault goes on to write_whole.
            throw;
        }
    };
    // The bytes passed are empty because `copied` supplies the contents.
    write_whole(folder, target.filename(), ByteView(), WholeFile{.mode = 0600, .fill = copied});
}

}  // namespace quorvex
