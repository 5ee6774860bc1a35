/*
 * Builds the sample widgets for parameter controls, cards, module lists and graphs, in fixed
 * states and with invented values. The function at the end pairs titles with builders, and a
 * builder creates its widgets when it is called with a parent. Builders configure unparented
 * controls and nest them through row, captioned and the local column, which hands the caller's
 * parent to the outermost box. States that depend on the pointer or the keyboard have no setter
 * here, so they are produced by sending the controls events, after their size has been settled.
 */
#include "Duderu.UI/Gallery/panel_control_sections.hpp"

#include "Duderu.UI/Controls/Graphs/algorithm_graph.hpp"
#include "Duderu.UI/Controls/Cards/amount_bar.hpp"
#include "Duderu.UI/Controls/Parameters/compact_toggle.hpp"
#include "Duderu.UI/Controls/Parameters/drawbar.hpp"
#include "Duderu.UI/Controls/Graphs/envelope_editor.hpp"
#include "Duderu.UI/Controls/Graphs/envelope_sketch.hpp"
#include "Duderu.UI/Controls/Lists/flow_strip.hpp"
#include "Duderu.UI/Controls/Graphs/frequency_response_graph.hpp"
#include "Duderu.UI/Controls/Drawing/glyph.hpp"
#include "Duderu.UI/Controls/Drawing/glyphs.hpp"
#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Panel/instrument_pictures.hpp"
#include "Duderu.UI/Controls/Parameters/level_meter.hpp"
#include "Duderu.UI/Controls/Cards/modal_overlay.hpp"
#include "Duderu.UI/Controls/Cards/modulation_chip.hpp"
#include "Duderu.UI/Controls/Parameters/parameter_controls.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Controls/Cards/section_panel.hpp"
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Duderu.UI/Controls/Lists/signal_rail.hpp"
#include "Duderu.UI/Controls/Cards/status_chip.hpp"
#include "Duderu.UI/Controls/Graphs/step_bars.hpp"
#include "Duderu.UI/Controls/Graphs/string_diagram.hpp"
#include "Duderu.UI/Controls/Cards/toast_card.hpp"
#include "Duderu.UI/Controls/Graphs/waveform_view.hpp"

#include "Duderu.UI/Gallery/gallery_layout.hpp"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <numbers>

