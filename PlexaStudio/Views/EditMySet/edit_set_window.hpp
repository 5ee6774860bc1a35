#pragma once
// edit_set_window: the Edit my set window, which reworks one imported set as a log of operations.
//
// The window holds only what it shows: every change is one operation that the engine previews and
// applies, and after every change it asks the engine again. One action runs at a time through
// `runAsync`; the engine call and the project's undo and redo are handed in by the main window.
// Its frame and dialogs are in edit_set_window.cpp, each tab and dialog in a file named for it.
#include "Views/EditMySet/edit_words.hpp"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <map>
#include <set>

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QListWidget;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace plexa::shell {
class InfoBar;
class ProgressRing;
}  // namespace plexa::shell

namespace plexa::views {

// The 128 slots of the shown Set List, painted by a delegate so a whole list shows at once.
class EditSlotRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SlotRole = Qt::UserRole + 1, SoundRole, CommentRole, UsedRole, ColorRole, ColorNameRole };
    explicit EditSlotRowsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setRows(std::vector<EditWords::SlotRow> rows, EditWords::BankNamer bankName, bool nautilus);
    const std::vector<EditWords::SlotRow>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

private:
    std::vector<EditWords::SlotRow> m_rows;
    QStringList m_sounds;
    bool m_nautilus = false;
};

// The slots box: drags carry the chosen slots, drops are taken only from this same box.
class EditSlotsView : public QListView {
    Q_OBJECT
public:
    explicit EditSlotsView(QWidget* parent = nullptr);
    std::function<bool()> canDrag;  // false while the window is busy

Q_SIGNALS:
    void slotsDropped(const QList<int>& slotNumbers, int targetSlot);
    void removeRequested();
    void stepRequested(int step);

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool acceptsDrag(const QDropEvent* event) const;
};

class EditBankView;
class EditSamplesTab;

class EditSetWindow : public QWidget {
    Q_OBJECT
public:
    using Json = EditWords::Json;
    using Call = std::function<QCoro::Task<Json>(QString method, Json params)>;
    using UndoRedo = std::function<QCoro::Task<EditWords::UndoStep>(bool redo)>;

    EditSetWindow(const Json& openReply, Call call, UndoRedo undoRedo, QWidget* owner = nullptr);

    const EditWords::State& state() const { return m_state; }
    bool isBusy() const { return m_busy; }
    // The main window sets this before it closes the window itself: no leaving is sent then.
    void setLeftEngine() { m_leftEngine = true; }
    // The project changed in another window: reload when idle.
    void projectChanged();

    // The first load; also run when the window is first shown.
    QCoro::Task<> openAsync();
    // Runs one action unless one runs already or the window has closed.
    QCoro::Task<> runAsync(std::function<QCoro::Task<>()> work);
    QCoro::Task<bool> applyAsync(Json op);
    QCoro::Task<Json> previewAsync(Json op);
    QCoro::Task<> reloadAfterChangeAsync();

    QCoro::Task<> showNotKeptAsync(Json reply);
    // True when the accept button closed it; `readBack` reads the body's controls before it goes.
    QCoro::Task<bool> askAsync(QString title, QWidget* body, QString accept, std::function<bool()> check, int minimumWidth,
                               std::function<void()> readBack = nullptr);
    // A dialog's Preview button and its result text: `build` gives the op of the dialog's
    // choices, `check` a reason why none can be previewed yet.
    QWidget* previewArea(std::function<std::optional<Json>()> build, std::function<std::optional<QString>()> check);
    QCoro::Task<std::optional<QString>> askTextAsync(QString title, QString prompt, QString initial, int maximumLength);
    QCoro::Task<> noticeAsync(QString title, QString text);
    QCoro::Task<Json> callAsync(QString method, Json params) { return m_call(std::move(method), std::move(params)); }
    bool factoryBanks() const;
    // A button's action through the runner.
    void start(std::function<QCoro::Task<>()> work);
    const Json& banksReply() const { return m_banksReply; }

    QString bankName(const QString& kind, int bank) const { return m_bankNames.name(kind, bank); }
    QString listName(int list) const;
    int shownList() const { return m_listIndex; }
    QList<int> chosenSlots() const;
    void chooseSlots(const QList<int>& slotNumbers);

Q_SIGNALS:
    void changed();
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildToolbar();
    // The Set Lists tab (edit_set_lists_tab), column by column.
    QWidget* buildLists();
    QLayout* buildListsColumn();
    QLayout* buildSlotsColumn();
    QWidget* buildListButtons();
    void buildSlotButtons(QVBoxLayout* column);
    void wireSlotsBox();
    QWidget* buildChanges();

