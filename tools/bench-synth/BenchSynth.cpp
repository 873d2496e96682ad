// Prints what the synthesizer costs:
//   load     time and peak memory of loading each SoundFont from its file
//   render   nanoseconds per voice per output frame at 48 kHz with 1, 16, 64
//            and 256 sustained voices, and the real-time factor
// and, when `fluidsynth` is on the PATH, the same held notes rendered by
// FluidSynth's fast file render (reverb and chorus off, output to /dev/null)
// for comparison, with its default and with linear interpolation. Its render
// cost is the difference between a long and a short render, so that start-up
// and font loading drop out. Every voice count renders the same number of
// voice-frames (S seconds of 256 voices), so that small counts are measured
// over long enough runs.
// Build in Release or RelWithDebInfo; figures from a debug build mean little.
//
// Usage: quenfor-bench-synth [--font FILE]... [--bank B] [--preset P]
//                            [--seconds S] [--no-fluidsynth] [--keep DIR]
// Defaults: both Debian General MIDI fonts; per font the first of bank 0
// presets 19, 16, 48 (looped organs, strings) whose note is one voice, so
// that the voice counts come out exact; S = 5 s.

#include "synth/SoundFontFile.h"
#include "synth/SoundFontSynth.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int32_t kRate = 48000;
constexpr int32_t kBufferFrames = 512; // a usual audio callback
constexpr int kVoiceCounts[] = {1, 16, 64, 256};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Render costs are CPU time (user and system), ours and FluidSynth's alike:
// on a shared machine wall time mostly measures the neighbours.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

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

// --- the held notes ---

struct Note
{
    int channel; // for FluidSynth, which restrikes a key held on one channel
    int key;
};

// The i-th note: keys 48..72 on the 15 melodic channels (9 is percussion).
Note noteNumber(int i)
{
    const int channel = i % 15;
    return Note{channel >= 9 ? channel + 1 : channel, 48 + (i / 15) % 25};
}

int activeVoices(const SoundFontSynth* synth)
{
    int count = 0;
    for (int32_t i = 0; i < synth->voiceCount; ++i)
        count += synth->voices[i].presetIndex != -1 ? 1 : 0;
    return count;
}

