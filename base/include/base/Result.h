#pragma once
// A value, or the reason there is none: the one shape for a call that can fail
// for a reason its caller shows. Shaped like C++23's std::expected (which the
// compilers we build with do not have yet), so that moving to it later is a
// change of names only:
//
//   base::Result<Thumbnail, Failure> decode(...);
//   if (auto r = decode(...)) use(*r); else show(r.error());
//
// A value or an error converts implicitly when T and E are different types;
// base::unexpected(e) makes an error explicitly (needed when they are the
// same type, and clearer where a reader could take one for the other).
// Result<void, E> is success, or the reason it failed.
//
// Header only, with no dependency beyond the standard library: the core, the
// application and each reusable module share it.
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// An error on its way into a Result.
template <class E>
class Unexpected {
public:
    explicit Unexpected(E error) : error_(std::move(error)) {}
    const E& error() const& { return error_; }
    E& error() & { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

// A Result is never let go unread: dropping one drops the reason a call
// failed.
template <class T, class E>
class [[nodiscard]] Result {
    static constexpr bool distinct = !std::is_same_v<T, E>;

public:
    using value_type = T;
    using error_type = E;

    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class F = E>
        requires distinct
    Result(std::type_identity_t<F> error) : v_(std::in_place_index<1>, std::move(error)) {}
    template <class F>
        requires std::is_constructible_v<E, F>
    Result(Unexpected<F> error) : v_(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // The value; only when has_value() (std::bad_variant_access otherwise).
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T value_or(U&& fallback) && {
        return has_value() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
    }

    // The reason; only when !has_value() (std::bad_variant_access otherwise).
    const E& error() const& { return std::get<1>(v_); }
    E& error() & { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

    bool operator==(const Result&) const = default;

private:
    std::variant<T, E> v_;
};

// Success, or the reason it failed.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
    template <class F>
        requires std::is_constructible_v<E, F>
    Result(Unexpected<F> error) : v_(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    const E& error() const& { return std::get<1>(v_); }
    E& error() & { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

    bool operator==(const Result&) const = default;

private:
    std::variant<std::monostate, E> v_;
};

}  // namespace base
