#pragma once
// merge_panel: the "Sounds stored twice" section of the cleanup window: every sound the set
// stores more than once, grouped by kind, each group with the copy to keep; previews and merges
// every group at once or one at a time. The groups are rows of a model that a delegate paints
// (their radio buttons and "Merge these" included), so hundreds of groups open at once. One piece
// of work at a time: a reload asked for meanwhile runs once afterwards.
#include "Views/Cleanup/merge_words.hpp"
#include "Views/Cleanup/tidy_panel_kit.hpp"

#include <QAbstractListModel>
#include <QListView>
#include <QObject>
#include <QStyledItemDelegate>

#include <map>
#include <tuple>

class QCheckBox;
class QLabel;
class QPushButton;

namespace plexa::views {

// The rows the merge panel shows: kind headings, groups and the "… and N more groups" lines.
class MergeRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum RowKind { Heading, GroupRow, More };
    enum Role { KindRole = Qt::UserRole + 1, GroupRole };
    // Group boxes shown per kind; the rest are summed up in one line.
    static constexpr int kShownPerKind = 40;

    using QAbstractListModel::QAbstractListModel;
    void setGroups(std::vector<MergeWords::Group> groups);
    const std::vector<MergeWords::Group>& groups() const { return m_groups; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The copy shown as chosen: the user's choice, else the proposed one (-1: none).
    int chosen(int group) const;
    void choose(int group, int member);
    bool hasChoice(int group) const { return m_choices.contains(group); }
    // The row of a group, or -1 when it is not shown.
    int rowOf(int group) const;
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    // Why "Merge these" is off for a group that has a copy to keep: merging onto the chosen copy
    // changes nothing; empty otherwise.
    QString mergeBlocked(int group) const;
    // A copy to keep is chosen and merging onto it changes something.
    bool canMerge(int group) const;
    // The lines under a group's copies: its refusal, then why "Merge these" is off.
    QString cardNote(int group) const;
    void setFactoryBanks(bool included) { m_factoryBanks = included; }

private:
    struct Row {
        RowKind kind;
        QString text;
        int group = -1;
    };
    std::vector<MergeWords::Group> m_groups;
    std::vector<Row> m_rows;
    std::map<int, int> m_choices;
    bool m_busy = false;
    bool m_factoryBanks = false;
};

// Paints a heading, a group card (radio lines, notes, refusal, "Merge these") or a more line, and
// takes clicks on a group's radio lines and its button.
class MergeGroupsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MergeGroupsDelegate(MergeRowsModel* model, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where a group's member line and its button lie within the row's rectangle.
    QRect memberRect(const QRect& row, const QFont& font, int group, int member) const;
    QRect buttonRect(const QRect& row, const QFont& font, int group) const;

Q_SIGNALS:
    void mergeRequested(int group);

private:
    struct Layout {
        std::vector<QRect> members;
        std::vector<QRect> notes;
        QRect refused;
        QRect button;
        int height = 0;
    };
    Layout layoutOf(const QRect& row, const QFont& font, int group) const;
    MergeRowsModel* m_model;
    // Row heights by (group, width, font), measured once: the list asks for every row's size on
    // each layout, and measuring wrapped notes is what held the window up as it opened.
    mutable std::map<std::tuple<int, int, QString, QString>, int> m_heights;
};

class MergePanel : public QObject {
    Q_OBJECT
public:
    using Json = engine::Json;
    using EngineCall = tidy_kit::EngineCall;

    MergePanel(QString packageId, EngineCall call, QObject* parent = nullptr);
    ~MergePanel() override;

    // Lays the section out, starts the first load and returns the section. Called once.
    QWidget* build();
    // A load through the runner (once the running piece ends when busy).
    QCoro::Task<> reloadAsync();
    void reload();

    bool isBusy() const { return m_runner.isBusy(); }
    QWidget* section() const { return m_section; }
    MergeRowsModel* rows() const { return m_rows; }
    QListView* groupsView() const { return m_view; }
    MergeGroupsDelegate* delegate() const { return m_delegate; }
    QString statusLine() const;
    QString bodyText() const;
    // The (group, choice) pairs of every group, in order.
    std::vector<std::pair<MergeWords::Group, int>> chosen() const;

Q_SIGNALS:
    // A merge was applied and the list reloaded.
    void changed();

private:
    QCoro::Task<> loadAsync();
    QCoro::Task<> previewAllAsync();
    QCoro::Task<> mergeAllAsync();
    QCoro::Task<> mergeGroupAsync(int group);
    QCoro::Task<Json> ask(QString method, Json params);
    Json opArgs(const std::vector<std::pair<MergeWords::Group, int>>& pairs) const;
    void setBusy(bool busy);
    void updateMergeAll();

    QString m_packageId;
    EngineCall m_call;

    QWidget* m_content = nullptr;  // owned until the section takes it
    QWidget* m_section = nullptr;
    QCheckBox* m_copiesToInit = nullptr;
    QCheckBox* m_factoryBanks = nullptr;
    QLabel* m_body = nullptr;
    MergeRowsModel* m_rows = nullptr;
    MergeGroupsDelegate* m_delegate = nullptr;
    QListView* m_view = nullptr;
    QPushButton* m_previewAll = nullptr;
    QPushButton* m_mergeAll = nullptr;
    QLabel* m_status = nullptr;
    bool m_busy = false;
    tidy_kit::PanelRunner m_runner;
};

}  // namespace plexa::views
