// Writes the command recogniser's grammar and pronouncing dictionary from the rack's word tables:
//   zuri_speech_grammar <out.gram> <out.dict> <cmudict> [espeak-ng]
// Pronunciations come from the CMU dictionary; espeak-ng adds its own reading of every word as
// an alternative (and the only one for invented names); a word neither knows is spelled out.
#include "speech/SpeechGrammar.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <iostream>
#include <map>

namespace
{
using Pronunciations = std::map<juce::String, juce::StringArray>;

Pronunciations readCmuDictionary (const juce::File& file)
{
    Pronunciations dict;
    juce::StringArray lines;
    file.readLines (lines);
    for (const auto& line : lines)
    {
        const auto word = line.upToFirstOccurrenceOf (" ", false, false);
        const auto phones = line.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("#", false, false).trim();
        if (word.isNotEmpty() && phones.isNotEmpty())
            dict[word.upToFirstOccurrenceOf ("(", false, false)].addIfNotAlreadyThere (phones);
    }
    return dict;
}

/** espeak-ng's phoneme mnemonics (US English) as CMU phones, longest first. */
const std::pair<const char*, const char*> espeakPhones[] = {
    { "aI@", "AY ER" }, { "aI3", "AY ER" }, { "aU@", "AW ER" }, { "i@3", "IH R" }, { "3r-", "ER" },
    { "aI", "AY" }, { "aU", "AW" }, { "eI", "EY" }, { "OI", "OY" }, { "oU", "OW" }, { "O@", "AO R" }, { "o@", "AO R" },
    { "O:", "AO" }, { "A@", "AA R" }, { "A:", "AA" }, { "e@", "EH R" }, { "i@", "IH R" }, { "U@", "UH R" }, { "3:", "ER" },
    { "@L", "AH L" }, { "@2", "AH" }, { "@5", "AH" }, { "a#", "AH" }, { "aa", "AE" }, { "i:", "IY" }, { "I#", "IH" },
    { "I2", "IH" }, { "u:", "UW" }, { "tS", "CH" }, { "dZ", "JH" }, { "t#", "T" }, { "n-", "AH N" }, { "l-", "AH L" },
    { "r-", "ER" }, { "3", "ER" }, { "@", "AH" }, { "a", "AE" }, { "A", "AA" }, { "0", "AA" }, { "O", "AO" }, { "E", "EH" },
    { "e", "EH" }, { "i", "IY" }, { "I", "IH" }, { "U", "UH" }, { "V", "AH" }, { "o", "OW" }, { "u", "UW" },
    { "T", "TH" }, { "D", "DH" }, { "S", "SH" }, { "Z", "ZH" }, { "N", "NG" }, { "j", "Y" }, { "x", "K" },
    { "p", "P" }, { "b", "B" }, { "t", "T" }, { "d", "D" }, { "k", "K" }, { "g", "G" }, { "f", "F" }, { "v", "V" },
    { "s", "S" }, { "z", "Z" }, { "h", "HH" }, { "m", "M" }, { "n", "N" }, { "l", "L" }, { "r", "R" }, { "w", "W" },
};

/** CMU phones of one espeak-ng transcription; empty when a mnemonic is unknown. Stress marks,
    syllable and length marks that stand alone are skipped. */
juce::String cmuPhonesOf (const juce::String& mnemonics)
{
    juce::StringArray phones;
    const auto text = mnemonics.toStdString();
    for (size_t i = 0; i < text.size();)
    {
        bool matched = false;
        for (const auto& [from, to] : espeakPhones)
            if (text.compare (i, std::strlen (from), from) == 0)
            {
                phones.add (to);
                i += std::strlen (from);
                matched = true;
                break;
            }
        if (matched)
            continue;
        if (std::strchr ("',;_!-:#?=", text[i]) == nullptr)
            return {};
        ++i;
    }
    return phones.joinIntoString (" ");
}

/** espeak-ng's reading of every word, by word; empty when it cannot be run. */
std::map<juce::String, juce::String> espeakReadings (const juce::String& program, const juce::StringArray& words)
{
    std::map<juce::String, juce::String> readings;
    if (program.isEmpty())
        return readings;
    const auto input = juce::File::createTempFile (".txt");
    // Each word a sentence of its own: in running text espeak-ng reads short words as their weak forms.
    input.replaceWithText (words.joinIntoString (".\n") + ".\n");
    juce::ChildProcess espeak;
    if (espeak.start (juce::StringArray { program, "-q", "-x", "-v", "en-us", "-f", input.getFullPathName() }))
    {
        const auto output = espeak.readAllProcessOutput();
        espeak.waitForProcessToFinish (60000);
        auto tokens = juce::StringArray::fromTokens (output, " \n\r\t", "");
        tokens.removeEmptyStrings();
        if (tokens.size() == words.size())
            for (int i = 0; i < words.size(); ++i)
                readings[words[i]] = cmuPhonesOf (tokens[i]);
        else
            std::cerr << "espeak-ng gave " << tokens.size() << " readings for " << words.size() << " words; using the CMU dictionary alone\n";
    }
    input.deleteFile();
    return readings;
}

/** The word spelled letter by letter, from the dictionary's letter names. */
juce::String spelled (const juce::String& word, const Pronunciations& cmu)
{
    juce::StringArray phones;
    for (auto c : word)
        if (auto found = cmu.find (juce::String::charToString (c)); found != cmu.end())
            phones.add (found->second[0]);
    return phones.joinIntoString (" ");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::cerr << "usage: zuri_speech_grammar <out.gram> <out.dict> <cmudict> [espeak-ng]\n";
        return 2;
    }
    const auto& grammar = zarvik::speech::SpeechGrammar::commands();
    const auto words = grammar.words();
    const auto cmu = readCmuDictionary (juce::File (juce::String::fromUTF8 (argv[3])));
    if (cmu.empty())
    {
        std::cerr << "cannot read the CMU dictionary " << argv[3] << "\n";
        return 1;
    }
    const auto readings = espeakReadings (argc > 4 ? juce::String::fromUTF8 (argv[4]) : juce::String(), words);

    juce::String dictText;
    for (const auto& word : words)
    {
        juce::StringArray prons;
        if (auto found = cmu.find (word); found != cmu.end())
            prons = found->second;
        if (auto reading = readings.find (word); reading != readings.end() && reading->second.isNotEmpty())
            prons.addIfNotAlreadyThere (reading->second);
        if (prons.isEmpty())
            prons.add (spelled (word.removeCharacters ("'"), cmu));
        for (int i = 0; i < prons.size(); ++i)
            dictText << word << (i == 0 ? juce::String() : "(" + juce::String (i + 1) + ")") << " " << prons[i] << "\n";
    }

    const juce::File gramFile (juce::String::fromUTF8 (argv[1])), dictFile (juce::String::fromUTF8 (argv[2]));
    gramFile.getParentDirectory().createDirectory();
    if (! gramFile.replaceWithText (grammar.toJsgf(), false, false, "\n") || ! dictFile.replaceWithText (dictText, false, false, "\n"))
    {
        std::cerr << "cannot write " << argv[1] << " or " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
