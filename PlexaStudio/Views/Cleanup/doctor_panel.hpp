#pragma once
// doctor_panel: the "Set Inspector" section of the cleanup window. It checks one imported set,
// lists what is wrong (the worst first), finds sounds stored twice, and repairs one problem at a
// time: a repair is previewed first and only the previewed repair is made, under the preview's
// token. Checking, finding duplicates and previewing change nothing. A later request wins: the
// replies of earlier checks and choice listings are dropped.
#include "Views/Cleanup/doctor_words.hpp"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace plexa::views {

class TextLinesView;

class DoctorPanel : public QWidget {
    Q_OBJECT
public:
    using Json = DoctorWords::Json;
    using Call = std::function<QCoro::Task<Json>(QString method, Json params)>;

    DoctorPanel(QString setId, Call call, QWidget* parent = nullptr);

    // Places the controls; the cleanup window calls it once.
    QWidget* build();
    // Another panel changed the set: the duplicates go, and a check shown before runs again.
    void reload();

    const QString& setId() const { return m_setId; }
    int busyCount() const { return m_busy; }
    bool scanned() const { return m_scanned; }

    // The actions behind the buttons, for the runner and for tests that await them.
    enum class Area { Main, Repair };
    QCoro::Task<> runAsync(QCoro::Task<> (DoctorPanel::*action)(), Area area);
    QCoro::Task<> checkAsync();
    QCoro::Task<> duplicatesAsync();
    QCoro::Task<> choicesAsync();
    QCoro::Task<> previewAsync();
    QCoro::Task<> repairAsync();

Q_SIGNALS:
    // A repair reply arrived (made or not).
    void changed();

private:
    std::optional<QString> key() const;
    void updateRepairButtons();
    void fillProblems(const Json& scan);
    int filterIndex() const;
    void start(const char* context, QCoro::Task<> (DoctorPanel::*action)(), Area area);

    QString m_setId;
    Call m_call;
    std::vector<QString> m_problemIds;
    std::vector<QString> m_choiceIds;
    std::optional<QString> m_previewedKey;
    std::optional<QString> m_token;
    quint64 m_scanNumber = 0;
    quint64 m_choicesNumber = 0;
    int m_busy = 0;
    bool m_filling = false;
    bool m_scanned = false;
    bool m_built = false;

    QRadioButton* m_filters[4] = {};
    QPushButton* m_check = nullptr;
    QPushButton* m_duplicates = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_notChecked = nullptr;
    TextLinesView* m_findings = nullptr;
    QComboBox* m_problems = nullptr;
    QComboBox* m_repairs = nullptr;
    QPushButton* m_preview = nullptr;
    QPushButton* m_repair = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_result = nullptr;
    TextLinesView* m_duplicatesText = nullptr;
};

// A wrapping label whose text can be selected, in a theme brush that follows the theme.
QLabel* inspectorText(const QString& objectName, const char* brushKey, QWidget* parent, bool selectable = true);
// Keeps a widget's text colour on a theme brush across theme changes.
void followBrush(QWidget* widget, const char* brushKey);

}  // namespace plexa::views
