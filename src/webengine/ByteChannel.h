#pragma once
// The raw byte stream to and from the engine's inherited descriptors: a pair
// of anonymous pipes for a Windows engine, a connected loopback socket pair for
// the Linux engine under Wine (whose pipes have no Unix descriptor to hand on).
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/Win32Handles.h"

namespace qbwke {

class ByteChannel {
public:
    virtual ~ByteChannel() = default;
    // Blocks until some bytes arrive; `received` is 0 at the end of the stream.
    // False on a failure or after AbortRead.
    virtual bool Read(char* buffer, size_t size, size_t& received) = 0;
    // Writes everything or fails.
    virtual bool Write(const char* data, size_t size) = 0;
    // The engine sees the end of its input.
    virtual void EndOutput() = 0;
    // Makes a Read blocked on another thread fail soon.
    virtual void AbortRead() = 0;
};

// Our ends of the two pipes: the one the engine writes, the one it reads.
std::unique_ptr<ByteChannel> MakePipeChannel(qb::UniqueFile fromEngine, qb::UniqueFile toEngine);

// A connected loopback TCP pair for the Linux engine: `ours` is our end;
// `theirs` is the engine's end, handed on as its standard input and output
// and closed with CloseEngineSocketEnd once it is started.
bool MakeSocketChannel(std::unique_ptr<ByteChannel>& ours, uintptr_t& theirs);
void CloseEngineSocketEnd(uintptr_t theirs);

} // namespace qbwke
