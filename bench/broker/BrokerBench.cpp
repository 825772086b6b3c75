// What a client pays for the broker: Add round-trips per second on a warm
// object, and the first CoCreateInstance that has to start the server, both
// against a bare process start (start and wait for a trivial program)
// measured in the same run.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BrokerTestSupport.h"
#include "ImeBroker.h"
#include "foundation/Win32Handles.h"
#include "support/TestSandbox.h"

namespace {

// Seconds on the performance counter's own scale, so a single value means nothing and callers
// subtract two of them.
double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// Takes the vector by value, so sorting leaves the caller's samples in the order they were
// measured. The vector must not be empty, as index 0 would then be read from nothing. An even
// count gives the upper of the two middle values: 10 samples give index 5, the sixth smallest.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds to start the trivial child program and see it end.
double BareProcessStart(const std::wstring& scratchFile)
{
    // Both paths are quoted because they may hold spaces. The string is a local, non-const one
    // since CreateProcessW may write into the command line buffer it is given.
    std::wstring commandLine = L"\"" + qbtest::HelperPath(L"broker_child.exe") + L"\" 0 \"" + scratchFile + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    double start = Now();
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        return -1;
    }
    // Both handles get an owner at once. The elapsed time in the return statement is worked out
    // before these owners are destroyed, so their cleanup is not part of the figure.
    qb::UniqueHandle process(started.hProcess), thread(started.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    return Now() - start;
}

} // namespace

int wmain()
{
    std::wstring problem = brokertest::RpcSsProblem();
    if (!problem.empty()) {
        std::printf("RpcSs: %ls\n", problem.c_str());
        return 1;
    }
    // Registration left by an earlier run goes first, so the activations below rest on what
    // /RegServer writes now.
    brokertest::RemoveAllRegistration();
    if (brokertest::RunBroker(L"/RegServer") != 0) {
        std::printf("registration failed\n");
        return 1;
    }
    // COM has to be initialized on this thread before the first CoCreateInstance. The broker
    // pointers live in inner blocks, so they are gone before this object is.
    qb::ScopedCom com(COINIT_APARTMENTTHREADED);
    qbtest::TempFolder temp;
    int result = 0;

    std::vector<double> bare;
    for (int i = 0; i < 10; ++i) bare.push_back(BareProcessStart(temp / L"scratch.txt"));

    // Cold activations: each waits for the previous server to end first.
    std::vector<double> cold;
    for (int i = 0; i < 5 && result == 0; ++i) {
        // A server that is still running could answer the activation without a new process, and
        // the sample would then be a warm one.
        if (!brokertest::WaitForNoBroker(15000)) result = 1;
        // Declared inside the loop so that the pointer is gone before the next pass waits for the
        // server to end.
        qb::ComPtr<IImeCmdBroker> broker;
        double start = Now();
        HRESULT hr = CoCreateInstance(CLSID_ImeCmdBroker, nullptr, CLSCTX_LOCAL_SERVER, IID_IImeCmdBroker,
                                      broker.put_void());
        // The time is taken before the result is looked at. A failed activation leaves its sample
        // in the list too, but result then stops the run before any median is printed.
        cold.push_back(Now() - start);
        if (FAILED(hr)) {
            std::printf("activation failed: 0x%08lx\n", static_cast<unsigned long>(hr));
            result = 1;
        }
    }

    // Warm round-trips on one object.
    double perSecond = 0;
    if (result == 0) {
        brokertest::WaitForNoBroker(15000);
        qb::ComPtr<IImeCmdBroker> broker;
        if (FAILED(CoCreateInstance(CLSID_ImeCmdBroker, nullptr, CLSCTX_LOCAL_SERVER, IID_IImeCmdBroker,
                                    broker.put_void()))) {
            result = 1;
        } else {
            LONG sum = 0;
            // These calls stay outside the timing, so one-time costs of the first calls do not
            // weigh on the rate.
            for (int i = 0; i < 100; ++i) broker->Add(i, 1, &sum);  // warm-up
            const int calls = 3000;
            double start = Now();
            for (int i = 0; i < calls; ++i) {
                // The answer is checked as well as the HRESULT: for i = 41 the sum must be 42, so
                // a call that returns success with a wrong value also fails the benchmark.
                if (FAILED(broker->Add(i, 1, &sum)) || sum != i + 1) {
                    result = 1;
                    break;
                }
            }
            // After an early break this rate is too high, since it still divides the full 3000
            // calls, but result is 1 by then and the figure is not printed.
            perSecond = calls / (Now() - start);
        }
    }
    // Success and failure of the measurements both come through here, so the registration is
    // removed before either exit below.
    brokertest::WaitForNoBroker(15000);
    brokertest::RemoveAllRegistration();
    if (result != 0) {
        std::printf("benchmark failed\n");
        return result;
    }

    double bareMs = Median(bare) * 1000;
    double coldMs = Median(cold) * 1000;
    // Milliseconds per call from calls per second: 4000 per second is 0.25 ms, and against a bare
    // start of 20 ms that prints as 80 round-trips per start.
    double roundTripMs = 1000 / perSecond;
    std::printf("bare process start (median of %zu): %.1f ms  [baseline]\n", bare.size(), bareMs);
    std::printf("first CoCreateInstance starting the server (median of %zu): %.1f ms = %.2f x bare start\n",
                cold.size(), coldMs, coldMs / bareMs);
    std::printf("Add round-trips: %.0f per second (%.3f ms each) = %.1f round-trips per bare start\n", perSecond,
                roundTripMs, bareMs / roundTripMs);
    return 0;
}
