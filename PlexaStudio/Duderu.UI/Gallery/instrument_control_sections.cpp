/*
 * Builds the sample widgets that show the instrument controls in fixed states, using made-up
 * values and no connections to live data. The function at the end returns titles paired with
 * builders, so a widget comes into being only when a builder is called with a parent. Inside a
 * builder, controls are created without a parent, configured, and nested through row, captioned,
 * column and onPanel, whose layouts take them over. Just the outermost container receives the
 * caller's parent.
 */
#include "Duderu.UI/Gallery/instrument_control_sections.hpp"

#include "Duderu.UI/Controls/Panel/accent_bar.hpp"
#include "Duderu.UI/Controls/Panel/accent_swatch.hpp"
#include "Duderu.UI/Controls/Panel/accent_text.hpp"
#include "Duderu.UI/Controls/Lists/choice_picker.hpp"
#include "Duderu.UI/Controls/Drawing/even_grid.hpp"
#include "Duderu.UI/Controls/Drawing/fit_stage.hpp"
#include "Duderu.UI/Controls/Panel/inset_display.hpp"
#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Keyboard/key_range_bar.hpp"
#include "Duderu.UI/Controls/Keyboard/key_zone.hpp"
#include "Duderu.UI/Controls/Panel/lamp.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Lists/page_bar.hpp"
#include "Duderu.UI/Controls/Panel/panel_surface.hpp"
#include "Duderu.UI/Controls/Parameters/physical_fader_face.hpp"
#include "Duderu.UI/Controls/Parameters/physical_knob_face.hpp"
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Parameters/rotary_knob.hpp"
#include "Duderu.UI/Controls/Graphs/sample_waveform.hpp"
#include "Duderu.UI/Controls/Panel/screw.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Controls/Panel/section_frame.hpp"

