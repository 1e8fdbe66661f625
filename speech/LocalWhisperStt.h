#pragma once

#include "speech/SpeechProviders.h"

#include <functional>
#include <memory>
#include <optional>

namespace zarvik::speech
{

/** The recogniser's prompt when a request brings none: the rack's vocabulary and preset names. */
juce::String builtInSttPrompt();

//==============================================================================
/** The file a recogniser loads, and how it is looked for. */
struct SttModelFile
{
    juce::String name { "ggml-base.en.bin" };
    /** A candidate counts only when larger than this: a cut-off download is no model. */
    juce::int64 minBytes = 1000000;
    /** Whether a model found elsewhere is copied once into the target folder. */
    bool copyToTarget = true;
};

/** Where a model may be. */
struct SttModelPlaces
{
    /** The user's own choice ("local_model_path"); empty for none. */
    juce::String configuredPath;
    juce::File home;
    /** The "Resources" folder of the plug-in bundle. */
    juce::File bundleResources;

    /** The credentials' "local_model_path", the user's home and the bundle of this executable. */
    static SttModelPlaces forThisPlugin();
};

/** The model to use: the configured file when it is large enough, else the first large enough of
    the target path, the older models folder and the bundle, copied to the target path when it is
    not there yet. Without any, the target path, so that a missing model is reported where it is
    expected. */
juce::File resolveSttModel (const SttModelPlaces& places, const SttModelFile& file = {});

/** The checks every transcription makes before a recogniser runs, in order: cancel (7), no model
    (1), no samples, too few samples or silence (0 with an empty text), wrong rate (9), a
    non-finite sample (8). Sets `result` to an empty text with the request's finality; gives
    nothing when the recogniser should run. Shared by every back end so they answer alike. */
std::optional<Failure> precheckSttRequest (const SttRequest& request, const CancelToken* cancel, bool modelExists, SttResult& result);

//==============================================================================
/** A speech recogniser library behind the local provider. Worker thread only, one call at a time. */
class SpeechRecogniser
{
public:
    virtual ~SpeechRecogniser() = default;
    virtual SttModelFile modelFile() const = 0;
    virtual bool isLoaded() const = 0;
    /** False leaves it unloaded; the provider tries again on its next call. */
    virtual bool load (const juce::File& model) = 0;
    /** Runs on checked 16 kHz audio; returns promptly once `cancel` is set. */
    virtual Failure recognise (const SttRequest& request, const juce::String& prompt, const std::shared_ptr<CancelToken>& cancel,
                               SttResult& result) = 0;
};

/** whisper.cpp; null where the build did not find its library. */
std::unique_ptr<SpeechRecogniser> makeWhisperRecogniser();
/** pocketsphinx with the rack's command grammar; null where the build did not find its library.
    `afterChunk`, when given, hears how many samples have been fed after each chunk. */
std::unique_ptr<SpeechRecogniser> makePocketSphinxRecogniser (std::function<void (int samplesFed)> afterChunk = {});
/** whisper.cpp where it is built, else pocketsphinx, else null. */
std::unique_ptr<SpeechRecogniser> makeDefaultRecogniser();

//==============================================================================
/** Speech to text on this machine from a model file. The file is resolved, not loaded, at
    construction; the first transcription that passes the checks loads it. */
class LocalWhisperStt final : public SttProvider
{
public:
    /** The default recogniser, with its model looked for in this plug-in's places. */
    LocalWhisperStt();
    LocalWhisperStt (std::unique_ptr<SpeechRecogniser> recogniser, const SttModelPlaces& places);
    LocalWhisperStt (std::unique_ptr<SpeechRecogniser> recogniser, const juce::File& modelFile);

    juce::String name() const override { return "Local Whisper"; }
    bool isReady() const override;
    bool supportsPartials() const override { return true; }
    Failure transcribe (const SttRequest& request, const std::shared_ptr<CancelToken>& cancel, SttResult& result) override;

    juce::File getModelPath() const { return modelPath; }

private:
    juce::File modelPath;
    std::unique_ptr<SpeechRecogniser> recogniser;

    JUCE_DECLARE_NON_COPYABLE (LocalWhisperStt)
};

} // namespace zarvik::speech
