#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <wx/string.h>

// The user's choices that the program restores at the next start: audio
// devices and the training set-up. They live in one per-user settings.ini.
// User-interface thread only.

enum class TrainingMode : std::uint32_t {
    Fretboard = 0, // the note's name is shown (and played when asked)
    Ear = 1,       // the note is only played
};

// Names as the audio engine reports them, UTF-8.
struct AudioSettings {
    std::string hostApi;
    std::string inputDevice; // may be empty: output only
    std::string outputDevice;
    double sampleRate = 0.0; // Hz; 0 = the output device's default rate
};

struct TrainingSettings {
    TrainingSettings() = default;

    TrainingMode mode = TrainingMode::Fretboard;
    bool playReferenceNote = true; // fretboard mode: also play the note
    std::string rangeStart = "E2";  // note names within E2..E7, start <= end
    std::string rangeEnd = "E5";
};

struct AppSettings {
    std::optional<AudioSettings> audio; // empty: open the default devices
    TrainingSettings training;

    // Replaces the fields from settings.ini when it exists. Unusable entries
    // keep their defaults; never throws because of the file and never writes it.
    void load();

    // Writes the fields into settings.ini, keeping every other entry of the
    // file; through a symbolic link, the file it leads to is replaced. Returns
    // false when the folder cannot be created, the file cannot be written, or
    // the existing file was not read whole (so rewriting it would lose
    // entries); a failed save leaves the previous file as it was and logs one
    // error that names the file and the system's reason.
    bool save() const;
};

// Full path of settings.ini. On Linux: $XDG_CONFIG_HOME/Quenfor/settings.ini
// (default ~/.config/Quenfor/); elsewhere the toolkit's per-user data folder.
// Needs no application object.
wxString settingsFilePath();
