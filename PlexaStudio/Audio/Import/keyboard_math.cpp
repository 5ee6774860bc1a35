// keyboard_math: the fixed tables and the key geometry.
#include "Audio/Import/keyboard_math.hpp"

#include <algorithm>
#include <cmath>

namespace plexa::audio {
namespace {

// Maps between MIDI notes, white key indices and horizontal positions on a keyboard of 75 white
// keys. Two geometries share the same octave arithmetic: full white keys at the front, and
// narrower slices at the back where black and white keys lie side by side. Hit testing in keyAt
// tries the slices first and falls back to the white keys; drawing and zone bands use the same
// offsets, so what is drawn and what is hit agree.
const char* const kPitchNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr int kWhitesBelowClass[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
constexpr int kWhiteClasses[7] = {0, 2, 4, 5, 7, 9, 11};

// C to E puts five slices on three white keys (3/5 = 0.6 each), F to B seven slices on four (4/7
// each).
double sliceWidth(int pitchClass) {
    return pitchClass < 5 ? 0.6 : 4.0 / 7.0;
}

}  // namespace

std::string KeyboardMath::noteName(int note) {
    if (note < 0 || note > 127) return {};
    return std::string(kPitchNames[note % 12]) + std::to_string(note / 12 - 1);
}

bool KeyboardMath::isBlack(int note) {
    if (note < 0 || note > 127) return false;
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

int KeyboardMath::whitesBelow(int note) {
    return note / 12 * 7 + kWhitesBelowClass[((note % 12) + 12) % 12];
}

// Inverse of whitesBelow for white keys: index 35 gives 35 / 7 * 12 + 0 = 60, and whitesBelow(60)
// is 35.
int KeyboardMath::whiteNote(int whiteIndex) {
    return whiteIndex / 7 * 12 + kWhiteClasses[((whiteIndex % 7) + 7) % 7];
}

double KeyboardMath::backLeft(int pitchClass) {
    return pitchClass < 5 ? pitchClass * 3.0 / 5.0 : (pitchClass - 5) * 4.0 / 7.0 + 3;
}

std::pair<double, double> KeyboardMath::fit(double width, double height) {
    if (!(width > 0) || !(height > 0)) return {0, 0};
    const double k = std::min(width / 75, height / 6.382978723404255);
    return {k * 75, k * 6.382978723404255};
}

std::pair<double, double> KeyboardMath::keyRect(int note, double keyboardWidth) {
    const double unit = keyboardWidth / kWhiteKeys;
    if (!isBlack(note)) return {whitesBelow(note) * unit, unit};
    const int pc = note % 12;
    return {(backLeft(pc) + note / 12 * 7) * unit, sliceWidth(pc) * unit};
}

std::pair<double, double> KeyboardMath::slice(int note, double keyboardWidth) {
    const double unit = keyboardWidth / kWhiteKeys;
    const int pc = note % 12;
    const double left = (backLeft(pc) + note / 12 * 7) * unit;
    // The octave is cut off at G here: the last slice would end at about 74.71 white keys, so it
    // is stretched to the edge at 75.
    if (note == 127) return {left, keyboardWidth};
    return {left, left + sliceWidth(pc) * unit};
}

std::pair<double, double> KeyboardMath::zoneBand(int low, int high, double keyboardWidth) {
    return {slice(std::clamp(low, 0, 127), keyboardWidth).first, slice(std::clamp(high, 0, 127), keyboardWidth).second};
}

int KeyboardMath::noteAtSlice(double x, double keyboardWidth) {
    // The negated comparisons also turn NaN away.
    if (!(keyboardWidth > 0) || !(x >= 0) || !(x < keyboardWidth)) return -1;
    for (int note = 0; note < 128; ++note) {
        if (slice(note, keyboardWidth).second > x) return note;
    }
    return 127;
}

int KeyboardMath::keyAt(double x, double y, double width, double height) {
    if (!(width > 0) || !(height > 0) || !(x >= 0) || !(x < width) || !(y >= 0) || !(y < height)) return -1;
    if (y < height * kBlackDepth) {
        const int note = noteAtSlice(x, width);
        // A white slice lies wholly inside its own white key, so falling through to the division
        // below finds the same key.
        if (isBlack(note)) return note;
    }
    // Rounding in the division may reach 75 at the right edge; the clamp keeps the index on the
    // last white key.
    const int white = std::clamp(int(std::floor(x / (width / kWhiteKeys))), 0, 74);
    return whiteNote(white);
}

}  // namespace plexa::audio
