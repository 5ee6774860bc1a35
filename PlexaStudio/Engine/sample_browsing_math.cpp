// SampleBrowsingMath, SamplePanel and the list rows (see the header).
#include "Engine/sample_browsing_math.hpp"

#include "Audio/Import/keyboard_math.hpp"
#include "Engine/count_words.hpp"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace plexa::engine {

namespace {

const QString kSep = QStringLiteral(" \u00b7 ");
// An em dash, which the panel shows where it has no value to give.
const QString kNoValue = QString(QChar(0x2014));
const QString kHypothesis = QStringLiteral(" (hypothesis)");

// Groups digits as the user's locale does, unlike browsingInvariant, whose result is the same on
// every system.
QString browsingGrouped(std::int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

QString browsingInvariant(std::int64_t value) {
    QLocale invariant = QLocale::c();
    // Qt's C locale leaves out group separators by default; resetting the options brings them
    // back, so 44100 reads 44,100.
    invariant.setNumberOptions(QLocale::DefaultNumberOptions);
    return invariant.toString(static_cast<qlonglong>(value));
}

// Round half to even, as the views' arithmetic asks.
double browsingRoundEven(double value) { return std::nearbyint(value); }

// Empty parts are dropped before joining, so a missing value leaves no doubled or dangling
// separator.
QString browsingJoin(const QStringList& parts, const QString& separator) {
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty()) kept.append(part);
    return kept.join(separator);
}

// Two missing values count as equal, and a missing one differs from any present one. Callers may
// therefore get true with nothing to show, and their add() lambdas skip the missing value.
bool browsingDiffers(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) { return a != b; }

QString browsingRootName(int root, const QString& rootName) {
    return rootName.isEmpty() ? QString::number(root) : rootName;
}

}  // namespace

// ---- SampleBrowsingMath ----

int SampleBrowsingMath::peakBucketsFor(std::optional<std::int64_t> frames) {
    // An unknown or zero length asks for the full 16000 buckets. A known length gets one bucket
    // per frame up to that limit: 500 frames give 500, a million give 16000.
    if (!frames || *frames <= 0) return 16000;
    return static_cast<int>(std::clamp<std::int64_t>(*frames, 1, 16000));
}

// viewStart is a fraction of the whole sample, not a frame. Frame 500 of 1000 with viewStart 0.25,
// zoom 2 and width 800 lands at (0.5 - 0.25) * 2 * 800 = 400. The result is not clamped, so a
// frame outside the view falls below 0 or beyond the width; without frames it is NaN.
double SampleBrowsingMath::frameToX(std::int64_t frames, double frame, double viewStart, double zoom, double width) {
    if (frames <= 0) return std::numeric_limits<double>::quiet_NaN();
    return (frame / static_cast<double>(frames) - viewStart) * zoom * width;
}

std::pair<std::vector<float>, std::vector<float>> SampleBrowsingMath::columnPeaks(const std::vector<float>& minima,
                                                                                  const std::vector<float>& maxima,
                                                                                  int columns, double zoom,
                                                                                  double viewStart) {
    // Only buckets present in both lists are used, so lists of unequal length cannot be read past
    // their end.
    const std::int64_t n = static_cast<std::int64_t>(std::min(minima.size(), maxima.size()));
    if (n == 0 || columns <= 0) return {};
    // A zoom below 1 would spread the columns over more buckets than there are.
    zoom = std::max(zoom, 1.0);
    // With 1000 buckets, zoom 4, viewStart 0.5 and 100 columns, the offset is 500 and the span
    // 250. Column 0 then covers buckets 500 to 502 and column 1 covers 502 to 504: the outward
    // rounding lets neighbours share a bucket, so no peak between them is lost.
    const double offset = viewStart * static_cast<double>(n);
    const double span = static_cast<double>(n) / zoom;
    std::vector<float> low(static_cast<std::size_t>(columns));
    std::vector<float> high(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        const auto lo = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(std::floor(i * span / columns + offset)), 0, n - 1);
        // The end is exclusive and at least one past lo, so a column is never empty. With more
        // columns than buckets, neighbouring columns repeat a bucket; a view past the end repeats
        // the last one.
        const auto hi = std::clamp<std::int64_t>(
            std::max<std::int64_t>(lo + 1, static_cast<std::int64_t>(std::ceil((i + 1) * span / columns + offset))), 1,
            n);
        // The limits start crossed over, so for peaks within -1 to 1 the first bucket read
        // replaces both.
        float mn = 1.0F;
        float mx = -1.0F;
        for (std::int64_t b = lo; b < hi; ++b) {
            mn = std::min(mn, minima[static_cast<std::size_t>(b)]);
            mx = std::max(mx, maxima[static_cast<std::size_t>(b)]);
        }
        low[static_cast<std::size_t>(i)] = mn;
        high[static_cast<std::size_t>(i)] = mx;
    }
    return {std::move(low), std::move(high)};
}

