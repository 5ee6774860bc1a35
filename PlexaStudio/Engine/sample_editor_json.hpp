#pragma once
// sample_editor_json: the app's typed picture of the engine's six `sample.*` replies, and the
// reader that makes it. The reader is forgiving: a member that is missing, null or of another
// JSON type takes a fixed default, numbers sent as JSON strings are not converted, object arrays
// skip elements that are not objects, and float arrays read such elements as 0. It never fails.
// Records are plain values; a newer reply gives new records.
#include "utils/json_text.hpp"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace plexa::engine {

using Json = quorvex::Json;

// Set-level facts that come with every page of `sample.list` (members beside the page's own).
struct SampleListSummary {
    QString packageId;
    QString sourceName;
    std::int64_t totalBytes = 0;
    std::optional<QString> pcg;
    bool readable = false;
    int programsRead = 0;
    int combinationsRead = 0;
    int factoryMultisamples = 0;
    int missingZones = 0;
    QStringList unreadKmps;
    QString note;
    QString fieldsNote;
    bool operator==(const SampleListSummary&) const = default;
};

// One sample of a page.
struct SampleItem {
    QString id;
    QString name;
    QString file;
    QString folder;
    std::optional<int> rate;
    std::optional<std::int64_t> frames;
    std::optional<double> seconds;
    std::optional<int> key;
    QString keyName;
    std::int64_t bytes = 0;
    bool audio = false;
    std::optional<QString> problem;
    std::optional<QString> alias;
    QStringList multisamples;
    QStringList programs;
    int programCount = 0;
    bool operator==(const SampleItem&) const = default;
};

struct SampleListPage {
    int offset = 0;
    int total = 0;
    std::optional<int> nextOffset;
    SampleListSummary summary;
    std::vector<SampleItem> samples;
    bool operator==(const SampleListPage&) const = default;
};

struct SampleAlias {
    QString target;
    QStringList chain;
    bool ambiguous = false;
    bool operator==(const SampleAlias&) const = default;
};

struct SampleFieldValue {
    QString label;
    QString value;
    bool hypothesis = false;
    bool operator==(const SampleFieldValue&) const = default;
};

// A sample's play parameters as frame positions; `hypotheses` names the members that are guesses.
struct SampleFields {
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> loopStart;
    std::optional<std::int64_t> loopEnd;
    std::optional<std::int64_t> end;
    std::optional<bool> loopOn;  // kept absent: "not known" differs from "off"
    QStringList hypotheses;
    std::vector<SampleFieldValue> extras;

    // Loop not switched off, and a loop start before a known end.
    bool hasLoop() const;
    // Whether the member named `key` is a guess (letter case ignored).
    bool isHypothesis(const QString& key) const;
    bool operator==(const SampleFields&) const = default;
};

struct SampleZone {
    int zone = 0;
    std::optional<int> low;
    int high = 0;
    int root = 0;
    QString lowName;
    QString highName;
    QString rootName;
    int tune = 0;
    int level = 0;

    QString range() const;
    bool operator==(const SampleZone&) const = default;
};

// A multisample whose zones play the sample.
struct SampleMultisampleUse {
    int index = -1;
    QString name;
    QString kmp;
    std::optional<QString> viaAlias;
    std::vector<SampleZone> zones;
    QString id;
    bool operator==(const SampleMultisampleUse&) const = default;
};

struct SampleProgramUse {
    QString name;
    QString bank;
    std::optional<int> slot;
    QString where;
    QString pcg;
    QStringList via;
    bool subBank2 = false;
    bool operator==(const SampleProgramUse&) const = default;
};

struct SampleCombinationUse {
    QString name;
    QString where;
    QStringList via;
    bool mutedOnly = false;
    bool operator==(const SampleCombinationUse&) const = default;
};

struct SampleDetail {
    QString id;
    QString name;
    QString shortName;
    QString file;
    QString folder;
    std::optional<std::int64_t> sampleNumber;
    std::optional<int> rate;
    std::optional<int> channels;
    std::optional<int> bits;
    std::optional<std::int64_t> frames;
    std::optional<double> seconds;
    std::int64_t bytes = 0;
    bool audio = false;
    std::optional<QString> problem;
    std::optional<SampleAlias> alias;
    std::optional<SampleFields> fields;
    std::vector<SampleMultisampleUse> multisamples;
    std::vector<SampleProgramUse> programs;
    std::vector<SampleCombinationUse> combinations;
    QStringList aliasedBy;
    QStringList notRead;
    QString note;
    bool operator==(const SampleDetail&) const = default;
};

