// Results of platform operations: a value or the platform's error text.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

struct Error {
    std::string message;
};

struct Unit {};

// A value or the platform's error. An error is passed on with propagate():
//   if (!r) return propagate(r);
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error e) : v_(std::move(e)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(v_).message; }

private:
    std::variant<T, Error> v_;
};

using Status = Result<Unit>;
inline Status ok() { return Unit{}; }
inline Error fail(std::string message) { return Error{std::move(message)}; }
// The error of a failed result, to return as any other result's error.
template <class T>
Error propagate(const Result<T>& failed) {
    return Error{failed.error()};
}

}  // namespace platform
