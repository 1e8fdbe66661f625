/*
 * Lets a test build plug-ins in memory and have the host create them through the normal JUCE
 * format calls. A test registers a factory under a name and installs the format; an identifier
 * such as "scripted:Name" is then cut back to the name and looked up to make an instance. The
 * registered name must equal the instance's pluginName, because descriptions take their identifier
 * from the instance while lookups use the registered key. The factory map and the creation counter
 * are shared by the whole process, so what one test leaves there the next one sees. Public fields
 * steer how an instance and its parameters behave and record what the host did to them.
 */
#pragma once

#include "support/QuietProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>

namespace zarvik::test
{

/** A hosted-style parameter with an id: a list of value texts (discrete) or a plain number. */
class ScriptedParameter final : public juce::HostedAudioProcessorParameter
{
public:
    // Giving value texts makes the parameter discrete; leaving them out makes it a plain number.
    // The initial value is stored unchecked, so pass one from 0 to 1.
    ScriptedParameter (juce::String idToUse, juce::String nameToUse, juce::StringArray valueTexts = {}, float initial = 0.0f)
        : id (std::move (idToUse)), name (std::move (nameToUse)), texts (std::move (valueTexts)), value (initial)
    {
    }

    juce::String getParameterID() const override { return id; }
    float getValue() const override { return value; }
    // The value is stored without clamping. With sticks off the call returns normally and getValue
    // goes on giving the old value.
    void setValue (float v) override
    {
        if (sticks)
            value = v;
    }
    // Stays 0 even when the constructor was given another initial value.
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return unit; }
    int getNumSteps() const override { return texts.isEmpty() ? steps : texts.size(); }
    // Depends on the texts alone, so changing steps does not make a plain parameter discrete.
    bool isDiscrete() const override { return ! texts.isEmpty(); }

    juce::String getText (float v, int maximumLength) const override
    {
        if (texts.isEmpty())
            return juce::String (v, 3).substring (0, maximumLength);
        // The 0 to 1 range is spread over the indexes. With three texts 0.4 becomes 0.8 and rounds
        // to index 1; 1.5 becomes 3 and is held at index 2.
        const int i = juce::jlimit (0, texts.size() - 1, juce::roundToInt (v * (float) (texts.size() - 1)));
        return texts[i].substring (0, maximumLength);
    }

    float getValueForText (const juce::String& text) const override
    {
        // Plain numbers are not limited to 0 to 1, and text that is no number gives 0.
        if (texts.isEmpty())
            return text.getFloatValue();
        const int i = texts.indexOf (text, true);
        // The inverse of getText: index 1 of three texts gives 0.5. Unknown text gives 0, the same
        // as the first entry, and the lower bound of 1 avoids dividing by zero when there is a
        // single text.
        return i < 0 ? 0.0f : (float) i / (float) juce::jmax (1, texts.size() - 1);
    }

    juce::String id, name, unit;
    juce::StringArray texts;
    float value = 0.0f;
    /** Steps reported by a parameter without value texts (JUCE's default for a continuous one). */
    int steps = 0x7fffffff;
    /** When false, the plug-in ignores every change (a value that does not stick). */
    bool sticks = true;
};

/** A plug-in made by the test: scripted parameters, an optional editor, and a state that is
    empty, plain text, or layered the way JUCE's VST3 hosting lays it out (a "VC2!" block whose
    "IComponent" text holds the component's own "VC2!" block). */
class ScriptedInstance : public QuietProcessor<juce::AudioPluginInstance>
{
public:
    enum class StateForm { none, plain, layered };

    explicit ScriptedInstance (juce::String nameToUse, int inputs = 2, int outputs = 2, juce::String makerToUse = "KIV Test")
        : QuietProcessor (layoutFor (inputs, outputs)), pluginName (std::move (nameToUse)), maker (std::move (makerToUse))
    {
    }

    ~ScriptedInstance() override
    {
        // Runs while the instance's own fields are still alive, so a test can note the moment the
        // host lets go of it.
        if (onDelete)
            onDelete();
    }

