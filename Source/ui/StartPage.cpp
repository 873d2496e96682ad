/*
 * Builds the start page's widgets in one vertical layout and wires each of the four buttons to one
 * of the page's public callback members. A callback is read when its button is clicked, not when
 * the button is made, so the owner may assign or replace callbacks after construction; an empty
 * one makes its click do nothing.
 */
#include "ui/StartPage.h"

#include "core/ProductInfo.h"
#include "ui/Fonts.h"

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace ui {

StartPage::StartPage(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    titleText = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(kAppTitle), wxDefaultPosition,
                                 wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    titleText->SetFont(makeFont(34, true));

    subtitleText = new wxStaticText(this, wxID_ANY, "Memorize the fretboard and train your ear to recognize notes",
                                    wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    subtitleText->SetFont(makeFont(13, false));

    startButton = makeButton("Start Training", onStartTraining);
    audioSettingsButton = makeButton("Audio Settings", onAudioSettings);
    aboutButton = makeButton("About", onAbout);
    exitButton = makeButton("Exit", onExit);

    versionText = new wxStaticText(this, wxID_ANY, "Version " + wxString::FromUTF8(kAppVersion));
    versionText->SetFont(makeFont(9, false));
    versionText->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));

    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(startButton, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    buttons->AddSpacer(10);
    buttons->Add(audioSettingsButton, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    buttons->AddSpacer(10);
    buttons->Add(aboutButton, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    buttons->AddSpacer(10);
    buttons->Add(exitButton, 0, wxALIGN_CENTER_HORIZONTAL, 0);

    auto* root = new wxBoxSizer(wxVERTICAL);
    // Stretch spacers weighted 1 above and 2 below split the spare height: with 300 px spare, 100
    // px go above the title and 200 px below the buttons, so the block sits above centre.
    root->AddStretchSpacer(1);
    // wxEXPAND with 40 px side borders lets the centred alignment centre the text across the page
    // width.
    root->Add(titleText, 0, wxEXPAND | wxLEFT | wxRIGHT, 40);
    root->AddSpacer(8);
    root->Add(subtitleText, 0, wxEXPAND | wxLEFT | wxRIGHT, 40);
    root->AddSpacer(40);
    root->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    root->AddStretchSpacer(2);
    // The version line comes after the lower stretch spacer, so it stays in the bottom right
    // corner.
    root->Add(versionText, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 10);
    SetSizer(root);
}

StartPage::~StartPage() = default;

wxButton* StartPage::makeButton(const wxString& label, std::function<void()>& action)
{
    // A fixed 240 by 50 size gives all four buttons the same width whatever their label.
    auto* button = new wxButton(this, wxID_ANY, label, wxDefaultPosition, wxSize(240, 50));
    // The lambda holds a reference to the page's member, not a copy, so later assignments reach
    // the click; the button is a child of the page and goes with it.
    button->Bind(wxEVT_BUTTON, [&action](wxCommandEvent&) {
        if (action)
            action();
    });
    return button;
}

} // namespace ui
