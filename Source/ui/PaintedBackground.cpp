/*
 * Under GTK the loop returns at the latest at the top-level window; the final return serves other
 * toolkits and parentless chains.
 */
#include "ui/PaintedBackground.h"

#include <wx/window.h>

namespace ui {

wxColour paintedBackgroundColour(const wxWindow& window)
{
#ifdef __WXGTK__
    for (const wxWindow* current = &window; current; current = current->GetParent()) {
        if (current->UseBgCol() || current->IsTopLevel())
            return current->GetBackgroundColour();
    }
#endif
    return window.GetBackgroundColour();
}

} // namespace ui
