/*
 * Runs a mono signal through the tune core and keeps a dry copy that lines up with the result. The
 * setters only limit and store values; process turns them into core parameters once per call, then
 * works in pieces that fit the buffer sized by prepare. The same cleaned samples go to the core
 * and to a ring, from which readDry takes the delayed copy. create and then prepare must run
 * before process has any effect.
 */
#include "dsp/pitch/TuneEngine.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{

namespace
{
// One NaN in the core's input ring would spoil each filtered sample whose taps touch it, 129 of
// them at 48 kHz.
float sanitise (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

void TuneEngine::create (Owner& owner)
{
    owner = std::make_unique<TuneEngine>();
}

void TuneEngine::destroy (Owner& owner) noexcept
{
    owner.reset();
}

void TuneEngine::prepare (Owner& owner, int maximumBlockSize, double sampleRate)
{
    if (owner == nullptr)
        return;
    auto& e = *owner;

    e.sampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    e.maximumBlockSize = std::max (1, maximumBlockSize);
    e.core.configure (e.sampleRate);

    e.latency = e.core.getLatency();
    e.work.assign ((std::size_t) e.maximumBlockSize, 0.0f);

    // readDry looks back one block plus the latency, which twice the larger of the two covers. A
    // block of 512 gives a ring of 1024 for a reach of 640. The power of two lets dryMask wrap
    // indices.
    const int wanted = std::max (2 * e.maximumBlockSize, 2 * e.latency);
    int length = 256;
    while (length < wanted)
        length *= 2;
    e.dryRing.assign ((std::size_t) length, 0.0f);
    e.dryMask = length - 1;
    e.dryWrite = 0;

    e.prepared = true;
    // reset returns early unless prepared is set, so the flag comes first. The call is needed
    // because configure leaves the core untouched when the rate is unchanged.
    reset (owner);
}

void TuneEngine::reset (Owner& owner) noexcept
{
    if (owner == nullptr || ! owner->prepared)
        return;
    auto& e = *owner;
    e.core.reset();
    std::fill (e.dryRing.begin(), e.dryRing.end(), 0.0f);
    e.dryWrite = 0;
    e.lastBlockLength = 0;
    e.meterRecord = {};
}

int TuneEngine::getLatencySamples (const Owner& owner) noexcept
{
    return owner != nullptr ? owner->latency : 0;
}

//==============================================================================
void TuneEngine::setKeyAndScale (Owner& owner, int key, std::uint16_t mask) noexcept
{
    if (owner == nullptr)
        return;
    owner->key = std::clamp (key, 0, 11);
    // An empty scale would allow no note, so it is taken as all twelve.
    const auto low12 = (std::uint16_t) (mask & 0x0FFFu);
    owner->scaleMask = low12 == 0 ? (std::uint16_t) 4095 : low12;
}

void TuneEngine::setRetuneMs (Owner& owner, float ms) noexcept
{
    if (owner != nullptr)
        owner->retuneMs = std::clamp (ms, 0.0f, 400.0f);
}

void TuneEngine::setReferenceHz (Owner& owner, float hz) noexcept
{
    if (owner != nullptr)
        owner->referenceHz = std::clamp (hz, 400.0f, 480.0f);
}

void TuneEngine::setNoteRange (Owner& owner, int low, int high) noexcept
{
    if (owner == nullptr)
        return;
    owner->lowNote = std::min (low, high);
    owner->highNote = std::max (low, high);
}

void TuneEngine::setAmount (Owner& owner, float amount) noexcept
{
    if (owner != nullptr)
        owner->amount = std::clamp (amount, 0.0f, 1.0f);
}

void TuneEngine::setHumanize (Owner& owner, float humanize) noexcept
{
    if (owner != nullptr)
        owner->humanize = std::clamp (humanize, 0.0f, 1.0f);
}

void TuneEngine::setFormantShift (Owner& owner, float semitones) noexcept
{
    if (owner != nullptr)
        owner->formantShift = std::clamp (semitones, -12.0f, 12.0f);
}

//==============================================================================
void TuneEngine::applySettings() noexcept
{
    TuneCore::Parameters p;
    // Bit 0 of the mask is the key note, not C. With key 2, note 6 reads bit 4; adding 12 keeps
    // the shift from going negative for notes below the key.
    for (int i = 0; i < 12; ++i)
        p.noteAllowed[(std::size_t) i] = ((scaleMask >> ((i - key + 12) % 12)) & 1u) != 0;

    // Tested first, so that a retune time of 0 cannot force instant correction when the amount is
    // nearly zero. Otherwise 100 ms gives a speed of about 0.51 and 400 ms about 0.76.
    if (amount < 0.02f)
        p.speed = 1.0f;
    else if (retuneMs <= 0.05f)
        p.speed = 0.0f;
    else
        p.speed = std::clamp ((float) std::pow (retuneMs / 0.6931472 / 1500.0, 0.2857143), 0.0f, 0.98f);

    p.tolerance = std::clamp (1.0f - amount, 0.0f, 1.0f);
    p.humanize = humanize;
    p.referenceHz = referenceHz;

    // The range is in absolute notes, so it is converted at 440 Hz whatever the reference.
    p.lowestHz = std::max (440.0f * std::pow (2.0f, (float) (lowNote - 69) / 12.0f), 70.0f);
    p.highestHz = std::min (440.0f * std::pow (2.0f, (float) (highNote - 69) / 12.0f), 660.0f);
    // Keeps at least 40 Hz to search in: a range of only note 69 becomes 440 to 480 Hz.
    if (p.highestHz < p.lowestHz + 40.0f)
        p.highestHz = p.lowestHz + 40.0f;

    core.setParameters (p, std::clamp (formantShift, -12.0f, 12.0f));
}

void TuneEngine::process (Owner& owner, const float* input, float* output, int count) noexcept
{
    if (owner == nullptr || input == nullptr || output == nullptr || count < 1 || ! owner->prepared)
        return;
    auto& e = *owner;

    e.applySettings();

    for (int start = 0; start < count; start += e.maximumBlockSize)
    {
        const int n = std::min (e.maximumBlockSize, count - start);
        for (int i = 0; i < n; ++i)
        {
            const float x = sanitise (input[start + i]);
            e.work[(std::size_t) i] = x;
            e.dryRing[(std::size_t) e.dryWrite] = x;
            e.dryWrite = (e.dryWrite + 1) & e.dryMask;
        }
        e.core.processBlock (e.work.data(), n);
        // The piece was copied to work before this write, so input and output may be the same
        // buffer.
        for (int i = 0; i < n; ++i)
            output[start + i] = sanitise (e.work[(std::size_t) i]);
    }

    e.lastBlockLength = count;
    e.meterRecord.detectedHz = e.core.getDetectedHz();
    e.meterRecord.locked = e.core.getPublishedLocked();
    e.meterRecord.targetNote = e.core.getPublishedNote();
    e.meterRecord.correctionCents = e.core.getCorrection();
}

void TuneEngine::readDry (Owner& owner, float* output, int count) noexcept
{
    if (owner == nullptr || output == nullptr || count <= 0 || owner->dryRing.empty())
        return;
    auto& e = *owner;
    // L leads back from the write position to the start of the last output, or of its final count
    // samples if fewer are asked for. After a block of 512, a read of 512 starts 640 samples back,
    // matching output[0].
    const int L = (e.lastBlockLength >= 1 && e.lastBlockLength <= count - 1) ? e.lastBlockLength : count;
    for (int k = 0; k < count; ++k)
        output[k] = e.dryRing[(std::size_t) ((e.dryWrite - L - e.latency + k) & e.dryMask)];
}

const TuneEngine::Meter& TuneEngine::meter (const Owner& owner) noexcept
{
    // Gives callers without an engine a lasting record to refer to; otherwise the reference ends
    // with the engine.
    static const Meter none;
    return owner != nullptr ? owner->meterRecord : none;
}

} // namespace zarvik::dsp
