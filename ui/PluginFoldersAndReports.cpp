/*
 * Builds a listing of plug-in folders and unusable plug-ins, and assembles and sends bug reports.
 * For a report, the end of the host event log is read, reduced to plain text, cut to its newest
 * lines and redacted line by line. The report body takes that log through a callback, so the log
 * is read only if it is to be included. Sending posts the body from a background thread and hands
 * the outcome back on the message thread. Results travel as juce::var objects, and failures come
 * back as values or texts, not as exceptions.
 */
#include "ui/PluginFoldersAndReports.h"

#include "ai/ChainIntent.h"
#include "host/AudioUnitRegistrar.h"
#include "host/PluginCatalog.h"
#include "processor/ZarvikProcessor.h"
#include "speech/SpeechProviders.h"
#include "ui/PrefsStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace zarvik::ui
{
namespace reportdetail
{
/** How much of the log's end is read, and how many of its lines a report keeps. */
constexpr juce::int64 logTailBytes = 262144;
constexpr int logTailLines = 200;

/** From this many token characters in a row, a run is taken for a key or a token. */
constexpr int longRunLength = 32;

constexpr int longestDescription = 4000;

// The brackets are not token characters, so a mark already in a line ends any run and is not
// itself taken for a key.
const juce::String redactedText ("[redacted]");

const juce::String noConnectionText ("No connection to the report server. Check your internet and try again.");

juce::var folderEntry (const juce::File& folder, const juce::String& format, const juce::String& patterns)
{
    // The var returned below takes a counted reference to the object, so nobody has to delete it.
    auto* entry = new juce::DynamicObject();
    const bool exists = folder.isDirectory();
    entry->setProperty ("path", folder.getFullPathName());
    entry->setProperty ("exists", exists);
    // Plug-ins may be bundles, which are directories, so both kinds are counted. Only direct
    // children count; a plug-in in a subfolder does not.
    entry->setProperty ("count", exists ? folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, patterns) : 0);
    entry->setProperty ("format", format);
    return juce::var (entry);
}

/** A file's or identifier's last path component without its extension. */
juce::String plainName (const juce::String& file)
{
    // Text without a slash is kept whole, and only the last extension goes: "/a/Foo.Bar.vst3"
    // gives "Foo.Bar".
    const auto last = file.fromLastOccurrenceOf ("/", false, false);
    return last.containsChar ('.') ? last.upToLastOccurrenceOf (".", false, false) : last;
}

juce::var failedEntry (const juce::String& format, const juce::String& file, const juce::String& name, const juce::String& reason)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("format", format);
    entry->setProperty ("file", file);
    entry->setProperty ("name", name);
    entry->setProperty ("reason", reason);
    return juce::var (entry);
}

/** The fields of one line split at every tab, empty fields kept. */
juce::StringArray tabFields (const juce::String& line)
{
    juce::StringArray fields;
    int start = 0;
    // Each search starts just behind the last tab, so two tabs in a row give an empty field: "a",
    // tab, tab, "b" gives "a", "" and "b". The rest after the last tab is added below, so even an
    // empty line gives one field.
    for (int tab = line.indexOfChar ('\t'); tab >= 0; tab = line.indexOfChar (start, '\t'))
    {
        fields.add (line.substring (start, tab));
        start = tab + 1;
    }
    fields.add (line.substring (start));
    return fields;
}

/** The bytes as text: well-formed UTF-8 is kept, every other byte and every control character
    but the tab and the line feed is dropped, so that a log holding binary data still gives
    plain lines. */
juce::String logText (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();
    std::string kept;
    kept.reserve (size);
    for (size_t i = 0; i < size;)
    {
        const unsigned char lead = data[i];
        if (lead < 0x80)
        {
            // The carriage return is among the dropped characters, so a line ending in CR LF comes
            // out with the line feed alone.
            if (lead >= 0x20 ? lead != 0x7f : (lead == '\t' || lead == '\n'))
                kept.push_back ((char) lead);
            ++i;
            continue;
        }

        // A length of 0 marks a byte that cannot start a character, such as a stray continuation
        // byte or 0xc0, and fails the check below.
        size_t length = 0;
        juce::uint32 code = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            length = 2;
            code = lead & 0x1fu;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            code = lead & 0x0fu;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            code = lead & 0x07u;
        }

        // The length is checked against the end of the data before any following byte is read, so
        // a character cut off there is dropped.
        bool valid = length > 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k)
        {
            valid = (data[i + k] & 0xc0) == 0x80;
            // Each following byte adds six bits. For e2 82 ac the code goes from 2 to 130 to 8364,
            // which is the euro sign.
            code = (code << 6) | (data[i + k] & 0x3fu);
        }
        // Over-long forms, surrogates and code points beyond Unicode are no text either.
        valid = valid && ! (length == 3 && code < 0x800) && ! (length == 4 && (code < 0x10000 || code > 0x10ffff))
                && ! (code >= 0xd800 && code <= 0xdfff) && ! (code >= 0x80 && code < 0xa0);
        if (valid)
        {
            kept.append (reinterpret_cast<const char*> (data + i), length);
            i += length;
        }
        else
        {
            // Skips one byte, not the whole length, because the next byte may start a good
            // character.
            ++i;
        }
    }
    return juce::String::fromUTF8 (kept.data(), (int) kept.size());
}

