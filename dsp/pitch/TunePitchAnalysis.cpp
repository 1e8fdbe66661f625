// Frame analysis of the tune engine: a YIN-style detector with its own guards against
// octave errors, a direct period search and a blend with the analysis-mark spacing.

#include "dsp/pitch/TuneCore.h"
#include "dsp/pitch/LagSearch.h"
#include "dsp/pitch/ScaleNotes.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{

// Sums squared differences between two stretches of half a frame, lag samples apart. Once lag
// exceeds g the start moves back into the extra history, so the later stretch still ends at the
// frame end: with g = 1024 and lag 1300 it starts 276 samples early. A lag above extraHistory + g
// would read before the buffer; maxLag in analyseFrame prevents that.
float TuneCore::rawDifference (int lag) const noexcept
{
    const int g = frameLength / 2;
    const float* a = frame.data() + extraHistory + std::min (0, g - lag);
    const float* b = a + lag;
    // Eight independent partial sums let the compiler vectorise the loop; g is a multiple of 8.
    float partial[8] = {};
    for (int j = 0; j + 8 <= g; j += 8)
        for (int k = 0; k < 8; ++k)
        {
            const float diff = a[j + k] - b[j + k];
            partial[k] += diff * diff;
        }
    double d = 0.0;
    for (float p : partial)
        d += p;
    return (float) d;
}

// Estimates the depth of the dip between integer lags from the vertex of a parabola through three
// neighbours. Values 4, 1, 2 give 1 - 4 / 32 = 0.875. At the range ends, or where the curve does
// not open upwards, the plain value is returned.
float TuneCore::alignedDifference (int lag, int maxLagUsed) const noexcept
{
    const float b = rawDifference (lag);
    if (lag <= 1 || lag >= maxLagUsed)
        return b;
    const float a = rawDifference (lag - 1), c = rawDifference (lag + 1);
    const float den = a - 2.0f * b + c;
    if (! (den > 0.0f))
        return b;
    return std::clamp (b - (c - a) * (c - a) / (8.0f * den), 0.0f, b);
}

// Energy of the same two stretches that rawDifference compares, so their quotient does not depend
// on level: 0 for an exact repeat, about 1 for unrelated signals.
float TuneCore::pairEnergy (int lag) const noexcept
{
    const int g = frameLength / 2;
    const float* P = frame.data() + extraHistory;
    const int s = std::min (0, g - lag);
    double e = 0.0;
    for (int j = 0; j < g; ++j)
        e += (double) P[s + j] * P[s + j] + (double) P[s + j + lag] * P[s + j + lag];
    return (float) e;
}

// Puts the chosen lag and its neighbours on one raw scale for the final parabola in analyseFrame.
// Afterwards these entries can't be compared with thresholds meant for normalised values, so any
// such test has to come first.
void TuneCore::overwriteWithRaw (int lag, int maxLagUsed) noexcept
{
    for (int k = std::max (1, lag - 1); k <= std::min (lag + 1, maxLagUsed); ++k)
        normalised[(std::size_t) k] = rawDifference (k);
}

// Replaces lag by the best one near index if that lies more than 0.08 octaves closer to the held
// pitch. At 48 kHz with 400 Hz held, a lag of 240 (200 Hz) gives way to 120 if the dip there is no
// higher than 0.75. Needs the scan results and lag limits of the current frame.
bool TuneCore::checkSubPeriod (int index, int& lag, float held) noexcept
{
    if (index < analysisMinLag || index > analysisMaxLag)
        return false;

    int bestLag = -1;
    float best = 0.0f;
    for (int k = std::max (analysisMinLag, index - 2); k <= std::min (analysisMaxLag, index + 2); ++k)
    {
        if (bestLag < 0 || normalised[(std::size_t) k] < best)
        {
            best = normalised[(std::size_t) k];
            bestLag = k;
        }
    }
    if (bestLag < 0 || best > 0.75f)
        return false;

    const double current = std::abs (std::log2 ((sampleRate / lag) / held));
    const double candidate = std::abs (std::log2 ((sampleRate / bestLag) / held));
    if (current > candidate + 0.08)
    {
        lag = bestLag;
        return true;
    }
    return false;
}

