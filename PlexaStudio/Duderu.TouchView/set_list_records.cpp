#include "Duderu.TouchView/set_list_records.hpp"

namespace plexa::touchview {

QString TouchViewSetList::title() const {
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')) + QStringLiteral(": ") + name;
}

}  // namespace plexa::touchview
