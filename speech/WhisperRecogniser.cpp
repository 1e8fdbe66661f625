/*
 * Transcribes speech in-process with whisper.cpp when ZURI_HAVE_WHISPER is set; otherwise the
 * factory returns null, which callers must test for. A successful load has to come first, because
 * it creates the context that recognise runs on and the destructor frees. Each recognise call
 * makes one blocking pass, stoppable through the token, and joins the segments into the result
 * text.
 */
#include "speech/LocalWhisperStt.h"

#if ZURI_HAVE_WHISPER
 #include <whisper.h>
#endif

namespace zarvik::speech
{

#if ZURI_HAVE_WHISPER
namespace
{
/** whisper.cpp with an English model in ggml format. */
class WhisperRecogniser final : public SpeechRecogniser
{
public:
    WhisperRecogniser() = default;
    ~WhisperRecogniser() override
    {
        if (context != nullptr)
            whisper_free (context);
    }

    SttModelFile modelFile() const override { return {}; }
    bool isLoaded() const override { return context != nullptr; }

    bool load (const juce::File& model) override
    {
        auto params = whisper_context_default_params();
        params.use_gpu = false;
        context = whisper_init_from_file_with_params (model.getFullPathName().toRawUTF8(), params);
        return context != nullptr;
    }

    Failure recognise (const SttRequest& request, const juce::String& prompt, const std::shared_ptr<CancelToken>& cancel,
                       SttResult& result) override
    {
        // The abort callback reads the token; a request without one gets a token nobody sets.
        const auto token = cancel != nullptr ? cancel : std::make_shared<CancelToken>();
        // The parameters hold only a raw pointer to this text, so it must outlive the whisper_full
        // call.
        const std::string promptText = prompt.toStdString();

        auto params = whisper_full_default_params (WHISPER_SAMPLING_GREEDY);
        params.n_threads = 4;
        params.language = "en";
        params.translate = false;
        // Text decoded by an earlier call does not carry over as context for this one.
        params.no_context = true;
        params.no_timestamps = true;
        params.single_segment = true;
        params.print_special = false;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_timestamps = false;
        // No temperature fallback: one greedy pass, so a cancel or a deadline is never doubled.
        params.temperature = 0.0f;
        params.temperature_inc = 0.0f;
        params.max_tokens = 96;
        params.initial_prompt = promptText.c_str();
        params.abort_callback = [] (void* data) { return static_cast<CancelToken*> (data)->isCancelled(); };
        // A captureless lambda is needed for the C callback, so the token travels as a raw
        // pointer; the local shared_ptr keeps it alive during the run.
        params.abort_callback_user_data = token.get();

        const int rc = whisper_full (context, params, request.samples, request.count);
        // An aborted run also returns non-zero, so the token tells a cancel from a real error.
        if (rc != 0)
            return token->isCancelled() ? Failure::cancelled : Failure::badData;
        // A cancel can arrive too late to abort the run; its text is then dropped.
        if (token->isCancelled())
            return Failure::cancelled;

        juce::String text;
        const int segments = whisper_full_n_segments (context);
        for (int i = 0; i < segments; ++i)
            text << juce::String::fromUTF8 (whisper_full_get_segment_text (context, i));
        // The result is written only on success.
        result.text = text.trim();
        return Failure::ok;
    }

private:
    whisper_context* context = nullptr;
};
} // namespace

std::unique_ptr<SpeechRecogniser> makeWhisperRecogniser()
{
    return std::make_unique<WhisperRecogniser>();
}
#else
std::unique_ptr<SpeechRecogniser> makeWhisperRecogniser()
{
    return nullptr;
}
#endif

} // namespace zarvik::speech
