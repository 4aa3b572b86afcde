// Photographs the real windows for the README and the user guide: the launcher; the controller
// window as after a press of "Запустить"; the same window with three recorded commands that have
// been saved; and two of its message boxes, each as the user meets it. Every picture comes from
// the program's own handlers: sliders are moved, buttons pressed, boxes answered.
//
//   window_screenshots DIR   writes into DIR: launcher.png, controller.png, commands.png,
//                            box-no-connection.png, box-choose-port.png

#include "frame_watch.h"

#include "launcher/kestrium.h"
#include "launcher/singleton.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/firmware_uploader.h"
#include "servo_manager/platform.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QMessageBox>
#include <QSettings>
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

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    // The port and board a window remembers go to a scratch store, never the user's.
    QTemporaryDir settings_store;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_store.path());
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
