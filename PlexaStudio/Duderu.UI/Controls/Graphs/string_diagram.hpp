#pragma once
// StringDiagram: a vibrating string from the bridge (left) to the nut (right) with the points
// where it is excited, where two pickups listen and where a harmonic is taken; the user drags
// each point along the string. Positions run from 0 at the bridge to Maximum at the nut.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QList>
#include <QRectF>
#include <QWidget>

#include <utility>

namespace plexa::ui {

struct StringGeometry {
  double left = 54;
  double right = 80;
  double y = 0;
};

class StringDiagram : public QWidget {
  Q_OBJECT
public:
  explicit StringDiagram(QWidget* parent = nullptr);

  double excitation() const { return m_excitation; }
  double pickup1() const { return m_pickup1; }
  double pickup2() const { return m_pickup2; }
  double harmonic() const { return m_harmonic; }
  // The value of a marker key: "exc", "p1", "p2", anything else the harmonic.
  double get(const QString& key) const;
  // Sets the key's position when it differs.
  void put(const QString& key, double value);
  double maximum() const { return m_maximum; }
  void setMaximum(double maximum);
  bool harmonicFollowsExcitation() const { return m_harmonicFollows; }
  void setHarmonicFollowsExcitation(bool follows);
  void setPickupSilent(int pickup, bool silent);
  bool hasValue() const { return m_hasValue; }
  void setHasValue(bool hasValue);
  bool isInteracting() const { return m_isInteracting; }
  // "StringBrush", "BodyBrush", "MarkerBrush", "LabelBrush", "DimBrush", "GridBrush"
  PanelBrushes& brushes() { return m_brushes; }

  static StringGeometry geometry(QSizeF size);
  double xOf(double value) const;
  QList<std::pair<QString, double>> markers() const;
  QString draggedKey() const { return m_dragKey; }
  // The top of a label that avoids the boxes placed before it: up to four rows from rowY.
  static double placeLabel(QList<QRectF>& placed, double left, double rowY, double step, QSizeF textSize);

  QSize sizeHint() const override { return {360, 110}; }

Q_SIGNALS:
  void positionChanged(const QString& key, double value);
  void isInteractingChanged(bool interacting);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  QString markerNear(double x) const;
  void endDrag();
  void setInteracting(bool interacting);

  double m_excitation = 0;
  double m_pickup1 = 0;
  double m_pickup2 = 0;
  double m_harmonic = 0;
  double m_maximum = 1000;
  bool m_harmonicFollows = false;
  bool m_pickup1Silent = false;
  bool m_pickup2Silent = false;
  bool m_hasValue = true;
  bool m_isInteracting = false;
  QString m_dragKey;
  double m_lastX = 0;
  double m_running = 0;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
