/*
 * Checks that changed settings arrive in the audio units with the next processed block, whichever
 * way they were changed. The rendering tests start from a processor that has already run two
 * blocks of silence, make a change, run another block and read the unit's own fields rather than
 * its sound. Further tests cover a send route and a host tempo that move without any parameter, a
 * host thread that writes during rendering, and the change counter with its watch.
 */
#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "dsp/hwcore/HwUnits.h"
#include "processor/EffectKeys.h"
#include "processor/ParameterChangeCounter.h"
#include "processor/PresetDocument.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace parameter_change_test
{

using namespace zarvik;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// Finds the module by the effect key's index in the chain and casts it down to the clipper, so the
// key must name a clipper instance such as "clip" or "clipx2". The result refers to the module's
// own core, so a caller that keeps it sees what later blocks write there.
dsp::hwcore::ClipperTC& clipper (ZarvikProcessor& p, const char* key)
{
    auto* unit = dynamic_cast<dsp::HwModule<dsp::hwcore::ClipperTC>*> (&p.getChain().effectModule (effectKeyIndex (key)));
    EXPECT_NE (unit, nullptr) << key;
    return unit->core;
}

// Runs on the calling thread, so on return the units hold whatever settings this block applied.
void oneBlock (ZarvikProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// The two blocks get the first transfer of settings over with. A test's own change must then be
// noticed by a later block and cannot ride along with that first transfer.
std::unique_ptr<ZarvikProcessor> preparedProcessor()
{
    auto p = std::make_unique<ZarvikProcessor>();
    p->prepareToPlay (rate, block);
    oneBlock (*p);
    oneBlock (*p);
    return p;
}

/** One way of moving the clipper's softness and switch on instance 2 to new values. */
struct Way
{
    const char* name;
    // Both values must be in place when this returns, because the caller renders the next block at
    // once.
    std::function<void (ZarvikProcessor&, float softness, bool on)> change;
};

/** The way the plug-in wrappers hand on a host's automation: the value first, then the news. */
void automate (ZarvikProcessor& p, const char* id, float plain)
{
    auto* param = p.getState().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    // The plain value is in the parameter's own units, while setValue and the listeners work on a
    // scale of 0 to 1. setValue by itself tells no listener, hence the separate message after it.
    const float normalised = param->convertTo0to1 (plain);
    param->setValue (normalised);
    param->sendValueChangedMessageToListeners (normalised);
}

/** A saved processor whose clipper x2 has the given settings, everything else at its defaults. */
std::unique_ptr<ZarvikProcessor> sourceWith (float softness, bool on)
{
    // This processor is never prepared or played. It only supplies parameter values for a preset,
    // a saved state or a tree.
    auto source = std::make_unique<ZarvikProcessor>();
    test::setParam (*source, "clipx2_softness", softness);
    test::setParam (*source, "clipx2_on", on ? 1.0f : 0.0f);
    return source;
}

// The first three ways write just the two parameters. The last three carry over the settings of a
// second processor.
const Way ways[] = {
    { "host automation on its own thread",
      [] (ZarvikProcessor& p, float softness, bool on)
      {
          std::thread host ([&]
                            {
                                automate (p, "clipx2_softness", softness);
                                automate (p, "clipx2_on", on ? 1.0f : 0.0f);
                            });
          // The join finishes both writes before the next block and keeps the captured references
          // valid for as long as the thread uses them.
          host.join();
      } },
    { "a control gesture",
      [] (ZarvikProcessor& p, float softness, bool on)
      {
          test::setParam (p, "clipx2_softness", softness);
          test::setParam (p, "clipx2_on", on ? 1.0f : 0.0f);
      } },
    { "the editor",
      [] (ZarvikProcessor& p, float softness, bool on)
      { p.getIntent().applyParameterValues ({ { "clipx2_softness", softness }, { "clipx2_on", on ? 1.0f : 0.0f } }); } },
    { "a preset load",
      [] (ZarvikProcessor& p, float softness, bool on)
      { PresetDocument::fromParameters (sourceWith (softness, on)->getState(), "Soft").applyToParameters (p.getState()); } },
    { "a state restore",
      [] (ZarvikProcessor& p, float softness, bool on)
      {
          juce::MemoryBlock saved;
          sourceWith (softness, on)->getStateInformation (saved);
          p.setStateInformation (saved.getData(), (int) saved.getSize());
          // The message loop runs until the load guard drops, with 5000 as the limit, so the next
          // block is judged only after the restore is over.
          ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! p.getHostedRack().stateLoadGuard.isActive(); }, 5000));
      } },
    { "a whole tree replaced",
      [] (ZarvikProcessor& p, float softness, bool on) { p.getState().replaceState (sourceWith (softness, on)->getState().copyState()); } },
};
} // namespace

