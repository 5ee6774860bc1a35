// edit_words_banks: the objects of a set and its banks, their names and the lists of their items.
#include "Views/EditMySet/edit_words.hpp"

#include "Views/EditMySet/edit_words_parts.hpp"

#include "Engine/count_words.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace plexa::views {

namespace {

using Json = EditWords::Json;

}  // namespace

// ---- objects and banks ----------------------------------------------------------------------

bool EditWords::Item::isListed() const {
    // Kinds split into two ways of addressing: these two are found by position, every other kind
    // by bank and slot. Reading, writing and comparing items, and listing a bank's items, all
    // branch on this answer, so adding a kind here changes the JSON sent for it as well as the
    // text shown.
    return kind == QLatin1String("DrumKit") || kind == QLatin1String("WaveSequence");
}

Json EditWords::Item::json() const {
    Json out = Json::object();
    out["kind"] = kind;
    // A listed item sends its position alone. Its number is left out because it only serves
    // display, so {"kind":"DrumKit","position":5} is the whole object, while a Program sends for
    // example {"kind":"Program","bank":2,"slot":17}.
    if (isListed()) {
        out["position"] = position;
        return out;
    }
    out["bank"] = bank;
    out["slot"] = slot;
    return out;
}

bool EditWords::Item::sameSlot(const std::optional<Item>& other) const {
    // Equal kinds mean both items are listed or neither is, so the next line can choose the fields
    // to compare from this item alone. The number is not compared, which makes this looser than
    // operator==.
    if (!other || other->kind != kind) return false;
    return isListed() ? other->position == position : other->bank == bank && other->slot == slot;
}

std::optional<EditWords::Item> EditWords::Item::from(const Json& node) {
    const QString kind = text(node, "kind");
    if (kind.isEmpty()) return std::nullopt;
    Item item;
    item.kind = kind;
    if (item.isListed()) {
        const auto position = intOf(node, "position");
        // The test is for presence, not value: position 0 is a valid address and passes.
        if (!position) return std::nullopt;
        item.position = *position;
        // The number shown may differ from the position used as the address. Without one in the
        // reply, the position is shown, so position 12 alone gives number 12.
        item.number = intOf(node, "number").value_or(*position);
        return item;
    }
    const auto bank = intOf(node, "bank");
    const auto slot = intOf(node, "slot");
    // Both parts are required. Putting 0 in for a missing one would address a real place, and a
    // later operation could then change the wrong sound.
    if (!bank || !slot) return std::nullopt;
    item.bank = *bank;
    item.slot = *slot;
    return item;
}

QString EditWords::setChoice(const QString& text, const QString& choice) {
    // An empty choice leaves the text bare instead of adding empty brackets; "Copy" with choice
    // "b" becomes "Copy  (B)".
    if (choice.isEmpty()) return text;
    return text + QStringLiteral("  (") + choice.toUpper() + QLatin1Char(')');
}

QString EditWords::renameLabel(const QString& words) {
    return QStringLiteral("Name (") + words + QLatin1Char(')');
}

QString EditWords::BankNames::name(const QString& kind, int bank) const {
    const auto found = m_names.constFind({kind, bank});
    // A name stored as an empty text still counts as found. The fallback is for banks never set:
    // bank 3 reads "03" and bank 12 reads "12".
    if (found != m_names.constEnd()) return *found;
    return QString::number(bank).rightJustified(2, QLatin1Char('0'));
}

QString EditWords::BankRow::line() const {
    QString out = name + QStringLiteral("  \u00B7  ") + editPlural(sounds, "sound") + QStringLiteral(", ") +
                  QString::number(free) + QStringLiteral(" empty");
    // The engine calls a bank KORG's only while it holds no sound made from the user's own samples.
    if (isProtected)
        out += opensWithFactoryBanks() ? QStringLiteral("  \u00B7  left as it is unless you include KORG's factory banks")
                                       : QStringLiteral("  \u00B7  left as it is");
    return out;
}

bool EditWords::BankRow::opensWithFactoryBanks() const {
    // Goes by the kind alone and does not look at isProtected, so a caller has to check that flag
    // beside it, as line() does.
    return kind == QStringLiteral("Program") || kind == QStringLiteral("Combination");
}

QString EditWords::BankRow::leftAsItIs() const {
    // For kinds the factory banks choice does not open, the text must not mention ticking it;
    // copying a sound out is the only way offered.
    if (!opensWithFactoryBanks())
        return QStringLiteral("Edit my set leaves ") + name +
               QStringLiteral(" as it is: KORG fills that bank at the factory. You can copy a sound from it to another bank.");
    return QStringLiteral("Edit my set leaves ") + name +
           QStringLiteral(" as it is: KORG fills that bank at the factory, and it holds no sound made from your own "
                          "samples. Tick \"Include KORG's factory banks\" to change its sounds; you can copy one to "
                          "another bank without it.");
}

