/*
 * Connects script calls in a page to the program. InstallScriptBridge registers the binder, which
 * tells the engine the permitted origins and then binds the function table. A call enters a
 * handler, which reads its arguments, acts through the main window or a service, and returns
 * undefined or a string. The string answers are picked by a selector in the Answer functions and
 * mostly built as JSON by the Build functions. Addresses to open go through OpenPageUrl, which
 * alone consults the replaceable opener.
 */
#include "Office/shell/ScriptBridge.h"

#include "Office/services/Configure.h"
#include "Office/services/DeviceId.h"
#include "Office/services/UsageReporter.h"
#include "Office/services/UserSoft.h"
#include "Office/shell/MainDlg.h"
#include "Office/shell/OfficeSites.h"
#include "Office/shell/WebWindowRegistry.h"
#include "Office/shell/WkeWebkit.h"
#include "foundation/BrowserLaunch.h"
#include "foundation/DebugLog.h"
#include "foundation/Text.h"

#include <nlohmann/json.hpp>

namespace {

// By default dump throws on text that is not valid UTF-8. With this setting bad bytes become the
// replacement character, so a damaged name cannot throw an exception through the engine's call.
constexpr nlohmann::json::error_handler_t kReplaceBadUtf8 = nlohmann::json::error_handler_t::replace;

// Null means the default browser is used.
PageUrlOpener g_opener = nullptr;

// Arguments as the engine gives them; a missing engine operation reads as empty.
std::wstring WideArg(jsExecState es, int index)
{
    const WkeApi& api = Wke();
    if (!api.jsArg || !api.jsToStringW) return {};
    // The text is copied at once, so handlers need not know how long the engine keeps its buffer.
    const wchar_t* text = api.jsToStringW(es, api.jsArg(es, index));
    return text ? std::wstring(text) : std::wstring();
}

std::string NarrowArg(jsExecState es, int index)
{
    const WkeApi& api = Wke();
    if (!api.jsArg || !api.jsToString) return {};
    const char* text = api.jsToString(es, api.jsArg(es, index));
    return text ? std::string(text) : std::string();
}

jsValue Undefined()
{
    // An engine without the operation gets a zero-initialised value instead of a call through a
    // null pointer.
    return Wke().jsUndefined ? Wke().jsUndefined() : jsValue{};
}

jsValue Answer(jsExecState es, const std::optional<std::wstring>& text)
{
    // No value and empty text differ for the page: nullopt becomes undefined, while an empty
    // wstring becomes an empty string.
    if (!text || !Wke().jsStringW) return Undefined();
    return Wke().jsStringW(es, text->c_str());
}

// The page view of the tab whose page made the call, when the page names
// that tab by its key; a page cannot act for another tab. Without the engine's
// answer to "which view called" nothing is acted on.
ISoftPageView* CallerPageView(jsExecState es, const std::wstring& pageUrl)
{
    CMainDlg* window = CMainDlg::Instance();
    if (!window || !Wke().jsGetWebView) return nullptr;
    wkeWebView caller = Wke().jsGetWebView(es);
    CTabPageView* tab = window->FindTabPageByUrl(pageUrl);
    if (!caller || !tab || !tab->pageView) return nullptr;
    SWkeWebkit* webView = tab->pageView->GetWebView();
    // The key alone proves nothing, as a page can pass any text. The tab found by it must also
    // hold the very web view that made the call: a page in one tab that passes another tab's key
    // gets null, and its handler then does nothing.
    return webView && webView->GetWebView() == caller ? tab->pageView : nullptr;
}

std::wstring ReadLoginValue(const wchar_t* key)
{
    return CConfigure::GetInstance()->ReadUserInfoString(L"LoginUserInfo", key, L"");
}

// The handlers, in binding order.

jsValue WKE_CALL LoginCallbackString(jsExecState es)
{
    NarrowArg(es, 0);  // read and dropped: nothing here acts on it
    return Undefined();
}

jsValue WKE_CALL OpenUrl(jsExecState es)
{
    OpenPageUrl(WideArg(es, 0));
    return Undefined();
}

jsValue WKE_CALL Login(jsExecState)
{
    // The call only brings up the window and returns undefined; the page gets no login result from
    // it.
    ShowRegisteredWebWindow(kLoginWebWindowId);
    return Undefined();
}

jsValue WKE_CALL Pay(jsExecState)
{
    ShowRegisteredWebWindow(kPayWebWindowId);
    return Undefined();
}

jsValue WKE_CALL GetUser(jsExecState es)
{
    WideArg(es, 0);
    return Undefined();
}

jsValue WKE_CALL GetData(jsExecState es) { return Answer(es, AnswerGetData(WideArg(es, 0))); }

jsValue WKE_CALL PayCallbackString(jsExecState es)
{
    WideArg(es, 0);
    CWebWindows::Instance().Lookup(kPayWebWindowId);
    return Undefined();
}

jsValue WKE_CALL SetWebViewSize2(jsExecState es)
{
    WideArg(es, 0);
    WideArg(es, 1);
    WideArg(es, 2);
    CWebWindows::Instance().Lookup(kPayWebWindowId);
    return Undefined();
}

jsValue WKE_CALL GetUserInfo(jsExecState es) { return Answer(es, AnswerGetUserInfo(WideArg(es, 0))); }

jsValue WKE_CALL GetSoftData(jsExecState es) { return Answer(es, AnswerGetSoftData(WideArg(es, 0))); }

jsValue WKE_CALL UserAcList(jsExecState es)
{
    std::string list = NarrowArg(es, 0);
    // A caller that does not match its tab is ignored silently: the page receives undefined either
    // way.
    if (ISoftPageView* page = CallerPageView(es, WideArg(es, 1))) CUserSoft::Instance().SetSoftList(page, list);
    return Undefined();
}

jsValue WKE_CALL OnTabPage(jsExecState es)
{
    std::wstring url = WideArg(es, 0);
    std::wstring title = WideArg(es, 1);
    CMainDlg* window = CMainDlg::Instance();
    if (!window) return Undefined();
    // A new tab is only ever a web page: a local file or a page of text would
    // load as the program's own and reach every function. An open tab of any
    // address is still selected.
    if (IsWebAddress(url) || window->FindTabPageByUrl(url)) window->OpenOrSelect(url, title);
    return Undefined();
}

jsValue WKE_CALL UserClickSoft(jsExecState es)
{
    std::wstring id = WideArg(es, 0);
    if (ISoftPageView* page = CallerPageView(es, WideArg(es, 1))) CUserSoft::Instance().OnUserClickSoft(page, id);
    return Undefined();
}

jsValue WKE_CALL OnUpDd(jsExecState es)
{
    UsageReporter::GetInstance()->RecordEvent(NarrowArg(es, 0));
    return Undefined();
}

// The array size is fixed by kScriptFunctionCount, so the two must change together: too many rows
// fail to compile, and too few leave rows with a null name and function that the binding loop
// would still hand to the engine. Each count covers the highest index its handler reads, as with
// _userAcList, which reads 0 and 1.
const ScriptFunction kFunctions[kScriptFunctionCount] = {
    {"login_callback_string", &LoginCallbackString, 1},
    {"_openUrl", &OpenUrl, 1},
    {"_login", &Login, 0},
    {"_Pay", &Pay, 0},
    {"_getUser", &GetUser, 1},
    {"_getData", &GetData, 1},
    {"pay_callback_string", &PayCallbackString, 1},
    {"setWebViewSize2", &SetWebViewSize2, 3},
    {"getUserInfo", &GetUserInfo, 1},
    {"getSoftData", &GetSoftData, 1},
    {"_userAcList", &UserAcList, 2},
    {"_onTabPage", &OnTabPage, 2},
    {"_userClickSoft", &UserClickSoft, 2},
    {"_onUpDd", &OnUpDd, 1},
};

// A record text as UTF-8, read only within its field.
std::string UserText(const char (&field)[UserData::kTextSize]) { return qb::WideToUtf8(UserTextToWide(field)); }

} // namespace

