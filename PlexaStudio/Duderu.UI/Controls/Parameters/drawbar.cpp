/*
 * Paints an organ drawbar and a two-position rocker. Drawbar gathers the state of its parameter
 * base into a DrawbarFaceModel in syncFace and hands it to DrawbarFace, which keeps a copy and
 * paints from that alone. The face has two looks, chosen at each paint by whether an instrument
 * palette is in force around it. RockerSwitch is independent of both and paints straight from its
 * checked, indeterminate and focus flags.
 */
#include "Duderu.UI/Controls/Parameters/drawbar.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/rounding.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/draw.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QBoxLayout>
#include <QFocusEvent>
#include <QGridLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plexa::ui {
namespace {

// Turns a missing brush into a transparent one, so a pen made from it has a colour to work with
// but leaves no visible line.
QBrush orTransparent(const QBrush& brush) { return brush.style() == Qt::NoBrush ? QBrush(Qt::transparent) : brush; }

// Picks the first brush that is set, in order of preference. A transparent solid brush counts as
// set; with none set the result is NoBrush.
QBrush firstSet(std::initializer_list<QBrush> brushes) {
  for (const QBrush& brush : brushes) {
    if (brush.style() != Qt::NoBrush) return brush;
  }
  return Qt::NoBrush;
}

QPen thinPen(const QBrush& brush) { return Draw::pen(orTransparent(brush), 1); }

}  // namespace

