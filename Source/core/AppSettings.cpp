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

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

#ifdef __WINDOWS__
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

// The temporary file of a save sits beside the file it replaces, hidden, named
// after that file's whole name with six random letters and digits and a
// marker: ".settings.ini.Ab12Cd.tmp". No name a person or another program
// gives a file takes that form by chance, so a clean-up that removes exactly
// that form removes nothing but what a save left.
constexpr std::size_t kTempFileRandomLength = 6;
constexpr std::string_view kTempFileRandomCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const char* const kTempFileSuffix = ".tmp";

wxString tempFilePrefix(const wxString& targetName)
{
    return "." + targetName + ".";
}

// Creates a new temporary file for replacing `target` and opens it in `file`,
// readable and writable by the user alone. Never opens a file that exists.
// Returns its path, or empty when no name could be taken.
wxString createTempFile(const wxString& target, wxFile& file)
{
    std::random_device entropy;
    std::mt19937 random(entropy());
    std::uniform_int_distribution<std::size_t> pick(0, kTempFileRandomCharacters.size() - 1);
    const wxFileName targetName(target);
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        wxString name = tempFilePrefix(targetName.GetFullName());
        for (std::size_t i = 0; i < kTempFileRandomLength; ++i)
            name += kTempFileRandomCharacters[pick(random)];
        name += kTempFileSuffix;
        const wxString path = wxFileName(targetName.GetPath(), name).GetFullPath();
        bool created = false;
        {
            // A name already taken is not a fault: the next attempt draws anew.
            wxLogNull quiet;
            created = file.Create(path, false, wxS_IRUSR | wxS_IWUSR);
        }
        if (created)
            return path;
        if (!wxFileName::Exists(path, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW))
            break; // not a collision: the folder refuses new files
    }
    wxLogError("can't create a temporary file beside '%s'", target);
    return {};
}

#ifndef __WINDOWS__
// The replacement keeps the permissions the user gave the old file.
void copyPermissions(const wxString& from, const wxString& to)
{
    struct stat st;
    if (::stat(from.fn_str(), &st) == 0)
        ::chmod(to.fn_str(), st.st_mode & 07777);
}

// The file that a save must replace: `path` itself, or, when it is a
// symbolic link (dotfile managers keep the real file elsewhere), the file at
// the end of its links, so that the link stays a link. Nothing for a loop.
std::optional<wxString> fileBehindLinks(const wxString& path)
{
    namespace fs = std::filesystem;
    constexpr int kMaxLinks = 40; // the kernel's own limit for one lookup
    fs::path file(path.fn_str().data());
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(file, error)))
            return wxString(file.c_str(), *wxConvFileName);
        const fs::path target = fs::read_symlink(file, error);
        if (error)
            return std::nullopt;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return std::nullopt;
}

// A rename is durable only once the folder that holds the name is.
void syncFolder(const wxString& folder)
{
    const int fd = ::open(folder.fn_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Whether `name` is exactly the form of a temporary file made by a save of
// the file named `targetName`.
bool isTempFileName(const wxString& name, const wxString& targetName)
{
    const wxString prefix = tempFilePrefix(targetName);
    const wxString suffix = kTempFileSuffix;
    if (name.length() != prefix.length() + kTempFileRandomLength + suffix.length() || !name.StartsWith(prefix)
        || !name.EndsWith(suffix))
        return false;
    const wxString random = name.Mid(prefix.length(), kTempFileRandomLength);
    return std::all_of(random.begin(), random.end(), [](wxUniChar c) {
        return c.IsAscii() && kTempFileRandomCharacters.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// A save cut short by a crash leaves its temporary file behind. Only what can
// be such a file goes: the exact temporary form for `target`'s name, a regular
// file, our own.
void removeLeftoverTempFiles(const wxString& target)
{
    namespace fs = std::filesystem;
    const wxFileName targetName(target);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(targetName.GetPath().fn_str().data()), error)) {
        const wxString name(entry.path().filename().c_str(), *wxConvFileName);
        if (!isTempFileName(name, targetName.GetFullName()))
            continue;
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(entry.path().c_str());
    }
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

// Writes the configuration's whole text into a new file beside the file that
// `path` names, syncs it to disk and renames it over that file. The toolkit's
// own Flush deletes the old file before it renames the new one into place and
// never syncs, so a crash at the wrong moment would lose the settings; here
// the old file stays whole until the complete new one replaces it in one step.
bool commitSettingsFile(wxFileConfig& config, const wxString& path)
{
    wxMemoryOutputStream text;
    if (!config.Save(text, wxConvAuto()))
        return false;

#ifdef __WINDOWS__
    const wxString target = path;
#else
    const std::optional<wxString> resolved = fileBehindLinks(path);
    if (!resolved) {
        wxLogError("can't follow the links of '%s'", path);
        return false;
    }
    const wxString target = *resolved;
#endif
    const wxString folder = wxFileName(target).GetPath();

    wxFile file;
    const wxString tempPath = createTempFile(target, file);
    if (tempPath.empty())
        return false;

    const auto* buffer = text.GetOutputStreamBuffer();
    const size_t size = text.GetLength();
    bool written = file.Write(buffer->GetBufferStart(), size) == size;
    written = written && file.Flush();
    written = file.Close() && written;
#ifndef __WINDOWS__
    if (written && wxFileExists(target))
        copyPermissions(target, tempPath);
#endif
    if (written && replaceFile(tempPath, target)) {
#ifndef __WINDOWS__
        syncFolder(folder);
        removeLeftoverTempFiles(target);
#endif
        return true;
    }

    if (written)
        wxLogSysError("can't commit changes to file '%s'", target);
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
    // A file refused as absurd reads as empty: every field keeps its default.
    const auto config = openIniFile(path).config;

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
    // A file that was not read whole would come back without the entries
    // that were not read: it stays as it is, and nothing is saved.
    const IniFile existing = openIniFile(path);
    if (!existing.canBeRewritten()) {
        wxLogWarning("The settings were not saved, so that nothing in '%s' is lost: %s.", path,
                     wxString::FromUTF8(describeIniFileState(existing.state)));
        return false;
    }
    wxFileConfig* const config = existing.config.get();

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
