// PENDING: the DUDERU Control Surface page.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"

namespace plexa::touchview {

const std::array<QRectF, 6>& DuderuSetListScreen::SurfaceLayout::layerTabs() {
    static const std::array<QRectF, 6> tabs{};
    return tabs;
}
const QStringList& DuderuSetListScreen::SurfaceLayout::bandLabels() {
    static const QStringList labels;
    return labels;
}
double DuderuSetListScreen::SurfaceLayout::plotX(double) { return 0; }
double DuderuSetListScreen::bandLevel(const TouchViewSetList&, double) { return 0; }
void DuderuSetListScreen::drawControlSurfacePage(QPainter&, const SetListScreen&) {}
void DuderuSetListScreen::drawPlot(QPainter&, const SetListScreen&) {}
void DuderuSetListScreen::drawSliders(QPainter&, const SetListScreen&) {}
void DuderuSetListScreen::check(QPainter&, const QRectF&) const {}
bool DuderuSetListScreen::surfacePress(SetListScreen&, QPointF) { return false; }

}  // namespace plexa::touchview
