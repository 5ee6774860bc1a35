#pragma once
// text_lines_view: a long list of text lines shown through a model and a painting delegate, so
// hundreds of lines cost one widget. Lines can be selected and copied (Ctrl+C); the view is as
// tall as its lines up to a number of rows, then scrolls.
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
                  QWidget* parent = nullptr);

    void setLines(const QStringList& lines);
    QStringList lines() const;
    QString text() const { return lines().join(QLatin1Char('\n')); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int rowHeight() const;
    QFont lineFont() const;
    const std::string& colourKey() const { return m_colourKey; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringListModel* m_model = nullptr;
    std::string m_colourKey;
    bool m_mono = false;
    double m_pixelSize = 13;
    int m_maxRows = 20;
};

}  // namespace plexa::views