DrawbarFace::DrawbarFace(QWidget* parent)
    : QWidget(parent),
      m_brushes(this, {{"SlotBrush", "KnobWell"},
                       {"SlotEdgeBrush", "KnobTrack"},
                       {"RodBrush", "KnobTrack"},
                       {"MarkBrush", "KnobScale"},
                       {"HandleBrush", "KeyWhite"},
                       {"HarmonicHandleBrush", "KeyBlack"},
                       {"HandleEdgeBrush", "KnobCapEdge"},
                       {"FocusBrush", "FocusRing"}}) {
  // Pointer events go to the widget beneath, so the Drawbar handles dragging on the face.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Replaces the whole model and repaints without comparing it with the old one.
void DrawbarFace::setModel(const DrawbarFaceModel& model) {
  m_model = model;
  update();
}

// Palette colours are looked up during painting, so a repaint is enough to pick up the new ones.
bool DrawbarFace::event(QEvent* event) {
  if (event->type() == Instrument::paletteChangeEvent()) update();
  return QWidget::event(event);
}

// At height 90 and handle height 16 the travel is 72: value 4 of 8 gives 1 + 0.5 * 72 = 37, and
// value 8 gives 73, so the handle ends at 89. Values outside the range are clamped, a maximum of 0
// or less gives 1, and a height too small for the handle leaves no travel.
double DrawbarFace::handleTop(double value, double maximum, double height, double handleHeight) {
  const double travel = std::max(0.0, height - handleHeight - 2);
  const double fraction = maximum > 0 ? std::clamp(value / maximum, 0.0, 1.0) : 0.0;
  return 1 + fraction * travel;
}

// An empty or unknown group falls through to the white bar.
QString DrawbarFace::toneColourKey(const QString& toneGroup) {
  if (toneGroup == QStringLiteral("Sub")) return QStringLiteral("BarBrown");
  if (toneGroup == QStringLiteral("Harmonic")) return QStringLiteral("BarBlack");
  if (toneGroup == QStringLiteral("Ex")) return QStringLiteral("Cap");
  return QStringLiteral("BarWhite");
}

// Paints from back to front: slot, rod, marks, handle, focus ring. Each later part covers the
// edges of the one before it, so the order matters.
void DrawbarFace::paintEvent(QPaintEvent*) {
  const double w = width();
  const double h = height();
  const bool palette = !Instrument::paletteOf(this).isEmpty();
  const DrawbarFaceModel& m = m_model;
  // A whole-number centre keeps the parts aligned with each other; width 29 gives 14, as halves
  // round to the even number.
  const double centre = roundHalfEven(w / 2);
  const double handleHeight = palette ? std::clamp(w / 2, 16.0, 26.0) : 16.0;
  // Below this height there is no useful travel, so nothing is drawn; a 16 high handle needs at
  // least 26.
  if (h < handleHeight + 10) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double slotWidth = palette ? std::max(0.46 * w, 12.0) : 12.0;
  const double rodWidth = palette ? std::max(0.34 * w, 8.0) : 8.0;
  const QRectF slot(centre - slotWidth / 2, 0, slotWidth, h);

  QPen slotEdge = palette ? thinPen(tokenBrush(this, "KnobBevelShadow")) : Draw::pen(m_brushes.get("SlotEdgeBrush"), 1);
  // A dashed edge marks a bar without a value. Setting a dash pattern also changes the pen's
  // style, so a NoPen must be left alone or it would start to draw.
  if (!m.hasValue && slotEdge.style() != Qt::NoPen) slotEdge.setDashPattern({2, 2});
  painter.setBrush(palette ? tokenBrush(this, "PanelRecess") : m_brushes.get("SlotBrush"));
  painter.setPen(slotEdge);
  painter.drawRoundedRect(slot.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  if (palette) {
    painter.setPen(thinPen(tokenBrush(this, "PanelSheen")));
    const double y = Draw::crisp(h - 1);
    painter.drawLine(QPointF(slot.left() + 2, y), QPointF(slot.right() - 2, y));
  }
  // Without a value the empty slot is the whole picture.
  if (!m.hasValue) return;

  // A maximum below 1 counts as 1 for both the handle position and the marks.
  const double range = std::max(m.maximum, 1.0);
  const double top = handleTop(m.value, range, h, handleHeight);
  // At value 0 the top is 1 and there is no rod to show above the handle.
  if (top > 2) {
    const QRectF rod(centre - rodWidth / 2, 1, rodWidth, top - 1);
    const QBrush rodFill = palette ? Instrument::brush(this, QStringLiteral("PrintDim"), "KnobTrack")
                                   : firstSet({Section::accentSubtle(this), m_brushes.get("RodBrush")});
    painter.setPen(Qt::NoPen);
    painter.setBrush(rodFill);
    painter.drawRoundedRect(rod, 1, 1);
    const QBrush rodEdge = firstSet({palette ? Instrument::brush(this, QStringLiteral("Print")) : Section::accent(this),
                                     m_brushes.get("RodBrush")});
    painter.setPen(thinPen(rodEdge));
    for (double x : {Draw::crisp(rod.left()), Draw::crisp(rod.right())}) painter.drawLine(QPointF(x, 1), QPointF(x, top));

    const QBrush mark = palette ? Instrument::brush(this, QStringLiteral("Face"), "SurfaceBase") : m_brushes.get("MarkBrush");
    const QFont numberFont = panelFont(this, 10.5, 600);
    // Marks stand for the whole values already passed, each where the handle's centre would be at
    // that value. At height 80 and handle height 16, value 4 puts the top at 32: marks 1 and 2
    // fall at 16.75 and 24.5, while mark 3 at 32.25 would lie under the handle and ends the loop.
    // Since y grows with n, no later mark could fit either.
    for (int n = 1; n < m.value && n < range; ++n) {
      const double y = handleTop(n, range, h, handleHeight) + handleHeight / 2;
      if (y >= top) break;
      // Numbers need a rod at least 11 wide. At face width 30 the palette rod is 10.2 and gets
      // plain lines; at 33 it is 11.22 and gets numbers.
      if (palette && rodWidth >= 11) {
        const QString digits = QString::number(n);
        const QSizeF size = panelTextSize(numberFont, digits);
        drawPanelText(painter, numberFont, mark, {centre - size.width() / 2, y - size.height() / 2}, digits);
      } else if (mark.style() != Qt::NoBrush) {
        painter.setPen(Draw::pen(mark, 1));
        // The half offset puts a 1 wide line on a single pixel row at normal scale.
        const double markY = std::floor(y) + 0.5;
        painter.drawLine(QPointF(rod.left() + 2, markY), QPointF(rod.right() - 2, markY));
      }
    }
  }

  // Width 30 gives a 25.8 wide handle with a palette and 22 without; the w - 2 limit keeps a
  // handle inside a narrow face.
  const double handleWidth = std::min(palette ? 0.86 * w : 22.0, w - 2);
  const QRectF handle(centre - handleWidth / 2, top, handleWidth, handleHeight);
  QBrush handleFill;
  if (palette) {
    // With a palette the tone group selects the colour key and isHarmonic just the second name
    // given with it. Without a palette isHarmonic alone selects the brush, and the tone group has
    // no effect.
    const QBrush base = Instrument::brush(this, toneColourKey(m.toneGroup), m.isHarmonic ? "KeyBlack" : "KeyWhite");
    const QColor colour = Instrument::colourOf(base);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokenBrush(this, "KnobDropShadow"));
    // The shadow is drawn before the handle, so only its shifted right and lower rim stays
    // visible.
    painter.drawRoundedRect(handle.translated(0.8, 1.6), 4, 4);
    handleFill = Instrument::gradient(Instrument::lift(colour, 0.14), Instrument::lift(colour, -0.16), false);
  } else {
    handleFill = m_brushes.get(m.isHarmonic ? "HarmonicHandleBrush" : "HandleBrush");
  }
  const QBrush edge =
      firstSet({m_brushes.get("HandleEdgeBrush", m.isHot, QStringLiteral("BorderStrong")), tokenBrush(this, "KnobBevelShadow")});
  painter.setBrush(handleFill);
  painter.setPen(Draw::pen(edge, m.isHot ? 1.5 : 1));
  painter.drawRoundedRect(handle.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  if (palette) {
    painter.setPen(thinPen(tokenBrush(this, "KnobBevelHighlight")));
    const double y = Draw::crisp(top + 1.5);
    painter.drawLine(QPointF(handle.left() + 3, y), QPointF(handle.right() - 3, y));
  }
  painter.setPen(thinPen(firstSet({tokenBrush(this, "KnobBevelShadow"), m_brushes.get("HandleEdgeBrush")})));
  const double gripY = Draw::crisp(top + handleHeight / 2);
  painter.drawLine(QPointF(handle.left() + 5, gripY), QPointF(handle.right() - 5, gripY));

  const QBrush focus = m_brushes.get("FocusBrush");
  if (m.isFocusVisible && focus.style() != Qt::NoBrush) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Draw::pen(focus, 1.5));
    painter.drawRoundedRect(handle.adjusted(-2.5, -2.5, 2.5, 2.5), 5, 5);
  }
}

