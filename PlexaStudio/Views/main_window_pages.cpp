// main_window_pages: the build mode as the engine reports it.
#include "Views/main_window_pages.hpp"

#include "Engine/reply_reading.hpp"

namespace plexa::views {

// An empty mode counts as "new", so `adding` stays false. Empty `samples` keeps the default of
// `BuildMode`, and a reply without `ready` counts as ready. `intoSetList` is read only when
// adding, whereas `intoSetListName` is read in either case.
BuildMode BuildMode::fromReply(const engine::Json& reply) {
    namespace r = engine::reply;
    BuildMode mode;
    const QString kind = r::text(reply, "mode");
    mode.adding = !kind.isEmpty() && kind != QStringLiteral("new");
    const QString samples = r::text(reply, "samples");
    if (!samples.isEmpty()) mode.samples = samples;
    mode.packageId = r::text(reply, "packageId");
    mode.setName = r::text(reply, "setName");
    mode.ready = r::member(reply, "ready") ? r::isTrue(reply, "ready") : true;
    if (mode.adding) mode.intoSetList = r::text(reply, "intoSetList");
    mode.intoSetListName = r::text(reply, "intoSetListName");
    return mode;
}

}  // namespace plexa::views
