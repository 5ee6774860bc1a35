#pragma once
// section_outline: the rounded outline of a titled panel section, with a gap in its top edge for
// the title and, when there is one, another for the trailer at the right. Pointer input passes
// through it.
#include <QPainterPath>
#include <QWidget>

namespace plexa::ui {

class SectionOutline : public QWidget {
  Q_OBJECT

public:
  explicit SectionOutline(QWidget* parent = nullptr);

  double titleWidth() const { return titleWidth_; }
  void setTitleWidth(double width);
  double trailerWidth() const { return trailerWidth_; }
  void setTrailerWidth(double width);

  // The open outline path for a size; empty when the outline would be under 10 units.
  static QPainterPath outlinePath(double width, double height, double titleWidth, double trailerWidth);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double titleWidth_ = 0;
  double trailerWidth_ = 0;
};

}  // namespace plexa::ui
