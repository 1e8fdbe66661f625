#pragma once

#include "speech/SpeechProviders.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zarvik::speech
{

/** Synthesised replies kept on disk (".pla": "PL01", rate as float64, count as int32, float32
    samples), one file per namespace, voice and phrase, trimmed to a byte budget by age of use. */
class PhraseCache
{
public:
    /** The cache of the user's application-data folder ("PLIM/phrase-cache"). */
    PhraseCache (juce::String namespaceTag, juce::int64 byteBudget);
    PhraseCache (juce::String namespaceTag, juce::int64 byteBudget, juce::File folder);

    /** Plays a stored phrase into `sink` (begin, one write, end); false on a miss, with the sink
        untouched. A hit counts as a use for eviction. */
    bool play (const juce::String& cacheKey, const juce::String& voiceKey, PcmSink& sink) const;

    /** Stores a phrase, replacing one of the same name whole, then trims the folder. */
    void store (const juce::String& cacheKey, const juce::String& voiceKey, const std::vector<float>& samples, double rate) const;

    /** Deletes the least recently used phrases until the folder fits the budget. */
    void evict() const;

    /** The file of a phrase: a 64-bit hash of namespace, voice and key. */
    juce::File fileFor (const juce::String& cacheKey, const juce::String& voiceKey) const;

    juce::File getFolder() const { return folder; }
    juce::int64 getByteBudget() const noexcept { return byteBudget; }

    static constexpr juce::int32 magic = 0x504C3031; // "PL01"
    static constexpr int headerBytes = 16;

private:
    juce::String namespaceTag;
    juce::int64 byteBudget;
    juce::File folder;
};

/** Sits in front of the playback sink during synthesis, collects what passes, and stores it
    when the synthesis succeeded. */
class CachingSink final : public PcmSink
{
public:
    CachingSink (PcmSink& inner, const PhraseCache& cache, const juce::String& cacheKey, const juce::String& voiceKey);

    void begin (double sampleRate) override;
    void write (const float* samples, int n) override;
    void end() override;

    /** Stores the collected phrase when `ok`; always frees it. */
    void commit (bool ok);

private:
    PcmSink& inner;
    const PhraseCache& cache;
    juce::String cacheKey, voiceKey;
    std::vector<float> samples;
    double rate = 24000.0;
    bool overflow = false;
};

} // namespace zarvik::speech
