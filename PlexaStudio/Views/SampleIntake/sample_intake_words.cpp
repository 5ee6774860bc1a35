// sample_intake_words: the sample import window's texts (see the header).
#include "Views/SampleIntake/sample_intake_words.hpp"

#include "Audio/Common/audio_text.hpp"
#include "Audio/Import/import_plan.hpp"
#include "Audio/Import/keyboard_math.hpp"
#include "Audio/Import/tuning_correction.hpp"
#include "Engine/building_words.hpp"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace plexa::views {

namespace {

// Turns plain values, decoded audio and zone lists into the finished strings and small records
// that the import window shows, and reads a typed key back into a number. Its functions keep no
// state beyond constant tables, so they can be called in whatever order suits. Text from the audio
// side is a std::string and passes through intakeText. Key lookup, hover line and list rows work
// on the same zone list, in which a zone starts one key above the top of the one before it and the
// first starts at key 0.
QString intakeText(const std::string& text) { return QString::fromStdString(text); }

// The current culture's number with its thousands separators.
QString intakeGrouped(double value) {
    // A local copy of the default locale: the option changed below stays inside this call and does
    // not alter other number texts.
    QLocale locale;
    // The flag is a negative one, so clearing it turns grouping on even where the default locale
    // has it off: 48000 then reads "48,000" in an English locale.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 0);
}

}  // namespace

const QStringList& SampleIntakeWords::noteNames() {
    // The position in the list is the pitch class, 0 for C up to 11 for B. parseKey calculates
    // with these positions, so the order must stay as it is.
    static const QStringList names = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names;
}

// Tries three readings in turn: a whole number in the user's locale, a plain run of digits, then a
// note name. The first reading that fits decides, so "128" ends at the range check and is not
// tried as a note. Empty text fits none of them and gives no key.
std::optional<double> SampleIntakeWords::parseKey(const QString& text) {
    const QString trimmed = text.trimmed();
    bool number = false;
    const int whole = QLocale().toInt(trimmed, &number);
    if (!number) {
        // A leading plus sign is a whole number too.
        static const QRegularExpression plain(QStringLiteral("^[+-]?\\d+$"));
        // Reached when the locale refused the text, for instance because the number is too large
        // for an int: 3000000000 matches here, fits 64 bits and then fails the range check.
        if (plain.match(trimmed).hasMatch()) {
            const qlonglong value = trimmed.toLongLong(&number);
            // More digits than 64 bits can hold: the text is a number, but no key.
            if (!number) return std::nullopt;
            return value >= 0 && value <= 127 ? std::optional<double>(double(value)) : std::nullopt;
        }
    } else {
        return whole >= 0 && whole <= 127 ? std::optional<double>(whole) : std::nullopt;
    }
    // One letter, an optional accidental, optional blanks and a single octave digit that may be
    // negative. The flat sign must be a small b after the letter, so "b3" is the note B while
    // "bb3" is B flat.
    static const QRegularExpression note(QStringLiteral("^([A-Ga-g])([#b]?)\\s*(-?\\d)$"));
    const QRegularExpressionMatch match = note.match(trimmed);
    if (!match.hasMatch()) return std::nullopt;
    // The pattern admits only A to G, and upper case matches the table, so the lookup finds a
    // natural note and cannot return -1.
    int pitchClass = int(noteNames().indexOf(match.captured(1).toUpper()));
    if (match.captured(2) == QLatin1String("#")) ++pitchClass;
    // The pitch class may leave 0..11 here and is deliberately not wrapped: Cb4 becomes 60 - 1 =
    // 59, the same key as B3, and B#3 becomes 48 + 12 = 60, the same as C4.
    if (match.captured(2) == QLatin1String("b")) --pitchClass;
    // Octave -1 starts at key 0, hence the + 1: C4 is (4 + 1) * 12 + 0 = 60 and Eb2 is 36 + 4 - 1
    // = 39. G9 gives 127, the last valid key, while G#9 gives 128 and is refused below.
    const int key = (match.captured(3).toInt() + 1) * 12 + pitchClass;
    if (key < 0 || key > 127) return std::nullopt;
    return double(key);
}

QString SampleIntakeWords::keyboardName(const QString& platform) {
    // The comparison is exact and case-sensitive; every other value, an empty one included, gets
    // the second name.
    return platform == QLatin1String("duderu") ? QStringLiteral("DUDERU") : QStringLiteral("NAUTILUS");
}

