// Reading the sample replies: defaults for every unusable member, the number and text rules,
// object arrays and float arrays, and the records' computed members.
#include "Engine/sample_editor_json.hpp"
#include "utils/json_value.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace plexa::engine {
namespace {

// Hand-written JSON goes through the static readers of SampleEditorJson, and the returned records
// are compared with expected values. The scalar rules for whole numbers, text, doubles and flags
// come first, because the later record tests rely on them when a member has the wrong type. Those
// tests then check which array entries are dropped, which counts are filled in, and what the
// records work out from their own members. This helper parses the literals, so malformed test text
// fails in Json::parse before any reader sees it.
Json sampleJson(const char* text) { return Json::parse(text); }

TEST(SampleEditorJson, NonObjectsGiveDefaults) {
    const Json empty = Json::object();
    // This is a JSON null value, distinct from the null pointer that ends the loop's list; the
    // readers must take both.
    const Json null = nullptr;
    const Json array = Json::array({1, 2});
    const Json number = 5;
    // The cast gives the last entry the same type as the others; a bare nullptr would stop the
    // compiler from deducing one element type for the list.
    for (const Json* node : {&empty, &null, &array, &number, static_cast<const Json*>(nullptr)}) {
        SCOPED_TRACE(node ? node->dump() : "nothing");
        const SampleListPage page = SampleEditorJson::parseListPage(node);
        EXPECT_EQ(page, SampleListPage{});
        // Equality with a default record would hold whatever the defaults were, so the lines from
        // here pin the actual values.
        EXPECT_EQ(page.total, 0);
        EXPECT_FALSE(page.nextOffset);
        EXPECT_FALSE(page.summary.pcg);
        const SamplePeaks peaks = SampleEditorJson::parsePeaks(node);
        // A missing channel count reads as 1, not 0, here and for the WAV record below.
        EXPECT_EQ(peaks.channels, 1);
        EXPECT_TRUE(peaks.min.empty() && peaks.max.empty());
        EXPECT_EQ(SampleEditorJson::parseDetail(node), SampleDetail{});
        EXPECT_EQ(SampleEditorJson::parseWav(node), SampleWav{});
        EXPECT_EQ(SampleEditorJson::parseWav(node).channels, 1);
        EXPECT_EQ(SampleEditorJson::parseMultisamples(node), MultisampleList{});
        EXPECT_EQ(SampleEditorJson::parseMultisample(node), MultisampleDetail{});
        EXPECT_EQ(SampleEditorJson::parseItem(node), SampleItem{});
    }
}

// A number counts as whole by its value, not its spelling, and one outside the target type is
// refused, not clamped or wrapped.
TEST(SampleEditorJson, IntegerRule) {
    struct Case {
        // JSON text placed after the key as it stands, so a string case has to bring its own
        // quotes.
        const char* member;
        std::optional<std::int64_t> asLong;
        std::optional<int> asInt;
    };
    // 96000.0 and 1e3 have no fraction and pass, while 1.5 fails. 3000000000 fits 64 bits but
    // exceeds 2147483647, so only the long reading has a value. 9223372036854775808 is one past
    // the signed 64-bit maximum, so both are empty. A quoted number is text and never converted.
    const Case cases[] = {
        {"44100", 44100, 44100},
        {"\"44100\"", std::nullopt, std::nullopt},
        {"96000.0", 96000, 96000},
        {"1e3", 1000, 1000},
        {"-3.0", -3, -3},
        {"1.5", std::nullopt, std::nullopt},
        {"3000000000", 3000000000LL, std::nullopt},
        {"-2147483648", -2147483648LL, std::numeric_limits<int>::min()},
        {"2147483647", 2147483647LL, 2147483647},
        {"-2147483649", -2147483649LL, std::nullopt},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"18446744073709551615", std::nullopt, std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), std::nullopt},
        {"1e300", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt},
        {"{}", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // For the member 1e3 this builds {"v":1e3}. The temporary string lives until the end of
        // the full statement, so the pointer stays valid while the text is parsed.
        const Json node = sampleJson((std::string(R"({"v":)") + c.member + "}").c_str());
        EXPECT_EQ(SampleEditorJson::toLong(&node, "v"), c.asLong);
        EXPECT_EQ(SampleEditorJson::toInt(&node, "v"), c.asInt);
    }
    const Json node = sampleJson(R"({"V":5})");
    EXPECT_FALSE(SampleEditorJson::toLong(&node, "v")) << "keys match case-sensitively";
}

