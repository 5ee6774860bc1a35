#pragma once
// edit_samples_tab: the Multisamples & samples tab of the Edit my set window: every user
// multisample and sample of the set, who plays it, the sample memory it takes, and the delete
// (after a dry run), rename and replace-from-a-WAV operations.
#include "Views/EditMySet/edit_words.hpp"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace plexa::views {

class EditSetWindow;

class EditSamplesTab : public QWidget {
    Q_OBJECT
public:
    explicit EditSamplesTab(EditSetWindow& window, QWidget* parent = nullptr);

    void markStale() { m_stale = true; }
    QCoro::Task<> loadAsync(bool force);
    void updateButtons();

private:
    void fillMultisamples(const QString& keepMultisample, const QString& keepSample);
    void showMultisample(const QString& keepSample);
    void showLoose();
    std::optional<EditWords::MultisampleRow> chosenMultisample() const;
    std::optional<EditWords::SampleRow> chosenSample(QListWidget* list) const;
    QCoro::Task<> renameAsync();
    QCoro::Task<> confirmDeleteAsync(EditWords::Json op, QString title);
    QCoro::Task<> replaceAsync();

    EditSetWindow& m_window;
    std::optional<EditWords::SamplesView> m_view;
    bool m_stale = true;
    bool m_filling = false;
    QLabel* m_memory = nullptr;
    QVBoxLayout* m_memoryBars = nullptr;
    QLabel* m_note = nullptr;
    QCheckBox* m_unusedOnly = nullptr;
    QListWidget* m_multisamples = nullptr;
    QVBoxLayout* m_whereMultisample = nullptr;
    QListWidget* m_msSamples = nullptr;
    QListWidget* m_loose = nullptr;
    QVBoxLayout* m_whereSample = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_deleteMs = nullptr;
    QPushButton* m_replace = nullptr;
    QPushButton* m_deleteSample = nullptr;
};

}  // namespace plexa::views
