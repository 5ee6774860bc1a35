#pragma once
// flow_notice: the small notice many flows of the window end with: the text goes to the status
// line, where it stays, and into a message with "OK".
#include "Views/Common/flow_host.hpp"

#include <QString>

#include <qcoro/qcorotask.h>

namespace plexa::views {

QCoro::Task<> showNoticeAsync(FlowHost& host, QString title, QString text);

}  // namespace plexa::views
