/*
 * Places piano keys by counting white keys: a note's position follows from the whites before it,
 * and black keys are centred near the boundary between two whites. The constructor fixes the key
 * widths, keyExtent derives the drawn keys from them, and slice trims the whites to the part left
 * between black neighbours. noteAt searches the extents and sliceAt the slices. keyAt ties these
 * together for a whole control by fitting the keyboard first and then asking a layout of the
 * fitted width.
 */
#include "Duderu.UI/Controls/Keyboard/keyboard_layout.hpp"

#include "Duderu.UI/Controls/Drawing/rounding.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace plexa::ui {
namespace {

// Both tables are indexed by pitch class, with 0 for C.
constexpr std::array<bool, 12> kIsBlack = {false, true,  false, true,  false, false,
                                           true,  false, true,  false, true,  false};
// How far a black key's centre leans from the boundary of its white neighbours, in white widths.
constexpr std::array<double, 12> kCentreOffset = {
    0, -0.1, 0, 0.1, 0, 0, -0.14285714285714285, 0, 0, 0, 0.14285714285714285, 0};

// The scale is a divisor in every snap, so zero or a non-finite value must not get through.
double usableScale(double scale) { return scale > 0 && std::isfinite(scale) ? scale : 1.0; }

}  // namespace

// Black widths are whole device pixels, at least one. White keys 20 wide at scale 1 give 12 and
// 11. They read whiteWidth_ and scale_, so those members must stay declared before them.
KeyboardLayout::KeyboardLayout(int lowestNote, int highestNote, double width, double scale)
    : lowest_(std::min(lowestNote, highestNote)),
      highest_(std::max(lowestNote, highestNote)),
      whiteCount_(whitesIn(lowestNote, highestNote)),
      whiteWidth_(whiteCount_ > 0 ? width / whiteCount_ : 0.0),
      width_(width),
      scale_(usableScale(scale)),
      twoGroupBlackWidth_(std::max(1.0, roundHalfAway(whiteWidth_ * 3 / 5 * scale_)) / scale_),
      threeGroupBlackWidth_(std::max(1.0, roundHalfAway(whiteWidth_ * 4 / 7 * scale_)) / scale_) {}

bool KeyboardLayout::isBlack(int note) { return kIsBlack[static_cast<std::size_t>(pitchClass(note))]; }

int KeyboardLayout::whitesIn(int a, int b) {
  if (a > b) std::swap(a, b);
  // Whole octaves hold seven white keys; count the rest one by one.
  const long long span = static_cast<long long>(b) - a + 1;
  // Notes 21..108 span 88: seven octaves give 49, and 105, 107 and 108 make 52. The 64-bit
  // arithmetic keeps the span and the loop counter from overflowing at the limits of int.
  long long whites = span / 12 * 7;
  for (long long note = a + span / 12 * 12; note <= b; ++note)
    if (!isBlack(static_cast<int>(note))) ++whites;
  return static_cast<int>(whites);
}

KeyboardFit KeyboardLayout::fit(int lowest, int highest, double width, double height, double scale) {
  const int whites = whitesIn(lowest, highest);
  if (whites == 0 || width <= 0 || height <= 0) return {};
  const double s = usableScale(scale);
  // The tighter of the two sides decides: 52 whites in 520 x 100 are 10 wide by width and about
  // 15.7 by height, so 10 is used.
  const double whiteWidth = std::min(width / whites, height / kWhiteLengthPerWidth);
  KeyboardFit result;
  // Rounding to a device pixel may go up, hence the cap at the available size.
  result.keysWidth = std::min(width, roundHalfEven(whiteWidth * whites * s) / s);
  result.keysHeight = std::min(height, roundHalfEven(whiteWidth * kWhiteLengthPerWidth * s) / s);
  result.x = roundHalfEven((width - result.keysWidth) * 0.5 * s) / s;
  return result;
}

double KeyboardLayout::keysHeightFor(int lowest, int highest, double width) {
  const int whites = whitesIn(lowest, highest);
  if (whites == 0 || width <= 0) return 0;
  return width / whites * kWhiteLengthPerWidth;
}

