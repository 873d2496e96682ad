// quenfor-detect FILE.wav [--rate R | --resample R] [--config detection.ini]
//
// Streams channel 0 of a sound file through a training session's audio
// callback in 512-frame blocks and runs its detection every 50 ms of stream
// time, as the program does. Prints one line per recognised note,
// "<tick time in s> <note name>", and nothing else on standard output.
// --rate R builds the detector for R Hz and clocks the stream at R instead of
// the file's own rate. A file whose header claims a rate outside 8000 to
// 384000 Hz is refused (exit status 1). The file is read in blocks: memory
// stays the same however long it is. --resample R (a whole number of Hz)
// reads the whole file, resamples it to R and detects at R, to hear a
// recording as the same sound at another rate. --config reads detection parameters from an INI file;
// rejected entries are reported on standard error.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/init.h>

#include "DetectionStream.h"
#include "Resample.h"
#include "core/DetectionConfig.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: quenfor-detect FILE.wav [--rate R | --resample R] [--config detection.ini]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    std::string configPath;
    float rate = 0.0f;
    long resampleRate = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rate" && i + 1 < argc) {
            char* end = nullptr;
            rate = std::strtof(argv[++i], &end);
            if (*end != '\0' || !(rate >= kMinRecordingRate && rate <= kMaxRecordingRate))
                return usage();
        } else if (arg == "--resample" && i + 1 < argc) {
            char* end = nullptr;
            resampleRate = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || !(resampleRate >= static_cast<long>(kMinRecordingRate) &&
                                  resampleRate <= static_cast<long>(kMaxRecordingRate)))
                return usage();
        } else if (arg == "--config" && i + 1 < argc) {
            configPath = argv[++i];
        } else if (path.empty() && !arg.starts_with("--")) {
            path = arg;
        } else {
            return usage();
        }
    }
    if (path.empty() || (rate > 0.0f && resampleRate > 0)) return usage();

    try {
        DetectionConfig config;
        if (!configPath.empty()) {
            wxInitializer toolkit;
            std::vector<std::string> issues;
            // The INI reader takes a relative name as one in the home folder.
            const std::string absolute = std::filesystem::absolute(configPath).string();
            config = loadDetectionConfig(wxString::FromUTF8(absolute), issues);
            for (const auto& issue : issues) std::fprintf(stderr, "%s\n", issue.c_str());
        }
        std::vector<RecognisedNote> notes;
        if (resampleRate > 0) {
            const Recording recording = readRecording(path);
            const auto fileRate = static_cast<long>(std::lround(recording.sampleRate));
            notes = detectNotes(resample(recording.samples, fileRate, resampleRate),
                                static_cast<float>(resampleRate), config);
        } else {
            notes = detectNotesInFile(path, rate, config);
        }
        for (const auto& note : notes)
            std::printf("%.2f %s\n", note.time, note.name.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quenfor-detect: %s\n", error.what());
        return 1;
    }
    return 0;
}
