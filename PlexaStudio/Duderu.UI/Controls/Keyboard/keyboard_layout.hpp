#pragma once
// keyboard_layout: piano-key geometry over a range of MIDI notes drawn into a given width.
// Which notes are black, where each key and each note's column lies, how a range is fitted into
// a rectangle with true piano proportions, and which note lies under a point. Positions are
// snapped to device pixels of the given render scale so that key edges stay sharp. A layout is
// immutable and cheap: the piano keyboard and the key range bar build one per frame and per hit.
#include <optional>

namespace plexa::ui {

// Horizontal extent [left, right) in the layout's own coordinates.
struct KeySpan {
  double left = 0;
  double right = 0;
  friend bool operator==(const KeySpan&, const KeySpan&) = default;
};

// The largest keyboard of true proportions inside a rectangle, centred horizontally.
struct KeyboardFit {
  double x = 0;
  double keysWidth = 0;
  double keysHeight = 0;
  friend bool operator==(const KeyboardFit&, const KeyboardFit&) = default;
};

class KeyboardLayout {
public:
  // White-key length to white-key width (150 / 23.5), and black-key length as a fraction of it.
  static constexpr double kWhiteLengthPerWidth = 6.382978723404255;
  static constexpr double kBlackLengthFraction = 0.6333333333333333;

  // The range is taken in ascending order; a scale that is not positive and finite counts as 1.
  KeyboardLayout(int lowestNote, int highestNote, double width, double scale);

  static int pitchClass(int note) { return ((note % 12) + 12) % 12; }
  static bool isBlack(int note);
  // White notes from min(a, b) to max(a, b) inclusive.
  static int whitesIn(int a, int b);
  static KeyboardFit fit(int lowest, int highest, double width, double height, double scale);
  // White-key length when the range fills the width; 0 without white keys or width.
  static double keysHeightFor(int lowest, int highest, double width);
  // The note under (x, y) of a keyboard control with a zone band of bandHeight on top, or -1.
  // Over the band every point names the note of its column.
  static int keyAt(int lowest, int highest, double x, double y, double width, double height,
                   double bandHeight, double scale);

  int lowest() const { return lowest_; }
  int highest() const { return highest_; }
  int whiteCount() const { return whiteCount_; }
  double whiteWidth() const { return whiteWidth_; }
  double width() const { return width_; }
  double scale() const { return scale_; }
  double twoGroupBlackWidth() const { return twoGroupBlackWidth_; }
  double threeGroupBlackWidth() const { return threeGroupBlackWidth_; }

  double snap(double x) const;
  // Left edge of the i-th white key; exactly width() from whiteCount() on.
  double boundary(int whiteIndex) const;
  int whitesBefore(int note) const;
  double blackWidthOf(int note) const;
  bool contains(int note) const { return lowest_ <= note && note <= highest_; }
  KeySpan keyExtent(int note) const;
  // The share of the width that belongs to this note alone (a white key between its black
  // neighbours); the slices of the range lie side by side.
  KeySpan slice(int note) const;
  std::optional<int> noteAt(bool includeBlackKeys, double x) const;
  int sliceAt(double x) const;

private:
  int lowest_;
  int highest_;
  int whiteCount_;
  double whiteWidth_;
  double width_;
  double scale_;
  double twoGroupBlackWidth_;
  double threeGroupBlackWidth_;
};

}  // namespace plexa::ui
