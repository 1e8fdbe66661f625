/*
 * Checks a speech-to-text provider, from its cheap request checks up to real recognition of
 * synthesised speech. A counting recogniser shows when the provider loads and runs what it wraps,
 * and a pocketsphinx back end goes through the same table of requests, so both must give the same
 * answers. Other tests damage or remove the grammar and dictionary, or build folder trees to see
 * which model file the search picks. The recognition tests share one long-lived provider, while
 * tests that count, cancel or expect a failed load build their own.
 */
#include "support/SpokenAudio.h"

#include "speech/LocalWhisperStt.h"
#include "speech/SpeechGrammar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zarvik;
using namespace zarvik::speech;

namespace
{
/** A recogniser that counts its loads and runs and answers "heard". */
struct CountingRecogniser final : SpeechRecogniser
{
    // Both counters belong to the test and must outlive the recogniser. They may be null only
    // where no request gets as far as load() or recognise(), since both write through them
    // unchecked.
    int* loads;
    int* runs;
    bool loadSucceeds = true;

    CountingRecogniser (int* l, int* r) : loads (l), runs (r) {}
    SttModelFile modelFile() const override { return {}; }
    bool isLoaded() const override { return loaded; }
    // Counts every attempt, failed ones too. A failed load leaves isLoaded() false, which is what
    // lets a later call try again.
    bool load (const juce::File&) override
    {
        ++*loads;
        loaded = loadSucceeds;
        return loaded;
    }
    // Ignores the audio, so "heard" in a result proves only that the request got past the
    // provider's checks.
    Failure recognise (const SttRequest&, const juce::String&, const std::shared_ptr<CancelToken>&, SttResult& result) override
    {
        ++*runs;
        result.text = "heard";
        return Failure::ok;
    }
    bool loaded = false;
};

juce::File commandGrammar()
{
    // The macro must give a full path, as juce::File expects one. The pronunciation dictionary is
    // taken from the same folder under the same base name with the extension "dict".
    return juce::File (ZURI_SPEECH_GRAMMAR);
}

/** A scratch folder removed with the object. */
struct ScratchFolder
{
    // createTempFile only picks an unused name and creates nothing, so the constructor can make a
    // folder under that name. Declare this object before whatever uses the folder, so that it is
    // destroyed last.
    juce::File folder = juce::File::createTempFile ("stt");
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
};

// Writes zeros and creates missing parent folders. The model search tests depend on the file's
// size alone, so the content does not matter; the count must not be negative.
void writeBytes (const juce::File& file, int bytes)
{
    file.getParentDirectory().createDirectory();
    juce::MemoryBlock block ((size_t) bytes, true);
    file.replaceWithData (block.getData(), block.getSize());
}

// A tone of about 178 Hz at 16 kHz (0.07 * 16000 / 2 pi) that swells and fades slowly and stays
// within 0.2. It is finite and not silent, so it passes the sample checks, but it contains no
// words.
std::vector<float> speechLike (int count)
{
    std::vector<float> samples ((size_t) count);
    for (int i = 0; i < count; ++i)
        samples[(size_t) i] = 0.2f * (float) std::sin (0.07 * i) * (float) std::sin (0.0009 * i);
    return samples;
}

// The request points into the vector and copies nothing, so the vector must stay alive and
// unresized until transcribe() returns.
SttRequest requestOf (const std::vector<float>& samples, bool isFinal, double rate = 16000.0)
{
    SttRequest request;
    request.samples = samples.data();
    request.count = (int) samples.size();
    request.sampleRate = rate;
    request.isFinal = isFinal;
    return request;
}
} // namespace

