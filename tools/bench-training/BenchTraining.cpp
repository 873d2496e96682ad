// quenfor-bench-training [SOUNDFONT.sf2]
//
// Prints what a training session costs at 44.1 and 48 kHz:
// - start (building the note detector and its variable-Q kernel);
// - one 50 ms update step while idle (quiet input: onset frames only), while
//   collecting a window after an onset, and on the step that analyses a full
//   window, each as mean and worst time;
// - the detection's average share of one core in real time;
// - one audio callback (pushInput + mixReferenceNote of 512 frames) with a
//   reference note sounding, against the 512-frame period.
// Targets: average CPU < 0.5 % of a core, worst update step < 2 ms at 48 kHz,
// callback < 2 % of its period.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "SessionTestSupport.h"
#include "synth/SoundFontSynth.h"
#include "training/TrainingSessionController.h"

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Stats {
    double total = 0.0;
    double worst = 0.0;
    long count = 0;
    std::vector<double> all;
    void add(double us) {
        total += us;
        worst = std::max(worst, us);
        ++count;
        all.push_back(us);
    }
    double mean() const { return count > 0 ? total / static_cast<double>(count) : 0.0; }
    // On a busy machine the single worst time is often a preemption; the
    // 99.9th percentile tells the callback's own cost.
    double percentile(double p) {
        if (all.empty()) return 0.0;
        std::sort(all.begin(), all.end());
        return all[static_cast<std::size_t>(p / 100.0 * static_cast<double>(all.size() - 1))];
    }
};

void benchRate(int rate, const char* soundFontPath) {
    const float sampleRate = static_cast<float>(rate);
    std::mutex synthMutex;
    SoundFontSynth* noSynth = nullptr;
    DetectionConfig config;
    config.notesPerSession = 1000000;  // never ends on its own

    // Start: the detector and its kernel.
    TrainingSessionController controller(&noSynth, &synthMutex, sampleRate, config);
    Stats start;
    for (int i = 0; i < 10; ++i) {
        controller.stop();
        const auto t0 = Clock::now();
        controller.start(sessionSettings("A2", "A2", TrainingMode::Ear));
        start.add(microseconds(Clock::now() - t0));
    }

    // Update steps over a minute of plucks (a new note every 1.5 s) in quiet noise.
    std::vector<float> stream;
    const int notes[] = {40, 45, 52, 57, 64, 69, 76, 81, 88, 93};
    for (int i = 0; i < 40; ++i) {
        const std::vector<float> quiet = noiseFloor(0.3f, sampleRate, static_cast<std::uint32_t>(i + 1));
        const std::vector<float> note = pluck(notes[i % 10], 1.2f, sampleRate, 0.5f);
        stream.insert(stream.end(), quiet.begin(), quiet.end());
        stream.insert(stream.end(), note.begin(), note.end());
    }
    bool analysed = false;
    controller.hooks.onMagnitudes = [&](const std::vector<float>&) { analysed = true; };
    Stats idle, collecting, analysing, all;
    const std::size_t tickFrames = static_cast<std::size_t>(sampleRate * 0.05f);
    std::size_t nextTick = tickFrames;
    for (std::size_t done = 0; done + 512 <= stream.size(); done += 512) {
        controller.pushInput(stream.data() + done, 512);
        if (done + 512 < nextTick) continue;
        nextTick += tickFrames;
        const DetectorStatus before = controller.detector->status();
        analysed = false;
        const auto t0 = Clock::now();
        controller.update();
        const double us = microseconds(Clock::now() - t0);
        all.add(us);
        if (analysed) analysing.add(us);
        else if (before == DetectorStatus::Collecting || controller.detector->status() == DetectorStatus::Collecting)
            collecting.add(us);
        else if (before != DetectorStatus::WarmingUp)
            idle.add(us);
    }
    const double streamSeconds = static_cast<double>(stream.size()) / sampleRate;
    const double cpuShare = all.total / 1e6 / streamSeconds * 100.0;

    // One callback with a reference note sounding.
    Stats callback;
    SynthHandle handle = loadSynth(soundFontPath, rate);
    SoundFontSynth* synth = handle.get();
    if (synth != nullptr) {
        TrainingSessionController session(&synth, &synthMutex, sampleRate, config);
        session.presetIndex = std::max(0, SoundFontSynth::findPresetIndex(synth, 26, 0));
        session.start(sessionSettings("E4", "E4", TrainingMode::Ear));
        std::vector<float> left(512), right(512);
        for (int i = 0; i < 4000; ++i) {
            if (i % 300 == 0) session.replayReferenceNote();  // keep the note from fading out
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            const float* input = stream.data() + static_cast<std::size_t>(i % 1000) * 512;
            const auto t0 = Clock::now();
            session.pushInput(input, 512);
            session.mixReferenceNote(left.data(), right.data(), 512);
            callback.add(microseconds(Clock::now() - t0));
        }
        session.stop();
    }
    const double periodUs = 512.0 / sampleRate * 1e6;

    std::printf("%d Hz\n", rate);
    std::printf("  start (kernel build)        mean %8.1f us   worst %8.1f us\n", start.mean(), start.worst);
    std::printf("  update, idle                mean %8.1f us   worst %8.1f us   (%ld steps)\n", idle.mean(), idle.worst, idle.count);
    std::printf("  update, collecting          mean %8.1f us   worst %8.1f us   (%ld steps)\n", collecting.mean(), collecting.worst, collecting.count);
    std::printf("  update, analysing a window  mean %8.1f us   worst %8.1f us   (%ld steps)\n", analysing.mean(), analysing.worst, analysing.count);
    std::printf("  detection CPU               %.3f %% of one core (target < 0.5 %%)\n", cpuShare);
    std::printf("  worst update step           %.3f ms (target < 2 ms at 48 kHz)\n", all.worst / 1000.0);
    if (callback.count > 0) {
        const double p999 = callback.percentile(99.9);
        std::printf("  callback, 512 frames + note mean %6.1f us   99.9%% %6.1f us   worst %6.1f us\n",
                    callback.mean(), p999, callback.worst);
        std::printf("  callback share of %.1f ms    mean %.2f %%   99.9%% %.2f %%   worst %.2f %% (target < 2 %%)\n",
                    periodUs / 1000.0, callback.mean() / periodUs * 100.0, p999 / periodUs * 100.0,
                    callback.worst / periodUs * 100.0);
    } else {
        std::printf("  callback: no SoundFont, not measured\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* soundFont = argc > 1 ? argv[1] : "/usr/share/sounds/sf2/TimGM6mb.sf2";
    for (int rate : {44100, 48000}) benchRate(rate, soundFont);
    return 0;
}
