// sample_intake_window: the window's frame, its controls, the guarded runner, the busy ring,
// the like list, closing, and the creation of the Multisample.
#include "Views/SampleIntake/sample_intake_window.hpp"

#include "Audio/audio_error.hpp"
#include "Audio/keyboard_math.hpp"
#include "Audio/sample_render.hpp"
#include "Audio/tuning_correction.hpp"
#include "Duderu.UI/Controls/choice_picker.hpp"
#include "Duderu.UI/Controls/even_grid.hpp"
#include "Duderu.UI/Controls/inset_display.hpp"
#include "Duderu.UI/Controls/instrument.hpp"
#include "Duderu.UI/Controls/lamp_switch.hpp"
#include "Duderu.UI/Controls/panel_surface.hpp"
#include "Duderu.UI/Controls/print_text.hpp"
#include "Duderu.UI/Controls/rotary_knob.hpp"
#include "Duderu.UI/Controls/section_frame.hpp"
#include "Duderu.UI/Controls/segmented_control.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"
#include "Engine/destination_choices.hpp"
#include "Shell/Controls/progress_ring.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/sample_player.hpp"
#include "Views/SampleIntake/sample_intake_folders.hpp"
#include "Views/SampleIntake/sample_intake_hand_off.hpp"

#include <QCloseEvent>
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

namespace {

ui::LampSwitch* intakeLamp(const QString& name, const QString& caption, const QString& cls, const QString& spoken,
                           const QString& tip) {
    auto* lamp = new ui::LampSwitch;
    lamp->setObjectName(name);
    lamp->setCaption(caption);
    ui::StyleClasses::add(lamp, cls);
    if (cls == QLatin1String("small")) {
        lamp->setFixedHeight(30);
        lamp->setMinimumWidth(0);
        lamp->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        lamp->setFixedHeight(38);
        lamp->setMinimumWidth(62);
    }
    if (!spoken.isEmpty()) lamp->setAccessibleName(spoken);
    if (!tip.isEmpty()) lamp->setToolTip(tip);
    return lamp;
}

ui::RotaryKnob* intakeKnob(const QString& name, const QString& label, double size, int width, double minimum, double maximum,
                           double initial, double step, double largeStep, const QString& spoken, const QString& tip) {
    auto* knob = new ui::RotaryKnob;
    knob->setObjectName(name);
    knob->setLook(ui::RotaryKnob::Look::Physical);
    knob->setLabel(label);
    knob->setKnobSize(size);
    knob->setFixedWidth(width);
    knob->setMinimum(minimum);
    knob->setMaximum(maximum);
    knob->setDefaultValue(initial);
    knob->setStep(step);
    knob->setLargeStep(largeStep);
    knob->setValue(initial);
    knob->setAccessibleName(spoken);
    if (!tip.isEmpty()) knob->setToolTip(tip);
    return knob;
}

ui::PrintText* intakePrint(const QString& name, const QString& text, const QString& cls, bool dim = false) {
    auto* print = new ui::PrintText(text);
    if (!name.isEmpty()) print->setObjectName(name);
    ui::StyleClasses::add(print, cls);
    print->setIsDim(dim);
    return print;
}

ui::ChoicePicker* intakePicker(const QString& name, const QString& title, const QString& spoken, const QString& tip) {
    auto* picker = new ui::ChoicePicker;
    picker->setObjectName(name);
    picker->setTitle(title);
    picker->setAccessibleName(spoken);
    if (!tip.isEmpty()) picker->setToolTip(tip);
    return picker;
}

QWidget* intakeRow(std::initializer_list<QWidget*> widgets, int spacing, QWidget* parent = nullptr) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) layout->addWidget(widget, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

// ---- the shapes of the keyboard and the waveform ----

IntakeShapeHost::IntakeShapeHost(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
}

IntakeShapeHost::Shape& IntakeShapeHost::add(Shape shape) {
    m_shapes.push_back(std::move(shape));
    return m_shapes.back();
}

IntakeShapeHost::Shape& IntakeShapeHost::shape(const QString& name) {
    for (Shape& shape : m_shapes)
        if (shape.name == name) return shape;
    throw std::out_of_range("no shape " + name.toStdString());
}

const IntakeShapeHost::Shape& IntakeShapeHost::shape(const QString& name) const {
    return const_cast<IntakeShapeHost*>(this)->shape(name);
}

double IntakeShapeHost::tagWidth(const QString& text) const {
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return QFontMetricsF(font).horizontalAdvance(text);
}

void IntakeShapeHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized();
}

void IntakeShapeHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto colour = [this](const QString& key, const QColor& fallback) {
        return key.isEmpty() ? fallback : ui::DesignTokens::color(this, key);
    };
    for (const Shape& shape : m_shapes) {
        if (!shape.visible) continue;
        painter.setOpacity(shape.opacity);
        const QColor fill = colour(shape.fillKey, shape.fill);
        const QColor stroke = colour(shape.strokeKey, shape.stroke);
        if (!shape.text.isEmpty()) {
            QFont font = this->font();
            font.setPixelSize(11);
            font.setWeight(QFont::DemiBold);
            painter.setFont(font);
            painter.setPen(fill);
            painter.drawText(QRectF(shape.textAt, QSizeF(tagWidth(shape.text) + 2, 15)), Qt::AlignLeft | Qt::AlignTop, shape.text);
            continue;
        }
        if (shape.line) {
            painter.setPen(QPen(stroke, shape.strokeWidth));
            painter.drawLine(*shape.line);
            continue;
        }
        if (shape.path.isEmpty()) continue;
        painter.setPen(shape.strokeWidth > 0 && stroke.isValid() ? QPen(stroke, shape.strokeWidth) : QPen(Qt::NoPen));
        painter.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
        painter.drawPath(shape.path);
    }
}

// ---- construction ----

std::function<void(const QString&)>& SampleIntakeWindow::traceSink() {
    static std::function<void(const QString&)> sink = [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    };
    return sink;
}

