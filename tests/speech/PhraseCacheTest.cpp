/*
 * Checks an on-disk cache of synthesised speech, and the sink that fills it while passing audio
 * on. Phrases are stored as samples and a rate under a hashed file name, then played back into a
 * sink that records each call it gets. The tests also write files by hand to try damaged headers,
 * set file times to steer which phrase is dropped, and store from two threads at once. Cache
 * objects made by the fixture share nothing but the folder, so what one stores another can play.
 */
#include "speech/PhraseCache.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>

using namespace zarvik;
using namespace zarvik::speech;

namespace
{
// Keeps the number of calls as well as the audio, so a test can tell one whole write from several
// pieces, and a sink left alone from one that was begun and given nothing.
struct CountingSink final : PcmSink
{
    void begin (double r) override
    {
        ++begins;
        rate = r;
    }
    void write (const float* p, int n) override
    {
        ++writes;
        samples.insert (samples.end(), p, p + n);
    }
    void end() override { ++ends; }

    int begins = 0, writes = 0, ends = 0;
    double rate = 0.0;
    std::vector<float> samples;
};

// A slow sine wave; the scale gives two phrases different content that can be told apart sample by
// sample.
std::vector<float> ramp (int n, float scale = 1.0f)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = scale * (float) std::sin (0.01 * i);
    return v;
}

/** The file name the cache must use, worked out here from the hash's definition. */
juce::String expectedName (const juce::String& text)
{
    // Each character is added to 101 times the hash so far, and overflow wraps at 64 bits. For
    // "ab" that is 97, then 98 + 101 * 97 = 9895, which gives "26a7.pla".
    std::uint64_t h = 0;
    // Steps through whole Unicode characters, not bytes, which matters for text beyond ASCII.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = (std::uint64_t) p.getAndAdvance() + 101u * h;
    char hex[32];
    std::snprintf (hex, sizeof (hex), "%llx", (unsigned long long) h);
    return juce::String (hex) + ".pla";
}

// The header is a 4-byte magic number, an 8-byte rate and a 4-byte sample count, followed by 4
// bytes for each sample: 4016 bytes for 1000 samples.
constexpr juce::int64 fileOf1000 = 16 + 4 * 1000;

class PhraseCacheTest : public ::testing::Test
{
protected:
    // Only names the folder. Tests that write files into it without store() must create it
    // themselves.
    juce::File folder() const { return home.folder().getChildFile ("cache"); }
    // Builds a new cache on the same folder at each call. The default budget of 8 MiB is far more
    // than the tests using it store, so nothing is dropped for space there.
    PhraseCache cache (juce::int64 budget = 8388608) const { return PhraseCache ("eleven-v1", budget, folder()); }

    test::TempHome home;
};
} // namespace

TEST_F (PhraseCacheTest, TheDefaultFolderIsInTheApplicationData)
{
    EXPECT_EQ (PhraseCache ("eleven-v1", 1).getFolder(), test::TempHome::appData().getChildFile ("PLIM").getChildFile ("phrase-cache"));
}

TEST_F (PhraseCacheTest, AStoredPhrasePlaysBackWholeUnderItsHashedName)
{
    const auto c = cache();
    const auto samples = ramp (1000);
    c.store ("greeting", "voice/model", samples, 24000.0);

    const auto file = c.fileFor ("greeting", "voice/model");
    EXPECT_EQ (file.getFileName(), expectedName ("eleven-v1/voice/model/greeting"));
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), fileOf1000);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // Compares the first four bytes in file order, which fixes the byte order of the magic number
    // as well as its value.
    EXPECT_EQ (juce::String::toHexString (bytes.getData(), 4, 0), "31304c50");

    CountingSink sink;
    ASSERT_TRUE (c.play ("greeting", "voice/model", sink));
    EXPECT_EQ (sink.rate, 24000.0);
    EXPECT_EQ (sink.begins, 1);
    EXPECT_EQ (sink.writes, 1);
    EXPECT_EQ (sink.ends, 1);
    // Exact equality is right here, because the samples are kept as floats and not rounded to a
    // smaller format.
    EXPECT_EQ (sink.samples, samples);

    // Another voice or model is another phrase.
    EXPECT_NE (c.fileFor ("greeting", "voice/other").getFileName(), file.getFileName());
    CountingSink other;
    EXPECT_FALSE (c.play ("greeting", "voice/other", other));
}

