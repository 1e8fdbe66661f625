/*
 * Takes a plug-in's saved state apart layer by layer and puts it together again. The outer layer
 * is a block that begins with "VC2!" and holds XML; the IComponent element in it carries a byte
 * count, a dot and encoded text, which decode to an inner block with XML of its own. Loading fills
 * an outer document, a pointer to the element inside it and an inner document, and storing needs
 * those three together. The tests go from the single decoders to a full edit, then to damaged
 * layers and an installed VST3 plug-in.
 */
#include "HostedTestPlugins.h"
#include "ScriptedPlugin.h"

#include "host/StateLayers.h"

#include <gtest/gtest.h>

namespace state_layers_test
{

using namespace zarvik;
using test::ScriptedInstance;

namespace
{
// Copies the UTF-8 bytes without a closing zero. A literal passed in ends at its first zero byte,
// so blocks with zeros inside are built with an explicit size instead.
juce::MemoryBlock bytes (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// The text must be well-formed XML, since the parse result is used unchecked. JUCE puts the "VC2!"
// mark and a length in front and a zero byte behind.
juce::MemoryBlock vc2 (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}
} // namespace

TEST (StateLayers, MemoryTextCountsMustFitTheTextAndTheCap)
{
    juce::MemoryBlock original ("some state bytes", 16);
    const auto text = original.toBase64Encoding();
    juce::MemoryBlock out;
    ASSERT_TRUE (host::decodeMemoryText (text, out));
    EXPECT_EQ (out, original);

    struct Case
    {
        juce::String text;
        std::size_t cap;
    };
    // The 16 bytes take 22 characters of 6 bits, 132 bits in all. A count of 17 would need 136, so
    // one byte more is already refused, just as a cap of 15 refuses the intact text.
    const Case refused[] {
        { "4000000000." + text.fromFirstOccurrenceOf (".", false, false), host::maxDecodedStateBytes }, // billions
        { "-5.AAAA", host::maxDecodedStateBytes },
        { "17." + text.fromFirstOccurrenceOf (".", false, false), host::maxDecodedStateBytes },         // one byte more than carried
        { text, 15 },
        { "12", host::maxDecodedStateBytes },
        { ".AAAA", host::maxDecodedStateBytes },
        { " 3.AAAA", host::maxDecodedStateBytes },
        { "99999999999999999999999.AA", host::maxDecodedStateBytes },
    };
    for (const auto& c : refused)
    {
        // Filled again before each call, so that a size of 0 shows the refusal emptied the output.
        out = original;
        EXPECT_FALSE (host::decodeMemoryText (c.text, out, c.cap)) << c.text;
        EXPECT_EQ (out.getSize(), 0u);
    }
    // A count of zero with nothing after the dot is valid, unlike a missing count.
    EXPECT_TRUE (host::decodeMemoryText ("0.", out));
}

TEST (StateLayers, BlocksAndTheirText)
{
    const auto block = vc2 ("<A x=\"1\"/>");
    EXPECT_TRUE (host::isVc2Block (block));
    EXPECT_TRUE (host::blockText (block).startsWith ("<?xml"));
    EXPECT_TRUE (host::blockText (block).endsWith ("<A x=\"1\"/>")); // the zero byte ends the text
    ASSERT_NE (host::parseVc2 (block), nullptr);

    // A mark and a length field with no text behind them, which is too short to count as a block.
    juce::MemoryBlock eight ("VC2!\0\0\0\0", 8);
    EXPECT_FALSE (host::isVc2Block (eight));
    EXPECT_EQ (host::parseVc2 (eight), nullptr);
    EXPECT_EQ (host::parseVc2 (bytes ("VC2!\x05\0\0\0<broken")), nullptr);
    EXPECT_EQ (host::parseVc2 (bytes ("VC2\x21garbage that is long")), nullptr);

    juce::MemoryBlock plain ("abc\0def", 7);
    EXPECT_EQ (host::blockText (plain), "abc");
}

TEST (StateLayers, ReadsEditsAndStoresAComponentState)
{
    ScriptedInstance plugin ("Layered");
    // Two elements carry the attribute, so the result shows that the search stops at the first one
    // and that the edit leaves the second at "0".
    plugin.setInner (R"(<Inner><Settings LowLatency_ID="0" Other="x"/><More LowLatency_ID="0"/></Inner>)");

    std::unique_ptr<juce::XmlElement> outer, inner;
    juce::XmlElement* component = nullptr;
    ASSERT_TRUE (host::loadComponentState (plugin, outer, component, inner));
    ASSERT_NE (component, nullptr);
    EXPECT_EQ (component->getTagName(), "IComponent");

    auto* target = host::findFirstWithAttribute (*inner, "LowLatency_ID");
    ASSERT_NE (target, nullptr);
    EXPECT_EQ (target->getTagName(), "Settings");
    target->setAttribute ("LowLatency_ID", 1);

    juce::CriticalSection slotLock;
    host::storeComponentState (plugin, *outer, *component, *inner, &slotLock);
    EXPECT_EQ (plugin.stateWrites, 1);
    EXPECT_EQ (plugin.innerText(), R"(<Inner><Settings LowLatency_ID="1" Other="x"/><More LowLatency_ID="0"/></Inner>)");
    // The new text has to take the place of the old; a second text node would leave both states in
    // the element.
    EXPECT_EQ (component->getNumChildElements(), 1); // one text node
}

TEST (StateLayers, DamagedLayersAreNotLayered)
{
    // Four characters carry 24 bits, or 3 bytes, far fewer than the count claims.
    const juce::String hugeCount = "900000000.AAAA";
    const juce::String cases[] {
        "",                                                             // no state
        "plain text state",
        "VC2!",
    };
    for (const auto& text : cases)
    {
        ScriptedInstance plugin ("Plain");
        plugin.form = ScriptedInstance::StateForm::plain;
        plugin.plain = bytes (text);
        std::unique_ptr<juce::XmlElement> outer, inner;
        juce::XmlElement* component = nullptr;
        EXPECT_FALSE (host::loadComponentState (plugin, outer, component, inner)) << text;
        // A failed load leaves `inner` null. The outer document may still be filled, which the
        // ZamComp test below makes use of.
        EXPECT_EQ (inner, nullptr);
    }

    const juce::String outers[] {
        "<S><Other/></S>",                                              // no IComponent
        "<S><IComponent>" + hugeCount + "</IComponent></S>",            // a count the text cannot carry
        "<S><IComponent>12.garbage</IComponent></S>",                    // not a "VC2!" block inside
        "<S><icomponent>" + juce::MemoryBlock ("plain", 5).toBase64Encoding() + "</icomponent></S>",
    };
    for (const auto& xml : outers)
    {
        ScriptedInstance plugin ("Outer");
        plugin.form = ScriptedInstance::StateForm::plain;
        plugin.plain = vc2 (xml);
        std::unique_ptr<juce::XmlElement> outer, inner;
        juce::XmlElement* component = nullptr;
        EXPECT_FALSE (host::loadComponentState (plugin, outer, component, inner)) << xml;
        EXPECT_EQ (inner, nullptr);
    }
}

TEST (StateLayers, AComponentStateEditReachesAZamPlugin)
{
    juce::PluginDescription d;
    // Needs ZamComp installed at this path; without it the test stops at the next line.
    auto plugin = test::loadVst3 ("/usr/lib/vst3/ZamComp.vst3", d);
    ASSERT_NE (plugin, nullptr);
    auto* release = host::findParamByRef (*plugin, "Release");
    ASSERT_NE (release, nullptr);
    ASSERT_EQ (release->getCurrentValueAsText().getFloatValue(), 80.0f);

    // JUCE's VST3 hosting wraps the component's state in a "VC2!" block; ZamComp's own state
    // inside it is a list of zero-separated names and values, not a layered document.
    std::unique_ptr<juce::XmlElement> outer, inner;
    juce::XmlElement* component = nullptr;
    // The call fails for want of an inner document, yet it leaves the outer document and the
    // component element set for the steps below.
    EXPECT_FALSE (host::loadComponentState (*plugin, outer, component, inner));
    ASSERT_NE (outer, nullptr);
    ASSERT_NE (component, nullptr);

    juce::MemoryBlock state;
    ASSERT_TRUE (host::decodeComponentElement (*component, state));
    // The literals are split because "\0" directly followed by "200" would be read as the octal
    // escape \020 and a "0". The sizes count the zeros: 4 + 3 and 4 + 4.
    const std::string from ("rel\0" "80\0", 7), to ("rel\0" "200\0", 8);
    std::string whole (static_cast<const char*> (state.getData()), state.getSize());
    const auto pos = whole.find (from);
    ASSERT_NE (pos, std::string::npos);
    // The state grows by one byte here, so the outer state is rebuilt from the new block instead
    // of being patched in place.
    whole.replace (pos, from.size(), to);
    const juce::MemoryBlock edited (whole.data(), whole.size());

    juce::CriticalSection slotLock;
    host::giveState (*plugin, host::rebuildOuterState (*outer, *component, edited), &slotLock);
    EXPECT_EQ (release->getCurrentValueAsText().getFloatValue(), 200.0f);

    // The parameter could change without the state following, so the new value is also looked for
    // in a state read back from the plug-in.
    juce::MemoryBlock back;
    plugin->getStateInformation (back);
    auto reread = host::parseVc2 (back);
    ASSERT_NE (reread, nullptr);
    juce::MemoryBlock readState;
    ASSERT_TRUE (host::decodeComponentElement (*host::findComponentElement (*reread), readState));
    EXPECT_NE (std::string (static_cast<const char*> (readState.getData()), readState.getSize()).find (to), std::string::npos);
}

} // namespace state_layers_test
