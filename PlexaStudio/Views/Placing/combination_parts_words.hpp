#pragma once
// combination_parts_words: the app's side of replacing a Combination part's Program.
//
// The records that the engine's parts, candidates and preview replies are read into, the lenient
// readers used for that, the builders of the five `plexa.timbre_replace.*` requests, and every
// sentence of the Combination parts dialog that is composed from data. Pure functions on
// immutable values; the dialog itself owns the widgets and the engine calls.
#include "Engine/reply_reading.hpp"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace plexa::views {

// The replacement registered for one part.
struct TimbreSwap {
    QString name;   // the Program the part plays instead
    QString set;    // the set that Program comes from; may be empty
    QString where;  // where that Program sits in its set, as the engine words it
    bool active = false;  // the export uses the replacement
    bool bringsItsOwnSet = false;
    bool fromEdit = false;
    bool operator==(const TimbreSwap&) const = default;
};

// One part (timbre) of the Combination.
struct TimbrePart {
    int timbre = -1;  // 1 to 16 as the user sees it
    QString status;
    bool plays = false;  // false for a silent part
    QString program;     // the Program it plays in its own set; may carry blanks around it
    QString where;
    bool replaceable = false;
    QString why;
    std::optional<TimbreSwap> replacement;  // none while the part plays its own Program
    bool operator==(const TimbrePart&) const = default;
};

// The reply to `plexa.timbre_replace.parts`.
struct CombinationParts {
    QString combination;
    QString set;
    QString model;  // the target keyboard as the engine names it
    bool stale = false;
    std::vector<TimbrePart> parts;
    QStringList notes;  // non-empty lines only
    QString patchId;    // the engine's id of the placed Combination; may be empty

    // Reads a reply's `result`; a null node gives the empty record. Throws
    // engine::ReplyFormatError when the result is not an object or `parts` is not a list.
    static CombinationParts parse(const engine::Json& result);
    bool operator==(const CombinationParts&) const = default;
};

// One imported set offered as a source of Programs.
struct ReplacementSet {
    QString packageId;
    QString name;
    bool usable = false;  // false when its sounds do not play on the target keyboard
    QString why;

    // The set box's item text.
    QString toString() const;
    bool operator==(const ReplacementSet&) const = default;
};

// One Program offered as a replacement.
struct ReplacementProgram {
    int deviceBankId = -1;
    int slot = -1;  // within that bank
    QString name;
    QString where;
    bool plays = false;  // plays on the target keyboard
    QString why;
    QString packageId;  // the set it comes from, taken from the reply's top level

    QString text() const;
    // Programs that may not play are listed dimmed.
    double opacity() const { return plays ? 1.0 : 0.55; }
    bool operator==(const ReplacementProgram&) const = default;
};

// The reply to `plexa.timbre_replace.candidates`.
struct ReplacementCandidates {
    std::vector<ReplacementSet> sets;
    std::vector<ReplacementProgram> programs;
    int total = -1;  // how many Programs match in all

    // Throws engine::ReplyFormatError when the result is not an object or `sets` or `programs`
    // is not a list.
    static ReplacementCandidates parse(const engine::Json& result);
    bool operator==(const ReplacementCandidates&) const = default;
};

// The reply to `plexa.timbre_replace.preview`. The sizes are display texts the engine formats.
struct ReplacementPreview {
    QString refusal;  // empty when the replacement may be kept
    QStringList notes;
    QString program;
    QString set;
    QString where;
    bool bringsItsOwnSet = false;
    int bringsMultisamples = -1;
    int bringsSamples = -1;
    QString bringsSize;
    int freesMultisamples = -1;
    QString freesSize;
    QString beforeSize;
    QString afterSize;
    QString limitLabel;  // the target keyboard's sample memory
    bool overLimit = false;

    bool canKeep() const { return refusal.isEmpty(); }
    // Throws engine::ReplyFormatError when the result is not an object or `replacement`,
    // `memory`, `brings` or `frees` is present but not an object.
    static ReplacementPreview parse(const engine::Json& result);
    // A preview holding only a refusal, for a preview the engine turned down.
    static ReplacementPreview refused(const QString& reason);
    bool operator==(const ReplacementPreview&) const = default;
};

class CombinationPartsWords {
public:
    // The dialog's texts.
    static QString title(const QString& combination);
    static QString subtitle(const CombinationParts& parts);
    static QString pickerTitle(int timbre, const QString& program);
    // `addingTo`: the user's own set the sounds are added to; empty for a new set.
    static QString kept(int timbre, const QString& combination, const QString& program, const QString& addingTo = {});
    static QString cleared(int timbre, const QString& combination);
    static QString replaced(const TimbreSwap& swap);
    // The sample-memory sentence of a preview.
    static QString memory(const ReplacementPreview& preview);
    static QString programsText(int shown, int total);
    static QString timbreText(const TimbrePart& part);
    static QString spokenName(const TimbrePart& part);
    // "1 sample", "0 samples": the noun takes an "s" unless n is exactly 1.
    static QString count(int n, const QString& noun);

    // The request names and params. `method` throws std::invalid_argument for an action outside
    // "parts", "candidates", "preview", "set" and "clear".
    static QString method(const QString& action);
    static engine::Json address(const QString& patchId, const QString& targetSetList, int targetSlot);
    static engine::Json programsRequest(const QString& packageId, const QString& query, int offset, int limit);
    // Copies of the address with the part (and the Program) added; the address is left as it is.
    // The Program's own package id wins over the one of the set chosen in the picker.
    static engine::Json replaceRequest(const engine::Json& address, int timbre, const ReplacementProgram& program,
                               const QString& chosenPackageId);
    static engine::Json clearRequest(const engine::Json& address, int timbre);

    // The set the picker opens on: another usable set than the Combination's own when there is one.
    static std::optional<ReplacementSet> firstOffered(const std::vector<ReplacementSet>& sets, const QString& ownSet);

    // Lenient readers; a null pointer stands for a missing member.
    static QString text(const engine::Json* node);
    // A JSON integer that fits 32 bits; -1 for anything else, fractions included.
    static int intValue(const engine::Json* node);
    static bool boolValue(const engine::Json* node);
    // The non-empty strings of an array, in order.
    static QStringList texts(const engine::Json* node);
};

}  // namespace plexa::views