const ScriptFunction* ScriptFunctions() { return kFunctions; }

void BindScriptFunctions()
{
    // The origins are sent before any function is bound, so no function exists ahead of the rule
    // on who may call it. A false result does not stop the binding.
    TrustOfficeOrigins();
    if (!Wke().jsBindFunction) return;
    for (const ScriptFunction& f : kFunctions) Wke().jsBindFunction(f.name, f.function, f.argCount);
}

bool TrustOfficeOrigins()
{
    // An engine without the operation trusts no web page: nothing to do.
    if (!Wke().wkeSetTrustedOrigins) return false;
    std::vector<std::wstring> origins = TrustedOfficeOrigins();
    // These pointers borrow from `origins`, which must stay alive and unchanged until the engine's
    // call returns.
    std::vector<const wchar_t*> texts;
    for (const std::wstring& origin : origins) texts.push_back(origin.c_str());
    bool ok = Wke().wkeSetTrustedOrigins(texts.data(), static_cast<int>(texts.size()));
    if (!ok) qb::DebugLog(L"script bridge: the engine refused the trusted origins; no web page may call the program");
    return ok;
}

void InstallScriptBridge() { SWkeWebkit::SetScriptBinder(&BindScriptFunctions); }

std::optional<std::string> BuildUserDocument(const UserData& user, const std::wstring& token)
{
    // The id is required, because the rest describes that user. The fallback name is built from it
    // too: id 42 without a nickname gives "ls42".
    std::string id = UserText(user.UserId);
    if (id.empty()) return std::nullopt;
    std::string nickName = UserText(user.NickName);
    nlohmann::json document = {
        {"id", id},
        {"nickName", nickName.empty() ? "ls" + id : nickName},
        {"uicon", UserText(user.AvatarUrl)},
        {"vipEndTime", static_cast<int64_t>(user.VipEndTime)},
        {"token", qb::WideToUtf8(token)},
    };
    std::string text = document.dump(4, ' ', false, kReplaceBadUtf8);
    if (text.empty()) return std::nullopt;
    return text;
}

