// sample_editor_pages: the Sample Editor's three pages (sample, loop, multisample) and what each
// reads when it is chosen.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Panel/section_frame.hpp"
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Engine/engine_client.hpp"
#include "Shell/crash_reporter.hpp"

#include <QComboBox>
#include <QListView>
#include <QPointer>

#include <algorithm>

namespace plexa::views {

// ---- Pages ----

void SampleEditorWindow::onPageChanged(int index) {
    // A negative index stands for no page, so nothing changes and no step is counted. The rest
    // runs detached because it may wait for the engine.
    if (index < 0) return;
    shell::detach(QStringLiteral("SampleEditor.Page"), pageChangedAsync(index));
}

// Does the part of a page change that needs no engine, so panels, titles and lists already match
// the new page while pageChangedAsync waits for data.
void SampleEditorWindow::setPage(int page) {
    m_page = page;
    SamplePage->setVisible(page == 0);
    LoopPage->setVisible(page == 1);
    MsPage->setVisible(page == 2);
    SampleList->setVisible(page != 2);
    MsList->setVisible(page == 2);
    ListFrame->setTitle(page == 2 ? QStringLiteral("MULTISAMPLES") : QStringLiteral("SAMPLES"));
    static const QString names[] = {QStringLiteral("SAMPLE EDIT"), QStringLiteral("LOOP EDIT"),
                                    QStringLiteral("MULTISAMPLE EDIT")};
    // The clamp keeps the index inside the three names: a page of 5 would read the last one
    // instead of running past the array.
    PageNameText->setText(names[std::clamp(page, 0, 2)]);
    // The picker needs a real choice: with one Multisample, or none, it stays hidden.
    MsPicker->setVisible(page == 0 && m_sampleMultisamples.size() > 1);
    updateListCount();
    updateMsTitle();
    if (page == 1) updateJoin();
    // The bar is written only when it differs, so a page chosen on the bar itself does not write
    // back the index it already has.
    if (PageBar->selectedIndex() != page) PageBar->setSelectedIndex(page);
}

QCoro::Task<> SampleEditorWindow::pageChangedAsync(int page) {
    // The window can be destroyed while this coroutine waits, so self is asked after a wait before
    // members are used again.
    QPointer<SampleEditorWindow> self(this);
    try {
        setPage(page);
        if (page == 2) {
            // Once the Multisamples are loaded, a return to the page just lines up rows and
            // keyboards with the present selection; the list is not read again.
            if (m_msLoaded) {
                syncMsRow();
                syncZoneRow();
                updateKeyboards();
            } else {
                co_await loadMultisamplesAsync();
            }
        } else {
            // The loop page draws its join from decoded audio, which is fetched here unless the
            // close-up already belongs to the current sample.
            if (page == 1) {
                co_await ensureAudioAsync();
                if (!self) co_return;
            }
            if (m_currentDetail) co_await showSampleOnKeyboardAsync(*m_currentDetail);
        }
    } catch (const engine::EngineException& failure) {
        // The wording follows the page this call was given, not m_page, which another page change
        // may have altered during the wait.
        if (self)
            setStatus((page == 2 ? "Could not read Multisamples: " : "Could not show the sample: ") +
                      failure.error().message);
    } catch (const std::exception& failure) {
        if (self)
            setStatus((page == 2 ? "Could not read Multisamples: " : "Could not show the sample: ") +
                      QString::fromUtf8(failure.what()));
    }
    // Reached after success and after either handler, so a page that failed to load still counts
    // as settled.
    if (self) finishStep();
}

}  // namespace plexa::views
