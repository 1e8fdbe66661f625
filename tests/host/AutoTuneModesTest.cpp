/*
 * Drives the two HostedRack calls that switch Auto-Tune settings, using scripted plug-ins whose
 * parameters and state are laid out beforehand. A table row describes a plug-in, the force call
 * changes it, and the test then compares the returned bool, the message and what is left in the
 * plug-in. The state comes in two forms: plain bytes that hold the setting as text, and a layered
 * form that wraps an inner XML document. The last test calls the state helpers directly, with no
 * plug-in in between.
 */
#include "ScriptedPlugin.h"

#include "host/HostedRack.h"
#include "host/StateLayers.h"

#include <gtest/gtest.h>

namespace auto_tune_modes_test
{

using zarvik::host::HostedRack;
using zarvik::test::ScriptedInstance;

namespace
{
// The block holds the UTF-8 bytes without a terminating zero, so it contains just the characters
// given.
juce::MemoryBlock bytes (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

std::unique_ptr<ScriptedInstance> withPlainState (const juce::MemoryBlock& block)
{
    auto p = std::make_unique<ScriptedInstance> ("Auto-Tune Plain");
    p->form = ScriptedInstance::StateForm::plain;
    p->plain = block;
    return p;
}
} // namespace

// The parameter route has priority over the state: a row whose parameter takes the new value ends
// with no state write, even though its plain state still holds a 0.
TEST (AutoTuneModes, LowLatencyThroughParameterPlainStateOrLayeredState)
{
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<ScriptedInstance>()> make;
        const char* message;
        bool result;
        // A count of 0 beside a true result means the setting went through a parameter or was
        // already on; 1 means the state was rewritten once, whether or not the change held.
        int stateWrites;
    };
    const Case cases[] {
        { "parameter", []
          {
              // The second parameter matches despite the extra words and the mixed letter case,
              // while "Other" is passed over.
              auto p = std::make_unique<ScriptedInstance> ("AT");
              p->addScripted ("a", "Other");
              p->addScripted ("ll", "use LOW latency MODE", { "Off", "On" });
              p->form = ScriptedInstance::StateForm::plain;
              p->plain = bytes ("LowLatency_ID=\"0\"");
              return p;
          },
          "Low Latency parameter ON (read back: On)", true, 0 },
        { "parameter that does not stick", []
          {
              // The parameter exists but keeps its old value, so the read-back decides the result
              // and the call returns false.
              auto p = std::make_unique<ScriptedInstance> ("AT");
              p->addScripted ("ll", "Low Latency", { "Off", "On" }).sticks = false;
              return p;
          },
          "Low Latency parameter did not stick", false, 0 },
        { "a name with spaces around it is no match", []
          {
              // With no parameter matched, the search goes on to the state, which is why the
              // expected message speaks of the state and not of a parameter.
              auto p = std::make_unique<ScriptedInstance> ("AT");
              p->addScripted ("ll", " Low Latency", { "Off", "On" });
              return p;
          },
          "Low latency setting not found in this Auto-Tune's state", false, 0 },
        { "plain state, two places", [] { return withPlainState (bytes ("a LowLatency_ID=\"0\" b LowLatency_ID=\"0\"")); },
          "Low latency mode ON (set in state, verified by reading it back)", true, 1 },
        { "plain state already on, not layered", [] { return withPlainState (bytes ("LowLatency_ID=\"1\"")); },
          "Low latency setting not found in this Auto-Tune's state", false, 0 },
        { "zero byte before the text", [] { auto b = bytes ("x"); b.append ("\0", 1); b.append ("LowLatency_ID=\"0\"", 17); return withPlainState (b); },
          "Low latency mode written but did not read back ON", false, 1 },
        { "layered, already on", []
          {
              // In the layered form a value of 1 counts as found and gives true without a write.
              // The plain row holding a 1 reports the setting as not found instead.
              auto p = std::make_unique<ScriptedInstance> ("AT");
              p->setInner (R"(<S><P LowLatency_ID="1"/></S>)");
              return p;
          },
          "Low latency mode already ON (state)", true, 0 },
        { "layered, first element of several", []
          {
              // B is the first element in document order that carries the attribute. Its 7 is
              // neither 0 nor 1 and is still replaced.
              auto p = std::make_unique<ScriptedInstance> ("AT");
              p->setInner (R"(<S><A/><B LowLatency_ID="7"><C LowLatency_ID="2"/></B></S>)");
              return p;
          },
          "Low latency mode ON (set in state, VST3 component, verified by reading it back)", true, 1 },
        { "layered without the attribute", []
          {
              auto p = std::make_unique<ScriptedInstance> ("AT");
              p->setInner (R"(<S><A/></S>)");
              return p;
          },
          "Low latency setting not found in this Auto-Tune's state", false, 0 },
        { "layered, state does not stick", []
          {
              // The write is counted but the state stays at 0, so a write alone must not be
              // reported as success.
              auto p = std::make_unique<ScriptedInstance> ("AT");
              p->setInner (R"(<S LowLatency_ID="0"/>)");
              p->stateSticks = false;
              return p;
          },
          "Low latency mode written but did not read back ON", false, 1 },
        { "nothing", [] { return std::make_unique<ScriptedInstance> ("AT"); },
          "Low latency setting not found in this Auto-Tune's state", false, 0 },
    };
    for (const auto& c : cases)
    {
        auto plugin = c.make();
        // A path that left the message untouched would show up as "old" in the comparison below.
        juce::String message = "old";
        juce::CriticalSection lock;
        EXPECT_EQ (HostedRack::forceAutoTuneLowLatency (*plugin, message, &lock), c.result) << c.what;
        EXPECT_EQ (message, c.message) << c.what;
        EXPECT_EQ (plugin->stateWrites, c.stateWrites) << c.what;
    }

