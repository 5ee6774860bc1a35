// sample_intake_window: the window's frame, its wiring (its controls are built in
// sample_intake_layout), the guarded runner, the busy ring,
// the like list, closing, and the creation of the Multisample.
#include "Views/SampleIntake/sample_intake_window.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Import/keyboard_math.hpp"
#include "Audio/Import/sample_render.hpp"
#include "Audio/Import/tuning_correction.hpp"
#include "Duderu.UI/Controls/Lists/choice_picker.hpp"
#include "Duderu.UI/Controls/Drawing/even_grid.hpp"
#include "Duderu.UI/Controls/Panel/inset_display.hpp"
#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Panel/panel_surface.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Parameters/rotary_knob.hpp"
#include "Duderu.UI/Controls/Panel/section_frame.hpp"
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"
#include "Engine/destination_choices.hpp"
#include "Shell/Controls/progress_ring.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/sample_player.hpp"
#include "Views/SampleIntake/sample_intake_folders.hpp"
#include "Views/SampleIntake/sample_intake_hand_off.hpp"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include "Views/SampleIntake/sample_intake_worker.hpp"

#include <qcoro/qcorofuture.h>

#include <cstdio>

namespace plexa::views {

using audio::SamplePtr;


// ---- the shapes of the keyboard and the waveform ----

IntakeShapeHost::IntakeShapeHost(QWidget* parent) : QWidget(parent) {
    // The shapes do not cover the whole widget, so Qt must go on painting what lies behind them
    // before paintEvent runs.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Without tracking, moves would arrive only while a button is held, and neither the marker
    // cursor nor the hovered key would follow the pointer.
    setMouseTracking(true);
}

// The order of adding is the order of painting, so a later shape lies over an earlier one. Names
// are not checked for duplicates; shape() finds the first.
IntakeShapeHost::Shape& IntakeShapeHost::add(Shape shape) {
    m_shapes.push_back(std::move(shape));
    return m_shapes.back();
}

// Finds a shape by its name with a linear search. An unknown name throws out_of_range instead of
// creating a shape, so a misspelt name shows up at its first use.
IntakeShapeHost::Shape& IntakeShapeHost::shape(const QString& name) {
    for (Shape& shape : m_shapes)
        if (shape.name == name) return shape;
    throw std::out_of_range("no shape " + name.toStdString());
}

const IntakeShapeHost::Shape& IntakeShapeHost::shape(const QString& name) const {
    // The shared search writes nothing, so casting const away here changes no state.
    return const_cast<IntakeShapeHost*>(this)->shape(name);
}

// The font size and weight must stay the same as in paintEvent, since placeLine decides from this
// width whether a tag fits.
double IntakeShapeHost::tagWidth(const QString& text) const {
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return QFontMetricsF(font).horizontalAdvance(text);
}

void IntakeShapeHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Sent after the base class has handled the event; wire() connects it to the redrawing of the
    // keyboard and the waveform.
    Q_EMIT resized();
}

// Paints the visible shapes in order. Each is drawn as one kind only: text comes first, then a
// line, then a path, so a shape with text never shows its line.
void IntakeShapeHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto colour = [this](const QString& key, const QColor& fallback) {
        // A colour key wins over the fixed colour and is looked up at every paint; the fixed
        // colour serves only shapes without a key.
        return key.isEmpty() ? fallback : ui::DesignTokens::color(this, key);
    };
    for (const Shape& shape : m_shapes) {
        if (!shape.visible) continue;
        // The painter keeps its opacity from one shape to the next, so it is set for each of them.
        painter.setOpacity(shape.opacity);
        const QColor fill = colour(shape.fillKey, shape.fill);
        const QColor stroke = colour(shape.strokeKey, shape.stroke);
        if (!shape.text.isEmpty()) {
            QFont font = this->font();
            font.setPixelSize(11);
            font.setWeight(QFont::DemiBold);
            painter.setFont(font);
            painter.setPen(fill);
            // Text takes the fill colour as its pen. The box is 15 pixels high, the same step
            // placeLine uses between tag rows, and 2 pixels wider than measured, so rounding does
            // not cut the last letter.
            painter.drawText(QRectF(shape.textAt, QSizeF(tagWidth(shape.text) + 2, 15)), Qt::AlignLeft | Qt::AlignTop, shape.text);
            continue;
        }
        if (shape.line) {
            painter.setPen(QPen(stroke, shape.strokeWidth));
            painter.drawLine(*shape.line);
            continue;
        }
        if (shape.path.isEmpty()) continue;
        // A path gets an outline only with a positive width and a valid colour, because Qt draws a
        // pen of width 0 as a hairline, not as nothing.
        painter.setPen(shape.strokeWidth > 0 && stroke.isValid() ? QPen(stroke, shape.strokeWidth) : QPen(Qt::NoPen));
        painter.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
        painter.drawPath(shape.path);
    }
}

