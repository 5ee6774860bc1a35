// set_list_sizes: the memory bars' figures and texts and the size dialogs' texts.
#include "Views/SetLists/set_list_sizes.hpp"

#include "Engine/count_words.hpp"
#include "Engine/into_my_set_list.hpp"
#include "Engine/reply_reading.hpp"
#include "Engine/row_models.hpp"
#include "Views/SetLists/set_list_outcomes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace plexa::views {

namespace {

// Turns the JSON of donor lists, budgets, previews and size answers into memory bars, table rows
// and dialog sentences. For a bar, sourceMemory or targetMemory reads the figures through
// setListSizesFigures, and memoryBar turns them into a percentage, a colour from gradientColor and
// a hint. The two combined-size dialogs share one builder and differ in headline, sentence and
// slot key. The slot table is worded from SlotInfoFacts, while placedAtOf and refusedAt look up
// one slot in a preview. No results are kept between calls, so the functions can be called in any
// order.
struct SetListSizesStop {
    double position;
    int red;
    int green;
    int blue;
};

// Positions must rise strictly and run from 0 to 100: gradientColor clamps to that range, searches
// upwards and divides by the distance between neighbours.
constexpr std::array<SetListSizesStop, 5> setListSizesStops{{
    {0, 52, 180, 120},
    {55, 96, 190, 74},
    {72, 226, 200, 58},
    {86, 233, 142, 40},
    {100, 216, 58, 52},
}};

// Halves go to the even neighbour (224.5 gives 224), as the bar colours were always worked out.
int setListSizesLerp(int lower, int upper, double t) {
    // With t between 0 and 1 the result stays between the two channel values, so the mask changes
    // nothing for the stops above.
    return static_cast<int>(std::nearbyint(lower + (upper - lower) * t)) & 0xFF;
}

// A whole number, also when written as text; the fallback for anything else.
qint64 setListSizesWhole(const Json* node, qint64 fallback) {
    // A missing key arrives here as a null pointer and is treated like a JSON null.
    if (!node || node->is_null()) return fallback;
    if (node->is_number_integer()) return node->get<qint64>();
    if (node->is_number_unsigned()) return static_cast<qint64>(std::min<quint64>(node->get<quint64>(), INT64_MAX));
    bool ok = false;
    const QString text = node->is_string() ? QString::fromStdString(node->get<std::string>())
                                           : QString::fromStdString(quorvex::dump_json_compact(*node));
    // The whole trimmed text must be a number: " 42 " gives 42, while "12.5" or an empty string
    // gives the fallback.
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : fallback;
}

// The fallback stands in only when the lookup finds no member; whatever text a found member yields
// is kept, even if it is empty.
QString setListSizesTextOr(const Json& node, const char* key, const QString& fallback) {
    return engine::reply::member(node, key) ? engine::reply::text(node, key) : fallback;
}

// Amount and limit may come from different objects: a source set passes its package and the
// device, the target passes its budget twice. A missing or unreadable limit becomes 0, which
// memoryBar takes as no limit to measure against.
MemoryFigures setListSizesFigures(const Json& holder, const Json& limits) {
    MemoryFigures figures;
    figures.bytes = setListSizesWhole(engine::reply::member(holder, "sampleBytes"), 0);
    figures.limitBytes = setListSizesWhole(engine::reply::member(limits, "limitBytes"), 0);
    figures.sizeText = setListSizesTextOr(holder, "sampleSize", QStringLiteral("0 B"));
    figures.limitText = engine::reply::text(limits, "limitLabel");
    return figures;
}

// The sign is added after padding so that the three places count digits only: 7 gives "007", -5
// gives "-005", and 1234 keeps all four digits.
QString setListSizesSlot(qint64 number) {
    const QString digits = QStringLiteral("%1").arg(number < 0 ? -number : number, 3, 10, QLatin1Char('0'));
    return number < 0 ? QLatin1Char('-') + digits : digits;
}

// Halves go away from zero here, unlike in the bar colours: 62.5 is written as "63".
QString setListSizesPercent(double percent) { return QString::number(std::round(percent), 'f', 0); }

QString setListSizesDash(const QString& text) { return text.isEmpty() ? QStringLiteral("—") : text; }

// The reference the slot holds, its bank as the keyboard built for names it ("Program A 015");
// the bare numbers only for a bank that keyboard has no name for.
QString setListSizesReference(const QString& type, const SlotInfoFacts& facts) {
    if (!facts.refBankName.isEmpty() && facts.refPatch >= 0)
        return type + QLatin1Char(' ') + facts.refBankName + QLatin1Char(' ') + setListSizesSlot(facts.refPatch);
    // A negative refPatch also ends here, even if the bank has a name. Bank 3 with patch 15 reads
    // "Program 3/15", without padding.
    return type + QLatin1Char(' ') + QString::number(facts.refBank) + QLatin1Char('/') + QString::number(facts.refPatch);
}

// The caller supplies what differs: slotKey names the field holding each row's slot number, and
// sharedSentence must contain {0} where the saved size goes.
CombinedSizeTexts setListSizesCombined(const QString& headline, const Json& answer, const QString& sharedSentence,
                                       const char* slotKey) {
    namespace reply = engine::reply;
    CombinedSizeTexts texts;
    texts.headline = headline;
    texts.combined = QStringLiteral("Combined sample memory: ") + reply::text(answer, "combinedSize");
    texts.fileCount = reply::text(answer, "combinedFileCount") + QStringLiteral(" sample file(s) in total.");
    // The sentence is set only when sharing saves something; otherwise shared stays as
    // CombinedSizeTexts initialises it. The replacement works on a copy because replace changes
    // the string in place.
    if (setListSizesWhole(reply::member(answer, "sharedSavedBytes"), 0) > 0)
        texts.shared = QString(sharedSentence).replace(QStringLiteral("{0}"), reply::text(answer, "sharedSavedSize"));
    QStringList rows;
    const Json* slotList = reply::member(answer, "slots");
    // A missing or malformed slot list leaves the rows empty, while the headline and totals are
    // still filled in.
    if (slotList && slotList->is_array()) {
        for (const Json& entry : *slotList)
            rows.append(setListSizesSlot(engine::IntoMySetList::toInt(reply::member(entry, slotKey))) +
                        QStringLiteral("  ") + reply::text(entry, "name") + QStringLiteral("  —  ") +
                        reply::text(entry, "sampleSize"));
    }
    texts.rows = rows.join(QLatin1Char('\n'));
    return texts;
}

}  // namespace