    // Static because it runs before the base class is constructed. A count of zero leaves the bus
    // out altogether, and each with... call returns a changed copy, hence the assignments.
    static BusesProperties layoutFor (int inputs, int outputs)
    {
        BusesProperties props;
        if (inputs > 0)
            props = props.withInput ("In", juce::AudioChannelSet::canonicalChannelSet (inputs), true);
        if (outputs > 0)
            props = props.withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (outputs), true);
        return props;
    }

    ScriptedParameter& addScripted (const juce::String& id, const juce::String& name, juce::StringArray texts = {}, float initial = 0.0f)
    {
        auto* p = new ScriptedParameter (id, name, std::move (texts), initial);
        // The instance takes ownership here, so the returned reference is good only as long as the
        // instance lives.
        addHostedParameter (std::unique_ptr<juce::HostedAudioProcessorParameter> (p));
        return *p;
    }

    /** Makes the state layered with this inner document. */
    void setInner (const juce::String& xml)
    {
        form = StateForm::layered;
        // Text that does not parse leaves a null document; the state is then still layered, but
        // reading it writes nothing.
        inner = juce::parseXML (xml);
    }

    // One line without a header, so tests can compare it with a plain string.
    juce::String innerText() const { return inner != nullptr ? inner->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String(); }

    //==============================================================================
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = pluginName;
        d.descriptiveName = pluginName;
        d.pluginFormatName = "Scripted";
        d.manufacturerName = maker;
        d.fileOrIdentifier = "scripted:" + pluginName;
        // Depends on the name alone, so every instance of one name reports the same id.
        d.uniqueId = pluginName.hashCode();
        d.numInputChannels = getTotalNumInputChannels();
        d.numOutputChannels = getTotalNumOutputChannels();
        d.category = "Fx";
    }

    const juce::String getName() const override { return pluginName; }
    // With fixedLayout set, the layout compared against is the one in force at the time of the
    // call.
    bool isBusesLayoutSupported (const BusesLayout& layout) const override { return ! fixedLayout || layout == getBusesLayout(); }
    bool hasEditor() const override { return withEditor; }
    juce::AudioProcessorEditor* createEditor() override { return withEditor ? new juce::GenericAudioProcessorEditor (*this) : nullptr; }

    void getStateInformation (juce::MemoryBlock& block) override
    {
        // Counted even when nothing is written. In the "none" form the caller's block is left as
        // it came, not emptied.
        ++stateReads;
        if (form == StateForm::plain)
            block.replaceAll (plain.getData(), plain.getSize());
        else if (form == StateForm::layered && inner != nullptr)
        {
            // Built from the inside out: the inner document becomes binary, then text that can sit
            // inside XML. This is JUCE's own base64 form, with the byte count in front, so it has
            // to be read back with fromBase64Encoding.
            juce::MemoryBlock component;
            copyXmlToBinary (*inner, component);
            juce::XmlElement outer ("VST3PluginState");
            outer.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
            copyXmlToBinary (outer, block);
        }
    }

    void setStateInformation (const void* data, int size) override
    {
        // The count and the size are recorded before the stateSticks test, so a test can see that
        // a write arrived even when it was ignored.
        ++stateWrites;
        lastStateSize = size;
        if (! stateSticks)
            return;
        if (form == StateForm::plain)
            plain.replaceAll (data, (size_t) size);
        else if (form == StateForm::layered)
            if (auto outer = getXmlFromBinary (data, size))
                if (auto* c = outer->getChildByName ("IComponent"))
                {
                    // Each layer may fail to decode. The old document is replaced only after the
                    // innermost one has parsed, so damaged data leaves the previous state
                    // standing.
                    juce::MemoryBlock component;
                    if (component.fromBase64Encoding (c->getAllSubText().trim()))
                        if (auto parsed = getXmlFromBinary (component.getData(), (int) component.getSize()))
                            inner = std::move (parsed);
                }
    }

    //==============================================================================
    juce::String pluginName, maker;
    StateForm form = StateForm::none;
    juce::MemoryBlock plain;
    std::unique_ptr<juce::XmlElement> inner;
    bool withEditor = false;
    bool stateSticks = true;
    /** Refuses every bus layout but its own. */
    bool fixedLayout = false;
    int stateReads = 0, stateWrites = 0, lastStateSize = 0;
    std::function<void()> onDelete;
};

/** The test format: creates the scripted plug-ins registered by name. Identifiers are
    "scripted:" followed by the name. */
class ScriptedFormat final : public juce::AudioPluginFormat
{
public:
    using Factory = std::function<std::unique_ptr<ScriptedInstance>()>;

    // Created on first use, so tests may register from anywhere without depending on the order of
    // static initialisation.
    static std::map<juce::String, Factory>& factories()
    {
        static std::map<juce::String, Factory> f;
        return f;
    }

    /** The description of a registered plug-in, made from a fresh instance. */
    static juce::PluginDescription describe (const juce::String& name)
    {
        juce::PluginDescription d;
        // Makes a complete temporary instance that is destroyed at the end of the statement, so
        // its onDelete runs, but created does not go up. A factory must return an instance, not
        // null. An unknown name gives a blank description.
        if (auto it = factories().find (name); it != factories().end())
            it->second()->fillInPluginDescription (d);
        return d;
    }

    /** Adds the format to the catalog's format manager once per process. */
    static void installInto (juce::AudioPluginFormatManager& manager)
    {
        // The search is on the given manager and goes by name, so calling this again on it adds
        // nothing. The manager owns the format it is given.
        for (auto* f : manager.getFormats())
            if (f->getName() == "Scripted")
                return;
        manager.addFormat (new ScriptedFormat());
    }

    juce::String getName() const override { return "Scripted"; }

    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& id) override
    {
        const auto name = getNameOfPluginFromIdentifier (id);
        if (factories().count (name) != 0)
            results.add (new juce::PluginDescription (describe (name)));
    }

    bool fileMightContainThisPluginType (const juce::String& id) override { return id.startsWith ("scripted:"); }
    // Without the prefix the result is empty, so a foreign identifier does not pass for a plug-in
    // name.
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id.fromFirstOccurrenceOf ("scripted:", false, false); }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    // Checks the name while creation goes by the identifier; the two agree because both are made
    // from pluginName.
    bool doesPluginStillExist (const juce::PluginDescription& d) override { return factories().count (d.name) != 0; }
    // With no scanning and no search paths, these plug-ins are reached through their descriptions
    // and not by a folder search.
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    // Counts instances handed to the host. Nothing here resets it, so a test should compare
    // against an earlier reading or set it first.
    static inline int created = 0;

private:
    // The callback runs before this method returns, on the calling thread, for success and failure
    // alike.
    void createPluginInstance (const juce::PluginDescription& d, double rate, int block, PluginCreationCallback callback) override
    {
        auto it = factories().find (getNameOfPluginFromIdentifier (d.fileOrIdentifier));
        if (it == factories().end())
        {
            callback (nullptr, "Scripted plug-in " + d.name.quoted() + " cannot be created");
            return;
        }
        auto instance = it->second();
        // The rate and block size are set before the host receives the instance; preparing it for
        // playback is left to the host.
        instance->setRateAndBufferSizeDetails (rate, block);
        ++created;
        callback (std::move (instance), {});
    }
};

} // namespace zarvik::test
