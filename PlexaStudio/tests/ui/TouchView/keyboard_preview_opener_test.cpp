// The Set Lists page's way into the keyboard-screen preview: the registered opener puts the
// preview over the page's window, gives it the host and deletes both once the user closes it.
#include "Duderu.TouchView/keyboard_preview.hpp"
#include "Engine/set_list_render_source.hpp"
#include "Views/SetLists/builder_view.hpp"
#include "Views/SetLists/keyboard_preview_opener.hpp"
#include "engine/fake_engine.hpp"
#include "support/await_task.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::views {
namespace {

const char* const kOpenerReply =
    R"({"id":{id},"ok":true,"result":{"number":0,"name":"Live","platform":"duderu","eqBands":[0,0,0,0,0,0,0,0,0],)"
    R"("slots":[{"index":0,"name":"Keys"}],"setLists":[{"index":0},{"index":5}],"updated":1,"index":0}})";

TEST(KeyboardPreviewOpener, OpensOverTheWindowOwnsTheHostAndGoesWhenClosed) {
    registerKeyboardPreview();
    engine::testing::FakeEngine fake(QStringLiteral("serve ") + QString::fromLatin1(kOpenerReply));
    std::unique_ptr<engine::SetListRenderSource> model =
        plexa::testing::await(engine::SetListRenderSource::openTargetAsync(*fake.client, 0, 0));
    QPointer<engine::SetListRenderSource> host(model.get());

    QWidget window;
    auto* page = new QWidget(&window);
    window.resize(1000, 760);
    window.show();
    QPointer<QWidget> preview(KeyboardPreviewOpener::open(page, std::move(model)));
    ASSERT_TRUE(preview);
    auto* view = qobject_cast<touchview::KeyboardPreviewView*>(preview.data());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSize(1000, 760));
    ASSERT_TRUE(host);
    EXPECT_EQ(host->parent(), view);
    EXPECT_EQ(host->view, view);
    EXPECT_GE(view->metaObject()->indexOfSlot("showGraphicEq()"), 0);
    host->loadSetList(99);  // the host's sentences reach the status line
    EXPECT_EQ(view->statusText(), QStringLiteral("Set List 099 is not in this project."));

    view->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(preview);
    EXPECT_FALSE(host);
}

TEST(KeyboardPreviewOpener, NoWindowOpensNothing) {
    registerKeyboardPreview();
    QWidget loose;
    EXPECT_EQ(KeyboardPreviewOpener::open(&loose, nullptr), nullptr);
}

}  // namespace
}  // namespace plexa::views
