/*
 * Times the two ends of a spoken exchange: turning a recorded command into text, and the text
 * rules applied to transcripts and replies. The command is synthesised by an external program,
 * brought to 16 kHz and cut or padded to a fixed length, so each transcription gets the same
 * input. Both benchmarks divide their mean by a cheaper reference step timed in the same run. They
 * also put their goal beside the result as a counter, which is only shown and never compared.
 */
#include "presets/ArtistCatalog.h"
#include "speech/LocalWhisperStt.h"
#include "speech/SpeechAudio.h"
#include "ui/SpeechText.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>

namespace
{
using namespace zarvik::speech;

/** Three seconds at 16 kHz: an espeak-ng command, then silence. Empty when espeak-ng cannot run. */
std::vector<float> spokenCommand()
{
    const auto wav = juce::File::createTempFile (".wav");
    juce::ChildProcess espeak;
    std::vector<float> out;
    // The wait is tried only if the program started, and lasts at most 30 seconds. If either
    // fails, out stays empty, and the caller takes that as the sign to skip.
    if (espeak.start (juce::StringArray { "espeak-ng", "-v", "en-us", "-w", wav.getFullPathName(), "set the reverb mix to twenty five percent" })
        && espeak.waitForProcessToFinish (30000))
    {
        juce::WavAudioFormat format;
        // The reader takes over the file stream, and passing true has the stream deleted if no
        // reader can be made. The reader lives only inside this if, so the file is closed before
        // it is deleted below.
        if (std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true)); reader != nullptr)
        {
            juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
            reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
            const std::vector<float> source (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
            resampleLinear (source, out, reader->sampleRate, 16000.0);
            // Fixes the length at 3 * 16000 = 48000 samples. A command of two seconds has 32000
            // and gets 16000 zeros; a longer one loses its end.
            out.resize (48000, 0.0f);
        }
    }
    wav.deleteFile();
    return out;
}

double secondsOf (const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** The final transcription of a 3-second spoken command with the pocketsphinx back end; the
    reference is resampling the same three seconds from 48 kHz, the engine's step before it. */
void finalTranscription (benchmark::State& state)
{
    const auto audio = spokenCommand();
    if (audio.empty())
    {
        state.SkipWithError ("espeak-ng cannot run");
        return;
    }
    LocalWhisperStt stt (makePocketSphinxRecogniser(), juce::File (ZURI_SPEECH_GRAMMAR));
    SttRequest request;
    // The request points into audio and holds no length beyond count, so audio must stay alive and
    // unchanged while transcriptions run.
    request.samples = audio.data();
    request.count = (int) audio.size();
    request.isFinal = true;
    SttResult result;
    // The first call is made outside the loop so that loading does not count towards the mean.
    stt.transcribe (request, std::make_shared<CancelToken>(), result); // loads the model

    // 144000 samples are three seconds at 48 kHz. A constant level will do, because only the time
    // of the resampling matters here.
    const std::vector<float> captured (144000, 0.1f);
    std::vector<float> resampled;
    constexpr int referenceRuns = 50;
    const double reference = secondsOf ([&] {
                                 for (int i = 0; i < referenceRuns; ++i)
                                 {
                                     resampleLinear (captured, resampled, 48000.0, 16000.0);
                                     benchmark::DoNotOptimize (resampled.data());
                                 }
                             })
                             / referenceRuns;

    double seconds = 0.0;
    // Every call gets a new token, so no cancelled state can carry over from one transcription to
    // the next.
    for (auto _ : state)
        seconds += secondsOf ([&] { stt.transcribe (request, std::make_shared<CancelToken>(), result); });
    const double perFinal = seconds / (double) state.iterations();
    state.counters["ms_per_final"] = perFinal * 1.0e3;
    state.counters["goal_ms"] = 300.0;
    state.counters["cost_ratio"] = reference > 0.0 ? perFinal / reference : 0.0;
    // The label shows the last recognised text beside the timing, so a fast run with a wrong
    // transcript can be noticed.
    state.SetLabel (result.text.toStdString());
}

/** The text rules of both directions over one sentence each; goal below 50 µs per sentence. The
    reference is folding the same sentences for matching. */
void speechTextRules (benchmark::State& state)
{
    const juce::StringArray transcripts { "load the Focal Chain preset please", "add a little more reverb to the lead vocal",
                                          "make it sound like grim low", "thank you", "set the delay to twenty percent" };
    const juce::StringArray replies { "Cut 3 dB at 200 Hz on the lead (gently). It sounds warmer now. Want more?",
                                      "Loaded Oru \xe2\x80\x94 key of A minor.", "Done (see the rack). It sounds warm.",
                                      "Raised the LA-2A by 2 dB and the 1176 by 1.5 dB.", "Boosted it (a lot" };
    constexpr int referenceRuns = 2000;
    const double reference = secondsOf ([&] {
                                 for (int i = 0; i < referenceRuns; ++i)
                                     for (const auto& t : transcripts)
                                         benchmark::DoNotOptimize (zarvik::normalizeSpeechText (t));
                             })
                             / (referenceRuns * transcripts.size());

    double seconds = 0.0;
    for (auto _ : state)
        seconds += secondsOf ([&] {
            // One index walks both lists, so they must stay the same length, five each now.
            // Replies beyond the number of transcripts would not be measured.
            for (int i = 0; i < transcripts.size(); ++i)
            {
                benchmark::DoNotOptimize (zarvik::ui::isMeaningfulTranscript (transcripts[i].toStdString(), 0.5f));
                benchmark::DoNotOptimize (zarvik::ui::correctTranscript (transcripts[i]));
                benchmark::DoNotOptimize (zarvik::ui::speechTextForReply (juce::String::fromUTF8 (replies[i].toRawUTF8())));
            }
        });
    // Each pass handles five transcripts and five replies, hence the factor 2. A transcript goes
    // through two functions but counts as one sentence: a pass of 200 µs is reported as 20 µs per
    // sentence.
    const double perSentence = seconds / (double) state.iterations() / (2.0 * transcripts.size());
    state.counters["us_per_sentence"] = perSentence * 1.0e6;
    state.counters["goal_us"] = 50.0;
    state.counters["cost_ratio"] = reference > 0.0 ? perSentence / reference : 0.0;
}
} // namespace

// With a fixed count the library has no need to call the function repeatedly to find one, which
// would repeat the synthesis and the model loading each time.
BENCHMARK (finalTranscription)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (speechTextRules)->Unit (benchmark::kMicrosecond);
