// bank_tab_strip: the strip's height for the lines its tabs wrap onto.
#include "Views/Pages/bank_tab_strip.hpp"

#include "Views/Common/row_painting.hpp"

#include <QResizeEvent>

#include <algorithm>

namespace plexa::views {

BankTabStrip::BankTabStrip(QWidget* parent) : QListView(parent) {
    // A fixed vertical policy makes the layout use the height from sizeHint, which is the wrapped
    // height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int BankTabStrip::heightForWidth(int width) const {
    if (!isVisible()) width = QWIDGETSIZE_MAX;
    const int usable = width - 2 * frameWidth();
    int lines = 1;
    int lineHeight = rowScaled(30);
    int x = 0;
    for (int row = 0; model() && row < model()->rowCount(); ++row) {
        const QSize item = sizeHintForIndex(model()->index(row, 0));
        lineHeight = std::max(lineHeight, item.height());
        if (x > 0 && x + item.width() > usable) {
            ++lines;
            x = 0;
        }
        x += item.width() + spacing();
    }
    return lines * lineHeight + 2 * frameWidth() + 2;
}

QSize BankTabStrip::sizeHint() const {
    return {rowScaled(400), heightForWidth(width())};
}

QSize BankTabStrip::minimumSizeHint() const {
    return {0, heightForWidth(width())};
}

void BankTabStrip::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Asking for a new layout only when the height differs keeps resizing from repeating
    // endlessly.
    if (heightForWidth(width()) != height()) updateGeometry();
}

}  // namespace plexa::views
