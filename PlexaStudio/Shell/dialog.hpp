#pragma once
// dialog: every modal question and message of the app, built from one pattern.
//
// A title, a body widget supplied by the caller and a right-aligned row of up to three buttons,
// one of them the default with the "accent" class. Results: 1 primary, 0 secondary (also a
// window closed any other way), 2 third. Showing goes through the injectable DialogService, so
// tests answer dialogs and pickers without showing anything.
#include "Shell/window_placement.hpp"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace plexa::shell {

// Shows dialogs modally and asks for files and folders; tests install a scripted one.
class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows the dialog modally over its parent and yields its result.
    virtual QCoro::Task<int> run(QDialog& dialog);
    // A local file to open, or none.
    virtual QCoro::Task<std::optional<QString>> pickOpenFile(QWidget* owner, QString title, QString filter);
    // A local folder, or none.
    virtual QCoro::Task<std::optional<QString>> pickFolder(QWidget* owner, QString title);
    // A local file to write, or none.
    virtual QCoro::Task<std::optional<QString>> pickSaveFile(QWidget* owner, QString title, QString suggestedName,
                                                             QString filter);

    // The pickers of the service installed, opening where the last pick of `kind` was
    // (LastFolder): while one is open, LastFolder's current kind is `kind`.
    static QCoro::Task<std::optional<QString>> pickOpenFileOf(FolderKind kind, QWidget* owner, QString title,
                                                              QString filter);
    static QCoro::Task<std::optional<QString>> pickFolderOf(FolderKind kind, QWidget* owner, QString title);
    static QCoro::Task<std::optional<QString>> pickSaveFileOf(FolderKind kind, QWidget* owner, QString title,
                                                              QString suggestedName, QString filter);

    static DialogService& instance();
    // Replaces the service; returns the one it replaced.
    static std::unique_ptr<DialogService> install(std::unique_ptr<DialogService> service);
};

class Dialog {
public:
    enum Result { Secondary = 0, Primary = 1, Third = 2 };

    // Built, not shown. `defaultKind`: 1 primary, 2 third, anything else secondary.
    static QDialog* create(QWidget* owner, const QString& title, QWidget* body, const std::optional<QString>& primary,
                           const std::optional<QString>& third, const QString& secondary, int defaultKind,
                           const std::function<void(QPushButton*)>& primaryHook = nullptr,
                           const std::function<bool()>& confirmCheck = nullptr, int minimumWidth = 460);
    static QCoro::Task<bool> showAsync(QWidget* owner, QString title, QWidget* body, QString primary, QString secondary,
                                       bool primaryIsDefault, std::function<void(QPushButton*)> primaryHook = nullptr,
                                       std::function<bool()> confirmCheck = nullptr, int minimumWidth = 460);
    static QCoro::Task<> informAsync(QWidget* owner, QString title, QString message, QString button);
    static QCoro::Task<bool> confirmAsync(QWidget* owner, QString title, QString message, QString confirm, QString cancel,
                                          bool confirmIsDefault);
    // A wrapping text of at most 460 wide: the body of messages and questions.
    static QWidget* messageBody(const QString& message);
    // Ready for typing: the dialog's first text field that takes input gets the focus when the
    // dialog opens, its text selected so that typing replaces it. Returns that field; none for a
    // dialog without one, or one whose focus is on a text field already.
    static QLineEdit* focusFirstField(QDialog* dialog);
};

}  // namespace plexa::shell
