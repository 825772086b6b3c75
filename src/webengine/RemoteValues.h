#pragma once
// Script values as they cross the protocol: the bridge's [kind, value] pairs,
// the engine's remote objects, and the arguments the program hands a page.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webengine/ScriptValue.h"

namespace qbwke {

// The protocol's call argument for a value.
nlohmann::json ValueJson(const Value& v);
nlohmann::json ArgsJson(const std::vector<Value>& args);
// A value the page sent as [kind, value]; anything else is undefined.
Value ValueFromPair(const nlohmann::json& pair);
nlohmann::json PairFromValue(const Value& v);
// A value the engine returned by value.
Value ValueFromRemote(const nlohmann::json& remote);
// What a script's exception details say, for the record.
std::string ExceptionText(const nlohmann::json& details);

} // namespace qbwke
