/*
 * client/trace/trace_wrap.h
 *    What the generated wrappers use besides the frame and the printers of trace.h.
 *
 * INTERFACE ROUTINES
 *    zyltrace::as_ptr      - any pointer (a callback too) as the printers' untyped pointer
 *    zyltrace::scalar<T>   - a number passed to its printer in a variable of the printer's type
 *    trace_print_return_line, trace_print_record_end - the two halves of trace_print_return
 */
#ifndef CLIENT_TRACE_TRACE_WRAP_H
#define CLIENT_TRACE_TRACE_WRAP_H

#include <cstdio>
#include <type_traits>

#include "client/trace/trace.h"
#include "client/trace/trace_items.h"

namespace zyltrace {

template <typename T> const void* as_ptr(T* ptr)
{
    if constexpr (std::is_function_v<T>)
        return reinterpret_cast<const void*>(ptr);
    else
        return static_cast<const void*>(ptr);
}

inline const void* as_ptr(std::nullptr_t)
{
    return nullptr;
}

// The value that ptr points at, converted to the printer's type; null stays null.
template <typename T> class Scalar {
public:
    template <typename U> explicit Scalar(const U* ptr) : null_(ptr == nullptr)
    {
        if (ptr != nullptr)
            value_ = static_cast<T>(*ptr);
    }
    operator const void*() const { return null_ ? nullptr : &value_; }

private:
    bool null_;
    T value_{};
};

template <typename T, typename U> Scalar<T> scalar(const U* ptr)
{
    return Scalar<T>(ptr);
}

} // namespace zyltrace

void trace_print_return_line(long long result);
void trace_print_record_end();

#endif /* CLIENT_TRACE_TRACE_WRAP_H */
