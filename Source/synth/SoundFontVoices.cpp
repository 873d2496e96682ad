// Starting and releasing voices, and the envelope segment machine shared by
// the volume and the modulation envelope.

#include "synth/SoundFontDsp.h"
#include "synth/SoundFontSynth.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace
{

// One exponential segment multiplies the level by e^-9.226 (about -80 dB).
constexpr double kExponentialSpan = -9.226;

// Output samples of `seconds` at `outSampleRate`, truncated.
int32_t samplesOf(float seconds, float outSampleRate)
{
    // A duration shorter than one output sample gives 0, which envelopeNextSegment reads as a
    // segment to skip.
    return truncateToInt(seconds * outSampleRate);
}

// Only the kExponential bit of flags is touched, so the kAmplitude bit set in envelopeSetup
// survives every segment change.
void setSegment(SoundFontEnvelope* envelope, SoundFontEnvelopeSegment segment, float level, float rate,
                bool exponential, int32_t samples)
{
    envelope->segment = segment;
    envelope->level = level;
    envelope->rate = rate;
    envelope->samplesLeft = samples;
    if (exponential)
        envelope->flags |= SoundFontEnvelope::kExponential;
    else
        envelope->flags &= static_cast<uint8_t>(~SoundFontEnvelope::kExponential);
}

// Hold or decay scaled by key: timecents to seconds, 0 below -10000.
float keyScaledSeconds(float timecents, float perKey, int32_t key)
{
    // Key 60 leaves the time unscaled; with perKey 100 at key 72 the exponent drops by 1200,
    // halving the time, and 0 timecents at key 60 gives 1 second.
    const float x = static_cast<float>(60 - double(key)) * perKey + timecents;
    return x < -10000.0f ? 0.0f : std::pow(2.0f, x / 1200.0f);
}

// How many note-ons before `stamp` the voice's note was struck. A
// difference, so that the count wrapping round changes nothing: comparing
// play indices themselves would make the newest note the oldest there.
uint32_t noteAge(uint32_t stamp, const SoundFontVoice& voice)
{
    // Unsigned subtraction: with stamp 2 and playIndex 0xFFFFFFFF the age is 3, and voices of the
    // note-on stamp itself have age 0.
    return stamp - voice.playIndex;
}

// The voice of the oldest note. Voices of the note-on `stamp` itself are
// never taken. Null when there is no other voice.
SoundFontVoice* oldestVoice(SoundFontSynth* synth, uint32_t stamp)
{
    SoundFontVoice* oldest = nullptr;
    // Starting at 0 with a strict comparison is what keeps age-0 voices (the current note) from
    // ever being chosen.
    uint32_t oldestAge = 0;
    for (int32_t i = 0; i < synth->voiceCount; ++i)
    {
        SoundFontVoice& voice = synth->voices[i];
        const uint32_t age = noteAge(stamp, voice);
        if (age > oldestAge)
        {
            oldest = &voice;
            oldestAge = age;
        }
    }
    return oldest;
}

// A free voice, or four new ones at the end of the array while it is below
// its bound. A full array gives up the voice of the oldest note, which stops
// at once: the note just struck is the one the player listens for. Null when
// the array cannot grow (then nothing has changed).
SoundFontVoice* takeVoice(SoundFontSynth* synth, uint32_t stamp)
{
    // Free slots are reused first, so the array only grows when every voice is in use.
    for (int32_t i = 0; i < synth->voiceCount; ++i)
    {
        if (synth->voices[i].presetIndex == -1)
            return &synth->voices[i];
    }
    constexpr int32_t kGrowth = 4;
    static_assert(SoundFontSynth::kMaxVoices % kGrowth == 0, "the array grows to exactly its bound");
    if (synth->voiceCount >= SoundFontSynth::kMaxVoices)
        return oldestVoice(synth, stamp);
    // voiceCount is at most 252 here, so the size cannot overflow; on failure the old array and
    // voiceCount are left as they were.
    void* grown = std::realloc(synth->voices, size_t(synth->voiceCount + kGrowth) * sizeof(SoundFontVoice));
    if (grown == nullptr)
        return nullptr;
    synth->voices = static_cast<SoundFontVoice*>(grown);
    SoundFontVoice* first = &synth->voices[synth->voiceCount];
    // Only the three spare voices are marked free; the first is handed to the caller, which sets
    // it up completely.
    for (int32_t i = 1; i < kGrowth; ++i)
        first[i].presetIndex = -1;
    synth->voiceCount += kGrowth;
    return first;
}

// Releases every voice of the same preset and exclusive class, including voices the same note-on
// has just started. Setting release to 0 in the voice's own copy of the parameters gives the 10 ms
// fallback fade, and the region stays unchanged.
void cutExclusiveClass(SoundFontSynth* synth, int32_t presetIndex, uint32_t exclusiveClass)
{
    for (int32_t i = 0; i < synth->voiceCount; ++i)
    {
        SoundFontVoice& voice = synth->voices[i];
        // presetIndex is tested first so free voices (-1) are skipped before their region pointer
        // is read.
        if (voice.presetIndex != presetIndex || voice.region->exclusiveClass != exclusiveClass)
            continue;
        for (SoundFontEnvelope* envelope : {&voice.volumeEnvelope, &voice.modulationEnvelope})
        {
            envelope->params.release = 0.0f;
            SoundFontSynth::envelopeNextSegment(envelope, SoundFontEnvelopeSegment::Sustain, synth->outSampleRate);
        }
    }
}

void setUpVoice(SoundFontSynth* synth, SoundFontVoice* voice, const SoundFontRegion& region, int32_t presetIndex,
                int32_t key, float velocity, int32_t velocity127, uint32_t stamp)
{
    const float rate = synth->outSampleRate;
    voice->region = &region;
    voice->presetIndex = presetIndex;
    voice->key = key;
    voice->playIndex = stamp;

    // Velocity 1.0 gives 0 dB; 0.5 gives 20 * log10(2), about 6 dB of cut.
    const float inverse = 1.0f / velocity;
    const float velocityDb = inverse <= 0.00001f ? -100.0f : 20.0f * std::log10(inverse);
    voice->gainDb = synth->globalGainDb - region.attenuation - velocityDb;

    // Needs region and key, which are stored just above.
    SoundFontSynth::calcPitchRatio(voice, rate);
    // Equal-power pan: pan 0 gives about 0.707 on each side, pan -0.5 gives left 1 and right 0,
    // and the squares always sum to 1.
    voice->panLeft = std::sqrt(0.5f - region.pan);
    voice->panRight = std::sqrt(0.5f + region.pan);
    voice->position = region.sampleOffset;

    // A loop with start not below end is treated as no loop, and both bounds 0 mark the voice as
    // non-looping.
    const bool loops = region.loopMode != SoundFontLoopMode::NoLoop && region.loopStart < region.loopEnd;
    voice->loopStart = loops ? region.loopStart : 0;
    voice->loopEnd = loops ? region.loopEnd : 0;

    SoundFontSynth::envelopeSetup(&voice->volumeEnvelope, region.volumeEnvelope, key, velocity127, true, rate);
    SoundFontSynth::envelopeSetup(&voice->modulationEnvelope, region.modulationEnvelope, key, velocity127, false,
                                  rate);

    // Centibels to decibels (divide by 10), then to an amplitude ratio: filterQ 0 gives 1, and 60
    // cB (6 dB) gives about 0.5.
    voice->filterInvQ = 1.0 / std::pow(10.0, (region.filterQ / 10.0) / 20.0);
    voice->filterZ1 = 0.0;
    voice->filterZ2 = 0.0;
    setFilterCutoff(voice, cutoffToCycles(static_cast<float>(region.filterCutoff), rate));

    voice->modLfoDelaySamples = samplesOf(region.modLfoDelay, rate);
    voice->modLfoValue = 0.0f;
    // 8.176 Hz is 0 absolute cents, and a triangle between -1 and 1 travels 4 units per cycle, so
    // 0 cents at 44100 Hz moves about 0.00074 per sample.
    voice->modLfoDelta = std::pow(2.0f, region.modLfoFrequency / 1200.0f) * 8.176f * 4.0f / rate;
    voice->vibLfoDelaySamples = samplesOf(region.vibLfoDelay, rate);
    voice->vibLfoValue = 0.0f;
    voice->vibLfoDelta = std::pow(2.0f, region.vibLfoFrequency / 1200.0f) * 8.176f * 4.0f / rate;
}

} // namespace

