#pragma once
// The script values the engine passes between pages and native functions,
// their conversions, and their encoding as the 64-bit jsValue handles of the
// C interface.
#include <cstdint>
#include <string>
#include <vector>

#include "webengine/WkeApi.h"

namespace qbwke {

// Object: a page's object or function, known to the program by its text.
enum class ValueKind { Undefined, Null, Boolean, Number, String, Object };

struct Value {
    ValueKind kind = ValueKind::Undefined;
    bool boolean = false;
    double number = 0;
    std::wstring text;

    static Value Undefined() { return {}; }
    static Value Null() { return {ValueKind::Null, false, 0, {}}; }
    static Value Boolean(bool b) { return {ValueKind::Boolean, b, 0, {}}; }
    static Value Number(double n) { return {ValueKind::Number, false, n, {}}; }
    static Value String(std::wstring s) { return {ValueKind::String, false, 0, std::move(s)}; }
    static Value Object(std::wstring s) { return {ValueKind::Object, false, 0, std::move(s)}; }
};

// The script language's own conversions.
std::wstring NumberToText(double number);
std::wstring ToText(const Value& value);
double ToNumber(const Value& value);
bool ToBoolean(const Value& value);
jsType TypeOf(const Value& value);

// jsValue encoding. Numbers are their own IEEE bits (every NaN made the one
// quiet NaN); the other kinds live in the negative NaN space, which no number
// uses after that. Strings refer to a slot of the ValueStore by index and a
// generation, so a handle kept past its call decodes as undefined instead of
// reading another string.
jsValue EncodeNumber(double number);
jsValue EncodeBoolean(bool b);
jsValue EncodeUndefined();
jsValue EncodeNull();
jsType TypeOfHandle(jsValue value);

class ValueStore {
public:
    jsValue Encode(const Value& value);
    Value Decode(jsValue value) const;
    // Strings made after Mark() are dropped by Release(mark).
    size_t Mark() const { return slots_.size(); }
    void Release(size_t mark);
    size_t Size() const { return slots_.size(); }

private:
    struct Slot {
        uint16_t generation;
        std::wstring text;
    };
    std::vector<Slot> slots_;
    uint16_t nextGeneration_ = 1;
};

} // namespace qbwke
