#include "processor/DelayedDryMixer.h"

#include <algorithm>
#include <cmath>

namespace zarvik
{

DelayedDryMixer::DelayedDryMixer (int maximumWetLatencyInSamples)
    : maximumLatency (std::max (0, maximumWetLatencyInSamples)),
      ringSize (std::max (4, maximumLatency + 1))
{
    setWetLatency (0.0f);
    setWetMixProportion (1.0f);
    reset();
}

void DelayedDryMixer::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    const auto channels = (size_t) std::max (1, (int) spec.numChannels);
    ring.assign (channels, std::vector<float> ((size_t) ringSize, 0.0f));
    allpassState.assign (channels, 0.0f);
    dryBlock.assign (channels, std::vector<float> ((size_t) std::max (1, (int) spec.maximumBlockSize), 0.0f));
    reset();
}

void DelayedDryMixer::reset() noexcept
{
    dryVolume.reset (sampleRate, 0.05);
    wetVolume.reset (sampleRate, 0.05);
    for (auto& r : ring)
        std::fill (r.begin(), r.end(), 0.0f);
    std::fill (allpassState.begin(), allpassState.end(), 0.0f);
    position = 0;
    storedSamples = storedChannels = 0;
}

void DelayedDryMixer::setWetMixProportion (float proportion) noexcept
{
    mix = juce::jlimit (0.0f, 1.0f, proportion);
    dryVolume.setTargetValue (1.0f - mix);
    wetVolume.setTargetValue (mix);
}

void DelayedDryMixer::setWetLatency (float samples) noexcept
{
    delay = juce::jlimit (0.0f, (float) maximumLatency, samples);
    delayInt = (int) std::floor (delay);
    delayFrac = delay - (float) delayInt;
    // The all-pass stays stable and flat only with its fraction in 0.618..1.618.
    if (delayFrac < 0.618f && delayInt >= 1)
    {
        delayFrac += 1.0f;
        --delayInt;
    }
    alpha = (1.0f - delayFrac) / (1.0f + delayFrac);
}

void DelayedDryMixer::delayChannel (int channel, const float* in, float* out, int n) noexcept
{
    float* r = ring[(size_t) channel].data();
    float v = allpassState[(size_t) channel];
    int pos = position;
    for (int i = 0; i < n; ++i)
    {
        r[pos] = in[i];
        int index1 = pos + delayInt;
        int index2 = index1 + 1;
        if (index2 >= ringSize)
        {
            index1 %= ringSize;
            index2 %= ringSize;
        }
        const float value1 = r[index1];
        const float value2 = r[index2];
        const float y = delayFrac == 0.0f ? value1 : value2 + alpha * (value1 - v);
        v = y;
        out[i] = y;
        pos = pos == 0 ? ringSize - 1 : pos - 1;
    }
    allpassState[(size_t) channel] = v;
}

bool DelayedDryMixer::fullyWetAtRest() const noexcept
{
    return ! wetVolume.isSmoothing() && ! dryVolume.isSmoothing() && wetVolume.getTargetValue() == 1.0f
           && dryVolume.getTargetValue() == 0.0f;
}

void DelayedDryMixer::recordChannel (int channel, const float* in, int n) noexcept
{
    // The ring runs downwards: each stretch down to index 0 is one plain reversed copy. Only the
    // newest ringSize samples stay in it, so the older ones of a long block are not written.
    float* r = ring[(size_t) channel].data();
    const int skipped = std::max (0, n - ringSize);
    int pos = (int) (((long long) position - skipped) % ringSize);
    if (pos < 0)
        pos += ringSize;
    for (int i = skipped; i < n;)
    {
        const int stretch = std::min (n - i, pos + 1);
        std::reverse_copy (in + i, in + i + stretch, r + pos - stretch + 1);
        i += stretch;
        pos -= stretch;
        if (pos < 0)
            pos = ringSize - 1;
    }
    // The all-pass's last output, as if it had run: the delayed sample it would have given.
    auto last = ((long long) position - n + 1 + delayInt) % ringSize;
    if (last < 0)
        last += ringSize;
    allpassState[(size_t) channel] = r[last];
}

void DelayedDryMixer::pushDrySamples (juce::dsp::AudioBlock<const float> dry) noexcept
{
    const int channels = std::min ((int) dry.getNumChannels(), (int) ring.size());
    const int n = dryBlock.empty() ? 0 : std::min ((int) dry.getNumSamples(), (int) dryBlock[0].size());
    if (n <= 0 || channels <= 0)
        return;

    // Fully wet and at rest, the dry block would be multiplied by zero: only the ring is kept
    // up, so the dry path has its history when the mix moves again. The all-pass restarts from
    // the ring then, and its short settling is hidden under the dry gain rising from zero.
    dryComputed = ! fullyWetAtRest();
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* in = dry.getChannelPointer ((size_t) ch);
        if (! dryComputed)
        {
            if (maximumLatency > 0)
                recordChannel (ch, in, n);
            continue;
        }
        float* out = dryBlock[(size_t) ch].data();
        if (maximumLatency == 0)
            std::copy (in, in + n, out);
        else
            delayChannel (ch, in, out, n);
    }
    position = (int) (((long long) position - n) % ringSize);
    if (position < 0)
        position += ringSize;
    storedSamples = n;
    storedChannels = channels;
}

void DelayedDryMixer::mixWetSamples (juce::dsp::AudioBlock<float> wet) noexcept
{
    const int n = std::min ((int) wet.getNumSamples(), storedSamples);
    const int channels = std::min ((int) wet.getNumChannels(), storedChannels);
    storedSamples = 0;
    if (n <= 0 || channels <= 0)
        return;

    // Fully wet and at rest: the wet gain is one and the dry one zero, so the block stays as it is.
    // Without a dry block (the mix was at rest when it arrived) the block also stays wet.
    if (fullyWetAtRest() || ! dryComputed)
        return;

    auto all = wet.getSubBlock (0, (size_t) n);
    all.multiplyBy (wetVolume);
    auto block = all.getSubsetChannelBlock (0, (size_t) channels);

    if (! dryVolume.isSmoothing())
    {
        const float g = dryVolume.getTargetValue();
        for (int ch = 0; ch < channels; ++ch)
        {
            float* out = block.getChannelPointer ((size_t) ch);
            const float* d = dryBlock[(size_t) ch].data();
            for (int i = 0; i < n; ++i)
                out[i] += d[i] * g;
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float g = dryVolume.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
            block.getChannelPointer ((size_t) ch)[i] += dryBlock[(size_t) ch][(size_t) i] * g;
    }
}

} // namespace zarvik
