// Photographs the real windows for the README and the user guide: the launcher; the controller
// window as after a press of "Запустить"; the same window with three recorded commands that have
// been saved, also with its parts numbered, then with the menu "Команды" open over the list; the
// servo settings; the shipped wave loaded; the guide in its window; two of its message boxes,
// each as the user meets it; and the upload's progress window in the middle of the compile, run
// by a stand-in arduino-cli that prints as the real one does. Every picture comes from the
// program's own handlers: sliders are moved, buttons pressed, boxes answered.
//
// Each window is taken from the screen with the frame that the window manager drew around it,
// so that its title bar shows the window's title. Run it under a window manager (the screenshot
// script starts one on the virtual X server); without one it says so and fails.
//
//   window_screenshots DIR   writes into DIR: launcher.png, controller.png,
//                            controller-parts.png, commands.png,
//                            commands-menu.png, servo-settings.png, example-wave.png,
//                            guide-window.png, box-no-connection.png, box-choose-port.png,
//                            upload-progress.png

#include "launcher/kestrium.h"
#include "launcher/singleton.h"
#include "servo_manager/arm_view.h"
#include "servo_manager/calibration_dialog.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/firmware_uploader.h"
#include "servo_manager/guide_window.h"
#include "servo_manager/platform.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"
#include "servo_manager/upload_progress_window.h"
#include "window_camera.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
using window_camera::save;
using window_camera::settle;
using window_camera::wait_until;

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

