// sample_intake_add: files coming into the window (picker, drops), reading and decoding them one
// at a time off the window's thread, the file list, removing a file and Auto-map.
#include "Views/SampleIntake/sample_intake_window.hpp"

#include <QFileDialog>
#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/decoded_audio.hpp"
#include "Audio/Import/tuning_correction.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Shell/window_placement.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardPaths>
#include <QTimer>
#include "Views/SampleIntake/sample_intake_worker.hpp"
#include "files/folder/held_acts.hpp"
#include "files/held/file_reads.hpp"
#include "files/held/unique_fd.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <atomic>
#include <cstring>
#include <set>

namespace plexa::views {

using audio::SamplePtr;

namespace {

// 256 × 1,048,576 bytes. The limit is applied twice, when the file is opened and again while its
// bytes arrive, and the refusal text in addTurnAsync spells out 256 by hand, so a change here
// needs the same change there.
constexpr qint64 kIntakeLargestFile = 268'435'456;

// A file that could not be read from disk (missing, unreadable, no access, not an ordinary file).
class IntakeReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file over kIntakeLargestFile, refused before it is read.
class IntakeTooLarge : public std::runtime_error {
public:
    // A type of its own, not an IntakeReadError, because addTurnAsync words this refusal with the
    // limit instead of showing what().
    IntakeTooLarge() : std::runtime_error("too large") {}
};

// Written by the worker thread and read by the window's timer, hence the atomics. A size of 0
// means not known yet. Both sides hold it through a shared_ptr, so neither can outlive it.
struct IntakeReadShare {
    std::atomic<qint64> read{0};
    std::atomic<qint64> size{0};
};

// The file opened once, never waiting on a pipe: its size, its kind and its bytes are all of the
// one file looked at, whatever is put at its name meanwhile.
quorvex::UniqueFd intakeOpen(const QString& path) {
    // The library's faults are turned into the two local types here, so addTurnAsync can list them
    // as reasons for one file and go on with the next.
    try {
        return quorvex::ChosenFiles().open(QFile::encodeName(path).toStdString(), kIntakeLargestFile).fd;
    } catch (const quorvex::FileRefusal& refused) {
        // The remaining refusal reasons share one sentence; only the size is told apart.
        if (refused.reason() == quorvex::FileRefusal::Reason::TooLarge) throw IntakeTooLarge();
        throw IntakeReadError("it is not an ordinary file (it is a folder, a device, a pipe or a socket)");
    } catch (const quorvex::FileError& fault) {
        throw IntakeReadError(std::strerror(fault.error_number()));
    } catch (const quorvex::FilePermissionError& fault) {
        throw IntakeReadError(std::strerror(fault.error_number()));
    }
}

// Runs on the worker, so it touches no window state: it gets the path by value and reports through
// share. Faults leave as exceptions and reach the window's thread when the future is taken.
SamplePtr intakeReadAndLoad(const QString& path, std::shared_ptr<IntakeReadShare> share) {
    const quorvex::UniqueFd held = intakeOpen(path);
    const std::filesystem::path shown(QFile::encodeName(path).toStdString());
    // The size is published before the first read, so the status can show a percentage from the
    // start. If no status can be had it stays 0, the percentage is left out and the buffer below
    // starts at one chunk.
    if (const std::optional<struct stat> info = quorvex::held_status(held)) share->size.store(qint64(info->st_size));
    constexpr std::size_t kChunk = 1 << 20;
    // Room for the whole file and one more read, which finds its end.
    std::vector<std::uint8_t> bytes(std::size_t(std::max<qint64>(share->size.load(), 0)) + kChunk);
    // A file of 3,000,000 bytes gets a buffer of 4,048,576. With full reads have goes to
    // 1,048,576, then 2,097,152, then 3,000,000, and the fourth read, which still fits without a
    // resize, returns 0 and ends the loop.
    std::size_t have = 0;
    try {
        for (;;) {
            // Grows the buffer when the file is longer than its status said or when no size was
            // known. Each read is offered a whole chunk, so this much room must exist past have.
            if (bytes.size() < have + kChunk) bytes.resize(have + kChunk);
            const std::size_t got = quorvex::read_held_at(held, have, bytes.data() + have, kChunk, shown);
            if (got == 0) break;
            have += got;
            share->read.store(qint64(have));
            // The check at opening saw the size at that moment only; this one stops a file that
            // keeps growing from filling the memory. Exactly the limit still passes.
            if (qint64(have) > kIntakeLargestFile) throw IntakeReadError("the file grew while it was read");
        }
    } catch (const quorvex::FileError& fault) {
        throw IntakeReadError(std::strerror(fault.error_number()));
    }
    // Drops the unused room at the end, which would otherwise reach the decoder as zero bytes
    // after the file.
    bytes.resize(have);
    return audio::ImportPlan::load(path.toStdString(), audio::ByteSpan(bytes.data(), bytes.size()));
}

// The status names the file and how much of it is in, while it is read.
void intakeTellShare(QTimer& ticker, SampleIntakeWindow* window, std::shared_ptr<IntakeReadShare> share, QString name) {
    // The window is the context object, so the slot runs on its thread and is disconnected if the
    // window is destroyed. The share is captured by value and stays alive for as long as the
    // connection does.
    QObject::connect(&ticker, &QTimer::timeout, window, [window, share, name] {
        const qint64 size = share->size.load();
        if (size <= 0) return;
        // 3,145,728 bytes read of 4,194,304 give 75. The cap covers a file that grew after its
        // size was taken, and the return above keeps the division from a size of 0.
        const qint64 percent = std::min<qint64>(100, share->read.load() * 100 / size);
        window->setStatus(QStringLiteral("Reading ") + name + QStringLiteral("… ") + QString::number(percent) + QLatin1Char('%'));
    });
    ticker.start(100);
}

// The file-picker filter: every accepted extension as it is written, in small and in capital
// letters (recorders often write .WAV). The picker shows the name alone, which names the formats
// in a few words: the whole pattern list is cut in the picker's box.
QString intakeAudioFilter() {
    QStringList lower;
    QStringList upper;
    QStringList names;
    // An extension ".wav" yields the patterns *.wav and *.WAV and the name WAV; one written
    // without its dot would keep its full name.
    for (const std::string& extension : audio::ImportFormats::extensions()) {
        const QString written = QString::fromStdString(extension).toLower();
        lower << QLatin1Char('*') + written;
        upper << QLatin1Char('*') + written.toUpper();
        names << written.mid(written.startsWith(QLatin1Char('.')) ? 1 : 0).toUpper();
    }
    return QStringLiteral("Audio files: ") + names.join(QStringLiteral(", ")) + QStringLiteral(" (") +
           (lower + upper).join(QLatin1Char(' ')) + QLatin1Char(')');
}

}  // namespace

// Returns a reference to one static function shared by the whole process, so assigning to it
// replaces the dialog for each later pick. A replacement gets the owner, title, filter and start
// folder, and answers with an empty list for a cancelled pick.
std::function<QCoro::Task<QStringList>(QWidget*, QString, QString, QString)>& SampleIntakeWindow::filePicker() {
    static std::function<QCoro::Task<QStringList>(QWidget*, QString, QString, QString)> picker =
        [](QWidget* owner, QString title, QString filter, QString startFolder) -> QCoro::Task<QStringList> {
        // Where the last audio files were picked, else the folder offered, else the home folder.
        const QString saved = shell::LastFolder::load(shell::FolderKind::Samples);
        const QString start = !saved.isEmpty()                                 ? saved
                              : !startFolder.isEmpty() && QDir(startFolder).exists() ? startFolder
                                                                                : shell::LastFolder::homeFolder(shell::FolderKind::Samples);
        const QStringList chosen =
            QFileDialog::getOpenFileNames(owner, title, start, filter, nullptr, QFileDialog::HideNameFilterDetails);
        // A cancelled dialog leaves the remembered folder alone.
        if (!chosen.isEmpty()) shell::LastFolder::remember(shell::FolderKind::Samples, chosen.front());
        co_return chosen;
    };
    return picker;
}

// The outermost step of an add by picker: a fault from the dialog or from the whole add, rethrown
// by addFilesAsync, ends here as a trace and a status text.
QCoro::Task<> SampleIntakeWindow::pickFilesAsync() {
    SampleIntakeRun run(this);
    try {
        const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        const QStringList chosen = co_await filePicker()(this, QStringLiteral("Add WAV files"), intakeAudioFilter(), music);
        // The window can be closed while the picker is open, so m_closed is looked at again after
        // the wait.
        if (m_closed || chosen.isEmpty()) co_return;
        QStringList paths;
        for (const QString& path : chosen)
            if (!path.isEmpty()) paths.append(path);
        co_await addFilesAsync(paths);
    } catch (...) {
        const std::exception_ptr fault = std::current_exception();
        traceFault(QStringLiteral("Add"), fault);
        setStatus(QStringLiteral("Could not add the files: ") + intakeFaultText(fault));
    }
}

// Takes a ticket and waits until it is served. If ticket 4 is being served, adds 5 and 6 both wake
// on the signal, but the loop compares again and lets only 5 go on. The paths are taken by value
// because they must outlive these waits.
QCoro::Task<> SampleIntakeWindow::addFilesAsync(QStringList paths) {
    SampleIntakeRun run(this);
    // One add at a time: later picks and drops wait for their turn, in order.
    const std::uint64_t ticket = m_nextAddTicket++;
    while (m_servingAdd != ticket) co_await qCoro(this, &SampleIntakeWindow::addTurnEnded);
    // The fault is held back so that the turn is passed on first. If it left at once, m_servingAdd
    // would stay at this ticket and the later adds would wait for ever.
    std::exception_ptr fault;
    try {
        co_await addTurnAsync(std::move(paths));
    } catch (...) {
        fault = std::current_exception();
    }
    // Must come before the signal: a waiter woken by it compares its ticket with m_servingAdd and
    // would go back to waiting on the old number.
    ++m_servingAdd;
    Q_EMIT addTurnEnded();
    if (fault) std::rethrow_exception(fault);
}

// Works in two stages. The files are first read one by one into added, with a reason noted for
// each one refused; then the window's list, name, layout, tuning and selection are brought up to
// date in one go. A fault of an unexpected kind during reading therefore ends the add before
// m_samples has changed.
QCoro::Task<> SampleIntakeWindow::addTurnAsync(QStringList paths) {
    std::vector<SamplePtr> added;
    QStringList reasons;
    // Paired with the endBusy near the end, which is reached on each way out because faults are
    // caught and held until then.
    beginBusy();
    std::exception_ptr fault;
    try {
        // Looks in the window's list and in what this add has read so far, so a file picked twice
        // in one go is also caught. Paths that differ only in small and capital letters count as
        // the same file.
        const auto listed = [this, &added](const QString& path) {
            for (const SamplePtr& sample : m_samples)
                if (QString::fromStdString(sample->path).compare(path, Qt::CaseInsensitive) == 0) return true;
            for (const SamplePtr& sample : added)
                if (QString::fromStdString(sample->path).compare(path, Qt::CaseInsensitive) == 0) return true;
            return false;
        };
        bool stopped = false;
        for (const QString& path : paths) {
            const QString name = QFileInfo(path).fileName();
            setStatus(QStringLiteral("Reading ") + name + QStringLiteral("…"));
            if (listed(path)) {
                reasons.append(name + QStringLiteral(" is already in the list"));
                continue;
            }
            // A fresh share for each file, so the percentage does not start from the previous
            // file's numbers.
            auto share = std::make_shared<IntakeReadShare>();
            // The status tells how much of the file is in.
            QTimer ticker;
            intakeTellShare(ticker, this, share, name);
            SamplePtr sample;
            std::exception_ptr fileFault;
            try {
                // The lambda copies the path and the share, since it runs on another thread. While
                // the result is awaited the window keeps handling events, so the list, the choices
                // and even m_closed may be different afterwards.
                auto future = intakeWorker([path, share] { return intakeReadAndLoad(path, share); });
                sample = intakeTake(co_await future);
            } catch (...) {
                fileFault = std::current_exception();
            }
            // Stopped before the outcome is looked at, so a late tick cannot put "Reading" over a
            // newer status.
            ticker.stop();
            // Three known kinds become a reason for this file and the loop goes on. Another kind
            // matches no handler here, passes to the outer catch and ends the whole add.
            if (fileFault) {
                try {
                    std::rethrow_exception(fileFault);
                } catch (const audio::InvalidDataError& failure) {
                    reasons.append(name + QStringLiteral(": ") + QString::fromUtf8(failure.what()));
                } catch (const IntakeReadError& failure) {
                    reasons.append(name + QStringLiteral(": ") + QString::fromUtf8(failure.what()));
                } catch (const IntakeTooLarge&) {
                    reasons.append(name + QStringLiteral(" is larger than ") + QString::number(256) + QStringLiteral(" MB"));
                }
                continue;
            }
            // Nothing read so far is listed once the window has closed.
            if (m_closed) {
                stopped = true;
                break;
            }
            // A listed sample therefore has its audio set and holds at least two frames;
            // showSample and waveOf read the audio without checking the pointer.
            if (sample && sample->audio && sample->audio->audio.frames() >= 2)
                added.push_back(sample);
            else
                reasons.append(name + QStringLiteral(" holds no audio"));
        }
        if (!stopped && !m_closed) {
            // A file listed while this add ran is not listed twice.
            std::vector<SamplePtr> fresh;
            // The check is repeated because m_samples may have changed during the waits above.
            for (const SamplePtr& sample : added) {
                bool again = false;
                for (const SamplePtr& listedSample : m_samples)
                    again = again || QString::fromStdString(listedSample->path).compare(QString::fromStdString(sample->path),
                                                                                       Qt::CaseInsensitive) == 0;
                if (again)
                    reasons.append(QString::fromStdString(sample->fileName()) + QStringLiteral(" is already in the list"));
                else
                    fresh.push_back(sample);
            }
            added = std::move(fresh);
            m_samples.insert(m_samples.end(), added.begin(), added.end());
            // A suggested name replaces only an empty box or the previous suggestion, never a name
            // the user typed. m_suggestedName has to be stored along with the text, or the next
            // add would take the suggestion for a typed name. The flag makes onNameChanged ignore
            // the change.
            if (!m_samples.empty() && (m_nameBox->text().trimmed().isEmpty() || m_nameBox->text().trimmed() == m_suggestedName)) {
                m_suggestedName = QString::fromStdString(audio::ImportPlan::suggestName(m_samples));
                m_updating = true;
                m_nameBox->setText(m_suggestedName);
                m_updating = false;
            }
            QString layoutNote;
            // One per key applies if it was chosen earlier, perhaps while the list was empty, or
            // if shouldChoose picks it for these files. m_onePerKeyOn is then read back from the
            // layout, so the picker shows what layOut really did.
            if (!added.empty() && (m_onePerKeyOn || audio::OnePerKey::shouldChoose(m_samples))) {
                layoutNote = QLatin1Char(' ') + QString::fromStdString(m_layout.layOut(m_samples));
                m_onePerKeyOn = m_layout.active;
                showLayout();
            }
            // An active layout has already given out the keys. Otherwise followOriginalKeys may
            // decline, and the closing sentence is told so.
            const bool mapped = m_layout.active ? true : followOriginalKeys();
            bool goOn = true;
            // The listening is done on the worker before applyAll runs on this thread further
            // down.
            if (!added.empty() && m_correctTuningBox->isChecked()) {
                co_await hearAllAsync();
                goOn = !m_closed;
            }
            if (goOn && !added.empty()) {
                // The waveform of the sample about to be shown is made off the window's thread.
                const SamplePtr first = added.front();
                // The channel is noted now because the user may change it while the worker runs;
                // computeWave uses the prepared waveform only if sample and channel still match.
                const audio::ChannelMode channel = first->edits.channel;
                auto future = intakeWorker([first, channel] { return std::make_shared<WaveData>(waveOf(first, channel)); });
                m_preparedWave = intakeTake(co_await future);
                goOn = !m_closed;
            }
            if (goOn) {
                audio::TuningCorrection::applyAll(m_samples, m_correctTuningBox->isChecked());
                // select takes up the prepared waveform and refreshes everything by itself; with
                // nothing added the views are refreshed without touching the selection.
                if (!added.empty()) select(added.front());
                else refreshAll();
                QStringList names;
                for (const SamplePtr& sample : added) names.append(QString::fromStdString(sample->fileName()));
                setStatus(SampleIntakeWords::addSentence(names, layoutNote, mapped, int(m_samples.size()), reasons));
            }
        }
    } catch (...) {
        fault = std::current_exception();
    }
    endBusy();
    if (fault) std::rethrow_exception(fault);
}

// Rebuilds the list from scratch. Row numbers of the widget are indexes into m_rows, not into
// m_samples or zones, because pads are left out. row() still gets the full zone list with the
// index in it.
void SampleIntakeWindow::refreshRows() {
    if (m_closed) return;
    const std::vector<SamplePtr> zones = m_layout.zones(m_samples);
    m_rows.clear();
    for (std::size_t i = 0; i < zones.size(); ++i)
        if (!zones[i]->isPad) m_rows.push_back(SampleIntakeWords::row(zones, i));
    // Clearing and choosing a row make the widget send selection signals; the flag marks them as
    // coming from code.
    m_updating = true;
    m_sampleList->clear();
    int current = -1;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Built with the list as its parent, the item adds itself and belongs to the list, which
        // deletes it on clear().
        auto* item = new QListWidgetItem(m_rows[i].fileLabel + QLatin1Char('\n') + m_rows[i].detail(), m_sampleList);
        item->setForeground(ui::DesignTokens::color(m_sampleList, "SmpDisplayText"));
        item->setData(Qt::UserRole, m_rows[i].fileLabel);
        item->setData(Qt::UserRole + 1, m_rows[i].detail());
        if (m_rows[i].item == m_selected) current = int(i);
    }
    if (current >= 0) {
        m_sampleList->setCurrentRow(current);
        m_sampleList->scrollToItem(m_sampleList->item(current));
    }
    m_updating = false;
    // The preview depends on the samples and their edits, so each rebuild of the rows starts it
    // anew.
    refreshLoudness();
}

