// Gathers the section lists of the control families.
#include "Duderu.UI/Gallery/control_sections.hpp"

#include "Duderu.UI/Gallery/instrument_control_sections.hpp"
#include "Duderu.UI/Gallery/panel_control_sections.hpp"

namespace plexa::ui {

GallerySections controlGallerySections() {
  GallerySections sections;
  // Each family's list is appended here as it joins the library.
  for (GallerySections family : {panel_control_sections(), instrument_control_sections()})
    sections.insert(sections.end(), family.begin(), family.end());
  return sections;
}

}  // namespace plexa::ui
