#pragma once
// tidy_panel_kit: what the panels of the cleanup window share: the engine call they are handed,
// the one-action-at-a-time runner, the section expander, theme-bound texts and the checkable
// list of lines that long lists (unused sounds, banks) are shown in.
#include "Engine/reply_reading.hpp"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace plexa::views {

namespace tidy_kit {

using Json = engine::Json;
// The host's engine call: a method and its parameters in, the reply's result out.
using EngineCall = std::function<QCoro::Task<Json>(QString method, Json params)>;

// A reply that came after its panel had gone: nothing may touch the panel any more.
class LateReply : public std::runtime_error {
public:
    LateReply() : std::runtime_error("The panel closed before the engine answered.") {}
};

// Runs one piece of work at a time. Work asked for while one runs is not run: it leaves one
// pending follow-up (the panel's reload), started once the running piece ends. A failure's
// message is shown; one that is not the engine's is also written to the crash log under the
// context. Replies that arrive after the runner is gone are dropped.
class PanelRunner {
public:
    struct Hooks {
        QString context;                              // the crash log's context
        std::function<void(bool busy)> busyChanged;   // buttons off while busy, set again after
        std::function<void(const QString&)> showFailure;
        std::function<QCoro::Task<>()> followUp;      // run once after a piece that saw requests
    };
    explicit PanelRunner(Hooks hooks);
    ~PanelRunner();
    PanelRunner(const PanelRunner&) = delete;
    PanelRunner& operator=(const PanelRunner&) = delete;

    bool isBusy() const { return m_busy; }
    bool hasPending() const { return m_pending; }
    // Runs the work, or, while busy, asks for the follow-up and returns at once.
    QCoro::Task<> runAsync(std::function<QCoro::Task<>()> work);
    // The same, not awaited (a button's click).
    void start(std::function<QCoro::Task<>()> work);
    // The follow-up now when idle, else once the running piece ends.
    void askFollowUp();
    // One engine call whose reply is dropped (LateReply) when the runner has gone meanwhile.
    QCoro::Task<Json> callAsync(const EngineCall& call, QString method, Json params);

private:
    Hooks m_hooks;
    bool m_busy = false;
    bool m_pending = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// A wrapping text whose colour follows the theme's brush of that key.
QLabel* wrappedText(const QString& text, const char* brushKey);
// A heading of weight 600.
QLabel* headingText(const QString& text, const char* brushKey = "TextPrimary");
// A wrapping text the user can select and copy (results and errors).
QLabel* statusText();
// Binds a label's text colour to the theme's brush of that key.
void colourText(QLabel* label, const char* brushKey);
// The widgets side by side from the left, the rest of the row empty.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 8);

// A section that opens and closes under its header, stretched across its parent's width.
class SectionExpander : public QWidget {
    Q_OBJECT
public:
    SectionExpander(const QString& header, QWidget* content, bool expanded, QWidget* parent = nullptr);
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QString header() const;
    QWidget* content() const { return m_content; }

private:
    QToolButton* m_header = nullptr;
    QWidget* m_content = nullptr;
};

// Lines with a tick each; the view paints them, so a list of thousands opens at once.
class CheckLinesModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setLines(const QStringList& lines, const std::vector<bool>& ticked = {});
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool isTicked(int row) const;
    void setTicked(int row, bool ticked);
    // The ticked rows, in order.
    std::vector<int> tickedRows() const;
    // A locked row is shown greyed and cannot be ticked (locking it takes its tick away): what
    // the settings leave out is not offered.
    // `why` is the row's tooltip while it is locked.
    void setLocked(int row, bool locked, const QString& why = {});
    bool isLocked(int row) const;
    bool anyLocked() const;

private:
    QStringList m_lines;
    std::vector<bool> m_ticked;
    std::vector<bool> m_locked;
    std::vector<QString> m_whyLocked;
};

// The view of a CheckLinesModel in the monospace font; it grows with its lines up to a height
// and scrolls beyond it. A click anywhere on a line ticks it; Space ticks the current line.
class CheckLinesView : public QListView {
    Q_OBJECT
public:
    explicit CheckLinesView(CheckLinesModel* model, QWidget* parent = nullptr);
    CheckLinesModel* lines() const { return m_model; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    static constexpr int kMaximumVisibleLines = 14;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CheckLinesModel* m_model;
};

}  // namespace tidy_kit
}  // namespace plexa::views
