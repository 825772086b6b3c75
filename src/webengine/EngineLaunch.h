#pragma once
// Starts the engine in its pipe mode: its protocol runs over descriptors 3
// (what it reads) and 4 (what it writes) that only this program holds the
// other ends of, and it opens no port. How the descriptors get there, and how
// the engine is kept from outliving the program, differ between a Windows
// engine and the Linux engine under Wine.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Win32Handles.h"
#include "webengine/ByteChannel.h"

namespace qbwke {

struct EngineStart {
    std::wstring program;                // what CreateProcessW starts
    std::wstring profile;                // the profile folder (Windows path)
    std::vector<std::wstring> switches;  // the engine's switches besides its pipe and profile
};

struct StartedEngine {
    std::unique_ptr<ByteChannel> channel;
    qb::UniqueHandle process;  // a Windows engine's first process
    qb::UniqueHandle job;      // holds every process of a Windows engine; closing it ends them
};

// Windows: the pipes go to the engine as C runtime descriptors 3 and 4
// (inherited, with nothing else inheritable), and the engine starts
// suspended into a job that ends it when the program ends.
bool StartWindowsEngine(const EngineStart& start, StartedEngine& engine, std::wstring& error);

// Wine: a launching shell maps our socket end to descriptors 3 and 4, starts
// the Linux engine in a process group of its own and ends that group once the
// program's end of the channel is gone.
bool StartLinuxEngine(const EngineStart& start, StartedEngine& engine, std::wstring& error);

// The C runtime's block of inherited descriptors (STARTUPINFO lpReserved2):
// a count, one flag byte per descriptor, then one handle per descriptor.
// Descriptors 0 to 2 are left to the standard handles.
// `handleSize` is the width of a handle in the engine (8 for a 64-bit one).
std::vector<unsigned char> InheritedDescriptorBlock(HANDLE engineReads, HANDLE engineWrites, size_t handleSize);

} // namespace qbwke
