/*
 * Keeps running levels of audio that arrives in blocks. add() tracks the sample peak and the sum
 * of squares itself and passes the same samples, interleaved, to the libebur128 state held in
 * Meter. The readouts work out their figures from these totals on each call, so they cover
 * whatever has been added so far.
 */
#include "Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <limits>

namespace zuri::render
{

// The state is null when libebur128 cannot set it up; peak and RMS still work then, and the
// loudness reads as minus infinity.
struct Loudness::Meter
{
    Meter (int channels, double sampleRate)
        : state (ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate), EBUR128_MODE_I))
    {
        // A mono file sits in the middle of a stereo mix, where it plays from both speakers.
        if (state != nullptr && channels == 1)
            ebur128_set_channel (state, 0, EBUR128_DUAL_MONO);
    }

    ~Meter()
    {
        if (state != nullptr)
            ebur128_destroy (&state);
    }

    ebur128_state* state;

    JUCE_DECLARE_NON_COPYABLE (Meter)
};

Loudness::Loudness (int numChannels, double sampleRate)
    : channels (juce::jmax (1, numChannels)),
      meter (std::make_unique<Meter> (channels, sampleRate))
{
}

// Defined here because destroying the unique_ptr needs the complete Meter, which the header only
// declares.
Loudness::~Loudness() = default;

void Loudness::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (numSamples <= 0)
        return;

    interleaved.resize ((size_t) numSamples * (size_t) channels);
    for (int ch = 0; ch < channels; ++ch)
    {
        // A buffer with fewer channels repeats its last one: a mono buffer measured as two
        // channels is read twice.
        const auto* data = buffer.getReadPointer (juce::jmin (ch, buffer.getNumChannels() - 1), start);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = data[i];
            interleaved[(size_t) i * (size_t) channels + (size_t) ch] = x;
            peakGain = std::max (peakGain, std::abs (x));
            sumSquares += (double) x * x;
        }
    }
    // Counts every channel's samples, matching sumSquares, so RMS is a mean across channels as
    // well as time.
    count += (juce::int64) channels * numSamples;

    if (meter->state != nullptr)
        ebur128_add_frames_float (meter->state, interleaved.data(), (size_t) numSamples);
}

double Loudness::rms() const noexcept
{
    return count > 0 ? std::sqrt (sumSquares / (double) count) : 0.0;
}

double Loudness::integratedLufs() const
{
    double lufs = -std::numeric_limits<double>::infinity();
    if (meter->state == nullptr || ebur128_loudness_global (meter->state, &lufs) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();
    return lufs;
}

juce::String Loudness::describe() const
{
    const auto db = [] (double gain) -> juce::String
    {
        if (gain <= 0.0)
            return "-inf dBFS";
        return juce::String (20.0 * std::log10 (gain), 1) + " dBFS";
    };

    const auto lufs = integratedLufs();
    const auto lufsText = std::isfinite (lufs) ? juce::String (lufs, 1) + " LUFS" : juce::String ("-inf LUFS");
    return "peak " + db (peakGain) + ", RMS " + db (rms()) + ", integrated " + lufsText;
}

} // namespace zuri::render
