/*
 * Tests the small script interpreter and its values without an engine. Each script runs against a
 * context, which keeps the page's variables and functions, and a fake host, which stands for the
 * page and notes what the script asked of it. Results are compared as source text, so a string
 * shows its quotes and cannot be taken for a number. Further tests cover literal argument lists,
 * conversions and the handles that carry values as jsValue. A second host adds elements, timers
 * and reloads.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Text.h"
#include "webengine/ScriptRunner.h"

using namespace qbwke;

namespace {

// A host with one native function, called "native". It overrides nothing for elements or timers,
// so scripts that use those meet the defaults of ScriptHost.
class FakeHost : public ScriptHost {
public:
    std::vector<std::wstring> calls;
    std::wstring title = L"T";
    std::vector<std::wstring> logs;
    bool CallNative(const std::wstring& name, const std::vector<Value>& args, Value& result) override
    {
        // Returning false says that there is no such function, and the call is not noted.
        if (name != L"native") return false;
        std::wstring text;
        // Every argument is followed by a semicolon, so native('7', 35) is noted as "7" in quotes,
        // then 35, each with its semicolon.
        for (const auto& a : args) text += ToSourceText(a) + L";";
        calls.push_back(text);
        // The answer carries the number of arguments, so native('w') returns "r1" and a script's
        // result shows how many arrived.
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
    // A new host and context for every script keep variables and the title from leaking into the
    // next case. Two of the results worked out: 7 % 4 - -1 is 3 + 1 = 4, and 0x1F + 1e2 is 31 +
    // 100 = 131.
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
        // In "native(1) native(2)" the count is 1: the first call has been made by the time the
        // second word is found to be out of place. An error ends the script but does not undo the
        // calls before it.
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
    // The function changes a global of the page, so the next script reads count as 2 only if both
    // the function and the variable live on in the context.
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
    // Two arguments were given for three parameters. The third reads as undefined and is still
    // passed on to native as an argument.
    EXPECT_EQ(L"\"8\";null;undefined;", host.calls[1]);
}

TEST(ScriptRunner, LiteralArgumentLists)
{
    std::vector<Value> args;
    std::wstring error;
    // Signs and Infinity are part of a literal here, and spaces around the values do not count.
    // Names and calls are refused, as the bad cases below show, so nothing is looked up or run.
    ASSERT_TRUE(ParseLiteralArguments(L" \"a\" , -1.5, true, null, undefined, 'b', -Infinity ", args, error));
    ASSERT_EQ(7u, args.size());
    EXPECT_EQ(L"a", args[0].text);
    EXPECT_EQ(-1.5, args[1].number);
    EXPECT_TRUE(args[2].boolean);
    EXPECT_EQ(ValueKind::Null, args[3].kind);
    EXPECT_EQ(ValueKind::Undefined, args[4].kind);
    EXPECT_TRUE(std::isinf(args[6].number) && args[6].number < 0);
    // The vector still holds the seven values from before, so this also shows that an empty list
    // clears it.
    ASSERT_TRUE(ParseLiteralArguments(L"", args, error));
    EXPECT_TRUE(args.empty());
    for (const wchar_t* bad : {L"1,", L",1", L"1 2", L"x", L"f()", L"- 'a'", L"'open"})
        EXPECT_FALSE(ParseLiteralArguments(bad, args, error)) << qb::WideToUtf8(bad);
}

// Numbers print in full until 1e21, where the exponent form begins. Blank text converts to 0, but
// text with anything left over, such as "12px", is not a number. "inf" is refused too, since the
// language knows only the word Infinity. The text "0" is true because it is not empty.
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
        // Strict equality treats 0 and -0 as the same, so the sign of zero is not tested here. NaN
        // is not equal even to itself and therefore gets its own check below.
        EXPECT_TRUE(StrictEquals(v, back)) << qb::WideToUtf8(ToSourceText(v));
    }
    EXPECT_TRUE(std::isnan(store.Decode(store.Encode(Value::Number(std::nan("")))).number));
    // Release gives up the strings encoded since the mark. A handle kept from that time must
    // decode as undefined, even though its slot now holds "other", so a stale handle cannot show
    // another string.
    size_t mark = store.Mark();
    jsValue kept = store.Encode(Value::String(L"kept"));
    store.Release(mark);
    jsValue other = store.Encode(Value::String(L"other"));  // reuses the slot
    EXPECT_EQ(ValueKind::Undefined, store.Decode(kept).kind);
    EXPECT_EQ(L"other", store.Decode(other).text);
    // A number is encoded without the store, and the type of any handle can be read without it
    // too.
    EXPECT_EQ(JSTYPE_NUMBER, TypeOfHandle(EncodeNumber(1)));
    EXPECT_EQ(JSTYPE_STRING, TypeOfHandle(other));
}

namespace {

// A host with a page address, elements, timers and reloads.
class PageHost : public FakeHost {
public:
    // The page has a single element, with the id "u" and the text "old". Any other id counts as
    // missing.
    std::map<std::wstring, std::wstring> elements{{L"u", L"old"}};
    std::vector<std::wstring> changes;   // "id=text" (+ "|br" for innerText)
    std::vector<std::wstring> timers;    // "delay:script"
    std::vector<int> cancelled;
    int reloads = 0;
    std::wstring PageUrl() override { return L"http://127.0.0.1:8080/office/index.html"; }
    // False means that there is no such element, which the script sees as an error saying that the
    // lookup is null.
    bool ElementText(const std::wstring& id, std::wstring& text) override
    {
        auto it = elements.find(id);
        if (it == elements.end()) return false;
        text = it->second;
        return true;
    }
    bool SetElementText(const std::wstring& id, const std::wstring& text, bool lineBreaks) override
    {
        // Refuses before anything is noted, so a write to a missing element leaves changes empty.
        if (!elements.count(id)) return false;
        elements[id] = text;
        changes.push_back(id + L"=" + text + (lineBreaks ? L"|br" : L""));
        return true;
    }
    bool ScheduleScript(const std::wstring& script, unsigned delayMs, int& timerId) override
    {
        timers.push_back(std::to_wstring(delayMs) + L":" + script);
        // The id is the number of timers so far, so the first timer is 1 and the ids match the
        // order in timers.
        timerId = static_cast<int>(timers.size());
        return true;
    }
    void CancelScheduled(int id) override { cancelled.push_back(id); }
    // Only counts the request, so the script that asked for the reload goes on to its end.
    void RequestReload() override { ++reloads; }
};

} // namespace

TEST(ScriptRunner, PagesReadTheirAddressAndChangeTheTextOfElements)
{
    struct Case {
        const wchar_t* script;
        std::wstring result;
        std::vector<std::wstring> changes;
    } cases[] = {
        {L"location.href", L"\"http://127.0.0.1:8080/office/index.html\"", {}},
        {L"window.location.href == document.URL", L"true", {}},
        {L"document.getElementById('u').textContent", L"\"old\"", {}},
        {L"document.getElementById('u').textContent = 'n' + 1", L"\"n1\"", {L"u=n1"}},
        {L"document.getElementById(\"u\").innerText = 'a\\nb'", L"\"a\\nb\"", {L"u=a\nb|br"}},
        {L"document.getElementById('u').textContent += '!'; document.getElementById('u').innerText", L"\"old!\"",
         {L"u=old!"}},
        {L"if (false) document.getElementById('missing').textContent = 1; 2", L"2", {}},
    };
    // The case with += reads "old" first and then writes "old!", which makes one change. The one
    // behind if (false) names a missing element and still succeeds, because a branch that is not
    // taken does not look anything up.
    for (const auto& c : cases) {
        SCOPED_TRACE(qb::WideToUtf8(c.script));
        PageHost host;
        ScriptContext context;
        ScriptOutcome outcome = RunScript(c.script, context, host);
        EXPECT_TRUE(outcome.ok) << qb::WideToUtf8(outcome.error);
        EXPECT_EQ(c.result, ToSourceText(outcome.result));
        EXPECT_EQ(c.changes, host.changes);
    }
}

TEST(ScriptRunner, ElementAndTimerMisuseStopsTheScript)
{
    struct Case {
        const wchar_t* script;
        const wchar_t* error;
    } cases[] = {
        {L"document.getElementById('missing').textContent = 1", L"document.getElementById(\"missing\") is null"},
        {L"document.getElementById('missing').innerText", L"document.getElementById(\"missing\") is null"},
        {L"var e = document.getElementById('u')", L"elements as values are not supported"},
        {L"document.getElementById('u').style = 1", L"element.style is not supported"},
        {L"location.href = 'x'", L"location.href is not supported"},
        {L"setTimeout(5, 10)", L"setTimeout needs the script as text"},
        {L"setTimeout()", L"setTimeout needs the script as text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qb::WideToUtf8(c.script));
        PageHost host;
        ScriptContext context;
        ScriptOutcome outcome = RunScript(c.script, context, host);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(c.error, outcome.error);
        // A refused statement must leave no trace: no text is changed and no timer is started,
        // even where the host would have allowed it.
        EXPECT_TRUE(host.changes.empty());
        EXPECT_TRUE(host.timers.empty());
    }
    // A host without timers refuses them.
    FakeHost plain;
    ScriptContext context;
    // FakeHost does not override the scheduling call, so the script is stopped with an error
    // instead of getting an id for a timer that will not run.
    EXPECT_EQ(L"setTimeout could not be scheduled", RunScript(L"setTimeout('f()', 1)", context, plain).error);
}

TEST(ScriptRunner, TimersTakeScriptTextAndReloadWaitsForTheHost)
{
    PageHost host;
    ScriptContext context;
    ScriptOutcome outcome = RunScript(
        L"var a = setTimeout('poll()', 1500); var b = window.setTimeout(\"x()\", -5); var c = setTimeout('y()', 'z');"
        L"clearTimeout(a); clearTimeout(); clearTimeout('junk'); location.reload(); a + b + c",
        context, host);
    ASSERT_TRUE(outcome.ok) << qb::WideToUtf8(outcome.error);
    // The ids 1, 2 and 3 add up to 6. The sum comes after location.reload(), so the reload does
    // not cut the script short.
    EXPECT_EQ(L"6", ToText(outcome.result));
    // A negative delay and one that is not a number both become 0.
    EXPECT_EQ((std::vector<std::wstring>{L"1500:poll()", L"0:x()", L"0:y()"}), host.timers);
    // clearTimeout without an argument or with "junk" does nothing and is no error, so the host
    // hears only of timer 1.
    EXPECT_EQ(std::vector<int>{1}, host.cancelled);
    EXPECT_EQ(1, host.reloads);
    // A page function of that name is the page's own.
    ASSERT_TRUE(RunScript(L"function setTimeout(s) { return 'own ' + s; } setTimeout('t')", context, host).ok);
    // Still three timers: the page's function took the call and the built-in one was not reached.
    EXPECT_EQ(3u, host.timers.size());
}
