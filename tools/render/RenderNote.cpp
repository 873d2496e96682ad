// quenfor-render: renders one note of a SoundFont preset with our synthesizer
// into a stereo 32-bit float WAV file.
//
//   quenfor-render FILE.sf2 --bank B --preset P --key K [--velocity V]
//                  [--seconds S] [--release-after S] [--rate R] -o out.wav

#include "synth/SoundFontFile.h"
#include "synth/SoundFontSynth.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Exit status 2 means the arguments were rejected and the usage text was printed; 1 means reading
// the SoundFont, finding the preset or writing the WAV failed.
constexpr int kUsageError = 2;
constexpr int kRunError = 1;

void printUsage()
{
    std::fprintf(stderr,
                 "usage: quenfor-render FILE.sf2 --bank B --preset P --key K [--velocity V]\n"
                 "                      [--seconds S] [--release-after S] [--rate R] -o OUT.wav\n"
                 "  --velocity V       note velocity, above 0 up to 1 (default 1)\n"
                 "  --seconds S        length of the output in seconds (default 2)\n"
                 "  --release-after S  note-off after S seconds (default: held to the end)\n"
                 "  --rate R           output sample rate in Hz (default 48000)\n");
}

// bank, preset and key start at -1 so parseArguments can tell an option that was never given; a
// releaseAfter of -1 means the note is held to the end.
struct Options
{
    std::string soundFont;
    std::string output;
    long bank = -1, preset = -1, key = -1;
    double velocity = 1.0;
    double seconds = 2.0;
    double releaseAfter = -1.0;
    long rate = 48000;
};

