#pragma once
// keyboard_math: note names as every text of the sample windows writes them (sharps only, key 60
// is C4), and the geometry of the 128-key keyboard the import window draws: where each key lies,
// which key lies under a point and how large the keyboard may be drawn in a box.
#include <string>
#include <utility>

namespace plexa::audio {

class KeyboardMath {
public:
    static constexpr double kWhiteKeys = 75;
    static constexpr double kHeightPerWidth = 6.382978723404255 / 75;  // a white key 23.5 by 150
    static constexpr double kBlackDepth = 0.6333333333333333;          // 95 of 150

    static std::string noteName(int note);
    static bool isBlack(int note);
    static int whitesBelow(int note);
    static int whiteNote(int whiteIndex);
    static double backLeft(int pitchClass);
    static std::pair<double, double> fit(double width, double height);
    // (left, width) of the key's visible rectangle.
    static std::pair<double, double> keyRect(int note, double keyboardWidth);
    // (left, right) of the key's slice.
    static std::pair<double, double> slice(int note, double keyboardWidth);
    static std::pair<double, double> zoneBand(int low, int high, double keyboardWidth);
    static int noteAtSlice(double x, double keyboardWidth);
    static int keyAt(double x, double y, double width, double height);
};

}  // namespace plexa::audio
