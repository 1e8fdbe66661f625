#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zarvik::host
{

/** What the system's component registrar tells about one registered Audio Unit, read without
    opening it. */
struct AudioComponentRecord
{
    std::uint32_t type = 0;          // four-character code, e.g. 'aufx'
    std::uint32_t subtype = 0;
    std::uint32_t manufacturer = 0;
    std::uint32_t flags = 0;
    juce::String name;               // as the registrar gives it, often "Maker: Plug"
    bool hasName = false;
    std::uint32_t version = 0;       // major in bits 16-31, minor 8-15, patch 0-7
    bool hasVersion = false;

    /** Set when the platform's registrar describes the plug-in in full, as the LV2 registrar of
        Linux does: the catalog keeps `description` as it is (format, identifier, channels),
        since that is what the format manager loads it by. The fields above are then unused. */
    bool described = false;
    juce::PluginDescription description;
};

/** Walks the registrar in its order and returns every component whose description could be
    read, without loading any plug-in code. On macOS that is the Audio Component registrar
    (message thread only); on Linux, where Audio Units do not exist, it is the LV2 plug-ins
    installed in `lv2SearchPath`, read by the process's LV2 library (any thread: each bundle is
    read once and again only when it changed on disk). `inProcessFormat` is the catalog's format
    that loads what is listed; an `Lv2CatalogFormat` lists through its own library.
    A list given with `setAudioComponentSource` replaces the walk (tests). */
std::vector<AudioComponentRecord> registeredAudioComponents (juce::AudioPluginFormat* inProcessFormat = nullptr);

/** Replaces the registrar walk (tests); an empty function restores the system's. */
void setAudioComponentSource (std::function<std::vector<AudioComponentRecord>()> source);

/** True for the formats whose plug-ins are listed from the registrar and loaded in process
    ("AudioUnit", and "LV2" in its place on Linux); they are never scanned from files. */
bool isRegistrarFormat (const juce::String& formatName);

/** The folders the LV2 registrar searches: those set with `setLv2SearchPath`, else the default
    LV2 locations (as JUCE gives them: ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2). */
juce::FileSearchPath lv2SearchPath();

/** JUCE's default LV2 locations, found without making its format. */
juce::FileSearchPath defaultLv2Folders();

/** Replaces the LV2 folders (tests); an empty path restores the defaults. */
void setLv2SearchPath (const juce::FileSearchPath& folders);

/** For each input bus that JUCE's LV2 hosting makes of the listed plug-in `uri`, in order,
    which channels are side-chain inputs. Empty when the plug-in was not listed. */
std::vector<std::vector<bool>> lv2SideChainInputs (const juce::String& uri);

#if JUCE_LINUX && JUCE_PLUGINHOST_LV2
class Lv2Library;

/** The process's LV2 library (made on first use; it lives while someone holds it). */
std::shared_ptr<Lv2Library> lv2Library();

/** The catalog's LV2 format: lists through the process's LV2 library and loads through JUCE's
    LV2 format, which the library makes once, off the message thread, during the first listing.
    Making one reads nothing. */
class Lv2CatalogFormat final : public juce::AudioPluginFormat
{
public:
    Lv2CatalogFormat();
    ~Lv2CatalogFormat() override;

    std::shared_ptr<Lv2Library> getLibrary() const { return library; }

    juce::String getName() const override;
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String& identifier) override;
    bool fileMightContainThisPluginType (const juce::String& identifier) override;
    juce::String getNameOfPluginFromIdentifier (const juce::String& identifier) override;
    bool pluginNeedsRescanning (const juce::PluginDescription&) override;
    bool doesPluginStillExist (const juce::PluginDescription&) override;
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool recursive, bool allowAsync) override;
    juce::FileSearchPath getDefaultLocationsToSearch() override;
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    void createPluginInstance (const juce::PluginDescription&, double initialSampleRate, int initialBufferSize, PluginCreationCallback) override;

    std::shared_ptr<Lv2Library> library;
};
#endif

/** The format the platform's registrar lists: "AudioUnit" on macOS, "LV2" on Linux. */
juce::String registrarFormatName();

/** Whether the registrar may only be walked on the message thread (the Audio Component
    registrar); the LV2 library is walked on the scan thread, so the interface never waits for it. */
bool registrarNeedsMessageThread();

/** A four-character code as text, most significant byte first. */
juce::String fourCharCode (std::uint32_t code);

} // namespace zarvik::host
