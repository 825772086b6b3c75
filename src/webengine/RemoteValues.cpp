/*
 * Translates script values between the program's Value and three JSON forms: call arguments going
 * out, [kind, value] pairs in both directions, and remote objects coming back. Incoming JSON is
 * checked member by member, and what does not fit becomes undefined instead of throwing.
 */
#include "webengine/RemoteValues.h"

#include "foundation/Text.h"
#include "webengine/ProtocolFields.h"

namespace qbwke {

nlohmann::json ValueJson(const Value& v)
{
    switch (v.kind) {
    case ValueKind::Undefined: return {{"type", "undefined"}};
    case ValueKind::Null: return {{"type", "null"}};
    case ValueKind::Boolean: return {{"type", "boolean"}, {"value", v.boolean}};
    case ValueKind::Number: return {{"type", "number"}, {"value", v.number}};
    case ValueKind::String: return {{"type", "string"}, {"value", qb::WideToUtf8(v.text)}};
    case ValueKind::Object: return {{"type", "object"}, {"value", qb::WideToUtf8(v.text)}};
    }
    return nullptr;
}

nlohmann::json ArgsJson(const std::vector<Value>& args)
{
    nlohmann::json out = nlohmann::json::array();
    for (const Value& v : args) out.push_back(ValueJson(v));
    return out;
}

// The value's type must match its letter: ["b", 1] gives undefined, not true. The length is tested
// before the second element is touched, so ["s"] is undefined too.
Value ValueFromPair(const nlohmann::json& pair)
{
    if (!pair.is_array() || pair.empty() || !pair[0].is_string()) return Value::Undefined();
    const std::string& kind = pair[0].get_ref<const std::string&>();
    const nlohmann::json* v = pair.size() > 1 ? &pair[1] : nullptr;
    if (kind == "n") return Value::Null();
    if (kind == "b" && v && v->is_boolean()) return Value::Boolean(v->get<bool>());
    if (kind == "d" && v && v->is_number()) return Value::Number(v->get<double>());
    // JSON has no NaN or infinity, so PairFromValue writes them as text; ["d", "Infinity"] is
    // turned back into a number here.
    if (kind == "d" && v && v->is_string()) return Value::Number(ToNumber(Value::String(qb::Utf8ToWide(v->get<std::string>()))));
    if (kind == "s" && v && v->is_string()) return Value::String(qb::Utf8ToWide(v->get<std::string>()));
    if (kind == "o" && v && v->is_string()) return Value::Object(qb::Utf8ToWide(v->get<std::string>()));
    return Value::Undefined();
}

nlohmann::json PairFromValue(const Value& v)
{
    switch (v.kind) {
    case ValueKind::Null: return {"n"};
    case ValueKind::Boolean: return {"b", v.boolean};
    case ValueKind::Number:
        // NaN differs from itself, and infinity minus infinity is NaN, which differs from 0; a
        // finite number such as 5 gives 0 and goes out as a number.
        if (v.number != v.number || v.number - v.number != 0) return {"d", qb::WideToUtf8(NumberToText(v.number))};
        return {"d", v.number};
    case ValueKind::String:
    case ValueKind::Object: return {"s", qb::WideToUtf8(v.text)};
    default: return {"u"};
    }
}

Value ValueFromRemote(const nlohmann::json& remote)
{
    if (!remote.is_object()) return Value::Undefined();
    std::string type = TextField(remote, "type");
    auto value = remote.find("value");
    if (type == "string" && value != remote.end() && value->is_string())
        return Value::String(qb::Utf8ToWide(value->get<std::string>()));
    if (type == "number") {
        if (value != remote.end() && value->is_number()) return Value::Number(value->get<double>());
        // NaN, Infinity and -0 come as "unserializableValue".
        return Value::Number(ToNumber(Value::String(qb::Utf8ToWide(TextField(remote, "unserializableValue", "NaN")))));
    }
    if (type == "boolean" && value != remote.end() && value->is_boolean()) return Value::Boolean(value->get<bool>());
    // Null arrives with type "object", so it must be picked out before the general object case
    // below.
    if (type == "object" && TextField(remote, "subtype") == "null") return Value::Null();
    if (type == "object" || type == "function") {
        // An object becomes its JSON text, with invalid UTF-8 replaced because dump would
        // otherwise throw. Without a value, as for a function, the description stands in.
        std::string text = value != remote.end() ? value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                                 : TextField(remote, "description");
        return Value::Object(qb::Utf8ToWide(text));
    }
    return Value::Undefined();
}

// Tries the exception's own description first, then the "text" member, then the word "error", so
// the result is not empty merely because a member is missing.
std::string ExceptionText(const nlohmann::json& details)
{
    if (!details.is_object()) return "error";
    if (details.contains("exception") && details["exception"].is_object()) {
        std::string description = TextField(details["exception"], "description");
        if (!description.empty()) return description;
    }
    return TextField(details, "text", "error");
}

} // namespace qbwke
