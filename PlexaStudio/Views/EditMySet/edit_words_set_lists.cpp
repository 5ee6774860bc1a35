// edit_words_set_lists: the Set Lists of a set, their slots and the sentences about them.
#include "Views/EditMySet/edit_words.hpp"

#include "Views/EditMySet/edit_words_parts.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace plexa::views {

namespace {

using Json = EditWords::Json;

}  // namespace

// ---- Set Lists ------------------------------------------------------------------------------

QString EditWords::ListRow::line() const {
    return threeDigits(index) + QStringLiteral("  ") + name;
}

QString EditWords::ListRow::detail() const {
    // Zero reads "empty", and any other count reads like "12 used". choice() and listInfo build on
    // this wording.
    return used == 0 ? QStringLiteral("empty") : QString::number(used) + QStringLiteral(" used");
}

QString EditWords::ListRow::title() const {
    return QStringLiteral("Set List ") + threeDigits(index) + QStringLiteral("  ") + name;
}

QString EditWords::ListRow::choice() const {
    return line() + QStringLiteral("  (") + detail() + QLatin1Char(')');
}

std::optional<EditWords::Item> EditWords::SlotRow::sound() const {
    // Only a used slot holding a Program or a Combination gives an item. A Song, an unknown kind
    // or an empty slot gives nullopt, so callers must check before using the result.
    if (!used || (kind != QLatin1String("Program") && kind != QLatin1String("Combination"))) return std::nullopt;
    return Item::inBank(kind, bank, number);
}

EditWords::ListSettings EditWords::readListSettings(const Json& settings) {
    ListSettings out;
    out.eqBypass = boolOf(settings, "eqBypass");
    // A missing trim falls back to 99, the top of the range that shownListSettings allows, while
    // the other numbers fall back to 0.
    out.eqTrim = editIntOr(settings, "eqTrim", 99);
    const Json& bands = editMemberOrNull(settings, "eqBands");
    // A band that is no whole number becomes 0 and is not skipped, so the bands after it keep
    // their index. The number of bands is taken as it comes; shownListSettings brings it to nine.
    if (bands.is_array())
        for (const Json& band : bands) out.eqBands.push_back(engine::reply::wholeNumber(&band).value_or(0));
    out.controlMode = editIntOr(settings, "controlMode", 0);
    out.controlFromSlot = boolOf(settings, "controlFromSlot");
    out.slotStyle = editIntOr(settings, "slotStyle", 0);
    return out;
}

std::vector<EditWords::ListRow> EditWords::lists(const Json& reply) {
    std::vector<ListRow> out;
    const Json& entries = editMemberOrNull(reply, "lists");
    if (!entries.is_array()) return out;
    // A list without "settings" still gives a row: readListSettings gets null and returns its
    // fallbacks.
    for (const Json& entry : entries)
        out.push_back({editIntOr(entry, "index", 0), text(entry, "name"), editIntOr(entry, "used", 0), text(entry, "eq"),
                       readListSettings(editMemberOrNull(entry, "settings"))});
    return out;
}

// Reads the slots of the first list in the reply only, so it suits a reply that was asked for one
// Set List. Further lists are ignored.
std::vector<EditWords::SlotRow> EditWords::slotRows(const Json& reply) {
    std::vector<SlotRow> out;
    const Json& entries = editMemberOrNull(reply, "lists");
    // The check for an empty array has to come before front(), which must not be called on one.
    if (!entries.is_array() || entries.empty()) return out;
    const Json& slotEntries = editMemberOrNull(entries.front(), "slots");
    if (!slotEntries.is_array()) return out;
    for (const Json& entry : slotEntries) {
        const Json& s = editMemberOrNull(entry, "settings");
        // A missing volume counts as 127, the top of the range shown in the slot's dialog, and the
        // other numbers count as 0. The values are positional and must keep the order of
        // SlotSettings.
        const SlotSettings settings{editIntOr(s, "font", 0),          editIntOr(s, "transpose", 0), editIntOr(s, "holdTime", 0),
                                    editIntOr(s, "volume", 127),      editIntOr(s, "keyboardTrack", 0),
                                    editIntOr(s, "dynamics", 0),      boolOf(s, "dynamicsOn")};
        out.push_back({editIntOr(entry, "slot", 0), boolOf(entry, "used"), text(entry, "nickname"), text(entry, "shows"),
                       text(entry, "kind"), editIntOr(entry, "bank", 0), editIntOr(entry, "number", 0),
                       editIntOr(entry, "color", 0), text(entry, "comment"), settings});
    }
    return out;
}

