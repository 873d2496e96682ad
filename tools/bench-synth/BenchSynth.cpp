// Prints what the synthesizer costs:
//   load     time and peak memory of loading each SoundFont from its file
//   render   CPU time per output frame and per sounding voice at 48 kHz with
//            1, 16, 64 and 256 voices' worth of notes, for a sustaining preset
//            (held notes that keep sounding) and a decaying one (plucked
//            notes that fade), and the real-time factor
//   crafted  for fonts shaped like a broken or hostile download (many layered
//            regions on one key, many such notes at once): load time, note-on
//            time and note-on plus 0.5 s of rendering, in wall time, since
//            note-on and render hold the lock the audio callback waits on
// and, when built with libfluidsynth, the same notes rendered by FluidSynth
// in the same process, with linear and with its default (4th-order)
// interpolation: ours is linear. Both engines render into 512-frame float
// buffers, without reverb or chorus, FluidSynth with a polyphony far above
// the notes struck so that it steals no voice. Both count their sounding
// voices before every buffer: FluidSynth frees a voice when its volume
// envelope has decayed to nothing, ours keeps it, silent, until the note is
// released. So each engine's figure per voice is divided by its own count,
// which is printed beside it, and the ratios are given per frame (the same
// notes) and per voice.
// Build in Release or RelWithDebInfo; figures from a debug build mean little.
//
// Usage: quenfor-bench-synth [--font FILE]... [--sustaining P] [--decaying P]
//                            [--seconds S] [--pluck-seconds T] [--no-fluidsynth]
//                            [--crafted-only | --no-crafted]
// Defaults: both Debian General MIDI fonts; bank 0; as the sustaining preset
// per font the first of presets 19, 16, 48 (looped organs, strings) whose note
// is one voice, so that the voice counts come out exact; as the decaying one
// preset 26, the reference note's guitar. Every row renders about S x 256
// voice-seconds (S = 5): held notes after a second of settling in one run,
// plucked notes from their strike over T seconds (T = 12, longer than most of
// TimGM6mb's guitar decays, after which FluidSynth frees the voices),
// struck again as often as that takes.

#include "CraftedFonts.h"
#include "synth/SoundFontFile.h"
#include "synth/SoundFontSynth.h"

#ifdef QUENFOR_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#endif

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int32_t kRate = 48000;
constexpr int32_t kBufferFrames = 512; // a usual audio callback
constexpr int kVoiceCounts[] = {1, 16, 64, 256};
constexpr int kVelocity = 100;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Render costs are CPU time of the whole process (every thread either engine
// might start): on a shared machine wall time mostly measures the neighbours.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// --- memory ---

// A field of /proc/self/status in kB, or -1.
long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
    {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    }
    return -1;
}

// Starts a new peak (VmHWM) at the current resident size; false when the
// kernel does not allow it.
bool resetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// --- loading ---

long fileSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : -1;
}

// Milliseconds to touch `bytes` of memory fresh from the system: the part of
// a first load that no loader can avoid (the floats it keeps must be
// written once), and on virtual machines a large one.
double freshMemoryMs(size_t bytes)
{
    const auto start = Clock::now();
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return -1.0;
    std::memset(memory, 1, bytes);
    const double ms = secondsSince(start) * 1000.0;
    munmap(memory, bytes);
    return ms;
}

