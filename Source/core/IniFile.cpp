#include "core/IniFile.h"

#include "core/RegularFile.h"

#include <wx/convauto.h>
#include <wx/debug.h>
#include <wx/filename.h>

#include <cwctype>
#include <string>
#include <vector>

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

bool endsLine(wchar_t c)
{
    return c == L'\n' || c == L'\r';
}

// Whether a group header in `text` names more than kMaxIniGroupDepth nested
// groups. Follows the toolkit's reading of a header: leading white space, "[",
// the path up to the first "]" that no backslash escapes. The toolkit then
// drops each escaping backslash and splits what is left at its slashes, so an
// escaped slash separates groups as a plain one does; every run of
// characters between separators is one level. (Key lines never make groups:
// a slash in a key stays part of the key's name.)
bool hasTooDeepGroup(const wxString& text)
{
    const wchar_t* p = text.wc_str();
    const size_t n = text.length();
    size_t i = 0;
    while (i < n) {
        while (i < n && !endsLine(p[i]) && std::iswspace(static_cast<wint_t>(p[i])))
            ++i;
        if (i < n && p[i] == L'[') {
            int depth = 0;
            bool inName = false;
            for (++i; i < n && !endsLine(p[i]) && p[i] != L']'; ++i) {
                if (p[i] == L'\\' && i + 1 < n && !endsLine(p[i + 1]))
                    ++i;
                if (p[i] == L'/') {
                    inName = false;
                    continue;
                }
                if (!inName) {
                    inName = true;
                    if (++depth > kMaxIniGroupDepth)
                        return true;
                }
            }
        }
        while (i < n && !endsLine(p[i]))
            ++i;
        ++i;
    }
    return false;
}

// Reads the file's bytes and judges them before the toolkit sees them: the
// toolkit would read a FIFO until a writer came, and parse any size or depth.
IniFileState inspect(const wxString& path)
{
    const RegularFile opened = openRegularFile(path.fn_str());
    switch (opened.outcome) {
    case FileOpenOutcome::Missing:
        return IniFileState::Absent;
    case FileOpenOutcome::NotRegular:
        return IniFileState::NotRegular;
    case FileOpenOutcome::Failed:
        return IniFileState::Unreadable;
    case FileOpenOutcome::Opened:
        break;
    }
    std::vector<char> bytes;
    bool readable = true;
    if (opened.size <= kMaxIniFileBytes) {
        // One byte more than allowed tells a file that grew since it was opened.
        bytes.resize(kMaxIniFileBytes + 1);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), opened.file));
        readable = !std::ferror(opened.file);
    }
    std::fclose(opened.file);
    if (opened.size > kMaxIniFileBytes || bytes.size() > kMaxIniFileBytes)
        return IniFileState::TooLarge;
    if (!readable)
        return IniFileState::Unreadable;

    // The same decoding as the toolkit's: a byte-order mark decides, else
    // UTF-8 with a fallback for other bytes.
    const wxString text(bytes.data(), wxConvAuto(), bytes.size());
    if (text.empty() && !bytes.empty())
        return IniFileState::Unreadable;
    if (hasTooDeepGroup(text))
        return IniFileState::TooDeep;
    if (text.find(wxUniChar(0)) != wxString::npos)
        return IniFileState::HoldsNul;
    return IniFileState::Read;
}

} // namespace

IniFile openIniFile(const wxString& path)
{
    // wxFileConfig resolves a relative local file against the home folder,
    // while callers test existence against the working folder: anchor it.
    wxFileName absolute(path);
    absolute.MakeAbsolute();
    const wxString fullPath = absolute.GetFullPath();

    IniFile file;
    file.state = inspect(fullPath);
    const bool parse = file.state == IniFileState::Absent || file.state == IniFileState::Read
        || file.state == IniFileState::HoldsNul;
    if (parse) {
        AssertionsOff parsingUserFile;
        file.config = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, fullPath, wxEmptyString,
                                                     wxCONFIG_USE_LOCAL_FILE, wxConvAuto());
    } else {
        // No local file at all: nothing is read, and there is nothing to write to.
        file.config = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString,
                                                     0, wxConvAuto());
    }
    file.config->DisableAutoSave();
    return file;
}

std::string describeIniFileState(IniFileState state)
{
    switch (state) {
    case IniFileState::Absent:
    case IniFileState::Read:
        return {};
    case IniFileState::HoldsNul:
        return "it holds NUL characters, which would run its lines together when written back";
    case IniFileState::Unreadable:
        return "it cannot be read";
    case IniFileState::NotRegular:
        return "it is not a regular file";
    case IniFileState::TooLarge:
        return "it is larger than " + std::to_string(kMaxIniFileBytes) + " bytes";
    case IniFileState::TooDeep:
        return "a group in it is nested more than " + std::to_string(kMaxIniGroupDepth) + " levels deep";
    }
    return {};
}