QString EditWords::listSettingsLine(const ListRow& row) {
    // Only "flat" and "bypassed" are named. Any other value, an empty one included, reads "set".
    const QString word = row.eq == QLatin1String("flat")       ? QStringLiteral("flat")
                         : row.eq == QLatin1String("bypassed") ? QStringLiteral("bypassed")
                                                               : QStringLiteral("set");
    // The style comes from the reply unchecked, so it is clamped to 0-2 before it is used as an
    // index: a stored 7 shows the words for 2.
    return QStringLiteral("Graphic EQ: ") + word + QStringLiteral(" \u00B7 Slot Style: ") +
           slotsPerPage().at(std::clamp(row.settings.slotStyle, 0, 2));
}

QString EditWords::slotsWords(int list, int first, int count) {
    const QString head = QStringLiteral("Set List ") + threeDigits(list) + QStringLiteral(": ");
    if (count == 1) return head + QStringLiteral("slot ") + threeDigits(first);
    // The last slot is part of the range, hence the minus one: first 5 and count 3 end at 5 + 3 -
    // 1 = 7. A count of 1 was handled above, so the range never names the same slot twice.
    return head + QStringLiteral("slots ") + threeDigits(first) + QLatin1Char('-') + threeDigits(first + count - 1);
}

QString EditWords::slotHeader(int list, const SlotRow& row) {
    // The used flag decides, so an unused slot reads "(empty)" even if the reply gave it something
    // to show.
    return QStringLiteral("Set List ") + threeDigits(list) + QStringLiteral(" slot ") + threeDigits(row.slot) +
           QStringLiteral(": ") + (row.used ? row.shows : QStringLiteral("(empty)"));
}

QString EditWords::listInfo(const ListRow& row) {
    return row.detail() + QStringLiteral(" \u00B7 ") + listSettingsLine(row);
}

QString EditWords::slotLine(const SlotRow& row) {
    return threeDigits(row.slot) + QStringLiteral("  ") + (row.used ? row.shows : QStringLiteral("(empty)"));
}

QString EditWords::slotSound(const SlotRow& row, const BankNamer& bankName) {
    // An empty slot gives an empty string, and a Song is handled next without a bank, so bankName
    // is asked only about used slots of the other kinds.
    if (!row.used) return {};
    if (row.kind == QLatin1String("Song")) return QStringLiteral("SNG ") + threeDigits(row.number);
    // A kind not known here is shown by its own name, so the line still says something.
    const QString word = row.kind == QLatin1String("Program")       ? QStringLiteral("PRG")
                         : row.kind == QLatin1String("Combination") ? QStringLiteral("CMB")
                                                                    : row.kind;
    return word + QLatin1Char(' ') + bankName(row.kind, row.bank) + QLatin1Char(' ') + threeDigits(row.number);
}

EditWords::Block EditWords::block(const QList<int>& slotNumbers) {
    // Works on a sorted copy without duplicates, so the order in which slots were chosen does not
    // matter and the caller's list is untouched. unique() only removes neighbours that are equal,
    // so the sort must come first.
    QList<int> sorted = slotNumbers;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.isEmpty()) return {};
    const int count = int(sorted.size());
    // Without duplicates, the numbers are consecutive exactly when their span equals their count.
    // Slots 5, 3, 4, 4 become 3, 4, 5 with span 5 - 3 + 1 = 3 and count 3, so they form a block.
    // Slots 3 and 5 have span 3 but count 2, so they do not. qint64 keeps the subtraction from
    // overflowing.
    if (qint64(sorted.last()) - sorted.first() + 1 != count) return {};
    return {true, sorted.first(), count};
}

std::optional<Json> EditWords::dragMove(int list, const QList<int>& slotNumbers, int target, bool includeFactoryBanks) {
    const Block b = block(slotNumbers);
    // The target is where the block's first slot would land. Nothing is sent for a selection with
    // gaps, a drop on its own place, or a block that would pass the end of the 128 slots: three
    // slots may go to 125, since 125 + 3 = 128, but not to 126.
    if (!b.isBlock || target == b.first || target < 0 || target + b.count > 128) return std::nullopt;
    // A drag always shifts and never overwrites, which is what slotsHint promises with "the others
    // move along".
    return setListMove(list, b.first, b.count, target, true, false, includeFactoryBanks);
}

