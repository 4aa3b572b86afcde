#pragma once
// CalibrationDialog: "Настройка сервоприводов", one row per servo with its range, trim and
// direction; edits a copy of the rows, which the window takes on "ОК", and saves them to or loads
// them from a file the user picks.

#include "servo_manager/message_line.h"
#include "servo_manager/servo_calibration.h"
#include "servo_manager/wordings.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

class CalibrationDialog : public QDialog {
    Q_OBJECT

public:
    explicit CalibrationDialog(const ServoCalibrations& servos, QWidget* parent = nullptr);

    // The rows as they stand.
    ServoCalibrations values() const;
    void set_values(const ServoCalibrations& servos);

    // "По умолчанию", "Сохранить в файл…" and "Загрузить из файла…".
    void restore_defaults();
    void save_to_file();
    void load_from_file();

    struct Row {
        QSpinBox* minimum = nullptr;
        QSpinBox* maximum = nullptr;
        QSpinBox* trim = nullptr;
        QCheckBox* reversed = nullptr;
        // What is wrong with the row, or what its range means at a reboot; empty when nothing.
        QLabel* note = nullptr;
    };
    std::array<Row, servo_count> rows;
    QPushButton* ok_button = nullptr;
    // The outcome of the last save or load.
    QLabel* file_label = nullptr;

    // Sets every text the dialog shows in the current language.
    void retranslate();

protected:
    // A switch of "Язык / Language" reaches the dialog here.
    void changeEvent(QEvent* event) override;

private:
    Wordings wordings;
    // What file_label says.
    MessageLine file_line;
    // Each row's note, and "ОК" only while every row can be kept.
    void check_rows();
};
