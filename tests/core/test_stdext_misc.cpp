/*
 * Checks small helpers for paths, random numbers, hashing, thread ids and type names by calling
 * them directly and comparing with fixed values or ranges. The tests hand nothing to one another,
 * but some depend on state that outlives a test: the random engine belongs to its thread, and the
 * main thread must already hold id 0 when the thread id test starts.
 */
#include <barrier>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/point.h"
#include "core/stdext/demangle.h"
#include "core/stdext/exception.h"
#include "core/stdext/hash.h"
#include "core/stdext/path.h"
#include "core/stdext/random.h"
#include "core/stdext/threadid.h"

namespace {

TEST(StdextPath, ResolvesRelativeToSourceDirectory)
{
    EXPECT_EQ(stdext::resolve_path("image.png", "/ui/styles/window.qxui"), "/ui/styles/image.png");
    // The result is joined text, not a normalised path: "/a/" is kept up to its last slash and
    // "../x.png" is appended as it stands.
    EXPECT_EQ(stdext::resolve_path("../x.png", "/a/b.qxui"), "/a/../x.png");
    EXPECT_EQ(stdext::resolve_path("x", "dir/"), "dir/x");
    // An absolute file is kept whatever the source, even one without a slash.
    EXPECT_EQ(stdext::resolve_path("/abs/file", "/a/b"), "/abs/file");
    EXPECT_EQ(stdext::resolve_path("/abs/file", "noslash"), "/abs/file");
}

TEST(StdextPath, SourceWithoutSlashThrows)
{
    try {
        // Only a string_error reaches the handler; another exception type would escape and fail
        // the test.
        stdext::resolve_path("image.png", "window.qxui");
        FAIL() << "no exception";
    } catch (const stdext::string_error& e) {
        EXPECT_STREQ(e.what(), "Invalid source path 'window.qxui' for file 'image.png'");
    }
}

TEST(StdextRandom, RangeTakesBoundsInEitherOrder)
{
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const int32_t v = stdext::random_range(5, 1);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 5);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 5u); // every value turns up (chance of a miss ~ 5 * 0.8^2000)
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(stdext::random_range(3, 3), 3);
        const int32_t negative = stdext::random_range(-1, -3);
        EXPECT_TRUE(negative >= -3 && negative <= -1);
    }
}

TEST(StdextRandom, ExtremeRanges)
{
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(stdext::random_range(hi, hi), hi);
    EXPECT_EQ(stdext::random_range(lo, lo), lo);
    bool anyNegative = false, anyPositive = false;
    for (int i = 0; i < 200; ++i) {
        // The width here, hi - lo, is 2^32 - 1 and does not fit int32_t, so it cannot be worked
        // out in the signed type.
        const int32_t v = stdext::random_range(lo, hi); // the whole 32-bit range
        anyNegative |= v < 0;
        anyPositive |= v > 0;
        const int32_t top = stdext::random_range(hi - 1, hi);
        EXPECT_TRUE(top == hi - 1 || top == hi);
    }
    EXPECT_TRUE(anyNegative);
    EXPECT_TRUE(anyPositive);
}

TEST(StdextRandom, EachThreadHasItsOwnEngine)
{
    const std::mt19937* mine = &stdext::random_engine();
    EXPECT_EQ(mine, &stdext::random_engine());
    const std::mt19937* other = nullptr;
    // The join orders the write to other before the comparison. By then the thread has ended, so
    // its engine's address is compared but not dereferenced.
    std::thread([&] { other = &stdext::random_engine(); }).join();
    EXPECT_NE(mine, other);
}

TEST(StdextHash, FnvOfBytesAndCombineRule)
{
    // Published FNV-1a 64-bit test vector.
    EXPECT_EQ(stdext::hash_value(std::string("a")), 0xaf63dc4c8601ec8cULL);
    // No bytes means no rounds, which leaves the starting value untouched.
    EXPECT_EQ(stdext::fnv1a("", 0), stdext::fnv1a_offset_basis);

    uint64_t seed = 1;
    stdext::hash_combine(seed, std::string("a"));
    // With a seed of 1 the shifted terms are 64 and 0; the sum is then XORed with the old seed.
    EXPECT_EQ(seed, 1ULL ^ (0xaf63dc4c8601ec8cULL + 0x9e3779b9ULL + (1ULL << 6) + (1ULL >> 2)));

    // A 64-bit value hashes its eight bytes, lowest first.
    const uint64_t value = 0x0102030405060708ULL;
    const unsigned char bytes[] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(stdext::hash_value(value), stdext::fnv1a(bytes, sizeof(bytes)));
}

TEST(StdextHash, NegativeZeroHashesLikeZero)
{
    uint64_t a = 42, b = 42, c = 42;
    stdext::hash_combine(a, 0.0f);
    // The two zeros compare equal but differ in their sign bit, so hashing the raw bytes would
    // give equal keys different hashes.
    stdext::hash_combine(b, -0.0f);
    stdext::hash_combine(c, 1.0f);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(StdextThreadId, ThreadsAskingAtOnceGetDifferentIds)
{
    const uint16_t mainId = stdext::get_thread_id();
    EXPECT_EQ(mainId, 0); // asked during static construction, on the main thread
    EXPECT_EQ(stdext::get_thread_id(), mainId);

    constexpr int count = 8;
    // The vector has its full size before the threads start, so each writes its own element
    // without a lock and nothing is reallocated.
    std::vector<uint16_t> ids(count, stdext::invalid_thread_id);
    // No thread passes the barrier until all eight have arrived, which makes their first requests
    // overlap.
    std::barrier start(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            ids[i] = stdext::get_thread_id();
            EXPECT_EQ(stdext::get_thread_id(), ids[i]); // stable within a thread
        });
    }
    for (auto& t : threads)
        t.join();
    std::set<uint16_t> unique(ids.begin(), ids.end());
    unique.insert(mainId);
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(count + 1));
    EXPECT_EQ(unique.count(stdext::invalid_thread_id), 0u);
}

// Declared in the unnamed namespace so that its readable name carries that prefix.
struct SomeStruct
{
};

TEST(StdextDemangle, ReadableTypeNames)
{
    EXPECT_EQ(stdext::demangle_type<TPoint<float>>(), "TPoint<float>");
    EXPECT_EQ(stdext::demangle_type<int>(), "int");
    EXPECT_EQ(stdext::demangle_type<SomeStruct>(), "(anonymous namespace)::SomeStruct");
    EXPECT_EQ(stdext::demangle_name("not a mangled name"), "not a mangled name");
    EXPECT_EQ(stdext::demangle_name("class Foo"), "Foo");
    EXPECT_EQ(stdext::demangle_name("struct Bar"), "Bar");
    EXPECT_EQ(stdext::demangle_name(nullptr), "");
}

} // namespace
