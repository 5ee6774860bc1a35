// The sample screens' texts and geometry, and the rows of their lists, in the C locale.
#include "Engine/sample_browsing_math.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plexa::engine {
namespace {

// The positions are given in the order start, loop start, loop end, end. `loopOn` has three
// states, and unset is not the same as false. `hypotheses` holds the names of the fields that are
// guesses.
SampleFields browsingFields(std::optional<std::int64_t> start, std::optional<std::int64_t> loopStart,
                            std::optional<std::int64_t> loopEnd, std::optional<std::int64_t> end,
                            std::optional<bool> loopOn, QStringList hypotheses = {}) {
    SampleFields fields;
    fields.start = start;
    fields.loopStart = loopStart;
    fields.loopEnd = loopEnd;
    fields.end = end;
    fields.loopOn = loopOn;
    fields.hypotheses = std::move(hypotheses);
    return fields;
}

// The original key is set to the highest key and `rootName` is left empty, so texts have to fall
// back to the number. The sample's name is its id in capitals: "s1" is shown as "S1". Without
// `low` the zone has no known key range.
MultisampleZone browsingZone(int number, std::optional<int> low, int high, QString sample, QString state = "sample") {
    MultisampleZone zone;
    zone.zone = number;
    zone.low = low;
    zone.high = high;
    zone.root = high;
    zone.lowName = low ? QString::number(*low) : QString();
    zone.highName = QString::number(high);
    zone.sample = sample;
    zone.sampleName = sample.toUpper();
    zone.state = std::move(state);
    return zone;
}

TEST(SampleBrowsingMath, PeakBucketsAndColumns) {
    struct Case {
        std::optional<std::int64_t> frames;
        int buckets;
    };
    // A sample gets one bucket per frame up to 16000, so 500 frames give 500 and 20000 are held at
    // 16000. An unknown or zero length asks for the full 16000.
    for (const Case& c : {Case{std::nullopt, 16000}, Case{0, 16000}, Case{20000, 16000}, Case{1, 1}, Case{500, 500}})
        EXPECT_EQ(SampleBrowsingMath::peakBucketsFor(c.frames), c.buckets);
    // With no frames there is no position to work out, and NaN says so instead of a division by
    // zero.
    EXPECT_TRUE(std::isnan(SampleBrowsingMath::frameToX(0, 5, 0, 1, 100)));
    // Frame 500 of 1000 lies at 0.5. The view starts at 0.25 and is enlarged twice, so x is (0.5 -
    // 0.25) * 2 * 100 = 50.
    EXPECT_DOUBLE_EQ(SampleBrowsingMath::frameToX(1000, 500, 0.25, 2, 100), 50.0);

    std::vector<float> minima(10);
    std::vector<float> maxima(10);
    for (int i = 0; i < 10; ++i) {
        minima[i] = -0.1F * i;
        maxima[i] = 0.1F * i;
    }
    // Ten buckets over 40 columns: each bucket is repeated for four columns, hence `i / 4` below.
    const auto [low, high] = SampleBrowsingMath::columnPeaks(minima, maxima, 40, 1, 0);
    ASSERT_EQ(low.size(), 40U);
    for (int i = 0; i < 40; ++i) {
        EXPECT_FLOAT_EQ(high[i], maxima[i / 4]) << i;
        EXPECT_FLOAT_EQ(low[i], minima[i / 4]) << i;
    }
    // With fewer columns than buckets a column takes the extremes of all it covers. Column 1 spans
    // buckets 5 to 9 and has the maximum 0.9, and column 0 spans 0 to 4 and has the minimum -0.4.
    const auto [twoLow, twoHigh] = SampleBrowsingMath::columnPeaks(minima, maxima, 2, 1, 0);
    EXPECT_FLOAT_EQ(twoHigh[1], 0.9F);
    EXPECT_FLOAT_EQ(twoLow[0], 0.0F - 0.4F);
    // Lists of unequal length, or no columns to fill, give two empty lists.
    EXPECT_TRUE(SampleBrowsingMath::columnPeaks(minima, {}, 40, 1, 0).first.empty());
    EXPECT_TRUE(SampleBrowsingMath::columnPeaks(minima, maxima, 0, 1, 0).second.empty());
}

TEST(SampleBrowsingMath, MarkersAndLoop) {
    struct Case {
        const char* name;
        SampleFields fields;
        std::int64_t frames;
        QStringList captions;
        std::optional<LoopSpan> region;
        QString hint;
    };
    // End is the index of a frame, so in a sample of 10 frames 9 is the last valid one and 10
    // loses both its marker and the region. The region runs from the loop start to End, even where
    // the loop end lies earlier: 100 to 999 with a loop end of 500. With the loop off, the loop
    // markers go and End is plain. "LOOPON" shows that hypothesis names are matched without regard
    // to case, and an unset `loopOn` still allows a loop.
    const Case cases[] = {
        {"looped", browsingFields(0, 100, 999, 999, true), 1000, {"Start", "Loop start", QString::fromUtf8("End · loop end")},
         LoopSpan{100, 999}, ""},
        {"loop off", browsingFields(0, 100, 999, 999, false), 1000, {"Start", "End"}, std::nullopt,
         "This sample does not loop, so Loop play is off."},
        {"loop off guessed", browsingFields(0, 100, 999, 999, false, {"loopOn"}), 1000, {"Start", "End"}, std::nullopt,
         "This sample appears not to loop (hypothesis), so Loop play is off."},
        {"loop on guessed", browsingFields(0, 100, 500, 999, std::nullopt, {"LOOPON", "start"}), 1000,
         {"Start (hypothesis)", "Loop start (hypothesis)", "Loop end (hypothesis)",
          QString::fromUtf8("End · loop end (hypothesis)")},
         LoopSpan{100, 999}, ""},
        {"end past the sample", browsingFields(0, 5, 10, 10, true), 10, {"Start", "Loop start"}, std::nullopt, ""},
        {"end at the last frame", browsingFields(0, 5, 9, 9, true), 10, {"Start", "Loop start", QString::fromUtf8("End · loop end")},
         LoopSpan{5, 9}, ""},
        {"no loop start before the end", browsingFields(0, 9, 9, 9, std::nullopt), 10, {"Start", "Loop start", "End"},
         std::nullopt, "Loop play is off: this sample has no loop start before its end."},
        {"no frames", browsingFields(0, 5, 9, 9, true), 0, {}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList captions;
        for (const SampleMarker& marker : SampleBrowsingMath::markers(c.fields, c.frames)) captions.append(marker.caption());
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(SampleBrowsingMath::loopRegion(c.fields, c.frames), c.region);
        // The hint is worked out from the fields alone, without the frame count. That is why the
        // case whose end lies past the sample has no region and yet an empty hint.
        EXPECT_EQ(SampleBrowsingMath::loopPlayHint(c.fields), c.hint);
    }
    EXPECT_TRUE(SampleBrowsingMath::markers(std::nullopt, 100).empty());
    EXPECT_EQ(SampleBrowsingMath::loopPlayHint(std::nullopt), "");
    // Only `loopOn` is a guess here. The loop start marker exists because of it and is a
    // hypothesis itself, while End is a position that was read and only its part as loop end is
    // guessed. The two flags on the marker keep these apart.
    const auto markers = SampleBrowsingMath::markers(browsingFields(0, 100, 999, 999, std::nullopt, {"loopOn"}), 1000);
    // Loop end and End are both 999 and share one marker, so there are three and not four.
    ASSERT_EQ(markers.size(), 3U);
    EXPECT_TRUE(markers[1].loop && markers[1].hypothesis);
    EXPECT_FALSE(markers[2].hypothesis);
    EXPECT_TRUE(markers[2].loopHypothesis);
    EXPECT_EQ(markers[2].slot, MarkerSlot::End);
}

TEST(SampleBrowsingMath, TextsOfOneSample) {
    SampleFields fields = browsingFields(0, 100, 999, 999, false, {"end"});
    // Each extra has a name, a value and whether it is a guess. One with an empty value is shown
    // by its name alone, as "Reverse" is.
    fields.extras = {{"Tune", "+03", true}, {"Reverse", "", false}};
    EXPECT_EQ(SampleBrowsingMath::fieldsText(fields),
              QString::fromUtf8("Start 0 · Loop start 100 · End 999 (hypothesis) · Loop off · Tune +03 (hypothesis) · Reverse"));
    EXPECT_EQ(SampleBrowsingMath::fieldsText(std::nullopt), "No start, loop or end fields are read for this sample.");
    // Fields that are all unset read the same as no fields at all.
    EXPECT_EQ(SampleBrowsingMath::fieldsText(SampleFields{}), "No start, loop or end fields are read for this sample.");

    SampleDetail detail;
    detail.rate = 44100;
    detail.channels = 1;
    detail.bits = 16;
    detail.frames = 88200;
    detail.seconds = 2.0;
    detail.sampleNumber = 7;
    detail.folder = "SMP";
    detail.file = "KICK.KSF";
    detail.alias = SampleAlias{"OTHER.KSF", {}, false};
    SampleMultisampleUse use;
    use.index = 3;
    use.name = "Drums";
    // No key is passed to the first infoText below, so its "D2 (38)" is the original key of this
    // zone.
    use.zones = {SampleZone{0, 36, 40, 38, "C2", "E2", "D2", 0, 0}};
    detail.multisamples = {use};
    EXPECT_EQ(SampleBrowsingMath::infoText(detail, std::nullopt, ""),
              QString::fromUtf8("44,100 Hz · mono · 16-bit · 88,200 frames · 2.000 s · original key D2 (38) · sample #7 · "
                                "SMP\\KICK.KSF · alias of OTHER.KSF"));
    // A folder the engine names with the system's slashes reads with one separator throughout.
    detail.folder = "LIVE_2024/VOX_C001";
    EXPECT_TRUE(SampleBrowsingMath::infoText(detail, std::nullopt, "").contains("LIVE_2024\\VOX_C001\\KICK.KSF"));
    detail.channels = 6;
    detail.alias.reset();
    detail.folder.clear();
    // The key passed in, 60, takes the place of the zone's 38, and its empty name is filled by the
    // number, hence "60 (60)". Six channels have no word of their own and are counted, and without
    // a folder the file stands alone.
    EXPECT_EQ(SampleBrowsingMath::infoText(detail, 60, ""),
              QString::fromUtf8("44,100 Hz · 6 channels · 16-bit · 88,200 frames · 2.000 s · original key 60 (60) · "
                                "sample #7 · KICK.KSF"));

    SampleItem item;
    struct UsedCase {
        int names;
        int count;
        QStringList multisamples;
        QString text;
    };
    // Without Programs the Multisamples are named in brackets, and with neither the text is empty.
    // At most six Programs are named: six fit without a remainder, and for eight the text ends in
    // "and 2 more", since 8 - 6 = 2.
    const UsedCase used[] = {
        {0, 0, {}, ""},
        {0, 0, {"A", "B"}, "no Program found (A, B)"},
        {6, 6, {}, "P1, P2, P3, P4, P5, P6"},
        {8, 8, {}, "P1, P2, P3, P4, P5, P6 and 2 more"},
        {2, 30, {}, "P1, P2 and 24 more"},
    };
    for (const UsedCase& c : used) {
        // One item serves all the cases, so the names of the turn before must be cleared.
        item.programs.clear();
        for (int i = 1; i <= c.names; ++i) item.programs.append("P" + QString::number(i));
        item.programCount = c.count;
        item.multisamples = c.multisamples;
        EXPECT_EQ(SampleBrowsingMath::usedByText(item), c.text);
    }
}

TEST(SampleBrowsingMath, UsedByLines) {
    SampleDetail detail;
    SampleMultisampleUse use;
    use.index = 4;
    use.name = "Piano";
    use.viaAlias = "ALIAS.KSF";
    // The zones are deliberately out of key order, and one has no low key. A Program's line sorts
    // them by key with the unknown range last, while the Multisample's line keeps them as they
    // stand here.
    use.zones = {SampleZone{1, 60, 72, 66, "C4", "C5", "", 0, 0}, SampleZone{0, std::nullopt, 10, 5, "", "A", "F", 0, 0},
                 SampleZone{2, 40, 50, 45, "E2", "D3", "A2", 0, 0}};
    detail.multisamples = {use};
    // A Program finds its keys through the names of the Multisamples it uses. "Nope" matches none
    // of those in the detail, so its keys stay empty.
    detail.programs = {SampleProgramUse{"Grand", "INT-A", 0, "INT-A 000", "", {"Piano"}, false},
                       SampleProgramUse{"Other", "", std::nullopt, "U-A 001", "", {"Nope"}, false}};
    detail.combinations = {SampleCombinationUse{"Big", "INT-A 001", {"Grand"}, true},
                           SampleCombinationUse{"Muted", "", {}, true}};
    // Each entry is split into file and folder at the slash. One without a slash has an empty
    // folder.
    detail.aliasedBy = {"SMP/ALIAS.KSF", "BARE.KSF"};
    const QString dash = QChar(0x2013);
    // The order is fixed: Programs, Combinations, Multisamples, then aliases. An original key
    // without a name is given as its number, 66 in the first zone.
    const std::vector<UsedByLine> expected = {
        {"Program", "Grand", "INT-A 000", "E2" + dash + "D3, C4" + dash + "C5, keys not shown"},
        {"Program", "Other", "U-A 001", ""},
        {"Combination", "Big", "INT-A 001", "through Grand (muted timbre)"},
        {"Combination", "Muted", "", "(muted timbre)"},
        {"Multisample", "Piano", "#4",
         "C4" + dash + "C5 (original key 66), keys not shown (original key F), E2" + dash +
             QString::fromUtf8("D3 (original key A2) · through alias ALIAS.KSF")},
        {"Alias", "ALIAS.KSF", "SMP", ""},
        {"Alias", "BARE.KSF", "", ""},
    };
    EXPECT_EQ(SampleBrowsingMath::usedByLines(detail), expected);
    use.zones.clear();
    detail.multisamples = {use};
    // Two Programs and two Combinations come first, so index 4 is the Multisample. Without zones
    // only the alias part is left, and no separator may stand before it.
    EXPECT_EQ(SampleBrowsingMath::usedByLines(detail)[4].keys, "through alias ALIAS.KSF");
}

TEST(SampleBrowsingMath, ListTexts) {
    // 1572864 bytes are 1.5 * 1024 * 1024.
    EXPECT_EQ(SampleBrowsingMath::summaryText(12, 1572864), QString::fromUtf8("12 samples · 1.5 MB"));
    SampleListSummary summary;
    EXPECT_EQ(SampleBrowsingMath::listNoteText(summary), "");
    // The note is trimmed before the sentences are joined with single spaces. Its blanks would
    // otherwise show up in the middle of the text.
    summary.note = "  Note. ";
    summary.fieldsNote = "Fields.";
    summary.missingZones = 2;
    summary.unreadKmps = {"A.KMP", "B.KMP"};
    summary.factoryMultisamples = 3;
    EXPECT_EQ(SampleBrowsingMath::listNoteText(summary),
              "Note. Fields. 2 zone(s) name a sample file this set does not contain. 2 Multisample file(s) could not be "
              "read: A.KMP. Programs also use 3 ROM or EXs Multisample(s); they are on the instrument, not in this set "
              "(see Multisamples).");
    // A count of 0 has its own sentence, so "0 samples." is never shown.
    EXPECT_EQ(SampleBrowsingMath::loadedStatus(summary, 0), "This set holds no samples.");
    EXPECT_EQ(SampleBrowsingMath::loadedStatus(summary, 5), "5 samples.");
    // The Program and Combination counts appear only once `readable` is set. Until then the status
    // stops after the number of samples.
    summary.readable = true;
    summary.programsRead = 4;
    summary.combinationsRead = 1;
    EXPECT_EQ(SampleBrowsingMath::loadedStatus(summary, 5),
              "5 samples, 4 Programs and 1 Combinations read for \"Used by\".");

    SampleItem item;
    item.name = "Kick";
    item.file = "BD.KSF";
    item.folder = "DRUMS";
    item.multisamples = {"Kit"};
    item.programs = {"Rock Set"};
    struct Case {
        std::optional<QString> filter;
        bool matches;
    };
    // The filter is trimmed and matched without regard to case against each text of the item in
    // turn: "KICK" finds the name, "bd.k" the file, "drum" the folder, "kit" a Multisample and "
    // rock " a Program. A blank filter matches everything.
    for (const Case& c : {Case{std::nullopt, true}, Case{"   ", true}, Case{"KICK", true}, Case{"bd.k", true},
                          Case{"drum", true}, Case{"kit", true}, Case{" rock ", true}, Case{"snare", false}})
        EXPECT_EQ(SampleBrowsingMath::matches(item, c.filter.value_or(QString())), c.matches)
            << c.filter.value_or("none").toStdString();
    MultisampleItem ms;
    ms.name = "Grand";
    ms.kmp = "PIANO.KMP";
    // Here the match comes from the file PIANO.KMP, since the name is "Grand".
    EXPECT_TRUE(SampleBrowsingMath::matchesMultisample(ms, " piano"));
    EXPECT_TRUE(SampleBrowsingMath::matchesMultisample(ms, ""));
    EXPECT_FALSE(SampleBrowsingMath::matchesMultisample(ms, "kick"));

    // The position in this list is the number of the kind passed below, so the order must follow
    // that numbering.
    const QString failures[] = {
        "Could not show Kick: its details could not be laid out. The cause is in the app's log.",
        "What uses this sample could not be listed. The cause is in the app's log.",
        "The keyboard could not show the Multisample that plays Kick. The cause is in the app's log.",
        "Could not draw the waveform of Kick. The cause is in the app's log.",
        "Could not prepare Kick for playback. The cause is in the app's log.",
        "Could not show Kick. The cause is in the app's log.",
    };
    for (int kind = 0; kind < 6; ++kind) EXPECT_EQ(SampleBrowsingMath::showFailureText("Kick", kind), failures[kind]);
}

TEST(SampleBrowsingMath, ZonesAndKeys) {
    // Three zones for three situations: a plain range, a single key whose sample is missing, and a
    // zone without a low key.
    std::vector<MultisampleZone> zones = {browsingZone(0, 21, 59, "s1"), browsingZone(1, 60, 60, "s2", "missing"),
                                          browsingZone(2, std::nullopt, 70, "s3")};
    zones[1].file = "GONE.KSF";
    zones[1].rootName = "C4";
    struct SampleTextCase {
        QString state;
        QString sampleName;
        QString text;
    };
    // The state is compared exactly, so "Sample" with a capital counts as no sample although it
    // has a name. An empty name falls back to the file, and a missing sample always needs the
    // file, to say which one is absent.
    for (const SampleTextCase& c : {SampleTextCase{"sample", "Name", "Name"}, SampleTextCase{"sample", "", "F.KSF"},
                                    SampleTextCase{"missing", "", "F.KSF (not in this set)"},
                                    SampleTextCase{"skipped", "", "no sample (skipped)"},
                                    SampleTextCase{"", "", "no sample"}, SampleTextCase{"Sample", "x", "no sample"}}) {
        MultisampleZone zone;
        zone.state = c.state;
        zone.sampleName = c.sampleName;
        zone.file = "F.KSF";
        EXPECT_EQ(SampleBrowsingMath::zoneSampleText(zone), c.text);
    }
    const QString dash = QChar(0x2013);
    // Zones are stored from 0 and shown from 1. `rootName` is empty here, so the original key is
    // given as the number 59.
    EXPECT_EQ(SampleBrowsingMath::zoneText(zones[0], 3), QString::fromUtf8("zone 1 of 3 · S1 · 21") + dash + "59, original key 59");
    // The result points into the vector passed in, so it is valid only as long as that vector is
    // neither changed nor destroyed.
    EXPECT_EQ(SampleBrowsingMath::zoneForKey(60, zones), &zones[1]);
    // Key 70 is the upper end of the third zone, but without a low key that zone can never be
    // matched.
    EXPECT_EQ(SampleBrowsingMath::zoneForKey(70, zones), nullptr);
    // Keys run from 0 to 127. Outside them the text is empty, which is different from a valid key
    // that no zone plays.
    EXPECT_EQ(SampleBrowsingMath::keyInfoText(128, zones), "");
    EXPECT_EQ(SampleBrowsingMath::keyInfoText(-1, zones), "");
    EXPECT_EQ(SampleBrowsingMath::keyInfoText(60, {}), QString::fromUtf8("C4 (60) → no zone plays this key."));
    // A zone with a missing sample still answers for its key. It names the file and not the
    // sample, and a range of one key is written as "60", without a dash.
    EXPECT_EQ(SampleBrowsingMath::keyInfoText(60, zones),
              QString::fromUtf8("C4 (60) → zone 2 of 3 · GONE.KSF (not in this set) · 60, original key C4"));
    MultisampleDetail detail;
    detail.name = "Grand";
    detail.kmp = "G.KMP";
    detail.zones = zones;
    EXPECT_EQ(SampleBrowsingMath::multisampleTitle(detail), QString::fromUtf8("Multisample #? · Grand · 3 zone(s) · G.KMP"));
    detail.index = 5;
    // Zone number 11 in fourth place keeps number and position apart, and its top key, 130, lies
    // beyond the keyboard.
    detail.zones.push_back(browsingZone(11, 100, 130, "s1"));
    EXPECT_EQ(SampleBrowsingMath::multisampleTitle(detail), QString::fromUtf8("Multisample #5 · Grand · 4 zone(s) · G.KMP"));

    const std::vector<KeyBand> plain = SamplePanel::zones(&detail, QString("s1"), false);
    // The zone without a low key gets no band, yet positions still count it, so the last band has
    // position 3. Its label is 11 + 1 = "12", and its upper key is held at 127. The last value
    // marks the bands that play "s1".
    const std::vector<KeyBand> expected = {{"01", 21, 59, 0, 0, true}, {"02", 60, 60, 1, 0, false}, {"12", 100, 127, 3, 0, true}};
    EXPECT_EQ(plain, expected);
    // The flag adds the sample's name to the label. With no sample chosen, no band is marked.
    EXPECT_EQ(SamplePanel::zones(&detail, std::nullopt, true)[0], (KeyBand{"01 S1", 21, 59, 0, 0, false}));
    EXPECT_TRUE(SamplePanel::zones(nullptr, QString("s1"), true).empty());
}

TEST(SamplePanel, Readouts) {
    const QString none = QChar(0x2014);
    EXPECT_EQ(SamplePanel::frames(std::nullopt), none);
    EXPECT_EQ(SamplePanel::frames(123456), "123,456") << "grouped in the invariant form";
    const SampleFields looped = browsingFields(0, 1000, 1999, 1999, true);
    // Both ends of the loop are included: 1999 - 1000 + 1 = 1000 frames, which at a rate of 1000
    // is exactly one second.
    EXPECT_EQ(SamplePanel::loopLength(looped, 1000), "1.000 s");
    // A rate of 0 or none gives the dash, as the length in seconds cannot be divided out. A loop
    // that is off gives it too, whatever the rate.
    EXPECT_EQ(SamplePanel::loopLength(looped, 0), none);
    EXPECT_EQ(SamplePanel::loopLength(looped, std::nullopt), none);
    EXPECT_EQ(SamplePanel::loopLength(browsingFields(0, 1, 2, 2, false), 1000), none);
    EXPECT_EQ(SamplePanel::loopState(std::nullopt), none);
    EXPECT_EQ(SamplePanel::loopState(looped), "ON");
    // The question mark is the short form of "(hypothesis)" on this panel.
    EXPECT_EQ(SamplePanel::loopState(browsingFields(0, 1, 2, 2, false, {"loopOn"})), "OFF?");
    SampleFields tuned = looped;
    // Fields without a "Loop Tune" extra mean no detuning, "+00". Only when there are no fields at
    // all is the value unknown and the dash shown.
    EXPECT_EQ(SamplePanel::loopTune(tuned), "+00");
    tuned.extras = {{"Level", "3", false}, {"Loop Tune", "-05", true}};
    EXPECT_EQ(SamplePanel::loopTune(tuned), "-05?");
    EXPECT_EQ(SamplePanel::loopTune(std::nullopt), none);

    struct ZoomTextCase {
        std::int64_t frames, start, end;
        QString text;
    };
    // The factor is all frames divided by those in view: 900 / 300 = 3 and 1000 / 400 = 2.5. An
    // end that does not lie after the start stands for the end of the sample, so 500 to 100 shows
    // 500 frames and gives 2.
    for (const ZoomTextCase& c : {ZoomTextCase{0, 0, 0, ""}, ZoomTextCase{900, 0, 0, "WHOLE"},
                                  ZoomTextCase{900, 300, 600, QString::fromUtf8("ZOOM ×3")},
                                  ZoomTextCase{1000, 0, 400, QString::fromUtf8("ZOOM ×2.5")},
                                  ZoomTextCase{1000, 500, 100, QString::fromUtf8("ZOOM ×2")}})
        EXPECT_EQ(SamplePanel::zoomText(c.frames, c.start, c.end), c.text) << c.start << "-" << c.end;
}

TEST(SamplePanel, ZoomPanAndLoopViews) {
    struct ZoomCase {
        std::int64_t frames, start, end;
        double factor, anchor;
        SampleView view;
    };
    // A view of {0, 0} means the whole sample. Zooming 1000 frames by 2 about the middle leaves
    // 500, from 250 to 750. No view is narrower than 64 frames, so 100 frames give 50 - 32 = 18 to
    // 82, and a sample of 50 stays whole. Zooming out from 100 to 300 doubles 200 frames about
    // 200, giving 0 to 400, and a view that reaches the full length becomes {0, 0} again. A factor
    // of 0 changes nothing.
    for (const ZoomCase& c : {ZoomCase{1000, 0, 0, 2, 0.5, {250, 750}}, ZoomCase{100, 0, 0, 2, 0.5, {18, 82}},
                              ZoomCase{50, 0, 0, 2, 0.5, {0, 0}}, ZoomCase{1000, 250, 750, 0.5, 0.5, {0, 0}},
                              ZoomCase{1000, 100, 300, 0.5, 0.5, {0, 400}}, ZoomCase{1000, 0, 0, 0, 0.5, {0, 0}},
                              ZoomCase{0, 0, 0, 2, 0.5, {0, 0}}, ZoomCase{10000, 2000, 4000, 2, 0.5, {2500, 3500}}}) {
        EXPECT_EQ(SamplePanel::zoom(c.frames, c.start, c.end, c.factor, c.anchor), c.view)
            << c.frames << " " << c.start << "-" << c.end << " x" << c.factor;
    }
    const SampleView in = SamplePanel::zoom(10000, 2000, 4000, 2, 0.5);
    EXPECT_EQ(SamplePanel::zoom(10000, in.start, in.end, 0.5, 0.5), (SampleView{2000, 4000})) << "ZOOM - undoes ZOOM +";
    struct PanCase {
        std::int64_t frames, start, end;
        double steps;
        SampleView view;
    };
    // One step is a tenth of the view, so three steps move 100 frames by 30. At either end the
    // view stops and keeps its width: 850 to 950 moved by 100 ends as 900 to 1000. The whole
    // sample cannot be moved.
    for (const PanCase& c : {PanCase{1000, 0, 100, 3, {30, 130}}, PanCase{1000, 0, 100, -3, {0, 100}},
                             PanCase{1000, 850, 950, 10, {900, 1000}}, PanCase{1000, 0, 0, 3, {0, 0}}})
        EXPECT_EQ(SamplePanel::pan(c.frames, c.start, c.end, c.steps), c.view);
    // The loop covers 1000 up to but not including 1100, and the view adds 16 frames on either
    // side.
    EXPECT_EQ(SamplePanel::loopView(browsingFields(0, 1000, 1099, 1099, true), 10000), (SampleView{984, 1116}));
    // Here the margin passes both ends of the sample, so the view becomes the whole. Without a
    // loop it is the whole as well.
    EXPECT_EQ(SamplePanel::loopView(browsingFields(0, 10, 990, 990, true), 1000), (SampleView{0, 0}));
    EXPECT_EQ(SamplePanel::loopView(browsingFields(0, 10, 20, 20, false), 1000), (SampleView{0, 0}));
}

TEST(SamplePanel, LoopJoinCloseUp) {
    audio::SampleAudio::Wav wav;
    wav.channels = 2;
    wav.rate = 1000;
    // Frames: (16384, 1), (-32768, 2), (32767, 3).
    wav.data = {0x00, 0x40, 0x01, 0x00, 0x00, 0x80, 0x02, 0x00, 0xFF, 0x7F, 0x03, 0x00, 0x01};
    const std::vector<float> first = SamplePanel::firstChannel(wav);
    ASSERT_EQ(first.size(), 3U);
    EXPECT_FLOAT_EQ(first[0], 0.5F);
    EXPECT_FLOAT_EQ(first[1], -1.0F);
    EXPECT_FLOAT_EQ(first[2], 32767.0F / 32768.0F);

    // The second argument is in milliseconds: 48000 * 20 / 1000 = 960. The result is never less
    // than one frame, as 0.1 ms at 1000 shows.
    EXPECT_EQ(SamplePanel::framesFor(48000, 20), 960);
    EXPECT_EQ(SamplePanel::framesFor(1000, 0.1), 1);
    EXPECT_EQ(SamplePanel::framesFor(1000, 2.5), 2);

    std::vector<float> channel(2000);
    // A ramp from 0.00 to 0.99 that starts again every 100 frames, so the value at any frame can
    // be told from its last two digits.
    for (int i = 0; i < 2000; ++i) channel[i] = static_cast<float>(i % 100) / 100.0F;
    // Long stretches are reduced to 800 columns, while a stretch of a few frames keeps one column
    // per frame. The end is not included, so 10 to 14 is four frames.
    const SideColumns all = SamplePanel::side(channel, 0, 2000);
    EXPECT_EQ(all.frames, 2000);
    ASSERT_EQ(all.minima.size(), 800U);
    const SideColumns few = SamplePanel::side(channel, 10, 14);
    EXPECT_EQ(few.frames, 4);
    EXPECT_EQ(few.maxima, (std::vector<float>{0.10F, 0.11F, 0.12F, 0.13F}));
    // A range that runs backwards is empty, and one that runs past the channel is cut off: 1990 to
    // 2000 leaves ten frames.
    EXPECT_EQ(SamplePanel::side(channel, 50, 10).frames, 0);
    EXPECT_EQ(SamplePanel::side(channel, 1990, 5000).frames, 10);

    const SampleFields smooth = browsingFields(0, 100, 1999, 1999, true);  // 0.99 after 0.99: smooth
    // These are the last 50 frames up to and including End, so the final column is frame 1999, at
    // 0.99. The other side begins on the loop start itself, frame 100, at 0.00.
    const SideColumns before = SamplePanel::beforeEnd(channel, smooth, 50);
    EXPECT_EQ(before.frames, 50);
    EXPECT_FLOAT_EQ(before.maxima.back(), 0.99F);
    const SideColumns after = SamplePanel::fromLoopStart(channel, smooth, 50);
    EXPECT_FLOAT_EQ(after.minima.front(), 0.0F);
    // The seam compares the End frame with the frame just before the loop start, the one that
    // leads into it in the recording. Comparing with frame 100 itself would report a jump here.
    EXPECT_EQ(SamplePanel::seam(channel, smooth), "SMOOTH");
    // Frame 149 is 0.49 and frame 1999 is 0.99, a difference of 0.50, shown as 50 %.
    EXPECT_EQ(SamplePanel::seam(channel, browsingFields(0, 150, 1999, 1999, true)), "JUMP 50 %");
    // A loop that starts at frame 0 has no frame before it to compare with, so there is no
    // verdict.
    EXPECT_EQ(SamplePanel::seam(channel, browsingFields(0, 0, 1999, 1999, true)), QString(QChar(0x2014)));
    EXPECT_EQ(SamplePanel::seam(channel, std::nullopt), QString(QChar(0x2014)));
    EXPECT_EQ(SamplePanel::beforeEnd(channel, std::nullopt, 50).frames, 0);
}

TEST(SampleRow, TextsAndDetail) {
    SampleItem item;
    item.id = "s1";
    item.name = "Kick";
    struct Case {
        std::optional<double> seconds;
        std::optional<int> rate;
        QString key;
        QString detail;
    };
    // Parts that are missing take their separator with them, so a row with only a rate or only a
    // key has no stray dot.
    for (const Case& c : {Case{std::nullopt, std::nullopt, "C4", "C4"}, Case{std::nullopt, std::nullopt, "", ""},
                          Case{1.5, 44100, "A0", QString::fromUtf8("1.500 s · 44,100 Hz · A0")},
                          Case{std::nullopt, 48000, "", "48,000 Hz"}}) {
        item.seconds = c.seconds;
        item.rate = c.rate;
        item.keyName = c.key;
        const SampleRow row = SampleRow::from(item);
        EXPECT_EQ(row.detail(), c.detail);
        // The row keeps the whole item beside its texts.
        EXPECT_EQ(row.item, item);
    }
    item.seconds = 1.5;
    EXPECT_EQ(SampleRow::from(item).length, "1.500 s");
}

TEST(MsRow, TextsAndDetail) {
    MultisampleItem item;
    item.id = "m";
    item.name = "Grand";
    item.zoneCount = 4;
    item.sampleCount = 3;
    MsRow row = MsRow::from(item);
    // Three samples for four zones are shown as "3/4". Once the counts agree, below, the text is
    // just the 4.
    EXPECT_EQ(row.zones, "3/4");
    EXPECT_EQ(row.index, "");
    EXPECT_EQ(row.detail(), "3/4 indexes");
    item.sampleCount = 4;
    item.index = 2;
    item.low = 21;
    item.high = 108;
    item.lowName = "A0";
    item.highName = "C8";
    row = MsRow::from(item);
    // Number, key range and zone count are joined in this order. The first row above had neither
    // number nor range, and its detail began with the count.
    EXPECT_EQ(row.detail(), QString::fromUtf8("#2 · A0") + QChar(0x2013) + QString::fromUtf8("C8 · 4 indexes"));
    item.index.reset();
    EXPECT_EQ(MsRow::from(item).detail(), QString::fromUtf8("A0") + QChar(0x2013) + QString::fromUtf8("C8 · 4 indexes"));
}

TEST(ZoneRow, Texts) {
    struct Case {
        int value;
        const char* text;
    };
    // A sign is shown for values above and below zero, but 0 stands bare.
    for (const Case& c : {Case{3, "+3"}, Case{-12, "-12"}, Case{0, "0"}}) EXPECT_EQ(ZoneRow::signedText(c.value), c.text);
    MultisampleZone zone = browsingZone(0, 21, 59, "s1");
    // Without a name for the original key the row shows its number, which the helper set to the
    // highest key, 59.
    zone.rootName.clear();
    zone.tune = -4;
    zone.level = 7;
    const ZoneRow row = ZoneRow::from(zone);
    EXPECT_EQ(row.zone, "01");
    EXPECT_EQ(row.original, "59");
    EXPECT_EQ(row.sample, "S1");
    EXPECT_EQ(row.tune, "-4");
    EXPECT_EQ(row.level, "+7");
    zone.zone = 11;
    // Numbers are stored from 0, shown from 1 and padded to two digits, so 11 becomes "12" as 0
    // became "01".
    EXPECT_EQ(ZoneRow::from(zone).zone, "12");
}

}  // namespace
}  // namespace plexa::engine
