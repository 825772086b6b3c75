#pragma once
// The global script functions the office pages are written against: what each
// one reads, what it starts natively and the documents it hands back. Every
// handler runs on the UI thread inside the engine's call and answers at once.
#include "Office/services/ClientInfo.h"
#include "usercenter/UserCenterApi.h"
#include "Office/shell/WkeBinding.h"

#include <optional>
#include <string>

struct ScriptFunction {
    const char* name;
    jsNativeFunction function;
    unsigned argCount;  // as declared to the engine
};

// The fourteen functions, in the order they are bound.
constexpr size_t kScriptFunctionCount = 14;
const ScriptFunction* ScriptFunctions();

// Binds every function with the engine (process-wide), for the pages of the
// trusted origins only; nothing without an engine.
void BindScriptFunctions();
// Tells the engine which origins' pages may call the functions
// (TrustedOfficeOrigins); false when it refused them or cannot be told, and
// then no web page may.
bool TrustOfficeOrigins();
// Makes every new web view control bind the functions.
void InstallScriptBridge();

// The documents, built from plain values so they can be checked alone.
// The user document; nothing when the record has no user id.
std::optional<std::string> BuildUserDocument(const UserData& user, const std::wstring& token);
std::string BuildSoftDocument(const std::string& deviceId, const std::wstring& channelPrefix);
// One compact JSON object and a line feed.
std::string BuildClientDocument(const ClientInfo& info);

// The handlers' answers from the process's services; nothing means undefined.
std::optional<std::wstring> AnswerGetData(const std::wstring& selector);
std::optional<std::wstring> AnswerGetUserInfo(const std::wstring& selector);
std::optional<std::wstring> AnswerGetSoftData(const std::wstring& selector);

// Opens an http or https address in the default browser; anything else is
// ignored (false), so a page cannot start programs or open local files.
bool OpenPageUrl(const std::wstring& url);
// Tests watch what would be opened instead of starting a browser.
using PageUrlOpener = bool (*)(const std::wstring& url);
void SetPageUrlOpener(PageUrlOpener opener);