std::string BuildSoftDocument(const std::string& deviceId, const std::wstring& channelPrefix)
{
    // Only the device id and the channel vary; the other values are constants that pages receive
    // exactly as written here.
    nlohmann::json document = {
        {"device", "PC"},
        {"deviceId", deviceId},
        {"projectId", "h4rnq8wxe"},
        {"productId", "t2bu6gkya"},
        {"qid", qb::WideToUtf8(channelPrefix)},
        {"ver", "10.2.1.9"},
        {"softFileName", "Quorbalin"},
    };
    return document.dump(4, ' ', false, kReplaceBadUtf8);
}

std::string BuildClientDocument(const ClientInfo& info)
{
    // Starting from an explicit object makes an empty `info` come out as {} instead of null. The
    // indent of -1 keeps everything on one line, so the added line feed ends the record.
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [name, value] : info) document[name] = value;
    return document.dump(-1, ' ', false, kReplaceBadUtf8) + "\n";
}

std::optional<std::wstring> AnswerGetData(const std::wstring& selector)
{
    // Selectors are compared exactly, including case. The first two return stored login text as it
    // is, while "params" builds a new document on each call.
    if (selector == L"token") return ReadLoginValue(L"token");
    if (selector == L"userData") return ReadLoginValue(L"data");
    if (selector == L"params")
        return qb::Utf8ToWide(BuildClientDocument(BuildClientInfo(*CConfigure::GetInstance())));
    return std::nullopt;
}

std::optional<std::wstring> AnswerGetUserInfo(const std::wstring& selector)
{
    if (selector != L"data") return std::nullopt;
    CConfigure* configure = CConfigure::GetInstance();
    // One local record serves both the id test and the document, so the two cannot disagree if the
    // stored user changes in between.
    UserData user = configure->GetUserCopy();
    if (user.UserId[0] == '\0') return std::nullopt;
    std::optional<std::string> document = BuildUserDocument(user, ReadLoginValue(L"token"));
    if (!document) return std::nullopt;
    return qb::Utf8ToWide(*document);
}

std::optional<std::wstring> AnswerGetSoftData(const std::wstring& selector)
{
    // Unlike the user document, this one needs no user record, so it is answered before anyone has
    // logged in.
    if (selector != L"params") return std::nullopt;
    return qb::Utf8ToWide(BuildSoftDocument(GetDeviceId(), CConfigure::GetInstance()->GetSpreaderPrefix()));
}

void SetPageUrlOpener(PageUrlOpener opener) { g_opener = opener; }

bool OpenPageUrl(const std::wstring& url)
{
    // The address is checked before the opener is chosen, so a replacement opener sees only web
    // addresses too. False therefore means either a refused address or an opener that reported
    // failure.
    if (!IsWebAddress(url)) return false;
    return g_opener ? g_opener(url) : OpenUrlInDefaultBrowser(url);
}