int SoundFontSynth::noteOn(SoundFontSynth* synth, int32_t presetIndex, int32_t key, float velocity)
{
    // An invalid preset index is not an error: the call succeeds and starts nothing.
    if (presetIndex < 0 || presetIndex >= synth->presetCount)
        return 1;
    if (velocity <= 0.0f)
    {
        noteOff(synth, presetIndex, key);
        return 1;
    }
    // Velocity 1.0 gives 127; 0.5 gives 63.5, truncated to 63.
    const int32_t velocity127 = truncateToInt(velocity * 127.0f);
    const auto windowVelocity = static_cast<int16_t>(velocity127);
    // Every voice of this note shares the stamp, which is how noteOff later finds all of them
    // together.
    const uint32_t stamp = synth->voicePlayIndex++;

    const SoundFontPreset& preset = synth->presets[presetIndex];
    int32_t started = 0;
    for (int32_t r = 0; r < preset.regionCount && started < kMaxVoicesPerNote; ++r)
    {
        const SoundFontRegion& region = preset.regions[r];
        if (key < region.keyLow || key > region.keyHigh || windowVelocity < region.velocityLow ||
            windowVelocity > region.velocityHigh)
            continue;
        // The cut runs before takeVoice; cut voices are only released, not freed, so they are not
        // reused for this note.
        if (region.exclusiveClass != 0)
            cutExclusiveClass(synth, presetIndex, region.exclusiveClass);
        SoundFontVoice* voice = takeVoice(synth, stamp);
        if (voice == nullptr)
            return 0;
        setUpVoice(synth, voice, region, presetIndex, key, velocity, velocity127, stamp);
        ++started;
    }
    return 1;
}

