#pragma once
// text_lines_view: a long list of text lines shown through a model and a painting delegate, so
// hundreds of lines cost one widget. Lines can be selected and copied (Ctrl+C); the view is as
// tall as its lines up to a number of rows, then scrolls. Lines wrap at the view's width, or are
// cut with an ellipsis (the whole line as the tip) when the view does not wrap.
#include <QListView>
#include <QStringList>

#include <string>

class QStringListModel;

namespace plexa::views {

class TextLinesView : public QListView {
    Q_OBJECT
public:
    // `colourKey` is the theme brush of the text; `mono` uses the fixed-width font.
    TextLinesView(const QString& objectName, std::string colourKey, bool mono, double pixelSize, int maxRows,
                  QWidget* parent = nullptr, bool wrap = false);

    void setLines(const QStringList& lines);
    QStringList lines() const;
    QString text() const { return lines().join(QLatin1Char('\n')); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int rowHeight() const;
    // The height of one line at the view's width.
    int lineHeight(const QString& text) const;
    bool wraps() const { return m_wrap; }
    QFont lineFont() const;
    const std::string& colourKey() const { return m_colourKey; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringListModel* m_model = nullptr;
    std::string m_colourKey;
    bool m_mono = false;
    double m_pixelSize = 13;
    int m_maxRows = 20;
    bool m_wrap = false;
    int m_laidOutWidth = -1;
};

}  // namespace plexa::views
