/*
 * Turns the average of both inputs into two modulated delay taps, one per channel, for a chorus or
 * a vibrato. The input is filtered, levelled by a compressor gain, saturated and written to a
 * ring, with the gain kept in a second ring at the same index. Each channel reads both rings at a
 * delay swept by a sine, adds hiss, divides by the delayed gain, filters the result and mixes it
 * with its own input. prepare must run before process, which does nothing while the ring is empty.
 * Settings are turned into targets once per block and approached sample by sample.
 */
#include "dsp/hwcore/ChorusCE1.h"
#include "dsp/FastSine.h"
#include "dsp/FastTanh.h"
#include "dsp/LaneMath.h"
#include "dsp/FiniteGuard.h"
#include "dsp/DspMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace zarvik::dsp::hwcore
{
namespace
{
constexpr double baseDelayMs = 2.345;
constexpr double chorusRateHz = 3.3;
constexpr float chorusDepthMs = 1.61f;
constexpr float chorusDepthExponent = 1.3f;
constexpr float vibratoMinDepthMs = 0.2f, vibratoMaxDepthMs = 1.8f;
constexpr float vibratoMinRateHz = 0.3f, vibratoMaxRateHz = 6.0f;
constexpr float chorusWet = 0.9f;
constexpr float rightPhaseDegrees = 92.0f;
// Envelope level at which the compressor gain is 1. The gain is the root of this value over the
// envelope, so 0.02 gives 2 and 0.32 gives 0.5.
constexpr float companderReference = 0.08f;
constexpr float saturationDrive = 1.2f;
constexpr int maxChunk = 64; // samples a stage takes at a time


// Moves a fixed share of the remaining gap per call. A gap below 1e-7 is closed in one step,
// because the approach alone only creeps closer and arrived asks for identical bits.
void glide (float& value, float target, float coeff) noexcept
{
    value += (target - value) * coeff;
    if (std::abs (target - value) < 1.0e-7f)
        value = target;
}

/** True when a glide has arrived: its value is its target to the bit, which a glide keeps. */
bool arrived (float value, float target) noexcept
{
    return std::memcmp (&value, &target, sizeof (float)) == 0;
}

} // namespace

//==============================================================================
void ChorusCE1::prepare (double newSampleRate)
{
    // A rate of zero, below zero or NaN falls back to 48000, so the divisions by it stay valid.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;

    const double longestMs = std::max ((double) vibratoMaxDepthMs, (double) chorusDepthMs) + baseDelayMs;
    // Room for the deepest sweep plus 2 ms and 8 samples. At 48000 Hz that is 6.145 ms, or 294
    // samples, plus 8 = 302, rounded up to 512.
    const int needed = (int) ((longestMs * 0.001 + 0.002) * sampleRate) + 8;
    const int size = juce::nextPowerOfTwo (needed);
    delayLine.assign ((size_t) size, 0.0f);
    // The reads divide by this line, so it starts at 1. Zeros would make the first reads divide by
    // zero.
    gainLine.assign ((size_t) size, 1.0f);
    // Works as a wrap only because the size is a power of two. It also maps negative indices into
    // the ring: with a size of 512, -113 becomes 399.
    mask = size - 1;

    // Keeps the low-pass edge below half the sample rate. The 0.45 limit takes over at rates under
    // about 21333 Hz.
    const double edge = std::min (9600.0, 0.45 * sampleRate);
    constexpr double butterworthQ = 0.70710678;
    inputHighPass.setHighPass (40.0, butterworthQ, sampleRate);
    inputLowPass.setLowPass (edge, butterworthQ, sampleRate);
    for (auto& channel : outputLowPass)
        for (auto& section : channel)
            section.setLowPass (edge, butterworthQ, sampleRate);

    // Times are in seconds: the envelope rises in about 4 ms and falls in about 40 ms. The fast,
    // mid and slow coefficients serve the glides in process.
    attackCoeff = dsp::onePoleCoefficient (0.004, sampleRate);
    releaseCoeff = dsp::onePoleCoefficient (0.040, sampleRate);
    fastCoeff = dsp::onePoleCoefficient (0.010, sampleRate);
    midCoeff = dsp::onePoleCoefficient (0.030, sampleRate);
    slowCoeff = dsp::onePoleCoefficient (0.060, sampleRate);
    activityCoeff = dsp::onePoleCoefficient (0.120, sampleRate);
    // Uniform noise between -1 and 1 has an RMS of 1/sqrt(3), so the factor sqrt(3) brings the
    // RMS, not the peak, to -86 dB.
    noiseAmplitude = (float) (dbToGain (-86.0) * 1.7320508);
    // Half a second in samples, 24000 at 48000 Hz.
    activityHold = (int) (0.5 * sampleRate);

    // Comes last because it needs the new sample rate for the depth target and the lines at their
    // final size.
    reset();
}

void ChorusCE1::reset() noexcept
{
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    std::fill (gainLine.begin(), gainLine.end(), 1.0f);
    writeIndex = 0;

    inputHighPass.clear();
    inputLowPass.clear();
    for (auto& channel : outputLowPass)
        for (auto& section : channel)
            section.clear();

    // These smoothers start on their targets, so the first block after a reset does not sweep in
    // from old settings.
    const auto t = targets();
    smoothRate = t.rate;
    smoothDepth = t.depth;
    smoothPhaseOffset = t.phaseOffset;
    smoothDry = t.dry;
    smoothWet = t.wet;
    smoothOutGain = t.outGain;

    lfoPhase = 0.0;
    // Starts at the reference, where the compressor gain is 1, in step with the gain line just
    // filled with 1.
    envelope = companderReference;
    activityCount = 0;
    activity = 0.0f;
    // The generator in process only shifts and XORs, so a state of zero would stay zero for good.
    // The fixed seed repeats the same hiss after each reset.
    noiseState = 625341585u;
}

ChorusCE1::Targets ChorusCE1::targets() const noexcept
{
    Targets t {};
    float depthMs;
    if (mode == 0)
    {
        t.rate = (float) chorusRateHz;
        // The exponent makes the lower half of the control finer: an intensity of 0.5 gives about
        // 0.41 of the depth, or 0.65 ms.
        depthMs = chorusDepthMs * std::pow (intensity, chorusDepthExponent);
        // On a send the dry path is dropped here. The vibrato branch has no dry path in either
        // case.
        t.dry = routedToSend ? 0.0f : 1.0f;
        t.wet = chorusWet;
    }
    else
    {
        // Equal steps of the control multiply the rate equally. A vibRate of 0.5 gives 0.3 *
        // sqrt(20), about 1.34 Hz, instead of the arithmetic middle of 3.15 Hz.
        t.rate = vibratoMinRateHz * std::pow (vibratoMaxRateHz / vibratoMinRateHz, vibRate);
        depthMs = vibratoMinDepthMs + (vibratoMaxDepthMs - vibratoMinDepthMs) * vibDepth;
        t.dry = 0.0f;
        t.wet = 1.0f;
    }
    // Depth in samples, as the reads use it: 1.61 ms at 48000 Hz is about 77.3.
    t.depth = (float) (depthMs * 0.001 * sampleRate);
    t.phaseOffset = rightPhaseDegrees * 0.0174532924f;
    // Square law with unity at a level of 0.5. A level of 1 gives 4, about 12 dB up, and 0 gives
    // silence.
    t.outGain = (2.0f * level) * (2.0f * level);
    t.mix = mix;
    return t;
}

void ChorusCE1::process (float* left, float* right, int numSamples) noexcept
{
    // A null right pointer is allowed and means mono, but the left one is required.
    if (numSamples < 1 || left == nullptr || delayLine.empty())
        return;

    // Taken once, so a setting changed during the block takes effect in the next one.
    const auto t = targets();
    const float baseDelay = (float) (baseDelayMs * 0.001 * sampleRate);
    // The cubic read reaches two slots past its whole position. From a delay of 2 upwards the
    // value rests on written samples only: at exactly 2 the fraction is 0 and the farthest tap has
    // no weight.
    const float lowestDelay = 2.0f, highestDelay = (float) (mask - 4);

    // The block goes in chunks, each stage over the whole chunk before the next: the input side
    // (the smoothers, the filters, the compander and the writes), then the reads, then the output
    // filters and the mix. That is the sample-by-sample order as long as no read of the chunk
    // reaches a slot written later in it (its newest tap lies at least three samples behind the
    // write position) nor one a later write has overwritten. The depth only glides between where
    // it is and its target, so the shallowest and deepest delays of a chunk are known before it.
    const int lineSize = mask + 1;
    const auto chunkFor = [&] (float depthNow)
    {
        // The factor and the extra sample leave room for rounding in the sine and the depth.
        const float deepest = std::max (std::abs (depthNow), std::abs (t.depth)) * 1.001f + 1.0f;
        const float shortest = baseDelay - deepest, longest = std::min (baseDelay + deepest, highestDelay);
        // Falls back to one sample when a read could meet a slot of its own chunk or come close to
        // the line's full length. Written as a negation, it catches a NaN in depthNow as well,
        // since each comparison with NaN is false.
        if (! (shortest >= 3.0f && longest + 8.0f < (float) lineSize))
            return 1;
        // At 48000 Hz with full chorus depth the longest delay is about 190.9, so 512 - 190 - 8 =
        // 314 is cut to 64.
        return std::clamp (lineSize - (int) longest - 8, 1, maxChunk);
    };

    // Every state in a local while the block runs, so that the stores to the lines and the audio
    // cannot alias it.
    float* const line = delayLine.data();
    float* const gains = gainLine.data();
    int write = writeIndex;
    float rateNow = smoothRate, offsetNow = smoothPhaseOffset, depthNow = smoothDepth;
    float dryNow = smoothDry, wetNow = smoothWet, outNow = smoothOutGain, mixNow = smoothMix;
    float env = envelope, active = activity;
    int activeCount = activityCount;
    double phase = lfoPhase;
    std::uint32_t noise = noiseState;
    // Copies of the input filter states, passed to process by hand. They have to be written back
    // after the loop.
    HwBiquad::State highState { inputHighPass.s1, inputHighPass.s2 }, lowState { inputLowPass.s1, inputLowPass.s2 };
    using Lanes = float __attribute__ ((vector_size (16)));
    const auto& firstLeft = outputLowPass[0][0];
    const auto& firstRight = outputLowPass[1][0];
    const auto& secondLeft = outputLowPass[0][1];
    const auto& secondRight = outputLowPass[1][1];
    // Lane 0 holds the left channel and lane 1 the right. The other two lanes are zero and their
    // results are not used.
    const Lanes firstB0 { firstLeft.b0, firstRight.b0, 0.0f, 0.0f }, firstB1 { firstLeft.b1, firstRight.b1, 0.0f, 0.0f };
    const Lanes firstB2 { firstLeft.b2, firstRight.b2, 0.0f, 0.0f }, firstA1 { firstLeft.a1, firstRight.a1, 0.0f, 0.0f };
    const Lanes firstA2 { firstLeft.a2, firstRight.a2, 0.0f, 0.0f };
    const Lanes secondB0 { secondLeft.b0, secondRight.b0, 0.0f, 0.0f }, secondB1 { secondLeft.b1, secondRight.b1, 0.0f, 0.0f };
    const Lanes secondB2 { secondLeft.b2, secondRight.b2, 0.0f, 0.0f }, secondA1 { secondLeft.a1, secondRight.a1, 0.0f, 0.0f };
    const Lanes secondA2 { secondLeft.a2, secondRight.a2, 0.0f, 0.0f };
    Lanes firstS1 { firstLeft.s1, firstRight.s1, 0.0f, 0.0f }, firstS2 { firstLeft.s2, firstRight.s2, 0.0f, 0.0f };
    Lanes secondS1 { secondLeft.s1, secondRight.s1, 0.0f, 0.0f }, secondS2 { secondLeft.s2, secondRight.s2, 0.0f, 0.0f };

    double phases[maxChunk];
    float offsets[maxChunk], depths[maxChunk + 3], activities[maxChunk + 3], writes[maxChunk + 3];
    float dries[maxChunk], wets[maxChunk], outs[maxChunk], mixes[maxChunk];
    float wet[2][maxChunk + 3], hiss[2][maxChunk + 3];
    float filtered[maxChunk + 3], envelopes[maxChunk + 3], lineRun[maxChunk + 3], gainRun[maxChunk + 3];

    float sines[2][maxChunk + 3];

    for (int start = 0; start < numSamples;)
    {
        // Worked out afresh for each chunk, because the depth has moved in the meantime.
        const int count = std::min (numSamples - start, chunkFor (depthNow));
        const float* inLeft = left + start;
        // In mono the left input stands in for the right, so the average below is just the left
        // signal.
        const float* inRight = right != nullptr ? right + start : inLeft;

        // Once every glide has arrived none moves, and the modulator's step stays as it is.
        const bool gliding = ! (arrived (rateNow, t.rate) && arrived (offsetNow, t.phaseOffset) && arrived (depthNow, t.depth)
                                && arrived (dryNow, t.dry) && arrived (wetNow, t.wet) && arrived (outNow, t.outGain)
                                && arrived (mixNow, t.mix));
        // Used only while nothing glides. During a glide the step is worked out per sample from
        // the moving rate.
        const double restingStep = twoPi * rateNow / sampleRate;

        const int firstWrite = write;
        for (int j = 0; j < count; ++j)
        {
            const float inL = inLeft[j];
            const float inR = inRight[j];

            if (gliding)
            {
                // Rate and phase offset glide slowest and the gains fastest. A jump in depth or
                // offset would move the read position at once and be heard as a click.
                glide (rateNow, t.rate, slowCoeff);
                glide (offsetNow, t.phaseOffset, slowCoeff);
                glide (depthNow, t.depth, midCoeff);
                glide (dryNow, t.dry, fastCoeff);
                glide (wetNow, t.wet, fastCoeff);
                glide (outNow, t.outGain, fastCoeff);
                glide (mixNow, t.mix, fastCoeff);
            }

            // The threshold is -100 dB of full scale. Either channel above it refills the hold, so
            // the hiss begins to fade only after half a second without input.
            if (std::abs (inL) > 1.0e-5f || std::abs (inR) > 1.0e-5f)
                activeCount = activityHold;
            else if (activeCount > 0)
                --activeCount;
            const float activityTarget = activeCount > 0 ? 1.0f : 0.0f;

            const float y = inputLowPass.process (inputHighPass.process (0.5f * (inL + inR), highState), lowState);

            const float magnitude = std::abs (y);
            // Follows the magnitude upwards with the attack coefficient and downwards with the
            // release one.
            env += (magnitude - env) * (magnitude > env ? attackCoeff : releaseCoeff);
            active += (activityTarget - active) * activityCoeff;
            // Ends the fade at exact zero instead of ever smaller values. It does not block the
            // rise, whose first step from zero is far larger, about 0.00017 at 48000 Hz.
            if (active < 1.0e-6f)
                active = 0.0f;

            filtered[j] = y;
            envelopes[j] = env;
            // Advanced before it is stored, so writes[j] is one past the slot that sample j goes
            // into. That slot is firstWrite + j, and the delays are counted from the later
            // position.
            write = (write + 1) & mask;

            phase += gliding ? twoPi * rateNow / sampleRate : restingStep;
            // One subtraction is enough, as a step is a tiny part of a turn.
            if (phase > twoPi)
                phase -= twoPi;

            phases[j] = phase;
            offsets[j] = offsetNow;
            depths[j] = depthNow;
            activities[j] = active;
            writes[j] = (float) write;
            dries[j] = dryNow;
            wets[j] = wetNow;
            outs[j] = outNow;
            mixes[j] = mixNow;
        }

        // The two modulators' sines, a pair of samples at a time (a chunk of odd length works out
        // one more sine of its last phase, never used).
#if defined(__SSE2__)
        for (int j = 0; j < count; j += 2)
        {
            const int k = std::min (j + 1, count - 1);
            const SinePair l = fastSinPair (SinePair { phases[j], phases[k] });
            // The right phase is not wrapped again after adding the offset. It can reach about
            // 6.28 + 1.61 = 7.89, so the sine has to accept arguments beyond one turn.
            const SinePair r = fastSinPair (SinePair { phases[j] + offsets[j], phases[k] + offsets[k] });
            sines[0][j] = (float) l[0];
            sines[0][j + 1] = (float) l[1];
            sines[1][j] = (float) r[0];
            sines[1][j + 1] = (float) r[1];
        }
#else
        for (int j = 0; j < count; ++j)
        {
            sines[0][j] = (float) fastSin (phases[j]);
            sines[1][j] = (float) fastSin (phases[j] + offsets[j]);
        }
#endif

        // The compressor gain travels beside the audio so the expander undoes exactly the gain
        // that was applied when the sample was written. Gains and saturation four samples at a
        // time in vector lanes, each lane with the steps of one sample alone (the lanes past the
        // chunk's end repeat its last sample and are never written).
#if defined(__SSE2__)
        const int quadsEnd = (count + 3) & ~3;
        for (int j = count; j < quadsEnd; ++j)
        {
            filtered[j] = filtered[count - 1];
            envelopes[j] = envelopes[count - 1];
        }
        // The same steps as the scalar branch below, with each limit as a compare and a masked
        // select. An envelope of 0.001 gives a root of about 8.9, which is held to 4. The least
        // gain of 0.25 is reached at an envelope of 1.28.
        const __m128 floorLevel = _mm_set1_ps (1.0e-9f), reference = _mm_set1_ps (companderReference);
        const __m128 leastGain = _mm_set1_ps (0.25f), mostGain = _mm_set1_ps (4.0f), drive = _mm_set1_ps (saturationDrive);
        for (int j = 0; j < quadsEnd; j += 4)
        {
            const __m128 env4 = _mm_loadu_ps (envelopes + j);
            const __m128 belowFloor = _mm_cmplt_ps (env4, floorLevel);
            const __m128 level = _mm_or_ps (_mm_and_ps (belowFloor, floorLevel), _mm_andnot_ps (belowFloor, env4));
            const __m128 root = _mm_sqrt_ps (_mm_div_ps (reference, level));
            const __m128 aboveMost = _mm_cmplt_ps (mostGain, root);
            const __m128 upper = _mm_or_ps (_mm_and_ps (aboveMost, mostGain), _mm_andnot_ps (aboveMost, root));
            const __m128 belowLeast = _mm_cmplt_ps (root, leastGain);
            const __m128 gain = _mm_or_ps (_mm_and_ps (belowLeast, leastGain), _mm_andnot_ps (belowLeast, upper));
            _mm_storeu_ps (gainRun + j, gain);

            // The drive goes in before the tanh and is divided out after it, so quiet samples pass
            // at their own level and only loud ones are bent.
            const __m128 x = _mm_mul_ps (_mm_mul_ps (drive, gain), _mm_loadu_ps (filtered + j));
            _mm_storeu_ps (lineRun + j, _mm_div_ps (fastTanhOfFour (x), drive));
        }
#else
        for (int j = 0; j < count; ++j)
        {
            const float gain = std::clamp (std::sqrt (companderReference / std::max (envelopes[j], 1.0e-9f)), 0.25f, 4.0f);
            lineRun[j] = fastTanh (saturationDrive * gain * filtered[j]) / saturationDrive;
            gainRun[j] = gain;
        }
#endif
        // Both lines get the same slot, because the reads use one index for a sample and for its
        // gain.
        for (int j = 0; j < count; ++j)
        {
            line[(size_t) ((firstWrite + j) & mask)] = lineRun[j];
            gains[(size_t) ((firstWrite + j) & mask)] = gainRun[j];
        }

        // The noise in the order the samples draw it, the left channel's before the right's.
        for (int j = 0; j < count; ++j)
            for (int ch = 0; ch < 2; ++ch)
            {
                // Each draw feeds the next, so changing the number or order of draws changes the
                // hiss of both channels.
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // The upper 24 bits fit a float exactly. Dividing by 2^23 and taking off 1 maps 0
                // to -1 and the largest value to just under 1.
                hiss[ch][j] = (float) (noise >> 8) * (1.0f / 8388608.0f) - 1.0f;
            }

#if defined(__SSE2__)
        // The reads four samples at a time in the lanes of a vector, each lane with the steps of
        // one sample alone; a chunk whose length is not a multiple of four repeats its last
        // sample's values into the lanes past its end, which are never used.
        const int lanesEnd = (count + 3) & ~3;
        for (int j = count; j < lanesEnd; ++j)
        {
            depths[j] = depths[count - 1];
            writes[j] = writes[count - 1];
            activities[j] = activities[count - 1];
            for (int ch = 0; ch < 2; ++ch)
            {
                sines[ch][j] = sines[ch][count - 1];
                hiss[ch][j] = hiss[ch][count - 1];
            }
        }
        const __m128 base = _mm_set1_ps (baseDelay), lowest = _mm_set1_ps (lowestDelay), highest = _mm_set1_ps (highestDelay);
        const __m128 noiseLevel = _mm_set1_ps (noiseAmplitude), tiny = _mm_set1_ps (1.0e-20f);
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < lanesEnd; j += 4)
            {
                // The sweep: the sine times the depth, around the base delay.
                const __m128 x = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (sines[ch] + j), _mm_loadu_ps (depths + j)), base);
                const __m128 belowHighest = _mm_cmplt_ps (x, highest);
                const __m128 inner = _mm_or_ps (_mm_and_ps (belowHighest, x), _mm_andnot_ps (belowHighest, highest));
                // A NaN fails both comparisons and ends at lowestDelay, so the index worked out
                // from it stays valid. The scalar branch gets this from limitNaNLow.
                const __m128 aboveLowest = _mm_cmpgt_ps (x, lowest);
                const __m128 d = _mm_or_ps (_mm_and_ps (aboveLowest, inner), _mm_andnot_ps (aboveLowest, lowest));

                // Truncation, one less where it rounded a negative position up: the floor.
                const __m128 position = _mm_sub_ps (_mm_loadu_ps (writes + j), d);
                __m128i n = _mm_cvttps_epi32 (position);
                // A true comparison is all ones, which as an integer is -1, so adding it takes one
                // off just where needed. With a write index of 0 and a delay of 112.56 the
                // position is -112.56, truncated to -112 and corrected to -113, which leaves a
                // fraction of 0.44.
                n = _mm_add_epi32 (n, _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (n), position)));
                const __m128 f = _mm_sub_ps (position, _mm_cvtepi32_ps (n));

                // The four lanes point to unrelated slots, so their indices are stored and each
                // sample is fetched on its own. Every index is masked after the offset is added,
                // since a tap may cross the end of the ring.
                alignas (16) int at[4];
                _mm_store_si128 ((__m128i*) at, n);
                const auto lineAt = [&] (int offset)
                {
                    return _mm_setr_ps (line[(size_t) ((at[0] + offset) & mask)], line[(size_t) ((at[1] + offset) & mask)],
                                        line[(size_t) ((at[2] + offset) & mask)], line[(size_t) ((at[3] + offset) & mask)]);
                };
                const auto gainAt = [&] (int offset)
                {
                    return _mm_setr_ps (gains[(size_t) ((at[0] + offset) & mask)], gains[(size_t) ((at[1] + offset) & mask)],
                                        gains[(size_t) ((at[2] + offset) & mask)], gains[(size_t) ((at[3] + offset) & mask)]);
                };
                const __m128 xm1 = lineAt (-1), x0 = lineAt (0), x1 = lineAt (1), x2 = lineAt (2);
                const __m128 value = cubicOfFour (xm1, x0, x1, x2, f);

                // The gain is read between the same two slots as the audio but in a straight line,
                // so the result stays between two stored gains and cannot overshoot towards zero.
                const __m128 g0 = gainAt (0), g1 = gainAt (1);
                const __m128 delayedGain = _mm_add_ps (g0, _mm_mul_ps (_mm_sub_ps (g1, g0), f));

                // The hiss joins before the division, so the expander shapes it as well: a delayed
                // gain of 4 lowers it by 12 dB and one of 0.25 raises it by 12 dB.
                const __m128 grain = _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (hiss[ch] + j), noiseLevel), _mm_loadu_ps (activities + j));
                // The tiny constant keeps silence from feeding exact zeros to the output filters,
                // whose states would otherwise decay into very slow denormal numbers.
                _mm_storeu_ps (wet[ch] + j, _mm_div_ps (_mm_add_ps (_mm_add_ps (value, grain), tiny), delayedGain));
            }
