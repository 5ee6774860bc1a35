// Gathers the section lists of the control families.
#include "Duderu.UI/Gallery/control_sections.hpp"

namespace plexa::ui {

GallerySections controlGallerySections() {
  GallerySections sections;
  // Each family's list is appended here as it joins the library.
  return sections;
}

}  // namespace plexa::ui
