#include "core/startupconfig.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <map>

#include <ini.h>

namespace {

std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Section and key are matched without regard to case, as "section=key".
using IniValues = std::map<std::string, std::string>;

int collectValue(void* user, const char* section, const char* name, const char* value)
{
    auto& values = *static_cast<IniValues*>(user);
    if (!section || !name)
        return 1; // a bare section heading, when the reader reports those
    // A repeated key (or a continuation line) keeps its first value, the one a
    // number read from the joined values would give.
    values.emplace(lowered(section) + "=" + lowered(name), value ? value : "");
    return 1;
}

const std::string* find(const IniValues& values, std::string_view section, std::string_view key)
{
    const auto it = values.find(lowered(section) + "=" + lowered(key));
    return it == values.end() ? nullptr : &it->second;
}

// The text's leading number in C notation (decimal, 0x hexadecimal, leading-zero
// octal); the default when the text has none.
long readInteger(const IniValues& values, std::string_view section, std::string_view key, long def)
{
    const std::string* text = find(values, section, key);
    if (!text)
        return def;
    const char* begin = text->c_str();
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 0);
    return end > begin ? value : def;
}

template<typename T>
T clampTo(long value, long low = std::numeric_limits<T>::min())
{
    return static_cast<T>(std::clamp<long>(value, low, std::numeric_limits<T>::max()));
}

} // namespace

const std::string* StartupConfig::fontByKey(std::string_view key) const
{
    const auto it = std::find(FontKeys.begin(), FontKeys.end(), key);
    return it == FontKeys.end() ? nullptr : &fonts[static_cast<size_t>(it - FontKeys.begin())];
}

int StartupConfig::apply(const std::string& iniText)
{
    IniValues values;
    const int result = ini_parse_string(iniText.c_str(), &collectValue, &values);
    if (result < 0)
        return result;

    // Sizes past the 16-bit settings are held at their range's ends rather than
    // wrapped into some unrelated size.
    maxAtlasSize = clampTo<uint16_t>(readInteger(values, "graphics", "maxAtlasSize", maxAtlasSize), MinMaxAtlasSize);
    mapAtlasSize = clampTo<int16_t>(readInteger(values, "graphics", "mapAtlasSize", mapAtlasSize));
    foregroundAtlasSize = clampTo<int16_t>(readInteger(values, "graphics", "foregroundAtlasSize", foregroundAtlasSize));
    for (size_t i = 0; i < FontKeys.size(); ++i) {
        if (const std::string* name = find(values, "font", FontKeys[i]))
            fonts[i] = *name;
    }
    return result;
}
