// ExportWords: the lenient reading of the export reply into its result text.
#include "Views/Export/export_words.hpp"
#include "Engine/count_words.hpp"

#include "Engine/building_words.hpp"
#include "Engine/into_my_set_list.hpp"
#include "Views/Common/customer_notices.hpp"

#include <QLocale>
#include <QStringList>

namespace plexa::views {

namespace {

namespace reply = engine::reply;

constexpr qsizetype exportWordsPlacedShown = 10;
constexpr qsizetype exportWordsWarningsShown = 5;
constexpr int exportWordsSetListShown = 10;

// The array at the key; a missing or mistyped member reads as no items, as an absent one would.
const engine::Json* exportWordsArray(const engine::Json& node, const char* key) {
    const engine::Json* array = reply::member(node, key);
    return array && array->is_array() ? array : nullptr;
}

// A string item as itself, any other item as its JSON text, a null item as "".
QStringList exportWordsItemTexts(const engine::Json& node, const char* key) {
    QStringList texts;
    const engine::Json* array = exportWordsArray(node, key);
    if (!array) return texts;
    for (const engine::Json& item : *array) {
        if (item.is_null()) texts.append(QString());
        else if (item.is_string()) texts.append(QString::fromStdString(item.get<std::string>()));
        else texts.append(QString::fromStdString(quorvex::dump_json_compact(item)));
    }
    return texts;
}

// Only string items count; anything else reads as "" and is dropped by the sections.
QStringList exportWordsStrings(const engine::Json& node, const char* key) {
    QStringList texts;
    const engine::Json* array = exportWordsArray(node, key);
    if (!array) return texts;
    for (const engine::Json& item : *array)
        texts.append(item.is_string() ? QString::fromStdString(item.get<std::string>()) : QString());
    return texts;
}

// Any number is taken; the sizes are shown with one decimal, so a double loses nothing visible.
QString exportWordsMegabytes(const engine::Json& node) {
    const engine::Json* bytes = reply::member(node, "copiedBytes");
    const double value = bytes && bytes->is_number() ? bytes->get<double>() : 0.0;
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value / 1000000.0, 'f', 1);
}

// The bytes copied in a unit that shows them ("42.0 KB"), as the engine writes them; a reply
// without that says megabytes.
QString exportWordsCopiedSize(const engine::Json& node) {
    const QString size = reply::text(node, "copiedSize");
    return size.isEmpty() ? exportWordsMegabytes(node) + QStringLiteral(" MB") : size;
}

// The set the package is, as the result names it: the user's own set it was checked over while
// adding to it ("your set LIVE_2024"), else the new set.
QString exportWordsSet(const engine::Json& node) {
    if (reply::text(node, "buildMode") != QLatin1String("add")) return engine::BuildingWords::yourSet({});
    const QString over = reply::text(node, "checkedOver");
    return over.isEmpty() ? QStringLiteral("your set") : engine::BuildingWords::yourSet(over);
}

QString exportWordsHead(const engine::Json& node) {
    static const QString kOfTheMemory = QStringLiteral(" of the keyboard's sample memory");
    // The sample memory the package takes on the keyboard, the figure of the Set Lists page's bar.
    const QString samples = reply::text(node, "sampleSize");
    const QString outputPath = reply::text(node, "outputPath");
    const QString status = CustomerNotices::checkStatusWords(reply::text(node, "validationStatus"));
    if (reply::text(node, "buildMode") == QLatin1String("add")) {
        // Checked as the keyboard loads it: laid over the user's own set.
        const QString over = reply::text(node, "checkedOver");
        return QStringLiteral("Your set") + (over.isEmpty() ? QString() : QLatin1Char(' ') + over) +
               QStringLiteral(", with the sounds added: ") + outputPath +
               (over.isEmpty() ? QStringLiteral("\nChecked: ") : QStringLiteral("\nChecked over your set ") + over + QStringLiteral(": ")) +
               status + (samples.isEmpty() ? QString() : QStringLiteral("\nSamples: ") + samples + kOfTheMemory);
    }
    // Then the sample memory the samples take, the bar's figure, beside the files copied.
    return QStringLiteral("Package: ") + outputPath + QStringLiteral("\nValidation: ") + status +
           QStringLiteral("\nFiles copied: ") + reply::text(node, "copiedCount") + QStringLiteral(" (") +
           exportWordsCopiedSize(node) + QStringLiteral(" — only the samples your slots need)") +
           (samples.isEmpty() ? QString() : QStringLiteral("\nSamples: ") + samples + kOfTheMemory);
}

// "\n\nheading", then at most `shown` bullet lines and a line counting the rest with `more`.
QString exportWordsBullets(const QString& heading, const QStringList& items, qsizetype shown, const QString& more) {
    QString text = QStringLiteral("\n\n") + heading;
    for (qsizetype i = 0; i < items.size() && i < shown; ++i) text += QStringLiteral("\n• ") + items[i];
    if (items.size() > shown)
        text += QStringLiteral("\n• … and ") + QString::number(items.size() - shown) + QStringLiteral(" more") + more;
    return text;
}

}  // namespace

