#pragma once
// ModalOverlay: while open, dims everything behind it (it covers its parent) and shows its
// content on a centred card with a title, an optional subtitle and a close button. A press on
// the dimmed scrim, the close button or Escape closes it; the owner learns it from isOpenChanged.
#include <QLabel>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QVBoxLayout;

namespace plexa::ui {

class ModalOverlay : public QWidget {
  Q_OBJECT
public:
  explicit ModalOverlay(QWidget* parent = nullptr);

  bool isOpen() const { return m_isOpen; }
  void setIsOpen(bool open);
  QString title() const { return m_title->text(); }
  void setTitle(const QString& title);
  QString subtitle() const { return m_subtitle->text(); }
  void setSubtitle(const QString& subtitle);
  double cardWidth() const { return m_cardWidth; }
  void setCardWidth(double width);
  QWidget* content() const { return m_content; }
  void setContent(QWidget* content);
  QWidget* card() const { return m_card; }
  QAbstractButton* closeButton() const { return m_close; }

Q_SIGNALS:
  void isOpenChanged(bool open);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void placeCard();

  bool m_isOpen = false;
  double m_cardWidth = 560;
  QWidget* m_card = nullptr;
  QLabel* m_title = nullptr;
  QLabel* m_subtitle = nullptr;
  QAbstractButton* m_close = nullptr;
  QVBoxLayout* m_body = nullptr;
  QPointer<QWidget> m_content;
};

}  // namespace plexa::ui