// Times `rounds` loads (the file is in the page cache after the first) and
// the peak memory of one. Returns the last handle, or null.
SoundFontSynth* benchLoad(const std::string& path, int rounds)
{
    const double floorMs = freshMemoryMs(2 * size_t(std::max(0L, fileSize(path))));
    std::vector<double> ms;
    SoundFontSynth* synth = nullptr;
    long peakKb = -1, heldKb = -1;
    for (int i = 0; i < rounds; ++i)
    {
        if (synth != nullptr)
            SoundFontSynth::close(synth);
        const bool peakReset = resetPeakMemory();
        const long before = statusKb("VmRSS");
        const auto start = Clock::now();
        synth = loadSoundFontFile(path.c_str());
        ms.push_back(secondsSince(start) * 1000.0);
        if (synth == nullptr)
        {
            std::printf("load %s: FAILED\n", path.c_str());
            return nullptr;
        }
        if (i == 0)
        {
            peakKb = peakReset ? statusKb("VmHWM") - before : -1;
            heldKb = statusKb("VmRSS") - before;
        }
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("load %s (%.1f MB, %d presets)\n", path.c_str(), fileSize(path) / 1e6, synth->presetCount);
    std::printf("  time: first %.1f ms, median %.1f ms, best %.1f ms of %d (later loads reuse freed memory)\n",
                ms[0], sorted[sorted.size() / 2], sorted[0], rounds);
    std::printf("  floor: %.1f ms to write as much fresh memory as the samples take as floats\n", floorMs);
    if (peakKb >= 0)
        std::printf("  memory: peak %.1f MB during the load, %.1f MB held after it\n", peakKb / 1024.0,
                    heldKb / 1024.0);
    else
        std::printf("  memory: %.1f MB held after the load (peak not measurable here)\n", heldKb / 1024.0);
    return synth;
}

// --- the notes ---

struct Note
{
    int channel; // for FluidSynth, which restrikes a key held on one channel
    int key;
};

// The i-th note: the 25 keys 48..72 in fifths from 60 (so that a few notes
// spread over the range, as a plucked note's decay depends on its key), then
// the same on the next of the 15 melodic channels (9 is percussion).
Note noteNumber(int i)
{
    const int channel = (i / 25) % 15;
    return Note{channel >= 9 ? channel + 1 : channel, 48 + (12 + 7 * (i % 25)) % 25};
}

int activeVoices(const SoundFontSynth* synth)
{
    int count = 0;
    for (int32_t i = 0; i < synth->voiceCount; ++i)
        count += synth->voices[i].presetIndex != -1 ? 1 : 0;
    return count;
}

void silence(SoundFontSynth* synth)
{
    for (int32_t i = 0; i < synth->voiceCount; ++i)
        synth->voices[i].presetIndex = -1;
}

// Strikes notes until at least `wanted` voices sound; returns the notes.
std::vector<Note> chooseNotes(SoundFontSynth* synth, int32_t presetIndex, int wanted)
{
    silence(synth);
    std::vector<Note> notes;
    while (activeVoices(synth) < wanted && notes.size() < 15 * 25)
    {
        notes.push_back(noteNumber(int(notes.size())));
        SoundFontSynth::noteOn(synth, presetIndex, notes.back().key, float(kVelocity) / 127.0f);
    }
    silence(synth);
    return notes;
}

// The first candidate whose note sounds exactly one voice, else the first
// candidate the font has; -1 when it has none.
int32_t chooseSustainedPreset(SoundFontSynth* synth, int& preset)
{
    int32_t fallback = -1;
    int fallbackPreset = -1;
    for (int candidate : {19, 16, 48})
    {
        const int32_t index = SoundFontSynth::findPresetIndex(synth, uint16_t(candidate), 0);
        if (index < 0)
            continue;
        SoundFontSynth::noteOn(synth, index, 60, 1.0f);
        const int voices = activeVoices(synth);
        silence(synth);
        if (voices == 1)
        {
            preset = candidate;
            return index;
        }
        if (fallback < 0)
        {
            fallback = index;
            fallbackPreset = candidate;
        }
    }
    preset = fallbackPreset;
    return fallback;
}

// --- the engines, behind one face ---

struct Engine
{
    const char* name;
    std::function<void(const std::vector<Note>&)> strike; // from silence
    std::function<void()> silence;
    std::function<int()> voices;
    std::function<void(float*)> render; // kBufferFrames interleaved stereo frames
};

Engine ourEngine(SoundFontSynth* synth, int32_t presetIndex)
{
    SoundFontSynth::setOutput(synth, SoundFontOutputMode::InterleavedStereo, kRate, -12.0f);
    return Engine{
        "ours (linear)",
        [=](const std::vector<Note>& notes) {
            for (const Note& n : notes)
                SoundFontSynth::noteOn(synth, presetIndex, n.key, float(kVelocity) / 127.0f);
        },
        [=] { silence(synth); },
        [=] { return activeVoices(synth); },
        [=](float* buffer) { SoundFontSynth::renderFloat(synth, buffer, kBufferFrames); },
    };
}

#ifdef QUENFOR_HAVE_FLUIDSYNTH

constexpr int kFluidPolyphony = 4096; // 16 times the most voices struck

// A FluidSynth synthesizer with the font loaded, set up like ours: 48 kHz,
// no reverb or chorus, everything rendered on the calling thread.
class FluidSynth
{
public:
    explicit FluidSynth(const std::string& font)
    {
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
            fluid_set_log_function(level, nullptr, nullptr);
        settings_ = new_fluid_settings();
        fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
        fluid_settings_setnum(settings_, "synth.gain", 0.2);
        fluid_settings_setint(settings_, "synth.polyphony", kFluidPolyphony);
        fluid_settings_setint(settings_, "synth.reverb.active", 0);
        fluid_settings_setint(settings_, "synth.chorus.active", 0);
        fluid_settings_setint(settings_, "synth.cpu-cores", 1);
        // Ours has no lock inside; its caller holds one around each render.
        fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
        synth_ = new_fluid_synth(settings_);
        if (synth_ != nullptr)
            fontId_ = fluid_synth_sfload(synth_, font.c_str(), 1);
    }
    ~FluidSynth()
    {
        if (synth_ != nullptr)
            delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
    }
    FluidSynth(const FluidSynth&) = delete;
    FluidSynth& operator=(const FluidSynth&) = delete;

    bool ready() const { return synth_ != nullptr && fontId_ != FLUID_FAILED; }

    Engine engine(int bank, int preset, int interpolation, const char* name)
    {
        fluid_synth_t* synth = synth_;
        const int font = fontId_;
        return Engine{
            name,
            [=](const std::vector<Note>& notes) {
                for (int channel = 0; channel < 16; ++channel)
                {
                    if (channel == 9)
                        continue;
                    fluid_synth_program_select(synth, channel, font, bank, preset);
                    fluid_synth_set_interp_method(synth, channel, interpolation);
                }
                for (const Note& n : notes)
                    fluid_synth_noteon(synth, n.channel, n.key, kVelocity);
            },
            [=] { fluid_synth_all_sounds_off(synth, -1); },
            [=] { return fluid_synth_get_active_voice_count(synth); },
            [=](float* buffer) { fluid_synth_write_float(synth, kBufferFrames, buffer, 0, 2, buffer, 1, 2); },
        };
    }

private:
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    int fontId_ = FLUID_FAILED;
};

#endif

// --- measuring ---

// How a preset is played: `cycles` times, strike the notes, render `settle`
// seconds untimed, then `span` seconds timed.
struct Run
{
    double settle;
    double span;
    int cycles;
};

struct Figures
{
    double cpu = 1e300;     // seconds, best round
    double frames = 0;      // timed frames
    double voiceFrames = 0; // the sum over timed buffers of voices x frames
    int firstVoices = 0;    // sounding before the first timed buffer
    int lastVoices = 0;     // sounding after the last

    double nsPerFrame() const { return cpu * 1e9 / frames; }
    double meanVoices() const { return voiceFrames / frames; }
    double nsPerVoiceFrame() const { return voiceFrames > 0 ? cpu * 1e9 / voiceFrames : 0.0; }
    double realTime() const { return frames / kRate / cpu; }
};

// Best of three rounds: a busy machine only ever makes a round slower. The
// voices are counted inside the timed loop, at a cost that is a few
// nanoseconds per buffer for both engines.
Figures measure(const Engine& engine, const std::vector<Note>& notes, const Run& run)
{
    static float buffer[2 * kBufferFrames];
    const auto settleBuffers = static_cast<int64_t>(run.settle * kRate / kBufferFrames);
    const auto spanBuffers = std::max<int64_t>(1, static_cast<int64_t>(run.span * kRate / kBufferFrames));
    Figures f;
    double sink = 0.0;
    for (int round = 0; round < 3; ++round)
    {
        double cpu = 0.0;
        int64_t voiceBuffers = 0;
        for (int cycle = 0; cycle < run.cycles; ++cycle)
        {
            engine.silence();
            engine.render(buffer); // FluidSynth frees silenced voices in its next render
            engine.strike(notes);
            for (int64_t b = 0; b < settleBuffers; ++b)
                engine.render(buffer);
            if (cycle == 0)
                f.firstVoices = engine.voices();
            const double start = cpuSeconds();
            for (int64_t b = 0; b < spanBuffers; ++b)
            {
                voiceBuffers += engine.voices();
                engine.render(buffer);
                sink += buffer[b % (2 * kBufferFrames)];
            }
            cpu += cpuSeconds() - start;
            if (cycle == 0)
                f.lastVoices = engine.voices();
        }
        f.cpu = std::min(f.cpu, cpu);
        f.frames = double(spanBuffers) * kBufferFrames * run.cycles;
        f.voiceFrames = double(voiceBuffers) * kBufferFrames;
    }
    engine.silence();
    if (sink != sink)
        std::printf("  (NaN in the output)\n");
    return f;
}

void printFigures(const char* engine, const Figures& f, const Figures* ours)
{
    char voices[48];
    std::snprintf(voices, sizeof voices, "%d -> %d (mean %.1f)", f.firstVoices, f.lastVoices, f.meanVoices());
    std::printf("  %-20s %-24s %10.1f %12.2f %9.0fx", engine, voices, f.nsPerFrame(), f.nsPerVoiceFrame(),
                f.realTime());
    if (ours != nullptr)
    {
        std::printf("   %6.2fx   ", f.nsPerFrame() / ours->nsPerFrame());
        if (f.voiceFrames > 0)
            std::printf("%6.2fx", f.nsPerVoiceFrame() / ours->nsPerVoiceFrame());
        else
            std::printf("     -");
    }
    std::printf("\n");
}

struct Options
{
    std::vector<std::string> fonts;
    int sustaining = -1; // chosen per font
    int decaying = 26;
    double seconds = 5.0;
    double pluckSeconds = 12.0;
    bool fluidSynth = true;
    bool realFonts = true;
    bool crafted = true;
};

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--font" && hasValue)
            o.fonts.push_back(argv[++i]);
        else if (a == "--sustaining" && hasValue)
            o.sustaining = std::atoi(argv[++i]);
        else if (a == "--decaying" && hasValue)
            o.decaying = std::atoi(argv[++i]);
        else if (a == "--seconds" && hasValue)
            o.seconds = std::max(0.5, std::atof(argv[++i]));
        else if (a == "--pluck-seconds" && hasValue)
            o.pluckSeconds = std::max(0.1, std::atof(argv[++i]));
        else if (a == "--no-fluidsynth")
            o.fluidSynth = false;
        else if (a == "--crafted-only")
            o.realFonts = false;
        else if (a == "--no-crafted")
            o.crafted = false;
        else
            return false;
    }
    if (o.fonts.empty())
        o.fonts = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
    return true;
}

