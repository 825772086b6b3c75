#pragma once
#include <windows.h>

#include <string>

#include "foundation/Text.h"
#include "foundation/http/DownloadWorker.h"

namespace httptest {

// Starts the worker and waits (bounded) until it has finished.
inline bool RunToEnd(DownloadWorker& worker, DownloadProgress& progress)
{
    if (worker.Start() != 0) return false;
    for (int i = 0; i < 6000 && !worker.IsFinished(); ++i) Sleep(10);
    worker.GetProgress(&progress);
    return worker.IsFinished();
}

inline std::string Narrow(const std::wstring& path) { return qb::WideToUtf8(path); }

} // namespace httptest