// Roots 60, 62, 60 make a set of two for three samples, so the answer is no. An empty list counts
// as distinct, which is why callers that need samples test for that themselves.
bool SampleIntakeWindow::distinctRoots() const {
    std::set<int> roots;
    for (const SamplePtr& sample : m_samples) roots.insert(sample->rootKey);
    return roots.size() == m_samples.size();
}

// Maps the keys afresh unless the user set a top key by hand or two samples share a root. The
// result tells whether the mapping was done.
bool SampleIntakeWindow::followOriginalKeys() {
    if (m_topsByHand || m_samples.empty() || !distinctRoots()) return false;
    audio::ImportPlan::autoMap(m_samples);
    return true;
}

void SampleIntakeWindow::onRemove() {
    if (!m_selected) return;
    // Keeps the sample alive to the end: its address is used for the saved layout and its name for
    // the status, after the list has let go of it.
    const SamplePtr removed = m_selected;
    // The place in key order is noted before the removal so that a neighbour can be selected. With
    // A, B, C, removing B (place 1) selects C; removing C (place 2) is held to place 1 and selects
    // B.
    std::vector<SamplePtr> ordered = audio::ImportPlan::inKeyOrder(m_samples);
    const auto at = std::find(ordered.begin(), ordered.end(), removed);
    const std::size_t position = at == ordered.end() ? 0 : std::size_t(at - ordered.begin());
    m_samples.erase(std::remove(m_samples.begin(), m_samples.end(), removed), m_samples.end());
    ordered.erase(std::remove(ordered.begin(), ordered.end(), removed), ordered.end());
    // Saved entries are keyed by address. One left behind could be taken for a later sample that
    // happens to be allocated at the same place.
    m_layout.saved.erase(removed.get());
    if (m_layout.active) {
        m_layout.layOut(m_samples);
        m_onePerKeyOn = m_layout.active;
    } else {
        followOriginalKeys();
    }
    select(ordered.empty() ? SamplePtr() : ordered[std::min(position, ordered.size() - 1)]);
    setStatus(QStringLiteral("Removed ") + QString::fromStdString(removed->fileName()) + QLatin1Char('.'));
}

// With One per key active the button lays the files out again, since mapping by nearest original
// key would undo that layout. Otherwise it maps by original key, provided the roots differ.
void SampleIntakeWindow::onAutoMap() {
    if (m_samples.empty()) return;
    if (m_layout.active) {
        const QString status = QString::fromStdString(m_layout.layOut(m_samples));
        m_onePerKeyOn = m_layout.active;
        showSample();
        refreshAll();
        setStatus(status);
        return;
    }
    if (distinctRoots()) {
        // Asking for the map gives up tops set by hand, so later adds, removals and key changes
        // follow the original keys again.
        m_topsByHand = false;
        audio::ImportPlan::autoMap(m_samples);
        refreshAll();
        setStatus(QStringLiteral("Every key now plays the sample recorded nearest to it."));
        return;
    }
    // A non-empty name is passed in place of the name box's text, so an empty box cannot be what
    // the status reports.
    const auto problem = audio::ImportPlan::problem(m_samples, std::string("x"));
    setStatus(problem ? QString::fromStdString(*problem) : QStringLiteral("Two samples share an original key; change one first."));
}

}  // namespace plexa::views
