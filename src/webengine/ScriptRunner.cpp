/*
 * Runs a small subset of page script straight from its tokens, without a syntax tree. The text is
 * cut into a token list, top-level functions are registered in the context, and a recursive
 * descent evaluates statements while reading them. Code that must not run passes through the same
 * methods with exec false, which moves the position on without effects. Functions and globals stay
 * in the caller's context, and the page and native functions are reached through the host. A
 * failure travels up as false with its first message kept.
 */
#include "webengine/ScriptRunner.h"

#include <cmath>

namespace qbwke {
namespace {

// Each level also uses the native stack, so this bounds it. A body that is just "f();" takes three
// levels per call (statement, expression, unary), so deep recursion can meet this limit before the
// one on call frames.
constexpr int kMaxDepth = 200;           // nesting of expressions, blocks and calls
// Counts statements, skipped ones included, and calls by name. The frame limit alone is not
// enough: a function that calls itself twice per level would double the work at each of its
// levels.
constexpr long kMaxSteps = 2000000;      // work budget of one run

// Characters above 0x7F count as letters without a closer look, so Tokenize has to test for its
// non-ASCII spaces and line ends before it asks here.
bool IsIdentStart(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c == L'$' || c > 0x7F;
}
bool IsIdentPart(wchar_t c) { return IsIdentStart(c) || (c >= L'0' && c <= L'9'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
// Gives 0 to 15, or -1 for a character that is no hexadecimal digit; callers use the sign as the
// test.
int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Code points from 0x10000 up become a surrogate pair. For 0x1F600 the rest is 0xF600: the upper
// bits, 0x3D, give 0xD83D and the lower ten, 0x200, give 0xDC00 + 0x200 = 0xDE00.
void AppendCodePoint(std::wstring& out, unsigned long cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

// Expects `i` on the opening quote and leaves it just past the closing one. `out` receives the
// text with escapes resolved; on failure it may hold a part of it, and `error` says why.
bool ReadString(const std::wstring& s, size_t& i, std::wstring& out, std::wstring& error)
{
    wchar_t quote = s[i++];
    while (i < s.size()) {
        wchar_t c = s[i++];
        if (c == quote) return true;
        if (quote == L'`' && c == L'$' && i < s.size() && s[i] == L'{') {
            error = L"template substitutions are not supported";
            return false;
        }
        // Only a backquoted string may run over a line end; in the others the loop stops and the
        // string is reported as unterminated.
        if ((c == L'\n' || c == L'\r') && quote != L'`') break;
        if (c != L'\\') {
            out += c;
            continue;
        }
        if (i >= s.size()) break;
        wchar_t e = s[i++];
        switch (e) {
        case L'n': out += L'\n'; break;
        case L'r': out += L'\r'; break;
        case L't': out += L'\t'; break;
        case L'b': out += L'\b'; break;
        case L'f': out += L'\f'; break;
        case L'v': out += L'\v'; break;
        case L'0': out += L'\0'; break;
        // A backslash before a line end joins the lines and adds nothing to the text; CR LF counts
        // as one line end, so both characters are skipped.
        case L'\r': if (i < s.size() && s[i] == L'\n') ++i; break;
        case L'\n': break;
        case L'x': {
            // Both digits must exist before they are read. With them, "\x41" gives 4 * 16 + 1 =
            // 65, the letter A.
            if (i + 2 > s.size() || HexValue(s[i]) < 0 || HexValue(s[i + 1]) < 0) {
                error = L"bad \\x escape";
                return false;
            }
            out += static_cast<wchar_t>(HexValue(s[i]) * 16 + HexValue(s[i + 1]));
            i += 2;
            break;
        }
        case L'u': {
            unsigned long cp = 0;
            if (i < s.size() && s[i] == L'{') {
                // The distance from `i` admits at most six digits, which keeps `cp` well within
                // its type; the check after the loop then refuses an empty pair of braces, a
                // seventh digit and values past 0x10FFFF.
                size_t j = i + 1;
                while (j < s.size() && HexValue(s[j]) >= 0 && j - i <= 6) cp = cp * 16 + HexValue(s[j++]);
                if (j >= s.size() || s[j] != L'}' || j == i + 1 || cp > 0x10FFFF) {
                    error = L"bad \\u escape";
                    return false;
                }
                i = j + 1;
            } else {
                if (i + 4 > s.size()) {
                    error = L"bad \\u escape";
                    return false;
                }
                for (int k = 0; k < 4; ++k) {
                    int h = HexValue(s[i + k]);
                    if (h < 0) {
                        error = L"bad \\u escape";
                        return false;
                    }
                    cp = cp * 16 + h;
                }
                i += 4;
            }
            AppendCodePoint(out, cp);
            break;
        }
        // An unknown escape stands for the character itself, which also covers escaped quotes and
        // the backslash.
        default: out += e;
        }
    }
    error = L"unterminated string";
    return false;
}

// The first match wins, so longer signs must stand before their own beginnings: with "=" ahead of
// "===", a strict comparison would be read as three assignments. Keep that order when adding one.
const wchar_t* const kPuncts[] = {L"===", L"!==", L"==", L"!=", L"<=", L">=", L"&&", L"||", L"=>", L"++",
                                  L"--",  L"+=",  L"-=", L"*=", L"/=", L"{",  L"}",  L"(",  L")",  L"[",
                                  L"]",   L";",   L",",  L"<",  L">",  L"+",  L"-",  L"*",  L"/",  L"%",
                                  L"!",   L"=",   L".",  L"?",  L":",  L"&",  L"|",  L"^",  L"~"};

} // namespace

// Cuts the script into tokens and closes the list with an end token, which the readers rely on
// instead of checking bounds. Each token notes whether a line end came before it, since that can
// end a statement. On failure `out` keeps the tokens read so far.
bool Tokenize(const std::wstring& s, TokenList& out, std::wstring& error)
{
    out.clear();
    size_t i = 0;
    bool newline = false;
    while (i < s.size()) {
        wchar_t c = s[i];
        if (c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029) {
            newline = true;
            ++i;
            continue;
        }
        // Tested before names, because 0xA0, 0xFEFF and 0x3000 would otherwise pass as letters.
        if (c == L' ' || c == L'\t' || c == L'\v' || c == L'\f' || c == 0xA0 || c == 0xFEFF || c == 0x3000) {
            ++i;
            continue;
        }
        if (c == L'/' && i + 1 < s.size() && s[i + 1] == L'/') {
            while (i < s.size() && s[i] != L'\n' && s[i] != L'\r') ++i;
            continue;
        }
        if (c == L'/' && i + 1 < s.size() && s[i + 1] == L'*') {
            size_t end = s.find(L"*/", i + 2);
            if (end == std::wstring::npos) {
                error = L"unterminated comment";
                return false;
            }
            // A block comment that spans lines counts as a line end. When there is no line end at
            // all, the search gives npos, which is larger than `end`, so the test is false.
            if (s.find_first_of(L"\r\n", i) < end) newline = true;
            i = end + 2;
            continue;
        }
        // "<!--" and "-->" lines are comments in inline page scripts.
        if (s.compare(i, 4, L"<!--") == 0 || ((newline || out.empty()) && s.compare(i, 3, L"-->") == 0)) {
            while (i < s.size() && s[i] != L'\n' && s[i] != L'\r') ++i;
            continue;
        }
        Token t;
        t.newlineBefore = newline;
        newline = false;
        if (IsIdentStart(c)) {
            size_t start = i;
            while (i < s.size() && IsIdentPart(s[i])) ++i;
            t.kind = Token::Identifier;
            t.text = s.substr(start, i - start);
        } else if (IsDigit(c) || (c == L'.' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
            size_t start = i;
            t.kind = Token::Number;
            if (c == L'0' && i + 1 < s.size() && (s[i + 1] == L'x' || s[i + 1] == L'X')) {
                i += 2;
                // Summed as a double, so a long hexadecimal number loses precision instead of
                // overflowing an integer: 0x1F gives 1 * 16 + 15 = 31.
                double n = 0;
                size_t digits = 0;
                while (i < s.size() && HexValue(s[i]) >= 0) {
                    n = n * 16 + HexValue(s[i++]);
                    ++digits;
                }
                if (digits == 0) {
                    error = L"bad number";
                    return false;
                }
                t.number = n;
            } else {
                while (i < s.size() && IsDigit(s[i])) ++i;
                if (i < s.size() && s[i] == L'.') {
                    ++i;
                    while (i < s.size() && IsDigit(s[i])) ++i;
                }
                if (i < s.size() && (s[i] == L'e' || s[i] == L'E')) {
                    // The exponent is taken only when a digit follows, looked for with a second
                    // index: "1.5e3" is read whole as 1500, while in "1e" the letter is left over
                    // and the check below refuses it.
                    size_t j = i + 1;
                    if (j < s.size() && (s[j] == L'+' || s[j] == L'-')) ++j;
                    if (j < s.size() && IsDigit(s[j])) {
                        i = j;
                        while (i < s.size() && IsDigit(s[i])) ++i;
                    }
                }
                t.number = std::wcstod(s.substr(start, i - start).c_str(), nullptr);
            }
            // A number may not run into a name, so "3px" is an error and not the two tokens 3 and
            // px.
            if (i < s.size() && IsIdentStart(s[i])) {
                error = L"bad number";
                return false;
            }
            t.text = s.substr(start, i - start);
        } else if (c == L'"' || c == L'\'' || c == L'`') {
            t.kind = Token::String;
            if (!ReadString(s, i, t.text, error)) return false;
        } else {
            bool matched = false;
            for (const wchar_t* p : kPuncts) {
                size_t n = wcslen(p);
                if (s.compare(i, n, p) == 0) {
                    t.kind = Token::Punct;
                    t.text = p;
                    i += n;
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                error = L"unexpected character '" + std::wstring(1, c) + L"'";
                return false;
            }
        }
        out.push_back(std::move(t));
    }
    // Marked as following a line end, so the last statement needs no semicolon.
    Token end;
    end.newlineBefore = true;
    out.push_back(end);
    return true;
}

namespace {

// Builds the record of a call for the outcome, in the form name(first, second), with each argument
// written as source text.
std::wstring DescribeCall(const std::wstring& name, const std::vector<Value>& args)
{
    std::wstring out = name + L"(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += L", ";
        out += ToSourceText(args[i]);
    }
    return out + L")";
}

// The loose "==": undefined and null equal each other and nothing else, so null == 0 is false.
// Values of one kind compare strictly, and mixed kinds compare as numbers, where a NaN on either
// side makes the result false.
bool LooseEquals(const Value& a, const Value& b)
{
    bool aNullish = a.kind == ValueKind::Undefined || a.kind == ValueKind::Null;
    bool bNullish = b.kind == ValueKind::Undefined || b.kind == ValueKind::Null;
    if (aNullish || bNullish) return aNullish && bNullish;
    if (a.kind == b.kind) return StrictEquals(a, b);
    return ToNumber(a) == ToNumber(b);
}

// Holds the state of one run. The methods share pos_, an index into the token list being read, and
// each leaves it behind what it has consumed. They return false on failure, and callers must pass
// that on at once, since position and depth are not repaired. `exec` tells whether the code being
// read also takes effect.
class Interpreter {
public:
    Interpreter(ScriptContext& context, ScriptHost& host, ScriptOutcome& outcome)
        : context_(context), host_(host), outcome_(outcome)
    {
    }

    // Registers the functions first, so that a statement can call one declared further down, then
    // reads statements until the end token. Errors in the grammar appear only when reading reaches
    // them, after earlier statements have already taken effect.
    bool RunProgram(std::shared_ptr<const TokenList> tokens)
    {
        Hoist(tokens);
        tokens_ = tokens;
        pos_ = 0;
        while (Peek().kind != Token::End) {
            if (!Statement(true)) return false;
            if (returning_) return Fail(L"return outside a function");
        }
        return true;
    }

    bool Call(const std::wstring& name, const std::vector<Value>& args, Value& result)
    {
        return CallByName(name, args, result, true);
    }

    bool Failed() const { return !error_.empty(); }
    const std::wstring& Error() const { return error_; }

private:
    struct Frame {
        std::map<std::wstring, Value> locals;
    };

    // Any index past the list gives its last token, the end mark, so looking ahead needs no bounds
    // check. The list must therefore not be empty.
    const Token& Peek(size_t ahead = 0) const
    {
        size_t i = pos_ + ahead;
        return i < tokens_->size() ? (*tokens_)[i] : tokens_->back();
    }
    bool IsPunct(const wchar_t* p, size_t ahead = 0) const
    {
        const Token& t = Peek(ahead);
        return t.kind == Token::Punct && t.text == p;
    }
    bool IsWord(const wchar_t* w, size_t ahead = 0) const
    {
        const Token& t = Peek(ahead);
        return t.kind == Token::Identifier && t.text == w;
    }
    bool Expect(const wchar_t* p)
    {
        if (!IsPunct(p)) return Fail(std::wstring(L"expected '") + p + L"'");
        ++pos_;
        return true;
    }
    // Returns false so that callers can write "return Fail(...)". The first message stays, because
    // it is the one closest to the cause.
    bool Fail(const std::wstring& message)
    {
        if (error_.empty()) error_ = message;
        return false;
    }
    // The count runs on through nested calls and is not reset within a run, so splitting work over
    // functions does not get around the budget.
    bool Step()
    {
        if (++steps_ > kMaxSteps) return Fail(L"script ran too long");
        return true;
    }

    // Function declarations anywhere at the top level of a script exist
    // before its first statement runs.
    void Hoist(const std::shared_ptr<const TokenList>& tokens)
    {
        const TokenList& t = *tokens;
        int depth = 0;
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            if (t[i].kind == Token::Punct) {
                if (t[i].text == L"{") ++depth;
                if (t[i].text == L"}") --depth;
                continue;
            }
            // Declarations within braces are passed over here; those inside a function are
            // registered when its body runs. A repeated name replaces the earlier entry, so the
            // last declaration is in force from the start.
            if (depth != 0 || t[i].kind != Token::Identifier || t[i].text != L"function") continue;
            PageFunction fn;
            std::wstring name;
            size_t end = 0;
            if (ParseFunctionHeader(t, i, name, fn, end)) {
                // Shares ownership of the tokens: the function stays in the context after this
                // script has ended, and its body is indexes into this list.
                fn.tokens = tokens;
                context_.functions[name] = fn;
            }
        }
    }

    // "function name(a, b) { ... }" starting at `i`; `end` is the closing brace.
    static bool ParseFunctionHeader(const TokenList& t, size_t i, std::wstring& name, PageFunction& fn, size_t& end)
    {
        size_t j = i + 1;
        if (j >= t.size() || t[j].kind != Token::Identifier) return false;
        name = t[j++].text;
        if (j >= t.size() || t[j].text != L"(" || t[j].kind != Token::Punct) return false;
        ++j;
        // Parameters must be plain names; a default value or a pattern makes the header invalid.
        while (j < t.size() && !(t[j].kind == Token::Punct && t[j].text == L")")) {
            if (t[j].kind != Token::Identifier) return false;
            fn.parameters.push_back(t[j++].text);
            if (j < t.size() && t[j].kind == Token::Punct && t[j].text == L",") ++j;
        }
        if (++j >= t.size() || !(t[j].kind == Token::Punct && t[j].text == L"{")) return false;
        // The body is kept as token indexes without its braces. In "function f(a) { return a; }"
        // the brace is token 5, so the body begins at 6 and ends before 9, the closing brace.
        // Braces in strings do not disturb the count, as only punctuation is looked at.
        fn.bodyBegin = j + 1;
        int depth = 0;
        for (size_t k = j; k < t.size(); ++k) {
            if (t[k].kind != Token::Punct) continue;
            if (t[k].text == L"{") ++depth;
            if (t[k].text == L"}" && --depth == 0) {
                fn.bodyEnd = k;
                end = k;
                return true;
            }
        }
        return false;
    }

    // A semicolon is consumed. A closing brace is accepted but left in place, because the
    // enclosing block needs it to find its own end. Otherwise the next token must stand on a new
    // line, so "a = 1 b = 2" on one line is an error.
    bool EndOfStatement()
    {
        if (IsPunct(L";")) {
            ++pos_;
            return true;
        }
        if (IsPunct(L"}") || Peek().kind == Token::End || Peek().newlineBefore) return true;
        return Fail(L"unexpected '" + Peek().text + L"'");
    }

    bool Statement(bool exec)
    {
        if (!Step()) return false;
        if (++depth_ > kMaxDepth) return Fail(L"nesting too deep");
        // Once a return has run, the statements after it are still read but have no effect; that
        // is how the enclosing blocks find their closing braces.
        bool ok = StatementBody(exec && !returning_);
        --depth_;
        return ok;
    }

    bool StatementBody(bool exec)
    {
        if (IsPunct(L";")) {
            ++pos_;
            return true;
        }
        if (IsPunct(L"{")) {
            ++pos_;
            while (!IsPunct(L"}")) {
                if (Peek().kind == Token::End) return Fail(L"missing '}'");
                if (!Statement(exec)) return false;
            }
            ++pos_;
            return true;
        }
        if (IsWord(L"function")) {
            // Declared by hoisting (or on the function's call); only skip it here.
            PageFunction fn;
            std::wstring name;
            size_t end = 0;
            if (!ParseFunctionHeader(*tokens_, pos_, name, fn, end)) return Fail(L"bad function declaration");
            // Inside a running function the declaration takes effect when it is reached, and goes
            // into the shared context rather than the frame, so it stays callable after the
            // function returns.
            if (exec && !frames_.empty()) {
                fn.tokens = tokens_;
                context_.functions[name] = fn;
            }
            pos_ = end + 1;
            return true;
        }
        // The three words are treated alike: a variable belongs to the running function or to the
        // page, not to the block, and a const can be assigned again.
        if (IsWord(L"var") || IsWord(L"let") || IsWord(L"const")) {
            ++pos_;
            for (;;) {
                if (Peek().kind != Token::Identifier) return Fail(L"expected a variable name");
                std::wstring name = Peek().text;
                ++pos_;
                Value value;
                if (IsPunct(L"=")) {
                    ++pos_;
                    if (!Expression(exec, value)) return false;
                }
                if (exec) Declare(name, value);
                if (!IsPunct(L",")) break;
                ++pos_;
            }
            return EndOfStatement();
        }
        if (IsWord(L"if")) {
            ++pos_;
            Value condition;
            if (!Expect(L"(") || !Expression(exec, condition) || !Expect(L")")) return false;
            // Both branches have to be read, since there is no tree to jump over. In "if (0) a();
            // else b();" the first call is read with exec false and the second with exec true; in
            // skipped code neither branch runs.
            bool taken = exec && ToBoolean(condition);
            if (!Statement(taken)) return false;
            if (IsWord(L"else")) {
                ++pos_;
                if (!Statement(exec && !taken)) return false;
            }
            return true;
        }
        if (IsWord(L"return")) {
            ++pos_;
            Value value;
            // A line end directly after "return" ends the statement, so a value on the next line
            // is not returned.
            if (!IsPunct(L";") && !IsPunct(L"}") && !Peek().newlineBefore && Peek().kind != Token::End) {
                if (!Expression(exec, value)) return false;
            }
            if (exec) {
                if (frames_.empty()) return Fail(L"return outside a function");
                // Only a flag is set: Statement stops executing because of it, and
                // CallPageFunction collects the value and clears it.
                returning_ = true;
                returnValue_ = value;
            }
            return EndOfStatement();
        }
        Value value;
        if (!Expression(exec, value)) return false;
        // The last top-level expression to run gives the script its result: "1; 2" yields 2.
        // Expressions inside functions do not touch it.
        if (exec && frames_.empty()) outcome_.result = value;
        return EndOfStatement();
    }

    // Writes to the innermost frame when a function runs, otherwise to the page's globals, which
    // outlive this run.
    void Declare(const std::wstring& name, const Value& value)
    {
        if (!frames_.empty())
            frames_.back().locals[name] = value;
        else
            context_.globals[name] = value;
    }

    // Enters the chain of operator methods, one per precedence level, each reading its operands
    // through the next tighter one. In "1 + 2 * 3" Additive reads 1, then asks Multiplicative for
    // the right side, which returns 6, and the sum is 7. The loops group from the left, so "8 - 3
    // - 2" is 3.
    bool Expression(bool exec, Value& out)
    {
        if (++depth_ > kMaxDepth) return Fail(L"nesting too deep");
        bool ok = LogicalOr(exec, out);
        --depth_;
        return ok;
    }

    // Yields the deciding operand itself, not a boolean: 0 || "x" gives "x". When the left side is
    // true, the right one is read without effect, so a call in it does not happen.
    bool LogicalOr(bool exec, Value& out)
    {
        if (!LogicalAnd(exec, out)) return false;
        while (IsPunct(L"||")) {
            ++pos_;
            bool evaluate = exec && !ToBoolean(out);
            Value right;
            if (!LogicalAnd(evaluate, right)) return false;
            if (evaluate) out = right;
        }
        return true;
    }

    // The mirror of LogicalOr: the right side runs only when the left is true, and 0 && f() gives
    // 0 without calling f.
    bool LogicalAnd(bool exec, Value& out)
    {
        if (!Equality(exec, out)) return false;
        while (IsPunct(L"&&")) {
            ++pos_;
            bool evaluate = exec && ToBoolean(out);
            Value right;
            if (!Equality(evaluate, right)) return false;
            if (evaluate) out = right;
        }
        return true;
    }

    bool Equality(bool exec, Value& out)
    {
        if (!Relational(exec, out)) return false;
        while (IsPunct(L"==") || IsPunct(L"!=") || IsPunct(L"===") || IsPunct(L"!==")) {
            std::wstring op = Peek().text;
            ++pos_;
            Value right;
            if (!Relational(exec, right)) return false;
            // The three-character signs are the strict ones; the first character then tells equal
            // from unequal.
            bool equal = op.size() == 3 ? StrictEquals(out, right) : LooseEquals(out, right);
            out = Value::Boolean(op[0] == L'=' ? equal : !equal);
        }
        return true;
    }

    bool Relational(bool exec, Value& out)
    {
        if (!Additive(exec, out)) return false;
        while (IsPunct(L"<") || IsPunct(L">") || IsPunct(L"<=") || IsPunct(L">=")) {
            std::wstring op = Peek().text;
            ++pos_;
            Value right;
            if (!Additive(exec, right)) return false;
            int order;
            // Two strings compare character by character, so "10" < "9" is true, while 10 < 9 is
            // false. If one side is not a string, both are taken as numbers.
            if (out.kind == ValueKind::String && right.kind == ValueKind::String) {
                order = out.text < right.text ? -1 : out.text > right.text ? 1 : 0;
            } else {
                double a = ToNumber(out), b = ToNumber(right);
                // NaN has no order, so all four comparisons are false; the three-way order below
                // would make it look equal and turn <= and >= true. The loop goes on, because
                // another comparison may follow.
                if (std::isnan(a) || std::isnan(b)) {
                    out = Value::Boolean(false);
                    continue;
                }
                order = a < b ? -1 : a > b ? 1 : 0;
            }
            bool r = op == L"<" ? order < 0 : op == L">" ? order > 0 : op == L"<=" ? order <= 0 : order >= 0;
            out = Value::Boolean(r);
        }
        return true;
    }

    bool Additive(bool exec, Value& out)
    {
        if (!Multiplicative(exec, out)) return false;
        while (IsPunct(L"+") || IsPunct(L"-")) {
            bool plus = Peek().text == L"+";
            ++pos_;
            Value right;
            if (!Multiplicative(exec, right)) return false;
            // One string operand turns the plus into joining. As grouping runs from the left, 1 +
            // 2 + "3" adds first and gives "33". In skipped code the text is not built.
            if (plus && (out.kind == ValueKind::String || right.kind == ValueKind::String)) {
                if (exec) out = Value::String(ToText(out) + ToText(right));
            } else {
                out = Value::Number(plus ? ToNumber(out) + ToNumber(right) : ToNumber(out) - ToNumber(right));
            }
        }
        return true;
    }

    bool Multiplicative(bool exec, Value& out)
    {
        if (!Unary(exec, out)) return false;
        while (IsPunct(L"*") || IsPunct(L"/") || IsPunct(L"%")) {
            wchar_t op = Peek().text[0];
            ++pos_;
            Value right;
            if (!Unary(exec, right)) return false;
            double a = ToNumber(out), b = ToNumber(right);
            // fmod keeps the sign of the left operand, as script expects: -7 % 3 is -1. Division
            // by zero gives infinity or NaN, not an error.
            out = Value::Number(op == L'*' ? a * b : op == L'/' ? a / b : std::fmod(a, b));
        }
        return true;
    }

    // Has its own depth count, because a row of signs such as "!!!!x" recurses here without
    // passing through Expression.
    bool Unary(bool exec, Value& out)
    {
        if (++depth_ > kMaxDepth) return Fail(L"nesting too deep");
        bool ok = UnaryBody(exec, out);
        --depth_;
        return ok;
    }

    bool UnaryBody(bool exec, Value& out)
    {
        if (IsPunct(L"!")) {
            ++pos_;
            if (!Unary(exec, out)) return false;
            out = Value::Boolean(!ToBoolean(out));
            return true;
        }
        if (IsPunct(L"-") || IsPunct(L"+")) {
            bool minus = Peek().text == L"-";
            ++pos_;
            if (!Unary(exec, out)) return false;
            out = Value::Number(minus ? -ToNumber(out) : ToNumber(out));
            return true;
        }
        if (IsWord(L"typeof")) {
            ++pos_;
            return TypeofOperator(exec, out);
        }
        return Primary(exec, out);
    }

    // Unlike reading a name, this must not fail for one that is unknown; it gives "undefined".
    // Names and dotted paths are therefore looked up here, and literals, calls and other operands
    // go through Unary.
    bool TypeofOperator(bool exec, Value& out)
    {
        if (Peek().kind == Token::Identifier && !IsPunct(L"(", 1) && !IsPunct(L".", 1)) {
            std::wstring name = Peek().text;
            if (!IsKeywordValue(name)) {
                ++pos_;
                if (!exec) return true;
                if (context_.functions.count(name) || host_.HasNative(name)) {
                    out = Value::String(L"function");
                } else {
                    Value v;
                    out = Value::String(Lookup(name, v) ? TypeName(v) : L"undefined");
                }
                return true;
            }
        }
        if (Peek().kind == Token::Identifier && IsPunct(L".", 1)) {
            // Whether the path is read or called shows only after it, so the position is saved;
            // for a call it is put back and the whole operand is evaluated from its start.
            size_t saved = pos_;
            std::vector<std::wstring> path;
            if (!ReadPath(path)) return false;
            if (!IsPunct(L"(")) {
                if (!exec) return true;
                std::wstring name = CalleeName(path);
                if (!name.empty() && (context_.functions.count(name) || host_.HasNative(name))) {
                    out = Value::String(L"function");
                    return true;
                }
                Value v;
                bool known = (path.size() == 2 && path[0] == L"document" && path[1] == L"title") ||
                             (!name.empty() && Lookup(name, v));
                if (known && v.kind == ValueKind::Undefined && path[0] == L"document") v = Value::String(host_.PageTitle());
                out = Value::String(known ? TypeName(v) : L"undefined");
                return true;
            }
            pos_ = saved;
        }
        if (!Unary(exec, out)) return false;
        out = Value::String(TypeName(out));
        return true;
    }

    static std::wstring TypeName(const Value& v)
    {
        switch (v.kind) {
        case ValueKind::Undefined: return L"undefined";
        // As in the language, where typeof null is "object".
        case ValueKind::Null: return L"object";
        case ValueKind::Boolean: return L"boolean";
        case ValueKind::Number: return L"number";
        case ValueKind::String: return L"string";
        }
        return L"undefined";
    }

    static bool IsKeywordValue(const std::wstring& w)
    {
        return w == L"true" || w == L"false" || w == L"null" || w == L"undefined" || w == L"NaN" ||
               w == L"Infinity";
    }

    // Must be called on an identifier, which is taken without a check. The dotted names are
    // gathered as a list and interpreted as a whole later, because this subset has no property
    // access on values.
    bool ReadPath(std::vector<std::wstring>& path)
    {
        path.push_back(Peek().text);
        ++pos_;
        while (IsPunct(L".")) {
            ++pos_;
            if (Peek().kind != Token::Identifier) return Fail(L"expected a name after '.'");
            path.push_back(Peek().text);
            ++pos_;
        }
        return true;
    }

    static std::wstring JoinPath(const std::vector<std::wstring>& path)
    {
        std::wstring out;
        for (size_t i = 0; i < path.size(); ++i) out += (i ? L"." : L"") + path[i];
        return out;
    }

    // The global name a path calls: "f" and "window.f" both call f.
    static std::wstring CalleeName(const std::vector<std::wstring>& path)
    {
        if (path.size() == 1) return path[0];
        if (path.size() == 2 && (path[0] == L"window" || path[0] == L"self")) return path[1];
        // Empty means that the path names no global; callers turn that into their "not supported"
        // error or test for it.
        return {};
    }

    // Looks in the innermost frame and then in the globals. Frames further out are not searched,
    // so a function does not see the locals of its caller.
    bool Lookup(const std::wstring& name, Value& out)
    {
        if (!frames_.empty()) {
            auto it = frames_.back().locals.find(name);
            if (it != frames_.back().locals.end()) {
                out = it->second;
                return true;
            }
        }
        auto it = context_.globals.find(name);
        if (it == context_.globals.end()) return false;
        out = it->second;
        return true;
    }

    // Page title and address are asked from the host at each read, before variables are
    // considered. A name that exists only as a function gets its own message, so that it is not
    // mistaken for a missing one.
    bool ReadPathValue(const std::vector<std::wstring>& path, Value& out)
    {
        if (path.size() == 2 && path[0] == L"document" && path[1] == L"title") {
            out = Value::String(host_.PageTitle());
            return true;
        }
        if (IsLocation(path, L"href") || (path.size() == 2 && path[0] == L"document" && path[1] == L"URL")) {
            out = Value::String(host_.PageUrl());
            return true;
        }
        std::wstring name = CalleeName(path);
        if (name.empty()) return Fail(JoinPath(path) + L" is not supported");
        if (Lookup(name, out)) return true;
        if (context_.functions.count(name) || host_.HasNative(name))
            return Fail(L"functions as values are not supported: " + name);
        return Fail(name + L" is not defined");
    }

    // Changes a local of the running function if there is one of that name; otherwise the name is
    // set as a global, and created if need be. The title goes to the host as text.
    bool Assign(const std::vector<std::wstring>& path, const Value& value)
    {
        if (path.size() == 2 && path[0] == L"document" && path[1] == L"title") {
            host_.SetTitle(ToText(value));
            return true;
        }
        std::wstring name = CalleeName(path);
        if (name.empty()) return Fail(JoinPath(path) + L" is not supported");
        if (!frames_.empty()) {
            auto it = frames_.back().locals.find(name);
            if (it != frames_.back().locals.end()) {
                it->second = value;
                return true;
            }
        }
        context_.globals[name] = value;
        return true;
    }

    // Reads one operand: a literal, a bracketed expression, or a path that is then called,
    // assigned or read. What follows the path decides which, so the checks below come in that
    // order.
    bool Primary(bool exec, Value& out)
    {
        const Token& t = Peek();
        switch (t.kind) {
        case Token::Number:
            out = Value::Number(t.number);
            ++pos_;
            return true;
        case Token::String:
            out = Value::String(t.text);
            ++pos_;
            return true;
        case Token::Punct:
            if (t.text == L"(") {
                ++pos_;
                return Expression(exec, out) && Expect(L")");
            }
            return Fail(L"unexpected '" + t.text + L"'");
        case Token::End: return Fail(L"unexpected end of script");
        case Token::Identifier: break;
        }
        if (t.text == L"true" || t.text == L"false") {
            out = Value::Boolean(t.text == L"true");
            ++pos_;
            return true;
        }
        if (t.text == L"null") {
            out = Value::Null();
            ++pos_;
            return true;
        }
        if (t.text == L"undefined" || t.text == L"NaN" || t.text == L"Infinity") {
            out = t.text == L"undefined" ? Value::Undefined()
                  : t.text == L"NaN"     ? Value::Number(std::nan(""))
                                         : Value::Number(INFINITY);
            ++pos_;
            return true;
        }
        std::vector<std::wstring> path;
        if (!ReadPath(path)) return false;
        if (IsPunct(L"(")) {
            ++pos_;
            std::vector<Value> args;
            // Arguments are evaluated from left to right, and a comma before the closing bracket
            // is accepted. In skipped code they are read too, and their values go unused.
            while (!IsPunct(L")")) {
                Value arg;
                if (!Expression(exec, arg)) return false;
                args.push_back(std::move(arg));
                if (IsPunct(L",")) {
                    ++pos_;
                } else if (!IsPunct(L")")) {
                    return Fail(L"expected ',' or ')'");
                }
            }
            ++pos_;
            // Taken out before the general call, because an element exists here only together with
            // the member that follows it.
            if (path.size() == 2 && path[0] == L"document" && path[1] == L"getElementById")
                return ElementMember(exec, args, out);
            if (IsPunct(L".") || IsPunct(L"(") || IsPunct(L"["))
                return Fail(L"calls on a call's result are not supported");
            if (!exec) return true;
            return CallPath(path, args, out);
        }
        if (IsPunct(L"=")) {
            ++pos_;
            // The right side is a full expression, so "a = b = 1" assigns b first and hands 1 on
            // to a. The assigned value is also the value of the whole.
            if (!Expression(exec, out)) return false;
            return !exec || Assign(path, out);
        }
        // Refused even in code that does not run, since the reader cannot move past syntax it does
        // not know. An unknown name, by contrast, is an error only when it is evaluated.
        if (IsPunct(L"[") || IsPunct(L"+=") || IsPunct(L"-=") || IsPunct(L"++") || IsPunct(L"--") ||
            IsPunct(L"=>") || IsPunct(L"?"))
            return Fail(L"'" + Peek().text + L"' is not supported");
        if (!exec) return true;
        return ReadPathValue(path, out);
    }

    // Accepts location.member, window.location.member and document.location.member; any other
    // prefix or a longer path is not a match.
    static bool IsLocation(const std::vector<std::wstring>& path, const wchar_t* member)
    {
        size_t n = path.size();
        if (n < 2 || path[n - 1] != member || path[n - 2] != L"location") return false;
        return n == 2 || (n == 3 && (path[0] == L"window" || path[0] == L"document"));
    }

    // document.getElementById(id) followed by .textContent or .innerText,
    // read, assigned or appended to. Elements are not values of their own.
    bool ElementMember(bool exec, const std::vector<Value>& args, Value& out)
    {
        if (!IsPunct(L".") || Peek(1).kind != Token::Identifier)
            return Fail(L"elements as values are not supported");
        std::wstring member = Peek(1).text;
        if (member != L"textContent" && member != L"innerText")
            return Fail(L"element." + member + L" is not supported");
        // Moves past the dot and the member name. The checks above come first and also hold for
        // skipped code.
        pos_ += 2;
        std::wstring id = args.empty() ? std::wstring(L"undefined") : ToText(args[0]);
        std::wstring missing = L"document.getElementById(\"" + id + L"\") is null";
        bool lineBreaks = member == L"innerText";
        // Appending reads the present text and writes the whole back: with "ab" in the element, +=
        // "c" stores "abc", which is also the value of the expression. The member name decides the
        // line break flag handed to the host.
        bool append = IsPunct(L"+=");
        if (IsPunct(L"=") || append) {
            ++pos_;
            if (!Expression(exec, out)) return false;
            if (!exec) return true;
            std::wstring text = ToText(out);
            if (append) {
                std::wstring before;
                if (!host_.ElementText(id, before)) return Fail(missing);
                text = before + text;
                out = Value::String(text);
            }
            if (!host_.SetElementText(id, text, lineBreaks)) return Fail(missing);
            return true;
        }
        if (!exec) return true;
        std::wstring text;
        if (!host_.ElementText(id, text)) return Fail(missing);
        out = Value::String(text);
        return true;
    }

    // setTimeout takes the script as text (functions are not values here).
    bool CallTimer(const std::wstring& name, const std::vector<Value>& args, Value& out)
    {
        outcome_.calls.push_back(DescribeCall(name, args));
        out = Value::Undefined();
        if (name == L"clearTimeout") {
            if (!args.empty()) {
                double id = ToNumber(args[0]);
                // The range is tested before the cast, because converting a double outside int is
                // undefined; NaN fails both comparisons. Other ids are ignored without an error,
                // and a fraction is cut off, so 2.7 cancels 2.
                if (id >= 1 && id <= 2147483647.0) host_.CancelScheduled(static_cast<int>(id));
            }
            return true;
        }
        if (args.empty() || args[0].kind != ValueKind::String) return Fail(L"setTimeout needs the script as text");
        double delay = args.size() > 1 ? ToNumber(args[1]) : 0;
        // Written as a negation because NaN compares false with everything: -5 and NaN both become
        // 0. The cap below keeps the conversion to unsigned in range.
        if (!(delay >= 0)) delay = 0;  // also NaN
        if (delay > 2147483647.0) delay = 2147483647.0;
        int id = 0;
        if (!host_.ScheduleScript(args[0].text, static_cast<unsigned>(delay), id))
            return Fail(L"setTimeout could not be scheduled");
        out = Value::Number(id);
        return true;
    }

    // Sorts out the built-in paths before looking for a function by name. Reload only asks the
    // host, and the script goes on. Any member of console writes its arguments to the log, joined
    // by spaces, and a plain alert logs its first one; neither is recorded among the calls.
    bool CallPath(const std::vector<std::wstring>& path, const std::vector<Value>& args, Value& out)
    {
        if (IsLocation(path, L"reload")) {
            outcome_.calls.push_back(DescribeCall(L"location.reload", args));
            host_.RequestReload();
            out = Value::Undefined();
            return true;
        }
        if (path.size() == 2 && path[0] == L"console") {
            std::wstring line;
            for (size_t i = 0; i < args.size(); ++i) line += (i ? L" " : L"") + ToText(args[i]);
            host_.Log(line);
            out = Value::Undefined();
            return true;
        }
        if (path.size() == 1 && path[0] == L"alert") {
            host_.Log(args.empty() ? std::wstring() : ToText(args[0]));
            out = Value::Undefined();
            return true;
        }
        std::wstring name = CalleeName(path);
        if (name.empty()) return Fail(JoinPath(path) + L"() is not supported");
        // A function of the page or the host under one of these names takes precedence over the
        // built-in timer.
        if ((name == L"setTimeout" || name == L"clearTimeout") && !context_.functions.count(name) &&
            !host_.HasNative(name))
            return CallTimer(name, args, out);
        return CallByName(name, args, out, false);
    }

    bool CallByName(const std::wstring& name, const std::vector<Value>& args, Value& out, bool topLevel)
    {
        if (!Step()) return false;
        // Recorded before the name is resolved, so a call to an undefined function appears in the
        // outcome too. A page function hides a native one of the same name; when the host has none
        // either, its false becomes the error.
        outcome_.calls.push_back(DescribeCall(name, args));
        auto fn = context_.functions.find(name);
        if (fn != context_.functions.end()) return CallPageFunction(fn->second, args, out);
        if (host_.CallNative(name, args, out)) return true;
        (void)topLevel;
        return Fail(name + L" is not defined");
    }

    // Takes the function by value: its body may declare the same name again, which overwrites the
    // entry in the context while this call still reads from it.
    bool CallPageFunction(PageFunction fn, const std::vector<Value>& args, Value& out)
    {
        if (frames_.size() >= 64) return Fail(L"too much recursion");
        Frame frame;
        // Missing arguments become undefined, and surplus ones are dropped: f(1) for "function
        // f(a, b)" leaves b undefined.
        for (size_t i = 0; i < fn.parameters.size(); ++i)
            frame.locals[fn.parameters[i]] = i < args.size() ? args[i] : Value::Undefined();
        // The body may belong to another script's token list, so list and position are saved
        // together and restored together; a position means nothing in the wrong list.
        auto savedTokens = tokens_;
        size_t savedPos = pos_;
        frames_.push_back(std::move(frame));
        tokens_ = fn.tokens;
        pos_ = fn.bodyBegin;
        bool ok = true;
        while (ok && pos_ < fn.bodyEnd && !returning_) ok = Statement(true);
        out = returning_ ? returnValue_ : Value::Undefined();
        // Cleared here so that the return ends this function only; left set, it would stop the
        // caller's statements as well.
        returning_ = false;
        returnValue_ = Value::Undefined();
        frames_.pop_back();
        tokens_ = savedTokens;
        pos_ = savedPos;
        return ok;
    }

    ScriptContext& context_;
    ScriptHost& host_;
    ScriptOutcome& outcome_;
    // One default token, so that Peek has something to read when a function is called without a
    // program.
    std::shared_ptr<const TokenList> tokens_ = std::make_shared<TokenList>(1);
    size_t pos_ = 0;
    // Empty at the top level; declarations, returns and the script's result all depend on that.
    std::vector<Frame> frames_;
    bool returning_ = false;
    Value returnValue_;
    int depth_ = 0;
    long steps_ = 0;
    // Stays empty until the first failure.
    std::wstring error_;
};

} // namespace

// Splits the whole text first, so a bad string or number stops the script before any of it runs or
// any function is registered. After a later failure the outcome keeps the calls made so far, and
// the changes to context and page stay.
ScriptOutcome RunScript(const std::wstring& source, ScriptContext& context, ScriptHost& host)
{
    ScriptOutcome outcome;
    auto tokens = std::make_shared<TokenList>();
    std::wstring error;
    if (!Tokenize(source, *tokens, error)) {
        outcome.ok = false;
        outcome.error = L"syntax error: " + error;
        return outcome;
    }
    Interpreter interpreter(context, host, outcome);
    if (!interpreter.RunProgram(tokens)) {
        outcome.ok = false;
        outcome.error = interpreter.Error();
    }
    return outcome;
}

// Calls a function that an earlier run left in the context, or a native one, without any script
// text. The result is the function's return value, and it is set only on success.
ScriptOutcome CallFunction(const std::wstring& name, const std::vector<Value>& args, ScriptContext& context,
                           ScriptHost& host)
{
    ScriptOutcome outcome;
    Interpreter interpreter(context, host, outcome);
    Value result;
    if (!interpreter.Call(name, args, result)) {
        outcome.ok = false;
        outcome.error = interpreter.Error();
    } else {
        outcome.result = result;
    }
    return outcome;
}

// Reads a comma-separated list of literals without running anything: names, calls and operators
// are refused. Empty text gives no arguments and succeeds. On failure `args` may hold those read
// before the error, so callers must look at the return value.
bool ParseLiteralArguments(const std::wstring& text, std::vector<Value>& args, std::wstring& error)
{
    args.clear();
    TokenList tokens;
    if (!Tokenize(text, tokens, error)) return false;
    size_t i = 0;
    while (tokens[i].kind != Token::End) {
        bool negative = false;
        if (tokens[i].kind == Token::Punct && (tokens[i].text == L"-" || tokens[i].text == L"+")) {
            negative = tokens[i].text == L"-";
            ++i;
            // A sign goes with a number, Infinity or NaN only, so -2.5 is accepted and -"3" is
            // not. Stepping past the sign stays in the list because the end token follows at the
            // latest.
            if (tokens[i].kind != Token::Number && !(tokens[i].kind == Token::Identifier &&
                                                     (tokens[i].text == L"Infinity" || tokens[i].text == L"NaN"))) {
                error = L"a sign must be followed by a number";
                return false;
            }
        }
        const Token& t = tokens[i];
        Value v;
        if (t.kind == Token::Number) {
            v = Value::Number(negative ? -t.number : t.number);
        } else if (t.kind == Token::String) {
            v = Value::String(t.text);
        } else if (t.kind == Token::Identifier && t.text == L"true") {
            v = Value::Boolean(true);
        } else if (t.kind == Token::Identifier && t.text == L"false") {
            v = Value::Boolean(false);
        } else if (t.kind == Token::Identifier && t.text == L"null") {
            v = Value::Null();
        } else if (t.kind == Token::Identifier && t.text == L"undefined") {
            v = Value::Undefined();
        } else if (t.kind == Token::Identifier && t.text == L"NaN") {
            v = Value::Number(std::nan(""));
        } else if (t.kind == Token::Identifier && t.text == L"Infinity") {
            v = Value::Number(negative ? -INFINITY : INFINITY);
        } else {
            error = L"not a literal: " + t.text;
            return false;
        }
        args.push_back(std::move(v));
        ++i;
        if (tokens[i].kind == Token::End) break;
        if (!(tokens[i].kind == Token::Punct && tokens[i].text == L",")) {
            error = L"expected ','";
            return false;
        }
        ++i;
        // A comma promises another argument, so "1," is an error here, although a call in a script
        // accepts it.
        if (tokens[i].kind == Token::End) {
            error = L"missing argument after ','";
            return false;
        }
    }
    return true;
}

} // namespace qbwke