TEST (ParameterChange, EveryWayOfChangingAValueReachesTheUnitInTheNextBlock)
{
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        auto p = preparedProcessor();
        auto& core = clipper (*p, "clipx2");
        // The defaults are 0.5 and switched off, so the first step, 0.25 and on, already changes
        // both settings.
        ASSERT_FLOAT_EQ (core.softness, 0.5f);
        ASSERT_TRUE (p->getChain().effectModule (effectKeyIndex ("clipx2")).bypassed);

        // Each step differs from the last in both settings, and some come back to an earlier value.
        const std::pair<float, bool> steps[] = { { 0.25f, true }, { 0.75f, false }, { 0.25f, true }, { 0.5f, false } };
        for (const auto& [softness, on] : steps)
        {
            way.change (*p, softness, on);
            oneBlock (*p);
            // On the host's path the value goes to the 0 to 1 scale and back, so it is compared
            // with a small tolerance.
            EXPECT_NEAR (core.softness, softness, 1.0e-6f);
            EXPECT_EQ (p->getChain().effectModule (effectKeyIndex ("clipx2")).bypassed, ! on);

            // Nothing moves it back while nothing changes.
            oneBlock (*p);
            EXPECT_NEAR (core.softness, softness, 1.0e-6f);
        }
        // Other instances of the same unit are left as they were.
        EXPECT_FLOAT_EQ (clipper (*p, "clip").softness, 0.5f);
    }
}

TEST (ParameterChange, UndoAndRedoReachTheUnitInTheNextBlock)
{
    auto p = preparedProcessor();
    auto& core = clipper (*p, "clipx3");
    // Committing also sets the parameter, since the next block reads 0.25 without any other write.
    // Undo then brings back the default 0.5 and redo the 0.25, each seen one block later.
    ASSERT_NE (p->getHistory().commit ({ { "clipx3_softness", 0.25f } }, 0, "Softer"), nullptr);
    oneBlock (*p);
    ASSERT_NEAR (core.softness, 0.25f, 1.0e-6f);

    ASSERT_NE (p->getHistory().undo(), nullptr);
    oneBlock (*p);
    EXPECT_NEAR (core.softness, 0.5f, 1.0e-6f);

    ASSERT_NE (p->getHistory().redo(), nullptr);
    oneBlock (*p);
    EXPECT_NEAR (core.softness, 0.25f, 1.0e-6f);
}

TEST (ParameterChange, AUnitSwappedInWithoutAnyParameterChangeGetsTheCurrentSettings)
{
    auto p = preparedProcessor();
    test::setParam (*p, "clipx2_softness", 0.125f);
    oneBlock (*p);

    // A fresh module (what a reset or a module change brings) starts from its own defaults and
    // must be brought up to the parameters although none of them moved since.
    p->getChain().effectModule (effectKeyIndex ("clipx2")).resetModule();
    // The core is looked up after the reset. Its softness is set to 0.9, which is neither the
    // default 0.5 nor the parameter's 0.125, so only a fresh transfer of the settings can give the
    // expected result.
    auto& core = clipper (*p, "clipx2");
    core.softness = 0.9f;
    oneBlock (*p);
    EXPECT_NEAR (core.softness, 0.125f, 1.0e-6f);
}

namespace
{
struct TempoPlayHead final : juce::AudioPlayHead
{
    double bpm = 120.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};
} // namespace

