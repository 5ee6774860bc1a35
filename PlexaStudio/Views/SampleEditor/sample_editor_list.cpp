// sample_editor_list: the list of the set's samples, read page by page, and its filter.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Views/SampleEditor/sample_editor_parts.hpp"

#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Engine/count_words.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QListView>

#include <chrono>
#include <utility>
#include <vector>

namespace plexa::views {

namespace {

using namespace std::chrono_literals;

}  // namespace

// ---- The list ----

QCoro::Task<> SampleEditorWindow::loadAsync() {
    // The window can be deleted while a reply is awaited, so self is tested after each wait and in
    // the handlers before a member is touched.
    QPointer<SampleEditorWindow> self(this);
    m_wavPaths.clear();
    beginBusy();
    setStatus(QStringLiteral("Reading samples\u2026"));
    try {
        int offset = 0;
        bool first = true;
        engine::SampleListSummary summary;
        int total = 0;
        for (;;) {
            engine::Json params = engine::JsonArgs::of("packageId", m_packageId, "offset", offset, "limit", pageSize());
            const engine::Json reply = co_await callAsync("sample.list", std::move(params), 10min);
            if (!self || m_closed) co_return;
            const engine::SampleListPage page = engine::SampleEditorJson::parseListPage(reply);
            std::vector<engine::SampleRow> shown;
            for (const engine::SampleItem& item : page.samples) {
                engine::SampleRow row = engine::SampleRow::from(item);
                // The filter is read again for each row, so text typed while pages are still
                // arriving also holds for the later pages. Rows it hides still go into m_allRows,
                // from which onFilterChanged rebuilds the list without asking the engine.
                if (engine::SampleBrowsingMath::matches(item, m_filter)) shown.push_back(row);
                // openZoneAsync looks samples up here by id, whether or not the filter shows them.
                m_itemsById[item.id] = item;
                m_allRows.push_back(std::move(row));
            }
            {
                // The flag is raised only around the append and then gets its former value back,
                // so nested fills do not lower it too early. The selection made further down
                // happens outside it.
                const bool filling = std::exchange(m_fillingSamples, true);
                m_shown->append(std::move(shown));
                m_fillingSamples = filling;
            }
            total = page.total;
            // Only the first page sets the summary and picks the first row with audio; doing so
            // again on later pages would pull the selection away from what the user chose
            // meanwhile.
            if (first) {
                first = false;
                summary = page.summary;
                SummaryText->setText(engine::SampleBrowsingMath::summaryText(page.total, summary.totalBytes));
                NoteText->setText(engine::SampleBrowsingMath::listNoteText(summary));
                for (int row = 0; row < m_shown->rowCount(); ++row) {
                    if (!m_shown->at(row)->item.audio) continue;
                    const QModelIndex index = m_shown->index(row);
                    SampleList->setCurrentIndex(index);
                    SampleList->scrollTo(index);
                    break;
                }
            }
            updateListCount();
            setStatus("Reading samples\u2026 " + sampleEditorGrouped(qint64(m_allRows.size())) + " of " +
                      sampleEditorGrouped(page.total));
            // The next offset has to move forward. With offset 200, a next offset of 200 or less
            // ends the loop instead of asking for the same page without end.
            if (!page.nextOffset || *page.nextOffset <= offset) break;
            offset = *page.nextOffset;
        }
        setStatus(engine::SampleBrowsingMath::loadedStatus(summary, total));
    } catch (const engine::EngineException& failure) {
        // Failures end here as status text and are not passed on, so a caller such as
        // readListsAgainAsync carries on with its next step.
        if (self) setStatus("Could not read samples: " + failure.error().message);
    } catch (const std::exception& failure) {
        if (self) setStatus("Could not read samples: " + QString::fromUtf8(failure.what()));
    }
    if (!self) co_return;
    endBusy();
    finishStep();
}

// The one trailer serves both lists and counts the rows left by the filter, not all rows read.
void SampleEditorWindow::updateListCount() {
    if (m_page == 2)
        ListTrailer->setText(engine::CountWords::of(m_msRows->rowCount(), QStringLiteral("multisample")));
    else
        ListTrailer->setText(engine::CountWords::of(m_shown->rowCount(), QStringLiteral("sample")));
}

void SampleEditorWindow::onFilterChanged() {
    safe("Filter", [this] {
        m_filter = FilterBox->text();
        // The row to keep is remembered by id, because row numbers change with the filter. Without
        // a current row the open sample is used, so it is selected again once a wider filter shows
        // it.
        QString keep;
        if (const engine::SampleRow* row = m_shown->at(SampleList->currentIndex().row()))
            keep = row->id;
        else if (m_currentItem)
            keep = m_currentItem->id;
        // Replacing the rows and selecting again both run under the flag; the handler below puts
        // it back on an exception too, or it would stay raised for good.
        const bool filling = std::exchange(m_fillingSamples, true);
        try {
            std::vector<engine::SampleRow> shown;
            for (const engine::SampleRow& row : m_allRows)
                if (engine::SampleBrowsingMath::matches(row.item, m_filter)) shown.push_back(row);
            m_shown->setRows(std::move(shown));
            if (!keep.isEmpty())
                for (int row = 0; row < m_shown->rowCount(); ++row)
                    if (m_shown->at(row)->id == keep) {
                        SampleList->setCurrentIndex(m_shown->index(row));
                        SampleList->scrollTo(m_shown->index(row));
                        break;
                    }
        } catch (...) {
            m_fillingSamples = filling;
            throw;
        }
        m_fillingSamples = filling;
        // The multisample list shares the filter text, but before its first read there are no rows
        // to filter.
        if (m_msLoaded) fillMsList();
        updateListCount();
    });
}

}  // namespace plexa::views
