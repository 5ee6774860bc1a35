/*
 * Compares the Set List numbers a .PCG holds with the numbers the project's sounds occupy or a new
 * list would take, and words a refusal for a number the file lacks. The held numbers come from the
 * user's own set in add mode and from the base otherwise, mostly through room_of. An empty set of
 * held numbers means nothing can be told, so it gives no text rather than a refusal of everything.
 * The questions about a single list number answer for number 0 before the base is asked.
 * drop_empty_set_lists_without_place also changes the project, removing unused lists that have no
 * place.
 */
#include "core/package/set_list_room.hpp"

#include <set>

#include "core/export/loading_guide.hpp"
#include "core/package/setlist_output.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Used for the wording only: whether a list has a place is decided by the numbers read from the
// file, never by this count.
constexpr std::int64_t SET_LISTS = 128;

// Every platform other than "duderu" gets the second name, so a new platform would need its own
// case here.
std::string keyboard_of(const Project& project) {
    return target_platform(project.output.target_device) == "duderu" ? "DUDERU" : "NAUTILUS";
}

// "Set List 000 only", "only Set Lists 000 to 015", "only 12 of the 128 Set Lists".
std::string held_words(const std::set<std::int64_t>& held) {
    // `held` must not be empty, since its first and last numbers are read below; each caller
    // returns before building a text when it is.
    if (held.size() == 1) return "Set List " + zero_padded(*held.begin()) + " only";
    // The set is sorted and has no duplicates, so last minus first plus one equals its size
    // exactly when no number is missing between. 0 to 15 gives 16 for 16 numbers, a range; {0, 2,
    // 5} gives 6 for 3 numbers, so the count is told instead.
    if (*held.rbegin() - *held.begin() + 1 == static_cast<std::int64_t>(held.size()))
        return "only Set Lists " + zero_padded(*held.begin()) + " to " + zero_padded(*held.rbegin());
    return "only " + std::to_string(held.size()) + " of the " + std::to_string(SET_LISTS) + " Set Lists";
}

// The words name no set: a refusal never quotes a name the user gave or imported.
std::string no_place_text(const Project& project, const std::set<std::int64_t>& held, std::int64_t list) {
    const std::string into = held.size() == 1 ? "Set List " + zero_padded(*held.begin()) : "one of those Set Lists";
    std::string text = "Set List " + zero_padded(list) + " has no place in ";
    text += is_add_mode(project)
                ? "your set: its file holds " + held_words(held) + ". Put these sounds into " + into +
                      ", or save the set again on your " + keyboard_of(project)
                : "your new set: the set it is built on holds " + held_words(held) +
                      " in its file. Put these sounds into " + into + ", or save that set again on your " +
                      keyboard_of(project);
    return text + ", which keeps all " + std::to_string(SET_LISTS) + " Set Lists, and import it again.";
}

// Why "+ New" is refused, without the number a list would take: the user never sees that number.
// `brought`: the set is the one the sounds being placed would build the new set on.
std::string no_new_list_text(const Project& project, const std::set<std::int64_t>& held, bool brought = false) {
    // `brought` alters the wording for a new set only; in add mode it has no effect.
    const std::string into = held.size() == 1 ? "Set List " + zero_padded(*held.begin()) : "one of those Set Lists";
    const std::string text =
        is_add_mode(project)
            ? "Your set's file holds " + held_words(held) + ": a new Set List has no place in it. Put these sounds into " +
                  into + ", or save the set again on your " + keyboard_of(project)
            : std::string(brought ? "The set these sounds would build your new set on holds "
                                  : "The set your new set is built on holds ") +
                  held_words(held) +
                  " in its file: a new Set List has no place in it. Put these sounds into " + into +
                  ", or save that set again on your " + keyboard_of(project);
    return text + ", which keeps all " + std::to_string(SET_LISTS) + " Set Lists, and import it again.";
}

