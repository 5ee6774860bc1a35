#pragma once
// fitting_scroll_area: a frameless scroller as tall as what it holds, up to a height; past it the
// content scrolls. It follows the content as it grows or shrinks, so a dialog around it does too.
// Wrapping text is measured at the width it gets, not at its one-line height.
#include <QEvent>
#include <QFrame>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace plexa::shell {

class FittingScrollArea : public QScrollArea {
public:
    struct Shape {
        int maximumHeight = 480;
        int fixedWidth = 0;  // 0: as wide as the content (plus the scroll bar when it scrolls)
        Qt::ScrollBarPolicy horizontal = Qt::ScrollBarAlwaysOff;
    };

    explicit FittingScrollArea(Shape shape, QWidget* parent = nullptr) : QScrollArea(parent), m_shape(shape) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(shape.horizontal);
        viewport()->setAutoFillBackground(false);
        if (shape.fixedWidth > 0) setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void hold(QWidget* content) {
        content->setAutoFillBackground(false);
        content->installEventFilter(this);
        setWidget(content);
    }

    QSize sizeHint() const override {
        QWidget* content = widget();
        if (!content) return QScrollArea::sizeHint();
        const int width = m_shape.fixedWidth > 0 ? m_shape.fixedWidth
                                                 : std::min(content->sizeHint().width(), content->maximumWidth());
        int wanted = content->sizeHint().height();
        if (QLayout* layout = content->layout(); layout && layout->hasHeightForWidth())
            wanted = layout->totalHeightForWidth(width);
        else if (content->hasHeightForWidth())
            wanted = content->heightForWidth(width);
        const bool scrolls = wanted > m_shape.maximumHeight;
        const int bar = scrolls && m_shape.fixedWidth <= 0 ? verticalScrollBar()->sizeHint().width() : 0;
        return {width + bar, std::min(wanted, m_shape.maximumHeight)};
    }
    QSize minimumSizeHint() const override {
        if (m_shape.fixedWidth > 0) return sizeHint();
        return {0, std::min(sizeHint().height(), 60)};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    Shape m_shape;
};

}  // namespace plexa::shell
