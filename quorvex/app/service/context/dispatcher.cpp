#include "service/context/dispatcher.hpp"

#include <stdexcept>

namespace quorvex {

std::string Dispatcher::method_key(std::string_view method) {
    std::string key;
    key.reserve(method.size());
    for (char c : method) key += (c == '.') ? '_' : c;
    return key;
}

void Dispatcher::add(std::string_view method, Handler handler) {
    auto [it, inserted] = handlers_.emplace(method_key(method), std::move(handler));
    if (!inserted) throw std::logic_error("handler registered twice: " + it->first);
}

const Dispatcher::Handler* Dispatcher::find(std::string_view method) const {
    auto it = handlers_.find(method_key(method));
    return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> Dispatcher::method_keys() const {
    std::vector<std::string> keys;
    for (const auto& entry : handlers_) keys.push_back(entry.first);
    return keys;
}

}  // namespace quorvex
