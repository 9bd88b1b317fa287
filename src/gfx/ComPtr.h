// The owning smart pointer for reference-counted device objects (Direct3D and D3DX
// interfaces): holds one reference and releases it when reset or destroyed.
#pragma once

#include <cstddef>
#include <utility>

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Shares the object: takes a reference of its own (use attach to adopt one).
    explicit ComPtr(T* object) : object_(object)
    {
        if (object_) object_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.get()))
    {
    }
    ~ComPtr() { reset(); }

    ComPtr& operator=(const ComPtr& other)
    {
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    // Adopts a reference the caller already owns (e.g. one returned by a Create call).
    void attach(T* object)
    {
        T* old = std::exchange(object_, object);
        if (old) old->Release();
    }
    // Gives up ownership without releasing.
    [[nodiscard]] T* detach() { return std::exchange(object_, nullptr); }
    void reset()
    {
        if (T* old = std::exchange(object_, nullptr)) old->Release();
    }
    // For out-parameters: releases the current object and returns the slot to fill.
    T** addressOf()
    {
        reset();
        return &object_;
    }
    // Returns the slot without releasing; only for calls that read and write it.
    T** rawAddress() { return &object_; }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void swap(ComPtr& other) noexcept { std::swap(object_, other.object_); }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.object_ == b.object_; }
    friend bool operator==(const ComPtr& a, const T* b) { return a.object_ == b; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.object_ == nullptr; }

private:
    T* object_ = nullptr;
};

// Releases a reference held in a raw pointer and clears the pointer (nothing when null).
template <class T>
void releaseAndClear(T*& object)
{
    if (object)
        std::exchange(object, nullptr)->Release();
}
