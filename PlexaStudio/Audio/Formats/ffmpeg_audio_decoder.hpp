#pragma once
// ffmpeg_audio_decoder: the system decoder on Linux. FFmpeg decodes the AAC and ALAC audio of MP4,
// ADTS and CAF files at the file's own rate and channel count. It reads the file's bytes as the
// caller read them (no file is opened, no protocol may run), with the one demuxer their content
// calls for (mov, aac or caf), and only the AAC and ALAC decoders may run.
#include "Audio/Formats/system_audio.hpp"

namespace plexa::audio {

class FfmpegAudioDecoder : public ISystemAudioDecoder {
public:
    FfmpegAudioDecoder();
    bool readsCaf() const override { return true; }
    AudioBuffer decode(ByteSpan data) override;
};

}  // namespace plexa::audio
