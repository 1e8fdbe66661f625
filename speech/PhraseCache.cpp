/*
 * Keeps synthesised phrases as files so that a repeated one can play from disk. On a miss,
 * synthesis can run through a CachingSink, which passes the audio on while collecting it; commit
 * then hands the phrase to store, which ends by trimming the folder. No index is held in memory:
 * file names find the phrases and modification times order them by use, so several instances can
 * share one folder.
 */
#include "speech/PhraseCache.h"

#include <algorithm>
#include <cmath>

namespace zarvik::speech
{
namespace
{
// Rates a provider could have made; anything else is a damaged header.
constexpr double lowestRate = 1000.0, highestRate = 384000.0;
// No phrase is larger than this, whatever the budget: a bigger file is damaged.
constexpr juce::int64 largestFile = 256ll * 1024 * 1024;

juce::File defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("PLIM").getChildFile ("phrase-cache");
}
} // namespace

PhraseCache::PhraseCache (juce::String tag, juce::int64 budget) : PhraseCache (std::move (tag), budget, defaultFolder()) {}

PhraseCache::PhraseCache (juce::String tag, juce::int64 budget, juce::File where)
    : namespaceTag (std::move (tag)), byteBudget (budget), folder (std::move (where))
{
}

juce::File PhraseCache::fileFor (const juce::String& cacheKey, const juce::String& voiceKey) const
{
    // The tag is part of the hash, so a new tag puts older files out of reach of play, while evict
    // still counts and removes them.
    const auto hash = (juce::uint64) (namespaceTag + "/" + voiceKey + "/" + cacheKey).hashCode64();
    return folder.getChildFile (juce::String::toHexString ((juce::int64) hash).toLowerCase() + ".pla");
}

bool PhraseCache::play (const juce::String& cacheKey, const juce::String& voiceKey, PcmSink& sink) const
{
    if (cacheKey.isEmpty())
        return false;
    const auto file = fileFor (cacheKey, voiceKey);
    if (! file.existsAsFile())
        return false;

    std::vector<float> samples;
    double rate = 0.0;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return false;
        const auto size = in.getTotalLength();
        if (size < headerBytes || size > largestFile || in.readInt() != magic)
            return false;
        rate = in.readDouble();
        // The count must match the file size exactly: 24000 samples need 16 + 4 * 24000 = 96016
        // bytes.
        const auto count = in.readInt();
        // The header is checked against the file before anything is allocated for it.
        if (count <= 0 || size != headerBytes + 4 * (juce::int64) count || ! std::isfinite (rate) || rate < lowestRate || rate > highestRate)
            return false;
        samples.assign ((size_t) count, 0.0f);
        const auto bytes = (int) (4 * (juce::int64) count);
        if (in.read (samples.data(), bytes) != bytes)
            return false;
       #if JUCE_BIG_ENDIAN
        for (auto& s : samples)
            s = juce::ByteOrder::swapIfBigEndian (s);
       #endif
        for (auto& s : samples)
            if (! std::isfinite (s))
                s = 0.0f;
    }

    // The modification time serves evict as the time of last use. The sink is not touched before
    // this point, so each failed check above can still count as a miss.
    file.setLastModificationTime (juce::Time::getCurrentTime());
    sink.begin (rate);
    sink.write (samples.data(), (int) samples.size());
    sink.end();
    return true;
}

void PhraseCache::store (const juce::String& cacheKey, const juce::String& voiceKey, const std::vector<float>& samples, double rate) const
{
    // The negated test also refuses a NaN rate. The sample limit is 67108860, which with the
    // header makes exactly the 256 MiB that play still accepts.
    if (cacheKey.isEmpty() || ! (rate > 0.0) || samples.empty() || samples.size() > (size_t) ((largestFile - headerBytes) / 4))
        return;
    if (! folder.isDirectory() && ! folder.createDirectory())
        return;

    const auto target = fileFor (cacheKey, voiceKey);
    // A name of its own for every write, so that two instances storing one phrase at once never
    // write into the same file; the rename then replaces the phrase whole.
    const auto part = target.getSiblingFile (target.getFileName() + "." + juce::Uuid().toString() + ".part");
    bool written = false;
    {
        juce::FileOutputStream out (part, 16384);
        if (! out.openedOk())
            return;
        out.setPosition (0);
        out.truncate();
        written = out.writeInt (magic) && out.writeDouble (rate) && out.writeInt ((int) samples.size());
        for (size_t i = 0; written && i < samples.size(); ++i)
            written = out.writeFloat (samples[i]);
        // Flushed before the status is read, so that a failure to write out the last buffered
        // bytes counts too.
        out.flush();
        written = written && out.getStatus().wasOk();
    }
    if (! written || ! part.moveFileTo (target))
        part.deleteFile();
    evict();
}

void PhraseCache::evict() const
{
    // Names ending in ".part" do not match, so a phrase still being written by another instance is
    // neither counted nor deleted.
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.pla", juce::File::FollowSymlinks::yes);
    juce::int64 total = 0;
    for (const auto& f : files)
        total += f.getSize();
    if (total <= byteBudget)
        return;

    std::vector<std::pair<juce::int64, juce::File>> byAge;
    for (const auto& f : files)
        byAge.emplace_back (f.getLastModificationTime().toMilliseconds(), f);
    std::sort (byAge.begin(), byAge.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [when, f] : byAge)
    {
        if (total <= byteBudget)
            break;
        // The size is read before the delete, as a deleted file reports 0. With a budget of 100
        // bytes and files of 60, 50 and 30 from oldest to newest, dropping the first leaves 80 and
        // the loop stops.
        total -= f.getSize();
        f.deleteFile();
    }
}

//==============================================================================
CachingSink::CachingSink (PcmSink& sinkInside, const PhraseCache& phraseCache, const juce::String& key, const juce::String& voice)
    : inner (sinkInside), cache (phraseCache), cacheKey (key), voiceKey (voice)
{
}

void CachingSink::begin (double sampleRate)
{
    rate = sampleRate;
    samples.clear();
    overflow = false;
    inner.begin (sampleRate);
}

void CachingSink::write (const float* p, int n)
{
    if (n > 0 && p != nullptr && cacheKey.isNotEmpty() && ! overflow)
    {
        // A phrase larger than the whole budget would be evicted at once: it is not collected.
        if ((juce::int64) (samples.size() + (size_t) n) * 4 + PhraseCache::headerBytes > cache.getByteBudget())
        {
            // With a budget of 1000 bytes, 246 samples just fit (984 + 16) and one more overflows.
            // The collected samples are freed at once, and later writes only pass through until
            // the next begin.
            overflow = true;
            std::vector<float>().swap (samples);
        }
        else
        {
            samples.insert (samples.end(), p, p + n);
        }
    }
    inner.write (p, n);
}

void CachingSink::end()
{
    // Nothing is stored here, as the end of the audio does not tell whether synthesis succeeded;
    // commit is told that.
    inner.end();
}

void CachingSink::commit (bool ok)
{
    if (ok && ! overflow)
        cache.store (cacheKey, voiceKey, samples, rate);
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<float>().swap (samples);
}

} // namespace zarvik::speech