//==============================================================================
TEST (LocalStt, PrechecksAnswerAlikeForEveryBackEnd)
{
    const auto speech = speechLike (16000);
    auto withNan = speech;
    // One bad sample deep in the buffer here and one at the very start below: the check has to
    // look at every sample to refuse both.
    withNan[12345] = std::numeric_limits<float>::quiet_NaN();
    auto withInfinity = speech;
    withInfinity[0] = std::numeric_limits<float>::infinity();
    const std::vector<float> silence (16000, 0.0f);

    // The rows fix the order of the checks as well as their answers, by breaking two rules at
    // once: cancellation beats a missing model, a missing model beats a wrong rate, and too little
    // audio beats a wrong rate. The length limits are tested on both sides: a final request needs
    // 1600 samples (0.1 s at 16 kHz), a partial one 11200 (0.7 s).
    const struct
    {
        const char* what;
        const float* samples;
        int count;
        double rate;
        bool isFinal;
        bool cancelled;
        bool modelMissing;
        Failure expected;
        // Needed beside the expected code because ok has two meanings: too little audio or silence
        // gives ok with empty text and no run, while usable audio gives ok after a run.
        bool reachesRecogniser;
    } cases[] = {
        { "cancelled first", speech.data(), 16000, 16000.0, true, true, true, Failure::cancelled, false },
        { "no model", speech.data(), 16000, 22050.0, true, false, true, Failure::unavailable, false },
        { "no samples", nullptr, 16000, 16000.0, true, false, false, Failure::ok, false },
        { "zero samples", speech.data(), 0, 16000.0, true, false, false, Failure::ok, false },
        { "negative count", speech.data(), -5, 16000.0, true, false, false, Failure::ok, false },
        { "1599 final", speech.data(), 1599, 16000.0, true, false, false, Failure::ok, false },
        { "1600 final", speech.data(), 1600, 16000.0, true, false, false, Failure::ok, true },
        { "11199 partial", speech.data(), 11199, 16000.0, false, false, false, Failure::ok, false },
        { "11200 partial", speech.data(), 11200, 16000.0, false, false, false, Failure::ok, true },
        { "half a hertz high", speech.data(), 16000, 16000.5, true, false, false, Failure::ok, true },
        { "22050 Hz", speech.data(), 16000, 22050.0, true, false, false, Failure::wrongSampleRate, false },
        { "rate not a number", speech.data(), 16000, std::nan (""), true, false, false, Failure::wrongSampleRate, false },
        { "short before wrong rate", speech.data(), 1000, 22050.0, true, false, false, Failure::ok, false },
        { "NaN", withNan.data(), 16000, 16000.0, true, false, false, Failure::badData, false },
        { "infinity", withInfinity.data(), 16000, 16000.0, true, false, false, Failure::badData, false },
        { "silence", silence.data(), 16000, 16000.0, true, false, false, Failure::ok, false },
    };

    const ScratchFolder scratch;
    const auto missing = scratch.folder.getChildFile ("none.gram");
    // Both counting providers share these counters, so a load or run by the one without a model
    // would show up as well.
    int loads = 0, runs = 0;
    LocalWhisperStt counting (std::make_unique<CountingRecogniser> (&loads, &runs), commandGrammar());
    LocalWhisperStt countingWithout (std::make_unique<CountingRecogniser> (&loads, &runs), missing);
    LocalWhisperStt sphinx (makePocketSphinxRecogniser(), commandGrammar());
    LocalWhisperStt sphinxWithout (makePocketSphinxRecogniser(), missing);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SttRequest request;
        request.samples = c.samples;
        request.count = c.count;
        request.sampleRate = c.rate;
        request.isFinal = c.isFinal;
        // A new token for each row, so that the cancelled row cannot affect the rows after it.
        auto token = std::make_shared<CancelToken>();
        if (c.cancelled)
            token->cancel();

        // The library-free check that the whisper.cpp back end runs first.
        SttResult checked { "stale", ! c.isFinal };
        // The result goes in with old text and the opposite isFinal, so the expectations below
        // hold only if the check overwrites both. An empty optional means that the request may go
        // on to the recogniser; value_or then supplies ok, which is what each such row expects.
        const auto early = precheckSttRequest (request, token.get(), ! c.modelMissing, checked);
        EXPECT_EQ (early.has_value(), ! c.reachesRecogniser);
        EXPECT_EQ (early.value_or (Failure::ok), c.expected);
        EXPECT_TRUE (checked.text.isEmpty());
        EXPECT_EQ (checked.isFinal, c.isFinal);

        // The counter keeps growing over the rows, so each row looks at the difference.
        const int runsBefore = runs;
        SttResult viaCounting, viaSphinx;
        EXPECT_EQ ((c.modelMissing ? countingWithout : counting).transcribe (request, token, viaCounting), c.expected);
        EXPECT_EQ (runs - runsBefore, c.reachesRecogniser ? 1 : 0);
        const auto sphinxFailure = (c.modelMissing ? sphinxWithout : sphinx).transcribe (request, token, viaSphinx);
        EXPECT_EQ (sphinxFailure, c.expected);
        EXPECT_EQ (viaSphinx.isFinal, c.isFinal);
        // Text is checked only for requests stopped early. What pocketsphinx makes of a wavering
        // tone is left open.
        EXPECT_TRUE (c.reachesRecogniser || viaSphinx.text.isEmpty());
    }
    // The model loads once, on the first request that gets past the checks.
    EXPECT_EQ (loads, 1);
}

