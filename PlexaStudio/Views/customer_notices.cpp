// customer_notices: the shared notice texts.
#include "Views/customer_notices.hpp"

namespace plexa::views {

QString CustomerNotices::projectNotOpenedText(const QString& lead, const QString& message) {
    return lead + QStringLiteral(": ") + message.trimmed() +
           QStringLiteral("\n\nThe project you were working on is still open, unchanged.");
}

}  // namespace plexa::views
