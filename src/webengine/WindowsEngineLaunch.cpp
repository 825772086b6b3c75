/*
 * Starts the browser engine as a Windows child process and hands back a channel to talk to it. Two
 * anonymous pipes carry the traffic, one for each direction, and the engine finds its ends as C
 * runtime descriptors 3 and 4, described by a byte block in the start-up information. The child is
 * created suspended, placed in a job that ties its life to this program, and only then resumed.
 * The result is filled in at the very end, so a failed start leaves it untouched and gives an
 * error text.
 */
#include "webengine/EngineLaunch.h"

#include <cstdint>
#include <cstring>

#include "foundation/DebugLog.h"

namespace qbwke {
namespace {

constexpr unsigned char kDescriptorOpen = 0x01;  // the C runtime's FOPEN
constexpr unsigned char kDescriptorPipe = 0x08;  // and FPIPE
constexpr DWORD kPipeBuffer = 1024 * 1024;       // a screencast frame in one go

// The width of a handle in the engine's own C runtime: a 32-bit program may
// start a 64-bit engine, whose runtime reads 8-byte handles from the block.
size_t EngineHandleSize(const std::wstring& program)
{
    DWORD type = 0;
    if (GetBinaryTypeW(program.c_str(), &type)) return type == SCS_64BIT_BINARY ? 8 : 4;
    // When the file's type cannot be read, the width of Windows itself is assumed: 8 for a 64-bit
    // program or a 32-bit one under WOW64, otherwise 4.
    BOOL wow64 = FALSE;
    return sizeof(void*) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) ? 8 : 4;
}

std::wstring CommandLine(const EngineStart& start)
{
    // Paths never end in a backslash before the closing quote.
    std::wstring line = L"\"" + start.program + L"\"";
    // Switches go in unquoted, so one that contains a space must bring its own quotes.
    for (const auto& option : start.switches) line += L" " + option;
    line += L" --remote-debugging-pipe --user-data-dir=\"" + start.profile + L"\"";
    return line;
}

// Closing the last handle of this job kills the processes in it, which also covers a crash of this
// program. On false, `job` may still hold a job without that limit.
bool MakeJob(qb::UniqueHandle& job)
{
    job.reset(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    return job && SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));
}

// Only the handles in `inherited` go to the engine, whatever else of ours is
// inheritable at that moment (an installer's pipes, another thread's files).
class HandleList {
public:
    explicit HandleList(std::vector<HANDLE> inherited) : handles_(std::move(inherited))
    {
        SIZE_T size = 0;
        // This first call is expected to fail; it only reports the size the list needs.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            list_ = list;
            // The list keeps a pointer to the handle array, not a copy, so the array lives in this
            // object and copying is forbidden.
            ok_ = UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                            handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
        }
    }
    ~HandleList()
    {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return ok_ ? list_ : nullptr; }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    // Set apart from ok_, so that a list whose update failed is still deleted while get() gives
    // null.
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ok_ = false;
};

} // namespace

// The layout is the count, one flag byte per descriptor, then the handles without padding: 4 + 5 +
// 5 * 8 = 49 bytes for a 64-bit engine, 4 + 5 + 5 * 4 = 29 for a 32-bit one.
std::vector<unsigned char> InheritedDescriptorBlock(HANDLE engineReads, HANDLE engineWrites, size_t handleSize)
{
    const int count = 5;
    const HANDLE handles[count] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, engineReads,
                                   engineWrites};
    std::vector<unsigned char> block(sizeof(int) + count + count * handleSize);
    std::memcpy(block.data(), &count, sizeof(int));
    for (int fd = 0; fd < count; ++fd) {
        // Descriptors 0 to 2 are marked as not open here; the standard handles in the start-up
        // information serve them.
        block[sizeof(int) + fd] = fd >= 3 ? (kDescriptorOpen | kDescriptorPipe) : 0;
        // Handle values are sign-extended between 32 and 64 bits.
        const int64_t value = static_cast<int64_t>(reinterpret_cast<intptr_t>(handles[fd]));
        // Copies the low bytes on little-endian Windows, so a width of 4 keeps the lower half of
        // the value.
        std::memcpy(block.data() + sizeof(int) + count + fd * handleSize, &value, handleSize);
    }
    return block;
}

