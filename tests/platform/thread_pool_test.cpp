/*
 * Checks that a loop split into bands visits each index once, uses the pool or stays on the caller
 * as expected, passes exceptions on and still works after a fork. The tests set the thread count
 * to 4 first, since it is a setting outside the single call. Callbacks that may run on several
 * threads at once touch shared data only through atomics or under a mutex.
 */
#include "platform/thread_pool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ThreadPool, BandsCoverTheRangeOnceOnSeveralThreads) {
    platform::SetParallelThreads(4);
    for (const std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> seen(count);
        std::mutex m;
        std::set<std::thread::id> threads;
        platform::ParallelBands(count, 1, [&](std::size_t begin, std::size_t end) {
            // Bands are half open and not empty: a count of 1 gives the band from 0 to 1.
            EXPECT_LT(begin, end);
            for (std::size_t i = begin; i < end; ++i) ++seen[i];
            std::lock_guard lock(m);
            threads.insert(std::this_thread::get_id());
        });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i].load(), 1) << i;
        // The caller runs the first band; the others go to the workers.
        EXPECT_TRUE(threads.count(std::this_thread::get_id()));
        // A count of 1 makes a single band, which the caller runs, so just one thread id is seen.
        EXPECT_EQ(threads.size() > 1, count > 1) << "bands run on the pool";
    }
}

TEST(ThreadPool, SmallWorkAndNestedLoopsStayOnTheCaller) {
    platform::SetParallelThreads(4);
    std::set<std::thread::id> threads;
    // Ten items are fewer than the minimum of 100 for a band, so nothing is split. The set needs
    // no lock because only the caller inserts.
    platform::ParallelBands(10, 100, [&](std::size_t, std::size_t) { threads.insert(std::this_thread::get_id()); });
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    std::atomic<int> inner{0};
    const auto caller = std::this_thread::get_id();
    platform::ParallelBands(4, 1, [&](std::size_t, std::size_t) {
        const auto self = std::this_thread::get_id();
        platform::ParallelBands(8, 1, [&](std::size_t b, std::size_t e) {
            // A worker never waits for other workers, so loops cannot deadlock.
            if (self != caller && self != std::this_thread::get_id()) ADD_FAILURE() << "nested band moved threads";
            inner += static_cast<int>(e - b);
        });
    });
    // Four outer bands of one item each run an inner loop over 8 items: 4 x 8 = 32.
    EXPECT_EQ(inner.load(), 32);
}

TEST(ThreadPool, AFailingBandIsRethrownAfterAllEnded) {
    platform::SetParallelThreads(4);
    std::atomic<int> finished{0};
    EXPECT_THROW(platform::ParallelBands(4, 1,
                                         [&](std::size_t begin, std::size_t) {
                                             // Three bands throw at once while the first sleeps.
                                             // Had the call returned before that one ended, the
                                             // count would be 3, and the band would still be using
                                             // locals of this test.
                                             if (begin != 0) {
                                                 ++finished;
                                                 throw std::runtime_error("band");
                                             }
                                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                             ++finished;
                                         }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 4);
}

TEST(ThreadPool, AForkedChildRunsItsLoopsItself) {
    platform::SetParallelThreads(4);
    platform::ParallelBands(8, 1, [](std::size_t, std::size_t) {});  // the pool runs in the parent
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Fork copies only the calling thread, so the child has no workers and waiting for one
        // would hang. A plain int is enough because the loop runs on one thread.
        int sum = 0;
        platform::ParallelBands(8, 1, [&](std::size_t b, std::size_t e) { sum += static_cast<int>(e - b); });
        ::_exit(sum == 8 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
