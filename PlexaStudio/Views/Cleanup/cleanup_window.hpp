#pragma once
// cleanup_window: the "Duplicates and unused sounds" window of one imported set. One scrolling
// column stacks the Set Inspector, the tidy, merge and bank-space panels and the sections of the
// clean-up report; the window ties the panels' change notices together, copies the report as
// text and gives the tidy panel a folder chooser. It changes nothing by itself.
#include "Views/Cleanup/cleanup_report.hpp"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace plexa::views {

class DoctorPanel;
class MergePanel;
class TidyPanel;

class CleanupWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kNothingFound =
        "Nothing found: no sound is stored twice, and everything in this set is used.";

    // Without a tidy panel the window holds the report alone; with one it also makes the merge
    // panel and the Set Inspector over the tidy panel's set and engine call.
    explicit CleanupWindow(CleanupReport report, TidyPanel* tidy = nullptr, QWidget* owner = nullptr);

    const CleanupReport& report() const { return m_report; }
    // The intro names the set being built: the user's own set `ownSet` while sounds are added to
    // it, the new set when empty.
    void setAddingTo(const QString& ownSet);
    static QString introText(const QString& addingTo);
    DoctorPanel* inspector() const { return m_inspector; }
    TidyPanel* tidyPanel() const { return m_tidy; }
    MergePanel* mergePanel() const { return m_merge; }
    // A panel is still waiting for the engine.
    bool isLoading() const;

    // Asks for the folder a tidied copy goes into; none when cancelled.
    QCoro::Task<std::optional<QString>> chooseTidyFolderAsync();
    // Puts the report's text on the clipboard and words the outcome on the button.
    QCoro::Task<> copyAsync();

    // Reads the report and the sounds nothing plays again, after a change to the set.
    QCoro::Task<> reloadReportAsync();

Q_SIGNALS:
    void closed();
    // The report was read again (or could not be).
    void reportReloaded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildBody();
    QWidget* buildButtons();
    QWidget* sectionView(const CleanupReport::Section& section, int index);
    void showSections();

    CleanupReport m_report;
    TidyPanel* m_tidy = nullptr;
    MergePanel* m_merge = nullptr;
    DoctorPanel* m_inspector = nullptr;
    QVBoxLayout* m_body = nullptr;
    QLabel* m_summary = nullptr;
    std::vector<QWidget*> m_sectionViews;
    int m_reloads = 0;
    QPushButton* m_copy = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace plexa::views