// The loop as frames that can be indexed, or nothing. Both ends are inclusive: of 1000 frames, an
// end of 999 is accepted and 1000 gives no region. loopView, beforeEnd, fromLoopStart and seam
// rely on this check before they compute a view or read the channel.
std::optional<LoopSpan> SampleBrowsingMath::loopRegion(const std::optional<SampleFields>& fields, std::int64_t frames) {
    if (!fields || !fields->hasLoop() || frames <= 0) return std::nullopt;
    // Reading both optionals unchecked relies on hasLoop() being true only when the two are
    // present.
    const std::int64_t loopStart = *fields->loopStart;
    const std::int64_t end = *fields->end;
    if (end > frames - 1 || loopStart < 0 || loopStart >= end) return std::nullopt;
    return LoopSpan{loopStart, end};
}

std::vector<SampleMarker> SampleBrowsingMath::markers(const std::optional<SampleFields>& fields, std::int64_t frames) {
    std::vector<SampleMarker> out;
    if (!fields || frames <= 0) return out;
    const bool loopGuess = fields->isHypothesis(QStringLiteral("loopOn"));
    const bool hasLoop = fields->hasLoop();
    auto add = [&](const QString& label, const char* key, MarkerSlot slot, const std::optional<std::int64_t>& value,
                   bool loop, bool loopHypothesis) {
        // A marker outside the sample is left out rather than moved to its edge, where it would
        // show a false position.
        if (!value || *value < 0 || *value > frames - 1) return;
        // A loop marker is also a guess when only loopOn is one, since its meaning depends on
        // there being a loop.
        const bool guess = fields->isHypothesis(QLatin1String(key)) || (loop && loopGuess);
        out.push_back(SampleMarker{label, *value, guess, loop, slot, loopHypothesis});
    };
    add(QStringLiteral("Start"), "start", MarkerSlot::Start, fields->start, false, false);
    // loopOn has three states. Only a stated false hides the loop markers; when it is unknown they
    // still appear.
    if (fields->loopOn != std::optional<bool>(false)) {
        add(QStringLiteral("Loop start"), "loopStart", MarkerSlot::LoopStart, fields->loopStart, true, false);
        // A loop end on the same frame as the end gets no marker of its own, which would lie
        // exactly on the End marker.
        if (browsingDiffers(fields->loopEnd, fields->end))
            add(QStringLiteral("Loop end"), "loopEnd", MarkerSlot::LoopEnd, fields->loopEnd, true, false);
    }
    // Passed as no loop marker, so a guessed loopOn does not turn the end position itself into a
    // guess. The doubt about the loop travels in the last argument instead.
    add(hasLoop ? QStringLiteral("End \u00b7 loop end") : QStringLiteral("End"), "end", MarkerSlot::End, fields->end,
        false, hasLoop && loopGuess);
    return out;
}

QString SampleBrowsingMath::loopPlayHint(const std::optional<SampleFields>& fields) {
    // Empty means there is nothing to explain: either no fields were read or the loop can be
    // played.
    if (!fields || fields->hasLoop()) return {};
    // There is no loop from here on. With loopOn true or unknown the loop points are named as the
    // cause; only a stated false goes on to the two texts below.
    if (fields->loopOn != std::optional<bool>(false))
        return QStringLiteral("Loop play is off: this sample has no loop start before its end.");
    if (fields->isHypothesis(QStringLiteral("loopOn")))
        return QStringLiteral("This sample appears not to loop (hypothesis), so Loop play is off.");
    return QStringLiteral("This sample does not loop, so Loop play is off.");
}

// The kind picks the step that failed. A number without a case gets the general sentence, and kind
// 1 does not use the name.
QString SampleBrowsingMath::showFailureText(const QString& name, int kind) {
    switch (kind) {
    case 0: return "Could not show " + name + ": its details could not be laid out. The cause is in the app's log.";
    case 1: return QStringLiteral("What uses this sample could not be listed. The cause is in the app's log.");
    case 2:
        return "The keyboard could not show the Multisample that plays " + name + ". The cause is in the app's log.";
    case 3: return "Could not draw the waveform of " + name + ". The cause is in the app's log.";
    case 4: return "Could not prepare " + name + " for playback. The cause is in the app's log.";
    default: return "Could not show " + name + ". The cause is in the app's log.";
    }
}

// The trimmed filter is searched as one piece of text, not word by word: "grand c" matches only
// where those characters stand together within a single field. A blank filter matches every item.
bool SampleBrowsingMath::matches(const SampleItem& item, const QString& filter) {
    const QString needle = filter.trimmed();
    if (needle.isEmpty()) return true;
    auto has = [&](const QString& text) { return text.contains(needle, Qt::CaseInsensitive); };
    if (has(item.name) || has(item.file) || has(item.folder)) return true;
    for (const QString& name : item.multisamples)
        if (has(name)) return true;
    for (const QString& name : item.programs)
        if (has(name)) return true;
    return false;
}

