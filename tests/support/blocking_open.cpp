// glibc's fortified open is an inline definition of the very name defined here.
#undef _FORTIFY_SOURCE

#include "support/blocking_open.h"

#include "support/wait_budget.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {
using OpenFunction = int (*)(const char*, int, ...);

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::string path;
    bool holding = false;
    // Opens of the path held now, and those not yet returned (held or in the system's open).
    int held = 0;
    int inside = 0;
};

// Every open of the process passes here, early and late: this flag is set up before any code
// runs, and the gate is never destroyed, so that an open during exit finds it.
std::atomic<bool> armed{false};

Gate& gate() {
    static Gate* const object = new Gate;
    return *object;
}

OpenFunction next_function(const char* name) {
    return reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, name));
}

int held_open(OpenFunction system_open, const char* path, int flags, mode_t mode) {
    if (!armed.load(std::memory_order_acquire))
        return system_open(path, flags, mode);
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    if (!g.holding || g.path != path) {
        lock.unlock();
        return system_open(path, flags, mode);
    }
    ++g.inside;
    ++g.held;
    g.changed.notify_all();
    g.changed.wait(lock, [&g] { return !g.holding; });
    --g.held;
    lock.unlock();
    const int fd = system_open(path, flags, mode);
    const int error = errno;
    lock.lock();
    --g.inside;
    g.changed.notify_all();
    lock.unlock();
    errno = error;
    return fd;
}

mode_t mode_argument(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}
} // namespace

extern "C" {
int open(const char* path, int flags, ...) {
    static const OpenFunction system_open = next_function("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return held_open(system_open, path, flags, mode);
}

// QtSerialPort's open, built with large-file support.
int open64(const char* path, int flags, ...) {
    static const OpenFunction system_open = next_function("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return held_open(system_open, path, flags, mode);
}
}

BlockingOpen::BlockingOpen(const QString& path) {
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (armed.load())
        throw std::logic_error("one BlockingOpen at a time");
    g.path = path.toLocal8Bit().toStdString();
    g.holding = true;
    armed.store(true, std::memory_order_release);
}

BlockingOpen::~BlockingOpen() {
    release();
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    g.changed.wait_for(lock, std::chrono::milliseconds(wait_budget::ms()),
                       [&g] { return g.inside == 0; });
    armed.store(false, std::memory_order_release);
}

void BlockingOpen::release() {
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.holding = false;
    g.changed.notify_all();
}

bool BlockingOpen::blocked() const {
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.held > 0;
}
