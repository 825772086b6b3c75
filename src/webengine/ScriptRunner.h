#pragma once
// A deliberately small script interpreter: enough of the language for pages
// that call the program's global functions and for the program's calls into
// page functions. It knows literals, variables, + - * / %, comparisons, && ||,
// !, typeof, if/else, function declarations (hoisted), return, calls of
// native and page functions, document.title, location.href, location.reload(),
// the text of elements by id (document.getElementById(id).textContent and
// .innerText), setTimeout with script text, clearTimeout and console.log.
// Anything else is reported as an error and stops that script, as an uncaught
// exception would.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webengine/ScriptValue.h"

namespace qbwke {

struct Token {
    enum Kind { End, Identifier, Number, String, Punct };
    Kind kind = End;
    std::wstring text;
    double number = 0;
    bool newlineBefore = false;
};
using TokenList = std::vector<Token>;

bool Tokenize(const std::wstring& source, TokenList& out, std::wstring& error);

struct PageFunction {
    std::shared_ptr<const TokenList> tokens;
    std::vector<std::wstring> parameters;
    size_t bodyBegin = 0;  // first token after "{"
    size_t bodyEnd = 0;    // the closing "}"
};

// What a page's script reaches outside itself.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // Calls a bound native function; false when no function has that name.
    virtual bool CallNative(const std::wstring& name, const std::vector<Value>& args, Value& result) = 0;
    virtual bool HasNative(const std::wstring& name) = 0;
    virtual std::wstring PageTitle() = 0;
    virtual void SetTitle(const std::wstring& title) = 0;
    virtual void Log(const std::wstring& text) = 0;
    // The page's address.
    virtual std::wstring PageUrl() { return {}; }
    // Text of the element with that id; false when there is none.
    virtual bool ElementText(const std::wstring&, std::wstring&) { return false; }
    virtual bool SetElementText(const std::wstring&, const std::wstring&, bool /*lineBreaks*/) { return false; }
    // Runs `script` in the page after `delayMs`; false when it cannot be
    // scheduled. `timerId` is what clearTimeout takes.
    virtual bool ScheduleScript(const std::wstring&, unsigned /*delayMs*/, int& /*timerId*/) { return false; }
    virtual void CancelScheduled(int /*timerId*/) {}
    // Loads the page again once the running script has ended.
    virtual void RequestReload() {}
};

// One page's script state: its global variables and declared functions.
struct ScriptContext {
    std::map<std::wstring, Value> globals;
    std::map<std::wstring, PageFunction> functions;
};

struct ScriptOutcome {
    bool ok = true;
    std::wstring error;
    Value result;                     // value of the last expression statement
    std::vector<std::wstring> calls;  // "name(args)" of every function the script called
};

ScriptOutcome RunScript(const std::wstring& source, ScriptContext& context, ScriptHost& host);

// Calls a page function or bound native function by name, as a page would.
ScriptOutcome CallFunction(const std::wstring& name, const std::vector<Value>& args, ScriptContext& context,
                           ScriptHost& host);

// Arguments written as script literals, separated by commas: "\"a\", -1.5, true, null, undefined".
bool ParseLiteralArguments(const std::wstring& text, std::vector<Value>& args, std::wstring& error);

} // namespace qbwke
