#pragma once
// StatusChip: a small pill with a short text and an optional marker shape, both coloured by the
// chip's kind (neutral, accent, success, warning, error, info, modulation).
#include "Duderu.UI/Controls/Drawing/glyphs.hpp"

#include <QSet>
#include <QWidget>

namespace plexa::ui {

// Foreground, background and edge tokens of a kind, shared by chips and toasts.
struct KindColours {
  const char* foreground;
  const char* background;
  const char* edge;  // nullptr: no visible edge
};
KindColours chipColours(ChipKind kind);
// ":accent", ":success", ... for the kind; empty for Neutral.
QString chipPseudoClass(ChipKind kind);

class StatusChip : public QWidget {
  Q_OBJECT
public:
  explicit StatusChip(QWidget* parent = nullptr);
  StatusChip(const QString& text, ChipKind kind, bool showMarker, QWidget* parent = nullptr);

  QString text() const { return m_text; }
  void setText(const QString& text);
  ChipKind kind() const { return m_kind; }
  void setKind(ChipKind kind);
  bool showMarker() const { return m_showMarker; }
  void setShowMarker(bool show);
  // The kind's shape while ShowMarker is on, else an empty path.
  QPainterPath marker() const { return m_marker; }
  bool hasPseudoClass(const QString& name) const { return m_pseudoClasses.contains(name); }

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void updateKind();
  QFont chipFont() const;

  QString m_text;
  ChipKind m_kind = ChipKind::Neutral;
  bool m_showMarker = false;
  QPainterPath m_marker;
  QSet<QString> m_pseudoClasses;
};

}  // namespace plexa::ui
