/*
 * Dialogs are built by `Dialog::create`, then shown and awaited through whichever `DialogService`
 * is installed, so replacing the service changes how every question here is answered. The
 * coroutines that show a dialog own it, and with it the body widget, until they finish. Pickers
 * take a second route: the static `...Of` functions make a folder kind current in `LastFolder`,
 * and the service's virtual pickers read it back to choose where to open. The shared state is thus
 * the installed service and that current kind.
 */
#include "Shell/dialog.hpp"

#include "Shell/window_placement.hpp"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFileDialog>
#include <QRegularExpression>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace plexa::shell {

namespace {

// Created with the standard service on first use. It must always hold a service, because
// `instance` dereferences it without a check.
std::unique_ptr<DialogService>& currentService() {
    static std::unique_ptr<DialogService> service = std::make_unique<DialogService>();
    return service;
}

QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setMinimumWidth(120);
    // Inside a dialog Qt makes push buttons auto-default, so a focused one would take over the
    // Enter key. Switching that off leaves Enter to the button chosen by `makeDefault`.
    button->setAutoDefault(false);
    return button;
}

void makeDefault(QPushButton* button, bool isDefault) {
    button->setDefault(isDefault);
    button->setProperty("class", isDefault ? QStringLiteral("accent") : QString());
}

// Qt's static pickers answer a cancel with an empty string; here that becomes "none".
std::optional<QString> localPath(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return path;
}

}  // namespace

QCoro::Task<int> DialogService::run(QDialog& dialog) {
    // `create` has done this already, but the body may have changed since. If a text field already
    // has the focus, the call changes nothing.
    Dialog::focusFirstField(&dialog);
    // `open` returns at once and the result comes later from the event loop, so awaiting
    // `finished` on the next line is in time. The dialog is only borrowed and has to outlive the
    // await.
    dialog.open();
    const int result = co_await qCoro(&dialog, &QDialog::finished);
    co_return result;
}

QCoro::Task<std::optional<QString>> DialogService::pickOpenFile(QWidget* owner, QString title, QString filter) {
    // Read before the picker opens: the static picker runs its own event loop, during which the
    // current kind could change. That call blocks, so this coroutine never suspends.
    const FolderKind kind = LastFolder::currentKind();
    const std::optional<QString> picked =
        localPath(QFileDialog::getOpenFileName(owner, title, LastFolder::startFolder(kind), filter));
    if (picked) LastFolder::remember(kind, *picked);
    co_return picked;
}

QCoro::Task<std::optional<QString>> DialogService::pickFolder(QWidget* owner, QString title) {
    const FolderKind kind = LastFolder::currentKind();
    const std::optional<QString> picked =
        localPath(QFileDialog::getExistingDirectory(owner, title, LastFolder::startFolder(kind)));
    // The pick is itself the folder to remember, unlike a picked file, whose containing folder
    // counts; hence `rememberFolder` rather than `remember`.
    if (picked) LastFolder::rememberFolder(kind, *picked);
    co_return picked;
}

QCoro::Task<std::optional<QString>> DialogService::pickSaveFile(QWidget* owner, QString title, QString suggestedName,
                                                                QString filter) {
    const FolderKind kind = LastFolder::currentKind();
    // On the heap: the owner may close, and take the picker with it, while it is open.
    QPointer<QFileDialog> picker = new QFileDialog(owner, title, LastFolder::startFolder(kind), filter);
    picker->setAcceptMode(QFileDialog::AcceptSave);
    picker->setFileMode(QFileDialog::AnyFile);
    if (!suggestedName.isEmpty()) picker->selectFile(suggestedName);
    // The filter's extension is added to a name typed without it before the picker asks about
    // replacing a file: the writer adds it anyway, and would otherwise replace that file unasked.
    const QRegularExpressionMatch extension = QRegularExpression(QStringLiteral("\\*\\.([A-Za-z0-9]+)")).match(filter);
    // Only the first extension counts: with `Images (*.png *.jpg)` a typed `photo` becomes
    // `photo.png`. A filter such as `All files (*)` has no match and adds nothing.
    if (extension.hasMatch()) picker->setDefaultSuffix(extension.captured(1));
    picker->open();
    const int result = co_await qCoro(picker.data(), &QDialog::finished);
    // Null when the picker was destroyed along with its owner; that counts as a cancel.
    if (!picker) co_return std::nullopt;
    const QStringList chosen = picker->selectedFiles();
    // Deleted later, not now, because this code may be running inside the picker's own `finished`
    // signal.
    picker->deleteLater();
    // The result is tested as well as the list, since a cancelled picker may still report the
    // suggested name as selected.
    if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
    LastFolder::remember(kind, chosen.front());
    co_return localPath(chosen.front());
}

