#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <jack/jack.h>

// A small JACK client of our own for tests and by-hand runs: plays a recording
// into another client's input port, and records what other clients' output
// ports carry, sample for sample (JACK passes 32-bit floats unchanged).
//
// Playing starts only after the connection into the target port is in the
// graph, so the first sample of the recording is never lost. Everything but
// the process callback runs on the caller's thread; the two meet through
// atomics, and the buffers are sized before playing starts.
class JackFeeder {
public:
    // Opens the client on the server named by serverName, or when it is empty
    // on JACK's default server (JACK_DEFAULT_SERVER). Never starts a server.
    explicit JackFeeder(const std::string& clientName = "QuenforFeeder",
                        const std::string& serverName = {}, int playChannels = 1,
                        int captureChannels = 2);
    ~JackFeeder();
    JackFeeder(const JackFeeder&) = delete;
    JackFeeder& operator=(const JackFeeder&) = delete;

    bool ok() const { return client != nullptr; }
    const std::string& error() const { return lastError; }
    std::uint32_t sampleRate() const;
    std::uint32_t bufferSize() const;

    // Full names of the ports whose names match the regular expression, in
    // JACK's order. PortAudio numbers the ports of each new stream on from
    // the last one (in_0, in_1, then in_2, in_3, ...), so tests find them here.
    std::vector<std::string> portsMatching(const std::string& pattern) const;
    // Full names of the ports connected to that port, sorted; empty when
    // there is no such port.
    std::vector<std::string> connections(const std::string& portName) const;
    // Connects two ports of any clients, source first; true when connected.
    bool connect(const std::string& source, const std::string& destination);
    // Waits until a port of that full name ("Quenfor:in_0") exists.
    bool waitForPort(const std::string& portName, int timeoutMs);
    // Connects our play channel to inputPort and removes every other
    // connection into it, so the target hears the recording alone.
    bool feed(int channel, const std::string& inputPort);
    // Connects outputPort to our capture channel.
    bool capture(int channel, const std::string& outputPort);

    // Plays one recording per play channel (all of the same length) from the
    // next cycle on, over and over when loop is set, and from the same cycle
    // records captureFrames frames of every capture channel. Call once.
    void start(std::vector<std::vector<float>> channels, std::size_t captureFrames,
               bool loop = false);
    // Stops playing (a looping recording ends here).
    void stopPlaying() { playing.store(false, std::memory_order_release); }
    // True once the recording has been played (not looping) and the capture is full.
    bool waitFinished(int timeoutMs) const;
    // The captured frames of one channel; read after waitFinished.
    const std::vector<float>& captured(int channel) const { return captures[channel]; }
    std::uint64_t cycles() const { return cycleCount.load(std::memory_order_acquire); }
    // Xruns the server reported since this client opened: some client of the
    // graph missed its deadline. PortAudio's JACK host API turns the same
    // notice into its stream status flags.
    std::uint64_t xruns() const { return xrunCount.load(std::memory_order_acquire); }

private:
    static int process(jack_nframes_t frames, void* self);
    static int xrun(void* self);
    bool waitCycles(std::uint64_t count, int timeoutMs) const;

    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> outputs;
    std::vector<jack_port_t*> inputs;
    std::string lastError;

    std::vector<std::vector<float>> playback;
    std::size_t playFrames = 0;
    std::vector<std::vector<float>> captures;
    std::size_t playPosition = 0;    // process thread only
    std::size_t capturePosition = 0; // process thread only
    bool looping = false;
    std::atomic<bool> started{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> playDone{false};
    std::atomic<bool> captureDone{false};
    std::atomic<std::uint64_t> cycleCount{0};
    std::atomic<std::uint64_t> xrunCount{0};
};

// Reads channel 0 of a sound file as floats; empty on failure. rate receives
// the file's sample rate.
std::vector<float> readSoundFileChannel0(const std::string& path, int* rate = nullptr);
// Writes float channels (all the same length) as a 32-bit float WAV file.
bool writeFloatWav(const std::string& path, const std::vector<std::vector<float>>& channels, int rate);