TEST (LocalStt, AFailedLoadIsTriedAgainOnTheNextCall)
{
    int loads = 0, runs = 0;
    auto recogniser = std::make_unique<CountingRecogniser> (&loads, &runs);
    // Taken before the move below, because the unique_ptr is empty afterwards. The provider owns
    // the object, so the pointer is good for as long as stt lives.
    auto* fake = recogniser.get();
    fake->loadSucceeds = false;
    LocalWhisperStt stt (std::move (recogniser), commandGrammar());
    // 8000 samples are well over the 1600 that a final request needs, so both calls get as far as
    // the load.
    const auto speech = speechLike (8000);
    SttResult result;
    EXPECT_EQ (stt.transcribe (requestOf (speech, true), std::make_shared<CancelToken>(), result), Failure::badData);
    fake->loadSucceeds = true;
    EXPECT_EQ (stt.transcribe (requestOf (speech, true), std::make_shared<CancelToken>(), result), Failure::ok);
    EXPECT_EQ (result.text, "heard");
    // One failed and one successful attempt. A provider that remembered the failure would stop at
    // 1.
    EXPECT_EQ (loads, 2);
}

// Tells apart a provider without its grammar file, which is unavailable, from one whose files are
// there but cannot be loaded. A missing dictionary belongs to the second kind: the grammar file
// alone decides whether there is a model.
TEST (LocalStt, ADamagedGrammarOrDictionaryIsBadDataAndAMissingOneUnavailable)
{
    const ScratchFolder scratch;
    const auto speech = speechLike (16000);
    const auto grammar = scratch.folder.getChildFile ("zuri-commands.gram");

    const struct
    {
        const char* what;
        const char* grammarText; // nullptr: no grammar file
        bool copyDictionary;
        // nullptr writes no dictionary text. Together with copyDictionary false, that leaves the
        // dictionary out altogether.
        const char* dictionaryText;
        Failure expected;
    } cases[] = {
        { "damaged grammar", "#JSGF V1.0; grammar zuri; public <utterance> = ( more | ;", true, nullptr, Failure::badData },
        { "grammar word missing from the dictionary", "#JSGF V1.0;\ngrammar zuri;\npublic <utterance> = zzyzx;\n", true, nullptr, Failure::badData },
        { "damaged dictionary", nullptr, false, "more M AO R\nreverb QQ XX\n\xff\xfe", Failure::badData },
        { "no dictionary", nullptr, false, nullptr, Failure::badData },
        { "no grammar", nullptr, true, nullptr, Failure::unavailable },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // All rows use the same two paths, so files left by the row before must go first.
        grammar.deleteFile();
        grammar.withFileExtension ("dict").deleteFile();
        // No text normally means a copy of the real grammar. Only the row named "no grammar" goes
        // without, and it is recognised by that name, so renaming it changes what it tests.
        if (c.grammarText != nullptr)
            grammar.replaceWithText (c.grammarText);
        else if (juce::String (c.what) != "no grammar")
            commandGrammar().copyFileTo (grammar);
        if (c.copyDictionary)
            commandGrammar().withFileExtension ("dict").copyFileTo (grammar.withFileExtension ("dict"));
        if (c.dictionaryText != nullptr)
            grammar.withFileExtension ("dict").replaceWithText (c.dictionaryText);

        // A provider for each row, so that no loaded grammar or failed load carries over from the
        // row before.
        LocalWhisperStt stt (makePocketSphinxRecogniser(), grammar);
        SttResult result;
        EXPECT_EQ (stt.transcribe (requestOf (speech, true), std::make_shared<CancelToken>(), result), c.expected);
        EXPECT_TRUE (result.text.isEmpty());
    }
}

