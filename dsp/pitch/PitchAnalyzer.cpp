/*
 * Corrects the pitch of a single voice sample by sample, outputDelay samples late. Each hop
 * analyseHop measures the pitch, chooses a note and works out the output frequency; the result
 * waits four hops in history, so that short gaps can still be filled, before emitTracks writes it
 * to the tracks. markEpochs finds one peak per period in voiced stretches, and synthesise overlaps
 * windowed grains around those peaks at the output period. Input, tracks, grain sums and weights
 * share one absolute sample position, writeCount being the number of samples taken in. prepare
 * must run before analyse.
 */
#include "dsp/pitch/PitchAnalyzer.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace zarvik::dsp
{

namespace
{
float median3 (float a, float b, float c) noexcept
{
    return std::max (std::min (a, b), std::min (std::max (a, b), c));
}

// Works in cents, so both frequencies must be above 0: 440 Hz around 220 Hz with a limit of 700
// cents gives about 329.6 Hz.
float limitAround (float hz, float centreHz, float limitCents) noexcept
{
    const float cents = 1200.0f * std::log2 (hz / centreHz);
    if (std::abs (cents) <= limitCents)
        return hz;
    return centreHz * std::pow (2.0f, std::copysign (limitCents, cents) / 1200.0f);
}
} // namespace

PitchAnalyzer::PitchAnalyzer()
{
    refreshPicker();
}

void PitchAnalyzer::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maximumBlock = std::max (1, maximumBlockSize);

    hopSamples = (int) std::lround (0.005 * sampleRate);

    PitchDetector::Config config;
    config.sampleRate = sampleRate;
    config.minHz = 60.0f;
    config.maxHz = 1200.0f;
    config.threshold = 0.12f;
    config.subharmonicCheck = true;
    config.useFft = true;
    config.windowSize = 0;
    detector.configure (config);

    frameLength = detector.getFrameLength();
    // acceptEstimate refuses anything below the same 70 Hz, so maxPeriod bounds the periods that
    // reach the detected track. At 48 kHz it is 686 samples, hopSamples is 240, and the delay is
    // max(1441, 961 + 960) + 16 = 1937.
    maxPeriod = (int) std::ceil (sampleRate / 70.0);
    const int byPeriod = (int) std::ceil (2.1f * (float) maxPeriod);
    const int byHops = (int) std::ceil (1.4f * (float) maxPeriod) + 4 * hopSamples;
    outputDelay = std::max (byPeriod, byHops) + 16;

    picker.hysteresisCents = 45.0f;
    picker.holdHops = 4;

    // A power of two lets ringMask wrap positions with a bitwise and. All five rings have the same
    // size, so one position addresses the same moment in each.
    std::int64_t ringSize = 1;
    while (ringSize < (std::int64_t) frameLength + maximumBlock + 8 * (std::int64_t) maxPeriod + outputDelay)
        ringSize *= 2;
    ringMask = ringSize - 1;
    for (auto* ring : { &inputRing, &detectedTrack, &targetTrack, &accumulator, &weights })
        ring->assign ((size_t) ringSize, 0.0f);
    frame.assign ((size_t) frameLength, 0.0f);

    // Comes last because reset takes nextHop from the new frameLength: the first analysis waits
    // for a whole frame of input.
    reset();
}

void PitchAnalyzer::reset() noexcept
{
    for (auto* ring : { &inputRing, &detectedTrack, &targetTrack, &accumulator, &weights })
        std::fill (ring->begin(), ring->end(), 0.0f);

    classifier.reset();
    medianPrevious = medianPrevious2 = 0.0f;
    smoothedNote = -1.0;
    refreshPicker();
    offsetCents = 0.0;
    previousCorrected = false;
    heldCount = 0;
    lastNote = -1;
    humanizeRamp = 0.0;
    unvoicedHops = 0;
    bridge = false;
    lastDetectedHz = lastOutputHz = 0.0f;
    previousEmitted = {};
    history.fill ({});
    historyCount = 0;

    epochs.fill ({});
    epochCount = 0;
    segments.fill ({});
    segmentRead = segmentWrite = 0;
    polarity = 1.0f;
    openSegment = -1;
    segmentStart = segmentEnd = 0;
    firstEpochPlaced = false;
    segmentRecordIndex = -1;
    synthesisSegment = -1;
    synthesisRecord = -1;
    synthesisCursor = 0;
    synthesisTime = 0.0;

    writeCount = 0;
    nextHop = frameLength;
    analysisPosition = 0;
    detection = {};
    voicingState = VoicingState::Silent;
    clearResults();
}

