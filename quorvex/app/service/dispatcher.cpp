/*
 * Keeps one handler per request method; registering and looking up derive the key the same way.
 */
#include "service/dispatcher.hpp"

#include <stdexcept>

namespace quorvex {

// "doctor.repair_preview" becomes "m_doctor_repair_preview".
std::string Dispatcher::handler_name(std::string_view method) {
    std::string name = "m_";
    for (char c : method) name += (c == '.') ? '_' : c;
    return name;
}

void Dispatcher::add(std::string_view method, Handler handler) {
    auto [it, inserted] = handlers_.emplace(handler_name(method), std::move(handler));
    // The key decides: "a.b_c" and "a_b.c" both give "m_a_b_c", so the second throws and the first
    // stays.
    if (!inserted) throw std::logic_error("handler registered twice: " + it->first);
}

const Dispatcher::Handler* Dispatcher::find(std::string_view method) const {
    auto it = handlers_.find(handler_name(method));
    return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> Dispatcher::handler_names() const {
    std::vector<std::string> names;
    for (const auto& entry : handlers_) names.push_back(entry.first);
    return names;
}

}  // namespace quorvex
