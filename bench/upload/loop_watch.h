#pragma once
// What the upload benches share: a heartbeat that finds the longest the event loop kept it
// waiting, and a row of figures.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

// A 1 ms heartbeat: a loop that never turns shows as one long wait.
class LoopWatch {
public:
    LoopWatch() {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { beat(); });
    }
    void start() {
        longest_ns = 0;
        since_beat.start();
        timer.start(1);
    }
    // Counts the wait under way too; stopping twice keeps the figure of the first stop.
    void stop() {
        if (!timer.isActive())
            return;
        beat();
        timer.stop();
    }
    double longest_ms() const { return longest_ns / 1e6; }

private:
    void beat() {
        longest_ns = std::max(longest_ns, since_beat.nsecsElapsed());
        since_beat.restart();
    }

    QTimer timer;
    QElapsedTimer since_beat;
    qint64 longest_ns = 0;
};

inline void print_row(const char* name, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("  %-30s median %8.1f ms   min %8.1f   max %8.1f\n", name,
                values[values.size() / 2], values.front(), values.back());
}
