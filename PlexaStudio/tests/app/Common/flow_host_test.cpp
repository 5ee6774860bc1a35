#include "Views/Common/flow_host.hpp"

#include <gtest/gtest.h>

#include <QWidget>

namespace plexa::views {
namespace {

// A window that is the flows' host, as the main window is.
class HostWindow : public QWidget, public DetachedFlowHost {
public:
    HostWindow() : DetachedFlowHost(nullptr, this) {}
};

// The pages and flows are made before their window: until it comes, and once it is gone, what
// they ask of the host reaches nothing.
TEST(ForwardingFlowHost, ForwardsToItsWindowOnlyWhileThatLives) {
    ForwardingFlowHost host;
    host.setStatusText(QStringLiteral("before"));
    EXPECT_EQ(host.statusText(), QString());
    EXPECT_EQ(host.dialogOwner(), nullptr);
    EXPECT_EQ(host.session(), nullptr);

    auto* window = new HostWindow;
    host.forwardTo(window);
    host.setStatusText(QStringLiteral("Imported Live."));
    EXPECT_EQ(window->statusText(), QStringLiteral("Imported Live."));
    EXPECT_EQ(host.statusText(), QStringLiteral("Imported Live."));
    EXPECT_EQ(host.dialogOwner(), window);
    EXPECT_FALSE(host.isBusy());

    delete window;
    EXPECT_EQ(host.dialogOwner(), nullptr);
    EXPECT_EQ(host.statusText(), QString());
    host.setStatusText(QStringLiteral("after"));
    host.showBusy(QStringLiteral("Working"), QString());
    EXPECT_FALSE(host.isBusy());
}

}  // namespace
}  // namespace plexa::views
