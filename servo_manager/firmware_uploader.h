#pragma once
// FirmwareUploader: holds the board's sketch, writes it beside the user's work and compiles and
// uploads it through arduino-cli.

#include <QString>

class ServoControllerApp;

class FirmwareUploader {
public:
    explicit FirmwareUploader(ServoControllerApp* parent);

    // Writes content to file_name (LF as the platform writes text) and returns its absolute path.
    static QString create_ino_file(const QString& file_name, const QString& content);
    static bool is_arduino_port(const QString& port);
    void upload_firmware();

    ServoControllerApp* parent;
    QString arduino_code;
};
