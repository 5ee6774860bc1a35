// titled_card: a card with its title head.
#include "Views/Common/titled_card.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace plexa::views {

// Builds the empty frame of a panel and returns it with its column. The head takes the column's
// first place, so what a page adds later lands below it; the 1-pixel margins keep the content off
// the frame's edge.
TitledCard titledCard(const QString& title, QWidget* parent) {
    TitledCard out;
    out.card = new QFrame(parent);
    out.card->setProperty("class", QStringLiteral("card"));
    out.column = new QVBoxLayout(out.card);
    out.column->setContentsMargins(1, 1, 1, 1);
    out.column->setSpacing(0);
    auto* head = new QFrame(out.card);
    head->setProperty("class", QStringLiteral("card-head"));
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, head);
    label->setProperty("class", QStringLiteral("card-title"));
    headRow->addWidget(label);
    out.column->addWidget(head);
    return out;
}

}  // namespace plexa::views