// ---- construction ----

std::function<void(const QString&)>& SampleIntakeWindow::traceSink() {
    // One sink for all windows, returned by reference so that it can be replaced. An empty
    // function turns tracing off, as trace() checks for it.
    static std::function<void(const QString&)> sink = [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    };
    return sink;
}

std::function<SampleIntakeWindow::Player()>& SampleIntakeWindow::playerFactory() {
    // Empty until someone assigns it. The constructor then builds a real SamplePlayer; otherwise
    // it takes its Player from here.
    static std::function<Player()> factory;
    return factory;
}

void SampleIntakeWindow::registerWithHandOff() {
    // The hand-off gets a function that builds the window, with the owner as its Qt parent.
    SampleIntakeHandOff::setFactory([](QWidget* owner, engine::EngineClient& client, std::optional<engine::BrowseSource> source) {
        return new SampleIntakeWindow(client, std::move(source), owner);
    });
}

// Wraps the client in a call function and delegates to the constructor below, so the rest of the
// window knows only m_call.
SampleIntakeWindow::SampleIntakeWindow(engine::EngineClient& client, std::optional<engine::BrowseSource> source, QWidget* parent)
    : SampleIntakeWindow(
          [client = QPointer<engine::EngineClient>(&client)](QString method, Json params) -> QCoro::Task<Json> {
              // The client may be destroyed while the window is open. A later call then fails as
              // EngineDown, which the flows report like any other engine fault and
              // intakeEngineMayRead recognises.
              if (!client) throw engine::EngineException({QStringLiteral("EngineDown"), QStringLiteral("The engine stopped.")});
              return client->callAsync(std::move(method), std::move(params));
          },
          std::move(source), parent) {}

SampleIntakeWindow::SampleIntakeWindow(Call call, std::optional<engine::BrowseSource> source, QWidget* parent)
    : SampleIntakeWindowBase(parent), m_call(std::move(call)), m_source(std::move(source)) {
    setObjectName(QStringLiteral("SampleIntakeWindow"));
    setWindowTitle(QStringLiteral("New Multisample from WAV files"));
    setMinimumSize(1100, 760);
    resize(1280, 880);
    // A factory set beforehand supplies the whole player. Otherwise a SamplePlayer is made, and
    // its functions hold it through a QPointer, so a call after its destruction throws for play
    // and does nothing for stop.
    if (playerFactory()) {
        m_player = playerFactory()();
    } else {
        m_samplePlayer = new shell::SamplePlayer(this);
        QPointer<shell::SamplePlayer> player(m_samplePlayer);
        m_player.play = [player](QByteArray wav) -> QCoro::Task<> {
            if (!player) throw std::runtime_error("the player is gone");
            return player->playAsync(std::move(wav));
        };
        m_player.stop = [player] {
            if (player) player->stop();
        };
        m_player.onEnded = [this, player](std::function<void()> ended) {
            // With this window as the connection's context, Qt drops the connection when the
            // window is destroyed.
            if (player) connect(player, &shell::SamplePlayer::ended, this, [ended = std::move(ended)] { ended(); });
        };
    }
    // The controls have to exist before the lines below use them and before wire() connects them.
    buildLayout();
    m_rootKnob->setValueParser(&SampleIntakeWords::parseKey);
    m_topKnob->setValueParser(&SampleIntakeWords::parseKey);
    wire();
    m_libraryText->setText(QStringLiteral("The Multisample and a Program that plays it are saved in My Samples, a set the app "
                                          "keeps for the instrument you build for. Place the Program in a Set List like any "
                                          "other sound."));
    setUpLayoutAndTuning();
    if (m_player.onEnded) {
        QPointer<SampleIntakeWindow> alive(this);
        m_player.onEnded([alive] {
            // The end of playback is handled later from the event loop, not inside the player's
            // own signal. The target is qApp, which outlives the window, and alive is tested only
            // when the queued call runs.
            QMetaObject::invokeMethod(qApp, [alive] {
                if (alive) alive->safe(QStringLiteral("Ended"), [&] { alive->stopPlayback(); });
            }, Qt::QueuedConnection);
        });
    }
    setStatus(QStringLiteral("Add audio files (WAV, FLAC, M4A, AAC and CAF), or drop them on this window. One file per zone: "
                             "recordings of one instrument at different keys, or a single file for the whole keyboard."));
    initLoudness();
    showSample();
    // The switches say from the start what they can do: REMOVE and AUTO-MAP KEYS wait for files.
    updateButtons();
}

