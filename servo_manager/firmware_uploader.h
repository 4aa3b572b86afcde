#pragma once
// FirmwareUploader: holds the board's sketch, writes it beside the user's work and compiles and
// uploads it through arduino-cli; reaches the port, the boards and the link through the window.

#include "servo_manager/platform.h"
#include "servo_manager/tool_run.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QTimer;
class ServoControllerApp;
class UploadProgressWindow;

class FirmwareUploader {
    Q_DECLARE_TR_FUNCTIONS(FirmwareUploader)

public:
    explicit FirmwareUploader(ServoControllerApp* parent);

    // Writes content to file_name (LF as the platform writes text) and returns its absolute path,
    // or nothing with *error saying why the file could not be written.
    static std::optional<QString> create_ino_file(const QString& file_name, const QString& content,
                                                  QString* error = nullptr);
    // The sketch is named after the directory that holds it: "arm.ino" in .../arm, ".ino" at a
    // root.
    static QString sketch_file_name(const QString& working_dir);
    // Whether arduino-cli takes folder_name as a sketch's name: Latin letters, digits, '_', '-'
    // and '.', at most 63 of them, starting with a letter, a digit or '_', not ending with '.'.
    static bool is_sketch_name(const QString& folder_name);
    // Where file_name holds something other than bytes (the user's own sketch), moves it to
    // "<file_name>.bak" first, over an older backup. Returns the backup's path, empty where none
    // was needed, or nothing with *error saying why the file could not be moved.
    static std::optional<QString>
    keep_users_sketch(const QString& file_name, const QByteArray& bytes, QString* error = nullptr);
    // The port test on what the board listing printed (UTF-8): whether it names port. The
    // listing itself runs as the upload's first step, so that the window answers meanwhile.
    static bool is_arduino_port(const QByteArray& listing_output, const QString& port);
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
    // `arduino-cli version`, for the about box: given up after version_timeout_ms, and no console
    // window.
    static ToolRun version_query();
    // The four runs of an upload, in order: the two installs, the compile and the upload; only
    // the upload has a time-out.
    static std::vector<ToolRun> upload_runs(const QString& port, const QString& fqbn,
                                            const QString& sketch_path);
    // The five steps as the progress window names them: the port test, then the four runs.
    static QStringList step_names();

    // Returns once the upload has ended, its box has been answered and the port is open again;
    // the event loop turns meanwhile. A press while an upload runs starts nothing.
    void upload_firmware();
    bool is_uploading() const { return progress != nullptr; }
    // Ends the upload under way as "Отмена" does, without its box, then closes the window.
    void close_window_when_ended();

    // How long an upload may take before it is given up; tests shorten it.
    static int upload_timeout_ms;
    // How long the write step waits for the link to let go of the board's port (an earlier open
    // of it still in the system) before it gives up; tests shorten it.
    static int port_release_ms;
    // How long the about box waits for arduino-cli to tell its version; tests shorten it.
    static int version_timeout_ms;

    ServoControllerApp* parent;
    QString arduino_code;

private:
    // How the steps ended, for the box that follows the progress window.
    enum class Ending { none, uploaded, port_not_listed, run_failed, cancelled };

    void start_step(int index);
    // Starts the step's run, once the port it may need is free.
    void run_step(int index);
    // Runs the write step once the link has let go of the port, or fails it after
    // port_release_ms.
    void wait_for_port(int index);
    void step_ended(const ToolRun::Result& result);
    void end_steps(Ending how);
    void cancel();
    void show_outcome();

    // While an upload runs: its window, the runs in order and the one under way.
    UploadProgressWindow* progress = nullptr;
    std::vector<ToolRun> steps;
    std::unique_ptr<ToolRun::Running> running;
    int step = 0;
    QString port;
    Ending ending = Ending::none;
    ToolRun::Result failed_run;
    bool cancel_asked = false;
    bool close_window = false;
    bool pressed = false; // from the press until its handler returns
    // The write step waits for the port: the link's release, or the end of port_release_ms.
    QMetaObject::Connection port_wait;
    QTimer* port_wait_timer = nullptr;
};