// Leaves detectedHz, valid and confidence for decideTarget, and in return uses the voiced state,
// held pitch and cents offset which that method maintains. Failure is reported as detectedHz = 0
// with valid false.
void TuneCore::analyseFrame() noexcept
{
    const int W = frameLength, E = extraHistory, g = W / 2;
    // Copies the newest E + W samples, oldest first. The added multiple of the ring size keeps the
    // index from going negative, where % would give a negative result.
    for (int j = 0; j < E + W; ++j)
        frame[(std::size_t) j] = analysisRing[(std::size_t) ((analysisWrite - (E + W) + j + 2 * analysisSize) % analysisSize)];
    const float* P = frame.data() + E;
    chosenLag = 0;

    // Noisiness: bright and often crossing zero means breath or consonant.
    {
        int Z = 0;
        double A = 1.0e-12, D = 0.0;
        for (int i = W - hop + 1; i < W; ++i)
        {
            const float d = P[i - 1], c = P[i];
            if ((d >= 0.0f) != (c >= 0.0f))
                ++Z;
            A += (double) c * c;
            D += ((double) c - d) * ((double) c - d);
        }
        // D / (4A) is near 0 for low frequencies and approaches 1 at the Nyquist limit.
        // Multiplying both measures means that brightness or frequent crossings alone do not count
        // as noise.
        const float f1 = std::clamp ((float) ((D / (4.0 * A) - 0.18) * 4.0), 0.0f, 1.0f);
        const float f2 = std::clamp (((float) Z / (float) hop - 0.14f) * 8.0f, 0.0f, 1.0f);
        const float q = f1 * f2;
        // Rises faster than it falls, so a consonant registers quickly and fades over several
        // frames.
        noisiness += (q - noisiness) * (q > noisiness ? 0.6f : 0.25f);
    }

    double energy = 0.0;
    for (int i = 0; i < W; ++i)
        energy += (double) P[i] * P[i];
    frameRms = (float) std::sqrt (energy / W);
    // About 80 dB below a level of 1.0. Clearing previousRawHz keeps jitter from comparing pitches
    // on either side of the silence.
    if (frameRms < 0.0001f)
    {
        detectedHz = 0.0f;
        valid = false;
        confidence = 0.0f;
        previousRawHz = 0.0f;
        overrideCount = 0;
        jitter = 0.0f;
        instability = 0.0f;
        return;
    }

    const int minLag = std::max (2, (int) std::floor (sampleRate / params.highestHz));
    // The search reaches down to at least 65 Hz even if lowestHz is higher, subject to the E + g
    // bound that rawDifference needs.
    const int maxLag = std::min ((int) std::floor (sampleRate / std::min (params.lowestHz, 65.0f)), E + g);
    analysisMinLag = minLag;
    analysisMaxLag = maxLag;
    if (maxLag <= minLag + 1)
    {
        detectedHz = 0.0f;
        valid = false;
        confidence = 0.0f;
        instability = 0.0f;
        return;
    }

    // Normalised difference, choosing the first dip under 0.15 during the scan. Beyond half
    // the frame only lags clearly better than the best so far are considered.
    bool inDip = false, dipOver = false;
    float dipMin = 1.0e9f, best = 1.0f, reference = 1.0f;
    int dipLag = -1, bestLag = -1;
    double running = 0.0;
    normalised[0] = 1.0f;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        // Runs from lag 1 and not from minLag, because the cumulative mean used by YIN includes
        // the shorter lags.
        const float n = lagsearch::cumulativeMeanStep ((double) rawDifference (tau), tau, running);
        normalised[(std::size_t) tau] = n;

        // reference is the best value found up to g. If that is 0.5, a longer lag needs less than
        // 0.3, unless a dip that is already open continues past g.
        const bool eligible = tau >= minLag && (tau <= g || (inDip && ! dipOver) || n < 0.6f * reference);
        if (eligible)
        {
            if (! dipOver)
            {
                if (n < 0.15f)
                {
                    inDip = true;
                    if (n < dipMin)
                    {
                        dipMin = n;
                        dipLag = tau;
                    }
                }
                else
                {
                    dipOver = inDip;
                }
            }
            if (n < best)
            {
                best = n;
                bestLag = tau;
            }
        }
        if (tau == g)
            reference = best;
    }

    // The first dip wins even if a later one is deeper, since multiples of the period match just
    // as well. If nothing qualified, T is -1 and confidence becomes 0.
    int T = dipLag >= 0 ? dipLag : bestLag;
    const float v = dipLag >= 0 ? dipMin : best;
    confidence = std::clamp (1.0f - v, 0.0f, 1.0f);

    if (T >= minLag)
    {
        const float f = (float) (sampleRate / T);
        if (previousRawHz > 0.0f)
            jitter += (std::abs (1200.0f * std::log2 (f / previousRawHz)) - jitter) * 0.35f;
        previousRawHz = f;
    }

    smoothedConfidence += (confidence - smoothedConfidence) * 0.35f;
    if (! voiced)
        overrideCount = 0;
    // The worse of two signs counts: jitter between 40 and 140 cents, or smoothed confidence
    // falling below 0.72. A jitter of 90 cents alone gives 0.5.
    instability = std::max (std::clamp ((jitter - 40.0f) / 100.0f, 0.0f, 1.0f),
                            std::clamp ((0.72f - smoothedConfidence) * 3.0f, 0.0f, 1.0f));

    const int L = T > g ? maxLag : std::min (g, maxLag);

    bool chosenByTracking = false;
    if (instability > 0.35f && voiced && heldHz > 60.0f)
    {
        // Among the ten deepest local minima prefer the one nearest the held pitch.
        std::array<int, 10> candidates {};
        int count = 0;
        for (int j = minLag; j <= L - 1; ++j)
        {
            const float n = normalised[(std::size_t) j];
            if (! (n < 0.75f && n <= normalised[(std::size_t) j - 1] && n < normalised[(std::size_t) j + 1]))
                continue;
            // Insertion into a list sorted by depth; once ten entries exist, a deeper one pushes
            // out the shallowest.
            int pos = count;
            while (pos > 0 && normalised[(std::size_t) candidates[(std::size_t) pos - 1]] > n)
                --pos;
            if (pos >= 10)
                continue;
            for (int k = std::min (count, 9); k > pos; --k)
                candidates[(std::size_t) k] = candidates[(std::size_t) k - 1];
            candidates[(std::size_t) pos] = j;
            count = std::min (count + 1, 10);
        }

        if (count == 0)
        {
            overrideCount = 0;
            detectedHz = 0.0f;
            valid = false;
            return;
        }

        const double expected = heldHz * std::pow (2.0, centsOffset / 1200.0);
        const double weight = instability * 0.45 + 0.35;
        int winner = -1;
        double bestScore = -1.0e30;
        for (int k = 0; k < count; ++k)
        {
            const int lag = candidates[(std::size_t) k];
            // An octave error makes the first term almost vanish. At instability 1 the weight is
            // 0.8, so a lag on the expected pitch with value 0.4 scores 1.4, beating one an octave
            // off with value 0.1, which scores about 0.91.
            const double score = std::exp (-std::abs (1200.0 * std::log2 ((sampleRate / lag) / expected)) / 250.0) * weight
                                 + (1.0 - normalised[(std::size_t) lag]) + (lag == T ? 0.05 : 0.0);
            if (score > bestScore)
            {
                bestScore = score;
                winner = lag;
            }
        }

        // A deep dip may be overruled for five frames in a row; on the sixth the detector's own
        // lag stands, so a real leap gets through.
        if (winner != T && T >= minLag && normalised[(std::size_t) T] < 0.22f)
        {
            const int before = overrideCount++;
            if (before > 4)
                overrideCount = 0;
            else
                T = winner;
        }
        else
        {
            overrideCount = 0;
            T = winner;
        }
        chosenByTracking = true;
    }
    else if (T < minLag || v > 0.45f)
    {
        detectedHz = 0.0f;
        valid = false;
        return;
    }

    if (! chosenByTracking)
    {
        // Smallest raw difference at lags within `width` of `centre` (not below minLag); `at`
        // gets its lag, or -1.
        const auto smallestRawDifferenceAround = [&] (int centre, int width, int& at)
        {
            float smallest = 1.0e30f;
            at = -1;
            // No upper bound is checked here, so callers first make sure that centre + width lies
            // within the searched range.
            for (int k = centre - width; k <= centre + width; ++k)
            {
                if (k < minLag)
                    continue;
                const float d = rawDifference (k);
                if (at < 0 || d < smallest)
                {
                    smallest = d;
                    at = k;
                }
            }
            return smallest;
        };

        if (! voiced || heldHz <= 60.0f)
        {
            // A frame that is periodic at T once the lag is aligned to the sub-sample has no
            // longer period to find; without this a clean tone whose period falls between two
            // integer lags matches better at 2T or 3T and is detected an octave or more low.
            if (T >= minLag && sampleRate / T > 200.0 && alignedDifference (T, maxLag) >= 0.01f * pairEnergy (T))
            {
                const float D0 = rawDifference (T);
                int taken = -1;
                int J2 = -1;
                float I2 = 1.0e30f;
                const int w2 = std::max (3, T / 12);
                if (L >= 2 * T + w2)
                {
                    int at = -1;
                    const float smallest = smallestRawDifferenceAround (2 * T, w2, at);
                    if (at >= 0 && smallest < 0.35f * D0)
                    {
                        J2 = at;
                        I2 = smallest;
                    }
                }
                const int w3 = std::max (4, T / 8);
                bool tripleTaken = false;
                if (L >= 3 * T + w3)
                {
                    int at = -1;
                    const float smallest = smallestRawDifferenceAround (3 * T, w3, at);
                    // Three periods must match better than two as well as halve D0. With D0 = 1,
                    // values of 0.3 at 2T and 0.25 at 3T choose 3T, whereas 0.3 and 0.4 choose 2T.
                    if (at >= 0 && smallest < 0.5f * D0 && smallest < I2)
                    {
                        taken = at;
                        tripleTaken = true;
                    }
                }
                if (! tripleTaken && J2 >= 0)
                    taken = J2;
                if (taken >= 0)
                {
                    overwriteWithRaw (taken, maxLag);
                    T = taken;
                }
            }
        }
        else
        {
            const float held = heldHz;
            checkSubPeriod (T / 2, T, held);
            // T may already have been shortened by the call before, so a third of the new value is
            // tried.
            checkSubPeriod (T / 3, T, held);

            // Far above the held pitch, the detector may have caught a fraction of the period. A
            // multiple must match clearly better than T and also lie nearer to the held pitch by
            // 0.08 octaves.
            if (T >= minLag && sampleRate / T > 1.7 * held)
            {
                const float D0 = rawDifference (T);
                const double currentDistance = std::abs (std::log2 ((sampleRate / T) / held));
                const int multiples[3] = { 2 * T, 3 * T, 4 * T };
                const int halfWidths[3] = { std::max (3, T / 12), std::max (4, T / 8), std::max (5, T / 6) };
                const float limits[3] = { 0.35f, 0.5f, 0.5f };
                int winner = -1;
                float winnerK = 0.0f;
                for (int m = 0; m < 3; ++m)
                {
                    if (maxLag < multiples[m] + halfWidths[m])
                        continue;
                    int at = -1;
                    const float smallest = smallestRawDifferenceAround (multiples[m], halfWidths[m], at);
                    if (at < 0 || ! (smallest < limits[m] * D0))
                        continue;
                    if (! (std::abs (std::log2 ((sampleRate / at) / held)) + 0.08 < currentDistance))
                        continue;
                    if (winner < 0 || smallest < winnerK)
                    {
                        winner = at;
                        winnerK = smallest;
                    }
                }
                if (winner >= 0)
                {
                    overwriteWithRaw (winner, maxLag);
                    T = winner;
                }
            }
        }
    }

    chosenLag = T;
    double lag = T;
    // Interpolation needs a computed neighbour on both sides, so a lag at either limit stays an
    // integer.
    if (minLag < T && T < maxLag)
        lag = T + lagsearch::parabolaOffset<double> (normalised[(std::size_t) T - 1], normalised[(std::size_t) T], normalised[(std::size_t) T + 1], 1.0e-9);
    detectedHz = (float) (sampleRate / lag);
    valid = detectedHz >= std::min (params.lowestHz, 65.0f) && detectedHz <= params.highestHz;
}

