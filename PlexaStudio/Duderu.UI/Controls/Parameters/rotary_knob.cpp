/*
 * Builds a knob from the label, state dot, value, editor and unit widgets its base class supplies,
 * with two dials between the label and the value row, one of them shown at a time. State flows one
 * way: the base holds value, range and flags, its visualStateChanged signal calls syncFace, and
 * syncFace copies them into both dials. Choosing a look swaps the visible dial and the label's
 * style class, then refreshes the label colour and the dials.
 */
#include "Duderu.UI/Controls/Parameters/rotary_knob.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Parameters/knob_face.hpp"
#include "Duderu.UI/Controls/Parameters/physical_knob_face.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace plexa::ui {

RotaryKnob::RotaryKnob(QWidget* parent)
    : ParameterControlBase(parent), standardFace_(new KnobFace(this)), physicalFace_(new PhysicalKnobFace(this)) {
  setCursor(Qt::SizeVerCursor);
  standardFace_->setObjectName(QStringLiteral("PART_Face"));
  // Both dials carry the same object name, so one style sheet selector matches either look.
  physicalFace_->setObjectName(QStringLiteral("PART_Face"));
  physicalFace_->hide();
  StyleClasses::add(labelPart(), QStringLiteral("knob-label"));
  StyleClasses::add(valuePart(), QStringLiteral("param-value"));
  StyleClasses::add(unitPart(), QStringLiteral("param-unit"));
  labelPart()->setAlignment(Qt::AlignHCenter);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);
  column->addWidget(labelPart(), 0, Qt::AlignHCenter);
  column->addWidget(standardFace_, 0, Qt::AlignHCenter);
  column->addWidget(physicalFace_, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout;
  row->setSpacing(3);
  // Equal stretches at both ends keep the row's contents centred under the dial whatever their
  // widths.
  row->addStretch(1);
  row->addWidget(stateDotPart(), 0, Qt::AlignVCenter);
  row->addWidget(valuePart());
  row->addWidget(editorPart());
  row->addWidget(unitPart());
  row->addStretch(1);
  column->addLayout(row);
  editorPart()->setMaximumWidth(64);
  setKnobSize(knobSize_);
  // Pseudo-classes (":dragging", ":modulation", ":modified") restyle the face.
  connect(this, &ParameterControlBase::visualStateChanged, this, [this] { syncFace(); });
  // The signal reports only later changes, so the first copy is made by hand.
  syncFace();
}

// Rounds up so a fractional size is not cut: 42.5 gives 43 by 43 pixels. Both dials take the size,
// so a change of look keeps the dial's footprint.
void RotaryKnob::setKnobSize(double size) {
  knobSize_ = size;
  const int pixels = static_cast<int>(std::ceil(size));
  standardFace_->setFixedSize(pixels, pixels);
  physicalFace_->setFixedSize(pixels, pixels);
}

void RotaryKnob::setLook(Look look) {
  // Stored first, because updateLabelInk and face() read look_.
  look_ = look;
  const bool physical = look == Look::Physical;
  standardFace_->setVisible(!physical);
  physicalFace_->setVisible(physical);
  // The physical look is a printed label over the knob, with no value row.
  valuePart()->setVisible(!physical);
  unitPart()->setVisible(!physical);
  if (physical) stateDotPart()->hide();
  // The two toggles take opposite flags, so the label ends up with exactly one of these classes.
  StyleClasses::toggle(labelPart(), QStringLiteral("knob-label"), !physical);
  StyleClasses::toggle(labelPart(), QStringLiteral("print-label"), physical);
  updateLabelInk();
  syncFace();
}

void RotaryKnob::updateLabelInk() {
  // A sheet of the label's own: the application sheet re-polishes labels on class changes and
  // would drop a palette colour.
  if (look_ != Look::Physical) {
    labelPart()->setStyleSheet(QString());
    return;
  }
  const QBrush ink = Instrument::brush(this, QStringLiteral("Print"), "TextSecondary");
  // HexArgb writes the alpha too, so a translucent ink stays translucent.
  labelPart()->setStyleSheet(QStringLiteral("color: %1;").arg(ink.color().name(QColor::HexArgb)));
}

// The ink is looked up through this widget, so it is worked out again when the palette, the parent
// or the polish changes. The event still goes on to the base.
bool RotaryKnob::event(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == Instrument::paletteChangeEvent() || type == QEvent::ParentChange || type == QEvent::Polish)
    updateLabelInk();
  return ParameterControlBase::event(event);
}

QWidget* RotaryKnob::face() const {
  if (look_ == Look::Physical) return physicalFace_;
  return standardFace_;
}

// Writes to both dials, hidden or not, so neither holds an old value when the look changes.
void RotaryKnob::syncFace() {
  // Constructed faces only: the base calls this while it builds itself.
  if (!standardFace_ || !physicalFace_) return;
  standardFace_->setValue(value());
  standardFace_->setRange(minimum(), maximum());
  standardFace_->setStep(step());
  standardFace_->setOrigin(origin());
  standardFace_->setIsBipolar(isBipolar());
  standardFace_->setModulationSources(modulationSources());
  standardFace_->setHasValue(hasValue());
  standardFace_->setIsModulationAmount(isModulationAmount());
  standardFace_->setIsHot(isHot());
  // Dragging outranks modulation: a knob in both states takes KnobArcActive.
  const char* valueToken = hasPseudoClass(QStringLiteral(":dragging"))     ? "KnobArcActive"
                           : hasPseudoClass(QStringLiteral(":modulation")) ? "ModulationPrimary"
                                                                            : "KnobArc";
  standardFace_->brushes().setToken(QStringLiteral("ValueBrush"), QString::fromLatin1(valueToken));

  physicalFace_->setValue(value());
  physicalFace_->setRange(minimum(), maximum());
  physicalFace_->setOrigin(origin());
  physicalFace_->setIsBipolar(isBipolar());
  physicalFace_->setHasValue(hasValue());
  physicalFace_->setIsHot(isHot());
  physicalFace_->setIsFocusVisible(isFocusVisible());
  physicalFace_->setIsEdited(hasPseudoClass(QStringLiteral(":modified")));
}

}  // namespace plexa::ui
