#pragma once

// The body of a worker thread.
class IExecutable {
public:
    virtual ~IExecutable() = default;
    // The thread's work; returns when done or when asked to stop.
    virtual void Run() = 0;
    // Asks Run to return soon; may be called from any thread.
    virtual void Stop() = 0;
};
