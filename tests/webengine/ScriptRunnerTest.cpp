#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Text.h"
#include "webengine/ScriptRunner.h"

using namespace qbwke;

namespace {

class FakeHost : public ScriptHost {
public:
    std::vector<std::wstring> calls;
    std::wstring title = L"T";
    std::vector<std::wstring> logs;
    bool CallNative(const std::wstring& name, const std::vector<Value>& args, Value& result) override
    {
        if (name != L"native") return false;
        std::wstring text;
        for (const auto& a : args) text += ToSourceText(a) + L";";
        calls.push_back(text);
        result = Value::String(L"r" + std::to_wstring(args.size()));
        return true;
    }
    bool HasNative(const std::wstring& name) override { return name == L"native"; }
    std::wstring PageTitle() override { return title; }
    void SetTitle(const std::wstring& t) override { title = t; }
    void Log(const std::wstring& t) override { logs.push_back(t); }
};

} // namespace

TEST(ScriptRunner, ExpressionsGiveTheLanguagesResults)
{
    struct Case {
        const wchar_t* script;
        std::wstring result;  // ToSourceText of the last expression
    } cases[] = {
        {L"1 + 2 * 3", L"7"},
        {L"'a' + 1 + 2", L"\"a12\""},
        {L"1 + 2 + 'a'", L"\"3a\""},
        {L"7 % 4 - -1", L"4"},
        {L"0.1 + 0.2", L"0.30000000000000004"},
        {L"1 / 0", L"Infinity"},
        {L"'5' * '2'", L"10"},
        {L"'x' * 2", L"NaN"},
        {L"1 == '1'", L"true"},
        {L"1 === '1'", L"false"},
        {L"null == undefined", L"true"},
        {L"null === undefined", L"false"},
        {L"'b' > 'a' && 2 >= 2", L"true"},
        {L"0 || '' || 'last'", L"\"last\""},
        {L"!''", L"true"},
        {L"typeof missing", L"\"undefined\""},
        {L"typeof native", L"\"function\""},
        {L"typeof 'x'", L"\"string\""},
        {L"var a = 2; var b = a * 21; b", L"42"},
        {L"var s = '\\u4e2d\\x41\\n'; s", L"\"\u4e2dA\\n\""},
        {L"function f(x) { if (x > 1) return 'big'; else return 'small'; } f(5) + f(0)", L"\"bigsmall\""},
        {L"function g() { return; } g()", L"undefined"},
        {L"later(); function later() { return 1; }", L"1"},
        {L"document.title = 'New'; document.title", L"\"New\""},
        {L"window.native('w')", L"\"r1\""},
        {L"0x1F + 1e2", L"131"},
        {L"// comment\n/* block */ 3", L"3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qb::WideToUtf8(c.script));
        FakeHost host;
        ScriptContext context;
        ScriptOutcome outcome = RunScript(c.script, context, host);
        EXPECT_TRUE(outcome.ok) << qb::WideToUtf8(outcome.error);
        EXPECT_EQ(c.result, ToSourceText(outcome.result));
    }
}

TEST(ScriptRunner, UnsupportedOrBrokenScriptsStopWithAnError)
{
    struct Case {
        const wchar_t* script;
        const wchar_t* error;
        size_t callsBefore;  // native calls made before the error
    } cases[] = {
        {L"native(1); missing(2); native(3)", L"missing is not defined", 1},
        {L"native(1); x = y", L"y is not defined", 1},
        {L"'unterminated", L"syntax error: unterminated string", 0},
        {L"native(1) native(2)", L"unexpected 'native'", 1},
        {L"a.b.c()", L"a.b.c() is not supported", 0},
        {L"JSON.parse('1')", L"JSON.parse() is not supported", 0},
        {L"native(1)(2)", L"calls on a call's result are not supported", 0},
        {L"var x = [1]", L"unexpected '['", 0},
        {L"return 1", L"return outside a function", 0},
        {L"native", L"functions as values are not supported: native", 0},
        {L"`a${b}`", L"syntax error: template substitutions are not supported", 0},
        {L"function f() { f(); } f()", L"too much recursion", 0},
        {L"#", L"syntax error: unexpected character '#'", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qb::WideToUtf8(c.script));
        FakeHost host;
        ScriptContext context;
        ScriptOutcome outcome = RunScript(c.script, context, host);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(c.error, outcome.error);
        EXPECT_EQ(c.callsBefore, host.calls.size());
    }
}

TEST(ScriptRunner, PageStateLastsAcrossScriptsOfOnePage)
{
    FakeHost host;
    ScriptContext context;
    ASSERT_TRUE(RunScript(L"var count = 1; function setSoftState(id, s, p) { count = count + 1; native(id, s, p); }",
                          context, host).ok);
    ScriptOutcome call = RunScript(L"setSoftState('7', 'download', 35); count", context, host);
    ASSERT_TRUE(call.ok) << qb::WideToUtf8(call.error);
    EXPECT_EQ(L"2", ToText(call.result));
    ASSERT_EQ(1u, host.calls.size());
    EXPECT_EQ(L"\"7\";\"download\";35;", host.calls[0]);
    // A parameter does not leak into the page's globals.
    EXPECT_FALSE(RunScript(L"id", context, host).ok);
    // Calling by name, as the test operation does.
    ScriptOutcome direct = CallFunction(L"setSoftState", {Value::String(L"8"), Value::Null()}, context, host);
    EXPECT_TRUE(direct.ok);
    EXPECT_EQ(L"\"8\";null;undefined;", host.calls[1]);
}

TEST(ScriptRunner, LiteralArgumentLists)
{
    std::vector<Value> args;
    std::wstring error;
    ASSERT_TRUE(ParseLiteralArguments(L" \"a\" , -1.5, true, null, undefined, 'b', -Infinity ", args, error));
    ASSERT_EQ(7u, args.size());
    EXPECT_EQ(L"a", args[0].text);
    EXPECT_EQ(-1.5, args[1].number);
    EXPECT_TRUE(args[2].boolean);
    EXPECT_EQ(ValueKind::Null, args[3].kind);
    EXPECT_EQ(ValueKind::Undefined, args[4].kind);
    EXPECT_TRUE(std::isinf(args[6].number) && args[6].number < 0);
    ASSERT_TRUE(ParseLiteralArguments(L"", args, error));
    EXPECT_TRUE(args.empty());
    for (const wchar_t* bad : {L"1,", L",1", L"1 2", L"x", L"f()", L"- 'a'", L"'open"})
        EXPECT_FALSE(ParseLiteralArguments(bad, args, error)) << qb::WideToUtf8(bad);
}

TEST(ScriptValue, ConversionsFollowTheLanguage)
{
    EXPECT_EQ(L"12", ToText(Value::Number(12)));
    EXPECT_EQ(L"-0.5", ToText(Value::Number(-0.5)));
    EXPECT_EQ(L"1e+21", ToText(Value::Number(1e21)));
    EXPECT_EQ(L"123456789012", ToText(Value::Number(123456789012.0)));
    EXPECT_EQ(0, ToNumber(Value::String(L"  ")));
    EXPECT_EQ(12, ToNumber(Value::String(L" 12 ")));
    EXPECT_TRUE(std::isnan(ToNumber(Value::String(L"12px"))));
    EXPECT_TRUE(std::isnan(ToNumber(Value::String(L"inf"))));
    EXPECT_EQ(255, ToNumber(Value::String(L"0xff")));
    EXPECT_FALSE(ToBoolean(Value::Number(std::nan(""))));
    EXPECT_TRUE(ToBoolean(Value::String(L"0")));
}

TEST(ScriptValue, HandlesRoundTripAndStaleStringsDecodeAsUndefined)
{
    ValueStore store;
    for (const Value& v : {Value::Number(3.25), Value::Number(-0.0), Value::Boolean(true), Value::Null(),
                           Value::Undefined(), Value::String(L"\u4e2d")}) {
        Value back = store.Decode(store.Encode(v));
        EXPECT_TRUE(StrictEquals(v, back)) << qb::WideToUtf8(ToSourceText(v));
    }
    EXPECT_TRUE(std::isnan(store.Decode(store.Encode(Value::Number(std::nan("")))).number));
    size_t mark = store.Mark();
    jsValue kept = store.Encode(Value::String(L"kept"));
    store.Release(mark);
    jsValue other = store.Encode(Value::String(L"other"));  // reuses the slot
    EXPECT_EQ(ValueKind::Undefined, store.Decode(kept).kind);
    EXPECT_EQ(L"other", store.Decode(other).text);
    EXPECT_EQ(JSTYPE_NUMBER, TypeOfHandle(EncodeNumber(1)));
    EXPECT_EQ(JSTYPE_STRING, TypeOfHandle(other));
}