QString SampleIntakeWords::gainLabel(const audio::ImportEdits& edits) {
    // Normalizing takes precedence: a gain that is also set does not appear in the label.
    if (edits.normalize) return QStringLiteral("NORM.");
    const std::string magnitude = audio::text::fixed(std::fabs(edits.gainDb), 1);
    // The sign depends on the rounded text, not on the raw value. A gain of -0.04 rounds to "0.0"
    // and is shown without a sign, so the label never reads "-0.0 dB".
    const QString sign = magnitude == "0.0" ? QString() : edits.gainDb > 0 ? QStringLiteral("+") : QStringLiteral("-");
    return sign + intakeText(magnitude) + QStringLiteral(" dB");
}

QString SampleIntakeWords::seconds(std::int64_t frames, int rate) {
    // A rate of zero or less would make the division meaningless, so the time is then 0.000 s.
    // With a valid rate, 22050 frames at 44100 Hz give 0.500 s.
    const double value = rate > 0 ? double(frames) / rate : 0.0;
    return intakeText(audio::text::fixed(value, 3)) + QStringLiteral(" s");
}

std::int64_t SampleIntakeWords::trimmedFrames(const audio::ImportedSample& sample) {
    const std::int64_t last = sample.audio ? sample.audio->audio.frames() - 1 : 0;
    // Both ends are frames that still sound, hence the + 1: a start of 100 and an end of 199 leave
    // 100 frames.
    return sample.edits.trimEnd.value_or(last) - sample.edits.trimStart + 1;
}

QString SampleIntakeWords::channelsText(int channels) {
    if (channels == 1) return QStringLiteral("mono");
    if (channels == 2) return QStringLiteral("stereo");
    return QString::number(channels) + QStringLiteral(" channels");
}

QString SampleIntakeWords::formatText(const audio::DecodedWav& audio) {
    const QString kind = intakeText(audio.kind);
    // Returns before the bit depth is read, so a lossy file is described without one.
    if (audio.isLossy()) return kind + QStringLiteral(" (compressed: its sound is kept as decoded)");
    const QString depth = QString::number(audio.sourceBits) + (audio.isFloat ? QStringLiteral("-bit float") : QStringLiteral("-bit"));
    return kind == QLatin1String("WAV") ? depth : kind + QStringLiteral(", ") + depth;
}

QString SampleIntakeWords::infoText(const audio::ImportedSample& sample) {
    // Must come before the buffer is used: a sample without audio has no information lines at all.
    if (!sample.audio) return {};
    const audio::AudioBuffer& buffer = sample.audio->audio;
    const int rate = buffer.rate;
    const QString dot = QStringLiteral(" · ");
    QString first = QStringLiteral("Original key ") + intakeText(audio::ImportPlan::rootText(sample)) + dot +
                    intakeGrouped(rate) + QStringLiteral(" Hz") + dot + formatText(*sample.audio) + QLatin1Char(' ') +
                    channelsText(buffer.channelCount()) + dot + intakeText(audio::text::fixed(buffer.seconds(), 2)) +
                    QStringLiteral(" s");
    const std::string tune = audio::TuningCorrection::tuneText(sample);
    if (!tune.empty()) first += dot + intakeText(tune);
    // Only a rate above 48000 gets this addition; a file at exactly 48000 Hz does not.
    if (rate > 48000) first += QStringLiteral(" (saved at ") + intakeGrouped(48000) + QStringLiteral(" Hz)");
    // The index of the last frame kept. The line shows end + 1, the moment the sound stops: one
    // second at 44100 Hz, untrimmed, ends at frame 44099 and reads 1.000 s.
    const std::int64_t end = sample.edits.trimEnd.value_or(buffer.frames() - 1);
    QString second = QStringLiteral("Start ") + seconds(sample.edits.trimStart, rate) + QStringLiteral(" · End ") +
                     seconds(end + 1, rate);
    // The loop's second value is also an inclusive frame, so it gets the same + 1 and a loop up to
    // the last frame shows the same time as End.
    if (sample.edits.loop)
        second += QStringLiteral(" · Loop ") + seconds(sample.edits.loop->first, rate) + QStringLiteral(" – ") +
                  seconds(sample.edits.loop->second + 1, rate);
    else
        second += QStringLiteral(" · Plays once");
    return first + QLatin1Char('\n') + second;
}

