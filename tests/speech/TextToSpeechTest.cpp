#include "TtsStandIn.h"

#include "speech/SpeechEngine.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

using namespace zarvik;
using namespace zarvik::speech;

namespace
{
constexpr const char* key = "test-key-7d1f";
constexpr const char* anyPath = "/v1/text-to-speech/pInDPBaJgbCGGh8CN1UB/stream?output_format=pcm_24000";

/** A clock that moves only when the retries sleep, recording each step. */
struct FakeRetryClock
{
    // Starting away from zero lets a test tell elapsed time from the raw reading;
    // WaitsDoubleUpToTheirCap subtracts this 5000.
    std::uint32_t now = 5000;
    std::vector<int> sleeps;
    std::function<void (int)> onSleep;

    // Both functions capture this object by pointer, so it must outlive the exchange that uses
    // them.
    RetryClock clock()
    {
        return { [this] { return now; },
                 [this] (int ms)
                 {
                     sleeps.push_back (ms);
                     now += (std::uint32_t) ms;
                     // The callback runs after the step is recorded and the time has moved, so a
                     // callback that sees three sleeps knows the third is complete.
                     if (onSleep)
                         onSleep (ms);
                 } };
    }
    int slept() const
    {
        int total = 0;
        for (int s : sleeps)
            total += s;
        return total;
    }
};

/** Records what a provider delivers. */
struct RecordingSink final : PcmSink
{
    void begin (double r) override
    {
        ++begins;
        rate = r;
    }
    void write (const float* p, int n) override
    {
        // The chunk is stored before onWrite runs, so a chunk whose callback cancels the exchange
        // still counts as delivered.
        chunks.push_back (n);
        samples.insert (samples.end(), p, p + n);
        if (onWrite)
            onWrite();
    }
    void end() override { ++ends; }

    int begins = 0, ends = 0;
    double rate = 0.0;
    std::vector<int> chunks;
    std::vector<float> samples;
    std::function<void()> onWrite;
};

// Turns signed 16-bit little-endian bytes into floats from -1 up to just below 1: the bytes 00 80
// form 0x8000, which is -32768 and gives -1.0, while FF 7F gives 32767 / 32768. The integer
// division drops an odd last byte. Tests compare the result exactly with what the provider
// delivers, so the scale must stay the same as the provider's.
std::vector<float> decode (const juce::MemoryBlock& pcm)
{
    std::vector<float> v (pcm.getSize() / 2);
    const auto* b = static_cast<const unsigned char*> (pcm.getData());
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (float) (std::int16_t) (std::uint16_t) (b[2 * i] | (b[2 * i + 1] << 8)) / 32768.0f;
    return v;
}

class TextToSpeech : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { standIn = new test::TtsStandIn (key); }
    static void TearDownTestSuite()
    {
        delete standIn;
        standIn = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE (standIn->error().isEmpty()) << standIn->error();
        standIn->forgetRequests();
        ASSERT_TRUE (standIn->script ("[]"));
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid afterwards.
        if (const char* v = std::getenv ("PLIM_TTS_API_KEY"))
            savedKey = v;
        ::setenv ("PLIM_TTS_API_KEY", key, 1);
    }

    void TearDown() override
    {
        if (savedKey)
            ::setenv ("PLIM_TTS_API_KEY", savedKey->c_str(), 1);
        else
            ::unsetenv ("PLIM_TTS_API_KEY");
    }

    static HttpRequest request()
    {
        HttpRequest r;
        r.url = standIn->baseUrl() + anyPath;
        r.body = "{}";
        r.timeoutMs = 2000;
        return r;
    }

    static ElevenLabsConfig config()
    {
        ElevenLabsConfig c;
        c.baseUrl = standIn->baseUrl();
        return c;
    }

    // Counts since the last forgetRequests, so a test with several rounds must clear the log
    // itself when it wants a count for each round.
    static int received() { return standIn->requests().size(); }

    static test::TtsStandIn* standIn;
    test::TempHome home;
    std::optional<std::string> savedKey;
};

test::TtsStandIn* TextToSpeech::standIn = nullptr;
} // namespace

