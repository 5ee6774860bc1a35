// flow_work: awaiting the work the window handed back.
#include "Views/Common/flow_work.hpp"

#include <exception>

namespace plexa::views {

QCoro::Task<> FlowWork::finish() {
    std::vector<QCoro::Task<>> tasks = std::move(m_tasks);
    m_tasks.clear();
    std::exception_ptr first;
    for (QCoro::Task<>& task : tasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace plexa::views
