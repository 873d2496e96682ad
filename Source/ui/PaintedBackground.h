#pragma once

#include <wx/colour.h>

class wxWindow;

namespace ui {

// The colour a self-painting widget clears its area with so that it blends
// into the page behind it: its background colour. Under GTK a panel whose
// colour nobody set does not paint at all and the top-level window's themed
// background shows through, which differs from the colour the panel reports;
// there the first ancestor with a colour of its own, or else the top-level
// window, gives the colour that is really on screen.
wxColour paintedBackgroundColour(const wxWindow& window);

} // namespace ui
