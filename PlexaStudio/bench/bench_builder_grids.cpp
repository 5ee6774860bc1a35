// The Set Lists page redrawing after a change: a `plexa.state` reply of a full Set List (128
// placed sounds, named, commented and coloured) read into the tiles, then both grids painted at
// their largest, 1.6 times the natural size. Every placement, move and undo does this once; it
// must stay under 8 ms so the grids follow a click without a visible lag.
#include "Views/SetLists/builder_view.hpp"
#include "Views/SetLists/slot_tile_view.hpp"
#include "bench_support.hpp"

#include <QImage>
#include <QPainter>

#include <stdexcept>

namespace {

using plexa::views::BuilderView;
using quorvex::Json;

Json fullSetListState() {
    static const char* const kKinds[] = {"Program", "Combination", "Program", "Program"};
    static const char* const kTransfers[] = {"ships", "rom", "builtin", "combi"};
    Json placements = Json::array();
    for (int slot = 0; slot < 128; ++slot) {
        Json placement = Json::object();
        placement["targetSlot"] = slot;
        placement["name"] = "Sound " + std::to_string(slot) + " Warm Stage Pad";
        placement["comment"] = "Split at C4, layer on the right hand";
        placement["color"] = slot % 16;
        placement["refType"] = kKinds[slot % 4];
        placement["refBank"] = std::to_string(17 + slot % 3);
        placement["refBankName"] = "USER-A";
        placement["refPatch"] = std::to_string(slot);
        placement["donorName"] = "LIVE 2024";
        placement["sourceBank"] = "Gig";
        placement["sourceSlot"] = std::to_string(slot);
        placement["sourceSetListIndex"] = "000";
        placement["refName"] = "Warm Stage Pad";
        placement["sampleSize"] = "1.5 MB";
        placement["fileCount"] = 4;
        placement["sampleTransfer"] = kTransfers[slot % 4];
        placements.push_back(std::move(placement));
    }
    Json state = Json::object();
    state["targetName"] = "Main Gig";
    state["placements"] = std::move(placements);
    state["lockedSlots"] = Json::array();
    state["intoMySetList"] = false;
    state["bankPlacements"] = Json::array();
    state["device"] = Json::object({{"label", "DUDERU"}, {"platform", "duderu"}, {"catalog", Json::array()}});
    state["budget"] = Json::object({{"sampleBytes", 192000000},
                                    {"limitBytes", 1700000000},
                                    {"sampleSize", "183.1 MB"},
                                    {"limitLabel", "1.7 GB"}});
    return state;
}

void BM_BuilderStateIntoTilesAndBothGrids(benchmark::State& run) {
    BuilderView page;
    page.resize(2800, 1700);
    page.show();
    plexa::bench::awaitTask(page.initializeAsync(nullptr));
    QWidget* sourceBox = page.findChild<QWidget*>(QStringLiteral("SourceGridBox"));
    QWidget* targetBox = page.findChild<QWidget*>(QStringLiteral("TargetGridBox"));
    QCoreApplication::processEvents();
    page.fitSlotGrids();
    if (targetBox->size() != QSize(988, 540)) throw std::runtime_error("the grids are not at 1.6 times their size");
    // Each round one sound is renamed, as after a change of one slot; the other tiles keep their
    // drawing, as they do in the window.
    Json state = fullSetListState();
    QImage image(targetBox->size(), QImage::Format_ARGB32_Premultiplied);
    int round = 0;
    for (auto _ : run) {
        state["placements"][std::size_t(round % 16)]["name"] = "Renamed " + std::to_string(round);
        ++round;
        page.applyTargetState(state);
        QPainter painter(&image);
        sourceBox->render(&painter);
        targetBox->render(&painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    if (page.targetSlots().value(127)->name.isEmpty()) throw std::runtime_error("the state was not shown");
}
BENCHMARK(BM_BuilderStateIntoTilesAndBothGrids)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The two halves apart, to tell which one a slow run spends its time in.
void BM_BuilderStateIntoTiles(benchmark::State& run) {
    BuilderView page;
    page.resize(2800, 1700);
    page.show();
    plexa::bench::awaitTask(page.initializeAsync(nullptr));
    const Json state = fullSetListState();
    for (auto _ : run) page.applyTargetState(state);
}
BENCHMARK(BM_BuilderStateIntoTiles)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Both grids drawn afresh, every tile: the first showing of a page.
void BM_BuilderPaintBothGridsAfresh(benchmark::State& run) {
    BuilderView page;
    page.resize(2800, 1700);
    page.show();
    plexa::bench::awaitTask(page.initializeAsync(nullptr));
    QCoreApplication::processEvents();
    page.fitSlotGrids();
    page.applyTargetState(fullSetListState());
    QWidget* sourceBox = page.findChild<QWidget*>(QStringLiteral("SourceGridBox"));
    QWidget* targetBox = page.findChild<QWidget*>(QStringLiteral("TargetGridBox"));
    QImage image(targetBox->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : run) {
        run.PauseTiming();
        for (const auto* views : {&page.sourceTiles(), &page.targetTiles()}) {
            for (const auto& view : *views) view->refreshSelection();
        }
        run.ResumeTiming();
        QPainter painter(&image);
        sourceBox->render(&painter);
        targetBox->render(&painter);
    }
}
BENCHMARK(BM_BuilderPaintBothGridsAfresh)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
