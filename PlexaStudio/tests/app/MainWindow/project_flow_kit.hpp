#pragma once
// project_flow_kit: what the project-file and undo tests share: a stand-in for the main window
// that writes everything the flow does into one trace, scripted dialogs and pickers, and one
// real engine on a temporary data folder.
#include "Engine/engine_session.hpp"
#include "Shell/dialog.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/MainWindow/project_files_flow.hpp"
#include "support/await_task.hpp"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace plexa::views {
namespace project_flow_kit {

using engine::EngineSession;
using engine::Json;
using engine::JsonArgs;
using plexa::testing::await;
using Command = ProjectFilesFlow::Command;

// The main window as far as the flow sees it; every status line and busy change is traced.
class TracingHost : public FlowHost {
public:
    explicit TracingHost(QStringList& trace) : m_trace(trace) {}
    EngineSession* session() const override { return m_session; }
    QWidget* dialogOwner() override { return &m_owner; }
    QString statusText() const override { return m_status; }
    void setStatusText(const QString& text) override {
        m_status = text;
        m_trace.append(QStringLiteral("status: ") + text);
    }
    void showBusy(const QString& title, const QString& detail) override {
        m_busy = true;
        m_trace.append(QStringLiteral("busy: ") + title + QStringLiteral(" | ") + detail);
    }
    void hideBusy() override {
        m_busy = false;
        m_trace.append(QStringLiteral("idle"));
    }
    bool isBusy() const override { return m_busy; }

    EngineSession* m_session = nullptr;
    bool m_busy = false;

private:
    QStringList& m_trace;
    QWidget m_owner;
    QString m_status;
};

struct SeenQuestion {
    QString title;
    QString message;
    QStringList buttons;  // visible, left to right
    QString defaultButton;
};

struct SeenPicker {
    QString title;
    QString suggestedName;
    QString filter;
};

// Answers dialogs by clicking the button with the scripted text (Escape for an empty text) and
// pickers with scripted choices.
class ScriptedProjectDialogs : public shell::DialogService {
public:
    explicit ScriptedProjectDialogs(QStringList& trace) : m_trace(trace) {}

    std::deque<QString> answers;
    std::deque<std::optional<QString>> openChoices;
    std::deque<std::optional<QString>> saveChoices;
    std::vector<SeenQuestion> questions;
    std::vector<SeenPicker> openPickers;
    std::vector<SeenPicker> savePickers;

    QCoro::Task<int> run(QDialog& dialog) override {
        const QString answer = answers.empty() ? QString() : answers.front();
        if (answers.empty()) ADD_FAILURE() << "an unexpected dialog: " << dialog.windowTitle().toStdString();
        else answers.pop_front();
        QTimer::singleShot(0, &dialog, [this, &dialog, answer] { answerDialog(dialog, answer); });
        const int result = co_await DialogService::run(dialog);
        co_return result;
    }

    QCoro::Task<std::optional<QString>> pickOpenFile(QWidget*, QString title, QString filter) override {
        openPickers.push_back({title, QString(), filter});
        m_trace.append(QStringLiteral("open picker"));
        co_return next(openChoices);
    }

    QCoro::Task<std::optional<QString>> pickSaveFile(QWidget*, QString title, QString suggestedName,
                                                     QString filter) override {
        savePickers.push_back({title, suggestedName, filter});
        m_trace.append(QStringLiteral("save picker"));
        co_return next(saveChoices);
    }

private:
    static std::optional<QString> next(std::deque<std::optional<QString>>& choices) {
        if (choices.empty()) return std::nullopt;
        std::optional<QString> choice = choices.front();
        choices.pop_front();
        return choice;
    }