// One preset, every voice count, our engine and (when there) FluidSynth's.
void benchPreset(SoundFontSynth* synth, int32_t presetIndex, int preset, bool sustaining, const Options& options,
                 const std::vector<Engine>& fluidEngines)
{
    const double voiceSeconds = options.seconds * 256;
    std::printf("render 0:%d \"%s\", %s, at %d Hz in %d-frame buffers, %.0f voice-seconds per row, ", preset,
                synth->presets[presetIndex].name, sustaining ? "sustaining" : "decaying", kRate, kBufferFrames,
                voiceSeconds);
    if (sustaining)
        std::printf("held notes after 1 s\n");
    else
        std::printf("plucked notes over %.0f s from the strike\n", options.pluckSeconds);
    std::printf("  %6s  %-20s %-24s %10s %12s %10s", "notes", "engine", "voices first -> last", "ns/frame",
                "ns/voice-fr", "real-time");
    if (!fluidEngines.empty())
        std::printf("   %s", "vs ours: per frame, per voice");
    std::printf("\n");
    const Engine ours = ourEngine(synth, presetIndex);
    for (int wanted : kVoiceCounts)
    {
        const std::vector<Note> notes = chooseNotes(synth, presetIndex, wanted);
        Run run{1.0, voiceSeconds / wanted, 1};
        if (!sustaining)
            run = Run{0.0, options.pluckSeconds, std::max(1, int(voiceSeconds / wanted / options.pluckSeconds + 0.5))};
        const Figures own = measure(ours, notes, run);
        std::printf("  %6zu", notes.size());
        printFigures(ours.name, own, nullptr);
        if (sustaining && own.lastVoices != own.firstVoices)
            std::printf("          (some of our voices stopped: the preset does not hold)\n");
        for (const Engine& fluid : fluidEngines)
        {
            const Figures f = measure(fluid, notes, run);
            std::printf("  %6s", "");
            printFigures(fluid.name, f, &own);
#ifdef QUENFOR_HAVE_FLUIDSYNTH
            if (f.firstVoices >= kFluidPolyphony)
                std::printf("          (FluidSynth reached its polyphony: voices were stolen)\n");
#endif
        }
        std::fflush(stdout);
    }
}

