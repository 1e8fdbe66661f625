#pragma once

#include "speech/SpeechEngine.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zarvik::test
{

/** A clock the test moves by hand, in milliseconds. */
struct TestClock
{
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>> (1000.0);

    speech::SpeechEngine::Clock clock() const
    {
        return [n = now] { return n->load(); };
    }
    void advance (double ms) const { now->store (now->load() + ms); }
};

/** What a scripted fake provider does in one call. */
enum class Script
{
    succeed,
    fail,           ///< returns `failure`
    raise,          ///< throws
    stall,          ///< waits until released or cancelled
    stallDeaf       ///< waits until released, ignoring its cancel
};

/** Shared between a fake provider and its test, so the test can still see it once the engine
    owns (or has deleted) the provider. */
struct FakeControl
{
    std::atomic<Script> script { Script::succeed };
    std::atomic<speech::Failure> failure { speech::Failure::network };
    std::atomic<bool> released { false };
    std::atomic<int> calls { 0 }, finished { 0 }, sawCancel { 0 };
    std::atomic<int> lastCount { 0 };
    std::atomic<bool> lastFinal { false };

    /** Runs the scripted wait; false when the call should end as cancelled. */
    bool waitIfScripted (const std::shared_ptr<speech::CancelToken>& cancel)
    {
        const auto s = script.load();
        if (s != Script::stall && s != Script::stallDeaf)
            return true;
        // A provider blocked in a read: wakes often enough that a cancel ends it within a step.
        while (! released.load())
        {
            if (s == Script::stall && cancel->isCancelled())
            {
                ++sawCancel;
                return false;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }
};

/** Speaks `samples` at `rate`, in chunks. */
class FakeTts final : public speech::TtsProvider
{
public:
    FakeTts (std::shared_ptr<FakeControl> c, std::vector<float> s, double r = 48000.0) : control (std::move (c)), samples (std::move (s)), rate (r) {}

    juce::String name() const override { return "Fake"; }
    juce::String cacheKey() const override { return "fake/voice"; }
    bool isAvailable() const override { return true; }

    speech::Failure synthesize (const speech::TtsRequest&, const std::shared_ptr<speech::CancelToken>& cancel, speech::PcmSink& sink) override
    {
        ++control->calls;
        sink.begin (rate);
        auto result = run (cancel, sink);
        sink.end();
        ++control->finished;
        return result;
    }

private:
    speech::Failure run (const std::shared_ptr<speech::CancelToken>& cancel, speech::PcmSink& sink)
    {
        if (control->script == Script::raise)
            throw std::runtime_error ("provider failure");
        if (control->script == Script::fail)
            return control->failure.load();
        if (! control->waitIfScripted (cancel))
            return speech::Failure::cancelled;
        for (size_t i = 0; i < samples.size(); i += 2048)
        {
            if (cancel->isCancelled())
            {
                ++control->sawCancel;
                return speech::Failure::cancelled;
            }
            sink.write (samples.data() + i, (int) std::min<size_t> (2048, samples.size() - i));
        }
        return speech::Failure::ok;
    }

    std::shared_ptr<FakeControl> control;
    std::vector<float> samples;
    double rate;
};

/** Transcribes anything to `text`; remembers what it was given. */
class FakeStt final : public speech::SttProvider
{
public:
    FakeStt (std::shared_ptr<FakeControl> c, juce::String t, bool partials = false) : control (std::move (c)), text (std::move (t)), partials (partials) {}

    juce::String name() const override { return "Fake"; }
    bool isReady() const override { return true; }
    bool supportsPartials() const override { return partials; }

    speech::Failure transcribe (const speech::SttRequest& request, const std::shared_ptr<speech::CancelToken>& cancel, speech::SttResult& result) override
    {
        ++control->calls;
        control->lastCount = request.count;
        control->lastFinal = request.isFinal;
        result = { {}, request.isFinal };
        if (control->script == Script::raise)
            throw std::runtime_error ("provider failure");
        if (control->script == Script::fail)
            return control->failure.load();
        if (! control->waitIfScripted (cancel))
            return speech::Failure::cancelled;
        ++control->finished;
        result.text = text;
        return speech::Failure::ok;
    }

private:
    std::shared_ptr<FakeControl> control;
    juce::String text;
    bool partials;
};

} // namespace zarvik::test
