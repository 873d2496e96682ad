/*
 * Tests ui::showTextFileDialog, which loads a file from beside the executable and shows it in a
 * modal viewer or in a warning box. Most cases run under wxTEST_DIALOG, with ExpectViewer or
 * ExpectMessage capturing what the dialog held. Two tests let the real modal loop run, and a
 * repeating 50 ms timer inspects and closes the dialog from inside it. Each test gets a fresh 800
 * x 680 frame as parent, which TearDown destroys with a short pump.
 */
#include "DocumentDialogSupport.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/stdpaths.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "ui/TextFileViewer.h"

#include <string>
#include <vector>

using documenttest::ExpectMessage;
using documenttest::ExpectViewer;
using documenttest::FileBesideExecutable;
using documenttest::SeenMessage;
using documenttest::SeenViewer;

namespace {

class TextFileViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "viewer test", wxDefaultPosition, wxSize(800, 680));
        frame->Show();
    }
    void TearDown() override
    {
        frame->Destroy();
        guitest::pumpFor(10);
    }

    wxFrame* frame = nullptr;
};

// One file and what the viewer must show for it; expectedLines is the text control's line count.
struct DecodeCase {
    const char* fileName;
    std::string bytes;
    wxString expectedText;
    int expectedLines;
};

TEST_F(TextFileViewerTest, ShowsTheFileDecodedAsStrictUtf8)
{
    // An empty file still counts as one line, and a trailing LF adds an empty last line. Any
    // invalid UTF-8 byte, even after 5000 valid ones, leaves the whole text empty rather than
    // partly decoded.
    const DecodeCase cases[] = {
        {"viewer-empty.txt", "", "", 1},
        {"viewer-crlf.txt", "first line\r\nsecond line\r\nthird line", "first line\r\nsecond line\r\nthird line", 3},
        {"viewer-lf.txt", "alpha\nbeta\n", "alpha\nbeta\n", 3},
        {"viewer-utf8.txt", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x99\xaa", wxString::FromUTF8("Gr\xc3\xbc\xc3\x9f" "e \xe2\x99\xaa"), 1},
        {"viewer-one-bad-byte.txt", "\xff", "", 1},
        {"viewer-bad-byte-late.txt", std::string(5000, 'a') + "\n\xc3(", "", 1},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.fileName);
        // Writes the bytes next to the test executable, where the viewer looks for the file.
        FileBesideExecutable file(c.fileName, c.bytes);
        SeenViewer seen;
        wxTEST_DIALOG(ui::showTextFileDialog(frame, c.fileName, "Some Title"), ExpectViewer(seen));
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.title, "Some Title");
        EXPECT_EQ(seen.text.length(), c.expectedText.length());
        // The GTK text view hands back LF for CR LF; compare lines, not line ends.
        wxString shown = seen.text;
        wxString expected = c.expectedText;
        shown.Replace("\r\n", "\n");
        expected.Replace("\r\n", "\n");
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(seen.lines, c.expectedLines);
    }
}

TEST_F(TextFileViewerTest, ViewerIsAResizableReadOnlyFixedPitchWindowOfTheDesignSizeOpenAtTheStart)
{
    std::string longText;
    // 400 lines make the file taller than the viewer, so an insertion point of 0 shows the viewer
    // opened at the top rather than at the end.
    for (int line = 0; line < 400; ++line)
        longText += "line " + std::to_string(line) + "\n";
    FileBesideExecutable file("viewer-shape.txt", longText);
    SeenViewer seen;
    wxTEST_DIALOG(ui::showTextFileDialog(frame, "viewer-shape.txt", "Shape"), ExpectViewer(seen));
    ASSERT_TRUE(seen.shown);
    // The expected size is 640 x 520 scaled by the frame's DPI factor, so the check holds at any
    // screen scale.
    EXPECT_EQ(seen.size, frame->FromDIP(wxSize(640, 520)));
    EXPECT_TRUE(seen.dialogStyle & wxRESIZE_BORDER);
    EXPECT_TRUE(seen.textStyle & wxTE_MULTILINE);
    EXPECT_TRUE(seen.textStyle & wxTE_READONLY);
    EXPECT_TRUE(seen.textStyle & wxHSCROLL);
    EXPECT_EQ(seen.font.GetFamily(), wxFONTFAMILY_TELETYPE);
    EXPECT_EQ(seen.font.GetPointSize(), 10);
    EXPECT_TRUE(seen.hasOkButton);
    EXPECT_EQ(seen.insertionPoint, 0); // a document is read from its start
}

TEST_F(TextFileViewerTest, MissingFileGivesAWarningWithTheExpectedLocation)
{
    const wxString expectedPath = ui::pathBesideExecutable("viewer-no-such-file.txt");
    SeenMessage seen;
    wxTEST_DIALOG(ui::showTextFileDialog(frame, "viewer-no-such-file.txt", "License Agreement"),
                  ExpectMessage(seen));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, "License Agreement");
    EXPECT_EQ(seen.message, "The file viewer-no-such-file.txt was not found next to the application."
                            "\n\nExpected location:\n" + expectedPath);
    EXPECT_TRUE(seen.message.EndsWith("\n" + expectedPath));
    EXPECT_TRUE(seen.style & wxICON_WARNING);
    EXPECT_TRUE(seen.style & wxOK);
}

