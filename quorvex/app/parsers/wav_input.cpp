/*
 * Turns a user's WAV file into mono signed 16-bit samples. read_wav builds a PickedWav, whose
 * constructor opens the path once and stores that descriptor's status; audio() then reads the
 * bytes through the same descriptor and hands them to parse_wav. The parser walks the RIFF chunks,
 * settles the sample layout, checks channels and rate before dividing by the frame size, and mixes
 * each frame down to one sample. File faults caught in as_opened come out as ValueErrors naming
 * the file.
 */
#include "parsers/wav_input.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/folder/held_acts.hpp"

namespace quorvex::wav_input {

namespace {

constexpr std::uint16_t WAV_FORMAT_PCM = 1;
constexpr std::uint16_t WAV_FORMAT_FLOAT = 3;
constexpr std::uint16_t WAV_FORMAT_EXTENSIBLE = 0xFFFE;

[[noreturn]] void wav_refuse(std::string_view name, std::string_view rest) {
    std::string message(name);
    message += rest;
    throw ValueError(message);
}

std::int16_t wav_sample_at(const std::uint8_t* p, std::uint16_t format, std::size_t width) {
    if (format == WAV_FORMAT_FLOAT) {
        std::uint32_t bits = ByteView::decode<std::uint32_t, false>(p);
        float v = 0;
        std::memcpy(&v, &bits, sizeof v);
        double limited = v < 1.0f ? static_cast<double>(v) : 1.0;  // NaN fails the test: 1.0
        limited = limited > -1.0 ? limited : -1.0;
        // The factor is 32767 on both sides and the fraction is cut towards zero: 0.5 gives
        // 16383.5 and so 16383, and -1.0 gives -32767.
        return static_cast<std::int16_t>(std::trunc(limited * 32767.0));
    }
    // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and 255
    // becomes 32512.
    if (width == 1) return static_cast<std::int16_t>((static_cast<int>(p[0]) - 128) * 256);
    // 16 bits as they are; 24 and 32 keep their two top bytes, the lower ones dropped unrounded.
    return static_cast<std::int16_t>(ByteView::decode<std::uint16_t, false>(p + width - 2));
}

// The mean rounded to the nearest whole number, exact halves to the even one; it always fits.
std::int64_t wav_mean_half_even(std::int64_t sum, std::int64_t count) {
    std::int64_t floor = sum / count;
    std::int64_t rest = sum % count;
    // C++ division cuts towards zero, so a negative remainder means the quotient lies one above
    // the floor. For -3 over 2, quotient -1 and rest -1 become floor -2 and rest 1.
    if (rest < 0) {
        rest += count;
        floor -= 1;
    }
    // 5 over 2 is an exact half above 2, which is even and stays; 7 over 2 is a half above 3,
    // which is odd and goes up to 4.
    if (2 * rest > count || (2 * rest == count && (floor & 1) != 0)) ++floor;
    return floor;
}

std::string wav_display_name(const std::filesystem::path& path) { return path.filename().string(); }

[[noreturn]] void wav_refuse_open(std::string_view name, std::string_view reason) {
    std::string message = "We could not open ";
    message += name;
    message += ": ";
    message += reason;
    message += ".";
    // Inside a catch block this keeps the caught fault nested in the ValueError. PickedWav's
    // constructor also gets here with no exception in flight, and then the nested pointer is
    // empty.
    std::throw_with_nested(ValueError(message));
}

}  // namespace

void check_audio_shape(std::string_view name, std::uint32_t channels, std::uint32_t rate, std::uint64_t frames) {
    if (channels < 1 || channels > MAX_CHANNELS || rate < MIN_RATE || rate > MAX_RATE)
        wav_refuse(name, " has " + std::to_string(channels) + " channels at " + std::to_string(rate) +
                             " Hz; we cannot use it.");
    if (frames < MIN_FRAMES) wav_refuse(name, " holds no audio.");
}

WavAudio parse_wav(ByteView data, std::string_view name) {
    if (data.size() < 12 || !data.starts_with("RIFF") || data.sub(8, 4).as_chars() != "WAVE")
        wav_refuse(name, " is not a WAV file.");

    std::optional<ByteView> fmt;
    std::optional<ByteView> audio;
    // Offsets are 64-bit: a chunk size near 4 GiB must not wrap around to an earlier chunk.
    std::uint64_t offset = 12;
    // A chunk needs its whole 8-byte header, four of id and four of size, before either is read.
    while (offset + 8 <= data.size()) {
        const auto at = static_cast<std::size_t>(offset);
        ByteView id = data.sub(at, 4);
        const std::uint32_t size = data.u32_le(at + 4);
        ByteView body = data.sub(at + 8, size);
        // The fields read below reach up to the bit depth at offsets 14 and 15, so a shorter chunk
        // is not taken as a format.
        if (id.as_chars() == "fmt " && body.size() >= 16) {
            fmt = body;
        } else if (id.as_chars() == "data") {
            audio = body;
        }
        // Chunks are padded to an even length and the pad byte is not part of the size: a size of
        // 5 moves the offset by 8 + 5 + 1 = 14.
        offset += 8 + static_cast<std::uint64_t>(size) + (size & 1U);
    }
    if (!fmt || !audio) wav_refuse(name, " is not a WAV file we can read.");

    std::uint16_t format = fmt->u16_le(0);
    const std::uint16_t channels = fmt->u16_le(2);
    const std::uint32_t rate = fmt->u32_le(4);
    const std::uint16_t bits = fmt->u16_le(14);
    // An extensible header carries the actual format code in the first two bytes of its
    // sub-format, at offset 24. One too short for that keeps 0xFFFE and is refused just below.
    if (format == WAV_FORMAT_EXTENSIBLE && fmt->size() >= 26) format = fmt->u16_le(24);

    const bool usable = (format == WAV_FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                        (format == WAV_FORMAT_FLOAT && bits == 32);
    if (!usable) wav_refuse(name, " is not plain PCM audio. Save it as a 16 or 24-bit WAV and choose it again.");
    // This must come before the division by frame_size, which zero channels would make zero.
    // Passing MIN_FRAMES satisfies the frame test, so only channels and rate are judged here; the
    // real frame count is checked after it is known.
    check_audio_shape(name, channels, rate, MIN_FRAMES);

    const std::size_t width = bits / 8U;
    const std::size_t frame_size = width * channels;
    // The division drops an incomplete last frame: 10 bytes of 16-bit stereo give 2 frames and
    // leave 2 bytes unused.
    const std::size_t frames = audio->size() / frame_size;
    check_audio_shape(name, channels, rate, frames);

    WavAudio out;
    out.rate = rate;
    out.channels = channels;
    out.samples.resize(frames);
    // One loop per sample layout, so the per-sample work carries no format test.
    auto fill = [&](auto convert) {
        const std::uint8_t* p = audio->data();
        if (channels == 1) {
            for (std::size_t i = 0; i < frames; ++i, p += frame_size) out.samples[i] = convert(p);
            return;
        }
        for (std::size_t i = 0; i < frames; ++i) {
            std::int64_t sum = 0;
            for (std::size_t c = 0; c < channels; ++c, p += width) sum += convert(p);
            out.samples[i] = static_cast<std::int16_t>(wav_mean_half_even(sum, channels));
        }
    };
    if (format == WAV_FORMAT_FLOAT) {
        fill([](const std::uint8_t* at) { return wav_sample_at(at, WAV_FORMAT_FLOAT, 4); });
    } else if (width == 1) {
        fill([](const std::uint8_t* at) { return static_cast<std::int16_t>((static_cast<int>(at[0]) - 128) * 256); });
    } else if (width == 2) {
        fill([](const std::uint8_t* at) { return static_cast<std::int16_t>(ByteView::decode<std::uint16_t, false>(at)); });
    } else if (width == 3) {
        // Samples are little-endian, so skipping the lowest byte leaves the top two: the bytes 56
        // 34 12 in hex give 0x1234.
        fill([](const std::uint8_t* at) { return static_cast<std::int16_t>(ByteView::decode<std::uint16_t, false>(at + 1)); });
    } else {
        fill([](const std::uint8_t* at) { return static_cast<std::int16_t>(ByteView::decode<std::uint16_t, false>(at + 2)); });
    }
    return out;
}

namespace {

// `act` on the user's pick, its file faults told as the refusal to open `name`.
template <typename Act>
auto as_opened(const std::string& name, Act act) {
    try {
        return act();
    } catch (const FileRefusal& refusal) {
        if (refusal.reason() == FileRefusal::Reason::TooLarge)
            throw ValueError(name + " is too large for a sample (more than " + std::string(MAX_WAV_LABEL) + ").");
        wav_refuse_open(name, refusal.reason() == FileRefusal::Reason::Folder ? std::strerror(EISDIR)
                                                                              : "it is not a regular file");
    } catch (const FileError& fault) {
        // With no error number there is no system wording to show, so the exception's own text is
        // used.
        wav_refuse_open(name, fault.error_number() != 0 ? std::strerror(fault.error_number()) : fault.what());
    } catch (const FilePermissionError& fault) {
        wav_refuse_open(name, fault.error_number() != 0 ? std::strerror(fault.error_number()) : fault.what());
    } catch (const std::filesystem::filesystem_error& fault) {
        wav_refuse_open(name, fault.code() ? fault.code().message() : std::string(fault.what()));
    }
}

}  // namespace

// Members are initialised in the order the class declares them, and name_ must stay ahead of fd_
// because as_opened uses it to word a refusal.
PickedWav::PickedWav(const std::filesystem::path& path)
    : path_(path), name_(wav_display_name(path)),
      fd_(as_opened(name_, [&] { return ChosenFiles().open(path, MAX_WAV_BYTES).fd; })) {
    if (const std::optional<struct stat> info = held_status(fd_)) status_ = *info;
    else wav_refuse_open(name_, std::strerror(errno));
}

WavAudio PickedWav::audio() {
    // The parser works on a view of these bytes, so they are held here until it returns; the
    // result has its own sample vector.
    const Bytes data = as_opened(name_, [&] { return read_whole(fd_, MAX_WAV_BYTES, path_); });
    return parse_wav(data, name_);
}

WavAudio read_wav(const std::filesystem::path& path) { return PickedWav(path).audio(); }

}  // namespace quorvex::wav_input
