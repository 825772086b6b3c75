/*
 * Reads a small block-structured script into a tree of registry keys, and writes that tree to the
 * registry or removes it. Parser splits the text into tokens and descends recursively through the
 * blocks, and the tree reaches the caller only if the whole text parsed. ApplyKey and RemoveKey
 * later walk the same tree, with RootKey turning a block's root into the handle the caller
 * supplied. Applying stops at the first failure, while removing continues and reports the first
 * one.
 */
#include "RegistryScript.h"

#include "foundation/Win32Handles.h"

#include <cwctype>

namespace broker {
namespace {

// Deep enough for any real script; bounds the recursion on hostile input.
constexpr int kMaxDepth = 32;

bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towupper(a[i]) != std::towupper(b[i])) return false;
    }
    return true;
}

struct Token {
    std::wstring text;
    // Separates text from syntax: a quoted '{' or 'val' is a plain name, while the bare form is a
    // brace or a keyword.
    bool quoted = false;
    // The line the token starts on, which for a quoted string with line breaks differs from the
    // parser's current line.
    int line = 0;
};

// Recursive descent parser for one text. It keeps a view of the text and a reference to the
// replacements, so both must outlive it.
class Parser {
public:
    Parser(std::wstring_view text, const Replacements& replacements)
        : text_(text), replacements_(replacements) {}

    // Reads blocks such as HKCR { ... } until the text ends; an empty text gives a script without
    // blocks. A helper that returns false has already recorded its message, so the bare Fail()
    // calls merely supply the return code.
    HRESULT Parse(RegistryScript* script)
    {
        script->roots.clear();
        Token token;
        while (true) {
            bool atEnd = false;
            if (!Next(&token, &atEnd)) return Fail();
            if (atEnd) return S_OK;
            ScriptRootBlock block;
            if (token.quoted || !RootFromName(token.text, &block.root)) {
                return Fail(token.line, L"unknown root key '" + token.text + L"'");
            }
            if (!Expect(L"{")) return Fail();
            if (!ParseKeys(&block.keys, nullptr, 1)) return Fail();
            script->roots.push_back(std::move(block));
        }
    }

    std::wstring Error() const { return error_; }

private:
    // The first message wins. For an unterminated value name, Next records "unterminated string",
    // and the "value name missing" that ParseKeys reports afterwards does not replace it.
    HRESULT Fail(int line = 0, const std::wstring& reason = {})
    {
        if (error_.empty()) error_ = L"line " + std::to_wstring(line) + L": " + reason;
        return kScriptSyntaxError;
    }
    // The same as Fail for the methods that return bool, so they can record a message and return
    // false in one statement.
    bool Failed(int line, const std::wstring& reason)
    {
        Fail(line, reason);
        return false;
    }

    static bool RootFromName(const std::wstring& name, ScriptRoot* root)
    {
        if (EqualsNoCase(name, L"HKCR") || EqualsNoCase(name, L"HKEY_CLASSES_ROOT")) {
            *root = ScriptRoot::ClassesRoot;
        } else if (EqualsNoCase(name, L"HKCU") || EqualsNoCase(name, L"HKEY_CURRENT_USER")) {
            *root = ScriptRoot::CurrentUser;
        } else if (EqualsNoCase(name, L"HKLM") || EqualsNoCase(name, L"HKEY_LOCAL_MACHINE")) {
            *root = ScriptRoot::LocalMachine;
        } else {
            return false;
        }
        return true;
    }

