// Another process of the session using the shared login block:
//   sharemap_peer <mode> <ready event> <done event>
// create-fill: creates the block and fills it with 0xA5; hold-mutex: holds the mutex until done;
// abandon: takes the mutex and ends without releasing it; check-zero: exit 0
// when the block exists and its 1336 bytes are zero.
#include <windows.h>
#include <cstring>
#include <string>

namespace {
const wchar_t kMapping[] = L"Local\\QuorbalinPxSoftloginsharemap";
const wchar_t kMutex[] = L"Local\\QuorbalinPxSoftloginsharemutex";
constexpr DWORD kSize = 1336;

void Signal(const wchar_t* name)
{
    HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (e) {
        SetEvent(e);
        CloseHandle(e);
    }
}

void WaitDone(const wchar_t* name)
{
    HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, name);
    if (e) {
        WaitForSingleObject(e, 30000);
        CloseHandle(e);
    }
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) return 100;
    std::wstring mode = argv[1];
    if (mode == L"create-fill") {
        HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, kMapping);
        if (!map) return 1;
        void* view = MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, kSize);
        if (!view) return 2;
        std::memset(view, 0xA5, kSize);
        Signal(argv[2]);
        WaitDone(argv[3]);
        return 0;
    }
    if (mode == L"hold-mutex" || mode == L"abandon") {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutex);
        if (!mutex || WaitForSingleObject(mutex, 10000) != WAIT_OBJECT_0) return 3;
        Signal(argv[2]);
        if (mode == L"abandon") return 0;  // ends owning it
        WaitDone(argv[3]);
        ReleaseMutex(mutex);
        return 0;
    }
    if (mode == L"check-zero") {
        HANDLE map = OpenFileMappingW(FILE_MAP_READ, FALSE, kMapping);
        if (!map) return 4;
        auto* view = static_cast<const unsigned char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, kSize));
        if (!view) return 5;
        for (DWORD i = 0; i < kSize; ++i)
            if (view[i] != 0) return 6;
        return 0;
    }
    return 101;
}
