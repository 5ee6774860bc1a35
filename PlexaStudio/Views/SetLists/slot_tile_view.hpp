#pragma once
// slot_tile_view: the 150 by 80 control that draws one `SlotTile` of the builder's grids.
//
// It paints itself: a strip on top with the slot number, a tick box in selection mode and the
// transfer glyph or a lock, then the name and one detail line, each cut with an ellipsis. The
// page's view boxes scale it; it draws its design box stretched to whatever size it gets.
// `apply` shows a tile, `refreshSelection` redraws only what selection changes.
#include "Views/Common/slot_tile.hpp"

#include <QBrush>
#include <QPixmap>
#include <QWidget>

#include <memory>

namespace plexa::views {

class SlotTileView : public QWidget {
    Q_OBJECT
public:
    explicit SlotTileView(QWidget* parent = nullptr);

    // The tile's outer border, where the page attaches its pointer and drag handlers.
    QWidget* root() { return this; }
    // The tile last applied, or none before the first `apply`. It is shared with the page, whose
    // selection code changes it and then calls `refreshSelection`.
    const std::shared_ptr<SlotTile>& tile() const { return m_tile; }

    void apply(std::shared_ptr<SlotTile> tile);
    void refreshSelection();

    // What the last `apply` or `refreshSelection` set, as drawn.
    struct Look {
        QBrush background;
        QBrush border;
        double borderThickness = 1;
        QBrush strip;
        QString number;
        QBrush numberBrush;
        QString name;
        QBrush nameBrush;
        QString detail;
        QBrush detailBrush;
        QString glyph;
        QBrush glyphBrush;
        QString glyphTip;
        bool tickVisible = false;
        QString tick;
        QBrush tickBrush;
    };
    const Look& look() const { return m_look; }
    // The way of building the glyph's tip speaks of, as SlotSelection::setWayOfBuilding takes it.
    void setWayOfBuilding(const QString& addingTo, const QString& samples);
    // The glyph's box in the design's 150 by 80 units, for its own tooltip.
    static QRectF glyphBox();

    // The pixel sizes of the tile's texts at a size, and whether the detail line is drawn. The
    // texts shrink with the tile down to a size that stays readable (a narrow window makes small
    // tiles); below that the detail line goes rather than the name shrink further.
    struct TextSizes {
        double number = 0;
        double name = 0;
        double detail = 0;
        double mark = 0;  // the glyph and the tick box
        bool detailShown = true;
        bool operator==(const TextSizes&) const = default;
    };
    static TextSizes textSizes(QSizeF size);
    // Whether a detail line is drawn whole on a tile of the design's size (1 unit borders).
    static bool detailFits(const QString& text);
    static constexpr double kSmallestText = 9;       // px: number, detail and marks
    static constexpr double kSmallestNameText = 10.5;  // px

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applySelection();
    void paintTile(QPainter& painter);

    std::shared_ptr<SlotTile> m_tile;
    Look m_look;
    QString m_addingTo;
    QString m_samples;
    // The tile as last drawn; drawn again only when its look or its size changed.
    QPixmap m_drawn;
    bool m_drawnStale = true;
    // The theme and palette colour the look was made with.
    bool m_lookLight = true;
    QColor m_lookBase;
};

}  // namespace plexa::views
