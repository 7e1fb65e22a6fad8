/*
 * Splits an index range into contiguous bands and runs them on the calling thread and a shared
 * pool of detached workers. ParallelBands starts missing workers, queues the bands after the
 * first, runs the first itself and then waits on a Join on its own stack, which the queued tasks
 * use by reference. A range too small to split, a call from a worker and a call in a forked child
 * become one direct call of the body.
 */
#include "platform/thread_pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr unsigned kMaxThreads = 8;

// Makes a nested ParallelBands run inline. If workers waited for bands they had queued themselves,
// no worker might be left to run those bands.
thread_local bool t_isWorker = false;

unsigned DefaultThreads() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(cores, kMaxThreads);
}

std::atomic<unsigned> g_threads{0};  // 0: not set yet

/// Workers waiting for tasks. Never destroyed: workers may still wait on it
/// while the process exits.
class Pool {
public:
    static Pool& Shared() {
        static Pool* pool = new Pool;
        return *pool;
    }

    /// False when this process cannot use the workers (a forked child).
    bool Usable() const { return ::getpid() == m_pid; }

    /// Starts workers until there are `count`.
    void Grow(unsigned count) {
        std::lock_guard lock(m_mutex);
        while (m_workers < count) {
            std::thread([this] { Work(); }).detach();
            ++m_workers;
        }
    }

    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

private:
    Pool() : m_pid(::getpid()) {}

    void Work() {
        t_isWorker = true;
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Runs outside the lock so that other threads can post and take tasks meanwhile.
            // Nothing here catches, so a posted task must not let an exception out.
            task();
        }
    }

    // A fork copies only the calling thread, so a child inherits this object without its workers;
    // the differing process id reveals that.
    const pid_t m_pid;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    unsigned m_workers = 0;
};

/// Counts the bands still running and keeps the first failure.
struct Join {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t pending = 0;
    std::exception_ptr failure;

    void Finish(std::exception_ptr e) {
        // The count drops and the waiter is notified under the lock, because the waiter destroys
        // this Join soon after it sees zero.
        std::lock_guard lock(mutex);
        if (e && !failure) failure = e;
        if (--pending == 0) done.notify_all();
    }
};

}  // namespace

unsigned ParallelThreads() {
    const unsigned n = g_threads.load();
    return n != 0 ? n : DefaultThreads();
}

// A request for 0 becomes 1; it does not bring the default back.
void SetParallelThreads(unsigned threads) { g_threads.store(std::clamp(threads, 1u, kMaxThreads)); }

void ParallelBands(std::size_t count, std::size_t minPerBand,
                   const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0) return;
    minPerBand = std::max<std::size_t>(minPerBand, 1);
    // Rounds up: 10 items with a minimum of 4 give 3 bands if the thread count allows. The bounds
    // are then 0, 3, 6 and 10, so a band can fall just below the minimum.
    std::size_t bands = std::min<std::size_t>(ParallelThreads(), (count + minPerBand - 1) / minPerBand);
    if (bands <= 1 || t_isWorker || !Pool::Shared().Usable()) {
        body(0, count);
        return;
    }
    Pool& pool = Pool::Shared();
    pool.Grow(static_cast<unsigned>(bands - 1));
    Join join;
    join.pending = bands;
    const auto bandStart = [&](std::size_t i) { return count * i / bands; };
    for (std::size_t i = 1; i < bands; ++i) {
        const std::size_t begin = bandStart(i), end = bandStart(i + 1);
        pool.Post([&body, &join, begin, end] {
            std::exception_ptr e;
            try {
                body(begin, end);
            } catch (...) {
                e = std::current_exception();
            }
            join.Finish(e);
        });
    }
    std::exception_ptr e;
    // An exception is held back until the other bands end, since unwinding now would destroy
    // `join` while workers still use it.
    try {
        body(0, bandStart(1));
    } catch (...) {
        e = std::current_exception();
    }
    join.Finish(e);
    std::unique_lock lock(join.mutex);
    join.done.wait(lock, [&] { return join.pending == 0; });
    if (join.failure) std::rethrow_exception(join.failure);
}

}  // namespace platform