namespace plexa::ui {
namespace {

// Passing a null parent makes an inner column, which gets its parent when an outer layout adds it.
// Both nested uses do this and choose a tighter spacing than the default.
QWidget* column(std::initializer_list<QWidget*> items, QWidget* parent, int spacing = 12) {
  auto* box = new QWidget(parent);
  auto* lines = new QVBoxLayout(box);
  lines->setContentsMargins(12, 12, 12, 12);
  lines->setSpacing(spacing);
  for (QWidget* item : items) lines->addWidget(item);
  // The stretch takes up spare height, so the items stay together at the top instead of spreading
  // out.
  lines->addStretch(1);
  return box;
}

// Hands back the same pointer with its exact type. A control can thus be created and sized inside
// a larger expression, and still be configured through its own setters afterwards.
template <typename Control>
Control* sized(Control* control, int width, int height) {
  control->setFixedSize(width, height);
  return control;
}

// The dress step runs last, so it can replace the label, value or width set before it. It is a
// plain function pointer, which means that only lambdas without captures can be passed.
ParameterSlider* slider(const QString& label, double value, void (*dress)(ParameterSlider&) = nullptr) {
  auto* control = new ParameterSlider;
  control->setLabel(label);
  control->setValue(value);
  control->setFixedWidth(420);
  if (dress) dress(*control);
  return control;
}

QWidget* parameterControls(QWidget* parent) {
  auto* numberModified = new NumericControl;
  numberModified->setValue(64);
  numberModified->setState(ParameterVisualState::Modified);
  auto* numberPlain = new NumericControl;
  numberPlain->setValue(12);
  auto* numberEmpty = new NumericControl;
  numberEmpty->setHasValue(false);
  auto* numberOff = new NumericControl;
  numberOff->setValue(3);
  numberOff->setEnabled(false);
  auto* fader = new MixerFader;
  fader->setValue(96);
  fader->setFixedHeight(150);
  auto* faderModified = new MixerFader;
  faderModified->setValue(40);
  faderModified->setState(ParameterVisualState::Modified);
  faderModified->setFixedHeight(150);
  auto* sliders = column(
      {slider("Cutoff", 80),
       slider("Resonance", 20, [](ParameterSlider& s) { s.setState(ParameterVisualState::Modified); }),
       slider("Pan", 20,
              [](ParameterSlider& s) {
                // The range is set before the value, so -20 is within -64 to 63 when it arrives.
                // It replaces the 20 passed to slider, which was only a starting value.
                s.setMinimum(-64);
                s.setMaximum(63);
                s.setIsBipolar(true);
                s.setValue(-20);
              }),
       slider("Wave", 2,
              [](ParameterSlider& s) {
                // The value 2 is already set when the maximum drops to 4; it lies within both the
                // old and the new range, so the order does no harm here.
                s.setMaximum(4);
                s.setUnit(QStringLiteral("shape"));
              }),
       slider("LFO depth", 50,
              [](ParameterSlider& s) {
                s.setIsModulationAmount(true);
                s.setModulationSources(2);
                s.setState(ParameterVisualState::Transmitting);
              }),
       slider("Drive", 110, [](ParameterSlider& s) { s.setState(ParameterVisualState::Rejected); }),
       slider("From the keyboard", 30, [](ParameterSlider& s) { s.setShowsExternalChange(true); }),
       slider("Not read", 0, [](ParameterSlider& s) { s.setHasValue(false); })},
      nullptr, 2);
  // The lambdas are called on the spot: they let a meter be configured in the middle of the list
  // without a named variable for each one.
  auto* meters = row({captioned(sized(new LevelMeter, 40, 150), "no signal"),
                      captioned([] {
                        auto* m = new LevelMeter;
                        m->setLevelDb(-20);
                        // The peak is set above the level, as a held peak would be, so the two
                        // marks are apart in the picture. The clipped meter does the same with -1
                        // over -3.
                        m->setPeakDb(-12);
                        m->setFixedSize(40, 150);
                        return m;
                      }(), "-20 dB"),
                      captioned([] {
                        auto* m = new LevelMeter;
                        m->setShowScale(true);
                        m->setLevelDb(-3);
                        m->setPeakDb(-1);
                        m->setIsClipped(true);
                        // Only the height is fixed, unlike the 40 by 150 of the other meters, so
                        // the meter that shows its scale can choose its own width.
                        m->setFixedHeight(150);
                        return m;
                      }(), "hot, clipped")});
  return column({row({captioned(numberPlain, "number"), captioned(numberModified, "modified"),
                      captioned(numberEmpty, "no value"), captioned(numberOff, "disabled")}),
                 sliders, row({captioned(fader, "fader"), captioned(faderModified, "modified"), meters})},
                parent);
}

QWidget* chipsAndPanels(QWidget* parent) {
  auto* chips = new QWidget;
  auto* chipGrid = new QGridLayout(chips);
  chipGrid->setContentsMargins(0, 0, 0, 0);
  chipGrid->setHorizontalSpacing(8);
  chipGrid->setVerticalSpacing(8);
  const std::pair<ChipKind, const char*> kinds[] = {
      {ChipKind::Neutral, "NEUTRAL"}, {ChipKind::Accent, "ACCENT"}, {ChipKind::Success, "SAVED"},
      {ChipKind::Warning, "CHECK"},   {ChipKind::Error, "FAILED"},  {ChipKind::Info, "INFO"},
      {ChipKind::Modulation, "MOD"}};
  int at = 0;
  // One column for each kind, with the two settings of the chip's last flag above each other. The
  // column index advances once per kind, after both chips are placed.
  for (const auto& [kind, text] : kinds) {
    chipGrid->addWidget(new StatusChip(QString::fromLatin1(text), kind, false), 0, at, Qt::AlignLeft);
    chipGrid->addWidget(new StatusChip(QString::fromLatin1(text), kind, true), 1, at, Qt::AlignLeft);
    ++at;
  }
  auto* toasts = column({new ToastCard(QStringLiteral("The set was written."), ChipKind::Success),
                         new ToastCard(QStringLiteral("Two samples are longer than the keyboard can hold; they were shortened."),
                                       ChipKind::Warning),
                         new ToastCard(QStringLiteral("The engine stopped."), ChipKind::Error)},
                        nullptr, 8);
  // The column has margins of 12 on both sides, so the cards get 446 of these 470 pixels. The
  // fixed width also shows what a long message does in limited space.
  toasts->setFixedWidth(470);
  auto* segments = new SegmentedControl;
  segments->setItems({QStringLiteral("Samples"), QStringLiteral("Keys"), QStringLiteral("Loop")});
  auto* compact = new SegmentedControl;
  compact->setProperty("class", QStringLiteral("compact"));
  compact->setItems({QStringLiteral("L"), QStringLiteral("R"), QStringLiteral("L+R")});
  compact->setSelectedIndex(2);
  auto* open = new SectionPanel;
  open->setHeader(QStringLiteral("Filter EG"));
  open->setSubtitle(QStringLiteral("four stages"));
  open->setContent(new QLabel(QStringLiteral("Content of the section")));
  open->setFixedWidth(260);
  Section::setAccent(open, tokenBrush(open, "SectionFilter"));
  auto* closed = new SectionPanel;
  // The header is a number here and a text in the panel above, so both kinds of argument are
  // shown.
  closed->setHeader(42);
  closed->setIsExpanded(false);
  // The collapsed panel still gets content, which gives it something to reveal when it is
  // expanded.
  closed->setContent(new QLabel(QStringLiteral("hidden")));
  closed->setFixedWidth(200);
  auto* route = new ModulationChip;
  route->setSource(QStringLiteral("LFO 1"));
  route->setDestination(QStringLiteral("Cutoff"));
  route->setAmountText(QStringLiteral("+40"));
  // The amount and its text are set separately and nothing here ties them together, so "+40" and
  // 0.4 have to be changed as a pair, as do "-75" and -0.75 below.
  route->setAmount(0.4);
  route->setFixedWidth(200);
  auto* selected = new ModulationChip;
  selected->setSource(QStringLiteral("Velocity"));
  selected->setDestination(QStringLiteral("Amp level"));
  selected->setAmountText(QStringLiteral("-75"));
  selected->setAmount(-0.75);
  selected->setIsSelected(true);
  selected->setFixedWidth(200);
  auto* idle = new ModulationChip;
  idle->setSource(QStringLiteral("Aftertouch"));
  idle->setDestination(QStringLiteral("Pitch"));
  // Only the text is given; the amount itself stays at what a new chip starts with.
  idle->setAmountText(QStringLiteral("0"));
  idle->setFixedWidth(200);
  auto* glyphs = new QWidget;
  auto* glyphRow = new QHBoxLayout(glyphs);
  glyphRow->setContentsMargins(0, 0, 0, 0);
  // The list holds addresses, which works because the glyph functions return references and not
  // temporary paths. The pointers are used only inside this loop.
  for (const QPainterPath* path : {&Glyphs::search(), &Glyphs::undo(), &Glyphs::redo(), &Glyphs::close(),
                                   &Glyphs::chevronDown(), &Glyphs::chevronRight(), &Glyphs::sun(), &Glyphs::swap(),
                                   &Glyphs::edit(), &Glyphs::star(), &Glyphs::sunSmall(), &Glyphs::moon(),
                                   &Glyphs::plug()}) {
    glyphRow->addWidget(sized(new Glyph(*path, nullptr), 28, 28));
  }
  // The star appears a second time so that the filled form can be compared with the outline in the
  // row.
  auto* filledStar = sized(new Glyph(Glyphs::star(), nullptr), 28, 28);
  filledStar->setIsFilled(true);
  glyphRow->addWidget(filledStar);
  glyphRow->addStretch();
  auto* bars = row({captioned(sized(new AmountBar, 120, 6), "0"), captioned([] {
                      auto* bar = sized(new AmountBar, 120, 6);
                      bar->setAmount(0.6);
                      return bar;
                    }(), "+0.6"),
                    captioned([] {
                      auto* bar = sized(new AmountBar, 120, 6);
                      // The value passed lies beyond the -1 in the caption, so this bar shows what
                      // the control does with an amount outside its scale.
                      bar->setAmount(-2);
                      return bar;
                    }(), "-1")});
  return column({chips, toasts, row({segments, compact}), row({open, closed}), row({route, selected, idle}), glyphs, bars},
                parent);
}

// The gallery pins the pointer and keyboard states by handing the control the events that
// bring them about, so that a picture shows them.
void galleryHover(QWidget* control, QPointF at) {
  // The enter event reports the pointer's arrival and the move event after it reports the position
  // again, for controls that find the part under the pointer in their move handler. The local
  // position also serves as the scene position.
  QEnterEvent enter(at, at, control->mapToGlobal(at));
  QCoreApplication::sendEvent(control, &enter);
  // No button is given as pressed, so the control sees hovering and not a drag.
  QMouseEvent move(QEvent::MouseMove, at, control->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(control, &move);
}

void galleryKeyboardFocus(QWidget* control) {
  // The tab reason marks the focus as coming from the keyboard, for controls that draw it
  // differently from focus by mouse. The event is sent directly and the window's real focus does
  // not move, so several controls can show a focus mark at once.
  QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
  QCoreApplication::sendEvent(control, &focus);
}

// Works for any list type with setItems and setSelectedIndex. An index of -1, the default, stands
// for no selection.
template <typename List>
List* moduleList(const QStringList& items, int selected = -1) {
  auto* list = new List;
  list->setItems(items);
  list->setSelectedIndex(selected);
  // The list is not in a layout yet and would otherwise keep the initial size of a new widget.
  // Callers read cardRects right afterwards to aim the pointer, so the size has to be sensible by
  // then.
  list->resize(list->sizeHint());
  return list;
}

QWidget* modulesAndToggles(QWidget* parent) {
  // Each entry holds two lines, the module and its detail, separated by the line break.
  const QStringList chain = {QStringLiteral("OSC 1\nSaw"), QStringLiteral("Filter\nLow pass 24"),
                             QStringLiteral("Amp\nEG 2"), QStringLiteral("Reverb\nHall")};
  auto* strip = moduleList<FlowStrip>(chain, 1);
  // Card 1 is selected and card 2 is under the pointer, so the two marks can be compared side by
  // side. The index is valid because the chain has four entries.
  galleryHover(strip, strip->cardRects()[2].center());
  auto* stripSelectedHover = moduleList<FlowStrip>(chain.mid(0, 2), 1);
  // The shortened chain has two cards, and card 1 is both selected and hovered, which shows the
  // two states combined.
  galleryHover(stripSelectedHover, stripSelectedHover->cardRects()[1].center());
  auto* stripFocus = moduleList<FlowStrip>(chain.mid(1, 2), 0);
  galleryKeyboardFocus(stripFocus);
  auto* stripOne = moduleList<FlowStrip>({QStringLiteral("Mixer")});

  auto* rail = moduleList<SignalRail>(chain, 1);
  // Must come before cardRects is read: fixing the width resizes the rail at once, and a centre
  // taken earlier could miss the card.
  rail->setFixedWidth(170);
  galleryHover(rail, rail->cardRects()[2].center());
  auto* railSelectedHover = moduleList<SignalRail>(chain.mid(0, 2), 0);
  railSelectedHover->setFixedWidth(150);
  galleryHover(railSelectedHover, railSelectedHover->cardRects()[0].center());
  // No index is passed, so this rail has the focus mark without a selected card, whereas the
  // focused strip above has its first card selected.
  auto* railFocus = moduleList<SignalRail>(chain.mid(1, 3));
  railFocus->setFixedWidth(150);
  galleryKeyboardFocus(railFocus);
  auto* railOne = moduleList<SignalRail>({QStringLiteral("Mixer")}, 0);
  railOne->setFixedWidth(110);

  // The checked state is set before the dress step, so a disabled toggle is first put in position
  // and then switched off.
  const auto toggle = [](const QString& label, bool on, void (*dress)(CompactToggle*) = nullptr) {
    auto* control = new CompactToggle(label);
    control->setChecked(on);
    if (dress) dress(control);
    return control;
  };
  // Aims at the middle of the track and not of the whole control, whose centre could fall on the
  // label. These lambdas capture nothing, because the table below stores them as function
  // pointers.
  const auto hover = [](CompactToggle* c) { galleryHover(c, c->trackRect().center()); };
  const auto focus = [](CompactToggle* c) { galleryKeyboardFocus(c); };
  const auto off = [](CompactToggle* c) { c->setEnabled(false); };
  auto* toggles = new QWidget;
  auto* grid = new QGridLayout(toggles);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(10);
  const std::pair<const char*, void (*)(CompactToggle*)> states[] = {
      {"rest", nullptr}, {"hover", hover}, {"keyboard focus", focus}, {"disabled", off}};
  int at = 0;
  // Each state fills one column: a toggle without a label, then a labelled one that is off, then
  // one that is on. The toggles are separate widgets, so the dress step runs once for each of the
  // three. Only the first row carries the state's name.
  for (const auto& [name, dress] : states) {
    grid->addWidget(captioned(toggle(QString(), false, dress), QString::fromLatin1(name)), 0, at, Qt::AlignLeft);
    grid->addWidget(toggle(QStringLiteral("Key sync"), false, dress), 1, at, Qt::AlignLeft);
    grid->addWidget(toggle(QStringLiteral("Key sync"), true, dress), 2, at, Qt::AlignLeft);
    ++at;
  }
  return column({row({captioned(strip, "second selected, third under the pointer")}),
                 row({captioned(stripSelectedHover, "selected under the pointer"),
                      captioned(stripFocus, "keyboard focus"), captioned(stripOne, "one card")}),
                 row({captioned(rail, "second selected, third under the pointer"),
                      captioned(railSelectedHover, "selected under the pointer"),
                      captioned(railFocus, "keyboard focus"), captioned(railOne, "one card, selected"), toggles})},
                parent);
}

QWidget* modalOverlay(QWidget* parent) {
  auto* host = new QWidget(parent);
  // The label and the overlay are placed without a layout, so the host has no size hint of its own
  // and would collapse in the gallery without a fixed size.
  host->setFixedSize(640, 260);
  auto* behind = new QLabel(QStringLiteral("The page behind the overlay"), host);
  behind->move(16, 16);
  // Created after the label, so it lies above it: later siblings are stacked on top.
  auto* overlay = new ModalOverlay(host);
  overlay->setTitle(QStringLiteral("Import a set"));
  overlay->setSubtitle(QStringLiteral("Choose the folder that holds the keyboard's files."));
  overlay->setCardWidth(420);
  overlay->setContent(new QLabel(QStringLiteral("Content of the card")));
  // The overlay is opened last, when its title, width and content are in place.
  overlay->setIsOpen(true);
  return host;
}

// Samples a sine and bends it with tanh; a larger shape makes flatter tops. Dividing by
// tanh(shape) keeps the peak at 1. For a sine of 0.5, shape 1 gives about 0.61 and shape 4 about
// 0.96. The shape must not be 0, and the count must be at least 2, or the divisions have no usable
// result.
QList<double> sineCycles(int cycles, int count, double shape) {
  QList<double> values;
  for (int i = 0; i < count; ++i) {
    // Dividing by count - 1 puts the last sample on the end of the last cycle: with 200 samples
    // and 2 cycles, index 199 has the phase 4 pi, so the curve starts and ends at zero. The
    // product starts with a double, so no integer division takes place.
    const double phase = 2 * std::numbers::pi * cycles * i / (count - 1);
    values.append(std::tanh(shape * std::sin(phase)) / std::tanh(shape));
  }
  return values;
}

QWidget* waveforms(QWidget* parent) {
  auto* normal = sized(new WaveformView, 300, 130);
  normal->setSamples(sineCycles(2, 200, 1));
  auto* three = sized(new WaveformView, 300, 130);
  // The view is told the number of cycles separately from the samples, so this has to agree with
  // the 3 passed to sineCycles on the next line.
  three->setCycles(3);
  three->setSamples(sineCycles(3, 300, 4));
  Section::setAccent(three, tokenBrush(three, "SectionOsc"));
  Section::setAccentSubtle(three, tokenBrush(three, "SectionOscSubtle"));
  auto* compact = sized(new WaveformView, 90, 36);
  compact->setIsCompact(true);
  compact->setSamples(sineCycles(2, 100, 2));
  // No samples are ever set, so this is the view as it starts out.
  auto* empty = sized(new WaveformView, 200, 130);
  return column({row({captioned(normal, "two cycles"), captioned(three, "three, in a section")}),
                 row({captioned(compact, "compact"), captioned(empty, "no samples")})},
                parent);
}

QWidget* drawbars(QWidget* parent) {
  auto* plain = new QWidget;
  auto* plainRow = new QHBoxLayout(plain);
  plainRow->setSpacing(6);
  // Values and labels are parallel arrays of nine, and the loop bound is written out, so all three
  // change together.
  const double values[] = {8, 8, 6, 0, 3, 0, 0, 2, 8};
  const char* labels[] = {"16", "5⅓", "8", "4", "2⅔", "2", "1⅗", "1⅓", "1"};
  for (int i = 0; i < 9; ++i) {
    auto* bar = new Drawbar;
    // The labels contain fraction characters outside Latin-1, so they must be read as UTF-8.
    bar->setLabel(QString::fromUtf8(labels[i]));
    bar->setValue(values[i]);
    // Indexes 4 and 6 are the bars labelled 2⅔ and 1⅗.
    bar->setIsHarmonic(i == 4 || i == 6);
    bar->setFixedHeight(170);
    if (i == 2) bar->setState(ParameterVisualState::Modified);
    // The last bar is given the value 8 like the others, and then marked as having none.
    if (i == 8) bar->setHasValue(false);
    plainRow->addWidget(bar);
  }
  auto* palette = new QWidget;
  // The palette is set on the container, so these bars can be compared with the plain ones beside
  // them, which stay outside it.
  Instrument::setPalette(palette, QStringLiteral("Cx"));
  palette->setAutoFillBackground(false);
  auto* paletteRow = new QHBoxLayout(palette);
  paletteRow->setSpacing(6);
  const char* groups[] = {"Sub", "Sub", "Harmonic", "Harmonic", "Ex"};
  for (int i = 0; i < 5; ++i) {
    auto* bar = new Drawbar;
    bar->setLabel(QString::number(i + 1));
    // Neighbouring bars share a group name, so the picture shows bars of one group next to each
    // other as well as the change between groups. The values run from 2 to 6.
    bar->setToneGroup(QString::fromLatin1(groups[i]));
    bar->setValue(2 + i);
    bar->setFixedHeight(170);
    paletteRow->addWidget(bar);
  }
  auto* off = new RockerSwitch;
  auto* on = new RockerSwitch;
  on->setChecked(true);
  auto* neither = new RockerSwitch;
  // The third state is neither on nor off, which a checked flag alone could not express.
  neither->setIndeterminate(true);
  return column({row({captioned(plain, "drawbars"), captioned(palette, "in an instrument palette")}),
                 row({captioned(off, "off"), captioned(on, "on"), captioned(neither, "neither")})},
                parent);
}

QWidget* stepBars(QWidget* parent) {
  QList<double> values;
  QStringList specials;
  for (int i = 0; i < 16; ++i) {
    // Gives whole numbers between -90 and 90, so bars appear on both sides of zero: step 0 is 0,
    // step 2 is 89 and step 5 is -32.
    values.append(std::round(90 * std::sin(i * 0.7)));
    // Ordinary steps get an empty string, which keeps the list as long as the values and the text
    // at the right index. Step 5 thus has both a value and a special text.
    specials.append(i == 5 ? QStringLiteral("AMS Vel") : QString());
  }
  auto* wide = sized(new StepBars, 324, 122);
  wide->setValues(values);
  wide->setSpecials(specials);
  // The limits 3 and 12 leave steps inactive at both ends, while the selected step 7 and the
  // special step 5 lie in the active part.
  wide->setStartStep(3);
  wide->setEndStep(12);
  wide->setSelectedIndex(7);
  auto* narrow = sized(new StepBars, 204, 122);
  narrow->setValues(values);
  narrow->setSpecials(specials);
  auto* empty = sized(new StepBars, 204, 122);
  // Values are supplied even here, so the empty look comes from the flag alone and not from a
  // missing list.
  empty->setValues(values);
  empty->setHasValue(false);
  return column({row({captioned(wide, "active steps 3 to 12"), captioned(narrow, "narrow"), captioned(empty, "no values")})},
                parent);
}

QWidget* envelopes(QWidget* parent) {
  // Nothing is set on this sketch, so it shows the control's own starting envelope for comparison
  // with the next one.
  auto* defaults = sized(new EnvelopeSketch, 220, 110);
  auto* full = sized(new EnvelopeSketch, 220, 110);
  full->setEnvelope({1, 1, 1, 0.5, 1});
  full->setNote(QStringLiteral("Amp EG"));
  auto* unread = sized(new EnvelopeSketch, 220, 110);
  unread->setHasValue(false);
  auto* editor = sized(new EnvelopeEditor, 300, 160);
  editor->setField(EnvelopeField::AttackTime, 20);
  editor->setField(EnvelopeField::AttackLevel, 99);
  editor->setField(EnvelopeField::DecayTime, 40);
  editor->setField(EnvelopeField::BreakLevel, 70);
  editor->setField(EnvelopeField::SlopeTime, 60);
  editor->setField(EnvelopeField::SustainLevel, 50);
  editor->setField(EnvelopeField::ReleaseTime, 45);
  // The argument is a bit mask: 1 << 2 is 4, with bit 2 alone set. Further nodes would be added
  // with a bitwise or.
  editor->setEditedNodes(1 << 2);
  auto* bipolar = sized(new EnvelopeEditor, 300, 160);
  // The bipolar mode and the release level are switched on before the fields are filled, so the
  // negative levels and the ReleaseLevel field already have a meaning when they are set.
  bipolar->setIsBipolar(true);
  bipolar->setHasReleaseLevel(true);
  bipolar->setField(EnvelopeField::StartLevel, -40);
  bipolar->setField(EnvelopeField::AttackTime, 30);
  bipolar->setField(EnvelopeField::AttackLevel, 80);
  bipolar->setField(EnvelopeField::DecayTime, 50);
  bipolar->setField(EnvelopeField::BreakLevel, -30);
  bipolar->setField(EnvelopeField::SlopeTime, 20);
  bipolar->setField(EnvelopeField::SustainLevel, 20);
  bipolar->setField(EnvelopeField::ReleaseTime, 60);
  bipolar->setField(EnvelopeField::ReleaseLevel, -10);
  auto* compact = sized(new EnvelopeEditor, 90, 40);
  // The break level and slope time are not set here and keep their starting values.
  compact->setIsCompact(true);
  compact->setField(EnvelopeField::AttackTime, 10);
  compact->setField(EnvelopeField::AttackLevel, 99);
  compact->setField(EnvelopeField::DecayTime, 50);
  compact->setField(EnvelopeField::SustainLevel, 60);
  compact->setField(EnvelopeField::ReleaseTime, 40);
  return column({row({captioned(defaults, "defaults"), captioned(full, "delay to release"), captioned(unread, "not read")}),
                 row({captioned(editor, "editor"), captioned(bipolar, "bipolar"), captioned(compact, "compact")})},
                parent);
}

QWidget* algorithmGraph(QWidget* parent) {
  auto* graph = sized(new AlgorithmGraph, 420, 180);
  // The first string of each node is its key and the second its caption. Edges and the selection
  // refer to the key, so renaming one means changing it in all three calls.
  graph->setNodes({{QStringLiteral("op4"), QStringLiteral("OP 4"), PatchNodeKind::Operator, true, false, true},
                   {QStringLiteral("op3"), QStringLiteral("OP 3"), PatchNodeKind::Operator, true, false, false},
                   {QStringLiteral("op2"), QStringLiteral("OP 2"), PatchNodeKind::Operator, true, true, false},
                   {QStringLiteral("op1"), QStringLiteral("OP 1"), PatchNodeKind::Operator, false, true, true},
                   {QStringLiteral("mix"), QStringLiteral("Mixer"), PatchNodeKind::Mixer, true, false, false},
                   {QStringLiteral("out"), QStringLiteral("Output"), PatchNodeKind::Output, true, false, false}});
  // The last edge closes a loop, op4 to op3 to op2 and back to op4, so the sample shows feedback
  // as well as a chain. op1 goes straight to the mixer, which gives the graph a second branch.
  graph->setEdges({{QStringLiteral("op4"), QStringLiteral("op3")},
                   {QStringLiteral("op3"), QStringLiteral("op2")},
                   {QStringLiteral("op2"), QStringLiteral("mix")},
                   {QStringLiteral("op1"), QStringLiteral("mix")},
                   {QStringLiteral("mix"), QStringLiteral("out")},
                   {QStringLiteral("op2"), QStringLiteral("op4")}});
  graph->setSelectedNode(QStringLiteral("op3"));
  return column({graph}, parent);
}

QWidget* stringDiagram(QWidget* parent) {
  auto* diagram = sized(new StringDiagram, 420, 120);
  // Positions are stored under a name. The two pickups at 600 and 640 are close on purpose of the
  // caption: the sample shows how neighbouring marks share the space.
  diagram->put(QStringLiteral("exc"), 250);
  diagram->put(QStringLiteral("p1"), 600);
  diagram->put(QStringLiteral("p2"), 640);
  diagram->put(QStringLiteral("harm"), 500);
  // Pickups are counted from 1 here: 2 means the one placed as "p2", as the caption says.
  diagram->setPickupSilent(2, true);
  auto* empty = sized(new StringDiagram, 300, 120);
  empty->setHasValue(false);
  return column({captioned(diagram, "pickups close together, the second silent"), captioned(empty, "no value")}, parent);
}

QWidget* instrumentPictures(QWidget* parent) {
  auto* piano = sized(new PianoLid, 260, 190);
  piano->setPosition(70);
  auto* closed = sized(new PianoLid, 260, 190);
  closed->setPosition(0);
  auto* photo = sized(new InstrumentPhoto, 200, 190);
  photo->setPicture(QStringLiteral("organ.png"));
  auto* cover = sized(new InstrumentPhoto, 200, 190);
  // The cover mode is shown in a box of the same size as the staged photo, so the two ways of
  // fitting a picture can be compared.
  cover->setPicture(QStringLiteral("patch-cables.jpg"));
  cover->setCover(true);
  // The four flags are positional, in the order on, stopped, fast, cabinet. Stopped is separate
  // from off: the "stopped" sample passes true for both of the first two.
  const auto rotor = [](bool on, bool stopped, bool fast, bool cabinet) {
    auto* indicator = sized(new RotorIndicator, 150, 170);
    indicator->setIsOn(on);
    indicator->setIsStopped(stopped);
    indicator->setIsFast(fast);
    indicator->setShowsCabinet(cabinet);
    return indicator;
  };
  return column({row({captioned(piano, "lid at 70"), captioned(closed, "lid closed"), captioned(photo, "staged"),
                      captioned(cover, "cover")}),
                 row({captioned(rotor(true, false, false, false), "slow"), captioned(rotor(true, false, true, false), "fast"),
                      captioned(rotor(true, true, false, false), "stopped"), captioned(rotor(false, false, false, false), "off"),
                      captioned(rotor(true, false, true, true), "cabinet, fast"),
                      captioned(rotor(false, false, false, true), "cabinet, off")})},
                parent);
}

QWidget* frequencyResponse(QWidget* parent) {
  QList<double> lowPass;
  for (int i = 0; i < 64; ++i) {
    // The 64 points are evenly spaced over log2(1000), about 9.97 octaves, and measured from a
    // corner log2(50), about 5.64 octaves, after the first point. They run from -5.64 to 4.32, and
    // the corner falls between indexes 35 and 36. If the first point is 20 Hz, the corner is 1
    // kHz, which fits the marker label below. Dividing by 63.0 keeps the fraction and places the
    // last point at the end of the span.
    const double octaves = i / 63.0 * std::log2(1000.0) - std::log2(50.0);
    // Below the corner the curve rises from almost 0 to a resonance of 6; half an octave below it
    // is about 2.2. Above, it falls by 12 per octave, so one octave up is -6 and the last point is
    // about -46. Both branches give 6 at the corner, so the curve has no jump there.
    lowPass.append(octaves < 0 ? 6 * std::exp(-octaves * octaves * 4) : 6 - 12 * octaves);
  }
  auto* normal = sized(new FrequencyResponseGraph, 360, 180);
  normal->setCurve(lowPass);
  normal->setMarkerLabel(QStringLiteral("1.0 kHz"));
  auto* schematic = sized(new FrequencyResponseGraph, 300, 160);
  schematic->setCurve(lowPass);
  schematic->setIsSchematic(true);
  schematic->setIsEdited(true);
  // This graph gets a marker position as well as a label; the normal one sets only the label and
  // keeps the position it starts with.
  schematic->setMarkerHz(40);
  schematic->setMarkerLabel(QStringLiteral("Cutoff"));
  auto* compact = sized(new FrequencyResponseGraph, 110, 44);
  compact->setCurve(lowPass);
  compact->setIsCompact(true);
  return column({row({captioned(normal, "normal"), captioned(schematic, "schematic, edited"), captioned(compact, "compact")})},
                parent);
}

}  // namespace

// The list order is the order of the sections. Each builder takes only a parent, so it converts to
// the make callback without a lambda. A new builder appears in the gallery only once it is entered
// here.
GallerySections panel_control_sections() {
  return {
      {QStringLiteral("Parameter controls and level meter"), parameterControls},
      {QStringLiteral("Chips, panels and glyphs"), chipsAndPanels},
      {QStringLiteral("Module lists and compact toggles"), modulesAndToggles},
      {QStringLiteral("Modal overlay"), modalOverlay},
      {QStringLiteral("Waveform view"), waveforms},
      {QStringLiteral("Drawbars and rocker switches"), drawbars},
      {QStringLiteral("Step bars"), stepBars},
      {QStringLiteral("Envelopes"), envelopes},
      {QStringLiteral("Algorithm graph"), algorithmGraph},
      {QStringLiteral("String diagram"), stringDiagram},
      {QStringLiteral("Instrument pictures and rotor"), instrumentPictures},
      {QStringLiteral("Frequency response graph"), frequencyResponse},
  };
}

}  // namespace plexa::ui
