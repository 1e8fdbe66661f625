#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace zarvik
{

/** Counts the changes of every parameter of a tree, so that the audio thread can tell with one
    read whether any value may have moved since it last looked.

    The tree stores a parameter's new raw value before it tells its listeners, and the count
    moves only after that: a reader that sees the same count as before may take every raw value
    as unchanged since it read that count; one that sees a new count sees the new values too.
    Counting is one atomic increment on whatever thread made the change (the message thread, a
    host's automation thread or the audio thread itself): no lock and no allocation of its own. */
class ParameterChangeCounter final : private juce::AudioProcessorValueTreeState::Listener
{
public:
    /** Listens to every parameter of `tree`, which must outlive this counter. */
    explicit ParameterChangeCounter (juce::AudioProcessorValueTreeState& tree);
    ~ParameterChangeCounter() override;

    /** The number of changes so far (it wraps); compare it with an earlier reading. */
    std::uint32_t current() const noexcept { return count.load (std::memory_order_acquire); }

private:
    void parameterChanged (const juce::String& parameterId, float newValue) override;

    juce::AudioProcessorValueTreeState& tree;
    juce::StringArray ids;
    std::atomic<std::uint32_t> count { 0 };

    JUCE_DECLARE_NON_COPYABLE (ParameterChangeCounter)
};

/** What the audio thread remembers of a counter: `moved` is true on the first look, and
    afterwards whenever the count differs from the last look. */
class ParameterChangeWatch
{
public:
    bool moved (std::uint32_t now) noexcept
    {
        const bool changed = ! seen || now != last;
        seen = true;
        last = now;
        return changed;
    }

    /** The next look reports a move whatever the count says. */
    void forget() noexcept { seen = false; }

private:
    std::uint32_t last = 0;
    bool seen = false;
};

} // namespace zarvik
