#pragma once
// The app's message bar: a title, a message, a severity with its badge glyph, an optional
// action button and content, and a close button. It is visible exactly while open; closing it
// by its button clears IsOpen and then announces closed(). Colours come from the app palette
// and follow the theme variant.
#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace plexa::shell {

class InfoBar : public QFrame {
  Q_OBJECT
public:
  enum class Severity { Informational = 0, Success = 1, Warning = 2, Error = 3 };

  explicit InfoBar(QWidget* parent = nullptr);

  bool isOpen() const { return open; }
  void setOpen(bool value);
  bool isClosable() const { return closable; }
  void setClosable(bool value);
  QString title() const;
  void setTitle(const QString& text);
  QString message() const;
  void setMessage(const QString& text);
  Severity severity() const { return level; }
  void setSeverity(Severity value);
  // "i", "✓", "!" or "✕" after the severity.
  QString severityGlyph() const { return glyph; }
  // The action button sits right of the texts; the bar takes ownership. Null removes it.
  void setActionButton(QWidget* button);
  // Content under the message.
  void setContent(QWidget* content);

Q_SIGNALS:
  void closed();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void applySeverity();

  bool open = false;
  bool closable = true;
  Severity level = Severity::Informational;
  QString glyph = QStringLiteral("i");
  QLabel* titleLabel;
  QLabel* messageLabel;
  QVBoxLayout* texts;
  QHBoxLayout* row;
  QWidget* action = nullptr;
  QWidget* content = nullptr;
  QPushButton* closeButton;
};

}  // namespace plexa::shell
