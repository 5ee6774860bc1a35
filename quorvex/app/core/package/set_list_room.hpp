// set_list_room: whether the file a set is built on holds the Set Lists its sounds are placed in.
//
// The keyboard saves all 128 Set Lists in both places a .PCG keeps them; a file another program
// cut down holds fewer, and the export writes only the Set Lists the file holds, adding none. A
// sound placed in any other Set List is refused as it is placed, on the Checks page and by the
// export, in the same words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/planning/merge_planning.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"

namespace quorvex {

// One text for each Set List the project's sounds are placed in that the .PCG `base_pcg` (a file
// of `base_set`) the export builds on does not hold, naming no set: it is a refusal's words too.
// None when the file holds no Set List at all: the export says so itself.
std::vector<std::string> set_lists_without_place(const Project& project, const std::filesystem::path& base_pcg,
                                                 const SetRef& base_set);
// The same on the base the export of `project` builds on now; none while it has none or it
// cannot be had now (the export then says why). Faults only when no file can be opened.
// Each question below asks the base of `base` (judged once for that moment of the request); the
// forms without it judge it themselves.
std::vector<std::string> set_lists_without_place(const Project& project);
std::vector<std::string> set_lists_without_place(const Project& project, const BaseOfMoment& base);
// The same for the one Set List numbered `list`, placed in or not (a list about to be made): its
// text, or none when the base holds it, has no Set List at all, or cannot be had now.
std::optional<std::string> set_list_without_place(const Project& project, std::int64_t list);
std::optional<std::string> set_list_without_place(const Project& project, std::int64_t list, const BaseOfMoment& base);
// The same on the base the caller judged of `project` at this moment already (judged_export_base).
std::optional<std::string> set_list_without_place(const Project& project, std::int64_t list, const JudgedBase& base);
// Why no new Set List can be made in `project` now: the base has no place for the number it would
// take, in the words its making would refuse with. None when it has, and when every number is
// taken (next_writable_set_list_index refuses that itself, as the list is asked for).
std::optional<std::string> new_set_list_refusal(Project& project, const BaseOfMoment& base);
// Why the new Set List numbered `list` that a change makes has no place once the change builds the
// project on `after`: in the words "+ New" is refused with, which name no number (the page never
// shows the one the list would take); `brought` when the change itself brings that base (the one
// before was another or none). None when `after` holds it, holds no Set List or cannot be had.
std::optional<std::string> made_list_without_place(const Project& project, std::int64_t list, const JudgedBase& after,
                                                   bool brought);
// Adding to the user's own set with none of its lists chosen, when its file has no place for
// `list`, the new list that would take the Set List sounds: that they cannot go there, why, in the
// words placing a sound there is refused with, and the sounds placed in a Set List the file does
// not hold, for which the export writes nothing, named once each. None when the file holds `list`, holds
// no Set List at all or cannot be had now, and while a new set is built.
std::optional<std::string> new_list_without_place(const Project& project, std::int64_t list, const BaseOfMoment& base);
// Drops each Set List of `project` the base has no place for that nobody put anything in
// (drop_unused_target_list): a list a mode made for sounds that never came. One text for each,
// naming it; lists holding sounds stay, and set_lists_without_place refuses them.
std::vector<std::string> drop_empty_set_lists_without_place(Project& project, const BaseOfMoment& base);

}  // namespace quorvex
