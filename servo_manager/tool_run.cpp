#include "servo_manager/tool_run.h"

#include "servo_manager/platform.h"

#include <QStandardPaths>

ToolRun::Result ToolRun::run(const QString& program) const {
    Result result;
    // Only a run that can time out needs its tree held together.
    platform::TreeProcess process(timeout_ms >= 0, no_window);
    process.setStandardInputFile(QProcess::nullDevice());
    if (output == Channel::shared && errors == Channel::shared)
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    else if (output == Channel::shared)
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    else if (errors == Channel::shared)
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (output == Channel::dropped)
        process.setStandardOutputFile(QProcess::nullDevice());
    if (errors == Channel::dropped)
        process.setStandardErrorFile(QProcess::nullDevice());

    process.start(program, arguments);
    if (!process.waitForStarted(-1)) {
        result.failure = process.errorString();
        return result;
    }
    process.run_in_tree();
    if (!process.waitForFinished(timeout_ms)) {
        // After a kill the error reads Crashed, so the time-out is told apart first.
        if (process.error() == QProcess::Timedout) {
            // The tool's own children (the uploader holding the port) go with it.
            process.kill_tree();
            result.outcome = Result::timed_out;
            return result;
        }
        result.failure = process.errorString();
        return result;
    }
    result.outcome = Result::finished;
    result.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output == Channel::captured)
        result.output = process.readAllStandardOutput();
    if (errors == Channel::captured)
        result.errors = process.readAllStandardError();
    return result;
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