std::function<SampleIntakeWindow::Player()>& SampleIntakeWindow::playerFactory() {
    static std::function<Player()> factory;
    return factory;
}

void SampleIntakeWindow::registerWithHandOff() {
    SampleIntakeHandOff::setFactory([](QWidget* owner, engine::EngineClient& client, std::optional<engine::BrowseSource> source) {
        return new SampleIntakeWindow(client, std::move(source), owner);
    });
}

SampleIntakeWindow::SampleIntakeWindow(engine::EngineClient& client, std::optional<engine::BrowseSource> source, QWidget* parent)
    : SampleIntakeWindow(
          [client = QPointer<engine::EngineClient>(&client)](QString method, Json params) -> QCoro::Task<Json> {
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
            if (player) connect(player, &shell::SamplePlayer::ended, this, [ended = std::move(ended)] { ended(); });
        };
    }
    buildLayout();
    m_rootKnob->setValueParser(&SampleIntakeWords::parseKey);
    m_topKnob->setValueParser(&SampleIntakeWords::parseKey);
    wire();
    m_libraryText->setText(QStringLiteral("The Multisample and a Program that plays it are saved in My Samples, a set the app "
                                          "keeps for the instrument you build for. Place the Program in your new set like any "
                                          "other."));
    setUpLayoutAndTuning();
    if (m_player.onEnded) {
        QPointer<SampleIntakeWindow> alive(this);
        m_player.onEnded([alive] {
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
    if (m_player.stop) {
        try {
            m_player.stop();
        } catch (...) {
        }
    }
    for (const SamplePtr& sample : m_samples) audio::TuningCorrection::forget(sample.get());
}

void SampleIntakeWindow::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_root = new QWidget;
    m_root->setObjectName(QStringLiteral("Root"));
    m_root->setAcceptDrops(true);
    m_root->setAutoFillBackground(true);
    {
        QPalette palette = m_root->palette();
        palette.setColor(QPalette::Window, ui::DesignTokens::color(this, "SurfaceBase"));
        m_root->setPalette(palette);
    }
    m_root->installEventFilter(this);
    outer->addWidget(m_root);
    auto* rootGrid = new QVBoxLayout(m_root);
    rootGrid->setContentsMargins(0, 0, 0, 0);
    rootGrid->setSpacing(0);

    // Title bar.
    auto* titleBar = new QFrame;
    titleBar->setObjectName(QStringLiteral("TitleBar"));
    titleBar->setStyleSheet(QStringLiteral("#TitleBar { background: %1; border-bottom: 1px solid %2; }")
                                .arg(ui::DesignTokens::color(this, "SurfaceRaised").name(), ui::DesignTokens::color(this, "BorderSubtle").name()));
    auto* titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(16, 9, 16, 9);
    auto* badge = new QLabel(QStringLiteral("P"));
    badge->setFixedSize(22, 22);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 4px; font-weight: 700; font-size: 13px;")
                             .arg(ui::DesignTokens::color(this, "SmpAccent").name(), ui::DesignTokens::color(this, "SmpDisplay").name()));
    auto* titleTexts = new QWidget;
    auto* titleTextsLayout = new QVBoxLayout(titleTexts);
    titleTextsLayout->setContentsMargins(0, 0, 0, 0);
    titleTextsLayout->setSpacing(0);
    auto* heading = new QLabel(QStringLiteral("NEW MULTISAMPLE"));
    heading->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 12px; letter-spacing: 1.5px; color: %1;")
                               .arg(ui::DesignTokens::color(this, "TextPrimary").name()));
    auto* subheading = new QLabel(QStringLiteral("From WAV files"));
    subheading->setStyleSheet(QStringLiteral("font-size: 9.5px; color: %1;").arg(ui::DesignTokens::color(this, "TextTertiary").name()));
    titleTextsLayout->addWidget(heading);
    titleTextsLayout->addWidget(subheading);
    titleLayout->addWidget(intakeRow({badge, titleTexts}, 10));
    m_libraryText = new QLabel;
    m_libraryText->setObjectName(QStringLiteral("LibraryText"));
    m_libraryText->setWordWrap(true);
    m_libraryText->setMaximumWidth(820);
    m_libraryText->setMinimumWidth(640);
    m_libraryText->setStyleSheet(QStringLiteral("font-size: 11.5px; color: %1; margin-left: 24px;")
                                     .arg(ui::DesignTokens::color(this, "TextSecondary").name()));
    titleLayout->addWidget(m_libraryText, 1, Qt::AlignLeft | Qt::AlignVCenter);
    rootGrid->addWidget(titleBar);

    // The instrument panel.
    auto* panelHolder = new QWidget;
    ui::Instrument::setPalette(panelHolder, QStringLiteral("Smp"));
    auto* panelHolderLayout = new QStackedLayout(panelHolder);
    panelHolderLayout->setStackingMode(QStackedLayout::StackAll);
    auto* panelMargin = new QWidget;
    auto* panelMarginLayout = new QVBoxLayout(panelMargin);
    panelMarginLayout->setContentsMargins(12, 10, 12, 10);
    auto* surface = new ui::PanelSurface;
    surface->setHasRackEars(true);
    surface->setIsBrushed(true);
    surface->setCorner(4);
    auto* surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(44, 8, 44, 16);
    surfaceLayout->setSpacing(0);
    panelMarginLayout->addWidget(surface);
    panelHolderLayout->addWidget(panelMargin);
    rootGrid->addWidget(panelHolder, 1);

    // Nameplate strip.
    auto* nameplate = new QWidget;
    nameplate->setFixedHeight(50);
    auto* nameplateLayout = new QHBoxLayout(nameplate);
    nameplateLayout->setContentsMargins(0, 0, 0, 0);
    auto* sampling = intakePrint({}, QStringLiteral("SAMPLING"), QStringLiteral("nameplate"));
    sampling->setIsAccent(true);
    auto* samplingSub = intakePrint({}, QStringLiteral("NEW FROM WAV FILES"), QStringLiteral("nameplate-sub"), true);
    nameplateLayout->addWidget(intakeRow({sampling, samplingSub}, 14));
    m_nameBox = new QLineEdit;
    m_nameBox->setObjectName(QStringLiteral("NameBox"));
    ui::StyleClasses::add(m_nameBox, QStringLiteral("name"));
    m_nameBox->setPlaceholderText(QStringLiteral("Multisample name"));
    m_nameBox->setMaxLength(24);
    m_nameBox->setMinimumWidth(240);
    m_nameBox->setAccessibleName(QStringLiteral("Name"));
    auto* nameLabel = intakePrint({}, QStringLiteral("NAME"), QStringLiteral("print-label"));
    nameLabel->setInk(QStringLiteral("DisplayText"));
    auto* nameDisplay = new ui::InsetDisplay;
    nameDisplay->setPadding(QMargins(14, 3, 14, 3));
    nameDisplay->setMinimumWidth(340);
    nameDisplay->setChild(intakeRow({nameLabel, m_nameBox}, 12));
    nameplateLayout->addStretch(1);
    nameplateLayout->addWidget(nameDisplay, 0, Qt::AlignCenter);
    nameplateLayout->addStretch(1);
    auto* plate = intakePrint({}, QStringLiteral("TO MY SAMPLES"), QStringLiteral("page-plate"), true);
    plate->setToolTip(QStringLiteral("The Multisample and a Program that plays it are saved in My Samples"));
    nameplateLayout->addWidget(plate, 0, Qt::AlignVCenter);
    surfaceLayout->addWidget(nameplate);

    auto* body = new QWidget;
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(14);
    surfaceLayout->addWidget(body, 1);

    // WAV FILES column.
    m_addButton = intakeLamp(QStringLiteral("AddButton"), QStringLiteral("ADD…"), QStringLiteral("small"), QStringLiteral("Add WAV files…"),
                             QStringLiteral("Add WAV files… One file per zone: several recordings of one instrument at different keys"));
    m_removeButton = intakeLamp(QStringLiteral("RemoveButton"), QStringLiteral("REMOVE"), QStringLiteral("small"), {},
                                QStringLiteral("Remove the chosen file from the list (the file itself is not touched)"));
    m_autoMapButton = intakeLamp(QStringLiteral("AutoMapButton"), QStringLiteral("AUTO-MAP KEYS"), QStringLiteral("small"),
                                 QStringLiteral("Auto-map keys"), QStringLiteral("Give every key to the sample recorded nearest to it"));
    m_correctTuningBox = intakeLamp(QStringLiteral("CorrectTuningBox"), QStringLiteral("CORRECT TUNING"), QStringLiteral("small"),
                                    QStringLiteral("Correct tuning"), {});
    m_silenceBox = intakeLamp(QStringLiteral("SilenceBox"), QStringLiteral("SILENCE"), QStringLiteral("small"),
                              QStringLiteral("Silence other keys"), {});
    m_silenceBox->setChecked(true);
    m_evenOutBox = intakeLamp(QStringLiteral("EvenOutBox"), QStringLiteral("EVEN OUT LOUDNESS"), QStringLiteral("small"),
                              QStringLiteral("Even out loudness"),
                              QStringLiteral("Make every sample as loud as the others, then raise or lower them all together so the "
                                             "loudest peak sits at the Peak level. Your files are not changed."));
    m_layoutCombo = intakePicker(QStringLiteral("LayoutCombo"), QStringLiteral("Layout"), QStringLiteral("Layout of the keys"), {});
    m_firstKeyKnob = intakeKnob(QStringLiteral("FirstKeyKnob"), QStringLiteral("FIRST KEY"), 24, 68, 0, 127, 36, 1, 12,
                                QStringLiteral("First key"), {});
    m_sampleList = new QListWidget;
    m_sampleList->setObjectName(QStringLiteral("SampleList"));
    ui::StyleClasses::add(m_sampleList, QStringLiteral("glass"));
    m_sampleList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sampleList->setAccessibleName(QStringLiteral("Samples of the new multisample"));
    m_peakCombo = intakePicker(QStringLiteral("PeakCombo"), QStringLiteral("Peak"), QStringLiteral("Peak level after evening out"),
                               QStringLiteral("How loud the loudest moment of the whole Multisample is after evening out"));
    m_peakCombo->setMinimumWidth(130);
    m_peakCombo->setEnabled(false);

    auto* files = new QWidget;
    auto* filesLayout = new QVBoxLayout(files);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->setSpacing(4);
    auto* addRemove = new ui::EvenGrid;
    addRemove->setColumns(2);
    addRemove->setColumnSpacing(4);
    addRemove->addWidget(m_addButton);
    addRemove->addWidget(m_removeButton);
    addRemove->setFixedHeight(30);
    filesLayout->addWidget(addRemove);
    filesLayout->addWidget(m_autoMapButton);
    filesLayout->addWidget(m_correctTuningBox);
    filesLayout->addSpacing(4);
    filesLayout->addWidget(m_layoutCombo);
    auto* firstKeyRow = new QWidget;
    auto* firstKeyLayout = new QHBoxLayout(firstKeyRow);
    firstKeyLayout->setContentsMargins(0, 0, 0, 0);
    firstKeyLayout->setSpacing(6);
    firstKeyLayout->addWidget(m_firstKeyKnob);
    firstKeyLayout->addWidget(m_silenceBox, 1, Qt::AlignVCenter);
    filesLayout->addWidget(firstKeyRow);
    filesLayout->addSpacing(6);
    filesLayout->addWidget(m_sampleList, 1);
    auto* dropHere = intakePrint({}, QStringLiteral("Drop WAV files here"), QStringLiteral("print-label"));
    dropHere->setInk(QStringLiteral("DisplayText"));
    dropHere->setAlignment(Qt::AlignHCenter);
    auto* dropEffect = new QGraphicsOpacityEffect(dropHere);
    dropEffect->setOpacity(0.45);
    dropHere->setGraphicsEffect(dropEffect);
    filesLayout->addWidget(dropHere);
    filesLayout->addSpacing(4);
    filesLayout->addWidget(m_evenOutBox);
    auto* peakLabel = intakePrint({}, QStringLiteral("PEAK"), QStringLiteral("print-label"));
    peakLabel->setInk(QStringLiteral("DisplayText"));
    filesLayout->addWidget(intakeRow({peakLabel, m_peakCombo}, 8));
    auto* filesDisplay = new ui::InsetDisplay;
    filesDisplay->setPadding(QMargins(6, 6, 6, 6));
    filesDisplay->setChild(files);
    auto* filesFrame = new ui::SectionFrame;
    filesFrame->setTitle(QStringLiteral("WAV FILES"));
    filesFrame->setContent(filesDisplay);
    filesFrame->setFixedWidth(262 - 14 + 14);
    bodyLayout->addWidget(filesFrame);

    // Right column.
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    bodyLayout->addWidget(right, 1);

    m_keyboardHost = new IntakeShapeHost;
    m_keyboardHost->setObjectName(QStringLiteral("KeyboardHost"));
    m_keyboardHost->setFixedHeight(92);
    m_keyboardHost->setAccessibleName(QStringLiteral("Keyboard: the keys each sample will play"));
    m_keyboardHost->installEventFilter(this);
    const auto keyShape = [this](const QString& name, const QString& key, QColor fill, double opacity) {
        IntakeShapeHost::Shape shape;
        shape.name = name;
        shape.fillKey = key;
        shape.fill = fill;
        shape.opacity = opacity;
        m_keyboardHost->add(shape);
    };
    keyShape(QStringLiteral("ZoneBandsA"), QStringLiteral("BrushAccent"), {}, 0.55);
    keyShape(QStringLiteral("ZoneBandsB"), QStringLiteral("BrushCyan"), {}, 0.55);
    keyShape(QStringLiteral("ZoneBandsMine"), QStringLiteral("SmpAccent"), {}, 1);
    keyShape(QStringLiteral("WhiteKeys"), {}, QColor(0xF2, 0xF1, 0xEC), 1);
    m_keyboardHost->shape(QStringLiteral("WhiteKeys")).stroke = QColor(0x8A, 0x8A, 0x8A);
    m_keyboardHost->shape(QStringLiteral("WhiteKeys")).strokeWidth = 1;
    keyShape(QStringLiteral("MineWhiteKeys"), QStringLiteral("SmpAccent"), {}, 0.45);
    keyShape(QStringLiteral("UncoveredWhiteKeys"), {}, QColor(0, 0, 0, 0x80), 1);
    keyShape(QStringLiteral("BlackKeys"), {}, QColor(0x1B, 0x1B, 0x1B), 1);
    keyShape(QStringLiteral("MineBlackKeys"), QStringLiteral("SmpAccent"), {}, 0.75);
    keyShape(QStringLiteral("UncoveredBlackKeys"), {}, QColor(255, 255, 255, 0x66), 1);
    keyShape(QStringLiteral("HoverKey"), QStringLiteral("BrushAccent"), {}, 0.55);
    keyShape(QStringLiteral("RootMarkers"), QStringLiteral("BrushDanger"), {}, 1);
    m_keyInfoText = intakePrint(QStringLiteral("KeyInfoText"), {}, QStringLiteral("print-label"), true);
    auto* keyboardBox = new QWidget;
    auto* keyboardBoxLayout = new QVBoxLayout(keyboardBox);
    keyboardBoxLayout->setContentsMargins(0, 0, 0, 0);
    keyboardBoxLayout->setSpacing(3);
    keyboardBoxLayout->addWidget(m_keyboardHost);
    keyboardBoxLayout->addWidget(m_keyInfoText);
    auto* keyboardFrame = new ui::SectionFrame;
    keyboardFrame->setTitle(QStringLiteral("KEYBOARD"));
    keyboardFrame->setContent(keyboardBox);
    rightLayout->addWidget(keyboardFrame);

    // Waveform.
    m_titleText = intakePrint(QStringLiteral("TitleText"), QStringLiteral("Add WAV files to begin"), QStringLiteral("print-value"));
    m_infoText = intakePrint(QStringLiteral("InfoText"), {}, QStringLiteral("print-label"), true);
    m_infoText->setWordWrap(true);
    m_waveHost = new IntakeShapeHost;
    m_waveHost->setObjectName(QStringLiteral("WaveHost"));
    m_waveHost->setMinimumHeight(140);
    m_waveHost->setAccessibleName(QStringLiteral("Waveform: drag the Start, End and loop lines"));
    m_waveHost->installEventFilter(this);
    const auto waveShape = [this](const QString& name, const QString& fillKey, const QString& strokeKey, double width,
                                  double opacity, bool visible) -> IntakeShapeHost::Shape& {
        IntakeShapeHost::Shape shape;
        shape.name = name;
        shape.fillKey = fillKey;
        shape.strokeKey = strokeKey;
        shape.strokeWidth = width;
        shape.opacity = opacity;
        shape.visible = visible;
        return m_waveHost->add(shape);
    };
    waveShape(QStringLiteral("LoopShade"), QStringLiteral("BrushSuccess"), {}, 0, 0.16, false);
    waveShape(QStringLiteral("MidLine"), {}, QStringLiteral("SmpDisplayText"), 1, 0.25, true).line = QLineF();
    waveShape(QStringLiteral("WavePath"), QStringLiteral("SmpAccent"), QStringLiteral("SmpAccent"), 1, 1, true);
    waveShape(QStringLiteral("CutShadeLeft"), QStringLiteral("SmpDisplay"), {}, 0, 0.72, false);
    waveShape(QStringLiteral("CutShadeRight"), QStringLiteral("SmpDisplay"), {}, 0, 0.72, false);
    waveShape(QStringLiteral("StartLine"), {}, QStringLiteral("SmpDisplayText"), 2, 1, false).line = QLineF();
    waveShape(QStringLiteral("EndLine"), {}, QStringLiteral("SmpDisplayText"), 2, 1, false).line = QLineF();
    waveShape(QStringLiteral("LoopStartLine"), {}, QStringLiteral("BrushSuccess"), 2, 1, false).line = QLineF();
    waveShape(QStringLiteral("LoopEndLine"), {}, QStringLiteral("BrushSuccess"), 2, 1, false).line = QLineF();
    waveShape(QStringLiteral("StartTag"), QStringLiteral("SmpDisplayText"), {}, 0, 1, false).text = QStringLiteral("Start");
    waveShape(QStringLiteral("EndTag"), QStringLiteral("SmpDisplayText"), {}, 0, 1, false).text = QStringLiteral("End");
    waveShape(QStringLiteral("LoopStartTag"), QStringLiteral("BrushSuccess"), {}, 0, 1, false).text = QStringLiteral("Loop");
    waveShape(QStringLiteral("LoopEndTag"), QStringLiteral("BrushSuccess"), {}, 0, 1, false).text = QStringLiteral("Loop end");
    m_noWaveText = intakePrint(QStringLiteral("NoWaveText"), QStringLiteral("No sample selected"), QStringLiteral("print-label"));
    m_noWaveText->setInk(QStringLiteral("DisplayText"));
    m_noWaveText->setAlignment(Qt::AlignCenter);
    m_noWaveText->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* noWaveLayout = new QVBoxLayout(m_waveHost);
    noWaveLayout->addWidget(m_noWaveText, 0, Qt::AlignCenter);
    auto* waveDisplay = new ui::InsetDisplay;
    waveDisplay->setPadding(QMargins());
    waveDisplay->setChild(m_waveHost);
    waveDisplay->setMinimumHeight(140);
    m_loopSwitch = intakeLamp(QStringLiteral("LoopSwitch"), QStringLiteral("LOOP"), QStringLiteral("small"), {},
                              QStringLiteral("On: loops while held, between the two Loop lines. Off: plays once."));
    m_loopSwitch->setStateText(QStringLiteral("PLAYS ONCE"));
    m_loopSwitch->setFixedHeight(40);
    m_snapBox = intakeLamp(QStringLiteral("SnapBox"), QStringLiteral("USE ZERO"), QStringLiteral("small"),
                           QStringLiteral("Snap loop points to zero crossings"),
                           QStringLiteral("Snap loop points to zero crossings, so the loop does not click"));
    m_snapBox->setChecked(true);
    m_snapBox->setFixedHeight(34);
    m_resetTrimButton = intakeLamp(QStringLiteral("ResetTrimButton"), QStringLiteral("WHOLE FILE"), QStringLiteral("small"), {},
                                   QStringLiteral("Put Start and End back at the ends of the file"));
    m_resetTrimButton->setFixedHeight(34);
    auto* waveBox = new QWidget;
    auto* waveGrid = new QGridLayout(waveBox);
    waveGrid->setContentsMargins(0, 0, 0, 0);
    waveGrid->setHorizontalSpacing(8);
    waveGrid->setVerticalSpacing(0);
    auto* titles = new QWidget;
    auto* titlesLayout = new QVBoxLayout(titles);
    titlesLayout->setContentsMargins(2, 0, 0, 6);
    titlesLayout->setSpacing(1);
    titlesLayout->addWidget(m_titleText);
    titlesLayout->addWidget(m_infoText);
    waveGrid->addWidget(titles, 0, 0, 1, 2);
    waveGrid->addWidget(waveDisplay, 1, 0);
    auto* waveSide = new QWidget;
    // Wide enough for the loop switch's longer state text, which the switch prints beside its caption.
    waveSide->setFixedWidth(170);
    auto* waveSideLayout = new QVBoxLayout(waveSide);
    waveSideLayout->setContentsMargins(0, 0, 0, 0);
    waveSideLayout->setSpacing(6);
    waveSideLayout->addWidget(m_loopSwitch);
    waveSideLayout->addWidget(m_snapBox);
    waveSideLayout->addWidget(m_resetTrimButton);
    waveSideLayout->addStretch(1);
    waveGrid->addWidget(waveSide, 1, 1);
    waveGrid->setRowStretch(1, 1);
    auto* waveFrame = new ui::SectionFrame;
    waveFrame->setTitle(QStringLiteral("WAVEFORM"));
    waveFrame->setContent(waveBox);
    rightLayout->addSpacing(8);
    rightLayout->addWidget(waveFrame, 1);

    // Edit panel.
    m_rootKnob = intakeKnob(QStringLiteral("RootKnob"), QStringLiteral("ORIG. KEY"), 32, 74, 0, 127, 60, 1, 12,
                            QStringLiteral("Original key"),
                            QStringLiteral("The key this sample was recorded at: it plays at its own pitch there. Drag, or "
                                           "double-click the value to type one (C3, or 48)."));
    m_detectButton = intakeLamp(QStringLiteral("DetectButton"), QStringLiteral("DETECT"), QStringLiteral("key"),
                                QStringLiteral("Detect from the sound"),
                                QStringLiteral("Detect from the sound: find the original key from the sample's pitch"));
    m_topKnob = intakeKnob(QStringLiteral("TopKnob"), QStringLiteral("TOP KEY"), 32, 74, 0, 127, 127, 1, 12,
                           QStringLiteral("Plays up to key"),
                           QStringLiteral("Plays up to key: the highest key this sample plays. The next sample starts above it."));
    m_gainKnob = intakeKnob(QStringLiteral("GainKnob"), QStringLiteral("GAIN"), 32, 74, -24, 24, 0, 0.5, 3,
                            QStringLiteral("Gain in decibels"), {});
    m_gainKnob->setIsBipolar(true);
    m_normalizeBox = intakeLamp(QStringLiteral("NormalizeBox"), QStringLiteral("NORMALISE"), QStringLiteral("key"),
                                QStringLiteral("Normalise (loudest point just below full)"),
                                QStringLiteral("Normalise (loudest point just below full), instead of the gain"));
    m_fadeInBox = intakeKnob(QStringLiteral("FadeInBox"), QStringLiteral("FADE IN"), 32, 74, 0, 10000, 0, 1, 10,
                             QStringLiteral("Fade in (ms)"),
                             QStringLiteral("Fade in, in milliseconds. Shift-drag for fine steps; double-click the value to type one."));
    m_fadeInBox->setUnit(QStringLiteral("ms"));
    m_fadeOutBox = intakeKnob(QStringLiteral("FadeOutBox"), QStringLiteral("FADE OUT"), 32, 74, 0, 10000, 0, 1, 10,
                              QStringLiteral("Fade out (ms)"), QStringLiteral("Not used while the sample loops: it would silence the loop"));
    m_fadeOutBox->setUnit(QStringLiteral("ms"));
    m_channelCombo = new ui::SegmentedControl;
    m_channelCombo->setObjectName(QStringLiteral("ChannelCombo"));
    ui::StyleClasses::add(m_channelCombo, QStringLiteral("compact"));
    m_channelCombo->setAccessibleName(QStringLiteral("Stereo file"));
    m_channelCombo->setItems({QStringLiteral("BOTH"), QStringLiteral("LEFT"), QStringLiteral("RIGHT")});
    m_channelCombo->setToolTip(QStringLiteral("BOTH: Mix both sides · LEFT: Left side only · RIGHT: Right side only"));
    m_channelPanel = new QWidget;
    m_channelPanel->setObjectName(QStringLiteral("ChannelPanel"));
    auto* channelLayout = new QVBoxLayout(m_channelPanel);
    channelLayout->setContentsMargins(0, 0, 0, 0);
    channelLayout->setSpacing(4);
    auto* stereo = intakePrint({}, QStringLiteral("STEREO FILE"), QStringLiteral("print-label"), true);
    stereo->setAlignment(Qt::AlignHCenter);
    channelLayout->addWidget(stereo);
    channelLayout->addWidget(m_channelCombo);
    m_channelPanel->hide();
    auto* editPanel = new QWidget;
    editPanel->setObjectName(QStringLiteral("EditPanel"));
    auto* editLayout = new QHBoxLayout(editPanel);
    editLayout->setContentsMargins(0, 10, 0, 0);
    editLayout->setSpacing(0);
    editLayout->addWidget(intakeRow({m_rootKnob, m_detectButton}, 4));
    editLayout->addSpacing(12);
    editLayout->addWidget(m_topKnob);
    editLayout->addSpacing(12);
    editLayout->addWidget(intakeRow({m_gainKnob, m_normalizeBox}, 4));
    editLayout->addSpacing(12);
    editLayout->addWidget(m_fadeInBox);
    editLayout->addWidget(m_fadeOutBox);
    editLayout->addStretch(1);
    editLayout->addWidget(m_channelPanel, 0, Qt::AlignRight | Qt::AlignVCenter);
    rightLayout->addWidget(editPanel);

    // Program row.
    m_plainProgramRadio = intakeLamp(QStringLiteral("PlainProgramRadio"), QStringLiteral("INIT"), QStringLiteral("key"), {},
                                     QStringLiteral("A plain Program: Korg's Init Program playing the new Multisample"));
    m_plainProgramRadio->setChecked(true);
    m_likeProgramRadio = intakeLamp(QStringLiteral("LikeProgramRadio"), QStringLiteral("SOUNDS LIKE"), QStringLiteral("key"), {},
                                    QStringLiteral("A Program that sounds like one of the set chosen under Show"));
    m_likeProgramRadio->setEnabled(false);
    m_likeCombo = intakePicker(QStringLiteral("LikeCombo"), QStringLiteral("Program"), QStringLiteral("Program to copy the sound of"),
                               QStringLiteral("Keeps that Program's filter, envelopes and effects; only its samples change"));
    m_likeCombo->setIsPanelDisplay(true);
    m_likeCombo->setPlaceholderText(QStringLiteral("Choose a Program"));
    m_likeCombo->setMinimumWidth(200);
    m_likeCombo->setMaximumWidth(300);
    m_likeCombo->setEnabled(false);
    m_playButton = intakeLamp(QStringLiteral("PlayButton"), QStringLiteral("PLAY"), QStringLiteral("key"), {},
                              QStringLiteral("Play the sample as it will be saved"));
    m_loopPlayButton = intakeLamp(QStringLiteral("LoopPlayButton"), QStringLiteral("LOOP PLAY"), QStringLiteral("key"), {},
                                  QStringLiteral("Play from Start, then repeat the loop, as a held key would"));
    m_loopPlayButton->setEnabled(false);
    m_stopButton = intakeLamp(QStringLiteral("StopButton"), QStringLiteral("STOP"), QStringLiteral("key"), {}, {});
    m_createButton = intakeLamp(QStringLiteral("CreateButton"), QStringLiteral("CREATE"), QStringLiteral("key"),
                                QStringLiteral("Create Multisample"),
                                QStringLiteral("Create Multisample: write it and its Program into My Samples"));
    m_createButton->setMinimumWidth(104);
    m_createButton->setEnabled(false);
    m_problemText = intakePrint(QStringLiteral("ProblemText"), {}, QStringLiteral("print-label"));
    m_problemText->setWordWrap(true);
    m_problemText->setForeground(ui::DesignTokens::color(this, "BrushWarning"));
    m_problemText->setContentsMargins(12, 0, 12, 0);
    m_problemText->setMaximumHeight(48);
    m_likeNote = intakePrint(QStringLiteral("LikeNote"), {}, QStringLiteral("print-label"), true);
    m_likeNote->setWordWrap(true);
    m_likeNote->setMaximumWidth(820);
    m_likeNote->hide();
    auto* programLabel = intakePrint({}, QStringLiteral("PROGRAM"), QStringLiteral("print-label"), true);
    programLabel->setContentsMargins(0, 0, 4, 0);
    auto* programRow = new QWidget;
    auto* programGrid = new QGridLayout(programRow);
    programGrid->setContentsMargins(0, 10, 0, 0);
    auto* programLamps = intakeRow({programLabel, m_plainProgramRadio, m_likeProgramRadio, m_likeCombo}, 6);
    auto* playLamps = intakeRow({m_playButton, m_loopPlayButton, m_stopButton}, 6);
    playLamps->layout()->setContentsMargins(10, 0, 0, 0);
    programGrid->addWidget(intakeRow({programLamps, playLamps}, 6), 0, 0, Qt::AlignVCenter);
    programGrid->addWidget(m_problemText, 0, 1, Qt::AlignVCenter);
    programGrid->addWidget(m_createButton, 0, 2, Qt::AlignVCenter);
    programGrid->addWidget(m_likeNote, 1, 0, 1, 3);
    programGrid->setColumnStretch(1, 1);
    rightLayout->addWidget(programRow);

    // Status bar.
    auto* statusBar = new QFrame;
    statusBar->setObjectName(QStringLiteral("StatusBar"));
    statusBar->setStyleSheet(QStringLiteral("#StatusBar { background: %1; border-top: 1px solid %2; }")
                                 .arg(ui::DesignTokens::color(this, "SurfaceRaised").name(), ui::DesignTokens::color(this, "BorderSubtle").name()));
    auto* statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(16, 6, 16, 6);
    statusLayout->setSpacing(8);
    m_busy = new shell::ProgressRing;
    m_busy->setObjectName(QStringLiteral("Busy"));
    m_busy->setFixedSize(14, 14);
    m_busy->setActive(false);
    m_busy->hide();
    statusLayout->addWidget(m_busy, 0, Qt::AlignVCenter);
    auto* statusTexts = new QWidget;
    auto* statusTextsLayout = new QVBoxLayout(statusTexts);
    statusTextsLayout->setContentsMargins(0, 0, 0, 0);
    statusTextsLayout->setSpacing(1);
    m_statusText = new QLabel;
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    m_statusText->setWordWrap(true);
    m_statusText->setStyleSheet(QStringLiteral("font-size: 11.5px; color: %1;").arg(ui::DesignTokens::color(this, "TextSecondary").name()));
    m_noteText = new QLabel;
    m_noteText->setObjectName(QStringLiteral("NoteText"));
    m_noteText->setWordWrap(true);
    m_noteText->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(ui::DesignTokens::color(this, "TextTertiary").name()));
    statusTextsLayout->addWidget(m_statusText);
    statusTextsLayout->addWidget(m_noteText);
    statusLayout->addWidget(statusTexts, 1, Qt::AlignVCenter);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(close, &QPushButton::clicked, this, [this] { safe(QStringLiteral("CloseClick"), [this] { this->close(); }); });
    statusLayout->addWidget(close, 0, Qt::AlignVCenter);
    rootGrid->addWidget(statusBar);
}