// Widens the window until the list shows its longest line whole, so that the speeds of the
// records are in the picture. False if the screen is too narrow for it.
bool widen_for(QWidget* window, QListWidget* list) {
    const int limit = window->screen()->availableGeometry().width() - 100;
    while (list->horizontalScrollBar()->maximum() > 0) {
        const int width = window->width() + 20;
        if (width > limit)
            return false;
        window->resize(width, window->height());
        if (!wait_until([window, width] { return window->width() == width; }, 2000))
            return false;
        settle(50);
    }
    return true;
}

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
// The controller window's own pixels with its parts numbered, as the guide's list names them: a
// badge on each part's top right corner.
bool save_numbered(ServoControllerApp* controller, const QString& path) {
    UIComponents& ui = *controller->ui;
    const auto button = [controller](const QString& text) -> QWidget* {
        for (QPushButton* candidate : controller->findChildren<QPushButton*>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    };
    QList<QWidget*> parts;
    parts << controller->findChild<QMenuBar*>() << ui.board_combobox << ui.port_combobox
          << button(QStringLiteral("Обновить порты")) << ui.connect_button << ui.upload_button
          << ui.connection_label << ui.angle_sliders.at(0) << ui.speed_sliders.at(0)
          << button(QStringLiteral("Сохранить команды в файл")) << ui.delay_entry
          << button(QStringLiteral("Добавить команду")) << ui.command_listbox << ui.message_label
          << ui.arm_view;
    QPixmap shot = controller->grab();
    QPainter painter(&shot);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = controller->font();
    font.setBold(true);
    painter.setFont(font);
    const int diameter = QFontMetrics(font).height() + 2;
    for (int i = 0; i < parts.size(); ++i) {
        QWidget* part = parts.at(i);
        if (!part) {
            std::fprintf(stderr, "part %d of the window is not there\n", i + 1);
            return false;
        }
        const QRect area(part->mapTo(controller, QPoint(0, 0)), part->size());
        // On the part's top right corner, half over its edge, clear of its text.
        const QRect badge(
            std::min(area.right() - diameter + diameter / 3, controller->width() - diameter - 1),
            std::max(0, area.top() - diameter / 2), diameter, diameter);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(QColor(0xc0, 0x20, 0x20));
        painter.drawEllipse(badge);
        painter.drawText(badge, Qt::AlignCenter, QString::number(i + 1));
    }
    painter.end();
    if (!shot.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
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
    const window_camera::Scratch scratch;
    if (!scratch.ready())
        return 1;

    MainApp launcher;
    bool ok = true;
    BoxCamera camera(out, &ok);

    QTimer::singleShot(0, &app, [&] {
        launcher.show();
        ok = save(&launcher, out.filePath(QStringLiteral("launcher.png")));

        MainApp::launch_controller_manager();
        ServoControllerApp* controller = WindowState::instance().get_window_instance();
        UIComponents& ui = *controller->ui;
        ok = save(controller, out.filePath(QStringLiteral("controller.png"))) && ok;

        // Three poses, each recorded. No board is connected, so every slider change brings up a
        // warning; the first is photographed.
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
        settle(300);
        if (!widen_for(controller, ui.command_listbox)) {
            std::fputs("the screen is too narrow to show the records whole\n", stderr);
            ok = false;
        }
        ok = save(controller, out.filePath(QStringLiteral("commands.png"))) && ok;
        ok = save_numbered(controller, out.filePath(QStringLiteral("controller-parts.png"))) && ok;

        // The list's context menu, the menu "Команды", opened on the selected command: the window
        // and the menu together, as they stand on the screen.
        QListWidget* list = ui.command_listbox;
        ui.commands_menu->popup(
            list->viewport()->mapToGlobal(list->visualItemRect(list->item(1)).center()));
        if (wait_until([&ui] { return ui.commands_menu->isVisible(); }, 2000)) {
            settle(500);
            const QRect area =
                controller->frameGeometry().united(ui.commands_menu->frameGeometry());
            const QPixmap shot = controller->screen()->grabWindow(0, area.x(), area.y(),
                                                                  area.width(), area.height());
            const QString path = out.filePath(QStringLiteral("commands-menu.png"));
            if (!shot.save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                ok = false;
            }
            ui.commands_menu->hide();
        } else {
            std::fputs("the commands menu did not open\n", stderr);
            ok = false;
        }

        // "Настройка сервоприводов…" as a classroom arm might want it: the grip kept to 30–150°
        // and turned the other way, a shoulder whose range leaves out 90°, so that its note shows.
        {
            ServoCalibrations servos{};
            servos.at(3).minimum = 30;
            servos.at(3).maximum = 150;
            servos.at(3).reversed = true;
            servos.at(1).minimum = 100;
            servos.at(1).maximum = 170;
            servos.at(1).trim = -4;
            CalibrationDialog dialog(servos, controller);
            dialog.show();
            settle(300);
            ok = save(&dialog, out.filePath(QStringLiteral("servo-settings.png"))) && ok;
        }

        // The shipped wave loaded from "Примеры", its second pose selected.
        controller->command_manager->open_example(0);
        ui.command_listbox->setCurrentRow(1);
        settle(300);
        ok = save(controller, out.filePath(QStringLiteral("example-wave.png"))) && ok;

        // The guide in its window, opened at the servo settings.
        {
            GuideWindow* guide = GuideWindow::show_guide(QStringLiteral("настройка-сервоприводов"));
            settle(500);
            ok = save(guide, out.filePath(QStringLiteral("guide-window.png"))) && ok;
            guide->close();
        }

        // With no port to choose, the upload stops at its port check whatever serial ports this
        // machine has.
        ui.port_combobox->clear();
        camera.wanted = QStringList{QStringLiteral("box-choose-port.png")};
        controller->firmware_uploader->upload_firmware();
        if (!camera.wanted.isEmpty()) {
            std::fputs("a message box did not come up\n", stderr);
            ok = false;
        }

        // The compile under way: photographed, then cancelled.
        QTemporaryDir bin;
        if (!bin.isValid() || !plant_stand_in(bin.path())) {
            std::fputs("cannot plant the arduino-cli stand-in\n", stderr);
            ok = false;
        }
        ui.port_combobox->addItem(QStringLiteral("/dev/ttyACM0"));
        bool photographed = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            UploadProgressWindow* progress = open_progress_window();
            if (!progress || !progress->step_label->text().startsWith(QStringLiteral("Шаг 4")))
                return;
            look.stop();
            QTimer::singleShot(1300, progress, [&ok, &out, &photographed, progress] {
                ok = save(progress, out.filePath(QStringLiteral("upload-progress.png"))) && ok;
                photographed = true;
                progress->cancel_button->click();
            });
        });
        look.start(20);
        controller->firmware_uploader->upload_firmware();
        if (!photographed) {
            std::fputs("the upload's progress window did not reach the compile\n", stderr);
            ok = false;
        }
        app.quit();
    });
    window_camera::give_up_in_a_minute(ok);
    app.exec();
    return ok ? 0 : 1;
}
