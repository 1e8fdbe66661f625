#include "support/SpokenAudio.h"

#include "speech/SpeechAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace zarvik::test
{

std::vector<float> spokenAudio16k (const juce::String& text)
{
    const auto folder = juce::File (ZURI_BINARY_DIR).getChildFile ("test-speech");
    const auto wav = folder.getChildFile ("espeak-" + juce::String::toHexString (text.hashCode64()) + ".wav");
    if (! wav.existsAsFile())
    {
        folder.createDirectory();
        // Written under a private name and renamed, so a test process running beside this one
        // never reads half a file.
        const auto partial = wav.getSiblingFile (wav.getFileNameWithoutExtension() + "-" + juce::String (juce::Random().nextInt64()) + ".tmp");
        const auto spoken = partial.withFileExtension ("spoken.wav");
        juce::ChildProcess espeak, sox;
        const bool made = espeak.start (juce::StringArray { "espeak-ng", "-v", "en-us", "-w", spoken.getFullPathName(), text })
                          && espeak.waitForProcessToFinish (30000) && espeak.getExitCode() == 0
                          && sox.start (juce::StringArray { "sox", spoken.getFullPathName(), "-r", "16000", "-t", "wav", partial.getFullPathName() })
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

    // A quarter second of faint room noise on either side, as a microphone captures a command.
    juce::Random noise (0x5eed);
    std::vector<float> padded;
    const auto roomNoise = [&] (int n) { for (int i = 0; i < n; ++i) padded.push_back (0.001f * (noise.nextFloat() - 0.5f)); };
    roomNoise (4000);
    padded.insert (padded.end(), resampled.begin(), resampled.end());
    roomNoise (4000);
    return padded;
}

} // namespace zarvik::test
