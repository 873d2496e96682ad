// Rendering: every sounding voice, in blocks of up to 64 frames, added into
// the caller's buffer. Runs on the audio thread: no allocation, no blocking.

#include "synth/SoundFontDsp.h"
#include "synth/SoundFontSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    if (value > 1.0f)
    {
        delta = -delta;
        value = 2.0f - value;
    }
    else if (value < -1.0f)
    {
        delta = -delta;
        value = -2.0f - value;
    }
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
        {
            const double y = z1 + s * b0;
            z1 = s * b1 + z2 - a1 * y;
            z2 = s * b0 - a2 * y;
            s = static_cast<float>(y);
        }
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

double pitchStep(const SoundFontVoice& voice, float modulationCents)
{
    return std::pow(2.0, (voice.pitchCents + modulationCents) / 1200.0) * voice.pitchFactor;
}

} // namespace

void SoundFontSynth::renderFloat(SoundFontSynth* synth, float* buffer, int32_t frames)
{
    if (frames <= 0)
        return;
    const size_t floats = synth->outputMode == SoundFontOutputMode::Mono ? size_t(frames) : 2 * size_t(frames);
    std::memset(buffer, 0, floats * sizeof(float));
    for (int32_t i = 0; i < synth->voiceCount; ++i)
    {
        if (synth->voices[i].presetIndex != -1)
            renderVoice(synth, &synth->voices[i], buffer, frames);
    }
}

void SoundFontSynth::renderVoice(SoundFontSynth* synth, SoundFontVoice* voice, float* buffer, int32_t frames)
{
    const SoundFontRegion& region = *voice->region;
    const float rate = synth->outSampleRate;
    const Modulation modulation(*voice);

    double step = modulation.pitch ? 0.0 : pitchStep(*voice, 0.0f);
    float gain = modulation.volume ? 0.0f : decibelsToGain(voice->gainDb);

    for (int32_t done = 0; done < frames;)
    {
        const int32_t block = std::min(kBlockFrames, frames - done);
        const SoundFontEnvelope& modEnvelope = voice->modulationEnvelope;
        if (modulation.cutoff)
        {
            const float cents = region.filterCutoff + region.modLfoToFilterCutoff * voice->modLfoValue +
                                region.modEnvToFilterCutoff * modEnvelope.level;
            setFilterCutoff(voice, cutoffToCycles(cents, rate));
        }
        if (modulation.pitch)
        {
            const float cents = region.vibLfoToPitch * voice->vibLfoValue + region.modLfoToPitch * voice->modLfoValue +
                                region.modEnvToPitch * modEnvelope.level;
            step = pitchStep(*voice, cents);
        }
        if (modulation.volume)
            gain = decibelsToGain(region.modLfoToVolume * 0.1f * voice->modLfoValue + voice->gainDb);

        const float blockGain = voice->volumeEnvelope.level * gain;
        const BlockGains gains{blockGain * voice->panLeft, blockGain * voice->panRight, blockGain};

        advanceEnvelope(voice->volumeEnvelope, block, rate);
        if (modulation.modEnvelope)
            advanceEnvelope(voice->modulationEnvelope, block, rate);
        if (modulation.modLfo)
            advanceLfo(voice->modLfoDelaySamples, voice->modLfoValue, voice->modLfoDelta, block);
        if (modulation.vibLfo)
            advanceLfo(voice->vibLfoDelaySamples, voice->vibLfoValue, voice->vibLfoDelta, block);

        const bool playing =
            voice->filterActive
                ? renderFramesIn<true>(synth->outputMode, *voice, synth->samples, step, gains, buffer, done, block, frames)
                : renderFramesIn<false>(synth->outputMode, *voice, synth->samples, step, gains, buffer, done, block,
                                        frames);
        done += block;
        if (!playing || !(voice->position < region.sampleEnd) ||
            voice->volumeEnvelope.segment == SoundFontEnvelopeSegment::Done)
        {
            voice->presetIndex = -1;
            return;
        }
    }
}
