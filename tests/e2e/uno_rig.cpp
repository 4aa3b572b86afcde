#include "uno_rig.h"

#include "support/controller_fixture.h"

#include "servo_manager/serial_handler.h"
#include "servo_manager/ui_components.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSlider>

QStringList UnoRig::blank_uno(const QString& flash_file) {
    return {QStringLiteral("--blank"),      QStringLiteral("--bridge"),
            QStringLiteral("--bootloader"), QStringLiteral(KESTRIUM_OPTIBOOT_HEX),
            QStringLiteral("--flash-out"),  flash_file};
}

QStringList UnoRig::without_bootloader() {
    return {QStringLiteral(KESTRIUM_FIRMWARE_ELF), QStringLiteral("--bridge")};
}

QStringList UnoRig::programmed_uno() {
    return {QStringLiteral(KESTRIUM_FIRMWARE_ELF), QStringLiteral("--bridge"),
            QStringLiteral("--bootloader"), QStringLiteral(KESTRIUM_OPTIBOOT_HEX)};
}

bool UnoRig::start(const QStringList& bridge_arguments) {
    if (!work.isValid()) {
        error = QStringLiteral("no scratch directory");
        return false;
    }
    if (!arm.start(bridge_arguments)) {
        error = arm.error;
        return false;
    }
    cli = std::make_unique<CliStandIn>(arm.port);
    window = make_window({arm.port});
    // The board behind the port boots on every open, as an Uno does.
    SerialHandler::set_settle_ms(SerialHandler::boot_settle_ms);
    window->ui->board_combobox->setCurrentText(QStringLiteral("Arduino Uno"));
    // A non-editable combo box ignores setCurrentText() when no entry matches, so the selection is
    // read back instead of assumed.
    if (window->ui->port_combobox->currentText() != arm.port ||
        window->ui->board_combobox->currentText() != QStringLiteral("Arduino Uno")) {
        error = QStringLiteral("the window does not offer the board's port and the Uno");
        return false;
    }
    return true;
}

void UnoRig::press_upload() {
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Загрузить прошивку")) {
            button->click();
            return;
        }
    }
    // qFatal() ends the whole test program, so a missing button cannot pass as a finished upload.
    qFatal("the window has no upload button");
}

QString UnoRig::sketch_path() const {
    // As the program forms it: from the working directory it runs in.
    const QString dir = QDir::currentPath();
    // In /tmp/ab this gives /tmp/ab/ab.ino.
    return dir + QLatin1Char('/') + QFileInfo(dir).fileName() + QStringLiteral(".ino");
}

QSlider* UnoRig::angle_slider(int channel) const {
    return window->ui->angle_sliders.at(channel);
}

bool UnoRig::board_at(const std::array<int, 4>& angles) const {
    for (int channel = 0; channel < 4; channel++) {
        // Channels count from 0 but the board's servos from 1, so angles[0] is checked against
        // servo 1.
        if (!arm.at_angle(channel + 1, angles[channel]))
            return false;
    }
    return true;
}