QString SampleIntakeWords::addSentence(const QStringList& addedNames, const QString& layoutNote, bool mapped, int listed,
                                       const QStringList& reasons) {
    QString text;
    if (addedNames.isEmpty())
        text = QStringLiteral("No file was added.");
    else if (addedNames.size() == 1)
        text = QStringLiteral("Added ") + addedNames.front() + QLatin1Char('.');
    else
        text = QStringLiteral("Added ") + QString::number(addedNames.size()) + QStringLiteral(" files.");
    text += layoutNote;
    // The hint needs a new file, keys left as they were and at least two samples, since a single
    // sample has no neighbour to share keys with. Adding one file unmapped to a list of one gives
    // listed = 2 and shows it.
    if (!addedNames.isEmpty() && !mapped && listed > 1)
        text += QStringLiteral(" Use Auto-map to spread the keys between the samples again. For drums, loops and "
                               "phrases, choose One per key.");
    if (!reasons.isEmpty()) text += QStringLiteral(" Not added: ") + reasons.join(QStringLiteral("; ")) + QLatin1Char('.');
    return text;
}

std::optional<SampleIntakeWords::Zone> SampleIntakeWords::zoneForKey(const std::vector<audio::SamplePtr>& zones, int key) {
    // The lowest key of the zone being looked at. Zones store only their top key, so the list must
    // be in ascending order for this running value to be right.
    int low = 0;
    for (const audio::SamplePtr& zone : zones) {
        // Both bounds belong to the zone. With tops 59 and 72, key 60 misses the first zone, low
        // becomes 60, and the second zone is returned with low 60. Key 73 lies above the last top
        // and finds nothing.
        if (key >= low && key <= zone->topKey) return Zone{zone, low};
        low = zone->topKey + 1;
    }
    return std::nullopt;
}

QString SampleIntakeWords::hoverText(const std::vector<audio::SamplePtr>& zones, int hovered,
                                     const audio::ImportedSample* selected) {
    if (hovered >= 0) {
        const QString name = intakeText(audio::KeyboardMath::noteName(hovered));
        const auto zone = zoneForKey(zones, hovered);
        if (!zone) return zones.empty() ? name : name + QStringLiteral(": no sample plays this key.");
        const audio::ImportedSample& sample = *zone->sample;
        // Pads fill silent keys and are zones like the others, so they must be caught before the
        // file name and root key are put into a sentence.
        if (sample.isPad) return name + QStringLiteral(" is silent: One per key leaves the keys outside the files silent.");
        const QString file = intakeText(sample.fileName());
        if (hovered == sample.rootKey) return name + QStringLiteral(" plays ") + file + QStringLiteral(", at its own pitch.");
        // The distance counts from the recorded key: root 60 and pointer on 62 read "2 semitones
        // higher than recorded".
        const int distance = std::abs(hovered - sample.rootKey);
        return name + QStringLiteral(" plays ") + file + QStringLiteral(", ") + QString::number(distance) +
               (distance == 1 ? QStringLiteral(" semitone ") : QStringLiteral(" semitones ")) +
               (hovered > sample.rootKey ? QStringLiteral("higher") : QStringLiteral("lower")) +
               QStringLiteral(" than recorded.");
    }
    // Reached with no key under the pointer. The selection is matched by identity, not by file
    // name, so two samples from files of the same name stay apart. A selection that is not in the
    // list falls through to the general prompt.
    for (std::size_t i = 0; i < zones.size(); ++i)
        if (selected && zones[i].get() == selected)
            return intakeText(selected->fileName()) + QStringLiteral(" plays ") + intakeText(audio::ImportPlan::keysText(zones, i)) +
                   QStringLiteral(". Point at a key to see which sample it plays; click to choose that sample.");
    return zones.empty() ? QString() : QStringLiteral("Point at a key to see which sample it plays.");
}

QString SampleIntakeWords::Row::detail() const {
    QStringList parts;
    // Empty parts are dropped before joining, so a sample without a loop leaves no dangling dot at
    // the end.
    for (const QString& part : {keyLabel, rangeLabel, lengthLabel, loopLabel})
        if (!part.isEmpty()) parts.append(part);
    return parts.join(QStringLiteral(" · "));
}

