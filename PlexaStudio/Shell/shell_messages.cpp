/*
 * Turns engine replies into the sentences the user reads in menus, status lines and dialogs.
 * Fields are fetched through `at`, which answers a shared null for a missing key, and then read
 * with `text` (strings only) or `loose` (numbers too), so an incomplete reply leads to a fallback
 * sentence or an empty string. The sound lists go through `sounds`, which keeps the objects of an
 * array, and are then written out with `soundPlace`, `soundLine` and `soundLines`. Nothing is kept
 * between calls. The wording for counts, banks and conversion steps comes from the engine's helper
 * classes.
 */
#include "Shell/shell_messages.hpp"

#include "Engine/count_words.hpp"
#include "Engine/destination_choices.hpp"
#include "utils/json_value.hpp"

#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace plexa::shell {

namespace {

// Returns a reference into `node`, or to one static null that outlives the call. That makes nested
// lookups such as `at(at(reply, "undoneIn"), "window")` work when the outer key is absent. The
// reference is good only as long as `node` lives, so don't pass a temporary and keep the result.
const Json& at(const Json& node, const char* key) {
    static const Json null;
    if (!node.is_object()) return null;
    auto it = node.find(key);
    return it == node.end() ? null : *it;
}

// A string unchanged, a number in its JSON form, nothing for missing or null.
QString loose(const Json& node) {
    // Without this test a missing field would be dumped and shown to the user as the word "null".
    if (node.is_null()) return {};
    if (node.is_string()) return QString::fromStdString(node.get<std::string>());
    return QString::fromStdString(quorvex::dump_json_compact(node));
}

const QString kHelpTail = QStringLiteral(
    "If this keeps happening, choose Help ▸ Send Diagnostics to Support… so we can see what happened.");

}  // namespace

// A number gives an empty string here, unlike in `loose`; callers take empty to mean that the
// reply says nothing.
QString ShellMessages::text(const Json& node) {
    return node.is_string() ? QString::fromStdString(node.get<std::string>()) : QString();
}

// The prefix brings its own trailing space. "Placed 'Pad'" with "Undid: " gives "Undid: Placed
// 'Pad'.", and a text that already ends in a full stop gets no second one. Blank or non-string
// input gives the fallback without the prefix.
QString ShellMessages::said(const Json& node, const QString& prefix, const QString& fallback) {
    const QString trimmed = text(node).trimmed();
    if (trimmed.isEmpty()) return fallback;
    return prefix + trimmed + (trimmed.endsWith('.') ? QString() : QStringLiteral("."));
}

QString ShellMessages::undid(const Json& reply) {
    // Undoing a take-back makes that change again: the words say what the user has now.
    const QString undone = text(at(reply, "undone")).trimmed();
    const QString head = QStringLiteral("Took back '");
    const QString in = QStringLiteral("' in '");
    // With "Took back 'Placed Pad' in 'Live'." the head and the final stop go, leaving "Placed
    // Pad' in 'Live'", and the result is "Placed Pad again in 'Live'.". Without a set, "Took back
    // 'Placed Pad'." becomes "Placed Pad again.".
    if (undone.startsWith(head)) {
        QString rest = undone.mid(head.size());
        if (rest.endsWith(QLatin1Char('.'))) rest.chop(1);
        // The last match is taken because the change's own words may contain "' in '" too; the set
        // name is what follows the final one.
        const qsizetype cut = rest.lastIndexOf(in);
        if (cut > 0 && rest.endsWith(QLatin1Char('\'')))
            return rest.left(cut) + QStringLiteral(" again in '") + rest.mid(cut + in.size()) + QLatin1Char('.');
        if (cut < 0 && rest.endsWith(QLatin1Char('\'')) && rest.size() > 1)
            return rest.left(rest.size() - 1) + QStringLiteral(" again.");
    }
    // Reached by ordinary changes and by a take-back whose quotes don't fit either pattern, such
    // as one with nothing between them; these are shown as the engine worded them.
    return said(at(reply, "undone"), QStringLiteral("Undid: "), QStringLiteral("Undid the last change."));
}

