#include "webengine/EngineLaunch.h"

#include "foundation/Text.h"
#include "webengine/BrowserLocator.h"

namespace qbwke {
namespace {

// One argument of a Windows command line, as the receiving side splits it.
std::wstring QuoteArgument(const std::wstring& text)
{
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The shell's quoting; paths with quotes are refused before.
std::wstring ShellQuoted(const std::string& text) { return L"'" + qb::Utf8ToWide(text) + L"'"; }

bool Quotable(const std::string& text) { return !text.empty() && text.find_first_of("'\"") == std::string::npos; }

std::string ParentOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// The launching shell. The engine reads and writes the shell's standard input
// (our socket end) as its descriptors 3 and 4, in a process group of its own;
// the shell stays as the watchdog that ends the group once the channel is no
// longer open on our side: the program closed it or ended, however it ended.
std::wstring LaunchScript(const std::string& program, const std::string& profile,
                          const std::vector<std::wstring>& switches)
{
    std::wstring engine = ShellQuoted(program);
    for (const auto& option : switches) engine += L" " + option;
    engine += L" --remote-debugging-pipe --user-data-dir=" + ShellQuoted(profile);
    return
        // Nothing of Wine's goes with it: a pipe it kept would keep whoever
        // reads our output waiting.
        L"for f in /proc/$$/fd/*; do n=${f##*/}; [ $n -gt 2 ] && eval exec $n\\>\\&-; done 2>/dev/null; "
        L"umask 077; chmod 700 " + ShellQuoted(ParentOf(profile)) + L" 2>/dev/null; chmod 700 " +
        ShellQuoted(profile) + L" || exit 1; "
        L"exec 3<&0 4<&0 </dev/null >" + ShellQuoted(profile + "/engine.log") + L" 2>&1; "
        // Wine's sockets do not block; the engine's reads need them to.
        L"perl -MFcntl -e 'open(my $h, q(+<&=), 3) or exit 1; "
        L"fcntl($h, F_SETFL, fcntl($h, F_GETFL, 0) & ~O_NONBLOCK) or exit 1' || exit 1; "
        L"channel=$(readlink /proc/$$/fd/3); channel=${channel//[^0-9]/}; [ -n \"$channel\" ] || exit 1; "
        L"set -m; " + engine + L" & engine=$!; exec 3<&- 4<&-; "
        L"while kill -0 $engine 2>/dev/null; do open=; "
        L"while read -r _ _ _ state _ _ _ _ _ inode _; do "
        L"if [ \"$inode\" = \"$channel\" ]; then [ \"$state\" = 01 ] && open=1; break; fi; done </proc/net/tcp; "
        L"[ -n \"$open\" ] || break; sleep 0.5; done; "
        L"kill -TERM -- -$engine 2>/dev/null; "
        L"for i in 1 2 3 4 5 6 7 8 9 10; do kill -0 -- -$engine 2>/dev/null || exit 0; sleep 0.2; done; "
        L"kill -KILL -- -$engine 2>/dev/null";
}

} // namespace

bool StartLinuxEngine(const EngineStart& start, StartedEngine& engine, std::wstring& error)
{
    // "Z:\usr\bin\engine" is "/usr/bin/engine".
    std::wstring unixProgram = start.program.substr(start.program.size() > 2 ? 2 : 0);
    for (auto& c : unixProgram)
        if (c == L'\\') c = L'/';
    const std::string program = qb::WideToUtf8(unixProgram);
    const std::string profile = UnixPathOf(start.profile);
    if (profile.empty()) {
        error = L"the profile folder has no Unix path";
        return false;
    }
    if (!Quotable(program) || program[0] != '/' || !Quotable(profile)) {
        error = L"the engine's paths cannot be passed to the shell";
        return false;
    }
    std::unique_ptr<ByteChannel> ours;
    uintptr_t theirs = 0;
    if (!MakeSocketChannel(ours, theirs)) {
        error = L"no channel for the web engine";
        return false;
    }
    // Wine hands a Linux program the Unix descriptors of its standard handles,
    // and of a pipe's none; a socket has one. A detached start keeps them
    // (a program without a console would otherwise pass /dev/null).
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = reinterpret_cast<HANDLE>(theirs);
    si.hStdOutput = reinterpret_cast<HANDLE>(theirs);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring line = L"\"Z:\\bin\\bash\" -c " + QuoteArgument(LaunchScript(program, profile, start.switches));
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(0);
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(L"Z:\\bin\\bash", mutableLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                                  nullptr, nullptr, &si, &pi);
    DWORD why = GetLastError();
    CloseEngineSocketEnd(theirs);
    if (!started) {
        error = L"the web engine did not start (" + start.program + L", error " + std::to_wstring(why) + L")";
        return false;
    }
    // A Linux program gives no waitable handle; the watchdog stands in.
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    engine.channel = std::move(ours);
    return true;
}

} // namespace qbwke
