// Memory running out, counted for the work it happened in; and which
// exceptions a reader's catch-all takes as the file's answer.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include "base/Faults.h"
#include "base/Memory.h"

namespace memory = base::memory;

namespace {

// What passOnFaults makes of `exception`: "passed on" or "the file's".
template <class E>
std::string verdictOn(E exception) {
    try {
        try {
            throw exception;
        } catch (...) {
            base::passOnFaults();
            return "the file's";
        }
    } catch (...) {
        return "passed on";
    }
}

}  // namespace

TEST(FailureScope, CountsTheFailuresOfItsOwnWorkOnly) {
    EXPECT_FALSE(memory::ranOut()) << "outside any scope";
    memory::FailureScope build;
    memory::FailureScope* const scope = memory::FailureScope::current();
    ASSERT_EQ(scope, &build);

    // Another build on another thread runs out: not this one's failure.
    std::thread([] {
        memory::FailureScope other;
        memory::noteFailure();
        EXPECT_TRUE(other.ranOut());
    }).join();
    // A thread that works for no scope runs out: neither.
    std::thread([] { memory::noteFailure(); }).join();
    EXPECT_FALSE(build.ranOut());

    // A worker of this build runs out: this build's failure.
    std::thread([scope] {
        memory::FailureScope::Joined joined(scope);
        memory::noteFailure();
    }).join();
    EXPECT_TRUE(build.ranOut());
    EXPECT_TRUE(memory::ranOut());
}

TEST(FailureScope, AFailureInsideCountsForTheScopesAround) {
    memory::FailureScope outer;
    {
        memory::FailureScope inner;
        EXPECT_EQ(memory::FailureScope::current(), &inner);
        memory::noteFailure();
        EXPECT_TRUE(inner.ranOut());
    }
    EXPECT_EQ(memory::FailureScope::current(), &outer);
    EXPECT_TRUE(outer.ranOut());
    memory::FailureScope fresh;
    EXPECT_FALSE(fresh.ranOut()) << "a scope opened after the failure";
}

// The allocator's own failure is noted through the new handler, and the
// caller still gets std::bad_alloc.
TEST(FailureScope, OperatorNewFailingIsNoted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators end the program on an allocation they cannot make";
#else
    memory::FailureScope scope;
    // More than any machine has: the allocation fails, the reserve let go
    // of for it does not make it fit, and the handler throws.
    const std::size_t tooMuch = std::size_t{1} << 62;
    EXPECT_THROW((void)::operator new(tooMuch), std::bad_alloc);
    EXPECT_TRUE(scope.ranOut());
    EXPECT_THROW(memory::outOfMemory(), std::bad_alloc);
#endif
}

TEST(Faults, OnlyWhatAFileCanCauseIsTheFilesAnswer) {
    EXPECT_EQ(verdictOn(base::DataError("stream data beyond the limit")), "the file's");
    EXPECT_EQ(verdictOn(std::runtime_error("damaged object")), "the file's");
    EXPECT_EQ(verdictOn(std::range_error("integer out of range")), "the file's");

    EXPECT_EQ(verdictOn(std::bad_alloc()), "passed on");
    // Every logic error is ours, the four the standard library throws too.
    EXPECT_EQ(verdictOn(std::logic_error("page already open")), "passed on");
    EXPECT_EQ(verdictOn(std::out_of_range("no such page")), "passed on");
    EXPECT_EQ(verdictOn(std::invalid_argument("page size")), "passed on");
    EXPECT_EQ(verdictOn(std::length_error("vector")), "passed on");
    EXPECT_EQ(verdictOn(std::domain_error("domain")), "passed on");
    // A result or an optional read without a value.
    EXPECT_EQ(verdictOn(std::bad_variant_access()), "passed on");
    EXPECT_EQ(verdictOn(std::bad_optional_access()), "passed on");
    // Whatever is not of the runtime_error family is no verdict on a file:
    // another std::exception, a thrown value of another type.
    EXPECT_EQ(verdictOn(std::bad_exception()), "passed on");
    EXPECT_EQ(verdictOn(42), "passed on");
    EXPECT_EQ(verdictOn("a text"), "passed on");
}

TEST(Faults, OnceMemoryRanOutTheFilesAnswerIsMemory) {
    memory::FailureScope scope;
    EXPECT_EQ(verdictOn(std::runtime_error("error reading stream")), "the file's");
    memory::noteFailure();
    // qpdf wrapped the allocation failure in an exception of its own.
    try {
        try {
            throw std::runtime_error("error reading stream");
        } catch (...) {
            base::passOnFaults();
        }
        ADD_FAILURE() << "taken as the file's answer";
    } catch (const std::bad_alloc&) {
    }
}
