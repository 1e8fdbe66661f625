// Grain shifter of the tune engine: analysis marks follow the pitch pulses of the input,
// synthesis marks are spaced at the current pitch, and a raised-cosine grain cut around a
// nearby analysis mark is played at every synthesis mark (at the formant ratio).

#include "dsp/pitch/TuneCore.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{

namespace
{
}

// Interpolates linearly between two ring samples. floor, unlike a cast, keeps the fraction within
// 0 to 1 below zero too: -0.25 gives index -1 and fraction 0.75.
float TuneCore::filteredAt (double position) const noexcept
{
    const double base = std::floor (position);
    const auto i = (std::int64_t) base;
    const float frac = (float) (position - base);
    const float a = filteredAt (i), b = filteredAt (i + 1);
    return a + (b - a) * frac;
}

// Marks not yet placed are predicted: with the last at 1000 and a period of 200, index markCount +
// 1 gives 1400. markPeriod asks only for placed marks, so the two do not recurse endlessly. Only
// the newest 256 marks are still stored.
double TuneCore::markPositionAt (std::int64_t k) const noexcept
{
    if (k < markCount)
        return markPosition[(std::size_t) (k & (markCapacity - 1))];
    return lastMark + markPeriod() * (double) (k - markCount + 1);
}

double TuneCore::markEnergyAt (std::int64_t k) const noexcept
{
    if (k < markCount)
        return markEnergy[(std::size_t) (k & (markCapacity - 1))];
    // Predicted marks repeat the last two energies in turn, so a voice with alternating strong and
    // weak pulses keeps that pattern.
    const std::int64_t from = (markCount < 2 || ((k - markCount) & 1) != 0) ? markCount - 1 : markCount - 2;
    return from >= 0 ? markEnergy[(std::size_t) (from & (markCapacity - 1))] : 0.0;
}

double TuneCore::markPeriod() const noexcept
{
    const double p = smoothedPeriod;
    if (markCount <= 3)
        return p;

    const double m1 = markPositionAt (markCount - 1), m2 = markPositionAt (markCount - 2);
    const double m3 = markPositionAt (markCount - 3), m4 = markPositionAt (markCount - 4);
    const double d1 = m3 - m4, d2 = m2 - m3, d3 = m1 - m2;
    const double mean = (d1 + d2 + d3) / 3.0;
    // Three even spacings near the smoothed period are trusted as a mean: 200, 202 and 204 give
    // 202.
    if (std::abs (mean - p) < 0.15 * p && std::abs (d1 - mean) < 0.04 * mean && std::abs (d2 - mean) < 0.04 * mean
        && std::abs (d3 - mean) < 0.04 * mean)
        return mean;

    // During a steady slide the mean would lag, so the newest spacing is used: 200, 215, 232 with
    // a smoothed period of 220 gives 232.
    const bool monotonic = (d1 < d2 && d2 < d3) || (d1 > d2 && d2 > d3);
    if (voicedRun > 2 && monotonic && std::abs (d3 - d2) < 0.1 * d3 && std::abs (d3 - p) < 0.35 * p)
        return d3;
    return p;
}

