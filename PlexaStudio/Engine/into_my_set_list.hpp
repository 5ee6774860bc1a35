#pragma once
// into_my_set_list: adding new sounds into one of the user's own Set Lists, where only the empty
// slots take sounds and the user's own sounds are never replaced: the slots they hold (read from
// the engine's state), which slots are free, the list's label, the refusals when it is full or
// too full, the also-add choice and the export result's Set List section.
#include "utils/json_text.hpp"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace plexa::engine {

using Json = quorvex::Json;

struct LockedSlot {
    int slot = 0;
    QString name;
    QString kind;
    bool operator==(const LockedSlot&) const = default;
};

// One of the user's own Set Lists that can receive Set List sounds, as `plexa.my_set_lists` lists it.
struct MySetList {
    QString index;  // three digits
    QString name;
    int used = 0;
    int free = 0;
    bool full = false;
    bool isNew = false;  // made for the set in this project: it holds only sounds placed now
    int placed = 0;      // sounds placed into its free slots in this project
    bool operator==(const MySetList&) const = default;
};

class IntoMySetList {
public:
    // The `setLists` of a `plexa.my_set_lists` reply, in order; anything else gives none.
    static std::vector<MySetList> parseLists(const Json& reply);
    // A whole number of 0 or more as three digits, any other text unchanged; "" for none.
    static QString indexOf(const Json* value);
    // "005  Pads  (12 free)", "005  (full)", "002  Gig Extras  (new, 125 free)": the list as the
    // Set List combo offers it.
    static QString comboText(const MySetList& list);
    // Where the Set List sounds go: into the list of that index, or a new empty one without one.
    static QString chosen(const QString& number, const QString& name);
    static QString summary(const QString& number, const QString& name);
    // "The Set List sounds go into Set List 002 "Encore", a new list in your set.": the new set's
    // list taking them, by its number and the name it was given (newListLabel).
    static QString newList(const QString& number, const QString& name);
    // "Set List 002 "Encore"", "Set List 002" while it has no name but its number's: a new list as
    // the read-me names it.
    static QString newListLabel(const QString& number, const QString& name);
    // "3 sounds you placed go into Set List 002 "Gig Extras", a new list in your set.": a new list
    // of the set holding sounds placed, beside the list the Set List sounds go into.
    static QString placedInNewList(const MySetList& list);
    // The index to send when "One of my Set Lists" is ticked and a list with room is chosen; else ""
    // (a new list of the set is the list "A new empty Set List" names).
    static QString intoValue(bool mineTicked, const MySetList* chosenList);

    // Slot numbers 0 to 127, ascending, that are in neither set.
    static QList<int> freeSlots(const QSet<int>& used, const QSet<int>& locked);
    // "Set List 005 Stage Pianos"; "Set List 005" when the trimmed name is empty or is just that.
    static QString label(const QString& number, const QString& name);
    static QString listFull(const QString& number, const QString& name);
    // The list-full text when nothing is free, else how many slots are free for how many sounds.
    static QString notEnoughEmpty(const QString& number, const QString& name, int freeCount, int chosenCount);
    // "Slot 007  Grand - your own sound, never replaced": a chosen locked slot.
    static QString readout(int slot, const QString& soundName);
    // The Set List's own name, "" when it only repeats "Set List NNN".
    static QString ownName(const QString& number, const QString& name);
    // "YOUR OWN SET LIST 005 STAGE PIANOS": the target header over one of the user's Set Lists.
    static QString header(const QString& number, const QString& name);
    static QString lockedSlotRefused(int slot, const QString& number, const QString& name, const QString& soundName);
    // The whole-list question's choice of the user's own list; `total` sounds, `used` of their
    // slots taken there.
    static QString wholeListInto(const QString& number, const QString& name, int total, int used);
    // Why a whole-list slot was skipped in the user's own Set List.
    static QString yourSoundStays(int slot, const QString& soundName);
    // "Also add it to your …" for one sound, "Also add them to your …" otherwise.
    static QString alsoAddTo(int count, const QString& number, const QString& name);
    // "\n\nIn your Set List:" and the first `maximum` non-blank lines as bullets, then a line
    // counting the rest; "" when no line has text.
    static QString exportSection(const QStringList& lines, int maximum);

    // A node's text form parsed as an integer (sign and surrounding blanks allowed); 0 otherwise.
    static int toInt(const Json* node);
    // The "lockedSlots" of a `plexa.state` reply; slots outside 0..127 are dropped.
    static std::vector<LockedSlot> parseLocked(const Json& reply);
};

}  // namespace plexa::engine
