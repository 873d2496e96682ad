#pragma once

// The reference-note synthesizer: a SoundFont 2 file read into memory, played
// by a handful of voices and rendered into float buffers.
//
// It is a plain handle with free operations (static members), not an object
// with behaviour: failures come back as a null handle or a 0 result, nothing
// throws, and there is no lock inside. The owner serialises every call on one
// handle (a mutex held around note-on/off, setOutput and each render).

#include <cstdint>

// Where the loader reads the file from. `read` returns the number of bytes it
// read (the loader treats anything short of the full count as a failure);
// `skip` moves forward by a count of bytes and returns nonzero on success.
struct SoundFontStream
{
    void* data = nullptr;
    int32_t (*read)(void* data, void* destination, uint32_t byteCount) = nullptr;
    int32_t (*skip)(void* data, uint32_t byteCount) = nullptr;
};

// The file-based stream: `data` is a FILE* opened with mode "rb".
int32_t readFileStream(void* data, void* destination, uint32_t byteCount);
int32_t skipFileStream(void* data, uint32_t byteCount);

// Layout of what renderFloat writes for a buffer of n frames.
enum class SoundFontOutputMode : int32_t
{
    InterleavedStereo = 0, // left of frame i at 2i, right at 2i + 1
    SplitStereo = 1,       // left samples 0..n-1, right samples n..2n-1
    Mono = 2,              // frame i at i, no panning
};

enum class SoundFontLoopMode : int32_t
{
    NoLoop = 0,
    Continuous = 1,   // loops until the voice ends
    UntilRelease = 2, // loops until note-off, then plays on to the sample end
};

// Eight envelope parameters. After building: delay, attack and release in
// seconds; hold (decay) in seconds when keyToHold (keyToDecay) is 0, else
// still in timecents because note-on scales it by key; key scalings in
// timecents per key.
struct SoundFontEnvelopeParams
{
    float delay;
    float attack;
    float hold;
    float decay;
    float sustain;
    float release;
    float keyToHold;
    float keyToDecay;
};

// Everything one voice needs, with the preset and instrument levels already
// combined, clamped and converted.
struct SoundFontRegion
{
    SoundFontLoopMode loopMode;
    uint32_t sampleRate;
    uint8_t keyLow, keyHigh, velocityLow, velocityHigh; // both ends included
    uint32_t exclusiveClass;                            // 0 for none
    uint32_t sampleOffset;                              // first sample played
    uint32_t sampleEnd;                                 // at most the sample count
    uint32_t loopStart;
    uint32_t loopEnd; // last loop sample (included); at most the sample count
    int32_t coarseTune;  // semitones
    int32_t fineTune;    // cents, the sample's pitch correction included
    int32_t rootKey;
    int32_t scaleTuning; // cents per key
    float attenuation;   // decibels, 0 to 14.4
    float pan;           // -0.5 (left) to 0.5 (right)
    SoundFontEnvelopeParams volumeEnvelope;     // sustain as amplitude factor
    SoundFontEnvelopeParams modulationEnvelope; // sustain as level 0..1
    int32_t filterQ;      // centibels
    int32_t filterCutoff; // absolute cents
    int32_t modEnvToPitch;
    int32_t modEnvToFilterCutoff;
    int32_t modLfoToFilterCutoff;
    int32_t modLfoToVolume; // centibels
    float modLfoDelay;      // seconds
    int32_t modLfoFrequency; // absolute cents
    int32_t modLfoToPitch;
    float vibLfoDelay; // seconds
    int32_t vibLfoFrequency;
    int32_t vibLfoToPitch;
};

struct SoundFontPreset
{
    char name[20]; // byte 19 is always 0
    uint16_t presetNumber;
    uint16_t bank;
    SoundFontRegion* regions; // owned
    int32_t regionCount;
};

enum class SoundFontEnvelopeSegment : uint8_t
{
    Start = 0,
    Delay = 1,
    Attack = 2,
    Hold = 3,
    Decay = 4,
    Sustain = 5,
    Release = 6,
    Done = 7,
};

struct SoundFontEnvelope
{
    static constexpr uint8_t kExponential = 1; // rate is a per-sample factor
    static constexpr uint8_t kAmplitude = 2;   // the volume envelope

    SoundFontEnvelopeSegment segment;
    uint8_t flags;
    uint16_t velocity; // 0 to 127
    float level;
    float rate;
    int32_t samplesLeft;
    SoundFontEnvelopeParams params;
};

