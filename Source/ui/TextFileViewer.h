#pragma once

#include <string>

#include <wx/string.h>

class wxWindow;

namespace ui {

// Full path of a document installed beside the running executable.
wxString pathBesideExecutable(const std::string& fileName);

// Shows a UTF-8 text file that is installed beside the executable in a modal,
// resizable, read-only viewer titled `title`, and returns once the user closed
// it. The file is read anew on every call. A file that cannot be read gives a
// warning box (caption `title`) naming the file and where it was expected; a
// file that is not valid UTF-8 shows an empty text area.
void showTextFileDialog(wxWindow* parent, const std::string& fileName, const wxString& title);

} // namespace ui
