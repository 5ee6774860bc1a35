#pragma once
// merge_panel_clicks: what the tests of Duplicates and unused sounds do in its "Sounds stored twice"
// list: find the group that holds a sound, and click that group's "Merge these".
#include "Views/Cleanup/merge_panel.hpp"

#include <QListView>
#include <QTest>

namespace plexa::views::merge_panel_clicks {

// The group and member whose line names `name` ("Pad Copy"); -1, -1 when none does.
inline std::pair<int, int> groupHolding(const MergePanel& merge, const QString& name) {
    const auto& groups = merge.rows()->groups();
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (std::size_t m = 0; m < groups[g].members->size(); ++m)
            if ((*groups[g].members)[m].line.contains("  " + name + "  ")) return {int(g), int(m)};
    return {-1, -1};
}

// Clicks "Merge these" of `group`, scrolled into sight first.
inline void clickMergeThese(const MergePanel& merge, int group) {
    QListView* view = merge.groupsView();
    const QModelIndex row = merge.rows()->index(merge.rows()->rowOf(group), 0);
    view->scrollTo(row);
    const QRect rect = view->visualRect(row).adjusted(0, 0, -2, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, merge.delegate()->buttonRect(rect, view->font(), group).center());
}

}  // namespace plexa::views::merge_panel_clicks
