#include "dsp/pitch/PitchDetector.h"
#include "dsp/pitch/LagSearch.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{

void PitchDetector::configure (const Config& newConfig)
{
    config = newConfig;
    maxLag = (int) std::ceil (config.sampleRate / (double) config.minHz);
    minLag = std::max (2, (int) std::floor (config.sampleRate / (double) config.maxHz));
    window = config.windowSize > 0 ? config.windowSize : maxLag;

    difference.assign ((size_t) maxLag + 1, 0.0f);
    normalised.assign ((size_t) maxLag + 1, 1.0f);

    if (config.useFft)
    {
        fftSize = 1;
        while (fftSize < 2 * maxLag + window)
            fftSize *= 2;

        re.assign ((size_t) fftSize, 0.0);
        im.assign ((size_t) fftSize, 0.0);
        cosTable.resize ((size_t) fftSize / 2);
        sinTable.resize ((size_t) fftSize / 2);
        const double twoPi = 2.0 * 3.14159265358979323846;
        for (int k = 0; k < fftSize / 2; ++k)
        {
            cosTable[(size_t) k] = std::cos (-twoPi * k / fftSize);
            sinTable[(size_t) k] = std::sin (-twoPi * k / fftSize);
        }
        energy.assign ((size_t) (window + maxLag + 1), 0.0);
    }
    else
    {
        fftSize = 0;
        re.clear();
        im.clear();
        cosTable.clear();
        sinTable.clear();
        energy.clear();
    }
}

PitchDetector::Result PitchDetector::detect (const float* frame) noexcept
{
    Result result;
    if (maxLag <= 0 || frame == nullptr)
        return result;

    const int W = window, L = maxLag, m = minLag;

    double sumSquares = 0.0;
    for (int j = 0; j < W; ++j)
        sumSquares += (double) frame[j] * (double) frame[j];
    result.rms = (float) std::sqrt (sumSquares / W);

    if (config.useFft)
        differenceFft (frame);
    else
        differenceDirect (frame);

    normalised[0] = 1.0f;
    double running = 0.0;
    for (int tau = 1; tau <= L; ++tau)
        normalised[(size_t) tau] = lagsearch::cumulativeMeanStep (difference[(size_t) tau], tau, running);

    int c = -1;
    for (int tau = m; tau <= L; ++tau)
    {
        if (config.threshold > normalised[(size_t) tau])
        {
            while (tau < L && normalised[(size_t) tau + 1] < normalised[(size_t) tau])
                ++tau;
            c = tau;
            result.voiced = true;
            break;
        }
    }

    if (c < 0)
    {
        if (m > L)
        {
            c = m;
        }
        else
        {
            c = m;
            for (int tau = m + 1; tau <= L; ++tau)
                if (normalised[(size_t) tau] < normalised[(size_t) c])
                    c = tau;
        }
    }

    if (config.subharmonicCheck && c > 0 && c <= L)
    {
        const float v = normalised[(size_t) c];
        auto searchAround = [&] (int centre) noexcept
        {
            int best = centre;
            for (int k = std::max (m, centre - 2); k <= centre + 2; ++k)
                if (normalised[(size_t) k] < normalised[(size_t) best])
                    best = k;
            return best;
        };
        auto accepts = [&] (int k) noexcept
        {
            return normalised[(size_t) k] < v - 0.025f && normalised[(size_t) k] < 0.6f * v;
        };

        if (2 * c + 2 <= L)
        {
            const int k2 = searchAround (2 * c);
            if (accepts (k2))
            {
                c = k2;
                result.voiced = true;
            }
            else if (3 * c + 2 <= L)
            {
                const int k3 = searchAround (3 * c);
                if (accepts (k3))
                {
                    c = k3;
                    result.voiced = true;
                }
            }
        }
    }

    if (c <= m + 1)
        result.voiced = false;

    result.lagSamples = (float) c;
    if (m < c && c < L)
        result.lagSamples = (float) c + lagsearch::parabolaOffset (normalised[(size_t) c - 1], normalised[(size_t) c], normalised[(size_t) c + 1], 1.0e-12f);

    result.frequencyHz = (float) config.sampleRate / result.lagSamples;
    const float conf = c <= L ? 1.0f - normalised[(size_t) c] : 0.0f;
    result.confidence = std::clamp (conf, 0.0f, 1.0f);
    return result;
}

void PitchDetector::differenceDirect (const float* x) noexcept
{
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        double sum = 0.0;
        for (int j = 0; j < window; ++j)
        {
            const double diff = (double) x[j] - (double) x[j + tau];
            sum += diff * diff;
        }
        difference[(size_t) tau] = (float) sum;
    }
}

void PitchDetector::differenceFft (const float* x) noexcept
{
    const int N = fftSize, W = window, L = maxLag;

    energy[0] = 0.0;
    for (int i = 0; i < W + L; ++i)
        energy[(size_t) i + 1] = energy[(size_t) i] + (double) x[i] * (double) x[i];

    std::fill (re.begin(), re.end(), 0.0);
    std::fill (im.begin(), im.end(), 0.0);
    for (int i = 0; i < W; ++i)
        re[(size_t) i] = x[i];
    for (int i = 0; i < W + L; ++i)
        im[(size_t) i] = x[i];

    transform (false);

    // Two real signals share one complex transform; split them and form conj(X)·Y.
    for (int k = 0; k <= N / 2; ++k)
    {
        const int k2 = (N - k) % N;
        const double zr = re[(size_t) k], zi = im[(size_t) k];
        const double wr = re[(size_t) k2], wi = -im[(size_t) k2]; // conj Z[k']
        const double xr = 0.5 * (zr + wr), xi = 0.5 * (zi + wi);
        // (Z[k] - conj Z[k']) / 2i
        const double dr = zr - wr, di = zi - wi;
        const double yr = 0.5 * di, yi = -0.5 * dr;
        const double pr = xr * yr + xi * yi;
        const double pi = xr * yi - xi * yr;
        re[(size_t) k] = pr;
        im[(size_t) k] = pi;
        re[(size_t) k2] = pr;
        im[(size_t) k2] = -pi;
    }

    transform (true);

    for (int tau = 1; tau <= L; ++tau)
    {
        const double r = re[(size_t) tau] / N;
        const double d = energy[(size_t) (W + tau)] - energy[(size_t) tau] + energy[(size_t) W] - 2.0 * r;
        difference[(size_t) tau] = (float) std::max (0.0, d);
    }
}

void PitchDetector::transform (bool inverse) noexcept
{
    const int N = fftSize;

    for (int i = 1, j = 0; i < N; ++i)
    {
        int bit = N >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap (re[(size_t) i], re[(size_t) j]);
            std::swap (im[(size_t) i], im[(size_t) j]);
        }
    }

    const double sign = inverse ? -1.0 : 1.0;
    for (int span = 2; span <= N; span *= 2)
    {
        const int half = span / 2;
        const int stride = N / span;
        for (int start = 0; start < N; start += span)
        {
            for (int j = 0; j < half; ++j)
            {
                const double wr = cosTable[(size_t) (j * stride)];
                const double wi = sign * sinTable[(size_t) (j * stride)];
                const size_t lo = (size_t) (start + j), hi = lo + (size_t) half;
                const double tr = re[hi] * wr - im[hi] * wi;
                const double ti = re[hi] * wi + im[hi] * wr;
                re[hi] = re[lo] - tr;
                im[hi] = im[lo] - ti;
                re[lo] += tr;
                im[lo] += ti;
            }
        }
    }
}

} // namespace zarvik::dsp
