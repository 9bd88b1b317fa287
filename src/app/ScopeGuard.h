// Runs a function when it goes out of scope, also while an error unwinds.
#pragma once

#include <functional>
#include <utility>

class ScopeGuard {
public:
    explicit ScopeGuard(std::function<void()> action)
        : action_(std::move(action))
    {
    }
    ~ScopeGuard()
    {
        if (action_)
            action_();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    void dismiss() { action_ = nullptr; }

private:
    std::function<void()> action_;
};
