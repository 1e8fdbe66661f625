#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zarvik
{

/** Orders keys by plain character codes: "comp2_attack_ms" sorts before "comp_attack_ms".
    Strings hold UTF-8, whose byte order is the order of the code points, so the bytes are
    compared directly rather than decoded. */
struct ParamKeyLess
{
    static int compareKeys (const juce::String& a, const juce::String& b) noexcept
    {
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8());
    }

    bool operator() (const juce::String& a, const juce::String& b) const noexcept { return compareKeys (a, b) < 0; }
};

/** Text key to 32-bit float, ordered by character codes; inserting an existing key overwrites it.

    A whole chain is some 1,400 values, and a request copies documents of them several times, so
    the entries sit sorted in one array: a copy is one allocation instead of one per entry, and a
    walk reads memory in order. It keeps std::map's interface and order, but not its iterator
    stability: inserting or erasing moves the entries, so no iterator or reference into a map may
    be held across a change of that map. */
class ParamMap
{
public:
    using key_type = juce::String;
    using mapped_type = float;
    using value_type = std::pair<juce::String, float>;
    using size_type = std::size_t;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    ParamMap() = default;
    ParamMap (std::initializer_list<value_type> entries)
    {
        for (const auto& e : entries)
            insert_or_assign (e.first, e.second);
    }

    iterator begin() noexcept { return entries.begin(); }
    iterator end() noexcept { return entries.end(); }
    const_iterator begin() const noexcept { return entries.begin(); }
    const_iterator end() const noexcept { return entries.end(); }
    const_iterator cbegin() const noexcept { return entries.cbegin(); }
    const_iterator cend() const noexcept { return entries.cend(); }

    size_type size() const noexcept { return entries.size(); }
    bool empty() const noexcept { return entries.empty(); }
    void clear() noexcept { entries.clear(); }
    void reserve (size_type n) { entries.reserve (n); }
    void swap (ParamMap& other) noexcept { entries.swap (other.entries); }

    iterator lower_bound (const juce::String& key) { return std::lower_bound (entries.begin(), entries.end(), key, keyBefore); }
    const_iterator lower_bound (const juce::String& key) const { return std::lower_bound (entries.begin(), entries.end(), key, keyBefore); }

    iterator find (const juce::String& key)
    {
        const auto it = lower_bound (key);
        return it != entries.end() && ParamKeyLess::compareKeys (it->first, key) == 0 ? it : entries.end();
    }

    const_iterator find (const juce::String& key) const
    {
        const auto it = lower_bound (key);
        return it != entries.end() && ParamKeyLess::compareKeys (it->first, key) == 0 ? it : entries.end();
    }

    size_type count (const juce::String& key) const { return find (key) != end() ? 1 : 0; }
    bool contains (const juce::String& key) const { return find (key) != end(); }

    float& at (const juce::String& key)
    {
        const auto it = find (key);
        if (it == end())
            throw std::out_of_range ("ParamMap::at");
        return it->second;
    }

    const float& at (const juce::String& key) const
    {
        const auto it = find (key);
        if (it == end())
            throw std::out_of_range ("ParamMap::at");
        return it->second;
    }

    float& operator[] (const juce::String& key) { return try_emplace (key, 0.0f).first->second; }

    std::pair<iterator, bool> try_emplace (const juce::String& key, float value)
    {
        auto it = lower_bound (key);
        if (it != entries.end() && ParamKeyLess::compareKeys (it->first, key) == 0)
            return { it, false };
        return { entries.insert (it, value_type { key, value }), true };
    }

    /** Appends in order without a search when the key sorts after every entry, as a walk in key
        order gives them; otherwise as try_emplace. */
    iterator emplace_hint (const_iterator hint, const juce::String& key, float value)
    {
        if (hint == entries.cend() && (entries.empty() || ParamKeyLess::compareKeys (entries.back().first, key) < 0))
        {
            entries.push_back (value_type { key, value });
            return entries.end() - 1;
        }
        return try_emplace (key, value).first;
    }

    std::pair<iterator, bool> insert (const value_type& entry) { return try_emplace (entry.first, entry.second); }
    std::pair<iterator, bool> emplace (const juce::String& key, float value) { return try_emplace (key, value); }

    std::pair<iterator, bool> insert_or_assign (const juce::String& key, float value)
    {
        auto result = try_emplace (key, value);
        if (! result.second)
            result.first->second = value;
        return result;
    }

    size_type erase (const juce::String& key)
    {
        const auto it = find (key);
        if (it == end())
            return 0;
        entries.erase (it);
        return 1;
    }

    iterator erase (const_iterator it) { return entries.erase (it); }

    friend bool operator== (const ParamMap& a, const ParamMap& b) noexcept { return a.entries == b.entries; }
    friend bool operator!= (const ParamMap& a, const ParamMap& b) noexcept { return ! (a == b); }

private:
    static bool keyBefore (const value_type& entry, const juce::String& key) noexcept { return ParamKeyLess::compareKeys (entry.first, key) < 0; }

    std::vector<value_type> entries;
};

} // namespace zarvik
