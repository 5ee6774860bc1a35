/*
 * Builds a checkable button from a lamp, a caption and a state label in a row, and paints the key
 * beneath them itself. The checked state of the base button is the source: its toggled signal
 * leads to onToggled, which updates isOn_ and the lamp and then emits isOnChanged. Enabling,
 * hovering and focus alter only the look. A small accessible class reports the switch to screen
 * readers as a check box, with the name from spokenName.
 */
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Panel/lamp.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>

namespace plexa::ui {
namespace {

// Reads name and checked state from the switch at each query, so it holds no copy that could go
// stale.
class LampSwitchAccessible : public QAccessibleWidget {
public:
  explicit LampSwitchAccessible(LampSwitch* button) : QAccessibleWidget(button, QAccessible::CheckBox) {}

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    return static_cast<const LampSwitch*>(widget())->spokenName();
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const auto* button = static_cast<const LampSwitch*>(widget());
    s.checkable = true;
    s.checked = button->isChecked();
    return s;
  }
};

QAccessibleInterface* lampSwitchAccessibleFactory(const QString& className, QObject* object) {
  // Qt asks with the class name from the meta-object, which includes the namespace, so renaming or
  // moving the class must change this string too. Returning null lets other factories answer.
  if (className != QLatin1String("plexa::ui::LampSwitch") || !object || !object->isWidgetType())
    return nullptr;
  return new LampSwitchAccessible(static_cast<LampSwitch*>(object));
}

}  // namespace

LampSwitch::LampSwitch(QWidget* parent)
    : QAbstractButton(parent), lamp_(new Lamp(this)), captionText_(new PrintText(this)),
      stateLabel_(new PrintText(this)) {
  // A function-local static runs its initializer once, so the first switch built installs the
  // factory for all later ones.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(lampSwitchAccessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  lamp_->setObjectName(QStringLiteral("PART_Lamp"));
  lamp_->setFixedSize(9, 9);
  StyleClasses::add(captionText_, QStringLiteral("print-label"));
  stateLabel_->setObjectName(QStringLiteral("PART_State"));
  stateLabel_->setIsDim(true);
  StyleClasses::add(stateLabel_, QStringLiteral("print-unit"));
  // Hidden until setStateText gets a non-empty text; a hidden widget takes no room in the row.
  stateLabel_->hide();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 10, 4);
  row->setSpacing(6);
  row->addWidget(lamp_, 0, Qt::AlignVCenter);
  row->addWidget(captionText_, 0, Qt::AlignVCenter);
  row->addWidget(stateLabel_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  // Listening to toggled rather than clicked also catches setChecked calls from code.
  connect(this, &QAbstractButton::toggled, this, &LampSwitch::onToggled);
}

void LampSwitch::setCaption(const QString& caption) {
  caption_ = caption;
  captionText_->setText(caption);
  // paintEvent draws no text, so the caption appears only through its label; the base button still
  // gets the text for its own uses, such as a shortcut from an ampersand.
  setText(caption);
  updateGeometry();
}

void LampSwitch::setStateText(const QString& text) {
  stateText_ = text;
  stateLabel_->setText(text);
  stateLabel_->setVisible(!text.isEmpty());
  updateGeometry();
}

QString LampSwitch::spokenName() const {
  if (!accessibleName().isEmpty()) return accessibleName();
  // The test is for null, not empty: a caption set to an empty string gives an empty name, and the
  // state text is used only while no caption has been set.
  if (!caption_.isNull()) return caption_;
  return stateText_;
}

QSize LampSwitch::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(0, 26)); }

void LampSwitch::onToggled(bool checked) {
  // isOn_ is stored before the signal goes out, so a slot that calls isOn() already reads the new
  // value.
  if (isOn_ == checked) return;
  isOn_ = checked;
  lamp_->setIsLit(checked);
  update();
  Q_EMIT isOnChanged(checked);
}

void LampSwitch::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  if (event->type() != QEvent::EnabledChange) return;
  captionText_->setIsDim(!isEnabled());
  // The dim print alone reads like an unlit switch: a switch that takes no press fades whole,
  // lamp and caption too.
  if (isEnabled()) {
    // The widget owns its effect, and setting null deletes it. The check in the other branch keeps
    // an effect that is already there when the switch is disabled.
    setGraphicsEffect(nullptr);
  } else if (!graphicsEffect()) {
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(kDisabledOpacity);
    setGraphicsEffect(fade);
  }
}

void LampSwitch::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  // The fill depends on underMouse(), so entering needs a repaint, as leaving does.
  update();
}

void LampSwitch::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  update();
}

void LampSwitch::paintEvent(QPaintEvent*) {
  // The switch key in the family's cap colour: lighter under the pointer, darker when held,
  // flat when disabled.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor cap = Instrument::colourOf(Instrument::brush(this, QStringLiteral("Cap"), "SurfaceControl"));
  const QBrush capHi = Instrument::brush(this, QStringLiteral("CapHi"), "SurfaceControlHover");
  QBrush fill(cap);
  // The order ranks the states: disabled wins over held, and held over hovered, since the pointer
  // is usually over a key being pressed.
  if (!isEnabled()) {
    fill = Instrument::brush(this, QStringLiteral("Face"), "SurfacePanel");
  } else if (isDown()) {
    fill = QBrush(Instrument::lift(cap, -0.25));
  } else if (underMouse()) {
    fill = Instrument::gradient(Instrument::colourOf(capHi), cap, false);
  } else {
    fill = Instrument::gradient(Instrument::lift(cap, 0.06), cap, false);
  }
  p.setBrush(fill);
  p.setPen(Draw::pen(isChecked() ? Instrument::brush(this, QStringLiteral("Accent"), "BorderSelected")
                                : DesignTokens::brush(this, QStringLiteral("KnobBevelShadow")),
                      1));
  // The half-unit inset keeps the one-unit outline wholly inside the widget, where it would
  // otherwise be cut in half at the edge.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(Draw::pen(DesignTokens::brush(this, QStringLiteral("FocusRing")), 1.5));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
  }
}

}  // namespace plexa::ui
