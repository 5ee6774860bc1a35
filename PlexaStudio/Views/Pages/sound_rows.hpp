#pragma once
// sound_rows: the rows of the Programs and Combinations pages: the list model of the rows shown,
// which the bank filter swaps in one reset, and the delegate that paints each row in the table's
// columns, with the tool tip of its badge. The browse page's own.
#include "Engine/row_models.hpp"
#include "Views/Common/row_painting.hpp"
#include "Views/Pages/sound_browse_page.hpp"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <array>
#include <utility>
#include <vector>

class QAbstractItemView;
class QHelpEvent;
class QPainter;

namespace plexa::views {

// Widths of the six columns; 0 is the one that takes the rest.
std::array<int, 6> browseColumnWidths(SoundBrowsePage::Kind kind);

// What one painted row shows, whichever page it is on.
struct SoundRowCells {
    QString bank;
    QString slot;
    QString name;
    QString badge;
    QString middle;  // the Program's engine pill or the Combination's Timbres chip
    QString transfer;
    QColor transferColour;
    QString size;
    QString sizeTip;
};

class SoundRowModel : public QAbstractListModel {
public:
    SoundRowModel(SoundBrowsePage::Kind kind, QObject* parent) : QAbstractListModel(parent), m_kind(kind) {}

    SoundBrowsePage::Kind kind() const { return m_kind; }

    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid()) return 0;
        return static_cast<int>(m_kind == SoundBrowsePage::Kind::Programs ? m_programs.size() : m_combis.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        const SoundRowCells cells = cellsAt(index.row());
        QStringList parts{cells.bank, cells.slot, cells.name, cells.badge, cells.middle, cells.transfer, cells.size};
        parts.removeAll(QString());
        return parts.join(QStringLiteral(" \u00B7 "));
    }

    SoundRowCells cellsAt(int row) const {
        const auto at = static_cast<size_t>(row);
        if (m_kind == SoundBrowsePage::Kind::Programs) {
            const engine::ProgramRow& p = m_programs[at];
            return {p.bank, p.slot, p.name, p.badge, p.engine, p.transfer, p.transferBrush(), p.size, p.sizeTip};
        }
        const engine::CombiRow& c = m_combis[at];
        return {c.bank, c.slot, c.name, c.badge, c.timbres, c.transfer, c.transferBrush(), c.size, c.sizeTip};
    }

    const std::vector<engine::ProgramRow>& programs() const { return m_programs; }
    const std::vector<engine::CombiRow>& combis() const { return m_combis; }

    void setPrograms(std::vector<engine::ProgramRow> rows) {
        beginResetModel();
        m_programs = std::move(rows);
        endResetModel();
    }
    void setCombis(std::vector<engine::CombiRow> rows) {
        beginResetModel();
        m_combis = std::move(rows);
        endResetModel();
    }

private:
    const SoundBrowsePage::Kind m_kind;
    std::vector<engine::ProgramRow> m_programs;
    std::vector<engine::CombiRow> m_combis;
};

// Where the parts of one row go; painting and tool tips share it.
struct SoundRowLayout {
    std::array<QRect, 6> columns;
    QRect badge;  // empty without a badge
    QRect name;
};

class SoundRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    static SoundRowLayout layoutOf(const QStyleOptionViewItem& option, const SoundRowModel& model,
                                   const SoundRowCells& cells);
    static QFont chipFont(const QFont& base) { return rowFont({QStringLiteral("mono")}, base, 11); }
    static QFont badgeFont(const QFont& base) { return rowFont({}, base, 11, 600); }
    static QFont pillFont(const QFont& base) { return rowFont({QStringLiteral("pill-text")}, base); }
};

}  // namespace plexa::views
