#pragma once

#include <wx/panel.h>

namespace ui {

// A label that draws its own text, centred in its area, through a buffered
// paint: the training page changes its text and colour many times a second
// (the new-note flash) and a native static text would flicker.
class SmoothLabel : public wxPanel {
public:
    SmoothLabel(wxWindow* parent, const wxString& label, const wxFont& font);

    void SetLabel(const wxString& label) override;
    bool SetForegroundColour(const wxColour& colour) override;
    bool SetFont(const wxFont& font) override;

    // Paints background and text into any DC of the given size, exactly as the
    // paint handler does (used by it and by previews and tests).
    void paintOn(wxDC& dc, const wxSize& size) const;

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void onPaint(wxPaintEvent& event);
};

} // namespace ui
