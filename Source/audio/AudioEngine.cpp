#include "audio/AudioEngine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/FullScaleLimit.h"
#include "audio/JackWiring.h"
#include "training/TrainingSessionController.h"

#if __has_include(<pa_jack.h>)
#include <pa_jack.h>
#define QUENFOR_HAVE_PA_JACK 1
#endif
#if __has_include(<jack/jack.h>)
#include <jack/jack.h>
#define QUENFOR_HAVE_JACK 1
#endif
#if __has_include(<alsa/asoundlib.h>)
#include <alsa/asoundlib.h>
#define QUENFOR_HAVE_ALSA 1
#endif
#if __has_include(<pa_asio.h>)
#include <pa_asio.h>
#define QUENFOR_HAVE_PA_ASIO 1
#endif

namespace {

constexpr std::int32_t kMaxStreamChannels = 2;
constexpr const char* kJackClientName = "Quenfor";
// A running stream whose callback has not come for this long is taken as lost.
constexpr std::chrono::milliseconds kStallLimit{1000};
constexpr const char* kJackServerStopped = "The JACK server has stopped.";
constexpr const char* kDeviceStopped = "The audio device has stopped working.";
constexpr const char* kJackNeedsRestart =
    "The JACK server stopped while Quenfor was running. Restart Quenfor to use JACK again.";
constexpr std::array<double, 6> kSampleRateTable{44100.0, 48000.0, 88200.0,
                                                 96000.0, 176400.0, 192000.0};

#if QUENFOR_HAVE_ALSA
// ALSA prints its own diagnostics to stderr while PortAudio probes every
// configured PCM; the program writes no log, so they go nowhere.
void ignoreAlsaDiagnostic(const char*, int, const char*, int, const char*, ...) {}
#endif

#if QUENFOR_HAVE_JACK
// libjack prints to stderr when no JACK server runs, which is the usual case
// on a desktop; PortAudio then simply lists no JACK devices.
void ignoreJackMessage(const char*) {}
#endif

std::int32_t streamChannels(const PaDeviceInfo* info, bool input) {
    if (info == nullptr) {
        return 0;
    }
    return std::min(input ? info->maxInputChannels : info->maxOutputChannels, kMaxStreamChannels);
}

PaStreamParameters streamParameters(PaDeviceIndex device, const PaDeviceInfo& info,
                                    std::int32_t channels, bool input) {
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = channels;
    parameters.sampleFormat = paFloat32 | paNonInterleaved;
    parameters.suggestedLatency = input ? info.defaultLowInputLatency : info.defaultLowOutputLatency;
    parameters.hostApiSpecificStreamInfo = nullptr;
    return parameters;
}

} // namespace

// What PortAudio calls back with, one per opened stream. A stream that is
// given up may still call back later (a frozen server wakes up), even after
// the engine is gone, so its gate is kept for the rest of the process and
// from then on only silences the output.
struct AudioEngine::CallbackGate {
    AudioEngine* engine = nullptr;
    std::int32_t outputChannels = 0;
    std::atomic<int> running{0};
    std::atomic<bool> shut{false};
    std::atomic<std::uint64_t> count{0};

    static int callback(const void* input, void* output, unsigned long frameCount,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* userData) {
        auto* gate = static_cast<CallbackGate*>(userData);
        // Sequentially consistent with shutAndKeep(): either it sees this
        // callback running and waits, or this callback sees the shut flag.
        gate->running.fetch_add(1);
        if (!gate->shut.load()) {
            gate->engine->processBuffer(input, output, frameCount);
        } else {
            auto* const* outputs = static_cast<float* const*>(output);
            for (std::int32_t channel = 0; channel < gate->outputChannels; ++channel) {
                std::fill_n(outputs[channel], frameCount, 0.0f);
            }
        }
        gate->count.fetch_add(1, std::memory_order_relaxed);
        gate->running.fetch_sub(1);
        return paContinue;
    }

