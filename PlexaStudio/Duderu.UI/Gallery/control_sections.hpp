#pragma once
// The gallery sections of every control family of the library, in the order the design
// system gallery shows them. Each family lists its own sections; this is the one place that
// gathers those lists.
#include "Duderu.UI/Gallery/gallery_section.hpp"

namespace plexa::ui {

GallerySections controlGallerySections();

}  // namespace plexa::ui
