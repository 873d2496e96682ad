/*
 * Runs a JACK client that plays prepared float channels from its output ports and records what
 * reaches its capture ports. The constructor opens and activates the client; connect, feed and
 * capture then wire ports, with feed and capture waiting two process cycles for the graph change.
 * start hands the buffers to the real-time process callback: it sets started last with release
 * ordering, and process loads started with acquire ordering before it touches the buffers, lengths
 * or flags. process moves the play and capture positions forward, sets playDone and captureDone,
 * and counts cycles. waitFinished polls those flags and waitCycles polls cycles(). Two libsndfile
 * helpers read channel 0 of a file and write a float WAV.
 */
#include "JackFeeder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <sndfile.h>

namespace {

using Clock = std::chrono::steady_clock;

// Polls every 2 ms. The condition is tested before the deadline, so a condition that is already
// true succeeds even with a timeout of 0.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

JackFeeder::JackFeeder(const std::string& clientName, const std::string& serverName,
                       int playChannels, int captureChannels) {
    jack_status_t status{};
    // The client fails rather than starting a server, and rather than taking another name if this
    // one is in use. JackServerName is added only when a server is named, and only then is the
    // extra name argument passed.
    const auto options = static_cast<jack_options_t>(
        JackNoStartServer | JackUseExactName | (serverName.empty() ? 0 : JackServerName));
    client = serverName.empty() ? jack_client_open(clientName.c_str(), options, &status)
                                : jack_client_open(clientName.c_str(), options, &status,
                                                   serverName.c_str());
    // After this failure client stays null, and every method checks for that and returns false,
    // empty or 0, with the reason left in lastError.
    if (client == nullptr) {
        lastError = "cannot open JACK client '" + clientName + "' (status " +
                    std::to_string(static_cast<int>(status)) + ")";
        return;
    }
    for (int i = 0; i < playChannels; ++i) {
        const std::string name = "out_" + std::to_string(i);
        outputs.push_back(
            jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    }
    // A negative count is clamped to 0. Each capture buffer gets its length later, in start.
    captures.resize(static_cast<std::size_t>(std::max(captureChannels, 0)));
    for (int i = 0; i < captureChannels; ++i) {
        const std::string name = "capture_" + std::to_string(i);
        inputs.push_back(
            jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    }
    // A null from jack_port_register on any port fails the whole client.
    const bool registered = std::find(outputs.begin(), outputs.end(), nullptr) == outputs.end() &&
                            std::find(inputs.begin(), inputs.end(), nullptr) == inputs.end();
    // JACK requires the callbacks to be set before jack_activate. The short-circuit skips
    // activation once any earlier step has failed.
    if (!registered || jack_set_process_callback(client, &JackFeeder::process, this) != 0 ||
        jack_set_xrun_callback(client, &JackFeeder::xrun, this) != 0 ||
        jack_activate(client) != 0) {
        lastError = "cannot register or activate the JACK client";
        jack_client_close(client);
        // Nulling client keeps the destructor from deactivating a closed client.
        client = nullptr;
    }
}

JackFeeder::~JackFeeder() {
    if (client != nullptr) {
        // Deactivating first stops process before the client, and the buffers it reads, go away.
        jack_deactivate(client);
        jack_client_close(client);
    }
}

std::uint32_t JackFeeder::sampleRate() const { return client ? jack_get_sample_rate(client) : 0; }

std::uint32_t JackFeeder::bufferSize() const { return client ? jack_get_buffer_size(client) : 0; }

std::vector<std::string> JackFeeder::portsMatching(const std::string& pattern) const {
    std::vector<std::string> names;
    if (client == nullptr) {
        return names;
    }
    // jack_get_ports returns null when nothing matches; otherwise the array must be released with
    // jack_free.
    if (const char** ports = jack_get_ports(client, pattern.c_str(), nullptr, 0)) {
        for (const char** name = ports; *name != nullptr; ++name) {
            names.emplace_back(*name);
        }
        jack_free(ports);
    }
    return names;
}

std::vector<std::string> JackFeeder::connections(const std::string& portName) const {
    std::vector<std::string> names;
    jack_port_t* port = client == nullptr ? nullptr : jack_port_by_name(client, portName.c_str());
    if (port == nullptr) {
        return names;
    }
    if (const char** others = jack_port_get_all_connections(client, port)) {
        for (const char** name = others; *name != nullptr; ++name) {
            names.emplace_back(*name);
        }
        jack_free(others);
    }
    // Sorted so that the result does not depend on the order JACK lists connections in.
    std::sort(names.begin(), names.end());
    return names;
}

bool JackFeeder::connect(const std::string& source, const std::string& destination) {
    if (client == nullptr) {
        return false;
    }
    const int result = jack_connect(client, source.c_str(), destination.c_str());
    // EEXIST means the ports are already connected, and that counts as success, so connecting
    // twice is harmless.
    if (result != 0 && result != EEXIST) {
        lastError = "cannot connect " + source + " to " + destination;
        return false;
    }
    return true;
}

bool JackFeeder::waitForPort(const std::string& portName, int timeoutMs) {
    if (client == nullptr) {
        return false;
    }
    const bool found = waitUntil(
        [&] { return jack_port_by_name(client, portName.c_str()) != nullptr; }, timeoutMs);
    if (!found) {
        lastError = "port " + portName + " did not appear";
    }
    return found;
}

bool JackFeeder::waitCycles(std::uint64_t count, int timeoutMs) const {
    // The target is relative to the current count, so this waits for count more cycles from now.
    const std::uint64_t target = cycles() + count;
    return waitUntil([&] { return cycles() >= target; }, timeoutMs);
}

bool JackFeeder::feed(int channel, const std::string& inputPort) {
    if (client == nullptr || channel < 0 || channel >= static_cast<int>(outputs.size())) {
        return false;
    }
    jack_port_t* target = jack_port_by_name(client, inputPort.c_str());
    if (target == nullptr) {
        lastError = "no port " + inputPort;
        return false;
    }
    // The full port name is what the connection list holds, so it is used both to skip our own
    // connection and to connect.
    const std::string ours = jack_port_name(outputs[channel]);
    if (const char** others = jack_port_get_all_connections(client, target)) {
        // Every other source is cut from the input port, so only this channel reaches it.
        for (const char** name = others; *name != nullptr; ++name) {
            if (ours != *name) {
                jack_disconnect(client, *name, inputPort.c_str());
            }
        }
        jack_free(others);
    }
    const int result = jack_connect(client, ours.c_str(), inputPort.c_str());
    if (result != 0 && result != EEXIST) {
        lastError = "cannot connect " + ours + " to " + inputPort;
        return false;
    }
    // The graph change takes effect at a cycle boundary: let two cycles pass.
    return waitCycles(2, 2000);
}

bool JackFeeder::capture(int channel, const std::string& outputPort) {
    if (client == nullptr || channel < 0 || channel >= static_cast<int>(inputs.size())) {
        return false;
    }
    // Unlike feed, this leaves the source's other connections in place.
    const int result = jack_connect(client, outputPort.c_str(), jack_port_name(inputs[channel]));
    if (result != 0 && result != EEXIST) {
        lastError = "cannot connect " + outputPort + " to our capture_" + std::to_string(channel);
        return false;
    }
    return waitCycles(2, 2000);
}

void JackFeeder::start(std::vector<std::vector<float>> channels, std::size_t captureFrames,
                       bool loop) {
    // Channels are fitted to the output ports and padded with zeros to the longest one. For
    // example, with 2 outputs and a single channel of 1000 samples, the second channel becomes
    // 1000 zeros. Channels beyond the number of outputs are dropped.
    channels.resize(outputs.size());
    playFrames = 0;
    for (const auto& channel : channels) {
        playFrames = std::max(playFrames, channel.size());
    }
    for (auto& channel : channels) {
        channel.resize(playFrames, 0.0f);
    }
    playback = std::move(channels);
    for (auto& channel : captures) {
        channel.assign(captureFrames, 0.0f);
    }
    // Looping needs frames to play, or the copy loop in process would advance by 0 and never end.
    looping = loop && playFrames > 0;
    playDone.store(playFrames == 0, std::memory_order_relaxed);
    captureDone.store(captureFrames == 0 || captures.empty(), std::memory_order_relaxed);
    playing.store(playFrames > 0, std::memory_order_relaxed);
    // Released last, so that process, which loads started with acquire ordering, sees every write
    // above.
    started.store(true, std::memory_order_release);
}

bool JackFeeder::waitFinished(int timeoutMs) const {
    // When looping, playDone stays false, so this returns false at the timeout.
    return waitUntil(
        [&] {
            return playDone.load(std::memory_order_acquire) &&
                   captureDone.load(std::memory_order_acquire);
        },
        timeoutMs);
}

int JackFeeder::process(jack_nframes_t frames, void* self) {
    auto* feeder = static_cast<JackFeeder*>(self);
    std::size_t written = 0;
    if (feeder->started.load(std::memory_order_acquire)) {
        // The copy runs in pieces so that a loop wrapping inside one period goes on from frame 0.
        // For example, playFrames 1000, position 900 and a 256-frame period copy 100 frames, then
        // 156 from the start.
        while (written < frames && feeder->playing.load(std::memory_order_acquire)) {
            const std::size_t count =
                std::min<std::size_t>(frames - written, feeder->playFrames - feeder->playPosition);
            for (std::size_t c = 0; c < feeder->outputs.size(); ++c) {
                auto* out = static_cast<float*>(jack_port_get_buffer(feeder->outputs[c], frames));
                std::copy_n(feeder->playback[c].data() + feeder->playPosition, count, out + written);
            }
            written += count;
            feeder->playPosition += count;
            if (feeder->playPosition == feeder->playFrames) {
                feeder->playPosition = 0;
                if (!feeder->looping) {
                    feeder->playing.store(false, std::memory_order_relaxed);
                    feeder->playDone.store(true, std::memory_order_release);
                }
            }
        }
        // captureDone starts true when there are no capture ports, so front() is reached only when
        // captures is not empty. With 1000 frames to capture and 256-frame periods, the fourth
        // call copies 232 frames and finishes.
        if (!feeder->captureDone.load(std::memory_order_relaxed)) {
            const std::size_t total = feeder->captures.front().size();
            const std::size_t count = std::min<std::size_t>(frames, total - feeder->capturePosition);
            for (std::size_t c = 0; c < feeder->inputs.size(); ++c) {
                const auto* in = static_cast<const float*>(jack_port_get_buffer(feeder->inputs[c], frames));
                std::copy_n(in, count, feeder->captures[c].data() + feeder->capturePosition);
            }
            feeder->capturePosition += count;
            if (feeder->capturePosition == total) {
                feeder->captureDone.store(true, std::memory_order_release);
            }
        }
    }
    // Whatever part of the period was not written is zeroed: all of it before start or after
    // playback ends, and the tail on the cycle where playback stops.
    for (jack_port_t* port : feeder->outputs) {
        auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
        std::fill(out + written, out + frames, 0.0f);
    }
    // Counted on every cycle, before start too, which is what waitCycles relies on.
    feeder->cycleCount.fetch_add(1, std::memory_order_release);
    return 0;
}

int JackFeeder::xrun(void* self) {
    // Only counts xruns; they do not stop playback or capture.
    static_cast<JackFeeder*>(self)->xrunCount.fetch_add(1, std::memory_order_release);
    return 0;
}

std::vector<float> readSoundFileChannel0(const std::string& path, int* rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // Failure, and a file with no frames, both give an empty vector and leave *rate unchanged.
    if (file == nullptr || info.channels < 1 || info.frames <= 0) {
        if (file != nullptr) {
            sf_close(file);
        }
        return {};
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    // A short read gives a shorter result, because only the frames actually read are kept.
    std::vector<float> channel0(static_cast<std::size_t>(std::max<sf_count_t>(read, 0)));
    for (std::size_t i = 0; i < channel0.size(); ++i) {
        channel0[i] = interleaved[i * static_cast<std::size_t>(info.channels)];
    }
    if (rate != nullptr) {
        *rate = info.samplerate;
    }
    return channel0;
}

bool writeFloatWav(const std::string& path, const std::vector<std::vector<float>>& channels, int rate) {
    if (channels.empty()) {
        return false;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    // The frame count comes from the first channel, and every other channel is indexed up to that
    // length.
    const std::size_t frames = channels.front().size();
    std::vector<float> interleaved(frames * channels.size());
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels.size(); ++c) {
            interleaved[i * channels.size() + c] = channels[c][i];
        }
    }
    const bool written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames)) ==
                         static_cast<sf_count_t>(frames);
    // The file is closed even after a short write. The result is true only when every frame was
    // written and the close succeeded.
    return sf_close(file) == 0 && written;
}
