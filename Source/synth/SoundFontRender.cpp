// Rendering: every sounding voice, in blocks of up to 64 frames, added into
// the caller's buffer. Runs on the audio thread: no allocation, no blocking.

#include "synth/SoundFontDsp.h"
#include "synth/SoundFontSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

constexpr int32_t kBlockFrames = 64;

// What a region modulates; parts that modulate nothing are skipped.
struct Modulation
{
    bool modEnvelope, modLfo, vibLfo, cutoff, pitch, volume;

    explicit Modulation(const SoundFontVoice& voice)
    {
        const SoundFontRegion& r = *voice.region;
        modEnvelope = r.modEnvToPitch != 0 || r.modEnvToFilterCutoff != 0;
        modLfo = voice.modLfoDelta != 0.0f &&
                 (r.modLfoToPitch != 0 || r.modLfoToFilterCutoff != 0 || r.modLfoToVolume != 0);
        vibLfo = voice.vibLfoDelta != 0.0f && r.vibLfoToPitch != 0;
        cutoff = r.modLfoToFilterCutoff != 0 || r.modEnvToFilterCutoff != 0;
        pitch = r.modLfoToPitch != 0 || r.modEnvToPitch != 0 || r.vibLfoToPitch != 0;
        volume = r.modLfoToVolume != 0;
    }
};

void advanceEnvelope(SoundFontEnvelope& envelope, int32_t frames, float outSampleRate)
{
    if (envelope.rate != 0.0f)
    {
        if ((envelope.flags & SoundFontEnvelope::kExponential) != 0)
            envelope.level = std::pow(envelope.rate, static_cast<float>(frames)) * envelope.level;
        else
            envelope.level = envelope.rate * static_cast<float>(frames) + envelope.level;
    }
    envelope.samplesLeft -= frames;
    if (envelope.samplesLeft < 1)
        SoundFontSynth::envelopeNextSegment(&envelope, envelope.segment, outSampleRate);
}

// A triangle between -1 and 1; the block in which the delay runs out
// advances it by the whole block.
void advanceLfo(int32_t& delaySamples, float& value, float& delta, int32_t frames)
{
    if (frames < delaySamples)
    {
        delaySamples -= frames;
        return;
    }
    value += static_cast<float>(frames) * delta;
    SoundFontSynth::foldLfo(&value, &delta);
}

// One sample through the voice's low-pass biquad, whose state is z1, z2.
inline float filterSample(float s, double& z1, double& z2, double b0, double b1, double a1, double a2)
{
    const double y = z1 + s * b0;
    z1 = s * b1 + z2 - a1 * y;
    z2 = s * b0 - a2 * y;
    return static_cast<float>(y);
}

struct BlockGains
{
    float left, right, mono;
};

// The per-sample work of one block. Returns false when the voice reached the
// end of its sample (which also ends the block).
template <bool Filtered, SoundFontOutputMode Mode>
bool renderFrames(SoundFontVoice& voice, const float* samples, double step, const BlockGains& gains, float* buffer,
                  int32_t first, int32_t count, int32_t totalFrames)
{
    const double sampleEnd = voice.region->sampleEnd;
    const bool looping = voice.loopStart < voice.loopEnd;
    const uint32_t loopStart = voice.loopStart;
    const uint32_t loopEnd = voice.loopEnd;
    const double loopWrapAt = double(loopEnd) + 1.0;
    const double loopLength = double(loopEnd - loopStart) + 1.0;
    double position = voice.position;
    double z1 = voice.filterZ1, z2 = voice.filterZ2;
    const double b0 = voice.filterB0, b1 = voice.filterB1, a1 = voice.filterA1, a2 = voice.filterA2;
    bool playing = true;
    for (int32_t k = first; k < first + count; ++k)
    {
        // Written so that a NaN position ends the voice too: every read
        // below stays inside the sample data, whose extra last sample is 0.
        if (!(position < sampleEnd))
        {
            playing = false;
            break;
        }
        const auto i = static_cast<uint32_t>(position);
        const uint32_t j = (looping && i >= loopEnd) ? loopStart : i + 1;
        const float fraction = static_cast<float>(position - i);
        float s = (1.0f - fraction) * samples[i] + fraction * samples[j];
        if constexpr (Filtered)
            s = filterSample(s, z1, z2, b0, b1, a1, a2);
        position += step;
        if constexpr (Mode == SoundFontOutputMode::InterleavedStereo)
        {
            buffer[2 * k] += s * gains.left;
            buffer[2 * k + 1] += s * gains.right;
        }
        else if constexpr (Mode == SoundFontOutputMode::SplitStereo)
        {
            buffer[k] += s * gains.left;
            buffer[totalFrames + k] += s * gains.right;
        }
        else
        {
            buffer[k] += s * gains.mono;
        }
        if (looping && position >= loopWrapAt)
            position -= loopLength;
    }
    voice.position = position;
    if constexpr (Filtered)
    {
        voice.filterZ1 = z1;
        voice.filterZ2 = z2;
    }
    return playing;
}