//==============================================================================
TEST (SpeechFailures, FourKindsHaveASentenceAndThreeAreRetried)
{
    EXPECT_EQ (failureText (Failure::network), "I'll answer in text while I'm offline.");
    EXPECT_EQ (failureText (Failure::keyRejected), "My voice key isn't working - check it in settings.");
    EXPECT_EQ (failureText (Failure::rateLimited), "I'm being asked to slow down - I'll answer in text.");
    EXPECT_EQ (failureText (Failure::outOfCredits), "My voice is out of credits for now - I'll answer in text.");
    // The loop also pins the numeric order of the enum. Values 2 to 5 have a sentence and 2, 4 and
    // 6 are retried, so 3 and 5 are explained but not retried, while 6 is retried without a
    // sentence of its own. Inserting a value in the middle breaks this test.
    for (int k = 0; k <= 9; ++k)
    {
        const auto f = (Failure) k;
        EXPECT_EQ (isRetryableFailure (f), k == 2 || k == 4 || k == 6) << k;
        if (k < 2 || k > 5)
        {
            EXPECT_TRUE (failureText (f).isEmpty()) << k;
        }
    }
}

TEST (SendWithRetry, NoTransportOrNoAttemptsSendNothing)
{
    int sent = 0;
    HttpTransport counting = [&] (const HttpRequest&, const std::shared_ptr<CancelToken>&) { ++sent; return HttpResponse { 200, {} }; };
    HttpResponse response;
    Failure failure = Failure::ok;
    FakeRetryClock clock;
    // The first number of the policy is the count of attempts. With zero of them the counting
    // transport must stay unused, and the failure, which starts as ok, must still be overwritten.
    sendWithRetry (response, counting, {}, { 0, 250, 2000, 20000 }, std::make_shared<CancelToken>(), failure, clock.clock());
    EXPECT_EQ (failure, Failure::network);
    // An empty transport is a std::function without a target, and calling it would throw; the
    // exchange has to notice that before its first attempt.
    sendWithRetry (response, {}, {}, {}, std::make_shared<CancelToken>(), failure, clock.clock());
    EXPECT_EQ (failure, Failure::network);
    EXPECT_EQ (sent, 0);
}

TEST (SendWithRetry, InformationalAndMissingStatusesAreFailures)
{
    struct Case
    {
        int status;
        Failure failure;
    };
    // The values sit at the edges: 199 is just below success, 299 is its last value, and 0 stands
    // for no response at all. The 0 case is retryable, but the fake clock makes its waits instant.
    for (const auto& c : { Case { 100, Failure::badData }, Case { 199, Failure::badData }, Case { 0, Failure::network }, Case { 299, Failure::ok } })
    {
        HttpTransport answering = [&] (const HttpRequest&, const std::shared_ptr<CancelToken>&) { return HttpResponse { c.status, {} }; };
        HttpResponse response;
        Failure failure = Failure::ok;
        FakeRetryClock clock;
        sendWithRetry (response, answering, {}, {}, std::make_shared<CancelToken>(), failure, clock.clock());
        EXPECT_EQ (failure, c.failure) << c.status;
    }
}

TEST (SendWithRetry, WaitsDoubleUpToTheirCap)
{
    std::vector<std::uint32_t> starts;
    FakeRetryClock clock;
    HttpTransport failing = [&] (const HttpRequest&, const std::shared_ptr<CancelToken>&)
    {
        starts.push_back (clock.now - 5000);
        return HttpResponse { 503, {} };
    };
    HttpResponse response;
    Failure failure = Failure::ok;
    // Six attempts with a first wait of 250 ms and a cap of 2000 ms wait 250, 500, 1000, 2000 and
    // 2000; the last would be 4000 without the cap. Adding them up gives the start times below.
    // The attempts themselves take no time on the fake clock.
    sendWithRetry (response, failing, {}, { 6, 250, 2000, 20000 }, std::make_shared<CancelToken>(), failure, clock.clock());
    EXPECT_EQ (failure, Failure::network);
    EXPECT_EQ (starts, (std::vector<std::uint32_t> { 0, 250, 750, 1750, 3750, 5750 }));
    // Waits are cut into steps of at most 20 ms, which bounds how long a cancel can go unnoticed.
    for (int s : clock.sleeps)
        EXPECT_LE (s, 20);
}

