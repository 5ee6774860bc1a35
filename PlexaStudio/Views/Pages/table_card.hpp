#pragma once
// table_card: the pages' table cards: a card ("tableCard") with a header ("tableHeader") of
// column titles over a painted list, an empty text laid over the list, and the settings every
// painted list shares. The titles keep their design widths at every zoom.
#include <QAbstractItemView>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QStringList>
#include <QVBoxLayout>

#include <vector>

namespace plexa::views {

struct TableCard {
    QFrame* card = nullptr;
    QVBoxLayout* layout = nullptr;  // the header is in it; the body goes below
    std::vector<QLabel*> titles;
};

// Titles in design widths (0: the one that takes the rest), `spacing` design pixels apart.
TableCard makeTableCard(QWidget* parent, const QStringList& titles, const std::vector<int>& widths, int spacing = 0);

// A list painted by one delegate: not editable, scrolled by pixels, no frame, its background
// the card's, rows that answer hovering.
void setUpPaintedList(QListView* list, QAbstractItemView::SelectionMode selection);

// The centred caption over an empty list: clicks go through to the list.
QLabel* makeEmptyText(const QString& text, QWidget* parent);

}  // namespace plexa::views
