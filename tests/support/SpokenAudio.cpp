#include "support/SpokenAudio.h"

#include "speech/SpeechAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace zarvik::test
{

std::vector<float> spokenAudio16k (const juce::String& text, int take)
{
    const auto folder = juce::File (ZURI_BINARY_DIR).getChildFile ("test-speech");
    const auto wav = folder.getChildFile ("espeak-nodither-" + juce::String::toHexString (text.hashCode64()) + ".wav");
    if (! wav.existsAsFile())
    {
        folder.createDirectory();
        // Written under a private name and renamed, so a test process running beside this one
        // never reads half a file.
        const auto partial = wav.getSiblingFile (wav.getFileNameWithoutExtension() + "-" + juce::String (juce::Random().nextInt64()) + ".tmp");
        const auto spoken = partial.withFileExtension ("spoken.wav");
        juce::ChildProcess espeak, sox;
        // No dither at the rate change: sox seeds it from the clock, and a recogniser hearing a
        // different take on every run makes a test that passes or fails by chance.
        const bool made = espeak.start (juce::StringArray { "espeak-ng", "-v", "en-us", "-w", spoken.getFullPathName(), text })
                          && espeak.waitForProcessToFinish (30000) && espeak.getExitCode() == 0
                          && sox.start (juce::StringArray { "sox", "-D", spoken.getFullPathName(), "-r", "16000", "-t", "wav", partial.getFullPathName() })
                          && sox.waitForProcessToFinish (30000) && sox.getExitCode() == 0 && partial.moveFileTo (wav);
        spoken.deleteFile();
        if (! made)
        {
            partial.deleteFile();
            return {};
        }
    }

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return {};
    juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    std::vector<float> source (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    std::vector<float> resampled;
    speech::resampleLinear (source, resampled, reader->sampleRate, 16000.0);

    // A quarter second of room on either side, as a microphone captures a command, and the
    // room's faint noise under the whole take: a synthesised voice's pauses are exact zeros,
    // which no microphone gives and which the recogniser hears as a word of their own.
    std::vector<float> padded (4000, 0.0f);
    padded.insert (padded.end(), resampled.begin(), resampled.end());
    padded.resize (padded.size() + 4000, 0.0f);
    juce::Random noise (0x5eed + take);
    for (auto& sample : padded)
        sample += 0.001f * (noise.nextFloat() - 0.5f);
    return padded;
}

} // namespace zarvik::test