    void answerDialog(QDialog& dialog, const QString& answer) {
        SeenQuestion seen;
        if (auto* title = dialog.findChild<QLabel*>(QStringLiteral("plexa.dialogTitle"))) seen.title = title->text();
        if (auto* message = dialog.findChild<QLabel*>(QStringLiteral("plexa.dialogMessage"))) seen.message = message->text();
        auto buttons = dialog.findChildren<QPushButton*>();
        std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        QPushButton* chosen = nullptr;
        for (QPushButton* button : buttons) {
            if (!button->isVisible()) continue;
            seen.buttons.append(button->text());
            if (button->isDefault()) seen.defaultButton = button->text();
            if (button->text() == answer) chosen = button;
        }
        questions.push_back(seen);
        m_trace.append(QStringLiteral("dialog: ") + seen.title);
        if (answer == QLatin1String("Return")) return QTest::keyClick(&dialog, Qt::Key_Return);
        if (!chosen) return QTest::keyClick(&dialog, Qt::Key_Escape);
        chosen->click();
    }

    QStringList& m_trace;
};

// One real engine on its own data folder, with the folder for the project files of the tests.
struct ProjectFlowEngine {
    QTemporaryDir temp;
    std::unique_ptr<EngineSession> session;

    ProjectFlowEngine() {
        qunsetenv("PLEXA_ENGINE");
        session = await(EngineSession::startAsync(nullptr, QDir(temp.path()).filePath(QStringLiteral("data"))));
        QDir(temp.path()).mkpath(QStringLiteral("projects"));
    }
    ~ProjectFlowEngine() { session->client().dispose(); }

    Json call(const QString& method, std::optional<Json> params = std::nullopt) {
        return await(session->client().callAsync(method, std::move(params)));
    }
    QString projectPath(const QString& name) const {
        return QDir(temp.path()).filePath(QStringLiteral("projects/") + name);
    }
    // A new empty set without a file and without unsaved changes, with one undoable step.
    void startAfresh() { call(QStringLiteral("project.new")); }
    // A change of the new set: unsaved work, and an undo step with this label.
    void renameFirstSetList(const QString& name) {
        call(QStringLiteral("plexa.rename"), JsonArgs::of("targetSetList", "000", "name", name));
    }
};

// The flow over a tracing host, its signals traced too. The imported sets are listed again for
// real when the flow asks, so the refresh is awaited engine work as in the window.
struct ProjectFlowRig {
    QStringList trace;
    TracingHost host{trace};
    ScriptedProjectDialogs* dialogs = new ScriptedProjectDialogs(trace);
    std::unique_ptr<shell::DialogService> previous =
        shell::DialogService::install(std::unique_ptr<shell::DialogService>(dialogs));
    ProjectFilesFlow flow{host};

    explicit ProjectFlowRig(EngineSession* session) {
        host.m_session = session;
        QObject::connect(&flow, &ProjectFilesFlow::closeEditWindowRequested, [this] { trace.append("close edit window"); });
        QObject::connect(&flow, &ProjectFilesFlow::pagesNeedReload, [this] { trace.append("pages need reload"); });
        QObject::connect(&flow, &ProjectFilesFlow::packagesRefreshRequested, [this](FlowWork* work) {
            trace.append("refresh imported sets");
            work->add(listSetsAgain(host.m_session, &trace));
        });
        QObject::connect(&flow, &ProjectFilesFlow::newSetListsReloadRequested,
                         [this](FlowWork*) { trace.append("reload browse pages of the new set"); });
        QObject::connect(&flow, &ProjectFilesFlow::builderReloadRequested,
                         [this](FlowWork*) { trace.append("reload Set Lists page"); });
        QObject::connect(&flow, &ProjectFilesFlow::editWindowProjectChanged, [this] { trace.append("edit window changed"); });
        QObject::connect(&flow, &ProjectFilesFlow::tidyPanelRefreshRequested, [this] { trace.append("tidy panel refresh"); });
    }
    ~ProjectFlowRig() { shell::DialogService::install(std::move(previous)); }

    static QCoro::Task<> listSetsAgain(EngineSession* session, QStringList* trace) {
        co_await session->listDonorsAsync();
        trace->append("imported sets listed");
    }

    void run(Command command) { await(flow.runAsync(command)); }
};

// What every refresh after a change of the whole project does, before its status line.
inline QStringList refreshTrace() {
    return {"pages need reload", "refresh imported sets", "imported sets listed", "reload browse pages of the new set",
            "reload Set Lists page"};
}

}  // namespace project_flow_kit
}  // namespace plexa::views