// Stacks label, face and value row, then connects the state signal and syncs once so the face
// starts with the current values. The face and the row must both exist before that first sync.
Drawbar::Drawbar(QWidget* parent) : ParameterControlBase(parent) {
  setFixedWidth(34);
  setMaximum(8);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(2, 3, 2, 3);
  column->setSpacing(0);
  labelPart()->setProperty("class", QStringLiteral("print-label"));
  labelPart()->setAlignment(Qt::AlignHCenter);
  column->addWidget(labelPart());
  column->addSpacing(4);
  m_face = new DrawbarFace(this);
  m_face->setObjectName(QStringLiteral("PART_Face"));
  m_face->setMinimumHeight(90);
  column->addWidget(m_face, 1);
  column->addSpacing(4);
  m_valueRow = new QWidget(this);
  m_valueRow->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_valueRow->setFixedHeight(18);
  auto* valueGrid = new QGridLayout(m_valueRow);
  valueGrid->setContentsMargins(0, 0, 0, 0);
  // The value text becomes a child of the row, so its geometry is relative to the row and not to
  // the drawbar.
  valuePart()->setParent(m_valueRow);
  valuePart()->setProperty("class", QStringLiteral("print-value"));
  valuePart()->setAlignment(Qt::AlignCenter);
  valueGrid->addWidget(valuePart(), 0, 0, Qt::AlignCenter);
  column->addWidget(m_valueRow);
  // The editor is not added to these layouts; syncFace places it over the value row by hand, with
  // the same width of 30.
  editorPart()->setAlignment(Qt::AlignCenter);
  editorPart()->setFixedWidth(30);
  unitPart()->hide();
  connect(this, &ParameterControlBase::visualStateChanged, this, &Drawbar::syncFace);
  syncFace();
}

