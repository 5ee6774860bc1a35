#pragma once
// key_range_bar: a slim keyboard strip that marks a range of notes with a wash and a line, in
// the section's accents inside a section and in its own brushes elsewhere.
#include <QBrush>
#include <QWidget>

#include <optional>

namespace plexa::ui {

class KeyRangeBar : public QWidget {
  Q_OBJECT

public:
  explicit KeyRangeBar(QWidget* parent = nullptr);

  int low() const { return low_; }
  int high() const { return high_; }
  // The two ends may come in either order.
  void setRange(int low, int high);
  int lowestNote() const { return lowestNote_; }
  int highestNote() const { return highestNote_; }
  void setNoteRange(int lowest, int highest);

  // Explicit brushes; unset ones take the theme's tokens (SurfaceControlHover, SurfaceInset,
  // KnobArc, GraphCurveFill).
  void setKeyBrush(const QBrush& brush) { keyBrush_ = brush; update(); }
  void setBlackKeyBrush(const QBrush& brush) { blackKeyBrush_ = brush; update(); }
  void setRangeBrush(const QBrush& brush) { rangeBrush_ = brush; update(); }
  void setRangeFillBrush(const QBrush& brush) { rangeFillBrush_ = brush; update(); }

  QSize sizeHint() const override { return {240, 14}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QBrush brushOr(const std::optional<QBrush>& own, const char* token) const;

  int low_ = 0;
  int high_ = 127;
  int lowestNote_ = 21;
  int highestNote_ = 108;
  std::optional<QBrush> keyBrush_;
  std::optional<QBrush> blackKeyBrush_;
  std::optional<QBrush> rangeBrush_;
  std::optional<QBrush> rangeFillBrush_;
};

}  // namespace plexa::ui
