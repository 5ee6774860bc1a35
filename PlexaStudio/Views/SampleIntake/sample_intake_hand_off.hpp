#pragma once
// sample_intake_hand_off: opening the sample import window from the Multisamples page. At most
// one is open: a second request brings it forward. A sound it created refreshes the lists; a
// refusal that asks for a set offers the import, which closes the window first.
#include "Engine/engine_client.hpp"
#include "Engine/row_models.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/SampleIntake/sample_intake_window_base.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace plexa::views {

class ImportFlow;

class SampleIntakeHandOff : public QObject {
    Q_OBJECT
public:
    // Makes the window over `owner` for the engine and the imported set to start from (or none).
    using Factory = std::function<SampleIntakeWindowBase*(QWidget* owner, engine::EngineClient& client,
                                                          std::optional<engine::BrowseSource> source)>;
    // The window registers itself here; tests put their own in its place.
    static Factory setFactory(Factory factory);

    SampleIntakeHandOff(FlowHost& host, ImportFlow& import, std::function<QCoro::Task<>()> afterLibrariesChanged,
                        QObject* parent = nullptr);

    QCoro::Task<> onSampleIntakeRequested(std::optional<engine::BrowseSource> source);
    QCoro::Task<> onSampleIntakeCreated(QString multisampleName);
    void closeSampleIntakeWindow();
    SampleIntakeWindowBase* openWindow() const { return m_window; }

private:
    QCoro::Task<> openAsync(std::optional<engine::BrowseSource> source);
    // The window's refusal: a message, with "Import a set…" when it asks for a set.
    static QCoro::Task<> refuseAsync(QPointer<SampleIntakeHandOff> handOff, QWidget* owner, QString message,
                                     bool needsASet);

    FlowHost& m_host;
    ImportFlow& m_import;
    std::function<QCoro::Task<>()> m_afterLibrariesChanged;
    QPointer<SampleIntakeWindowBase> m_window;
};

}  // namespace plexa::views
