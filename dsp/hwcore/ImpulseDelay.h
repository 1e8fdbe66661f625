#pragma once

namespace zarvik::dsp::hwcore
{

/** Where an impulse response peaks, in samples with their fraction: the largest sample's
    position refined on the band-limited curve through the samples. This is the delay a unit
    whose filters are not linear in phase (all-pass oversampling) reports as its latency, and
    the delay its dry path is aligned to. */
double impulseDelay (const float* response, int length) noexcept;

} // namespace zarvik::dsp::hwcore
