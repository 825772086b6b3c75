// A stand-in for a Windows browser engine in its pipe mode, for the tests of
// the channel: like an engine it takes its protocol descriptors 3 and 4 from
// the C runtime, reads NUL-ended messages from 3 and writes them to 4, and it
// ends when its input ends (unless QB_STANDIN_LINGER is set, to show that the
// program's job ends it anyway). Its commands write in the ways a real
// engine's output may arrive: many messages at once, one message in pieces,
// huge messages, and half a message before it dies.
#include <windows.h>
#include <io.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

HANDLE g_output = INVALID_HANDLE_VALUE;

bool WriteAll(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(g_output, bytes.data() + done, piece, &written, nullptr)) return false;
        done += written;
    }
    return true;
}

std::string Framed(const json& message) { return message.dump() + std::string(1, '\0'); }

std::string Utf8(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

// Whether a handle value named by the test came along although it was
// inheritable: it must not, only the two pipes may.
bool ProbeArrived()
{
    wchar_t value[32];
    DWORD n = GetEnvironmentVariableW(L"QB_STANDIN_PROBE_HANDLE", value, 32);
    if (n == 0 || n >= 32) return false;
    HANDLE probe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(_wcstoui64(value, nullptr, 10)));
    return WaitForSingleObject(probe, 0) == WAIT_OBJECT_0;
}

// Answers one command; false when the stand-in is to end.
bool Handle(const json& command)
{
    const json id = command.value("id", json());
    const std::string method = command.value("method", std::string());
    const json params = command.value("params", json::object());
    auto answer = [&](json result) { return Framed({{"id", id}, {"result", std::move(result)}}); };
    if (method == "Browser.getVersion") return WriteAll(answer({{"product", "QbStandInEngine"}}));
    if (method == "Test.describe")
        return WriteAll(answer({{"commandLine", Utf8(GetCommandLineW())},
                                {"pid", GetCurrentProcessId()},
                                {"inputIsPipe", GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(3))) == FILE_TYPE_PIPE},
                                {"outputIsPipe", GetFileType(g_output) == FILE_TYPE_PIPE},
                                {"probeArrived", ProbeArrived()}}));
    if (method == "Test.echo") return WriteAll(answer(params));
    if (method == "Test.burst") {
        // Every event and the answer in one write.
        std::string all;
        for (int i = 0; i < params.value("count", 0); ++i)
            all += Framed({{"method", "Test.event"}, {"params", {{"index", i}}}});
        return WriteAll(all + answer({{"sent", params.value("count", 0)}}));
    }
    if (method == "Test.trickle") {
        // One answer in pieces, the last piece being its end byte alone.
        std::string bytes = answer({{"text", params.value("text", std::string())}});
        const size_t cuts[] = {1, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1, bytes.size()};
        size_t from = 0;
        for (size_t cut : cuts) {
            if (!WriteAll(bytes.substr(from, cut - from))) return false;
            from = cut;
            Sleep(60);
        }
        return true;
    }
    if (method == "Test.big") {
        std::string blob;
        blob.reserve(params.value("size", 0));
        while (blob.size() < params.value("size", size_t{0})) blob += "0123456789abcdef";
        blob.resize(params.value("size", size_t{0}));
        return WriteAll(answer({{"blob", blob}}));
    }
    if (method == "Test.dieMidMessage") {
        std::string bytes = answer({{"text", std::string(100000, 'h')}});
        WriteAll(bytes.substr(0, bytes.size() / 2));
        ExitProcess(3);
    }
    if (method == "Browser.close") {
        WriteAll(answer(json::object()));
        return false;
    }
    return WriteAll(Framed({{"id", id}, {"error", {{"code", -32601}, {"message", "unknown method"}}}}));
}

} // namespace

int wmain()
{
    HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(3));
    g_output = reinterpret_cast<HANDLE>(_get_osfhandle(4));
    if (input == INVALID_HANDLE_VALUE || g_output == INVALID_HANDLE_VALUE) return 2;
    std::string pending;
    char buffer[64 * 1024];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(input, buffer, sizeof(buffer), &read, nullptr) || read == 0) break;
        pending.append(buffer, read);
        size_t end;
        while ((end = pending.find('\0')) != std::string::npos) {
            json command = json::parse(pending.substr(0, end), nullptr, false);
            pending.erase(0, end + 1);
            if (command.is_object() && !Handle(command)) return 0;
        }
    }
    if (GetEnvironmentVariableW(L"QB_STANDIN_LINGER", nullptr, 0) > 0) Sleep(INFINITE);
    return 0;
}