// Strikes notes until at least `wanted` voices sound; returns the notes.
std::vector<Note> strikeNotes(SoundFontSynth* synth, int32_t presetIndex, int wanted)
{
    std::vector<Note> notes;
    while (activeVoices(synth) < wanted && notes.size() < 15 * 25)
    {
        notes.push_back(noteNumber(int(notes.size())));
        SoundFontSynth::noteOn(synth, presetIndex, notes.back().key, 100.0f / 127.0f);
    }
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
        for (int32_t i = 0; i < synth->voiceCount; ++i)
            synth->voices[i].presetIndex = -1;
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

struct RenderFigures
{
    int voices;
    double nsPerVoiceFrame;
    double realTimeFactor;
};

// Renders `seconds` of the notes after one second of settling (attacks and
// decays done), best of three rounds; fails when voices stop on the way (the
// preset must hold).
bool benchRender(SoundFontSynth* synth, int32_t presetIndex, int wanted, double seconds, std::vector<Note>& notes,
                 RenderFigures& figures)
{
    for (int32_t i = 0; i < synth->voiceCount; ++i)
        synth->voices[i].presetIndex = -1;
    SoundFontSynth::setOutput(synth, SoundFontOutputMode::InterleavedStereo, kRate, -12.0f);
    notes = strikeNotes(synth, presetIndex, wanted);
    figures.voices = activeVoices(synth);

    static float buffer[2 * kBufferFrames];
    for (int32_t done = 0; done < kRate; done += kBufferFrames)
        SoundFontSynth::renderFloat(synth, buffer, kBufferFrames);
    const auto blocks = static_cast<int64_t>(seconds * kRate / kBufferFrames / 3.0);
    double sink = 0.0;
    double elapsed = 1e300;
    for (int round = 0; round < 3; ++round)
    {
        const double start = cpuSeconds();
        for (int64_t b = 0; b < blocks; ++b)
        {
            SoundFontSynth::renderFloat(synth, buffer, kBufferFrames);
            sink += buffer[b % (2 * kBufferFrames)];
        }
        elapsed = std::min(elapsed, cpuSeconds() - start);
    }
    const int stillSounding = activeVoices(synth);
    const double frames = double(blocks) * kBufferFrames;
    figures.nsPerVoiceFrame = elapsed * 1e9 / (frames * figures.voices);
    figures.realTimeFactor = frames / kRate / elapsed;
    if (sink != sink)
        std::printf("  (NaN in the output)\n");
    return stillSounding == figures.voices;
}

// --- FluidSynth ---

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void putDelta(std::vector<uint8_t>& out, uint32_t ticks)
{
    uint8_t bytes[5];
    int n = 0;
    do
    {
        bytes[n++] = ticks & 0x7F;
        ticks >>= 7;
    } while (ticks != 0);
    while (n-- > 0)
        out.push_back(static_cast<uint8_t>(bytes[n] | (n > 0 ? 0x80 : 0)));
}

// A type-0 MIDI file: every channel set to the preset, all notes struck at
// once, released after `seconds`. 480 ticks per quarter at 120 bpm: 960 per
// second.
std::vector<uint8_t> heldNotesMidi(const std::vector<Note>& notes, int bank, int preset, double seconds)
{
    std::vector<uint8_t> track;
    for (int channel = 0; channel < 16; ++channel)
    {
        if (channel == 9)
            continue;
        for (uint8_t byte : {uint8_t(0xB0 | channel), uint8_t(0), uint8_t(bank & 0x7F)})
            track.push_back(byte);
        putDelta(track, 0);
        track.push_back(static_cast<uint8_t>(0xC0 | channel));
        track.push_back(static_cast<uint8_t>(preset & 0x7F));
        putDelta(track, 0);
    }
    for (const Note& n : notes)
    {
        for (uint8_t byte : {uint8_t(0x90 | n.channel), uint8_t(n.key), uint8_t(100)})
            track.push_back(byte);
        putDelta(track, 0);
    }
    track.pop_back(); // the delta after the last note-on becomes the hold
    putDelta(track, static_cast<uint32_t>(seconds * 960.0));
    for (const Note& n : notes)
    {
        for (uint8_t byte : {uint8_t(0x80 | n.channel), uint8_t(n.key), uint8_t(0)})
            track.push_back(byte);
        putDelta(track, 0);
    }
    for (uint8_t byte : {0xFF, 0x2F, 0x00})
        track.push_back(byte);
    // Bank select comes first in the track, so the leading delta is 0.
    track.insert(track.begin(), 0);

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    putU32(file, 6);
    for (uint8_t byte : {0, 0, 0, 1, 0x01, 0xE0})
        file.push_back(byte);
    for (char c : {'M', 'T', 'r', 'k'})
        file.push_back(static_cast<uint8_t>(c));
    putU32(file, static_cast<uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

// Runs a program with its arguments (no shell) and returns the CPU time it
// used in seconds, or -1 when it could not run or failed.
double timedRun(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1.0;
    if (pid == 0)
    {
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0)
        {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool fluidSynthAvailable()
{
    return timedRun({"fluidsynth", "--version"}) >= 0.0;
}

// FluidSynth's render cost of the notes in ns per voice per frame: two
// renders of different lengths, the difference divided by the extra frames.
// `commands` is a FluidSynth command file (interpolation), or empty.
double fluidSynthNsPerVoiceFrame(const std::string& font, const std::vector<Note>& notes, int voices, int bank,
                                 int preset, double seconds, const std::string& dir, const std::string& commands)
{
    const double lengths[2] = {1.0, 1.0 + seconds};
    std::vector<std::string> runs[2];
    for (int i = 0; i < 2; ++i)
    {
        const std::string midi = dir + "/held-notes-" + std::to_string(i) + ".mid";
        if (!writeFile(midi, heldNotesMidi(notes, bank, preset, lengths[i])))
            return -1.0;
        std::vector<std::string>& args = runs[i];
        args = {"fluidsynth", "-q", "-n", "-i", "-F", "/dev/null", "-T", "raw", "-O",
                                         "float", "-r", std::to_string(kRate), "-R", "0", "-C", "0", "-g", "0.2",
                                         "-o", "synth.polyphony=4096", "-o", "synth.cpu-cores=1"};
        if (!commands.empty())
        {
            args.push_back("-f");
            args.push_back(commands);
        }
        args.push_back(font);
        args.push_back(midi);
    }
    // Best of three, short and long taking turns: a busy machine only ever
    // makes a run slower, and disturbs both alike.
    double best[2] = {1e300, 1e300};
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 2; ++i)
        {
            const double t = timedRun(runs[i]);
            if (t < 0.0)
                return -1.0;
            best[i] = std::min(best[i], t);
        }
    }
    return (best[1] - best[0]) * 1e9 / ((lengths[1] - lengths[0]) * kRate * voices);
}

struct Options
{
    std::vector<std::string> fonts;
    int bank = 0;
    int preset = -1; // chosen per font
    double seconds = 5.0;
    bool fluidSynth = true;
    std::string keep;
};

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--font" && hasValue)
            o.fonts.push_back(argv[++i]);
        else if (a == "--bank" && hasValue)
            o.bank = std::atoi(argv[++i]);
        else if (a == "--preset" && hasValue)
            o.preset = std::atoi(argv[++i]);
        else if (a == "--seconds" && hasValue)
            o.seconds = std::max(0.5, std::atof(argv[++i]));
        else if (a == "--keep" && hasValue)
            o.keep = argv[++i];
        else if (a == "--no-fluidsynth")
            o.fluidSynth = false;
        else
            return false;
    }
    if (o.fonts.empty())
        o.fonts = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
    {
        std::fprintf(stderr,
                     "usage: %s [--font FILE]... [--bank B] [--preset P] [--seconds S] [--no-fluidsynth] "
                     "[--keep DIR]\n",
                     argv[0]);
        return 2;
    }
    const bool fluid = options.fluidSynth && fluidSynthAvailable();
    if (options.fluidSynth && !fluid)
        std::printf("(fluidsynth not found: no comparison)\n");

    // Scratch folder for the MIDI files and the interpolation command file.
    std::string dir = options.keep;
    char scratch[] = "/tmp/quenfor-bench-synth-XXXXXX";
    if (dir.empty() && fluid)
    {
        if (mkdtemp(scratch) == nullptr)
            return 1;
        dir = scratch;
    }
    if (!options.keep.empty())
        mkdir(dir.c_str(), 0755);
    const std::string linearCommands = dir + "/linear.cmd";
    if (fluid)
        writeFile(linearCommands, {'i', 'n', 't', 'e', 'r', 'p', ' ', '1', '\n'});

    int failures = 0;
    for (const std::string& font : options.fonts)
    {
        const bool small = fileSize(font) < 50'000'000;
        SoundFontSynth* synth = benchLoad(font, small ? 9 : 3);
        if (synth == nullptr)
        {
            ++failures;
            continue;
        }
        int preset = options.preset;
        const int32_t presetIndex =
            preset >= 0 ? SoundFontSynth::findPresetIndex(synth, uint16_t(preset), uint16_t(options.bank))
                        : chooseSustainedPreset(synth, preset);
        if (presetIndex < 0)
        {
            std::printf("  no preset %d:%d\n", options.bank, preset);
            SoundFontSynth::close(synth);
            ++failures;
            continue;
        }
        std::printf("render %d:%d \"%s\" at %d Hz, %d-frame buffers, %.0f voice-seconds each\n", options.bank,
                    preset, synth->presets[presetIndex].name, kRate, kBufferFrames, options.seconds * 256);
        std::printf("  %6s %6s %10s %10s", "voices", "notes", "ns/v/frame", "real-time");
        if (fluid)
            std::printf(" %14s %8s %14s %8s", "fluid ns/v/fr", "speedup", "fluid-lin ns", "speedup");
        std::printf("\n");
        for (int wanted : kVoiceCounts)
        {
            std::vector<Note> notes;
            RenderFigures f{};
            const double seconds = options.seconds * 256 / wanted;
            const bool held = benchRender(synth, presetIndex, wanted, seconds, notes, f);
            std::printf("  %6d %6zu %10.2f %9.0fx", f.voices, notes.size(), f.nsPerVoiceFrame, f.realTimeFactor);
            if (fluid)
            {
                const double ns =
                    fluidSynthNsPerVoiceFrame(font, notes, f.voices, options.bank, preset, seconds, dir, "");
                const double nsLinear = fluidSynthNsPerVoiceFrame(font, notes, f.voices, options.bank, preset,
                                                                  seconds, dir, linearCommands);
                std::printf(" %14.2f %7.2fx %14.2f %7.2fx", ns, ns / f.nsPerVoiceFrame, nsLinear,
                            nsLinear / f.nsPerVoiceFrame);
            }
            std::printf("%s\n", held ? "" : "  (some voices stopped: preset does not hold)");
            std::fflush(stdout);
        }
        SoundFontSynth::close(synth);
    }
    if (fluid && options.keep.empty())
    {
        std::remove(linearCommands.c_str());
        std::remove((dir + "/held-notes-0.mid").c_str());
        std::remove((dir + "/held-notes-1.mid").c_str());
        rmdir(dir.c_str());
    }
    return failures == 0 ? 0 : 1;
}
