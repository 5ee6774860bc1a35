// markers: the keyed mark that proves a file or folder the engine's own. A marker the engine writes
// holds a mark that only an engine of this user can make (its key lives in the data folder, as long
// as the leftovers it proves may stand), so a look-alike never passes. A marker takes its name
// whole, from a temporary of its own.
#pragma once
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"


namespace quorvex {

namespace fs = std::filesystem;

// The marker key's file name in the folder it lives in.
inline constexpr const char* MARKER_KEY_FILE = "marker.key";

// The folder the marker key lives in: the engine's data folder once it has been checked, held (a
// copy of its descriptor is kept, so the key is read and made there whatever its path leads to by
// then). Until it is set, or once set to an empty Dir (a program without a data folder), the key
// lives in the private temporary folder.
void set_marker_key_folder(const Dir& folder);

// A new marker's text: a random token and the engine's keyed mark of it and of `bound` (the name
// the marker belongs to), on one line.
std::string new_marker_text(std::string_view bound);
// Whether the text is a marker an engine of this user wrote for `bound`. Never fails.
bool marker_text_holds(std::string_view text, std::string_view bound) noexcept;
// The same for a marker already open (and perhaps locked) as `fd`. Reads from its start.
bool marker_fd_holds(const UniqueFd& fd, std::string_view bound) noexcept;

// Places a new marker for `bound` under `name` in the held folder `dir`, whole in one step
// (write_whole, never over anything): it is locked before its first byte under a temporary
// of its name (".<name>.<random>.tmp"), then given its name. The marker, open and locked. `crash`
// runs once the temporary is whole and before it is named (a test hook); `flushed`, when given, is
// set when the marker's bytes were flushed before it took its name (a drive without links).
UniqueFd place_marker(const Dir& dir, const std::string& name, std::string_view bound,
                      const std::function<void()>& crash = {}, bool* flushed = nullptr);
// Puts right what a crash while a marker was placed leaves in the held folder `folder` (never
// through a link): a temporary of the marker that is a second name of it goes; one of ours that
// `proves` (given it open) takes the marker's name when `adopt` (the folder is the marker's own)
// and none stands (or only the empty file of ours, locked by nobody, that a rename on a drive
// without links took the name with), else goes; with `adopt` or `drop_empty`, one of ours that holds nothing goes
// too. A temporary a living writer holds locked, or anything else, stays. Never fails.
// remove_lone_empty_marker: when the held folder `folder`, standing as `folder_name` in the held
// folder `parent`, holds nothing but an empty file of ours named `name` that nobody holds locked,
// it holds nothing of anyone's: both go (the folder's name only while it names that folder). True
// when the folder went.
void settle_marker_temporaries(const Dir& folder, const std::string& name, const std::function<bool(const UniqueFd& fd)>& proves,
                               bool adopt, bool drop_empty = false) noexcept;
bool remove_lone_empty_marker(const Dir& parent, const std::string& folder_name, const Dir& folder,
                              const std::string& name) noexcept;

// Whether `name` in `folder` is one of our files (a regular file of this user with one name)
// holding a marker for `bound`, read without following a link or waiting on a pipe.
bool marker_in_holds(const Dir& folder, const std::string& name, std::string_view bound) noexcept;
bool marker_fd_holds(int fd, std::string_view bound) noexcept;

}  // namespace quorvex