void PitchAnalyzer::clearResults() noexcept
{
    correcting = false;
    targetNote = -1;
    targetHz = 0.0f;
    correctionCents = 0.0f;
    humanizeCents = 0.0f;
}

//==============================================================================
void PitchAnalyzer::setKeyAndScale (int key, std::uint16_t scaleMask) noexcept
{
    settings.key = key;
    settings.scaleMask = scaleMask;
    refreshPicker();
}

void PitchAnalyzer::setReferenceHz (float hz) noexcept
{
    settings.referenceHz = hz > 0.0f && std::isfinite (hz) ? hz : 440.0f;
    refreshPicker();
}

void PitchAnalyzer::setNoteRange (int a, int b) noexcept
{
    settings.lowNote = std::min (a, b);
    settings.highNote = std::max (a, b);
    refreshPicker();
}

// Clearing the picker drops the held note, which the new scale or range may not allow.
void PitchAnalyzer::refreshPicker() noexcept
{
    picker.key = settings.key;
    picker.scaleMask = settings.scaleMask;
    picker.referenceHz = settings.referenceHz;
    picker.lowNote = settings.lowNote;
    picker.highNote = settings.highNote;
    picker.clear();
}

//==============================================================================
void PitchAnalyzer::analyse (const float* input, float* output, int n) noexcept
{
    if (inputRing.empty() || input == nullptr || output == nullptr)
        return;

    // Ring slots still hold sums from an earlier lap, so they are zeroed ahead of the write
    // position, further than a grain can reach: its centre lies before writeCount and its right
    // half is at most about 1.25 periods long.
    const std::int64_t clearAhead = 2 * (std::int64_t) maxPeriod;
    for (int i = 0; i < n; ++i)
    {
        const float x = std::isfinite (input[i]) ? input[i] : 0.0f;
        at (inputRing, writeCount) = x;
        at (accumulator, writeCount + clearAhead) = 0.0f;
        at (weights, writeCount + clearAhead) = 0.0f;

        ++writeCount;
        if (writeCount == nextHop)
        {
            analyseHop();
            nextHop += hopSamples;
        }

        // The order matters: the hop above may open a segment, epochs are marked in it, and only
        // then can grains be built from them, all before the output position is read.
        if (openSegment >= 0)
            markEpochs();

        synthesise();

        const std::int64_t p = writeCount - outputDelay - 1;
        float y = 0.0f;
        if (p >= 0)
        {
            const float w = at (weights, p);
            const float a = at (accumulator, p);
            const float d = at (inputRing, p);
            // Few overlapping grains blend towards the dry input so that gaps stay filled.
            const float g = w > 1.0f ? a / w : (1.0f - w) * d + a;
            // From a weight of 0.4 up, h is 1 and the output is the weighted mean a / w; up to
            // 0.05 it is g alone, which at weight 0 is the dry input. At 0.225 each counts half.
            // The floor of 0.25 keeps small weights from blowing up the quotient while h is fading
            // in.
            const float h = std::clamp ((w - 0.05f) / 0.35f, 0.0f, 1.0f);
            y = h * a / std::max (0.25f, w) + (1.0f - h) * g;
            if (! std::isfinite (y))
                y = 0.0f;
        }
        output[i] = y;
    }
}

void PitchAnalyzer::readDelayedDry (float* output, int n) const noexcept
{
    if (output == nullptr)
        return;
    for (int j = 0; j < n; ++j)
    {
        // Lines up with the output of the analyse call just made, provided n is the same: its
        // sample j was taken in at writeCount - n + j.
        const std::int64_t p = writeCount - n + j - outputDelay;
        output[j] = p >= 0 && ! inputRing.empty() ? at (inputRing, p) : 0.0f;
    }
}