QString SetListSizes::fmtBytes(qint64 bytes) {
    return engine::CountWords::size(bytes);
}

// Finds the two stops around the percentage and blends each channel. For 63.5 they are 55 and 72,
// so t is 8.5 / 17 = 0.5 and the colour is 161, 195, 66.
QColor SetListSizes::gradientColor(double percent) {
    // NaN has to be caught first: clamp would let it through, and it would reach the conversion to
    // int, which is undefined for NaN.
    const double x = std::isnan(percent) ? 0 : std::clamp(percent, 0.0, 100.0);
    // Starting at 1 guarantees a lower neighbour, and the loop stops at the last entry. A value
    // exactly on a stop becomes the upper end of its span, so 72 gives t = 1 and that stop's own
    // colour.
    std::size_t upper = 1;
    while (upper + 1 < setListSizesStops.size() && setListSizesStops[upper].position < x) ++upper;
    const SetListSizesStop& high = setListSizesStops[upper];
    const SetListSizesStop& low = setListSizesStops[upper - 1];
    const double span = high.position - low.position;
    const double t = span == 0 ? 0 : (x - low.position) / span;
    return QColor(setListSizesLerp(low.red, high.red, t), setListSizesLerp(low.green, high.green, t),
                  setListSizesLerp(low.blue, high.blue, t), 255);
}

std::optional<MemoryFigures> SetListSizes::sourceMemory(const Json& donorList, const QString& packageId) {
    const Json* packages = engine::reply::member(donorList, "packages");
    if (!packages || !packages->is_array()) return std::nullopt;
    const Json* device = engine::reply::member(donorList, "device");
    // Stands in when the list has no device, so the package's size is still returned, with a limit
    // of 0. It is static so that the reference passed on needs no copy.
    static const Json noDevice = Json::object();
    for (const Json& entry : *packages) {
        // The id must be present as well as equal, so an entry without one cannot match, whatever
        // packageId holds. The first match wins.
        if (!engine::reply::member(entry, "id") || engine::reply::text(entry, "id") != packageId) continue;
        return setListSizesFigures(entry, device ? *device : noDevice);
    }
    return std::nullopt;
}

