/*
 * Moves raw bytes over two file handles, one for each direction, without knowing about messages.
 * Read blocks in ReadFile, so it first stores a handle to its own thread, through which AbortRead
 * can cancel it from another thread. The mutex guards that handle, and an abort is final: later
 * reads fail at once.
 */
#include "webengine/ByteChannel.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace qbwke {
namespace {

class PipeChannel : public ByteChannel {
public:
    PipeChannel(qb::UniqueFile fromEngine, qb::UniqueFile toEngine)
        : fromEngine_(std::move(fromEngine)), toEngine_(std::move(toEngine))
    {
    }

    // True with `received` at 0 means the end of the stream; false means a failure or an abort.
    bool Read(char* buffer, size_t size, size_t& received) override
    {
        received = 0;
        if (!RememberReader()) return false;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(fromEngine_.get(), buffer, want, &read, nullptr))
                // The engine closing its end is the end of the stream; a
                // cancelled read is a failure.
                return GetLastError() == ERROR_BROKEN_PIPE && !aborted_;
            if (read > 0) {
                received = read;
                return true;
            }
            // A zero-byte write on the other side is no end of the stream.
            if (aborted_) return false;
        }
    }

    bool Write(const char* data, size_t size) override
    {
        while (size > 0) {
            DWORD written = 0;
            const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
            // A write may take only part of the data, so the loop goes on with the rest. Zero
            // bytes written counts as failure, or the loop might never end.
            if (!toEngine_ || !WriteFile(toEngine_.get(), data, piece, &written, nullptr) || written == 0) return false;
            data += written;
            size -= written;
        }
        return true;
    }

    void EndOutput() override { toEngine_.reset(); }

    void AbortRead() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        // This cancels only a read already under way and misses one about to start, so
        // PipeTransport::Close repeats the call.
        if (reader_) CancelSynchronousIo(reader_.get());
    }

private:
    // The reading thread, so that another thread can cancel its blocked read.
    bool RememberReader()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (aborted_) return false;
        if (!reader_) {
            HANDLE self = nullptr;
            // GetCurrentThread returns a pseudo-handle that means whichever thread uses it, so
            // AbortRead needs a real duplicate. Only the first reading thread is remembered.
            if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                                DUPLICATE_SAME_ACCESS))
                reader_.reset(self);
        }
        return true;
    }

    qb::UniqueFile fromEngine_;
    qb::UniqueFile toEngine_;
    std::mutex mutex_;
    qb::UniqueHandle reader_;
    std::atomic<bool> aborted_{false};
};

} // namespace

std::unique_ptr<ByteChannel> MakePipeChannel(qb::UniqueFile fromEngine, qb::UniqueFile toEngine)
{
    return std::make_unique<PipeChannel>(std::move(fromEngine), std::move(toEngine));
}

} // namespace qbwke
