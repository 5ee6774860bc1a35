#pragma once
// SoundBrowsePage: the Programs page and the Combinations page. Each lists the sounds of one
// source (an imported set or the set being built), narrowed by bank tabs, in a multi-selection
// list painted by one delegate, so a set of thousands of Programs loads and filters at once. The
// Programs page also shows a detail card for the selected Program. A listing that arrives after
// the user chose another source is dropped. Placing the selected sounds is not done here: the
// page says when its Add button was pressed or a placed row asked for its menu.
#include "Engine/engine_session.hpp"
#include "Engine/row_models.hpp"
#include "Views/Common/page_interfaces.hpp"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QListView;
class QPushButton;
class QStringListModel;

namespace plexa::ui {
class InstrumentPhoto;
class PianoLid;
}  // namespace plexa::ui

namespace plexa::views {

class FlowHost;
class SoundRowModel;

class SoundBrowsePage : public QWidget, public PlaceableSounds {
    Q_OBJECT
public:
    enum class Kind { Programs, Combinations };

    static constexpr const char* kAllBanks = "All banks";

    SoundBrowsePage(Kind kind, FlowHost& host, QWidget* parent = nullptr);
    ~SoundBrowsePage() override;

    Kind kind() const { return m_kind; }

    // Replaces the source choices with the set being built and the imported sets, in order. The
    // chosen source stays chosen while it is still listed; nothing is loaded: the rows shown stay.
    void rebuildSources(const std::vector<engine::PackageRow>& packages);
    std::vector<engine::BrowseSource> sources() const { return m_sources; }
    std::optional<engine::BrowseSource> selectedSource() const;
    // Chooses a source as the user does; the listing runs without being awaited.
    void chooseSource(int index);
    // Shows the source the other browse page was set to: listed at once while the page shows,
    // else when it is next shown. An unlisted source changes nothing.
    void followSource(const engine::BrowseSource& source);
    // The source chosen first: the first imported set of the keyboard the new set is built for,
    // else the first imported set; -1 with none imported.
    static int firstSourceFor(const QStringList& keyboards, const QString& target);
    bool showsOwnSet() const;

    // Lists the chosen source again; failures go to the status line, never to the caller.
    QCoro::Task<> loadAsync() override;

    // Shows a listing of `source` as if it had just arrived (the page's own kind only).
    void showListing(const engine::BrowseSource& source, engine::EngineSession::Browse<engine::ProgramRow> browse);
    void showListing(const engine::BrowseSource& source, engine::EngineSession::Browse<engine::CombiRow> browse);

    // Why the chosen set's sounds cannot go into the set being built (a NAUTILUS set's into a
    // DUDERU's), said on the Add button, which then stays off; empty while they can.
    QString addRefusal() const;

    // Set while sounds are being placed: the Add button stays disabled.
    void setPlacing(bool placing) override;
    bool isPlacing() const { return m_placing; }

    const std::vector<engine::ProgramRow>& programRows() const { return m_programRows; }
    const std::vector<engine::CombiRow>& combiRows() const { return m_combiRows; }
    // The rows the list shows now (after the bank filter).
    std::vector<engine::ProgramRow> shownProgramRows() const;
    std::vector<engine::CombiRow> shownCombiRows() const;
    // The selected rows that can be placed, in the order the list reports its selection; none
    // while the rows shown are a listing of another source than the one chosen (its own listing
    // not in yet): nothing of another set is added.
    std::vector<engine::ProgramRow> selectedPlaceablePrograms() const override;
    std::vector<engine::CombiRow> selectedPlaceableCombis() const override;

    QStringList bankTabs() const;
    QString selectedBankTab() const;
    void selectBankTab(const QString& tab);

    // Opens the shown rows in a plain-text list window over the host's window.
    QWidget* popOut();

