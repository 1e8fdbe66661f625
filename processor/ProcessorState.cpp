#include "ai/SoundConcepts.h"
#include "params/ParamSpec.h"
#include "processor/DefaultRack.h"
#include "processor/EffectRouting.h"
#include "processor/PresetDocument.h"
#include "processor/ZarvikProcessor.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace zarvik
{
namespace
{
constexpr int hwUnitsWritten = 3; // instances per modelled kind; readers key their upgrades on it
constexpr std::uint32_t legacyStateMagic = 0x21324356;
constexpr int maxXmlDepth = 256;
const char* const stateVersionText = "4.0.0";

/** Whether the bytes are well-formed UTF-8: no stray continuation byte, no sequence cut off,
    overlong, a surrogate or above U+10FFFF. JUCE's text classes step over malformed sequences
    by their lead byte alone, which can walk past the end of the text. */
bool isWellFormedUtf8 (const juce::uint8* bytes, size_t size) noexcept
{
    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        juce::uint32 code = 0, least = 0;
        if ((lead & 0xe0) == 0xc0)      { extra = 1; code = lead & 0x1fu; least = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; code = lead & 0x0fu; least = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; code = lead & 0x07u; least = 0x10000; }
        else
            return false;
        if (size - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (bytes[i + k] & 0x3fu);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

/** The bytes as UTF-8 text of exactly that count; empty for no data or malformed text. */
juce::String textOfBytes (const void* data, int size)
{
    if (data == nullptr || size <= 0 || ! isWellFormedUtf8 (static_cast<const juce::uint8*> (data), (size_t) size))
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (data), size);
}

/** Whether elements nest deeper than the recursive XML parser can safely follow. Comments,
    character data and declarations are skipped whole; quoted attribute values are not read.
    Works on the UTF-8 bytes: every character it looks for is ASCII, and no byte of a
    multi-byte sequence is. */
bool xmlNestsTooDeep (const juce::String& text)
{
    const std::string_view s (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto skipPast = [&s] (size_t from, std::string_view end)
    {
        const auto found = s.find (end, from);
        return found == std::string_view::npos ? s.size() : found + end.size();
    };

    int depth = 0;
    size_t i = 0;
    while (i < s.size())
    {
        if (s[i] != '<')
        {
            ++i;
            continue;
        }
        const auto rest = s.substr (i);
        if (rest.starts_with ("<!--"))
        {
            i = skipPast (i + 4, "-->");
            continue;
        }
        if (rest.starts_with ("<![CDATA["))
        {
            i = skipPast (i + 9, "]]>");
            continue;
        }
        if (rest.starts_with ("<?") || rest.starts_with ("<!"))
        {
            i = skipPast (i + 2, ">");
            continue;
        }
        const bool closing = rest.starts_with ("</");
        char quote = 0, previous = 0;
        for (++i; i < s.size(); ++i)
        {
            const char c = s[i];
            if (quote != 0)
                quote = (c == quote) ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
            previous = c;
        }
        if (closing)
            depth = juce::jmax (0, depth - 1);
        else if (previous != '/' && ++depth > maxXmlDepth)
            return true;
        if (i < s.size())
            ++i;
    }
    return false;
}

/** The XML of an older state block: magic number, 32-bit length (both little-endian), then
    that many bytes of UTF-8 XML, at most the rest of the block. */
std::unique_ptr<juce::XmlElement> legacyStateXml (const void* data, int size)
{
    if (data == nullptr || size <= 8)
        return {};
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != legacyStateMagic)
        return {};
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};
    const auto text = textOfBytes (bytes + 8, juce::jmin (size - 8, length));
    if (text.isEmpty() || xmlNestsTooDeep (text))
        return {};
    return juce::parseXML (text);
}

/** Puts the saved intent back: a document that carries one gives the base, amounts, overrides,
    reset modules and style; one that does not makes the restored parameters the new base.
    Values that are not finite, unknown concepts and ids that are not texts are dropped. */
void restoreIntent (ai::ChainIntent& intent, const PresetDocument& document, const juce::var& explicitIds)
{
    const juce::ScopedLock sl (intent.getLock());
    const bool carriesIntent = ! document.base.empty() || ! document.macros.empty() || document.styleId.isNotEmpty() || ! document.suppressed.isEmpty();
    if (carriesIntent)
    {
        PresetDocument base;
        for (const auto& [id, value] : document.base.empty() ? document.values : document.base)
            if (std::isfinite (value))
                base.values[id] = value;
        intent.setBase (base);
        intent.amounts.fill (0.0f);
        for (const auto& [id, amount] : document.macros)
            if (const auto* row = ai::findConcept (id); row != nullptr && std::isfinite (amount))
                intent.amounts[(size_t) row->index] = juce::jlimit (-100.0f, 100.0f, amount);
        intent.overrides.clear();
        for (const auto& [id, value] : document.overrides)
            if (std::isfinite (value))
                intent.overrides[id] = value;
        intent.suppressed.clear();
        for (const auto& module : document.suppressed)
            intent.suppressed.insert (module);
        intent.setCurrentPreset (document.styleId, document.styleName);
    }
    else
        intent.rebaseOnCurrent();

    intent.explicitParams.clear();
    if (const auto* ids = explicitIds.getArray())
        for (const auto& id : *ids)
            if (id.isString() && findParamSpec (id.toString()) != nullptr)
                intent.explicitParams.insert (id.toString());
}

bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

//==============================================================================
void ZarvikProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto document = PresetDocument::fromParameters (state, {});
    document.version = stateVersionText;

    // The message thread may be committing meanwhile; take the intent in one piece.
    juce::Array<juce::var> explicitIds;
    {
        const juce::ScopedLock sl (intent.getLock());
        document.base = intent.base.values;
        for (const auto& [index, amount] : ai::sparseConceptAmounts (intent.amounts))
            document.macros[ai::conceptIdAt (index)] = amount;
        document.overrides = intent.overrides;
        for (const auto& module : intent.suppressed)
            document.suppressed.add (module);
        document.styleId = intent.presetId;
        document.styleName = intent.presetName;
        for (const auto& id : intent.explicitParams)
            explicitIds.add (id);
    }
    requestEngine.storeSessionStyles (document);
    document.speechMonitorArmed = speechEngine.gates.monitorArmed.load();
    document.speechMonitorExplained = speechEngine.monitorExplained.load();

    // One copy of the layout, so a message-thread edit landing meanwhile cannot tear it.
    juce::String selected;
    juce::StringArray removed, order;
    juce::var chainReport, sendLayout;
    std::array<int, numEffects> routes {};
    {
        const juce::ScopedLock sl (layoutLock);
        selected = selectedEffect;
        removed = removedModules;
        if (presetChain.getDynamicObject() != nullptr)
            chainReport = presetChain.clone();
        sendLayout = getSendLayout();
        order = getEffectOrder();
        for (size_t e = 0; e < routes.size(); ++e)
            routes[e] = chain.sendRoutes[e].load (std::memory_order_relaxed);
    }

    auto root = document.toVar();
    auto* object = root.getDynamicObject();
    object->setProperty ("processing_mode", isLiveMode() ? "live" : "mixing");
    object->setProperty ("ui_selected_effect", selected);
    object->setProperty ("removed_modules", removed.joinIntoString (","));
    object->setProperty ("hw_units", hwUnitsWritten);
    if (! chainReport.isVoid())
        object->setProperty ("preset_chain", chainReport);
    object->setProperty ("effect_order", order.joinIntoString (","));
    object->setProperty ("send_groups", sendGroupsText (routes));
    object->setProperty ("send_layout", sendLayout);
    object->setProperty ("explicit_params", explicitIds);
    object->setProperty ("hosted_slots", hostedRack.saveState());

    const auto text = juce::JSON::toString (root, false, 15);
    destData.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void ZarvikProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const bool onMessageThread = isMessageThread();
    auto& guard = hostedRack.stateLoadGuard;
    guard.raise (millisecondClock());

    const auto text = textOfBytes (data, sizeInBytes);
    const auto json = text.isEmpty() ? juce::var() : PresetDocument::parseJson (text);
    const auto document = PresetDocument::fromVar (json);
    if (! document)
    {
        restoreLegacyState (data, sizeInBytes);
        guard.lower();
        return;
    }

    const auto* keys = json.getDynamicObject();
    const auto has = [keys] (const char* key) { return keys->hasProperty (key); };
    const auto member = [keys] (const char* key) { return keys->getProperty (key); };

    if (has ("processing_mode"))
        setProcessingMode (member ("processing_mode").toString() != "mixing");

    // Removed modules, upgraded from versions that wrote fewer instances per modelled kind.
    juce::StringArray removed;
    if (has ("removed_modules"))
        removed.addTokens (member ("removed_modules").toString(), ",", "");
    for (int i = removed.size(); --i >= 0;)
        if (removed[i].trim().isEmpty())
            removed.remove (i);

    const int hwUnits = has ("hw_units") ? integerValueOf (member ("hw_units")) : 0;
    enum class FirstInstances { untouched, off, on } firstInstances = FirstInstances::untouched;
    if (hwUnits == 0)
    {
        for (const auto& key : firstInstanceKeys())
            removed.addIfNotAlreadyThere (key);
        firstInstances = FirstInstances::off;
    }
    else if (hwUnits == 1 || hwUnits < 0)
    {
        for (const auto& key : firstInstanceKeys())
            removed.removeString (key);
        firstInstances = FirstInstances::on;
    }
    const bool extraInstancesOff = hwUnits <= 2;
    if (extraInstancesOff)
        for (const auto& key : extraInstanceKeys())
            removed.addIfNotAlreadyThere (key);

    if (document->values.count ("e4000_on") == 0)
        for (const auto* key : { "e4000", "e4000x2", "e4000x3", "e4000x4" })
            removed.addIfNotAlreadyThere (key);

    // Sends and order, worked out before anything is replaced.
    juce::StringArray names { "SEND A", "SEND B", "SEND C", "SEND D" };
    juce::Array<int> busOrder { 1, 2, 3, 4 };
    if (has ("send_layout"))
        applySendLayout (names, busOrder, member ("send_layout"));

    std::array<int, numEffects> routes {};
    for (const auto& [index, bus] : parseSendGroups (member ("send_groups").toString()))
        routes[(size_t) index] = bus;

    std::optional<std::array<int, numEffects>> order;
    if (has ("effect_order"))
    {
        juce::StringArray orderKeys;
        orderKeys.addTokens (member ("effect_order").toString(), ",", "");
        order = completeEffectOrder (orderKeys);
        if (! order)
            order = defaultEffectOrder();
    }

    {
        const juce::ScopedLock sl (layoutLock);
        removedModules = removed;
        presetChain = has ("preset_chain") ? member ("preset_chain") : juce::var();
        if (const auto selected = member ("ui_selected_effect").toString(); has ("ui_selected_effect") && selected.isNotEmpty())
            selectedEffect = selected;
        sendNames = names;
        sendOrder = busOrder;
        for (size_t e = 0; e < routes.size(); ++e)
            chain.sendRoutes[e].store (routes[e], std::memory_order_relaxed);
        if (order)
            chain.publishEffectOrder (*order);
    }
    reportRoutingLatency();

    // From here a restore posted to the message thread owns the guard's lowering.
    const auto hostedSlots = has ("hosted_slots") ? member ("hosted_slots") : juce::var (juce::Array<juce::var>());
    restoreHostedSlots (hostedSlots, onMessageThread);

    document->applyToParameters (state);

    if (document->values.count ("out_pan") == 0)
        applyPlainValues (state, { { "out_pan", 0.0f } });
    if (document->values.count ("e4000_on") == 0)
        applyPlainValues (state, { { "e4000_on", 0.0f } });

    if (firstInstances != FirstInstances::untouched)
    {
        std::vector<ParamValue> switches;
        for (const auto& key : firstInstanceKeys())
            if (const auto id = key + "_on"; state.getParameter (id) != nullptr)
                switches.push_back ({ id, firstInstances == FirstInstances::on ? 1.0f : 0.0f });
        applyPlainValues (state, switches);
    }
    if (extraInstancesOff)
    {
        std::vector<ParamValue> switches;
        for (const auto& key : extraInstanceKeys())
            switches.push_back ({ key + "_on", 0.0f });
        applyPlainValues (state, switches);
    }

    restoreIntent (intent, *document, member ("explicit_params"));
    requestEngine.loadSessionStyles (*document);

    speechEngine.setMonitorArmed (document->speechMonitorArmed);
    if (document->speechMonitorExplained)
        speechEngine.monitorExplained.store (true);

    if (onMessageThread)
    {
        if (chainHost != nullptr)
            chainHost->resyncAfterRestore();
        guard.lower();
    }
}

void ZarvikProcessor::restoreHostedSlots (const juce::var& slots, bool onMessageThread)
{
    const auto generation = hostedRestoreGeneration->fetch_add (1) + 1;
    if (onMessageThread)
    {
        hostedRack.restoreState (slots);
        return;
    }

    // The host may restore on any thread, but plug-in instances live on the message thread.
    // The call may outlive the processor, and a later restore may overtake it.
    const bool posted = juce::MessageManager::callAsync ([this, flag = alive, generations = hostedRestoreGeneration, generation, copy = slots.clone()]
    {
        if (! flag->load())
            return;
        if (generations->load() == generation)
        {
            hostedRack.restoreState (copy);
            if (chainHost != nullptr)
                chainHost->resyncAfterRestore();
        }
        hostedRack.stateLoadGuard.lower();
    });

    // Without a message loop there is no other thread to hand the rack to.
    if (! posted)
    {
        hostedRack.restoreState (slots);
        hostedRack.stateLoadGuard.lower();
    }
}

void ZarvikProcessor::restoreLegacyState (const void* data, int sizeInBytes)
{
    const auto xml = legacyStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (state.state.getType()))
        return;

    // A value that is not a finite number is dropped, as the JSON restore drops it: the
    // parameter keeps the value it has (clamps let NaN through to the audio thread). The tree
    // would give a parameter without an entry its default, so the entry takes the current value.
    for (auto* child = xml->getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->hasAttribute ("value") && ! std::isfinite (child->getDoubleAttribute ("value")))
        {
            if (auto* parameter = state.getParameter (child->getStringAttribute ("id")))
                child->setAttribute ("value", (double) parameter->convertFrom0to1 (parameter->getValue()));
            else
                xml->removeChildElement (child, true);
        }
        child = next;
    }
    state.replaceState (juce::ValueTree::fromXml (*xml));
}

} // namespace zarvik