bool StartWindowsEngine(const EngineStart& start, StartedEngine& engine, std::wstring& error)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, kPipeBuffer)) {
        error = L"no pipe for the web engine";
        return false;
    }
    qb::UniqueFile engineReads(readEnd), toEngine(writeEnd);
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, kPipeBuffer)) {
        error = L"no pipe for the web engine";
        return false;
    }
    qb::UniqueFile fromEngine(readEnd), engineWrites(writeEnd);
    // Our ends must not be inherited: a child holding a copy of the write end would keep the pipe
    // open after we close it, and the engine would never see its end.
    SetHandleInformation(toEngine.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromEngine.get(), HANDLE_FLAG_INHERIT, 0);

    // The engine's messages go to a file in its folder.
    qb::UniqueFile log(CreateFileW((start.profile + L"\\engine.log").c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, &inheritable, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    qb::UniqueFile none(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log || !none) {
        error = L"cannot create the web engine's log in " + start.profile;
        return false;
    }
    // Each handle listed here must be inheritable, or CreateProcessW fails.
    HandleList inherited({engineReads.get(), engineWrites.get(), none.get(), log.get()});
    std::vector<unsigned char> block =
        InheritedDescriptorBlock(engineReads.get(), engineWrites.get(), EngineHandleSize(start.program));
    qb::UniqueHandle job;
    // The block's size travels in a 16-bit field, hence the limit.
    if (!inherited.get() || block.size() > 0xFFFF || !MakeJob(job)) {
        error = L"the web engine's start could not be prepared (error " + std::to_wstring(GetLastError()) + L")";
        return false;
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = none.get();
    si.StartupInfo.hStdOutput = log.get();
    si.StartupInfo.hStdError = log.get();
    si.StartupInfo.cbReserved2 = static_cast<WORD>(block.size());
    // The block and the handle list are only pointed to, so both must outlive every launch below.
    si.StartupInfo.lpReserved2 = block.data();
    si.lpAttributeList = inherited.get();
    const std::wstring line = CommandLine(start);
    auto launch = [&](DWORD extraFlags, qb::UniqueHandle& process, qb::UniqueHandle& thread) {
        // CreateProcessW may write into the command line, so each attempt gets a fresh copy.
        std::vector<wchar_t> mutableLine(line.begin(), line.end());
        mutableLine.push_back(0);
        PROCESS_INFORMATION pi{};
        // Suspended, so that it is in the job before it can start others.
        if (!CreateProcessW(start.program.c_str(), mutableLine.data(), nullptr, nullptr, TRUE,
                            CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | extraFlags, nullptr,
                            nullptr, &si.StartupInfo, &pi))
            return false;
        process.reset(pi.hProcess);
        thread.reset(pi.hThread);
        return true;
    };
    qb::UniqueHandle process, thread;
    if (!launch(0, process, thread)) {
        error = L"the web engine did not start (" + start.program + L", error " + std::to_wstring(GetLastError()) + L")";
        return false;
    }
    if (!AssignProcessToJobObject(job.get(), process.get())) {
        // Inside someone else's job that refuses ours, it leaves that job;
        // failing that it runs without, and still ends when its pipe closes.
        TerminateProcess(process.get(), 1);
        bool jobbed = launch(CREATE_BREAKAWAY_FROM_JOB, process, thread) &&
                      AssignProcessToJobObject(job.get(), process.get());
        if (!jobbed) {
            // If the second launch failed, this is still the first process, already terminated,
            // and ending it again does no harm.
            if (process) TerminateProcess(process.get(), 1);
            if (!launch(0, process, thread)) {
                error = L"the web engine did not start (" + start.program + L", error " +
                        std::to_wstring(GetLastError()) + L")";
                return false;
            }
            qb::DebugLog(L"webengine: the engine runs outside a job of this program");
            // The job holds no engine now, so the result carries an empty one.
            job.reset();
        }
    }
    ResumeThread(thread.get());
    // The channel takes our two ends; the engine's ends close here on return, leaving the engine's
    // own copies.
    engine.channel = MakePipeChannel(std::move(fromEngine), std::move(toEngine));
    engine.process = std::move(process);
    engine.job = std::move(job);
    return true;
}

} // namespace qbwke
