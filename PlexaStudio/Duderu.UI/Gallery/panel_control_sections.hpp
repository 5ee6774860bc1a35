#pragma once
// The gallery sections of the panel controls: parameter controls with their faces and the level
// meter, chips and panels, and the instrument displays, each in its states.
#include "Duderu.UI/Gallery/gallery_section.hpp"

namespace plexa::ui {

GallerySections panel_control_sections();

}  // namespace plexa::ui
