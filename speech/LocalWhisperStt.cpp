/*
 * Finds a speech model on disk and transcribes audio with it on this machine. Construction takes a
 * recogniser, asks it which model file it wants and resolves that to one path, which then stays
 * fixed. Each request first passes cheap checks, then loads the model if that has not happened
 * yet, and only then reaches the recogniser. The loaded state lives in the recogniser, so calls
 * must not overlap.
 */
#include "speech/LocalWhisperStt.h"

#include "speech/CredentialStore.h"

#include <cmath>

namespace zarvik::speech
{

SttModelPlaces SttModelPlaces::forThisPlugin()
{
    SttModelPlaces places;
    places.configuredPath = CredentialStore::getString ("local_model_path", {});
    places.home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The plug-in's code sits in Contents/<platform folder>/; its resources beside that folder.
    places.bundleResources = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getSiblingFile ("Resources");
    return places;
}

juce::File resolveSttModel (const SttModelPlaces& places, const SttModelFile& file)
{
    // Strictly larger, so even a minimum of 0 bytes turns away an empty file.
    const auto largeEnough = [&file] (const juce::File& f) { return f.existsAsFile() && f.getSize() > file.minBytes; };

    // Only an absolute path names a file: a relative one would depend on the host's working folder.
    if (const auto configured = places.configuredPath.trim(); juce::File::isAbsolutePath (configured) && largeEnough (juce::File (configured)))
        return juce::File (configured);

    const auto target = places.home.getChildFile ("Library/Application Support/PlimFX/Models").getChildFile (file.name);
    juce::Array<juce::File> candidates { target, places.home.getChildFile ("Library/PLIM/Models").getChildFile (file.name) };
    if (places.bundleResources != juce::File())
        candidates.add (places.bundleResources.getChildFile ("Models").getChildFile (file.name));

    auto found = target;
    for (const auto& candidate : candidates)
        if (largeEnough (candidate))
        {
            found = candidate;
            break;
        }

    // Any file already at the target, even one too small to use, blocks the copy, and the model is
    // then used from where it was found. The folder is created last, only when a copy is about to
    // follow.
    if (file.copyToTarget && found.existsAsFile() && found != target && ! target.exists() && target.getParentDirectory().createDirectory())
    {
        // Copied under another name and renamed once complete, so that a copy cut short (a full
        // disk, a crash) never sits at the target looking like a model.
        const auto partial = target.getSiblingFile (file.name + ".partial");
        if (found.copyFileTo (partial) && partial.moveFileTo (target))
            found = target;
        partial.deleteFile();
    }
    return found.existsAsFile() ? found : target;
}

std::optional<Failure> precheckSttRequest (const SttRequest& request, const CancelToken* cancel, bool modelExists, SttResult& result)
{
    result = {};
    result.isFinal = request.isFinal;
    if (cancel != nullptr && cancel->isCancelled())
        return Failure::cancelled;
    if (! modelExists)
        return Failure::unavailable;
    // 0.1 s for a final, 0.7 s for a partial at 16 kHz.
    if (request.samples == nullptr || request.count < (request.isFinal ? 1600 : 11200))
        return Failure::ok;
    // Written as a negated comparison so that a NaN rate fails too; 16001 Hz passes, 16002 Hz does
    // not.
    if (! (std::abs (request.sampleRate - 16000.0) <= 1.0))
        return Failure::wrongSampleRate;

    double sumOfSquares = 0.0;
    for (int i = 0; i < request.count; ++i)
    {
        const double s = request.samples[i];
        if (! std::isfinite (s))
            return Failure::badData;
        sumOfSquares += s * s;
    }
    // The limit is on the mean square, an RMS of about 0.0003 or -70 dB relative to full scale.
    // The whole buffer has been scanned by now, so a non-finite sample is reported even in near
    // silence.
    if (sumOfSquares / request.count < 1.0e-7)
        return Failure::ok;
    // An empty optional means go on; Failure::ok above means finished, with the empty text as the
    // answer.
    return std::nullopt;
}

std::unique_ptr<SpeechRecogniser> makeDefaultRecogniser()
{
    if (auto whisper = makeWhisperRecogniser())
        return whisper;
    return makePocketSphinxRecogniser();
}

//==============================================================================
LocalWhisperStt::LocalWhisperStt() : LocalWhisperStt (makeDefaultRecogniser(), SttModelPlaces::forThisPlugin()) {}

LocalWhisperStt::LocalWhisperStt (std::unique_ptr<SpeechRecogniser> r, const SttModelPlaces& places)
    : recogniser (std::move (r))
{
    // Asks the member, not r, which has been moved from and is null by now.
    modelPath = resolveSttModel (places, recogniser != nullptr ? recogniser->modelFile() : SttModelFile {});
}

LocalWhisperStt::LocalWhisperStt (std::unique_ptr<SpeechRecogniser> r, const juce::File& modelFile)
    : modelPath (modelFile), recogniser (std::move (r))
{
}

bool LocalWhisperStt::isReady() const
{
    return recogniser != nullptr && modelPath.existsAsFile();
}

Failure LocalWhisperStt::transcribe (const SttRequest& request, const std::shared_ptr<CancelToken>& cancel, SttResult& result)
{
    if (const auto early = precheckSttRequest (request, cancel.get(), modelPath.existsAsFile(), result))
        return *early;
    if (recogniser == nullptr)
        return Failure::unavailable;
    if (! recogniser->isLoaded() && ! recogniser->load (modelPath))
        return Failure::badData;
    // Loading can take a while, so a cancel that arrived meanwhile is caught before recognition
    // starts.
    if (cancel != nullptr && cancel->isCancelled())
        return Failure::cancelled;

    const auto failure = recogniser->recognise (request, request.prompt.isNotEmpty() ? request.prompt : builtInSttPrompt(), cancel, result);
    // Set again because the recogniser had the whole result to write to; on failure the text is
    // emptied too, so that no half-finished hypothesis gets out.
    result.isFinal = request.isFinal;
    if (failure != Failure::ok)
        result.text = {};
    return failure;
}

} // namespace zarvik::speech