void SoundFontSynth::noteOff(SoundFontSynth* synth, int32_t presetIndex, int32_t key)
{
    auto releasable = [&](const SoundFontVoice& voice) {
        return voice.presetIndex == presetIndex && voice.key == key &&
               voice.volumeEnvelope.segment < SoundFontEnvelopeSegment::Release;
    };
    bool found = false;
    // Ages are measured from the next stamp, so even the newest note has age 1 or more; found, not
    // a nonzero age, marks that a voice matched.
    uint32_t oldest = 0, oldestAge = 0;
    for (int32_t i = 0; i < synth->voiceCount; ++i)
    {
        const SoundFontVoice& voice = synth->voices[i];
        const uint32_t age = noteAge(synth->voicePlayIndex, voice);
        if (releasable(voice) && (!found || age > oldestAge))
        {
            oldest = voice.playIndex;
            oldestAge = age;
            found = true;
        }
    }
    if (!found)
        return;
    // Second pass: every voice of the chosen note that is still before Release, for this preset
    // and key, is released together.
    for (int32_t i = 0; i < synth->voiceCount; ++i)
    {
        SoundFontVoice& voice = synth->voices[i];
        if (releasable(voice) && voice.playIndex == oldest)
            endVoice(synth, &voice);
    }
}

void SoundFontSynth::endVoice(SoundFontSynth* synth, SoundFontVoice* voice)
{
    // Leaving Sustain always enters Release, whatever segment the envelope is in, and it fades
    // from the current level.
    envelopeNextSegment(&voice->volumeEnvelope, SoundFontEnvelopeSegment::Sustain, synth->outSampleRate);
    envelopeNextSegment(&voice->modulationEnvelope, SoundFontEnvelopeSegment::Sustain, synth->outSampleRate);
    // Stop looping so that the sample plays on to its end.
    if (voice->region->loopMode == SoundFontLoopMode::UntilRelease)
        voice->loopEnd = voice->loopStart;
}

void SoundFontSynth::calcPitchRatio(SoundFontVoice* voice, float outSampleRate)
{
    const SoundFontRegion& region = *voice->region;
    const double rootKey = region.rootKey;
    // Key 60 with root 60, no tuning and scaleTuning 100 gives 6000 cents; with scaleTuning 50,
    // key 72 gives (12 * 0.5 + 60) * 100 = 6600.
    voice->pitchCents =
        100.0 * ((voice->key + region.coarseTune + region.fineTune / 100.0 - rootKey) * region.scaleTuning / 100.0 +
                 rootKey);
    // The sample rate is divided by the root key's pitch factor and the output rate: a 44100 Hz
    // sample with root 60 played at 44100 gives 1/32.
    voice->pitchFactor = region.sampleRate / (std::pow(2.0, rootKey * 100.0 / 1200.0) * outSampleRate);
}

