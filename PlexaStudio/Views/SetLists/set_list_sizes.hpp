#pragma once
// set_list_sizes: the Set List builder's sample-memory figures and texts. Reads the engine's
// memory figures for the two memory bars, works out each bar's percentage, colour, text and hint,
// and words the slot information and the size dialogs from the engine's replies. The engine gives
// every size text; only the amount over the limit is formatted here, with a decimal point like
// the engine's texts, never the user's locale. Pure functions; the page builds the widgets.
#include "utils/json_text.hpp"

#include "Engine/count_words.hpp"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace plexa::views {

using Json = quorvex::Json;

// The sample bytes of one side against the keyboard's limit, as the engine reports them.
struct MemoryFigures {
    qint64 bytes = 0;
    qint64 limitBytes = 0;
    QString sizeText = QStringLiteral("0 B");
    QString limitText;
    bool operator==(const MemoryFigures&) const = default;
};

// What one memory bar shows.
struct MemoryBar {
    double percent = 0;  // may exceed 100
    double shown = 0;    // the percent kept to 0..100, the fill's share of the track
    bool over = false;
    QColor color;
    QString text;
    QString hint;
};

// The values of a target slot that the slot information lists.
struct SlotInfoFacts {
    int slot = 0;
    QString name;
    int refType = -1;
    int refBank = -1;
    QString refBankName;  // the reference's bank as the keyboard built for names it
    int refPatch = -1;
    QString donorName;
    QString sourceBank;
    QString sourceSlot;
    QString sourceSetListIndex;
    QString sampleSize;
    int fileCount = 0;
    QString sampleTransfer;
    // Where the export puts the sound ("INT-A 124"), as the engine's plan says; empty while the
    // export has not chosen its slot; none when the plan could not be asked.
    std::optional<QString> placedAt;
    bool refused = false;  // the export refuses the sound
};

// The texts of a combined size dialog, top to bottom; `shared` is "" when nothing is shared.
struct CombinedSizeTexts {
    QString headline;
    QString combined;
    QString fileCount;
    QString shared;
    QString rows;
    bool operator==(const CombinedSizeTexts&) const = default;
};

class SetListSizes {
public:
    enum class BarKind { Source, Target };

    // Initial texts of the bars, before the first update.
    static QString initialText() { return QStringLiteral("0 B / —"); }
    static QString initialSourceHint() { return QStringLiteral("Choose a set"); }
    static QString initialTargetHint() { return QStringLiteral("0% of the keyboard's sample memory"); }

    // "512 B", "1.5 KB" … "TB": one decimal with a point above bytes; negative sizes by magnitude.
    static QString fmtBytes(qint64 bytes);
    // The bar colour at a percentage, along the gradient from green to red.
    static QColor gradientColor(double percent);

    // The imported set's figures in a `donor.list` reply; none when the set is not listed.
    static std::optional<MemoryFigures> sourceMemory(const Json& donorList, const QString& packageId);
    // The figures of the "budget" object of `plexa.state`; none when it is missing.
    static std::optional<MemoryFigures> targetMemory(const Json* budget);
    static MemoryBar memoryBar(BarKind kind, const MemoryFigures& figures);
    // The fill's width in a track of `trackWidth` at a percentage, never below 0.
    static double fillWidth(double trackWidth, double percent);

    // "Combination", "Program", "Song", else "—".
    static QString refTypeName(int refType);
    // The slot information's rows, label and value.
    // `addingTo` and `samples`: the way of building, as Transfers::tip takes it.
    static QList<QPair<QString, QString>> slotInfoRows(const SlotInfoFacts& facts, const QString& targetList,
                                                       const QString& addingTo = {}, const QString& samples = {});
    // The "placedAt" of that slot in a `plexa.keyboard_preview` reply; none when it has none.
    static std::optional<QString> placedAtOf(const Json& preview, int slot);
    // Whether a slot of a `plexa.keyboard_preview` reply holds a sound the export refuses.
    static bool refusedAt(const Json& entry);
    static bool refusedAt(const Json& preview, int slot);

    static QString measuringTitle() { return QStringLiteral("Measuring sample memory…"); }
    static QString measuringSounds(qsizetype count) { return engine::CountWords::of(count, QStringLiteral("sound")); }
    static QString measuringSlots(qsizetype count) { return QString::number(count) + QStringLiteral(" slots"); }
    static QString sampleSizeTitle() { return QStringLiteral("Sample size"); }
    static QString combinedSizeTitle() { return QStringLiteral("Combined sample size"); }
    static QString closeButton() { return QStringLiteral("Close"); }

    // The four texts of the one-slot dialog from a `donor.slot_size` reply. `addingTo`: the
    // user's own set the sounds are added to; empty for a new set.
    static QStringList sourceSlotSizeTexts(const Json& reply, const QString& addingTo = {});
    // The combined dialogs from `donor.slots_size` and `plexa.slots_size` replies.
    static CombinedSizeTexts combinedSourceSizeTexts(qsizetype count, const Json& reply);
    static CombinedSizeTexts combinedTargetSizeTexts(qsizetype count, const Json& reply, const QString& addingTo = {});
};

}  // namespace plexa::views
