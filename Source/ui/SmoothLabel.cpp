#include "ui/SmoothLabel.h"

#include "ui/PaintedBackground.h"

#include <wx/brush.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

namespace ui {

SmoothLabel::SmoothLabel(wxWindow* parent, const wxString& label, const wxFont& font)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    // The paint handler covers the whole area, background included.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxPanel::SetFont(font);
    wxPanel::SetLabel(label);
    Bind(wxEVT_PAINT, &SmoothLabel::onPaint, this);
}

void SmoothLabel::SetLabel(const wxString& label)
{
    wxPanel::SetLabel(label);
    InvalidateBestSize();
    Refresh(false);
}

bool SmoothLabel::SetForegroundColour(const wxColour& colour)
{
    const bool changed = wxPanel::SetForegroundColour(colour);
    // Repaint even when the colour did not change: the flash relies on every
    // step reaching the screen.
    Refresh(false);
    return changed;
}

bool SmoothLabel::SetFont(const wxFont& font)
{
    const bool changed = wxPanel::SetFont(font);
    InvalidateBestSize();
    Refresh(false);
    return changed;
}

wxSize SmoothLabel::DoGetBestClientSize() const
{
    wxClientDC dc(const_cast<SmoothLabel*>(this));
    dc.SetFont(GetFont());
    const wxString text = GetLabel();
    const wxSize extent = dc.GetTextExtent(text.empty() ? wxString("X") : text);
    // An empty label keeps the height of one line so the layout does not jump.
    return text.empty() ? wxSize(0, extent.y) : extent;
}

void SmoothLabel::paintOn(wxDC& dc, const wxSize& size) const
{
    dc.SetBackground(wxBrush(ui::paintedBackgroundColour(*this), wxBRUSHSTYLE_SOLID));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    const wxString text = GetLabel();
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, (size.x - extent.x) / 2, (size.y - extent.y) / 2);
}

void SmoothLabel::onPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    paintOn(dc, GetClientSize());
}

} // namespace ui