QString SampleBrowsingMath::usedByText(const SampleItem& item) {
    // Without a Program the Multisamples are named in brackets instead; with neither, the text is
    // empty.
    if (item.programs.isEmpty()) {
        if (item.multisamples.isEmpty()) return {};
        return "no Program found (" + item.multisamples.join(QStringLiteral(", ")) + ")";
    }
    QString text = item.programs.mid(0, 6).join(QStringLiteral(", "));
    // The list of names may be shorter than the stated count, or the count may be lower than the
    // list, so the larger is used. Six names with a count of 10 end in "and 4 more".
    const qsizetype count = std::max<qsizetype>(item.programCount, item.programs.size());
    if (count > 6) text += " and " + QLocale().toString(static_cast<qlonglong>(count - 6)) + " more";
    return text;
}

// Facts that are missing are skipped, so the line holds only what is known. The key given by the
// caller takes precedence over one found in the sample's zones.
QString SampleBrowsingMath::infoText(const SampleDetail& detail, std::optional<int> key, const QString& keyName) {
    QStringList parts;
    if (detail.rate) parts.append(browsingGrouped(*detail.rate) + " Hz");
    if (detail.channels) {
        const int channels = *detail.channels;
        parts.append(channels == 1   ? QStringLiteral("mono")
                     : channels == 2 ? QStringLiteral("stereo")
                                     : QLocale().toString(channels) + " channels");
    }
    if (detail.bits) parts.append(QLocale().toString(*detail.bits) + "-bit");
    if (detail.frames) parts.append(browsingGrouped(*detail.frames) + " frames");
    if (detail.seconds) parts.append(QLocale().toString(*detail.seconds, 'f', 3) + " s");
    std::optional<int> originalKey = key;
    QString originalName = keyName;
    if (!originalKey) {
        // Without a given key, the first zone of the first Multisample that has zones supplies
        // both root and name, so the two always belong together.
        for (const SampleMultisampleUse& use : detail.multisamples) {
            if (use.zones.empty()) continue;
            originalKey = use.zones.front().root;
            originalName = use.zones.front().rootName;
            break;
        }
    }
    if (originalKey) {
        const QString number = QString::number(*originalKey);
        // The number is shown in either case: root 60 named C4 reads "original key C4 (60)", and
        // without a name "original key 60 (60)".
        parts.append("original key " + (originalName.isEmpty() ? number : originalName) + " (" + number + ")");
    }
    if (detail.sampleNumber) parts.append("sample #" + QString::number(*detail.sampleNumber));
    if (!detail.file.isEmpty())
        // One separator throughout, the backslash the keyboard's own file references use: the
        // engine names the folder as the system does.
        parts.append(detail.folder.isEmpty() ? detail.file
                                             : QString(detail.folder).replace(QLatin1Char('/'), QLatin1Char('\\')) +
                                                   QLatin1Char('\\') + detail.file);
    if (detail.alias) parts.append("alias of " + detail.alias->target);
    return parts.join(kSep);
}

// Shows the fields as read. Unlike markers(), it checks no value against the sample's length and
// keeps the loop points even when loopOn is false. Missing fields and fields with nothing set give
// the same sentence.
QString SampleBrowsingMath::fieldsText(const std::optional<SampleFields>& fields) {
    const QString none = QStringLiteral("No start, loop or end fields are read for this sample.");
    if (!fields) return none;
    QStringList parts;
    auto add = [&](const char* label, const char* key, const std::optional<std::int64_t>& value) {
        if (!value) return;
        QString part = QLatin1String(label) + QLatin1Char(' ') + browsingGrouped(*value);
        if (fields->isHypothesis(QLatin1String(key))) part += kHypothesis;
        parts.append(part);
    };
    add("Start", "start", fields->start);
    add("Loop start", "loopStart", fields->loopStart);
    if (browsingDiffers(fields->loopEnd, fields->end)) add("Loop end", "loopEnd", fields->loopEnd);
    add("End", "end", fields->end);
    // An unknown loopOn is left out altogether rather than reported as off.
    if (fields->loopOn) {
        QString part = *fields->loopOn ? QStringLiteral("Loop on") : QStringLiteral("Loop off");
        if (fields->isHypothesis(QStringLiteral("loopOn"))) part += kHypothesis;
        parts.append(part);
    }
    for (const SampleFieldValue& extra : fields->extras) {
        QString part = extra.label;
        if (!extra.value.isEmpty()) part += QLatin1Char(' ') + extra.value;
        if (extra.hypothesis) part += kHypothesis;
        parts.append(part);
    }
    return parts.isEmpty() ? none : parts.join(kSep);
}