SampleIntakeWindow::~SampleIntakeWindow() {
    // Stopping may throw, and an exception leaving a destructor would end the program, so it is
    // swallowed here.
    if (m_player.stop) {
        try {
            m_player.stop();
        } catch (...) {
        }
    }
    // Done while m_samples still holds the samples, so every pointer passed is valid.
    for (const SamplePtr& sample : m_samples) audio::TuningCorrection::forget(sample.get());
}

// Connects the controls to their handlers. Immediate handlers run inside safe(), so that no
// exception escapes into Qt's event loop; those that have to wait run as tasks through
// detachFlow(). A handler given a prefix also shows its failure in the status line, the others
// only trace it.
void SampleIntakeWindow::wire() {
    // Lamps that act as push buttons go dark again after every click.
    for (ui::LampSwitch* lamp : {m_addButton, m_removeButton, m_autoMapButton, m_detectButton, m_resetTrimButton, m_stopButton,
                                 m_createButton})
        connect(lamp, &QAbstractButton::clicked, lamp, [lamp] { lamp->setChecked(false); });
    connect(m_rootKnob, &ui::ParameterControlBase::valueChanged, this, [this](double value) {
        safe(QStringLiteral("Root"), [this, value] {
            // m_updating is set while the window itself changes a control, as loadAsync does, so
            // such a change is not taken for the user's.
            if (m_updating || !m_selected) return;
            detachFlow(QStringLiteral("Root"), rootChangedAsync(int(std::nearbyint(value))));
        }, QStringLiteral("Could not change the original key: "));
    });
    connect(m_topKnob, &ui::ParameterControlBase::valueChanged, this,
            [this] { safe(QStringLiteral("Top"), [this] { onTopChanged(); }, QStringLiteral("Could not change the keys: ")); });
    connect(m_gainKnob, &ui::ParameterControlBase::valueChanged, this, [this] { safe(QStringLiteral("Gain"), [this] { onGainChanged(); }); });
    connect(m_fadeInBox, &ui::ParameterControlBase::valueChanged, this, [this] { safe(QStringLiteral("Fade"), [this] { onFadeChanged(true); }); });
    connect(m_fadeOutBox, &ui::ParameterControlBase::valueChanged, this,
            [this] { safe(QStringLiteral("Fade"), [this] { onFadeChanged(false); }); });
    connect(m_likeCombo, &ui::ChoicePicker::selectedIndexChanged, this, [this] { safe(QStringLiteral("Like"), [this] { onLikeChanged(); }); });
    connect(m_nameBox, &QLineEdit::textChanged, this, [this] { safe(QStringLiteral("Name"), [this] { onNameChanged(); }); });
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { detachFlow(QStringLiteral("Add"), pickFilesAsync()); });
    connect(m_removeButton, &QAbstractButton::clicked, this,
            [this] { safe(QStringLiteral("Remove"), [this] { onRemove(); }, QStringLiteral("Could not remove the file: ")); });
    connect(m_autoMapButton, &QAbstractButton::clicked, this,
            [this] { safe(QStringLiteral("AutoMap"), [this] { onAutoMap(); }, QStringLiteral("Could not map the keys: ")); });
    connect(m_silenceBox, &QAbstractButton::toggled, this, [this](bool on) {
        safe(QStringLiteral("Silence"), [this, on] { silenceChosen(on); }, QStringLiteral("Could not change the silent keys: "));
    });
    connect(m_correctTuningBox, &QAbstractButton::toggled, this,
            [this] { detachFlow(QStringLiteral("CorrectTuning"), correctTuningChosenAsync()); });
    connect(m_sampleList, &QListWidget::currentRowChanged, this, [this](int row) {
        safe(QStringLiteral("Select"), [this, row] {
            // The list reports row -1 when nothing is current. The upper check covers a moment
            // when the list and m_rows differ in length.
            if (m_updating || row < 0 || row >= int(m_rows.size())) return;
            if (m_rows[std::size_t(row)].item != m_selected) select(m_rows[std::size_t(row)].item);
        }, QStringLiteral("Could not show the sample: "));
    });
    connect(m_evenOutBox, &QAbstractButton::toggled, this, [this] { safe(QStringLiteral("EvenOut"), [this] { onEvenOutChanged(); }); });
    connect(m_loopSwitch, &QAbstractButton::toggled, this,
            [this] { safe(QStringLiteral("Loop"), [this] { onLoopToggled(); }, QStringLiteral("Could not change the loop: ")); });
    connect(m_resetTrimButton, &QAbstractButton::clicked, this, [this] { safe(QStringLiteral("ResetTrim"), [this] { onResetTrim(); }); });
    connect(m_detectButton, &QAbstractButton::clicked, this, [this] { detachFlow(QStringLiteral("Detect"), detectRootAsync()); });
    connect(m_normalizeBox, &QAbstractButton::toggled, this, [this] { safe(QStringLiteral("Normalize"), [this] { onNormalizeChanged(); }); });
    connect(m_channelCombo, &ui::SegmentedControl::selectedIndexChanged, this,
            [this] { safe(QStringLiteral("Channel"), [this] { onChannelChanged(); }, QStringLiteral("Could not change the channel: ")); });
    // These two use clicked, not toggled: toggled would also fire for the radio button being
    // switched off and when code sets one.
    connect(m_plainProgramRadio, &QAbstractButton::clicked, this,
            [this] { safe(QStringLiteral("ProgramKind"), [this] { onProgramKind(false); }); });
    connect(m_likeProgramRadio, &QAbstractButton::clicked, this,
            [this] { safe(QStringLiteral("ProgramKind"), [this] { onProgramKind(true); }); });
    connect(m_playButton, &QAbstractButton::clicked, this, [this] { detachFlow(QStringLiteral("Play"), playAsync(false)); });
    connect(m_loopPlayButton, &QAbstractButton::clicked, this, [this] { detachFlow(QStringLiteral("LoopPlay"), playAsync(true)); });
    connect(m_stopButton, &QAbstractButton::clicked, this, [this] { safe(QStringLiteral("Stop"), [this] { stopPlayback(); }); });
    connect(m_createButton, &QAbstractButton::clicked, this, [this] { detachFlow(QStringLiteral("Create"), createAsync()); });
    connect(m_keyboardHost, &IntakeShapeHost::resized, this,
            [this] { safe(QStringLiteral("KeyboardResize"), [this] { onKeyboardResized(); }); });
    connect(m_waveHost, &IntakeShapeHost::resized, this, [this] { safe(QStringLiteral("WaveResize"), [this] { redrawWave(); }); });
}

