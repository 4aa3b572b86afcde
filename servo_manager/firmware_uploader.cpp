#include "servo_manager/firmware_uploader.h"

#include <QFile>

FirmwareUploader::FirmwareUploader(ServoControllerApp* parent) : parent(parent) {
    // The sketch is compiled into a static library, whose resources the linker drops unless
    // something names them.
    Q_INIT_RESOURCE(firmware);
    QFile sketch(QStringLiteral(":/firmware/servo_firmware.ino"));
    if (sketch.open(QIODevice::ReadOnly))
        arduino_code = QString::fromUtf8(sketch.readAll());
}

// Writing, checking and uploading come with the firmware work.
QString FirmwareUploader::create_ino_file(const QString&, const QString&) {
    return {};
}
bool FirmwareUploader::is_arduino_port(const QString&) {
    return false;
}
void FirmwareUploader::upload_firmware() {}