//==============================================================================
TEST (LocalSttModelSearch, IgnoresASmallConfiguredFileAndCopiesABundleModelOnce)
{
    // The steps build on each other: each starts from the files and the configured path that the
    // previous one left, so their order matters.
    const ScratchFolder scratch;
    SttModelPlaces places;
    places.home = scratch.folder.getChildFile ("home");
    places.bundleResources = scratch.folder.getChildFile ("bundle/Contents/Resources");
    const auto target = places.home.getChildFile ("Library/Application Support/PlimFX/Models/ggml-base.en.bin");
    const auto older = places.home.getChildFile ("Library/PLIM/Models/ggml-base.en.bin");
    const auto bundled = places.bundleResources.getChildFile ("Models/ggml-base.en.bin");

    // Nothing anywhere: the target path, and a provider that is not ready and says so.
    EXPECT_EQ (resolveSttModel (places), target);
    // Null counters are fine here, because a provider without a model answers unavailable before
    // it touches the recogniser.
    LocalWhisperStt none (std::make_unique<CountingRecogniser> (nullptr, nullptr), places);
    EXPECT_FALSE (none.isReady());
    const auto speech = speechLike (16000);
    SttResult result;
    EXPECT_EQ (none.transcribe (requestOf (speech, true), std::make_shared<CancelToken>(), result), Failure::unavailable);

    // A configured file of 500,000 bytes is no model; a relative path names nothing.
    const auto small = scratch.folder.getChildFile ("mine/small.bin");
    writeBytes (small, 500000);
    writeBytes (bundled, 1000001);
    // A full path, so it is the size of the file that rules it out and not the form of the path.
    places.configuredPath = small.getFullPathName();
    // This call does more than look: it copies the bundled model to the target and returns the
    // copy. The size shows that all of it arrived, and no file with the temporary ".partial" name
    // may remain.
    EXPECT_EQ (resolveSttModel (places), target);
    EXPECT_EQ (target.getSize(), 1000001);
    EXPECT_FALSE (target.getSiblingFile ("ggml-base.en.bin.partial").exists());

    // Later constructions find the copy at the target directly, and copy nothing again.
    bundled.deleteFile();
    places.configuredPath = "relative/model.bin";
    LocalWhisperStt later (std::make_unique<CountingRecogniser> (nullptr, nullptr), places);
    EXPECT_EQ (later.getModelPath(), target);
    EXPECT_TRUE (later.isReady());

    // A large configured file wins over everything; an older folder's model comes before the bundle.
    const auto large = scratch.folder.getChildFile ("mine/large.bin");
    writeBytes (large, 1000001);
    places.configuredPath = large.getFullPathName();
    EXPECT_EQ (resolveSttModel (places), large);
    // The configured path and the target must both be cleared, since either would be taken before
    // the folders under test are reached.
    places.configuredPath = {};
    target.deleteFile();
    writeBytes (older, 1000001);
    // One byte larger than the older file, so the size of the copy tells which source was used:
    // 1000001 is the older folder, 1000002 would be the bundle.
    writeBytes (bundled, 1000002);
    EXPECT_EQ (resolveSttModel (places), target);
    EXPECT_EQ (target.getSize(), 1000001);

    // A model that may not be copied is used where it is.
    target.deleteFile();
    older.deleteFile();
    // The false forbids the copy. The search then returns the bundled path itself and must leave
    // the target absent.
    EXPECT_EQ (resolveSttModel (places, { "ggml-base.en.bin", 1000000, false }), bundled);
    EXPECT_FALSE (target.exists());
}

