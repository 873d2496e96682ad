#include "core/AppSettings.h"

#include "core/IniFile.h"
#include "core/NoteNames.h"
#include "core/ProductInfo.h"

#include <wx/convauto.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <cstdio>

#ifdef __WINDOWS__
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

const char* const kHostApiKey = "/Audio/HostApi";
const char* const kInputDeviceKey = "/Audio/InputDevice";
const char* const kOutputDeviceKey = "/Audio/OutputDevice";
const char* const kSampleRateKey = "/Audio/SampleRate";
const char* const kModeKey = "/Training/Mode";
const char* const kPlayReferenceNoteKey = "/Training/PlayReferenceNote";
const char* const kRangeStartKey = "/Training/RangeStart";
const char* const kRangeEndKey = "/Training/RangeEnd";

std::string readText(const wxConfigBase& config, const char* key)
{
    return config.Read(key, wxString()).utf8_string();
}

// The saved range is used only as a valid, ordered pair within E2..E7.
bool isValidRange(const std::string& start, const std::string& end)
{
    return isNoteInGuitarRange(start) && isNoteInGuitarRange(end)
        && noteNameToMidi(start) <= noteNameToMidi(end);
}

#ifndef __WINDOWS__
// The replacement keeps the permissions the user gave the old file.
void copyPermissions(const wxString& from, const wxString& to)
{
    struct stat st;
    if (::stat(from.fn_str(), &st) == 0)
        ::chmod(to.fn_str(), st.st_mode & 07777);
}
#endif

bool replaceFile(const wxString& source, const wxString& target)
{
#ifdef __WINDOWS__
    return ::MoveFileExW(source.wc_str(), target.wc_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(source.fn_str(), target.fn_str()) == 0;
#endif
}

// Writes the configuration's whole text into a new file beside `path`, syncs
// it to disk and renames it over `path`. The toolkit's own Flush deletes the
// old file before it renames the new one into place and never syncs, so a
// crash at the wrong moment would lose the settings; here the old file stays
// whole until the complete new one replaces it in one step.
bool commitSettingsFile(wxFileConfig& config, const wxString& path)
{
    wxMemoryOutputStream text;
    if (!config.Save(text, wxConvAuto()))
        return false;

    wxFile file;
    const wxString tempPath = wxFileName::CreateTempFileName(path, &file);
    if (tempPath.empty())
        return false; // the toolkit has logged why

    const auto* buffer = text.GetOutputStreamBuffer();
    const size_t size = text.GetLength();
    bool written = file.Write(buffer->GetBufferStart(), size) == size;
    written = written && file.Flush();
    written = file.Close() && written;
#ifndef __WINDOWS__
    if (written && wxFileExists(path))
        copyPermissions(path, tempPath);
#endif
    if (written && replaceFile(tempPath, path))
        return true;

    if (written)
        wxLogSysError("can't commit changes to file '%s'", path);
    wxRemoveFile(tempPath);
    return false;
}

} // namespace

wxString settingsFilePath()
{
#if defined(__UNIX__) && !defined(__DARWIN__)
    // wxWidgets 3.2 puts per-user data in ~/.<app> on Unix; desktops expect
    // the XDG configuration folder. A relative XDG_CONFIG_HOME is invalid by
    // the XDG rules and is ignored like an unset one.
    wxString base;
    if (!wxGetEnv("XDG_CONFIG_HOME", &base) || !wxIsAbsolutePath(base))
        base = wxFileName::GetHomeDir() + "/.config";
    wxFileName file = wxFileName::DirName(base);
    file.AppendDir(wxString::FromUTF8(kAppName));
#else
    wxFileName file = wxFileName::DirName(wxStandardPaths::Get().GetUserDataDir());
#endif
    file.SetFullName("settings.ini");
    return file.GetFullPath();
}

void AppSettings::load()
{
    const wxString path = settingsFilePath();
    if (!wxFileExists(path))
        return;
    const auto config = openIniFile(path);

    AudioSettings saved;
    saved.hostApi = readText(*config, kHostApiKey);
    saved.inputDevice = readText(*config, kInputDeviceKey);
    saved.outputDevice = readText(*config, kOutputDeviceKey);
    if (!config->Read(kSampleRateKey, &saved.sampleRate))
        saved.sampleRate = 0.0;
    if (!saved.hostApi.empty() && !saved.outputDevice.empty())
        audio = saved;

    TrainingSettings loaded;
    loaded.mode = readText(*config, kModeKey) == "ear" ? TrainingMode::Ear : TrainingMode::Fretboard;
    bool play = true;
    if (config->Read(kPlayReferenceNoteKey, &play))
        loaded.playReferenceNote = play;
    const std::string start = readText(*config, kRangeStartKey);
    const std::string end = readText(*config, kRangeEndKey);
    if (isValidRange(start, end)) {
        loaded.rangeStart = start;
        loaded.rangeEnd = end;
    }
    training = loaded;
}

bool AppSettings::save() const
{
    const wxString path = settingsFilePath();
    const wxString folder = wxFileName(path).GetPath();
    if (!wxDirExists(folder) && !wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
        return false;
    // A file we cannot read would come back without its other entries.
    if (wxFileExists(path) && !wxFile::Access(path, wxFile::read))
        return false;
    const auto config = openIniFile(path);

    if (audio) {
        config->Write(kHostApiKey, wxString::FromUTF8(audio->hostApi));
        config->Write(kInputDeviceKey, wxString::FromUTF8(audio->inputDevice));
        config->Write(kOutputDeviceKey, wxString::FromUTF8(audio->outputDevice));
        config->Write(kSampleRateKey, audio->sampleRate);
    }
    config->Write(kModeKey, training.mode == TrainingMode::Ear ? "ear" : "fretboard");
    config->Write(kPlayReferenceNoteKey, training.playReferenceNote);
    config->Write(kRangeStartKey, wxString::FromUTF8(training.rangeStart));
    config->Write(kRangeEndKey, wxString::FromUTF8(training.rangeEnd));

    return commitSettingsFile(*config, path);
}