// Builds the lines in a fixed order: Programs, Combinations, Multisamples, then aliases. Within
// each group the order of the detail is kept.
std::vector<UsedByLine> SampleBrowsingMath::usedByLines(const SampleDetail& detail) {
    std::vector<UsedByLine> lines;
    for (const SampleProgramUse& program : detail.programs) {
        // Holds pointers into detail, which outlives this list; sorting them leaves the detail's
        // own zones in their order.
        std::vector<const SampleZone*> zones;
        for (const SampleMultisampleUse& use : detail.multisamples)
            if (program.via.contains(use.name))
                for (const SampleZone& zone : use.zones) zones.push_back(&zone);
        // Zones with a low key come first, by low and then high key; those without one follow, by
        // high key. The stable sort keeps equal zones in the order of their Multisamples.
        std::stable_sort(zones.begin(), zones.end(), [](const SampleZone* a, const SampleZone* b) {
            if (a->low.has_value() != b->low.has_value()) return a->low.has_value();
            if (a->low && *a->low != *b->low) return *a->low < *b->low;
            return a->high < b->high;
        });
        QStringList keys;
        for (const SampleZone* zone : zones) keys.append(zone->range());
        lines.push_back(UsedByLine{QStringLiteral("Program"), program.name, program.where, keys.join(", ")});
    }
    for (const SampleCombinationUse& combination : detail.combinations) {
        QString keys = combination.via.isEmpty() ? QString() : "through " + combination.via.join(", ");
        if (combination.mutedOnly) keys += QStringLiteral(" (muted timbre)");
        // With no Multisample to go through, the muted note stands alone with a leading space,
        // which the trimming removes.
        lines.push_back(UsedByLine{QStringLiteral("Combination"), combination.name, combination.where, keys.trimmed()});
    }
    for (const SampleMultisampleUse& use : detail.multisamples) {
        QStringList zones;
        for (const SampleZone& zone : use.zones)
            zones.append(zone.range() + " (original key " + browsingRootName(zone.root, zone.rootName) + ")");
        QString keys = zones.join(", ");
        // The separator is put in only when there are zones before it; an alias that is present
        // but empty adds nothing.
        if (use.viaAlias && !use.viaAlias->isEmpty())
            keys = keys.isEmpty() ? "through alias " + *use.viaAlias : keys + " \u00b7 through alias " + *use.viaAlias;
        lines.push_back(UsedByLine{QStringLiteral("Multisample"), use.name, "#" + QString::number(use.index), keys});
    }
    for (const QString& path : detail.aliasedBy) {
        // Either kind of slash may come last, so the later one cuts: "A/B\C.wav" gives the name
        // C.wav in A/B. A path without a slash is all name, with an empty place.
        const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
        lines.push_back(UsedByLine{QStringLiteral("Alias"), cut < 0 ? path : path.mid(cut + 1),
                                   cut < 0 ? QString() : path.left(cut), QString()});
    }
    return lines;
}

QString SampleBrowsingMath::summaryText(std::int64_t count, std::int64_t bytes) {
    return CountWords::of(count, QStringLiteral("sample")) + QString::fromUtf8(" \u00b7 ") + CountWords::size(bytes);
}

// Each part is worded to stand as its own sentence, because the parts are joined with a single
// space. With nothing to report the text is empty.
QString SampleBrowsingMath::listNoteText(const SampleListSummary& summary) {
    QStringList parts;
    if (!summary.note.trimmed().isEmpty()) parts.append(summary.note.trimmed());
    if (!summary.fieldsNote.trimmed().isEmpty()) parts.append(summary.fieldsNote.trimmed());
    if (summary.missingZones > 0)
        parts.append(browsingGrouped(summary.missingZones) + " zone(s) name a sample file this set does not contain.");
    // The count covers all unread files, but only the first is named, which keeps the note short.
    if (!summary.unreadKmps.isEmpty())
        parts.append(browsingGrouped(summary.unreadKmps.size()) + " Multisample file(s) could not be read: " +
                     summary.unreadKmps.front() + ".");
    if (summary.factoryMultisamples > 0)
        parts.append("Programs also use " + browsingGrouped(summary.factoryMultisamples) +
                     " ROM or EXs Multisample(s); they are on the instrument, not in this set (see Multisamples).");
    return parts.join(QLatin1Char(' '));
}

QString SampleBrowsingMath::loadedStatus(const SampleListSummary& summary, std::int64_t count) {
    // An empty set is reported first, whether or not its Programs and Combinations could be read.
    if (count == 0) return QStringLiteral("This set holds no samples.");
    if (summary.readable)
        return browsingGrouped(count) + " samples, " + browsingGrouped(summary.programsRead) + " Programs and " +
               browsingGrouped(summary.combinationsRead) + " Combinations read for \"Used by\".";
    return browsingGrouped(count) + " samples.";
}