#else
        for (int j = 0; j < count; ++j)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float d = limitNaNLow (sines[ch][j] * depths[j] + baseDelay, lowestDelay, highestDelay);
                // Truncation, one less where it rounded a negative position up: the floor.
                const float position = writes[j] - d;
                int n = (int) position;
                if ((float) n > position)
                    --n;
                const float whole = (float) n;
                const float f = position - whole;

                const float xm1 = line[(size_t) ((n - 1) & mask)];
                const float x0 = line[(size_t) (n & mask)];
                const float x1 = line[(size_t) ((n + 1) & mask)];
                const float x2 = line[(size_t) ((n + 2) & mask)];
                // Cubic through four neighbours. A fraction of 0 gives x0 and a fraction of 1
                // would give x1, so the curve is continuous as the read moves from slot to slot.
                const float c1 = 0.5f * (x1 - xm1);
                const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
                const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
                const float value = ((c3 * f + c2) * f + c1) * f + x0;

                const float g0 = gains[(size_t) (n & mask)];
                const float g1 = gains[(size_t) ((n + 1) & mask)];
                const float delayedGain = g0 + (g1 - g0) * f;
                wet[ch][j] = (value + hiss[ch][j] * noiseAmplitude * activities[j] + 1.0e-20f) / delayedGain;
            }
