/*
 * Builds the three concrete controls on ParameterControlBase. Each constructor puts the parts the
 * base created into its own layout, connects the base's state signal and the theme's variant
 * signal to syncFace, and then calls syncFace itself, because a virtual call made inside the base
 * constructor cannot reach a subclass. Control then flows one way: a changed state runs syncFace,
 * which recolours the labels and, for the slider and the fader, copies the current values into a
 * child face; the following repaint draws what the control paints itself. User changes from the
 * step buttons go through setUserValue.
 */
#include "Duderu.UI/Controls/Parameters/parameter_controls.hpp"

#include "Duderu.UI/Controls/Parameters/fader_face.hpp"
#include "Duderu.UI/Controls/Drawing/glyph.hpp"
#include "Duderu.UI/Controls/Drawing/path_data.hpp"
#include "Duderu.UI/Controls/Parameters/slider_track.hpp"
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QBoxLayout>
#include <QGridLayout>
#include <QPainter>
#include <QToolButton>

namespace plexa::ui {
namespace {

// A label's colour from a token, set on the widget so it wins over the application's sheet.
void setForeground(QLabel* label, const QWidget* scope, const char* token) {
  // An invalid colour clears the widget's own sheet, so the label falls back to the application's
  // styling. HexArgb keeps the alpha of translucent tokens, which a plain #RRGGBB name would drop.
  const QColor colour = tokenColor(scope, token);
  label->setStyleSheet(colour.isValid() ? QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)) : QString());
}

// One flat step button of the number field with its minus or plus glyph.
QToolButton* stepButton(QWidget* parent, const char* name, const QString& accessible, QStringView glyphData) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setProperty("class", QStringLiteral("spin"));
  button->setAccessibleName(accessible);
  // Without a focus policy, a click on the button leaves keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  // Holding the button emits clicked again and again, so every repeat is a separate user change of
  // one step.
  button->setAutoRepeat(true);
  button->setAutoRaise(true);
  button->setFixedWidth(20);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  auto* glyph = new Glyph(parsePathData(glyphData), button);
  auto* centre = new QHBoxLayout(button);
  centre->setContentsMargins(0, 0, 0, 0);
  glyph->setFixedSize(10, 10);
  centre->addWidget(glyph, 0, Qt::AlignCenter);
  return button;
}

}  // namespace

NumericControl::NumericControl(QWidget* parent) : ParameterControlBase(parent) {
  setMinimumWidth(76);
  setDisabledOpacity(0.4);
  const double height = Theme::instance().number("ControlHeight");
  // A height token that is zero or negative falls back to 28 pixels; a fractional one is cut to
  // whole pixels.
  setFixedHeight(height > 0 ? static_cast<int>(height) : 28);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(0);
  auto* down = stepButton(this, "PART_Down", QStringLiteral("Lower"), u"M4,7 L10,7");
  auto* up = stepButton(this, "PART_Up", QStringLiteral("Raise"), u"M4,7 L10,7 M7,4 L7,10");
  m_down = down;
  m_up = up;
  // Snapping and clamping are left to setUserValue: with a minimum of 0 and a step of 1, pressing
  // minus at 0 asks for -1 and stays at 0.
  connect(down, &QToolButton::clicked, this, [this] { setUserValue(value() - step()); });
  connect(up, &QToolButton::clicked, this, [this] { setUserValue(value() + step()); });
  auto* middle = new QGridLayout();
  middle->setContentsMargins(0, 0, 0, 0);
  valuePart()->setProperty("class", QStringLiteral("param-value"));
  valuePart()->setAlignment(Qt::AlignCenter);
  editorPart()->setAlignment(Qt::AlignCenter);
  // Value label and editor share one grid cell. The label keeps its own size in the middle, while
  // the editor has no cell alignment and so fills the whole cell over it.
  middle->addWidget(valuePart(), 0, 0, Qt::AlignCenter);
  middle->addWidget(editorPart(), 0, 0);
  row->addWidget(down);
  row->addLayout(middle, 1);
  row->addWidget(up);
  // The base creates these two parts for every control; this one gives them no place in its
  // layout, so they must be hidden.
  labelPart()->hide();
  unitPart()->hide();
  connect(this, &ParameterControlBase::visualStateChanged, this, &NumericControl::syncFace);
  connect(&Theme::instance(), &Theme::variantChanged, this, &NumericControl::syncFace);
  syncFace();
}

