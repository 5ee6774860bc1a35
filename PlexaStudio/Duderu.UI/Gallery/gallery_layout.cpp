/*
 * Puts controls into container widgets whose layouts become their parents, so callers can pass
 * unparented controls, nest the results and place just the outermost container.
 */
#include "Duderu.UI/Gallery/gallery_layout.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace plexa::ui {

QWidget* captioned(QWidget* control, const QString& caption) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // The alignment keeps a narrow control from being stretched to the width of a longer caption.
  column->addWidget(control, 0, Qt::AlignHCenter);
  auto* label = new QLabel(caption);
  label->setProperty("class", QStringLiteral("tech"));
  label->setAlignment(Qt::AlignHCenter);
  column->addWidget(label);
  return box;
}

QWidget* row(std::initializer_list<QWidget*> items, int spacing) {
  auto* box = new QWidget;
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(spacing);
  for (QWidget* item : items) line->addWidget(item, 0, Qt::AlignTop);
  line->addStretch(1);
  return box;
}

}  // namespace plexa::ui