int KeyboardLayout::keyAt(int lowest, int highest, double x, double y, double width, double height,
                          double bandHeight, double scale) {
  const KeyboardFit f = fit(lowest, highest, width, height - bandHeight, scale);
  if (f.keysWidth <= 0) return -1;
  const double kx = x - f.x;
  if (kx < 0 || kx >= f.keysWidth || y < 0) return -1;
  // Built on the fitted width, so it takes kx, measured from the keyboard's left edge, rather than
  // x.
  const KeyboardLayout layout(lowest, highest, f.keysWidth, scale);
  if (y < bandHeight) return layout.sliceAt(kx);
  const double ky = y - bandHeight;
  if (ky > f.keysHeight) return -1;
  // Below the black keys' length a point can hit white keys alone.
  return layout.noteAt(ky <= f.keysHeight * kBlackLengthFraction, kx).value_or(-1);
}

double KeyboardLayout::snap(double x) const { return roundHalfAway(x * scale_) / scale_; }

double KeyboardLayout::boundary(int whiteIndex) const {
  // Returned unsnapped, so the last white key ends exactly at the layout's width.
  if (whiteIndex >= whiteCount_) return width_;
  return snap(whiteIndex * whiteWidth_);
}

// For a black note this is also the index of the white key to its right, which makes boundary() of
// it the line the black key straddles.
int KeyboardLayout::whitesBefore(int note) const {
  if (note <= lowest_) return 0;
  return whitesIn(lowest_, note - 1);
}

double KeyboardLayout::blackWidthOf(int note) const {
  // Pitch classes 1 and 3 form the group of two; 6, 8 and 10 the group of three.
  return pitchClass(note) < 5 ? twoGroupBlackWidth_ : threeGroupBlackWidth_;
}

KeySpan KeyboardLayout::keyExtent(int note) const {
  const int before = whitesBefore(note);
  if (!isBlack(note)) return {boundary(before), boundary(before + 1)};
  // With whites 20 wide from C at scale 1, C sharp has its boundary at 20, its centre at 18 and
  // its extent from 12 to 24.
  const double centre =
      boundary(before) + kCentreOffset[static_cast<std::size_t>(pitchClass(note))] * whiteWidth_;
  const double w = blackWidthOf(note);
  const double left = snap(centre - w / 2);
  return {left, left + w};
}

// In the same layout D reaches from 20 to 40, but its slice runs from 24 to 36. Black neighbours
// outside the range take nothing away.
KeySpan KeyboardLayout::slice(int note) const {
  KeySpan span = keyExtent(note);
  if (isBlack(note)) return span;
  if (note - 1 >= lowest_ && isBlack(note - 1)) span.left = keyExtent(note - 1).right;
  if (note + 1 <= highest_ && isBlack(note + 1)) span.right = keyExtent(note + 1).left;
  return span;
}

std::optional<int> KeyboardLayout::noteAt(bool includeBlackKeys, double x) const {
  if (whiteWidth_ <= 0 || x < 0 || x > width_) return std::nullopt;
  auto holds = [x](KeySpan span) { return span.left <= x && x < span.right; };
  // Black keys are tried first because they overlap the whites beneath them.
  if (includeBlackKeys) {
    for (long long n = lowest_; n <= highest_; ++n)
      if (isBlack(static_cast<int>(n)) && holds(keyExtent(static_cast<int>(n)))) return static_cast<int>(n);
  }
  for (long long n = lowest_; n <= highest_; ++n)
    if (!isBlack(static_cast<int>(n)) && holds(keyExtent(static_cast<int>(n)))) return static_cast<int>(n);
  // Extents exclude their right edge, so x equal to the width can match no key and goes to the top
  // note.
  return highest_;
}

int KeyboardLayout::sliceAt(double x) const {
  for (long long n = lowest_; n <= highest_; ++n) {
    const int note = static_cast<int>(n);
    const KeySpan span = slice(note);
    if (span.left <= x && x < span.right) return note;
  }
  // Unlike noteAt, a position outside the keyboard still yields a note, the one at the nearer end.
  return x < 0 ? lowest_ : highest_;
}

}  // namespace plexa::ui
