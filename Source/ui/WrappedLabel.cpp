/*
 * Sets a static text's label, wrapping it only when the given width exceeds the minimum.
 */
#include "ui/WrappedLabel.h"

#include <wx/stattext.h>

namespace ui {

void setWrappedLabel(wxStaticText& label, const wxString& text, int width)
{
    label.SetLabel(text);
    if (width > kMinWrapWidth)
        label.Wrap(width);
}

} // namespace ui
