/*
 * Edits servo ranges, trims and directions directly in the widgets, which hold the working copy:
 * values() reads it out, and set_values() fills it for the constructor, the defaults button and a
 * loaded file alike. A changed number leads to check_rows(), which words the notes and decides
 * whether the rows can be accepted. Texts are registered as closures in wordings and file_line, so
 * a language change can produce them again without rebuilding any widget. Saving and loading work
 * on the rows as they stand and neither accepts nor closes the dialog.
 */
#include "servo_manager/calibration_dialog.h"

#include "servo_manager/calibration_file.h"
#include "servo_manager/file_chooser.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// A free function has no tr() of its own, so it borrows the dialog's translation context. Qt
// splits the filters at ";;".
QString file_filter() {
    return CalibrationDialog::tr("Настройка сервоприводов (*.json);;Все файлы (*)");
}

// The box has no parent yet; it gets one when the grid joins the dialog's layout. The range is set
// before anyone connects to the box, so that step triggers no check.
QSpinBox* make_box(int low, int high) {
    auto* box = new QSpinBox;
    box->setRange(low, high);
    box->setSuffix(QStringLiteral("°"));
    return box;
}
} // namespace

// The order matters: the rows and ok_button must exist before set_values(), because filling a box
// can call check_rows(), which uses all of them. The texts come last, in one wordings.apply().
CalibrationDialog::CalibrationDialog(const ServoCalibrations& servos, QWidget* parent)
    : QDialog(parent) {
    wordings.add([this] { setWindowTitle(tr("Настройка сервоприводов")); });
    auto* grid = new QGridLayout;
    // QT_TR_NOOP only marks the strings for translation; tr(text) looks them up each time the
    // closure runs. The check box column needs no heading, since the box carries its own text.
    const char* const headings[] = {QT_TR_NOOP("Минимум"), QT_TR_NOOP("Максимум"),
                                    QT_TR_NOOP("Поправка")};
    for (int column = 0; column < int(std::size(headings)); ++column) {
        auto* heading = new QLabel;
        wordings.add([heading, text = headings[column]] { heading->setText(tr(text)); });
        grid->addWidget(heading, 0, column + 1);
    }
    for (int channel = 0; channel < servo_count; ++channel) {
        const char* name = servo_names[channel];
        const int line = 1 + 2 * channel;
        Row& row = rows.at(std::size_t(channel));
        auto* name_label = new QLabel;
        grid->addWidget(name_label, line, 0);
        row.minimum = make_box(ServoCalibration::lowest, ServoCalibration::highest);
        row.maximum = make_box(ServoCalibration::lowest, ServoCalibration::highest);
        row.trim = make_box(-ServoCalibration::trim_limit, ServoCalibration::trim_limit);
        row.reversed = new QCheckBox;
        row.note = new QLabel;
        row.note->setWordWrap(true);
        // Captures a copy of the row's pointers, so it has to come after all five are assigned;
        // registered earlier, it would keep null ones.
        wordings.add([name_label, name, row] {
            const QString servo = servo_text(name);
            name_label->setText(servo);
            row.minimum->setAccessibleName(tr("%1, минимум").arg(servo));
            row.minimum->setToolTip(
                tr("Наименьший угол, на который программа повернёт этот сервопривод"));
            row.maximum->setAccessibleName(tr("%1, максимум").arg(servo));
            row.maximum->setToolTip(
                tr("Наибольший угол, на который программа повернёт этот сервопривод"));
            row.trim->setAccessibleName(tr("%1, поправка").arg(servo));
            row.trim->setToolTip(
                tr("Сколько градусов добавить к каждому углу, чтобы выровнять рычаг"));
            row.reversed->setText(tr("Обратное направление"));
            row.reversed->setAccessibleName(tr("%1, обратное направление").arg(servo));
            row.reversed->setToolTip(
                tr("Сервопривод установлен наоборот: плата получает 180° минус угол"));
            row.note->setAccessibleName(tr("%1, замечание").arg(servo));
        });
        grid->addWidget(row.minimum, line, 1);
        grid->addWidget(row.maximum, line, 2);
        grid->addWidget(row.trim, line, 3);
        grid->addWidget(row.reversed, line, 4);
        grid->addWidget(row.note, line + 1, 1, 1, 4);
        for (QSpinBox* box : {row.minimum, row.maximum, row.trim})
            connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this,
                    &CalibrationDialog::check_rows);
    }

    auto* save_button = new QPushButton;
    connect(save_button, &QPushButton::clicked, this, &CalibrationDialog::save_to_file);
    auto* load_button = new QPushButton;
    connect(load_button, &QPushButton::clicked, this, &CalibrationDialog::load_from_file);
    auto* file_row = new QHBoxLayout;
    file_row->addWidget(save_button);
    file_row->addWidget(load_button);
    file_row->addStretch();
    file_label = new QLabel;
    file_label->setWordWrap(true);
    file_line.attach(file_label);

    auto* buttons = new QDialogButtonBox;
    // The buttons start without text and get it from the closure below, so that it follows the
    // language.
    ok_button = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    QPushButton* cancel_button = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    QPushButton* defaults_button = buttons->addButton(QString(), QDialogButtonBox::ResetRole);
    wordings.add([save_button, load_button, ok = ok_button, cancel_button, defaults_button] {
        save_button->setText(tr("Сохранить в файл…"));
        save_button->setToolTip(tr("Записать эти строки в файл, чтобы взять их с рукой"));
        load_button->setText(tr("Загрузить из файла…"));
        load_button->setToolTip(tr("Взять строки из файла, сохранённого раньше"));
        ok->setText(tr("ОК"));
        ok->setToolTip(tr("Принять строки и запомнить их"));
        cancel_button->setText(tr("Отмена"));
        cancel_button->setToolTip(tr("Закрыть, ничего не меняя"));
        defaults_button->setText(tr("По умолчанию"));
        defaults_button->setToolTip(
            tr("Вернуть всем строкам 0°, 180°, поправку 0° и прямое направление"));
    });
    ok_button->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A button with the reset role raises neither accepted nor rejected, so its click is connected
    // directly and the dialog stays open.
    connect(defaults_button, &QPushButton::clicked, this, &CalibrationDialog::restore_defaults);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(file_row);
    layout->addWidget(file_label);
    layout->addWidget(buttons);
    set_values(servos);
    wordings.apply();
}

