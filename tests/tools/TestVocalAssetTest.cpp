#include "support/Measure.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// assets/test-vocal.wav is made by tools/make_test_vocal.py; these checks keep it what the
// render host and the listening tests expect.
TEST (TestVocalAsset, IsAShortStereoVocalPhraseAt48k)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (juce::File (ZURI_SOURCE_DIR).getChildFile ("assets/test-vocal.wav")));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 4 * 48000);

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));

    using namespace zarvik::test;
    EXPECT_NEAR (toDb (std::max (peak (audio, 0), peak (audio, 1))), -3.0f, 0.1f);

    // Sung notes: the first syllable sits near 196 Hz, the fifth near 262 Hz (with vibrato).
    EXPECT_NEAR (estimatePitchHz (audio, 0, 48000.0, (int) (0.20 * 48000), 4096, 80.0, 500.0), 196.0, 8.0);
    EXPECT_NEAR (estimatePitchHz (audio, 0, 48000.0, (int) (2.30 * 48000), 4096, 80.0, 500.0), 262.0, 10.0);

    // Gaps between syllables are near silence, and the two sides differ (a small room).
    EXPECT_LT (rms (audio, 0, (int) (1.555 * 48000), 2000), 0.01f * rms (audio, 0));
    EXPECT_GT (rms (audio, 0), 0.05f);
    auto difference = audio;
    difference.addFrom (0, 0, audio, 1, 0, audio.getNumSamples(), -1.0f);
    EXPECT_GT (rms (difference, 0), 0.01f);
}