QString ShellMessages::redid(const Json& reply) {
    return said(at(reply, "redone"), QStringLiteral("Redid: "), QStringLiteral("Redid the change."));
}

QString ShellMessages::undoRedoItem(const Json& reply, bool redo) {
    // Whole: a cut label leaves the user guessing which step it is.
    const QString word = redo ? QStringLiteral("Redo") : QStringLiteral("Undo");
    // `simplified` folds line breaks and runs of blanks, so the label stays on one menu line. The
    // stop is cut before the empty test, so a label of just "." also gives the plain word. An "&"
    // is left as it is here; `menuText` does the doubling.
    QString label = text(at(reply, redo ? "nextRedo" : "nextUndo")).simplified();
    if (label.endsWith(QLatin1Char('.'))) label.chop(1);
    if (label.isEmpty()) return word;
    return word + QStringLiteral(": ") + label;
}

QString ShellMessages::menuText(QString words) {
    // A menu reads "&" as the mark of its shortcut letter; "&&" shows one "&".
    return words.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// An absent place, or a window name other than the two below, gives an empty string. The set name
// is optional and only adds " of 'Live'" to the sentence.
QString ShellMessages::madeElsewhere(const Json& reply, bool redo) {
    const Json& place = at(reply, redo ? "redoneIn" : "undoneIn");
    const QString window = text(at(place, "window"));
    const QString set = text(at(place, "setName")).trimmed();
    const QString of = set.isEmpty() ? QString() : QStringLiteral(" of '") + set + QLatin1Char('\'');
    if (window == QLatin1String("duplicates"))
        return QStringLiteral("That change was made in Duplicates and unused sounds") + of +
               QStringLiteral(", which shows it now.");
    if (window == QLatin1String("editMySet"))
        return QStringLiteral("That change was made in Edit my set") + of + QStringLiteral(", which shows it now.");
    return {};
}

// "typedName" decides the form: without it the line is just "Saved " and the path. With path
// "sets/live.psproj" and typed name "live.txt", the second sentence says that “live.txt” is saved
// as “live.psproj”, the folder being dropped by `fileName`.
QString ShellMessages::saved(const Json& reply) {
    const QString path = text(at(reply, "path"));
    const QString typed = text(at(reply, "typedName"));
    if (typed.isEmpty()) return QStringLiteral("Saved ") + path;
    return QStringLiteral("Saved ") + path + QString::fromUtf8(". A project file's name ends in .psproj, so \u201C") +
           typed + QString::fromUtf8("\u201D is saved as \u201C") + QFileInfo(path).fileName() + QString::fromUtf8("\u201D.");
}

// A missing or non-string "projectFile" counts as no file.
bool ShellMessages::saveNeedsAFile(const Json& reply) {
    return text(at(reply, "projectFile")).isEmpty();
}

// Only a JSON true asks; a missing value, a number or a string counts as no unsaved changes.
bool ShellMessages::asksBeforeOpen(const Json& reply) {
    const Json& unsaved = at(reply, "unsavedChanges");
    return unsaved.is_boolean() && unsaved.get<bool>();
}

QString ShellMessages::projectFileName(const Json& reply) {
    return text(at(reply, "name"));
}

QString ShellMessages::saveChangesBeforeOpenBody(const Json& reply) {
    const QString name = projectFileName(reply);
    const QString opening = QStringLiteral("Opening another project replaces it. Save it first if you want to come back to it.");
    if (!name.isEmpty()) return QStringLiteral("Your set has changes that are not saved in ") + name + QStringLiteral(". ") + opening;
    return QStringLiteral("Your set is not saved in a project file. ") + opening;
}

// Uses the same test as `saveChangesBeforeOpenBody`, so button and question agree: with no project
// file name, the button has the ellipsis form. Change both together.
QString ShellMessages::saveBeforeOpenButton(const Json& reply) {
    return projectFileName(reply).isEmpty() ? QStringLiteral("Save first…") : QStringLiteral("Save");
}

// A non-empty "where" wins, which is how the joined places from `soundsOnce` reach the printed
// line. Otherwise the set list is printed as it comes, and the slot is padded.
QString ShellMessages::soundPlace(const Json& item) {
    if (QString where = text(at(item, "where")); !where.isEmpty()) return where;
    QString slot = loose(at(item, "slot"));
    bool ok = false;
    const int number = slot.trimmed().toInt(&ok);
    // The sign is set apart so that the width of three counts digits only: 4 gives "004" and -4
    // gives "-004". A slot that is not a whole number is shown unchanged.
    if (ok) slot = (number < 0 ? QStringLiteral("-") : QString()) + QStringLiteral("%1").arg(std::abs(number), 3, 10, QLatin1Char('0'));
    return QStringLiteral("Set List ") + loose(at(item, "setList")) + QStringLiteral(", slot ") + slot;
}

QString ShellMessages::soundLine(const Json& item) {
    QString line = QStringLiteral("• ") + soundPlace(item) + QStringLiteral(": ") + loose(at(item, "name"));
    const QString source = text(at(item, "source"));
    if (!source.isEmpty()) line += QStringLiteral(" (from ") + source + QLatin1Char(')');
    return line;
}

QString ShellMessages::conversionSteps(const Json& survey) { return plexa::engine::ConversionWords::steps(survey); }

QString ShellMessages::conversionStatus(const Json& survey) {
    QStringList names;
    // Each name is wrapped in quotes before the test, so a size above 2 means that there is
    // something between them. Repeated names are listed once. If no name remains, the whole status
    // is empty, bank sentences included.
    for (const Json& sound : sounds(at(survey, "sounds")))
        if (const QString name = QLatin1Char('\'') + text(at(sound, "name")) + QLatin1Char('\'');
            name.size() > 2 && !names.contains(name))
            names.append(name);
    if (names.isEmpty()) return {};
    QString said = text(at(survey, "title")) + QStringLiteral(": ") + names.join(QStringLiteral(", ")) + QLatin1Char('.');
    // Its whole bank stays taken while it is placed, though the export writes none of it.
    for (const Json& sound : sounds(at(survey, "sounds")))
        if (const QString bank = text(at(sound, "keepsBank")); !bank.isEmpty())
            said += QStringLiteral(" Until it is taken out, '") + text(at(sound, "name")) + QStringLiteral("' keeps Bank ") +
                    bank + QStringLiteral(": a sound of another DUDERU bank finds no room there.");
    return said;
}

QString ShellMessages::conversionBody(const Json& survey) {
    // Needed because the line below would otherwise still return its two line breaks for a missing
    // survey, and the result would not be empty.
    if (!survey.is_object()) return {};
    return soundLines(sounds(at(survey, "sounds")), 10) + QStringLiteral("\n\n") + conversionSteps(survey);
}

QString ShellMessages::placesMoved(const Json& reply) {
    QStringList lines;
    for (const Json& moved : sounds(at(reply, "placesMoved"))) {
        const QString now = text(at(moved, "now"));
        const QString was = plexa::engine::BankChoice::placeHeading(text(at(moved, "was")));
        // An empty "now" means the sound lost its place without getting a new one, so only the old
        // place is named.
        lines.append(QLatin1Char('\'') + text(at(moved, "name")) + QLatin1Char('\'') +
                     (now.isEmpty() ? QStringLiteral(" no longer goes to ") + was +
                                          QStringLiteral(", and where it goes is not decided yet.")
                                    : QStringLiteral(" now goes to ") + plexa::engine::BankChoice::placeHeading(now) +
                                          QStringLiteral(", not ") + was + QLatin1Char('.')));
    }
    return lines.join(QLatin1Char(' '));
}

// `told` is searched for each refusal as a substring, so a line is left out only if it stands
// there word for word.
QString ShellMessages::refusesNow(const Json& reply, const QString& told) {
    QStringList refusals;
    if (const Json& listed = at(reply, "refusesNow"); listed.is_array())
        for (const Json& words : listed)
            if (const QString line = text(words); !line.isEmpty() && !told.contains(line)) refusals.append(line);
    return refusals.join(QLatin1Char(' '));
}

QString ShellMessages::refusedSounds(const Json& reply) {
    // The names under each reason, the reasons in the order the engine gives them.
    QStringList reasons;
    // The map sorts by its keys, so `reasons` separately keeps the order of first meeting. Pad
    // (r1), Bell (r2) and Vox (r1) give "Pad, Vox, as r1; Bell, as r2", with a count of 3.
    QMap<QString, QStringList> named;
    qsizetype count = 0;
    if (const Json& listed = at(reply, "refusedSounds"); listed.is_array())
        for (const Json& sound : listed) {
            const QString name = text(at(sound, "name"));
            // Skipped before counting, so the number in the sentence matches the names listed.
            if (name.isEmpty()) continue;
            const QString reason = text(at(sound, "reason"));
            if (!named.contains(reason)) reasons.append(reason);
            named[reason].append(name);
            ++count;
        }
    if (count == 0) return {};
    QStringList parts;
    for (const QString& reason : reasons)
        parts.append(named[reason].join(QStringLiteral(", ")) +
                     (reason.isEmpty() ? QString() : QStringLiteral(", as ") + reason));
    return QStringLiteral("The export refuses ") + plexa::engine::CountWords::of(count, QStringLiteral("sound")) +
           QStringLiteral(" you placed: ") + parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

QString ShellMessages::noLongerRefused(const Json& reply) {
    QStringList sounds;
    if (const Json& listed = at(reply, "noLongerRefused"); listed.is_array())
        for (const Json& sound : listed) {
            const QString name = text(at(sound, "name"));
            if (name.isEmpty()) continue;
            const QString place = text(at(sound, "placedAt"));
            // The parts hold commas themselves, which is why the sounds are joined with semicolons
            // below.
            sounds.append(place.isEmpty() ? name + QStringLiteral(", in a slot not chosen yet")
                                          : name + QStringLiteral(", at ") + plexa::engine::BankChoice::placeHeading(place));
        }
    if (sounds.isEmpty()) return {};
    // Only the want of a bank ended: the export may still refuse them for another reason (a step
    // on the NAUTILUS first), which its own words say.
    return plexa::engine::CountWords::of(sounds.size(), QStringLiteral("sound")) + QStringLiteral(" you placed") +
           plexa::engine::CountWords::agree(sounds.size(), QStringLiteral(" is"), QStringLiteral(" are")) +
           QStringLiteral(" no longer refused for want of a bank: ") + sounds.join(QStringLiteral("; ")) +
           QLatin1Char('.');
}

// With 12 items and a `max` of 10, ten lines are followed by "• … and 2 more".
QString ShellMessages::soundLines(const std::vector<Json>& items, int max) {
    QStringList lines;
    for (std::size_t i = 0; i < items.size() && static_cast<int>(i) < max; ++i) lines.append(soundLine(items[i]));
    QString joined = lines.join('\n');
    if (static_cast<int>(items.size()) > max)
        joined += QStringLiteral("\n• … and ") + QString::number(static_cast<int>(items.size()) - max) + QStringLiteral(" more");
    return joined;
}

bool ShellMessages::anyBankOnly(const std::vector<Json>& items) {
    for (const Json& item : items) {
        const Json& flag = at(item, "bankOnly");
        if (flag.is_boolean() && flag.get<bool>()) return true;
    }
    return false;
}

// Returns copies, so the list stays valid after the reply is gone. Elements that are not objects
// are dropped, and anything but an array gives an empty list.
std::vector<Json> ShellMessages::sounds(const Json& node) {
    std::vector<Json> list;
    if (!node.is_array()) return list;
    for (const Json& element : node)
        if (element.is_object()) list.push_back(element);
    return list;
}

std::vector<Json> ShellMessages::soundsOnce(const std::vector<Json>& items) {
    std::vector<Json> once;
    // Runs parallel to `once`: entry i is the key of sound i, so both must grow together for the
    // index taken from `found` to be right.
    std::vector<std::pair<QString, QString>> keys;
    for (const Json& item : items) {
        const std::pair<QString, QString> key{loose(at(item, "name")), text(at(item, "source"))};
        const QString where = soundPlace(item);
        const auto found = std::find(keys.begin(), keys.end(), key);
        if (found == keys.end()) {
            keys.push_back(key);
            Json first = item;
            // Written even when the item had no "where", so the merge below can count on a string.
            // "Pad" in slots 4 and 9 of Set List 0 ends with "Set List 0, slot 004; Set List 0,
            // slot 009". The caller's items are not changed.
            first["where"] = where.toStdString();
            once.push_back(std::move(first));
            continue;
        }
        Json& merged = once[static_cast<std::size_t>(found - keys.begin())];
        merged["where"] = merged["where"].get<std::string>() + "; " + where.toStdString();
    }
    return once;
}

QStringList ShellMessages::knownLimitationLines(const Json& reply) {
    QStringList lines;
    for (const Json& item : sounds(at(reply, "sounds"))) {
        const QString head = text(at(item, "where")) + QStringLiteral(": ") + loose(at(item, "name")) + QStringLiteral(" — ");
        // Any kind other than "song", a missing one included, gets the text about built-in sounds.
        if (text(at(item, "kind")) == QLatin1String("song"))
            lines.append(head + QStringLiteral("Song slots reference Song data, which does not transfer with a sound set."));
        else
            lines.append(head + QStringLiteral("uses sounds built into specific keyboards or expansion libraries; it may "
                                               "not sound correct unless the target instrument has the same content installed."));
    }
    return lines;
}

QString ShellMessages::knownLimitationsIntro(int count) {
    return engine::CountWords::of(qint64(count), QStringLiteral("sound")) + QStringLiteral(" in your set ") + engine::CountWords::agree(count, QStringLiteral("touches"), QStringLiteral("touch")) + QStringLiteral(" known limitations (see Help ▸ Owner's "
                                                   "Manual, and the license terms):");
}

QString ShellMessages::importFailedStatus(const QString& text) {
    return QStringLiteral("Import failed: ") + text;
}

// The two known error types have fixed advice and ignore `message`. For other types the engine's
// message is shown unchanged, unless it is blank or starts with "internal error" in any letter
// case; then the generic text takes its place.
QString ShellMessages::importRefusal(const std::optional<QString>& errorType, const QString& message) {
    const QString generic = QStringLiteral(
                                "Something went wrong while Plexa Studio was reading this set, so it was not imported. "
                                "Close Plexa Studio, open it again and import the set once more. ") +
                            kHelpTail;
    if (!errorType) return generic;
    if (*errorType == QLatin1String("EngineDown"))
        return QStringLiteral("Plexa Studio stopped while reading this set, so it was not imported. Close Plexa Studio, open "
                              "it again and import the set once more. ") +
               kHelpTail;
    if (*errorType == QLatin1String("EngineTimeout"))
        return QStringLiteral("Reading this set took too long, so it was not imported. Choose the set's own folder, the one "
                              "that holds its .PCG file, not a whole drive or your Documents folder, and import it again. ") +
               kHelpTail;
    if (message.trimmed().isEmpty() || message.startsWith(QLatin1String("internal error"), Qt::CaseInsensitive)) return generic;
    return message;
}

QString ShellMessages::setsImported(qint64 count) {
    if (count == 0) return QStringLiteral("No set imported.");
    return engine::CountWords::of(count, QStringLiteral("set")) + QStringLiteral(" imported.");
}

}  // namespace plexa::shell
