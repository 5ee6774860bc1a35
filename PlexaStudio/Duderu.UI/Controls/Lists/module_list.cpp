/*
 * Keeps a list of captioned cards with one selected, one current and one hovered index, and leaves
 * their placing to derived classes through layoutItems(), cardOf() and naturalSize(). Mouse and
 * keys both end in setSelectedIndex(), which moves the current card along with the selection and
 * sends the signal. Rectangles are worked out from the present size on each request, so painting,
 * hit testing and the screen reader's view agree. The accessible classes read the list's live
 * state and keep no copy of it.
 */
#include "Duderu.UI/Controls/Lists/module_list.hpp"

#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace plexa::ui {
namespace {

// One card as a screen reader sees it: a list item named by its caption.
class ModuleCardAccessible : public QAccessibleInterface {
public:
  ModuleCardAccessible(ModuleList* list, int index) : list(list), index(index) {}

  // A card can outlive its list or its position, for instance after setItems() with fewer items,
  // so the other methods check this first where they need the item.
  bool isValid() const override { return list && index < list->count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return list ? list->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return list ? QAccessible::queryAccessibleInterface(list) : nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    // A caption of several lines is read out as one name.
    return QString(list->items().at(index)).replace(u'\n', u' ');
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    // Rounded outwards to whole pixels, so the card's fractional edges stay inside the reported
    // rectangle.
    const QRect local = list->cardRects().value(index).toAlignedRect();
    return QRect(list->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.focusable = true;
    // Selected and focused are separate: after the selection is cleared, the current card can
    // still have the focus.
    s.selected = list->selectedIndex() == index;
    s.focused = list->hasFocus() && list->currentIndex() == index;
    s.disabled = !list->isEnabled();
    return s;
  }

private:
  // Turns null by itself when the list is destroyed, which is what the checks on it rely on.
  QPointer<ModuleList> list;
  int index;
};

class ModuleListAccessible : public QAccessibleWidget {
public:
  explicit ModuleListAccessible(ModuleList* list) : QAccessibleWidget(list, QAccessible::List) {}
  ~ModuleListAccessible() override {
    // Registered interfaces belong to Qt's accessibility cache, so they are released there by id
    // and not with delete.
    for (QAccessible::Id id : cards) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return moduleList()->count(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // Fills the gap from the front so that cards[i] stands for card i: a first request for 2
    // creates 0, 1 and 2. Entries stay when the list shrinks; the range check above hides them,
    // and they serve again if it grows.
    while (static_cast<int>(cards.size()) <= index) {
      auto* card = new ModuleCardAccessible(moduleList(), static_cast<int>(cards.size()));
      cards.push_back(QAccessible::registerAccessibleInterface(card));
    }
    return QAccessible::accessibleInterface(cards[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (std::size_t i = 0; i < cards.size() && static_cast<int>(i) < childCount(); ++i) {
      if (QAccessible::accessibleInterface(cards[i]) == child) return static_cast<int>(i);
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // indexAt() gives -1 beside the items, which child() turns into null.
    return child(moduleList()->indexAt(moduleList()->mapFromGlobal(QPoint(x, y))));
  }
  QAccessibleInterface* focusChild() const override {
    return moduleList()->hasFocus() ? child(moduleList()->currentIndex()) : nullptr;
  }

private:
  ModuleList* moduleList() const { return static_cast<ModuleList*>(widget()); }

  // Mutable because child() is const but creates the cards on demand.
  mutable std::vector<QAccessible::Id> cards;
};

QAccessibleInterface* moduleListAccessibleFactory(const QString&, QObject* object) {
  auto* list = qobject_cast<ModuleList*>(object);
  // Null for other objects tells Qt that this factory does not handle them.
  return list ? new ModuleListAccessible(list) : nullptr;
}

}  // namespace

ModuleList::ModuleList(QWidget* parent) : QWidget(parent) {
  // The static flag installs the factory with the first list made; later lists skip it.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(moduleListAccessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events come only while a button is held, and hover would not work.
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&Theme::instance(), &Theme::variantChanged, this, qOverload<>(&QWidget::update));
}

void ModuleList::setItems(const QStringList& items) {
  items_ = items;
  currentIndex_ = -1;
  hoveredIndex_ = -1;
  // Read before the reset, so that the signal is sent only if a selection was really lost. It goes
  // out last, when a slot already sees the new items.
  const bool hadSelection = selectedIndex_ != -1;
  selectedIndex_ = -1;
  updateGeometry();
  update();
  if (hadSelection) Q_EMIT selectedIndexChanged(-1);
}

void ModuleList::setSelectedIndex(int index) {
  if (index < -1 || index >= count()) return;
  // Clearing the selection with -1 leaves the current card alone, so the next arrow key starts
  // from there.
  if (index != -1) currentIndex_ = index;
  if (index == selectedIndex_) return;
  selectedIndex_ = index;
  update();
  Q_EMIT selectedIndexChanged(index);
}

QList<QRectF> ModuleList::itemRects() const { return layoutItems(QSizeF(size())); }

QList<QRectF> ModuleList::cardRects() const {
  QList<QRectF> cards;
  const QList<QRectF> boxes = itemRects();
  for (int i = 0; i < boxes.size(); ++i) cards.append(cardOf(boxes[i], i));
  return cards;
}

int ModuleList::indexAt(QPointF point) const {
  const QList<QRectF> boxes = itemRects();
  for (int i = 0; i < boxes.size(); ++i) {
    // The edges count as inside, so a point on the border shared by two boxes goes to the earlier
    // one.
    if (boxes[i].contains(point)) return i;
  }
  return -1;
}

QSize ModuleList::sizeHint() const {
  const QSizeF natural = naturalSize();
  // Rounded up, as cutting a width of 402.3 to 402 would clip the last card.
  return {static_cast<int>(std::ceil(natural.width())), static_cast<int>(std::ceil(natural.height()))};
}

QFont ModuleList::cardFont() const { return panelFont(this, Theme::instance().number("FontSizeBody"), 400); }

QSizeF ModuleList::captionSize(int index) const {
  const QFont font = cardFont();
  // An empty caption still splits into one empty line and so keeps the height of one line.
  const QStringList lines = items_.value(index).split(u'\n');
  double width = 0;
  for (const QString& line : lines) width = std::max(width, std::ceil(panelTextSize(font, line).width()));
  return {width, std::ceil(QFontMetricsF(font).height()) * static_cast<double>(lines.size())};
}

void ModuleList::paintCard(QPainter& painter, const QRectF& card, const QBrush& fill, const QBrush& edge,
                           QPointF contentAt, int index) const {
  const double radius = Theme::instance().radius("RadiusMedium");
  painter.setBrush(fill);
  painter.setPen(Draw::pen(edge, 1));
  // The half-pixel inset puts the 1-pixel pen on whole pixels: a card from 142 to 260 is stroked
  // along 142.5 and 259.5. The radius shrinks by the same half so that the outer corner keeps the
  // theme's radius, and it stops at 0.
  painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
  const QFont font = cardFont();
  // The same rounded line height as in captionSize(), or the lines would not fill the room
  // measured for them.
  const double lineHeight = std::ceil(QFontMetricsF(font).height());
  const QBrush text = tokenBrush(this, "TextPrimary");
  const QStringList lines = items_.value(index).split(u'\n');
  for (int i = 0; i < lines.size(); ++i)
    drawPanelText(painter, font, text, {contentAt.x(), contentAt.y() + i * lineHeight}, lines[i]);
}

void ModuleList::mousePressEvent(QMouseEvent* event) {
  const int index = event->button() == Qt::LeftButton ? indexAt(event->position()) : -1;
  if (index < 0) {
    QWidget::mousePressEvent(event);
    return;
  }
  focusVisible_ = false;  // a click shows no ring
  setSelectedIndex(index);
  // setSelectedIndex() does not repaint when the card was already selected, but a ring shown
  // before must still go.
  update();
  event->accept();
}

void ModuleList::mouseMoveEvent(QMouseEvent* event) {
  setHovered(indexAt(event->position()));
  QWidget::mouseMoveEvent(event);
}

void ModuleList::leaveEvent(QEvent* event) {
  setHovered(-1);
  QWidget::leaveEvent(event);
}

void ModuleList::setHovered(int index) {
  // Moves within one card change nothing, so they cause no repaint.
  if (index == hoveredIndex_) return;
  hoveredIndex_ = index;
  update();
}

void ModuleList::keyPressEvent(QKeyEvent* event) {
  if (items_.isEmpty()) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int last = count() - 1;
  // With nothing selected yet, the first arrow press lands on the focused card or the first one.
  const int from = selectedIndex_ >= 0 ? selectedIndex_ : -1;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: setSelectedIndex(from < 0 ? std::max(currentIndex_, 0) : std::max(0, from - 1)); break;
    case Qt::Key_Right:
    // Steps stop at the ends and do not wrap: Right on the last card stays there.
    case Qt::Key_Down: setSelectedIndex(from < 0 ? std::max(currentIndex_, 0) : std::min(last, from + 1)); break;
    case Qt::Key_Home: setSelectedIndex(0); break;
    case Qt::Key_End: setSelectedIndex(last); break;
    case Qt::Key_Space: setSelectedIndex(std::max(currentIndex_, 0)); break;
    default: QWidget::keyPressEvent(event); return;
  }
  // Reached only by the keys handled above, so other keys don't bring up the ring. The repaint
  // covers a key that left the selection as it was.
  focusVisible_ = true;
  update();
  event->accept();
}

void ModuleList::focusInEvent(QFocusEvent* event) {
  // The ring appears when the focus comes by Tab or Shift+Tab, not by a click or from code.
  focusVisible_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  // Gives the keys a card to start from: the selected one, or the first.
  if (currentIndex_ < 0 && !items_.isEmpty()) currentIndex_ = std::max(selectedIndex_, 0);
  update();
  QWidget::focusInEvent(event);
}

void ModuleList::focusOutEvent(QFocusEvent* event) {
  focusVisible_ = false;
  update();
  QWidget::focusOutEvent(event);
}

void ModuleList::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}

}  // namespace plexa::ui
