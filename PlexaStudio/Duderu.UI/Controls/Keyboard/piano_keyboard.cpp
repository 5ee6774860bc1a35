/*
 * Turns zones, note range and widget size into keyboard geometry, and turns mouse and key input
 * into selection, press and zone-edit signals. The band height comes first: it follows from the
 * zones' rows, and the key fit takes the height left below it, so painting, hit testing and
 * measuring agree on where the keys begin. Key positions come from a layout rebuilt from the
 * current range and fit, with x counted from the fit's own offset. A zone drag starts on press,
 * writes to the zone on moves, and is reported when release or hiding ends it.
 */
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"

#include "Duderu.UI/Controls/Keyboard/key_zone.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace plexa::ui {

// The first name of a pair is what the drawing code passes to brushes_.get, so renaming one here
// means renaming it there too.
PianoKeyboard::PianoKeyboard(QWidget* parent)
    : QWidget(parent),
      brushes_(this, {{"WhiteKeyBrush", "KeyWhite"},
                      {"WhiteKeyHoverBrush", "KeyWhiteHover"},
                      {"BlackKeyBrush", "KeyBlack"},
                      {"BlackKeyHoverBrush", "KeyBlackHover"},
                      {"KeyEdgeBrush", "KeyEdge"},
                      {"ActiveKeyBrush", "KeyPressed"},
                      {"SelectedBrush", "AccentPrimary"},
                      {"LabelBrush", ""},
                      {"ActiveLabelBrush", "TextOnAccent"},
                      {"BandTrackBrush", "SurfaceInset"},
                      {"BandLabelBrush", "TextPrimary"},
                      {"DimBrush", "Scrim"}}) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends moves only while a button is held, and neither the hover state nor
  // the cursor shape would follow the pointer.
  setMouseTracking(true);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Zones may be children of the keyboard and die after it in QWidget's destructor.
PianoKeyboard::~PianoKeyboard() {
  // The destroyed handler captures this and would otherwise run changed() after the keyboard's own
  // members are gone.
  for (const QPointer<KeyZone>& zone : zones_)
    if (zone) disconnect(zone, nullptr, this, nullptr);
}

void PianoKeyboard::changed(bool measure) {
  if (measure) updateGeometry();
  update();
}

void PianoKeyboard::setLowestNote(int note) { lowestNote_ = note; changed(true); }
void PianoKeyboard::setHighestNote(int note) { highestNote_ = note; changed(true); }

QList<KeyZone*> PianoKeyboard::zones() const {
  QList<KeyZone*> out;
  for (const QPointer<KeyZone>& zone : zones_)
    if (zone) out.append(zone.data());
  return out;
}

void PianoKeyboard::setZones(const QList<KeyZone*>& zones) {
  // Old connections go first, because a zone present in both the old and the new list would
  // otherwise be hooked twice.
  for (const QPointer<KeyZone>& zone : zones_)
    if (zone) disconnect(zone, nullptr, this, nullptr);
  zones_.clear();
  for (KeyZone* zone : zones)
    if (zone) zones_.append(zone);
  hookZones();
  changed(true);
}

void PianoKeyboard::hookZones() {
  for (const QPointer<KeyZone>& zone : zones_) {
    connect(zone, &KeyZone::propertyChanged, this, [this] { update(); });
    // Qt clears QPointers before it emits destroyed, so rows() no longer counts the dying zone
    // when the band is measured again.
    connect(zone, &QObject::destroyed, this, [this] { changed(true); });
  }
}

void PianoKeyboard::setActiveNotes(const QSet<int>& notes) { activeNotes_ = notes; update(); }

void PianoKeyboard::setSelectedNote(int note) {
  // Setting the same note again neither repaints nor emits, so a host that writes the value back
  // from its handler starts no loop.
  if (note == selectedNote_) return;
  selectedNote_ = note;
  update();
  Q_EMIT selectedNoteChanged(note);
}

