// SampleEditorWindow: the multisample page, the two keyboards with their zone bands and pointer
// texts, the choice among several multisamples of one sample, and opening a zone's sample.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Duderu.UI/Controls/Keyboard/key_zone.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Parameters/rotary_knob.hpp"
#include "Duderu.UI/Controls/Panel/section_frame.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/multisample_delete.hpp"
#include "Shell/crash_reporter.hpp"
#include "Views/SampleEditor/multisample_delete_flow.hpp"

#include <QComboBox>
#include <QListView>
#include <QLocale>

#include <set>

namespace plexa::views {

namespace {

using namespace std::chrono_literals;

const QString kPointAtKey = QStringLiteral("Point at a key to see which sample it plays; click a zone to open it.");

// Pads with a zero to at least two digits: 3 gives 03 and 12 stays 12; longer numbers are not cut.
QString sampleEditorTwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// Fresh zone objects for a keyboard, owned by it.
void sampleEditorSetBands(ui::PianoKeyboard* keyboard, const std::vector<engine::KeyBand>& bands) {
    // The old zones are noted before the keyboard gets its new ones, as they must be deleted
    // afterwards and not while the keyboard still refers to them.
    const QList<ui::KeyZone*> old = keyboard->zones();
    QList<ui::KeyZone*> zones;
    for (const engine::KeyBand& band : bands) {
        auto* zone = new ui::KeyZone(keyboard);
        zone->setLabel(band.label);
        zone->setLow(band.low);
        zone->setHigh(band.high);
        zone->setColorIndex(band.colorIndex);
        zone->setRow(band.row);
        zone->setSelected(band.isSelected);
        zones.append(zone);
    }
    keyboard->setZones(zones);
    // deleteLater waits for the event loop, so a zone whose own event led to this update is not
    // destroyed while that event is still being handled.
    for (ui::KeyZone* zone : old) zone->deleteLater();
}

}  // namespace

// Reads the multisample list and then brings the page in line with it. Exceptions pass to the
// caller; the guard object below still ends the busy state.
QCoro::Task<> SampleEditorWindow::loadMultisamplesAsync() {
    QPointer<SampleEditorWindow> self(this);
    beginBusy();
    setStatus(QStringLiteral("Reading Multisamples\u2026"));
    // Its destructor runs on each way out of the coroutine: early return, exception or normal end.
    // It therefore also covers the wait for showMultisampleAsync at the bottom, and it does
    // nothing when the window is gone.
    struct EndBusy {
        QPointer<SampleEditorWindow> window;
        ~EndBusy() {
            if (window) window->endBusy();
        }
    } endBusy;
    endBusy.window = self;
    const engine::Json reply =
        co_await callAsync("sample.multisamples", engine::JsonArgs::of("packageId", m_packageId), 10min);
    if (!self || m_closed) co_return;
    const engine::MultisampleList list = engine::SampleEditorJson::parseMultisamples(reply);
    // Set before the list is filled; from here on onFilterChanged refilters this list as well.
    m_msLoaded = true;
    m_allMsRows.clear();
    for (const engine::MultisampleItem& item : list.multisamples) m_allMsRows.push_back(engine::MsRow::from(item));
    fillMsList();
    updateListCount();
    setStatus(list.total != 0 ? QLocale().toString(list.total) +
                                    " Multisamples. Point at a key to see which sample it plays; click a zone to open it."
                              : QStringLiteral("This set holds no Multisample that could be read."));
    // A multisample already on show, for example one found through the open sample, is kept and
    // only its rows and keys are brought up to date. Otherwise the first row that passes the
    // filter is opened with its first zone, and nothing is opened when the filter leaves no row.
    if (m_currentMultisample) {
        syncMsRow();
        syncZoneRow();
        updateKeyboards();
    } else if (m_msRows->rowCount() > 0) {
        co_await showMultisampleAsync(m_msRows->at(0)->id, true);
    }
}

// Rebuilds the shown rows from m_allMsRows, which keeps the whole list. syncMsRow follows because
// setting new rows does not by itself select the current multisample again.
void SampleEditorWindow::fillMsList() {
    const bool filling = std::exchange(m_fillingMs, true);
    std::vector<engine::MsRow> rows;
    for (const engine::MsRow& row : m_allMsRows)
        if (engine::SampleBrowsingMath::matchesMultisample(row.item, m_filter)) rows.push_back(row);
    m_msRows->setRows(std::move(rows));
    m_fillingMs = filling;
    syncMsRow();
}

// Makes a multisample the current one, from the cache or from the engine, and refreshes what
// depends on it. With openFirstZone it goes on to open the first zone that has a sample; callers
// that start from a sample pass false, so that sample stays open.
QCoro::Task<> SampleEditorWindow::showMultisampleAsync(QString id, bool openFirstZone) {
    QPointer<SampleEditorWindow> self(this);
    // Counted up before the cache is looked at, so a cached choice also outdates a request still
    // under way. If A is requested as 5 and B then comes from the cache as 6, A's reply finds 5
    // against 6 and is dropped.
    const std::uint32_t generation = ++m_msGeneration;
    engine::MultisampleDetail detail;
    if (auto cached = m_msCache.find(id); cached != m_msCache.end()) {
        detail = cached->second;
    } else {
        beginBusy();
        engine::Json reply;
        try {
            reply = co_await callAsync("sample.multisample",
                                       engine::JsonArgs::of("packageId", m_packageId, "multisample", id), 5min);
        } catch (...) {
            // The busy state has to be ended before the exception goes on, as the callers only
            // report the message.
            if (self) endBusy();
            throw;
        }
        if (!self) co_return;
        // Ended before the generation test, so that a dropped reply still closes the busy state it
        // opened.
        endBusy();
        if (generation != m_msGeneration || m_closed) co_return;
        detail = engine::SampleEditorJson::parseMultisample(reply);
        m_msCache[id] = detail;
    }
    // Set before the calls below, since the title, the row syncs and the keyboards read this
    // member and not the local detail.
    m_currentMultisample = detail;
    {
        // onMsSelected and onZoneSelected return at once while this flag is up, so filling the
        // zone list is not taken for a click on a zone.
        const bool filling = std::exchange(m_fillingMs, true);
        std::vector<engine::ZoneRow> rows;
        for (const engine::MultisampleZone& zone : detail.zones) rows.push_back(engine::ZoneRow::from(zone));
        m_zoneRows->setRows(std::move(rows));
        m_fillingMs = filling;
    }
    IndexListTrailer->setText(QLocale().toString(qlonglong(detail.zones.size())) + " indexes");
    MsUsedByText->setText(multisampleUsers(detail));
    MsDeleteButton->setVisible(engine::MultisampleDelete::canDelete(&detail));
    updateMsTitle();
    syncMsRow();
    syncZoneRow();
    updateKeyboards();
    if (openFirstZone) {
        // The loop runs over the local detail, which stays in the coroutine's frame even if
        // m_currentMultisample is replaced during the wait.
        for (const engine::MultisampleZone& zone : detail.zones) {
            if (!zone.hasSample()) continue;
            updateIndexPanel(&zone);
            co_await openZoneAsync(zone);
            break;
        }
    }
}

// Names the Programs first and then the Combinations, each with its place in brackets if it has
// one. With no users at all, the engine's note is preferred to the general sentence.
QString SampleEditorWindow::multisampleUsers(const engine::MultisampleDetail& detail) {
    QStringList users;
    for (const auto* list : {&detail.programs, &detail.combinations})
        for (const engine::MultisampleUser& user : *list)
            users.append(user.where.isEmpty() ? user.name : user.name + " (" + user.where + ")");
    if (users.isEmpty())
        return detail.note.isEmpty() ? QStringLiteral("No Program or Combination of this set plays it.") : detail.note;
    const QString separator = QStringLiteral("  \u00b7  ");
    // Up to 12 names are written out in full. With 15 users the first 12 are followed by "and 3
    // more".
    if (users.size() <= 12) return users.join(separator);
    return users.mid(0, 12).join(separator) + separator + "and " + QString::number(users.size() - 12) + " more";
}

// Without a multisample the title gives the reason: none chosen yet on page 2, or none that plays
// the open sample. With neither a multisample nor an open sample elsewhere, it stays empty.
void SampleEditorWindow::updateMsTitle() {
    QString title;
    if (m_currentMultisample)
        title = engine::SampleBrowsingMath::multisampleTitle(*m_currentMultisample);
    else if (m_page == 2)
        title = QStringLiteral("Choose a Multisample.");
    else if (m_currentDetail)
        title = QStringLiteral("No Multisample of this set plays this sample.");
    const QString index =
        m_currentMultisample && m_currentMultisample->index ? QString::number(*m_currentMultisample->index) : QString();
    KeysTrailer->setText(m_currentMultisample ? "#" + index + " " + m_currentMultisample->name : QString());
    KeysFrame->setToolTip(title);
    MsKeysTrailer->setText(m_currentMultisample ? "#" + index + " " + m_currentMultisample->name + " \u00b7 " +
                                                      QLocale().toString(qlonglong(m_currentMultisample->zones.size())) +
                                                      " indexes"
                                                : QString());
    // Only written when there is no multisample; otherwise updateHover is in charge of this text.
    if (!m_currentMultisample) KeyInfoText->setText(title);
}

// A null zone puts the panel at rest: the knobs go to fixed positions, their texts show a dash and
// no key is marked. Zones are numbered from 0 but shown from 1, so zone 0 reads INDEX 01.
void SampleEditorWindow::updateIndexPanel(const engine::MultisampleZone* zone) {
    IndexFrame->setTitle(zone ? "INDEX " + sampleEditorTwoDigits(zone->zone + 1) : QStringLiteral("INDEX"));
    const QString none = QString(QChar(0x2014));
    RootKnob->setValue(zone ? zone->root : 60);
    // The engine's note name is shown when there is one, otherwise the plain key number.
    RootKnob->setValueText(zone ? (zone->rootName.isEmpty() ? QString::number(zone->root) : zone->rootName) : none);
    TopKnob->setValue(zone ? zone->high : 127);
    TopKnob->setValueText(zone ? (zone->highName.isEmpty() ? QString::number(zone->high) : zone->highName) : none);
    TuneKnob->setValue(zone ? zone->tune : 0);
    TuneKnob->setValueText(zone ? engine::ZoneRow::signedText(zone->tune) : none);
    LevelKnob->setValue(zone ? zone->level : 0);
    LevelKnob->setValueText(zone ? engine::ZoneRow::signedText(zone->level) : none);
    MsKeys->setSelectedNote(zone ? zone->root : -1);
}

// Gives the first zone that plays the open sample, or null. The pointer leads into
// m_currentMultisample, so it must not be kept once that member is replaced or reset.
const engine::MultisampleZone* SampleEditorWindow::currentSampleZone() const {
    if (!m_currentMultisample || !m_currentItem) return nullptr;
    for (const engine::MultisampleZone& zone : m_currentMultisample->zones)
        if (zone.sample && *zone.sample == m_currentItem->id) return &zone;
    return nullptr;
}

// Redraws both keyboards from the current multisample and the open sample, so it is called after
// either of them changes.
void SampleEditorWindow::updateKeyboards() {
    const engine::MultisampleDetail* detail = m_currentMultisample ? &*m_currentMultisample : nullptr;
    const std::optional<QString> selected = m_currentItem ? std::optional<QString>(m_currentItem->id) : std::nullopt;
    sampleEditorSetBands(SampleKeys, engine::SamplePanel::zones(detail, selected, false));
    sampleEditorSetBands(MsKeys, engine::SamplePanel::zones(detail, selected, false));
    // The marked key is the root of the sample's zone. Failing that, it is the key stored with the
    // sample itself, and -1 marks none.
    if (const engine::MultisampleZone* zone = currentSampleZone())
        SampleKeys->setSelectedNote(zone->root);
    else if (m_currentItem && m_currentItem->key)
        SampleKeys->setSelectedNote(*m_currentItem->key);
    else
        SampleKeys->setSelectedNote(-1);
    // The texts depend on the same two members, and the pointer may be resting on a key whose zone
    // has just changed.
    updateHover();
}

// A key under the pointer wins over the resting text. A negative m_hoveredKey means that no key is
// pointed at.
void SampleEditorWindow::updateHover() {
    const std::vector<engine::MultisampleZone> none;
    const std::vector<engine::MultisampleZone>& zones = m_currentMultisample ? m_currentMultisample->zones : none;
    if (m_hoveredKey >= 0 && m_currentMultisample) {
        const QString text = engine::SampleBrowsingMath::keyInfoText(m_hoveredKey, zones);
        KeyInfoText->setText(text);
        MsKeyInfoText->setText(text);
        return;
    }
    // With no multisample neither branch applies, and KeyInfoText keeps the reason that
    // updateMsTitle wrote there.
    if (const engine::MultisampleZone* zone = currentSampleZone())
        KeyInfoText->setText("This sample: " + engine::SampleBrowsingMath::zoneText(*zone, int(zones.size())) +
                             ". Point at a key to see what it plays.");
    else if (m_currentMultisample)
        KeyInfoText->setText(kPointAtKey);
    MsKeyInfoText->setText(m_currentMultisample ? kPointAtKey : QString());
}

void SampleEditorWindow::onKeyHover(int key) {
    // Repeated reports of the same key are dropped, so the texts are rebuilt only when the pointer
    // reaches another key or leaves.
    if (key == m_hoveredKey) return;
    m_hoveredKey = key;
    updateHover();
}

// Selects the sample's row if it is shown. A sample hidden by the filter has no row, and the
// selection is then left as it was.
void SampleEditorWindow::syncListRow(const QString& id) {
    for (int row = 0; row < m_shown->rowCount(); ++row) {
        if (m_shown->at(row)->id != id) continue;
        const bool filling = std::exchange(m_fillingSamples, true);
        SampleList->setCurrentIndex(m_shown->index(row));
        SampleList->scrollTo(m_shown->index(row));
        m_fillingSamples = filling;
        return;
    }
}

// Lines the list's selection up with m_currentMultisample under the flag; without it onMsSelected
// would take the change for a user's choice. When the multisample is filtered out the selection is
// cleared, so no other row appears to be the current one.
void SampleEditorWindow::syncMsRow() {
    const bool filling = std::exchange(m_fillingMs, true);
    int found = -1;
    if (m_currentMultisample)
        for (int row = 0; row < m_msRows->rowCount(); ++row)
            if (m_msRows->at(row)->id == m_currentMultisample->id) found = row;
    if (found >= 0) {
        MsList->setCurrentIndex(m_msRows->index(found));
        MsList->scrollTo(m_msRows->index(found));
    } else {
        MsList->selectionModel()->clear();
    }
    m_fillingMs = filling;
}

void SampleEditorWindow::syncZoneRow() {
    const bool filling = std::exchange(m_fillingMs, true);
    int found = -1;
    // The search stops at the first match, as in currentSampleZone, so a sample used by several
    // zones gives the same zone in the list and on the keyboard.
    if (m_currentItem)
        for (int row = 0; row < m_zoneRows->rowCount() && found < 0; ++row) {
            const auto& sample = m_zoneRows->at(row)->item.sample;
            if (sample && *sample == m_currentItem->id) found = row;
        }
    if (found >= 0) {
        ZoneList->setCurrentIndex(m_zoneRows->index(found));
        ZoneList->scrollTo(m_zoneRows->index(found));
    } else {
        ZoneList->selectionModel()->clear();
    }
    m_fillingMs = filling;
    // Without a matching row the index panel is left alone, so it can go on showing a zone that
    // was picked but has no sample.
    if (found >= 0) updateIndexPanel(&m_zoneRows->at(found)->item);
}

// Follows a newly opened sample to a multisample that plays it. On page 2 the user is browsing one
// multisample, so that one stays and only its marks move.
QCoro::Task<> SampleEditorWindow::showSampleOnKeyboardAsync(engine::SampleDetail detail) {
    if (m_page == 2) {
        syncZoneRow();
        updateKeyboards();
        co_return;
    }
    m_sampleMultisamples.clear();
    std::set<QString> seen;
    // A multisample that uses the sample in several zones may be listed more than once; only its
    // first entry is kept, and entries without an id are passed over. Ids A, B, A give A, B.
    for (const engine::SampleMultisampleUse& use : detail.multisamples)
        if (!use.id.isEmpty() && seen.insert(use.id).second) m_sampleMultisamples.push_back(use);
    // The current multisample is kept if it plays this sample too, otherwise the first one is
    // taken. With A and B listed, current B gives position 1, while current C leaves -1, which max
    // turns into 0.
    int position = -1;
    if (m_currentMultisample)
        for (std::size_t i = 0; i < m_sampleMultisamples.size(); ++i)
            if (m_sampleMultisamples[i].id == m_currentMultisample->id) position = int(i);
    {
        // Clearing and filling the picker moves its index; without the flag onMsPicked would start
        // a read of its own beside the one below.
        const bool filling = std::exchange(m_fillingMs, true);
        MsPicker->clear();
        for (const engine::SampleMultisampleUse& use : m_sampleMultisamples)
            MsPicker->addItem("#" + QString::number(use.index) + " \u00b7 " + use.name);
        MsPicker->setCurrentIndex(m_sampleMultisamples.empty() ? -1 : std::max(position, 0));
        MsPicker->setVisible(m_page == 0 && m_sampleMultisamples.size() > 1);
        m_fillingMs = filling;
    }
    if (!m_sampleMultisamples.empty()) {
        const QString id = m_sampleMultisamples[std::size_t(std::max(position, 0))].id;
        // Asked not to open the first zone, which could replace the sample just opened with a
        // different one.
        co_await showMultisampleAsync(id, false);
    } else {
        m_currentMultisample.reset();
        updateMsTitle();
        updateKeyboards();
    }
}

void SampleEditorWindow::onMsPicked(int index) {
    // Index -1 means that the picker is empty or has no choice. The picker's rows match
    // m_sampleMultisamples one for one, so the index can be used directly.
    if (m_fillingMs || index < 0 || index >= int(m_sampleMultisamples.size())) return;
    // The lambda captures nothing and takes the window and id as parameters: those are copied into
    // the coroutine's frame, while captures would end with the lambda object before the first wait
    // is over.
    shell::detach(QStringLiteral("SampleEditor.MsPicked"),
                [](QPointer<SampleEditorWindow> self, QString id) -> QCoro::Task<> {
                    try {
                        co_await self->showMultisampleAsync(id, false);
                    } catch (const engine::EngineException& failure) {
                        if (self) self->setStatus("Could not read the Multisample: " + failure.error().message);
                    } catch (const std::exception& failure) {
                        if (self) self->setStatus("Could not read the Multisample: " + QString::fromUtf8(failure.what()));
                    }
                    if (self) self->finishStep();
                }(this, m_sampleMultisamples[std::size_t(index)].id));
}

void SampleEditorWindow::onMsSelected() {
    if (m_fillingMs) return;
    const engine::MsRow* row = m_msRows->at(MsList->currentIndex().row());
    // Choosing the current multisample again does nothing, as a reload would jump back to its
    // first zone.
    if (!row || (m_currentMultisample && row->id == m_currentMultisample->id)) return;
    shell::detach(QStringLiteral("SampleEditor.MsSelected"),
                [](QPointer<SampleEditorWindow> self, QString id) -> QCoro::Task<> {
                    try {
                        // Unlike a choice in the picker, a choice in this list also opens the
                        // first zone with a sample, because here no sample was the starting point.
                        co_await self->showMultisampleAsync(id, true);
                    } catch (const engine::EngineException& failure) {
                        if (self) self->setStatus("Could not read the Multisample: " + failure.error().message);
                    } catch (const std::exception& failure) {
                        if (self) self->setStatus("Could not read the Multisample: " + QString::fromUtf8(failure.what()));
                    }
                    if (self) self->finishStep();
                }(this, row->id));
}

void SampleEditorWindow::onZoneSelected() {
    if (m_fillingMs) return;
    const engine::ZoneRow* row = m_zoneRows->at(ZoneList->currentIndex().row());
    if (!row) return;
    // A copy, as the row belongs to the list model, whose rows may be replaced while the zone's
    // sample is being opened.
    const engine::MultisampleZone zone = row->item;
    // Shown before the sample is opened, so a zone without a sample still shows its values.
    updateIndexPanel(&zone);
    openZone(zone);
}

void SampleEditorWindow::onKeyPressed(int note) {
    if (!m_currentMultisample) return;
    const engine::MultisampleZone* zone = engine::SampleBrowsingMath::zoneForKey(note, m_currentMultisample->zones);
    // A key that no zone covers only gets its text in the status line; the open sample and the
    // index panel stay as they are.
    if (!zone) {
        if (note >= 0) setStatus(engine::SampleBrowsingMath::keyInfoText(note, m_currentMultisample->zones));
        return;
    }
    // The found zone lies inside m_currentMultisample, which opening another sample may replace,
    // so a copy is used from here on.
    const engine::MultisampleZone copy = *zone;
    updateIndexPanel(&copy);
    openZone(copy);
}

// Starts openZoneAsync without waiting for it. Its failures are caught here and put in the status
// line, as the click handlers that call this have nobody to pass them to.
void SampleEditorWindow::openZone(const engine::MultisampleZone& zone) {
    shell::detach(QStringLiteral("SampleEditor.OpenZone"),
                [](QPointer<SampleEditorWindow> self, engine::MultisampleZone zone) -> QCoro::Task<> {
                    try {
                        co_await self->openZoneAsync(std::move(zone));
                    } catch (const engine::EngineException& failure) {
                        if (self) self->setStatus("Could not open the zone's sample: " + failure.error().message);
                    } catch (const std::exception& failure) {
                        if (self)
                            self->setStatus("Could not open the zone's sample: " + QString::fromUtf8(failure.what()));
                    }
                    if (self) self->finishStep();
                }(this, zone));
}

// Opens the sample a zone plays. A zone without one only has its text put in the status line.
QCoro::Task<> SampleEditorWindow::openZoneAsync(engine::MultisampleZone zone) {
    if (!zone.hasSample()) {
        setStatus(engine::SampleBrowsingMath::zoneText(
                      zone, m_currentMultisample ? int(m_currentMultisample->zones.size()) : 0) +
                  ".");
        co_return;
    }
    // The sample is already open with its detail, so marking the keys again is enough. If the
    // detail has not arrived yet, the selection below goes ahead.
    if (m_currentItem && *zone.sample == m_currentItem->id && m_currentDetail) {
        updateKeyboards();
        co_return;
    }
    auto known = m_itemsById.find(*zone.sample);
    // The sample may not be in the lookup, for instance while the list's pages are still being
    // read; an item is then built from what the zone knows.
    const engine::SampleItem item = known != m_itemsById.end() ? known->second : itemForZone(zone);
    syncListRow(item.id);
    co_await selectAsync(item);
}

void SampleEditorWindow::onMsDelete() {
    // The switch only springs; it holds no state.
    MsDeleteButton->setChecked(false);
    if (!m_currentMultisample || !m_currentMultisample->index || !engine::MultisampleDelete::canDelete(m_currentMultisample))
        return;
    // The detail is passed by value, because readListsAgainAsync resets m_currentMultisample while
    // this coroutine is still running.
    shell::detach(QStringLiteral("SampleEditor.MsDelete"), deleteMultisampleAsync(*m_currentMultisample));
}

QCoro::Task<> SampleEditorWindow::deleteMultisampleAsync(engine::MultisampleDetail detail) {
    QPointer<SampleEditorWindow> self(this);
    if (!m_client) {
        setStatus(QStringLiteral("Could not delete the Multisample: The engine stopped."));
        co_return;
    }
    MultisampleDeleteFlow::Steps steps;
    // The steps run between waits, when the window may already be gone, so each holds the guarded
    // pointer and tests it instead of using this.
    steps.beginBusy = [self] {
        if (self) self->beginBusy();
    };
    steps.endBusy = [self] {
        if (self) self->endBusy();
    };
    // A window that was destroyed counts as closed too.
    steps.closed = [self] { return !self || self->m_closed; };
    steps.beforeDeletion = [self] {
        if (self) self->stopPlayback();
    };
    MultisampleDeleteFlow::ReadAgain readAgain = [self] { return readListsAgainAsync(self); };
    const std::optional<QString> outcome =
        co_await MultisampleDeleteFlow::runAsync(*m_client, this, m_packageId, std::move(detail), std::move(readAgain), std::move(steps));
    if (!self) co_return;
    // No outcome means that nothing was deleted, and the status line is then left as it is.
    if (outcome) setStatus(*outcome);
    finishStep();
}

// Takes the window as a guarded pointer, since it is started late in the deletion and the window
// may have gone by then.
QCoro::Task<> SampleEditorWindow::readListsAgainAsync(QPointer<SampleEditorWindow> self) {
    if (!self || self->m_closed) co_return;
    // Whatever was read before the deletion is gone; replies still under way for it are dropped.
    ++self->m_msGeneration;
    ++self->m_selectionGeneration;
    self->m_msCache.clear();
    // Once this is empty, loadMultisamplesAsync opens the first row of the new list instead of
    // keeping the old multisample on show.
    self->m_currentMultisample.reset();
    self->m_currentItem.reset();
    self->m_currentDetail.reset();
    // loadAsync only appends to these rows and does not clear them, so without this step each
    // sample still in the set would be listed twice.
    self->m_allRows.clear();
    self->m_itemsById.clear();
    {
        const bool filling = std::exchange(self->m_fillingSamples, true);
        self->m_shown->setRows({});
        self->m_fillingSamples = filling;
    }
    self->MsDeleteButton->setVisible(false);
    // The samples come first, so that m_itemsById is filled when the multisamples are read and a
    // zone of the first one is opened.
    co_await self->loadAsync();
    if (!self || self->m_closed) co_return;
    co_await self->loadMultisamplesAsync();
}

// Builds a list item from the zone alone, for a sample the list does not hold.
engine::SampleItem SampleEditorWindow::itemForZone(const engine::MultisampleZone& zone) {
    engine::SampleItem item;
    item.id = zone.sample.value_or(QString());
    item.name = zone.sampleName;
    // The id is split at its last slash: drums/kick/a.wav gives the file a.wav and the folder
    // drums/kick. An id without a slash is the file name itself, and the folder stays empty.
    const qsizetype slash = item.id.lastIndexOf(QLatin1Char('/'));
    item.file = slash < 0 ? item.id : item.id.mid(slash + 1);
    item.folder = slash < 0 ? QString() : item.id.left(slash);
    item.key = zone.root;
    item.keyName = zone.rootName;
    item.audio = true;
    return item;
}

}  // namespace plexa::views
