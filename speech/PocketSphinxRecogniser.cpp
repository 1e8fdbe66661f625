#include "speech/LocalWhisperStt.h"

#if ZURI_HAVE_POCKETSPHINX
 #include <pocketsphinx.h>
 #include <sphinxbase/ckd_alloc.h>
 #include <sphinxbase/cmn.h>
 #include <sphinxbase/feat.h>
#endif

#include <algorithm>
#include <cmath>

namespace zarvik::speech
{

#if ZURI_HAVE_POCKETSPHINX
namespace
{
/** pocketsphinx with the rack's command grammar. The grammar's model file is "zuri-commands.gram";
    its pronouncing dictionary sits beside it with the extension ".dict". The acoustic model is the
    system's US English one. */
class PocketSphinxRecogniser final : public SpeechRecogniser
{
public:
    explicit PocketSphinxRecogniser (std::function<void (int)> chunkObserver) : afterChunk (std::move (chunkObserver)) {}
    ~PocketSphinxRecogniser() override { unload(); }

    SttModelFile modelFile() const override
    {
        // The grammar belongs to one build of the plug-in: a copy in the user's folder would
        // outlive an update and shadow the new one, so it is read where it is found.
        return { "zuri-commands.gram", 0, false };
    }

    bool isLoaded() const override { return decoder != nullptr; }

    bool load (const juce::File& grammar) override
    {
        unload();
        const juce::File models (ZURI_POCKETSPHINX_MODELDIR);
        const auto acoustic = models.getChildFile ("en-us/en-us");
        const auto dictionary = grammar.withFileExtension ("dict");
        if (! grammar.existsAsFile() || ! dictionary.existsAsFile() || ! acoustic.isDirectory())
            return false;

        // Wide beams, as narrow ones lose every path before the end of a command, with the
        // number of active models per frame capped so a final stays well inside its time. A
        // word costs more than the decoder's default: the grammar's optional last words ("on",
        // "off") otherwise grow out of a plosive's release or the breath after a command.
        config = cmd_ln_init (nullptr, ps_args(), TRUE, "-hmm", acoustic.getFullPathName().toRawUTF8(), "-dict",
                              dictionary.getFullPathName().toRawUTF8(), "-logfn", "/dev/null", "-beam", "1e-80", "-wbeam", "1e-60",
                              "-pbeam", "1e-80", "-maxhmmpf", "1500", "-wip", "0.2", nullptr);
        if (config == nullptr)
            return false;
        decoder = ps_init (config);
        if (decoder == nullptr || ps_set_jsgf_file (decoder, "commands", grammar.getFullPathName().toRawUTF8()) < 0)
        {
            unload();
            return false;
        }
        return true;
    }

    Failure recognise (const SttRequest& request, const juce::String&, const std::shared_ptr<CancelToken>& cancel, SttResult& result) override
    {
        int32 commandScore = 0;
        const auto commands = decode ("commands", request, cancel.get(), commandScore);
        if (! commands)
            return cancelled (cancel) ? Failure::cancelled : Failure::badData;
        // A closed grammar forces any speech onto its nearest command. Speech outside it fits
        // that command far worse per frame than a command said fits itself.
        const bool forced = request.isFinal && commandScore < rejectBelowPerFrame * std::max (1, ps_get_n_frames (decoder));
        result.text = forced ? juce::String() : *commands;
        return Failure::ok;
    }

private:
    static constexpr int chunkSamples = 1600; // 100 ms
    /** Path score per 10 ms frame below which a final hypothesis counts as forced. */
    static constexpr double rejectBelowPerFrame = -62.0;

    std::function<void (int)> afterChunk;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;

    static bool cancelled (const std::shared_ptr<CancelToken>& cancel) { return cancel != nullptr && cancel->isCancelled(); }

    void unload()
    {
        if (decoder != nullptr)
            ps_free (decoder);
        if (config != nullptr)
            cmd_ln_free_r (config);
        decoder = nullptr;
        config = nullptr;
    }

    /** The mean cepstrum of the whole request. The live mean would otherwise carry over from
        the requests before and start each one from where the last ended, so that one command
        would be heard differently depending on what came before it. */
    std::vector<mfcc_t> cepstralMeanOf (const std::vector<int16>& pcm)
    {
        auto* fe = ps_get_fe (decoder);
        const int width = fe_get_output_size (fe);
        std::vector<double> sum ((size_t) width, 0.0);
        int frames = 0;
        constexpr int framesPerStep = 64;
        auto** cepstra = static_cast<mfcc_t**> (ckd_calloc_2d (framesPerStep, (size_t) width, sizeof (mfcc_t)));
        const auto add = [&] (int count)
        {
            for (int f = 0; f < count; ++f)
                for (int c = 0; c < width; ++c)
                    sum[(size_t) c] += (double) cepstra[f][c];
            frames += count;
        };
        fe_start_utt (fe);
        const int16* next = pcm.data();
        size_t left = pcm.size();
        while (left > 0)
        {
            int32 made = framesPerStep;
            if (fe_process_frames (fe, &next, &left, cepstra, &made, nullptr) < 0 || made == 0)
                break;
            add (made);
        }
        int32 last = 0;
        fe_end_utt (fe, cepstra[0], &last);
        add (last);
        ckd_free_2d (cepstra);

        std::vector<mfcc_t> mean ((size_t) width, 0);
        for (int c = 0; c < width && frames > 0; ++c)
            mean[(size_t) c] = (mfcc_t) (sum[(size_t) c] / frames);
        return mean;
    }

    /** The search's hypothesis of the request's audio, fed in short chunks with the cancel
        token tested between them; nothing on a cancel or a decoder error. */
    std::optional<juce::String> decode (const char* search, const SttRequest& request, const CancelToken* cancel, int32& score)
    {
        std::vector<int16> pcm ((size_t) request.count);
        for (int i = 0; i < request.count; ++i)
            pcm[(size_t) i] = (int16) std::lrint (std::clamp (request.samples[i], -1.0f, 1.0f) * 32767.0f);
        const auto mean = cepstralMeanOf (pcm);
        cmn_live_set (ps_get_feat (decoder)->cmn_struct, mean.data());

        if (ps_set_search (decoder, search) < 0 || ps_start_utt (decoder) < 0)
            return std::nullopt;
        for (int done = 0; done < request.count; done += chunkSamples)
        {
            if (cancel != nullptr && cancel->isCancelled())
            {
                ps_end_utt (decoder);
                return std::nullopt;
            }
            const int n = std::min (chunkSamples, request.count - done);
            if (ps_process_raw (decoder, pcm.data() + done, (size_t) n, FALSE, FALSE) < 0)
            {
                ps_end_utt (decoder);
                return std::nullopt;
            }
            if (afterChunk)
                afterChunk (done + n);
        }
        if (ps_end_utt (decoder) < 0)
            return std::nullopt;
        score = 0;
        const char* hyp = ps_get_hyp (decoder, &score);
        return juce::String::fromUTF8 (hyp != nullptr ? hyp : "").trim();
    }
};
} // namespace

std::unique_ptr<SpeechRecogniser> makePocketSphinxRecogniser (std::function<void (int)> afterChunk)
{
    return std::make_unique<PocketSphinxRecogniser> (std::move (afterChunk));
}
#else
std::unique_ptr<SpeechRecogniser> makePocketSphinxRecogniser (std::function<void (int)>)
{
    return nullptr;
}
#endif

} // namespace zarvik::speech
