#include <gtest/gtest.h>

#include "processor/MuteGuard.h"

#include <thread>

using zarvik::MuteGuard;

TEST (MuteGuard, HoldsUntilTheLastLowerOrTenSecondsAfterTheLastRaise)
{
    MuteGuard g;
    EXPECT_FALSE (g.isActive());
    EXPECT_EQ (g.getFadeGain(), 1.0f);

    g.raise (1000);
    g.raise (4000); // every raise moves the expiry
    g.lower();
    EXPECT_TRUE (g.isActive());
    EXPECT_TRUE (g.updateExpiry (13999));
    EXPECT_FALSE (g.updateExpiry (14000));
    EXPECT_FALSE (g.isActive());
    EXPECT_EQ (g.getHoldCount(), 0);

    g.lower(); // a lower without a raise changes nothing
    EXPECT_EQ (g.getHoldCount(), 0);
    EXPECT_FALSE (g.isActive());

    g.raise (0xFFFFF000u); // the millisecond counter wraps
    EXPECT_TRUE (g.updateExpiry (0xFFFFFFF0u));
    EXPECT_FALSE (g.updateExpiry (0xFFFFF000u + 10000u));
}

TEST (MuteGuard, ExpiryNeverWipesARaiseThatLandsMeanwhile)
{
    // The audio thread expires a stale guard over and over while another thread raises and
    // lowers it: after the raiser's last raise the guard is up until its lower.
    for (int round = 0; round < 50; ++round)
    {
        MuteGuard g;
        g.raise (0); // stale, long expired at time 100000
        std::atomic<bool> stop { false };
        std::thread audio ([&]
        {
            while (! stop.load())
                g.updateExpiry (100000);
        });
        for (int i = 0; i < 200; ++i)
        {
            g.raise (100000);
            EXPECT_TRUE (g.isActive());
            EXPECT_GE (g.getHoldCount(), 1);
            g.lower();
        }
        g.raise (100000);
        stop = true;
        audio.join();
        EXPECT_TRUE (g.isActive());
        EXPECT_TRUE (g.updateExpiry (100000 + 9999));
    }
}