    QCoro::Task<> loadEverythingAsync();
    QCoro::Task<> loadStateAsync();
    QCoro::Task<> loadBanksAsync();
    QCoro::Task<> loadListsAsync();
    QCoro::Task<> loadSlotsAsync();
    QCoro::Task<> loadChangesAsync();
    QCoro::Task<> showTabAsync();
    QCoro::Task<> undoRedoAsync(bool redo);
    QCoro::Task<> confirmFactoryBanksAsync();
    QCoro::Task<> leaveInEngineAsync();
    QCoro::Task<> previewIntoAsync(QPointer<QPushButton> button, QPointer<QLabel> text,
                                   std::function<std::optional<Json>()> build,
                                   std::function<std::optional<QString>()> check);
    QCoro::Task<> keepAsync(Json op, std::optional<QList<int>> keep = std::nullopt);
    QCoro::Task<> blockAsync(std::function<Json(int first, int count)> makeOp, std::function<int(int first, int count)> keepSlot);
    QCoro::Task<> dropAsync(QList<int> slotNumbers, int target);
    QCoro::Task<> insertSlotAsync();
    QCoro::Task<> renameListAsync();
    QCoro::Task<> duplicateListAsync();
    QCoro::Task<> clearListAsync();
    QCoro::Task<> chooseListAsync(int list);
    QCoro::Task<> renumberListAsync();
    QCoro::Task<> swapListsAsync();
    QCoro::Task<> listSettingsAsync();
    QCoro::Task<> slotSettingsAsync();
    QCoro::Task<> moveSlotsToAsync();
    QCoro::Task<> swapSlotsAsync();
    QCoro::Task<> copySlotsToListAsync(bool move);
    QCoro::Task<> assignAsync();
    QCoro::Task<> showSlotSoundAsync();
    // The Set List chooser of the dialogs, proposing that list (the first when it is gone).
    QComboBox* listCombo(int list) const;
    std::optional<EditWords::ListRow> currentList() const;
    std::optional<EditWords::SlotRow> chosenSlotRow() const;
    QCoro::Task<> takeBackAsync();
    QCoro::Task<> compareAsync();
    QCoro::Task<> saveAsync();

    void closeDialogs();

    void showState();
    void setIdle(bool idle);
    void updateButtons();
    void updateListButtons();
    void updateChangeButtons();
    void setStatus(const QString& text);
    Json args() const;
    int proposedEmptyList() const;

    EditWords::State m_state;
    Call m_call;
    UndoRedo m_undoRedo;
    bool m_busy = false;
    bool m_closed = false;
    bool m_opened = false;
    bool m_leftEngine = false;
    bool m_reloadPending = false;
    bool m_askingFactoryBanks = false;
    bool m_compared = false;
    bool m_fillingLists = false;

    std::map<QString, EditBankView*> m_bankViews;
    EditSamplesTab* m_samplesTab = nullptr;
    EditWords::BankNames m_bankNames;
    Json m_banksReply;
    int m_listIndex = -1;
    std::vector<EditWords::ListRow> m_listRows;
    std::set<int> m_keepSlots;
    std::vector<EditWords::Change> m_changes;

    QLabel* m_stateLine = nullptr;
    shell::InfoBar* m_warning = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_redo = nullptr;
    QCheckBox* m_factoryBanks = nullptr;
    shell::ProgressRing* m_ring = nullptr;
    QPushButton* m_save = nullptr;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_close = nullptr;

    QListWidget* m_listsBox = nullptr;
    QLabel* m_listTitle = nullptr;
    QLabel* m_listInfo = nullptr;
    EditSlotsView* m_slotsBox = nullptr;
    EditSlotRowsModel* m_slotRows = nullptr;
    std::vector<QPushButton*> m_listButtons;
    QPushButton* m_slotMoveTo = nullptr;
    QPushButton* m_slotSwap = nullptr;
    QPushButton* m_slotCopyTo = nullptr;
    QPushButton* m_slotMoveToList = nullptr;
    QPushButton* m_slotSettings = nullptr;
    QPushButton* m_slotAssign = nullptr;
    QPushButton* m_slotWhere = nullptr;
    QPushButton* m_slotUp = nullptr;
    QPushButton* m_slotDown = nullptr;
    QPushButton* m_slotInsert = nullptr;
    QPushButton* m_slotRemove = nullptr;
    QPushButton* m_slotClear = nullptr;

    QListWidget* m_changesList = nullptr;
    QPushButton* m_takeBack = nullptr;
    QPushButton* m_compare = nullptr;
    QVBoxLayout* m_comparePane = nullptr;
};

}  // namespace plexa::views
