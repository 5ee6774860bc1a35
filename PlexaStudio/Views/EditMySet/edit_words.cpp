// edit_words: the records, readers, operation builders and sentences of the Edit my set window.
#include "Views/EditMySet/edit_words.hpp"

#include "Engine/count_words.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plexa::views {

namespace {

using Json = EditWords::Json;

const Json& memberOrNull(const Json& node, const char* key) {
    static const Json none;
    if (!node.is_object()) return none;
    const auto found = node.find(key);
    return found == node.end() ? none : *found;
}

int intOr(const Json& node, const char* key, int fallback) {
    return EditWords::intOf(node, key).value_or(fallback);
}

QString joined(const QStringList& lines, const char* separator) {
    return lines.join(QString::fromUtf8(separator));
}

QString plural(int count, const char* word) {
    return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(word) +
           (count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

// ---- tables ---------------------------------------------------------------------------------

const std::vector<EditWords::Kind>& EditWords::kinds() {
    static const std::vector<Kind> table{{"Program", "Programs", "Program"},
                                         {"Combination", "Combinations", "Combination"},
                                         {"DrumKit", "Drum Kits", "Drum Kit"},
                                         {"WaveSequence", "Wave Sequences", "Wave Sequence"}};
    return table;
}

const QStringList& EditWords::eqFrequencies() {
    static const QStringList table{"Low", "100", "200", "400", "800", "1.6k", "3.2k", "6.4k", "High"};
    return table;
}

const QStringList& EditWords::slotsPerPage() {
    static const QStringList table{"16 Slots", "8 Slots", "4 Slots"};
    return table;
}

const std::vector<EditWords::FontSize>& EditWords::fontSizes() {
    static const std::vector<FontSize> table{{"XS", 1}, {"S", 0}, {"M", 2}, {"L", 3}, {"XL", 4}};
    return table;
}

QString EditWords::kindWord(const QString& kind) {
    for (const Kind& row : kinds())
        if (row.id == kind) return row.word;
    return kind;
}

// ---- lenient readers ------------------------------------------------------------------------

QString EditWords::text(const Json& node, const char* key) {
    const Json& value = memberOrNull(node, key);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

std::optional<int> EditWords::intOf(const Json& node, const char* key) {
    const Json& value = memberOrNull(node, key);
    return engine::reply::wholeNumber(value.is_null() ? nullptr : &value);
}

qint64 EditWords::longOf(const Json& node, const char* key) {
    const Json& value = memberOrNull(node, key);
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > std::uint64_t(std::numeric_limits<qint64>::max()) ? 0 : qint64(number);
    }
    return value.is_number_integer() ? value.get<std::int64_t>() : 0;
}

double EditWords::doubleOf(const Json& node, const char* key) {
    const Json& value = memberOrNull(node, key);
    return value.is_number() ? value.get<double>() : 0.0;
}

bool EditWords::boolOf(const Json& node, const char* key) {
    const Json& value = memberOrNull(node, key);
    return value.is_boolean() && value.get<bool>();
}

QStringList EditWords::strings(const Json& node) {
    QStringList out;
    if (!node.is_array()) return out;
    for (const Json& element : node)
        if (element.is_string()) out << QString::fromStdString(element.get<std::string>());
    return out;
}

QString EditWords::fileName(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString EditWords::threeDigits(int number) {
    if (number < 0) return QLatin1Char('-') + QString::number(qint64(number) * -1).rightJustified(3, QLatin1Char('0'));
    return QString::number(number).rightJustified(3, QLatin1Char('0'));
}

// ---- the edit state -------------------------------------------------------------------------

QString EditWords::State::keyboard() const {
    if (nautilus()) return QStringLiteral("NAUTILUS");
    if (platform == QLatin1String("duderu")) return QStringLiteral("DUDERU");
    return platform.toUpper();
}

EditWords::State EditWords::readState(const Json& reply) {
    State state;
    state.packageId = text(reply, "packageId");
    state.setName = text(reply, "setName");
    state.open = boolOf(reply, "open");
    state.platform = text(reply, "platform");
    state.changes = intOr(reply, "changes", 0);
    state.drifted = boolOf(reply, "drifted");
    state.driftMessage = text(reply, "driftMessage");
    state.partial = strings(memberOrNull(reply, "partial"));
    state.hasCompanion = boolOf(reply, "hasCompanion");
    return state;
}

QString EditWords::stateLine(const State& state) {
    QString kept;
    if (state.changes == 0)
        kept = QStringLiteral("no changes yet");
    else if (state.changes == 1)
        kept = QStringLiteral("1 change kept");
    else
        kept = QString::number(state.changes) + QStringLiteral(" changes kept");
    return state.keyboard() + QStringLiteral(" set \u00B7 ") + kept;
}

QString EditWords::warning(const State& state) {
    if (state.drifted) return state.driftMessage;
    if (state.partial.isEmpty()) return {};
    return QStringLiteral("This file does not hold everything of your keyboard (") + joined(state.partial, ", ") +
           QStringLiteral("). Set List changes, renames and copies work; moving, swapping or clearing a sound "
                          "needs your whole set (Save All on the keyboard, then import that file).");
}

QString EditWords::factoryBanksWarning() {
    return QStringLiteral("KORG's factory banks are included: the changes you make may touch them.");
}

// ---- operations and the change flow ---------------------------------------------------------

Json EditWords::op(const QString& type, bool includeFactoryBanks, const Fields& fields) {
    Json out = Json::object();
    out["type"] = type;
    for (const auto& [name, value] : fields) out[name] = value;
    out["includeFactoryBanks"] = includeFactoryBanks;
    return out;
}

Json EditWords::request(const QString& packageId, const Json& operation) {
    Json out = Json::object();
    out["packageId"] = packageId;
    out["op"] = operation;
    return out;
}

QStringList EditWords::refusals(const Json& reply) {
    QStringList out;
    const Json& refused = memberOrNull(reply, "refused");
    if (!refused.is_array()) return out;
    for (const Json& entry : refused) out << text(entry, "item") + QStringLiteral(": ") + text(entry, "reason");
    return out;
}

QStringList EditWords::refusalReasons(const Json& reply) {
    QStringList out;
    const Json& refused = memberOrNull(reply, "refused");
    if (!refused.is_array()) return out;
    for (const Json& entry : refused) {
        const QString reason = text(entry, "reason");
        if (!reason.isEmpty()) out << reason;
    }
    return out;
}

QStringList EditWords::warnings(const Json& reply) {
    return strings(memberOrNull(reply, "warnings"));
}

QStringList EditWords::previewLines(const Json& reply) {
    QStringList out;
    const QStringList changed = strings(memberOrNull(reply, "changes"));
    if (changed.isEmpty()) {
        out << QStringLiteral("Nothing would change.");
    } else {
        out << QStringLiteral("We would change:");
        for (const QString& line : changed) out << QStringLiteral("  ") + line;
    }
    const QStringList refused = refusals(reply);
    if (!refused.isEmpty()) {
        out << QStringLiteral("Left as they are:");
        for (const QString& line : refused) out << QStringLiteral("  ") + line;
    }
    out << warnings(reply);
    return out;
}

QString EditWords::appliedLine(const Json& reply) {
    return text(reply, "label") + QStringLiteral(". Undo takes it back.");
}

QString EditWords::nothingToChange() {
    return QStringLiteral("That would change nothing: the set already is that way.");
}

bool EditWords::isAboutSet(const UndoStep& step, const QString& packageId) {
    return !packageId.isEmpty() && step.packageId == packageId;
}

QString EditWords::elsewhere(const QString& message) {
    return message + QStringLiteral("\n\nUndo and Redo take back or repeat the last change of the whole project, "
                                    "here or on another page. Undo or Redo again to put it back.");
}

QString EditWords::opening(const QString& setName) {
    return QStringLiteral("Opening '") + setName + QStringLiteral("' in Edit my set\u2026");
}

QString EditWords::opened(const QString& setName) {
    return QStringLiteral("Edit my set: '") + setName + QStringLiteral("'.");
}

QString EditWords::busyMessage() {
    return QStringLiteral("Another change is still being made. Try again in a moment.");
}

// ---- kept changes, comparison and the saved copy --------------------------------------------

std::vector<EditWords::Change> EditWords::changes(const Json& reply) {
    std::vector<Change> out;
    const Json& ops = memberOrNull(reply, "ops");
    if (!ops.is_array()) return out;
    int position = 0;
    for (const Json& entry : ops) {
        Change change;
        change.index = intOr(entry, "index", position);
        const Json& label = memberOrNull(entry, "label");
        change.label = label.is_string() ? text(entry, "label") : text(entry, "type");
        change.lines = strings(memberOrNull(entry, "changes"));
        out.push_back(std::move(change));
        ++position;
    }
    return out;
}

QString EditWords::changeLine(int index, const QString& label) {
    return QString::number(qint64(index) + 1) + QStringLiteral(". ") + label;
}

QString EditWords::moreLines(int count) {
    return QStringLiteral("   \u2026 and ") + QString::number(count) + QStringLiteral(" more");
}

QString EditWords::takeBackConfirm(const QString& label, int laterCount) {
    const QString changes = laterCount == 1 ? QStringLiteral("change") : QString::number(laterCount) + QStringLiteral(" changes");
    const QString verb = laterCount == 1 ? QStringLiteral("is") : QStringLiteral("are");
    return QStringLiteral("Take back '") + label + QStringLiteral("'? The ") + changes + QStringLiteral(" after it ") + verb +
           QStringLiteral(" worked out again on the set without it; any that no longer applies is dropped, and we say which.");
}

QString EditWords::removed(const Json& reply) {
    QString line = QStringLiteral("Took back: ") + text(reply, "removed") + QStringLiteral(".");
    const QStringList notes = removedNotes(reply);
    if (!notes.isEmpty()) line += QLatin1Char(' ') + notes.join(QLatin1Char(' '));
    return line;
}

QStringList EditWords::removedNotes(const Json& reply) {
    return strings(memberOrNull(reply, "notes"));
}

namespace {

QString placeOf(const Json& itemNode, const EditWords::BankNamer& bankName) {
    const auto item = EditWords::Item::from(itemNode);
    if (!item) return {};
    if (item->isListed()) return EditWords::kindWord(item->kind) + QLatin1Char(' ') + EditWords::threeDigits(item->number);
    return EditWords::kindWord(item->kind) + QLatin1Char(' ') + bankName(item->kind, item->bank) + QLatin1Char(' ') +
           EditWords::threeDigits(item->slot);
}

QString objectWhere(const Json& entry, const EditWords::BankNamer& bankName) {
    const QString change = EditWords::text(entry, "change");
    QString where = placeOf(memberOrNull(entry, "item"), bankName);
    if (change == QLatin1String("renamed")) return where + QStringLiteral(" (renamed)");
    if (change == QLatin1String("references")) return where + QStringLiteral(" (plays the moved sounds)");
    return where;
}

QString sampleWhere(const Json& entry) {
    const QString kind = EditWords::text(entry, "kind");
    const auto number = EditWords::intOf(entry, "number");
    const QString what = kind == QLatin1String("Multisample") && number
                             ? QStringLiteral("Multisample ") + EditWords::threeDigits(*number)
                             : kind + QLatin1Char(' ') + EditWords::fileName(EditWords::text(entry, "file"));
    return what + QStringLiteral(" (") + EditWords::text(entry, "change") + QLatin1Char(')');
}

}  // namespace

std::vector<EditWords::CompareSection> EditWords::compare(const Json& reply, const BankNamer& bankName) {
    const Json& compared = memberOrNull(reply, "compared");
    using WhereOf = std::function<QString(const Json&)>;
    const std::vector<std::tuple<QString, const char*, WhereOf>> tables{
        {QStringLiteral("Sounds"), "objects", [&](const Json& e) { return objectWhere(e, bankName); }},
        {QStringLiteral("Set List slots"), "setListSlots",
         [](const Json& e) {
             return QStringLiteral("Set List ") + threeDigits(intOr(e, "list", 0)) + QStringLiteral(" slot ") +
                    threeDigits(intOr(e, "slot", 0));
         }},
        {QStringLiteral("Set Lists"), "setLists",
         [](const Json& e) { return QStringLiteral("Set List ") + threeDigits(intOr(e, "list", 0)); }},
        {QStringLiteral("Multisamples and samples"), "samples", [](const Json& e) { return sampleWhere(e); }},
    };
    std::vector<CompareSection> out;
    for (const auto& [title, key, whereOf] : tables) {
        const Json& entries = memberOrNull(compared, key);
        if (!entries.is_array() || entries.empty()) continue;
        CompareSection section{title, {}};
        for (const Json& entry : entries)
            section.rows.push_back({whereOf(entry), text(entry, "before"), text(entry, "after")});
        out.push_back(std::move(section));
    }
    return out;
}

QString EditWords::sectionTitle(const QString& title, int count) {
    return title + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

QString EditWords::moreCompared(int count) {
    return QStringLiteral("\u2026 and ") + QString::number(count) +
           QStringLiteral(" more (all of them are in the read-me of a saved copy).");
}

QString EditWords::saveCopyText() {
    return QStringLiteral("Writes the edited .PCG (its name ends in _EDITED) and a read-me with the change report, "
                          "\"READ ME - EDITED SET.txt\": into a new folder beside the set, or straight into the folder "
                          "you choose. Your set's own files stay as they are.");
}

QString EditWords::saveBesideChoice() { return QStringLiteral("Into a new folder beside the set"); }

QString EditWords::saveChosenChoice() { return QStringLiteral("Straight into a folder I choose\u2026"); }

QString EditWords::savedStatus(const Json& reply) {
    return QStringLiteral("Saved ") + fileName(text(reply, "pcgPath")) + QStringLiteral(" in ") + text(reply, "folder") +
           QStringLiteral(".");
}

QString EditWords::savedSampleFiles(const Json& reply) {
    const Json& files = memberOrNull(reply, "sampleFiles");
    const int count = files.is_array() ? int(files.size()) : 0;
    return QStringLiteral("  ") + fileName(text(reply, "sampleFolder")) + QStringLiteral(" (") +
           plural(count, "changed sample file") + QLatin1Char(')');
}

QStringList EditWords::savedLines(const Json& reply) {
    QStringList out;
    const QString pcgName = fileName(text(reply, "pcgPath"));
    const QString listsName = fileName(text(reply, "companionPath"));
    const Json& files = memberOrNull(reply, "sampleFiles");
    const int fileCount = files.is_array() ? int(files.size()) : 0;
    out << QStringLiteral("Saved in ") + text(reply, "folder") + QStringLiteral(":");
    out << QStringLiteral("  ") + pcgName;
    if (!listsName.isEmpty()) out << QStringLiteral("  ") + listsName;
    out << QStringLiteral("  ") + fileName(text(reply, "readmePath"));
    if (fileCount > 0) out << savedSampleFiles(reply);
    if (boolOf(reply, "onlyChangedBanks")) {
        const QStringList kept = strings(memberOrNull(reply, "keptBanks"));
        out << QStringLiteral("It holds only the banks you changed: ") +
                   (kept.isEmpty() ? QStringLiteral("no Program or Combination bank") : joined(kept, ", ")) +
                   QStringLiteral(", with your Set Lists, Drum Kits and Wave Sequences.");
    }
    const QString note = text(reply, "note");
    if (!note.isEmpty()) out << note;
    const QString checked = text(memberOrNull(reply, "checked"), "line");
    if (!checked.isEmpty()) out << checked;
    out << QString() << QStringLiteral("What you changed:");
    QStringList labels;
    const Json& changed = memberOrNull(memberOrNull(reply, "report"), "changes");
    if (changed.is_array())
        for (const Json& entry : changed) {
            const QString label = text(entry, "label");
            if (!label.isEmpty()) labels << QStringLiteral("  ") + label;
        }
    if (labels.isEmpty()) labels << QStringLiteral("  nothing: this is an exact copy of your set");
    out << labels << QString() << QStringLiteral("How to load it:");
    if (fileCount > 0)
        out << sampleLoadSteps(pcgName, listsName, fileName(text(reply, "sampleFolder")), fileCount, text(reply, "kscName"));
    else
        out << loadSteps(pcgName, listsName, text(reply, "ownKscStep"));
    // Saved straight onto a USB stick: when it may be pulled out.
    if (const QString drive = text(reply, "driveNote"); !drive.isEmpty()) out << QString() << drive;
    return out;
}

namespace {

QString loadClosing() {
    return QStringLiteral(" from this folder (\"Load \u2026KSC too\" off: the samples are already loaded).");
}

QString saveFirst() {
    return QStringLiteral("  1. On the keyboard, save what is in its memory first (Save All), so nothing is lost.");
}

}  // namespace

QStringList EditWords::loadSteps(const QString& pcgName, const QString& listsName, const QString& ownKscStep) {
    QStringList out{saveFirst(),
                    QStringLiteral("  2. ") + (ownKscStep.isEmpty()
                                                   ? QStringLiteral("Load your set's own .KSC as usual, from the set's own folder.")
                                                   : ownKscStep),
                    QStringLiteral("  3. Then load ") + pcgName + loadClosing()};
    if (!listsName.isEmpty()) out << QStringLiteral("  4. Then load ") + listsName + QStringLiteral(" (your Set Lists) from this folder.");
    return out;
}

QStringList EditWords::sampleLoadSteps(const QString& pcgName, const QString& listsName, const QString& sampleFolder,
                                       int fileCount, const QString& scriptName) {
    QStringList out{saveFirst()};
    out << QStringLiteral("  2. Copy your set's own folder. Into that copy, copy everything inside the folder \"") + sampleFolder +
               QStringLiteral("\" (") + plural(fileCount, "file") +
               QStringLiteral("), keeping its folders, and let it replace the files it asks about. Your set's own folder stays as it is.");
    out << QStringLiteral("  3. Load ") + (scriptName.isEmpty() ? QStringLiteral("the .KSC") : scriptName) +
               QStringLiteral(" from that copy.");
    out << QStringLiteral("  4. Then load ") + pcgName + loadClosing();
    if (!listsName.isEmpty()) out << QStringLiteral("  5. Then load ") + listsName + QStringLiteral(" (your Set Lists) from this folder.");
    return out;
}

// ---- objects and banks ----------------------------------------------------------------------

bool EditWords::Item::isListed() const {
    return kind == QLatin1String("DrumKit") || kind == QLatin1String("WaveSequence");
}

Json EditWords::Item::json() const {
    Json out = Json::object();
    out["kind"] = kind;
    if (isListed()) {
        out["position"] = position;
        return out;
    }
    out["bank"] = bank;
    out["slot"] = slot;
    return out;
}

bool EditWords::Item::sameSlot(const std::optional<Item>& other) const {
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
        if (!position) return std::nullopt;
        item.position = *position;
        item.number = intOf(node, "number").value_or(*position);
        return item;
    }
    const auto bank = intOf(node, "bank");
    const auto slot = intOf(node, "slot");
    if (!bank || !slot) return std::nullopt;
    item.bank = *bank;
    item.slot = *slot;
    return item;
}

QString EditWords::setChoice(const QString& text, const QString& choice) {
    if (choice.isEmpty()) return text;
    return text + QStringLiteral("  (") + choice.toUpper() + QLatin1Char(')');
}

QString EditWords::renameLabel(const QString& words) {
    return QStringLiteral("Name (") + words + QLatin1Char(')');
}

QString EditWords::BankNames::name(const QString& kind, int bank) const {
    const auto found = m_names.constFind({kind, bank});
    if (found != m_names.constEnd()) return *found;
    return QString::number(bank).rightJustified(2, QLatin1Char('0'));
}

QString EditWords::BankRow::line() const {
    QString out = name + QStringLiteral("  \u00B7  ") + plural(sounds, "sound") + QStringLiteral(", ") +
                  QString::number(free) + QStringLiteral(" empty");
    // The engine calls a bank KORG's only while it holds no sound made from the user's own samples.
    if (isProtected)
        out += opensWithFactoryBanks() ? QStringLiteral("  \u00B7  left as it is unless you include KORG's factory banks")
                                       : QStringLiteral("  \u00B7  left as it is");
    return out;
}

bool EditWords::BankRow::opensWithFactoryBanks() const {
    return kind == QStringLiteral("Program") || kind == QStringLiteral("Combination");
}

QString EditWords::BankRow::leftAsItIs() const {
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
    const Json& entries = memberOrNull(reply, "banks");
    if (!entries.is_array()) return out;
    for (const Json& entry : entries) {
        if (text(entry, "kind") != kind) continue;
        out.push_back({kind, intOr(entry, "bank", 0), text(entry, "name"), intOr(entry, "slots", 0),
                       intOr(entry, "sounds", 0), intOr(entry, "free", 0), boolOf(entry, "protected"),
                       intOr(entry, "first", 0), boolOf(entry, "setListReach")});
    }
    return out;
}

std::vector<EditWords::Item> EditWords::bankItems(const BankRow& bank) {
    std::vector<Item> out;
    const bool listed = Item{bank.kind}.isListed();
    for (int slot = 0; slot < bank.slotCount; ++slot)
        out.push_back(listed ? Item::listed(bank.kind, bank.first + slot) : Item::inBank(bank.kind, bank.bank, slot));
    return out;
}

Json EditWords::itemsJson(const std::vector<Item>& items) {
    Json out = Json::array();
    for (const Item& item : items) out.push_back(item.json());
    return out;
}

QString EditWords::ObjectRow::number() const {
    return threeDigits(item.isListed() ? item.number : item.slot);
}

QString EditWords::ObjectRow::line() const {
    return number() + QStringLiteral("  ") + (empty ? QStringLiteral("(empty)") : name);
}

QString EditWords::ObjectRow::used() const {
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
    QStringList said;
    for (const auto& use : uses)
        if (const int count = intOr(kinds, use.key, 0); count > 0)
            said << engine::CountWords::of(count, QString::fromLatin1(use.noun));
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
    const Json& entries = memberOrNull(reply, "objects");
    if (!entries.is_array()) return out;
    for (const Json& entry : entries) {
        const auto item = Item::from(memberOrNull(entry, "item"));
        if (!item) continue;
        out.push_back({*item, text(entry, "name"), text(entry, "where"), boolOf(entry, "empty"),
                       intOr(entry, "playedBy", 0), boolOf(entry, "inFile"),
                       userLines(memberOrNull(entry, "users"), listName),
                       playedByWords(memberOrNull(entry, "playedByKinds"))});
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
        const int list = intOr(user, "list", 0);
        const QString name = listName ? listName(list) : QString();
        QString out = QStringLiteral("Set List ") + threeDigits(list);
        if (!name.isEmpty()) out += QStringLiteral(" '") + name + QLatin1Char('\'');
        return out + QStringLiteral(" slot ") + threeDigits(intOr(user, "slot", 0));
    }
    const QString base = kindWord(owner) + QLatin1Char(' ') + text(user, "where") + QStringLiteral(" '") +
                         text(user, "name") + QLatin1Char('\'');
    const QString use = text(user, "use");
    if (use == QLatin1String("timbre")) {
        const auto part = intOf(user, "part");
        QString out = base + QStringLiteral(" part ") + (part ? QString::number(*part) : text(user, "part"));
        if (boolOf(user, "external"))
            out += QStringLiteral(" (") + text(user, "status") + QStringLiteral(": names it, does not play it)");
        return out;
    }
    if (use == QLatin1String("drumTrack")) return base + QStringLiteral(" Drum Track");
    if (use == QLatin1String("kit")) return base + QStringLiteral(" (its Drum Kit)");
    if (use == QLatin1String("wsq")) return base + QStringLiteral(" (its Wave Sequence)");
    return base;
}

Json EditWords::moveObject(const Item& from, const Item& to, bool includeFactoryBanks) {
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
    if (to) fields.emplace_back("to", to->json());
    return op("initObject", includeFactoryBanks, fields);
}

Json EditWords::replaceObject(const Item& item, const QString& donorPackageId, const Item& from,
                              bool includeFactoryBanks) {
    return op("replaceObject", includeFactoryBanks,
              {{"item", item.json()}, {"donorPackageId", donorPackageId}, {"from", from.json()}});
}

QString EditWords::initConfirm(const QString& words) {
    return QStringLiteral("Set ") + words + QStringLiteral(" to Init? Nothing in this set uses it.");
}

QStringList EditWords::initUsers(const Json& reply, const ListNamer& listName) {
    return userLines(memberOrNull(memberOrNull(reply, "info"), "users"), listName);
}

bool EditWords::usersOnlyInLists(const Json& reply) {
    const Json& users = memberOrNull(memberOrNull(reply, "info"), "users");
    if (!users.is_array() || users.empty()) return false;
    return std::all_of(users.begin(), users.end(),
                       [](const Json& user) { return text(user, "owner") == QLatin1String("SetList"); });
}

// ---- Set Lists ------------------------------------------------------------------------------

QString EditWords::ListRow::line() const {
    return threeDigits(index) + QStringLiteral("  ") + name;
}

QString EditWords::ListRow::detail() const {
    return used == 0 ? QStringLiteral("empty") : QString::number(used) + QStringLiteral(" used");
}

QString EditWords::ListRow::title() const {
    return QStringLiteral("Set List ") + threeDigits(index) + QStringLiteral("  ") + name;
}

QString EditWords::ListRow::choice() const {
    return line() + QStringLiteral("  (") + detail() + QLatin1Char(')');
}

std::optional<EditWords::Item> EditWords::SlotRow::sound() const {
    if (!used || (kind != QLatin1String("Program") && kind != QLatin1String("Combination"))) return std::nullopt;
    return Item::inBank(kind, bank, number);
}

EditWords::ListSettings EditWords::readListSettings(const Json& settings) {
    ListSettings out;
    out.eqBypass = boolOf(settings, "eqBypass");
    out.eqTrim = intOr(settings, "eqTrim", 99);
    const Json& bands = memberOrNull(settings, "eqBands");
    if (bands.is_array())
        for (const Json& band : bands) out.eqBands.push_back(engine::reply::wholeNumber(&band).value_or(0));
    out.controlMode = intOr(settings, "controlMode", 0);
    out.controlFromSlot = boolOf(settings, "controlFromSlot");
    out.slotStyle = intOr(settings, "slotStyle", 0);
    return out;
}

std::vector<EditWords::ListRow> EditWords::lists(const Json& reply) {
    std::vector<ListRow> out;
    const Json& entries = memberOrNull(reply, "lists");
    if (!entries.is_array()) return out;
    for (const Json& entry : entries)
        out.push_back({intOr(entry, "index", 0), text(entry, "name"), intOr(entry, "used", 0), text(entry, "eq"),
                       readListSettings(memberOrNull(entry, "settings"))});
    return out;
}

std::vector<EditWords::SlotRow> EditWords::slotRows(const Json& reply) {
    std::vector<SlotRow> out;
    const Json& entries = memberOrNull(reply, "lists");
    if (!entries.is_array() || entries.empty()) return out;
    const Json& slotEntries = memberOrNull(entries.front(), "slots");
    if (!slotEntries.is_array()) return out;
    for (const Json& entry : slotEntries) {
        const Json& s = memberOrNull(entry, "settings");
        const SlotSettings settings{intOr(s, "font", 0),          intOr(s, "transpose", 0), intOr(s, "holdTime", 0),
                                    intOr(s, "volume", 127),      intOr(s, "keyboardTrack", 0),
                                    intOr(s, "dynamics", 0),      boolOf(s, "dynamicsOn")};
        out.push_back({intOr(entry, "slot", 0), boolOf(entry, "used"), text(entry, "nickname"), text(entry, "shows"),
                       text(entry, "kind"), intOr(entry, "bank", 0), intOr(entry, "number", 0),
                       intOr(entry, "color", 0), text(entry, "comment"), settings});
    }
    return out;
}

QString EditWords::listSettingsLine(const ListRow& row) {
    const QString word = row.eq == QLatin1String("flat")       ? QStringLiteral("flat")
                         : row.eq == QLatin1String("bypassed") ? QStringLiteral("bypassed")
                                                               : QStringLiteral("set");
    return QStringLiteral("Graphic EQ: ") + word + QStringLiteral(" \u00B7 Slot Style: ") +
           slotsPerPage().at(std::clamp(row.settings.slotStyle, 0, 2));
}

QString EditWords::slotsWords(int list, int first, int count) {
    const QString head = QStringLiteral("Set List ") + threeDigits(list) + QStringLiteral(": ");
    if (count == 1) return head + QStringLiteral("slot ") + threeDigits(first);
    return head + QStringLiteral("slots ") + threeDigits(first) + QLatin1Char('-') + threeDigits(first + count - 1);
}

QString EditWords::slotHeader(int list, const SlotRow& row) {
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
    if (!row.used) return {};
    if (row.kind == QLatin1String("Song")) return QStringLiteral("SNG ") + threeDigits(row.number);
    const QString word = row.kind == QLatin1String("Program")       ? QStringLiteral("PRG")
                         : row.kind == QLatin1String("Combination") ? QStringLiteral("CMB")
                                                                    : row.kind;
    return word + QLatin1Char(' ') + bankName(row.kind, row.bank) + QLatin1Char(' ') + threeDigits(row.number);
}

EditWords::Block EditWords::block(const QList<int>& slotNumbers) {
    QList<int> sorted = slotNumbers;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.isEmpty()) return {};
    const int count = int(sorted.size());
    if (qint64(sorted.last()) - sorted.first() + 1 != count) return {};
    return {true, sorted.first(), count};
}

std::optional<Json> EditWords::dragMove(int list, const QList<int>& slotNumbers, int target, bool includeFactoryBanks) {
    const Block b = block(slotNumbers);
    if (!b.isBlock || target == b.first || target < 0 || target + b.count > 128) return std::nullopt;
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
    if (start) {
        fields.emplace_back("start", *start);
        fields.emplace_back("count", count);
    }
    return op("setListClear", includeFactoryBanks, fields);
}

Json EditWords::setListDuplicate(int list, int to, bool overwrite, const QString& name, bool includeFactoryBanks) {
    Fields fields{{"list", list}, {"to", to}, {"overwrite", overwrite}};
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
    return op("setListSwapLists", includeFactoryBanks, {{"a", a}, {"b", b}});
}

Json EditWords::setListSort(int list, bool includeFactoryBanks) {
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

// ---- settings dialogs -----------------------------------------------------------------------

QString EditWords::colorChoice(int index, const QString& name) {
    return QString::number(index).rightJustified(2, QLatin1Char('0')) + QStringLiteral("  ") + name;
}

QString EditWords::holdTimeText(int stored) {
    if (stored <= 0) return QStringLiteral("Global");
    if (stored <= 11) return QString::number(stored - 1) + QStringLiteral(" sec.");
    if (stored == 12) return QStringLiteral("12 sec.");
    return QString::number(5 * qint64(stored) - 50) + QStringLiteral(" sec.");
}

int EditWords::whole(std::optional<double> value, double minimum) {
    const double chosen = value.value_or(minimum);
    // The default floating-point rounding mode rounds halves to the even neighbour.
    const double rounded = std::nearbyint(chosen);
    return int(std::clamp(rounded, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

EditWords::ListSettings EditWords::shownListSettings(const ListSettings& settings) {
    ListSettings shown = settings;
    shown.eqTrim = std::clamp(settings.eqTrim, 0, 99);
    shown.eqBands.assign(9, 0);
    for (std::size_t i = 0; i < 9 && i < settings.eqBands.size(); ++i) shown.eqBands[i] = std::clamp(settings.eqBands[i], -36, 36);
    shown.controlMode = std::clamp(settings.controlMode, 0, 8);
    shown.slotStyle = std::clamp(settings.slotStyle, 0, 2);
    return shown;
}

Json EditWords::changedListSettings(const ListSettings& settings, bool eqBypass, int eqTrim,
                                    const std::vector<int>& eqBands, int slotStyle, int controlMode,
                                    bool controlFromSlot, bool nautilus) {
    // Compared with what the dialog showed, so a control left untouched sends nothing.
    const ListSettings shown = shownListSettings(settings);
    Json out = Json::object();
    if (eqBypass != shown.eqBypass) out["eqBypass"] = eqBypass;
    if (eqTrim != shown.eqTrim) out["eqTrim"] = eqTrim;
    if (eqBands != shown.eqBands) out["eqBands"] = eqBands;
    if (slotStyle != shown.slotStyle) out["slotStyle"] = slotStyle;
    if (nautilus) return out;
    if (controlMode != shown.controlMode) out["controlMode"] = controlMode;
    if (controlFromSlot != shown.controlFromSlot) out["controlFromSlot"] = controlFromSlot;
    return out;
}

int EditWords::fontIndexOf(int stored) {
    const auto& sizes = fontSizes();
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i].value == stored) return int(i);
    return 0;
}

QString EditWords::lineFeedsOnly(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

EditWords::SlotValues EditWords::shownSlotValues(const SlotRow& row, bool nautilus) {
    const SlotSettings& s = row.settings;
    SlotValues shown;
    shown.name = row.nickname.left(24);
    shown.color = std::clamp(row.color, 0, 15);
    shown.font = fontSizes().at(fontIndexOf(s.font)).value;
    shown.transpose = std::clamp(s.transpose, -24, 24);
    shown.volume = std::clamp(s.volume, 0, 127);
    shown.holdTime = std::clamp(s.holdTime, 0, 22);
    shown.comment = lineFeedsOnly(row.comment.left(512));
    shown.keyboardTrack = row.kind == QLatin1String("Song") ? std::clamp(s.keyboardTrack, 0, 15) : s.keyboardTrack;
    shown.dynamics = nautilus ? std::clamp(s.dynamics, 0, 127) : s.dynamics;
    shown.dynamicsOn = nautilus && s.dynamicsOn;
    return shown;
}

Json EditWords::changedSlotSettings(const SlotRow& row, const SlotValues& values, bool nautilus) {
    // Compared with what the dialog showed, so a control left untouched sends nothing.
    const SlotValues shown = shownSlotValues(row, nautilus);
    Json out = Json::object();
    if (values.name != shown.name) out["name"] = values.name;
    if (values.color != shown.color) out["color"] = values.color;
    if (values.font != shown.font) out["font"] = values.font;
    if (values.transpose != shown.transpose) out["transpose"] = values.transpose;
    if (values.volume != shown.volume) out["volume"] = values.volume;
    if (values.holdTime != shown.holdTime) out["holdTime"] = values.holdTime;
    if (values.comment != shown.comment) out["comment"] = values.comment;
    if (row.kind == QLatin1String("Song") && values.keyboardTrack != shown.keyboardTrack)
        out["keyboardTrack"] = values.keyboardTrack;
    if (nautilus && (values.dynamics != shown.dynamics || values.dynamicsOn != shown.dynamicsOn)) {
        out["dynamics"] = values.dynamics;
        out["dynamicsOn"] = values.dynamicsOn;
    }
    return out;
}

Json EditWords::setListSettings(int list, const Json& changes, bool includeFactoryBanks) {
    Json out = op("setListSettings", includeFactoryBanks, {{"list", list}});
    if (changes.is_object())
        for (const auto& [key, value] : changes.items()) out[key] = value;
    return out;
}

Json EditWords::setListSlotSettings(int list, int slot, const Json& changes, bool includeFactoryBanks) {
    Json out = op("setListSlotSettings", includeFactoryBanks, {{"list", list}, {"slot", slot}});
    if (changes.is_object())
        for (const auto& [key, value] : changes.items()) out[key] = value;
    return out;
}

// ---- samples --------------------------------------------------------------------------------

QString EditWords::MultisampleRow::numberText() const {
    return number ? threeDigits(*number) : QStringLiteral("---");
}

QString EditWords::MultisampleRow::line() const {
    return numberText() + QStringLiteral("  ") + (deleted ? QStringLiteral("(deleted)") : name);
}

QString EditWords::MultisampleRow::detail() const {
    if (deleted) return QStringLiteral("deleted");
    return plural(sampleCount, "sample") + QStringLiteral(", ") + size +
           (used ? QStringLiteral(" \u00B7 played by ") + QString::number(users.size()) : QStringLiteral(" \u00B7 nothing plays it"));
}

QString EditWords::MultisampleRow::words() const {
    return QStringLiteral("Multisample ") + numberText() + QStringLiteral(" '") + name + QLatin1Char('\'');
}

QString EditWords::SampleRow::detail() const {
    if (deleted) return QStringLiteral("deleted");
    QString out = size;
    if (replaced) out += QStringLiteral(" \u00B7 replaced by '") + replacedBy + QLatin1Char('\'');
    if (!loaded) out += QStringLiteral(" \u00B7 not loaded");
    return out;
}

QString EditWords::SampleRow::words() const {
    return QStringLiteral("Sample '") + file + QLatin1Char('\'');
}

std::vector<EditWords::SampleRow> EditWords::SamplesView::samplesOf(const MultisampleRow& row) const {
    std::vector<SampleRow> out;
    for (const QString& id : row.samples) {
        const auto found = std::find_if(samples.begin(), samples.end(), [&](const SampleRow& s) { return s.id == id; });
        if (found != samples.end()) out.push_back(*found);
    }
    return out;
}

std::vector<EditWords::SampleRow> EditWords::SamplesView::loose() const {
    std::vector<SampleRow> out;
    for (const SampleRow& sample : samples)
        if (sample.multisamples.isEmpty() && sample.loaded) out.push_back(sample);
    return out;
}

QStringList EditWords::usersOf(const Json& node) {
    QStringList out;
    if (!node.is_array()) return out;
    for (const Json& user : node) {
        const Json& playing = memberOrNull(user, "playing");
        out << text(user, "words") + (playing.is_boolean() && playing.get<bool>() ? QString()
                                                                                  : QStringLiteral(" (on a layer that is switched off)"));
    }
    return out;
}

QStringList EditWords::memoryLines(const Json& memory) {
    QString first = QStringLiteral("Your set's samples: ") + text(memory, "label");
    if (longOf(memory, "freedBytes") > 0)
        first += QStringLiteral(" (as saved: ") + text(memory, "savedLabel") + QStringLiteral("; your changes free ") +
                 text(memory, "freedLabel") + QStringLiteral(").");
    else
        first += QStringLiteral(".");
    QStringList out{first};
    const Json& models = memberOrNull(memory, "models");
    if (!models.is_array()) return out;
    for (const Json& model : models) {
        const double percent = std::round(doubleOf(model, "percent") * 10.0) / 10.0;
        QString line = text(model, "label") + QStringLiteral(": ") + QString::number(percent, 'f', percent == std::floor(percent) ? 0 : 1) +
                       QStringLiteral(" % of its ") + text(model, "limitLabel");
        if (!boolOf(model, "fits")) line += QStringLiteral(" - more than it holds");
        if (boolOf(model, "buildingFor")) line += QStringLiteral("  (the keyboard you build for)");
        out << line;
    }
    return out;
}

EditWords::SamplesView EditWords::readSamples(const Json& reply) {
    SamplesView view;
    view.memoryLines = memoryLines(memberOrNull(reply, "memory"));
    const Json& models = memberOrNull(memberOrNull(reply, "memory"), "models");
    if (models.is_array())
        for (std::size_t i = 0; i < models.size(); ++i)
            view.memoryBars.push_back({doubleOf(models[i], "percent"), boolOf(models[i], "fits"),
                                       view.memoryLines.value(int(i) + 1)});
    const Json& multis = memberOrNull(reply, "multisamples");
    if (multis.is_array())
        for (const Json& m : multis)
            view.multisamples.push_back({text(m, "id"), intOf(m, "number"), text(m, "name"), intOr(m, "sampleCount", 0),
                                         text(m, "size"), boolOf(m, "used"), boolOf(m, "deleted"), text(m, "why"),
                                         usersOf(memberOrNull(m, "users")), strings(memberOrNull(m, "samples"))});
    const Json& samples = memberOrNull(reply, "samples");
    if (samples.is_array())
        for (const Json& s : samples) {
            QStringList within;
            const Json& owners = memberOrNull(s, "multisamples");
            if (owners.is_array())
                for (const Json& owner : owners) within << text(owner, "words");
            QStringList users = usersOf(memberOrNull(s, "drumKits"));
            for (const QString& borrower : strings(memberOrNull(s, "borrowedBy")))
                users << borrower + QStringLiteral(" (plays this sample's audio)");
            view.samples.push_back({text(s, "id"), text(s, "file"), text(s, "size"), within, boolOf(s, "loaded"),
                                    boolOf(s, "deleted"), boolOf(s, "replaced"), text(s, "replacedBy"), text(s, "why"),
                                    boolOf(s, "canReplace"), users});
        }
    view.notes = strings(memberOrNull(reply, "notes"));
    return view;
}

Json EditWords::deleteMultisample(const QString& id) {
    return op("deleteMultisample", false, {{"multisample", id}});
}

Json EditWords::deleteSample(const QString& id) {
    return op("deleteSample", false, {{"sample", id}});
}

Json EditWords::renameMultisample(const QString& id, const QString& name) {
    return op("renameMultisample", false, {{"multisample", id}, {"name", name}});
}

Json EditWords::replaceSample(const QString& id, const QString& wavPath, bool loop) {
    return op("replaceSample", false, {{"sample", id}, {"wav", wavPath}, {"loop", loop}});
}

bool EditWords::isWavName(const QString& path) {
    return path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive);
}

}  // namespace plexa::views