QCoro::Task<std::optional<QString>> DialogService::pickOpenFileOf(FolderKind kind, QWidget* owner, QString title,
                                                                  QString filter) {
    // Must come before the picker call, which starts running at once and reads the current kind.
    // The scope lives in the coroutine's frame, so it lasts until the answer is in.
    const LastFolder::KindScope scope(kind);
    std::optional<QString> picked = co_await instance().pickOpenFile(owner, std::move(title), std::move(filter));
    // Whatever picker answered, the folder remembered is the one the file was chosen in.
    if (picked) LastFolder::remember(kind, *picked);
    co_return picked;
}

QCoro::Task<std::optional<QString>> DialogService::pickFolderOf(FolderKind kind, QWidget* owner, QString title) {
    const LastFolder::KindScope scope(kind);
    std::optional<QString> picked = co_await instance().pickFolder(owner, std::move(title));
    // Whatever picker answered, the folder remembered is the one the user chose.
    if (picked) LastFolder::rememberFolder(kind, *picked);
    co_return picked;
}

// Passes the kind on as the two functions above do, but leaves remembering the folder to the
// service's `pickSaveFile`.
QCoro::Task<std::optional<QString>> DialogService::pickSaveFileOf(FolderKind kind, QWidget* owner, QString title,
                                                                  QString suggestedName, QString filter) {
    const LastFolder::KindScope scope(kind);
    co_return co_await instance().pickSaveFile(owner, std::move(title), std::move(suggestedName), std::move(filter));
}

DialogService& DialogService::instance() {
    return *currentService();
}

std::unique_ptr<DialogService> DialogService::install(std::unique_ptr<DialogService> service) {
    // The old service is handed to the caller rather than destroyed, so references obtained from
    // `instance` stay valid for as long as the caller keeps it.
    return std::exchange(currentService(), std::move(service));
}

// The caller has to delete the dialog or leave it to `owner`. `body` passes to the dialog and is
// deleted with it.
QDialog* Dialog::create(QWidget* owner, const QString& title, QWidget* body, const std::optional<QString>& primary,
                        const std::optional<QString>& third, const QString& secondary, int defaultKind,
                        const std::function<void(QPushButton*)>& primaryHook, const std::function<bool()>& confirmCheck,
                        int minimumWidth) {
    auto* dialog = new QDialog(owner);
    // Closing must only finish the dialog: `showAsync` and `informAsync` delete it themselves
    // through a `unique_ptr`, and deletion on close would free it twice.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // Made even when there is no primary choice, so that the hook and the click connection below
    // always have a button. It is then hidden, as a child outside the layout would otherwise show
    // in the dialog's corner.
    auto* primaryButton = makeButton(primary.value_or(QString()), QStringLiteral("plexa.primaryButton"), dialog);
    auto* secondaryButton = makeButton(secondary, QStringLiteral("plexa.secondaryButton"), dialog);
    // Asking for the primary as default without having one falls back to the secondary, so some
    // button always answers Enter.
    const bool primaryIsDefault = defaultKind == 1 && primary.has_value();
    makeDefault(primaryButton, primaryIsDefault);
    makeDefault(secondaryButton, !primaryIsDefault);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(secondaryButton);
    if (third) {
        auto* thirdButton = makeButton(*third, QStringLiteral("plexa.thirdButton"), dialog);
        // Checked only when a third button exists; a `defaultKind` of 2 without one leaves the
        // secondary as default.
        if (defaultKind == 2) {
            makeDefault(thirdButton, true);
            makeDefault(secondaryButton, false);
        }
        row->addWidget(thirdButton);
        QObject::connect(thirdButton, &QPushButton::clicked, dialog, [dialog] { dialog->done(Third); });
    }
    if (primary) row->addWidget(primaryButton);
    else primaryButton->hide();

    auto* titleLabel = new QLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("plexa.dialogTitle"));
    titleLabel->setWordWrap(true);
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);

    auto* content = new QVBoxLayout(dialog);
    content->setSpacing(14);
    content->setContentsMargins(20, 20, 20, 20);
    // The dialog keeps to its layout's size hint: it follows changes in the body and the user
    // cannot resize it.
    content->setSizeConstraint(QLayout::SetFixedSize);
    content->addWidget(titleLabel);
    if (body) {
        body->setParent(nullptr);  // a body that sat in a panel is taken out of it first
        content->addWidget(body);
    }
    content->addLayout(row);
    // The fixed-size layout sets the dialog's size from its contents, so the title carries the
    // minimum width: 460 less the two side margins of 20 gives 420. The `max` keeps a width under
    // 40 from going negative.
    titleLabel->setMinimumWidth(std::max(0, minimumWidth - 40));

    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(minimumWidth);
    dialog->setSizeGripEnabled(false);
    // Runs before the connection below, so a click handler added by the hook is called before the
    // one that closes the dialog.
    if (primaryHook) primaryHook(primaryButton);
    QObject::connect(primaryButton, &QPushButton::clicked, dialog, [dialog, confirmCheck] {
        // A check that returns false keeps the dialog open with its input intact.
        if (confirmCheck && !confirmCheck()) return;
        dialog->done(Primary);
    });
    // Escape and the window's close button reject the dialog, which Qt reports as 0, the same
    // value as `Secondary`.
    QObject::connect(secondaryButton, &QPushButton::clicked, dialog, [dialog] { dialog->done(Secondary); });
    focusFirstField(dialog);
    return dialog;
}