TEST_F (PhraseCacheTest, AHitCountsAsAUseSoPlayedPhrasesOutliveNewerOnes)
{
    // Room for exactly three phrases of 4016 bytes, so the fourth store must drop one.
    const auto c = cache (3 * fileOf1000);
    for (auto* key : { "a", "b", "c" })
        c.store (key, "v", ramp (1000), 24000.0);
    const auto now = juce::Time::getCurrentTime();
    // The times are set by hand because three quick stores could end up with equal or nearly equal
    // times, and the order of age would be left to chance.
    c.fileFor ("a", "v").setLastModificationTime (now - juce::RelativeTime::seconds (300));
    c.fileFor ("b", "v").setLastModificationTime (now - juce::RelativeTime::seconds (200));
    c.fileFor ("c", "v").setLastModificationTime (now - juce::RelativeTime::seconds (100));

    CountingSink sink;
    // Playing "a" must renew its file time. Without that it would be the oldest at 300 seconds and
    // would go next; with it, "b" at 200 seconds is the oldest.
    ASSERT_TRUE (c.play ("a", "v", sink));
    EXPECT_GT (c.fileFor ("a", "v").getLastModificationTime(), now - juce::RelativeTime::seconds (60));

    c.store ("d", "v", ramp (1000), 24000.0);
    EXPECT_TRUE (c.fileFor ("a", "v").existsAsFile());
    EXPECT_FALSE (c.fileFor ("b", "v").existsAsFile());
    EXPECT_TRUE (c.fileFor ("c", "v").existsAsFile());
    EXPECT_TRUE (c.fileFor ("d", "v").existsAsFile());
}

TEST_F (PhraseCacheTest, APhraseLargerThanTheBudgetIsNotKept)
{
    // One byte too small: the phrase needs 4016 bytes and the budget is 4015.
    const auto c = cache (fileOf1000 - 1);
    c.store ("long", "v", ramp (1000), 24000.0);
    EXPECT_FALSE (c.fileFor ("long", "v").existsAsFile());
}

TEST_F (PhraseCacheTest, DamagedFilesAreMissesThatLeaveTheSinkUntouched)
{
    struct Case
    {
        const char* name;
        juce::int32 magic;
        double rate;
        juce::int32 count;
        // Set apart from count so that the header can promise more or fewer samples than the file
        // holds.
        int samplesWritten;
    };
    // Each row breaks one rule of the format. The huge count asks for 4 * 0x7fffffff = 8589934588
    // bytes, more than 32 bits can hold, so the comparison with the file size needs wider
    // arithmetic.
    const std::vector<Case> cases {
        { "wrong magic", 0x504C3030, 24000.0, 10, 10 },      { "one sample short", PhraseCache::magic, 24000.0, 1000, 999 },
        { "one sample over", PhraseCache::magic, 24000.0, 10, 11 }, { "huge count", PhraseCache::magic, 24000.0, 0x7fffffff, 4 },
        { "negative count", PhraseCache::magic, 24000.0, -4, 4 }, { "no samples", PhraseCache::magic, 24000.0, 0, 0 },
        { "rate NaN", PhraseCache::magic, NAN, 10, 10 },         { "rate zero", PhraseCache::magic, 0.0, 10, 10 },
        { "rate absurd", PhraseCache::magic, 1.0e12, 10, 10 },
    };
    const auto c = cache();
    folder().createDirectory();
    for (const auto& k : cases)
    {
        const auto file = c.fileFor (k.name, "v");
        {
            file.deleteFile();
            // JUCE's stream appends to an existing file, hence the delete before it. The inner
            // scope closes the stream, so everything is on disk before play() reads it.
            juce::FileOutputStream out (file);
            out.writeInt (k.magic);
            out.writeDouble (k.rate);
            out.writeInt (k.count);
            for (int i = 0; i < k.samplesWritten; ++i)
                out.writeFloat (0.5f);
        }
        CountingSink sink;
        EXPECT_FALSE (c.play (k.name, "v", sink)) << k.name;
        // Not even begin() may be called, so the whole header has to be checked before any audio
        // goes out.
        EXPECT_EQ (sink.begins + sink.writes + sink.ends, 0) << k.name;
    }
    // Both sizes are below the 16-byte header. JUCE's replaceWithData deletes the file when given
    // no bytes, so size 0 stands for a file that is not there.
    for (int size : { 0, 10 })
    {
        const auto file = c.fileFor ("short" + juce::String (size), "v");
        juce::MemoryBlock bytes ((size_t) size, true);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()) || size == 0);
        CountingSink sink;
        EXPECT_FALSE (c.play ("short" + juce::String (size), "v", sink)) << size;
        EXPECT_EQ (sink.begins, 0);
    }
}

