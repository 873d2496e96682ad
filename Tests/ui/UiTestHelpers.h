#pragma once

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/window.h>

#include <cstddef>

// Helpers shared by the tests of the pages and widgets: a frame of the main
// window's size, user actions on choices and radio buttons, child lookup in
// creation order and painting a widget into a bitmap.
namespace uitest {

// A frame of the program's window size (800 x 680) that is destroyed with
// the test.
class TestFrame {
public:
    TestFrame() : frame(new wxFrame(nullptr, wxID_ANY, "test", wxDefaultPosition, wxSize(800, 680))) {}
    ~TestFrame()
    {
        frame->Destroy();
        guitest::pumpFor(5);
    }
    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;

    wxFrame* operator->() const { return frame; }
    wxFrame* get() const { return frame; }

    // Shows the frame, lays it out and lets the toolkit settle.
    void showAndSettle()
    {
        frame->Show();
        frame->Layout();
        frame->SendSizeEvent();
        guitest::pumpFor(50);
    }

private:
    wxFrame* frame;
};

// The index-th child window of `parent` (creation order), as a T.
template <typename T>
T* childAt(wxWindow* parent, std::size_t index)
{
    const wxWindowList& children = parent->GetChildren();
    if (index >= children.size()) {
        ADD_FAILURE() << "no child " << index;
        return nullptr;
    }
    auto* child = dynamic_cast<T*>(children[index]);
    EXPECT_NE(child, nullptr) << "child " << index << " has another type";
    return child;
}

// The user picks entry `index` of a choice.
inline void selectChoice(wxChoice& choice, int index)
{
    choice.SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice.GetId());
    event.SetEventObject(&choice);
    event.SetInt(index);
    event.SetString(choice.GetString(static_cast<unsigned>(index)));
    choice.GetEventHandler()->ProcessEvent(event);
}

// The user selects a radio button.
inline void selectRadio(wxRadioButton& radio)
{
    radio.SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, radio.GetId());
    event.SetEventObject(&radio);
    event.SetInt(1);
    radio.GetEventHandler()->ProcessEvent(event);
}

// Paints `widget` with its own drawing routine (paintOn) into a new bitmap.
template <typename Widget>
wxBitmap paintToBitmap(const Widget& widget, const wxSize& size)
{
    wxBitmap bitmap(size.x, size.y, 24);
    wxMemoryDC dc(bitmap);
    widget.paintOn(dc, size);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

inline bool sameRgb(const wxColour& a, const wxColour& b)
{
    return a.Red() == b.Red() && a.Green() == b.Green() && a.Blue() == b.Blue();
}

} // namespace uitest
