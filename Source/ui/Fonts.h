#pragma once

#include <wx/font.h>

namespace ui {

// The one font recipe of every page: the system's default interface font at
// an explicit (fractional) point size, weight 700 when bold. Family, style and
// face stay the system's, so the program looks native on every desktop.
wxFont makeFont(double pointSize, bool bold);

} // namespace ui
