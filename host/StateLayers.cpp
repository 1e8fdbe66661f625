/*
 * Opens and rebuilds a plug-in state that is nested twice: a "VC2!" block holds an XML document,
 * whose "IComponent" element carries a second such block as text. loadComponentState peels off
 * both layers; after the caller has edited the inner document, storeComponentState wraps it again
 * from the inside out and hands it to the plug-in. The component pointer refers into the outer
 * document, which therefore has to stay alive until the state is stored.
 */
#include "host/StateLayers.h"

#include <cstring>
#include <limits>

namespace zarvik::host
{
namespace
{
constexpr char vc2Magic[4] = { 'V', 'C', '2', '!' };

// The search for the zero byte stays inside the block, so text without a terminator ends with the
// block. The length is capped because fromUTF8 takes an int.
juce::String textFrom (const juce::MemoryBlock& block, std::size_t offset)
{
    if (block.getSize() <= offset)
        return {};
    const auto* start = static_cast<const char*> (block.getData()) + offset;
    const auto available = block.getSize() - offset;
    const auto* zero = static_cast<const char*> (std::memchr (start, 0, available));
    const auto length = zero != nullptr ? (std::size_t) (zero - start) : available;
    return juce::String::fromUTF8 (start, (int) juce::jmin (length, (std::size_t) std::numeric_limits<int>::max()));
}
} // namespace

bool decodeMemoryText (const juce::String& text, juce::MemoryBlock& out, std::size_t cap)
{
    out.reset();
    const int dot = text.indexOfChar ('.');
    // The count must have 1 to 12 digits, which always fits into 64 bits.
    if (dot <= 0 || dot > 12)
        return false;

    const auto countText = text.substring (0, dot);
    if (! countText.containsOnly ("0123456789"))
        return false;

    const auto count = (juce::uint64) countText.getLargeIntValue();
    const auto characters = (juce::uint64) (text.length() - dot - 1);
    // Each character carries 6 bits. "3.abcd" needs 24 bits and has 24, so it passes; "4.abcd"
    // would need 32 and is refused before anything is allocated.
    if (count > (juce::uint64) cap || count * 8 > characters * 6)
        return false;

    return out.fromBase64Encoding (text);
}

bool isVc2Block (const juce::MemoryBlock& block)
{
    // Four magic bytes and four length bytes precede the text, so 9 is the smallest size with any
    // text in it. The stored length is not consulted.
    return block.getSize() >= 9 && std::memcmp (block.getData(), vc2Magic, 4) == 0;
}

std::unique_ptr<juce::XmlElement> parseVc2 (const juce::MemoryBlock& block)
{
    if (! isVc2Block (block))
        return nullptr;
    return juce::parseXML (textFrom (block, 8));
}

juce::String blockText (const juce::MemoryBlock& block)
{
    return textFrom (block, isVc2Block (block) ? 8 : 0);
}

juce::XmlElement* findComponentElement (juce::XmlElement& outer)
{
    for (auto* child : outer.getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("IComponent"))
            return child;
    return nullptr;
}

bool decodeComponentElement (const juce::XmlElement& component, juce::MemoryBlock& out)
{
    return decodeMemoryText (component.getAllSubText().trim(), out);
}

void giveState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block, const juce::CriticalSection* slotLock)
{
    // setStateInformation takes an int, so a larger size is capped instead of turning negative.
    const auto size = (int) juce::jmin (block.getSize(), (std::size_t) std::numeric_limits<int>::max());
    if (slotLock != nullptr)
    {
        const juce::ScopedLock sl (*slotLock);
        plugin.setStateInformation (block.getData(), size);
        return;
    }
    plugin.setStateInformation (block.getData(), size);
}

//==============================================================================
bool loadComponentState (juce::AudioPluginInstance& plugin, std::unique_ptr<juce::XmlElement>& outer,
                         juce::XmlElement*& component, std::unique_ptr<juce::XmlElement>& inner)
{
    // The steps run from the outside in and stop at the first failure. `outer` and `component` may
    // already be changed by then, so the results should be used only after a true return.
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    if (! isVc2Block (block))
        return false;

    outer = parseVc2 (block);
    if (outer == nullptr)
        return false;

    component = findComponentElement (*outer);
    if (component == nullptr)
        return false;

    juce::MemoryBlock componentState;
    if (! decodeComponentElement (*component, componentState) || ! isVc2Block (componentState))
        return false;

    inner = parseVc2 (componentState);
    return inner != nullptr;
}

juce::MemoryBlock rebuildOuterState (juce::XmlElement& outer, juce::XmlElement& component, const juce::MemoryBlock& componentState)
{
    // Counts down because removing a child shifts those behind it. Text nodes alone are removed;
    // other child elements stay.
    for (int i = component.getNumChildElements(); --i >= 0;)
        if (auto* child = component.getChildElement (i); child->isTextElement())
            component.removeChildElement (child, true);
    // Writes the same "count.data" form that decodeMemoryText reads.
    component.addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (outer, block);
    return block;
}

juce::MemoryBlock rebuildOuterState (juce::XmlElement& outer, juce::XmlElement& component, const juce::XmlElement& inner)
{
    juce::MemoryBlock componentState;
    juce::AudioProcessor::copyXmlToBinary (inner, componentState);
    return rebuildOuterState (outer, component, componentState);
}

void storeComponentState (juce::AudioPluginInstance& plugin, juce::XmlElement& outer, juce::XmlElement& component,
                          const juce::XmlElement& inner, const juce::CriticalSection* slotLock)
{
    // The state is rebuilt before giveState is entered, so the XML work happens outside the slot's
    // lock.
    giveState (plugin, rebuildOuterState (outer, component, inner), slotLock);
}

// The result belongs to the tree under `root` and is valid only as long as that tree.
juce::XmlElement* findFirstWithAttribute (juce::XmlElement& root, const juce::Identifier& attribute)
{
    if (root.hasAttribute (attribute.toString()))
        return &root;
    for (auto* child : root.getChildIterator())
        if (auto* found = findFirstWithAttribute (*child, attribute))
            return found;
    return nullptr;
}

} // namespace zarvik::host