// Only the text colour is stored in a child. Edge colours are picked while painting, which is why
// update is needed even when the ink stays the same.
void NumericControl::syncFace() {
  setForeground(valuePart(), this, hasPseudoClass(":modified") ? "AccentPrimary" : "TextPrimary");
  update();
}

void NumericControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The later test wins, so a focused field shows the focus ring even while hovered.
  const char* edge = "BorderDefault";
  if (isHot()) edge = "BorderStrong";
  if (hasPseudoClass(":keyboard-focus")) edge = "FocusRing";
  const double radius = Theme::instance().radius("RadiusSmall");
  painter.setBrush(tokenBrush(this, "SurfaceInset"));
  painter.setPen(Draw::pen(tokenBrush(this, edge), 1));
  // The half-pixel inset centres the 1-pixel pen on whole pixels and keeps it inside the widget:
  // at 76 by 28 the outline runs from 0.5 to 75.5 and from 0.5 to 27.5.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

ParameterSlider::ParameterSlider(QWidget* parent) : ParameterControlBase(parent) {
  setDisabledOpacity(0.45);
  const double height = Theme::instance().number("ParameterRowHeight");
  setFixedHeight(height > 0 ? static_cast<int>(height) : 28);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(1, 1, 5, 1);
  row->setSpacing(0);
  // With the left margin of 1 the label starts at x = 13, which leaves room for the 6-pixel dot
  // painted from x = 4 to 10.
  row->addSpacing(12);  // the state dot's column, painted by the control
  labelPart()->setProperty("class", QStringLiteral("param-label"));
  labelPart()->setFixedWidth(static_cast<int>(m_labelWidth));
  row->addWidget(labelPart());
  m_track = new SliderTrack(this);
  m_track->setObjectName(QStringLiteral("PART_Track"));
  m_track->setFixedHeight(18);
  row->addSpacing(4);
  row->addWidget(m_track, 1);
  row->addSpacing(10);
  m_valueColumn = new QWidget(this);
  // Mouse events over the readout go to the control, so a drag or wheel turn can also start there.
  m_valueColumn->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_valueColumn->setFixedWidth(static_cast<int>(m_valueWidth));
  auto* valueGrid = new QGridLayout(m_valueColumn);
  valueGrid->setContentsMargins(0, 0, 0, 0);
  valueGrid->setHorizontalSpacing(3);
  valuePart()->setParent(m_valueColumn);
  unitPart()->setParent(m_valueColumn);
  valuePart()->setProperty("class", QStringLiteral("param-value"));
  valuePart()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  unitPart()->setProperty("class", QStringLiteral("param-unit"));
  valueGrid->addWidget(valuePart(), 0, 0);
  valueGrid->addWidget(unitPart(), 0, 1);
  // The value takes all spare width, which keeps the unit against the right edge.
  valueGrid->setColumnStretch(0, 1);
  row->addWidget(m_valueColumn);
  // The editor is in no layout here; syncFace and paintEvent lay it over the value column by hand.
  editorPart()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  stateDotPart()->setParent(this);
  connect(this, &ParameterControlBase::visualStateChanged, this, &ParameterSlider::syncFace);
  connect(&Theme::instance(), &Theme::variantChanged, this, &ParameterSlider::syncFace);
  syncFace();
}

// The getter returns the width as given, but the layout gets whole pixels: 134.9 is laid out as
// 134.
void ParameterSlider::setLabelWidth(double width) {
  m_labelWidth = width;
  labelPart()->setFixedWidth(static_cast<int>(width));
}

void ParameterSlider::setValueWidth(double width) {
  m_valueWidth = width;
  m_valueColumn->setFixedWidth(static_cast<int>(width));
}