// Both ends of a zone are inclusive, and where zones overlap the first in the list wins. A zone
// without a low key is never found. The pointer is into the caller's vector and holds only while
// that stays unchanged.
const MultisampleZone* SampleBrowsingMath::zoneForKey(int key, const std::vector<MultisampleZone>& zones) {
    for (const MultisampleZone& zone : zones)
        if (zone.low && *zone.low <= key && key <= zone.high) return &zone;
    return nullptr;
}

QString SampleBrowsingMath::zoneSampleText(const MultisampleZone& zone) {
    // A sample without a name is shown by its file, and by nothing when that is missing too. A
    // state not named here ends as plain "no sample".
    if (zone.state == QLatin1String("sample")) return zone.sampleName.isEmpty() ? zone.file.value_or(QString()) : zone.sampleName;
    if (zone.state == QLatin1String("missing")) return zone.file.value_or(QString()) + " (not in this set)";
    if (zone.state == QLatin1String("skipped")) return QStringLiteral("no sample (skipped)");
    return QStringLiteral("no sample");
}

QString SampleBrowsingMath::zoneText(const MultisampleZone& zone, int count) {
    // Zones are numbered from 0 in the data and from 1 on screen: zone 0 with a count of 4 reads
    // "zone 1 of 4".
    return "zone " + QLocale().toString(zone.zone + 1) + " of " + QLocale().toString(count) + kSep +
           zoneSampleText(zone) + kSep + zone.range() + ", original key " +
           browsingRootName(zone.root, zone.rootName);
}

QString SampleBrowsingMath::keyInfoText(int key, const std::vector<MultisampleZone>& zones) {
    // MIDI keys run from 0 to 127; anything else, such as a -1 for no key, gives an empty text.
    if (key < 0 || key > 127) return {};
    QString text = QString::fromStdString(audio::KeyboardMath::noteName(key)) + " (" + QString::number(key) + ")";
    if (const MultisampleZone* zone = zoneForKey(key, zones))
        return text + " \u2192 " + zoneText(*zone, static_cast<int>(zones.size()));
    return text + " \u2192 no zone plays this key.";
}

QString SampleBrowsingMath::multisampleTitle(const MultisampleDetail& detail) {
    // A Multisample without an index keeps its place in the title with a question mark.
    return "Multisample #" + (detail.index ? QString::number(*detail.index) : QStringLiteral("?")) + kSep +
           detail.name + kSep + QLocale().toString(static_cast<qlonglong>(detail.zones.size())) + " zone(s)" + kSep +
           detail.kmp;
}

bool SampleBrowsingMath::matchesMultisample(const MultisampleItem& item, const QString& filter) {
    const QString needle = filter.trimmed();
    return needle.isEmpty() || item.name.contains(needle, Qt::CaseInsensitive) ||
           item.kmp.contains(needle, Qt::CaseInsensitive);
}

// ---- SamplePanel ----

QString SamplePanel::frames(std::optional<std::int64_t> value) {
    if (!value) return kNoValue;
    // Uses the fixed grouping, so these frame numbers look the same under any system locale.
    return browsingInvariant(*value);
}

QString SamplePanel::loopLength(const std::optional<SampleFields>& fields, std::optional<int> rate) {
    if (!fields || !fields->hasLoop() || !rate || *rate <= 0) return kNoValue;
    // Both loop ends are played, hence the + 1: from 1000 to 45099 is 44100 frames, which at 44100
    // Hz reads "1.000 s". The check above keeps a zero rate out of the division.
    const double seconds = static_cast<double>(*fields->end - *fields->loopStart + 1) / *rate;
    return QString::number(seconds, 'f', 3) + " s";
}

QString SamplePanel::loopState(const std::optional<SampleFields>& fields) {
    if (!fields) return kNoValue;
    // Goes by hasLoop() rather than by loopOn alone; the question mark then tells that loopOn is a
    // guess, for ON and OFF alike.
    QString text = fields->hasLoop() ? QStringLiteral("ON") : QStringLiteral("OFF");
    if (fields->isHypothesis(QStringLiteral("loopOn"))) text += QLatin1Char('?');
    return text;
}

// Takes the first extra whose label contains "tune" in any case. Fields without such an extra read
// "+00", while no fields at all give the dash.
QString SamplePanel::loopTune(const std::optional<SampleFields>& fields) {
    if (!fields) return kNoValue;
    for (const SampleFieldValue& extra : fields->extras)
        if (extra.label.contains(QStringLiteral("tune"), Qt::CaseInsensitive))
            return extra.hypothesis ? extra.value + QLatin1Char('?') : extra.value;
    return QStringLiteral("+00");
}