// ---- the spine ----

void SampleIntakeWindow::trace(const QString& context, const QString& fault) const {
    // Every line starts with the same "SampleIntake." prefix that detachFlow gives its tasks, so
    // both can be found under one name.
    if (traceSink()) traceSink()(QStringLiteral("SampleIntake.") + context + QStringLiteral(": ") + fault);
}

void SampleIntakeWindow::traceFault(const QString& context, std::exception_ptr fault) const {
    trace(context, shell::CrashReporter::describe(fault));
}

// Runs one handler and stops any exception from going further. The fault is always traced; with a
// prefix it is also put into the status line in words for the user.
void SampleIntakeWindow::safe(const QString& context, const std::function<void()>& action, const std::optional<QString>& prefix) {
    try {
        action();
    } catch (...) {
        const std::exception_ptr fault = std::current_exception();
        traceFault(context, fault);
        if (prefix) setStatus(*prefix + intakeFaultText(fault));
    }
}

void SampleIntakeWindow::detachFlow(const QString& context, QCoro::Task<> task) {
    shell::detach(QStringLiteral("SampleIntake.") + context, std::move(task));
}

void SampleIntakeWindow::setStatus(const QString& text) {
    // Does nothing once the window is closed, so flows that are still running may call it without
    // checking.
    if (!m_closed) m_statusText->setText(text);
}