// Gathering the numbers in a set first gives one text per list, in ascending order, however many
// sounds share it. With 0 to 15 held and sounds in 5, 20 and 20, the one text is for 20.
std::vector<std::string> without_place(const Project& project, const std::set<std::int64_t>& held) {
    std::set<std::int64_t> placed;
    for (const PatchSelection* patch : project.selected_patches())
        if (const std::optional<std::int64_t> list = occupied_set_list(*patch)) placed.insert(*list);
    std::vector<std::string> texts;
    if (held.empty()) return texts;
    for (const std::int64_t list : placed)
        if (!held.contains(list)) texts.push_back(no_place_text(project, held, list));
    return texts;
}

// The Set List numbers the file the export of `project` builds on now holds, and what a new set is
// built on; no numbers while it has no base or it cannot be had now (the export then says why).
struct Room {
    std::set<std::int64_t> held;
    std::string built_on;
};

// Adding, the file is the user's own set: the base (`moment()`, a JudgedBase) is not asked.
template <class Moment>
Room room_of(const Project& project, const Moment& moment) {
    // `moment` is called only past this line, so in add mode no base is judged. It can be a
    // BaseOfMoment or a lambda handing back a base judged earlier.
    if (is_add_mode(project)) return {own_set_writable_lists(project), {}};
    const JudgedBase& base = moment();
    // An empty path means there is no base to read: the empty Room makes the callers give no text.
    if (base.path.empty()) return {};
    return {own_set_list_numbers(base.path, base.set), base.words};
}

std::optional<std::string> list_without_place(const Project& project, std::int64_t list, const Room& room) {
    if (room.held.empty() || room.held.contains(list)) return std::nullopt;
    return no_place_text(project, room.held, list);
}

// Set List 000 is in every file that holds one: most projects place no sound elsewhere.
bool beyond_first_list(const Project& project) {
    // Lets the callers skip judging a base or opening a file when it returns false; it stops at
    // the first sound found in another list.
    for (const PatchSelection* patch : project.selected_patches())
        if (const std::optional<std::int64_t> list = occupied_set_list(*patch); list && *list != 0) return true;
    return false;
}

}  // namespace

std::vector<std::string> set_lists_without_place(const Project& project, const std::filesystem::path& base_pcg,
                                                 const SetRef& base_set) {
    if (!beyond_first_list(project)) return {};
    if (is_add_mode(project)) return without_place(project, own_set_writable_lists(project));
    if (base_pcg.empty()) return {};
    return without_place(project, own_set_list_numbers(base_pcg, base_set));
}

std::vector<std::string> set_lists_without_place(const Project& project) {
    // The temporary lasts until the call has returned, and the texts come back by value, so
    // nothing refers to it afterwards.
    return set_lists_without_place(project, BaseOfMoment(project));
}

std::vector<std::string> set_lists_without_place(const Project& project, const BaseOfMoment& base) {
    if (!beyond_first_list(project)) return {};
    const Room room = room_of(project, base);
    return without_place(project, room.held);
}

std::optional<std::string> set_list_without_place(const Project& project, std::int64_t list) {
    return set_list_without_place(project, list, BaseOfMoment(project));
}

std::optional<std::string> set_list_without_place(const Project& project, std::int64_t list, const BaseOfMoment& base) {
    if (list == 0) return std::nullopt;
    return list_without_place(project, list, room_of(project, base));
}

std::optional<std::string> set_list_without_place(const Project& project, std::int64_t list, const JudgedBase& base) {
    if (list == 0) return std::nullopt;
    // Wrapping the judged base in a callable reuses room_of without judging again; the explicit
    // return type hands back a reference instead of a copy.
    return list_without_place(project, list, room_of(project, [&base]() -> const JudgedBase& { return base; }));
}