// Each case is read three ways: text accepts strings, numbers and booleans, whereas the double and
// flag readings accept only their own JSON type.
TEST(SampleEditorJson, TextDoubleAndBoolRules) {
    struct Case {
        const char* member;
        std::optional<QString> text;
        std::optional<double> number;
        std::optional<bool> flag;
    };
    // An unquoted true gives both the text "true" and a flag, but the quoted one gives text alone.
    // Null, objects and arrays have no text form, so callers can tell an absent value from an
    // empty string.
    const Case cases[] = {
        {"\"Piano\"", QString("Piano"), std::nullopt, std::nullopt},
        {"17", QString("17"), 17.0, std::nullopt},
        {"2.5", QString("2.5"), 2.5, std::nullopt},
        {"true", QString("true"), std::nullopt, true},
        {"false", QString("false"), std::nullopt, false},
        {"\"true\"", QString("true"), std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt, std::nullopt},
        {"{\"a\":1}", std::nullopt, std::nullopt, std::nullopt},
        {"[\"a\"]", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const Json node = sampleJson((std::string(R"({"v":)") + c.member + "}").c_str());
        // Text is read in two steps, finding the member and then converting it, while the other
        // two readers take the object and the key together.
        EXPECT_EQ(SampleEditorJson::scalar(SampleEditorJson::at(&node, "v")), c.text);
        EXPECT_EQ(SampleEditorJson::toDouble(&node, "v"), c.number);
        EXPECT_EQ(SampleEditorJson::boolOrNull(&node, "v"), c.flag);
    }
}

TEST(SampleEditorJson, ListPageAndItems) {
    // The reply leaves out "total" and mixes usable samples with null and 7, so this one page
    // covers dropped entries, replaced counts and members of the wrong type.
    const Json node = sampleJson(R"({
        "offset": 500, "nextOffset": 1000, "packageId": "p1", "sourceName": "LIVE", "totalBytes": 6000000000,
        "pcg": "LIVE.PCG", "readable": true, "programsRead": 3, "combinationsRead": 2, "factoryMultisamples": 9,
        "missingZones": 1, "unreadKmps": ["A.KMP", null, 4], "note": "n", "fieldsNote": "f",
        "samples": [
            {"id": 17, "name": "Kick", "rate": "44100", "frames": 96000.0, "key": 3000000000, "seconds": 2.25,
             "audio": true, "alias": "Other", "programs": ["P1", null, 3, {"x": 1}], "bytes": 1.5},
            null, 7,
            {"id": "s2", "frames": 1.5, "alias": {"target": "x"}, "programCount": 9, "programs": ["a"]}
        ]})");
    const SampleListPage page = SampleEditorJson::parseListPage(node);
    EXPECT_EQ(page.offset, 500);
    EXPECT_EQ(page.nextOffset, 1000);
    // Of the four array entries, null and 7 are not objects and are dropped, which leaves 2 to
    // count.
    EXPECT_EQ(page.total, 2) << "falls back to the samples read";
    EXPECT_EQ(page.summary.packageId, "p1");
    EXPECT_EQ(page.summary.totalBytes, 6000000000LL);
    EXPECT_EQ(page.summary.pcg, QString("LIVE.PCG"));
    EXPECT_TRUE(page.summary.readable);
    EXPECT_EQ(page.summary.factoryMultisamples, 9);
    EXPECT_EQ(page.summary.missingZones, 1);
    // Text lists use the scalar rule for each entry: null disappears and the number 4 becomes "4".
    EXPECT_EQ(page.summary.unreadKmps, QStringList({"A.KMP", "4"}));
    EXPECT_EQ(page.summary.fieldsNote, "f");
    ASSERT_EQ(page.samples.size(), 2U);
    const SampleItem& kick = page.samples[0];
    // The numeric id 17 is taken as text, but the quoted rate on the next line is not taken as a
    // number; conversion goes one way only.
    EXPECT_EQ(kick.id, "17");
    EXPECT_FALSE(kick.rate);
    EXPECT_EQ(kick.frames, 96000);
    // 3000000000 does not fit an int, so the key is empty and not a wrapped value.
    EXPECT_FALSE(kick.key);
    EXPECT_EQ(kick.seconds, 2.25);
    // The size is a plain number, not an optional one, so the unusable 1.5 shows as 0 and not as
    // empty.
    EXPECT_EQ(kick.bytes, 0);
    EXPECT_TRUE(kick.audio);
    EXPECT_EQ(kick.alias, QString("Other"));
    EXPECT_EQ(kick.programs, QStringList({"P1", "3"}));
    // With no programCount in the reply, the count is that of the names kept: "P1" and "3" remain
    // of four entries.
    EXPECT_EQ(kick.programCount, 2);
    const SampleItem& second = page.samples[1];
    EXPECT_FALSE(second.frames);
    EXPECT_FALSE(second.alias) << "an object is no text";
    // A stated count wins over the list: 9 stands although only one program is named.
    EXPECT_EQ(second.programCount, 9);
    // A stated total wins too, so a page with one sample can report 40. The empty object still
    // counts as a sample, unlike null.
    EXPECT_EQ(SampleEditorJson::parseListPage(sampleJson(R"({"total": 40, "samples": [{}]})")).total, 40);
}

