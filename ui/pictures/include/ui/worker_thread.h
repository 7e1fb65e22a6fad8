#pragma once
// One background thread of a window control, and what it shares with its
// owner. The shared state lives as long as either side holds it, so a
// thread that its owner stopped waiting for (a decode that takes longer
// than the owner's patience) finishes on its own without touching the
// control. Results reach the owner only through Deliver, and no delivery
// runs once Stop has begun: a control that stopped its thread can go.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vt_ui {

class WorkerThread {
public:
    /// Shared between the thread and its owner.
    class State {
    public:
        /// Guards the owner's job data and the wake-up.
        std::mutex lock;

        /// Wakes the thread (an auto-reset event: wake-ups before the
        /// thread looks count once). Any thread.
        void Wake();
        /// Waits for a wake-up (at most `timeout` when it is not zero);
        /// false once the thread is to end. Called with `hold` locked on `lock`.
        bool Wait(std::unique_lock<std::mutex>& hold, std::chrono::milliseconds timeout = {});
        bool Stopping() const { return m_stop.load(); }

        /// Runs `send` unless the owner has begun to stop the thread; the
        /// owner's Stop waits for a delivery that runs. True when it ran.
        bool Deliver(const std::function<void()>& send);

    private:
        friend class WorkerThread;
        std::condition_variable m_wake;
        bool m_woken = false;
        std::atomic<bool> m_stop{false};
        std::mutex m_deliverLock;
        bool m_delivering = true;
        std::mutex m_doneLock;
        std::condition_variable m_doneWake;
        bool m_done = false;
    };
    using Body = std::function<void(State& state)>;

    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    /// Stops the thread (see Stop).
    ~WorkerThread();

    /// Starts `body` on a new thread with a new state, unless one runs.
    /// The body returns when State::Wait says so.
    void Start(Body body);
    bool Running() const { return m_thread.joinable(); }
    /// The running thread's state, or null.
    State* state() const { return m_state.get(); }

    /// Tells the thread to end, waits for a delivery in progress, then
    /// waits at most `wait` for the thread. One that does not end in time
    /// is left to finish alone. True when it ended in time (or none ran).
    bool Stop(std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

    /// Threads of this kind alive in the process (tests).
    static int LiveThreads();

private:
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace vt_ui
