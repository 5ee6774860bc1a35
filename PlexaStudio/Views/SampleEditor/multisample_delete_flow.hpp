#pragma once
// multisample_delete_flow: what a window runs to delete one of the user's own multisamples: the
// dry run, the question (Cancel the default), the real call with the same package id and number,
// the set's lists read again, and the status line's text.
#include "Engine/multisample_delete.hpp"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace plexa::engine {
class EngineClient;
}

namespace plexa::views {

class MultisampleDeleteFlow {
public:
    // Reads the set's lists again after a deletion; its failure is told after the outcome.
    using ReadAgain = std::function<QCoro::Task<>()>;
    // What a window hooks into the flow; each may be left empty.
    struct Steps {
        std::function<void()> beginBusy;       // before each request
        std::function<void()> endBusy;         // after it, also when it fails
        std::function<bool()> closed;          // the window went away: nothing more is asked or read
        std::function<void()> beforeDeletion;  // the user agreed; runs before the real call
    };
    // None when deletion is not offered for the detail or the user did not agree; otherwise the
    // status line's text. A deletion that went through is announced to `SampleSetChanges`.
    static QCoro::Task<std::optional<QString>> runAsync(engine::EngineClient& client, QWidget* owner, QString packageId,
                                                        std::optional<engine::MultisampleDetail> detail,
                                                        ReadAgain readAgain, Steps steps = {});
};

}  // namespace plexa::views
