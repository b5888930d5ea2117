// The boundary of every exported C function of the product that runs code able
// to throw (allocation, the standard library): no exception crosses it.
#pragma once

#include <type_traits>
#include <utility>

namespace xcu {

// Runs body and returns its result. When an exception escapes body, returns
// failure instead or, when failure is a function, what it returns (for a C face
// that also reports the failure through an out-parameter).
template <typename Failure, typename Body>
std::invoke_result_t<Body> c_guard(Failure &&failure, Body &&body) noexcept {
    using Result = std::invoke_result_t<Body>;
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        if constexpr (std::is_invocable_v<Failure>) {
            static_assert(std::is_nothrow_invocable_r_v<Result, Failure>,
                          "the failure of a C face must not throw");
            return std::forward<Failure>(failure)();
        } else {
            return static_cast<Result>(std::forward<Failure>(failure));
        }
    }
}

// For a C face without a result: an escaping exception ends body, nothing more.
template <typename Body>
void c_guard(Body &&body) noexcept {
    static_assert(std::is_void_v<std::invoke_result_t<Body>>, "give the failure result");
    try {
        std::forward<Body>(body)();
    } catch (...) {
        // The face has no way to report it: what body did so far stands.
    }
}

}  // namespace xcu
