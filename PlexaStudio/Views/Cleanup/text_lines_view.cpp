// text_lines_view: the painted lines and their copy.
#include "Views/Cleanup/text_lines_view.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QStringListModel>
#include <QStyledItemDelegate>

#include <algorithm>

namespace plexa::views {
namespace {

// Shows text lines as list rows: the view keeps them in a string list model, and the delegate
// paints each row with the font, colour key and wrap mode it reads back from the view. The view
// also hands out the row heights, so painting, item layout and the view's own sizeHint() depend on
// the same font and margins. setLines() drives it: it replaces the model's strings, shows or hides
// the view and has the parent layout ask for the height again.
class TextLineDelegate : public QStyledItemDelegate {
public:
    explicit TextLineDelegate(TextLinesView* view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ui::Theme& theme = ui::Theme::instance();
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, ui::DesignTokens::brush(option.widget, "BrushSurfaceSelected"));
        painter->setFont(m_view->lineFont());
        painter->setPen(theme.color(m_view->colourKey()));
        // The 2 pixels off each side are the 4 that lineHeight() takes from the viewport width.
        // Change both together, or wrapped text breaks at another width than the one measured.
        const QRect box = option.rect.adjusted(2, 0, -2, 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (m_view->wraps())
            painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
        else
            painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              QFontMetrics(painter->font()).elidedText(text, Qt::ElideRight, box.width()));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return QSize(100, m_view->lineHeight(index.data(Qt::DisplayRole).toString()));
    }

private:
    TextLinesView* m_view;
};

// Drops the edit and drag flags QStringListModel gives its items, and answers the tooltip role
// with the whole line, so a line the delegate cut can still be read.
class TextLinesModel : public QStringListModel {
public:
    using QStringListModel::QStringListModel;
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::ToolTipRole) return QStringListModel::data(index, Qt::DisplayRole);
        return QStringListModel::data(index, role);
    }
};

}  // namespace

TextLinesView::TextLinesView(const QString& objectName, std::string colourKey, bool mono, double pixelSize, int maxRows,
                             QWidget* parent, bool wrap)
    : QListView(parent), m_colourKey(std::move(colourKey)), m_mono(mono), m_pixelSize(pixelSize), m_maxRows(maxRows),
      m_wrap(wrap) {
    setObjectName(objectName);
    // setModel() and setItemDelegate() take no ownership, so the model and the delegate get the
    // view as their parent.
    m_model = new TextLinesModel(this);
    setModel(m_model);
    setItemDelegate(new TextLineDelegate(this));
    // Without wrapping each row is rowHeight() tall, so Qt may measure one row and reuse its size;
    // wrapped rows differ and need their own measure.
    setUniformItemSizes(!m_wrap);
    if (m_wrap) setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // With a fixed vertical policy the layout takes the height from sizeHint(), so whatever
    // changes that height must call updateGeometry().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    setVisible(false);
}

void TextLinesView::setLines(const QStringList& lines) {
    m_model->setStringList(lines);
    setVisible(!lines.isEmpty());
    updateGeometry();
}

QStringList TextLinesView::lines() const {
    return m_model->stringList();
}

QFont TextLinesView::lineFont() const {
    const ui::Theme& theme = ui::Theme::instance();
    QFont font = m_mono ? theme.monospaceFont() : theme.uiFont(m_pixelSize);
    font.setPointSizeF(ui::Theme::pointsFromPixels(m_pixelSize * theme.uiScale()));
    return font;
}

int TextLinesView::rowHeight() const {
    return QFontMetrics(lineFont()).height() + 3;
}

int TextLinesView::lineHeight(const QString& text) const {
    if (!m_wrap) return rowHeight();
    // The floor of 40 keeps a workable wrap width while the viewport is still very narrow; the
    // 100000 below leaves the height open for the measure.
    const int width = std::max(40, viewport()->width() - 4);
    const QRect box = QFontMetrics(lineFont()).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    return std::max(rowHeight(), box.height() + 3);
}

QSize TextLinesView::sizeHint() const {
    const int count = int(m_model->rowCount());
    // An empty list still counts as one row. With rowHeight() 18, no frame and a limit of 20, 3
    // lines give 3 * 18 + 2 = 56 pixels; 50 lines stop at 20 rows, 362 pixels, and the rest
    // scrolls.
    const int rows = std::clamp(count, 1, m_maxRows);
    if (!m_wrap) return QSize(200, rows * rowHeight() + 2 * frameWidth() + 2);
    int height = 0;
    for (int row = 0; row < std::min(count, m_maxRows); ++row)
        height += lineHeight(m_model->index(row).data(Qt::DisplayRole).toString());
    return QSize(200, std::max(height, rowHeight()) + 2 * frameWidth() + 2);
}

void TextLinesView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Wrapped lines change height with the width.
    if (m_wrap && viewport()->width() != m_laidOutWidth) {
        // Keeping the width stops the height change that updateGeometry() brings from starting
        // another round; the initial -1 makes the first resize count.
        m_laidOutWidth = viewport()->width();
        scheduleDelayedItemsLayout();
        updateGeometry();
    }
}

void TextLinesView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        QModelIndexList chosen = selectionModel()->selectedRows();
        // The selection model does not promise rows in list order, so they are sorted before the
        // lines are joined.
        std::sort(chosen.begin(), chosen.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        QStringList out;
        for (const QModelIndex& index : chosen) out << index.data(Qt::DisplayRole).toString();
        if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(out.join(QLatin1Char('\n')));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace plexa::views