std::optional<MemoryFigures> SetListSizes::targetMemory(const Json* budget) {
    if (!budget || budget->is_null()) return std::nullopt;
    return setListSizesFigures(*budget, *budget);
}

// percent keeps the true load while shown is held to 0..100 for drawing: 150 bytes of 100 give
// percent 150, shown 100 and over set. The hint quotes percent when over and shown otherwise.
MemoryBar SetListSizes::memoryBar(BarKind kind, const MemoryFigures& figures) {
    MemoryBar bar;
    const bool source = kind == BarKind::Source;
    // Without a positive limit there is nothing to divide by, so percent keeps its initial value
    // and over stays false.
    if (figures.limitBytes > 0)
        bar.percent = static_cast<double>(figures.bytes) / static_cast<double>(figures.limitBytes) * 100.0;
    bar.shown = std::clamp(bar.percent, 0.0, 100.0);
    // Compares bytes, not the rounded percentage: 1004 of 1000 is over although the hint's figure
    // rounds to 100.
    bar.over = figures.limitBytes > 0 && figures.bytes > figures.limitBytes;
    // The source bar is green while the imported set alone fits and red when it does not.
    bar.color = gradientColor(source && !bar.over ? 0 : bar.percent);
    bar.text = figures.sizeText + QStringLiteral(" of ") + figures.limitText;
    const QString lead = QStringLiteral("% of the keyboard's sample memory");
    if (source)
        bar.hint = bar.over ? setListSizesPercent(bar.percent) + lead +
                                  QStringLiteral(": this set alone is larger than the keyboard can hold")
                            : setListSizesPercent(bar.shown) + lead + QStringLiteral(", if this set were loaded alone");
    else
        bar.hint = bar.over ? setListSizesPercent(bar.percent) + lead + QStringLiteral(": ") +
                                  fmtBytes(figures.bytes - figures.limitBytes) + QStringLiteral(" over the limit")
                            : setListSizesPercent(bar.shown) + lead +
                                  QStringLiteral(". Libraries already on the keyboard use part of it too.");
    return bar;
}

// Clamps again, so a raw percentage above 100 fills the track and no more. A track of 200 at 45
// gives 90; a negative track width gives 0.
double SetListSizes::fillWidth(double trackWidth, double percent) {
    const double share = std::isnan(percent) ? 0 : std::clamp(percent, 0.0, 100.0);
    return std::max(0.0, trackWidth * share / 100.0);
}

QString SetListSizes::refTypeName(int refType) {
    switch (refType) {
    case 0: return QStringLiteral("Combination");
    case 1: return QStringLiteral("Program");
    case 2: return QStringLiteral("Song");
    default: return QStringLiteral("—");
    }
}

// The Reference row tests its cases in order: refused wins, then "convert", and only then
// placedAt. An unset placedAt shows the slot's own reference, an empty one says that the export
// has not chosen yet, and any other text is shown as the place.
QList<QPair<QString, QString>> SetListSizes::slotInfoRows(const SlotInfoFacts& facts, const QString& targetList,
                                                          const QString& addingTo, const QString& samples) {
    const QString type = refTypeName(facts.refType);
    return {
        {QStringLiteral("Sound"), facts.name},
        {QStringLiteral("Type"), type},
        {QStringLiteral("Set"), setListSizesDash(facts.donorName)},
        {QStringLiteral("Its own bank and number"),
         setListSizesDash(facts.sourceBank) + QStringLiteral(" · ") + setListSizesDash(facts.sourceSlot)},
        {QStringLiteral("Source Set List"), setListSizesDash(facts.sourceSetListIndex)},
        {QStringLiteral("Reference"),
         facts.refused ? type + QStringLiteral(" in no slot: the export refuses it, as the Checks page says")
         : facts.sampleTransfer == QLatin1String("convert")
             ? type + QStringLiteral(" in no slot: the export gives it one only from the set your NAUTILUS converted")
         : !facts.placedAt ? setListSizesReference(type, facts)
         : facts.placedAt->isEmpty()
             ? type + QStringLiteral(" in a slot the export has not chosen yet")
             : type + QLatin1Char(' ') + *facts.placedAt},
        {QStringLiteral("Target slot"),
         QStringLiteral("Set List ") + targetList + QStringLiteral(" · slot ") + setListSizesSlot(facts.slot)},
        {QStringLiteral("Sample memory"), facts.sampleSize.isEmpty() ? QStringLiteral("0 B") : facts.sampleSize},
        {QStringLiteral("Sample files"), QString::number(facts.fileCount)},
        {QStringLiteral("Sample transfer"), engine::Transfers::tip(facts.sampleTransfer, addingTo, samples)},
    };
}

