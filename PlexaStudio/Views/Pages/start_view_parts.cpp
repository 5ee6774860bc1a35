// start_view_parts: the pieces the start page's cards are built from.
#include "Views/Pages/start_view_parts.hpp"

#include "Views/Common/titled_card.hpp"

#include <QBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace plexa::views {

// Builds the small widgets that cards are put together from, styled through the dynamic "class"
// property. The pill and the numbered step get their texts from the label builder, and placing
// either of them in a layout is left to the caller.
QLabel* startLabel(const QString& text, const QString& styleClass, QWidget* parent, bool wrap) {
    auto* label = new QLabel(text, parent);
    if (!styleClass.isEmpty()) label->setProperty("class", styleClass);
    label->setWordWrap(wrap);
    return label;
}

QFrame* startPill(const QString& text, QWidget* parent) {
    auto* pill = new QFrame(parent);
    pill->setProperty("class", QStringLiteral("pill"));
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(startLabel(text, QStringLiteral("pill-text"), pill));
    return pill;
}

// `body` is written without a null check, so it must point to a pointer; it receives the layout
// the caller fills. Stretch 1 gives the inner frame the spare room of the card's column.
QFrame* startCard(const QString& title, QWidget* parent, QVBoxLayout** body) {
    const TitledCard card = titledCard(title, parent);
    auto* inner = new QFrame(card.card);
    inner->setProperty("class", QStringLiteral("card-body"));
    *body = new QVBoxLayout(inner);
    (*body)->setContentsMargins(0, 0, 0, 0);
    (*body)->setSpacing(10);
    card.column->addWidget(inner, 1);
    return card.card;
}

// The cast is unchecked, so `parentLayout` must be a QBoxLayout, such as a QVBoxLayout; a grid or
// form layout would be undefined behaviour. The row starts without a parent because addLayout
// adopts it.
QHBoxLayout* startRow(QLayout* parentLayout, int spacing) {
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    static_cast<QBoxLayout*>(parentLayout)->addLayout(row);
    return row;
}

QWidget* startStep(int number, const QString& title, const QString& text, QWidget* parent) {
    auto* step = new QWidget(parent);
    auto* row = new QHBoxLayout(step);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* badge = new QFrame(step);
    badge->setProperty("class", QStringLiteral("step"));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    QLabel* digit = startLabel(QString::number(number), QString(), badge);
    digit->setAlignment(Qt::AlignCenter);
    badgeRow->addWidget(digit);
    // Aligned to the top, the badge stays beside the title when the text below it wraps to several
    // lines.
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(startLabel(title, QStringLiteral("step-title"), step));
    texts->addWidget(startLabel(text, QStringLiteral("lead"), step, true));
    row->addLayout(texts, 1);
    return step;
}

}  // namespace plexa::views