std::optional<std::string> new_list_without_place(const Project& project, std::int64_t list, const BaseOfMoment& base) {
    // Past this line the project is in add mode, so room_of reads the user's own set and `base` is
    // never asked.
    if (!is_add_mode(project) || list == 0) return std::nullopt;
    const Room room = room_of(project, base);
    if (room.held.empty() || room.held.contains(list)) return std::nullopt;
    std::string text = "The Set List sounds cannot go into a new list in your set. " +
                       no_place_text(project, room.held, list);
    // The export writes nothing while a sound is placed where the file has no Set List: each named once.
    std::set<std::int64_t> lists;
    // `names` keeps the project's order while `named` filters repeats; `lists` sorts the numbers.
    // Two sounds of one name in lists 20 and 17 are named once, with both lists given, 17 first.
    std::vector<std::string> names;
    std::set<std::string> named;
    for (const PatchSelection* patch : project.selected_patches()) {
        const std::optional<std::int64_t> at = occupied_set_list(*patch);
        if (!at || room.held.contains(*at)) continue;
        lists.insert(*at);
        // insert copies the name, so moving it into `names` afterwards leaves the copy in `named`
        // whole.
        if (std::string name = placed_sound_name(*patch, patch->name); named.insert(name).second)
            names.push_back(std::move(name));
    }
    // No sound stands in a missing list yet, so the text ends with what would happen to one.
    if (names.empty()) return text + " A sound placed there is refused.";
    std::vector<std::string> numbers;
    for (const std::int64_t at : lists) numbers.push_back(zero_padded(at));
    const std::string where = numbers.size() == 1 ? "Set List " + numbers.front()
                                                  : "Set Lists " + joined(numbers, ", ");
    return text + " Nothing is exported while these sounds are placed in " + where + ": " + listed_names(names) + ".";
}

std::optional<std::string> made_list_without_place(const Project& project, std::int64_t list, const JudgedBase& after,
                                                   bool brought) {
    if (list == 0) return std::nullopt;
    const Room room = room_of(project, [&after]() -> const JudgedBase& { return after; });
    if (room.held.empty() || room.held.contains(list)) return std::nullopt;
    return no_new_list_text(project, room.held, brought && !is_add_mode(project));
}

std::vector<std::string> drop_empty_set_lists_without_place(Project& project, const BaseOfMoment& base) {
    // The numbers are copied out first because drop_unused_target_list removes entries from the
    // very list being walked. Number 0 is left out, so that list is never dropped here.
    std::vector<std::int64_t> numbers;
    for (const TargetSetList& list : project.target_set_lists)
        if (list.index != 0) numbers.push_back(list.index);
    if (numbers.empty()) return {};
    const Room room = room_of(project, base);
    std::vector<std::string> texts;
    if (room.held.empty()) return texts;
    for (const std::int64_t list : numbers) {
        // The order matters: the second test does the dropping, so it must run only for a list the
        // file does not hold. It returns false for a list somebody used, which then stays without
        // a text here.
        if (room.held.contains(list) || !drop_unused_target_list(project, list)) continue;
        const DonorRecord* own = is_add_mode(project) ? add_base_donor(project) : nullptr;
        texts.push_back("Set List " + zero_padded(list) + " held no sound and is not kept: " +
                        (own ? "the file of your set " + own->name + " holds "
                             : "your new set is built on " + room.built_on + ", whose file holds ") +
                        held_words(room.held) + ".");
    }
    // Touched once for all the drops, and not at all when nothing was dropped.
    if (!texts.empty()) project.touch();
    return texts;
}

std::optional<std::string> new_set_list_refusal(Project& project, const BaseOfMoment& base) {
    std::int64_t index = 0;
    try {
        // The number is the one the making would take. With 0 to 15 held by the base and all of
        // them in use in the project, it is 16, which is refused below.
        index = next_writable_set_list_index(project);
    } catch (const ValueError&) {
        return std::nullopt;  // every number taken: the making itself says so
    }
    if (index == 0) return std::nullopt;
    const Room room = room_of(project, base);
    if (room.held.empty() || room.held.contains(index)) return std::nullopt;
    return no_new_list_text(project, room.held);
}

}  // namespace quorvex
