/*
 * Turns engine replies into what the merge panel shows, and the user's choices back into an
 * operation. Groups are read from a duplicates report first; a choice is then an index into a
 * group's member list, which is tested for having any effect and finally sent back as kind, bank
 * and slot. The room check is a separate path that reads its own reply into a question with
 * sentences, names and reusable slots. No state is kept between calls, and lists of the wrong type
 * are treated as absent instead of raising an error.
 */
#include "Views/Cleanup/merge_words.hpp"

#include "Engine/building_words.hpp"

namespace plexa::views {

namespace {

namespace r = engine::reply;

// Keeps the key in the outgoing item even when the number cannot be read: null says "not given",
// where a 0 would pass for a real bank or slot.
engine::Json mergeWordsWholeOrNull(const engine::Json& node, const char* key) {
    const std::optional<int> value = r::wholeNumber(r::member(node, key));
    return value ? engine::Json(*value) : engine::Json(nullptr);
}

QString mergeWordsString(const engine::Json& node, const char* key) { return r::stringOnly(node, key); }

}  // namespace

// The table is built on the first call and shared by reference afterwards. It is a vector of pairs
// because the order matters to the panel.
const std::vector<std::pair<QString, QString>>& MergeWords::kinds() {
    static const std::vector<std::pair<QString, QString>> table{
        {QStringLiteral("programs"), QStringLiteral("Programs")},
        {QStringLiteral("combinations"), QStringLiteral("Combinations")},
        {QStringLiteral("drumKits"), QStringLiteral("Drum Kits")},
        {QStringLiteral("waveSequences"), QStringLiteral("Wave Sequences")}};
    return table;
}

// Entries that cannot be read are dropped one by one, so a damaged group does not hide the others.
// The indexes in the result count only the members that were kept, not their places in the reply.
std::vector<MergeWords::Group> MergeWords::groups(const Json& reply) {
    std::vector<Group> out;
    const Json* list = r::member(reply, "groups");
    if (!list || !list->is_array()) return out;
    for (const Json& group : *list) {
        const Json* members = r::member(group, "members");
        if (!members || !members->is_array()) continue;
        const Json* keep = r::member(group, "keep");
        // A proposal of the wrong type counts as no proposal; the group is still listed, with keep
        // at -1.
        if (keep && !keep->is_array()) keep = nullptr;
        int proposed = -1;
        // Copies of a Group share this one list. The defaulted comparison of Group compares the
        // pointer, not the members, so two separate reads of the same reply give groups that are
        // not equal.
        auto read = std::make_shared<std::vector<Member>>();
        for (const Json& member : *members) {
            const std::optional<int> bank = r::wholeNumber(r::member(member, "bank"));
            const std::optional<int> slot = r::wholeNumber(r::member(member, "slot"));
            // A copy without a readable bank and slot could not be named in the merge operation,
            // so it gets no index.
            if (!bank || !slot) continue;
            const QString kind = mergeWordsString(member, "kind");
            // The proposal is a triple of kind, bank and slot. The index is taken before the
            // member is pushed, so it fits the filtered list: with three members of which the
            // first has no slot, a proposal naming the third gives 1, not 2. Bank and slot are
            // known to be set here, so an unreadable number in the triple cannot match.
            if (keep && keep->size() == 3 && (*keep)[0].is_string() &&
                QString::fromStdString((*keep)[0].get<std::string>()) == kind && r::wholeNumber(&(*keep)[1]) == bank &&
                r::wholeNumber(&(*keep)[2]) == slot)
                proposed = int(read->size());
            // A missing or non-boolean canKeep means the copy may be kept. The type test must come
            // first, because get<bool> throws on another type.
            const Json* canKeep = r::member(member, "canKeep");
            read->push_back({kind, *bank, *slot, memberLine(member), !(canKeep && canKeep->is_boolean()) || canKeep->get<bool>(),
                             note(member), !mergeWordsString(member, "leftAsItIs").isEmpty(), r::isTrue(member, "factoryBank")});
        }
        // Counted after filtering: three listed copies with two unreadable ones leave a single
        // copy, which has nothing to merge with.
        if (read->size() < 2) continue;
        out.push_back({mergeWordsString(group, "kindKey"), proposed, std::move(read), mergeWordsString(group, "refused")});
    }
    return out;
}

QString MergeWords::kindHeading(const QString& label, int count) {
    return label + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

// The index keeps names apart within one set: set id "s1" with index 0 gives "merge-s1-0".
QString MergeWords::groupName(const QString& setId, int groupIndex) {
    return QStringLiteral("merge-") + setId + QLatin1Char('-') + QString::number(groupIndex);
}

QString MergeWords::memberLine(const Json& member) {
    const QString uses = mergeWordsString(member, "usesText");
    return mergeWordsString(member, "where") + QStringLiteral("  ") + mergeWordsString(member, "name") +
           (uses.isEmpty() ? QStringLiteral("  - nothing in this set plays it") : QStringLiteral("  - ") + uses);
}

// The reason for leaving a copy alone wins over the reason it cannot be kept, so only one of them
// is shown when both are present.
QString MergeWords::note(const Json& member) {
    const QString left = mergeWordsString(member, "leftAsItIs");
    return left.isEmpty() ? mergeWordsString(member, "whyNotKeep") : left;
}

QString MergeWords::moreGroups(int count) {
    return QStringLiteral("\u2026 and ") + QString::number(count) + (count == 1 ? QStringLiteral(" more group") : QStringLiteral(" more groups")) +
           QStringLiteral(". Merge all merges them too, keeping the sound with the most uses.");
}

// One other copy that is not left as it is makes the merge worthwhile and ends the search with an
// empty text. An index out of range, or a group without a list, gives an empty text too.
QString MergeWords::nothingToMerge(const Group& group, int keep) {
    if (!group.members || keep < 0 || std::size_t(keep) >= group.members->size()) return {};
    int others = 0;
    bool factory = false;
    for (std::size_t n = 0; n < group.members->size(); ++n) {
        if (int(n) == keep) continue;
        const Member& member = (*group.members)[n];
        if (!member.leftAsItIs) return {};
        ++others;
        factory = factory || member.factoryBank;
    }
    // Reached with a list of one member, which groups() does not produce but a Group built
    // elsewhere may hold.
    if (others == 0) return {};
    // A single factory copy among the others is enough for this sentence, even if the rest are
    // left for other reasons, because the checkbox is something the user can change.
    if (factory)
        return QStringLiteral("Nothing to merge while KORG's factory banks are left out: tick Include KORG's factory banks "
                              "to merge these.");
    return others == 1 ? QStringLiteral("Nothing to merge: the other copy stays as it is (see why above).")
                       : QStringLiteral("Nothing to merge: the other copies stay as they are (see why above).");
}

// The kinds list is derived from the groups sent: two chosen groups of programs and one of
// combinations give three entries in groups but two in kinds, in order of first appearance.
engine::Json MergeWords::mergeOp(const std::vector<std::pair<Group, int>>& chosen, bool initialiseCopies, bool includeFactoryBanks) {
    Json groupsOut = Json::array();
    Json kindsOut = Json::array();
    QStringList seen;
    for (const auto& [group, index] : chosen) {
        const int count = group.members ? int(group.members->size()) : 0;
        // A null member list counts as 0 members, so every index is rejected here before the list
        // is dereferenced. A rejected pair adds no kind either.
        if (index < 0 || index >= count) continue;
        const Member& member = (*group.members)[std::size_t(index)];
        Json keep = Json::array();
        keep.push_back(member.kind.toStdString());
        keep.push_back(member.bank);
        keep.push_back(member.slot);
        Json entry = Json::object();
        entry["keep"] = std::move(keep);
        groupsOut.push_back(std::move(entry));
        if (!seen.contains(group.kindKey)) {
            seen.append(group.kindKey);
            kindsOut.push_back(group.kindKey.toStdString());
        }
    }
    Json op = Json::object();
    op["type"] = "mergeDuplicates";
    op["kinds"] = std::move(kindsOut);
    op["groups"] = std::move(groupsOut);
    op["initialiseCopies"] = initialiseCopies;
    op["includeFactoryBanks"] = includeFactoryBanks;
    return op;
}

// Each group of the reply states how many slots it needs and which ones could be reused. The
// result is empty when nothing is needed, so the caller can tell "no question" from a question
// without offers.
std::optional<RoomQuestion> MergeWords::room(const engine::Json& reply) {
    const engine::Json* groups = r::member(reply, "noRoom");
    if (!groups || !groups->is_array() || groups->empty()) return std::nullopt;
    RoomQuestion question;
    // These point into the reply, which outlives this call. What goes into the question is copied
    // out of them below.
    std::vector<const engine::Json*> offered;
    int total = 0;
    for (const engine::Json& group : *groups) {
        const int needed = r::wholeNumber(r::member(group, "needed")).value_or(0);
        if (const engine::Json* names = r::member(group, "names"); names && names->is_array())
            for (const engine::Json& name : *names)
                if (name.is_string()) question.names.append(QString::fromStdString(name.get<std::string>()));
        if (const engine::Json* offerable = r::member(group, "offerable"); offerable && offerable->is_array()) {
            int taken = 0;
            for (const engine::Json& slot : *offerable) {
                // Takes no more than this group needs, and a surplus is not lent to another group.
                // With 3 needed and 2 offerable, 2 slots are offered while the total still grows
                // by 3, so the text can speak of more sounds than slots.
                if (taken >= needed || !slot.is_object()) break;
                offered.push_back(&slot);
                ++taken;
            }
        }
        total += needed;
    }
    if (total <= 0) return std::nullopt;
    // Only a set added to is asked about, so a reply without its name still speaks of the user's set.
    const QString name = r::stringOnly(reply, "setName");
    const QString set = name.isEmpty() ? QStringLiteral("your set") : engine::BuildingWords::yourSet(name);

    // Both lists grow by one per slot, so the line at an index describes the item at the same
    // index.
    for (const engine::Json* slot : offered) {
        question.offeredSlots.append(r::stringOnly(*slot, "kind") + QLatin1Char(' ') + r::stringOnly(*slot, "where") +
                                     QStringLiteral("  ") + r::stringOnly(*slot, "name"));
        engine::Json item = engine::Json::object();
        const engine::Json* kind = r::member(*slot, "kind");
        item["kind"] = kind && kind->is_string() ? engine::Json(kind->get<std::string>()) : engine::Json(nullptr);
        item["bank"] = mergeWordsWholeOrNull(*slot, "bank");
        item["slot"] = mergeWordsWholeOrNull(*slot, "slot");
        question.items.push_back(std::move(item));
    }
    question.paragraphs.append(total == 1 ? QStringLiteral("1 sound does not fit: ") + set +
                                                QStringLiteral(" has no free slot of its kind left.")
                                          : QString::number(total) + QStringLiteral(" sounds do not fit: ") + set +
                                                QStringLiteral(" has no free slot of their kind left."));
    // Without an offer the question has two paragraphs and no items; otherwise it has three, and
    // the second ends in a colon to lead into the slot lines.
    if (offered.empty()) {
        question.paragraphs.append(
            QStringLiteral("We found no slot in ") + set +
            QStringLiteral(" holding a sound nothing in it plays. Export without them, or free some slots first "
                           "(Duplicates and unused sounds, Tidy this set)."));
    } else {
        // The number is filled in before the set's name is joined on, so a percent sign in that
        // name is not taken for a placeholder.
        question.paragraphs.append(
            (offered.size() == 1 ? QStringLiteral("We can use 1 slot holding a sound nothing in ")
                                 : QStringLiteral("We can use %1 slots holding sounds nothing in ").arg(offered.size())) +
            set + QStringLiteral(" plays (no Combination part, Set List slot or Drum Track):"));
        question.paragraphs.append(
            QStringLiteral("Those sounds are replaced only in what the export writes; ") + set +
            QStringLiteral(" keeps its own files as they are. You can take this back with Undo."));
    }
    question.packageId = r::stringOnly(reply, "packageId");
    return question;
}

}  // namespace plexa::views
