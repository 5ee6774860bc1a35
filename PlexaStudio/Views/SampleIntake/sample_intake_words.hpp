#pragma once
// sample_intake_words: the texts of the sample import window that depend on nothing but their
// inputs: typed keys, the sample's information lines, the gain label, the sentence after an add,
// the keyboard's hover line, the file list's rows, the like list's items and the creation's
// report. Kept apart from the widgets so that every edge case is a row of a table.
#include "Audio/Import/imported_sample.hpp"
#include "Audio/Import/sample_intake_json.hpp"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace plexa::views {

class SampleIntakeWords {
public:
    static const QStringList& noteNames();
    // A number 0..127, or a note name such as C4, C#3, Eb2 or C-1; none otherwise.
    static std::optional<double> parseKey(const QString& text);
    static QString keyboardName(const QString& platform);
    static QString gainLabel(const audio::ImportEdits& edits);
    static QString seconds(std::int64_t frames, int rate);
    // (TrimEnd or the last frame) − TrimStart + 1.
    static std::int64_t trimmedFrames(const audio::ImportedSample& sample);
    // The two lines under the waveform.
    static QString infoText(const audio::ImportedSample& sample);
    static QString formatText(const audio::DecodedWav& audio);
    static QString channelsText(int channels);
    // The status after an add: the added names, the layout note (with its leading blank), whether
    // the keys were spread, how many samples are listed now, and the reasons of the files left out.
    static QString addSentence(const QStringList& addedNames, const QString& layoutNote, bool mapped, int listed,
                               const QStringList& reasons);
    // The keyboard line for the key under the pointer (-1 for none).
    struct Zone {
        audio::SamplePtr sample;
        int low = 0;
    };
    static std::optional<Zone> zoneForKey(const std::vector<audio::SamplePtr>& zones, int key);
    static QString hoverText(const std::vector<audio::SamplePtr>& zones, int hovered, const audio::ImportedSample* selected);
    // One line of the file list.
    struct Row {
        QString fileLabel;
        QString keyLabel;
        QString rangeLabel;
        QString loopLabel;
        QString lengthLabel;
        audio::SamplePtr item;
        QString detail() const;
    };
    static Row row(const std::vector<audio::SamplePtr>& zones, std::size_t index);
    // "INT-A 004 · Name" for a Program offered by the like list.
    static QString likeItem(const QString& bankName, const QString& bank, int slot, const QString& name);
    static QString likeNote(const QString& label, bool hasItems, bool otherKeyboard, const QString& platform,
                            const QString& buildPlatform);
    static QString createdSentence(const audio::CreatedMultisample& created, const std::optional<QString>& report);
    // `addingTo`: the user's own set the sounds are added to; empty for a new set.
    static QString createdNote(const audio::CreatedMultisample& created, const QString& addingTo = {});
};

}  // namespace plexa::views
