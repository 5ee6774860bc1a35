#pragma once
// print_text: lettering printed on an instrument panel. A label whose text colour comes from the
// family in force: its print colour, dimmed print, accent, or any role named as the ink, with a
// generic text token as fall-back. A colour set on the label itself wins over the family's.
#include <QColor>
#include <QLabel>
#include <QString>

#include <optional>

namespace plexa::ui {

class PrintText : public QLabel {
  Q_OBJECT

public:
  explicit PrintText(QWidget* parent = nullptr);
  explicit PrintText(const QString& text, QWidget* parent = nullptr);

  bool isDim() const { return isDim_; }
  void setIsDim(bool dim);
  bool isAccent() const { return isAccent_; }
  void setIsAccent(bool accent);
  // A role to print with; when set it wins over dim and accent for the role.
  const QString& ink() const { return ink_; }
  void setInk(const QString& ink);
  // A colour of the label's own, which wins over the family's; none gives it back.
  void setForeground(std::optional<QColor> colour);

  // The role and fall-back token the flags choose (exposed for the family lookups' tests).
  QString role() const;
  const char* fallbackKey() const;
  // The colour the label prints in now; invalid when neither family nor fall-back has one.
  QColor printColour() const;

  // An eliding print keeps to the room it is given: a text too long for it ends in "…" (its tip
  // should then carry the whole text), and it asks for no more width than an ellipsis.
  bool elides() const { return elides_; }
  void setElides(bool elides);
  // What is printed at the present width: the text, or its cut form for an eliding print.
  QString shownText() const;
  QSize minimumSizeHint() const override;

  // Recomputes the printed colour; runs on every flag change, family change and on showing.
  void updateInk();

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  bool isDim_ = false;
  bool isAccent_ = false;
  bool elides_ = false;
  QString ink_;
  std::optional<QColor> localForeground_;
};

}  // namespace plexa::ui
