#include "dsp/LimiterModule.h"
#include "dsp/DecibelTables.h"
#include "dsp/FiniteGuard.h"
#include "dsp/SameBits.h"

#include <cmath>
#include <limits>

namespace zarvik::dsp
{
namespace
{
struct ModeRow
{
    float kneeHalfWidthDb, releaseMultiplier;
};
constexpr ModeRow modeTable[3] { { 3.0f, 1.6f }, { 0.0f, 1.0f }, { 0.0f, 0.55f } };

float coefficient (double seconds, double rate) noexcept { return (float) std::exp (-1.0 / (seconds * rate)); }

bool differs (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a != b;
    const float diff = std::abs (a - b);
    return diff > std::max (std::abs (a), std::abs (b)) * 1.1920929e-7f && diff > std::numeric_limits<float>::min();
}

float levelDb (float x) noexcept { return x > 0.0f ? std::max (20.0f * std::log10 (x), -120.0f) : -120.0f; }

/** levelDb by the decibel tables, for the per-sample detector and gain: within 2e-6 dB (the
    library's log10 costs a call that spills every live register). A positive x below the
    normal floats is far under -120 dB, where the level is held anyway; infinity stays infinite,
    so that the check after the block still sees it. */
float levelDbByTable (float x) noexcept
{
    if (! (x <= std::numeric_limits<float>::max()))
        return x > 0.0f ? x : -120.0f;
    return x >= std::numeric_limits<float>::min() ? std::max (gainToDbByTable (x), -120.0f) : -120.0f;
}

/** 10^(-u / 20) by the decibel tables, within 3e-7 relative; 0 from a reduction of 100 dB. */
float reductionGain (float u) noexcept { return u < 100.0f ? dbToGainByTable (-u) : 0.0f; }
} // namespace

LimiterModule::LimiterModule()
{
    spec = { 44100.0, 512, 2 };
}

float LimiterModule::targetReductionDb (float over, int modeIndex) noexcept
{
    const float k = modeTable[juce::jlimit (0, 2, modeIndex)].kneeHalfWidthDb;
    if (k > 0.0f && over > -k && over < k)
        return (over + k) * (over + k) / (4.0f * k);
    return std::max (over, 0.0f);
}

void LimiterModule::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    sampleRate = newSpec.sampleRate;
    numChannels = juce::jlimit (1, maxChannels, (int) newSpec.numChannels);
    const double seconds = shortLookahead ? 0.0001 : 0.002;
    lookahead = (int) std::nearbyint (sampleRate * seconds); // ties to even
    if (lookahead < 2)
        lookahead = 1;

    const int delaySize = juce::nextPowerOfTwo (lookahead + truePeakLag + 1);
    delayMask = delaySize - 1;
    for (int ch = 0; ch < numChannels; ++ch)
        delayLines[(size_t) ch].assign ((size_t) delaySize, 0.0f);
    const int queueSize = juce::nextPowerOfTwo (lookahead + truePeakLag + 2);
    queue.assign ((size_t) queueSize, QueueEntry { 0, 0.0f });
    queueMask = queueSize - 1;

    rampLength = (int) std::floor (0.02 * sampleRate);
    currentDrive = targetDrive;
    rampRemaining = 0;

    // The three points between two samples (a quarter, a half and three quarters of the way)
    // that, with the samples themselves, make a four-times oversampled peak reading.
    const double centres[3] { 5.25, 5.5, 5.75 };
    for (int set = 0; set < 3; ++set)
    {
        double sum = 0.0;
        for (int i = 0; i < truePeakTaps; ++i)
        {
            const double x = i - centres[set];
            const double s = std::abs (x) < 1.0e-9 ? 1.0 : std::sin (juce::MathConstants<double>::pi * x) / (juce::MathConstants<double>::pi * x);
            const double window = 0.42 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / 11.0)
                                  + 0.08 * std::cos (4.0 * juce::MathConstants<double>::pi * i / 11.0);
            taps[(size_t) set][(size_t) i] = (float) (s * window);
            sum += s * window;
        }
        if (std::abs (sum) > 1.0e-12)
            for (auto& t : taps[(size_t) set])
                t = (float) (t / sum);
    }
    reset();
}

void LimiterModule::reset()
{
    for (int ch = 0; ch < numChannels; ++ch)
        std::fill (delayLines[(size_t) ch].begin(), delayLines[(size_t) ch].end(), 0.0f);
    writeIndex = 0;
    head = tail = 0;
    sampleNumber = 0;
    appliedGain = 1.0f;
    fastEnvelope = slowEnvelope = 0.0f;
    currentDrive = targetDrive = driveDb;
    rampRemaining = 0;
    history = {};
    historyIndex = 0;
    reductionDb = 0.0f;
    truePeakDb = -120.0f;
}

