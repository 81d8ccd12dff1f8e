#pragma once
#include <juce_core/juce_core.h>

#include <optional>
#include <utility>

// An expected failure, as a value: what failed, on what, and what happens next.
struct VQError
{
    explicit VQError (juce::String text)
        : message (std::move (text))
    {
    }
    juce::String message;
};

// A value or the VQError that prevented it. Failures cross subsystem borders this way, never as
// exceptions.
template <typename T> class [[nodiscard]] VQResult
{
public:
    VQResult (T v)
        : value (std::move (v))
    {
    } // NOLINT: implicit by design
    VQResult (VQError e)
        : error (std::move (e.message))
    {
    } // NOLINT: implicit by design

    [[nodiscard]] bool ok() const noexcept { return value.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    // Calling these on a failed result is a programmer error: check ok() first.
    [[nodiscard]] const T& operator*() const
    {
        jassert (ok());
        return *value;
    }
    [[nodiscard]] T& operator*()
    {
        jassert (ok());
        return *value;
    }
    [[nodiscard]] const T* operator->() const
    {
        jassert (ok());
        return &*value;
    }
    [[nodiscard]] T* operator->()
    {
        jassert (ok());
        return &*value;
    }

    [[nodiscard]] const juce::String& errorMessage() const noexcept { return error; }

private:
    std::optional<T> value;
    juce::String error;
};
