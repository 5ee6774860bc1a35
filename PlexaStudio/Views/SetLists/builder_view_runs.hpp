#pragma once
// builder_view_runs: the two scopes every builder command is written with, shared by the page's
// source files. Both hold the page by QPointer: a page closed while a command awaits the engine
// is simply gone when the command resumes.
#include "Views/SetLists/builder_view.hpp"

#include <QPointer>

namespace plexa::views {

// Holds the page's one change slot. `held()` is false when another command already runs; the
// command then returns at once.
class BuilderView::ChangeRun {
public:
    explicit ChangeRun(BuilderView& page) : m_page(&page), m_held(page.beginChange()) {}
    ~ChangeRun() {
        if (m_held && m_page) m_page->endChange();
    }
    ChangeRun(const ChangeRun&) = delete;
    ChangeRun& operator=(const ChangeRun&) = delete;
    bool held() const { return m_held; }

private:
    QPointer<BuilderView> m_page;
    bool m_held;
};

// Raises `busy` now and `idle` exactly once: at `end()` or when the scope goes, whichever comes
// first. `update` gives the overlay new texts without a new pair.
class BuilderView::BusyScope {
public:
    BusyScope(BuilderView& page, const QString& title, const QString& detail) : m_page(&page), m_title(title) {
        Q_EMIT page.busy(title, detail);
    }
    ~BusyScope() { end(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    void update(const QString& detail) {
        if (m_open && m_page) Q_EMIT m_page->busyUpdate(m_title, detail);
    }
    void end() {
        if (!m_open) return;
        m_open = false;
        if (m_page) Q_EMIT m_page->idle();
    }
    bool open() const { return m_open; }

private:
    QPointer<BuilderView> m_page;
    QString m_title;
    bool m_open = true;
};

}  // namespace plexa::views
