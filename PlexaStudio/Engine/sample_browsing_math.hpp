#pragma once
// sample_browsing_math: the pure text and geometry functions of the sample screens.
//
// SampleBrowsingMath writes the sentences, captions and list lines of the sample editor and
// the Multisamples page and the peak geometry of a waveform; SamplePanel writes the short panel
// readouts, the zoom, pan and loop views, the loop-join close-up and the keyboard zone bands.
// No state, no files, no engine: the same arguments always give the same result. Sentences use
// the user's locale for numbers; panel readouts the locale-independent form.
#include "Audio/Formats/sample_audio.hpp"
#include "Engine/sample_editor_json.hpp"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace plexa::engine {

// A waveform view (start, end exclusive); (0, 0) is the whole sample.
struct SampleView {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const SampleView&) const = default;
};

// (loop start, end), both inclusive.
struct LoopSpan {
    std::int64_t loopStart = 0;
    std::int64_t end = 0;
    bool operator==(const LoopSpan&) const = default;
};

// Column peaks of a stretch of audio and how many frames it covers.
struct SideColumns {
    std::vector<float> minima;
    std::vector<float> maxima;
    std::int64_t frames = 0;
};

// One coloured band of a keyboard (made into the control's KeyZone by the window).
struct KeyBand {
    QString label;
    int low = 0;
    int high = 0;
    int colorIndex = 0;
    int row = 0;
    bool isSelected = false;
    bool operator==(const KeyBand&) const = default;
};

class SampleBrowsingMath {
public:
    static int peakBucketsFor(std::optional<std::int64_t> frames);
    static double frameToX(std::int64_t frames, double frame, double viewStart, double zoom, double width);
    static std::pair<std::vector<float>, std::vector<float>> columnPeaks(const std::vector<float>& minima,
                                                                          const std::vector<float>& maxima,
                                                                          int columns, double zoom, double viewStart);
    static std::vector<SampleMarker> markers(const std::optional<SampleFields>& fields, std::int64_t frames);
    static QString loopPlayHint(const std::optional<SampleFields>& fields);
    static QString showFailureText(const QString& name, int kind);
    static bool matches(const SampleItem& item, const QString& filter);
    static QString usedByText(const SampleItem& item);
    static QString infoText(const SampleDetail& detail, std::optional<int> key, const QString& keyName);
    static QString fieldsText(const std::optional<SampleFields>& fields);
    static std::vector<UsedByLine> usedByLines(const SampleDetail& detail);
    static QString summaryText(std::int64_t count, std::int64_t bytes);
    static QString listNoteText(const SampleListSummary& summary);
    static QString loadedStatus(const SampleListSummary& summary, std::int64_t count);
    static std::optional<LoopSpan> loopRegion(const std::optional<SampleFields>& fields, std::int64_t frames);
    static const MultisampleZone* zoneForKey(int key, const std::vector<MultisampleZone>& zones);
    static QString zoneSampleText(const MultisampleZone& zone);
    static QString zoneText(const MultisampleZone& zone, int count);
    static QString keyInfoText(int key, const std::vector<MultisampleZone>& zones);
    static QString multisampleTitle(const MultisampleDetail& detail);
    static bool matchesMultisample(const MultisampleItem& item, const QString& filter);
};

class SamplePanel {
public:
    static QString frames(std::optional<std::int64_t> value);
    static QString loopLength(const std::optional<SampleFields>& fields, std::optional<int> rate);
    static QString loopState(const std::optional<SampleFields>& fields);
    static QString loopTune(const std::optional<SampleFields>& fields);
    static QString zoomText(std::int64_t frames, std::int64_t viewStart, std::int64_t viewEnd);
    static SampleView zoom(std::int64_t frames, std::int64_t viewStart, std::int64_t viewEnd, double factor,
                           double anchor);
    static SampleView pan(std::int64_t frames, std::int64_t viewStart, std::int64_t viewEnd, double steps);
    static SampleView loopView(const std::optional<SampleFields>& fields, std::int64_t frames);
    static std::vector<float> firstChannel(const audio::SampleAudio::Wav& wav);
    static std::int64_t framesFor(int rate, double milliseconds);
    static SideColumns side(const std::vector<float>& channel, std::int64_t from, std::int64_t to);
    static SideColumns beforeEnd(const std::vector<float>& channel, const std::optional<SampleFields>& fields,
                                 std::int64_t window);
    static SideColumns fromLoopStart(const std::vector<float>& channel, const std::optional<SampleFields>& fields,
                                     std::int64_t window);
    static QString seam(const std::vector<float>& channel, const std::optional<SampleFields>& fields);
    static std::vector<KeyBand> zones(const MultisampleDetail* detail, const std::optional<QString>& selectedSample,
                                      bool withText);
};

// The display rows of the sample editor's lists, each holding its reply record.
struct SampleRow {
    QString id;
    QString name;
    QString length;
    QString rate;
    QString key;
    QString usedBy;
    SampleItem item;

    static SampleRow from(const SampleItem& item);
    QString detail() const;
    bool operator==(const SampleRow&) const = default;
};

struct MsRow {
    QString id;
    QString index;
    QString name;
    QString keys;
    QString zones;
    MultisampleItem item;

    static MsRow from(const MultisampleItem& item);
    QString detail() const;
    bool operator==(const MsRow&) const = default;
};

struct ZoneRow {
    QString zone;
    QString keys;
    QString original;
    QString sample;
    QString tune;
    QString level;
    MultisampleZone item;

    static ZoneRow from(const MultisampleZone& zone);
    // "+3", "-12", "0" in every locale.
    static QString signedText(int value);
    bool operator==(const ZoneRow&) const = default;
};

}  // namespace plexa::engine
