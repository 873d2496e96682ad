#pragma once

// Helpers shared by the tests that run the audio engine on real PortAudio
// streams: the JACK dummy server started by the CTest fixture, and ALSA
// devices from a test-only user configuration.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioEngine.h"

inline const char* const kJackHostApiName = "JACK Audio Connection Kit";
inline const char* const kJackDeviceName = "system";

inline std::string audioTestData(const std::string& name) {
    return std::string(QUENFOR_TEST_DATA) + "/audio/" + name;
}

// PortAudio's JACK host API connects to the server named by
// JACK_DEFAULT_SERVER when Pa_Initialize runs, so set it before an engine.
inline void useJackServer(const char* serverName) {
    setenv("JACK_DEFAULT_SERVER", serverName, 1);
}

#ifdef QUENFOR_JACK_SERVER_OWN
// A JACK server on the dummy backend that one test starts and stops itself,
// under a name of this build's own; stopped (SIGTERM, as a user or the
// session manager stops it) at the latest when the object goes.
class OwnJackServer {
public:
    OwnJackServer() = default;
    ~OwnJackServer() { stop(); }
    OwnJackServer(const OwnJackServer&) = delete;
    OwnJackServer& operator=(const OwnJackServer&) = delete;

    static const char* name() { return QUENFOR_JACK_SERVER_OWN; }
    bool start(int rate = 48000) {
        running = run("start " + std::string(name()) + " " + std::to_string(rate));
        return running;
    }
    // Sends a signal to the server process (SIGSTOP freezes it, SIGCONT wakes it).
    bool signal(int number) const {
        std::ifstream pidFile(std::string(QUENFOR_JACK_STATE_DIR) + "/" + name() + ".pid");
        int pid = 0;
        return running && (pidFile >> pid) && pid > 0 && ::kill(pid, number) == 0;
    }
    void stop() {
        if (running) {
            run("stop " + std::string(name()));
            running = false;
        }
    }

private:
    static bool run(const std::string& arguments) {
        const std::string command = std::string(QUENFOR_JACK_SCRIPT) + " " + arguments + " " +
                                    QUENFOR_JACK_STATE_DIR + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    bool running = false;
};
#endif

// Global index of the first device of that name in that host API, or -1.
inline int findDevice(const AudioEngine& engine, const std::string& hostApi,
                      const std::string& device) {
    for (const HostApiInfo& api : engine.hostApis()) {
        if (api.name != hostApi) {
            continue;
        }
        for (const DeviceInfo& info : api.devices) {
            if (info.name == device) {
                return info.index;
            }
        }
    }
    return -1;
}

inline int findJackDevice(const AudioEngine& engine) {
    return findDevice(engine, kJackHostApiName, kJackDeviceName);
}

// Where `played` appears sample for sample inside `captured`, found from the
// first non-zero sample; empty when it does not appear bit-exact.
inline std::optional<std::size_t> findExactCopy(const std::vector<float>& captured,
                                                const std::vector<float>& played) {
    std::size_t firstPlayed = 0;
    while (firstPlayed < played.size() && played[firstPlayed] == 0.0f) {
        ++firstPlayed;
    }
    std::size_t firstCaptured = 0;
    while (firstCaptured < captured.size() && captured[firstCaptured] == 0.0f) {
        ++firstCaptured;
    }
    if (firstPlayed == played.size() || firstCaptured < firstPlayed) {
        return std::nullopt;
    }
    const std::size_t offset = firstCaptured - firstPlayed;
    if (offset + played.size() > captured.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < played.size(); ++i) {
        if (captured[offset + i] != played[i]) {
            return std::nullopt;
        }
    }
    return offset;
}

// Polls until the condition holds or the time is up.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