/** A character a key or token is made of. Every letter outside ASCII counts, whatever the
    locale says about it: a run too many is redacted, a secret too few is not. */
bool isTokenCharacter (juce::juce_wchar c)
{
    if (c >= 0x80)
        return true;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '/' || c == '='
        || c == '_';
}

/** The log file that exists, the macOS location first; none when neither does. */
juce::File existingLogFile()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library/Logs/KIV Zuri/host-events.log");
    if (home.existsAsFile())
        return home;
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("KIV Zuri/Logs/host-events.log");
    if (appData.existsAsFile())
        return appData;
    return {};
}

bool isLoopbackHttp (const juce::String& url)
{
    // The colon or slash after the host matters: without it, a longer host name that merely begins
    // with "localhost" would pass too. The bare forms are compared as a whole below.
    for (const char* local : { "http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/" })
        if (url.startsWithIgnoreCase (local))
            return true;
    return url.equalsIgnoreCase ("http://127.0.0.1") || url.equalsIgnoreCase ("http://localhost");
}
} // namespace reportdetail

//==============================================================================
juce::var listPluginFolders()
{
    using namespace reportdetail;

    juce::Array<juce::var> locations;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    locations.add (folderEntry (home.getChildFile ("Library/Audio/Plug-Ins/VST3"), "VST3", "*.vst3;*.component"));
    locations.add (folderEntry (juce::File ("/Library/Audio/Plug-Ins/VST3"), "VST3", "*.vst3;*.component"));
   #if JUCE_MAC
    locations.add (folderEntry (home.getChildFile ("Library/Audio/Plug-Ins/Components"), "AU", "*.vst3;*.component"));
    locations.add (folderEntry (juce::File ("/Library/Audio/Plug-Ins/Components"), "AU", "*.vst3;*.component"));
   #else
    // No Audio Units here: the LV2 plug-ins the catalogue lists in their place are in these.
    const auto lv2Folders = host::lv2SearchPath();
    for (int i = 0; i < lv2Folders.getNumPaths(); ++i)
        locations.add (folderEntry (lv2Folders[i], "LV2", "*.lv2"));
   #endif

    juce::Array<juce::var> failed;
    const auto failures = host::hostingDirectory().getChildFile ("scan-failures.txt");
    if (failures.existsAsFile())
        for (auto line : juce::StringArray::fromLines (failures.loadFileAsString()))
        {
            // A line needs format, file and reason, in that order. Lines with fewer fields are
            // passed over, and further fields are ignored.
            const auto fields = tabFields (line.trimCharactersAtEnd ("\r"));
            if (fields.size() >= 3)
                failed.add (failedEntry (fields[0], fields[1], plainName (fields[1]), fields[2]));
        }

    // The skipped files come as bare names or identifiers, so their entries have an empty format.
    auto* catalog = host::PluginCatalog::shared();
    for (const auto& file : catalog->list.getBlacklistedFiles())
        if (! host::isAppleAudioUnitId (file))
            failed.add (failedEntry ({}, file, plainName (file), "Skipped by an earlier scan. A full rescan tries it again."));

    int effects = 0;
    for (const auto& type : catalog->list.getTypes())
    {
        // Instruments are neither counted as effects nor listed as failed.
        if (type.isInstrument)
            continue;
        juce::String reason;
        if (host::PluginCatalog::isUsable (type, &reason))
            ++effects;
        else
            failed.add (failedEntry (type.pluginFormatName, type.fileOrIdentifier, type.name,
                                     reason.isNotEmpty() ? reason : juce::String ("Can't load in this host")));
    }

    auto* listing = new juce::DynamicObject();
    listing->setProperty ("locations", locations);
    listing->setProperty ("scanFolders", PrefsStore::get ("scanFolders", juce::Array<juce::var>()));
    listing->setProperty ("failed", failed);
    listing->setProperty ("effects", effects);
    listing->setProperty ("scanning", catalog->scanning.load());
    listing->setProperty ("current", catalog->statusText());
    listing->setProperty ("cache", host::knownPluginsFile().getFullPathName());
    return juce::var (listing);
}