TEST (SendWithRetry, ACancelDuringAWaitEndsWithinOneStep)
{
    auto cancel = std::make_shared<CancelToken>();
    FakeRetryClock clock;
    // Three steps cover at most 60 ms of the first 250 ms wait, so the cancel lands before a
    // second attempt is due and only one request goes out. The result is the cancel, not the
    // network failure that caused the wait.
    clock.onSleep = [&] (int) {
        if (clock.sleeps.size() == 3)
            cancel->cancel();
    };
    int sent = 0;
    HttpTransport failing = [&] (const HttpRequest&, const std::shared_ptr<CancelToken>&) { ++sent; return HttpResponse { 0, {} }; };
    HttpResponse response;
    Failure failure = Failure::ok;
    sendWithRetry (response, failing, {}, {}, cancel, failure, clock.clock());
    EXPECT_EQ (failure, Failure::cancelled);
    EXPECT_EQ (clock.sleeps.size(), 3u);
    EXPECT_EQ (sent, 1);
}

//==============================================================================
TEST_F (TextToSpeech, EveryStatusMapsToItsFailureAndOnlyTheRetryableKindsAreSentAgain)
{
    struct Row
    {
        const char* step;
        Failure failure;
        int attempts;
    };
    const std::vector<Row> rows {
        { R"({"status": 200})", Failure::ok, 1 },          { R"({"status": 204})", Failure::ok, 1 },
        { R"({"status": 401})", Failure::keyRejected, 1 }, { R"({"status": 403})", Failure::keyRejected, 1 },
        { R"({"status": 402})", Failure::outOfCredits, 1 }, { R"({"status": 404})", Failure::badData, 1 },
        { R"({"status": 400})", Failure::badData, 1 },      { R"({"redirect": true})", Failure::badData, 1 },
        { R"({"status": 408})", Failure::timeOut, 3 },     { R"({"status": 429})", Failure::rateLimited, 3 },
        { R"({"status": 500})", Failure::network, 3 },     { R"({"status": 503})", Failure::network, 3 },
        { R"({"drop": true})", Failure::network, 3 },
    };
    const auto transport = makeNetworkTransport();
    for (const auto& row : rows)
    {
        standIn->forgetRequests();
        juce::StringArray steps;
        // One step is scripted for each expected attempt, so every retry meets the same answer as
        // the first try.
        for (int i = 0; i < row.attempts; ++i)
            steps.add (row.step);
        ASSERT_TRUE (standIn->script ("[" + steps.joinIntoString (",") + "]"));

        FakeRetryClock clock;
        HttpResponse response;
        Failure failure = Failure::ok;
        sendWithRetry (response, transport, request(), {}, std::make_shared<CancelToken>(), failure, clock.clock());
        EXPECT_EQ (failure, row.failure) << row.step;
        EXPECT_EQ (received(), row.attempts) << row.step;
        // Three attempts have two waits between them, 250 + 500 = 750 ms, and none after the last.
        // A single attempt does not wait.
        EXPECT_EQ (clock.slept(), row.attempts == 3 ? 250 + 500 : 0) << row.step;
    }
}

TEST_F (TextToSpeech, ARedirectIsNotFollowedSoTheKeyNeverTravelsOn)
{
    ASSERT_TRUE (standIn->script (R"([{"redirect": true}])"));
    auto r = request();
    r.headers.set ("xi-api-key", key);
    HttpResponse response;
    Failure failure = Failure::ok;
    FakeRetryClock clock;
    sendWithRetry (response, makeNetworkTransport(), r, {}, std::make_shared<CancelToken>(), failure, clock.clock());
    // The redirect itself comes back as the response. Together with the single logged request,
    // this shows that the key header was sent to the first address only.
    EXPECT_EQ (response.status, 302);
    EXPECT_EQ (failure, Failure::badData);
    const auto requests = standIn->requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0]["path"].toString(), anyPath);
}

TEST_F (TextToSpeech, AServiceErrorThenSuccessSucceedsAfterOneWait)
{
    ASSERT_TRUE (standIn->script (R"([{"status": 503}, {"status": 200}])"));
    FakeRetryClock clock;
    HttpResponse response;
    // Starts as a failure, so the ok below must have been written by the exchange.
    Failure failure = Failure::network;
    sendWithRetry (response, makeNetworkTransport(), request(), {}, std::make_shared<CancelToken>(), failure, clock.clock());
    EXPECT_EQ (failure, Failure::ok);
    EXPECT_EQ (response.status, 200);
    EXPECT_EQ (clock.slept(), 250);
    EXPECT_EQ (received(), 2);
}