void CalibrationDialog::retranslate() {
    // Rewords the fixed texts only. Notes depend on the rows and the file message on the last save
    // or load, so each is renewed by its own call.
    wordings.apply();
    // The notes say the rows' state.
    check_rows();
    file_line.retranslate();
}

void CalibrationDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

ServoCalibrations CalibrationDialog::values() const {
    ServoCalibrations servos{};
    for (std::size_t channel = 0; channel < rows.size(); ++channel) {
        const Row& row = rows.at(channel);
        // The values are given by position: minimum, maximum, trim, reversed. A change in the
        // order of ServoCalibration's fields must be followed here.
        servos.at(channel) = ServoCalibration{row.minimum->value(), row.maximum->value(),
                                              row.trim->value(), row.reversed->isChecked()};
    }
    return servos;
}

// Each setValue() that changes a box runs check_rows() on a half-filled row: going from 0..90 to
// 100..180, the row reads 100..90 for a moment and "ОК" is off until the maximum arrives. A spin
// box also clamps a value outside its range.
void CalibrationDialog::set_values(const ServoCalibrations& servos) {
    for (std::size_t channel = 0; channel < rows.size(); ++channel) {
        const Row& row = rows.at(channel);
        const ServoCalibration& servo = servos.at(channel);
        row.minimum->setValue(servo.minimum);
        row.maximum->setValue(servo.maximum);
        row.trim->setValue(servo.trim);
        row.reversed->setChecked(servo.reversed);
    }
    // Needed even after those signals: a box that already holds the value emits none, and at
    // construction the notes and "ОК" still have to be set once.
    check_rows();
}

void CalibrationDialog::restore_defaults() {
    set_values(ServoCalibrations{});
}

// An invalid row blocks "ОК" for the whole dialog, while a range that leaves out the attach angle
// only gets a warning and can still be accepted.
void CalibrationDialog::check_rows() {
    bool all_kept = true;
    for (const Row& row : rows) {
        const ServoCalibration servo{row.minimum->value(), row.maximum->value(), row.trim->value(),
                                     row.reversed->isChecked()};
        QString note;
        if (!servo.is_valid()) {
            all_kept = false;
            note = tr("Минимум должен быть меньше максимума.");
        } else if (!servo.keeps_attach_angle()) {
            note = tr("При перезагрузке платы сервопривод на миг встанет на 90°, вне "
                      "этого диапазона.");
        }
        row.note->setText(note);
        // An empty note is hidden so that its grid line takes no room.
        row.note->setVisible(!note.isEmpty());
    }
    ok_button->setEnabled(all_kept);
}

void CalibrationDialog::save_to_file() {
    const QString path = FileChooser::choose(
        this, FileChooser::Purpose::save, tr("Сохранить настройку сервоприводов"), file_filter());
    // Without a path nothing is written and the previous message stays.
    if (path.isEmpty())
        return;
    const ServoCalibrations servos = values();
    // The save button stays enabled while "ОК" is off, so the rows are checked again here. A file
    // with minimum 90 and maximum 90 would be refused by CalibrationFile::parse() when loaded.
    for (const ServoCalibration& servo : servos) {
        if (!servo.is_valid()) {
            file_line.say([] {
                return tr("Файл не сохранён: минимум должен быть меньше "
                          "максимума.");
            });
            return;
        }
    }
    QString error;
    if (!CalibrationFile::write(path, servos, &error)) {
        // The closure keeps the reason as finished text; only the sentence around it is translated
        // again.
        file_line.say([error] { return tr("Не удалось сохранить настройку: ") + error; });
        return;
    }
    file_line.say(
        [name = QFileInfo(path).fileName()] { return tr("Настройка сохранена в %1").arg(name); });
}

void CalibrationDialog::load_from_file() {
    const QString path = FileChooser::choose(
        this, FileChooser::Purpose::open, tr("Загрузить настройку сервоприводов"), file_filter());
    if (path.isEmpty())
        return;
    QString error;
    const std::optional<ServoCalibrations> servos = CalibrationFile::read(path, &error);
    // The boxes are touched only after the whole file has been read and checked, so a refused file
    // leaves every row as it was.
    if (!servos) {
        file_line.say([name = QFileInfo(path).fileName(), error] {
            return tr("Файл %1 не загружен, строки не изменены: %2").arg(name, error);
        });
        return;
    }
    // Fills the boxes and reruns the checks; the loaded rows still wait for "ОК" like typed ones.
    set_values(*servos);
    file_line.say(
        [name = QFileInfo(path).fileName()] { return tr("Настройка загружена из %1").arg(name); });
}
