// Feeds arbitrary bytes to the WAV reader: it gives audio of at least two frames from the bytes
// that are there, or a ValueError, never a crash or a read out of bounds.
#include <cstdint>
#include <cstdlib>

#include "parsers/wav_input.hpp"
#include "utils/faults.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        quorvex::wav_input::WavAudio audio = quorvex::wav_input::parse_wav(quorvex::ByteView(data, size), "fuzz.wav");
        if (audio.samples.size() < 2 || audio.samples.size() > size) std::abort();
        if (audio.channels < 1 || audio.channels > quorvex::wav_input::MAX_CHANNELS) std::abort();
        if (audio.rate < quorvex::wav_input::MIN_RATE || audio.rate > quorvex::wav_input::MAX_RATE) std::abort();
    } catch (const quorvex::ValueError&) {
    }
    return 0;
}
