#include "compat/Juce8Compat.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
   #if JUCE_MAJOR_VERSION < 8
    // A web view's WebKit child starts as this program: nothing of the tests runs in it.
    if (const auto childExit = zarvik::compat::runWebViewChildIfAsked (argc, argv))
        return *childExit;
   #endif

    // JUCE objects that post messages or use timers need the message manager to exist.
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
