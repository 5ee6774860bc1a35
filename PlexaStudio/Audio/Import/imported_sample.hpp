#pragma once
// imported_sample: one audio file added to the import window, with its decoded audio, its edits
// and the keys of its zone, and where its original key came from. Identity matters: the pitch
// cache and the one-per-key layout key on the object, so samples live behind shared pointers.
#include "Audio/Formats/decoded_audio.hpp"
#include "Audio/Import/sample_render.hpp"

#include <memory>
#include <string>

namespace plexa::audio {

enum class RootSource { WavFile = 0, FileName = 1, Pitch = 2, Guess = 3, User = 4, Layout = 5 };

// What the key texts put behind the note name (the cents form of Pitch aside).
std::string rootSourceSuffix(RootSource source);

class ImportedSample {
public:
    ImportedSample() = default;
    ImportedSample(const ImportedSample&) = default;
    ImportedSample& operator=(const ImportedSample&) = default;
    // Drops the sample's entry from the pitch cache.
    ~ImportedSample();

    std::string path;                          // "(silent)" for a silent pad
    std::shared_ptr<const DecodedWav> audio;   // shared, never changed
    ImportEdits edits;                         // replaced, never changed in place
    int rootKey = 60;
    RootSource rootSource = RootSource::Guess;
    int topKey = 127;
    int tune = 0;                              // cents written to the zone
    int fileTune = 0;                          // cents the file itself asks for
    bool isPad = false;

    std::string fileName() const;
    // A new object with every member copied and the edits replaced.
    std::shared_ptr<ImportedSample> withEdits(const ImportEdits& replacement) const;
};

using SamplePtr = std::shared_ptr<ImportedSample>;

}  // namespace plexa::audio
