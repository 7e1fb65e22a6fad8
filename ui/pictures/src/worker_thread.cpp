/*
 * Runs a body on a thread of its own that can be woken, stopped and, if it does not end in time,
 * left behind. Owner and thread share one State through a shared_ptr, so it outlives whichever
 * lets go first.
 */
#include "ui/worker_thread.h"

#include "foundation/crash_handler.h"

namespace vt_ui {

namespace {
std::atomic<int> g_liveThreads{0};
}

void WorkerThread::State::Wake() {
    {
        // Set under the lock so that a waiter cannot miss it between its check and its sleep.
        const std::lock_guard<std::mutex> hold(lock);
        m_woken = true;
    }
    m_wake.notify_all();
}

// A timeout of zero or less waits without limit. The result is false only when stopping, so a
// timeout also returns true.
bool WorkerThread::State::Wait(std::unique_lock<std::mutex>& hold, std::chrono::milliseconds timeout) {
    const auto ready = [this] { return m_woken || m_stop.load(); };
    if (timeout.count() > 0)
        m_wake.wait_for(hold, timeout, ready);
    else
        m_wake.wait(hold, ready);
    m_woken = false;
    return !m_stop.load();
}

bool WorkerThread::State::Deliver(const std::function<void()>& send) {
    // Held while send runs, so Stop waits for it; send must not call Stop.
    const std::lock_guard<std::mutex> hold(m_deliverLock);
    if (!m_delivering || m_stop.load()) return false;
    send();
    return true;
}

WorkerThread::~WorkerThread() { Stop(); }

void WorkerThread::Start(Body body) {
    if (m_thread.joinable()) return;
    m_state = std::make_shared<State>();
    ++g_liveThreads;
    m_thread = std::thread([state = m_state, body = std::move(body)] {
        QmLogReport::InstallTerminateHandler();
        try {
            body(*state);
        } catch (...) {
            // A body that throws ends the thread like a stop.
        }
        {
            const std::lock_guard<std::mutex> hold(state->m_doneLock);
            state->m_done = true;
        }
        state->m_doneWake.notify_all();
        --g_liveThreads;
    });
}

bool WorkerThread::Stop(std::chrono::milliseconds wait) {
    if (!m_thread.joinable()) return true;
    const std::shared_ptr<State> state = std::move(m_state);
    state->m_stop = true;
    {
        const std::lock_guard<std::mutex> hold(state->m_deliverLock);
        state->m_delivering = false;
    }
    state->Wake();
    bool ended;
    {
        std::unique_lock<std::mutex> hold(state->m_doneLock);
        ended = state->m_doneWake.wait_for(hold, wait, [&] { return state->m_done; });
    }
    // A late thread keeps running detached, still counted by LiveThreads.
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
    return ended;
}

int WorkerThread::LiveThreads() { return g_liveThreads.load(); }

}  // namespace vt_ui