TEST_F (PhraseCacheTest, AnEmptyKeyTouchesNoFile)
{
    const auto c = cache();
    c.store ({}, "v", ramp (100), 24000.0);
    CountingSink sink;
    EXPECT_FALSE (c.play ({}, "v", sink));
    // The folder is created only when there is something to store, so its absence shows that both
    // calls gave up before touching the disk.
    EXPECT_FALSE (folder().exists());
}

TEST_F (PhraseCacheTest, AnUnwritableFolderStoresNothingAndSpeechStillPasses)
{
    // A file where the folder should be: nothing can be created in it.
    ASSERT_TRUE (folder().replaceWithText ("not a folder"));
    const auto c = cache();
    CountingSink inner;
    // The caching sink passes the audio on to inner at once and stores the phrase only at
    // commit(), so a store that fails cannot disturb what is heard.
    CachingSink caching (inner, c, "phrase", "v");
    caching.begin (24000.0);
    const auto samples = ramp (3000);
    // Split unevenly, 2048 + 952 = 3000, so the pieces must be joined in the right order.
    caching.write (samples.data(), 2048);
    caching.write (samples.data() + 2048, 952);
    caching.end();
    caching.commit (true);
    EXPECT_EQ (inner.samples, samples);
    EXPECT_EQ (inner.begins, 1);
    EXPECT_EQ (inner.ends, 1);
    EXPECT_TRUE (folder().existsAsFile());
}

TEST_F (PhraseCacheTest, OnlyASuccessfulSynthesisWithAKeyIsStored)
{
    struct Case
    {
        juce::String key;
        bool ok, stored;
    };
    const auto c = cache();
    for (const auto& k : { Case { "kept", true, true }, Case { "failed", false, false }, Case { "", true, false } })
    {
        CountingSink inner;
        CachingSink caching (inner, c, k.key, "v");
        caching.begin (22050.0);
        const auto samples = ramp (500);
        caching.write (samples.data(), 500);
        caching.end();
        // Comes after end(), when the outcome of the synthesis is known. A false here must leave
        // nothing in the cache.
        caching.commit (k.ok);
        // The listener gets all the audio in each case, whether or not the phrase is kept.
        EXPECT_EQ (inner.samples.size(), 500u);
        CountingSink replay;
        EXPECT_EQ (c.play (k.key, "v", replay), k.stored) << k.key;
        if (k.stored)
        {
            EXPECT_EQ (replay.rate, 22050.0);
            EXPECT_EQ (replay.samples, samples);
        }
    }
}

TEST_F (PhraseCacheTest, TwoInstancesStoringOnePhraseAtOnceLeaveOneValidFile)
{
    // Different lengths and scales, so a file mixed from both writers would match neither.
    const auto first = ramp (1000, 0.5f), second = ramp (1500, -0.25f);
    // Each thread has its own cache object, so no lock inside one instance can help and only the
    // way files are written keeps them apart. The vectors are passed by pointer and outlive the
    // threads, which are joined below.
    auto storeMany = [this] (const std::vector<float>* samples)
    {
        const auto c = cache();
        for (int i = 0; i < 40; ++i)
            c.store ("same", "v", *samples, 24000.0);
    };
    std::thread a (storeMany, &first), b (storeMany, &second);
    a.join();
    b.join();

    CountingSink sink;
    ASSERT_TRUE (cache().play ("same", "v", sink));
    EXPECT_TRUE (sink.samples == first || sink.samples == second);
    // No temporary ".part" file may be left behind, and since both threads use the same key,
    // exactly one file remains.
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "*.part").size(), 0);
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}
