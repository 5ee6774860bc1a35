// decoded_audio: format recognition and the accepted extensions.
#include "Audio/Formats/decoded_audio.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/caf_decoder.hpp"
#include "Audio/Formats/flac_decoder.hpp"
#include "Audio/Formats/mp4_probe.hpp"
#include "Audio/Formats/system_audio.hpp"
#include "Audio/Formats/wav_decoder.hpp"

#include <algorithm>

namespace plexa::audio {

// Screens files by extension and picks their decoder by content, two steps that do not consult
// each other: a misnamed file that passes isAudioFile is still decoded as what it really holds.
const std::vector<std::string>& ImportFormats::extensions() {
    static const std::vector<std::string> list{".wav", ".flac", ".m4a", ".aac", ".caf"};
    return list;
}

bool ImportFormats::isAudioFile(std::string_view path) {
    const auto dot = path.rfind('.');
    // A name without a dot is refused. Only ASCII letters are lowered, so "Kick.WAV" matches
    // whatever the locale.
    if (dot == std::string_view::npos) return false;
    std::string extension(path.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    const auto& list = extensions();
    return std::find(list.begin(), list.end(), extension) != list.end();
}

DecodedWav AudioDecoder::decode(ByteSpan data, const std::string& path) {
    // The form name sits at byte 8, after the size field, so other RIFF files fall through and are
    // refused unless a later test claims them.
    if (data.size() >= 12 && bytes::tagAt(data, 0, "RIFF") && bytes::tagAt(data, 8, "WAVE"))
        return WavDecoder::decode(data);
    if (FlacDecoder::isFlac(data)) return FlacDecoder::decode(data);
    if (CafDecoder::isCaf(data)) return CafDecoder::decode(data, path);
    if (Mp4Probe::isMp4(data) || Mp4Probe::isAdts(data)) return SystemAudio::decodeMp4(data);
    throw InvalidDataError("not a WAV, FLAC, M4A, AAC or CAF file");
}

}  // namespace plexa::audio
