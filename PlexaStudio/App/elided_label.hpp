#pragma once
// ElidedLabel: a one-line text cut with an ellipsis to the room it is given; its text stays
// whole for readers and tests, and a text cut short is shown whole as the tip.
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QToolTip>

namespace plexa::app {

class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {1, QLabel::minimumSizeHint().height()}; }

    // Whether the text is drawn cut short.
    bool isCut() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }
    // The tip shown: the whole text while it is cut, else the label's own tip.
    QString shownTip() const { return isCut() ? text() : toolTip(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip && isCut()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
            return true;
        }
        return QLabel::event(event);
    }
};

}  // namespace plexa::app
