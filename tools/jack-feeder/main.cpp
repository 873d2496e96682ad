// jack-feeder: plays a recording into the program's JACK input and records
// what the program puts out, for trying the audio path by hand.
//
//   jack-feeder [--server NAME] [--to PORT] [--capture PORT]... [--out FILE.wav]
//               [--wait SECONDS] [--loop] RECORDING
//
// Defaults: --to Quenfor:in_0, --capture Quenfor:out_0 and Quenfor:out_1,
// --wait 30 (how long to wait for the target port to appear). With --out the
// captured channels are written as a float WAV once the recording has played
// (plus one second). --loop plays until interrupted and captures nothing.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "JackFeeder.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

int usage() {
    std::fprintf(stderr,
                 "usage: jack-feeder [--server NAME] [--to PORT] [--capture PORT]... "
                 "[--out FILE.wav] [--wait SECONDS] [--loop] RECORDING\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string server;
    std::string target = "Quenfor:in_0";
    std::vector<std::string> capturePorts;
    std::string outPath;
    std::string recording;
    int waitSeconds = 30;
    bool loop = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--server" && hasValue) {
            server = argv[++i];
        } else if (arg == "--to" && hasValue) {
            target = argv[++i];
        } else if (arg == "--capture" && hasValue) {
            capturePorts.push_back(argv[++i]);
        } else if (arg == "--out" && hasValue) {
            outPath = argv[++i];
        } else if (arg == "--wait" && hasValue) {
            waitSeconds = std::atoi(argv[++i]);
        } else if (arg == "--loop") {
            loop = true;
        } else if (!arg.empty() && arg[0] != '-' && recording.empty()) {
            recording = arg;
        } else {
            return usage();
        }
    }
    if (recording.empty()) {
        return usage();
    }
    if (capturePorts.empty()) {
        capturePorts = {"Quenfor:out_0", "Quenfor:out_1"};
    }

    int fileRate = 0;
    std::vector<float> samples = readSoundFileChannel0(recording, &fileRate);
    if (samples.empty()) {
        std::fprintf(stderr, "cannot read %s\n", recording.c_str());
        return 1;
    }
    JackFeeder feeder("QuenforFeeder", server, 1, loop ? 0 : static_cast<int>(capturePorts.size()));
    if (!feeder.ok()) {
        std::fprintf(stderr, "%s\n", feeder.error().c_str());
        return 1;
    }
    if (static_cast<std::uint32_t>(fileRate) != feeder.sampleRate()) {
        std::fprintf(stderr, "note: the recording is at %d Hz, the server at %u Hz; played as is\n",
                     fileRate, feeder.sampleRate());
    }
    if (!feeder.waitForPort(target, waitSeconds * 1000) || !feeder.feed(0, target)) {
        std::fprintf(stderr, "%s\n", feeder.error().c_str());
        return 1;
    }
    if (!loop) {
        for (std::size_t c = 0; c < capturePorts.size(); ++c) {
            if (!feeder.waitForPort(capturePorts[c], 2000) ||
                !feeder.capture(static_cast<int>(c), capturePorts[c])) {
                std::fprintf(stderr, "%s\n", feeder.error().c_str());
                return 1;
            }
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const std::size_t captureFrames = loop ? 0 : samples.size() + feeder.sampleRate();
    const double seconds = static_cast<double>(captureFrames) / feeder.sampleRate();
    feeder.start({std::move(samples)}, captureFrames, loop);
    while (!interrupted && !feeder.waitFinished(100)) {
    }
    feeder.stopPlaying();
    if (loop || interrupted) {
        return 0;
    }
    if (!outPath.empty()) {
        std::vector<std::vector<float>> channels;
        for (std::size_t c = 0; c < capturePorts.size(); ++c) {
            channels.push_back(feeder.captured(static_cast<int>(c)));
        }
        if (!writeFloatWav(outPath, channels, static_cast<int>(feeder.sampleRate()))) {
            std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
            return 1;
        }
    }
    std::printf("played %s, captured %.2f s\n", recording.c_str(), seconds);
    return 0;
}