// --- crafted fonts ---

struct CraftedShape
{
    const char* name;
    int presetLayers, instrumentLayers;
    int notes; // keys 0, 1, ... struck one after the other
};

constexpr CraftedShape kCraftedShapes[] = {
    {"256 x 256 layers, 1 note", 256, 256, 1},
    {"16 x 16 layers, 1 note", 16, 16, 1},
    {"64 layers, 1 note", 1, 64, 1},
    {"16 x 16 layers, 128 notes", 16, 16, 128},
};

double millisecondsSince(Clock::time_point start) { return secondsSince(start) * 1000.0; }

// Best of three rounds of: load; strike from silence; render 0.5 s.
void benchCraftedShape(const CraftedShape& shape)
{
    static float buffer[2 * kBufferFrames];
    const std::vector<uint8_t> bytes = sftest::buildSoundFont(sftest::layeredFont(shape.presetLayers,
                                                                                  shape.instrumentLayers));
    const int64_t renderBuffers = (kRate / 2 + kBufferFrames - 1) / kBufferFrames;
    double loadMs = 1e300, noteOnMs = 1e300, totalMs = 1e300;
    int voices = 0;
    double sink = 0.0;
    for (int round = 0; round < 3; ++round)
    {
        auto start = Clock::now();
        sftest::SynthPtr synth = sftest::loadFromBytes(bytes);
        loadMs = std::min(loadMs, millisecondsSince(start));
        if (!synth)
        {
            std::printf("  %-28s refused by the loader\n", shape.name);
            return;
        }
        SoundFontSynth::setOutput(synth.get(), SoundFontOutputMode::InterleavedStereo, kRate, -12.0f);
        start = Clock::now();
        for (int key = 0; key < shape.notes; ++key)
            SoundFontSynth::noteOn(synth.get(), 0, key % 128, 1.0f);
        const double noteOn = millisecondsSince(start);
        voices = activeVoices(synth.get());
        for (int64_t b = 0; b < renderBuffers; ++b)
        {
            SoundFontSynth::renderFloat(synth.get(), buffer, kBufferFrames);
            sink += buffer[b % (2 * kBufferFrames)];
        }
        noteOnMs = std::min(noteOnMs, noteOn);
        totalMs = std::min(totalMs, millisecondsSince(start));
    }
    std::printf("  %-28s %7.1f KB %10.2f %10.3f %14.3f %8d\n", shape.name, bytes.size() / 1000.0, loadMs, noteOnMs,
                totalMs, voices);
    if (sink != sink)
        std::printf("  (NaN in the output)\n");
}

