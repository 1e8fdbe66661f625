#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>

namespace zarvik::host
{

/** Largest state a saved text may decode to; a larger count is a damaged or hostile text. */
constexpr std::size_t maxDecodedStateBytes = (std::size_t) 64 * 1024 * 1024;

/** JUCE's memory-block text ("count.data", six bits per character) decoded into `out`. Refuses,
    leaving `out` empty, a count that is not a plain decimal number, that needs more characters
    than the text carries, or that exceeds `cap`: JUCE itself would allocate whatever the count says. */
bool decodeMemoryText (const juce::String& text, juce::MemoryBlock& out, std::size_t cap = maxDecodedStateBytes);

/** At least 9 bytes beginning with the "VC2!" magic. */
bool isVc2Block (const juce::MemoryBlock& block);

/** The XML document of a "VC2!" block (bytes 8 to the first zero byte or the end); null when
    the block is not one or its text does not parse. */
std::unique_ptr<juce::XmlElement> parseVc2 (const juce::MemoryBlock& block);

/** The block as text: from byte 8 for a "VC2!" block, else from the start, to the first zero byte. */
juce::String blockText (const juce::MemoryBlock& block);

/** The "IComponent" child of an outer state document (first, tag compared ignoring case). */
juce::XmlElement* findComponentElement (juce::XmlElement& outer);

/** The component state carried as text by an "IComponent" element; false when it does not decode. */
bool decodeComponentElement (const juce::XmlElement& component, juce::MemoryBlock& out);

/** Sets the plug-in's state, holding `slotLock` (when given) only around that one call, so that
    the audio thread skips an installed plug-in while its state is being replaced. */
void giveState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block, const juce::CriticalSection* slotLock = nullptr);

//==============================================================================
/** One read of a plug-in's layered state: the outer document, the "IComponent" element inside
    it, the component's own document, and an element of that inner document that a caller picked. */
struct AtState
{
    std::unique_ptr<juce::XmlElement> outer;
    std::unique_ptr<juce::XmlElement> inner;
    juce::XmlElement* component = nullptr;
    juce::XmlElement* target = nullptr;
};

/** Reads the plug-in's layered state; true when the inner document could be read. `outer` and
    `inner` are replaced by what was read; `component` points into `outer`. */
bool loadComponentState (juce::AudioPluginInstance& plugin, std::unique_ptr<juce::XmlElement>& outer,
                         juce::XmlElement*& component, std::unique_ptr<juce::XmlElement>& inner);

/** Replaces the text of `component` by `componentState` and returns the outer document as a
    "VC2!" block. */
juce::MemoryBlock rebuildOuterState (juce::XmlElement& outer, juce::XmlElement& component, const juce::MemoryBlock& componentState);

/** The inner document as a "VC2!" block, put into the component and the outer document. */
juce::MemoryBlock rebuildOuterState (juce::XmlElement& outer, juce::XmlElement& component, const juce::XmlElement& inner);

/** Writes an edited inner document back into the plug-in (see `giveState` for `slotLock`). */
void storeComponentState (juce::AudioPluginInstance& plugin, juce::XmlElement& outer, juce::XmlElement& component,
                          const juce::XmlElement& inner, const juce::CriticalSection* slotLock = nullptr);

/** The first element, the root first and then its children depth-first in document order, that
    carries `attribute`; null when none does. */
juce::XmlElement* findFirstWithAttribute (juce::XmlElement& root, const juce::Identifier& attribute);

} // namespace zarvik::host