//==============================================================================
void TuneCore::placeAnalysisMarks() noexcept
{
    const double c = smoothedPeriod;
    const auto N = (double) counter;
    // B is the newest position that has a filtered value.
    const double B = N - filterDelay;

    // After a reset lastMark is 0 while counter may be far on; restarting two periods back avoids
    // filling the whole gap with marks.
    if (lastMark < N - analysisSize)
        lastMark = N - 2.0 * c;
    if (! voiced)
        trackStarted = false;

    // f is how far a mark may lie from its predicted place, u how far from the last mark its
    // energy peak is sought. At 48 kHz a period of 200 gives 44 and 70.
    const double f = std::clamp (0.22 * c, 6.0, 96.0 * h);
    const int u = (int) std::min (0.35 * c, 160.0 * h);

    auto appendMark = [this] (double position, double energy) noexcept
    {
        markPosition[(std::size_t) (markCount & (markCapacity - 1))] = position;
        markEnergy[(std::size_t) (markCount & (markCapacity - 1))] = energy;
        ++markCount;
        lastMark = position;
    };

    if (! voiced)
    {
        // Without voicing, marks are simply spaced one period apart, so grains still have sources.
        // Clearing voicedRun makes processBlock wait for new matches.
        for (int placed = 0; placed < 4 && lastMark + c + f + 2.0 <= B; ++placed)
        {
            voicedRun = 0;
            appendMark (lastMark + c, lastPeak);
        }
        return;
    }

    // The compared stretch of 2m + 1 samples spans about one period; e is half the width of the
    // energy window. A period of 200 gives 100 and 24.
    const int m = (int) std::min (240.0 * h, 0.5 * c);
    const int e = std::max (2, (int) std::min (60.0 * h, 0.12 * c));
    for (int placed = 0; placed < 4; ++placed)
    {
        const double v = lastMark + c;
        // The search reads one sample beyond v + f, so the mark waits until that far is filtered.
        if (B < v + f + 2.0)
            break;

        // The newest period before the last mark is the template for the next one.
        double templateEnergy = 1.0e-12;
        for (int k = 0; k <= 2 * m; ++k)
        {
            const float value = filteredAt (lastMark - 2 * m + k);
            grainTemplate[(std::size_t) k] = value;
            templateEnergy += (double) value * value;
        }

        // Normalised correlation of the stretch ending at p with the template, from -1 to 1
        // whatever the level. The tiny starting energies avoid dividing by zero in silence.
        auto rho = [&] (std::int64_t p) noexcept
        {
            double cross = 0.0, energy = 1.0e-12;
            for (int k = 0; k <= 2 * m; ++k)
            {
                const float x = filteredAt (p - 2 * m + k);
                cross += (double) x * grainTemplate[(std::size_t) k];
                energy += (double) x * x;
            }
            return cross / std::sqrt (templateEnergy * energy);
        };

        const auto first = (std::int64_t) std::ceil (v - f);
        const auto last = (std::int64_t) std::floor (v + f);
        std::int64_t A = first;
        double best = -1.0e30, before = 0.0, after = 0.0;
        double previous = rho (first - 1), current = rho (first);
        for (std::int64_t p = first; p <= last; ++p)
        {
            const double next = rho (p + 1);
            if (current > best)
            {
                best = current;
                A = p;
                before = previous;
                after = next;
            }
            previous = current;
            current = next;
        }

        // The match needed rises from 0.5 to 0.75 as instability goes from 0 to 1. Below it the
        // predicted place is kept and the run of matches starts over.
        if (best < 0.25 * instability + 0.5)
        {
            voicedRun = 0;
            appendMark (v, lastPeak);
            continue;
        }

        // A parabola through the best value and its neighbours gives the peak between samples:
        // 0.80, 0.90, 0.86 gives +0.21. The clamp matters when the best lies at the edge of the
        // range and is no true peak.
        const double den = before - 2.0 * best + after;
        const double delta = std::abs (den) <= 1.0e-12 ? 0.0 : std::clamp (0.5 * (before - after) / den, -0.5, 0.5);

        const auto r = (std::int64_t) std::llround (lastMark);
        double peakEnergy = -1.0;
        std::int64_t J = r;
        for (std::int64_t j = r - u; j <= r + u; j += 2)
        {
            double sum = 0.0;
            for (std::int64_t k = j - e; k <= j + e; ++k)
            {
                const float x = filteredAt (k);
                sum += (double) x * x;
            }
            if (sum > peakEnergy)
            {
                peakEnergy = sum;
                J = j;
            }
        }
        // The peak was measured around the previous mark, where samples on both sides are already
        // filtered, so it is stored there. The new mark borrows the energy from two marks before
        // it until the next match measures it.
        if (markCount >= 1)
            markEnergy[(std::size_t) ((markCount - 1) & (markCapacity - 1))] = peakEnergy;
        const double energy = markCount >= 2 ? markEnergy[(std::size_t) ((markCount - 2) & (markCapacity - 1))] : peakEnergy;
        lastPeak = energy;

        // Marks drift slowly towards the energy peaks of the periods.
        const double d = (double) J - lastMark;
        // The first match after unvoiced input jumps straight to the peak. Later steps are at most
        // 1.5 % of the period, to keep spacings even: with period 200, an offset of 40 first moves
        // the mark by 0.3.
        double step;
        if (trackStarted)
        {
            pull += (std::clamp (d, -0.5 * c, 0.5 * c) - pull) * 0.05;
            step = std::clamp (0.15 * pull, -0.015 * c, 0.015 * c);
            pull -= step;
        }
        else
        {
            trackStarted = true;
            pull = 0.0;
            step = d;
        }
        appendMark ((double) A + delta + step, energy);
        ++voicedRun;
    }
}

double TuneCore::pickSourceMark (double target, double limit) noexcept
{
    if (markCount == 0)
        return std::min (target, limit);

    const double p = smoothedPeriod;
    double candidate;
    // Older marks have been overwritten in the ring.
    if (sourceIndex < markCount - markCapacity)
        sourceIndex = markCount - markCapacity;

    if (sourceIndex >= markCount + 6)
    {
        sourceIndex = markCount + 5;
        candidate = lastMark + 6.0 * markPeriod();
    }
    else
    {
        // The index only moves forward, and at most to the sixth predicted mark.
        while (sourceIndex < markCount + 5)
        {
            const double e = markPositionAt (sourceIndex), f = markPositionAt (sourceIndex + 1);
            const double E0 = markEnergyAt (sourceIndex), E1 = markEnergyAt (sourceIndex + 1);
            if (f > limit)
                break;
            const double m = std::abs (f - target), o = std::abs (e - target);
            // Prefer the nearer mark, but not a much weaker one when the current is close.
            if (m <= o)
            {
                if (E1 < 0.45 * E0 && o < 1.4 * p)
                    break;
            }
            else if (! (0.45 * E1 > E0 && m < 1.4 * p))
            {
                // A farther next mark is still taken if it has over 2.2 times the energy and lies
                // within 1.4 periods of the target.
                break;
            }
            ++sourceIndex;
        }
        candidate = markPositionAt (sourceIndex);
    }
    return candidate <= limit ? candidate : std::min (target, limit);
}