void SampleIntakeWindow::beginBusy() {
    // Flows can overlap, so they are counted. The count goes on after closing too, which keeps
    // each begin matched by its end.
    ++m_busyCount;
    if (m_closed) return;
    m_busy->show();
    m_busy->setActive(true);
}

void SampleIntakeWindow::endBusy() {
    // The count never falls below zero. With two flows running, the first end leaves 1 and the
    // ring turning; the second gives 0 and hides it.
    m_busyCount = m_busyCount <= 1 ? 0 : m_busyCount - 1;
    if (m_closed) return;
    m_busy->setVisible(m_busyCount > 0);
    m_busy->setActive(m_busyCount > 0);
}

void SampleIntakeWindow::closeEvent(QCloseEvent* event) {
    SampleIntakeWindowBase::closeEvent(event);
    // The base class may refuse the close, and a second close must not stop the player or emit
    // closed() again.
    if (!event->isAccepted() || m_closed) return;
    safe(QStringLiteral("Close"), [this] {
        // Set before anything is stopped, so whatever runs from here on already sees a closed
        // window.
        m_closed = true;
        stopPlayback();
        if (m_player.stop) m_player.stop();
    });
    // Work under way ends first; the window goes once it has.
    if (m_running > 0 && testAttribute(Qt::WA_DeleteOnClose)) {
        // Qt looks at this attribute after closeEvent returns, so switching it off here prevents
        // the deletion. m_deleteWhenIdle passes that duty to endIfClosed().
        setAttribute(Qt::WA_DeleteOnClose, false);
        m_deleteWhenIdle = true;
    }
    // Emitted even while work is still running, so a listener may not assume that the window is
    // about to be deleted.
    Q_EMIT closed();
}

void SampleIntakeWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes it as it closes a dialog; work under way ends first, as closing waits for it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    SampleIntakeWindowBase::keyPressEvent(event);
}

void SampleIntakeWindow::endIfClosed() {
    // Deletes only a window that was closed, had its deletion postponed and has no work left. The
    // flag is cleared first, so this happens once; deleteLater leaves the object alive for the
    // code now running in it.
    if (m_closed && m_deleteWhenIdle && m_running == 0) {
        m_deleteWhenIdle = false;
        deleteLater();
    }
}

// ---- the like list ----

