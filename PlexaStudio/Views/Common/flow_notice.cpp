/*
 * Sets the status line before awaiting the dialog, so the text already stands there while the
 * dialog is open.
 */
#include "Views/Common/flow_notice.hpp"

#include "Shell/dialog.hpp"

namespace plexa::views {

QCoro::Task<> showNoticeAsync(FlowHost& host, QString title, QString text) {
    host.setStatusText(text);
    co_await shell::Dialog::informAsync(host.dialogOwner(), title, text, QStringLiteral("OK"));
}

}  // namespace plexa::views
