/*
 * Labels each frame as silent, unvoiced, weakly voiced or voiced from its level, the detector's
 * confidence and the correlation of neighbouring samples. Silence takes effect at once, while
 * other changes need two matching frames in a row, so frames must arrive in order.
 */
#include "dsp/pitch/VoicingClassifier.h"

#include <cmath>

namespace zarvik::dsp
{

void VoicingClassifier::reset() noexcept
{
    state = VoicingState::Silent;
    pending = VoicingState::Silent;
    count = 0;
}

VoicingState VoicingClassifier::classify (const float* frame, int length, const PitchDetector::Result& detection) noexcept
{
    double energy = 0.0, lagOne = 0.0;
    for (int i = 0; i < length; ++i)
    {
        energy += (double) frame[i] * frame[i];
        if (i > 0)
            lagOne += (double) frame[i] * frame[i - 1];
    }
    const double rms = length > 0 ? std::sqrt (energy / length) : 0.0;
    const double levelDb = rms > 1.0e-7 ? 20.0 * std::log10 (rms) : -140.0;
    // Negative when neighbouring samples tend to alternate in sign, as in hiss, which rules out
    // weak voicing below.
    const double autocorrelation = energy > 1.0e-12 ? lagOne / energy : 0.0;

    if (levelDb < silenceDb)
    {
        state = pending = VoicingState::Silent;
        count = 0;
        return state;
    }

    // The thresholds are lower for staying in a state than for entering it.
    const float voicedThreshold = state == VoicingState::Voiced ? 0.90f : 0.93f;
    const float weakThreshold = state == VoicingState::WeakVoiced ? 0.30f : 0.35f;

    VoicingState candidate = VoicingState::Unvoiced;
    if (detection.confidence >= voicedThreshold)
        candidate = VoicingState::Voiced;
    else if (detection.confidence >= weakThreshold && autocorrelation >= 0.0)
        candidate = VoicingState::WeakVoiced;

    if (candidate == state)
    {
        pending = state;
        count = 0;
    }
    else if (candidate == pending)
    {
        if (++count >= 2)
        {
            state = candidate;
            count = 0;
        }
    }
    else
    {
        // A different candidate restarts the count at 1, so alternating labels never change the
        // state.
        pending = candidate;
        count = 1;
    }
    return state;
}

} // namespace zarvik::dsp
