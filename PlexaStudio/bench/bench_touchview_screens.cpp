// The keyboard-screen preview redrawing its DUDERU Play and Control Surface pages and the NAUTILUS
// Home page, graphic EQ and text entry page: every step of a value, every slot chosen, every key typed and every reply of
// the host draws the whole screen again, so it must stay well under a frame (4 ms).
#include "Duderu.TouchView/duderu_set_list_screen.hpp"
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_pictures.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"
#include "bench_support.hpp"

#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using plexa::touchview::TouchViewScreen;

// Draws the screen into an image of its own size, once a round.
void benchRender(benchmark::State& run, TouchViewScreen& screen) {
    const QSizeF size(screen.screenWidth(), screen.screenHeight());
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : run) {
        QPainter painter(&image);
        screen.renderInto(painter, size);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

// A picture page's screen control, once it is set up.
std::unique_ptr<QWidget> benchPicture(QWidget* (*factory)(const std::function<void(QWidget*)>&), TouchViewScreen*& screen) {
    QWidget* shown = nullptr;
    std::unique_ptr<QWidget> picture(factory([&shown](QWidget* widget) { shown = widget; }));
    plexa::bench::runUntil([&shown] { return shown != nullptr; }, 30);
    screen = qobject_cast<TouchViewScreen*>(shown);
    if (!screen) throw std::runtime_error("the picture is not a keyboard screen");
    return picture;
}

void BM_DuderuPlayPage(benchmark::State& run) {
    TouchViewScreen* screen = nullptr;
    const auto picture = benchPicture(plexa::touchview::duderuPicture, screen);
    benchRender(run, *screen);
}
BENCHMARK(BM_DuderuPlayPage)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The Control Surface page draws the EQ's 121-point response and nine sliders on every slider step.
void BM_DuderuControlSurfacePage(benchmark::State& run) {
    TouchViewScreen* screen = nullptr;
    const auto picture = benchPicture(plexa::touchview::duderuSurfacePicture, screen);
    benchRender(run, *screen);
}
BENCHMARK(BM_DuderuControlSurfacePage)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_NautilusHomePage(benchmark::State& run) {
    TouchViewScreen* screen = nullptr;
    const auto picture = benchPicture(plexa::touchview::nautilusPicture, screen);
    benchRender(run, *screen);
}
BENCHMARK(BM_NautilusHomePage)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The graphic EQ redraws its curve, grid, nine sliders and the trim knob on every step.
void BM_NautilusGraphicEq(benchmark::State& run) {
    TouchViewScreen* screen = nullptr;
    const auto picture = benchPicture(plexa::touchview::nautilusEqPicture, screen);
    benchRender(run, *screen);
}
BENCHMARK(BM_NautilusGraphicEq)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A full comment on the NAUTILUS text entry page: every key press lays out and draws all 511
// characters with their selection and line-feed marks, and the 44-key keyboard.
void BM_NautilusTextEntryPage(benchmark::State& run) {
    using namespace plexa::touchview;
    TouchViewSetList list;
    list.name = QStringLiteral("Live Set");
    for (int k = 0; k < SetListScreen::kSlotCount; ++k) list.slotList.push_back(SetListScreen::initialSlot(k));
    QString comment;
    while (comment.size() < SetListScreen::kCommentLimit) comment += QStringLiteral("Split at C4, pad on top.\n");
    list.slotList[0].comment = comment.left(SetListScreen::kCommentLimit);
    SetListScreen state(list, 0);
    state.openTextEdit(TextTarget::Comment);
    state.setCursor(200);
    state.toggleTextSelect();
    state.setCursor(260);
    NautilusSetListScreen screen;
    screen.setScreen(&state);
    screen.setScaling(ScreenScaling::Native);
    screen.resize(800, 480);
    benchRender(run, screen);
}
BENCHMARK(BM_NautilusTextEntryPage)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