// The value is accepted only when the whole text parses in base 10 and lies in [low, high];
// otherwise value is left untouched. For example "12x" fails because end stops at 'x', and "70000"
// fails against 65535.
bool parseLong(const char* text, long low, long high, long& value)
{
    char* end = nullptr;
    // strtol only sets errno on overflow and never clears it, so errno is reset first, or an older
    // ERANGE would reject good input.
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// Works the same way as parseLong, and also rejects inf and nan, so every value stored in Options
// is finite.
bool parseDouble(const char* text, double& value)
{
    char* end = nullptr;
    errno = 0;
    double parsed = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// Returns an error text, empty when the arguments are fine.
std::string parseArguments(int argc, char** argv, Options& options)
{
    // An argument that is empty or does not start with '-' is taken as the SoundFont path; every
    // other argument is an option whose value is always the next argument, even when that argument
    // starts with '-'.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg.empty() || arg[0] != '-')
        {
            if (!options.soundFont.empty())
                return "more than one SoundFont file given: '" + arg + "'";
            options.soundFont = arg;
            continue;
        }
        if (i + 1 >= argc)
            return "option " + arg + " needs a value";
        const char* value = argv[++i];
        bool ok = true;
        // The range checks after parseDouble run only when parsing succeeded, so --velocity 0
        // parses fine but ok becomes false and the range message follows.
        if (arg == "--bank")
            ok = parseLong(value, 0, 65535, options.bank);
        else if (arg == "--preset")
            ok = parseLong(value, 0, 65535, options.preset);
        else if (arg == "--key")
            ok = parseLong(value, 0, 127, options.key);
        else if (arg == "--velocity")
            ok = parseDouble(value, options.velocity) && options.velocity > 0.0 && options.velocity <= 1.0;
        else if (arg == "--seconds")
            ok = parseDouble(value, options.seconds) && options.seconds > 0.0 && options.seconds <= 3600.0;
        else if (arg == "--release-after")
            ok = parseDouble(value, options.releaseAfter) && options.releaseAfter >= 0.0;
        else if (arg == "--rate")
            ok = parseLong(value, 1000, 384000, options.rate);
        else if (arg == "-o" || arg == "--output")
            options.output = value;
        else
            return "unknown option " + arg;
        if (!ok)
        {
            // -o and --output leave ok true, so only --rate reaches the last branch.
            const char* range = arg == "--bank" || arg == "--preset" ? "an integer from 0 to 65535"
                                : arg == "--key"                     ? "a MIDI key from 0 to 127"
                                : arg == "--velocity"                ? "a number above 0 and at most 1"
                                : arg == "--seconds"                 ? "a number of seconds above 0 and at most 3600"
                                : arg == "--release-after"           ? "a number of seconds, 0 or more"
                                                                     : "a sample rate from 1000 to 384000 Hz";
            return "invalid value '" + std::string(value) + "' for " + arg + ": expected " + range;
        }
    }
    // Required options are checked after the loop, so options may come in any order; a value still
    // at -1 means the option was never given.
    if (options.soundFont.empty())
        return "no SoundFont file given";
    if (options.bank < 0)
        return "--bank is required";
    if (options.preset < 0)
        return "--preset is required";
    if (options.key < 0)
        return "--key is required";
    if (options.output.empty())
        return "-o OUT.wav is required";
    return {};
}

// frames holds interleaved stereo samples, so the frame count is half the vector's size; 96000
// floats, for instance, are written as 48000 frames.
bool writeWav(const std::string& path, const std::vector<float>& frames, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
    {
        std::fprintf(stderr, "quenfor-render: cannot write '%s': %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const sf_count_t count = static_cast<sf_count_t>(frames.size() / 2);
    const bool ok = sf_writef_float(file, frames.data(), count) == count;
    if (!ok)
        std::fprintf(stderr, "quenfor-render: writing '%s' failed: %s\n", path.c_str(), sf_strerror(file));
    // The file is closed even after a short write; both the write and the close must succeed.
    return sf_close(file) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (std::string error = parseArguments(argc, argv, options); !error.empty())
    {
        std::fprintf(stderr, "quenfor-render: %s\n", error.c_str());
        printUsage();
        return kUsageError;
    }

    // Opening the file here first lets the OS reason (strerror) be reported apart from a file that
    // opens but does not load as a SoundFont.
    if (FILE* probe = std::fopen(options.soundFont.c_str(), "rb"))
    {
        std::fclose(probe);
    }
    else
    {
        std::fprintf(stderr, "quenfor-render: cannot open '%s': %s\n", options.soundFont.c_str(), std::strerror(errno));
        return kRunError;
    }
    SoundFontSynth* synth = loadSoundFontFile(options.soundFont.c_str());
    if (synth == nullptr)
    {
        std::fprintf(stderr, "quenfor-render: cannot load '%s': not a readable SoundFont 2 file\n",
                     options.soundFont.c_str());
        return kRunError;
    }
    // The casts cannot truncate because parseLong limited bank and preset to 0..65535; preset is
    // passed before bank.
    const int32_t presetIndex = SoundFontSynth::findPresetIndex(synth, static_cast<uint16_t>(options.preset),
                                                                static_cast<uint16_t>(options.bank));
    if (presetIndex < 0)
    {
        std::fprintf(stderr, "quenfor-render: '%s' has no preset %ld in bank %ld\n", options.soundFont.c_str(),
                     options.preset, options.bank);
        SoundFontSynth::close(synth);
        return kRunError;
    }

    const int rate = static_cast<int>(options.rate);
    SoundFontSynth::setOutput(synth, SoundFontOutputMode::InterleavedStereo, rate, 0.0f);
    // With the defaults of 2 s at 48000 Hz this is 96000 frames, so output holds 192000 floats.
    const auto totalFrames = static_cast<int64_t>(std::llround(options.seconds * rate));
    const int64_t releaseFrame =
        options.releaseAfter >= 0.0 ? static_cast<int64_t>(std::llround(options.releaseAfter * rate)) : -1;

    std::vector<float> output(static_cast<size_t>(totalFrames) * 2);
    SoundFontSynth::noteOn(synth, presetIndex, static_cast<int32_t>(options.key), static_cast<float>(options.velocity));
    constexpr int64_t kChunk = 512;
    bool released = false;
    // Rendering runs in blocks of at most 512 frames, each cut short so that one block ends
    // exactly at releaseFrame and noteOff lands on that frame. With a release at 24000, after 46
    // full blocks (23552 frames) the next block is 448 frames long, and noteOff is sent at frame
    // 24000.
    for (int64_t frame = 0; frame < totalFrames;)
    {
        // A release at 0 sends noteOff before anything is rendered; a release at or past
        // totalFrames never sends it.
        if (!released && releaseFrame >= 0 && frame >= releaseFrame)
        {
            SoundFontSynth::noteOff(synth, presetIndex, static_cast<int32_t>(options.key));
            released = true;
        }
        int64_t chunk = std::min(kChunk, totalFrames - frame);
        if (!released && releaseFrame > frame)
            chunk = std::min(chunk, releaseFrame - frame);
        // Each frame takes two floats, so the block is written at 2 * frame.
        SoundFontSynth::renderFloat(synth, output.data() + 2 * frame, static_cast<int32_t>(chunk));
        frame += chunk;
    }
    // The synth is freed before writing; output already holds every sample.
    SoundFontSynth::close(synth);

    return writeWav(options.output, output, rate) ? 0 : kRunError;
}