TEST_F (TextToSpeech, PastTheTotalLimitARetryableFailureIsATimeOut)
{
    // A second step is scripted so that an unwanted retry would get an answer and show up in the
    // count.
    ASSERT_TRUE (standIn->script (R"([{"status": 503}, {"status": 503}])"));
    FakeRetryClock clock;
    const auto network = makeNetworkTransport();
    HttpTransport slow = [&] (const HttpRequest& r, const std::shared_ptr<CancelToken>& c)
    {
        // The default total limit is 20000 ms, so this one attempt uses it up. The 503 would
        // normally be retried and end as a network failure; with no time left it is reported as a
        // time-out.
        clock.now += 20000; // as if the attempt had taken the whole limit
        return network (r, c);
    };
    HttpResponse response;
    Failure failure = Failure::ok;
    sendWithRetry (response, slow, request(), {}, std::make_shared<CancelToken>(), failure, clock.clock());
    EXPECT_EQ (failure, Failure::timeOut);
    EXPECT_EQ (received(), 1);
}

TEST_F (TextToSpeech, ACancelEndsABlockedReadWithinTwoHundredMilliseconds)
{
    ASSERT_TRUE (standIn->script (R"([{"stall": true}])"));
    auto cancel = std::make_shared<CancelToken>();
    std::atomic<double> cancelledAt { 0.0 };
    // The moment of the cancel does not matter, only that the read is blocked by then.
    std::thread canceller ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        // The time is noted before cancel() is called, so the measured delay includes the cancel
        // itself.
        cancelledAt = juce::Time::getMillisecondCounterHiRes();
        cancel->cancel();
    });
    HttpResponse response;
    Failure failure = Failure::ok;
    // No clock is passed, so this runs in real time. The request's own timeout of 2000 ms lies far
    // beyond the roughly 350 ms allowed here, so a time-out cannot pass for the cancel.
    sendWithRetry (response, makeNetworkTransport(), request(), {}, cancel, failure);
    const double ended = juce::Time::getMillisecondCounterHiRes();
    // The end time is taken before the join, so waiting for the thread does not count against the
    // limit.
    canceller.join();
    EXPECT_EQ (failure, Failure::cancelled);
    EXPECT_LT (ended - cancelledAt.load(), 200.0);
    EXPECT_EQ (received(), 1);
}

TEST_F (TextToSpeech, AStalledServiceNeverHoldsTheExchangePastTheTotalLimit)
{
    ASSERT_TRUE (standIn->script (R"([{"stall": true}, {"stall": true}, {"stall": true}])"));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    HttpResponse response;
    Failure failure = Failure::ok;
    // The total limit of 400 ms is shorter than the 2000 ms timeout of a single request, so it has
    // to cut off an attempt already under way, not just prevent the next one.
    sendWithRetry (response, makeNetworkTransport(), request(), { 3, 250, 2000, 400 }, std::make_shared<CancelToken>(), failure);
    EXPECT_EQ (failure, Failure::timeOut);
    // Unbounded, the stalls would hold the exchange until the test ends; the margin only covers
    // the first use of the network library and a busy machine.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 400.0 + 600.0);
}

//==============================================================================
TEST_F (TextToSpeech, TheDecodedSpeechIsTheServicesPcmAndTheRequestIsTheServicesOwn)
{
    ElevenLabsTts tts (config());
    ASSERT_TRUE (tts.isAvailable());
    EXPECT_EQ (tts.cacheKey(), "pInDPBaJgbCGGh8CN1UB/eleven_turbo_v2_5");
    RecordingSink sink;
    EXPECT_EQ (tts.synthesize ({ "Hello there, this is your rack.", {}, {} }, std::make_shared<CancelToken>(), sink), Failure::ok);

    const auto pcm = decode (standIn->lastPcm());
    ASSERT_GT (pcm.size(), 24000u / 2); // real speech, not a stub
    // Exact equality is intended: the default voice passes the service's samples through without
    // any gain or effect.
    EXPECT_EQ (sink.samples, pcm);
    EXPECT_EQ (sink.rate, 24000.0);
    EXPECT_EQ (sink.begins, 1);
    EXPECT_EQ (sink.ends, 1);
    // Every chunk but the last is full, and the last holds whatever remains.
    for (size_t i = 0; i + 1 < sink.chunks.size(); ++i)
        EXPECT_EQ (sink.chunks[i], 2048);

    const auto requests = standIn->requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0]["path"].toString(), anyPath);
    const auto headers = requests[0]["headers"];
    EXPECT_EQ (headers["xi-api-key"].toString(), key);
    EXPECT_EQ (headers["Content-Type"].toString(), "application/json");
    EXPECT_EQ (headers["Accept"].toString(), "audio/pcm");
    const auto body = juce::JSON::parse (requests[0]["body"].toString());
    ASSERT_NE (body.getDynamicObject(), nullptr);
    const auto& members = body.getDynamicObject()->getProperties();
    // Exactly two members means that the default voice sends no voice_settings, unlike the soft
    // voice.
    ASSERT_EQ (members.size(), 2);
    EXPECT_EQ (members.getName (0).toString(), "text");
    EXPECT_EQ (body["text"].toString(), "Hello there, this is your rack.");
    EXPECT_EQ (body["model_id"].toString(), "eleven_turbo_v2_5");
}

