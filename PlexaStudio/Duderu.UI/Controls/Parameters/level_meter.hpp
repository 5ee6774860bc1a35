#pragma once
// LevelMeter: a vertical segmented level meter with a clip lamp, a peak mark and an optional
// decibel scale, on the IEC 60268-18 deflection law. NaN levels mean no signal information.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QWidget>

#include <limits>

namespace plexa::ui {

class LevelMeter : public QWidget {
  Q_OBJECT
public:
  explicit LevelMeter(QWidget* parent = nullptr);

  double levelDb() const { return m_levelDb; }
  void setLevelDb(double db);
  double peakDb() const { return m_peakDb; }
  void setPeakDb(double db);
  bool isClipped() const { return m_isClipped; }
  void setIsClipped(bool clipped);
  double hotDb() const { return m_hotDb; }
  void setHotDb(double db);
  bool showScale() const { return m_showScale; }
  void setShowScale(bool show);
  PanelBrushes& brushes() { return m_brushes; }

  // Share of the meter height in [0, 1]; NaN or below -70 dB gives 0, 0 dB is full scale.
  static double deflection(double db);
  // The scale mark's text: "0", else the minus sign U+2212 and the absolute value.
  static QString markText(int db);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double m_levelDb = std::numeric_limits<double>::quiet_NaN();
  double m_peakDb = std::numeric_limits<double>::quiet_NaN();
  bool m_isClipped = false;
  double m_hotDb = -6;
  bool m_showScale = false;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