namespace {

// The visible start and span of a view, as the zoom readout and the zoom steps see it.
std::pair<std::int64_t, std::int64_t> panelStartAndSpan(std::int64_t frames, std::int64_t viewStart,
                                                        std::int64_t viewEnd) {
    const std::int64_t start = std::clamp<std::int64_t>(viewStart, 0, frames);
    // An end at or before the start stands for the end of the sample, so a view of 0 and 0 covers
    // all of it.
    const std::int64_t end = viewEnd > start ? std::min(viewEnd, frames) : frames;
    // A start at the very end would leave a span of 0; at least 1 keeps zoomText's division valid.
    return {start, std::max<std::int64_t>(end - start, 1)};
}

}  // namespace

QString SamplePanel::zoomText(std::int64_t frames, std::int64_t viewStart, std::int64_t viewEnd) {
    if (frames <= 0) return {};
    const auto [start, span] = panelStartAndSpan(frames, viewStart, viewEnd);
    if (span >= frames) return QStringLiteral("WHOLE");
    // A view from 1000 to 4000 of 9000 frames gives 9000 / 3000, shown as ×3; 300 of 1000 frames
    // give ×3.3 after rounding.
    const double factor = static_cast<double>(frames) / static_cast<double>(span);
    // At most one decimal: a third of the sample reads "ZOOM ×3", not "ZOOM ×3.0".
    return "ZOOM \u00d7" + QLocale().toString(std::round(factor * 10.0) / 10.0, 'g', 15);
}

// Changes the span by the factor while the frame under the anchor, a fraction of the view's width,
// stays where it is. A factor above 1 narrows the view and one below 1 widens it.
SampleView SamplePanel::zoom(std::int64_t frames, std::int64_t viewStart, std::int64_t viewEnd, double factor,
                             double anchor) {
    // Written as a negation so that a NaN factor is refused too; "factor <= 0" would let it
    // through.
    if (frames <= 0 || !(factor > 0)) return {};
    const auto [start, span] = panelStartAndSpan(frames, viewStart, viewEnd);
    // A view narrows to 64 frames at most. For a shorter sample its own length is the limit, which
    // keeps the lower bound of the clamp from passing the upper.
    const double narrowest = static_cast<double>(std::min<std::int64_t>(frames, 64));
    const auto newSpan = static_cast<std::int64_t>(
        browsingRoundEven(std::clamp(static_cast<double>(span) / factor, narrowest, static_cast<double>(frames))));
    // A span of the whole sample is returned as a default view. Past this line frames - newSpan is
    // positive, as the clamp below needs.
    if (newSpan >= frames) return {};
    // Example: view 2000 to 6000 of 10000, factor 2, anchor 0.5. The span goes from 4000 to 2000
    // and the start to 2000 + 2000 - 1000 = 3000, so the view is 3000 to 5000 and its middle is
    // still 4000.
    const double wanted = static_cast<double>(start) + anchor * static_cast<double>(span) -
                          anchor * static_cast<double>(newSpan);
    // At either edge the view is shifted rather than shortened, so the anchor gives way there and
    // the span does not.
    const auto newStart = static_cast<std::int64_t>(
        browsingRoundEven(std::clamp(wanted, 0.0, static_cast<double>(frames - newSpan))));
    return {newStart, newStart + newSpan};
}

SampleView SamplePanel::pan(std::int64_t frames, std::int64_t viewStart, std::int64_t viewEnd, double steps) {
    // A view that names no range has nowhere to move and is handed back unchanged.
    if (viewStart >= viewEnd || frames <= 0) return {viewStart, viewEnd};
    const std::int64_t span = viewEnd - viewStart;
    // One step is a tenth of the visible span: from 2000 to 6000 one step moves 400 frames, to
    // 2400 and 6400. Negative steps move back.
    const double wanted = static_cast<double>(viewStart) + steps * static_cast<double>(span) / 10.0;
    // A span longer than the sample would make this negative, below the clamp's lower bound; 0
    // pins such a view to the start.
    const double highest = std::max(0.0, static_cast<double>(frames - span));
    const auto newStart = static_cast<std::int64_t>(browsingRoundEven(std::clamp(wanted, 0.0, highest)));
    return {newStart, viewEnd + newStart - viewStart};
}

SampleView SamplePanel::loopView(const std::optional<SampleFields>& fields, std::int64_t frames) {
    const std::optional<LoopSpan> region = SampleBrowsingMath::loopRegion(fields, frames);
    if (!region) return {};
    // A tenth of the loop is shown on each side, at least 16 frames. A loop from 1000 to 1999 in
    // 10000 frames gets 100, giving a view from 900 to 2100.
    const std::int64_t pad = std::max<std::int64_t>((region->end - region->loopStart + 1) / 10, 16);
    const std::int64_t start = std::max<std::int64_t>(region->loopStart - pad, 0);
    // The loop's end is inclusive and the view's end is not, hence the + 1.
    const std::int64_t stop = std::min(region->end + pad + 1, frames);
    if (stop - start >= frames) return {};
    return {start, stop};
}