void ParameterSlider::syncFace() {
  // m_track is null until the constructor has made it, and a call before that has nothing to fill.
  if (!m_track) return;
  // The track gets a full snapshot each time, so a new property it should show has to be copied
  // here as well.
  SliderTrackModel model;
  model.value = value();
  model.minimum = minimum();
  model.maximum = maximum();
  model.step = step();
  model.origin = origin();
  model.isBipolar = isBipolar();
  model.isHot = isHot();
  model.modulationSources = modulationSources();
  model.hasValue = hasValue();
  model.isModulationAmount = isModulationAmount();
  m_track->setModel(model);
  // Modulation outranks dragging: with both set the fill stays ModulationPrimary. With neither,
  // the override is removed so that an earlier drag colour does not stick.
  const char* fill = nullptr;
  if (hasPseudoClass(":modulation")) fill = "ModulationPrimary";
  if (hasPseudoClass(":dragging") && !hasPseudoClass(":modulation")) fill = "KnobArcActive";
  if (fill)
    m_track->brushes().setToken("ValueBrush", fill);
  else
    m_track->brushes().reset("ValueBrush");
  // Ordered from weakest to strongest, as the last match wins: a rejected value that is also
  // modified shows StatusError, and a missing value is dimmed whatever else is set.
  const char* valueInk = "TextPrimary";
  if (hasPseudoClass(":modified")) valueInk = "AccentPrimary";
  if (hasPseudoClass(":rejected")) valueInk = "StatusError";
  if (!hasValue()) valueInk = "TextTertiary";
  setForeground(valuePart(), this, valueInk);
  setForeground(labelPart(), this, !hasValue() ? "TextTertiary" : (isHot() ? "TextPrimary" : "TextSecondary"));
  setForeground(unitPart(), this, "TextTertiary");
  editorPart()->setGeometry(m_valueColumn->geometry());
  update();
}

void ParameterSlider::paintEvent(QPaintEvent*) {
  // The layout can move the value column without any state change, so the editor's place is taken
  // again at each paint.
  editorPart()->setGeometry(m_valueColumn->geometry());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = Theme::instance().radius("RadiusSmall");
  // Without hover there is no fill and without keyboard focus no outline, so an idle row paints no
  // background.
  painter.setBrush(isHot() ? tokenBrush(this, "HoverOverlay") : QBrush(Qt::NoBrush));
  painter.setPen(hasPseudoClass(":keyboard-focus") ? Draw::pen(tokenBrush(this, "FocusRing"), 1)
                                                    : QPen(Qt::NoPen));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  // Centres the 6-pixel dot vertically: in a 28-pixel row it starts at y = 11.
  paintStateDot(painter, {1 + 3, (height() - 6) / 2.0});
}

MixerFader::MixerFader(QWidget* parent) : ParameterControlBase(parent) {
  setDisabledOpacity(0.4);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(4);
  auto* readout = new QWidget(this);
  readout->setAttribute(Qt::WA_TransparentForMouseEvents);
  readout->setFixedHeight(18);
  readout->setMinimumWidth(34);
  auto* readoutGrid = new QGridLayout(readout);
  readoutGrid->setContentsMargins(0, 0, 0, 0);
  valuePart()->setParent(readout);
  valuePart()->setProperty("class", QStringLiteral("param-value"));
  valuePart()->setAlignment(Qt::AlignCenter);
  readoutGrid->addWidget(valuePart(), 0, 0, Qt::AlignCenter);
  column->addWidget(readout, 0, Qt::AlignHCenter);
  m_face = new FaderFace(this);
  m_face->setObjectName(QStringLiteral("PART_Face"));
  m_face->setFixedWidth(34);
  m_face->setMinimumHeight(80);
  // The stretch gives the face all height left under the 18-pixel readout, so a taller strip means
  // a longer fader.
  column->addWidget(m_face, 1, Qt::AlignHCenter);
  editorPart()->setAlignment(Qt::AlignCenter);
  editorPart()->setFixedWidth(40);
  labelPart()->hide();
  unitPart()->hide();
  connect(this, &ParameterControlBase::visualStateChanged, this, &MixerFader::syncFace);
  connect(&Theme::instance(), &Theme::variantChanged, this, &MixerFader::syncFace);
  syncFace();
}

void MixerFader::syncFace() {
  if (!m_face) return;
  // The model is filled by position. The last two are both bools, so swapping them would still
  // compile but show hover as focus.
  m_face->setModel({value(), minimum(), maximum(), isHot(), isFocusVisible()});
  setForeground(valuePart(), this, hasPseudoClass(":modified") ? "AccentPrimary" : "TextPrimary");
  const QRect readout = valuePart()->parentWidget()->geometry();
  // The editor is wider than the readout's minimum and is centred over it: a readout 34 wide at x
  // = 10 has its centre at 26, so the editor starts at 6. The 40 must match the fixed width set in
  // the constructor.
  editorPart()->setGeometry(readout.center().x() - 20, readout.top(), 40, readout.height());
  update();
}

// The strip has no frame of its own; the face and the labels paint themselves.
void MixerFader::paintEvent(QPaintEvent*) {}

}  // namespace plexa::ui
