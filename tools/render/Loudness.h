#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace zuri::render
{

/** Peak, RMS and integrated loudness (EBU R 128 / ITU-R BS.1770, through libebur128) of audio
    fed to it block by block. A mono signal is measured as a centred track in a stereo mix. */
class Loudness
{
public:
    Loudness (int numChannels, double sampleRate);
    ~Loudness();

    /** Adds `numSamples` samples of the first `numChannels` channels of `buffer` from `start`. */
    void add (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    float peak() const noexcept { return peakGain; }
    double rms() const noexcept;
    /** Integrated loudness in LUFS; minus infinity for silence or audio shorter than 400 ms. */
    double integratedLufs() const;

    /** "peak -3.0 dBFS, RMS -14.1 dBFS, integrated -16.3 LUFS". */
    juce::String describe() const;

private:
    struct Meter;

    int channels;
    std::unique_ptr<Meter> meter;
    std::vector<float> interleaved;
    float peakGain = 0.0f;
    double sumSquares = 0.0;
    juce::int64 count = 0;
};

} // namespace zuri::render