//==============================================================================
namespace
{
/** One pocketsphinx provider for the recognition tests of this process. */
LocalWhisperStt& sharedSphinx()
{
    // Built on the first call and kept until the process ends, so the recognition tests do not
    // load the grammar and dictionary again for each recording.
    static LocalWhisperStt stt (makePocketSphinxRecogniser(), commandGrammar());
    return stt;
}

// A failure other than ok is reported here but does not stop the caller, which still gets the text
// and compares it.
juce::String transcribed (const std::vector<float>& audio, bool isFinal = true)
{
    SttResult result;
    const auto failure = sharedSphinx().transcribe (requestOf (audio, isFinal), std::make_shared<CancelToken>(), result);
    EXPECT_EQ (failure, Failure::ok);
    return result.text;
}
} // namespace

TEST (LocalSttRecognition, TranscribesSpokenCommandsAndRejectsOtherSpeech)
{
    // Each command is heard in three takes, each under its own room noise; a recogniser worth
    // shipping gets at least two of them word for word.
    for (const char* command : { "undo", "reset everything", "less delay", "load oru", "bypass the delay", "turn off the reverb",
                                 "set the delay to twenty percent" })
    {
        // Catches a phrase that the grammar does not cover before it can look like poor
        // recognition.
        ASSERT_TRUE (SpeechGrammar::commands().accepts (command)) << command;
        juce::StringArray heard;
        int right = 0;
        for (int take = 0; take < 3; ++take)
        {
            const auto audio = test::spokenAudio16k (command, take);
            ASSERT_FALSE (audio.empty()) << "espeak-ng did not speak " << command;
            const auto text = transcribed (audio);
            right += text == command ? 1 : 0;
            // The quotes make an empty answer visible in the failure message.
            heard.add ("\"" + text + "\"");
        }
        EXPECT_GE (right, 2) << command << " was heard as " << heard.joinIntoString (", ");
    }
    const auto chatter = test::spokenAudio16k ("the weather was lovely in the garden yesterday afternoon");
    ASSERT_FALSE (chatter.empty());
    // transcribed() also expects ok, so speech outside the grammar has to be a normal answer with
    // empty text and not an error.
    EXPECT_EQ (transcribed (chatter), "");
}

TEST (LocalSttRecognition, GivesPartialHypothesesWhileAudioArrives)
{
    const auto audio = test::spokenAudio16k ("set the delay to twenty percent");
    ASSERT_GT (audio.size(), 16000u);
    // The first 60 percent, in whole numbers: 20000 samples give 12000. The part must still reach
    // 11200 samples, or the partial request would be answered with empty text and no recognition.
    const std::vector<float> firstPart (audio.begin(), audio.begin() + (long) (audio.size() * 6 / 10));
    const auto partial = transcribed (firstPart, false);
    EXPECT_TRUE (partial.startsWith ("set the delay")) << partial;
    // The end of the command has not been heard yet, so a full match would mean that the
    // recogniser guessed the rest.
    EXPECT_NE (partial, "set the delay to twenty percent");
}

TEST (LocalSttRecognition, ACancelMidUtteranceStopsAtTheNextChunk)
{
    const auto audio = test::spokenAudio16k ("set the delay to twenty percent");
    // Leaves plenty of audio after the cancel at 8000 samples, so the early stop cannot be
    // confused with reaching the end.
    ASSERT_GT (audio.size(), 16000u);
    auto token = std::make_shared<CancelToken>();
    int fed = 0;
    // The callback receives the running total of samples fed so far and cancels from inside the
    // recognition. It captures token and fed by reference, so both are declared before the
    // provider.
    LocalWhisperStt stt (makePocketSphinxRecogniser ([&] (int samples)
                                                     {
                                                         fed = samples;
                                                         if (samples >= 8000)
                                                             token->cancel();
                                                     }),
                         commandGrammar());
    SttResult result;
    EXPECT_EQ (stt.transcribe (requestOf (audio, true), token, result), Failure::cancelled);
    // Each call overwrites fed, so it holds the last total reported. Exactly 8000 means that a
    // chunk ended there and that no further chunk was reported after the cancel.
    EXPECT_EQ (fed, 8000);
    EXPECT_TRUE (result.text.isEmpty());
}
