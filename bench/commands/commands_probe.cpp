// Figures for the command list, printed as "name value" lines:
//   commands_probe schedule RECORDS DELAY_MS ROUNDS precise|coarse
//     auto-play on an open link (a pseudo-terminal): for every record k, the moment its tick
//     played it minus k times the delay after the click; the median, and the p99 and largest
//     of its size, in ms.
//   commands_probe file RECORDS RUNS PREFIX
//     save_command and load_command of RECORDS records in a scratch working directory, how long
//     the window is held after a load while the list lays itself out, and the pure format and
//     parse steps; medians in ms, each name after PREFIX.
//   commands_probe loads RECORDS LOADS
//     load_command LOADS times of a RECORDS-record file whose content alternates, so that each
//     load is a step of the undo history: the peak memory (max RSS) before and after, in MB,
//     and the steps the history keeps.

#include "servo_manager/command_editor.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"
#include "support/pty_pair.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

double quantile(std::vector<double> samples, double q) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // Nearest rank.
    const std::size_t rank = std::size_t(std::max(1.0, q * double(samples.size()) + 0.5 - 1e-9));
    return samples[std::min(rank, samples.size()) - 1];
}

void report(const char* name, double value) {
    std::printf("%s %.3f\n", name, value);
    std::fflush(stdout);
}

std::vector<CommandRecord> records(int count) {
    std::vector<CommandRecord> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        out.push_back(CommandRecord{{{i % 181, 180 - i % 181, (i * 7) % 181, 90}},
                                    {{1 + i % 100, 50, 1 + (i * 3) % 100, 100}}});
    return out;
}

// The board's end of the link: raw, and read continuously so the line never fills up.
class Board {
public:
    Board() : notifier(line.master_fd(), QSocketNotifier::Read) {
        QObject::connect(&notifier, &QSocketNotifier::activated, [this] { line.read_available(); });
    }
    QString name() const { return line.slave_name(); }

private:
    PtyPair line;
    QSocketNotifier notifier;
};

std::unique_ptr<ServoControllerApp> open_window(const QStringList& ports) {
    SerialHandler::set_port_source([ports] { return ports; });
    auto window = std::make_unique<ServoControllerApp>();
    window->show();
    return window;
}

int schedule(int count, int delay_ms, int rounds, bool precise) {
    Board board;
    auto window = open_window({board.name()});
    window->serial_handler->connect_port();
    // The figures start from a held connection, however long its open takes here.
    while (window->serial_handler->state().opening())
        QCoreApplication::processEvents();
    CommandManager& commands = *window->command_manager;
    if (!precise)
        commands.auto_play_timer->setTimerType(Qt::CoarseTimer);
    commands.command_list = records(count);
    commands.update_command_listbox();
    window->ui->delay_entry->setText(QString::number(delay_ms));

    std::vector<double> errors;
    for (int round = 0; round < rounds; ++round) {
        QEventLoop loop;
        QElapsedTimer clock;
        // Connected after the manager's own slot, so it runs right after the record has played.
        const auto watch = QObject::connect(commands.auto_play_timer, &QTimer::timeout, [&] {
            const double now_ms = double(clock.nsecsElapsed()) / 1e6;
            if (!commands.auto_play_timer->isActive()) {
                loop.quit();
                return;
            }
            errors.push_back(now_ms - double(commands.play_index) * delay_ms);
        });
        // Start from an idle loop, as a click would.
        QTimer::singleShot(50, &loop, [&] {
            clock.start();
            commands.auto_play();
        });
        loop.exec();
        QObject::disconnect(watch);
    }
    report("schedule_samples", double(errors.size()));
    report("schedule_error_median_ms", quantile(errors, 0.5));
    // By size: a tick that comes early is as far off the schedule as one that comes late.
    std::vector<double> magnitude;
    for (double e : errors)
        magnitude.push_back(std::abs(e));
    report("schedule_error_abs_p99_ms", quantile(magnitude, 0.99));
    report("schedule_error_abs_max_ms", quantile(magnitude, 1.0));
    return errors.size() == std::size_t(count * rounds) ? 0 : 1;
}

template <typename Step> double median_ms(int runs, Step step) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        step();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return quantile(samples, 0.5);
}

