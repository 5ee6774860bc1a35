#pragma once
// customer_notices: notices that the main window and the Set List builder share. Pure functions
// of their arguments; the builder adds its own notices here.
#include <QString>

namespace plexa::views {

class CustomerNotices {
public:
    // After a project file failed to open: what was chosen, why not, and that nothing changed.
    static QString projectNotOpenedText(const QString& lead, const QString& message);
};

}  // namespace plexa::views