void PianoKeyboard::setZoneRowHeight(double height) { zoneRowHeight_ = height; changed(true); }
void PianoKeyboard::setShowNoteLabels(bool show) { showNoteLabels_ = show; update(); }
void PianoKeyboard::setDimOutsideSelectedZone(bool dim) { dimOutsideSelectedZone_ = dim; update(); }
void PianoKeyboard::setMaxKeysHeight(double height) { maxKeysHeight_ = height; updateGeometry(); }

int PianoKeyboard::rows() const {
  // Starting at -1 makes an empty list give 0 rows. Rows without zones still count: zones in rows
  // 0 and 3 give 4.
  int largest = -1;
  for (KeyZone* zone : zones()) largest = std::max(largest, zone->row());
  return largest + 1;
}

double PianoKeyboard::rowHeight() const {
  const int n = rows();
  if (n == 0 || !fixedHeight()) return zoneRowHeight_;
  // A fixed height can't grow for the band, so rows shrink to leave 24 units for the keys. With
  // height 70 and 3 rows, (70 - 28) / 3 - 2 gives 12; the band is then 46 and the keys keep 24.
  const double h = (height() - 24.0 - 4.0) / n - 2;
  // A row height below 2 leaves no range to clamp into: 2 holds.
  return std::max(2.0, std::min(h, zoneRowHeight_));
}

double PianoKeyboard::bandAreaHeight() const {
  const int n = rows();
  return n == 0 ? 0 : n * (rowHeight() + 2) + 4;
}

double PianoKeyboard::renderScale() const {
  const QWidget* top = window();
  if (!top || !top->windowHandle()) return 1;
  return top->devicePixelRatioF();
}

KeyboardFit PianoKeyboard::fit() const {
  return KeyboardLayout::fit(lowestNote_, highestNote_, width(), height() - bandAreaHeight(), renderScale());
}

KeyboardLayout PianoKeyboard::layout() const {
  return KeyboardLayout(lowestNote_, highestNote_, fit().keysWidth, renderScale());
}

int PianoKeyboard::keyAt(QPointF point) const {
  return KeyboardLayout::keyAt(lowestNote_, highestNote_, point.x(), point.y(), width(), height(),
                               bandAreaHeight(), renderScale());
}

int PianoKeyboard::noteAt(QPointF point) const {
  return point.y() < bandAreaHeight() ? -1 : keyAt(point);
}

std::optional<PianoKeyboard::ZoneEdge> PianoKeyboard::edgeAt(QPointF point) const {
  if (zones_.isEmpty() || point.y() > bandAreaHeight()) return std::nullopt;
  const KeyboardFit f = fit();
  const KeyboardLayout l(lowestNote_, highestNote_, f.keysWidth, renderScale());
  const double kx = point.x() - f.x;
  QList<KeyZone*> editable;
  for (KeyZone* zone : zones())
    if (zone->isEditable()) editable.append(zone);
  // Where zones share an edge, the selected one is found first; the stable partition keeps list
  // order within both groups.
  std::stable_partition(editable.begin(), editable.end(), [](KeyZone* z) { return z->isSelected(); });
  const double rh = rowHeight();
  for (KeyZone* zone : editable) {
    const double top = 2 + zone->row() * (rh + 2);
    if (point.y() < top - 1 || point.y() > top + rh + 1) continue;
    // Clamping puts the edge of a zone that reaches past the keyboard on the outermost key: low 10
    // on a range from 21 is grabbed at key 21.
    const double left = l.slice(std::clamp(zone->low(), l.lowest(), l.highest())).left;
    const double right = l.slice(std::clamp(zone->high(), l.lowest(), l.highest())).right;
    if (std::abs(kx - left) <= 5) return ZoneEdge{zone, true};
    if (std::abs(kx - right) <= 5) return ZoneEdge{zone, false};
  }
  return std::nullopt;
}