    // Both plain occurrences were replaced and written once.
    auto two = withPlainState (bytes ("a LowLatency_ID=\"0\" b LowLatency_ID=\"0\""));
    // The calls from here on leave out the lock, which is an optional argument.
    juce::String message;
    HostedRack::forceAutoTuneLowLatency (*two, message);
    EXPECT_EQ (two->plain.toString(), "a LowLatency_ID=\"1\" b LowLatency_ID=\"1\"");

    // Only B changes, from 7 to 1; the nested C keeps its 2, so the rewrite stops at the first
    // match.
    auto layered = std::make_unique<ScriptedInstance> ("AT");
    layered->setInner (R"(<S><A/><B LowLatency_ID="7"><C LowLatency_ID="2"/></B></S>)");
    HostedRack::forceAutoTuneLowLatency (*layered, message);
    EXPECT_EQ (layered->innerText(), R"(<S><A/><B LowLatency_ID="1"><C LowLatency_ID="2"/></B></S>)");
}

// The graph parameters are set to 0 in every row, including the one whose state refuses the
// change. The state then decides the message and the result.
TEST (AutoTuneModes, AutoModeThroughParametersAndLayeredState)
{
    struct Case
    {
        const char* inner;   // nullptr: no layered state
        bool sticks;
        const char* ending;
        bool result;
        const char* innerAfter;
    };
    // Values are judged as numbers: "abc" does not count as on and stays as it is, while 1 and 2
    // both become 0. Unlike the low latency rewrite, this one reaches every element that has the
    // attribute.
    const Case cases[] {
        { nullptr, true, ": Auto/Classic (no Graph-mode state on this Auto-Tune)", true, nullptr },
        { R"(<S InGraphMode_ID="0"><P InGraphMode_ID="abc"/></S>)", true, ": Auto/Classic (InGraphMode_ID is off or this Auto-Tune has no Graph mode)", true,
          R"(<S InGraphMode_ID="0"><P InGraphMode_ID="abc"/></S>)" },
        { R"(<S InGraphMode_ID="1"><P InGraphMode_ID="2"/><Q InGraphMode_ID="0"/></S>)", true, ": Auto/Classic (InGraphMode_ID off, verified)", true,
          R"(<S InGraphMode_ID="0"><P InGraphMode_ID="0"/><Q InGraphMode_ID="0"/></S>)" },
        { R"(<S><P InGraphMode_ID="1"/></S>)", false, ": Graph mode was written off but read back on", false, R"(<S><P InGraphMode_ID="1"/></S>)" },
    };
    for (const auto& c : cases)
    {
        ScriptedInstance plugin ("Auto-Tune Pro X");
        auto& g1 = plugin.addScripted ("g1", "Graph Mode", {}, 1.0f);
        auto& g2 = plugin.addScripted ("g2", "mode: GRAPH", {}, 1.0f);
        // A name with "Mode" but without "graph" must not match, so this one has to keep its 1.
        auto& other = plugin.addScripted ("o", "Mode", {}, 1.0f);
        if (c.inner != nullptr)
            plugin.setInner (c.inner);
        // Set after setInner, so the starting state is in place before writes stop taking effect.
        plugin.stateSticks = c.sticks;
        juce::String message;
        EXPECT_EQ (HostedRack::forceAutoTuneAutoMode (plugin, message), c.result) << c.ending;
        // The message starts with the plug-in's own name; the table holds just the part after it.
        EXPECT_EQ (message, juce::String ("Auto-Tune Pro X") + c.ending);
        EXPECT_EQ (g1.value, 0.0f);
        EXPECT_EQ (g2.value, 0.0f);
        EXPECT_EQ (other.value, 1.0f);
        if (c.innerAfter != nullptr)
        {
            EXPECT_EQ (plugin.innerText(), c.innerAfter);
        }
    }

    // Written, but the state no longer reads in the layered form: not verified.
    juce::String message;
    // After the write the plug-in turns its state into plain text.
    struct Turning final : ScriptedInstance
    {
        Turning() : ScriptedInstance ("Auto-Tune Turning") { setInner (R"(<S InGraphMode_ID="1"/>)"); }
        // The incoming data is dropped. Changing the form makes the next read come back as plain
        // text, so the check after the write finds no inner XML to look at.
        void setStateInformation (const void*, int) override
        {
            form = StateForm::plain;
            plain = bytes ("not layered any more");
        }
    } turning;
    EXPECT_FALSE (HostedRack::forceAutoTuneAutoMode (turning, message));
    EXPECT_EQ (message, "Auto-Tune Turning: Graph mode written off but the state did not read back");
}

TEST (AutoTuneModes, GraphModeClearingAndLowLatencyText)
{
    // The root's "x" is no number that counts as on and survives. 3 and -1 are both cleared, so
    // any non-zero number means on, negative ones included.
    auto xml = juce::parseXML (R"(<S InGraphMode_ID="x"><A InGraphMode_ID="3"/><B><C InGraphMode_ID="-1"/></B></S>)");
    EXPECT_TRUE (zarvik::host::clearGraphMode (*xml));
    EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               R"(<S InGraphMode_ID="x"><A InGraphMode_ID="0"/><B><C InGraphMode_ID="0"/></B></S>)");
    // The return value tells whether something was changed; a second pass over the cleared tree
    // finds nothing to do.
    EXPECT_FALSE (zarvik::host::clearGraphMode (*xml));

    // The text is found in the middle of other bytes, and an empty block gives false.
    EXPECT_TRUE (zarvik::host::hasLowLatencyOn (bytes ("..LowLatency_ID=\"1\"..")));
    EXPECT_FALSE (zarvik::host::hasLowLatencyOn (bytes ("LowLatency_ID=\"0\"")));
    EXPECT_FALSE (zarvik::host::hasLowLatencyOn ({}));
}

} // namespace auto_tune_modes_test