//==============================================================================
juce::String redactLogLine (const juce::String& lineIn)
{
    using namespace reportdetail;

    // Three vendors' access-token prefixes close the list: a secret key's, an AI service's key
    // and a code host's personal token.
    static const char* const markers[] = { "api_key", "apikey", "api-key", "token", "secret", "password",
                                           "authorization", "bearer ", "sk_", "sk-", "ghp_" };
    auto line = lineIn;
    for (const auto* marker : markers)
    {
        // The search ignores case, and everything from the marker to the line's end goes: "Login
        // token=abc" becomes "Login [redacted]". A later marker that stands further left cuts the
        // line again, so the order of the list does not matter.
        const auto at = line.toLowerCase().indexOf (marker);
        if (at >= 0)
            line = line.substring (0, at) + redactedText;
    }

    juce::String out;
    out.preallocateBytes (line.getNumBytesAsUTF8() + 16);
    // Counts the token characters in a row. The 32nd removes itself and the 31 before it and puts
    // in one mark; the rest of the run is skipped until another character resets the count. A run
    // of 31 stays as it is.
    int run = 0;
    for (const auto c : line)
    {
        run = isTokenCharacter (c) ? run + 1 : 0;
        if (run > longRunLength)
            continue; // the run is redacted already
        out += c;
        if (run == longRunLength)
            out = out.dropLastCharacters (longRunLength) + redactedText;
    }
    return out;
}

juce::String readHostEventLog()
{
    using namespace reportdetail;

    const auto file = existingLogFile();
    if (file == juce::File())
        return {};
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    const auto size = in.getTotalLength();
    // A file of 300000 bytes is read from 37856 on, a shorter one from its start. The cut may fall
    // inside a character, whose remaining bytes logText drops.
    const auto start = std::max<juce::int64> (0, size - logTailBytes);
    if (! in.setPosition (start))
        return {};
    juce::MemoryBlock bytes;
    // The limit also holds if the log has grown since its length was taken.
    in.readIntoMemoryBlock (bytes, logTailBytes);

    auto lines = juce::StringArray::fromLines (logText (bytes));
    // The file ends with a line break, which leaves no line behind it.
    if (! lines.isEmpty() && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);
    // The oldest lines go: of 205 lines the first 5 are removed.
    if (lines.size() > logTailLines)
        lines.removeRange (0, lines.size() - logTailLines);
    // Redaction works on single lines because a marker removes all that follows it; on the joined
    // text one marker would take the rest of the log.
    for (auto& line : lines)
        line = redactLogLine (line);
    return lines.joinIntoString ("\n");
}

//==============================================================================
juce::var bugReportContext (ZarvikProcessor& processor)
{
    juce::PluginHostType hostType;
    const auto hostApp = juce::File (juce::PluginHostType::getHostPath()).getFileNameWithoutExtension();

    juce::String preset;
    {
        auto& intent = processor.getIntent();
        // The lock is held only while the name is copied, not while the rack is listed below.
        const juce::ScopedLock sl (intent.getLock());
        preset = intent.presetName;
    }

    // Empty slots and those without a name are left out, and a slot with a bus number of 0 or more
    // is marked, as in "EQ > Reverb (bus)".
    juce::StringArray chain;
    const auto listing = processor.getHostedRack().toJson();
    if (const auto* slots = listing.getArray())
        for (const auto& entry : *slots)
            if (! (bool) entry["empty"] && entry["name"].toString().isNotEmpty())
                chain.add (entry["name"].toString() + ((int) entry.getProperty ("bus", -1) >= 0 ? " (bus)" : ""));

    auto* context = new juce::DynamicObject();
    context->setProperty ("version", "4.0.0");
    context->setProperty ("os", juce::SystemStats::getOperatingSystemName());
    context->setProperty ("daw", juce::String (hostType.getHostDescription()) + " (" + hostApp + ")");
    context->setProperty ("preset", preset);
    context->setProperty ("chain", chain.joinIntoString (" > "));
    return juce::var (context);
}

//==============================================================================
bool BugReportServer::isUsableBaseUrl (const juce::String& url)
{
    // A user part ("https://x@elsewhere") would move the real host behind the check.
    if (url.containsAnyOf ("@ \t\r\n\\") || url.containsChar ((juce::juce_wchar) 0x7f))
        return false;
    // The scheme takes eight characters, so index 8 is the first of the host. A bare scheme fails,
    // and so does one followed directly by a slash.
    if (url.startsWith ("https://"))
        return url.length() > 8 && url[8] != '/';
    return reportdetail::isLoopbackHttp (url);
}