QSizeF PianoKeyboard::measure(QSizeF available) const {
  const double w = std::isfinite(available.width()) ? available.width() : 600;
  const double band = bandAreaHeight();
  double k = 0;
  if (fixedHeight()) {
    k = height() - band;
  } else {
    // The inner max keeps the clamp's upper bound from falling below 24, which std::clamp
    // requires. A finite offered height then limits the keys to what the band leaves, down to 0.
    k = std::clamp(KeyboardLayout::keysHeightFor(lowestNote_, highestNote_, w), 24.0, std::max(maxKeysHeight_, 24.0));
    if (std::isfinite(available.height())) k = std::max(0.0, std::min(k, available.height() - band));
  }
  return {w, band + k};
}

QSize PianoKeyboard::sizeHint() const {
  const QSizeF size = measure({600, std::numeric_limits<double>::infinity()});
  return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

int PianoKeyboard::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(measure({double(width), std::numeric_limits<double>::infinity()}).height()));
}

void PianoKeyboard::keyPressEvent(QKeyEvent* event) {
  int step = 0;
  switch (event->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = 12; break;
    case Qt::Key_Down: step = -12; break;
    default: event->ignore(); return;
  }
  // With nothing selected, stepping starts from 60, so Right selects 61. The result is held inside
  // the range, whichever bound is larger: Up from 100 on 21 to 108 stops at 108.
  const int start = selectedNote_ >= 0 ? selectedNote_ : 60;
  const long long wanted = static_cast<long long>(start) + step;
  setSelectedNote(static_cast<int>(std::clamp<long long>(wanted, std::min(lowestNote_, highestNote_),
                                                         std::max(lowestNote_, highestNote_))));
  event->accept();
}

void PianoKeyboard::leaveEvent(QEvent*) {
  if (hoverNote_ == -1) return;
  hoverNote_ = -1;
  update();
}

void PianoKeyboard::mouseMoveEvent(QMouseEvent* event) {
  event->ignore();  // hosts follow moves with handlers of their own
  const QPointF p = event->position();
  if (draggedZone_) {
    const KeyboardFit f = fit();
    const int n = KeyboardLayout(lowestNote_, highestNote_, f.keysWidth, renderScale()).sliceAt(p.x() - f.x);
    if (draggingLowEdge_) {
      // The moving edge stops at the other one, so low never passes high: dragging the low edge of
      // 40 to 60 up to 65 leaves 60 to 60.
      draggedZone_->setLow(std::min(n, draggedZone_->high()));
    } else {
      draggedZone_->setHigh(std::max(n, draggedZone_->low()));
    }
    return;
  }
  if (edgeAt(p)) {
    setCursor(Qt::SizeHorCursor);
  } else if (p.y() >= bandAreaHeight()) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  const int note = noteAt(p);
  if (note == hoverNote_) return;
  hoverNote_ = note;
  update();
}

void PianoKeyboard::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const QPointF p = event->position();
  if (const std::optional<ZoneEdge> edge = edgeAt(p)) {
    draggedZone_ = edge->zone;
    draggingLowEdge_ = edge->isLow;
    dragStartLow_ = edge->zone->low();
    dragStartHigh_ = edge->zone->high();
    event->accept();
    return;
  }
  const int note = noteAt(p);
  if (note < 0) {
    event->ignore();
    return;
  }
  // The pressed note is stored before the signals go out, so handlers already see it. Pressing the
  // selected note again still emits notePressed, though selectedNoteChanged stays silent.
  pressedNote_ = note;
  setSelectedNote(note);
  Q_EMIT notePressed(note);
  update();
  event->accept();
}

void PianoKeyboard::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  endZoneDrag();
  if (pressedNote_ != -1) {
    pressedNote_ = -1;
    update();
  }
}

void PianoKeyboard::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  endZoneDrag();  // the pointer is no longer ours
}

void PianoKeyboard::endZoneDrag() {
  if (!draggedZone_) return;
  KeyZone* zone = draggedZone_;
  // Cleared before the signal, so a handler that hides the keyboard and comes back here through
  // hideEvent finds no drag to end. A drag that returns to its starting range emits nothing.
  draggedZone_ = nullptr;
  if (zone->low() != dragStartLow_ || zone->high() != dragStartHigh_) Q_EMIT zoneEdited(zone);
}

}  // namespace plexa::ui