// The waveform outline: one minimum and one maximum per bucket.
struct SamplePeaks {
    std::int64_t frames = 0;
    int channels = 1;
    int rate = 0;
    std::vector<float> min;
    std::vector<float> max;
    bool operator==(const SamplePeaks&) const = default;
};

// A WAV file the engine wrote for listening.
struct SampleWav {
    QString path;
    QString folder;
    QString sample;
    std::int64_t frames = 0;
    int rate = 0;
    int channels = 1;
    bool operator==(const SampleWav&) const = default;
};

struct MultisampleItem {
    QString id;
    std::optional<int> index;
    QString name;
    QString kmp;
    int zoneCount = 0;
    int sampleCount = 0;
    std::optional<int> low;
    std::optional<int> high;
    QString lowName;
    QString highName;
    int programCount = 0;

    QString keys() const;
    bool operator==(const MultisampleItem&) const = default;
};

struct MultisampleList {
    QString packageId;
    int total = 0;
    std::vector<MultisampleItem> multisamples;
    QStringList unreadKmps;
    QString note;
    bool operator==(const MultisampleList&) const = default;
};

// A zone of a multisample: the sample's zone, and what it plays.
struct MultisampleZone : SampleZone {
    std::optional<QString> sample;
    QString sampleName;
    std::optional<QString> file;
    QString state;

    // A zone that plays a sample of the set ("sample" state and a sample id).
    bool hasSample() const;
    bool operator==(const MultisampleZone&) const = default;
};

// A Program or Combination that plays a multisample.
struct MultisampleUser {
    QString name;
    QString where;
    bool operator==(const MultisampleUser&) const = default;
};

struct MultisampleDetail {
    QString id;
    std::optional<int> index;
    QString name;
    QString kmp;
    std::vector<MultisampleZone> zones;
    std::vector<MultisampleUser> programs;
    std::vector<MultisampleUser> combinations;
    QString note;
    bool editable = false;
    bool operator==(const MultisampleDetail&) const = default;
};

enum class MarkerSlot { Start = 0, LoopStart = 1, LoopEnd = 2, End = 3 };

// One marker drawn on the waveform.
struct SampleMarker {
    QString label;
    std::int64_t frame = 0;
    bool hypothesis = false;
    bool loop = false;
    MarkerSlot slot = MarkerSlot::Start;
    bool loopHypothesis = false;

    // The label, with " (hypothesis)" when the position or the loop it ends is a guess.
    QString caption() const;
    QString toString() const { return caption(); }
    bool operator==(const SampleMarker&) const = default;
};

// One line of a sample's used-by list: four columns.
struct UsedByLine {
    QString kind;
    QString name;
    QString where;
    QString keys;

    QString toString() const { return name; }
    bool operator==(const UsedByLine&) const = default;
};

class SampleEditorJson {
public:
    // Each takes a reply's `result` (or nothing) and never fails: any other node gives defaults.
    static SampleListPage parseListPage(const Json* result);
    static SampleItem parseItem(const Json* sample);
    static SampleDetail parseDetail(const Json* result);
    static SamplePeaks parsePeaks(const Json* result);
    static SampleWav parseWav(const Json* result);
    static MultisampleList parseMultisamples(const Json* result);
    static MultisampleDetail parseMultisample(const Json* result);

    static SampleListPage parseListPage(const Json& result) { return parseListPage(&result); }
    static SampleDetail parseDetail(const Json& result) { return parseDetail(&result); }
    static SamplePeaks parsePeaks(const Json& result) { return parsePeaks(&result); }
    static SampleWav parseWav(const Json& result) { return parseWav(&result); }
    static MultisampleList parseMultisamples(const Json& result) { return parseMultisamples(&result); }
    static MultisampleDetail parseMultisample(const Json& result) { return parseMultisample(&result); }

    // The member readers.
    // The member's node (JSON null included), or nothing; only objects have members.
    static const Json* at(const Json* node, const char* key);
    // A string's characters; a number's or boolean's JSON text; nothing for the rest.
    static std::optional<QString> scalar(const Json* node);
    // A JSON number that is (or converts exactly to) a whole 64-bit value.
    static std::optional<std::int64_t> toLong(const Json* node, const char* key);
    // As toLong, within 32 bits; a value outside gives nothing, never a truncated one.
    static std::optional<int> toInt(const Json* node, const char* key);
    static std::optional<double> toDouble(const Json* node, const char* key);
    static std::optional<bool> boolOrNull(const Json* node, const char* key);
    // An array's elements by the text rule, those that give nothing dropped.
    static QStringList strings(const Json* node, const char* key);
    // One float per array element; non-numbers read as 0.
    static std::vector<float> floats(const Json* node, const char* key);
};

}  // namespace plexa::engine