//==============================================================================
void PitchAnalyzer::analyseHop() noexcept
{
    const std::int64_t c = writeCount;
    for (int i = 0; i < frameLength; ++i)
        frame[(size_t) i] = at (inputRing, c - frameLength + i);

    detection = detector.detect (frame.data());
    voicingState = classifier.classify (frame.data(), frameLength, detection);

    const bool voicedState = voicingState == VoicingState::WeakVoiced || voicingState == VoicingState::Voiced;
    const float raw = detection.frequencyHz;
    float f = raw;
    if (voicedState && raw > 0.0f)
    {
        // The median of three replaces a single stray estimate once two voiced hops precede it. An
        // unvoiced hop empties this memory, so that no pitch carries over a pause.
        if (medianPrevious > 0.0f && medianPrevious2 > 0.0f)
            f = median3 (raw, medianPrevious, medianPrevious2);
        medianPrevious2 = medianPrevious;
        medianPrevious = raw;
    }
    else
    {
        medianPrevious = medianPrevious2 = 0.0f;
    }

    HopEntry entry;
    const bool accepted = voicedState && f > 0.0f && acceptEstimate (f, detection.confidence);
    NotePicker::Choice choice;
    if (accepted)
        choice = picker.pick (f);

    // A hop that finds no allowed note (a range narrower than the scale's gaps) is left
    // uncorrected rather than pulled towards a note that does not exist.
    if (accepted && choice.note >= 0)
    {
        const double r = settings.referenceHz;
        const double k = retuneCoefficient;
        if (! previousCorrected)
            offsetCents = 0.0;

        // D is the sung pitch and G the chosen note, both in cents from the reference. offsetCents
        // closes the fraction k of the remaining distance each hop: with D 40 cents under G and k
        // = 0.25 it goes 10, 17.5, 23.1 and on towards 40.
        const double D = 1200.0 * std::log2 (f / r);
        const double G = 1200.0 * std::log2 (choice.hz / r);
        offsetCents += (G - D - offsetCents) * k;

        if (previousCorrected && choice.note == lastNote)
            ++heldCount;
        else
        {
            heldCount = 0;
            humanizeRamp = 0.0;
        }
        lastNote = choice.note;

        const double hopMs = hopSamples * 1000.0 / sampleRate;
        // Sets in on held notes only: at 5 ms per hop rampTarget stays 0 up to 24 held hops (120
        // ms) and reaches 1 at 80 (400 ms). humanizeRamp follows it with a 50 ms time constant.
        const double rampTarget = std::clamp ((heldCount * hopMs - 120.0) / 280.0, 0.0, 1.0);
        humanizeRamp += (rampTarget - humanizeRamp) * (1.0 - std::exp (-hopMs / 50.0));

        // D - G is positive when the singer is sharp, so H gives back part of the singer's own
        // deviation, at most 40 cents either way.
        const double H = std::clamp (humanizeRamp * humanize * std::clamp (D - G, -60.0, 60.0), -40.0, 40.0);
        float F = (float) (r * std::pow (2.0, (D + amount * (offsetCents + H)) / 1200.0));

        const int u = unvoicedHops;
        if (lastDetectedHz > 0.0f && u < 4 && (u == 0 || bridge))
        {
            // Allows 700 cents for each hop since the last corrected one, so 2800 cents after a
            // gap of three.
            const float limit = (float) (u + 1) * 700.0f;
            f = limitAround (f, lastDetectedHz, limit);
            if (lastOutputHz > 0.0f)
                F = limitAround (F, lastOutputHz, limit);
        }

        if (u >= 1 && u <= 3 && lastDetectedHz > 0.0f && bridge && std::abs (std::log2 (f / lastDetectedHz)) <= 1.25f)
        {
            // Rewrites the gap's entries, still waiting in history, on a straight line between the
            // two voiced ends. For u = 3 the weights of the new value are 0.75, 0.5 and 0.25 from
            // the newest entry back.
            for (int back = 1; back <= u && historyCount - back >= 0; ++back)
            {
                const float w = (float) (u + 1 - back) / (float) (u + 1);
                auto& h = history[(size_t) ((historyCount - back) & 3)];
                h.detectedHz = lastDetectedHz + (f - lastDetectedHz) * w;
                h.outputHz = lastOutputHz + (F - lastOutputHz) * w;
                h.voiced = true;
            }
        }

        correctionCents = (float) ((G - D) * amount);
        unvoicedHops = 0;
        lastDetectedHz = f;
        lastOutputHz = F;
        entry = { f, F, true };
        previousCorrected = true;
        correcting = true;
        targetNote = choice.note;
        targetHz = (float) (r * std::pow (2.0, (choice.note - 69) / 12.0));
        humanizeCents = (float) H;
    }
    else
    {
        previousCorrected = false;
        if (unvoicedHops == 0)
            bridge = historyCount > 0 && history[(size_t) ((historyCount - 1) & 3)].voiced;
        unvoicedHops = std::min (unvoicedHops + 1, 1000);
        clearResults();
    }

    // The slot about to be overwritten holds the entry from four hops ago. It is read after the
    // gap filling above, so a filled value still reaches the tracks.
    const HopEntry oldest = history[(size_t) (historyCount & 3)];
    history[(size_t) (historyCount & 3)] = entry;
    ++historyCount;

    if (c - 5 * (std::int64_t) hopSamples >= 0)
        emitTracks (oldest);
}

