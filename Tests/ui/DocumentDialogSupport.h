#pragma once

#include <wx/dialog.h>
#include <wx/filefn.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <fstream>
#include <functional>
#include <string>

#include "ui/TextFileViewer.h"

// Helpers for tests of the text viewer and the pages that open it. Modal
// windows never really run here: wx's testing hook hands each one to the
// expectation below, which looks at it and answers as the user's OK would.
namespace documenttest {

// What a warning box said.
struct SeenMessage {
    bool shown = false;
    wxString message;
    wxString caption;
    long style = 0;
};

class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    explicit ExpectMessage(SeenMessage& seen) : seen(&seen) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        seen->shown = true;
        seen->message = dialog->GetMessage();
        seen->caption = dialog->GetCaption();
        seen->style = dialog->GetMessageDialogStyle();
        return wxID_OK;
    }

private:
    SeenMessage* seen;
};

// What the viewer showed when it went modal.
struct SeenViewer {
    bool shown = false;
    wxString title;
    wxString text;
    int lines = 0;
    wxSize size;
    long dialogStyle = 0;
    long textStyle = 0;
    wxFont font;
    long insertionPoint = -1;
    bool hasOkButton = false;
};

class ExpectViewer : public wxExpectModalBase<wxDialog, ExpectViewer> {
public:
    explicit ExpectViewer(SeenViewer& seen) : seen(&seen) {}

protected:
    int OnInvoked(wxDialog* dialog) const override
    {
        seen->shown = true;
        seen->title = dialog->GetTitle();
        seen->size = dialog->GetSize();
        seen->dialogStyle = dialog->GetWindowStyleFlag();
        if (auto* text = dynamic_cast<wxTextCtrl*>(dialog->FindWindow("text"))) {
            seen->text = text->GetValue();
            seen->lines = text->GetNumberOfLines();
            seen->textStyle = text->GetWindowStyleFlag();
            seen->font = text->GetFont();
            seen->insertionPoint = text->GetInsertionPoint();
        }
        seen->hasOkButton = dialog->FindWindow(wxID_OK) != nullptr;
        return wxID_OK;
    }

private:
    SeenViewer* seen;
};

// A file beside the test executable, removed again at the end of the test.
// Names must be unique per test: CTest runs the tests of one folder at once.
class FileBesideExecutable {
public:
    FileBesideExecutable(const std::string& name, const std::string& bytes)
        : path(ui::pathBesideExecutable(name))
    {
        std::ofstream(static_cast<const char*>(path.fn_str()), std::ios::binary) << bytes;
    }
    ~FileBesideExecutable() { wxRemoveFile(path); }
    FileBesideExecutable(const FileBesideExecutable&) = delete;
    FileBesideExecutable& operator=(const FileBesideExecutable&) = delete;

    const wxString path;
};

inline std::string readBytes(const wxString& path)
{
    std::ifstream file(static_cast<const char*>(path.fn_str()), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace documenttest
