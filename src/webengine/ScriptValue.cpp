/*
 * Converts script values to text, numbers, booleans and type codes by the language's rules, and
 * packs them into 64-bit handles and back. Numbers, booleans, null and undefined fit wholly inside
 * a handle, while a string's or object's text stays in a ValueStore slot that the handle refers
 * to. Encoding and decoding therefore have to use the same store, and a text handle is good only
 * until Release drops its slot. The tag constants and bit helpers at the top are shared by both
 * directions and must change together.
 */
#include "webengine/ScriptValue.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace qbwke {
namespace {

// The top 16 bits select the kind. Tags start at 0xFFF1 because 0xFFF0 with an empty payload is
// negative infinity, which must remain a number.
constexpr uint64_t kTagMask = 0xFFFF000000000000ull;
constexpr uint64_t kTagUndefined = 0xFFF1000000000000ull;
constexpr uint64_t kTagNull = 0xFFF2000000000000ull;
constexpr uint64_t kTagBoolean = 0xFFF3000000000000ull;
constexpr uint64_t kTagString = 0xFFF4000000000000ull;
constexpr uint64_t kQuietNaN = 0x7FF8000000000000ull;

// Copies the bytes instead of converting the value, so the bit pattern survives whatever type
// jsValue is.
jsValue FromBits(uint64_t bits)
{
    jsValue v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

uint64_t ToBits(jsValue v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}

bool IsTagged(uint64_t bits)
{
    uint64_t tag = bits & kTagMask;
    return tag == kTagUndefined || tag == kTagNull || tag == kTagBoolean || tag == kTagString;
}

bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f' || c == 0xA0 ||
           c == 0xFEFF || c == 0x3000;
}

} // namespace

std::wstring NumberToText(double number)
{
    if (std::isnan(number)) return L"NaN";
    if (std::isinf(number)) return number > 0 ? L"Infinity" : L"-Infinity";
    // Negative zero compares equal to 0 too, so it prints without a sign.
    if (number == 0) return L"0";
    // Whole numbers below 1e21 have at most 21 digits, so with a sign and terminator they fit the
    // buffer.
    if (std::fabs(number) < 1e21 && std::floor(number) == number) {
        wchar_t buffer[32];
        std::swprintf(buffer, 32, L"%.0f", number);
        return buffer;
    }
    // The shortest form that reads back as the same number.
    char buffer[40];
    // Seventeen significant digits are enough to restore any double, so the loop ends with a
    // faithful text. 0.5 stops at precision 1, while 0.1 + 0.2 needs all 17 and gives
    // 0.30000000000000004.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof(buffer), "%.*g", precision, number);
        if (std::strtod(buffer, nullptr) == number) break;
    }
    std::wstring out;
    for (const char* p = buffer; *p; ++p) out += static_cast<wchar_t>(*p);
    return out;
}

std::wstring ToText(const Value& value)
{
    switch (value.kind) {
    case ValueKind::Undefined: return L"undefined";
    case ValueKind::Null: return L"null";
    case ValueKind::Boolean: return value.boolean ? L"true" : L"false";
    case ValueKind::Number: return NumberToText(value.number);
    case ValueKind::String:
    case ValueKind::Object: return value.text;
    }
    return {};
}

double ToNumber(const Value& value)
{
    switch (value.kind) {
    case ValueKind::Undefined: return std::nan("");
    case ValueKind::Null: return 0;
    case ValueKind::Boolean: return value.boolean ? 1 : 0;
    case ValueKind::Number: return value.number;
    case ValueKind::String: {
        size_t begin = 0, end = value.text.size();
        while (begin < end && IsSpace(value.text[begin])) ++begin;
        while (end > begin && IsSpace(value.text[end - 1])) --end;
        // Empty or all-blank text counts as 0, not NaN.
        if (begin == end) return 0;
        std::wstring core = value.text.substr(begin, end - begin);
        // Infinity has to be matched here, since the character filter below rejects its letters.
        if (core == L"Infinity" || core == L"+Infinity") return INFINITY;
        if (core == L"-Infinity") return -INFINITY;
        // A bare "0x" is too short for this branch and becomes NaN in the filter below. "0x1F"
        // gives 1 * 16 + 15 = 31.
        if (core.size() > 2 && core[0] == L'0' && (core[1] == L'x' || core[1] == L'X')) {
            // Summing in a double keeps long hex text from overflowing, at the cost of exactness
            // beyond 53 bits.
            double n = 0;
            for (size_t i = 2; i < core.size(); ++i) {
                wchar_t c = core[i];
                int digit = c >= L'0' && c <= L'9' ? c - L'0'
                          : c >= L'a' && c <= L'f' ? c - L'a' + 10
                          : c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
                if (digit < 0) return std::nan("");
                n = n * 16 + digit;
            }
            return n;
        }
        // Only plain decimal forms count; "inf", "nan" and hex floats do not.
        for (wchar_t c : core)
            if (!((c >= L'0' && c <= L'9') || c == L'.' || c == L'e' || c == L'E' || c == L'+' || c == L'-'))
                return std::nan("");
        wchar_t* stop = nullptr;
        double n = std::wcstod(core.c_str(), &stop);
        // The whole text must be consumed: "1e" and "1-2" pass the filter, but parsing stops after
        // the 1, so both give NaN.
        if (!stop || *stop != 0) return std::nan("");
        return n;
    }
    case ValueKind::Object: return std::nan("");
    }
    return std::nan("");
}