    // The rows whose bank is the selected tab; all rows for "All banks" or no tab. A new list.
    template <typename Row>
    static std::vector<Row> filterByBank(const std::vector<Row>& rows, const std::optional<QString>& selectedTab) {
        if (!selectedTab || *selectedTab == QLatin1String(kAllBanks)) return rows;
        std::vector<Row> kept;
        for (const Row& row : rows)
            if (row.bank == *selectedTab) kept.push_back(row);
        return kept;
    }
    // "All banks", then the distinct non-empty banks in order of first appearance.
    static QStringList bankTabsFor(const QStringList& banks);
    // A text cut to `width` characters with a closing "…", or padded with spaces on the right.
    static QString fitted(const QString& text, int width);
    static QString popOutLine(const engine::ProgramRow& row);
    static QString popOutLine(const engine::CombiRow& row);
    // The Combination detail card's list of the timbres that play and the Programs they play.
    static QString timbresText(const engine::CombiRow& row);
    // The line under the page's title for a listing of `source`; `keptRows` is what the set has as
    // the changes kept for it leave it (-1: none kept).
    static QString subtitleFor(Kind kind, int rows, const engine::BrowseSource& source, int hiddenPlaceholders,
                               int editedInits, int keptRows = -1);

Q_SIGNALS:
    // The Add button: the placing flow reads the selected placeable rows.
    void addRequested();
    // A right click on a sound placed in a bank only: the placement menu for it.
    void bankPlacementMenuRequested(const QString& targetSetList, const QString& targetSlot, const QString& name,
                                    const QString& destination, const QString& noun);
    // A listing was shown (a dropped or failed one is not).
    void listingShown();
    // The user (or the first showing) chose a source; not raised when the page follows the other.
    void sourceChosen(const plexa::engine::BrowseSource& source);

protected:
    // Shown with no set chosen while sets are imported: the first imported set is chosen and
    // listed, rather than an empty page that asks for a choice each time.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildTable();
    QWidget* buildDetailCard();
    QWidget* buildCombiDetailCard();
    void onSourceChanged();
    void onBankChanged();
    void onSelectionChanged();
    void showAddButton();
    void onContextRequested(const QPoint& position);
    void showRows(const engine::BrowseSource& source, const QStringList& banks, int hiddenPlaceholders, int editedInits,
                  int keptRows);
    void showBankTabs(const QStringList& banks);
    void applyBankFilter();
    void showProgramDetail(const engine::ProgramRow* row);
    void showCombiDetail(const engine::CombiRow* row);
    QString noun() const;

    const Kind m_kind;
    FlowHost& m_host;
    std::vector<engine::BrowseSource> m_sources;
    QStringList m_sourceKeyboards;  // beside m_sources: each imported set's keyboard
    bool m_listStale = false;        // a followed source not yet listed
    std::optional<engine::BrowseSource> m_listedSource;  // whose listing the rows shown are
    bool showsChosenListing() const;
    std::vector<engine::ProgramRow> m_programRows;
    std::vector<engine::CombiRow> m_combiRows;
    quint64 m_loadRun = 0;
    bool m_rebuilding = false;
    bool m_showingTabs = false;
    bool m_placing = false;

    QComboBox* m_sourceCombo = nullptr;
    QPushButton* m_addButton = nullptr;
    QLabel* m_addRefusal = nullptr;  // why m_addButton is greyed, when it is for the set shown
    QLabel* m_subtitle = nullptr;
    QListView* m_bankTabs = nullptr;
    QStringListModel* m_tabModel = nullptr;
    QListView* m_list = nullptr;
    SoundRowModel* m_model = nullptr;
    QLabel* m_empty = nullptr;

    // The Programs page's detail card.
    ui::InstrumentPhoto* m_photo = nullptr;
    ui::PianoLid* m_piano = nullptr;
    QLabel* m_render = nullptr;
    QLabel* m_photoCredit = nullptr;
    QLabel* m_detailName = nullptr;
    QLabel* m_detailWhere = nullptr;
    QFrame* m_enginePill = nullptr;
    QLabel* m_detailEngine = nullptr;
    QLabel* m_detailSamples = nullptr;

    // The Combinations page's detail card.
    QLabel* m_combiName = nullptr;
    QLabel* m_combiWhere = nullptr;
    QLabel* m_combiParts = nullptr;
};

}  // namespace plexa::views
