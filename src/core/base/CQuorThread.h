#pragma once

#include <chrono>
#include <memory>
#include <thread>

class IExecutable;

// Runs one IExecutable on its own system thread.
//
// A borrowed target (Start(IExecutable&)) must outlive the thread; the destructor stops
// and joins it. An owned target (Start(shared_ptr)) is kept alive by the thread itself,
// so a thread stuck in a blocking call can be left to finish on its own (Detach)
// without anything it uses being freed under it.
class CQuorThread {
public:
    CQuorThread() = default;
    CQuorThread(const CQuorThread&) = delete;
    CQuorThread& operator=(const CQuorThread&) = delete;
    // Calls Stop() on the target of a thread still held; joins a borrowed target's
    // thread, detaches an owned target's.
    ~CQuorThread();

    // Throws CQuorException with the system error code when no thread can be created,
    // or when this object already holds a thread.
    void Start(IExecutable& target);
    void Start(std::shared_ptr<IExecutable> target);

    // True from Start until the target's Run has returned.
    bool IsRunning() const;
    // Waits until Run has returned, at most timeout; true (and the thread joined) if so.
    bool Wait(std::chrono::milliseconds timeout);
    // Gives up a thread with an owned target: it goes on alone and ends when Run
    // returns. A borrowed target's thread is joined instead.
    void Detach();
    // Id of the held thread; a default id when none is held.
    std::thread::id Id() const;

private:
    struct Completion;
    void Launch(IExecutable* target, std::shared_ptr<IExecutable> owned);

    std::thread thread_;
    IExecutable* target_ = nullptr;
    std::shared_ptr<IExecutable> owned_;
    std::shared_ptr<Completion> completion_;
};
