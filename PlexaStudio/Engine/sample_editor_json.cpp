// SampleEditorJson: the forgiving readers of the `sample.*` replies (see the header).
#include "Engine/sample_editor_json.hpp"
#include "utils/json_value.hpp"

#include <cmath>
#include <limits>

namespace plexa::engine {

namespace {

// Built from its code point, so the character does not depend on how the source file is encoded.
const QString kEnDash = QString(QChar(0x2013));

// An absent member, a JSON null, an array and an object all come back as the empty string, so the
// caller cannot tell them from a member that is "". Where that difference matters, the readers use
// sampleEditorOptionalText.
QString sampleEditorText(const Json* node, const char* key) {
    return SampleEditorJson::scalar(SampleEditorJson::at(node, key)).value_or(QString());
}

// Keeps an absent member (nullopt) apart from an empty one (an optional holding ""). This is why
// MultisampleZone::hasSample tests both presence and emptiness.
std::optional<QString> sampleEditorOptionalText(const Json* node, const char* key) {
    return SampleEditorJson::scalar(SampleEditorJson::at(node, key));
}

// Only a JSON true gives true; a missing member, the number 1 and the string "true" all give
// false.
bool sampleEditorBool(const Json* node, const char* key) {
    return SampleEditorJson::boolOrNull(node, key).value_or(false);
}

// The object elements of an array member, each read by `read`; anything else gives none.
template <typename Record, typename Read>
std::vector<Record> sampleEditorObjects(const Json* node, const char* key, Read read) {
    std::vector<Record> out;
    const Json* array = SampleEditorJson::at(node, key);
    if (!array || !array->is_array()) return out;
    out.reserve(array->size());
    // Elements that are not objects are skipped without a placeholder, so [{...}, null, {...}]
    // yields two records and a record's index may differ from its position in the reply.
    for (const Json& element : *array)
        if (element.is_object()) out.push_back(read(&element));
    return out;
}

// "keys not shown" without a low key, the one key when both ends agree, else "low–high".
QString sampleEditorRange(const std::optional<int>& low, int high, const QString& lowName, const QString& highName) {
    // Only low can say that the keys are unknown, because high is a plain int that readSampleZone
    // sets to 0 when the reply has none.
    if (!low) return QStringLiteral("keys not shown");
    if (*low == high) return highName;
    return lowName + kEnDash + highName;
}

SampleFieldValue readFieldValue(const Json* node) {
    return SampleFieldValue{sampleEditorText(node, "label"), sampleEditorText(node, "value"),
                            sampleEditorBool(node, "hypothesis")};
}

SampleFields readFields(const Json* node) {
    SampleFields fields;
    // The positions stay optional because 0 is a usable frame number; a default of 0 would make a
    // missing loop start look like a loop from the first frame.
    fields.start = SampleEditorJson::toLong(node, "start");
    fields.loopStart = SampleEditorJson::toLong(node, "loopStart");
    fields.loopEnd = SampleEditorJson::toLong(node, "loopEnd");
    fields.end = SampleEditorJson::toLong(node, "end");
    // Left unset rather than false when the reply is silent, since SampleFields::hasLoop takes an
    // unset flag as on.
    fields.loopOn = SampleEditorJson::boolOrNull(node, "loopOn");
    fields.hypotheses = SampleEditorJson::strings(node, "hypotheses");
    fields.extras = sampleEditorObjects<SampleFieldValue>(node, "extras", readFieldValue);
    return fields;
}

SampleZone readSampleZone(const Json* node) {
    SampleZone zone;
    zone.zone = SampleEditorJson::toInt(node, "zone").value_or(0);
    zone.low = SampleEditorJson::toInt(node, "low");
    zone.high = SampleEditorJson::toInt(node, "high").value_or(0);
    zone.root = SampleEditorJson::toInt(node, "root").value_or(0);
    zone.lowName = sampleEditorText(node, "lowName");
    zone.highName = sampleEditorText(node, "highName");
    zone.rootName = sampleEditorText(node, "rootName");
    zone.tune = SampleEditorJson::toInt(node, "tune").value_or(0);
    zone.level = SampleEditorJson::toInt(node, "level").value_or(0);
    return zone;
}

SampleMultisampleUse readMultisampleUse(const Json* node) {
    SampleMultisampleUse use;
    // Falls back to -1 instead of the 0 used for most numbers, so that a missing index is not
    // mistaken for index 0.
    use.index = SampleEditorJson::toInt(node, "index").value_or(-1);
    use.name = sampleEditorText(node, "name");
    use.kmp = sampleEditorText(node, "kmp");
    use.viaAlias = sampleEditorOptionalText(node, "viaAlias");
    use.zones = sampleEditorObjects<SampleZone>(node, "zones", readSampleZone);
    use.id = sampleEditorText(node, "id");
    return use;
}

SampleProgramUse readProgramUse(const Json* node) {
    SampleProgramUse use;
    use.name = sampleEditorText(node, "name");
    use.bank = sampleEditorText(node, "bank");
    use.slot = SampleEditorJson::toInt(node, "slot");
    use.where = sampleEditorText(node, "where");
    use.pcg = sampleEditorText(node, "pcg");
    use.via = SampleEditorJson::strings(node, "via");
    use.subBank2 = sampleEditorBool(node, "subBank2");
    return use;
}

SampleCombinationUse readCombinationUse(const Json* node) {
    // The values are matched to the members by position. The first two are both strings, so
    // swapping them would still compile and put each text in the wrong member.
    return SampleCombinationUse{sampleEditorText(node, "name"), sampleEditorText(node, "where"),
                                SampleEditorJson::strings(node, "via"), sampleEditorBool(node, "mutedOnly")};
}

MultisampleItem readMultisampleItem(const Json* node) {
    MultisampleItem item;
    item.id = sampleEditorText(node, "id");
    item.index = SampleEditorJson::toInt(node, "index");
    item.name = sampleEditorText(node, "name");
    item.kmp = sampleEditorText(node, "kmp");
    item.zoneCount = SampleEditorJson::toInt(node, "zoneCount").value_or(0);
    item.sampleCount = SampleEditorJson::toInt(node, "sampleCount").value_or(0);
    // Both ends stay optional here, unlike in readSampleZone, because MultisampleItem::keys shows
    // nothing unless it has both.
    item.low = SampleEditorJson::toInt(node, "low");
    item.high = SampleEditorJson::toInt(node, "high");
    item.lowName = sampleEditorText(node, "lowName");
    item.highName = sampleEditorText(node, "highName");
    item.programCount = SampleEditorJson::toInt(node, "programCount").value_or(0);
    return item;
}

MultisampleZone readMultisampleZone(const Json* node) {
    // The members shared with SampleZone are read first from the same JSON object, so a change to
    // readSampleZone also changes the zones of a multisample.
    MultisampleZone zone{readSampleZone(node)};
    zone.sample = sampleEditorOptionalText(node, "sample");
    zone.sampleName = sampleEditorText(node, "sampleName");
    zone.file = sampleEditorOptionalText(node, "file");
    zone.state = sampleEditorText(node, "state");
    return zone;
}

MultisampleUser readMultisampleUser(const Json* node) {
    return MultisampleUser{sampleEditorText(node, "name"), sampleEditorText(node, "where")};
}

}  // namespace

bool SampleFields::hasLoop() const {
    // An unset loopOn counts as on, and only an explicit false turns the loop off. The tests on
    // loopStart and end ask whether a value is present, so a loop start of 0 is valid. The
    // comparison uses end, not loopEnd, and is strict: 100 and 101 make a loop, 100 and 100 do
    // not.
    return loopOn.value_or(true) && loopStart && end && *loopStart < *end;
}

bool SampleFields::isHypothesis(const QString& key) const {
    for (const QString& entry : hypotheses)
        if (entry.compare(key, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString SampleZone::range() const { return sampleEditorRange(low, high, lowName, highName); }

bool MultisampleZone::hasSample() const {
    // The state must match exactly, including case, and the sample text must be present and not
    // empty; a zone with a sample text but another state has no sample.
    return state == QLatin1String("sample") && sample && !sample->isEmpty();
}

QString MultisampleItem::keys() const {
    // Gives an empty string where SampleZone::range would say "keys not shown", and needs both
    // ends rather than just the low one.
    if (!low || !high) return {};
    if (*low == *high) return highName;
    return lowName + kEnDash + highName;
}

QString SampleMarker::caption() const {
    // The conditional operator binds more loosely than ||, so either flag alone is enough to add
    // the suffix.
    return hypothesis || loopHypothesis ? label + QStringLiteral(" (hypothesis)") : label;
}

// The result points into the caller's JSON tree and is valid only while that tree lives unchanged.
// A null or non-object node gives nullptr, so the readers can pass on what they got without
// checking. A member whose value is JSON null still gives a non-null pointer, which is why callers
// also test the type.
const Json* SampleEditorJson::at(const Json* node, const char* key) {
    if (!node || !node->is_object()) return nullptr;
    auto it = node->find(key);
    return it == node->end() ? nullptr : &*it;
}

std::optional<QString> SampleEditorJson::scalar(const Json* node) {
    if (!node) return std::nullopt;
    // Strings are handled before the dump below, which would write them with their JSON quotes.
    if (node->is_string()) return QString::fromStdString(node->get_ref<const std::string&>());
    if (node->is_number() || node->is_boolean()) return QString::fromStdString(quorvex::dump_json_compact(*node));
    return std::nullopt;
}

std::optional<std::int64_t> SampleEditorJson::toLong(const Json* node, const char* key) {
    const Json* value = at(node, key);
    if (!value || !value->is_number()) return std::nullopt;
    // is_number_integer is also true for unsigned values, so these are excluded here; otherwise
    // one above the signed maximum would turn negative instead of being rejected.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const std::uint64_t whole = value->get<std::uint64_t>();
        // A larger unsigned value falls through to the double path. There it converts to at least
        // 2^63, fails the upper bound and gives nullopt.
        if (whole <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(whole);
    }
    const double number = value->get<double>();
    // -2^63 is exact as a double; 2^63 is the first value out of range.
    constexpr double kLow = -9223372036854775808.0;
    constexpr double kHigh = 9223372036854775808.0;
    // These tests must come before the cast, because converting an out-of-range double to an
    // integer is undefined behaviour. For example, 3.0 passes, 3.5 differs from its floor, and
    // 1e19 is whole but too large.
    if (!std::isfinite(number) || number != std::floor(number) || number < kLow || number >= kHigh)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<int> SampleEditorJson::toInt(const Json* node, const char* key) {
    const std::optional<std::int64_t> value = toLong(node, key);
    // A value outside int is treated as missing rather than cut down: 3000000000 gives nullopt, so
    // a caller's value_or default applies.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<double> SampleEditorJson::toDouble(const Json* node, const char* key) {
    const Json* value = at(node, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// No conversion from numbers or text: 0, 1 and "true" all count as not given.
std::optional<bool> SampleEditorJson::boolOrNull(const Json* node, const char* key) {
    const Json* value = at(node, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

QStringList SampleEditorJson::strings(const Json* node, const char* key) {
    QStringList out;
    const Json* array = at(node, key);
    if (!array || !array->is_array()) return out;
    // Numbers and booleans are kept as text, while nulls, arrays and objects are dropped: ["a",
    // null, 3] gives "a" and "3".
    for (const Json& element : *array)
        if (std::optional<QString> text = scalar(&element)) out.append(*text);
    return out;
}

std::vector<float> SampleEditorJson::floats(const Json* node, const char* key) {
    std::vector<float> out;
    const Json* array = at(node, key);
    if (!array || !array->is_array()) return out;
    out.reserve(array->size());
    // Unlike strings, this keeps one output per element and puts 0 in place of anything that is
    // not a number, so later values keep their position and entry i of min still belongs with
    // entry i of max.
    for (const Json& element : *array)
        out.push_back(element.is_number() ? static_cast<float>(element.get<double>()) : 0.0F);
    return out;
}

SampleItem SampleEditorJson::parseItem(const Json* node) {
    SampleItem item;
    item.id = sampleEditorText(node, "id");
    item.name = sampleEditorText(node, "name");
    item.file = sampleEditorText(node, "file");
    item.folder = sampleEditorText(node, "folder");
    // Rate, frames, seconds and key stay unset when absent, so that unknown is not shown as 0.
    item.rate = toInt(node, "rate");
    item.frames = toLong(node, "frames");
    item.seconds = toDouble(node, "seconds");
    item.key = toInt(node, "key");
    item.keyName = sampleEditorText(node, "keyName");
    item.bytes = toLong(node, "bytes").value_or(0);
    item.audio = sampleEditorBool(node, "audio");
    item.problem = sampleEditorOptionalText(node, "problem");
    item.alias = sampleEditorOptionalText(node, "alias");
    item.multisamples = strings(node, "multisamples");
    item.programs = strings(node, "programs");
    // The fallback counts the list read just above, so programs must be filled first. A count
    // given in the reply is taken as it stands, even if it differs from the list's length.
    item.programCount = toInt(node, "programCount").value_or(static_cast<int>(item.programs.size()));
    return item;
}

SampleListPage SampleEditorJson::parseListPage(const Json* node) {
    SampleListPage page;
    page.offset = toInt(node, "offset").value_or(0);
    page.nextOffset = toInt(node, "nextOffset");
    // A reference into page, so the assignments below fill the summary that is returned.
    SampleListSummary& summary = page.summary;
    summary.packageId = sampleEditorText(node, "packageId");
    summary.sourceName = sampleEditorText(node, "sourceName");
    summary.totalBytes = toLong(node, "totalBytes").value_or(0);
    summary.pcg = sampleEditorOptionalText(node, "pcg");
    summary.readable = sampleEditorBool(node, "readable");
    summary.programsRead = toInt(node, "programsRead").value_or(0);
    summary.combinationsRead = toInt(node, "combinationsRead").value_or(0);
    summary.factoryMultisamples = toInt(node, "factoryMultisamples").value_or(0);
    summary.missingZones = toInt(node, "missingZones").value_or(0);
    summary.unreadKmps = strings(node, "unreadKmps");
    summary.note = sampleEditorText(node, "note");
    summary.fieldsNote = sampleEditorText(node, "fieldsNote");
    page.samples = sampleEditorObjects<SampleItem>(node, "samples", [](const Json* item) { return parseItem(item); });
    // Must follow the reading of samples. Without a total in the reply, it is the number of
    // records kept, which leaves out skipped elements.
    page.total = toInt(node, "total").value_or(static_cast<int>(page.samples.size()));
    return page;
}

SampleDetail SampleEditorJson::parseDetail(const Json* node) {
    SampleDetail detail;
    detail.id = sampleEditorText(node, "id");
    detail.name = sampleEditorText(node, "name");
    detail.shortName = sampleEditorText(node, "shortName");
    detail.file = sampleEditorText(node, "file");
    detail.folder = sampleEditorText(node, "folder");
    detail.sampleNumber = toLong(node, "sampleNumber");
    detail.rate = toInt(node, "rate");
    detail.channels = toInt(node, "channels");
    detail.bits = toInt(node, "bits");
    detail.frames = toLong(node, "frames");
    detail.seconds = toDouble(node, "seconds");
    detail.bytes = toLong(node, "bytes").value_or(0);
    detail.audio = sampleEditorBool(node, "audio");
    detail.problem = sampleEditorOptionalText(node, "problem");
    // Here alias is an object with its target and chain, whereas parseItem reads a member of the
    // same name as plain text. Anything but an object leaves it unset.
    if (const Json* alias = at(node, "alias"); alias && alias->is_object())
        detail.alias = SampleAlias{sampleEditorText(alias, "target"), strings(alias, "chain"),
                                   sampleEditorBool(alias, "ambiguous")};
    // An empty object still sets fields, with each position unset; only a missing or non-object
    // member leaves fields itself unset.
    if (const Json* fields = at(node, "fields"); fields && fields->is_object()) detail.fields = readFields(fields);
    detail.multisamples = sampleEditorObjects<SampleMultisampleUse>(node, "multisamples", readMultisampleUse);
    detail.programs = sampleEditorObjects<SampleProgramUse>(node, "programs", readProgramUse);
    detail.combinations = sampleEditorObjects<SampleCombinationUse>(node, "combinations", readCombinationUse);
    detail.aliasedBy = strings(node, "aliasedBy");
    detail.notRead = strings(node, "notRead");
    detail.note = sampleEditorText(node, "note");
    return detail;
}

SamplePeaks SampleEditorJson::parsePeaks(const Json* node) {
    SamplePeaks peaks;
    peaks.frames = toLong(node, "frames").value_or(0);
    // Missing channels count as one, so a reply without the member is treated as mono and not as
    // having no channels.
    peaks.channels = toInt(node, "channels").value_or(1);
    peaks.rate = toInt(node, "rate").value_or(0);
    peaks.min = floats(node, "min");
    peaks.max = floats(node, "max");
    return peaks;
}

SampleWav SampleEditorJson::parseWav(const Json* node) {
    SampleWav wav;
    wav.path = sampleEditorText(node, "path");
    wav.folder = sampleEditorText(node, "folder");
    wav.sample = sampleEditorText(node, "sample");
    wav.frames = toLong(node, "frames").value_or(0);
    wav.rate = toInt(node, "rate").value_or(0);
    wav.channels = toInt(node, "channels").value_or(1);
    return wav;
}

MultisampleList SampleEditorJson::parseMultisamples(const Json* node) {
    MultisampleList list;
    list.packageId = sampleEditorText(node, "packageId");
    list.multisamples = sampleEditorObjects<MultisampleItem>(node, "multisamples", readMultisampleItem);
    // As in parseListPage, the fallback depends on the list having been read first.
    list.total = toInt(node, "total").value_or(static_cast<int>(list.multisamples.size()));
    list.unreadKmps = strings(node, "unreadKmps");
    list.note = sampleEditorText(node, "note");
    return list;
}

MultisampleDetail SampleEditorJson::parseMultisample(const Json* node) {
    MultisampleDetail detail;
    detail.id = sampleEditorText(node, "id");
    detail.index = toInt(node, "index");
    detail.name = sampleEditorText(node, "name");
    detail.kmp = sampleEditorText(node, "kmp");
    detail.zones = sampleEditorObjects<MultisampleZone>(node, "zones", readMultisampleZone);
    detail.programs = sampleEditorObjects<MultisampleUser>(node, "programs", readMultisampleUser);
    detail.combinations = sampleEditorObjects<MultisampleUser>(node, "combinations", readMultisampleUser);
    detail.note = sampleEditorText(node, "note");
    // Stays false unless the reply holds a JSON true, so a silent reply gives a multisample that
    // is not editable.
    detail.editable = sampleEditorBool(node, "editable");
    return detail;
}

}  // namespace plexa::engine
