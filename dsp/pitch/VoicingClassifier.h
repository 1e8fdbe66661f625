#pragma once

#include "dsp/pitch/PitchDetector.h"

namespace zarvik::dsp
{

/** How voiced one analysis frame is. */
enum class VoicingState
{
    Silent = 0,
    Unvoiced = 1,
    WeakVoiced = 2,
    Voiced = 3
};

/** Classifies analysis frames as silent, unvoiced, weakly voiced or voiced, with hysteresis:
    a new state must be seen on two frames in a row before it is taken. */
class VoicingClassifier
{
public:
    /** Level below which a frame is silent, in dB of RMS. */
    static constexpr float silenceDb = -60.0f;

    /** Returns to Silent with nothing pending. */
    void reset() noexcept;

    /** Classifies a frame of `length` samples and its detection; returns the (held) state. */
    VoicingState classify (const float* frame, int length, const PitchDetector::Result& detection) noexcept;

    VoicingState getState() const noexcept { return state; }

private:
    VoicingState state = VoicingState::Silent;
    VoicingState pending = VoicingState::Silent;
    int count = 0;
};

} // namespace zarvik::dsp
