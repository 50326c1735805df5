#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace orvantest
{
// Ends the process when the scope it guards outlives its time limit: a hung call cannot
// be cancelled, and a test that never returns would stall the whole suite instead of failing.
class Watchdog
{
public:
    Watchdog (std::chrono::milliseconds limit, std::string what)
        : thread ([this, limit, what = std::move (what)] {
              std::unique_lock<std::mutex> lock (mutex);
              if (! finished.wait_for (lock, limit, [this] { return done; }))
              {
                  std::fprintf (stderr, "Watchdog: %s did not finish within %lld ms\n", what.c_str(), (long long) limit.count());
                  std::fflush (stderr);
                  std::_Exit (124);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        finished.notify_all();
        thread.join();
    }

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread; // last: starts once the members it waits on exist
};
} // namespace orvantest