void LimiterModule::process (juce::AudioBuffer<float>& buffer)
{
    const int nch = juce::jmin (buffer.getNumChannels(), numChannels);
    const int n = buffer.getNumSamples();
    if (nch < 1 || n < 1 || queue.empty())
        return;

    const float ceilingGain = juce::Decibels::decibelsToGain (ceilingDb);
    const float drive = juce::jlimit (0.0f, 36.0f, driveDb);
    if (differs (drive, targetDrive))
    {
        targetDrive = drive;
        if (rampLength == 0)
            currentDrive = targetDrive;
        else
        {
            rampRemaining = rampLength;
            driveStep = (targetDrive - currentDrive) / (float) rampLength;
        }
    }

    const auto& row = modeTable[juce::jlimit (0, 2, mode)];
    const double attackTime = shortLookahead ? 0.00002 : 0.0004;
    const float attack = coefficient (attackTime, sampleRate);
    const float manualRelease = coefficient (juce::jlimit (50.0f, 500.0f, releaseMs) * row.releaseMultiplier / 1000.0, sampleRate);
    const float fastAttack = attack, fastRelease = coefficient (0.060 * row.releaseMultiplier, sampleRate);
    const float slowAttack = coefficient (0.020, sampleRate), slowRelease = coefficient (0.400 * row.releaseMultiplier, sampleRate);
    const float ceiling = juce::jlimit (-100.0f, 0.0f, ceilingDb);
    // The interpolated values describe the signal up to six samples back, so true peak delays
    // the audio and widens the window by that much: every peak is seen before it leaves.
    const int delay = lookahead + (truePeak ? truePeakLag : 0);

    float* channels[maxChannels] {};
    for (int ch = 0; ch < nch; ++ch)
        channels[ch] = buffer.getWritePointer (ch);

    // Runs of samples go a stage at a time: the detector, the sliding maximum, its level, the
    // envelopes, the gain, then the delayed output. The logarithm and power of one sample then
    // no longer wait on those of the one before, and a level or reduction that holds from one
    // sample to the next is not worked out again. Every value is the same as sample by sample.
    constexpr int run = 64;
    float blockPeak = 0.0f, blockReduction = 0.0f;
    float lastDrive = std::numeric_limits<float>::quiet_NaN(), lastDriveGain = 1.0f;
    float lastLevel = std::numeric_limits<float>::quiet_NaN(), lastLevelDb = -120.0f, lastTarget = 0.0f;
    float lastReduction = std::numeric_limits<float>::quiet_NaN(), lastGain = 1.0f;
    for (int start = 0; start < n; start += run)
    {
        const int count = std::min (run, n - start);
        float peaks[run], reductions[run], gains[run];

        if (rampRemaining == 0)
        {
            // No ramp: one drive for the whole run, and the detector reads the channels as they
            // stand when it is unity.
            if (! sameBits (targetDrive, lastDrive))
            {
                lastDrive = targetDrive;
                lastDriveGain = juce::Decibels::decibelsToGain (targetDrive);
            }
            if (const float g = lastDriveGain; g != 1.0f)
                for (int ch = 0; ch < nch; ++ch)
                    for (int j = 0; j < count; ++j)
                        channels[ch][start + j] *= g;
        }
        else
        {
            for (int j = 0; j < count; ++j)
            {
                const int i = start + j;
                float d = targetDrive;
                if (rampRemaining > 0)
                {
                    if (--rampRemaining == 0)
                        currentDrive = targetDrive;
                    else
                        currentDrive += driveStep;
                    d = currentDrive;
                }
                if (! sameBits (d, lastDrive))
                {
                    lastDrive = d;
                    lastDriveGain = juce::Decibels::decibelsToGain (d);
                }
                const float g = lastDriveGain;
                if (g != 1.0f)
                    for (int ch = 0; ch < nch; ++ch)
                        channels[ch][i] *= g;
            }
        }

        if (nch == 2 && ! truePeak)
        {
            // The stereo detector over the run at once, in vector registers.
            const float* l = channels[0] + start;
            const float* r = channels[1] + start;
            for (int j = 0; j < count; ++j)
                peaks[j] = std::max (std::max (0.0f, std::abs (l[j])), std::abs (r[j]));
        }
        else
        {
            for (int j = 0; j < count; ++j)
            {
                const int i = start + j;
                float h = 0.0f;
                for (int ch = 0; ch < nch; ++ch)
                    h = std::max (h, std::abs (channels[ch][i]));
                if (truePeak)
                {
                    // Each value is kept twice, a ring's length apart, so that the taps read the
                    // last twelve values oldest first in one straight run.
                    for (int ch = 0; ch < nch; ++ch)
                    {
                        history[(size_t) ch][(size_t) historyIndex] = channels[ch][i];
                        history[(size_t) ch][(size_t) (historyIndex + truePeakTaps)] = channels[ch][i];
                    }
                    historyIndex = historyIndex + 1 == truePeakTaps ? 0 : historyIndex + 1;
                    for (int ch = 0; ch < nch; ++ch)
                    {
                        const float* recent = history[(size_t) ch].data() + historyIndex;
                        for (const auto& set : taps)
                        {
                            float acc = 0.0f;
                            for (int t = 0; t < truePeakTaps; ++t)
                                acc += set[(size_t) t] * recent[t];
                            h = std::max (h, std::abs (acc));
                        }
                    }
                }
                peaks[j] = h;
            }
        }

        // Sliding maximum over the last L + 1 detector values.
        for (int j = 0; j < count; ++j)
        {
            const float h = peaks[j];
            while (tail != head && queue[(size_t) ((tail - 1) & queueMask)].level <= h)
                --tail;
            queue[(size_t) (tail & queueMask)] = { sampleNumber + j, h };
            ++tail;
            while (tail != head && queue[(size_t) (head & queueMask)].sampleNumber <= sampleNumber + j - delay - 1)
                ++head;
            reductions[j] = queue[(size_t) (head & queueMask)].level;
        }

        // A level that holds keeps its reduction too.
        for (int j = 0; j < count; ++j)
        {
            const float m = reductions[j];
            if (! sameBits (m, lastLevel))
            {
                lastLevel = m;
                lastLevelDb = levelDbByTable (m);
                lastTarget = targetReductionDb (lastLevelDb - ceiling, mode);
            }
            reductions[j] = lastTarget;
        }

        if (autoRelease)
        {
            for (int j = 0; j < count; ++j)
            {
                const float target = reductions[j];
                const float fc = fastEnvelope < target ? fastAttack : fastRelease;
                fastEnvelope = fc * fastEnvelope + (1.0f - fc) * target;
                const float sc = slowEnvelope < target ? slowAttack : slowRelease;
                slowEnvelope = sc * slowEnvelope + (1.0f - sc) * target;
                reductions[j] = std::max (fastEnvelope, slowEnvelope);
            }
            for (int j = 0; j < count; ++j)
            {
                const float u = reductions[j];
                if (! sameBits (u, lastReduction))
                {
                    lastReduction = u;
                    lastGain = reductionGain (u);
                }
                gains[j] = lastGain;
            }
            appliedGain = gains[count - 1];
        }
        else
        {
            // The manual release follows the gain it applied, so each sample waits on the last.
            for (int j = 0; j < count; ++j)
            {
                const float target = reductions[j];
                const float previous = -levelDbByTable (appliedGain);
                const float c = target > previous ? attack : manualRelease;
                const float u = previous * c + target * (1.0f - c);
                appliedGain = reductionGain (u);
                reductions[j] = u;
                gains[j] = appliedGain;
            }
        }

        for (int j = 0; j < count; ++j)
        {
            blockPeak = std::max (blockPeak, peaks[j]);
            blockReduction = std::max (blockReduction, reductions[j]);
        }
        for (int ch = 0; ch < nch; ++ch)
        {
            // Each channel's delay line in turn, its ring and the run in locals.
            float* const line = delayLines[(size_t) ch].data();
            float* const io = channels[ch] + start;
            const int mask = delayMask;
            int w = writeIndex;
            for (int j = 0; j < count; ++j)
            {
                line[w] = io[j];
                const float delayed = line[(w - delay) & mask];
                io[j] = juce::jlimit (-ceilingGain, ceilingGain, delayed * gains[j]);
                w = (w + 1) & mask;
            }
        }
        writeIndex = (writeIndex + count) & delayMask;
        sampleNumber += count;
    }

    reductionDb = blockReduction;
    truePeakDb = levelDb (blockPeak);

    // An infinite sample drives the envelopes to infinity, which holds the gain at zero for
    // good: the limiter would stay silent rather than recover.
    if (! allFinite (fastEnvelope, slowEnvelope, appliedGain, currentDrive, blockPeak))
        reset();
}

} // namespace zarvik::dsp
