#include "core/IniFile.h"

#include <wx/convauto.h>
#include <wx/debug.h>
#include <wx/filename.h>

namespace {

// wxWidgets 3.2 raises a debug assertion while parsing a file that repeats a
// group header. The file is the user's, not a fault in the program, so no
// assertion dialog may come up for it; the parse itself copes.
class AssertionsOff {
public:
    AssertionsOff() : previous_(wxSetAssertHandler(nullptr)) {}
    ~AssertionsOff() { wxSetAssertHandler(previous_); }
    AssertionsOff(const AssertionsOff&) = delete;
    AssertionsOff& operator=(const AssertionsOff&) = delete;

private:
    wxAssertHandler_t previous_;
};

} // namespace

std::unique_ptr<wxFileConfig> openIniFile(const wxString& path)
{
    // wxFileConfig resolves a relative local file against the home folder,
    // while callers test existence against the working folder: anchor it.
    wxFileName absolute(path);
    absolute.MakeAbsolute();
    std::unique_ptr<wxFileConfig> config;
    {
        AssertionsOff parsingUserFile;
        config = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, absolute.GetFullPath(), wxEmptyString,
                                                wxCONFIG_USE_LOCAL_FILE, wxConvAuto());
    }
    config->DisableAutoSave();
    return config;
}