std::vector<float> SamplePanel::firstChannel(const audio::SampleAudio::Wav& wav) {
    // The data is read as interleaved 16-bit samples, so a stereo frame takes 4 bytes. A channel
    // count below 1 is taken as 1, which keeps the division below from dividing by zero.
    const std::int64_t stride = static_cast<std::int64_t>(std::max(wav.channels, 1)) * 2;
    const std::int64_t count =
        std::min<std::int64_t>(static_cast<std::int64_t>(wav.data.size()) / stride, std::numeric_limits<int>::max());
    std::vector<float> out(static_cast<std::size_t>(count));
    const std::uint8_t* data = wav.data.data();
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + i * stride;
        // The low byte comes first, and the cast to a signed type restores the sign: bytes 00 80
        // make 0x8000, which is -32768 and becomes -1.0. The highest value, 32767, stays just
        // below 1.0.
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        out[static_cast<std::size_t>(i)] = static_cast<float>(value) / 32768.0F;
    }
    return out;
}

std::int64_t SamplePanel::framesFor(int rate, double milliseconds) {
    // At least one frame, so a very short time or a rate of 0 still gives a usable window; 10 ms
    // at 44100 Hz are 441 frames.
    return std::max<std::int64_t>(static_cast<std::int64_t>(browsingRoundEven(milliseconds / 1000.0 * rate)), 1);
}

// Reduces the frames from "from" up to but not including "to" into at most 800 columns of lowest
// and highest value.
SideColumns SamplePanel::side(const std::vector<float>& channel, std::int64_t from, std::int64_t to) {
    const auto length = static_cast<std::int64_t>(channel.size());
    from = std::clamp<std::int64_t>(from, 0, length);
    // Clamped from below by the start already corrected, so a reversed range becomes empty instead
    // of negative.
    to = std::clamp<std::int64_t>(to, from, length);
    SideColumns out;
    if (from == to) return out;
    const std::int64_t n = to - from;
    const std::int64_t columns = std::min<std::int64_t>(n, 800);
    out.minima.resize(static_cast<std::size_t>(columns));
    out.maxima.resize(static_cast<std::size_t>(columns));
    for (std::int64_t i = 0; i < columns; ++i) {
        // Whole-number steps make each column begin where the one before ended, so no frame is
        // skipped or counted twice. For 2000 frames in 800 columns, the first covers frames 0 and
        // 1, the second 2 to 4.
        const std::int64_t begin = from + n * i / columns;
        const std::int64_t end = std::max(from + n * (i + 1) / columns, begin + 1);
        float mn = 1.0F;
        float mx = -1.0F;
        for (std::int64_t f = begin; f < end && f < length; ++f) {
            const float v = channel[static_cast<std::size_t>(f)];
            // A NaN value carries through, as a NaN-propagating min and max would.
            mn = std::isnan(mn) || std::isnan(v) ? std::numeric_limits<float>::quiet_NaN() : std::min(mn, v);
            mx = std::isnan(mx) || std::isnan(v) ? std::numeric_limits<float>::quiet_NaN() : std::max(mx, v);
        }
        out.minima[static_cast<std::size_t>(i)] = mn;
        out.maxima[static_cast<std::size_t>(i)] = mx;
    }
    // The number of frames really covered, which is smaller than the window asked for when the
    // range was cut at an edge of the sample.
    out.frames = n;
    return out;
}

SideColumns SamplePanel::beforeEnd(const std::vector<float>& channel, const std::optional<SampleFields>& fields,
                                   std::int64_t window) {
    const auto region = SampleBrowsingMath::loopRegion(fields, static_cast<std::int64_t>(channel.size()));
    if (!region) return {};
    // The window closes with the loop's last frame: an end of 999 and a window of 100 give frames
    // 900 to 999. A window reaching before the sample is cut short by side().
    return side(channel, region->end - window + 1, region->end + 1);
}

SideColumns SamplePanel::fromLoopStart(const std::vector<float>& channel, const std::optional<SampleFields>& fields,
                                       std::int64_t window) {
    const auto region = SampleBrowsingMath::loopRegion(fields, static_cast<std::int64_t>(channel.size()));
    if (!region) return {};
    // The window is not limited to the loop: one longer than the loop runs on past its end, up to
    // the end of the channel.
    return side(channel, region->loopStart, region->loopStart + window);
}