TEST_F (TextToSpeech, TheSoftVoiceGetsItsSettingsAndTremoloAlsoAsAnOverride)
{
    ElevenLabsTts tts (config());
    RecordingSink sink;
    // The configuration keeps its default voice and only the utterance names the soft one, so the
    // path, the settings and the tremolo must all follow the voice of the request.
    ASSERT_EQ (tts.synthesize ({ "Soft words.", ElevenLabsTts::softVoiceId, {} }, std::make_shared<CancelToken>(), sink), Failure::ok);

    const auto requests = standIn->requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0]["path"].toString(), "/v1/text-to-speech/hBYL7HPH9bAwPUxG2Oby/stream?output_format=pcm_24000");
    const auto settings = juce::JSON::parse (requests[0]["body"].toString())["voice_settings"];
    EXPECT_DOUBLE_EQ ((double) settings["stability"], 0.55);
    EXPECT_DOUBLE_EQ ((double) settings["similarity_boost"], 0.75);
    EXPECT_DOUBLE_EQ ((double) settings["style"], 0.1);
    EXPECT_DOUBLE_EQ ((double) settings["speed"], 0.96);

    const auto pcm = decode (standIn->lastPcm());
    ASSERT_EQ (sink.samples.size(), pcm.size());
    // The expected gain swings between 0.88 and 1.0 at 38 Hz, starting at 1.0, so one cycle lasts
    // about 632 samples. The index runs over the whole speech, so a tremolo that restarted at each
    // 2048-sample chunk would fail. Checking every 97th sample still gives about six points in
    // each cycle.
    for (size_t i = 0; i < pcm.size(); i += 97)
        ASSERT_NEAR (sink.samples[i], pcm[i] * (0.94 + 0.06 * std::cos (2.0 * 3.14159265358979 * 38.0 * (double) i / 24000.0)), 1.0e-5) << i;
}

TEST_F (TextToSpeech, ShortAndOddBodiesDecodeWholeSamplesOnly)
{
    struct Case
    {
        int bytes;
        Failure failure;
        size_t samples;
    };
    // Two bytes make a sample. One byte therefore yields nothing and counts as bad data, while 3
    // and 5 bytes give 1 and 2 samples and the odd byte is dropped.
    for (const auto& c : { Case { 1, Failure::badData, 0 }, Case { 3, Failure::ok, 1 }, Case { 5, Failure::ok, 2 } })
    {
        ASSERT_TRUE (standIn->script ("[{\"body_bytes\": " + juce::String (c.bytes) + "}]"));
        ElevenLabsTts tts (config());
        RecordingSink sink;
        EXPECT_EQ (tts.synthesize ({ "x", {}, {} }, std::make_shared<CancelToken>(), sink), c.failure) << c.bytes;
        EXPECT_EQ (sink.samples.size(), c.samples) << c.bytes;
        EXPECT_EQ (sink.begins, 1);
        EXPECT_EQ (sink.ends, 1);
    }
}

