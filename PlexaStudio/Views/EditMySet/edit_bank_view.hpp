#pragma once
// edit_bank_view: the bank tabs of the Edit my set window and the sound browser they and the
// window's pick dialogs use.
//
// The browser shows one bank of one kind at a time, its rows asked of the engine with one
// "donor.edit_where_used" per bank; the bank view adds the where-used pane and the sound actions
// (move, swap, copy, rename, set to Init), each one operation through the window's change flow.
#include "Views/EditMySet/edit_words.hpp"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace plexa::views {

class EditSetWindow;

// The slots of one bank: number and name, and how many objects play each.
class EditObjectRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<EditWords::ObjectRow> rows);
    const std::vector<EditWords::ObjectRow>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<EditWords::ObjectRow> m_rows;
};

class EditSoundBrowser : public QWidget {
    Q_OBJECT
public:
    EditSoundBrowser(EditSetWindow& window, const QString& prefix, int listHeight = 0, QWidget* parent = nullptr);

    // Shows these banks of one kind of one set and loads the bank holding `item` (else the
    // first); with `select` the item's row is chosen.
    QCoro::Task<> openAsync(QString packageId, QString kind, std::vector<EditWords::BankRow> banks,
                            std::optional<EditWords::Item> item, bool select);
    std::optional<EditWords::ObjectRow> chosen() const;
    std::optional<EditWords::BankRow> bank() const;
    bool hasRows() const { return !m_model->rows().empty(); }
    bool isLoading() const { return m_loading; }
    // A failure of a load made for the browser, shown in its message line.
    void showFailure(const QString& message);

Q_SIGNALS:
    void chosenChanged();

private:
    QCoro::Task<> loadBankAsync(int bankIndex, std::optional<EditWords::Item> item, bool select);

    EditSetWindow& m_window;
    QComboBox* m_bankBox = nullptr;
    QLabel* m_message = nullptr;
    QListView* m_list = nullptr;
    EditObjectRowsModel* m_model = nullptr;
    QString m_packageId;
    QString m_kind = QStringLiteral("Program");
    std::vector<EditWords::BankRow> m_banks;
    bool m_loading = false;
    bool m_updating = false;
    int m_pendingBank = -1;
};

class EditBankView : public QWidget {
    Q_OBJECT
public:
    EditBankView(EditSetWindow& window, const QString& kind, QWidget* parent = nullptr);

    void setBanks(std::vector<EditWords::BankRow> banks) { m_banks = std::move(banks); }
    void markStale() { m_stale = true; }
    void focusOn(const EditWords::Item& item) { m_focus = item; }
    QCoro::Task<> refreshAsync();
    void updateButtons();
    EditSoundBrowser* browser() const { return m_browser; }

private:
    void showWhere();
    QCoro::Task<> targetAsync(QString title, QString verb, bool needsEmpty,
                              std::function<EditWords::Json(const EditWords::Item&, const EditWords::Item&)> makeOp,
                              bool focusOnTarget);
    QCoro::Task<> renameAsync();
    QCoro::Task<> initAsync();
    QCoro::Task<> replaceAsync();
    QCoro::Task<> showSetAsync(QPointer<EditSoundBrowser> picker, QString packageId);
    QCoro::Task<> applyFocused(EditWords::Json op, EditWords::Item focus);
    void openPicker(EditSoundBrowser* picker);

    EditSetWindow& m_window;
    QString m_kind;
    EditSoundBrowser* m_browser = nullptr;
    QLabel* m_whereTitle = nullptr;
    QVBoxLayout* m_where = nullptr;
    QPushButton* m_move = nullptr;
    QPushButton* m_swap = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_init = nullptr;
    QPushButton* m_replace = nullptr;
    std::vector<EditWords::BankRow> m_banks;
    std::optional<EditWords::Item> m_focus;
    bool m_stale = true;
};

}  // namespace plexa::views
