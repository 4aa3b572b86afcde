// Photographs the real windows for the README and the user guide: the launcher; the controller
// window as after a press of "Запустить"; the same window with three recorded commands that have
// been saved; two of its message boxes, each as the user meets it; and the upload's progress
// window in the middle of the compile, run by a stand-in arduino-cli that prints as the real one
// does. Every picture comes from the program's own handlers: sliders are moved, buttons pressed,
// boxes answered.
//
//   window_screenshots DIR   writes into DIR: launcher.png, controller.png, commands.png,
//                            box-no-connection.png, box-choose-port.png, upload-progress.png

#include "frame_watch.h"

#include "launcher/kestrium.h"
#include "launcher/singleton.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/firmware_uploader.h"
#include "servo_manager/platform.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"
#include "servo_manager/upload_progress_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {
bool save(QWidget* window, const QString& path) {
    if (window->grab().save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// Answers every message box with OK; the ones named in `wanted`, in the order they open, are
// photographed first.
class BoxCamera : public QObject {
public:
    BoxCamera(const QDir& out, bool* ok) : out(out), ok(ok) {
        connect(&poll, &QTimer::timeout, this, &BoxCamera::look);
        poll.start(50);
    }
    QStringList wanted;

private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Marked rather than remembered: the next box may take the last one's address.
        if (!box || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        // Give the box a moment to lay itself out before it is photographed.
        QTimer::singleShot(300, box, [this, box] {
            if (!wanted.isEmpty())
                *ok = save(box, out.filePath(wanted.takeFirst())) && *ok;
            box->done(QMessageBox::Ok);
        });
    }

    QDir out;
    bool* ok;
    QTimer poll;
};

// arduino-cli as a set-up one answers, its compile stopped halfway for the picture.
const char* const stand_in = R"sh(#!/bin/sh
case "$1" in
board)
    echo "Port         Protocol Type              Board Name  FQBN            Core"
    echo "/dev/ttyACM0 serial   Serial Port (USB) Arduino Uno arduino:avr:uno arduino:avr"
    echo ;;
core) echo "Platform arduino:avr@1.8.6 already installed" ;;
lib) echo "Already installed Servo@1.2.1" ;;
compile)
    echo "Detecting libraries used..."
    echo "Detected library Servo"
    echo "Generating function prototypes..."
    echo "Compiling sketch..."
    exec sleep 60 ;;
esac
)sh";

bool plant_stand_in(const QString& dir) {
    QFile tool(QDir(dir).filePath(QStringLiteral("arduino-cli")));
    if (!tool.open(QIODevice::WriteOnly) || tool.write(stand_in) < 0)
        return false;
    tool.close();
    tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner);
    qputenv("PATH", QFile::encodeName(dir) + ':' + qgetenv("PATH"));
    return true;
}

UploadProgressWindow* open_progress_window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<UploadProgressWindow*>(widget);
        if (window && window->isVisible())
            return window;
    }
    return nullptr;
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QDir out(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    platform::set_program_dir(QStringLiteral(KESTRIUM_PROGRAM_DIR));
    // The command file and the sketch are written into the working directory: keep them out of
    // the user's.
    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir::setCurrent(scratch.path())) {
        std::fputs("cannot make a scratch working directory\n", stderr);
        return 1;
    }

    MainApp launcher;
    launcher.show();
    MainApp::launch_controller_manager();
    ServoControllerApp* controller = WindowState::instance().get_window_instance();
    UIComponents& ui = *controller->ui;

    bool ok = true;
    BoxCamera camera(out, &ok);
    const auto later = [&app](int ms, std::function<void()> step) {
        QTimer::singleShot(ms, &app, std::move(step));
    };

    // Wait until the controller has painted, then give the window system a moment to settle.
    FrameWatch watch([controller](QWidget* w) { return w == controller; });
    watch.arm([&] {
        later(500, [&] {
            ok = save(&launcher, out.filePath(QStringLiteral("launcher.png"))) &&
                 save(controller, out.filePath(QStringLiteral("controller.png")));

            // Three poses, each recorded. No board is connected, so every slider change brings up
            // a warning; the first is photographed.
            camera.wanted = QStringList{QStringLiteral("box-no-connection.png")};
            ui.angle_sliders[0]->setValue(120);
            ui.speed_sliders[0]->setValue(75);
            controller->command_manager->add_command();
            ui.angle_sliders[1]->setValue(45);
            ui.angle_sliders[2]->setValue(135);
            controller->command_manager->add_command();
            ui.angle_sliders[3]->setValue(10);
            ui.speed_sliders[3]->setValue(25);
            controller->command_manager->add_command();
            controller->command_manager->save_command();
            ui.command_listbox->setCurrentRow(1);

            later(300, [&] {
                ok = save(controller, out.filePath(QStringLiteral("commands.png"))) && ok;
                // With no port to choose, the upload stops at its port check whatever serial
                // ports this machine has.
                ui.port_combobox->clear();
                camera.wanted = QStringList{QStringLiteral("box-choose-port.png")};
                controller->firmware_uploader->upload_firmware();

                // The compile under way: photographed, then cancelled.
                QTemporaryDir bin;
                if (!bin.isValid() || !plant_stand_in(bin.path())) {
                    std::fputs("cannot plant the arduino-cli stand-in\n", stderr);
                    ok = false;
                }
                ui.port_combobox->addItem(QStringLiteral("/dev/ttyACM0"));
                QTimer look;
                QObject::connect(&look, &QTimer::timeout, [&] {
                    UploadProgressWindow* progress = open_progress_window();
                    if (!progress ||
                        !progress->step_label->text().startsWith(QStringLiteral("Шаг 4")))
                        return;
                    look.stop();
                    later(1300, [&ok, &out, progress] {
                        ok = save(progress, out.filePath(QStringLiteral("upload-progress.png"))) &&
                             ok;
                        progress->cancel_button->click();
                    });
                });
                look.start(20);
                controller->firmware_uploader->upload_firmware();
                later(100, [&] { app.quit(); });
            });
        });
    });
    QTimer::singleShot(30000, &app, [&] {
        std::fputs("the windows did not come up in time\n", stderr);
        ok = false;
        app.quit();
    });
    app.exec();
    return ok ? 0 : 1;
}