TEST(SampleEditorJson, DetailWithFieldsAndUses) {
    const Json node = sampleJson(R"({
        "id": "s1", "name": "Pad", "shortName": "PAD", "sampleNumber": 12, "rate": 48000, "channels": 1, "bits": 16,
        "frames": 48000, "seconds": 1.0, "bytes": 96000, "audio": true, "problem": null,
        "alias": "not an object",
        "fields": {"start": 0, "loopStart": 100, "loopEnd": 4999, "end": 5000, "hypotheses": ["LoopOn"],
                   "extras": [{"label": "Tune", "value": -3, "hypothesis": true}, 5]},
        "multisamples": [{"name": "M", "kmp": "M.KMP", "zones": [{"zone": 1, "high": 60, "highName": "C4"}]}],
        "programs": [{"name": "Prog", "bank": "U-A", "slot": 7, "via": ["M"], "subBank2": true}],
        "combinations": [{"name": "Combi", "mutedOnly": true}, null],
        "aliasedBy": ["x"], "notRead": [], "note": "hi"})");
    const SampleDetail detail = SampleEditorJson::parseDetail(node);
    EXPECT_EQ(detail.shortName, "PAD");
    EXPECT_EQ(detail.sampleNumber, 12);
    EXPECT_EQ(detail.bits, 16);
    EXPECT_FALSE(detail.problem);
    // In the detail reply an alias must be an object; the plain text that a list item accepts
    // gives no alias here.
    EXPECT_FALSE(detail.alias);
    ASSERT_TRUE(detail.fields);
    EXPECT_FALSE(detail.fields->loopOn) << "absent stays absent";
    // With loopOn absent, the start at 100 lying below the end at 5000 is enough for a loop.
    EXPECT_TRUE(detail.fields->hasLoop());
    // The reply spells it "LoopOn", so the hypothesis names match despite the different capital,
    // unlike member keys.
    EXPECT_TRUE(detail.fields->isHypothesis("loopOn"));
    EXPECT_FALSE(detail.fields->isHypothesis("loopStart"));
    ASSERT_EQ(detail.fields->extras.size(), 1U);
    // The value -3 is kept as the text "-3", and the bare 5 beside this entry was dropped.
    EXPECT_EQ(detail.fields->extras[0], (SampleFieldValue{"Tune", "-3", true}));
    ASSERT_EQ(detail.multisamples.size(), 1U);
    // A multisample listed under a sample marks a missing index with -1, whereas the multisample
    // list leaves it empty.
    EXPECT_EQ(detail.multisamples[0].index, -1);
    // The zone has a high key and its name but no low key, and half a range is not shown.
    EXPECT_EQ(detail.multisamples[0].zones[0].range(), "keys not shown");
    ASSERT_EQ(detail.programs.size(), 1U);
    EXPECT_EQ(detail.programs[0].slot, 7);
    EXPECT_TRUE(detail.programs[0].subBank2);
    ASSERT_EQ(detail.combinations.size(), 1U);
    EXPECT_TRUE(detail.combinations[0].mutedOnly);
    EXPECT_EQ(detail.aliasedBy, QStringList{"x"});
    const SampleDetail aliased =
        SampleEditorJson::parseDetail(sampleJson(R"({"alias": {"target": "T", "chain": ["a", "b"], "ambiguous": true}})"));
    ASSERT_TRUE(aliased.alias);
    EXPECT_EQ(*aliased.alias, (SampleAlias{"T", {"a", "b"}, true}));
}

