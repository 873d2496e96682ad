#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <portaudio.h>

#include "core/AppSettings.h"

class TrainingSessionController;
class JackWiring;

// A request for a stream. Device indices are global PortAudio indices; -1
// means the default device when a stream opens (but "no device" when
// AudioEngine::supportedSampleRates probes).
// Input device index that asks for an output-only stream ("(none)" in the
// audio settings page). -1 cannot serve: it means the default input device.
inline constexpr std::int32_t kNoInputDevice = -2;

struct StreamConfig {
    std::int32_t inputDevice = -1;
    std::int32_t outputDevice = -1;
    double sampleRate = 0.0; // Hz; 0 or less = the output device's default rate
    std::uint32_t framesPerBuffer = 512;
};

// One audio device as PortAudio reports it.
struct DeviceInfo {
    std::int32_t index = -1; // global PortAudio device index
    std::string name;
    std::int32_t maxInputChannels = 0;
    std::int32_t maxOutputChannels = 0;
    double defaultSampleRate = 0.0;
};

// One host API with all of its devices, in the host API's own device order.
struct HostApiInfo {
    std::int32_t index = -1;  // PortAudio host API index
    std::int32_t type = 0;    // PaHostApiTypeId (3 and 18 are ASIO)
    std::string name;
    std::vector<DeviceInfo> devices;
    std::int32_t defaultInputDevice = -1; // global index of the host API's default input; -1 for none
};

// The program's only door to the sound card: initialises PortAudio once and
// runs one duplex stream (32-bit float, non-interleaved, two output channels,
// up to two input channels). The callback passes input channels 0/1 through
// to the outputs, hands channel 0 to the training session, lets it add the
// reference note and limits the output to finite samples within full scale.
// Failures come back as false with the reason in lastError; nothing here
// throws. Everything except the callback runs on the GUI thread.
class AudioEngine {
public:
    AudioEngine();
    ~AudioEngine();

    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Closes any open stream, then opens and starts one on the requested
    // devices (-1 = the default device).
    bool openStream(const StreamConfig& config);
    // Stops (waiting for the callback to finish) and closes the open stream.
    void closeStream();

    // For the GUI thread's timer: true, once, when the running stream has
    // ended by itself because its audio server went away or its device was
    // disconnected (also when closeStream found it so first). The stream is
    // then given up without another PortAudio call on it (stopping or
    // closing it would wait for minutes in PortAudio's JACK host API and
    // then abort the process), `stream` becomes null and lastError says
    // what was lost.
    bool detectLostStream();
    // With no stream open, starts PortAudio afresh so that its host APIs and
    // devices are those that exist now (a JACK server started after the
    // program). Device indices change; names stay. False, with nothing
    // changed, while a stream is open, when PortAudio never started, or when
    // it cannot be restarted safely (restartNeeded).
    bool rescanDevices();
    // True once a stream was lost or the JACK server that PortAudio's JACK
    // host API was connected to has gone: PortAudio then can neither be shut
    // down nor started again without hanging or aborting, so the devices it
    // knows stay as they are until the program is restarted.
    bool restartNeeded() const;

    // One buffer of audio, with the engine as user data. PortAudio reaches
    // it through a gate of each stream's own, which a given-up stream's late
    // callbacks cannot pass.
    static int audioCallback(const void* input, void* output, unsigned long frameCount,
                             const PaStreamCallbackTimeInfo* timeInfo,
                             PaStreamCallbackFlags statusFlags, void* userData);

    // Every host API that has devices, in host API index order.
    std::vector<HostApiInfo> hostApis() const;
    // Turns saved names into device indices; names that match nothing stay -1.
    StreamConfig resolveStreamConfig(const AudioSettings& settings) const;
    // Names of the devices (and the output's host API) of the last stream that started.
    AudioSettings currentSettings() const;
    // The rates of the table 44100..192000 that the pair accepts, ascending.
    // Here -1 is no device: no input for inputDevice, an empty list for outputDevice.
    std::vector<double> supportedSampleRates(std::int32_t inputDevice,
                                             std::int32_t outputDevice) const;

    std::function<void(double)> onStreamStarted; // called after a stream started
    bool initialized = false;
    PaStream* stream = nullptr;
    TrainingSessionController* processor = nullptr; // set before the first stream opens
    StreamConfig streamConfig{-1, -1, 0.0, 512};    // of the last stream that started
    double sampleRate = 44100.0;                     // of the last stream that started
    std::int32_t inputChannels = 0;
    std::int32_t outputChannels = 0;
    std::string lastError;

private:
    void processBuffer(const void* input, void* output, unsigned long frameCount);
    void startPortAudio();
    bool jackServerGone() const;
    bool onJack(std::int32_t device) const;
    std::string jackClientName() const;
    // Moves the open stream to lostStreams when it has ended by itself
    // (PortAudio says so, the JACK server is gone, or its callbacks stopped
    // for a second); true when it did.
    bool giveUpStreamIfLost();
    bool callbacksStalled();

    bool jackHostApi = false;            // PortAudio holds a JACK client
    std::unique_ptr<JackWiring> jackWiring;
    std::vector<PaStream*> lostStreams;  // given up, never touched again
    std::string lossReason;              // of a loss not yet reported by detectLostStream
    struct CallbackGate;
    std::unique_ptr<CallbackGate> callbackGate; // of the open stream
    std::uint64_t lastCallbackCount = 0;        // as callbacksStalled last saw it
    std::chrono::steady_clock::time_point lastCallbackSeen;
};

// Opens the ASIO driver's own control panel for a device, with the caller's
// native window handle. Same shape and result as PortAudio's
// PaAsio_ShowControlPanel (paNoError when the panel opened); where PortAudio
// has no ASIO host API it answers paHostApiNotFound.
PaError showAsioControlPanel(PaDeviceIndex device, void* systemSpecific);