std::vector<EditWords::BankRow> EditWords::banks(const Json& reply, const QString& kind) {
    std::vector<BankRow> out;
    const Json& entries = editMemberOrNull(reply, "banks");
    if (!entries.is_array()) return out;
    for (const Json& entry : entries) {
        // One reply can hold banks of several kinds, so those of other kinds are skipped and the
        // rest keep the reply's order.
        if (text(entry, "kind") != kind) continue;
        // The values are matched to BankRow's fields by order, not by name. Several neighbours are
        // plain ints, so reordering them in the struct would still compile and put the slot, sound
        // and free counts in the wrong places.
        out.push_back({kind, editIntOr(entry, "bank", 0), text(entry, "name"), editIntOr(entry, "slots", 0),
                       editIntOr(entry, "sounds", 0), editIntOr(entry, "free", 0), boolOf(entry, "protected"),
                       editIntOr(entry, "first", 0), boolOf(entry, "setListReach")});
    }
    return out;
}

std::vector<EditWords::Item> EditWords::bankItems(const BankRow& bank) {
    std::vector<Item> out;
    // A throwaway item holding just the kind is enough, since isListed() reads nothing else.
    const bool listed = Item{bank.kind}.isListed();
    // A listed bank continues the positions from its first one: first 40 with 16 slots gives
    // positions 40 to 55. Any other bank counts its own slots, 0 to 15. A slot count of 0 gives no
    // items.
    for (int slot = 0; slot < bank.slotCount; ++slot)
        out.push_back(listed ? Item::listed(bank.kind, bank.first + slot) : Item::inBank(bank.kind, bank.bank, slot));
    return out;
}

Json EditWords::itemsJson(const std::vector<Item>& items) {
    // Created as an array up front so that no items still gives [] and not null.
    Json out = Json::array();
    for (const Item& item : items) out.push_back(item.json());
    return out;
}

QString EditWords::ObjectRow::number() const {
    // Listed items show their number, not the position they are addressed by.
    return threeDigits(item.isListed() ? item.number : item.slot);
}

QString EditWords::ObjectRow::line() const {
    return number() + QStringLiteral("  ") + (empty ? QStringLiteral("(empty)") : name);
}

QString EditWords::ObjectRow::used() const {
    // An empty slot says nothing about use, even if the reply counts users for it. Otherwise the
    // wording by kind is preferred, and the bare count, as in "used by 3", stands in when the
    // reply has no kinds.
    if (empty || playedBy == 0) return {};
    return QStringLiteral("used by ") + (playedByWhat.isEmpty() ? QString::number(playedBy) : playedByWhat);
}