TEST_F (TextToSpeech, NothingIsSentWithoutAKeyForBlankTextOrAnOddVoice)
{
    struct Case
    {
        const char* name;
        bool withKey;
        juce::String text, voice;
        Failure failure;
    };
    // Blank text counts as success, since there is nothing to say. The voice becomes part of the
    // request path, so characters that would change the path or start a query are refused as bad
    // data.
    for (const auto& c : { Case { "no key", false, "Hello", {}, Failure::unavailable }, Case { "blank", true, "  \t", {}, Failure::ok },
                           Case { "path in voice", true, "Hello", "../../v2/x", Failure::badData },
                           Case { "query in voice", true, "Hello", "a?b=c", Failure::badData } })
    {
        // The key is missing only while the provider is constructed and is back before the first
        // check. The provider must therefore have read it at construction, and later changes to
        // the variable do not reach it.
        if (! c.withKey)
            ::unsetenv ("PLIM_TTS_API_KEY");
        ElevenLabsTts tts (config());
        ::setenv ("PLIM_TTS_API_KEY", key, 1);
        EXPECT_EQ (tts.isAvailable(), c.withKey) << c.name;
        RecordingSink sink;
        EXPECT_EQ (tts.synthesize ({ c.text, c.voice, {} }, std::make_shared<CancelToken>(), sink), c.failure) << c.name;
        // begin and end still come once each when nothing is sent, so a sink can rely on the pair.
        EXPECT_EQ (sink.begins, 1) << c.name;
        EXPECT_EQ (sink.ends, 1) << c.name;
        EXPECT_TRUE (sink.samples.empty()) << c.name;
    }
    EXPECT_EQ (received(), 0);
}

TEST_F (TextToSpeech, TheKeyGoesOnlyToHttpsOrThisMachine)
{
    struct Case
    {
        const char* base;
        bool allowed;
    };
    // Plain http is accepted for the local machine only. In the address with an @, the part before
    // that sign is user information and the host is what follows, so it is refused although it
    // begins like a local one.
    for (const auto& c : { Case { "https://api.elevenlabs.io", true }, Case { "http://127.0.0.1:8080/", true },
                           Case { "http://localhost:9000", true }, Case { "http://api.elevenlabs.io", false },
                           Case { "http://127.0.0.1:80@elsewhere.example", false }, Case { "ftp://127.0.0.1", false } })
    {
        auto cfg = config();
        cfg.baseUrl = c.base;
        EXPECT_EQ (ElevenLabsTts (cfg).isAvailable(), c.allowed) << c.base;
    }
}

TEST_F (TextToSpeech, ACancelBetweenChunksStopsTheDelivery)
{
    ElevenLabsTts tts (config());
    auto cancel = std::make_shared<CancelToken>();
    RecordingSink sink;
    sink.onWrite = [&] { cancel->cancel(); };
    EXPECT_EQ (tts.synthesize ({ "A sentence long enough for several chunks of speech.", {}, {} }, cancel, sink), Failure::cancelled);
    // One chunk of 2048 samples, about 85 ms at 24 kHz, got through before the cancel was seen,
    // and end was still called.
    EXPECT_EQ (sink.chunks, (std::vector<int> { 2048 }));
    EXPECT_EQ (sink.ends, 1);
}

//==============================================================================
TEST_F (TextToSpeech, TheEngineSpeaksTheServicesSpeechAndTheSecondTimeFromTheCache)
{
    SpeechEngine engine (true);
    engine.setProviders (std::make_unique<ElevenLabsTts> (config()), nullptr);
    engine.prepare (512, 48000.0);

    for (int turn = 0; turn < 2; ++turn)
    {
        // The second argument is the cache key; using the same one in both turns is what lets the
        // second find the first one's speech.
        ASSERT_TRUE (engine.speak ("Hello there.", "greeting").ok);
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return engine.isSynthesisDone(); }, 10000));
        EXPECT_EQ (received(), 1) << "turn " << turn; // the second turn plays from the cache

        // 24 kHz speech at 48 kHz: twice the samples, less the halves of the chunk ends.
        const auto pcm = decode (standIn->lastPcm());
        EXPECT_NEAR (engine.playbackSize(), 2 * (int) pcm.size(), 2 * (int) (pcm.size() / 2048 + 1));
        float peak = 0.0f;
        // Sixty blocks are 0.64 s of output, enough to find a peak without playing the whole
        // phrase.
        for (int block = 0; block < 60; ++block)
        {
            juce::AudioBuffer<float> out (2, 512);
            out.clear();
            engine.renderOutput (out);
            peak = std::max (peak, out.getMagnitude (0, 512));
        }
        EXPECT_GT (peak, 0.05f) << "turn " << turn;
        // Playback may still be under way after those blocks, so it is ended before the next turn
        // speaks.
        engine.stopSpeaking();
    }
}
