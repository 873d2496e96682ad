#pragma once

#include <memory>

#include <wx/fileconf.h>

// Opens one of the program's INI files for a single load or save: the file at
// `path` as the only (local) file, no application or vendor name, text
// encoding detected by wxConvAuto. Automatic saving is off, so the file is
// written only by an explicit save and never when the object is destroyed.
std::unique_ptr<wxFileConfig> openIniFile(const wxString& path);