void TuneCore::addGrain (double centre, double halfWidth) noexcept
{
    const double rho = formantRatio;
    const double L = latency;
    // The output runs L samples behind the input, so a grain may read at most that far ahead of
    // its centre. A rate other than 1 uses up part of this at one edge: half-width 200 at rate 2
    // gives centre - 74.
    const double limit = centre + L - 2.0 - std::abs (rho - 1.0) * halfWidth;
    // Aims far enough back for the mark to have been placed already, but at most 3 ms. Half-width
    // and period of 200 at 48 kHz ask for 182 samples and get 144.
    const double offset = std::clamp (filterDelay + (halfWidth - L) + std::clamp (0.22 * smoothedPeriod, 6.0, 96.0 * h) + 2.0,
                                      0.0, 0.003 * sampleRate);
    const double target = centre - offset;
    const double source = pickSourceMark (std::min (limit, target), limit);

    float gain = 1.0f;
    // Equality holds when the source is a mark and not the fallback position, which has no energy
    // of its own.
    if (markCount > 0 && sourceIndex <= markCount + 5 && source == markPositionAt (sourceIndex))
    {
        const auto v = (float) std::sqrt (std::max (0.0, markEnergyAt (sourceIndex)));
        if (v > 1.0e-5f)
        {
            const float level = grainLevel < 1.0e-6f ? v : grainLevel;
            grainLevel = level + (v - level) * 0.25f;
            // Weak pulses are lifted towards the running level, loud ones are left alone: level
            // 1.0 and v 0.9 give 1.11, v 0.5 gives the cap of 1.2.
            gain = std::clamp (level / v, 1.0f, 1.2f);
        }
    }

    if (grainCount >= maxGrains)
        return;
    grains[(std::size_t) grainCount++] = { centre, halfWidth, source, (float) rho, gain };
}

void TuneCore::scheduleGrains (std::int64_t t) noexcept
{
    double s = nextSynthesis;
    // After a reset or long gap, the next grain is centred so that its silent edge falls on the
    // present sample.
    if (s < (double) t - 4800.0)
        s = (double) t + grainHalfWidth;

    const double shortest = sampleRate / 2000.0;
    for (int made = 0; made < 63; ++made)
    {
        double q = std::clamp (sampleRate / std::max (std::exp2 (currentPitch), 30.0), shortest, 1200.0);
        if (! snapFlag && glideSteps > 0)
        {
            // Space the grain by the pitch the glide will have reached at its centre.
            const double a = std::clamp (q / 2.0 + s - (double) t, 0.0, (double) glideSteps);
            q = std::clamp (sampleRate / std::max (std::exp2 (currentPitch + glideStep * a), 30.0), shortest, 1200.0);
        }

        // The half-width is at least 0.55 of the spacing, so neighbouring grains always overlap. A
        // formant ratio of 1.2 narrows a period of 200 to 183.
        const double w = std::clamp ((1.0 - 0.25 * std::min (1.7 * std::abs (formantRatio - 1.0), 1.0)) * smoothedPeriod,
                                     std::max (0.55 * q, 48.0), 1200.0);
        const double g = grainHalfWidth + std::min ((w - grainHalfWidth) * 0.25, 64.0);
        if (s - g > (double) t + 1.0)
            break;

        // Stored only once the grain is due; this runs for every sample, and storing earlier would
        // move the width on each call.
        grainHalfWidth = g;
        if (envelopeTarget > 0.0005f || envelope > 0.0005f)
            addGrain (s, g);
        // Time advances even when no grain is added, so the spacing carries on while the effect is
        // faded out.
        s += q;
        nextSynthesis = s;
    }
}

void TuneCore::overlapAdd (std::int64_t t, double& sum, double& weightSum) noexcept
{
    sum = 0.0;
    weightSum = 0.0;
    const auto newest = (double) counter;
    constexpr std::int64_t mask = ringSize - 1;

    int kept = 0;
    for (int i = 0; i < grainCount; ++i)
    {
        const Grain grain = grains[(std::size_t) i];
        const double c = (double) t - grain.centre;
        if (c > grain.halfWidth)
            continue; // finished: dropped, the others keep their order

        grains[(std::size_t) kept++] = grain;
        if (c < -grain.halfWidth)
            continue;

        const double e = 0.5 + 0.5 * std::cos (pi * c / grain.halfWidth);
        // Stopping one short of the newest sample leaves a valid neighbour for the interpolation.
        const double r = std::min (grain.source + c * grain.rate, newest - 1.0);
        const double base = std::floor (r);
        const auto i0 = (std::int64_t) base;
        const double frac = r - base;
        const float a = input[(std::size_t) (i0 & mask)], b = input[(std::size_t) ((i0 + 1) & mask)];
        sum += grain.gain * e * (a + (b - a) * frac);
        // The gain is left out of the weight, so the division in processBlock removes the window
        // shape but not the gain.
        weightSum += e;
    }
    grainCount = kept;
}

} // namespace zarvik::dsp