// Compares about the last period, at least 48 samples, with earlier samples, and so follows the
// newest pitch more closely than the half-frame search. At 48 kHz, 200 Hz means lags 192 to 300.
// Returns 0 if no usable match is found.
float TuneCore::refinePitch (float hz) const noexcept
{
    if (! (hz > 0.0f))
        return 0.0f;

    const int W = frameLength, E = extraHistory;
    const double p = sampleRate / hz;
    const int a = std::max (48, (int) std::lround (p));
    const int c = std::max (2, (int) std::floor (0.8 * p));
    // The cap keeps P[j - lag] inside the extra history even for the longest lag.
    const int b = std::min ((int) std::ceil (1.25 * p), W + E - a - 2);
    if (c + 2 >= b)
        return 0.0f;

    const float* P = frame.data() + E;
    auto score = [&] (int lag) noexcept
    {
        double num = 0.0, den = 1.0e-12;
        for (int j = W - a; j < W; ++j)
        {
            const double x = P[j], y = P[j - lag];
            num += (x - y) * (x - y);
            den += x * x + y * y;
        }
        return num / den;
    };

    int m = c;
    double best = score (c);
    for (int lag = c + 1; lag <= b; ++lag)
    {
        const double r = score (lag);
        if (r < best)
        {
            best = r;
            m = lag;
        }
    }
    // A minimum at either end may be just the slope of a dip outside the range, so it is rejected,
    // as is a poor match.
    if (! (c < m && m < b && best <= 0.15))
        return 0.0f;

    const double offset = lagsearch::parabolaOffset (score (m - 1), best, score (m + 1), 1.0e-9);
    return (float) (sampleRate / (m + offset));
}

