/*
 * Builds the About panel: a logo and title header, paragraphs about the program with website and
 * donation links, a muted rights line, and two buttons that each open a bundled text file in a
 * dialog. Small helpers in the anonymous namespace create the styled labels, links and document
 * buttons. The constructor nests them in box sizers under a back button that only forwards to
 * onBack. A size handler then re-wraps four paragraphs from their original texts, so no pass
 * inherits line breaks from an earlier one.
 */
#include "ui/AboutPage.h"

#include <array>

#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "core/ProductInfo.h"
#include "ui/Fonts.h"
#include "ui/Logo.h"
#include "ui/ProductLinks.h"
#include "ui/TextFileViewer.h"
#include "ui/WrappedLabel.h"

namespace ui {

namespace {

// Every plain paragraph goes through here so all share the non-bold font from makeFont; the parent
// window owns and destroys the label.
wxStaticText* makeText(wxWindow* parent, const wxString& label, double pointSize)
{
    auto* text = new wxStaticText(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0,
                                  "staticText");
    text->SetFont(makeFont(pointSize, false));
    return text;
}

// Same as makeText, but in the system's grey-text colour, which sets the version, the detection
// note and the rights line apart from the main text.
wxStaticText* makeMutedText(wxWindow* parent, const wxString& label, double pointSize)
{
    wxStaticText* text = makeText(parent, label, pointSize);
    text->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    return text;
}

// The shown label and the opened target are separate, so a link can read "Support the project"
// while pointing at a URL; all links use the 11-point body font.
wxHyperlinkCtrl* makeLink(wxWindow* parent, const wxString& label, const char* target)
{
    auto* link = new wxHyperlinkCtrl(parent, wxID_ANY, label, wxString::FromUTF8(target),
                                     wxDefaultPosition, wxDefaultSize, wxHL_DEFAULT_STYLE,
                                     "hyperlink");
    link->SetFont(makeFont(11.0, false));
    return link;
}

wxButton* makeDocumentButton(wxWindow* page, const wxString& label, const char* fileName)
{
    auto* button = new wxButton(page, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    // The lambda keeps fileName as a raw pointer, so it must point at storage that outlives the
    // button, as the string literals passed below do; the dialog is opened afresh on each click.
    button->Bind(wxEVT_BUTTON, [page, label, fileName](wxCommandEvent&) {
        showTextFileDialog(page, fileName, label);
    });
    return button;
}

} // namespace

AboutPage::AboutPage(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel")
{
    backButton = new wxButton(this, wxID_ANY, "Back to Menu", wxDefaultPosition, wxSize(140, 30),
                              0, wxDefaultValidator, "button");
    // onBack is looked up at click time, so the owner may assign it after construction; while it
    // is empty the button does nothing.
    backButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (onBack)
            onBack();
    });

    // The SVG is rendered at 72 by 72 device-independent pixels, which FromDIP scales to the
    // screen's resolution.
    const wxBitmapBundle logoBundle = wxBitmapBundle::FromSVG(kLogoSvg, FromDIP(wxSize(72, 72)));
    auto* logo = new wxStaticBitmap(this, wxID_ANY, logoBundle, wxDefaultPosition, wxDefaultSize, 0,
                                    "staticBitmap");

    auto* title = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(kAppTitle),
                                   wxDefaultPosition, wxDefaultSize, 0, "staticText");
    title->SetFont(makeFont(24.0, true));
    wxStaticText* version =
        makeMutedText(this, "Version " + wxString::FromUTF8(kAppVersion), 11.0);

    auto* titleColumn = new wxBoxSizer(wxVERTICAL);
    titleColumn->Add(title, 0, 0, 0);
    titleColumn->Add(version, 0, wxTOP, 2);

    auto* header = new wxBoxSizer(wxHORIZONTAL);
    header->Add(logo, 0, wxRIGHT, 16);
    header->Add(titleColumn, 0, wxALIGN_CENTRE_VERTICAL, 0);

