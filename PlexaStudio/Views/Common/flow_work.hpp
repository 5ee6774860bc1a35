#pragma once
// flow_work: engine work that a window hands back to a flow from a signal's slot. A flow emits
// a signal with a FlowWork; the slots (connected directly) add the tasks they start, and the
// flow awaits them before its next step, so the order holds and their failures reach the flow.
// A signal nobody is connected to leaves the work empty.
#include <qcoro/qcorotask.h>

#include <vector>

namespace plexa::views {

class FlowWork {
public:
    FlowWork() = default;
    FlowWork(const FlowWork&) = delete;
    FlowWork& operator=(const FlowWork&) = delete;

    void add(QCoro::Task<> task) { m_tasks.push_back(std::move(task)); }
    bool isEmpty() const { return m_tasks.empty(); }
    // Awaits every task in the order added; the first failure is rethrown once all have ended,
    // so none is left running unobserved.
    QCoro::Task<> finish();

private:
    std::vector<QCoro::Task<>> m_tasks;
};

}  // namespace plexa::views
