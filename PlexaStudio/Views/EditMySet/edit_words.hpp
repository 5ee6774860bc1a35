#pragma once
// edit_words: the records, readers, operation builders and sentences of the Edit my set window.
//
// The window sends every change as one operation object and reads every engine reply back into
// the records here. All of it is pure: lenient readers that turn missing or mistyped members
// into stated defaults, builders whose JSON member order is what the engine expects, and the
// user-visible texts composed from data. The window owns the widgets and the engine calls.
// The members are defined by subject, in edit_words_<subject>.cpp beside this header.
#include "Engine/reply_reading.hpp"

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plexa::views {

class EditWords {
public:
    using Json = engine::Json;
    using ListNamer = std::function<QString(int list)>;
    using BankNamer = std::function<QString(const QString& kind, int bank)>;

    // ---- tables ---------------------------------------------------------------------------
    struct Kind {
        QString id;
        QString title;  // the bank tab's title
        QString word;   // one object of the kind
    };
    static const std::vector<Kind>& kinds();
    static const QStringList& eqFrequencies();
    static const QStringList& slotsPerPage();
    struct FontSize {
        QString label;
        int value = 0;  // as the set stores it; ordered by size, not by value
    };
    static const std::vector<FontSize>& fontSizes();
    static QString kindWord(const QString& kind);

    // ---- lenient readers ------------------------------------------------------------------
    static QString text(const Json& node, const char* key);
    static std::optional<int> intOf(const Json& node, const char* key);
    static qint64 longOf(const Json& node, const char* key);
    static double doubleOf(const Json& node, const char* key);
    static bool boolOf(const Json& node, const char* key);
    static QStringList strings(const Json& node);
    static QString fileName(const QString& path);
    static QString threeDigits(int number);

    // ---- the edit state -------------------------------------------------------------------
    struct State {
        QString packageId;
        QString setName;
        bool open = false;
        QString platform;
        int changes = 0;
        bool drifted = false;
        QString driftMessage;
        QStringList partial;
        bool hasCompanion = false;
        bool nautilus() const { return platform == QLatin1String("nautilus"); }
        QString keyboard() const;
        bool operator==(const State&) const = default;
    };
    static State readState(const Json& reply);
    static QString stateLine(const State& state);
    static QString warning(const State& state);
    static QString factoryBanksWarning();

    // ---- operations and the change flow ---------------------------------------------------
    using Fields = std::vector<std::pair<std::string, Json>>;
    // {"type", the fields in order, "includeFactoryBanks"}.
    static Json op(const QString& type, bool includeFactoryBanks, const Fields& fields = {});
    static Json request(const QString& packageId, const Json& op);
    static QStringList refusals(const Json& reply);
    static QStringList refusalReasons(const Json& reply);
    static QStringList warnings(const Json& reply);
    static QStringList previewLines(const Json& reply);
    static QString appliedLine(const Json& reply);
    static QString nothingToChange();
    // What an undo or redo did: its status line, and the set it changed as the engine said
    // ("" for the new set, or when nothing was done).
    struct UndoStep {
        QString message;
        QString packageId;
        bool operator==(const UndoStep&) const = default;
    };
    static bool isAboutSet(const UndoStep& step, const QString& packageId);
    static QString elsewhere(const QString& message);
    static QString opening(const QString& setName);
    static QString opened(const QString& setName);
    static QString busyMessage();

    // ---- kept changes, comparison and the saved copy --------------------------------------
    struct Change {
        int index = 0;
        QString label;
        QStringList lines;
        bool operator==(const Change&) const = default;
    };
    static std::vector<Change> changes(const Json& reply);
    static QString changeLine(int index, const QString& label);
    static QString moreLines(int count);
    static QString takeBackConfirm(const QString& label, int laterCount);
    static QString removed(const Json& reply);
    static QStringList removedNotes(const Json& reply);

    struct CompareRow {
        QString where;
        QString before;
        QString after;
        bool operator==(const CompareRow&) const = default;
    };
    struct CompareSection {
        QString title;
        std::vector<CompareRow> rows;
        bool operator==(const CompareSection&) const = default;
    };
    static std::vector<CompareSection> compare(const Json& reply, const BankNamer& bankName);
    static QString sectionTitle(const QString& title, int count);
    static QString moreCompared(int count);

    // What saving an edited copy writes, and where each choice of place puts it.
    static QString saveCopyText();
    static QString saveBesideChoice();
    static QString saveChosenChoice();
    // The folder the last copy of the set went to, offered again.
    static QString saveAgainChoice(const QString& folder);
    static QString savedStatus(const Json& reply);
    static QStringList savedLines(const Json& reply);
    static QString savedSampleFiles(const Json& reply);
    // `ownKscStep`: the engine's step that names each .KSC of the set; empty: the set's own .KSC.
    static QStringList loadSteps(const QString& pcgName, const QString& listsName, const QString& ownKscStep = {});
    static QStringList sampleLoadSteps(const QString& pcgName, const QString& listsName,
                                       const QString& sampleFolder, int fileCount,
                                       const QString& scriptName);

    // ---- objects and banks ----------------------------------------------------------------
    struct Item {
        QString kind;
        int bank = -1;
        int slot = -1;
        int position = -1;
        int number = -1;
        bool isListed() const;
        Json json() const;
        bool sameSlot(const std::optional<Item>& other) const;
        static std::optional<Item> from(const Json& node);
        static Item inBank(const QString& kind, int bank, int slot) { return {kind, bank, slot, -1, -1}; }
        static Item listed(const QString& kind, int position) { return {kind, -1, -1, position, position}; }
        bool operator==(const Item&) const = default;
    };
    static QString setChoice(const QString& text, const QString& choice);
    static QString renameLabel(const QString& words);

    // The bank names behind the window's bank lookup: the keyboard's label, else two digits.
    class BankNames {
    public:
        void clear() { m_names.clear(); }
        void set(const QString& kind, int bank, const QString& name) { m_names.insert({kind, bank}, name); }
        QString name(const QString& kind, int bank) const;

    private:
        QHash<QPair<QString, int>, QString> m_names;
    };

    struct BankRow {
        QString kind;
        int bank = 0;
        QString name;
        int slotCount = 0;  // how many slots the bank has
        int sounds = 0;
        int free = 0;
        bool isProtected = false;
        int first = 0;
        bool setListReach = false;
        QString line() const;
        // Ticking "Include KORG's factory banks" opens it: a protected Program or Combination bank.
        bool opensWithFactoryBanks() const;
        // Why a change of one of its sounds is not offered while it is left as it is.
        QString leftAsItIs() const;
        bool operator==(const BankRow&) const = default;
    };
    static std::vector<BankRow> banks(const Json& reply, const QString& kind);
    static std::vector<Item> bankItems(const BankRow& bank);
    static Json itemsJson(const std::vector<Item>& items);

    struct ObjectRow {
        Item item;
        QString name;
        QString where;
        bool empty = false;
        int playedBy = 0;
        bool inFile = false;
        QStringList users;
        // What plays it, by kind: "198 Set List slots", "2 Combination parts and 1 Drum Track";
        // empty when the reply does not say.
        QString playedByWhat;
        QString number() const;
        QString line() const;
        QString used() const;
        QString words() const;
        bool operator==(const ObjectRow&) const = default;
    };
    static std::vector<ObjectRow> objects(const Json& reply, const ListNamer& listName);
    static QStringList userLines(const Json& users, const ListNamer& listName);
    // A `playedByKinds` object of the engine in words, as ObjectRow::playedByWhat holds them.
    static QString playedByWords(const Json& kinds);
    static QString userLine(const Json& user, const ListNamer& listName);

    static Json moveObject(const Item& from, const Item& to, bool includeFactoryBanks);
    static Json swapObjects(const Item& a, const Item& b, bool includeFactoryBanks);
    static Json copyObject(const Item& from, const Item& to, bool includeFactoryBanks);
    static Json renameObject(const Item& item, const QString& name, bool includeFactoryBanks);
    static Json initObject(const Item& item, const QString& resolution, const std::optional<Item>& to,
                           bool includeFactoryBanks);
    static Json replaceObject(const Item& item, const QString& donorPackageId, const Item& from,
                              bool includeFactoryBanks);
    static QString initConfirm(const QString& words);
    static QStringList initUsers(const Json& reply, const ListNamer& listName);
    static bool usersOnlyInLists(const Json& reply);

    // ---- Set Lists ------------------------------------------------------------------------
    struct ListSettings {
        bool eqBypass = false;
        int eqTrim = 99;
        std::vector<int> eqBands;
        int controlMode = 0;
        bool controlFromSlot = false;
        int slotStyle = 0;
        bool operator==(const ListSettings&) const = default;
    };
    struct SlotSettings {
        int font = 0;
        int transpose = 0;
        int holdTime = 0;
        int volume = 127;
        int keyboardTrack = 0;
        int dynamics = 0;
        bool dynamicsOn = false;
        bool operator==(const SlotSettings&) const = default;
    };
    struct ListRow {
        int index = 0;
        QString name;
        int used = 0;
        QString eq;
        ListSettings settings;
        QString line() const;
        QString detail() const;
        bool isEmpty() const { return used == 0; }
        QString title() const;
        QString choice() const;
        bool operator==(const ListRow&) const = default;
    };
    struct SlotRow {
        int slot = 0;
        bool used = false;
        QString nickname;
        QString shows;
        QString kind;
        int bank = 0;
        int number = 0;
        int color = 0;
        QString comment;
        SlotSettings settings;
        std::optional<Item> sound() const;
        bool operator==(const SlotRow&) const = default;
    };
    struct Block {
        bool isBlock = false;
        int first = 0;
        int count = 0;
        bool operator==(const Block&) const = default;
    };
    static std::vector<ListRow> lists(const Json& reply);
    static std::vector<SlotRow> slotRows(const Json& reply);
    static ListSettings readListSettings(const Json& settings);
    static QString listSettingsLine(const ListRow& row);
    static QString slotsWords(int list, int first, int count);
    static QString slotHeader(int list, const SlotRow& row);
    static QString listInfo(const ListRow& row);
    static QString slotLine(const SlotRow& row);
    static QString slotSound(const SlotRow& row, const BankNamer& bankName);
    static Block block(const QList<int>& slotNumbers);
    static std::optional<Json> dragMove(int list, const QList<int>& slotNumbers, int target,
                                        bool includeFactoryBanks);
    static QString slotsHint(const QString& primaryKeyName);
    static QString neighboursTitle();
    static QString neighboursText();

    static Json setListMove(int list, int start, int count, int to, bool shift, bool overwrite, bool includeFactoryBanks);
    static Json setListInsert(int list, int at, int count, bool includeFactoryBanks);
    static Json setListRemove(int list, int at, int count, bool includeFactoryBanks);
    static Json setListSwapSlots(int list, int a, int listB, int b, bool includeFactoryBanks);
    static Json setListCopySlots(int fromList, int start, int count, int toList, int to, bool move,
                                 bool overwrite, bool includeFactoryBanks);
    static Json setListClear(int list, std::optional<int> start, int count, bool includeFactoryBanks);
    static Json setListDuplicate(int list, int to, bool overwrite, const QString& name, bool includeFactoryBanks);
    static Json setListRename(int list, const QString& name, bool includeFactoryBanks);
    static Json setListMoveList(int list, int to, bool includeFactoryBanks);
    static Json setListSwapLists(int a, int b, bool includeFactoryBanks);
    static Json setListSort(int list, bool includeFactoryBanks);
    static Json setListAssign(int list, int slot, const Item& item, bool keepName, bool includeFactoryBanks);
    static QString duplicateLabel(const QString& name);
    static QString renumberLabel(const QString& name);
    static QString swapListsLabel(const QString& name);

    // ---- settings dialogs -----------------------------------------------------------------
    static QString colorChoice(int index, const QString& name);
    static QString holdTimeText(int stored);
    // A number box's value as a whole number, halves to even; the box's minimum when empty.
    static int whole(std::optional<double> value, double minimum);
    // The values the list dialog shows for a record: nine bands and every number within its box.
    static ListSettings shownListSettings(const ListSettings& settings);
    // The settings whose dialog value differs from what the dialog showed, in the engine's order.
    static Json changedListSettings(const ListSettings& settings, bool eqBypass, int eqTrim,
                                    const std::vector<int>& eqBands, int slotStyle, int controlMode,
                                    bool controlFromSlot, bool nautilus);
    struct SlotValues {
        QString name;
        int color = 0;
        int font = 0;
        int transpose = 0;
        int volume = 127;
        int holdTime = 0;
        QString comment;
        int keyboardTrack = 0;
        int dynamics = 0;
        bool dynamicsOn = false;
        bool operator==(const SlotValues&) const = default;
    };
    // What the slot dialog shows for a row, read back as the dialog reads its controls.
    static SlotValues shownSlotValues(const SlotRow& row, bool nautilus);
    static Json changedSlotSettings(const SlotRow& row, const SlotValues& values, bool nautilus);
    static QString lineFeedsOnly(const QString& text);
    static int fontIndexOf(int stored);
    static Json setListSettings(int list, const Json& changes, bool includeFactoryBanks);
    static Json setListSlotSettings(int list, int slot, const Json& changes, bool includeFactoryBanks);

    // ---- samples --------------------------------------------------------------------------
    struct MultisampleRow {
        QString id;
        std::optional<int> number;
        QString name;
        int sampleCount = 0;
        QString size;
        bool used = false;
        bool deleted = false;
        QString why;
        QStringList users;
        QStringList samples;  // ids of its samples
        QString numberText() const;
        QString line() const;
        QString detail() const;
        QString words() const;
        bool operator==(const MultisampleRow&) const = default;
    };
    struct SampleRow {
        QString id;
        QString file;
        QString size;
        QStringList multisamples;
        bool loaded = false;
        bool deleted = false;
        bool replaced = false;
        QString replacedBy;
        QString why;
        bool canReplace = false;
        QStringList users;
        QString detail() const;
        QString words() const;
        bool operator==(const SampleRow&) const = default;
    };
    // One keyboard model's share of its sample memory, as its bar shows it.
    struct MemoryBar {
        double percent = 0;
        bool fits = true;
        QString line;
        bool operator==(const MemoryBar&) const = default;
    };
    struct SamplesView {
        QStringList memoryLines;
        std::vector<MemoryBar> memoryBars;
        std::vector<MultisampleRow> multisamples;
        std::vector<SampleRow> samples;
        QStringList notes;
        std::vector<SampleRow> samplesOf(const MultisampleRow& row) const;
        std::vector<SampleRow> loose() const;
    };
    static SamplesView readSamples(const Json& reply);
    static QStringList usersOf(const Json& node);
    static QStringList memoryLines(const Json& memory);
    static Json deleteMultisample(const QString& id);
    static Json deleteSample(const QString& id);
    static Json renameMultisample(const QString& id, const QString& name);
    static Json replaceSample(const QString& id, const QString& wavPath, bool loop);
    static bool isWavName(const QString& path);
};

}  // namespace plexa::views
