/*
 * Turns a failed document load into a readable reason, a short code and a self-contained HTML
 * page, and separately judges from an answer's headers whether it is a download. The two failure
 * functions take the same pair of error name and HTTP status, and the status counts only when the
 * name is empty. The page builder takes finished texts as wide strings and escapes them while
 * converting to UTF-8. No state is kept between calls, so their order does not matter.
 */
#include "webengine/ErrorPage.h"

#include "foundation/Text.h"

namespace qbwke {
namespace {

// Replacing byte by byte is sound in UTF-8, because the bytes of a multi-byte character are all
// 0x80 or above and cannot equal one of these ASCII characters. Both kinds of quote are replaced
// so that the result also fits inside an attribute value.
std::string Escaped(const std::wstring& text)
{
    std::string out;
    for (char c : qb::WideToUtf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Changes ASCII letters only, so the result does not depend on the C locale.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Trimmed(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    // Text of nothing but blanks has to leave here, since substr throws when it starts at npos.
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

} // namespace

std::wstring FailureText(const std::string& errorReason, int status)
{
    // An empty name means the server did answer. 503 gives the server error text, while 403 falls
    // through to the refusal text.
    if (errorReason.empty()) {
        std::wstring code = L"\uff08HTTP " + std::to_wstring(status) + L"\uff09";
        if (status == 404 || status == 410) return L"\u627e\u4e0d\u5230\u6b64\u9875\u9762" + code;       // 找不到此页面
        if (status >= 500) return L"\u670d\u52a1\u5668\u51fa\u9519" + code;                              // 服务器出错
        return L"\u670d\u52a1\u5668\u62d2\u7edd\u4e86\u8bf7\u6c42" + code;                               // 服务器拒绝了请求
    }
    if (errorReason == "FileNotFound") return L"\u627e\u4e0d\u5230\u6b64\u6587\u4ef6";  // 找不到此文件
    if (errorReason == "ConnectionRefused") return L"\u670d\u52a1\u5668\u62d2\u7edd\u4e86\u8fde\u63a5";  // 服务器拒绝了连接
    if (errorReason == "ConnectionClosed" || errorReason == "ConnectionReset" || errorReason == "ConnectionAborted")
        return L"\u670d\u52a1\u5668\u65ad\u5f00\u4e86\u8fde\u63a5";                                      // 服务器断开了连接
    if (errorReason == "NameNotResolved") return L"\u627e\u4e0d\u5230\u670d\u52a1\u5668\u7684\u5730\u5740";  // 找不到服务器的地址
    if (errorReason == "InternetDisconnected") return L"\u7f51\u7edc\u672a\u8fde\u63a5";               // 网络未连接
    if (errorReason == "TimedOut") return L"\u8fde\u63a5\u8d85\u65f6";                                 // 连接超时
    if (errorReason == "ConnectionFailed" || errorReason == "AddressUnreachable")
        return L"\u65e0\u6cd5\u8fde\u63a5\u5230\u670d\u52a1\u5668";                                      // 无法连接到服务器
    // The names are compared exactly, so an unlisted or differently spelled one ends here.
    return L"\u7f51\u7edc\u9519\u8bef\uff0c\u670d\u52a1\u5668\u6ca1\u6709\u6b63\u5e38\u5e94\u7b54";      // 网络错误，服务器没有正常应答
}

std::wstring FailureCode(const std::string& errorReason, int status)
{
    return errorReason.empty() ? L"HTTP " + std::to_wstring(status) : qb::Utf8ToWide(errorReason);
}

std::string ErrorPageHtml(const std::wstring& url, const std::wstring& text, const std::wstring& code,
                          const std::wstring& engineUrl)
{
    std::string address = Escaped(url);
    // The policy's single quotes fit inside the double-quoted content attribute. It allows the
    // inline style block below, and retrying is a plain link because no script may run.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(kErrorPagePolicy) + "\">"
           "<title>\xe6\x97\xa0\xe6\xb3\x95\xe6\x89\x93\xe5\xbc\x80\xe6\xad\xa4\xe9\xa1\xb5\xe9\x9d\xa2</title>"
           "<style>body{font-family:'Microsoft YaHei',sans-serif;color:#333;margin:0;padding:80px 48px}"
           "h1{font-size:22px;font-weight:normal;margin:0 0 16px}p{font-size:14px;margin:8px 0;word-break:break-all}"
           ".code,.url{color:#888;font-size:12px}"
           "a.retry{display:inline-block;margin-top:24px;padding:8px 28px;background:#2b7de9;color:#fff;"
           "border-radius:4px;text-decoration:none;font-size:14px}</style></head><body>"
           "<h1>\xe6\x97\xa0\xe6\xb3\x95\xe6\x89\x93\xe5\xbc\x80\xe6\xad\xa4\xe9\xa1\xb5\xe9\x9d\xa2</h1>"  // 无法打开此页面
           "<p id=\"reason\">" + Escaped(text) + "</p>"
           "<p class=\"url\">" + address + "</p>"
           "<p class=\"code\">" + Escaped(code) + "</p>"
           "<a class=\"retry\" id=\"retry\" href=\"" + Escaped(engineUrl) + "\">"
           "\xe9\x87\x8d\xe6\x96\xb0\xe5\x8a\xa0\xe8\xbd\xbd</a>"  // 重新加载
           "</body></html>";
}

bool IsDownloadResponse(const std::string& contentType, const std::string& disposition)
{
    // Without a semicolon find gives npos and substr takes the whole header. "Attachment;
    // filename=a.txt" becomes "attachment" and settles the matter whatever the type; another
    // disposition leaves the decision to the type.
    std::string kind = Lower(Trimmed(disposition.substr(0, disposition.find(';'))));
    if (kind == "attachment") return true;
    std::string type = Lower(Trimmed(contentType.substr(0, contentType.find(';'))));
    if (type.empty()) return false;  // the engine sniffs it and shows it
    size_t slash = type.find('/');
    if (slash == std::string::npos) return false;
    std::string major = type.substr(0, slash);
    if (major == "text" || major == "image" || major == "audio" || major == "video") return false;
    // The size test comes first because the subtraction would wrap around for a type shorter than
    // the tail.
    auto endsWith = [&type](const char* tail) {
        std::string t(tail);
        return type.size() >= t.size() && type.compare(type.size() - t.size(), t.size(), t) == 0;
    };
    if (endsWith("+xml") || endsWith("+json")) return false;
    // Types the engine shows although their major part is not in the list above. What is left,
    // such as application/zip, counts as a download.
    static const char* const kShown[] = {"application/json", "application/javascript", "application/xml",
                                         "application/xhtml+xml", "application/ecmascript",
                                         "multipart/x-mixed-replace"};
    for (const char* shown : kShown)
        if (type == shown) return false;
    return true;
}

} // namespace qbwke