// Serves the event loop until the list is laid out (passes have turned short); the longest
// pass is how long the window could not answer.
struct Settle {
    double longest_pass_ms = 0;
    double total_ms = 0;
};
Settle settle() {
    Settle out;
    QElapsedTimer clock;
    clock.start();
    int quiet = 0;
    while (quiet < 200) {
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents();
        const double ms = double(pass.nsecsElapsed()) / 1e6;
        out.longest_pass_ms = std::max(out.longest_pass_ms, ms);
        quiet = ms < 0.2 ? quiet + 1 : 0;
    }
    out.total_ms = double(clock.nsecsElapsed()) / 1e6;
    return out;
}

int file(const char* prefix, int count, int runs) {
    QTemporaryDir scratch;
    QDir::setCurrent(scratch.path());
    auto window = open_window({});
    CommandManager& commands = *window->command_manager;
    const std::vector<CommandRecord> list = records(count);
    commands.command_list = list;
    commands.update_command_listbox();
    settle();
    const auto figure = [prefix](const char* name, double value) {
        report((std::string(prefix) + name).c_str(), value);
    };

    figure("records", count);
    figure("save_median_ms", median_ms(runs, [&] { commands.save_command(); }));
    figure("bytes", double(QFileInfo(QString::fromLatin1(CommandFile::file_path)).size()));
    std::vector<double> load, longest, complete;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        commands.load_command();
        load.push_back(double(clock.nsecsElapsed()) / 1e6);
        const Settle after = settle();
        longest.push_back(after.longest_pass_ms);
        complete.push_back(after.total_ms);
    }
    figure("load_median_ms", quantile(load, 0.5));
    figure("load_longest_pass_median_ms", quantile(longest, 0.5));
    figure("load_layout_median_ms", quantile(complete, 0.5));
    const bool same = commands.command_list == list &&
                      window->ui->message_label->text() == "Команды загружены из commands.json";

    const QByteArray bytes = CommandFile::format(list);
    figure("format_median_ms", median_ms(runs, [&] { CommandFile::format(list); }));
    figure("parse_median_ms", median_ms(runs, [&] { CommandFile::parse(bytes, nullptr); }));
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    figure("max_rss_mb", double(use.ru_maxrss) * 1024 / 1e6);
    window.reset();
    QDir::setCurrent(QDir::rootPath());
    if (!same) {
        std::fprintf(stderr, "load did not give the saved list back\n");
        return 1;
    }
    return 0;
}

double max_rss_mb() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_maxrss) * 1024 / 1e6;
}

int loads(int count, int times) {
    QTemporaryDir scratch;
    QDir::setCurrent(scratch.path());
    auto window = open_window({});
    CommandManager& commands = *window->command_manager;
    settle();
    report("loads_rss_before_mb", max_rss_mb());
    QDir().mkdir(QString::fromLatin1(CommandFile::directory_name));
    std::vector<CommandRecord> one = records(count);
    std::vector<CommandRecord> other = one;
    other.front().angles[0] = 180 - other.front().angles[0];
    const QString path = QString::fromLatin1(CommandFile::file_path);
    bool loaded = true;
    for (int i = 0; i < times; ++i) {
        const std::vector<CommandRecord>& list = i % 2 == 0 ? one : other;
        if (!CommandFile::write(path, list, nullptr))
            return 1;
        commands.load_command();
        settle();
        loaded = loaded && commands.command_list == list;
    }
    report("loads_records", count);
    report("loads_times", times);
    report("loads_steps_kept", window->command_editor->undo_stack->count());
    report("loads_max_rss_mb", max_rss_mb());
    window.reset();
    QDir::setCurrent(QDir::rootPath());
    if (!loaded) {
        std::fprintf(stderr, "a load did not give the file's list\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The port and board a window remembers go to a scratch store, never the user's.
    QTemporaryDir settings_store;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_store.path());
    platform::set_program_dir(QStringLiteral(KESTRIUM_PROGRAM_DIR));
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == "schedule")
        return schedule(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5] == "precise");
    if (args.size() == 5 && args[1] == "file")
        return file(argv[4], args[2].toInt(), args[3].toInt());
    if (args.size() == 4 && args[1] == "loads")
        return loads(args[2].toInt(), args[3].toInt());
    std::fprintf(stderr, "usage: commands_probe schedule RECORDS DELAY_MS ROUNDS precise|coarse\n"
                         "       commands_probe file RECORDS RUNS PREFIX\n"
                         "       commands_probe loads RECORDS LOADS\n");
    return 2;
}
