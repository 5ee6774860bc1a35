#pragma once
// fit_stage: shows one page designed for a fixed size (by default 1000 x 560) inside whatever
// room it gets. The page is laid out at its design size and scaled up uniformly to fill the
// room, never above MaxScale and never below 1. When the room is too small for the page at
// scale 1 (by more than half a percent) the page is hidden and a message says how much work
// area it needs.
#include <QBrush>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QLabel;

namespace plexa::ui {

class FitStage : public QWidget {
  Q_OBJECT

public:
  explicit FitStage(QWidget* parent = nullptr);
  ~FitStage() override;

  QWidget* child() const { return child_; }
  // Takes the page (a previous one is deleted).
  void setChild(QWidget* child);
  double designWidth() const { return designWidth_; }
  double designHeight() const { return designHeight_; }
  void setDesignSize(double width, double height);
  double maxScale() const { return maxScale_; }
  void setMaxScale(double scale);
  // The message's colour; unset, the theme's TextSecondary.
  void setMessageBrush(std::optional<QBrush> brush);

  double appliedScale() const { return appliedScale_; }
  bool isTooSmall() const { return tooSmall_; }
  QLabel* message() const { return message_; }
  QGraphicsView* stage() const { return stage_; }

  // The fitting scale for a room; no lower bound, 1 without a design size.
  static double scaleFor(double width, double height, double designWidth, double designHeight, double maximum);
  static QString messageFor(double designWidth, double designHeight);

  QSize sizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void fitTo(QSize room);
  void updateMessageInk();

  QPointer<QWidget> child_;
  double designWidth_ = 1000;
  double designHeight_ = 560;
  double maxScale_ = 8;
  double appliedScale_ = 1;
  bool tooSmall_ = false;
  std::optional<QBrush> messageBrush_;
  QGraphicsScene* scene_;
  QGraphicsView* stage_;
  QWidget* host_;
  QGraphicsProxyWidget* proxy_;
  QLabel* message_;
};

}  // namespace plexa::ui
