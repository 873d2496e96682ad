/*
 * Builds a new AboutPage in an 800 x 680 frame for each test and inspects its child controls
 * directly: texts with their fonts and colours, two hyperlinks, the logo bitmap, how paragraphs
 * wrap on size events, the Back callback, and the document buttons that open a viewer. Helpers
 * find children by type, button label or opening words, and each returns the first match or
 * nullptr. SetUp pumps events so the layout settles before best sizes are read. TearDown destroys
 * the frame and pumps again so the deletion completes before the next test.
 */
#include "DocumentDialogSupport.h"
#include "GuiTestSupport.h"
#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "core/ProductInfo.h"
#include "ui/AboutPage.h"
#include "ui/Logo.h"
#include "ui/ProductLinks.h"

using documenttest::ExpectViewer;
using documenttest::SeenViewer;

namespace {

// Looks only at direct children, in GetChildren() order, and keeps those whose dynamic_cast to T
// succeeds.
template <typename T>
std::vector<T*> childrenOfType(wxWindow& parent)
{
    std::vector<T*> found;
    for (wxWindow* child : parent.GetChildren())
        if (auto* typed = dynamic_cast<T*>(child))
            found.push_back(typed);
    return found;
}

wxButton* buttonLabelled(wxWindow& parent, const wxString& label)
{
    for (wxButton* button : childrenOfType<wxButton>(parent))
        if (button->GetLabel() == label)
            return button;
    return nullptr;
}

// Matches on the text uitest::shownText reports, so a paragraph can be found by its opening words
// whatever comes after them.
wxStaticText* textStartingWith(wxWindow& parent, const wxString& start)
{
    for (wxStaticText* text : childrenOfType<wxStaticText>(parent))
        if (uitest::shownText(*text).StartsWith(start))
            return text;
    return nullptr;
}

class AboutPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "about test", wxDefaultPosition, wxSize(800, 680));
        page = new ui::AboutPage(frame);
        frame->Show();
        guitest::pumpFor(20);
    }
    void TearDown() override
    {
        frame->Destroy();
        guitest::pumpFor(10);
    }

    // The four paragraphs that follow the page's width, in wrapping order.
    std::vector<wxStaticText*> paragraphs()
    {
        // Any entry is nullptr when its text is not found. The wrapping test asserts against that
        // before using them.
        return {textStartingWith(*page, wxString::FromUTF8(kAppTitle) + " helps guitarists"),
                textStartingWith(*page, "News, help and the latest version"),
                textStartingWith(*page, "The app is free."),
                textStartingWith(*page, "Advanced: note detection parameters")};
    }

    // Delivers a size event straight to the page's handler without resizing the frame, so only the
    // page's own size handling reacts. The height is fixed at 600.
    void sendSize(int width)
    {
        wxSizeEvent event(wxSize(width, 600), page->GetId());
        event.SetEventObject(page);
        page->GetEventHandler()->ProcessEvent(event);
    }

    wxFrame* frame = nullptr;
    ui::AboutPage* page = nullptr;
};

TEST_F(AboutPageTest, ShowsTitleVersionTextsAndRightsLineInTheirFonts)
{
    const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    struct Expected {
        wxString start;
        int pointSize;
        bool bold;
        bool grey;
    };
    const Expected expected[] = {
        {wxString::FromUTF8(kAppTitle), 24, true, false},
        {"Version 0.2.0", 11, false, true},
        {wxString::FromUTF8(kAppTitle) + " helps guitarists memorize the fretboard", 11, false, false},
        {"News, help and the latest version are available on the website.", 11, false, false},
        {"The app is free. If it helps your practice", 11, false, false},
        {"Advanced: note detection parameters can be tuned in the file detection.ini next to the "
         "application (changes apply after a restart).", 9, false, true},
        {wxString::FromUTF8("Copyright \xc2\xa9 ") + wxString::FromUTF8(kRightsHolder), 10, false, true},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.start.utf8_string());
        wxStaticText* text = textStartingWith(*page, e.start);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetFont().GetPointSize(), e.pointSize);
        EXPECT_EQ(text->GetFont().GetWeight() == wxFONTWEIGHT_BOLD, e.bold);
        if (e.grey)
            EXPECT_EQ(text->GetForegroundColour(), grey);
        else
            EXPECT_NE(text->GetForegroundColour(), grey);
    }
    // The title is the product title alone, not a longer text that starts with it.
    EXPECT_EQ(childrenOfType<wxStaticText>(*page).front()->GetLabel(), wxString::FromUTF8(kAppTitle));
}

TEST_F(AboutPageTest, LinksShowTheWebsiteAndPointToItAndItsDonationPage)
{
    const std::vector<wxHyperlinkCtrl*> links = childrenOfType<wxHyperlinkCtrl>(*page);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]->GetLabel(), wxString::FromUTF8(kWebsiteUrl));
    EXPECT_EQ(links[0]->GetURL(), wxString::FromUTF8(kWebsiteUrl));
    EXPECT_EQ(links[1]->GetLabel(), "Support the project");
    EXPECT_EQ(links[1]->GetURL(), wxString::FromUTF8(kWebsiteUrl) + "/donate");
    // The donation link shown on the page and the donation constant must agree.
    EXPECT_EQ(std::string(kDonateUrl), std::string(kWebsiteUrl) + "/donate");
    for (wxHyperlinkCtrl* link : links)
        EXPECT_EQ(link->GetFont().GetPointSize(), 11);
}

