#include "ui/TextFileViewer.h"

#include <fstream>
#include <iterator>

#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/font.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>

namespace ui {

wxString pathBesideExecutable(const std::string& fileName)
{
    const wxFileName executable(wxStandardPaths::Get().GetExecutablePath());
    return executable.GetPath() + wxFileName::GetPathSeparator() + wxString::FromUTF8(fileName);
}

void showTextFileDialog(wxWindow* parent, const std::string& fileName, const wxString& title)
{
    const wxString path = pathBesideExecutable(fileName);

    // Raw bytes: line ends stay as the file has them.
    std::ifstream file(static_cast<const char*>(path.fn_str()), std::ios::in | std::ios::binary);
    if (!file) {
        // Missing and unreadable files look the same to the reader.
        wxMessageBox("The file " + wxString::FromUTF8(fileName) +
                         " was not found next to the application.\n\nExpected location:\n" + path,
                     title, wxOK | wxICON_WARNING, parent);
        return;
    }
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    file.close();

    const wxSize initialSize = parent ? parent->FromDIP(wxSize(640, 520))
                                      : wxWindow::FromDIP(wxSize(640, 520), nullptr);
    wxDialog dialog(parent, wxID_ANY, title, wxDefaultPosition, initialSize,
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog");

    // Strict decoding: one invalid sequence anywhere leaves the text empty.
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    auto* textCtrl = new wxTextCtrl(&dialog, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                                    wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL,
                                    wxDefaultValidator, "text");
    textCtrl->SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)));
    // GTK leaves the caret, and so the view, at the end of the text: a
    // document is read from its start.
    textCtrl->SetInsertionPoint(0);
    textCtrl->ShowPosition(0);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(textCtrl, 1, wxEXPAND | wxALL, 10);
    sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    dialog.SetSizer(sizer);

    dialog.Centre(wxBOTH);
    dialog.ShowModal();
}

} // namespace ui
