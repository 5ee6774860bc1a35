// page_interfaces: the build mode as the engine reports it.
#include "Views/Common/page_interfaces.hpp"

#include "Engine/building_words.hpp"
#include "Engine/into_my_set_list.hpp"
#include "Engine/reply_reading.hpp"

namespace plexa::views {

// Starts from the struct's defaults and settles `adding` first, because the list fields below are
// read only in that mode.
BuildMode BuildMode::fromReply(const engine::Json& reply) {
    namespace r = engine::reply;
    BuildMode mode;
    // Exactly "add": any other word, in any case, builds a new set.
    mode.adding = r::text(reply, "mode") == QStringLiteral("add");
    // Checked for presence so that a reply without the key keeps "link".
    if (r::member(reply, "samples")) mode.samples = r::text(reply, "samples");
    mode.packageId = r::text(reply, "packageId");
    mode.setName = r::text(reply, "setName");
    // A missing "ready" counts as ready; one that is present has to read as true.
    mode.ready = r::member(reply, "ready") ? r::isTrue(reply, "ready") : true;
    // Outside adding mode the list stays empty even if the reply carries one, though its name is
    // still copied.
    if (mode.adding) mode.intoSetList = engine::IntoMySetList::indexOf(r::member(reply, "intoSetList"));
    mode.intoSetListName = r::text(reply, "intoSetListName");
    if (mode.adding) mode.newSetList = engine::IntoMySetList::indexOf(r::member(reply, "newSetList"));
    mode.newSetListName = r::text(reply, "newSetListName");
    if (mode.adding) mode.newSetListNoPlace = r::text(reply, "newSetListNoPlace");
    // Entries that are not strings are skipped, since `get<std::string>()` would throw on them.
    if (mode.adding)
        for (const engine::Json& text : r::optionalArray(reply, "listsWithoutPlace"))
            if (text.is_string()) mode.listsWithoutPlace.append(QString::fromStdString(text.get<std::string>()));
    mode.setOwnName = r::text(reply, "setOwnName");
    return mode;
}

// The engine's words on a missing place win over the list's name; they are empty for a new set,
// which never reads them.
QString BuildMode::intoNewList() const {
    return newSetListNoPlace.isEmpty() ? engine::IntoMySetList::newList(newSetList, newSetListName) : newSetListNoPlace;
}

// The set's name is upper-cased too ("Live" becomes "LIVE"), so the result is for display, not for
// comparing names.
QString BuildMode::section() const {
    if (!adding) return QStringLiteral("YOUR NEW SET");
    // A set not named yet is still the user's own.
    return QStringLiteral("ADDING TO ") +
           (setName.isEmpty() ? QStringLiteral("YOUR SET") : engine::BuildingWords::yourSet(setName).toUpper());
}

}  // namespace plexa::views
