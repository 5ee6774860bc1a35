#pragma once
// panel_surface: the face of a hardware front panel under the sample screens' controls: a shaded
// face in the family's colours, optional wooden cheeks at both ends, optional rack ears with two
// screws each, an optional brushed line pattern and a sheen along the top. Pointer input passes
// through it while it is a bare layer under other widgets; once it holds controls of its own it
// takes pointer input, for Qt delivers none to the children of a widget that passes it through.
#include <QString>
#include <QPixmap>
#include <QWidget>

namespace plexa::ui {

class PanelSurface : public QWidget {
  Q_OBJECT

public:
  static constexpr double kRackEarWidth = 26;

  explicit PanelSurface(QWidget* parent = nullptr);

  double cheekWidth() const { return cheekWidth_; }
  void setCheekWidth(double width);
  bool hasRackEars() const { return hasRackEars_; }
  void setHasRackEars(bool ears);
  bool isBrushed() const { return isBrushed_; }
  void setIsBrushed(bool brushed);
  // "Metal" (exactly) selects the metal roles for the face; anything else the face roles.
  const QString& material() const { return material_; }
  void setMaterial(const QString& material);
  double corner() const { return corner_; }
  void setCorner(double corner);

protected:
  void paintEvent(QPaintEvent* event) override;
  void childEvent(QChildEvent* event) override;

private:
  // Draws the whole face; paintEvent keeps it as a picture until the size or a colour changes,
  // since a window-sized face with its brushed lines is slow to draw for every exposed corner.
  void paintFace(QPainter& p);
  QString faceKey() const;

  QPixmap face_;
  QString faceKey_;
  double cheekWidth_ = 0;
  bool hasRackEars_ = false;
  bool isBrushed_ = false;
  QString material_ = QStringLiteral("Face");
  double corner_ = 6;
};

}  // namespace plexa::ui