QString EditWords::playedByWords(const Json& kinds) {
    if (!kinds.is_object()) return {};
    const struct {
        const char* key;
        const char* noun;
    } uses[] = {{"setListSlots", "Set List slot"}, {"parts", "Combination part"}, {"drumTracks", "Drum Track"},
                {"programs", "Program"}};
    // The order of the table above fixes the order of the words, whatever the order in the reply.
    // Kinds with a missing or zero count are left out.
    QStringList said;
    for (const auto& use : uses)
        if (const int count = editIntOr(kinds, use.key, 0); count > 0)
            said << engine::CountWords::of(count, QString::fromLatin1(use.noun));
    // Handles none and one, and keeps takeLast() below from running on an empty list. With three
    // kinds the last is joined by "and": "198 Set List slots, 2 Combination parts and 1 Drum
    // Track".
    if (said.size() < 2) return said.join(QString());
    const QString last = said.takeLast();
    return said.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString EditWords::ObjectRow::words() const {
    const QString base = kindWord(item.kind) + QLatin1Char(' ') + where;
    return empty ? base + QStringLiteral(" (empty)") : base + QStringLiteral(" '") + name + QLatin1Char('\'');
}

std::vector<EditWords::ObjectRow> EditWords::objects(const Json& reply, const ListNamer& listName) {
    std::vector<ObjectRow> out;
    const Json& entries = editMemberOrNull(reply, "objects");
    if (!entries.is_array()) return out;
    for (const Json& entry : entries) {
        const auto item = Item::from(editMemberOrNull(entry, "item"));
        // An entry whose item cannot be read is dropped, because a row without an address could
        // not be used in any operation. The result can therefore be shorter than the reply's list.
        if (!item) continue;
        out.push_back({*item, text(entry, "name"), text(entry, "where"), boolOf(entry, "empty"),
                       editIntOr(entry, "playedBy", 0), boolOf(entry, "inFile"),
                       userLines(editMemberOrNull(entry, "users"), listName),
                       playedByWords(editMemberOrNull(entry, "playedByKinds"))});
    }
    return out;
}

QStringList EditWords::userLines(const Json& users, const ListNamer& listName) {
    QStringList out;
    if (!users.is_array()) return out;
    for (const Json& user : users) out << userLine(user, listName);
    return out;
}

QString EditWords::userLine(const Json& user, const ListNamer& listName) {
    const QString owner = text(user, "owner");
    if (owner == QLatin1String("SetList")) {
        const int list = editIntOr(user, "list", 0);
        // The namer may be an empty std::function, and calling one throws, so it is tested first.
        // Without a name the quotes are left out too: "Set List 101 slot 112" instead of "Set List
        // 101 'Live' slot 112".
        const QString name = listName ? listName(list) : QString();
        QString out = QStringLiteral("Set List ") + threeDigits(list);
        if (!name.isEmpty()) out += QStringLiteral(" '") + name + QLatin1Char('\'');
        return out + QStringLiteral(" slot ") + threeDigits(editIntOr(user, "slot", 0));
    }
    const QString base = kindWord(owner) + QLatin1Char(' ') + text(user, "where") + QStringLiteral(" '") +
                         text(user, "name") + QLatin1Char('\'');
    const QString use = text(user, "use");
    if (use == QLatin1String("timbre")) {
        // The part is accepted as a number or as text; the text is read only when no number is
        // found.
        const auto part = intOf(user, "part");
        QString out = base + QStringLiteral(" part ") + (part ? QString::number(*part) : text(user, "part"));
        if (boolOf(user, "external"))
            out += QStringLiteral(" (") + text(user, "status") + QStringLiteral(": names it, does not play it)");
        return out;
    }
    // A use not known here falls through to the plain owner text, so a new use still gives a
    // readable line.
    if (use == QLatin1String("drumTrack")) return base + QStringLiteral(" Drum Track");
    if (use == QLatin1String("kit")) return base + QStringLiteral(" (its Drum Kit)");
    if (use == QLatin1String("wsq")) return base + QStringLiteral(" (its Wave Sequence)");
    return base;
}

Json EditWords::moveObject(const Item& from, const Item& to, bool includeFactoryBanks) {
    // The fields are a list of pairs, not a map, so the order written in these builders is the
    // order handed to op().
    return op("moveObject", includeFactoryBanks, {{"from", from.json()}, {"to", to.json()}});
}

Json EditWords::swapObjects(const Item& a, const Item& b, bool includeFactoryBanks) {
    return op("swapObjects", includeFactoryBanks, {{"a", a.json()}, {"b", b.json()}});
}

Json EditWords::copyObject(const Item& from, const Item& to, bool includeFactoryBanks) {
    return op("copyObject", includeFactoryBanks, {{"from", from.json()}, {"to", to.json()}});
}

Json EditWords::renameObject(const Item& item, const QString& name, bool includeFactoryBanks) {
    return op("renameObject", includeFactoryBanks, {{"item", item.json()}, {"name", name}});
}

Json EditWords::initObject(const Item& item, const QString& resolution, const std::optional<Item>& to,
                           bool includeFactoryBanks) {
    Fields fields{{"item", item.json()}, {"resolution", resolution}};
    // Without a target the member is absent altogether, not sent as null.
    if (to) fields.emplace_back("to", to->json());
    return op("initObject", includeFactoryBanks, fields);
}

Json EditWords::replaceObject(const Item& item, const QString& donorPackageId, const Item& from,
                              bool includeFactoryBanks) {
    return op("replaceObject", includeFactoryBanks,
              {{"item", item.json()}, {"donorPackageId", donorPackageId}, {"from", from.json()}});
}

QString EditWords::initConfirm(const QString& words) {
    // The sentence promises that nothing uses the object, so ask it only after initUsers() has
    // come back empty.
    return QStringLiteral("Set ") + words + QStringLiteral(" to Init? Nothing in this set uses it.");
}

QStringList EditWords::initUsers(const Json& reply, const ListNamer& listName) {
    return userLines(editMemberOrNull(editMemberOrNull(reply, "info"), "users"), listName);
}

bool EditWords::usersOnlyInLists(const Json& reply) {
    const Json& users = editMemberOrNull(editMemberOrNull(reply, "info"), "users");
    // std::all_of is true for an empty range, so without this test an object with no users would
    // count as used only in Set Lists.
    if (!users.is_array() || users.empty()) return false;
    return std::all_of(users.begin(), users.end(),
                       [](const Json& user) { return text(user, "owner") == QLatin1String("SetList"); });
}

}  // namespace plexa::views
