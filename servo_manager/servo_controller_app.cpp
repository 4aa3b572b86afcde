#include "servo_manager/servo_controller_app.h"

#include "launcher/singleton.h"
#include "servo_manager/board_manager.h"
#include "servo_manager/command_editor.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/firmware_uploader.h"
#include "servo_manager/playback_stop.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>

ServoControllerApp::ServoControllerApp()
    : QWidget(nullptr), serial_handler(std::make_unique<SerialHandler>(this)),
      servo_handler(std::make_unique<ServoHandler>(this)),
      command_manager(std::make_unique<CommandManager>(this)),
      command_editor(std::make_unique<CommandEditor>(this)),
      firmware_uploader(std::make_unique<FirmwareUploader>(this)),
      board_manager(std::make_unique<BoardManager>()),
      playback_stop(std::make_unique<PlaybackStop>(this)),
      ui(std::make_unique<UIComponents>(this)) {
    // A catalogue that could not be used is told once the window is up, not while it is built.
    if (!board_manager->load_error.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            QMessageBox::critical(this, QStringLiteral("Ошибка"), board_manager->load_error);
        });
    }
}

// Components go before the widgets and timers, which are Qt children of the window; their
// connections to a component end with it, so no late tick reaches a destroyed one.
ServoControllerApp::~ServoControllerApp() = default;

void ServoControllerApp::show_company_info() {
    QMessageBox::information(this, QStringLiteral("О компании"),
                             QStringLiteral("Информация о компании."));
}

void ServoControllerApp::show_program_info() {
    QMessageBox::information(this, QStringLiteral("О программе"),
                             QStringLiteral("Информация о программе."));
}

void ServoControllerApp::closeEvent(QCloseEvent* event) {
    // A running upload is ended first, its tool with it; the window closes once it has.
    if (firmware_uploader->is_uploading()) {
        firmware_uploader->close_window_when_ended();
        event->ignore();
        return;
    }
    WindowState::instance().set_window_instance(nullptr);
    event->accept();
    // Nothing holds the window once it is out of the registry: release it on the next turn.
    deleteLater();
}