void Drawbar::setIsHarmonic(bool harmonic) {
  m_isHarmonic = harmonic;
  syncFace();
}

void Drawbar::setToneGroup(const QString& group) {
  m_toneGroup = group;
  syncFace();
}

void Drawbar::syncFace() {
  // Guards calls made before the face exists. The value row is used below without a check, so
  // nothing between the creation of the two may trigger a sync.
  if (!m_face) return;
  // The values follow the field order of DrawbarFaceModel; several neighbours are bools, so a
  // swapped pair would still compile.
  m_face->setModel({value(), maximum(), hasValue(), m_isHarmonic, m_toneGroup, isHot(), isFocusVisible()});
  const QRect row = m_valueRow->geometry();
  editorPart()->setGeometry(row.center().x() - 15, row.top(), 30, row.height());
  update();
}

void Drawbar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect row = m_valueRow->geometry();
  // Adds the row's left edge to bring the value text's position into drawbar coordinates, which
  // the painter uses. With the row at 2 and the text at 10 inside it, the dot is placed at x = 4.
  const int valueLeft = valuePart()->geometry().left() + row.left();
  paintStateDot(painter, {valueLeft - 2.0 - 6, row.center().y() - 3.0});
}

RockerSwitch::RockerSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(52);
  setMinimumWidth(52);
  connect(&Theme::instance(), &Theme::variantChanged, this, qOverload<>(&QWidget::update));
}

void RockerSwitch::setOnText(const QString& text) {
  m_onText = text;
  update();
}

void RockerSwitch::setOffText(const QString& text) {
  m_offText = text;
  update();
}

// Kept apart from the checked state, which stays as it was underneath. Calling setChecked() does
// not clear this flag.
void RockerSwitch::setIndeterminate(bool indeterminate) {
  m_indeterminate = indeterminate;
  update();
}

// A click leaves the indeterminate state and also flips the hidden checked value. The flag is
// cleared first, so slots connected to toggled already see a definite state.
void RockerSwitch::nextCheckState() {
  m_indeterminate = false;
  QAbstractButton::nextCheckState();
}

void RockerSwitch::focusInEvent(QFocusEvent* event) {
  // Set before the base handler runs, whose default behaviour includes a repaint.
  m_focusVisible = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  QAbstractButton::focusInEvent(event);
}

void RockerSwitch::focusOutEvent(QFocusEvent* event) {
  m_focusVisible = false;
  QAbstractButton::focusOutEvent(event);
}

void RockerSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double half = height() / 2.0;
  const QRectF onHalf(0, 0, width(), half);
  const QRectF offHalf(0, half, width(), height() - half);
  // Both are false while indeterminate, otherwise exactly one is true.
  const bool onLit = !m_indeterminate && isChecked();
  const bool offLit = !m_indeterminate && !isChecked();
  // The fill goes down before the text, which is centred in its half and turns bold when lit.
  const auto paintHalf = [&](const QRectF& box, const QString& text, bool lit) {
    if (lit) painter.fillRect(box, tokenBrush(this, "KnobArc"));
    const QFont font = panelFont(this, 10.5, lit ? 700 : 400);
    const QSizeF size = panelTextSize(font, text);
    drawPanelText(painter, font, tokenBrush(this, lit ? "TextOnAccent" : "TextTertiary"),
                  {box.center().x() - size.width() / 2, box.center().y() - size.height() / 2}, text);
  };
  paintHalf(onHalf, m_onText, onLit);
  paintHalf(offHalf, m_offText, offLit);
  if (m_focusVisible && hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Draw::pen(tokenBrush(this, "FocusRing"), 1.5));
    // Insetting by half the pen width keeps the whole ring inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
  }
}

}  // namespace plexa::ui