float TuneCore::markPitch (float hz) const noexcept
{
    if (! (hz > 0.0f) || markCount <= 3 || voicedRun <= 3)
        return hz;

    const double m1 = markPositionAt (markCount - 1), m2 = markPositionAt (markCount - 2);
    const double m3 = markPositionAt (markCount - 3), m4 = markPositionAt (markCount - 4);
    const double d1 = m1 - m2, d2 = m2 - m3, d3 = m3 - m4;
    const double period = sampleRate / hz;
    // The marks are trusted only if the last two intervals agree within 8 percent and the newest
    // is within 20 percent of the given period; otherwise hz is returned as it came.
    if (! (d1 > 1.0 && d2 > 1.0 && std::abs (d1 - d2) <= 0.08 * d1 && std::abs (d1 - period) <= 0.2 * period))
        return hz;

    double marked = 1200.0 * std::log2 (sampleRate / d1);
    if (std::abs (d1 - 2.0 * d2 + d3) < 0.015 * d1)
    {
        // A steady glide: extrapolate the pitch from the middle of the newest interval to now.
        const double slope = 1200.0 * std::log2 (d2 / d1) / std::max ((m1 + m2) / 2.0 - (m2 + m3) / 2.0, 1.0);
        const double lead = std::clamp ((double) hop + (double) (counter - latency) - (m1 + m2) / 2.0, 0.0, 0.016 * sampleRate);
        marked += std::clamp (slope * lead, -150.0, 150.0);
    }
    const double F = 1200.0 * std::log2 ((double) hz);
    // Differences up to 1 cent keep hz, 3 cents or more take the marked pitch, and 2 cents lands
    // halfway.
    const double weight = std::clamp ((std::abs (marked - F) - 1.0) * 0.5, 0.0, 1.0);
    return (float) std::exp2 ((F + weight * (marked - F)) / 1200.0);
}

int TuneCore::nearestAllowedNote (double note) const noexcept
{
    // The double modulo maps negative notes into 0 to 11 as well; -1 becomes 11.
    return dsp::nearestAllowedNote (note, 14, [this] (int k) { return params.noteAllowed[(std::size_t) (((k % 12) + 12) % 12)]; });
}

} // namespace zarvik::dsp
