#pragma once
// merge_words: the words of sounds stored twice: the duplicate groups of the engine's duplicates
// report, their lines, headings and notes and the "mergeDuplicates" operation of the merge panel;
// and the question made of the engine's room check before an export that adds to the user's set.
// Reads replies leniently; never calls the engine.
#include "Engine/reply_reading.hpp"
#include "Views/Common/room_question.hpp"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plexa::views {

class MergeWords {
public:
    using Json = engine::Json;

    // The kinds of the duplicates report, in the merge panel's order: kind key, section label.
    static const std::vector<std::pair<QString, QString>>& kinds();

    // One stored copy of a sound.
    struct Member {
        QString kind;
        int bank = 0;
        int slot = 0;
        QString line;
        bool canKeep = true;
        QString note;
        bool leftAsItIs = false;   // a merge leaves this copy as it is (why: the note)
        bool factoryBank = false;  // in a bank KORG fills at the factory that the merge leaves out
        bool operator==(const Member&) const = default;
    };

    // One sound stored more than once: its copies and the one the engine proposes to keep.
    struct Group {
        QString kindKey;
        int keep = -1;  // index into the members; -1 when none is proposed
        std::shared_ptr<const std::vector<Member>> members;  // two or more, in report order
        QString refused;
        bool operator==(const Group&) const = default;
    };

    static std::vector<Group> groups(const Json& reply);
    static QString kindHeading(const QString& label, int count);
    static QString groupName(const QString& setId, int groupIndex);
    static QString memberLine(const Json& member);
    static QString note(const Json& member);
    static QString moreGroups(int count);
    // Why merging the group onto the member `keep` would change nothing (every other copy is left
    // as it is), with what would let it; empty when the merge changes something.
    static QString nothingToMerge(const Group& group, int keep);
    // One (group, chosen member index) pair per group to merge; a pair whose index is out of
    // range sends nothing.
    static Json mergeOp(const std::vector<std::pair<Group, int>>& chosen, bool initialiseCopies, bool includeFactoryBanks);

    // The question made of a `plexa.room_check` reply; none when every sound fits.
    static std::optional<RoomQuestion> room(const engine::Json& reply);
};

}  // namespace plexa::views
