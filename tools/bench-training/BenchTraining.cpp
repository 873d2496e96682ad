// quenfor-bench-training [SOUNDFONT.sf2]
//
// Prints what a training session costs at 44.1 and 48 kHz:
// - start (building the note detector and its variable-Q kernel);
// - one 50 ms update step while idle (quiet input: onset frames only), while
//   collecting a window after an onset, and on the step that analyses a full
//   window;
// - the detection's average share of one core in real time;
// - one audio callback (pushInput + mixReferenceNote of 512 frames and the
//   output limit on both channels) with a reference note sounding, against
//   the 512-frame period, and the output limit alone (averaged over batches).
// Steps and callbacks are timed in the CPU time of the calling thread (mean,
// median, 99th and 99.9th percentile, maximum), with the largest wall-clock
// time beside them.
// Targets: average CPU < 0.5 % of a core, worst update step < 2 ms at 48 kHz,
// callback < 2 % of its period.

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "SessionTestSupport.h"
#include "StepTimes.h"
#include "audio/FullScaleLimit.h"
#include "synth/SoundFontSynth.h"
#include "training/TrainingSessionController.h"

namespace {

using bench::Lap;
using bench::Stopwatch;
using Stats = bench::StepTimes;

void printStats(const char* label, Stats& s) {
    std::printf("  %-27s CPU mean %7.1f  median %7.1f  99%% %7.1f  99.9%% %7.1f  max %7.1f us   wall max %8.1f us"
                "   (%ld)\n",
                label, s.mean(), s.percentile(50.0), s.percentile(99.0), s.percentile(99.9), s.worst(), s.wallWorst(),
                s.count());
}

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
        const Stopwatch watch;
        controller.start(sessionSettings("A2", "A2", TrainingMode::Ear));
        start.add(watch.lap());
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
        const Stopwatch watch;
        controller.update();
        const Lap step = watch.lap();
        all.add(step);
        if (analysed) analysing.add(step);
        else if (before == DetectorStatus::Collecting || controller.detector->status() == DetectorStatus::Collecting)
            collecting.add(step);
        else if (before != DetectorStatus::WarmingUp)
            idle.add(step);
    }
    const double streamSeconds = static_cast<double>(stream.size()) / sampleRate;
    const double cpuShare = all.cpuTotal() / 1e6 / streamSeconds * 100.0;

    // One callback with a reference note sounding.
    Stats callback, limit;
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
            const Stopwatch watch;
            session.pushInput(input, 512);
            session.mixReferenceNote(left.data(), right.data(), 512);
            limitToFullScale(left.data(), left.size());
            limitToFullScale(right.data(), right.size());
            callback.add(watch.lap());
        }
        // A clock reading costs more than the limit itself: time batches.
        constexpr int kBatch = 1000;
        for (int i = 0; i < 100; ++i) {
            const Stopwatch watch;
            for (int j = 0; j < kBatch; ++j) {
                limitToFullScale(left.data(), left.size());
                limitToFullScale(right.data(), right.size());
            }
            const Lap batch = watch.lap();
            limit.add(Lap{batch.cpuUs / kBatch, batch.wallUs / kBatch});
        }
        session.stop();
    }
    const double periodUs = 512.0 / sampleRate * 1e6;

    std::printf("%d Hz (times in CPU time of the thread; count in brackets)\n", rate);
    printStats("start (kernel build)", start);
    printStats("update, idle", idle);
    printStats("update, collecting", collecting);
    printStats("update, analysing a window", analysing);
    printStats("update, every step", all);
    std::printf("  detection CPU               %.3f %% of one core (target < 0.5 %%)\n", cpuShare);
    std::printf("  worst update step           CPU %.3f ms, 99.9%% %.3f ms (target < 2 ms at 48 kHz%s); "
                "wall clock %.3f ms\n",
                all.worst() / 1000.0, all.percentile(99.9) / 1000.0,
                rate == 48000 ? (all.worst() < 2000.0 ? ": met" : ": MISSED") : "", all.wallWorst() / 1000.0);
    if (callback.count() > 0) {
        printStats("callback, 512 frames + note", callback);
        printStats("output limit, 2 x 512 frames", limit);
        std::printf("  callback share of %.1f ms    CPU mean %.2f %%   99.9%% %.2f %%   max %.2f %% (target < 2 %%)\n",
                    periodUs / 1000.0, callback.mean() / periodUs * 100.0, callback.percentile(99.9) / periodUs * 100.0,
                    callback.worst() / periodUs * 100.0);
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
