#pragma once
// titled_card: the card the pages lay a panel in: a frame of class "card" whose column holds its
// head (class "card-head", the title in class "card-title") and then what the page puts below it.
#include <QString>

class QFrame;
class QVBoxLayout;
class QWidget;

namespace plexa::views {

struct TitledCard {
    QFrame* card = nullptr;
    QVBoxLayout* column = nullptr;  // the head first; the page adds the rest
};

TitledCard titledCard(const QString& title, QWidget* parent);

}  // namespace plexa::views
