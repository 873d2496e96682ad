#pragma once

#include <functional>

#include <wx/panel.h>

class wxButton;

namespace ui {

// The page behind the start page's "About": logo, title, version, what the
// program does, the website and donation links, a note on detection.ini, the
// rights line and two buttons that open the licence and the notices. It never
// switches pages itself: "Back to Menu" calls onBack.
class AboutPage : public wxPanel {
public:
    explicit AboutPage(wxWindow* parent);
    ~AboutPage() override;

    std::function<void()> onBack; // empty until the owner assigns it

private:
    wxButton* backButton = nullptr;
};

} // namespace ui