void benchCraftedFonts()
{
    std::printf("crafted fonts, at %d Hz in %d-frame buffers, best of 3, wall time in ms\n", kRate, kBufferFrames);
    std::printf("  %-28s %10s %10s %10s %14s %8s\n", "shape", "file", "load", "note-on", "+ 0.5 s render",
                "voices");
    for (const CraftedShape& shape : kCraftedShapes)
    {
        benchCraftedShape(shape);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
    {
        std::fprintf(stderr,
                     "usage: %s [--font FILE]... [--sustaining P] [--decaying P] [--seconds S] "
                     "[--pluck-seconds T] [--no-fluidsynth] [--crafted-only | --no-crafted]\n",
                     argv[0]);
        return 2;
    }
#ifndef QUENFOR_HAVE_FLUIDSYNTH
    if (options.fluidSynth)
        std::printf("(built without libfluidsynth: no comparison)\n");
#endif

    if (options.crafted)
        benchCraftedFonts();
    int failures = 0;
    for (const std::string& font : options.realFonts ? options.fonts : std::vector<std::string>{})
    {
        const bool small = fileSize(font) < 50'000'000;
        SoundFontSynth* synth = benchLoad(font, small ? 9 : 3);
        if (synth == nullptr)
        {
            ++failures;
            continue;
        }
#ifdef QUENFOR_HAVE_FLUIDSYNTH
        std::unique_ptr<FluidSynth> fluid;
        if (options.fluidSynth)
        {
            fluid = std::make_unique<FluidSynth>(font);
            if (!fluid->ready())
            {
                std::printf("  FluidSynth could not load %s: no comparison\n", font.c_str());
                fluid.reset();
            }
        }
#endif
        int sustaining = options.sustaining;
        const int32_t sustainingIndex = sustaining >= 0 ? SoundFontSynth::findPresetIndex(synth, uint16_t(sustaining), 0)
                                                        : chooseSustainedPreset(synth, sustaining);
        const int32_t decayingIndex = SoundFontSynth::findPresetIndex(synth, uint16_t(options.decaying), 0);
        for (auto [index, preset, holds] : {std::tuple{sustainingIndex, sustaining, true},
                                            std::tuple{decayingIndex, options.decaying, false}})
        {
            if (index < 0)
            {
                std::printf("  no preset 0:%d\n", preset);
                ++failures;
                continue;
            }
            std::vector<Engine> fluidEngines;
#ifdef QUENFOR_HAVE_FLUIDSYNTH
            if (fluid)
            {
                fluidEngines.push_back(fluid->engine(0, preset, FLUID_INTERP_LINEAR, "FluidSynth linear"));
                fluidEngines.push_back(fluid->engine(0, preset, FLUID_INTERP_4THORDER, "FluidSynth 4th order"));
            }
#endif
            benchPreset(synth, index, preset, holds, options, fluidEngines);
        }
        SoundFontSynth::close(synth);
    }
    return failures == 0 ? 0 : 1;
}
