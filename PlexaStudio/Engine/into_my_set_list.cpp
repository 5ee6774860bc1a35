// into_my_set_list: the user's own sounds in a Set List, its free slots and the texts about them.
#include "Engine/into_my_set_list.hpp"
#include "Engine/count_words.hpp"

#include "Engine/reply_reading.hpp"

#include <QLocale>

#include <algorithm>

namespace plexa::engine {

namespace {

// Reads the engine's replies about the user's Set Lists into MySetList and LockedSlot values, and
// words the sentences about those lists. parseLists and parseLocked take numbers out of the JSON
// through toInt and indexOf; the text methods then work on plain values and keep no state between
// calls. Sentences that name a list go through label or newListLabel, and both rest on
// intoMySetListOwnName, so a change there shows in all of them. Slots run from 0 to 127:
// parseLocked writes that upper bound out by hand, so it and this constant must change together.
constexpr int intoMySetListSlots = 128;

// The name unless it only repeats the default "Set List NNN" (compared exactly).
QString intoMySetListOwnName(const QString& number, const QString& name) {
    // Blanks go first, so that with number "005" the name " Set List 005 " still counts as the
    // default and gives "". "Set List 5" or "set list 005" differs from it and is kept as an own
    // name.
    const QString trimmed = name.trimmed();
    return trimmed == QStringLiteral("Set List ") + number ? QString() : trimmed;
}

QString intoMySetListThree(int slot) { return QStringLiteral("%1").arg(slot, 3, 10, QLatin1Char('0')); }

QString intoMySetListPlural(int count, const char* singular, const char* plural) {
    return QString::fromLatin1(count == 1 ? singular : plural);
}

}  // namespace

QList<int> IntoMySetList::freeSlots(const QSet<int>& used, const QSet<int>& locked) {
    QList<int> free;
    // Walking the slots in order is what makes the result ascending, as the sets have no order.
    // With 0 and 1 used and 2 locked, the first free slot is 3; numbers in the sets outside the
    // range have no effect.
    for (int slot = 0; slot < intoMySetListSlots; ++slot) {
        if (!used.contains(slot) && !locked.contains(slot)) free.append(slot);
    }
    return free;
}

QString IntoMySetList::label(const QString& number, const QString& name) {
    const QString own = intoMySetListOwnName(number, name);
    const QString base = QStringLiteral("Set List ") + number;
    return own.isEmpty() ? base : base + QLatin1Char(' ') + own;
}

QString IntoMySetList::listFull(const QString& number, const QString& name) {
    return QStringLiteral("Your ") + label(number, name) +
           QStringLiteral(" has no empty slot left. Choose another of your Set Lists, or \"A new empty Set List\".");
}

QString IntoMySetList::notEnoughEmpty(const QString& number, const QString& name, int freeCount, int chosenCount) {
    // Zero or a negative count takes the list-full text, which offers a way on, so the sentence
    // below always has at least one free slot to speak of.
    if (freeCount <= 0) return listFull(number, name);
    // With 1 free and 3 chosen this ends "has only 1 empty slot and 3 sounds are chosen." The
    // second plural piece carries the noun's ending and the verb together, so the two cannot
    // disagree.
    return QStringLiteral("Your ") + label(number, name) + QStringLiteral(" has only ") + QString::number(freeCount) +
           QStringLiteral(" empty slot") + intoMySetListPlural(freeCount, "", "s") + QStringLiteral(" and ") +
           QString::number(chosenCount) + QStringLiteral(" sound") + intoMySetListPlural(chosenCount, " is", "s are") +
           QStringLiteral(" chosen.");
}

QString IntoMySetList::readout(int slot, const QString& soundName) {
    return QStringLiteral("Slot ") + QStringLiteral("%1").arg(slot, 3, 10, QLatin1Char('0')) + QStringLiteral("  ") +
           soundName.trimmed() + QStringLiteral(" - your own sound, never replaced");
}

QString IntoMySetList::ownName(const QString& number, const QString& name) {
    return intoMySetListOwnName(number, name);
}

QString IntoMySetList::header(const QString& number, const QString& name) {
    // The label is built first and then upper-cased whole, the user's own name included, by the
    // rules of the application's default locale.
    return QStringLiteral("YOUR OWN ") + QLocale().toUpper(label(number, name));
}

QString IntoMySetList::lockedSlotRefused(int slot, const QString& number, const QString& name,
                                         const QString& soundName) {
    return QStringLiteral("Slot ") + intoMySetListThree(slot) + QStringLiteral(" of your ") + label(number, name) +
           QStringLiteral(" holds your sound ") + soundName.trimmed() +
           QStringLiteral(". Your own sounds are never replaced: choose an empty slot.");
}

QString IntoMySetList::wholeListInto(const QString& number, const QString& name, int total, int used) {
    QString text = QStringLiteral("To your ") + label(number, name) +
                   QStringLiteral(". The used slots of your list are skipped: your own sounds are never replaced.");
    // With nothing used there is no count to give, and the opening text stands alone.
    if (used <= 0) return text;
    // Some slots are taken but not all: of 16 sounds with 4 slots used, the remaining 12 are
    // counted as added. The strict comparison keeps that remainder at 1 or more.
    if (used < total) {
        return text + QLatin1Char(' ') + QString::number(used) + QStringLiteral(" of the slots ") +
               engine::CountWords::agree(used, QStringLiteral("is"), QStringLiteral("are")) + QStringLiteral(" used there, so ") +
               engine::CountWords::of(qint64(total - used), QStringLiteral("sound")) + QStringLiteral(" would be added.");
    }
    // Reached when used equals or exceeds total, so no sound is left to add. The parentheses hold
    // the whole choice together: without them the closing words would join only the plural branch,
    // and a single sound would lose them.
    return text + (total == 1 ? QStringLiteral(" Its slot is used there")
                              : QStringLiteral(" All ") + QString::number(total) + QStringLiteral(" slots are used there")) +
           QStringLiteral(", so nothing would be added.");
}

QString IntoMySetList::yourSoundStays(int slot, const QString& soundName) {
    const QString trimmed = soundName.trimmed();
    // A sound without a visible name gets its own sentence, since the one below would leave a gap
    // between "your sound" and the comma.
    if (trimmed.isEmpty()) {
        return QStringLiteral("slot ") + intoMySetListThree(slot) +
               QStringLiteral(" is used in your Set List, and stays as it is.");
    }
    return QStringLiteral("slot ") + intoMySetListThree(slot) + QStringLiteral(" holds your sound ") + trimmed +
           QStringLiteral(", which stays as it is.");
}

QString IntoMySetList::alsoAddTo(int count, const QString& number, const QString& name) {
    return QStringLiteral("Also add ") + intoMySetListPlural(count, "it", "them") + QStringLiteral(" to your ") +
           label(number, name);
}

QString IntoMySetList::exportSection(const QStringList& lines, int maximum) {
    QStringList kept;
    for (const QString& line : lines) {
        // Lines are trimmed and blank ones dropped before any counting, so neither the maximum nor
        // the count of the rest includes a line without text.
        if (QString trimmed = line.trimmed(); !trimmed.isEmpty()) kept.append(trimmed);
    }
    if (kept.isEmpty()) return {};
    // A negative maximum lists none rather than failing.
    const qsizetype shown = std::min<qsizetype>(std::max(maximum, 0), kept.size());
    QStringList section{QStringLiteral("In your Set List:")};
    for (qsizetype i = 0; i < shown; ++i) section.append(QStringLiteral("• ") + kept[i]);
    // The rest is counted against the kept lines: 5 lines of which 1 is blank, with a maximum of
    // 2, give two bullets and "… and 2 more". A maximum of 0 gives the heading and this line
    // alone.
    if (kept.size() > shown)
        section.append(QStringLiteral("• … and ") + QString::number(kept.size() - shown) +
                       QStringLiteral(" more (all in the read-me)"));
    return QStringLiteral("\n\n") + section.join(QLatin1Char('\n'));
}

// Goes through the text form so that the number 12 and the string " 12 " both give 12. What Qt
// cannot read as a whole int, such as 12.5, true or a value too large, gives 0, so a caller cannot
// tell a failed reading from a real 0.
int IntoMySetList::toInt(const Json* node) {
    if (!node || node->is_null()) return 0;
    const QString text = node->is_string() ? QString::fromStdString(node->get<std::string>())
                                           : QString::fromStdString(quorvex::dump_json_compact(*node));
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString IntoMySetList::indexOf(const Json* value) {
    if (!value || value->is_null()) return {};
    const QString text = value->is_string() ? QString::fromStdString(value->get<std::string>())
                                            : QString::fromStdString(quorvex::dump_json_compact(*value));
    bool ok = false;
    const qlonglong number = text.trimmed().toLongLong(&ok);
    // The width is a minimum: 5 and "5" both become "005", while 1234 stays "1234". A negative
    // number or a word is returned as it came, with its blanks, because the trimming served the
    // parsing only.
    return ok && number >= 0 ? QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')) : text;
}

std::vector<MySetList> IntoMySetList::parseLists(const Json& reply) {
    std::vector<MySetList> lists;
    const Json* setLists = reply::member(reply, "setLists");
    if (!setLists || !setLists->is_array()) return lists;
    for (const Json& element : *setLists) {
        MySetList list;
        list.index = indexOf(reply::member(element, "index"));
        list.name = reply::text(element, "name");
        list.used = toInt(reply::member(element, "used"));
        list.free = toInt(reply::member(element, "free"));
        // A first answer from the free count, where a missing or unreadable "free" reads as 0 and
        // so as full. It must come before the reply's own "full" is read, which may overrule it.
        list.full = list.free < 1;
        list.placed = toInt(reply::member(element, "placed"));
        if (const Json* made = reply::member(element, "new"); made && made->is_boolean()) list.isNew = made->get<bool>();
        // An explicit "full" wins over the count, as a boolean or as the word true or false in any
        // case: free 3 with "True" ends as full. Any other value leaves the answer from the free
        // count standing.
        if (const Json* full = reply::member(element, "full")) {
            if (full->is_boolean()) {
                list.full = full->get<bool>();
            } else if (full->is_string()) {
                const QString word = QString::fromStdString(full->get<std::string>()).toLower();
                if (word == QStringLiteral("true")) list.full = true;
                if (word == QStringLiteral("false")) list.full = false;
            }
        }
        lists.push_back(std::move(list));
    }
    return lists;
}

QString IntoMySetList::comboText(const MySetList& list) {
    QString text = list.index;
    const QString own = intoMySetListOwnName(list.index, list.name);
    if (!own.isEmpty()) text += QStringLiteral("  ") + own;
    // Either sign is enough to show the list as full, so a count of 0 or less is not offered as
    // free space even when the flag is off.
    if (list.full || list.free < 1) return text + QStringLiteral("  (full)");
    return text + QStringLiteral("  (") + (list.isNew ? QStringLiteral("new, ") : QString()) + QString::number(list.free) +
           QStringLiteral(" free)");
}

QString IntoMySetList::chosen(const QString& number, const QString& name) {
    if (number.isEmpty()) return QStringLiteral("The Set List sounds go into a new empty Set List.");
    return QStringLiteral("The Set List sounds go into your ") + label(number, name) + QLatin1Char('.');
}

QString IntoMySetList::summary(const QString& number, const QString& name) {
    return QStringLiteral("The Set List sounds go into your ") + label(number, name) +
           QStringLiteral(", into its empty slots only. Your own sounds stay as they are.");
}

QString IntoMySetList::newList(const QString& number, const QString& name) {
    // Without a number there is no list to name, and the sentence about a new empty Set List is
    // borrowed from chosen so that both read alike.
    if (number.isEmpty()) return chosen(QString(), QString());
    return QStringLiteral("The Set List sounds go into ") + newListLabel(number, name) +
           QStringLiteral(", a new list in your set.");
}

QString IntoMySetList::newListLabel(const QString& number, const QString& name) {
    const QString own = intoMySetListOwnName(number, name);
    const QString base = QStringLiteral("Set List ") + number;
    return own.isEmpty() ? base : base + QStringLiteral(" \"") + own + QLatin1Char('"');
}

QString IntoMySetList::placedInNewList(const MySetList& list) {
    return QString::number(list.placed) + (list.placed == 1 ? QStringLiteral(" sound you placed goes into ")
                                                            : QStringLiteral(" sounds you placed go into ")) +
           newListLabel(list.index, list.name) + QStringLiteral(", a new list in your set.");
}

QString IntoMySetList::intoValue(bool mineTicked, const MySetList* chosenList) {
    // The null test stands before the two reads of the list, so no choice at all simply gives "".
    return mineTicked && chosenList && !chosenList->full && !chosenList->isNew ? chosenList->index : QString();
}

std::vector<LockedSlot> IntoMySetList::parseLocked(const Json& reply) {
    std::vector<LockedSlot> locked;
    const Json* list = reply::member(reply, "lockedSlots");
    if (!list || !list->is_array()) return locked;
    for (const Json& element : *list) {
        const Json* slot = reply::member(element, "slot");
        // An entry without a slot must be left out here: toInt gives 0 for a null node, which
        // would pass the range check and lock slot 0.
        if (!slot) continue;
        const int number = toInt(slot);
        if (number < 0 || number > 127) continue;
        locked.push_back({number, reply::text(element, "name"), reply::text(element, "kind")});
    }
    return locked;
}

}  // namespace plexa::engine
