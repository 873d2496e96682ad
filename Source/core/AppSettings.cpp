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

// The system's words for the last failure of `file` ("No space left on device").
wxString lastFailureOf(const wxFile& file)
{
    return wxSysErrorMsgStr(static_cast<unsigned long>(file.GetLastError()));
}

// Creates a new temporary file for replacing `target` and opens it in `file`,
// readable and writable by the user alone. Never opens a file that exists.
// Returns its path, or empty with the system's reason when no name could be
// taken.
wxString createTempFile(const wxString& target, wxFile& file, wxString& reason)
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
        if (file.Create(path, false, wxS_IRUSR | wxS_IWUSR))
            return path;
        reason = lastFailureOf(file);
        // A name already taken is not a fault: the next attempt draws anew.
        if (!wxFileName::Exists(path, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW))
            break; // not a collision: the folder refuses new files
    }
    return {};
}

// Writes all of `data`: a full disk may take part of it before it refuses.
bool writeWhole(wxFile& file, const void* data, size_t size, wxString& reason)
{
    const auto* next = static_cast<const char*>(data);
    while (size > 0) {
        const size_t written = file.Write(next, size);
        if (written == 0) {
            reason = lastFailureOf(file);
            return false;
        }
        next += written;
        size -= written;
    }
    return true;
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
// the end of its links, so that the link stays a link. Nothing, and the
// system's reason, for a loop or a link that cannot be read.
std::optional<wxString> fileBehindLinks(const wxString& path, wxString& reason)
{
    namespace fs = std::filesystem;
    constexpr int kMaxLinks = 40; // the kernel's own limit for one lookup
    fs::path file(path.fn_str().data());
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(file, error)))
            return wxString(file.c_str(), *wxConvFileName);
        const fs::path target = fs::read_symlink(file, error);
        if (error) {
            reason = error.message();
            return std::nullopt;
        }
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    reason = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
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
// On failure `reason` holds the system's reason. Logs nothing: the toolkit's
// own messages name file descriptors, which tell a user nothing.
bool commitSettingsFile(wxFileConfig& config, const wxString& path, wxString& reason)
{
    wxLogNull quiet;
    wxMemoryOutputStream text;
    if (!config.Save(text, wxConvAuto())) {
        reason = "the settings could not be turned into text";
        return false;
    }

#ifdef __WINDOWS__
    const wxString target = path;
#else
    const std::optional<wxString> resolved = fileBehindLinks(path, reason);
    if (!resolved)
        return false;
    const wxString target = *resolved;
#endif
    const wxString folder = wxFileName(target).GetPath();

    wxFile file;
    const wxString tempPath = createTempFile(target, file, reason);
    if (tempPath.empty())
        return false;

    const auto* buffer = text.GetOutputStreamBuffer();
    bool written = writeWhole(file, buffer->GetBufferStart(), text.GetLength(), reason);
    if (written && !file.Flush()) {
        reason = lastFailureOf(file);
        written = false;
    }
    if (!file.Close() && written) {
        reason = lastFailureOf(file);
        written = false;
    }
#ifndef __WINDOWS__
    if (written && wxFileExists(target))
        copyPermissions(target, tempPath);
#endif
    if (written) {
        if (replaceFile(tempPath, target)) {
#ifndef __WINDOWS__
            syncFolder(folder);
            removeLeftoverTempFiles(target);
#endif
            return true;
        }
        reason = wxSysErrorMsgStr(wxSysErrorCode());
    }
    wxRemoveFile(tempPath);
    return false;
}

// The folder that holds settings.ini, made with every missing parent.
bool makeSettingsFolder(const wxString& folder, wxString& reason)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path(folder.fn_str().data());
    fs::create_directories(path, error); // false without an error: it is there already
    if (!error)
        return true;
    reason = error.message();
    return false;
}

// The one message a failed save gives, in the program's words: which file,
// and the system's reason.
void reportSaveFailure(const wxString& path, const wxString& reason)
{
    wxLogError("The settings could not be saved to '%s': %s.", path, reason);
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
    wxString reason;
    if (!makeSettingsFolder(wxFileName(path).GetPath(), reason)) {
        reportSaveFailure(path, reason);
        return false;
    }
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

    if (!commitSettingsFile(*config, path, reason)) {
        reportSaveFailure(path, reason);
        return false;
    }
    return true;
}