void SoundFontSynth::envelopeSetup(SoundFontEnvelope* envelope, const SoundFontEnvelopeParams& params, int32_t key,
                                   int32_t velocity, bool isVolume, float outSampleRate)
{
    // The voice works on its own copy, so key scaling and a later exclusive cut never alter the
    // region.
    envelope->params = params;
    if (params.keyToHold != 0.0f)
        envelope->params.hold = keyScaledSeconds(params.hold, params.keyToHold, key);
    if (params.keyToDecay != 0.0f)
        envelope->params.decay = keyScaledSeconds(params.decay, params.keyToDecay, key);
    // Resetting flags clears kExponential; each segment sets it again as it needs.
    envelope->flags = isVolume ? SoundFontEnvelope::kAmplitude : 0;
    envelope->velocity = static_cast<uint16_t>(velocity);
    envelopeNextSegment(envelope, SoundFontEnvelopeSegment::Start, outSampleRate);
}

void SoundFontSynth::envelopeNextSegment(SoundFontEnvelope* envelope, SoundFontEnvelopeSegment leaving,
                                         float outSampleRate)
{
    using Segment = SoundFontEnvelopeSegment;
    const SoundFontEnvelopeParams& p = envelope->params;
    const bool isVolume = (envelope->flags & SoundFontEnvelope::kAmplitude) != 0;
    const float r = outSampleRate;
    // Each case falls through when its segment would last 0 samples, so a chain of zero-length
    // segments is skipped in one call.
    switch (leaving)
    {
    case Segment::Start:
        if (int32_t m = samplesOf(p.delay, r); m > 0)
        {
            setSegment(envelope, Segment::Delay, 0.0f, 0.0f, false, m);
            return;
        }
        [[fallthrough]];
    case Segment::Delay:
        if (int32_t m = samplesOf(p.attack, r); m > 0)
        {
            // High velocities shorten the modulation envelope's attack.
            if (!isVolume)
                m = truncateToInt((145 - envelope->velocity) / 144.0f * p.attack * r);
            setSegment(envelope, Segment::Attack, 0.0f, 1.0f / m, false, m);
            return;
        }
        [[fallthrough]];
    case Segment::Attack:
        if (int32_t m = samplesOf(p.hold, r); m > 0)
        {
            setSegment(envelope, Segment::Hold, 1.0f, 0.0f, false, m);
            return;
        }
        [[fallthrough]];
    case Segment::Hold:
        if (int32_t m = samplesOf(p.decay, r); m > 0)
        {
            if (isVolume)
            {
                // The level is multiplied by exp(perSample) each sample, so count is how many
                // samples it takes to reach the sustain level. Sustain 0.1 with m 1000 gives ln
                // 0.1 / -0.009226, truncated to 249. Sustain 0 runs the full m samples, down to
                // about -80 dB.
                const double perSample = kExponentialSpan / m;
                const int32_t count = p.sustain > 0.0f ? truncateToInt(std::log(double(p.sustain)) / perSample) : m;
                setSegment(envelope, Segment::Decay, 1.0f, static_cast<float>(std::exp(perSample)), true, count);
            }
            else
            {
                // A linear fall of 1/m per sample that stops at the sustain level: sustain 0.25
                // over m 1000 stops after 750 samples.
                setSegment(envelope, Segment::Decay, 1.0f, -1.0f / m, false,
                           truncateToInt((1.0f - p.sustain) * p.decay * r));
            }
            return;
        }
        [[fallthrough]];
    case Segment::Decay:
        // The count is effectively endless, so the level holds at sustain until note-off or an
        // exclusive cut.
        setSegment(envelope, Segment::Sustain, p.sustain, 0.0f, false, INT32_MAX);
        return;
    case Segment::Sustain:
    {
        // A release of 0 still fades over 10 ms, 441 samples at 44100 Hz. The volume envelope
        // falls by about 80 dB over that time, and the modulation envelope falls linearly to 0.
        const float seconds = p.release > 0.0f ? p.release : 0.01f;
        const int32_t m = samplesOf(seconds, r);
        if (isVolume)
            setSegment(envelope, Segment::Release, envelope->level, static_cast<float>(std::exp(kExponentialSpan / m)),
                       true, m);
        else
            setSegment(envelope, Segment::Release, envelope->level, -envelope->level / m, false, m);
        return;
    }
    default:
        // Done for good; the count never runs out again.
        setSegment(envelope, Segment::Done, 0.0f, 0.0f, false, INT32_MAX);
        return;
    }
}
