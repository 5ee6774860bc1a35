#pragma once
// ffmpeg_audio_decoder: the system decoder on Linux. FFmpeg decodes the AAC and ALAC audio of MP4,
// ADTS and CAF files at the file's own rate and channel count. The file is opened through the
// file protocol alone, with the one demuxer its content calls for (mov, aac or caf), and only
// the AAC and ALAC decoders may run.
#include "Audio/Formats/system_audio.hpp"

namespace plexa::audio {

class FfmpegAudioDecoder : public ISystemAudioDecoder {
public:
    FfmpegAudioDecoder();
    bool readsCaf() const override { return true; }
    AudioBuffer decode(const std::string& path) override;
};

}  // namespace plexa::audio