#include "Duderu.UI/Gallery/gallery_layout.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace plexa::ui {
namespace {

// The items usually arrive without a parent and become children of the box as they are added. No
// stretch follows them, so spare height is shared among the items.
QWidget* column(QWidget* parent, std::initializer_list<QWidget*> items) {
  auto* box = new QWidget(parent);
  auto* lines = new QVBoxLayout(box);
  lines->setContentsMargins(12, 12, 12, 12);
  lines->setSpacing(14);
  for (QWidget* item : items) lines->addWidget(item);
  return box;
}

// Content on an Smp panel face, as the sample screens place it.
QWidget* onPanel(QWidget* content, QWidget* parent = nullptr) {
  // The palette goes on this wrapper, which encloses both the surface and the content, so callers
  // need not set it on the controls they pass in.
  auto* panel = new QWidget(parent);
  Instrument::setPalette(panel, QStringLiteral("Smp"));
  auto* stack = new QGridLayout(panel);
  stack->setContentsMargins(0, 0, 0, 0);
  auto* surface = new PanelSurface;
  surface->setIsBrushed(true);
  surface->setCorner(4);
  stack->addWidget(surface, 0, 0);
  // These are the widget's own margins, and they come on top of those of its layout. Callers
  // therefore give their layout zero margins and leave the distance from the panel edge to this
  // line.
  content->setContentsMargins(12, 10, 12, 10);
  // The content shares cell 0,0 with the surface, so the two overlap. It is added second and
  // therefore lies above the surface; the other order would let the surface cover it.
  stack->addWidget(content, 0, 0);
  return panel;
}

// Repeats the stacking of onPanel instead of calling it, because this surface also has rack ears
// and onPanel offers no way to ask for them. The content keeps 40 pixels free at the sides,
// against 12 there.
QWidget* panelParts(QWidget* parent) {
  auto* panel = new QWidget(parent);
  Instrument::setPalette(panel, QStringLiteral("Smp"));
  auto* stack = new QGridLayout(panel);
  stack->setContentsMargins(0, 0, 0, 0);
  auto* surface = new PanelSurface;
  surface->setHasRackEars(true);
  surface->setIsBrushed(true);
  surface->setCorner(4);
  stack->addWidget(surface, 0, 0);

  auto* content = new QWidget;
  auto* lines = new QVBoxLayout(content);
  lines->setContentsMargins(40, 10, 40, 12);
  lines->setSpacing(10);
  auto* heading = new PrintText(QStringLiteral("SAMPLING"));
  heading->setIsAccent(true);
  auto* page = new PrintText(QStringLiteral("SAMPLE EDIT"));
  page->setIsDim(true);
  lines->addWidget(row({heading, page}));

  auto* frame = new SectionFrame;
  frame->setTitle(QStringLiteral("WAVEFORM"));
  frame->setTrailer(new PrintText(QStringLiteral("ZOOM 1:1")));
  auto* display = new InsetDisplay;
  display->setPadding(QMargins(8, 6, 8, 6));
  auto* glassText = new PrintText(QStringLiteral("Piano C4 · 2.41 s"));
  glassText->setInk(QStringLiteral("DisplayText"));
  display->setChild(glassText);
  frame->setContent(display);
  frame->setMinimumSize(260, 70);

  auto* lit = new Lamp;
  lit->setFixedSize(9, 9);
  lit->setIsLit(true);
  // Neither lit nor unlit is requested here, so this lamp shows the state a new Lamp starts in,
  // between two that are switched on.
  auto* dark = new Lamp;
  dark->setFixedSize(9, 9);
  auto* big = new Lamp;
  big->setFixedSize(16, 16);
  big->setIsLit(true);
  auto* screw = new Screw;
  screw->setFixedSize(14, 14);
  lines->addWidget(row({frame, captioned(row({lit, dark, big}, 8), QStringLiteral("lamps")),
                        captioned(screw, QStringLiteral("screw"))}));

  auto* add = new LampSwitch;
  add->setCaption(QStringLiteral("ADD…"));
  auto* loop = new LampSwitch;
  loop->setCaption(QStringLiteral("LOOP"));
  loop->setStateText(QStringLiteral("PLAYS ONCE"));
  auto* play = new LampSwitch;
  play->setCaption(QStringLiteral("PLAY"));
  play->setChecked(true);
  auto* off = new LampSwitch;
  off->setCaption(QStringLiteral("REMOVE"));
  off->setEnabled(false);
  lines->addWidget(row({add, loop, play, off}, 10));
  // Added after the surface in the same cell, so the printed text and switches lie above the panel
  // face.
  stack->addWidget(content, 0, 0);
  return panel;
}

QWidget* faces(QWidget* parent) {
  auto* inner = new QWidget;
  auto* box = new QVBoxLayout(inner);
  box->setContentsMargins(0, 0, 0, 0);
  // Returns the captioned wrapper, not the face, so a state can only be set inside configure. That
  // step runs last and may override the size or value given before it. The parameter is auto
  // because each lambda passed in has its own type.
  auto make = [](double value, const QString& caption, auto configure) {
    auto* face = new PhysicalKnobFace;
    face->setFixedSize(44, 44);
    face->setValue(value);
    configure(face);
    return captioned(face, caption);
  };
  // The configure argument has no default, so plain faces pass this step that does nothing.
  auto none = [](PhysicalKnobFace*) {};
  auto* knobs = row({make(0, QStringLiteral("minimum"), none), make(80, QStringLiteral("value"), none),
                     make(127, QStringLiteral("hot"), [](PhysicalKnobFace* f) { f->setIsHot(true); }),
                     make(100, QStringLiteral("bipolar"), [](PhysicalKnobFace* f) {
                       // With the origin at 64 the value 100 lies 36 above it, which makes the
                       // face show a one-sided deflection and not a distance from the minimum.
                       f->setIsBipolar(true);
                       f->setOrigin(64);
                     }),
                     make(90, QStringLiteral("edited"), [](PhysicalKnobFace* f) { f->setIsEdited(true); }),
                     make(40, QStringLiteral("focus"), [](PhysicalKnobFace* f) { f->setIsFocusVisible(true); }),
                     make(40, QStringLiteral("no value"), [](PhysicalKnobFace* f) { f->setHasValue(false); })});
  // Takes the states as two flags in the order hasValue, hot. The "no value" face still gets a
  // value of 0, but the flag is what tells it apart from a fader standing at the bottom.
  auto fader = [](double value, const QString& caption, bool hasValue, bool hot) {
    auto* face = new PhysicalFaderFace;
    face->setFixedSize(60, 142);
    face->setValue(value);
    face->setHasValue(hasValue);
    face->setIsHot(hot);
    return captioned(face, caption);
  };
  auto* faders = row({fader(90, QStringLiteral("fader"), true, false), fader(127, QStringLiteral("hot"), true, true),
                      fader(0, QStringLiteral("no value"), false, false)});
  box->addWidget(knobs);
  box->addWidget(faders);
  return onPanel(inner, parent);
}

QWidget* knobs(QWidget* parent) {
  // Unlike the helper in faces, this returns the knob itself without a caption, since a RotaryKnob
  // carries its own label.
  auto make = [](double size, const QString& label, auto configure) {
    auto* knob = new RotaryKnob;
    knob->setKnobSize(size);
    knob->setLabel(label);
    configure(knob);
    return knob;
  };
  auto* standard = row(
      {make(42, QStringLiteral("Level"), [](RotaryKnob* k) { k->setValue(96); }),
       make(36, QStringLiteral("Detents"), [](RotaryKnob* k) {
         // The maximum is set before the value, so 2 is the middle of a scale that already ends at
         // 4.
         k->setMaximum(4);
         k->setValue(2);
       }),
       make(32, QStringLiteral("Pan"), [](RotaryKnob* k) {
         // Both limits come before the value: -20 lies within -64 to 63 at the moment it is set,
         // whatever range a new knob starts with.
         k->setMinimum(-64);
         k->setMaximum(63);
         k->setIsBipolar(true);
         k->setValue(-20);
       }),
       make(32, QStringLiteral("Amount"), [](RotaryKnob* k) {
         k->setIsModulationAmount(true);
         k->setModulationSources(2);
         k->setValue(70);
       }),
       make(24, QStringLiteral("Tune"), [](RotaryKnob* k) {
         k->setValue(30);
         k->setUnit(QStringLiteral("ct"));
       }),
       make(36, QStringLiteral("Empty"), [](RotaryKnob* k) { k->setHasValue(false); }),
       make(36, QStringLiteral("Off"), [](RotaryKnob* k) {
         k->setValue(50);
         k->setEnabled(false);
       })});
  auto* physicalKnobs = new QWidget;
  auto* physicalRow = new QHBoxLayout(physicalKnobs);
  // The margins stay zero because onPanel adds its own around this widget.
  physicalRow->setContentsMargins(0, 0, 0, 0);
  // The passes give sizes 36, 32, 36, 32 and values 20, 50, 80, 110; the third knob, START, is
  // also marked as modified. A further pass would need a fifth label, because the list is indexed
  // directly, and would set a value of 140.
  for (int i = 0; i < 4; ++i) {
    auto* knob = new RotaryKnob;
    knob->setLook(RotaryKnob::Look::Physical);
    knob->setKnobSize(i % 2 == 0 ? 36 : 32);
    knob->setLabel(QStringList{"GAIN", "PITCH", "START", "FADE"}[i]);
    knob->setValue(20 + 30 * i);
    if (i == 2) knob->setState(ParameterVisualState::Modified);
    physicalRow->addWidget(knob);
  }
  physicalRow->addStretch(1);
  return column(parent, {standard, onPanel(physicalKnobs)});
}

QWidget* keyboards(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* lines = new QVBoxLayout(box);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(12);
  auto* plain = new PianoKeyboard;
  // The selected note 72 is not among the active notes, so the two kinds of mark appear on
  // different keys.
  plain->setActiveNotes({60, 64, 67});
  plain->setSelectedNote(72);
  plain->setFixedSize(720, 80);
  lines->addWidget(plain);

  auto* zoned = new PianoKeyboard;
  zoned->setLowestNote(36);
  zoned->setHighestNote(84);
  // The four shapes in row 0 cover the keyboard's 36 to 84 without a gap, and the pad in row 1
  // overlaps all of them from 40 to 76. "Piano C3" has a high ramp of 3 keys where "Piano C4" has
  // a low ramp of 3, so the ramps meet at the border between keys 59 and 60. The initializers are
  // positional: a new field must be added to every row.
  const struct { int low, high, row, colour, lowRamp, highRamp; bool selected, editable, dimmed; const char* label; } shapes[] = {
      {36, 47, 0, 0, 0, 0, false, false, false, "Bass C2"},
      {48, 59, 0, 1, 0, 3, true, true, false, "Piano C3"},
      {60, 71, 0, 2, 3, 0, false, false, false, "Piano C4"},
      {72, 84, 0, 3, 0, 0, false, false, true, "Bells C5"},
      {40, 76, 1, 4, 4, 4, false, false, false, "Pad layer"},
  };
  QList<KeyZone*> zones;
  for (const auto& shape : shapes) {
    auto* zone = new KeyZone(zoned);
    zone->setLow(shape.low);
    zone->setHigh(shape.high);
    zone->setRow(shape.row);
    zone->setColorIndex(shape.colour);
    zone->setLowRampKeys(shape.lowRamp);
    zone->setHighRampKeys(shape.highRamp);
    zone->setSelected(shape.selected);
    zone->setEditable(shape.editable);
    zone->setDimmed(shape.dimmed);
    zone->setLabel(QString::fromUtf8(shape.label));
    zones.append(zone);
  }
  // The zones are handed over once they are fully described, so the keyboard does not receive
  // half-configured ones.
  zoned->setZones(zones);
  zoned->setDimOutsideSelectedZone(true);
  // Note 61 lies in "Piano C4", outside the selected zone of 48 to 59, so the selected note can be
  // seen together with the dimming around that zone.
  zoned->setSelectedNote(61);
  zoned->setFixedSize(720, 140);
  lines->addWidget(zoned);
  return box;
}

// Makes either the filled view or the empty one. The parent may be null, as in the section list,
// where column takes both views over.
QWidget* waveform(QWidget* parent, bool empty) {
  auto* view = new SampleWaveform(parent);
  Instrument::setPalette(view, QStringLiteral("Smp"));
  view->setFixedSize(720, 150);
  if (empty) {
    view->setEmptyText(QStringLiteral("Add a sample to see its waveform"));
    // Replaces the height of 150 set above: the empty view is only 90 high and leaves before any
    // peaks or markers are set.
    view->setFixedSize(720, 90);
    return view;
  }
  const int buckets = 2000;
  QVector<float> minima(buckets);
  QVector<float> maxima(buckets);
  for (int i = 0; i < buckets; ++i) {
    const double t = i / double(buckets);
    // The exponential falls from 1 to about 0.05 while the second factor swings between 0.25 and
    // 1, giving a decaying tone with about 13 humps. The product never exceeds 1. Bucket 0 has a
    // sine of 0 and so a maximum of 0.25 and a minimum of -0.225.
    const double envelope = std::exp(-3 * t) * (0.25 + 0.75 * std::abs(std::sin(t * 40)));
    maxima[i] = static_cast<float>(envelope);
    minima[i] = static_cast<float>(-envelope * 0.9);
  }
  view->setPeaks(minima, maxima);
  // The length is 192000 frames, so each of the 2000 buckets stands for 96 of them. The markers
  // below keep the order start 4800, playhead 60000, loop start 96000, end 180000, all within that
  // length; the playhead is thus shown ahead of the loop.
  view->setFrames(48000 * 4);
  view->setStart(4800);
  view->setLoopStart(96000);
  view->setEnd(180000);
  view->setIsLooped(true);
  view->setPlayhead(60000);
  view->setIsEditable(true);
  return view;
}

QWidget* pickers(QWidget* parent) {
  QStringList names;
  for (int i = 1; i <= 40; ++i) names.append(QStringLiteral("Program %1").arg(i));
  // No index is selected on this picker, which is the state its caption names.
  auto* none = new ChoicePicker;
  none->setItems(names);
  none->setTitle(QStringLiteral("Program"));
  none->setFixedWidth(170);
  auto* chosen = new ChoicePicker;
  chosen->setItems(QStringList{"One per key", "By original key", "Spread"});
  chosen->setSelectedIndex(1);
  chosen->setFixedWidth(170);
  // A wrapper of its own limits the palette to this one picker; the other two in the same row stay
  // outside it.
  auto* panel = new QWidget;
  Instrument::setPalette(panel, QStringLiteral("Smp"));
  auto* panelRow = new QHBoxLayout(panel);
  panelRow->setContentsMargins(0, 0, 0, 0);
  auto* glass = new ChoicePicker;
  glass->setItems(names);
  glass->setIsPanelDisplay(true);
  glass->setPlaceholderText(QStringLiteral("Choose a Program"));
  glass->setFixedWidth(170);
  panelRow->addWidget(glass);
  auto* few = new PageBar;
  few->setPageCount(3);
  few->setPageIndex(1);
  auto* many = new PageBar;
  many->setPageCount(14);
  many->setPageIndex(1);
  auto* grid = new EvenGrid;
  grid->setColumns(3);
  grid->setRows(2);
  // Five cells in a grid of 3 by 2 leave the last place empty, so a partly filled last row is
  // shown too.
  for (int i = 0; i < 5; ++i) {
    auto* cell = new QLabel(QStringLiteral("Cell %1").arg(i + 1));
    cell->setAlignment(Qt::AlignCenter);
    cell->setFrameShape(QFrame::Box);
    grid->addWidget(cell);
  }
  // 301 does not divide by 3: it makes three columns of 100 with one pixel left over, so the
  // picture shows how the grid deals with the remainder.
  grid->setFixedSize(301, 60);
  return column(parent, {row({captioned(none, QStringLiteral("nothing chosen")), captioned(chosen, QStringLiteral("chosen")),
                              captioned(panel, QStringLiteral("panel display"))}),
                         row({captioned(few, QStringLiteral("3 pages")), captioned(many, QStringLiteral("14 pages")),
                              captioned(grid, QStringLiteral("even grid 3 × 2, 301 wide"))})});
}

QWidget* accents(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(18);
  grid->setVerticalSpacing(10);
  // Parallel to Section::classNames(), whose size drives the loop. A new section class needs a
  // title at the same position, or titles[i] runs past the end.
  const QStringList titles = {"Oscillator", "Pitch", "Filter", "Amplifier", "Modulation", "Effects"};
  for (int i = 0; i < Section::classNames().size(); ++i) {
    auto* section = new QWidget;
    // The class sits on the wrapper alone. Nothing added below sets an accent of its own, so the
    // colour has to come from Section's walk up the parents.
    Section::setSectionClass(section, Section::classNames()[i]);
    auto* lines = new QVBoxLayout(section);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    lines->addWidget(new AccentBar);
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(new AccentSwatch, 0, Qt::AlignVCenter);
    header->addWidget(new AccentText(titles[i]));
    header->addStretch(1);
    lines->addLayout(header);
    auto* range = new KeyRangeBar;
    // The low key rises faster than the high one, so the bars differ in place and width: 48 to 72
    // for the first section and 68 to 82 for the sixth.
    range->setRange(48 + 4 * i, 72 + 2 * i);
    range->setFixedHeight(14);
    lines->addWidget(range);
    auto* knob = new RotaryKnob;
    knob->setKnobSize(32);
    knob->setValue(30 + 15 * i);
    lines->addWidget(knob, 0, Qt::AlignLeft);
    section->setFixedWidth(220);
    // Fills three columns row by row: index 2 goes to row 0, column 2, and index 3 to row 1,
    // column 0. Six sections use rows 0 and 1; a seventh would land in the cell that the plain bar
    // below occupies.
    grid->addWidget(section, i / 3, i % 3);
  }
  auto* plain = new KeyRangeBar;
  plain->setRange(60, 72);
  plain->setFixedSize(220, 14);
  grid->addWidget(captioned(plain, QStringLiteral("outside a section")), 2, 0);
  return box;
}

QWidget* stage(QWidget* parent) {
  auto* fits = new FitStage;
  // The width allows 420 / 200 = 2.1 and the height 130 / 60, about 2.17. The smaller factor is
  // the one that keeps the whole page visible, and the caption quotes it.
  fits->setDesignSize(200, 60);
  auto* page = new QLabel(QStringLiteral("Design page 200 × 60"));
  page->setAlignment(Qt::AlignCenter);
  page->setFrameShape(QFrame::Box);
  fits->setChild(page);
  fits->setFixedSize(420, 130);
  auto* small = new FitStage;
  // Here the factors would be 0.42 and about 0.23, far below full size. No child is set, so this
  // stage shows only its own "too small" state.
  small->setDesignSize(1000, 560);
  small->setFixedSize(420, 130);
  return column(parent, {row({captioned(fits, QStringLiteral("scale 2.1")), captioned(small, QStringLiteral("too small"))})});
}

}  // namespace

// The order of this list is the order of the sections. Plain functions with a single parent
// argument convert directly to the make callback.
GallerySections instrument_control_sections() {
  return {
      {QStringLiteral("Instrument panel: surface, lamps, printed text and lit switches"), panelParts},
      {QStringLiteral("Physical knob and fader faces"), faces},
      {QStringLiteral("Rotary knobs"), knobs},
      {QStringLiteral("Piano keyboard and key zones"), keyboards},
      {QStringLiteral("Sample waveform"), [](QWidget* parent) {
         // The lambda is needed because waveform takes a second argument and two views are wanted;
         // the column becomes the parent of both.
         return column(parent, {waveform(nullptr, false), waveform(nullptr, true)});
       }},
      {QStringLiteral("Choice picker, page bar and even grid"), pickers},
      {QStringLiteral("Section accents and key range bar"), accents},
      {QStringLiteral("Design-size stage"), stage},
  };
}

}  // namespace plexa::ui
