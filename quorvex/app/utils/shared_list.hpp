// shared_list: a list whose copies share one storage until one of them is changed.
// Records that are copied whole many times per request (the project's snapshot for roll-back, the
// package build's and the Set List render's copies) keep their rarely changed lists in it, so a copy
// costs one reference count instead of a malloc per string. Reading never copies; every change goes
// through edit() or a member built on it, which makes the storage this list's own first.
//
// Threads: safe under the usual rule that one object is used by one thread at a time. A storage that
// is shared is never changed in place (edit() copies it first), so lists on different threads that
// share one storage only ever read it; the reference count itself is atomic.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace quorvex {

template <typename T>
class SharedList {
public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;  // reading never hands out a way to change shared elements
    using const_reference = const T&;
    using reference = const T&;

    SharedList() = default;
    SharedList(std::vector<T> items) : items_(make(std::move(items))) {}
    SharedList(std::initializer_list<T> items) : items_(make(std::vector<T>(items))) {}

    SharedList& operator=(std::vector<T> items) {
        items_ = make(std::move(items));
        return *this;
    }
    SharedList& operator=(std::initializer_list<T> items) {
        items_ = make(std::vector<T>(items));
        return *this;
    }

    // ---- reading ----
    const std::vector<T>& list() const { return items_ ? *items_ : empty_list(); }
    operator const std::vector<T>&() const { return list(); }

    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    size_type size() const { return items_ ? items_->size() : 0; }
    bool empty() const { return size() == 0; }
    const T& operator[](size_type index) const { return list()[index]; }
    const T& at(size_type index) const { return list().at(index); }
    const T& front() const { return list().front(); }
    const T& back() const { return list().back(); }

    // ---- changing ----
    // The storage made this list's own (copied only when another list shares it).
    std::vector<T>& edit() {
        if (!items_)
            items_ = std::make_shared<std::vector<T>>();
        else if (items_.use_count() > 1)
            items_ = std::make_shared<std::vector<T>>(*items_);
        return *items_;
    }
    void push_back(const T& item) { edit().push_back(item); }
    void push_back(T&& item) { edit().push_back(std::move(item)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        return edit().emplace_back(std::forward<Args>(args)...);
    }
    // Drops this list's hold on the storage; lists sharing it keep theirs.
    void clear() { items_.reset(); }
    void reserve(size_type count) { edit().reserve(count); }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.items_ == b.items_ || a.list() == b.list();
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.list() == b; }

private:
    static std::shared_ptr<std::vector<T>> make(std::vector<T>&& items) {
        return std::make_shared<std::vector<T>>(std::move(items));
    }
    static const std::vector<T>& empty_list() {
        static const std::vector<T> empty;
        return empty;
    }

    std::shared_ptr<std::vector<T>> items_;  // null while empty and never edited
};

}  // namespace quorvex