    // Keeps the callback away from the engine and the session from here on
    // and waits for one that is running to end (within a buffer); the gate
    // itself stays until the process ends.
    static void shutAndKeep(std::unique_ptr<CallbackGate> gate) {
        gate->shut.store(true);
        for (int waited = 0; gate->running.load() != 0 && waited < 1000; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        static auto* kept = new std::vector<std::unique_ptr<CallbackGate>>();
        kept->push_back(std::move(gate));
    }
};

AudioEngine::AudioEngine() {
#if QUENFOR_HAVE_ALSA
    snd_lib_error_set_handler(&ignoreAlsaDiagnostic);
#endif
#if QUENFOR_HAVE_PA_JACK
    // Our ports then read Quenfor:in_0, Quenfor:out_0 and so on.
    PaJack_SetClientName(kJackClientName);
#endif
    startPortAudio();
}

AudioEngine::~AudioEngine() {
    closeStream();
    // After a loss PortAudio's shutdown would wait on the dead stream or
    // abort on the dead JACK client; the process ends without it.
    if (initialized && !restartNeeded()) {
        jackWiring.reset();
        Pa_Terminate();
    }
}

void AudioEngine::startPortAudio() {
#if QUENFOR_HAVE_JACK
    jack_set_error_function(&ignoreJackMessage);
    jack_set_info_function(&ignoreJackMessage);
#endif
    const PaError error = Pa_Initialize();
    initialized = error == paNoError;
    if (!initialized) {
        lastError = Pa_GetErrorText(error);
        return;
    }
#if QUENFOR_HAVE_JACK
    // A JACK host API exists only when PortAudio reached a server; watch that
    // server from a client of our own, opened after PortAudio's.
    jackHostApi = Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0;
    if (jackHostApi) {
        jackWiring = std::make_unique<JackWiring>();
    }
#endif
}

bool AudioEngine::jackServerGone() const {
    return jackHostApi && (jackWiring == nullptr || jackWiring->serverGone());
}

bool AudioEngine::restartNeeded() const {
    return !lostStreams.empty() || jackServerGone();
}

bool AudioEngine::onJack(std::int32_t device) const {
    const PaDeviceInfo* info = device < 0 ? nullptr : Pa_GetDeviceInfo(device);
    const PaHostApiInfo* api = info == nullptr ? nullptr : Pa_GetHostApiInfo(info->hostApi);
    return api != nullptr && api->type == paJACK;
}

std::string AudioEngine::jackClientName() const {
#if QUENFOR_HAVE_PA_JACK
    const char* name = nullptr;
    if (!jackServerGone() && PaJack_GetClientName(&name) == paNoError && name != nullptr) {
        return name; // "Quenfor", or JACK's variant of it when another Quenfor runs
    }
#endif
    return kJackClientName;
}

bool AudioEngine::callbacksStalled() {
    const std::uint64_t count = callbackGate->count.load(std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    if (count != lastCallbackCount) {
        lastCallbackCount = count;
        lastCallbackSeen = now;
        return false;
    }
    return now - lastCallbackSeen > kStallLimit;
}

bool AudioEngine::giveUpStreamIfLost() {
    if (stream == nullptr) {
        return false;
    }
    // PortAudio's JACK host API marks its streams inactive when it hears of
    // the server's end, but now and then that notice never comes; the
    // engine's own JACK client and the callbacks that stop coming tell too.
    const bool onJackServer = onJack(streamConfig.outputDevice);
    const bool ended = Pa_IsStreamActive(stream) != 1 || (onJackServer && jackServerGone()) ||
                       callbacksStalled();
    if (!ended) {
        return false;
    }
    lostStreams.push_back(stream);
    stream = nullptr;
    CallbackGate::shutAndKeep(std::move(callbackGate));
    lossReason = onJackServer ? kJackServerStopped : kDeviceStopped;
    return true;
}

bool AudioEngine::detectLostStream() {
    giveUpStreamIfLost();
    if (lossReason.empty()) {
        return false;
    }
    lastError = lossReason;
    lossReason.clear();
    return true;
}

bool AudioEngine::rescanDevices() {
    if (!initialized || stream != nullptr || restartNeeded()) {
        return false;
    }
    // Shutting PortAudio down with a JACK client whose server has gone
    // aborts the process: ask the server itself, in case its end was missed.
    if (jackHostApi && !jackWiring->serverAnswers()) {
        return false;
    }
    // Indices belong to one start of PortAudio; the names carry over.
    const AudioSettings last = currentSettings();
    const bool hadStream = streamConfig.outputDevice != -1;
    const JackWiring::Remembered wiring = jackWiring ? jackWiring->remembered : JackWiring::Remembered{};
    jackWiring.reset();
    Pa_Terminate();
    jackHostApi = false;
    startPortAudio();
    if (!initialized) {
        return true;
    }
    if (jackWiring) {
        jackWiring->remembered = wiring;
    }
    if (hadStream) {
        const StreamConfig again = resolveStreamConfig(last);
        streamConfig.inputDevice = again.inputDevice;
        streamConfig.outputDevice = again.outputDevice;
    }
    return true;
}

bool AudioEngine::openStream(const StreamConfig& config) {
    if (!initialized) {
        lastError = "PortAudio is not initialized";
        return false;
    }
    closeStream();

    const PaDeviceIndex inputDevice =
        config.inputDevice == -1 ? Pa_GetDefaultInputDevice() : config.inputDevice;
    // kNoInputDevice has no device information, so the stream opens output-only.
    const PaDeviceIndex outputDevice =
        config.outputDevice == -1 ? Pa_GetDefaultOutputDevice() : config.outputDevice;
    if (outputDevice == paNoDevice) {
        lastError = "No output device available";
        return false;
    }

    // PortAudio's JACK client died with its server and cannot be replaced
    // in this process; it would only answer "Insufficient memory".
    if (jackServerGone() && (onJack(inputDevice) || onJack(outputDevice))) {
        lastError = kJackNeedsRestart;
        return false;
    }

    const PaDeviceInfo* inputInfo = inputDevice == paNoDevice ? nullptr : Pa_GetDeviceInfo(inputDevice);
    const PaDeviceInfo* outputInfo = Pa_GetDeviceInfo(outputDevice);
    // Stored before the check below: the callback reads them, and no stream runs now.
    inputChannels = streamChannels(inputInfo, true);
    outputChannels = streamChannels(outputInfo, false);
    if (outputChannels < kMaxStreamChannels) {
        lastError = "Output device must provide at least 2 channels";
        return false;
    }

    const PaStreamParameters outputParameters =
        streamParameters(outputDevice, *outputInfo, outputChannels, false);
    PaStreamParameters inputParameters{};
    if (inputChannels > 0) {
        inputParameters = streamParameters(inputDevice, *inputInfo, inputChannels, true);
    }
    const double rate = config.sampleRate > 0.0 ? config.sampleRate : outputInfo->defaultSampleRate;

    PaStream* opened = nullptr;
    callbackGate = std::make_unique<CallbackGate>();
    callbackGate->engine = this;
    callbackGate->outputChannels = outputChannels;
    PaError error = Pa_OpenStream(&opened, inputChannels > 0 ? &inputParameters : nullptr,
                                  &outputParameters, rate, config.framesPerBuffer, paNoFlag,
                                  &CallbackGate::callback, callbackGate.get());
    if (error != paNoError) {
        lastError = Pa_GetErrorText(error);
        stream = nullptr;
        return false;
    }
    error = Pa_StartStream(opened);
    if (error != paNoError) {
        lastError = Pa_GetErrorText(error);
        Pa_CloseStream(opened);
        stream = nullptr;
        return false;
    }
    stream = opened;
    lastCallbackCount = 0;
    lastCallbackSeen = std::chrono::steady_clock::now();
    if (jackWiring && onJack(outputDevice)) {
        jackWiring->restore(jackClientName(), inputChannels > 0 ? inputInfo->name : "",
                            outputInfo->name);
    }

    streamConfig = {inputDevice, outputDevice, rate, config.framesPerBuffer};
    sampleRate = rate;
    lastError.clear();
    if (onStreamStarted) {
        onStreamStarted(rate);
    }
    return true;
}

void AudioEngine::closeStream() {
    // A stream that ended by itself since the last look is given up, not
    // stopped: that would wait on a server that is gone.
    if (stream == nullptr || giveUpStreamIfLost()) {
        return;
    }
    // Stopping disconnects the ports: keep the user's wiring first.
    if (jackWiring && onJack(streamConfig.outputDevice)) {
        const PaDeviceInfo* input = inputChannels > 0 ? Pa_GetDeviceInfo(streamConfig.inputDevice) : nullptr;
        jackWiring->remember(jackClientName(), input != nullptr ? input->name : "",
                             Pa_GetDeviceInfo(streamConfig.outputDevice)->name);
    }
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    stream = nullptr;
}

int AudioEngine::audioCallback(const void* input, void* output, unsigned long frameCount,
                               const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
                               void* userData) {
    static_cast<AudioEngine*>(userData)->processBuffer(input, output, frameCount);
    return paContinue;
}

void AudioEngine::processBuffer(const void* input, void* output, unsigned long frameCount) {
    auto* const* outputs = static_cast<float* const*>(output);
    auto* const* inputs = static_cast<const float* const*>(input);
    const auto frames = static_cast<std::size_t>(frameCount);

    float* left = outputs[0];
    float* right = outputChannels >= 2 ? outputs[1] : nullptr;
    const bool hasInput = inputChannels > 0 && inputs != nullptr;
    if (hasInput) {
        std::memcpy(left, inputs[0], frames * sizeof(float));
        if (right != nullptr) {
            const float* second = inputChannels >= 2 ? inputs[1] : inputs[0];
            std::memcpy(right, second, frames * sizeof(float));
        }
    } else {
        std::fill_n(left, frames, 0.0f);
        if (right != nullptr) {
            std::fill_n(right, frames, 0.0f);
        }
    }

    if (processor != nullptr) {
        const int count = static_cast<int>(frameCount);
        if (hasInput) {
            processor->pushInput(inputs[0], count);
        }
        processor->mixReferenceNote(left, right != nullptr ? right : left, count);
    }

    // Last, once the output holds everything that goes to the device.
    limitToFullScale(left, frames);
    if (right != nullptr) {
        limitToFullScale(right, frames);
    }
}

std::vector<HostApiInfo> AudioEngine::hostApis() const {
    std::vector<HostApiInfo> result;
    if (!initialized) {
        return result;
    }
    const PaHostApiIndex count = Pa_GetHostApiCount();
    for (PaHostApiIndex i = 0; i < count; ++i) {
        const PaHostApiInfo* api = Pa_GetHostApiInfo(i);
        if (api == nullptr || api->deviceCount <= 0) {
            continue;
        }
        HostApiInfo entry{i, static_cast<std::int32_t>(api->type), api->name, {}, api->defaultInputDevice};
        for (int j = 0; j < api->deviceCount; ++j) {
            const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(i, j);
            const PaDeviceInfo* device = index < 0 ? nullptr : Pa_GetDeviceInfo(index);
            if (device != nullptr) {
                entry.devices.push_back({index, device->name, device->maxInputChannels,
                                         device->maxOutputChannels, device->defaultSampleRate});
            }
        }
        result.push_back(std::move(entry));
    }
    return result;
}

StreamConfig AudioEngine::resolveStreamConfig(const AudioSettings& settings) const {
    StreamConfig config{-1, -1, settings.sampleRate, 512};
    if (!initialized) {
        return config;
    }
    // An output-only stream is saved with an empty input name; opening the
    // default input instead would undo the user's "(none)" at every start.
    if (settings.inputDevice.empty()) {
        config.inputDevice = kNoInputDevice;
    }
    const PaHostApiIndex count = Pa_GetHostApiCount();
    for (PaHostApiIndex i = 0; i < count; ++i) {
        const PaHostApiInfo* api = Pa_GetHostApiInfo(i);
        if (api == nullptr || settings.hostApi != api->name) {
            continue;
        }
        for (int j = 0; j < api->deviceCount; ++j) {
            const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(i, j);
            const PaDeviceInfo* device = index < 0 ? nullptr : Pa_GetDeviceInfo(index);
            if (device == nullptr) {
                continue;
            }
            // No early exit: a later device of the same name wins.
            if (device->maxInputChannels > 0 && settings.inputDevice == device->name) {
                config.inputDevice = index;
            }
            if (device->maxOutputChannels > 0 && settings.outputDevice == device->name) {
                config.outputDevice = index;
            }
        }
        break;
    }
    return config;
}

AudioSettings AudioEngine::currentSettings() const {
    AudioSettings settings;
    settings.sampleRate = sampleRate;
    if (!initialized) {
        return settings;
    }
    if (streamConfig.outputDevice != -1) {
        if (const PaDeviceInfo* output = Pa_GetDeviceInfo(streamConfig.outputDevice)) {
            settings.outputDevice = output->name;
            if (const PaHostApiInfo* api = Pa_GetHostApiInfo(output->hostApi)) {
                settings.hostApi = api->name;
            }
        }
    }
    if (streamConfig.inputDevice != -1) {
        if (const PaDeviceInfo* input = Pa_GetDeviceInfo(streamConfig.inputDevice)) {
            settings.inputDevice = input->name;
        }
    }
    return settings;
}

std::vector<double> AudioEngine::supportedSampleRates(std::int32_t inputDevice,
                                                      std::int32_t outputDevice) const {
    std::vector<double> rates;
    if (!initialized || outputDevice == -1) {
        return rates;
    }
    const PaDeviceInfo* inputInfo = inputDevice == -1 ? nullptr : Pa_GetDeviceInfo(inputDevice);
    const PaDeviceInfo* outputInfo = Pa_GetDeviceInfo(outputDevice);
    if (outputInfo == nullptr) {
        return rates;
    }
    const PaStreamParameters outputParameters =
        streamParameters(outputDevice, *outputInfo, streamChannels(outputInfo, false), false);
    const std::int32_t inputCount = streamChannels(inputInfo, true);
    PaStreamParameters inputParameters{};
    if (inputCount >= 1) {
        inputParameters = streamParameters(inputDevice, *inputInfo, inputCount, true);
    }
    for (const double rate : kSampleRateTable) {
        if (Pa_IsFormatSupported(inputCount >= 1 ? &inputParameters : nullptr, &outputParameters,
                                 rate) == paFormatIsSupported) {
            rates.push_back(rate);
        }
    }
    return rates;
}

PaError showAsioControlPanel(PaDeviceIndex device, void* systemSpecific) {
#if QUENFOR_HAVE_PA_ASIO
    return PaAsio_ShowControlPanel(device, systemSpecific);
#else
    (void)device;
    (void)systemSpecific;
    return paHostApiNotFound;
#endif
}
