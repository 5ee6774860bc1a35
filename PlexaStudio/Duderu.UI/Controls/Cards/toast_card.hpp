#pragma once
// ToastCard: a notification card with a marker shape coloured by its kind and a message of one
// or more lines.
#include "Duderu.UI/Controls/Drawing/glyphs.hpp"

#include <QSet>
#include <QWidget>

namespace plexa::ui {

class ToastCard : public QWidget {
  Q_OBJECT
public:
  explicit ToastCard(QWidget* parent = nullptr);
  ToastCard(const QString& message, ChipKind kind, QWidget* parent = nullptr);

  QString message() const { return m_message; }
  void setMessage(const QString& message);
  ChipKind kind() const { return m_kind; }
  void setKind(ChipKind kind);
  QPainterPath marker() const { return chipMarker(m_kind); }
  bool hasPseudoClass(const QString& name) const { return m_pseudoClasses.contains(name); }
  // The marker's token: the status colours for success, warning and error, else TextSecondary.
  static const char* markerToken(ChipKind kind);

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QRectF messageRect(double width) const;

  QString m_message;
  ChipKind m_kind = ChipKind::Neutral;
  QSet<QString> m_pseudoClasses;
};

}  // namespace plexa::ui