TEST_F(TextFileViewerTest, ExpectedLocationIsTheExecutablesFolder)
{
    const wxString path = ui::pathBesideExecutable("LICENSE.txt");
    EXPECT_TRUE(path.EndsWith(wxFileName::GetPathSeparator() + wxString("LICENSE.txt")));
    EXPECT_TRUE(wxFileExists(wxStandardPaths::Get().GetExecutablePath()));
    EXPECT_EQ(wxFileName(path).GetPath(), wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
}

// Finds the modal viewer (if one runs) and presses Escape in it, as the user would.
void pressEscapeInModalDialog(wxString& seenText)
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (!dialog || !dialog->IsModal())
            continue;
        if (auto* text = dynamic_cast<wxTextCtrl*>(dialog->FindWindow("text")))
            seenText = text->GetValue();
        // A wxEVT_CHAR_HOOK carrying WXK_ESCAPE goes to the dialog's own handler, the path a real
        // key press takes before any child sees it. The text is read just before, while the
        // control still exists.
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        escape.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(escape);
    }
}

TEST_F(TextFileViewerTest, RealModalViewerClosesWithEscapeAndRereadsTheFileEachTime)
{
    FileBesideExecutable file("viewer-reread.txt", "first version");
    wxString seenText;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { pressEscapeInModalDialog(seenText); });

    // The timer keeps firing every 50 ms inside the modal loop until a tick finds the dialog;
    // stopping it afterwards keeps it from reaching the next dialog early.
    closer.Start(50);
    ui::showTextFileDialog(frame, "viewer-reread.txt", "Reread"); // returns only once closed
    closer.Stop();
    EXPECT_EQ(seenText, "first version");

    // The file is overwritten in place, so the second show can only pass if the viewer reads the
    // file again.
    std::ofstream(static_cast<const char*>(file.path.fn_str()), std::ios::binary) << "second version";
    seenText.clear();
    closer.Start(50);
    ui::showTextFileDialog(frame, "viewer-reread.txt", "Reread");
    closer.Stop();
    EXPECT_EQ(seenText, "second version");
    EXPECT_TRUE(frame->IsEnabled()); // the rest of the program is usable again
}

// What the shown viewer fits into its text area at its default size: the
// lines wider than the area minus room for a vertical scroll bar and the
// control's frame, as "line N: text".
struct ViewerFit {
    bool measured = false;
    // Whether the dialog opened at 640 x 520 scaled by its parent's DPI.
    bool defaultSize = false;
    int lineCount = 0;
    std::vector<std::string> tooWide;
};

void measureModalViewer(ViewerFit& fit)
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        // Once one viewer is measured, fit.measured makes later ticks and further dialogs do
        // nothing.
        if (!dialog || !dialog->IsModal() || fit.measured)
            continue;
        auto* text = dynamic_cast<wxTextCtrl*>(dialog->FindWindow("text"));
        if (!text)
            continue;
        fit.measured = true;
        fit.defaultSize = dialog->GetSize() == dialog->GetParent()->FromDIP(wxSize(640, 520));
        // Layout runs first so the text control has its final size before it is measured.
        dialog->Layout();
        // The width left for text is the control's width less the vertical scroll bar and 4 pixels
        // for frame and caret; for example, a 600 pixel control with a 15 pixel bar leaves 581.
        const int frameAndCaret = 4;
        const int width =
            text->GetSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, text) - frameAndCaret;
        wxClientDC dc(text);
        dc.SetFont(text->GetFont());
        fit.lineCount = text->GetNumberOfLines();
        for (int line = 0; line < fit.lineCount; ++line) {
            const wxString shown = text->GetLineText(line);
            // Each line is measured with the control's own font through a client DC; the line
            // numbers stored in tooWide are 1-based.
            if (dc.GetTextExtent(shown).x > width)
                fit.tooWide.push_back("line " + std::to_string(line + 1) + ": " + shown.utf8_string());
        }
        // EndModal ends showTextFileDialog's modal loop, which is what lets the test continue.
        dialog->EndModal(wxID_OK);
    }
}

TEST_F(TextFileViewerTest, EveryLineOfBothDocumentsFitsTheViewersDefaultWidth)
{
    for (const char* document : {"LICENSE.txt", "THIRD-PARTY-NOTICES.txt"}) {
        SCOPED_TRACE(document);
        ViewerFit fit;
        wxTimer measurer;
        measurer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { measureModalViewer(fit); });
        measurer.Start(50);
        ui::showTextFileDialog(frame, document, "Document"); // returns once measured
        measurer.Stop();
        ASSERT_TRUE(fit.measured);
        EXPECT_TRUE(fit.defaultSize);
        EXPECT_GT(fit.lineCount, 100);
        std::string tooWide;
        for (const std::string& line : fit.tooWide)
            tooWide += line + "\n";
        // Joining the offending lines into one string makes a failure print every line that is too
        // wide.
        EXPECT_EQ(tooWide, "");
    }
}

} // namespace