void SampleIntakeWindow::wire() {
    // Lamps that act as push buttons go dark again after every click.
    for (ui::LampSwitch* lamp : {m_addButton, m_removeButton, m_autoMapButton, m_detectButton, m_resetTrimButton, m_stopButton,
                                 m_createButton})
        connect(lamp, &QAbstractButton::clicked, lamp, [lamp] { lamp->setChecked(false); });
    connect(m_rootKnob, &ui::ParameterControlBase::valueChanged, this, [this](double value) {
        safe(QStringLiteral("Root"), [this, value] {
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
    if (traceSink()) traceSink()(QStringLiteral("SampleIntake.") + context + QStringLiteral(": ") + fault);
}

void SampleIntakeWindow::traceFault(const QString& context, std::exception_ptr fault) const {
    trace(context, shell::CrashReporter::describe(fault));
}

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
    if (!m_closed) m_statusText->setText(text);
}

void SampleIntakeWindow::beginBusy() {
    ++m_busyCount;
    if (m_closed) return;
    m_busy->show();
    m_busy->setActive(true);
}

void SampleIntakeWindow::endBusy() {
    m_busyCount = m_busyCount <= 1 ? 0 : m_busyCount - 1;
    if (m_closed) return;
    m_busy->setVisible(m_busyCount > 0);
    m_busy->setActive(m_busyCount > 0);
}

void SampleIntakeWindow::closeEvent(QCloseEvent* event) {
    SampleIntakeWindowBase::closeEvent(event);
    if (!event->isAccepted() || m_closed) return;
    safe(QStringLiteral("Close"), [this] {
        m_closed = true;
        stopPlayback();
        if (m_player.stop) m_player.stop();
    });
    // Work under way ends first; the window goes once it has.
    if (m_running > 0 && testAttribute(Qt::WA_DeleteOnClose)) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        m_deleteWhenIdle = true;
    }
    emit closed();
}

void SampleIntakeWindow::endIfClosed() {
    if (m_closed && m_deleteWhenIdle && m_running == 0) {
        m_deleteWhenIdle = false;
        deleteLater();
    }
}

// ---- the like list ----

QCoro::Task<> SampleIntakeWindow::loadAsync() {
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
        if (!m_closed) {
            m_programs.clear();
            QStringList items;
            const auto text = [&reply](const char* key) {
                return reply.is_object() && reply.contains(key) && reply[key].is_string()
                           ? QString::fromStdString(reply[key].get<std::string>())
                           : QString();
            };
            const QString platform = text("platform");
            const QString build = text("buildPlatform");
            const auto known = [](const QString& word) { return word == QLatin1String("duderu") || word == QLatin1String("nautilus"); };
            const bool other = known(platform) && known(build) && platform != build;
            const Json list = !other && reply.is_object() && reply.contains("items") && reply["items"].is_array() ? reply["items"] : Json::array();
            std::vector<std::pair<int, int>> programs;
            for (const Json& item : list) {
                if (!item.is_object()) continue;
                if (!(item.contains("sampleTransfer") && item["sampleTransfer"] == "ships")) continue;
                if (!item.contains("deviceBankId") || !item.contains("slot")) continue;
                // A present member that is not a whole number spoils the whole list.
                if (!item["deviceBankId"].is_number_integer() || !item["slot"].is_number_integer())
                    throw audio::FormatError("a Program of the list has no whole bank or slot number");
                const auto member = [&item](const char* key) {
                    return item.contains(key) && item[key].is_string() ? QString::fromStdString(item[key].get<std::string>()) : QString();
                };
                programs.emplace_back(item["deviceBankId"].get<int>(), item["slot"].get<int>());
                items.append(SampleIntakeWords::likeItem(member("bankName"), member("bank"), item["slot"].get<int>(), member("name")));
            }
            m_programs = std::move(programs);
            m_likeCombo->setItems(items);
            m_likeProgramRadio->setEnabled(!items.isEmpty());
            m_likeCombo->setEnabled(!items.isEmpty());
            if (items.size() == 1) {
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
    endBusy();
}

// ---- creating ----

namespace {

struct IntakeZoneJob {
    std::shared_ptr<const audio::DecodedWav> audio;
    audio::ImportEdits edits;
    int root = 60;
    int top = 127;
    std::string file;
    int tune = 0;
    bool silent = false;
};

engine::Json intakeRenderZones(const std::vector<IntakeZoneJob>& jobs, const QString& folder) {
    engine::Json zones = engine::Json::array();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const IntakeZoneJob& job = jobs[i];
        audio::RenderedSample rendered;
        try {
            rendered = audio::SampleRender::render(job.audio->audio, job.edits);
        } catch (const std::invalid_argument& inner) {
            std::throw_with_nested(audio::InvalidDataError(job.file + ": " + inner.what()));
        } catch (const audio::InvalidDataError& inner) {
            std::throw_with_nested(audio::InvalidDataError(job.file + ": " + inner.what()));
        }
        const std::vector<std::uint8_t> wav = audio::SampleRender::toWav(rendered);
        const QString path = QDir(folder).filePath(QStringLiteral("zone%1.wav").arg(int(i), 3, 10, QLatin1Char('0')));
        SampleIntakeFolders::writeFile(path, QByteArray(reinterpret_cast<const char*>(wav.data()), qsizetype(wav.size())));
        engine::Json zone = engine::Json::object();
        zone["wav"] = path.toStdString();
        zone["root"] = job.root;
        zone["top"] = job.top;
        zone["tune"] = job.tune;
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
        return failure.error().type == QLatin1String("EngineTimeout") || failure.error().type == QLatin1String("EngineDown");
    } catch (...) {
        return false;
    }
}

}  // namespace

QCoro::Task<> SampleIntakeWindow::createAsync() {
    if (m_creating) co_return;
    const QString name = m_nameBox->text().trimmed();
    if (const auto problem = audio::ImportPlan::problem(m_layout.zones(m_samples), name.toStdString())) {
        setStatus(QString::fromStdString(*problem));
        co_return;
    }
    SampleIntakeRun run(this);
    co_await createTurnAsync();
}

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
        if (!m_closed) {
            audio::TuningCorrection::applyAll(m_samples, m_correctTuningBox->isChecked());
            const QString name = m_nameBox->text().trimmed();
            const std::vector<SamplePtr> zones = m_layout.zones(m_samples);
            if (const auto problem = audio::ImportPlan::problem(zones, name.toStdString())) {
                setStatus(QString::fromStdString(*problem));
            } else {
                folder = SampleIntakeFolders::newTempFolder();
                std::vector<SamplePtr> sounding;
                for (const SamplePtr& zone : zones)
                    if (!zone->isPad) sounding.push_back(zone);
                const std::optional<audio::LoudnessResult> plan = co_await planLoudnessAsync(sounding);
                if (plan && plan->problem) {
                    setStatus(QString::fromStdString(*plan->problem));
                } else {
                    std::vector<IntakeZoneJob> jobs;
                    for (const SamplePtr& zone : zones) {
                        const SamplePtr levelled = plan ? audio::LoudnessResult::apply(*plan, zone) : zone;
                        jobs.push_back(IntakeZoneJob{levelled->audio, levelled->edits, levelled->rootKey, levelled->topKey,
                                                     levelled->fileName(), levelled->tune, levelled->isPad});
                    }
                    auto future = intakeWorker([jobs = std::move(jobs), folder] { return intakeRenderZones(jobs, folder); });
                    const Json zoneList = intakeTake(co_await future);
                    Json like;
                    const int likeIndex = m_likeCombo->selectedIndex();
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
                    try {
                        const Json reply = co_await m_call(QStringLiteral("samples.create"), std::move(params));
                        const audio::CreatedMultisample created = audio::SampleIntakeJson::parseCreated(&reply);
                        emit createdMultisample(created);
                        emit this->created(QString::fromStdString(created.multisample.name));
                        if (!m_closed) {
                            std::optional<QString> report;
                            if (plan) report = QString::fromStdString(audio::LoudnessResult::report(*plan));
                            setStatus(SampleIntakeWords::createdSentence(created, report));
                            m_note = SampleIntakeWords::createdNote(created);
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
        if (engine::ImportSetWords::needsASet(message)) askForASet = message;
    }
    if (askForASet) co_await sayNeedsASetAsync(*askForASet);
    m_creating = false;
    if (!keepFolder && !folder.isEmpty()) {
        try {
            SampleIntakeFolders::deleteTempFolder(folder);
        } catch (...) {
            traceFault(QStringLiteral("TempDelete"), std::current_exception());
        }
    }
    endBusy();
    try {
        updateButtons();
    } catch (...) {
        traceFault(QStringLiteral("CreateButtons"), std::current_exception());
    }
}

QCoro::Task<> SampleIntakeWindow::sayNeedsASetAsync(QString message) {
    if (m_closed || !m_offerSetImport) co_return;
    try {
        co_await m_offerSetImport(this, message);
    } catch (...) {
        traceFault(QStringLiteral("NeedsASet"), std::current_exception());
    }
}

}  // namespace plexa::views