QCoro::Task<> SampleIntakeWindow::loadAsync() {
    // Fills the list of Programs the new one can be modelled on. Without a source there is nothing
    // to ask the engine, so only a hint is shown. A failure goes to the trace and the status line
    // and does not leave the task.
    if (!m_source) {
        m_likeNote->setText(QStringLiteral("Choose a set under Show first: its Programs that play their own samples are offered here."));
        m_likeNote->setVisible(true);
        co_return;
    }
    SampleIntakeRun run(this);
    beginBusy();
    const QString label = m_source->label;
    try {
        Json params = engine::JsonArgs::of("source", "donor", "packageId", m_source->packageId.toStdString());
        const Json reply = co_await m_call(QStringLiteral("donor.programs"), std::move(params));
        // The window may have been closed during the call. The controls are then left alone, but
        // endBusy() at the end still runs.
        if (!m_closed) {
            m_programs.clear();
            QStringList items;
            // A missing member or one of another type reads as an empty string, so it counts as an
            // unknown platform below and does not fail the load.
            const auto text = [&reply](const char* key) {
                return reply.is_object() && reply.contains(key) && reply[key].is_string()
                           ? QString::fromStdString(reply[key].get<std::string>())
                           : QString();
            };
            const QString platform = text("platform");
            const QString build = text("buildPlatform");
            const auto known = [](const QString& word) { return word == QLatin1String("duderu") || word == QLatin1String("nautilus"); };
            // The set counts as another instrument's only when both names are known and differ:
            // "duderu" with "nautilus" does, an empty name with "duderu" does not. No Programs are
            // then offered, and the note gets the reason.
            const bool other = known(platform) && known(build) && platform != build;
            const Json list = !other && reply.is_object() && reply.contains("items") && reply["items"].is_array() ? reply["items"] : Json::array();
            // Collected apart and moved to m_programs after the loop, so an entry that throws does
            // not leave half a list there.
            std::vector<std::pair<int, int>> programs;
            for (const Json& item : list) {
                if (!item.is_object()) continue;
                // Only Programs whose sampleTransfer is "ships" are offered; entries with another
                // value or none are passed over, as are those without a bank or slot.
                if (!(item.contains("sampleTransfer") && item["sampleTransfer"] == "ships")) continue;
                if (!item.contains("deviceBankId") || !item.contains("slot")) continue;
                // A present member that is not a whole number spoils the whole list.
                if (!item["deviceBankId"].is_number_integer() || !item["slot"].is_number_integer())
                    throw audio::FormatError("a Program of the list has no whole bank or slot number");
                const auto member = [&item](const char* key) {
                    return item.contains(key) && item[key].is_string() ? QString::fromStdString(item[key].get<std::string>()) : QString();
                };
                // Both lists grow together, so an index in the picker is also the index in
                // m_programs. createTurnAsync relies on this to find the bank and slot.
                programs.emplace_back(item["deviceBankId"].get<int>(), item["slot"].get<int>());
                items.append(SampleIntakeWords::likeItem(member("bankName"), member("bank"), item["slot"].get<int>(), member("name")));
            }
            m_programs = std::move(programs);
            m_likeCombo->setItems(items);
            m_likeProgramRadio->setEnabled(!items.isEmpty());
            m_likeCombo->setEnabled(!items.isEmpty());
            if (items.size() == 1) {
                // A single Program is chosen at once. m_updating marks this as the window's own
                // change, not the user's.
                m_updating = true;
                m_likeCombo->setSelectedIndex(0);
                m_updating = false;
            }
            m_likeProgramRadio->setToolTip(items.isEmpty() ? QString()
                                                           : QStringLiteral("Programs of ") + label + QStringLiteral(" that play their own samples"));
            const QString note = SampleIntakeWords::likeNote(label, !items.isEmpty(), other, platform, build);
            m_likeNote->setText(note);
            m_likeNote->setVisible(!note.isEmpty());
        }
    } catch (...) {
        const std::exception_ptr fault = std::current_exception();
        traceFault(QStringLiteral("Load"), fault);
        setStatus(QStringLiteral("Could not list the Programs of ") + label + QStringLiteral(": ") + intakeFaultText(fault));
    }
    // Reached after success, failure and closing alike, since the block above catches everything.
    endBusy();
}

// ---- creating ----

namespace {

// All that rendering needs for one zone, copied out of the window. The worker thus reads no sample
// object that the user could change meanwhile, and the shared pointer keeps the decoded audio
// alive until it is done.
struct IntakeZoneJob {
    std::shared_ptr<const audio::DecodedWav> audio;
    audio::ImportEdits edits;
    int root = 60;
    int top = 127;
    std::string file;
    int tune = 0;
    bool silent = false;
};

// Renders each job to a WAV in the folder and returns the zone list for samples.create, in the
// order of the jobs. It runs through intakeWorker and therefore uses only its arguments, no window
// state.
engine::Json intakeRenderZones(const std::vector<IntakeZoneJob>& jobs, const QString& folder) {
    engine::Json zones = engine::Json::array();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const IntakeZoneJob& job = jobs[i];
        audio::RenderedSample rendered;
        try {
            rendered = audio::SampleRender::render(job.audio->audio, job.edits);
        } catch (const std::invalid_argument& inner) {
            // The file's name is put before the message, as the render fault alone would not say
            // which of the files failed. The first fault is kept nested inside the new one.
            std::throw_with_nested(audio::InvalidDataError(job.file + ": " + inner.what()));
        } catch (const audio::InvalidDataError& inner) {
            std::throw_with_nested(audio::InvalidDataError(job.file + ": " + inner.what()));
        }
        const std::vector<std::uint8_t> wav = audio::SampleRender::toWav(rendered);
        // The number is padded to three digits, so job 7 becomes zone007.wav. Names come from the
        // position and not from the source file, so two files of the same name cannot collide.
        const QString path = QDir(folder).filePath(QStringLiteral("zone%1.wav").arg(int(i), 3, 10, QLatin1Char('0')));
        SampleIntakeFolders::writeFile(path, QByteArray(reinterpret_cast<const char*>(wav.data()), qsizetype(wav.size())));
        engine::Json zone = engine::Json::object();
        zone["wav"] = path.toStdString();
        zone["root"] = job.root;
        zone["top"] = job.top;
        zone["tune"] = job.tune;
        // The loop points are taken from the rendered sample, not from the edits. Without a loop
        // both members are present and null.
        zone["loopStart"] = rendered.loop ? engine::Json(rendered.loop->first) : engine::Json(nullptr);
        zone["loopEnd"] = rendered.loop ? engine::Json(rendered.loop->second) : engine::Json(nullptr);
        if (job.silent) zone["name"] = "(silent)";
        zones.push_back(std::move(zone));
    }
    return zones;
}

