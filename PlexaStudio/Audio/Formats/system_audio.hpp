#pragma once
// system_audio: compressed audio (AAC and ALAC in MP4, ADTS and CAF files) is decoded by one
// installed system decoder behind ISystemAudioDecoder; this module calls it and cuts the encoder's
// priming and padding frames off the result, since the decoder may or may not have done so.
#include "Audio/Formats/decoded_audio.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace plexa::audio {

// Decodes a file's bytes, as read once by the caller, to an AudioBuffer at the file's own rate and
// channel count, failing with InvalidDataError and a message for the user. It opens no file.
class ISystemAudioDecoder {
public:
    virtual ~ISystemAudioDecoder() = default;
    virtual bool readsCaf() const = 0;
    virtual AudioBuffer decode(ByteSpan data) = 0;
};

class SystemAudio {
public:
    // Priming and length facts of a sound track, counted in frames at `rate`.
    struct GaplessInfo {
        std::int64_t priming = 0;
        std::int64_t frames = 0;
        std::optional<std::int64_t> padding;
        int rate = 0;

        bool operator==(const GaplessInfo&) const = default;
    };

    // The installed decoder: set once at start-up, read afterwards; none refuses compressed audio.
    static void setDecoder(std::shared_ptr<ISystemAudioDecoder> decoder);
    static std::shared_ptr<ISystemAudioDecoder> decoder();

    static DecodedWav decodeMp4(ByteSpan data);
    static AudioBuffer decodeCaf(ByteSpan data, const std::string& label, const std::optional<GaplessInfo>& gapless);
    static AudioBuffer fromInterleaved(std::span<const float> samples, int channels, int rate);
    // (start, count) of the frames to keep.
    static std::pair<std::int64_t, std::int64_t> trim(std::int64_t frames, int rate,
                                                      const std::optional<GaplessInfo>& gapless);
    static AudioBuffer slice(AudioBuffer buffer, std::int64_t start, std::int64_t count);
    static AudioBuffer run(ByteSpan data, const std::string& label);
};

}  // namespace plexa::audio