TEST(SampleEditorJson, HasLoop) {
    struct Case {
        const char* fields;
        bool hasLoop;
    };
    // A loop needs loopStart and end, with the start below the end, and loopOn must not be false.
    // Equal values of 5000 fail, -1 against 0 passes, and loopEnd cannot stand in for a missing
    // end. The quoted "false" is no boolean, so it counts as absent and the loop stays.
    const Case cases[] = {
        {R"({"loopStart": 100, "end": 5000})", true},
        {R"({"loopOn": true, "loopStart": 100, "end": 5000})", true},
        {R"({"loopOn": false, "loopStart": 100, "end": 5000})", false},
        {R"({"loopStart": 5000, "end": 5000})", false},
        {R"({"loopStart": -1, "end": 0})", true},
        {R"({"end": 5000, "loopEnd": 4000})", false},
        {R"({"loopStart": 100, "loopEnd": 4000})", false},
        {R"({"loopOn": "false", "loopStart": 1, "end": 2})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // A braced pair whose first part is a string becomes a JSON object, here {"fields": ...}.
        const SampleDetail detail = SampleEditorJson::parseDetail(Json{{"fields", sampleJson(c.fields)}});
        ASSERT_TRUE(detail.fields);
        EXPECT_EQ(detail.fields->hasLoop(), c.hasLoop);
    }
}

TEST(SampleEditorJson, PeaksAndWav) {
    const SamplePeaks peaks = SampleEditorJson::parsePeaks(
        sampleJson(R"({"frames": 1.5, "channels": 2, "rate": 44100, "min": [0.25, null, "x"], "max": {"a": 1}})"));
    EXPECT_EQ(peaks.frames, 0);
    EXPECT_EQ(peaks.channels, 2);
    // Unusable entries turn into 0 and are not dropped, so each value keeps its position in the
    // row. The object given for max is no array and yields an empty row.
    EXPECT_EQ(peaks.min, (std::vector<float>{0.25F, 0.0F, 0.0F}));
    EXPECT_TRUE(peaks.max.empty());
    const SampleWav wav = SampleEditorJson::parseWav(
        sampleJson(R"({"path": "/t/s.wav", "folder": "/t", "sample": "s1", "frames": 96000.0, "rate": 44100})"));
    // The last member is the channel count, absent from the reply and therefore 1.
    EXPECT_EQ(wav, (SampleWav{"/t/s.wav", "/t", "s1", 96000, 44100, 1}));
}

TEST(SampleEditorJson, MultisampleListAndDetail) {
    const MultisampleList list = SampleEditorJson::parseMultisamples(sampleJson(R"({
        "packageId": "p", "multisamples": [
            {"id": "m1", "name": "Grand", "zoneCount": 4, "sampleCount": 4, "low": 21, "high": 108,
             "lowName": "A0", "highName": "C8", "programCount": 2},
            {"id": "m2", "index": 3, "low": 60, "high": 60, "lowName": "C4", "highName": "C4"},
            {"id": "m3", "low": 60}, []],
        "unreadKmps": ["BAD.KMP"], "note": "n"})"));
    // The empty array at the end of the list is not an object, so three of four entries remain.
    ASSERT_EQ(list.multisamples.size(), 3U);
    EXPECT_EQ(list.total, 3);
    EXPECT_FALSE(list.multisamples[0].index);
    EXPECT_EQ(list.multisamples[1].index, 3);
    // 21 to 108 joins both names with an en dash, 60 to 60 shows one name, and a missing high key
    // gives an empty text.
    const QString keys[] = {QString("A0") + QChar(0x2013) + "C8", "C4", ""};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.multisamples[i].keys(), keys[i]) << i;
    EXPECT_EQ(list.unreadKmps, QStringList{"BAD.KMP"});

    const MultisampleDetail detail = SampleEditorJson::parseMultisample(sampleJson(R"({
        "id": "m1", "index": 0, "name": "Grand", "kmp": "G.KMP", "editable": true, "note": "",
        "zones": [
            {"zone": 0, "low": 21, "high": 59, "lowName": "A0", "highName": "B3", "sample": "s1", "state": "sample"},
            {"zone": 1, "low": 60, "high": 60, "highName": "C4", "sample": "s2", "state": "Sample"},
            {"zone": 2, "sample": "", "state": "sample"},
            {"zone": 3, "low": 61, "high": 70, "state": "rom", "file": "x.ksf"}],
        "programs": [{"name": "P", "where": "U-A 000"}, "x"], "combinations": [{"name": "C"}]})"));
    EXPECT_TRUE(detail.editable);
    EXPECT_EQ(detail.index, 0);
    // Stops the test here if a zone is missing, since the loop below indexes four of them.
    ASSERT_EQ(detail.zones.size(), 4U);
    struct ZoneCase {
        QString range;
        bool hasSample;
    };
    // Zone 1 has equal keys and shows highName alone, but its state "Sample" is not the exact word
    // "sample". Zone 2 has an empty sample and no keys. Zone 3 has keys without names, which
    // leaves just the dash, and its state is "rom".
    const ZoneCase zoneCases[] = {
        {QString("A0") + QChar(0x2013) + "B3", true}, {"C4", false}, {"keys not shown", false}, {QChar(0x2013), false}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(detail.zones[i].range(), zoneCases[i].range);
        EXPECT_EQ(detail.zones[i].hasSample(), zoneCases[i].hasSample);
    }
    EXPECT_EQ(detail.zones[3].file, QString("x.ksf"));
    EXPECT_EQ(detail.programs, (std::vector<MultisampleUser>{{"P", "U-A 000"}}));
    EXPECT_EQ(detail.combinations, (std::vector<MultisampleUser>{{"C", ""}}));
}

TEST(SampleEditorJson, MarkerCaptionsAndTextForms) {
    struct Case {
        SampleMarker marker;
        const char* caption;
    };
    // The second row sets the two flags after the position and the third sets only the last one;
    // either way the caption gains the suffix.
    const Case cases[] = {
        {{"Start", 0, false, false, MarkerSlot::Start, false}, "Start"},
        {{"Loop start", 100, true, true, MarkerSlot::LoopStart, false}, "Loop start (hypothesis)"},
        {{"End \u00b7 loop end", 5000, false, false, MarkerSlot::End, true}, "End \u00b7 loop end (hypothesis)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.marker.caption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(c.marker.toString(), c.marker.caption());
    }
    EXPECT_EQ((UsedByLine{"Program", "Grand", "U-A 000", "A0"}).toString(), "Grand");
    // Pins the number behind the enumerator, so inserting a slot before it or reordering them
    // fails here.
    EXPECT_EQ(static_cast<int>(MarkerSlot::End), 3);
}

}  // namespace
}  // namespace plexa::engine
