#pragma once
// FirmwareUploader: holds the board's sketch, writes it beside the user's work and compiles and
// uploads it through arduino-cli; reaches the port, the boards and the link through the window.

#include "servo_manager/platform.h"
#include "servo_manager/tool_run.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class ServoControllerApp;

class FirmwareUploader {
public:
    explicit FirmwareUploader(ServoControllerApp* parent);

    // Writes content to file_name (LF as the platform writes text) and returns its absolute path,
    // or nothing with *error saying why the file could not be written.
    static std::optional<QString> create_ino_file(const QString& file_name, const QString& content,
                                                  QString* error = nullptr);
    // The sketch is named after the directory that holds it: "arm.ino" in .../arm, ".ino" at a
    // root.
    static QString sketch_file_name(const QString& working_dir);
    // Whether the board listing names port. If the listing cannot be made, false with *error
    // holding the text for an "Неожиданная ошибка" box.
    static bool is_arduino_port(const QString& port, QString* error = nullptr);
    // Whether port stands in listing as a whole word: COM1 is not in a listing of COM10 only.
    static bool listing_names_port(const QString& listing, const QString& port);
    // arduino-cli's absolute path, found on the executable search path only; empty if absent.
    // On Windows only arduino-cli.exe counts.
    static QString find_tool(const QString& os = platform::os_name());
    // The tool's standard error as shown to the user: UTF-8, each invalid sequence one U+FFFD,
    // white space trimmed at both ends.
    static QString decode_tool_error(const QByteArray& bytes);

    // The run that tests the port: no time-out, and a console window is no concern of it.
    static ToolRun board_listing();
    // The four runs of an upload, in order: the two installs, the compile and the upload; only
    // the upload has a time-out.
    static std::vector<ToolRun> upload_runs(const QString& port, const QString& fqbn,
                                            const QString& sketch_path);

    void upload_firmware();

    // How long an upload may take before it is given up; tests shorten it.
    static int upload_timeout_ms;

    ServoControllerApp* parent;
    QString arduino_code;
};
