#pragma once
// EnvelopeSketch: a small read-only picture of an envelope (delay, attack, decay, sustain,
// release) from normalised times and sustain level, drawn as a filled polyline with a letter
// under each segment and captioned "SCHEMATIC"; "not read from this sound" without values.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QList>
#include <QPointF>
#include <QStringList>
#include <QWidget>

#include <limits>

namespace plexa::ui {

class EnvelopeSketch : public QWidget {
  Q_OBJECT
public:
  explicit EnvelopeSketch(QWidget* parent = nullptr);

  struct Envelope {
    double delay = std::numeric_limits<double>::quiet_NaN();
    double attack = 0;
    double decay = std::numeric_limits<double>::quiet_NaN();
    double sustain = 1;
    double release = 0;
  };
  const Envelope& envelope() const { return m_envelope; }
  void setEnvelope(const Envelope& envelope);
  bool hasValue() const { return m_hasValue; }
  void setHasValue(bool hasValue);
  QString note() const { return m_note; }
  void setNote(const QString& note);
  // "CurveBrush", "FillBrush", "GridBrush", "LabelBrush"
  PanelBrushes& brushes() { return m_brushes; }

  // Corners (x share of the plot width, level share of its height), squeezed when longer than 1.
  static QList<QPointF> corners(double delay, double attack, double decay, double sustain, double release, double hold);
  static double segmentWidth(double time);
  static QStringList letters(double delay, double decay);
  static QRectF plotRect(QSizeF size);

  QSize sizeHint() const override { return {220, 110}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  Envelope m_envelope;
  bool m_hasValue = true;
  QString m_note;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