    // Reads the keys and values of one block up to its closing brace. `key`
    // is null at the root, where values have no key to go to.
    bool ParseKeys(std::vector<ScriptKey>* keys, ScriptKey* key, int depth)
    {
        // The block of a root key has depth 1, so 32 nested blocks pass and the 33rd is refused.
        if (depth > kMaxDepth) return Failed(line_, L"keys nested too deeply");
        Token token;
        while (true) {
            bool atEnd = false;
            if (!Next(&token, &atEnd)) return false;
            if (atEnd) return Failed(line_, L"missing '}' at the end of the script");
            if (!token.quoted && token.text == L"}") return true;
            if (!token.quoted && (token.text == L"{" || token.text == L"=")) {
                return Failed(token.line, L"unexpected '" + token.text + L"'");
            }
            // A key that is really called val has to be quoted in the script; the same goes for
            // ForceRemove and NoRemove below.
            if (!token.quoted && EqualsNoCase(token.text, L"val")) {
                if (!key) return Failed(token.line, L"a value outside any key");
                ScriptValue value;
                if (!Next(&token, &atEnd) || atEnd) return Failed(line_, L"value name missing");
                if (!token.quoted && (token.text == L"{" || token.text == L"}" || token.text == L"=")) {
                    return Failed(token.line, L"value name missing");
                }
                value.name = token.text;
                if (!Expect(L"=") || !ParseTypedValue(&value)) return false;
                key->values.push_back(std::move(value));
                continue;
            }
            ScriptKey child;
            if (!token.quoted && EqualsNoCase(token.text, L"ForceRemove")) {
                child.mode = RemoveMode::ForceRemove;
            } else if (!token.quoted && EqualsNoCase(token.text, L"NoRemove")) {
                child.mode = RemoveMode::NoRemove;
            }
            // After a mode word the token still holds that word, so the key's name is read next. A
            // brace or equals sign there means the name was left out.
            if (child.mode != RemoveMode::Normal) {
                if (!Next(&token, &atEnd) || atEnd) return Failed(line_, L"key name missing");
                if (!token.quoted && (token.text == L"{" || token.text == L"}" || token.text == L"=")) {
                    return Failed(token.line, L"key name missing");
                }
            }
            // Reached by '' or by a replacement with empty text. The registry functions take an
            // empty subkey name as the parent itself, so such an entry would act on the wrong key.
            if (token.text.empty()) return Failed(token.line, L"empty key name");
            child.name = token.text;
            // Optional "= type value", then an optional block.
            size_t mark = pos_;
            // Position and line are saved together because the next token is read only to see what
            // it is. In 'A' = s 'x' 'B' the parser reads 'B' while looking for a brace, then steps
            // back so that 'B' starts the next entry.
            int markLine = line_;
            if (!Next(&token, &atEnd)) return false;
            if (!atEnd && !token.quoted && token.text == L"=") {
                child.hasDefault = true;
                if (!ParseTypedValue(&child.defaultValue)) return false;
                mark = pos_;
                markLine = line_;
                if (!Next(&token, &atEnd)) return false;
            }
            if (!atEnd && !token.quoted && token.text == L"{") {
                // The child is both the receiver of the block's values and the owner of its
                // subkeys. It is moved into the parent's list only after its block is complete.
                if (!ParseKeys(&child.subkeys, &child, depth + 1)) return false;
            } else {
                pos_ = mark;  // not ours: the next entry's first token
                line_ = markLine;
            }
            keys->push_back(std::move(child));
        }
    }