ExportWords::ResultText ExportWords::exportResultText(const engine::Json& node) {
    ResultText result;
    result.title = reply::text(node, "validationStatus") == QLatin1String("Failed")
                       ? QStringLiteral("Export finished with problems")
                       : QStringLiteral("Export complete");
    result.guide = shell::LoadingGuide::from(reply::member(node, "loadingGuide"));

    // What the package asks of the user comes before anything else: without it the sounds do not
    // play as they did in their sets.
    QStringList needs;
    for (const QString& need : exportWordsStrings(node, "needs"))
        if (!need.isEmpty()) needs.append(need);
    QString body;
    if (!needs.isEmpty()) {
        body = QStringLiteral("What ") + exportWordsSet(node) + QStringLiteral(" needs:");
        for (const QString& need : needs) body += QStringLiteral("\n• ") + need;
        body += QStringLiteral("\n\n");
    }
    body += exportWordsHead(node);
    // The folder is not named as the package was: the engine says what it wrote, and why.
    if (const QString note = reply::text(node, "folderNote"); !note.isEmpty()) body += QStringLiteral("\n") + note;
    // An export under the name of an earlier one takes its place: said, not left to be found out.
    if (const QString replaced = reply::text(node, "replacedNote"); !replaced.isEmpty())
        body += QStringLiteral("\n") + replaced;
    else if (reply::isTrue(node, "replacedEarlier"))
        body += QStringLiteral("\nIt replaced your earlier package \"") + reply::text(node, "folderName") +
                QStringLiteral("\" in that folder.");
    // A failed export's folder beside the package holds a .PCG the keyboard lists too: said what it is.
    if (const QString aside = reply::text(node, "setAsideNote"); !aside.isEmpty()) body += QStringLiteral("\n") + aside;
    // The keyboard's banks loading it replaces, with the owner's sounds there: said before it is loaded.
    if (const QStringList banks = exportWordsItemTexts(node, "replacedBanks"); !banks.isEmpty())
        body += exportWordsBullets(QStringLiteral("Loading it replaces these banks of your keyboard:"), banks,
                                   banks.size(), QString());
    // The user's own changes the file carries, each as the Changes view tells it.
    if (const QStringList changes = exportWordsItemTexts(node, "carriedChanges"); !changes.isEmpty()) {
        const QStringList from = exportWordsItemTexts(node, "carriedFrom");
        QString tools;
        for (qsizetype i = 0; i < from.size(); ++i)
            tools += (i == 0 ? QString() : i + 1 == from.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + from[i];
        body += exportWordsBullets(QStringLiteral("It also carries the changes you made to your set") +
                                       (tools.isEmpty() ? QString() : QStringLiteral(" in ") + tools) + QLatin1Char(':'),
                                   changes, exportWordsPlacedShown, QStringLiteral(" (all in the read-me)"));
    }
    if (const QStringList placed = exportWordsItemTexts(node, "placedAt"); !placed.isEmpty())
        body += exportWordsBullets(QStringLiteral("Where the new sounds are:"), placed, exportWordsPlacedShown,
                                   QStringLiteral(" (all in the read-me)"));
    // A list that was empty in the user's set is named by its number and name, as the read-me names it.
    if (const QString lists = reply::text(node, "newSetLists").trimmed(); !lists.isEmpty()) body += QStringLiteral("\n\n") + lists;
    body += engine::IntoMySetList::exportSection(exportWordsStrings(node, "setListSlots"), exportWordsSetListShown);
    if (const QStringList errors = exportWordsItemTexts(node, "validationErrors"); !errors.isEmpty())
        body += exportWordsBullets(QStringLiteral("Validation errors:"), errors, errors.size(), QString());
    if (const QString missing = CustomerNotices::missingFiles(exportWordsStrings(node, "missing"), QStringLiteral("\n"),
                                                                exportWordsSet(node));
        !missing.isEmpty())
        body += QStringLiteral("\n\n") + missing;
    // The warnings to act on come first; the routine notes, those the engine's read-me files under
    // its notes, are said in one line.
    QStringList warnings;
    qsizetype routine = 0;
    const QStringList notes = exportWordsItemTexts(node, "routineNotes");
    // A sentence said twice is one thing to check; an empty one is none.
    for (const QString& warning : exportWordsItemTexts(node, "warnings")) {
        if (warning.trimmed().isEmpty()) continue;
        if (notes.contains(warning)) ++routine;
        else if (!warnings.contains(warning)) warnings.append(warning);
    }
    // Named as the Checks page names them: warnings to look at, notes with nothing to do.
    if (!warnings.isEmpty()) {
        body += exportWordsBullets(engine::CountWords::of(qint64(warnings.size()), QStringLiteral("warning")) + QStringLiteral(" to look at before you play:"),
                                   warnings, exportWordsWarningsShown, QString());
        body += QStringLiteral("\nThe full list is in Logs/build-warnings.txt inside the package.");
    }
    if (routine > 0) {
        // Added to the user's own set, the slots are that set's: no new set is built.
        const QString base = reply::text(node, "buildMode") == QLatin1String("add")
                                 ? exportWordsSet(node)
                                 : QStringLiteral("the set your new set is built on");
        body += QStringLiteral("\n\n") + QString::number(routine) +
                (routine == 1 ? QStringLiteral(" note, nothing to do: it is in the read-me (such as a sound that "
                                               "took an unused slot of ") +
                                    base + QStringLiteral(").")
                              : QStringLiteral(" notes, nothing to do: they are in the read-me (such as sounds that "
                                               "took unused slots of ") +
                                    base + QStringLiteral(")."));
    }
    body += result.guide
                ? QStringLiteral("\n\nNext: the load settings, explained. The same is in README_LOAD_INSTRUCTIONS.txt in the folder.")
                : QStringLiteral("\n\nHow to load it on your keyboard: README_LOAD_INSTRUCTIONS.txt in the folder.");
    // Written straight onto a USB stick: when it may be pulled out.
    if (const QString note = reply::text(node, "driveNote"); !note.isEmpty()) body += QStringLiteral("\n\n") + note;
    result.body = body;
    return result;
}

}  // namespace plexa::views
