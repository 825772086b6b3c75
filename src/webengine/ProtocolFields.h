#pragma once
// Reading the members of what the engine sent. Its messages are input like
// any other: a member that is missing or of another type reads as absent,
// where the library's value() and get<>() throw and a const operator[] on a
// missing key is undefined.
#include <string>

#include <nlohmann/json.hpp>

namespace qbwke {

// The member `name` of `object`; null when `object` is no object or has none.
inline const nlohmann::json& Field(const nlohmann::json& object, const char* name)
{
    static const nlohmann::json kAbsent;
    if (!object.is_object()) return kAbsent;
    auto found = object.find(name);
    return found == object.end() ? kAbsent : *found;
}

// A text member; `fallback` when it is missing or not a text.
inline std::string TextField(const nlohmann::json& object, const char* name, const std::string& fallback = {})
{
    const nlohmann::json& value = Field(object, name);
    return value.is_string() ? value.get<std::string>() : fallback;
}

} // namespace qbwke
