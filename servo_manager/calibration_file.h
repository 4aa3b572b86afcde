#pragma once
// CalibrationFile: the four servos' ranges, trims and directions as a small JSON file, for the
// user to carry with the arm; the reader takes exactly the shape the writer puts out.

#include "servo_manager/servo_calibration.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <optional>

class CalibrationFile {
    Q_DECLARE_TR_FUNCTIONS(CalibrationFile)

public:
    // {"servos": [{"minimum": 0, "maximum": 180, "trim": 0, "reversed": false}, ...]}, one
    // object per channel in channel order.
    static QByteArray format(const ServoCalibrations& servos);
    // The rows of the text, or nullopt with the reason in the user's words in *error.
    static std::optional<ServoCalibrations> parse(const QByteArray& bytes, QString* error);

    static std::optional<ServoCalibrations> read(const QString& path, QString* error);
    // Replaces the file whole; a failed write leaves the one that was there.
    static bool write(const QString& path, const ServoCalibrations& servos, QString* error);

    // A hand-kept file of four rows is far below this.
    static constexpr qint64 max_file_size = qint64{64} * 1024;
};
