/*
 * Checks that a base::Result holds either a value or the reason there is none. Reading the side it
 * lacks throws std::bad_variant_access, while value_or() falls back to its argument. half()
 * supplies both outcomes for the first test; the others build their results directly, for equal
 * types, move-only values and void.
 */
#include "base/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

namespace {

struct Reason {
    std::string text;
    bool operator==(const Reason&) const = default;
};

base::Result<int, Reason> half(int n) {
    // An odd n leaves a nonzero remainder, negative or not: half(7) gives the reason, half(8)
    // gives 4.
    if (n % 2) return Reason{"odd"};
    return n / 2;
}

TEST(ResultTest, HoldsTheValueOrTheReason) {
    auto even = half(8);
    ASSERT_TRUE(even.has_value());
    EXPECT_TRUE(even);
    EXPECT_EQ(even.value(), 4);
    EXPECT_EQ(*even, 4);
    EXPECT_EQ(even.value_or(-1), 4);
    EXPECT_THROW((void)even.error(), std::bad_variant_access);

    auto odd = half(7);
    ASSERT_FALSE(odd.has_value());
    EXPECT_FALSE(odd);
    EXPECT_EQ(odd.error().text, "odd");
    EXPECT_EQ(odd.value_or(-1), -1);
    EXPECT_THROW((void)odd.value(), std::bad_variant_access);

    EXPECT_EQ(half(8), half(8));
    EXPECT_NE(half(8), half(7));
}

TEST(ResultTest, SameTypesNeedAnExplicitError) {
    // With a value and a reason of the same type, only unexpected() makes a
    // reason: a plain string is the value.
    base::Result<std::string, std::string> value = std::string("pages");
    base::Result<std::string, std::string> error = base::unexpected(std::string("gone"));
    EXPECT_TRUE(value.has_value());
    EXPECT_EQ(value->size(), 5u);
    ASSERT_FALSE(error.has_value());
    EXPECT_EQ(error.error(), "gone");
    // If the wrapper converted to std::string, an error could also be taken for a value.
    static_assert(!std::is_convertible_v<base::Unexpected<std::string>, std::string>);
}

TEST(ResultTest, MovesOnlyValuesOut) {
    base::Result<std::unique_ptr<int>, Reason> r = std::make_unique<int>(3);
    // A unique_ptr can't be copied, so value() is called on an rvalue to move the pointer out.
    std::unique_ptr<int> taken = std::move(r).value();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, 3);
    base::Result<std::unique_ptr<int>, Reason> failed = Reason{"none"};
    EXPECT_EQ(std::move(failed).value_or(nullptr), nullptr);
}

TEST(ResultTest, VoidIsSuccessOrTheReason) {
    base::Result<void, Reason> done;
    EXPECT_TRUE(done.has_value());
    base::Result<void, Reason> refused = Reason{"locked"};
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "locked");
    // The reason is given as a literal and converted to the result's std::string.
    base::Result<void, std::string> unwritten = base::unexpected("disk full");
    ASSERT_FALSE(unwritten);
    EXPECT_EQ(unwritten.error(), "disk full");
    EXPECT_NE(done, refused);
}

}  // namespace
