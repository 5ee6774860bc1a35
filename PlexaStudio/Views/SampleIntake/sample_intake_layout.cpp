// sample_intake_layout: the window's controls, built one panel at a time as the window shows them:
// the title bar, the nameplate, the WAV FILES column, the keyboard, the waveform, the edit panel,
// the program row and the status bar. What the controls do is wired in sample_intake_window.
#include "Views/SampleIntake/sample_intake_window.hpp"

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
#include "Shell/Controls/progress_ring.hpp"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

// Makes a parentless lamp that belongs to whichever layout or container takes it in next. The
// class decides the size as well as the style: exactly "small" gives a 30 pixel lamp that
// stretches across its column, and anything else, such as "key", gives 38 pixels high and at least
// 62 wide. Callers that need another height set it again afterwards. Empty spoken or tip strings
// leave those properties untouched.
ui::LampSwitch* intakeLamp(const QString& name, const QString& caption, const QString& cls, const QString& spoken,
                           const QString& tip) {
    auto* lamp = new ui::LampSwitch;
    lamp->setObjectName(name);
    lamp->setCaption(caption);
    ui::StyleClasses::add(lamp, cls);
    if (cls == QLatin1String("small")) {
        lamp->setFixedHeight(30);
        // With no explicit minimum and an Expanding policy, the width of a small lamp comes from
        // the column or grid cell it sits in, so two of them can share a narrow row.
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

// Makes a knob whose starting value is also its default, so initial is used twice. size is the
// knob itself and width the whole control, label included: the edit panel asks for 32 in a 74
// pixel control. The spoken name is set even when empty, unlike in intakeLamp, so callers should
// pass one.
ui::RotaryKnob* intakeKnob(const QString& name, const QString& label, double size, int width, double minimum, double maximum,
                           double initial, double step, double largeStep, const QString& spoken, const QString& tip) {
    auto* knob = new ui::RotaryKnob;
    knob->setObjectName(name);
    knob->setLook(ui::RotaryKnob::Look::Physical);
    knob->setLabel(label);
    knob->setKnobSize(size);
    knob->setFixedWidth(width);
    // The range goes in before the default and the value, so that a start such as 127 for the top
    // key is never set against the range a new knob begins with.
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

// Makes a line of printed text. Labels that no other code has to find pass an empty name and get
// no object name; the ones kept in members pass theirs. dim is off unless asked for.
ui::PrintText* intakePrint(const QString& name, const QString& text, const QString& cls, bool dim = false) {
    auto* print = new ui::PrintText(text);
    if (!name.isEmpty()) print->setObjectName(name);
    ui::StyleClasses::add(print, cls);
    print->setIsDim(dim);
    return print;
}

// Makes an empty picker: no choices are put in here, so whoever fills the list does so after the
// layout is built. The title is the printed caption, while the spoken name can say more, as with
// "Peak" and "Peak level after evening out".
ui::ChoicePicker* intakePicker(const QString& name, const QString& title, const QString& spoken, const QString& tip) {
    auto* picker = new ui::ChoicePicker;
    picker->setObjectName(name);
    picker->setTitle(title);
    picker->setAccessibleName(spoken);
    if (!tip.isEmpty()) picker->setToolTip(tip);
    return picker;
}

// Puts widgets side by side in a bare holder without margins. Adding them to the layout makes the
// row their parent, so they live and die with it, and the row itself needs a parent in turn from
// the layout or display it is put in. The pointers must not be null.
QWidget* intakeRow(std::initializer_list<QWidget*> widgets, int spacing, QWidget* parent = nullptr) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Centring keeps each widget at its preferred height instead of stretching it to the tallest
    // one in the row, so a 38 pixel lamp stays 38 beside a taller knob.
    for (QWidget* widget : widgets) layout->addWidget(widget, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

// Creates the controls and fills the member pointers to them, so it has to run before any code
// that connects or updates those controls. It must run once only, since a widget can hold a single
// top-level layout. Each build method returns a panel without a parent, and the addWidget call
// around it hands over ownership.
void SampleIntakeWindow::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_root = new QWidget;
    m_root->setObjectName(QStringLiteral("Root"));
    // A drag over a child that takes no drops itself goes up to the nearest ancestor that does, so
    // accepting them on the root covers most of the window with one handler.
    m_root->setAcceptDrops(true);
    m_root->setAutoFillBackground(true);
    {
        QPalette palette = m_root->palette();
        // Auto-fill paints the Window role of the palette, so the background colour goes there.
        // The palette is copied, changed and set back because palette() gives read-only access.
        // The colour is read once, at build time.
        palette.setColor(QPalette::Window, ui::DesignTokens::color(this, "SurfaceBase"));
        m_root->setPalette(palette);
    }
    // Events for the root pass through this window's eventFilter first. The keyboard and waveform
    // hosts install the same filter, so the handler has to tell them apart by the watched object.
    m_root->installEventFilter(this);
    outer->addWidget(m_root);
    auto* rootGrid = new QVBoxLayout(m_root);
    rootGrid->setContentsMargins(0, 0, 0, 0);
    rootGrid->setSpacing(0);

    rootGrid->addWidget(buildTitleBar());

    // The instrument panel: the nameplate over the files column and the right column.
    auto* panelHolder = new QWidget;
    ui::Instrument::setPalette(panelHolder, QStringLiteral("Smp"));
    auto* panelHolderLayout = new QStackedLayout(panelHolder);
    // StackAll shows every page of the stack at once rather than only the current one. The
    // instrument panel is the one page added here; a second page would lie over it or under it
    // instead of replacing it.
    panelHolderLayout->setStackingMode(QStackedLayout::StackAll);
    auto* panelMargin = new QWidget;
    auto* panelMarginLayout = new QVBoxLayout(panelMargin);
    // These margins are the gap between the panel surface and the window edge. They sit on a
    // wrapper of their own, so the stack's page still fills the whole holder.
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
    // Only this row has a stretch factor, so extra window height goes to the instrument panel
    // while the title bar and the status bar keep their preferred heights.
    rootGrid->addWidget(panelHolder, 1);

    surfaceLayout->addWidget(buildNameplate());

    auto* body = new QWidget;
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(14);
    surfaceLayout->addWidget(body, 1);

    bodyLayout->addWidget(buildFilesColumn());

    // Right column.
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    // The files column has a fixed width, so the right column takes up all the change when the
    // window is made wider or narrower.
    bodyLayout->addWidget(right, 1);

    rightLayout->addWidget(buildKeyboardFrame());
    rightLayout->addSpacing(8);
    // The waveform is the only stretching item in this column. The keyboard, edit panel and
    // program row stay at their own heights, and a taller window gives a taller waveform.
    rightLayout->addWidget(buildWaveformFrame(), 1);
    rightLayout->addWidget(buildEditPanel());
    rightLayout->addWidget(buildProgramRow());

    rootGrid->addWidget(buildStatusBar());
}

// The title bar: the window's name and what My Samples holds.
QWidget* SampleIntakeWindow::buildTitleBar() {
    auto* titleBar = new QFrame;
    titleBar->setObjectName(QStringLiteral("TitleBar"));
    // The #TitleBar selector must match the object name set above. It also keeps the background
    // and border on the frame itself, where a rule without a selector would reach the child labels
    // too. name() writes the colour as #rrggbb text, which carries no alpha.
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
    // The text starts empty and wraps between the two width limits. The minimum matters because a
    // wrapping label is otherwise willing to become narrow and tall, which would raise the title
    // bar. The 24 pixel left margin in the style is taken out of the label's own width, so at the
    // maximum of 820 the text has 796.
    m_libraryText->setWordWrap(true);
    m_libraryText->setMaximumWidth(820);
    m_libraryText->setMinimumWidth(640);
    m_libraryText->setStyleSheet(QStringLiteral("font-size: 11.5px; color: %1; margin-left: 24px;")
                                     .arg(ui::DesignTokens::color(this, "TextSecondary").name()));
    // The stretch gives the label's cell all the space to the right of the heading, and the left
    // alignment keeps the text next to the heading rather than spreading the label over the whole
    // cell.
    titleLayout->addWidget(m_libraryText, 1, Qt::AlignLeft | Qt::AlignVCenter);
    return titleBar;

}

// The nameplate strip: the name of the new Multisample.
QWidget* SampleIntakeWindow::buildNameplate() {
    // The fixed height keeps the strip at 50 pixels whatever the text sizes are, so the body below
    // it always begins at the same place.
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
    // The limit holds for text set by code as well as typed text: a QLineEdit cuts anything longer
    // to its first 24 characters.
    m_nameBox->setMaxLength(24);
    m_nameBox->setMinimumWidth(240);
    m_nameBox->setAccessibleName(QStringLiteral("Name"));
    auto* nameLabel = intakePrint({}, QStringLiteral("NAME"), QStringLiteral("print-label"));
    // Print that lies on an InsetDisplay is given the DisplayText ink; the drop hint, the PEAK
    // label and the "No sample selected" text get it for the same reason. Print directly on the
    // panel keeps its normal ink.
    nameLabel->setInk(QStringLiteral("DisplayText"));
    auto* nameDisplay = new ui::InsetDisplay;
    nameDisplay->setPadding(QMargins(14, 3, 14, 3));
    nameDisplay->setMinimumWidth(340);
    nameDisplay->setChild(intakeRow({nameLabel, m_nameBox}, 12));
    // This stretch and its twin after the display share the spare width equally, which centres the
    // name in the gap between the two side texts. That is the middle of the strip only when both
    // side texts are equally wide: with 200 pixels spare, each side gets 100.
    nameplateLayout->addStretch(1);
    nameplateLayout->addWidget(nameDisplay, 0, Qt::AlignCenter);
    nameplateLayout->addStretch(1);
    auto* plate = intakePrint({}, QStringLiteral("TO MY SAMPLES"), QStringLiteral("page-plate"), true);
    plate->setToolTip(QStringLiteral("The Multisample and a Program that plays it are saved in My Samples"));
    nameplateLayout->addWidget(plate, 0, Qt::AlignVCenter);
    return nameplate;

}

// Step one, the WAV FILES column: the files, how their keys are laid out, and their loudness.
QWidget* SampleIntakeWindow::buildFilesColumn() {
    // The controls are created first and arranged in the second half of the method, so the order
    // on screen follows the addWidget calls and not the order here. Short captions are paired with
    // a fuller spoken name, so a screen reader hears "Add WAV files…" and not just "ADD…".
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
    // This lamp starts on, while tuning correction and evening out are left in the state a new
    // lamp has. Code that reads the options before the user touches them gets these values.
    m_silenceBox->setChecked(true);
    m_evenOutBox = intakeLamp(QStringLiteral("EvenOutBox"), QStringLiteral("EVEN OUT LOUDNESS"), QStringLiteral("small"),
                              QStringLiteral("Even out loudness"),
                              QStringLiteral("Make every sample as loud as the others, then raise or lower them all together so the "
                                             "loudest peak sits at the Peak level. Your files are not changed."));
    m_layoutCombo = intakePicker(QStringLiteral("LayoutCombo"), QStringLiteral("Layout"), QStringLiteral("Layout of the keys"), {});
    // Key numbers are MIDI notes, 0 to 127. The small step is one semitone and the large step of
    // 12 one octave. The window counts C3 as 48, as the original key's tooltip says, so the start
    // value of 36 is C2.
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
    // The peak level only has a meaning once loudness is evened out, and that option is not
    // switched on here, so the picker starts disabled and stays so until something enables it.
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
    // Equal to the height of a small lamp, so the grid adds no space above or below its two
    // buttons.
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
    // The lamp takes the width left beside the 68 pixel knob, and its vertical centring keeps it
    // at lamp height next to the taller control.
    firstKeyLayout->addWidget(m_silenceBox, 1, Qt::AlignVCenter);
    filesLayout->addWidget(firstKeyRow);
    filesLayout->addSpacing(6);
    // The list is the one stretching item in the column, so it shows more files in a taller window
    // while the controls above and below keep their size.
    filesLayout->addWidget(m_sampleList, 1);
    auto* dropHere = intakePrint({}, QStringLiteral("Drop WAV files here"), QStringLiteral("print-label"));
    dropHere->setInk(QStringLiteral("DisplayText"));
    dropHere->setAlignment(Qt::AlignHCenter);
    // A child widget has no opacity setting of its own, since window opacity works on top-level
    // windows only, so the hint is faded with a graphics effect. The label owns the effect once it
    // is set.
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
    // The sum comes to 262, and that is the full outer width of the frame. The display's padding
    // of 6 on each side and whatever the frame itself needs come out of it.
    filesFrame->setFixedWidth(262 - 14 + 14);
    return filesFrame;

}

// The KEYBOARD frame: the keys each sample will play.
QWidget* SampleIntakeWindow::buildKeyboardFrame() {
    // The host draws named shapes rather than holding a widget for each key. This method only
    // registers the shapes with their colours; they have no outline yet, and the code that lays
    // out the keys finds them by name.
    m_keyboardHost = new IntakeShapeHost;
    m_keyboardHost->setObjectName(QStringLiteral("KeyboardHost"));
    m_keyboardHost->setFixedHeight(92);
    m_keyboardHost->setAccessibleName(QStringLiteral("Keyboard: the keys each sample will play"));
    m_keyboardHost->installEventFilter(this);
    // Registers one keyboard shape. Each call gives either a theme key or a fixed colour and
    // leaves the other empty: the keys and the shades over uncovered keys have fixed colours, and
    // everything tied to a zone, the hover or a root follows the theme.
    const auto keyShape = [this](const QString& name, const QString& key, QColor fill, double opacity) {
        IntakeShapeHost::Shape shape;
        shape.name = name;
        shape.fillKey = key;
        shape.fill = fill;
        shape.opacity = opacity;
        m_keyboardHost->add(shape);
    };
    // The calls go from the zone bands through the white keys to the black keys, with each tint
    // after the keys it belongs to and the hover and root marks last. Keep to that order when
    // adding a shape.
    keyShape(QStringLiteral("ZoneBandsA"), QStringLiteral("BrushAccent"), {}, 0.55);
    keyShape(QStringLiteral("ZoneBandsB"), QStringLiteral("BrushCyan"), {}, 0.55);
    keyShape(QStringLiteral("ZoneBandsMine"), QStringLiteral("SmpAccent"), {}, 1);
    keyShape(QStringLiteral("WhiteKeys"), {}, QColor(0xF2, 0xF1, 0xEC), 1);
    // keyShape returns nothing, so the outline of the white keys is set by fetching the shape
    // again. The string must be spelt exactly as it was registered, and so must it wherever a
    // shape is looked up.
    m_keyboardHost->shape(QStringLiteral("WhiteKeys")).stroke = QColor(0x8A, 0x8A, 0x8A);
    m_keyboardHost->shape(QStringLiteral("WhiteKeys")).strokeWidth = 1;
    keyShape(QStringLiteral("MineWhiteKeys"), QStringLiteral("SmpAccent"), {}, 0.45);
    // Half-transparent black dims white keys, and the 40 percent white further down (0x66 is 102
    // of 255) lightens black ones, so keys without a sample move towards the same grey. In the red
    // channel a white key goes from 242 to about 121 and a black key from 27 to about 118.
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
    return keyboardFrame;

}

// The WAVEFORM frame: the chosen sample, its Start, End and loop.
QWidget* SampleIntakeWindow::buildWaveformFrame() {
    // This title and the "No sample selected" text are what an empty window shows. The info line
    // starts blank and wraps, so it can grow to several lines above the waveform.
    m_titleText = intakePrint(QStringLiteral("TitleText"), QStringLiteral("Add WAV files to begin"), QStringLiteral("print-value"));
    m_infoText = intakePrint(QStringLiteral("InfoText"), {}, QStringLiteral("print-label"), true);
    m_infoText->setWordWrap(true);
    m_waveHost = new IntakeShapeHost;
    m_waveHost->setObjectName(QStringLiteral("WaveHost"));
    m_waveHost->setMinimumHeight(140);
    m_waveHost->setAccessibleName(QStringLiteral("Waveform: drag the Start, End and loop lines"));
    m_waveHost->installEventFilter(this);
    // Registers a waveform shape and hands back a reference to the one the host stores, so the
    // caller can add a line or a text in the same statement. The written return type is needed:
    // without it the lambda would return a copy, and the line or text would be lost with it. Don't
    // keep the reference across another add.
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
    // Only the middle line and the wave itself start visible. The shades, marker lines and tags
    // are hidden because there is no sample for them to mark yet.
    waveShape(QStringLiteral("LoopShade"), QStringLiteral("BrushSuccess"), {}, 0, 0.16, false);
    // An empty QLineF runs from 0,0 to 0,0, so this line and the four marker lines have no real
    // position until one is worked out from the size of the host.
    waveShape(QStringLiteral("MidLine"), {}, QStringLiteral("SmpDisplayText"), 1, 0.25, true).line = QLineF();
    waveShape(QStringLiteral("WavePath"), QStringLiteral("SmpAccent"), QStringLiteral("SmpAccent"), 1, 1, true);
    waveShape(QStringLiteral("CutShadeLeft"), QStringLiteral("SmpDisplay"), {}, 0, 0.72, false);
    waveShape(QStringLiteral("CutShadeRight"), QStringLiteral("SmpDisplay"), {}, 0, 0.72, false);
    waveShape(QStringLiteral("StartLine"), {}, QStringLiteral("SmpDisplayText"), 2, 1, false).line = QLineF();
    waveShape(QStringLiteral("EndLine"), {}, QStringLiteral("SmpDisplayText"), 2, 1, false).line = QLineF();
    waveShape(QStringLiteral("LoopStartLine"), {}, QStringLiteral("BrushSuccess"), 2, 1, false).line = QLineF();
    waveShape(QStringLiteral("LoopEndLine"), {}, QStringLiteral("BrushSuccess"), 2, 1, false).line = QLineF();
    // A tag's fill key is the same as its line's stroke key, so Start and End read as one pair of
    // colours and the two loop marks as another. Change the line and its tag together.
    waveShape(QStringLiteral("StartTag"), QStringLiteral("SmpDisplayText"), {}, 0, 1, false).text = QStringLiteral("Start");
    waveShape(QStringLiteral("EndTag"), QStringLiteral("SmpDisplayText"), {}, 0, 1, false).text = QStringLiteral("End");
    waveShape(QStringLiteral("LoopStartTag"), QStringLiteral("BrushSuccess"), {}, 0, 1, false).text = QStringLiteral("Loop");
    waveShape(QStringLiteral("LoopEndTag"), QStringLiteral("BrushSuccess"), {}, 0, 1, false).text = QStringLiteral("Loop end");
    m_noWaveText = intakePrint(QStringLiteral("NoWaveText"), QStringLiteral("No sample selected"), QStringLiteral("print-label"));
    m_noWaveText->setInk(QStringLiteral("DisplayText"));
    m_noWaveText->setAlignment(Qt::AlignCenter);
    // The label lies in the middle of the waveform host. Letting the mouse through means presses
    // and drags there still reach the host, and with it the event filter, instead of stopping at
    // the label.
    m_noWaveText->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* noWaveLayout = new QVBoxLayout(m_waveHost);
    noWaveLayout->addWidget(m_noWaveText, 0, Qt::AlignCenter);
    auto* waveDisplay = new ui::InsetDisplay;
    // Zero padding lets the waveform run to the edges of the display, so the drawing area and the
    // host are the same size.
    waveDisplay->setPadding(QMargins());
    waveDisplay->setChild(m_waveHost);
    waveDisplay->setMinimumHeight(140);
    m_loopSwitch = intakeLamp(QStringLiteral("LoopSwitch"), QStringLiteral("LOOP"), QStringLiteral("small"), {},
                              QStringLiteral("On: loops while held, between the two Loop lines. Off: plays once."));
    // This is the wording for the off state, matching the tooltip's "plays once". It is an
    // ordinary string set from outside the switch, so it has to be kept in step with the loop
    // setting.
    m_loopSwitch->setStateText(QStringLiteral("PLAYS ONCE"));
    // Replaces the 30 pixels that the "small" class gave the lamp. The two lamps below it do the
    // same with 34, and the call has to come after intakeLamp for that reason.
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
    // The titles span both columns, so a long file name can run on above the side lamps. The
    // waveform and the lamps share the row below, which takes all the spare height.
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
    // Takes up the height left under the three lamps so that they stay together at the top instead
    // of spreading down the side of the waveform.
    waveSideLayout->addStretch(1);
    waveGrid->addWidget(waveSide, 1, 1);
    waveGrid->setRowStretch(1, 1);
    auto* waveFrame = new ui::SectionFrame;
    waveFrame->setTitle(QStringLiteral("WAVEFORM"));
    waveFrame->setContent(waveBox);
    return waveFrame;

}

// The edit panel: the chosen sample's keys, gain, fades and stereo side.
QWidget* SampleIntakeWindow::buildEditPanel() {
    // Starts at 60, which is C4 when 48 is C3, with a semitone as the small step and an octave as
    // the large one.
    m_rootKnob = intakeKnob(QStringLiteral("RootKnob"), QStringLiteral("ORIG. KEY"), 32, 74, 0, 127, 60, 1, 12,
                            QStringLiteral("Original key"),
                            QStringLiteral("The key this sample was recorded at: it plays at its own pitch there. Drag, or "
                                           "double-click the value to type one (C3, or 48)."));
    m_detectButton = intakeLamp(QStringLiteral("DetectButton"), QStringLiteral("DETECT"), QStringLiteral("key"),
                                QStringLiteral("Detect from the sound"),
                                QStringLiteral("Detect from the sound: find the original key from the sample's pitch"));
    // Starts at 127, the highest MIDI key, so the upper limit cuts nothing off until it is
    // lowered.
    m_topKnob = intakeKnob(QStringLiteral("TopKnob"), QStringLiteral("TOP KEY"), 32, 74, 0, 127, 127, 1, 12,
                           QStringLiteral("Plays up to key"),
                           QStringLiteral("Plays up to key: the highest key this sample plays. The next sample starts above it."));
    // Runs from -24 to 24 dB around an unchanged level of 0, in half-decibel steps; one large step
    // of 3 dB equals six small ones. The range is marked bipolar because zero lies in its middle
    // and not at its end.
    m_gainKnob = intakeKnob(QStringLiteral("GainKnob"), QStringLiteral("GAIN"), 32, 74, -24, 24, 0, 0.5, 3,
                            QStringLiteral("Gain in decibels"), {});
    m_gainKnob->setIsBipolar(true);
    m_normalizeBox = intakeLamp(QStringLiteral("NormalizeBox"), QStringLiteral("NORMALISE"), QStringLiteral("key"),
                                QStringLiteral("Normalise (loudest point just below full)"),
                                QStringLiteral("Normalise (loudest point just below full), instead of the gain"));
    // Both fades are knobs in spite of their member names. They count milliseconds, so the upper
    // limit of 10000 is ten seconds, and the start value of 0 means no fade.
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
    // The tooltip explains the three captions in this same order, so the two have to be changed
    // together. The order also decides the position of each choice, which matters to code that
    // reads the selection by number.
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
    // The label and the control share this panel so that they appear and disappear as one. Hidden
    // explicitly, it stays hidden when the window is shown, until something shows it for a stereo
    // file.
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
    // Pushes the channel panel to the right edge. The knobs on the left therefore stay where they
    // are when that panel comes and goes.
    editLayout->addStretch(1);
    editLayout->addWidget(m_channelPanel, 0, Qt::AlignRight | Qt::AlignVCenter);
    return editPanel;

}

// Step two, the program row: the Program made with it, listening, and Create.
QWidget* SampleIntakeWindow::buildProgramRow() {
    m_plainProgramRadio = intakeLamp(QStringLiteral("PlainProgramRadio"), QStringLiteral("INIT"), QStringLiteral("key"), {},
                                     QStringLiteral("A plain Program: Korg's Init Program playing the new Multisample"));
    // The row starts with a complete choice: INIT is on, while SOUNDS LIKE and its picker are both
    // disabled. Enabling the lamp does not enable the picker, as each has a state of its own.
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
    // Loop play and Create start disabled because a new window has no loop to repeat and no sample
    // to save. Play and Stop are left enabled here.
    m_loopPlayButton->setEnabled(false);
    m_stopButton = intakeLamp(QStringLiteral("StopButton"), QStringLiteral("STOP"), QStringLiteral("key"), {}, {});
    m_createButton = intakeLamp(QStringLiteral("CreateButton"), QStringLiteral("CREATE"), QStringLiteral("key"),
                                QStringLiteral("Create Multisample"),
                                QStringLiteral("Create Multisample: write it and its Program into My Samples"));
    // Raises the 62 pixel minimum of a "key" lamp, so that the main action is wider than the lamps
    // around it.
    m_createButton->setMinimumWidth(104);
    m_createButton->setEnabled(false);
    m_problemText = intakePrint(QStringLiteral("ProblemText"), {}, QStringLiteral("print-label"));
    m_problemText->setWordWrap(true);
    m_problemText->setForeground(ui::DesignTokens::color(this, "BrushWarning"));
    m_problemText->setContentsMargins(12, 0, 12, 0);
    // Long messages wrap inside the middle column, and this cap keeps them from making the whole
    // row taller and taking height from the waveform.
    m_problemText->setMaximumHeight(48);
    m_likeNote = intakePrint(QStringLiteral("LikeNote"), {}, QStringLiteral("print-label"), true);
    m_likeNote->setWordWrap(true);
    m_likeNote->setMaximumWidth(820);
    // A hidden widget takes no space in the grid, so the second row collapses until there is a
    // note to show.
    m_likeNote->hide();
    auto* programLabel = intakePrint({}, QStringLiteral("PROGRAM"), QStringLiteral("print-label"), true);
    programLabel->setContentsMargins(0, 0, 4, 0);
    auto* programRow = new QWidget;
    auto* programGrid = new QGridLayout(programRow);
    programGrid->setContentsMargins(0, 10, 0, 0);
    auto* programLamps = intakeRow({programLabel, m_plainProgramRadio, m_likeProgramRadio, m_likeCombo}, 6);
    auto* playLamps = intakeRow({m_playButton, m_loopPlayButton, m_stopButton}, 6);
    // intakeRow leaves its rows without margins, so the gap before the play lamps is added through
    // the row's layout. With the spacing of 6 it makes 16 pixels between the two groups, against 6
    // between lamps inside a group.
    playLamps->layout()->setContentsMargins(10, 0, 0, 0);
    programGrid->addWidget(intakeRow({programLamps, playLamps}, 6), 0, 0, Qt::AlignVCenter);
    programGrid->addWidget(m_problemText, 0, 1, Qt::AlignVCenter);
    programGrid->addWidget(m_createButton, 0, 2, Qt::AlignVCenter);
    programGrid->addWidget(m_likeNote, 1, 0, 1, 3);
    // The message column takes the spare width even while its text is empty, which keeps the
    // program lamps at the left edge and Create at the right.
    programGrid->setColumnStretch(1, 1);
    return programRow;

}

// The status bar: what the window is doing, and Close.
QWidget* SampleIntakeWindow::buildStatusBar() {
    auto* statusBar = new QFrame;
    statusBar->setObjectName(QStringLiteral("StatusBar"));
    // The style is tied to the object name in the same way as in the title bar, with the border on
    // the top edge, where this bar meets the panel.
    statusBar->setStyleSheet(QStringLiteral("#StatusBar { background: %1; border-top: 1px solid %2; }")
                                 .arg(ui::DesignTokens::color(this, "SurfaceRaised").name(), ui::DesignTokens::color(this, "BorderSubtle").name()));
    auto* statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(16, 6, 16, 6);
    statusLayout->setSpacing(8);
    m_busy = new shell::ProgressRing;
    m_busy->setObjectName(QStringLiteral("Busy"));
    m_busy->setFixedSize(14, 14);
    m_busy->setActive(false);
    // The ring is both stopped and hidden, so starting it takes two calls, one to show it and one
    // to make it active. While hidden it takes no space; when it appears, the texts move right by
    // its 14 pixels plus the spacing of 8.
    m_busy->hide();
    statusLayout->addWidget(m_busy, 0, Qt::AlignVCenter);
    auto* statusTexts = new QWidget;
    auto* statusTextsLayout = new QVBoxLayout(statusTexts);
    statusTextsLayout->setContentsMargins(0, 0, 0, 0);
    statusTextsLayout->setSpacing(1);
    m_statusText = new QLabel;
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    // Wrapping lets a long message make the bar taller instead of forcing the window wider. The
    // note below wraps as well, so the height of the bar follows both texts.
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
    // The local button is also called close and hides the window's own close(), so the call has to
    // be written this->close(). Passing this as the context ends the connection when the window is
    // destroyed. The handler runs inside safe, under the name CloseClick.
    connect(close, &QPushButton::clicked, this, [this] { safe(QStringLiteral("CloseClick"), [this] { this->close(); }); });
    statusLayout->addWidget(close, 0, Qt::AlignVCenter);
    return statusBar;
}

}  // namespace plexa::views
