// Answers worked out on threads of their own and waited for with a bound, so that a call that
// may hang (a dead mount, a network share that does not answer) never holds a window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// One answer, given once by the thread that works it out.
template <typename T> class TPendingAnswer {
public:
    // False when the deadline comes first.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return answered_.wait_until(lock, deadline, [this] { return done_; });
    }
    bool Answered() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return done_;
    }
    // Once answered: a copy of the answer, or the answer itself.
    T Answer() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return answer_;
    }
    T Take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::move(answer_);
    }
    void Give(T answer) {
        const std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
        done_ = true;
        answered_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable answered_;
    bool done_ = false;
    T answer_{};
};

// Questions by key, each asked on a thread of its own. A question whose answer is still out is
// not asked again: a hung call is left alone until it returns. One thread uses the object.
template <typename Key, typename T> class TUnansweredQuestions {
public:
    using TAnswer = std::shared_ptr<TPendingAnswer<T>>;

    // The answer still out for the key; or a new one that `ask` works out, and then `started`
    // (where given) is set.
    TAnswer Ask(const Key& key, std::function<T()> ask, bool* started = nullptr) {
        TAnswer& slot = pending_[key];
        const bool fresh = !slot || slot->Answered();
        if (started != nullptr)
            *started = fresh;
        if (!fresh)
            return slot;
        slot = std::make_shared<TPendingAnswer<T>>();
        // Detached: a thread that hangs must not hold the program's end either.
        std::thread([answer = slot, ask = std::move(ask)] { answer->Give(ask()); }).detach();
        return slot;
    }

private:
    std::map<Key, TAnswer> pending_;
};