template <bool Filtered>
bool renderFramesIn(SoundFontOutputMode mode, SoundFontVoice& voice, const float* samples, double step,
                    const BlockGains& gains, float* buffer, int32_t first, int32_t count, int32_t totalFrames)
{
    switch (mode)
    {
    case SoundFontOutputMode::SplitStereo:
        return renderFrames<Filtered, SoundFontOutputMode::SplitStereo>(voice, samples, step, gains, buffer, first,
                                                                        count, totalFrames);
    case SoundFontOutputMode::Mono:
        return renderFrames<Filtered, SoundFontOutputMode::Mono>(voice, samples, step, gains, buffer, first, count,
                                                                 totalFrames);
    default:
        return renderFrames<Filtered, SoundFontOutputMode::InterleavedStereo>(voice, samples, step, gains, buffer,
                                                                              first, count, totalFrames);
    }
}

// True when none of the voice's next `count` frames can reach the end of its
// sample or its loop end, so that none needs those checks. The margin of one
// sample covers the rounding of the repeated additions to the position.
bool runsFreely(const SoundFontVoice& voice, double step, int32_t count)
{
    double limit = voice.region->sampleEnd;
    if (voice.loopStart < voice.loopEnd)
        limit = std::min(limit, double(voice.loopEnd));
    return step >= 0.0 && voice.position + step * count + 1.0 < limit;
}

// One voice's part of a frame in a free-running block: the interpolated,
// optionally filtered sample; moves the position on.
template <bool Filtered>
struct FreeRunner
{
    double position, step, z1, z2, b0, b1, a1, a2;

    FreeRunner(const SoundFontVoice& voice, double voiceStep)
        : position(voice.position), step(voiceStep), z1(voice.filterZ1), z2(voice.filterZ2), b0(voice.filterB0),
          b1(voice.filterB1), a1(voice.filterA1), a2(voice.filterA2)
    {
    }

    float next(const float* samples)
    {
        const auto i = static_cast<uint32_t>(position);
        const float fraction = static_cast<float>(position - i);
        float s = (1.0f - fraction) * samples[i] + fraction * samples[i + 1];
        if constexpr (Filtered)
            s = filterSample(s, z1, z2, b0, b1, a1, a2);
        position += step;
        return s;
    }

    void store(SoundFontVoice& voice) const
    {
        voice.position = position;
        if constexpr (Filtered)
        {
            voice.filterZ1 = z1;
            voice.filterZ2 = z2;
        }
    }
};

// The same frames as renderFrames for two voices that both run freely, in
// one loop: each voice's filter is a chain in which a sample waits for the
// one before, and two chains side by side keep the processor busy. Every
// output sample gets the first voice's part before the second's, as when
// the voices render one after the other.
template <bool FilteredA, bool FilteredB, SoundFontOutputMode Mode>
void renderFramesTogether(SoundFontVoice& voiceA, double stepA, const BlockGains& gainsA, SoundFontVoice& voiceB,
                          double stepB, const BlockGains& gainsB, const float* samples, float* buffer, int32_t first,
                          int32_t count, int32_t totalFrames)
{
    FreeRunner<FilteredA> a(voiceA, stepA);
    FreeRunner<FilteredB> b(voiceB, stepB);
    for (int32_t k = first; k < first + count; ++k)
    {
        const float sa = a.next(samples);
        const float sb = b.next(samples);
        if constexpr (Mode == SoundFontOutputMode::InterleavedStereo)
        {
            buffer[2 * k] += sa * gainsA.left;
            buffer[2 * k + 1] += sa * gainsA.right;
            buffer[2 * k] += sb * gainsB.left;
            buffer[2 * k + 1] += sb * gainsB.right;
        }
        else if constexpr (Mode == SoundFontOutputMode::SplitStereo)
        {
            buffer[k] += sa * gainsA.left;
            buffer[totalFrames + k] += sa * gainsA.right;
            buffer[k] += sb * gainsB.left;
            buffer[totalFrames + k] += sb * gainsB.right;
        }
        else
        {
            buffer[k] += sa * gainsA.mono;
            buffer[k] += sb * gainsB.mono;
        }
    }
    a.store(voiceA);
    b.store(voiceB);
}

