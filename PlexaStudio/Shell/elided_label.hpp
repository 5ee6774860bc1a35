#pragma once
// ElidedLabel: a one-line text cut with an ellipsis to the room it is given; its text stays
// whole for readers and tests, and a text cut short is shown whole as the tip. A label with short
// forms shows the longest of them that fits, whole, where the text does not, before it cuts anything.
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QToolTip>

namespace plexa::shell {

class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // One line high whatever the text holds: a text of several lines is drawn on one.
    QSize minimumSizeHint() const override { return {1, oneLineHeight()}; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(oneLine(text())), oneLineHeight()}; }
    // A text style may make the label word-wrapped: its height still never follows its width.
    bool hasHeightForWidth() const override { return false; }
    int heightForWidth(int) const override { return oneLineHeight(); }

    // Whether the text is drawn cut short (or in its short form).
    bool isCut() const { return fontMetrics().horizontalAdvance(oneLine(text())) > contentsRect().width(); }
    // The words shown where the whole text does not fit, longest first ("YOUR NEW SET", "NEW SET"
    // for "SET LIST — YOUR NEW SET").
    void setShortTexts(const QStringList& texts) {
        m_shortTexts = texts;
        update();
    }
    // The text's leading whole sentences, all but the last sentence first, down to the first
    // alone: short forms for a text of several sentences, so a narrow label ends at a full stop.
    static QStringList leadingSentences(const QString& text) {
        QStringList out;
        for (qsizetype at = text.size() - 2; at > 0; --at) {
            const QChar end = text[at];
            if ((end == u'.' || end == u'!' || end == u'?') && text[at + 1] == u' ') out.append(text.left(at + 1));
        }
        return out;
    }
    // What is drawn at the label's present width.
    QString shownText() const {
        const int room = contentsRect().width();
        QString drawn = oneLine(text());
        if (isCut() && !m_shortTexts.isEmpty()) {
            drawn = oneLine(m_shortTexts.back());
            for (const QString& shorter : m_shortTexts) {
                if (fontMetrics().horizontalAdvance(oneLine(shorter)) > room) continue;
                drawn = oneLine(shorter);
                break;
            }
        }
        return fontMetrics().elidedText(drawn, Qt::ElideRight, room);
    }
    // The tip shown: the whole text while it is cut, else the label's own tip.
    QString shownTip() const { return isCut() ? text() : toolTip(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shownText());
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip && isCut()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
            return true;
        }
        return QLabel::event(event);
    }

private:
    // The text's lines, each trimmed, joined by one space; the spaces within a line stay.
    static QString oneLine(const QString& text) {
        if (!text.contains(u'\n')) return text;
        QStringList lines;
        for (const QString& line : text.split(u'\n'))
            if (const QString trimmed = line.trimmed(); !trimmed.isEmpty()) lines.append(trimmed);
        return lines.join(u' ');
    }
    int oneLineHeight() const {
        const QMargins margins = contentsMargins();
        return fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin();
    }

    QStringList m_shortTexts;
};

}  // namespace plexa::shell