bool ToBoolean(const Value& value)
{
    switch (value.kind) {
    case ValueKind::Undefined:
    case ValueKind::Null: return false;
    case ValueKind::Boolean: return value.boolean;
    case ValueKind::Number: return value.number != 0 && !std::isnan(value.number);
    // Only the empty string is false; "0" and "false" are true.
    case ValueKind::String: return !value.text.empty();
    case ValueKind::Object: return true;
    }
    return false;
}

jsType TypeOf(const Value& value)
{
    switch (value.kind) {
    case ValueKind::Undefined: return JSTYPE_UNDEFINED;
    case ValueKind::Null: return JSTYPE_NULL;
    case ValueKind::Boolean: return JSTYPE_BOOLEAN;
    case ValueKind::Number: return JSTYPE_NUMBER;
    case ValueKind::String: return JSTYPE_STRING;
    case ValueKind::Object: return JSTYPE_OBJECT;
    }
    return JSTYPE_UNDEFINED;
}

jsValue EncodeNumber(double number)
{
    // A NaN with other payload bits could match one of the tags and be decoded as another kind.
    if (std::isnan(number)) return FromBits(kQuietNaN);
    uint64_t bits;
    std::memcpy(&bits, &number, sizeof(bits));
    return FromBits(bits);
}

// Bit 0 carries the value, which is what Decode tests; 0x10 keeps the payload nonzero for false as
// well.
jsValue EncodeBoolean(bool b) { return FromBits(kTagBoolean | (b ? 1 : 0) | 0x10); }
jsValue EncodeUndefined() { return FromBits(kTagUndefined | 1); }
jsValue EncodeNull() { return FromBits(kTagNull | 1); }

// Looks at the tag alone, so an encoded object reports as a string, and so does a string handle
// whose slot is gone.
jsType TypeOfHandle(jsValue value)
{
    uint64_t bits = ToBits(value);
    if (!IsTagged(bits)) return JSTYPE_NUMBER;
    switch (bits & kTagMask) {
    case kTagNull: return JSTYPE_NULL;
    case kTagBoolean: return JSTYPE_BOOLEAN;
    case kTagString: return JSTYPE_STRING;
    default: return JSTYPE_UNDEFINED;
    }
}

jsValue ValueStore::Encode(const Value& value)
{
    switch (value.kind) {
    case ValueKind::Undefined: return EncodeUndefined();
    case ValueKind::Null: return EncodeNull();
    case ValueKind::Boolean: return EncodeBoolean(value.boolean);
    case ValueKind::Number: return EncodeNumber(value.number);
    case ValueKind::String:
    case ValueKind::Object: break;  // the program reads an object by its text
    }
    // The index has only the low 32 bits of the handle; a larger one would spill into the
    // generation.
    if (slots_.size() >= 0xFFFFFFFFull) return EncodeUndefined();
    uint16_t generation = nextGeneration_++;
    // After 65535 the counter wraps to 0, which is skipped.
    if (nextGeneration_ == 0) nextGeneration_ = 1;
    slots_.push_back({generation, value.text});
    uint64_t index = slots_.size() - 1;
    // The low payload bit pattern is never all zero: generation is at least 1.
    return FromBits(kTagString | (static_cast<uint64_t>(generation) << 32) | index);
}

Value ValueStore::Decode(jsValue value) const
{
    uint64_t bits = ToBits(value);
    if (!IsTagged(bits)) {
        double number;
        std::memcpy(&number, &bits, sizeof(number));
        return Value::Number(number);
    }
    switch (bits & kTagMask) {
    case kTagNull: return Value::Null();
    case kTagBoolean: return Value::Boolean((bits & 1) != 0);
    case kTagString: {
        uint64_t index = bits & 0xFFFFFFFFull;
        uint16_t generation = static_cast<uint16_t>((bits >> 32) & 0xFFFF);
        // The bounds check catches a released slot, the generation check one that has since been
        // filled with another string.
        if (index < slots_.size() && slots_[index].generation == generation)
            return Value::String(slots_[index].text);
        return Value::Undefined();
    }
    default: return Value::Undefined();
    }
}

void ValueStore::Release(size_t mark)
{
    // The generation counter is not rewound, so the next string at a reused index differs from the
    // handle it replaces. A mark at or past the current size changes nothing.
    if (mark < slots_.size()) slots_.resize(mark);
}

} // namespace qbwke