struct SoundFontVoice
{
    int32_t presetIndex; // -1: free
    int32_t key;
    const SoundFontRegion* region;
    double pitchCents;
    double pitchFactor;
    double position; // index into the sample data
    float gainDb;
    float panLeft, panRight;
    uint32_t playIndex;
    uint32_t loopStart, loopEnd; // both 0 when the voice does not loop
    SoundFontEnvelope volumeEnvelope;
    SoundFontEnvelope modulationEnvelope;
    double filterInvQ, filterB0, filterB1, filterA1, filterA2;
    double filterZ1, filterZ2;
    uint8_t filterActive;
    int32_t modLfoDelaySamples;
    float modLfoValue;
    float modLfoDelta;
    int32_t vibLfoDelaySamples;
    float vibLfoValue;
    float vibLfoDelta;
};

struct SoundFontHydra; // the file's preset records, only alive while loading

// The handle. Created by load, destroyed by close.
struct SoundFontSynth
{
    // No real font layers anywhere near 64 regions on one key and velocity;
    // regions past that are not played. 256 voices in all is the polyphony
    // SoundFont players usually have; past it a note-on takes the voices of
    // the oldest note. Both keep a crafted font's note-on and render, which
    // hold the lock the audio callback waits on, short.
    static constexpr int32_t kMaxVoicesPerNote = 64;
    static constexpr int32_t kMaxVoices = 256;

    SoundFontPreset* presets = nullptr; // sorted by bank, number, file order
    float* samples = nullptr;           // the "smpl" data as floats, plus one 0
    SoundFontVoice* voices = nullptr;   // grows four at a time up to kMaxVoices, never shrinks
    int32_t presetCount = 0;
    int32_t voiceCount = 0;
    uint32_t voicePlayIndex = 0; // count of note-ons
    SoundFontOutputMode outputMode = SoundFontOutputMode::InterleavedStereo;
    float outSampleRate = 44100.0f;
    float globalGainDb = 0.0f;

    // --- public operations ---

    // Reads a whole SoundFont 2 file; null on any failure (nothing leaks).
    static SoundFontSynth* load(SoundFontStream* stream);
    // Index of the first preset with that number and bank, or -1.
    static int32_t findPresetIndex(const SoundFontSynth* synth, uint16_t presetNumber, uint16_t bank);
    // Rates below 1 mean 44100. Sounding voices keep their pitch step.
    static void setOutput(SoundFontSynth* synth, SoundFontOutputMode mode, int32_t sampleRate, float gainDb);
    // 0 only when the voice array could not grow; velocity 1.0 is full,
    // 0 or less acts as noteOff. An out-of-range preset index does nothing.
    // Starts at most kMaxVoicesPerNote voices, one per matching region in
    // order.
    static int noteOn(SoundFontSynth* synth, int32_t presetIndex, int32_t key, float velocity);
    // Releases the oldest not-yet-released note of that preset and key.
    static void noteOff(SoundFontSynth* synth, int32_t presetIndex, int32_t key);
    // Overwrites `buffer` with `frames` frames: 2 * frames floats in the
    // stereo modes, `frames` floats in Mono. Never allocates.
    static void renderFloat(SoundFontSynth* synth, float* buffer, int32_t frames);
    static void close(SoundFontSynth* synth);

    // --- building blocks (used by the operations above and by tests) ---

    static int buildPresets(SoundFontSynth* synth, const SoundFontHydra& hydra, uint32_t sampleCount);
    // With an amount: one generator applied to a zone. With a null amount:
    // the preset zone `source` combined into the instrument zone `region`.
    static void applyGenerator(SoundFontRegion* region, uint16_t generator, const uint16_t* amount,
                               const SoundFontRegion* source);
    static void envelopeToSeconds(SoundFontEnvelopeParams* params, bool isVolume);
    static void endVoice(SoundFontSynth* synth, SoundFontVoice* voice);
    static void calcPitchRatio(SoundFontVoice* voice, float outSampleRate);
    static void envelopeSetup(SoundFontEnvelope* envelope, const SoundFontEnvelopeParams& params, int32_t key,
                              int32_t velocity, bool isVolume, float outSampleRate);
    static void envelopeNextSegment(SoundFontEnvelope* envelope, SoundFontEnvelopeSegment leaving,
                                    float outSampleRate);
    static void renderVoice(SoundFontSynth* synth, SoundFontVoice* voice, float* buffer, int32_t frames);
    // An LFO's `value` just moved by a block of its `delta` (direction
    // included), folded back into the triangle between -1 and 1 however far
    // it went; `delta` changes sign when the value is then on the way back.
    static void foldLfo(float* value, float* delta);
};
