/*
 * Builds every page's font from the system default interface font, changing only point size and,
 * when asked, weight.
 */
#include "ui/Fonts.h"

#include <wx/settings.h>

namespace ui {

wxFont makeFont(double pointSize, bool bold)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetFractionalPointSize(pointSize);
    if (bold)
        font.SetNumericWeight(wxFONTWEIGHT_BOLD);
    return font;
}

} // namespace ui
