/*
 * Opens the sample import window through a replaceable factory and keeps at most one tracked at a
 * time. A request either brings the tracked window forward or builds, wires, shows and then loads
 * a new one. The window reports back by signals for creation and closing and by a refusal hook,
 * which passes its message to the import flow. Work that can outlive this object holds a guarded
 * pointer and checks it before touching members again.
 */
#include "Views/SampleIntake/sample_intake_hand_off.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/window_placement.hpp"
#include "Views/Import/import_flow.hpp"
#include "Views/SampleIntake/sample_intake_window_base.hpp"

#include <exception>
#include <stdexcept>

namespace plexa::views {

namespace {

SampleIntakeHandOff::Factory& sampleIntakeFactory() {
    // Built on first call, so a factory can be registered during static initialisation whatever
    // order the source files start in.
    static SampleIntakeHandOff::Factory factory;
    return factory;
}

}  // namespace

SampleIntakeHandOff::Factory SampleIntakeHandOff::setFactory(Factory factory) {
    // The old factory is moved out before the new one takes its place, so a caller can put it back
    // later. Setting an empty factory makes openAsync throw.
    Factory previous = std::move(sampleIntakeFactory());
    sampleIntakeFactory() = std::move(factory);
    return previous;
}

SampleIntakeHandOff::SampleIntakeHandOff(FlowHost& host, ImportFlow& import,
                                         std::function<QCoro::Task<>()> afterLibrariesChanged, QObject* parent)
    : QObject(parent), m_host(host), m_import(import), m_afterLibrariesChanged(std::move(afterLibrariesChanged)) {
    setObjectName(QStringLiteral("SampleIntakeHandOff"));
}

QCoro::Task<> SampleIntakeHandOff::onSampleIntakeRequested(std::optional<engine::BrowseSource> source) {
    // openAsync dereferences the session unchecked, so a request without one ends here, silently.
    if (!m_host.session()) co_return;
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        co_return;
    }
    QPointer<SampleIntakeHandOff> alive(this);
    // Kept in the coroutine's own frame, so it can be read after the await even if this object is
    // gone; the host is reached only while it lives.
    std::optional<QString> failed;
    try {
        co_await openAsync(std::move(source));
    } catch (const std::exception& failure) {
        failed = QString::fromUtf8(failure.what());
    }
    if (alive && failed) m_host.setStatusText(QStringLiteral("The sample import could not open: ") + *failed);
}

QCoro::Task<> SampleIntakeHandOff::openAsync(std::optional<engine::BrowseSource> source) {
    const Factory& factory = sampleIntakeFactory();
    if (!factory) throw std::runtime_error("this build has no sample import window.");
    // Only an imported set is a place to start from; the set being built is not.
    if (source && source->kind != QLatin1String("donor")) source.reset();
    QWidget* owner = m_host.dialogOwner();
    SampleIntakeWindowBase* window = factory(owner, m_host.session()->client(), std::move(source));
    if (!window) throw std::runtime_error("the window could not be made.");
    window->setAddingTo(m_host.session()->addingTo);
    QPointer<SampleIntakeHandOff> alive(this);
    QPointer<SampleIntakeWindowBase> opened(window);
    // Recorded before the load is awaited, so a second request during loading raises this window
    // instead of building another.
    m_window = window;
    connect(window, &SampleIntakeWindowBase::created, this, [this](const QString& name) {
        shell::detach(QStringLiteral("MainWindow.SampleIntakeCreated"), onSampleIntakeCreated(name));
    });
    connect(window, &SampleIntakeWindowBase::closed, this, [this, window] {
        // The comparison keeps a late close of an earlier window from clearing the record of a
        // newer one.
        if (m_window == window) m_window = nullptr;
    });
    // The hook captures the guarded pointer, not `this`, and refuseAsync is static, so a refusal
    // arriving after this object is destroyed ends quietly.
    window->setRefusalHook([alive](QWidget* refusalOwner, QString message, bool needsASet) {
        return refuseAsync(alive, refusalOwner, std::move(message), needsASet);
    });
    // An owned window that does not block the main window.
    window->setParent(owner, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::NonModal);
    shell::WindowPlacement::fitToScreen(*window, owner);
    window->show();
    co_await window->loadAsync();
    if (!alive || !opened) co_return;
}

QCoro::Task<> SampleIntakeHandOff::refuseAsync(QPointer<SampleIntakeHandOff> handOff, QWidget* owner, QString message,
                                               bool needsASet) {
    if (!handOff) co_return;
    // Named, not temporaries of the awaited call: g++ destroys some of those twice in a coroutine.
    std::function<void()> closeWindow = [handOff] {
        // Checked again here because the object may go away between the offer and the moment this
        // runs.
        if (handOff) handOff->closeSampleIntakeWindow();
    };
    const QString title = QStringLiteral("Could not create the Multisample");
    const QString closeText = QStringLiteral("Close");
    co_await handOff->m_import.sayOrOfferImportAsync(owner, title, message, closeText, needsASet, std::move(closeWindow));
}

QCoro::Task<> SampleIntakeHandOff::onSampleIntakeCreated(QString multisampleName) {
    QPointer<SampleIntakeHandOff> alive(this);
    std::optional<QString> failed;
    try {
        // An empty callback skips the refresh and the success message still appears.
        if (m_afterLibrariesChanged) co_await m_afterLibrariesChanged();
    } catch (const std::exception& failure) {
        failed = QString::fromUtf8(failure.what());
    }
    if (!alive) co_return;
    if (failed) {
        m_host.setStatusText(QStringLiteral("Could not refresh the lists: ") + *failed);
        co_return;
    }
    m_host.setStatusText(QStringLiteral("New Multisample “") + multisampleName +
                         QStringLiteral("” and its Program are in My Samples."));
}

void SampleIntakeHandOff::closeSampleIntakeWindow() {
    if (m_window) m_window->close();
}

}  // namespace plexa::views
