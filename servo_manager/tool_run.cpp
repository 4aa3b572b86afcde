#include "servo_manager/tool_run.h"

#include "servo_manager/platform.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace {
// How often a tree that has been told to end is looked at until nothing of it is left.
const int tree_watch_ms = 2;

void write_to_our_own(const QByteArray& bytes, bool error) {
    FILE* stream = error ? stderr : stdout;
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

std::unique_ptr<ToolRun::Running> ToolRun::start(const QString& program, Handlers handlers) const {
    return std::make_unique<Running>(*this, program, std::move(handlers));
}

ToolRun::Running::Running(const ToolRun& run, const QString& program, Handlers handlers)
    : run(run), handlers(std::move(handlers)),
      // Every run can be cancelled, so every run holds its tree together.
      process(new platform::TreeProcess(true, run.no_window)), limit(new QTimer(process)),
      tree_watch(new QTimer(process)), alive(std::make_shared<int>(0)) {
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::started, process, [this] { process->run_in_tree(); });
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [this] { read(false); });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [this] { read(true); });
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                     process, [this] { tool_ended(); });
    QObject::connect(process, &QProcess::errorOccurred, process, [this](QProcess::ProcessError e) {
        // A run that never started has nothing to end; the other errors come with finished.
        if (e == QProcess::FailedToStart && !starting)
            failed_to_start();
    });
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, process, [this] { end_tree(Result::timed_out); });
    tree_watch->setInterval(tree_watch_ms);
    QObject::connect(tree_watch, &QTimer::timeout, process, [this] { watch_tree(); });

    starting = true;
    process->start(program, run.arguments);
    starting = false;
    if (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart)
        failed_to_start();
    if (run.timeout_ms >= 0 && !ending)
        limit->start(run.timeout_ms);
}

ToolRun::Running::~Running() {
    limit->stop();
    tree_watch->stop();
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    QObject::disconnect(limit, nullptr, nullptr, nullptr);
    QObject::disconnect(tree_watch, nullptr, nullptr, nullptr);
    // Whatever the tool left running goes with the run, as its job does on Windows.
    if (process->state() != QProcess::NotRunning || !process->tree_gone())
        process->end_tree();
    process->deleteLater();
}

void ToolRun::Running::failed_to_start() {
    if (ending)
        return;
    ending = true;
    result.outcome = Result::unexpected;
    result.failure = process->errorString();
    limit->stop();
    report();
}

void ToolRun::Running::cancel() {
    end_tree(Result::cancelled);
}

void ToolRun::Running::read(bool error) {
    const QByteArray bytes =
        error ? process->readAllStandardError() : process->readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    result.transcript += bytes;
    const Channel channel = error ? run.errors : run.output;
    if (channel == Channel::captured)
        (error ? result.errors : result.output) += bytes;
    else if (channel == Channel::shared)
        write_to_our_own(bytes, error);
    if (handlers.printed)
        handlers.printed(bytes, error);
}

void ToolRun::Running::tool_ended() {
    read(false);
    read(true);
    if (ending) {
        watch_tree();
        return;
    }
    ending = true;
    limit->stop();
    result.outcome = Result::finished;
    result.succeeded = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    report();
}

void ToolRun::Running::end_tree(Result::Outcome outcome) {
    if (ending)
        return;
    ending = true;
    limit->stop();
    result.outcome = outcome;
    // The tool's own children (the uploader holding the port) go with it.
    process->end_tree();
    tree_watch->start();
    watch_tree();
}

void ToolRun::Running::watch_tree() {
    if (reported || process->state() != QProcess::NotRunning || !process->tree_gone())
        return;
    tree_watch->stop();
    read(false);
    read(true);
    report();
}

void ToolRun::Running::report() {
    if (reported)
        return;
    reported = true;
    // Never from inside start() or a signal of the process: the receiver may drop this run.
    std::weak_ptr<int> still_here = alive;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, still_here] {
            if (still_here.expired())
                return;
            const std::function<void(const Result&)> ended = handlers.ended;
            const Result copy = result;
            if (ended)
                ended(copy);
        },
        Qt::QueuedConnection);
}

QString ToolRun::find(const QString& tool, const QString& path_value, const QString& os) {
    const QStringList dirs = platform::search_path_dirs(path_value, os);
    // With no directories Qt would search the process's own PATH instead.
    if (dirs.isEmpty())
        return {};
    // Absolute even for a relative entry, so QProcess does no look-up of its own.
    return QStandardPaths::findExecutable(platform::tool_file_name(tool, os), dirs);
}

QString ToolRun::decode_utf8(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int size = bytes.size();
    QString text;
    text.reserve(size);
    int i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            text.append(QChar(lead));
            ++i;
            continue;
        }
        int trailing = 0;
        uint code = 0;
        // The second byte's range excludes overlong forms, surrogates and code points past
        // U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            text.append(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        int next = i + 1;
        bool complete = true;
        for (int k = 0; k < trailing; ++k, ++next) {
            if (next >= size || data[next] < low || data[next] > high) {
                complete = false;
                break;
            }
            code = (code << 6) | (data[next] & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        if (!complete) {
            // The bytes read so far form one broken sequence; the byte that broke it starts anew.
            text.append(QChar::ReplacementCharacter);
        } else if (code > 0xFFFF) {
            text.append(QChar::highSurrogate(code));
            text.append(QChar::lowSurrogate(code));
        } else {
            text.append(QChar(static_cast<ushort>(code)));
        }
        i = next;
    }
    return text;
}