TEST (ParameterChange, ARouteOrTheHostTempoReachesTheUnitsWhileNoParameterMoves)
{
    auto p = preparedProcessor();
    auto* chorus = dynamic_cast<dsp::HwModule<dsp::hwcore::ChorusCE1>*> (&p->getChain().effectModule (effectKeyIndex ("ce1")));
    auto* spool = dynamic_cast<dsp::HwModule<dsp::hwcore::SpoolDelay>*> (&p->getChain().effectModule (effectKeyIndex ("spool")));
    ASSERT_NE (chorus, nullptr);
    ASSERT_NE (spool, nullptr);
    ASSERT_FALSE (chorus->core.routedToSend);

    // A unit moved onto a send bus and back takes the bus's settings and then its own again.
    auto& route = p->getChain().sendRoutes[(size_t) effectKeyIndex ("ce1")];
    // Bus 0 means no send, so the flag is expected to go true, false, true. The second block of
    // each round shows that it also stays put while the route does not move.
    for (const int bus : { 2, 0, 3 })
    {
        route.store (bus);
        oneBlock (*p);
        EXPECT_EQ (chorus->core.routedToSend, bus > 0) << "bus " << bus;
        oneBlock (*p);
        EXPECT_EQ (chorus->core.routedToSend, bus > 0) << "bus " << bus;
    }

    // The host's tempo reaches the tempo-synced delay block by block.
    TempoPlayHead head;
    p->setPlayHead (&head);
    // The repeated 90 covers a tempo that stays the same between blocks, the other values a tempo
    // that jumps.
    for (const double bpm : { 90.0, 90.0, 132.0, 61.5 })
    {
        head.bpm = bpm;
        oneBlock (*p);
        EXPECT_EQ (spool->core.hostTempo, bpm);
    }
    // The processor holds only a pointer, and head is destroyed before p, so the pointer is taken
    // back first.
    p->setPlayHead (nullptr);
}

TEST (ParameterChange, BlocksStayRealtimeSafeWhileAHostAutomatesFromItsOwnThread)
{
    auto p = preparedProcessor();
    // Made ahead of the guarded part, because creating an audio buffer allocates memory.
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::atomic<bool> stop { false };
    std::atomic<int> moves { 0 };
    std::thread host ([&]
                      {
                          for (int i = 0; ! stop.load(); ++i)
                          {
                              // Softness climbs from 0 to 0.99 and starts again, so pass 137
                              // writes 0.37. The switch below flips on every pass.
                              automate (*p, "clipx2_softness", (float) (i % 100) * 0.01f);
                              automate (*p, "pre1073x3_on", (float) (i % 2));
                              moves.fetch_add (1);
                          }
                      });
    {
        test::RealtimeGuard guard;
        // After 300 blocks the loop goes on until the host has made ten rounds, so a thread that
        // starts late still overlaps the rendering.
        for (int i = 0; i < 300 || moves.load() < 10; ++i)
        {
            buffer.clear();
            p->processBlock (buffer, midi);
        }
        EXPECT_TRUE (guard.clean());
    }
    stop.store (true);
    host.join();

    // What the host left last arrives with the next block.
    oneBlock (*p);
    // The host thread has been joined, so no write can fall between the last block and this
    // comparison.
    const float last = p->getState().getRawParameterValue ("clipx2_softness")->load();
    EXPECT_NEAR (clipper (*p, "clipx2").softness, last, 1.0e-6f);
    EXPECT_EQ (p->getChain().effectModule (effectKeyIndex ("pre1073x3")).bypassed,
               p->getState().getRawParameterValue ("pre1073x3_on")->load() < 0.5f);
}

TEST (ParameterChange, TheCounterMovesForEveryStoredChangeAndOnlyThen)
{
    // No block is rendered in this test: the counter has to follow the stored values by itself.
    auto p = std::make_unique<ZarvikProcessor>();
    ParameterChangeCounter counter (p->getState());
    const auto before = counter.current();

    test::setParam (*p, "clip_softness", 0.3f);
    const auto afterOne = counter.current();
    EXPECT_NE (afterOne, before);

    // Setting the value it already has stores nothing and needs no look.
    test::setParam (*p, "clip_softness", 0.3f);
    EXPECT_EQ (counter.current(), afterOne);

    automate (*p, "pre1073x4_on", 1.0f);
    EXPECT_NE (counter.current(), afterOne);

    ParameterChangeWatch watch;
    const auto now = counter.current();
    EXPECT_TRUE (watch.moved (now)); // the first look always compares
    EXPECT_FALSE (watch.moved (now));
    EXPECT_TRUE (watch.moved (now + 1));
    // The count now + 1 was seen just before, yet after forgetting it is reported as moved once
    // more.
    watch.forget();
    EXPECT_TRUE (watch.moved (now + 1));
}

} // namespace parameter_change_test
