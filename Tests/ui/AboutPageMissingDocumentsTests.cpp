/*
 * Checks the About page's two document buttons when their files are missing beside the executable.
 * Each click must show a message box whose caption is the button's label and whose text names the
 * file and the full expected path.
 */
#include "DocumentDialogSupport.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>

#include "ui/AboutPage.h"

// This executable is built into a folder without LICENSE.txt and
// THIRD-PARTY-NOTICES.txt, as a program whose documents went missing.
using documenttest::ExpectMessage;
using documenttest::SeenMessage;

TEST(AboutPageWithoutDocuments, EachButtonWarnsWithItsLabelAndTheExpectedPath)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "about test", wxDefaultPosition, wxSize(800, 680));
    auto* page = new ui::AboutPage(frame);
    frame->Show();

    const std::pair<const char*, const char*> documents[] = {
        {"License Agreement", "LICENSE.txt"},
        {"Third-Party Notices", "THIRD-PARTY-NOTICES.txt"},
    };
    for (const auto& [label, fileName] : documents) {
        SCOPED_TRACE(label);
        const wxString path = ui::pathBesideExecutable(fileName);
        // Guards the premise: if the file were present, the button would open it instead of
        // warning.
        ASSERT_FALSE(wxFileExists(path));
        wxButton* button = nullptr;
        for (wxWindow* child : page->GetChildren())
            if (auto* candidate = dynamic_cast<wxButton*>(child); candidate && candidate->GetLabel() == label)
                button = candidate;
        ASSERT_NE(button, nullptr);

        SeenMessage seen;
        // wxTEST_DIALOG runs the click and expects one message dialog, which ExpectMessage answers
        // and records into `seen`.
        wxTEST_DIALOG(guitest::click(*button), ExpectMessage(seen));
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.caption, label);
        EXPECT_EQ(seen.message, "The file " + wxString(fileName) +
                                    " was not found next to the application.\n\nExpected location:\n" + path);
    }
    EXPECT_TRUE(page->IsShown()); // the page stays as it was

    frame->Destroy();
    guitest::pumpFor(10);
}
