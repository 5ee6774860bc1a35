#pragma once
// section_frame: a titled section of an instrument panel. Its title is printed across the top
// edge of a rounded outline, an optional trailer (the sample editor's zoom text) sits at the
// right end of that edge, and the content fills the inside.
#include <QPointer>
#include <QString>
#include <QWidget>

namespace plexa::ui {

class PrintText;
class SectionOutline;

class SectionFrame : public QWidget {
  Q_OBJECT

public:
  explicit SectionFrame(QWidget* parent = nullptr);

  QString title() const;
  void setTitle(const QString& title);
  bool isFramed() const { return isFramed_; }
  void setIsFramed(bool framed);
  QWidget* trailer() const { return trailer_; }
  // Takes the trailer (a previous one is deleted).
  void setTrailer(QWidget* trailer);
  QWidget* content() const { return content_; }
  // Takes the content (a previous one is deleted).
  void setContent(QWidget* content);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

private:
  void arrange();

  bool isFramed_ = true;
  SectionOutline* outline_;
  PrintText* titleText_;
  QPointer<QWidget> trailer_;
  QPointer<QWidget> content_;
};

}  // namespace plexa::ui
