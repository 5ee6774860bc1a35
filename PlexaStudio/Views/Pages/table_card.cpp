// table_card: building the pages' table cards.
#include "Views/Pages/table_card.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Views/Common/row_painting.hpp"

#include <QHBoxLayout>

namespace plexa::views {

// Builds the header of a table card and gives painted lists and their empty captions common
// settings. The header's sizes are set by one closure, run at once and again at each change of the
// interface scale, and the caller adds its list below through the returned layout. `widths` needs
// an entry for each title, since `at` throws past its end.
TableCard makeTableCard(QWidget* parent, const QStringList& titles, const std::vector<int>& widths, int spacing) {
    TableCard table;
    table.card = new QFrame(parent);
    table.card->setProperty("class", QStringLiteral("tableCard"));
    table.layout = new QVBoxLayout(table.card);
    table.layout->setContentsMargins(1, 1, 1, 1);
    table.layout->setSpacing(0);
    auto* header = new QFrame(table.card);
    header->setProperty("class", QStringLiteral("tableHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);  // the style class pads it
    for (int column = 0; column < titles.size(); ++column) {
        auto* title = new QLabel(titles[column], header);
        title->setProperty("class", QStringLiteral("tableHeaderText"));
        table.titles.push_back(title);
        // A width of 0 marks the column that takes the rest: it gets stretch 1 here and no fixed
        // width in the closure.
        row->addWidget(title, widths.at(column) ? 0 : 1);
    }
    const auto applyZoom = [header, row, titles = table.titles, widths, spacing] {
        // The card clips its content: the header's fill follows the card's rounded top corners.
        header->setStyleSheet(QStringLiteral("QFrame { border-top-left-radius: %1px; border-top-right-radius: %1px; }")
                                  .arg(rowScaled(7)));
        row->setSpacing(rowScaled(spacing));
        for (std::size_t column = 0; column < titles.size(); ++column)
            if (widths[column]) titles[column]->setFixedWidth(rowScaled(widths[column]));
    };
    applyZoom();
    // With `header` as the context the connection ends when the header is destroyed, so the
    // closure's raw pointers to its layout and titles are not used after that.
    QObject::connect(&ui::Theme::instance(), &ui::Theme::uiScaleChanged, header, applyZoom);
    table.layout->addWidget(header);
    return table;
}

void setUpPaintedList(QListView* list, QAbstractItemView::SelectionMode selection) {
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(selection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setFrameShape(QFrame::NoFrame);
    list->setMouseTracking(true);
    list->viewport()->setAttribute(Qt::WA_Hover);
    // The selector takes the object name as it is now, so the list must be named before this call;
    // a name set later would not match the rule.
    list->setStyleSheet(QStringLiteral("QListView#%1 { background: transparent; border: none; }").arg(list->objectName()));
}

QLabel* makeEmptyText(const QString& text, QWidget* parent) {
    auto* empty = new QLabel(text, parent);
    empty->setProperty("class", QStringLiteral("caption"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    empty->setContentsMargins(24, 16, 24, 16);
    empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    empty->setTextInteractionFlags(Qt::NoTextInteraction);
    return empty;
}

}  // namespace plexa::views