#endif

        // Both channels' output filters side by side in the lanes of a vector, so that neither
        // channel's sections wait behind the other's.
        for (int j = 0; j < count; ++j)
        {
            // The second section takes the first one's output of the same sample, so the two stay
            // in series while the channels run in parallel.
            const Lanes y = biquadStep (Lanes { wet[0][j], wet[1][j], 0.0f, 0.0f }, firstB0, firstB1, firstB2, firstA1, firstA2, firstS1, firstS2);
            const Lanes z = biquadStep (y, secondB0, secondB1, secondB2, secondA1, secondA2, secondS1, secondS2);
            wet[0][j] = z[0];
            wet[1][j] = z[1];
        }

        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            // Read before the same slot is overwritten below. The dry signal is this channel's own
            // input, neither filtered nor delayed, unlike the averaged one in the line.
            const float inL = left[i];
            const float yL = (dries[j] * inL + wets[j] * wet[0][j]) * outs[j];
            // A mix of 0 returns the input unchanged, without the level gain, and 1 gives the full
            // effect output.
            left[i] = inL + (yL - inL) * mixes[j];
            if (right != nullptr)
            {
                const float inR = right[i];
                const float yR = (dries[j] * inR + wets[j] * wet[1][j]) * outs[j];
                right[i] = inR + (yR - inR) * mixes[j];
            }
        }
        // A chunk holds at least one sample, so the loop always moves on.
        start += count;
    }

    // The next block goes on from these values. A state left out here would restart from its old
    // value at the block edge.
    writeIndex = write;
    smoothRate = rateNow;
    smoothPhaseOffset = offsetNow;
    smoothDepth = depthNow;
    smoothDry = dryNow;
    smoothWet = wetNow;
    smoothOutGain = outNow;
    smoothMix = mixNow;
    envelope = env;
    activity = active;
    activityCount = activeCount;
    lfoPhase = phase;
    noiseState = noise;
    inputHighPass.s1 = highState.s1;
    inputHighPass.s2 = highState.s2;
    inputLowPass.s1 = lowState.s1;
    inputLowPass.s2 = lowState.s2;
    // Takes back lanes 0 and 1 only, the left and right channels.
    for (int ch = 0; ch < 2; ++ch)
    {
        outputLowPass[ch][0].s1 = firstS1[ch];
        outputLowPass[ch][0].s2 = firstS2[ch];
        outputLowPass[ch][1].s1 = secondS1[ch];
        outputLowPass[ch][1].s2 = secondS2[ch];
    }
}

} // namespace zarvik::dsp::hwcore
