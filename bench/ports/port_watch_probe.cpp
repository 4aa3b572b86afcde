// Port watcher figures:
//   port_watch_probe listing RUNS   what one listing of the system's serial ports costs
//   port_watch_probe notify RUNS    a node made in (and removed from) a watched device folder,
//                                   to the notifier's word

#include "figures.h"

#include "servo_manager/platform.h"
#include "servo_manager/port_watcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// Times each listing on its own, so the median shows the usual cost and the 1.0 quantile the
// worst; the port count reported is that of the last listing.
void listing(int runs) {
    std::vector<double> ms;
    int ports = 0;
    for (int i = 0; i < runs; i++) {
        const double before = figures::monotonic_ns();
        ports = PortWatcher::list_ports().size();
        ms.push_back((figures::monotonic_ns() - before) / 1e6);
    }
    figures::report("listing_ports", ports);
    figures::report("listing_median_ms", figures::median(ms));
    figures::report("listing_max_ms", figures::quantile(ms, 1.0));
}

// Points the notifier at a temporary folder, where a plain file plays the device node, so no board
// is needed. The folder is declared first and so outlives the notifier.
void notify(int runs) {
    QTemporaryDir dev;
    platform::PortChangeNotifier notifier(nullptr, dev.path());
    qint64 told_ns = -1;
    QObject::connect(&notifier, &platform::PortChangeNotifier::maybe_changed,
                     [&told_ns] { told_ns = figures::monotonic_ns(); });
    std::vector<double> ms;
    for (int i = 0; i < runs; i++) {
        QFile node(dev.filePath(QStringLiteral("ttyACM0")));
        // Back to -1, meaning no word yet, before the folder changes; otherwise the wait below
        // would end at once on the previous run's time.
        told_ns = -1;
        const qint64 made = figures::monotonic_ns();
        // Even runs make the node and odd runs remove it, so 20 runs time ten of each.
        if (i % 2 == 0) {
            node.open(QIODevice::WriteOnly);
            node.close();
        } else {
            node.remove();
        }
        QElapsedTimer wait;
        wait.start();
        while (told_ns < 0 && wait.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // A run still without word after 2 s adds no sample; it shows only in notify_missed, so 18
        // samples from 20 runs report 2.
        if (told_ns >= 0)
            ms.push_back((told_ns - made) / 1e6);
    }
    // -1 stands for no samples at all.
    figures::report("notify_median_ms", ms.empty() ? -1 : figures::median(ms));
    figures::report("notify_max_ms", ms.empty() ? -1 : figures::quantile(ms, 1.0));
    figures::report("notify_missed", runs - int(ms.size()));
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    if (mode == "listing") {
        listing(runs);
        return 0;
    }
    if (mode == "notify") {
        notify(runs);
        return 0;
    }
    std::fprintf(stderr, "usage: %s listing|notify RUNS\n", argv[0]);
    return 2;
}