    wxStaticText* description = makeText(
        this,
        wxString::FromUTF8(kAppTitle) +
            " helps guitarists memorize the fretboard and train their ear. In each round the app "
            "names or plays a note; you find it on your guitar and play it. The app listens "
            "through your audio interface, recognizes the note you played and tells you whether "
            "it was the right one, so you practice with a real instrument instead of a screen.",
        11.0);
    wxStaticText* websiteText = makeText(
        this,
        "News, help and the latest version are available on the website. Check it from time to "
        "time to get new versions of the app:",
        11.0);
    wxHyperlinkCtrl* websiteLink = makeLink(this, wxString::FromUTF8(kWebsiteUrl), kWebsiteUrl);
    wxStaticText* donationText = makeText(
        this,
        "The app is free. If it helps your practice, please consider supporting its development "
        "with a donation, it keeps the project going:",
        11.0);
    wxHyperlinkCtrl* donationLink = makeLink(this, "Support the project", kDonateUrl);
    wxStaticText* advancedNote = makeMutedText(
        this,
        wxString("Advanced: note detection parameters can be tuned in the file ") +
            "detection.ini" + " next to the application (changes apply after a restart).",
        9.0);
    wxStaticText* rightsLine =
        makeMutedText(this, wxString::FromUTF8("Copyright \u00a9 ") + wxString::FromUTF8(kRightsHolder), 10.0);

    wxButton* licenseButton = makeDocumentButton(this, "License Agreement", "LICENSE.txt");
    wxButton* noticesButton =
        makeDocumentButton(this, "Third-Party Notices", "THIRD-PARTY-NOTICES.txt");
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    buttonRow->Add(licenseButton, 0, 0, 0);
    buttonRow->AddSpacer(8);
    buttonRow->Add(noticesButton, 0, 0, 0);

    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(header, 0, 0, 0);
    content->AddSpacer(20);
    content->Add(description, 0, wxEXPAND, 0);
    content->AddSpacer(16);
    content->Add(websiteText, 0, wxEXPAND, 0);
    content->Add(websiteLink, 0, wxTOP, 4);
    content->AddSpacer(16);
    content->Add(donationText, 0, wxEXPAND, 0);
    content->Add(donationLink, 0, wxTOP, 4);
    content->AddSpacer(16);
    content->Add(advancedNote, 0, wxEXPAND, 0);
    // The stretch spacer takes all leftover height, which pushes the rights line and the button
    // row to the bottom of the page.
    content->AddStretchSpacer(1);
    content->Add(rightsLine, 0, 0, 0);
    content->Add(buttonRow, 0, wxTOP, 8);

    auto* root = new wxBoxSizer(wxVERTICAL);
    root->Add(backButton, 0, wxALL, 10);
    root->AddSpacer(10);
    // The 40-pixel left and right borders are the 80 pixels the size handler subtracts before
    // wrapping.
    root->Add(content, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 40);
    SetSizer(root);

    // Each size event wraps the original texts afresh. Pages narrower than
    // kMinWrapWidth plus the margins keep their paragraphs as they stand.
    struct Paragraph {
        wxStaticText* control;
        wxString text;
    };
    // The labels are read here, before any wrapping, and copied into the handler, so every pass
    // wraps the unbroken text rather than an already wrapped one.
    std::array<Paragraph, 4> paragraphs{{{description, description->GetLabel()},
                                         {websiteText, websiteText->GetLabel()},
                                         {donationText, donationText->GetLabel()},
                                         {advancedNote, advancedNote->GetLabel()}}};
    Bind(wxEVT_SIZE, [this, paragraphs](wxSizeEvent& event) {
        // For example, an 800-pixel-wide page wraps its paragraphs at 720 pixels.
        const int width = event.GetSize().GetWidth() - 80;
        if (width > kMinWrapWidth) {
            for (const Paragraph& paragraph : paragraphs)
                setWrappedLabel(*paragraph.control, paragraph.text, width);
            // Wrapping changes how many lines each label has, and so its height; without a new
            // layout the labels would overlap or be cut off.
            Layout();
        }
        // Skipping lets the size event's default handling also run after the re-wrap.
        event.Skip();
    });
}

AboutPage::~AboutPage() = default;

} // namespace ui
