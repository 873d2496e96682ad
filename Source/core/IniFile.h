#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <wx/fileconf.h>

// A real settings.ini or detection.ini holds a few hundred bytes in groups one
// level deep. The toolkit's parser takes time that grows faster than the file
// (seconds for a megabyte of short lines) and frees nested groups
// recursively (a stack overflow at some hundred thousand levels), so files far
// beyond these limits are not parsed at all.
inline constexpr std::uint64_t kMaxIniFileBytes = 32 * 1024;
inline constexpr int kMaxIniGroupDepth = 32;

// What became of the file's content.
enum class IniFileState {
    Absent,     // no file under the path (a dangling link included)
    Read,       // parsed; written back, every line comes out as it was
    HoldsNul,   // parsed, but the toolkit writes a line with a NUL character
                // only up to it, merging or dropping the lines behind it
    Unreadable, // exists, but cannot be opened or decoded as text
    NotRegular, // a FIFO, device or folder under the name; nothing was read
    TooLarge,   // more than kMaxIniFileBytes
    TooDeep,    // a group header nested more than kMaxIniGroupDepth levels
};

struct IniFile {
    // Never null. Empty unless the file was Read or HoldsNul; the user's file
    // is then left to the defaults, the way a damaged file is.
    std::unique_ptr<wxFileConfig> config;
    IniFileState state = IniFileState::Absent;

    // Whether replacing the file by the configuration's text keeps everything
    // that the file held.
    bool canBeRewritten() const { return state == IniFileState::Absent || state == IniFileState::Read; }
};

// Opens one of the program's INI files for a single load or save: the file at
// `path` as the only (local) file, no application or vendor name, text
// encoding detected by wxConvAuto. Automatic saving is off, so the file is
// written only by an explicit save and never when the object is destroyed.
// Opening never waits on a FIFO in the file's place.
IniFile openIniFile(const wxString& path);

// Why a file in `state` was not taken in whole, as a clause for a message:
// "it is larger than 32768 bytes". Empty for Absent and Read.
std::string describeIniFileState(IniFileState state);
