/*
 * Defines the executable's own write, which fails or holds writes to one character device and
 * passes the rest to the next definition found by dlsym. A WriteGate arms it by storing the device
 * number in gated_device; release() stores 0 and wakes the held writers. Mode and held count are
 * shared under the gate's mutex.
 */
#include "support/write_gate.h"

#include "support/wait_budget.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using WriteFunction = ssize_t (*)(int, const void*, size_t);

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    WriteGate::Mode mode = WriteGate::Mode::fail;
    int held = 0;
};

// The device whose writes are stopped; 0: none. Read on every write of the process, so the gate
// is never destroyed.
std::atomic<dev_t> gated_device{0};

Gate& gate() {
    static Gate* const object = new Gate;
    return *object;
}

bool is_gated(int fd) {
    const dev_t gated = gated_device.load(std::memory_order_acquire);
    struct stat about {};
    // Compares device numbers, so it matches whatever path the descriptor was opened by; with no
    // gate armed, fstat is skipped.
    return gated != 0 && fstat(fd, &about) == 0 && S_ISCHR(about.st_mode) && about.st_rdev == gated;
}
} // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static const WriteFunction system_write =
        reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    if (is_gated(fd)) {
        Gate& g = gate();
        std::unique_lock<std::mutex> lock(g.mutex);
        if (g.mode == WriteGate::Mode::fail) {
            errno = EIO;
            return -1;
        }
        ++g.held;
        g.changed.notify_all();
        // Waiting gives up the mutex, so release() and blocked() can take it meanwhile.
        g.changed.wait(lock, [] { return gated_device.load() == 0; });
        --g.held;
        g.changed.notify_all();
    }
    // The lock has ended by here, so a slow system write cannot stall release().
    return system_write(fd, data, size);
}

WriteGate::WriteGate(const QString& path, Mode mode) {
    struct stat about {};
    if (stat(path.toLocal8Bit().constData(), &about) != 0 || !S_ISCHR(about.st_mode))
        throw std::invalid_argument("not a character device");
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (gated_device.load() != 0)
        throw std::logic_error("one WriteGate at a time");
    g.mode = mode;
    gated_device.store(about.st_rdev, std::memory_order_release);
}

WriteGate::~WriteGate() {
    release();
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    // held drops before the system's write, so this waits for writers to leave the gate, not for
    // their writes to finish.
    g.changed.wait_for(lock, std::chrono::milliseconds(wait_budget::ms()),
                       [&g] { return g.held == 0; });
}

void WriteGate::release() {
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    // Stored under the mutex, so a writer about to sleep cannot miss the wake-up.
    gated_device.store(0, std::memory_order_release);
    g.changed.notify_all();
}

bool WriteGate::blocked() const {
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.held > 0;
}