SampleIntakeWords::Row SampleIntakeWords::row(const std::vector<audio::SamplePtr>& zones, std::size_t index) {
    // The index is not checked: callers must pass one below zones.size().
    const audio::SamplePtr& sample = zones[index];
    Row row;
    row.fileLabel = intakeText(sample->fileName());
    // The root is clamped to the keyboard before it is named. A trailing question mark tells the
    // user that the key was guessed.
    row.keyLabel = intakeText(audio::KeyboardMath::noteName(std::clamp(sample->rootKey, 0, 127))) +
                   (sample->rootSource == audio::RootSource::Guess ? QStringLiteral(" ?") : QString());
    row.rangeLabel = intakeText(audio::ImportPlan::keysText(zones, index));
    row.loopLabel = sample->edits.loop ? QStringLiteral("Loop") : QString();
    // Without audio the rate is 0, which makes the length below 0 instead of dividing by it.
    const int rate = sample->audio ? sample->audio->audio.rate : 0;
    const double length = rate > 0 ? double(trimmedFrames(*sample)) / rate : 0.0;
    row.lengthLabel = QLocale().toString(length, 'f', 2) + QStringLiteral(" s");
    row.item = sample;
    return row;
}

QString SampleIntakeWords::likeItem(const QString& bankName, const QString& bank, int slot, const QString& name) {
    const QString shown = !bankName.isEmpty() ? bankName : bank;
    // Only the slot goes through arg(), padded to three digits so that 4 becomes "004". The names
    // are joined on, so a percent sign in a name is not taken for a placeholder.
    return shown + QLatin1Char(' ') + QStringLiteral("%1").arg(slot, 3, 10, QLatin1Char('0')) + QStringLiteral(" · ") + name;
}

QString SampleIntakeWords::likeNote(const QString& label, bool hasItems, bool otherKeyboard, const QString& platform,
                                    const QString& buildPlatform) {
    // A list with items needs no explanation, so this takes precedence over the keyboard mismatch.
    if (hasItems) return {};
    if (otherKeyboard)
        return label + QStringLiteral(" is a ") + keyboardName(platform) + QStringLiteral(" set and you are building for the ") +
               keyboardName(buildPlatform) + QStringLiteral(", so none of its Programs can be copied. Choose a ") +
               keyboardName(buildPlatform) + QStringLiteral(" set under Show to copy one of its Programs.");
    return QStringLiteral("No Program of ") + label + QStringLiteral(" plays samples of its own, so none can be copied.");
}

QString SampleIntakeWords::createdSentence(const audio::CreatedMultisample& created, const std::optional<QString>& report) {
    const int count = int(created.multisample.samples.size());
    QString text = QStringLiteral("Created “") + intakeText(created.multisample.name) + QStringLiteral("”: ") +
                   QString::number(count) + QStringLiteral(" sample") + (count == 1 ? QString() : QStringLiteral("s")) +
                   QStringLiteral(" and a Program that plays them.");
    if (report) text += QLatin1Char(' ') + *report;
    return text;
}

QString SampleIntakeWords::createdNote(const audio::CreatedMultisample& created, const QString& addingTo) {
    // Worded once and used in both sentences below, so they name the user's set alike.
    const QString where = engine::BuildingWords::yourSet(addingTo);
    return QStringLiteral("Choose My Samples under Show: its Program “") + intakeText(created.program.name) +
           QStringLiteral("” is in ") + intakeText(created.program.where()) + QStringLiteral(", slot ") +
           QStringLiteral("%1").arg(created.program.slot, 3, 10, QLatin1Char('0')) +
           QStringLiteral(". Place it in ") + where + QStringLiteral(" like any Program.") +
           // The picker says slot 000 of a bank takes no sound: that holds for the set the keyboard
           // loads, not for the library, where the slot only keeps the Program. Added to the
           // user's own set no slot is chosen: the export takes a free one and placing names it.
           (created.program.slot == 0
                ? QStringLiteral(" Slot 000 of My Samples only keeps it: in ") + where +
                      (addingTo.isEmpty() ? QStringLiteral(" it goes to the slot you choose.")
                                          : QStringLiteral(" it goes to a free slot, which the status line names "
                                                           "as you add it."))
                : QString());
}

}  // namespace plexa::views
