#pragma once
// audio_error: the faults of the sample import's audio code. Each carries a short lower-case
// sentence meant for the user, which the import window shows after the file's or zone's name.
// Faults found inside a reader are rethrown with std::throw_with_nested, so the cause stays
// reachable through std::rethrow_if_nested.
#include <exception>
#include <stdexcept>
#include <string>

namespace plexa::audio {

// A file or buffer that cannot be used ("not a WAV file").
class InvalidDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Edits or keys that do not fit ("the loop lies outside the trimmed audio").
class InvalidArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A number outside the range its argument allows; names that argument.
class ArgumentOutOfRangeError : public std::out_of_range {
public:
    ArgumentOutOfRangeError(std::string argument, const std::string& message)
        : std::out_of_range(message), m_argument(std::move(argument)) {}
    const std::string& argument() const { return m_argument; }

private:
    std::string m_argument;
};

// A reply of the engine that lacks what it must carry.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs a reader over a file's bytes: a range, overflow or length fault inside it means the file
// is damaged, told in the reader's own words with the fault nested.
template <class Read>
auto readingDamaged(const char* damaged, Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::out_of_range&) {
        std::throw_with_nested(InvalidDataError(damaged));
    } catch (const std::overflow_error&) {
        std::throw_with_nested(InvalidDataError(damaged));
    } catch (const std::length_error&) {
        std::throw_with_nested(InvalidDataError(damaged));
    }
}

// Decoded audio is limited to this many samples, all channels together.
inline constexpr long long kMaxImportSamples = 67'108'864;

}  // namespace plexa::audio