bool PitchAnalyzer::acceptEstimate (float f, float confidence) noexcept
{
    if (confidence < 0.55f)
        return false;

    // A sudden low estimate far below the sung note with middling confidence is most
    // likely an octave error of the detector.
    const double n = 69.0 + 12.0 * std::log2 (f / 440.0);
    const bool octaveDrop = smoothedNote > 0.0 && confidence < 0.92f && (smoothedNote - n) * 100.0 > 1050.0 && n < 48.0;
    const double hopSeconds = hopSamples / sampleRate;
    // The average moves even for estimates refused as octave drops, so a real drop gets through in
    // time: from a settled note 60, a steady 47 at middling confidence is refused for seven 5 ms
    // hops, until the gap falls below 10.5 semitones.
    smoothedNote = smoothedNote < 0.0 ? n : smoothedNote + (n - smoothedNote) * (1.0 - std::exp (-hopSeconds / 0.15));
    if (octaveDrop)
        return false;

    return f >= 70.0f && picker.inRange (f);
}

void PitchAnalyzer::emitTracks (const HopEntry& entry) noexcept
{
    // The span ends four hops back, where the delayed entry was measured, and runs from the
    // previous entry's value to this one's. Both ends must be voiced, so a lone voiced hop leaves
    // the tracks at 0 and opens no segment.
    const std::int64_t spanStart = writeCount - 5 * (std::int64_t) hopSamples;
    const bool filled = previousEmitted.detectedHz > 0.0f && entry.detectedHz > 0.0f;
    for (int j = 0; j < hopSamples; ++j)
    {
        float detected = 0.0f, target = 0.0f;
        if (filled)
        {
            const float frac = (float) j / (float) hopSamples;
            detected = previousEmitted.detectedHz + (entry.detectedHz - previousEmitted.detectedHz) * frac;
            target = previousEmitted.outputHz + (entry.outputHz - previousEmitted.outputHz) * frac;
        }
        at (detectedTrack, spanStart + j) = detected;
        at (targetTrack, spanStart + j) = target;
    }
    analysisPosition = spanStart + hopSamples;
    previousEmitted = entry.voiced ? entry : HopEntry {};

    if (filled && openSegment < 0)
    {
        openSegment = segmentCounter++;
        segmentStart = spanStart;
        firstEpochPlaced = false;
        segmentRecordIndex = -1;
    }
    else if (! filled && openSegment >= 0)
    {
        segmentEnd = spanStart;
        // Must run before openSegment is cleared, because the last epochs are still stored under
        // its id.
        closeSegment();
        openSegment = -1;
    }
}

//==============================================================================
void PitchAnalyzer::markEpochs() noexcept
{
    if (! firstEpochPlaced && ! placeFirstEpoch())
        return;

    while (placeNextEpoch (analysisPosition - 1, writeCount, -1))
    {
    }
}

