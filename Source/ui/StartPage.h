#pragma once

#include <wx/panel.h>

#include <functional>

class wxButton;
class wxStaticText;

namespace ui {

// The first page: title, description, four large buttons and the version.
// It switches nothing itself; each button calls the function its owner set.
class StartPage : public wxPanel {
public:
    explicit StartPage(wxWindow* parent);
    ~StartPage() override;

    std::function<void()> onStartTraining;
    std::function<void()> onAudioSettings;
    std::function<void()> onAbout;
    std::function<void()> onExit;

private:
    wxButton* makeButton(const wxString& label, std::function<void()>& action);

    wxStaticText* titleText = nullptr;
    wxStaticText* subtitleText = nullptr;
    wxStaticText* versionText = nullptr;
    wxButton* startButton = nullptr;
    wxButton* audioSettingsButton = nullptr;
    wxButton* aboutButton = nullptr;
    wxButton* exitButton = nullptr;
};

} // namespace ui