QLineEdit* Dialog::focusFirstField(QDialog* dialog) {
    if (!dialog) return nullptr;
    const QWidget* focused = dialog->focusWidget();
    if (qobject_cast<const QLineEdit*>(focused) || qobject_cast<const QTextEdit*>(focused) ||
        qobject_cast<const QPlainTextEdit*>(focused))
        return nullptr;
    // Fields come in the order of the widget tree, which need not be the order on screen.
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
        // A number box's or a list's own text part is not a field of the dialog's.
        if (qobject_cast<QAbstractSpinBox*>(field->parentWidget()) || qobject_cast<QComboBox*>(field->parentWidget()))
            continue;
        // `isVisibleTo` asks whether the field would show once the dialog does. `isVisible` would
        // be false for every field here, as `create` calls this before anything is shown.
        if (!field->isEnabled() || field->isReadOnly() || !(field->focusPolicy() & Qt::TabFocus) ||
            !field->isVisibleTo(dialog))
            continue;
        field->selectAll();
        field->setFocus(Qt::OtherFocusReason);
        return field;
    }
    return nullptr;
}

// Arguments are taken by value because they must survive in the coroutine's frame after the
// caller's statement ends. The dialog and `body` are destroyed before the awaiting caller resumes,
// so what the user entered has to be read earlier, for instance in `confirmCheck`.
QCoro::Task<bool> Dialog::showAsync(QWidget* owner, QString title, QWidget* body, QString primary, QString secondary,
                                    bool primaryIsDefault, std::function<void(QPushButton*)> primaryHook,
                                    std::function<bool()> confirmCheck, int minimumWidth) {
    std::unique_ptr<QDialog> dialog(create(owner, title, body, primary, std::nullopt, secondary, primaryIsDefault ? 1 : 0,
                                           primaryHook, confirmCheck, minimumWidth));
    const int result = co_await DialogService::instance().run(*dialog);
    // Both 0 and 2 count as not confirmed.
    co_return result == Primary;
}

QCoro::Task<> Dialog::informAsync(QWidget* owner, QString title, QString message, QString button) {
    // The single button takes the secondary place with kind 0, which makes it the default: Enter
    // and Escape both dismiss the message with the same result.
    std::unique_ptr<QDialog> dialog(create(owner, title, messageBody(message), std::nullopt, std::nullopt, button, 0));
    co_await DialogService::instance().run(*dialog);
}

QCoro::Task<bool> Dialog::confirmAsync(QWidget* owner, QString title, QString message, QString confirm, QString cancel,
                                       bool confirmIsDefault) {
    const bool confirmed = co_await showAsync(owner, title, messageBody(message), confirm, cancel, confirmIsDefault);
    co_return confirmed;
}

QWidget* Dialog::messageBody(const QString& message) {
    // Has no parent until `create` puts it into a dialog's layout, which then owns it.
    auto* label = new QLabel(message);
    label->setObjectName(QStringLiteral("plexa.dialogMessage"));
    label->setWordWrap(true);
    label->setMaximumWidth(460);
    // Lets the user select and copy text, which the messages about an unopened path or address ask
    // them to do.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace plexa::shell