// The engine may still read a working folder it did not answer for.
bool intakeEngineMayRead(std::exception_ptr fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const engine::EngineException& failure) {
        // After a timeout or a lost engine no answer tells whether the work is over. Any other
        // fault means that the folder is no longer needed.
        return failure.error().type == QLatin1String("EngineTimeout") || failure.error().type == QLatin1String("EngineDown");
    } catch (...) {
        return false;
    }
}

}  // namespace

// Starts a creation unless one is under way. Problems visible now, in the zones or the name, are
// reported before any work begins.
QCoro::Task<> SampleIntakeWindow::createAsync() {
    if (m_creating) co_return;
    const QString name = m_nameBox->text().trimmed();
    if (const auto problem = audio::ImportPlan::problem(m_layout.zones(m_samples), name.toStdString())) {
        setStatus(QString::fromStdString(*problem));
        co_return;
    }
    // A local of the coroutine, so it lives until createTurnAsync has finished, across all its
    // waits.
    SampleIntakeRun run(this);
    co_await createTurnAsync();
}

// Does the creation in steps: wait for the samples' tuning, plan the loudness, render the zones to
// a temporary folder, then have the engine write the result. Every way out passes the cleanup at
// the end, which is why faults and problems are noted in locals and not returned early.
QCoro::Task<> SampleIntakeWindow::createTurnAsync() {
    m_creating = true;
    stopPlayback();
    updateButtons();
    beginBusy();
    QString folder;
    bool keepFolder = false;
    std::optional<QString> askForASet;
    try {
        setStatus(QStringLiteral("Preparing the samples…"));
        co_await hearAllAsync();
        // If the window was closed during the wait, nothing is created.
        if (!m_closed) {
            // The tuning is applied before the zones are read, so the tune values copied into the
            // jobs include it.
            audio::TuningCorrection::applyAll(m_samples, m_correctTuningBox->isChecked());
            const QString name = m_nameBox->text().trimmed();
            const std::vector<SamplePtr> zones = m_layout.zones(m_samples);
            // Checked again, because files, keys or the name may have changed while the samples
            // were being analysed.
            if (const auto problem = audio::ImportPlan::problem(zones, name.toStdString())) {
                setStatus(QString::fromStdString(*problem));
            } else {
                folder = SampleIntakeFolders::newTempFolder();
                std::vector<SamplePtr> sounding;
                for (const SamplePtr& zone : zones)
                    if (!zone->isPad) sounding.push_back(zone);
                // Pads are left out of the loudness plan, as they hold no sound to level. An empty
                // result means that the samples keep their levels.
                const std::optional<audio::LoudnessResult> plan = co_await planLoudnessAsync(sounding);
                if (plan && plan->problem) {
                    setStatus(QString::fromStdString(*plan->problem));
                } else {
                    std::vector<IntakeZoneJob> jobs;
                    // Here the pads are included: they become zones of the Multisample too, marked
                    // as silent.
                    for (const SamplePtr& zone : zones) {
                        const SamplePtr levelled = plan ? audio::LoudnessResult::apply(*plan, zone) : zone;
                        jobs.push_back(IntakeZoneJob{levelled->audio, levelled->edits, levelled->rootKey, levelled->topKey,
                                                     levelled->fileName(), levelled->tune, levelled->isPad});
                    }
                    auto future = intakeWorker([jobs = std::move(jobs), folder] { return intakeRenderZones(jobs, folder); });
                    const Json zoneList = intakeTake(co_await future);
                    Json like;
                    const int likeIndex = m_likeCombo->selectedIndex();
                    // A model Program is sent only if that kind is chosen, a source exists and the
                    // index fits m_programs. Otherwise "like" is left out of the request
                    // altogether.
                    if (m_likeProgramRadio->isChecked() && m_source && likeIndex >= 0 && likeIndex < int(m_programs.size())) {
                        like = Json::object();
                        like["packageId"] = m_source->packageId.toStdString();
                        like["deviceBankId"] = m_programs[std::size_t(likeIndex)].first;
                        like["slot"] = m_programs[std::size_t(likeIndex)].second;
                    }
                    setStatus(QStringLiteral("Writing the Multisample and its Program…"));
                    Json params = Json::object();
                    params["name"] = name.toStdString();
                    params["programName"] = name.toStdString();
                    params["zones"] = zoneList;
                    if (!like.is_null()) params["like"] = like;
                    // This inner block covers the engine call alone, since only from here on can
                    // the engine be reading the folder. The fault is then passed on to the outer
                    // handler for its message.
                    try {
                        const Json reply = co_await m_call(QStringLiteral("samples.create"), std::move(params));
                        const audio::CreatedMultisample created = audio::SampleIntakeJson::parseCreated(&reply);
                        // Both signals are sent even if the window was closed meanwhile, because
                        // the Multisample exists by now; only the window's own texts depend on
                        // m_closed.
                        Q_EMIT createdMultisample(created);
                        // The local variable created hides the signal of the same name, hence
                        // this->.
                        Q_EMIT this->created(QString::fromStdString(created.multisample.name));
                        if (!m_closed) {
                            std::optional<QString> report;
                            if (plan) report = QString::fromStdString(audio::LoudnessResult::report(*plan));
                            setStatus(SampleIntakeWords::createdSentence(created, report));
                            m_note = SampleIntakeWords::createdNote(created, m_addingTo);
                        }
                    } catch (...) {
                        keepFolder = intakeEngineMayRead(std::current_exception());
                        throw;
                    }
                }
            }
        }
    } catch (...) {
        const std::exception_ptr fault = std::current_exception();
        traceFault(QStringLiteral("Create"), fault);
        const QString message = intakeFaultText(fault);
        setStatus(QStringLiteral("Could not create the Multisample: ") + message);
        // C++ does not allow co_await inside a catch block, so the message is kept here and the
        // question asked after it.
        if (engine::ImportSetWords::needsASet(fault)) askForASet = message;
    }
    if (askForASet) co_await sayNeedsASetAsync(*askForASet);
    // Cleared only after the question is answered, so no second creation can start while it is
    // open.
    m_creating = false;
    // The folder is empty when the creation ended before it was made. A failed deletion is only
    // traced, as the Multisample may already exist.
    if (!keepFolder && !folder.isEmpty()) {
        try {
            SampleIntakeFolders::deleteTempFolder(folder);
        } catch (...) {
            traceFault(QStringLiteral("TempDelete"), std::current_exception());
        }
    }
    endBusy();
    try {
        // Must come after m_creating is cleared, so that the buttons are set for the finished
        // state.
        updateButtons();
    } catch (...) {
        traceFault(QStringLiteral("CreateButtons"), std::current_exception());
    }
}

// The message is taken by value, so the coroutine has its own copy while it waits. Without an
// offer function, or after closing, nobody is asked; a fault in the offer is traced and does not
// stop the caller's cleanup.
QCoro::Task<> SampleIntakeWindow::sayNeedsASetAsync(QString message) {
    if (m_closed || !m_offerSetImport) co_return;
    try {
        co_await m_offerSetImport(this, message, true);
    } catch (...) {
        traceFault(QStringLiteral("NeedsASet"), std::current_exception());
    }
}

}  // namespace plexa::views
