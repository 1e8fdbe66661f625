/*
 * Averages groups of input samples down to a lower rate, keeps them in a ring and regularly runs
 * the detector on the newest frame. An accepted result is held for a limited time, counted in
 * input samples. Preparation must come before any detection.
 */
#include "dsp/harmoniser/DemonPitchTracker.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{

void DemonPitchTracker::prepare (double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const auto factor = (int) std::round (rate / 12000.0);
    // 48000 Hz gives 4 and 44100 Hz also rounds to 4, for a detector rate of 11025 Hz.
    decimation = factor < 2 ? 1 : factor;

    PitchDetector::Config config;
    config.sampleRate = rate / decimation;
    config.minHz = 70.0f;
    config.maxHz = 700.0f;
    config.threshold = 0.15f;
    config.subharmonicCheck = true;
    config.useFft = false;
    config.windowSize = 0;
    detector.configure (config);

    frameLength = detector.getFrameLength();
    std::int64_t size = 8;
    while (size < frameLength + 4)
        size <<= 1;
    ring.assign ((size_t) size, 0.0f);
    ringMask = size - 1;
    frame.assign ((size_t) frameLength, 0.0f);

    // hop counts decimated samples, hold input samples: 120 and 2880 at 48000 Hz.
    hop = std::max (1, (int) std::round (0.01 * rate / decimation));
    hold = (int) (0.06 * rate);
    reset();
}

void DemonPitchTracker::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    ringWritten = 0;
    samplesSinceAccept = neverAccepted;
    decimationCount = 0;
    decimationSum = 0.0f;
    hopCounter = 0;
    period = 0.0f;
}

void DemonPitchTracker::push (float x) noexcept
{
    // Stopping at neverAccepted keeps the counter from overflowing in long silence.
    if (samplesSinceAccept < neverAccepted)
        ++samplesSinceAccept;

    decimationSum += x;
    if (++decimationCount < decimation || ring.empty())
        return;

    ring[(size_t) (ringWritten & ringMask)] = decimationSum / (float) decimation;
    ++ringWritten;
    decimationSum = 0.0f;
    decimationCount = 0;

    // hopCounter keeps rising while the first frame fills.
    if (++hopCounter < hop || ringWritten < frameLength)
        return;
    hopCounter = 0;

    const std::int64_t first = ringWritten - frameLength;
    for (int j = 0; j < frameLength; ++j)
        frame[(size_t) j] = ring[(size_t) ((first + j) & ringMask)];

    const auto result = detector.detect (frame.data());
    if (result.confidence > 0.55f && result.voiced && result.rms > 1.0e-4f && std::isfinite (result.lagSamples) && result.lagSamples > 0.0f)
    {
        // Converts the lag to input samples: 50 x 4 = 200. A rejected result leaves the old period
        // until its hold expires.
        period = result.lagSamples * (float) decimation;
        samplesSinceAccept = 0;
    }
}

} // namespace zarvik::dsp
