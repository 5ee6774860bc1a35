#pragma once
// The controls that draw instruments as pictures: PianoLid (a grand piano whose lid opens with
// Position 0..100), InstrumentPhoto (one picture by file name, cropped to fill or standing on the
// stage with a floor shadow) and RotorIndicator (a rotary speaker's state as a line schematic or
// the cabinet picture, with rotation arrows and a state word). None takes input.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QWidget>

namespace plexa::ui {

class PianoLid : public QWidget {
  Q_OBJECT
public:
  explicit PianoLid(QWidget* parent = nullptr);
  double position() const { return m_position; }
  void setPosition(double position);
  bool hasValue() const { return m_hasValue; }
  void setHasValue(bool hasValue);

  static double angleOf(double position);
  static double lidScale(double position);
  // Scale from the 1400 x 965 picture frame to a control of this size.
  static double frameScale(QSizeF size);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double m_position = 50;
  bool m_hasValue = true;
};

class InstrumentPhoto : public QWidget {
  Q_OBJECT
public:
  explicit InstrumentPhoto(QWidget* parent = nullptr);
  QString picture() const { return m_picture; }
  void setPicture(const QString& fileName);
  bool shadow() const { return m_shadow; }
  void setShadow(bool shadow);
  double fill() const { return m_fill; }
  void setFill(double fill);
  bool cover() const { return m_cover; }
  void setCover(bool cover);

  // The part of a picture that fills the control when covering: centred, same aspect as the control.
  static QRectF coverSource(QSizeF picture, QSizeF control);
  // Where a staged picture stands: the largest box of Fill of the control, centred.
  static QRectF stagedTarget(QSizeF picture, QSizeF control, double fill);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString m_picture;
  bool m_shadow = true;
  double m_fill = 0.92;
  bool m_cover = false;
};

class RotorIndicator : public QWidget {
  Q_OBJECT
public:
  explicit RotorIndicator(QWidget* parent = nullptr);
  bool isOn() const { return m_isOn; }
  void setIsOn(bool on);
  bool isStopped() const { return m_isStopped; }
  void setIsStopped(bool stopped);
  bool isFast() const { return m_isFast; }
  void setIsFast(bool fast);
  bool hasValue() const { return m_hasValue; }
  void setHasValue(bool hasValue);
  bool showsCabinet() const { return m_showsCabinet; }
  void setShowsCabinet(bool shows);
  // "BodyBrush", "EdgeBrush", "ArrowBrush", "LabelBrush", "DimBrush"
  PanelBrushes& brushes() { return m_brushes; }

  static QString stateText(bool hasValue, bool on, bool stopped, bool fast);

  QSize sizeHint() const override { return {120, 120}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool isActive() const { return m_hasValue && m_isOn; }
  void drawStateWord(QPainter& painter);
  void drawCabinet(QPainter& painter, const QImage& cabinet);

  bool m_isOn = true;
  bool m_isStopped = false;
  bool m_isFast = false;
  bool m_hasValue = true;
  bool m_showsCabinet = false;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