TEST_F(AboutPageTest, LogoIsTheSvgAt72DipsDrawnWithVisiblePixels)
{
    // rfind with position 0 can only match at the start, so this checks that the SVG text begins
    // with "<svg".
    EXPECT_EQ(std::string(ui::kLogoSvg).rfind("<svg", 0), 0u);
    EXPECT_NE(std::string(ui::kLogoSvg).find("viewBox=\"0 0 256 256\""), std::string::npos);

    const std::vector<wxStaticBitmap*> bitmaps = childrenOfType<wxStaticBitmap>(*page);
    ASSERT_EQ(bitmaps.size(), 1u);
    const wxBitmap logo = bitmaps[0]->GetBitmap();
    ASSERT_TRUE(logo.IsOk());
    // The size is compared after DIP scaling, so the check holds on high-DPI screens too.
    EXPECT_EQ(logo.GetSize(), page->FromDIP(wxSize(72, 72)));
    // The tile's corner is transparent (rounded), its middle is painted.
    wxImage image = logo.ConvertToImage();
    ASSERT_TRUE(image.HasAlpha());
    // A corner alpha below 40 means nearly transparent, while the centre must be fully opaque.
    EXPECT_LT(image.GetAlpha(0, 0), 40);
    EXPECT_EQ(image.GetAlpha(logo.GetWidth() / 2, logo.GetHeight() / 2), 255);
}

// The numbers show 80 px of total margin: 800 - 80 = 720, and 181 - 80 = 101. At 180 the page
// leaves the text as it was, while 181 already wraps it to 101 px.
TEST_F(AboutPageTest, NarrowPagesAreNotWrappedAndWiderOnesWrapAtTheirWidthLessMargins)
{
    std::vector<wxStaticText*> texts = paragraphs();
    for (wxStaticText* text : texts)
        ASSERT_NE(text, nullptr);

    // 800 px wide after the first size events: every paragraph fits 720 px.
    for (wxStaticText* text : texts)
        EXPECT_LE(text->GetBestSize().GetWidth(), 720);

    std::vector<wxSize> before;
    std::vector<wxString> labels;
    for (wxStaticText* text : texts) {
        before.push_back(text->GetBestSize());
        labels.push_back(text->GetLabel());
    }
    sendSize(180);
    for (size_t i = 0; i < texts.size(); ++i) {
        // Best size and label are both unchanged, so no rewrap happened at all at width 180.
        EXPECT_EQ(texts[i]->GetBestSize(), before[i]) << i;
        EXPECT_EQ(texts[i]->GetLabel(), labels[i]) << i;
    }

    sendSize(181);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_LE(texts[i]->GetBestSize().GetWidth(), 101) << i;
        // Wrapping to 101 px must more than double each paragraph's height.
        EXPECT_GT(texts[i]->GetBestSize().GetHeight(), 2 * before[i].GetHeight()) << i;
    }

    // Wider again: the paragraphs unwrap to the new width.
    sendSize(800);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i]->GetBestSize().GetHeight(), before[i].GetHeight()) << i;
        wxString original = labels[i];
        original.Replace("\n", " ");
        // Rewrapping only moves line breaks: joining the original lines with spaces gives the
        // shown text back word for word.
        EXPECT_EQ(uitest::shownText(*texts[i]), original) << i; // no word lost or changed
    }
}

TEST_F(AboutPageTest, BackCallsOnBackOnlyWhenSet)
{
    wxButton* back = buttonLabelled(*page, "Back to Menu");
    ASSERT_NE(back, nullptr);
    // The Back button has a fixed size. The first click, with no onBack assigned, must simply do
    // nothing.
    EXPECT_EQ(back->GetSize(), wxSize(140, 30));
    guitest::click(*back); // nothing assigned: nothing happens

    int calls = 0;
    page->onBack = [&] { ++calls; };
    guitest::click(*back);
    EXPECT_EQ(calls, 1);
}

TEST_F(AboutPageTest, DocumentButtonsOpenTheInstalledDocumentsInTheViewer)
{
    struct Document {
        const char* label;
        const char* fileName;
        const char* firstLine;
    };
    const Document documents[] = {
        {"License Agreement", "LICENSE.txt", "Quenfor - fretboard and ear training for guitarists"},
        {"Third-Party Notices", "THIRD-PARTY-NOTICES.txt", "Quenfor - third-party notices"},
    };
    for (const Document& d : documents) {
        SCOPED_TRACE(d.label);
        wxButton* button = buttonLabelled(*page, d.label);
        ASSERT_NE(button, nullptr);
        SeenViewer seen;
        // ExpectViewer answers the viewer dialog the click opens and records its title and text
        // into `seen`.
        wxTEST_DIALOG(guitest::click(*button), ExpectViewer(seen));
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.title, d.label);
        EXPECT_TRUE(seen.text.StartsWith(d.firstLine));
        // The whole installed file, not a part of it.
        const std::string bytes = documenttest::readBytes(ui::pathBesideExecutable(d.fileName));
        EXPECT_EQ(seen.text, wxString::FromUTF8(bytes));
    }
}

} // namespace
