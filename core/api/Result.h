#pragma once
// A value or the reason there is none, for the facade's calls: nothing at the
// facade throws; every failure comes back as a value with a sentence for the
// user.
#include <utility>
#include <variant>

namespace plenwick::api {

template <class T, class E>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only when ok() (std::bad_variant_access otherwise).
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // The reason; only when !ok() (std::bad_variant_access otherwise).
    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

}  // namespace plenwick::api
