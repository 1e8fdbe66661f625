#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace zarvik
{

/** A counted mute that holds while any raiser has not lowered it, but never longer than 10 s
    after the last raise, and fades back in over 32 ms. Raised and lowered on other threads;
    only the audio thread times it out and writes the fade. */
class MuteGuard
{
public:
    static constexpr std::uint32_t holdMs = 10000;

    /** Adds a hold and moves the expiry to `nowMs` + 10 s. */
    void raise (std::uint32_t nowMs = juce::Time::getMillisecondCounter()) noexcept
    {
        expiresAtMs.store (nowMs + holdMs, std::memory_order_relaxed);
        holdCount.fetch_add (1, std::memory_order_acq_rel);
        active.store (true, std::memory_order_release);
    }

    /** Removes one hold; the guard drops when the last hold goes. */
    void lower() noexcept
    {
        int c = holdCount.load (std::memory_order_acquire);
        while (c > 0)
        {
            if (holdCount.compare_exchange_weak (c, c - 1, std::memory_order_acq_rel))
            {
                if (c <= 1)
                    active.store (false, std::memory_order_release);
                return;
            }
        }
        active.store (false, std::memory_order_release);
    }

    /** Audio thread: drops the guard once its expiry has passed; true while it is still up. */
    bool updateExpiry (std::uint32_t nowMs) noexcept
    {
        if (! active.load (std::memory_order_acquire))
            return false;
        const auto expiry = expiresAtMs.load (std::memory_order_acquire);
        if ((std::int32_t) (nowMs - expiry) < 0)
            return true;

        // Swap out exactly the holds seen, so a raise landing meanwhile is never wiped.
        int c = holdCount.load (std::memory_order_acquire);
        if (! holdCount.compare_exchange_strong (c, 0, std::memory_order_acq_rel))
            return true;
        if (expiresAtMs.load (std::memory_order_acquire) != expiry)
        {
            // A raise was counted in the holds just swapped out: give them back.
            holdCount.fetch_add (c, std::memory_order_acq_rel);
            return true;
        }
        active.store (false, std::memory_order_release);
        return false;
    }

    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }
    int getHoldCount() const noexcept { return holdCount.load (std::memory_order_acquire); }
    std::uint32_t getExpiry() const noexcept { return expiresAtMs.load (std::memory_order_acquire); }

    /** Fade-in gain, 0 while the guard is up; written by the audio thread only. */
    float getFadeGain() const noexcept { return fadeGain.load (std::memory_order_relaxed); }
    void setFadeGain (float g) noexcept { fadeGain.store (g, std::memory_order_relaxed); }

private:
    std::atomic<int> holdCount { 0 };
    std::atomic<bool> active { false };
    std::atomic<std::uint32_t> expiresAtMs { 0 };
    std::atomic<float> fadeGain { 1.0f };
};

} // namespace zarvik