juce::String BugReportServer::baseUrl()
{
    const auto value = PrefsStore::get (preferenceKey, {});
    auto url = value.isString() ? value.toString().trim() : juce::String();
    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1);
    return isUsableBaseUrl (url) ? url : juce::String (defaultBaseUrl);
}

int& BugReportServer::timeLimit()
{
    // The reference lets a caller change the total limit for the whole process; sendBugReport
    // reads it anew for each report.
    static int limit = timeLimitMs;
    return limit;
}

juce::var bugReportBody (const juce::var& payload, const juce::var& context, const std::function<juce::String()>& readLog,
                         juce::String& error)
{
    using namespace reportdetail;

    // A missing key or a value that is not a string counts as empty text, so a number given as the
    // description is refused like a blank one.
    const auto text = [&payload] (const char* key)
    {
        const auto& value = payload[key];
        return value.isString() ? value.toString().trim() : juce::String();
    };

    const auto description = text ("description");
    // On this path error is set and a void var returned; otherwise error is left untouched, so the
    // caller should clear it beforehand.
    if (description.isEmpty())
    {
        error = "Please describe the problem.";
        return {};
    }

    // Only a plain true sends the log when the key is there: the log holds the user's words
    // and paths, so anything else keeps it back.
    const bool includeLog = payload.hasProperty ("includeLog") ? (payload["includeLog"].isBool() && (bool) payload["includeLog"]) : true;

    // The description is cut to 4000 characters without notice. Without the log the body has no
    // "log" key at all, and with it an empty readLog gives an empty text.
    auto* body = new juce::DynamicObject();
    body->setProperty ("description", description.substring (0, longestDescription));
    body->setProperty ("email", text ("email"));
    body->setProperty ("includeLog", includeLog);
    if (includeLog)
        body->setProperty ("log", readLog ? readLog() : juce::String());
    body->setProperty ("context", context);
    return juce::var (body);
}

juce::var bugReportResult (int status, const juce::String& answerText)
{
    const auto answer = juce::JSON::parse (answerText);
    auto* result = new juce::DynamicObject();
    // Success needs both a status of 200 and a plain true under "ok"; a 200 with any other answer
    // is reported as a failure.
    if (status == 200 && answer.isObject() && answer["ok"].isBool() && (bool) answer["ok"])
    {
        result->setProperty ("ok", true);
        result->setProperty ("id", answer["id"]);
        return juce::var (result);
    }

    result->setProperty ("ok", false);
    // The server's own reason comes first, then the status, then the connection text. A 503 with
    // an HTML page gives the text with 503 in it, and a status of 0 gives the connection text.
    const auto reason = answer.isObject() && answer["error_description"].isString() ? answer["error_description"].toString() : juce::String();
    if (reason.isNotEmpty())
        result->setProperty ("error", reason);
    else if (status > 0)
        result->setProperty ("error", "The report server answered " + juce::String (status) + ". Please try again later.");
    else
        result->setProperty ("error", reportdetail::noConnectionText);
    return juce::var (result);
}

// The caller gets its answer through done, which is queued on the message thread in every case and
// so is not called from inside this function. An empty done is allowed.
void sendBugReport (const juce::var& body, std::function<void (juce::var)> done)
{
    const auto base = BugReportServer::baseUrl();
    speech::HttpRequest request;
    request.url = base + BugReportServer::path;
    request.method = "POST";
    request.headers.set ("Content-Type", "application/json");
    // Turned into text here, so the background thread gets a string and does not share the var's
    // objects with the caller.
    request.body = juce::JSON::toString (body, true, 15);
    request.timeoutMs = BugReportServer::timeLimitMs;
    // A limit of zero or below is raised to 1 millisecond.
    request.totalTimeoutMs = std::max (1, BugReportServer::timeLimit());
    request.maxBodyBytes = BugReportServer::maxAnswerBytes;

    // Shared because two lambdas may need it: if the thread does not start, the callback must
    // still be there for the failure answer below.
    auto finish = std::make_shared<std::function<void (juce::var)>> (std::move (done));
    const bool usable = BugReportServer::isUsableBaseUrl (base);
    // The request is captured by value because the thread may outlive this call.
    const bool launched = usable && juce::Thread::launch ([request, finish]
    {
        // The transport follows no redirect, so the log never reaches another host.
        const auto response = speech::makeNetworkTransport() (request, {});
        auto result = bugReportResult (response.status, reportdetail::logText (response.body));
        juce::MessageManager::callAsync ([finish, result]
        {
            if (*finish)
                (*finish) (result);
        });
    });
    // Covers an unusable address as well as a thread that did not start. Status 0 with no answer
    // gives the connection text.
    if (! launched)
        juce::MessageManager::callAsync ([finish]
        {
            if (*finish)
                (*finish) (bugReportResult (0, {}));
        });
}

} // namespace zarvik::ui
