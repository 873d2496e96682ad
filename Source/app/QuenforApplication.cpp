#include "app/QuenforApplication.h"

#include <wx/bmpbndl.h>
#include <wx/event.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/thread.h>

#include "MainComponent.h"
#include "core/ProductInfo.h"
#include "ui/Logo.h"

bool QuenforApplication::OnInit()
{
    SetAppName(wxString::FromUTF8(kAppName));
    SetAppDisplayName(wxString::FromUTF8(kAppTitle));
    if (!wxApp::OnInit())
        return false;
    followSystemAppearance(*this);
    reduceIdleWork();
    auto* window = new MainWindow();
    window->Show();
    return true;
}

// The level display polls every 16 ms and the main component updates every
// 50 ms, also while nothing happens, and wxGTK follows every tick with a
// request for an idle pass: one more round of the event loop and a walk over
// every window, which doubled the idle program's wake-ups. No timer handler
// here needs that pass. Whatever a handler does that wants idle processing
// asks for it itself while it runs (queued events, CallAfter, windows to
// destroy), and GTK's own events still wake the idle pass, so only the bare
// request that comes right after a finished tick is dropped.
void QuenforApplication::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const
{
    const bool mainThread = wxThread::IsMain();
    if (mainThread)
        timerTickJustHandled = false; // any handler in between: not the tick's own request
    wxApp::CallEventHandler(handler, functor, event);
    if (mainThread && event.GetEventType() == wxEVT_TIMER)
        timerTickJustHandled = true;
}

void QuenforApplication::WakeUpIdle()
{
    if (wxThread::IsMain() && timerTickJustHandled) {
        timerTickJustHandled = false;
        if (!HasPendingEvents() && wxPendingDelete.IsEmpty())
            return;
    }
    wxApp::WakeUpIdle();
}

MainWindow::MainWindow()
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(kAppTitle), wxDefaultPosition, wxSize(kWidth, kHeight),
              wxDEFAULT_FRAME_STYLE, "frame")
{
    SetIcons(makeAppIcons());
    auto* component = new MainComponent(this);
    component->onExitRequested = [this] { Close(true); };
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(component, 1, wxEXPAND, 0);
    SetSizer(sizer);
    // Smaller, the about page would push its rights line and buttons out of
    // sight and the start page would cut its description.
    SetMinClientSize(wxSize(kMinClientWidth, kMinClientHeight));
    Centre(wxBOTH);
}

wxIconBundle makeAppIcons()
{
    const wxBitmapBundle logo = wxBitmapBundle::FromSVG(ui::kLogoSvg, wxSize(256, 256));
    wxIconBundle icons;
    for (int size : kAppIconSizes) {
        wxIcon icon;
        icon.CopyFromBitmap(logo.GetBitmap(wxSize(size, size)));
        icons.AddIcon(icon);
    }
    return icons;
}

void followSystemAppearance([[maybe_unused]] wxApp& app)
{
#if wxCHECK_VERSION(3, 3, 0)
    app.SetAppearance(wxApp::Appearance::System);
#endif
}

void reduceIdleWork()
{
    // Nothing here handles idle or update-UI events, yet by default the
    // toolkit sends both to every window after each event; with the timers
    // ticking all the time that alone kept an idle program busy.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
}

void configureToolkitForRelease()
{
#ifdef NDEBUG
    wxSetAssertHandler(nullptr);
#endif
    wxLog::SetLogLevel(wxLOG_Info);
}
