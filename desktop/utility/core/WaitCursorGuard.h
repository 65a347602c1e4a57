#pragma once

// Shows the application-wide wait cursor from activate() until the guard is
// destroyed. Activating an active guard changes nothing, so the guard never
// leaves a cursor pushed. GUI thread only.
class WaitCursorGuard
{
public:
    WaitCursorGuard() = default;
    ~WaitCursorGuard();
    WaitCursorGuard(const WaitCursorGuard &) = delete;
    WaitCursorGuard &operator=(const WaitCursorGuard &) = delete;

    void activate();

private:
    bool active = false;
};