// Keeps two answers apart that slotInfoRows words differently: no value means that the preview
// gives no place for the slot, an empty string that it lists the slot with an empty place.
std::optional<QString> SetListSizes::placedAtOf(const Json& preview, int slot) {
    if (!preview.is_object() || !preview.contains("slots") || !preview["slots"].is_array()) return std::nullopt;
    for (const Json& entry : preview["slots"]) {
        // The object test must come first because value throws on anything else. An entry without
        // an index yields null, which equals no slot number, and an index written as text does not
        // match either.
        if (!entry.is_object() || entry.value("index", Json()) != Json(slot)) continue;
        const Json place = entry.value("placedAt", Json());
        // The first entry with this index decides; without a text place the search ends instead of
        // trying later duplicates.
        if (!place.is_string()) return std::nullopt;
        return QString::fromStdString(place.get<std::string>());
    }
    return std::nullopt;
}

// Only a JSON true counts: a missing key, the number 1 or the text "true" all read as not refused.
bool SetListSizes::refusedAt(const Json& entry) {
    return entry.is_object() && entry.value("refused", Json()) == Json(true);
}

// The first entry with the slot's index decides, and a slot the preview does not list counts as
// not refused.
bool SetListSizes::refusedAt(const Json& preview, int slot) {
    if (!preview.is_object() || !preview.contains("slots") || !preview["slots"].is_array()) return false;
    for (const Json& entry : preview["slots"])
        if (entry.is_object() && entry.value("index", Json()) == Json(slot)) return refusedAt(entry);
    return false;
}

// The lines come in a fixed order. addingTo changes only how the set is named in the third one:
// empty gives "your new set".
QStringList SetListSizes::sourceSlotSizeTexts(const Json& answer, const QString& addingTo) {
    namespace reply = engine::reply;
    return {
        reply::text(answer, "name") + QStringLiteral("  ·  ") + reply::text(answer, "type"),
        QStringLiteral("Sample memory: ") + reply::text(answer, "sampleSize"),
        reply::text(answer, "fileCount") + QStringLiteral(" sample file(s) would be copied into ") +
            SetListOutcomes::yourSet(addingTo) + QLatin1Char('.'),
        QStringLiteral("This is what the sound adds to your set's sample RAM. Sounds that use only ROM samples cost "
                       "nothing extra."),
    };
}

// The headline uses the caller's count, which is not compared with the number of rows in the
// reply. Rows are numbered from slotIndex here and from targetSlot in the target version.
CombinedSizeTexts SetListSizes::combinedSourceSizeTexts(qsizetype count, const Json& reply) {
    return setListSizesCombined(QString::number(count) + QStringLiteral(" sounds selected"), reply,
                                QStringLiteral("These sounds share samples: {0} is used by more than one of them and "
                                               "is counted (and exported) only once."),
                                "slotIndex");
}

CombinedSizeTexts SetListSizes::combinedTargetSizeTexts(qsizetype count, const Json& reply, const QString& addingTo) {
    return setListSizesCombined(engine::CountWords::of(qint64(count), QStringLiteral("slot")) + QStringLiteral(" of ") + SetListOutcomes::yourSet(addingTo) +
                                    QStringLiteral(" selected"),
                                reply,
                                QStringLiteral("These slots share samples: {0} is used by more than one of them (e.g. "
                                               "the same sound placed twice) and is stored — and exported — only once."),
                                "targetSlot");
}

}  // namespace plexa::views
