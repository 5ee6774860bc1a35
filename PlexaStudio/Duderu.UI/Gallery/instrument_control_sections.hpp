#pragma once
// The gallery sections of the instrument-panel controls: panel surface, lamps and printed text, knob and
// fader faces, rotary knobs, the piano keyboard, the sample waveform, the choice picker with its
// page bar and grid, section accents with the key range bar, and the design-size stage, each in
// its states.
#include "Duderu.UI/Gallery/gallery_section.hpp"

namespace plexa::ui {

GallerySections instrument_control_sections();

}  // namespace plexa::ui