    // Reads a type letter and its data, and stores the bytes exactly as RegSetValueExW will take
    // them. The type must be unquoted; the data may be either.
    bool ParseTypedValue(ScriptValue* value)
    {
        Token type, data;
        bool atEnd = false;
        if (!Next(&type, &atEnd) || atEnd) return Failed(line_, L"value type missing");
        if (!Next(&data, &atEnd) || atEnd) return Failed(line_, L"value missing");
        // Without this check, a script that forgot the data would have its closing brace taken as
        // the value's text.
        if (!data.quoted && (data.text == L"{" || data.text == L"}" || data.text == L"=")) {
            return Failed(data.line, L"value missing");
        }
        if (!type.quoted && (EqualsNoCase(type.text, L"s") || EqualsNoCase(type.text, L"e"))) {
            value->type = EqualsNoCase(type.text, L"s") ? REG_SZ : REG_EXPAND_SZ;
            const BYTE* bytes = reinterpret_cast<const BYTE*>(data.text.c_str());
            // The terminating zero is part of the stored data, as registry strings expect: abc
            // becomes (3 + 1) * 2 = 8 bytes.
            value->data.assign(bytes, bytes + (data.text.size() + 1) * sizeof(wchar_t));
            return true;
        }
        if (!type.quoted && EqualsNoCase(type.text, L"d")) {
            DWORD number = 0;
            if (!ParseNumber(data.text, &number)) return Failed(data.line, L"bad number '" + data.text + L"'");
            value->type = REG_DWORD;
            const BYTE* bytes = reinterpret_cast<const BYTE*>(&number);
            value->data.assign(bytes, bytes + sizeof(number));
            return true;
        }
        if (!type.quoted && EqualsNoCase(type.text, L"b")) {
            value->type = REG_BINARY;
            if (!ParseHex(data.text, &value->data)) return Failed(data.line, L"bad binary '" + data.text + L"'");
            return true;
        }
        return Failed(type.line, L"unknown value type '" + type.text + L"'");
    }

    // Accepts decimal digits, or hexadecimal ones after 0x; signs and blanks are refused. A
    // leading zero alone does not change the base, so 010 is ten.
    static bool ParseNumber(const std::wstring& text, DWORD* number)
    {
        if (text.empty()) return false;
        unsigned long long result = 0;
        size_t i = 0;
        unsigned base = 10;
        // A bare 0x is too short to match here, so it is read as decimal and refused at the x.
        if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
            base = 16;
            i = 2;
        }
        for (; i < text.size(); ++i) {
            wchar_t c = text[i];
            unsigned digit;
            if (c >= L'0' && c <= L'9') digit = c - L'0';
            else if (base == 16 && c >= L'a' && c <= L'f') digit = c - L'a' + 10;
            else if (base == 16 && c >= L'A' && c <= L'F') digit = c - L'A' + 10;
            else return false;
            result = result * base + digit;
            // Checked after every digit, so the 64-bit result cannot overflow: 4294967295 passes
            // and 4294967296 is refused.
            if (result > 0xFFFFFFFFull) return false;
        }
        *number = static_cast<DWORD>(result);
        return true;
    }

    // Two digits make one byte, so 0AFF gives the bytes 10 and 255. An odd number of digits is
    // refused, and empty text gives a value with no bytes.
    static bool ParseHex(const std::wstring& text, std::vector<BYTE>* bytes)
    {
        if (text.size() % 2 != 0) return false;
        bytes->clear();
        for (size_t i = 0; i < text.size(); i += 2) {
            int pair[2];
            for (int k = 0; k < 2; ++k) {
                wchar_t c = text[i + k];
                if (c >= L'0' && c <= L'9') pair[k] = c - L'0';
                else if (c >= L'a' && c <= L'f') pair[k] = c - L'a' + 10;
                else if (c >= L'A' && c <= L'F') pair[k] = c - L'A' + 10;
                else return false;
            }
            bytes->push_back(static_cast<BYTE>(pair[0] * 16 + pair[1]));
        }
        return true;
    }

    bool Expect(const wchar_t* what)
    {
        Token token;
        bool atEnd = false;
        if (!Next(&token, &atEnd)) return false;
        if (atEnd || token.quoted || token.text != what) {
            // At the end of the text no token was read and its line is still 0, so the parser's
            // current line is reported instead.
            return Failed(atEnd ? line_ : token.line, std::wstring(L"expected '") + what + L"'");
        }
        return true;
    }

    // The next token: a quoted string ('' is a quote inside it) or a run of
    // non-blank characters. Replacements are made inside the token, so a
    // replaced text (a path with a quote in it) cannot change the structure.
    bool Next(Token* token, bool* atEnd)
    {
        // At the end of the text this returns true with atEnd set and leaves the token as it was,
        // so callers must test atEnd before they look at the token.
        while (pos_ < text_.size() && std::iswspace(text_[pos_])) {
            if (text_[pos_] == L'\n') ++line_;
            ++pos_;
        }
        *atEnd = pos_ >= text_.size();
        if (*atEnd) return true;
        token->line = line_;
        // A quote opens a string only as the first character of a token. Bare tokens run to the
        // next blank, so braces and equals signs need blanks around them: A{ is a single token.
        token->quoted = text_[pos_] == L'\'';
        std::wstring raw;
        if (token->quoted) {
            ++pos_;
            while (true) {
                if (pos_ >= text_.size()) return Failed(token->line, L"unterminated string");
                wchar_t c = text_[pos_++];
                if (c == L'\'') {
                    // Two quotes in a row add one and the string goes on, so 'it''s' reads as
                    // it's; a single quote ends it.
                    if (pos_ < text_.size() && text_[pos_] == L'\'') {
                        raw += L'\'';
                        ++pos_;
                        continue;
                    }
                    break;
                }
                if (c == L'\n') ++line_;
                raw += c;
            }
        } else {
            while (pos_ < text_.size() && !std::iswspace(text_[pos_])) raw += text_[pos_++];
        }
        return Replace(raw, token->line, &token->text);
    }

    // Expands %NAME% from the replacements and turns %% into a single percent sign, so 100%%
    // becomes 100%. A percent sign without a partner, or a name that is not in the list, is a
    // syntax error.
    bool Replace(const std::wstring& raw, int line, std::wstring* out)
    {
        out->clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != L'%') {
                *out += raw[i];
                continue;
            }
            size_t end = raw.find(L'%', i + 1);
            if (end == std::wstring::npos) return Failed(line, L"unterminated replacement in '" + raw + L"'");
            std::wstring_view name(raw.data() + i + 1, end - i - 1);
            if (name.empty()) {
                *out += L'%';
            } else {
                const std::wstring* value = nullptr;
                // Names match regardless of case, and the first match is used.
                for (const auto& [key, text] : replacements_) {
                    if (EqualsNoCase(key, name)) {
                        value = &text;
                        break;
                    }
                }
                if (!value) return Failed(line, L"unknown replacement %" + std::wstring(name) + L"%");
                *out += *value;
            }
            // Jumps to the closing percent sign. Inserted text goes straight to the output and is
            // not scanned again, so a path containing a percent sign stays as it is.
            i = end;
        }
        return true;
    }

    std::wstring_view text_;
    const Replacements& replacements_;
    // Moves together with line_; code that resets one must reset the other, or later messages name
    // the wrong line.
    size_t pos_ = 0;
    int line_ = 1;
    std::wstring error_;
};

