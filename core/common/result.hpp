/*
 * Carries either a value or an error message through return values, so callers test the result
 * before they read it. Both constructors taking an argument are implicit, which lets a function
 * return a plain value or an Error directly. The specialisation for void has no value to hold and
 * keeps a flag in place of the variant.
 */
#pragma once
// Errors are values: every fallible operation returns Result<T>, which holds
// either the value or an Error with one human-readable message.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace core {

struct Error {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    // The index picks the alternative outright, so no conversion between T and Error can select
    // the wrong one.
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool is_ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return is_ok(); }

    T& value() & { assert(is_ok()); return std::get<0>(m_data); }
    const T& value() const& { assert(is_ok()); return std::get<0>(m_data); }
    // Lets an expiring Result give up its value by move.
    T&& value() && { assert(is_ok()); return std::get<0>(std::move(m_data)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    const Error& error() const { assert(!is_ok()); return std::get<1>(m_data); }
    const std::string& message() const { return error().message; }

private:
    std::variant<T, Error> m_data;
};

struct Unit {};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}
    bool is_ok() const { return !m_failed; }
    explicit operator bool() const { return is_ok(); }
    const Error& error() const { assert(m_failed); return m_error; }
    const std::string& message() const { return error().message; }

private:
    Error m_error;
    // Starts false so that `return {};` means success.
    bool m_failed = false;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

}  // namespace core