template <bool FilteredA, bool FilteredB>
void renderFramesTogetherIn(SoundFontOutputMode mode, SoundFontVoice& a, double stepA, const BlockGains& gainsA,
                            SoundFontVoice& b, double stepB, const BlockGains& gainsB, const float* samples,
                            float* buffer, int32_t first, int32_t count, int32_t totalFrames)
{
    switch (mode)
    {
    case SoundFontOutputMode::SplitStereo:
        return renderFramesTogether<FilteredA, FilteredB, SoundFontOutputMode::SplitStereo>(
            a, stepA, gainsA, b, stepB, gainsB, samples, buffer, first, count, totalFrames);
    case SoundFontOutputMode::Mono:
        return renderFramesTogether<FilteredA, FilteredB, SoundFontOutputMode::Mono>(
            a, stepA, gainsA, b, stepB, gainsB, samples, buffer, first, count, totalFrames);
    default:
        return renderFramesTogether<FilteredA, FilteredB, SoundFontOutputMode::InterleavedStereo>(
            a, stepA, gainsA, b, stepB, gainsB, samples, buffer, first, count, totalFrames);
    }
}

double pitchStep(const SoundFontVoice& voice, float modulationCents)
{
    return std::pow(2.0, (voice.pitchCents + modulationCents) / 1200.0) * voice.pitchFactor;
}

// What renderVoice keeps for a voice over one call.
struct VoiceCall
{
    SoundFontVoice* voice;
    Modulation modulation;
    double step;
    float gain;
    // The modulated cutoff the filter's coefficients were last set from in
    // this call; the same cents give the same coefficients, so a cutoff
    // that holds (a modulation envelope in its sustain) costs no tangent.
    float cutoffCents = std::numeric_limits<float>::quiet_NaN();

    explicit VoiceCall(SoundFontVoice* v)
        : voice(v), modulation(*v), step(modulation.pitch ? 0.0 : pitchStep(*v, 0.0f)),
          gain(modulation.volume ? 0.0f : decibelsToGain(v->gainDb))
    {
    }
};

// A block's modulated parameters and gains, then the envelopes and LFOs
// move on by the block.
BlockGains startBlock(VoiceCall& call, int32_t block, float rate)
{
    SoundFontVoice* voice = call.voice;
    const SoundFontRegion& region = *voice->region;
    const SoundFontEnvelope& modEnvelope = voice->modulationEnvelope;
    if (call.modulation.cutoff)
    {
        const float cents = region.filterCutoff + region.modLfoToFilterCutoff * voice->modLfoValue +
                            region.modEnvToFilterCutoff * modEnvelope.level;
        if (!(cents == call.cutoffCents))
        {
            setFilterCutoff(voice, cutoffToCycles(cents, rate));
            call.cutoffCents = cents;
        }
    }
    if (call.modulation.pitch)
    {
        const float cents = region.vibLfoToPitch * voice->vibLfoValue + region.modLfoToPitch * voice->modLfoValue +
                            region.modEnvToPitch * modEnvelope.level;
        call.step = pitchStep(*voice, cents);
    }
    if (call.modulation.volume)
        call.gain = decibelsToGain(region.modLfoToVolume * 0.1f * voice->modLfoValue + voice->gainDb);

    const float blockGain = voice->volumeEnvelope.level * call.gain;
    const BlockGains gains{blockGain * voice->panLeft, blockGain * voice->panRight, blockGain};

    advanceEnvelope(voice->volumeEnvelope, block, rate);
    if (call.modulation.modEnvelope)
        advanceEnvelope(voice->modulationEnvelope, block, rate);
    if (call.modulation.modLfo)
        advanceLfo(voice->modLfoDelaySamples, voice->modLfoValue, voice->modLfoDelta, block);
    if (call.modulation.vibLfo)
        advanceLfo(voice->vibLfoDelaySamples, voice->vibLfoValue, voice->vibLfoDelta, block);
    return gains;
}

bool renderBlock(SoundFontSynth* synth, const VoiceCall& call, const BlockGains& gains, float* buffer,
                 int32_t first, int32_t count, int32_t totalFrames)
{
    SoundFontVoice& voice = *call.voice;
    return voice.filterActive ? renderFramesIn<true>(synth->outputMode, voice, synth->samples, call.step, gains,
                                                     buffer, first, count, totalFrames)
                              : renderFramesIn<false>(synth->outputMode, voice, synth->samples, call.step, gains,
                                                      buffer, first, count, totalFrames);
}

// After a block: frees the voice when it has ended; true while it sounds.
bool stillSounding(SoundFontVoice& voice, bool playing)
{
    if (!playing || !(voice.position < voice.region->sampleEnd) ||
        voice.volumeEnvelope.segment == SoundFontEnvelopeSegment::Done)
    {
        voice.presetIndex = -1;
        return false;
    }
    return true;
}

