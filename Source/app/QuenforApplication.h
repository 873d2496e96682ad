#pragma once

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>

// The application object: names the application, follows the system's
// appearance and opens the one main window.
class QuenforApplication : public wxApp {
public:
    bool OnInit() override;

    // Passes every request for an idle pass on, except the bare one wxGTK
    // makes after each timer tick.
    void WakeUpIdle() override;

protected:
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;

private:
    // True from the return of a timer handler until the next event handler
    // starts or the next idle request arrives, whichever is first.
    mutable bool timerTickJustHandled = false;
};

// The program's only frame; the main component fills it.
class MainWindow : public wxFrame {
public:
    MainWindow();

    static constexpr int kWidth = 800;
    static constexpr int kHeight = 680;
    // The smallest client area the frame can be given. Every page shows all
    // its controls whole from about 630 x 550 pixels on with the usual 10 pt
    // interface font; the rest leaves room for a somewhat larger one.
    static constexpr int kMinClientWidth = 680;
    static constexpr int kMinClientHeight = 600;
};

// The window icons: the logo rendered at each size the desktop may ask for.
wxIconBundle makeAppIcons();
inline constexpr int kAppIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};

// Makes the toolkit follow the system's light or dark appearance. wxGTK 3.2
// already follows the GTK theme by itself, so there it does nothing.
void followSystemAppearance(wxApp& app);

// Sends idle and update-UI events only to windows that ask for them.
void reduceIdleWork();

// What the process entry does before handing over to the toolkit: no
// assertion dialogs in release builds, no debug or trace messages.
void configureToolkitForRelease();