QString EditWords::slotsHint(const QString& primaryKeyName) {
    return QStringLiteral("Drag slots to reorder them (the others move along), or choose slots and use the buttons. ") +
           primaryKeyName + QStringLiteral("-click or Shift-click to choose several.");
}

QString EditWords::neighboursTitle() {
    return QStringLiteral("Choose slots next to each other");
}

QString EditWords::neighboursText() {
    return QStringLiteral("Choose slots that are next to each other.");
}

// Passes its values on unchecked; dragMove tests the range before it calls this. Other callers
// have to see to that themselves.
Json EditWords::setListMove(int list, int start, int count, int to, bool shift, bool overwrite, bool includeFactoryBanks) {
    return op("setListMove", includeFactoryBanks,
              {{"list", list}, {"start", start}, {"count", count}, {"to", to}, {"shift", shift}, {"overwrite", overwrite}});
}

Json EditWords::setListInsert(int list, int at, int count, bool includeFactoryBanks) {
    return op("setListInsert", includeFactoryBanks, {{"list", list}, {"at", at}, {"count", count}});
}

Json EditWords::setListRemove(int list, int at, int count, bool includeFactoryBanks) {
    return op("setListRemove", includeFactoryBanks, {{"list", list}, {"at", at}, {"count", count}});
}

Json EditWords::setListSwapSlots(int list, int a, int listB, int b, bool includeFactoryBanks) {
    // "a" is a slot in "list" and "b" a slot in "listB". Give the same list twice to swap within
    // one Set List.
    return op("setListSwapSlots", includeFactoryBanks, {{"list", list}, {"a", a}, {"listB", listB}, {"b", b}});
}

Json EditWords::setListCopySlots(int fromList, int start, int count, int toList, int to, bool move, bool overwrite,
                                 bool includeFactoryBanks) {
    return op("setListCopySlots", includeFactoryBanks,
              {{"fromList", fromList}, {"start", start}, {"count", count}, {"toList", toList}, {"to", to},
               {"move", move}, {"overwrite", overwrite}});
}

Json EditWords::setListClear(int list, std::optional<int> start, int count, bool includeFactoryBanks) {
    Fields fields{{"list", list}};
    // Without a start, both "start" and "count" are left out, so the operation names only the list
    // and the count argument is ignored. Sending count alone would give a length with no place to
    // begin.
    if (start) {
        fields.emplace_back("start", *start);
        fields.emplace_back("count", count);
    }
    return op("setListClear", includeFactoryBanks, fields);
}

Json EditWords::setListDuplicate(int list, int to, bool overwrite, const QString& name, bool includeFactoryBanks) {
    Fields fields{{"list", list}, {"to", to}, {"overwrite", overwrite}};
    // An empty name is not sent at all, so the operation carries no "name" member rather than an
    // empty one.
    if (!name.isEmpty()) fields.emplace_back("name", name);
    return op("setListDuplicate", includeFactoryBanks, fields);
}

Json EditWords::setListRename(int list, const QString& name, bool includeFactoryBanks) {
    return op("setListRename", includeFactoryBanks, {{"list", list}, {"name", name}});
}

Json EditWords::setListMoveList(int list, int to, bool includeFactoryBanks) {
    return op("setListMoveList", includeFactoryBanks, {{"list", list}, {"to", to}});
}

Json EditWords::setListSwapLists(int a, int b, bool includeFactoryBanks) {
    // Here "a" and "b" are whole Set Lists, while in setListSwapSlots the same keys are slots.
    return op("setListSwapLists", includeFactoryBanks, {{"a", a}, {"b", b}});
}

Json EditWords::setListSort(int list, bool includeFactoryBanks) {
    // The order is fixed to "name"; callers cannot choose another one.
    return op("setListSort", includeFactoryBanks, {{"list", list}, {"by", "name"}});
}

Json EditWords::setListAssign(int list, int slot, const Item& item, bool keepName, bool includeFactoryBanks) {
    return op("setListAssign", includeFactoryBanks,
              {{"list", list}, {"slot", slot}, {"item", item.json()}, {"keepName", keepName}});
}

QString EditWords::duplicateLabel(const QString& name) {
    return QStringLiteral("Duplicate '") + name + QStringLiteral("' to:");
}

QString EditWords::renumberLabel(const QString& name) {
    return QStringLiteral("Move '") + name + QStringLiteral("' to the number of:");
}

QString EditWords::swapListsLabel(const QString& name) {
    return QStringLiteral("Swap '") + name + QStringLiteral("' with:");
}

}  // namespace plexa::views