bool PitchAnalyzer::placeFirstEpoch() noexcept
{
    const float hz = at (detectedTrack, segmentStart);
    if (! (hz > 0.0f))
        return false;
    const double period = sampleRate / hz;
    // Waits for two analysed periods, then takes the strongest sample of the first one and a half.
    // At 48 kHz and 100 Hz that means waiting for 960 samples and searching 720.
    if (analysisPosition < segmentStart + (std::int64_t) (2.0 * period))
        return false;

    const int span = std::max (1, (int) (1.5 * period));
    std::int64_t best = segmentStart;
    float bestMagnitude = -1.0f;
    for (int i = 0; i < span; ++i)
    {
        const float magnitude = std::abs (at (inputRing, segmentStart + i));
        if (magnitude > bestMagnitude)
        {
            bestMagnitude = magnitude;
            best = segmentStart + i;
        }
    }
    // Later epochs look for peaks of this sign, so that they do not hop between the crests and
    // troughs of the wave.
    polarity = at (inputRing, best) >= 0.0f ? 1.0f : -1.0f;

    epochs[(size_t) (epochCount & epochMask)] = { best, openSegment };
    segmentRecordIndex = segmentWrite;
    segments[(size_t) (segmentWrite % segmentRingSize)] = { openSegment, epochCount, -1 };
    ++segmentWrite;
    if (segmentWrite - segmentRead > segmentRingSize)
        segmentRead = segmentWrite - segmentRingSize;
    ++epochCount;
    firstEpochPlaced = true;
    return true;
}

bool PitchAnalyzer::placeNextEpoch (std::int64_t periodAt, std::int64_t before, std::int64_t searchEnd) noexcept
{
    const std::int64_t e = newestEpoch();
    const float hz = at (detectedTrack, std::min (periodAt, e));
    if (! (hz > 0.0f))
        return false;
    const double period = sampleRate / hz;
    // The next peak is expected one period on and searched for a quarter period either way: at 100
    // Hz and 48 kHz, 360 to 600 samples after the newest epoch.
    const std::int64_t guess = e + (std::int64_t) std::lround (period);
    const int radius = std::max (2, (int) (period / 4.0));

    // A negative searchEnd means the segment is still running, and the whole window must have
    // arrived before a peak is chosen. While closing, only the guess has to lie before the end,
    // and the window is cut there instead.
    std::int64_t last = guess + radius;
    if (searchEnd < 0)
    {
        if (guess + radius >= before)
            return false;
    }
    else
    {
        if (guess >= before)
            return false;
        last = std::min (last, searchEnd);
    }

    std::int64_t best = guess - radius;
    float bestValue = -1.0e30f;
    for (std::int64_t p = guess - radius; p <= last; ++p)
    {
        const float v = polarity * at (inputRing, p);
        if (v > bestValue)
        {
            bestValue = v;
            best = p;
        }
    }
    epochs[(size_t) (epochCount & epochMask)] = { best, openSegment };
    ++epochCount;
    return true;
}

void PitchAnalyzer::closeSegment() noexcept
{
    if (! firstEpochPlaced)
        return;

    while (placeNextEpoch (segmentEnd - 1, segmentEnd, segmentEnd - 1))
    {
    }

    // The record is finished only if it is still in the ring; otherwise its slot may belong to a
    // newer segment.
    if (segmentRecordIndex >= 0 && segmentRecordIndex >= segmentRead)
        segments[(size_t) (segmentRecordIndex % segmentRingSize)].lastEpoch = epochCount - 1;
    firstEpochPlaced = false;
}

