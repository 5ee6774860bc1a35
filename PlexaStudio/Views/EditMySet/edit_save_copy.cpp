// edit_save_copy: Save edited copy…: what to save (the whole set or only the banks changed) and
// where, then the saved copy's report.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Shell/dialog.hpp"
#include "Shell/window_placement.hpp"
#include "Views/EditMySet/edit_set_parts.hpp"

#include <QButtonGroup>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace plexa::views {

using Json = EditWords::Json;

namespace {

// What the user chose when they last saved a copy of a set: asked again, the dialog offers it
// first, so one click saves where the last copy went.
struct SaveCopyChoice {
    bool onlyChangedBanks = false;
    QString folder;  // empty: a new folder beside the set
};

QHash<QString, SaveCopyChoice>& saveCopyChoices() {
    static QHash<QString, SaveCopyChoice> choices;  // by the set's package id
    return choices;
}

}  // namespace

QCoro::Task<> EditSetWindow::saveAsync() {
    // The window may be closed while a question, the folder picker or the save is pending.
    QPointer<EditSetWindow> alive(this);
    const QString packageId = m_state.packageId;
    const SaveCopyChoice last = saveCopyChoices().value(packageId);
    // The folder the last copy went into is offered while that very folder stands there, as the
    // engine tells: a drive taken out leaves nothing there, or only its empty mount folder.
    bool savedInto = false;
    if (!last.folder.isEmpty()) {
        try {
            Json asked = Json::object();
            asked["folder"] = last.folder.toStdString();
            const Json answer = co_await m_call(QStringLiteral("donor.edit_folder"), asked);
            savedInto = answer.is_object() && answer.value("savedInto", false);
        } catch (const std::exception&) {
            savedInto = false;  // not offered; the other choices stay
        }
        if (!alive) co_return;
    }
    auto* body = new QWidget;
    body->setMinimumWidth(520);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    // Said as it is written: a folder of its own beside the set, or the files straight into the
    // folder chosen, never "a new folder" for both.
    QLabel* what = editWrapped(EditWords::saveCopyText(), 600);
    what->setObjectName(QStringLiteral("EditSaveText"));
    stack->addWidget(what);
    stack->addWidget(editHeading(QStringLiteral("What to save")));
    auto* whole = new QRadioButton(QStringLiteral("The whole set"));
    auto* onlyChanged = new QRadioButton(QStringLiteral("Only the banks I changed (to load over the same set on the keyboard)"));
    onlyChanged->setObjectName(QStringLiteral("EditSaveOnlyChanged"));
    auto* which = new QButtonGroup(body);
    which->addButton(whole);
    which->addButton(onlyChanged);
    (last.onlyChangedBanks ? onlyChanged : whole)->setChecked(true);
    stack->addWidget(whole);
    stack->addWidget(onlyChanged);
    stack->addWidget(editHeading(QStringLiteral("Where")));
    auto* beside = new QRadioButton(EditWords::saveBesideChoice());
    auto* chosen = new QRadioButton(EditWords::saveChosenChoice());
    chosen->setObjectName(QStringLiteral("EditSaveChooseFolder"));
    auto* where = new QButtonGroup(body);
    where->addButton(beside);
    where->addButton(chosen);
    QRadioButton* again = nullptr;
    if (savedInto) {
        again = new QRadioButton(EditWords::saveAgainChoice(last.folder));
        again->setObjectName(QStringLiteral("EditSaveSameFolder"));
        where->addButton(again);
        stack->addWidget(again);
    }
    (again ? again : beside)->setChecked(true);
    stack->addWidget(beside);
    stack->addWidget(chosen);
    bool onlyChangedBanks = false;
    bool choose = false;
    bool same = false;
    const bool asked = co_await askAsync(QStringLiteral("Save edited copy"), body, QStringLiteral("Save"), nullptr, 460, [&] {
            onlyChangedBanks = onlyChanged->isChecked();
            choose = chosen->isChecked();
            same = again && again->isChecked();
        });
    if (!asked || !alive)
        co_return;
    Json params = args();
    params["onlyChangedBanks"] = onlyChangedBanks;
    QString folderChosen;
    if (same) {
        folderChosen = last.folder;
    } else if (choose) {
        // The picker opens where this set's last copy went.
        if (!last.folder.isEmpty()) shell::LastFolder::startIn(shell::FolderKind::Copies, last.folder);
        const auto folder = co_await shell::DialogService::pickFolderOf(
            shell::FolderKind::Copies, this, QStringLiteral("Choose where to save the edited copy"));
        if (!alive || !folder || folder->trimmed().isEmpty()) co_return;
        folderChosen = *folder;
    }
    if (!folderChosen.isEmpty()) params["folder"] = folderChosen;
    const Json reply = co_await m_call(QStringLiteral("donor.edit_save"), params);
    if (!alive) co_return;
    // Remembered once saved: a refused folder is not offered again.
    saveCopyChoices().insert(packageId, SaveCopyChoice{onlyChangedBanks, folderChosen});
    setStatus(EditWords::savedStatus(reply));
    auto* text = editWrapped(EditWords::savedLines(reply).join(QLatin1Char('\n')), 700);
    text->setObjectName(QStringLiteral("EditSavedText"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(520);
    scroll->setWidget(text);
    QDialog* dialog = shell::Dialog::create(this, QStringLiteral("Edited copy saved"), scroll, std::nullopt, std::nullopt,
                                          QStringLiteral("OK"), 0);
    co_await shell::DialogService::instance().run(*dialog);
    if (alive) delete dialog;
}

}  // namespace plexa::views
