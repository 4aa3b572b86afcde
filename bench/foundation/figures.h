#pragma once
// Small helpers the probes share: a monotonic clock, order statistics and resource use.

#include <QString>

#include <cstdint>
#include <vector>

namespace figures {

// Nanoseconds on the system's monotonic clock, comparable between processes.
std::int64_t monotonic_ns();

// The value below which the fraction `q` (0..1) of the samples lies (nearest rank).
double quantile(std::vector<double> samples, double q);
inline double median(std::vector<double> samples) {
    return quantile(std::move(samples), 0.5);
}

// User plus system CPU time this process has used so far, in milliseconds.
double cpu_ms();
// The largest resident set this process has had, in megabytes (10^6 bytes).
double max_rss_mb();

// One figure as "name value" on its own line, for the bench script to pick up.
void report(const char* name, double value);

} // namespace figures