// Class entries go to whatever key the caller put in classesRoot, which is how the same script
// serves machine and per-user registration.
HKEY RootKey(ScriptRoot root, const RegistryRoots& roots)
{
    switch (root) {
    case ScriptRoot::CurrentUser: return roots.currentUser;
    case ScriptRoot::LocalMachine: return roots.localMachine;
    default: return roots.classesRoot;
    }
}

HRESULT FromWin32(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

HRESULT SetValue(HKEY key, const ScriptValue& value)
{
    // A null name addresses the key's default value, which the parser leaves without a name.
    return FromWin32(RegSetValueExW(key, value.name.empty() ? nullptr : value.name.c_str(), 0, value.type,
                                    value.data.data(), static_cast<DWORD>(value.data.size())));
}

// Creates the key or opens an existing one, then writes its default value, its named values and
// its subkeys. It returns at the first failure and leaves what was already written, so undoing
// that is up to the caller.
HRESULT ApplyKey(HKEY parent, const ScriptKey& key)
{
    // Clears the old tree first so that values from an earlier registration do not survive. A key
    // that was not there is no failure.
    if (key.mode == RemoveMode::ForceRemove) {
        LSTATUS status = RegDeleteTreeW(parent, key.name.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return FromWin32(status);
    }
    qb::UniqueRegKey opened;
    HRESULT hr = FromWin32(RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                           nullptr, opened.put(), nullptr));
    if (FAILED(hr)) return hr;
    if (key.hasDefault && FAILED(hr = SetValue(opened.get(), key.defaultValue))) return hr;
    for (const ScriptValue& value : key.values) {
        if (FAILED(hr = SetValue(opened.get(), value))) return hr;
    }
    for (const ScriptKey& child : key.subkeys) {
        if (FAILED(hr = ApplyKey(opened.get(), child))) return hr;
    }
    return S_OK;
}

// Undoes ApplyKey for one key. A key that is already gone counts as removed, and after a failure
// the remaining entries are still tried while result keeps the first error.
HRESULT RemoveKey(HKEY parent, const ScriptKey& key)
{
    // The whole tree goes, including entries the script does not name.
    if (key.mode == RemoveMode::ForceRemove) {
        LSTATUS status = RegDeleteTreeW(parent, key.name.c_str());
        return status == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(status);
    }
    qb::UniqueRegKey opened;
    LSTATUS status = RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_READ | KEY_WRITE, opened.put());
    if (status == ERROR_FILE_NOT_FOUND) return S_OK;
    if (status != ERROR_SUCCESS) return FromWin32(status);
    HRESULT result = S_OK;
    // Subkeys go first because RegDeleteKeyW refuses a key that still has some.
    for (const ScriptKey& child : key.subkeys) {
        HRESULT hr = RemoveKey(opened.get(), child);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    // Reached after the subkeys on purpose: a NoRemove key keeps itself and its values, but the
    // entries the script put below it are still taken out.
    if (key.mode == RemoveMode::NoRemove) return result;
    for (const ScriptValue& value : key.values) {
        status = RegDeleteValueW(opened.get(), value.name.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(result)) result = FromWin32(status);
    }
    // The result is not recorded here. A default value that remains is counted by the query below
    // and so keeps the key.
    if (key.hasDefault) RegDeleteValueW(opened.get(), L"");
    // What others put into the key keeps it.
    DWORD subkeys = 0, values = 0;
    if (RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys == 0 && values == 0) {
        // A deleted key lingers until its last handle is closed, so this one is closed before the
        // delete.
        opened.reset();
        status = RegDeleteKeyW(parent, key.name.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(result)) result = FromWin32(status);
    }
    return result;
}

} // namespace