// Two voices block by block, in each block the first voice's frames before
// the second's (or both in one loop when both run freely): the same output
// as renderVoice for the first and then for the second.
void renderVoicePair(SoundFontSynth* synth, SoundFontVoice* first, SoundFontVoice* second, float* buffer,
                     int32_t frames)
{
    VoiceCall a(first), b(second);
    bool soundingA = true, soundingB = true;
    const SoundFontOutputMode mode = synth->outputMode;
    for (int32_t done = 0; done < frames && (soundingA || soundingB);)
    {
        const int32_t block = std::min(kBlockFrames, frames - done);
        const BlockGains gainsA = soundingA ? startBlock(a, block, synth->outSampleRate) : BlockGains{};
        const BlockGains gainsB = soundingB ? startBlock(b, block, synth->outSampleRate) : BlockGains{};
        if (soundingA && soundingB && runsFreely(*first, a.step, block) && runsFreely(*second, b.step, block))
        {
            const float* samples = synth->samples;
            if (first->filterActive && second->filterActive)
                renderFramesTogetherIn<true, true>(mode, *first, a.step, gainsA, *second, b.step, gainsB, samples,
                                                   buffer, done, block, frames);
            else if (first->filterActive)
                renderFramesTogetherIn<true, false>(mode, *first, a.step, gainsA, *second, b.step, gainsB, samples,
                                                    buffer, done, block, frames);
            else if (second->filterActive)
                renderFramesTogetherIn<false, true>(mode, *first, a.step, gainsA, *second, b.step, gainsB, samples,
                                                    buffer, done, block, frames);
            else
                renderFramesTogetherIn<false, false>(mode, *first, a.step, gainsA, *second, b.step, gainsB, samples,
                                                     buffer, done, block, frames);
            soundingA = stillSounding(*first, true);
            soundingB = stillSounding(*second, true);
        }
        else
        {
            if (soundingA)
                soundingA = stillSounding(*first, renderBlock(synth, a, gainsA, buffer, done, block, frames));
            if (soundingB)
                soundingB = stillSounding(*second, renderBlock(synth, b, gainsB, buffer, done, block, frames));
        }
        done += block;
    }
}

} // namespace

void SoundFontSynth::renderFloat(SoundFontSynth* synth, float* buffer, int32_t frames)
{
    if (frames <= 0)
        return;
    const size_t floats = synth->outputMode == SoundFontOutputMode::Mono ? size_t(frames) : 2 * size_t(frames);
    std::memset(buffer, 0, floats * sizeof(float));
    // Sounding voices in array order, two at a time. Rendering one voice
    // never changes another, so which voices sound is known up front.
    SoundFontVoice* waiting = nullptr;
    for (int32_t i = 0; i < synth->voiceCount; ++i)
    {
        if (synth->voices[i].presetIndex == -1)
            continue;
        if (waiting == nullptr)
        {
            waiting = &synth->voices[i];
            continue;
        }
        renderVoicePair(synth, waiting, &synth->voices[i], buffer, frames);
        waiting = nullptr;
    }
    if (waiting != nullptr)
        renderVoice(synth, waiting, buffer, frames);
}

void SoundFontSynth::foldLfo(float* value, float* delta)
{
    float& v = *value;
    if (v > 3.0f || v < -3.0f)
    {
        // More than one turn in a block: an LFO faster than the output rate
        // over 128. The place in the triangle's period of 4, counted from -1
        // on its rising side, says where the value is and which way it goes.
        double phase = std::fmod(double(v) + 1.0, 4.0);
        if (phase < 0.0)
            phase += 4.0;
        if (phase <= 2.0)
        {
            v = static_cast<float>(phase - 1.0);
        }
        else
        {
            v = static_cast<float>(3.0 - phase);
            *delta = -*delta;
        }
    }
    else if (v > 1.0f)
    {
        *delta = -*delta;
        v = 2.0f - v;
    }
    else if (v < -1.0f)
    {
        *delta = -*delta;
        v = -2.0f - v;
    }
}

void SoundFontSynth::renderVoice(SoundFontSynth* synth, SoundFontVoice* voice, float* buffer, int32_t frames)
{
    VoiceCall call(voice);
    for (int32_t done = 0; done < frames;)
    {
        const int32_t block = std::min(kBlockFrames, frames - done);
        const BlockGains gains = startBlock(call, block, synth->outSampleRate);
        const bool playing = renderBlock(synth, call, gains, buffer, done, block, frames);
        done += block;
        if (!stillSounding(*voice, playing))
            return;
    }
}
