#pragma once
// Scoped registrations. Every list that holds listeners it does not own
// (notifiers, message filters, idle and frame handlers, element timers,
// virtual windows) hands out a Registration; destroying or resetting it takes
// the listener off the list. The listener keeps the token beside itself, so
// it cannot outlive its registration; the registry must outlive the token
// (a window's registries outlive its element tree, the loop outlives windows).
#include <functional>
#include <utility>

namespace qbui {

class [[nodiscard]] Registration {
public:
    Registration() = default;
    explicit Registration(std::function<void()> undo) : undo_(std::move(undo)) {}
    ~Registration() { Reset(); }
    Registration(Registration&& other) noexcept : undo_(std::exchange(other.undo_, nullptr)) {}
    Registration& operator=(Registration&& other) noexcept
    {
        if (this != &other) {
            Reset();
            undo_ = std::exchange(other.undo_, nullptr);
        }
        return *this;
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // Unregisters now; the token is empty afterwards.
    void Reset()
    {
        if (auto undo = std::exchange(undo_, nullptr)) undo();
    }
    // False for a registration that was refused (or already undone).
    explicit operator bool() const { return static_cast<bool>(undo_); }

private:
    std::function<void()> undo_;
};

// A registry's proof of life. A call into a registry after its destructor is
// a fault in the caller's teardown order: it is logged and, in builds with
// QBUI_LIFETIME_CHECKS (the test build), ends the process at once so a test
// cannot miss it.
class LifetimeMark {
public:
    LifetimeMark() = default;
    ~LifetimeMark() { state_ = kDead; }
    LifetimeMark(const LifetimeMark&) = delete;
    LifetimeMark& operator=(const LifetimeMark&) = delete;
    // True while alive; otherwise reports `what` and returns false (or ends the process).
    bool Check(const wchar_t* what) const;
    // The exit code of a process ended by a failed check.
    static constexpr unsigned kLifetimeFaultExitCode = 0x0DEAD015u;

private:
    static constexpr unsigned kAlive = 0x51A11FE5u;
    static constexpr unsigned kDead = 0xDEADDEADu;
    volatile unsigned state_ = kAlive;
};

} // namespace qbui