HRESULT ParseRegistryScript(std::wstring_view text, const Replacements& replacements, RegistryScript* script,
                            std::wstring* error)
{
    Parser parser(text, replacements);
    // Parsing fills a local script, so on failure the caller's script is untouched and only the
    // message, if asked for, is handed out.
    RegistryScript parsed;
    HRESULT hr = parser.Parse(&parsed);
    if (FAILED(hr)) {
        if (error) *error = parser.Error();
        return hr;
    }
    *script = std::move(parsed);
    return S_OK;
}

// Keys are written in script order, and those before a failing one stay in place. RegisterServer
// relies on RemoveRegistryScript to take them out again.
HRESULT ApplyRegistryScript(const RegistryScript& script, const RegistryRoots& roots)
{
    for (const ScriptRootBlock& block : script.roots) {
        for (const ScriptKey& key : block.keys) {
            HRESULT hr = ApplyKey(RootKey(block.root, roots), key);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// Takes the same script that was applied. Running it on a registry with some or none of the keys
// succeeds too, which lets it clean up after a partial apply.
HRESULT RemoveRegistryScript(const RegistryScript& script, const RegistryRoots& roots)
{
    HRESULT result = S_OK;
    for (const ScriptRootBlock& block : script.roots) {
        for (const ScriptKey& key : block.keys) {
            HRESULT hr = RemoveKey(RootKey(block.root, roots), key);
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
    }
    return result;
}

} // namespace broker
