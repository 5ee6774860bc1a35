// edit_slot_sound: the dialog of Choose sound…: which Program or Combination of this set the
// chosen slot plays, picked in the sound browser, with a preview of the change.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Shell/crash_reporter.hpp"
#include "Views/EditMySet/edit_bank_view.hpp"
#include "Views/EditMySet/edit_set_parts.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <optional>
#include <vector>

namespace plexa::views {

using Json = EditWords::Json;

namespace {

// Programs or Combinations: the kind of sound the browser lists, the slot's own kind first.
QLayout* soundKinds(QWidget* body, const EditWords::SlotRow& row, QRadioButton*& programs, QRadioButton*& combinations) {
    // Returns the row of buttons and hands both back through the references. Only a Combination
    // slot starts on Combinations; a Song or an empty slot starts on Programs. The choice is made
    // before followSoundKind connects, so it triggers no loading.
    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(16);
    programs = new QRadioButton(QStringLiteral("Programs"));
    programs->setObjectName(QStringLiteral("EditAssignPrograms"));
    combinations = new QRadioButton(QStringLiteral("Combinations"));
    combinations->setObjectName(QStringLiteral("EditAssignCombinations"));
    auto* group = new QButtonGroup(body);
    group->setObjectName(QStringLiteral("EditAssignKind"));
    group->addButton(programs);
    group->addButton(combinations);
    (row.kind == QLatin1String("Combination") ? combinations : programs)->setChecked(true);
    kinds->addWidget(programs);
    kinds->addWidget(combinations);
    kinds->addStretch(1);
    return kinds;
}

// The browser shows the banks a Set List reaches of the kind chosen, now and at every change of it.
void followSoundKind(const EditSetWindow& window, EditSoundBrowser* browser, QRadioButton* programs,
                     QRadioButton* combinations, const EditWords::SlotRow& row) {
    // The lambda below runs long after this function has returned, so it holds copies of the row
    // and the package id, and a pointer to the window, which must outlive the browser.
    const QString packageId = window.state().packageId;
    const EditSetWindow* owner = &window;
    const auto showKind = [owner, browser, programs, row, packageId] {
        const QString kind = programs->isChecked() ? QStringLiteral("Program") : QStringLiteral("Combination");
        // Banks that a Set List can't reach are left out, so no sound can be picked that a slot
        // couldn't play. The banks are read anew at every change of kind.
        std::vector<EditWords::BankRow> banks;
        for (const auto& bank : EditWords::banks(owner->banksReply(), kind))
            if (bank.setListReach) banks.push_back(bank);
        std::optional<EditWords::Item> item = row.sound();
        // The slot's present sound is passed on only if it is of the listed kind: for a slot with
        // a Program, switching to Combinations opens the browser with no sound given.
        if (item && item->kind != kind) item.reset();
        // The callers are plain signal handlers and can't await, so the loading runs detached.
        shell::detach(QStringLiteral("EditSetWindow.Picker"), browser->openAsync(packageId, kind, std::move(banks), item, false));
    };
    // A switch makes both buttons emit toggled, one off and one on; testing for on loads the
    // browser once and not twice. With the browser as context, the connection ends when it is
    // destroyed.
    QObject::connect(programs, &QRadioButton::toggled, browser, [showKind](bool on) {
        if (on) showKind();
    });
    QObject::connect(combinations, &QRadioButton::toggled, browser, [showKind](bool on) {
        if (on) showKind();
    });
    // The first load has to be started by hand, since the button was checked before the
    // connections were made.
    showKind();
}

}  // namespace

// Lets the user pick a sound for the chosen slot and sends one assign operation. The slot's row
// and list number are copied first, so they stay the same while the dialog is open.
QCoro::Task<> EditSetWindow::assignAsync() {
    const auto chosenRow = chosenSlotRow();
    if (!chosenRow) co_return;
    const EditWords::SlotRow row = *chosenRow;
    const int list = m_listIndex;
    auto* body = new QWidget;
    body->setMinimumWidth(640);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(editHeading(EditWords::slotHeader(list, row)));
    QRadioButton* programs = nullptr;
    QRadioButton* combinations = nullptr;
    stack->addLayout(soundKinds(body, row, programs, combinations));
    auto* caption = editWrapped(QStringLiteral(
        "A Set List slot plays a sound of this set (banks up to the first 32). To play a sound of another set, first bring "
        "it into an empty slot with Replace from another set\u2026 on the Programs or Combinations tab."));
    stack->addWidget(caption);
    auto* browser = new EditSoundBrowser(*this, QStringLiteral("EditPick"), 260);
    stack->addWidget(browser);
    auto* keepName = new QCheckBox(QStringLiteral("Keep the slot's own name"));
    keepName->setObjectName(QStringLiteral("EditAssignKeepName"));
    stack->addWidget(keepName);
    const bool factory = factoryBanks();
    // Makes the operation from what is chosen at the moment of the call, or nothing without a
    // choice. The preview and the final read-back both use it, so they follow the same rules.
    const auto build = [browser, keepName, row, list, factory]() -> std::optional<Json> {
        const auto target = browser->chosen();
        if (!target) return std::nullopt;
        return EditWords::setListAssign(list, row.slot, target->item, keepName->isChecked(), factory);
    };
    // Answers with what is missing, so an empty result means that all is well; chosenCheck below
    // has it the other way round and returns true.
    const auto check = [browser]() -> std::optional<QString> {
        if (browser->chosen()) return std::nullopt;
        return QStringLiteral("Choose the slot.");
    };
    QWidget* preview = previewArea(build, check);
    stack->addWidget(preview);
    // findChild gives null if no label has that name, which is why chosenCheck tests the pointer
    // before it writes.
    auto* previewText = preview->findChild<QLabel*>(QStringLiteral("EditPreviewText"));
    followSoundKind(*this, browser, programs, combinations, row);
    QScrollArea* scroll = editDialogScroll(body, 640);
    std::optional<Json> op;
    // The check handed to askAsync: without a chosen sound it returns false and puts the reason in
    // the preview's label.
    const std::function<bool()> chosenCheck = [browser, previewText] {
        if (browser->chosen()) return true;
        if (previewText) previewText->setText(QStringLiteral("Choose the slot."));
        return false;
    };
    // op is captured by reference and filled while the dialog's controls can still be read; it
    // lives in the coroutine's frame, so the reference holds across the await.
    const std::function<void()> readBack = [&op, build] { op = build(); };
    const bool accepted = co_await askAsync(QStringLiteral("Choose the sound this slot plays"), scroll, QStringLiteral("Apply"),
                                            chosenCheck, 680, readBack);
    // An accepted dialog may still have given no operation, so op is tested before it is
    // dereferenced.
    if (!accepted || !op) co_return;
    co_await keepAsync(*op);
}

}  // namespace plexa::views