//==============================================================================
void PitchAnalyzer::synthesise() noexcept
{
    const std::int64_t c = writeCount;
    const int a = (int) std::ceil (0.85f * (float) maxPeriod);
    const int b = (int) std::ceil (1.4f * (float) maxPeriod);

    for (;;)
    {
        if (synthesisSegment < 0)
        {
            if (segmentRead >= segmentWrite)
                return;
            const auto& record = segments[(size_t) (segmentRead % segmentRingSize)];
            // One epoch gives no spacing to size a grain by: an open segment waits for its second,
            // a closed one is skipped.
            if (record.lastEpoch < 0)
            {
                if (epochCount - record.firstEpoch < 2)
                    return;
            }
            else if (record.lastEpoch <= record.firstEpoch)
            {
                ++segmentRead;
                continue;
            }
            synthesisSegment = record.id;
            synthesisRecord = segmentRead;
            synthesisCursor = record.firstEpoch;
            synthesisTime = (double) epochs[(size_t) (record.firstEpoch & epochMask)].position;
        }

        const auto& record = segments[(size_t) (synthesisRecord % segmentRingSize)];
        const bool open = record.lastEpoch < 0;
        const std::int64_t lastIndex = open ? epochCount - 1 : record.lastEpoch;
        const std::int64_t lastPosition = epochs[(size_t) (lastIndex & epochMask)].position;
        auto position = [this] (std::int64_t index) noexcept { return epochs[(size_t) (index & epochMask)].position; };

        // While the segment is open, grains stay a samples behind the newest epoch, as a later one
        // may turn out nearer. Once it is closed and b samples have followed the last epoch,
        // synthesis may run right up to it.
        std::int64_t limit;
        if (open)
            limit = lastPosition - a;
        else if (c >= lastPosition + b)
            limit = lastPosition - 1;
        else
            limit = std::min (c - b, lastPosition - a);
        // The tracks are written up to analysisPosition - 1, and rounding synthesisTime can add
        // one sample to its floor, hence the 2.
        limit = std::min (limit, analysisPosition - 2);

        while ((std::int64_t) std::floor (synthesisTime) <= limit)
        {
            const std::int64_t s = (std::int64_t) std::llround (synthesisTime);
            const float u = at (targetTrack, s);
            if (! (u > 0.0f))
            {
                synthesisTime += 32.0;
                continue;
            }

            // Moves on to the input epoch nearest to the output time. Raising the pitch therefore
            // repeats some epochs and lowering it skips some, while the duration stays the same.
            while (synthesisCursor < lastIndex
                   && std::abs ((double) position (synthesisCursor + 1) - synthesisTime) <= std::abs ((double) position (synthesisCursor) - synthesisTime))
                ++synthesisCursor;

            const std::int64_t E = position (synthesisCursor);
            const bool hasPrevious = synthesisCursor > record.firstEpoch;
            const bool hasNext = synthesisCursor < lastIndex;
            // Each half of the grain is as long as the gap to the neighbouring epoch; the first
            // and last epochs borrow the gap on their other side.
            std::int64_t left = hasPrevious ? E - position (synthesisCursor - 1) : (hasNext ? position (synthesisCursor + 1) - E : 0);
            std::int64_t right = hasNext ? position (synthesisCursor + 1) - E : left;

            if (left > 0 || right > 0)
            {
                left = std::max<std::int64_t> (left, 2);
                right = std::max<std::int64_t> (right, 2);
                for (std::int64_t k = -left; k < right; ++k)
                {
                    // Never read input that has not arrived yet.
                    if (E + k < 0 || s + k < 0 || E + k >= c)
                        continue;
                    // Raised cosines: 0 at -left, 1 at the epoch and falling towards 0 at right,
                    // so grains placed at the input's own spacing add up to a weight of 1.
                    const double w = k < 0 ? 0.5 - 0.5 * std::cos (pi * (double) (k + left) / (double) left)
                                           : 0.5 + 0.5 * std::cos (pi * (double) k / (double) right);
                    at (accumulator, s + k) += at (inputRing, E + k) * (float) w;
                    at (weights, s + k) += (float) w;
                }
            }
            // The next grain follows one output period on, for 220 Hz at 48 kHz about 218.2
            // samples, whatever the spacing of the input epochs.
            synthesisTime += sampleRate / u;
        }

        if (! open && (std::int64_t) std::floor (synthesisTime) >= lastPosition)
        {
            ++segmentRead;
            synthesisSegment = -1;
            continue;
        }
        return;
    }
}

} // namespace zarvik::dsp
