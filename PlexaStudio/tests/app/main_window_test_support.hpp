#pragma once
// main_window_test_support: what the main window's tests share: a data folder of their own
// (placement, theme and crash files land there, never in the user's), dialogs answered without
// being shown or by their titles, and waiting for start-up to end.
#include "Shell/dialog.hpp"
#include "Shell/loading_guide_window.hpp"
#include "Views/MainWindow/MainWindow.hpp"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace plexa::views::main_window_test_support {

// Points the data folder (and so the engine's) at a temporary folder while it lives.
struct DataFolderScope {
    QTemporaryDir temp;
    QByteArray previousHome = qgetenv("XDG_DATA_HOME");
    QByteArray previousEngine = qgetenv("PLEXA_ENGINE");
    bool hadEngine = qEnvironmentVariableIsSet("PLEXA_ENGINE");

    DataFolderScope() {
        qputenv("XDG_DATA_HOME", temp.path().toUtf8());
        qunsetenv("PLEXA_ENGINE");
    }
    ~DataFolderScope() {
        qputenv("XDG_DATA_HOME", previousHome);
        if (hadEngine)
            qputenv("PLEXA_ENGINE", previousEngine);
        else
            qunsetenv("PLEXA_ENGINE");
    }
    QString dataFolder() const { return QDir(temp.path()).filePath(QStringLiteral("Plexa Studio")); }
    QString file(const QString& name) const { return QDir(dataFolder()).filePath(name); }
};

// Answers every dialog at once with `answer` and keeps its title and texts.
class AnsweringDialogs : public shell::DialogService {
public:
    int answer = shell::Dialog::Secondary;
    QStringList titles;
    QStringList texts;            // every label's text of the last dialog, joined by newlines
    QStringList buttons;          // the last dialog's visible button texts
    QString defaultButton;
    std::function<void()> onShown;

    QCoro::Task<int> run(QDialog& dialog) override {
        titles.append(dialog.windowTitle());
        QStringList labels;
        for (QLabel* label : dialog.findChildren<QLabel*>()) labels.append(label->text());
        texts = labels;
        buttons.clear();
        defaultButton.clear();
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->isHidden()) continue;
            buttons.append(button->text());
            if (button->isDefault()) defaultButton = button->text();
        }
        if (onShown) onShown();
        co_return answer;
    }
};

struct DialogsScope {
    AnsweringDialogs* dialogs = new AnsweringDialogs;
    std::unique_ptr<shell::DialogService> previous =
        shell::DialogService::install(std::unique_ptr<shell::DialogService>(dialogs));
    ~DialogsScope() { shell::DialogService::install(std::move(previous)); }
};

// Answers each dialog by its title and each picker by its title; what was shown is kept.
class TitledDialogs : public shell::DialogService {
public:
    std::map<QString, std::function<void(QDialog&)>> answers;
    std::map<QString, QString> picks;
    QStringList shown;
    std::map<QString, QString> texts;  // the message of each dialog shown, by title

    bool guideOpened = false;

    QCoro::Task<int> run(QDialog& dialog) override {
        const QString title = dialog.windowTitle();
        if (dynamic_cast<shell::LoadingGuideWindow*>(&dialog)) {
            guideOpened = true;
            shown.append(QStringLiteral("load guide"));
            co_return 0;
        }
        std::function<void(QDialog&)> answer = [](QDialog& d) {
            ADD_FAILURE() << "an unexpected dialog: " << d.windowTitle().toStdString();
            d.reject();
        };
        if (auto found = answers.find(title); found != answers.end()) answer = found->second;
        QTimer::singleShot(0, &dialog, [this, &dialog, answer, title] {
            shown.append(title);
            QStringList labels;
            for (QLabel* label : dialog.findChildren<QLabel*>()) labels.append(label->text());
            texts[title] = labels.join('\n');
            answer(dialog);
        });
        const int result = co_await DialogService::run(dialog);
        co_return result;
    }
    QCoro::Task<std::optional<QString>> pickFolder(QWidget*, QString title) override { co_return pick(title); }
    QCoro::Task<std::optional<QString>> pickOpenFile(QWidget*, QString title, QString) override { co_return pick(title); }

private:
    std::optional<QString> pick(const QString& title) {
        shown.append(title);
        auto found = picks.find(title);
        if (found == picks.end()) {
            ADD_FAILURE() << "an unexpected picker: " << title.toStdString();
            return std::nullopt;
        }
        return found->second;
    }
};

struct TitledDialogsScope {
    TitledDialogs* dialogs = new TitledDialogs;
    std::unique_ptr<shell::DialogService> previous = shell::DialogService::install(std::unique_ptr<shell::DialogService>(dialogs));
    ~TitledDialogsScope() { shell::DialogService::install(std::move(previous)); }
};

// Shows the window and waits until its start-up has ended.
inline bool startAndWait(MainWindow& window) {
    QSignalSpy finished(&window, &MainWindow::startupFinished);
    window.show();
    return !finished.isEmpty() || finished.wait(60000);
}

}  // namespace plexa::views::main_window_test_support