// Measures how well the loop closes. After the end frame, playback goes to loopStart, so the end
// should match the frame that naturally comes before loopStart; the difference between those two
// is the jump.
QString SamplePanel::seam(const std::vector<float>& channel, const std::optional<SampleFields>& fields) {
    const auto region = SampleBrowsingMath::loopRegion(fields, static_cast<std::int64_t>(channel.size()));
    // A loop from frame 0 has no frame before it to compare with, and reading index -1 would leave
    // the channel.
    if (!region || region->loopStart == 0) return kNoValue;
    const double d = std::fabs(static_cast<double>(channel[static_cast<std::size_t>(region->end)]) -
                               static_cast<double>(channel[static_cast<std::size_t>(region->loopStart - 1)]));
    // Differences are parts of full scale: under 0.01 counts as smooth, while 0.25 against -0.05
    // reads "JUMP 30 %". Opposite extremes can reach 200 %.
    if (d < 0.01) return QStringLiteral("SMOOTH");
    return "JUMP " + QLocale().toString(static_cast<qlonglong>(browsingRoundEven(d * 100))) + " %";
}

std::vector<KeyBand> SamplePanel::zones(const MultisampleDetail* detail, const std::optional<QString>& selectedSample,
                                        bool withText) {
    std::vector<KeyBand> out;
    if (!detail) return out;
    for (const MultisampleZone& zone : detail->zones) {
        // A zone without a low key has no place on the keyboard, so the bands can be fewer than
        // the zones and their positions need not match.
        if (!zone.low) continue;
        const QString number = QStringLiteral("%1").arg(zone.zone + 1, 2, 10, QLatin1Char('0'));
        KeyBand band;
        band.label = withText ? number + QLatin1Char(' ') + SampleBrowsingMath::zoneSampleText(zone) : number;
        band.low = std::clamp(*zone.low, 0, 127);
        band.high = std::clamp(zone.high, 0, 127);
        // The second modulo keeps the index within 0 to 7 for a negative zone as well: 9 gives 1
        // and -1 gives 7.
        band.colorIndex = ((zone.zone % 8) + 8) % 8;
        // Without a selection, or for a zone without a sample, nothing is marked; two missing
        // values do not count as a match.
        band.isSelected = selectedSample && zone.sample && *zone.sample == *selectedSample;
        out.push_back(band);
    }
    return out;
}

// ---- Rows ----

SampleRow SampleRow::from(const SampleItem& item) {
    // Missing values leave their texts empty, which detail() then drops from its line. The item is
    // copied in, so the row does not depend on the list it came from.
    SampleRow row;
    row.id = item.id;
    row.name = item.name;
    if (item.seconds) row.length = QLocale().toString(*item.seconds, 'f', 3) + " s";
    if (item.rate) row.rate = QLocale().toString(*item.rate);
    row.key = item.keyName;
    row.usedBy = SampleBrowsingMath::usedByText(item);
    row.item = item;
    return row;
}

QString SampleRow::detail() const {
    // The rate is kept without its unit, and the unit is added only to a rate that exists, or an
    // empty one would read " Hz".
    return browsingJoin({length, rate.isEmpty() ? QString() : rate + " Hz", key}, kSep);
}

MsRow MsRow::from(const MultisampleItem& item) {
    MsRow row;
    row.id = item.id;
    if (item.index) row.index = QString::number(*item.index);
    row.name = item.name;
    row.keys = item.keys();
    // One number when every zone has a sample, otherwise samples over zones: 3 samples in 4 zones
    // read "3/4".
    row.zones = item.zoneCount == item.sampleCount
                    ? QString::number(item.zoneCount)
                    : QString::number(item.sampleCount) + QLatin1Char('/') + QString::number(item.zoneCount);
    row.item = item;
    return row;
}

QString MsRow::detail() const {
    // The index is tested first so that a missing one does not leave a lone "#".
    return browsingJoin({index.isEmpty() ? QString() : "#" + index, keys, zones + " indexes"}, kSep);
}

// Only a positive number needs its sign added: 5 reads "+5", -5 brings its own minus, and 0 stays
// bare.
QString ZoneRow::signedText(int value) {
    if (value > 0) return QLatin1Char('+') + QString::number(value);
    return QString::number(value);
}

ZoneRow ZoneRow::from(const MultisampleZone& zone) {
    ZoneRow row;
    // Counted from 1 with two digits, as the bands of SamplePanel::zones are, so zone 0 is "01" in
    // both places.
    row.zone = QStringLiteral("%1").arg(zone.zone + 1, 2, 10, QLatin1Char('0'));
    row.keys = zone.range();
    row.original = browsingRootName(zone.root, zone.rootName);
    row.sample = SampleBrowsingMath::zoneSampleText(zone);
    row.tune = signedText(zone.tune);
    row.level = signedText(zone.level);
    row.item = zone;
    return row;
}

}  // namespace plexa::engine
