// Each servo's range, trim and direction: the angle the board is told for every kind of line,
// the defaults that change nothing, the dialog with its file, and the slider that stops at the
// range and shades the groove beyond it.

#include "servo_manager/arm_view.h"
#include "servo_manager/calibration_dialog.h"
#include "servo_manager/calibration_file.h"
#include "servo_manager/command_editor.h"
#include "servo_manager/command_file.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/file_chooser.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_calibration.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/servo_slider.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/ui_components.h"
#include "support/controller_fixture.h"
#include "support/pty_pair.h"
#include "support/wait_budget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <limits>

// Checks how a servo's range, trim and direction change what goes over the wire and what the
// window shows. The arithmetic is tested alone through to_board, then end to end: a Rig opens a
// window on a pty, a calibration is applied, a slider, playback, pose, restore or ramp sets an
// angle, and the bytes read from the pty are compared. The remaining tests cover the dialog, its
// JSON file, the settings store and the slider's own limits and shading. Row data carries
// ServoCalibration values, so the type has to be declared to Qt's meta-type system before the test
// columns use it.
Q_DECLARE_METATYPE(ServoCalibration)

namespace {
// Zero-based index into the per-servo arrays. Lines on the wire count from 1, so this servo's
// lines start with "4," and calls that take a servo number are given grip + 1.
constexpr int grip = 3;

// The grip held to 30..150, with the trim and direction given; the other servos as they were.
ServoCalibrations grip_limited(bool reversed, int trim) {
    // Value-initialised, so the three servos not set below keep the default calibration and their
    // lines stay as they would be without any.
    ServoCalibrations servos{};
    servos.at(grip) = ServoCalibration{30, 150, trim, reversed};
    return servos;
}

// The three other servos rest at 90 and every speed is 50, so a played record differs from
// rest_lines only by the grip's own line.
CommandRecord pose_with_grip(int angle) {
    CommandRecord record{all_servos(90), all_servos(50)};
    record.angles.at(grip) = angle;
    return record;
}

// A window on a pty, its motions on the test's clock.
struct Rig {
    // Member order matters: the window is built from the pty's slave name and the servo reference
    // is bound through the window, so pty, window and servo must be declared in this order.
    PtyPair pty;
    std::unique_ptr<ServoControllerApp> window = make_window({pty.slave_name()});
    ServoHandler& servo = *window->servo_handler;
    qint64 now = 0;

    // Replaces the motion's time source with the now field, so a ramp advances only when a test
    // moves the clock and its intermediate angles are exact. The lambda holds this, so a Rig has
    // to stay where it was built.
    Rig() {
        servo.motion.clock = [this] {
            return now;
        };
    }
    // Waits past the open itself until no restore is due any more. A test can then read the
    // restore's lines with one lines_at(0) and know that later bytes come from its own action.
    bool connect() {
        SerialHandler& link = *window->serial_handler;
        link.connect_port();
        // The checks run in order and stop at the first failure: the open must be answered, the
        // port must really be open, and only then is the restore waited for.
        return open_answered(link) && link.state().is_open() &&
               QTest::qWaitFor([&link] { return !link.state().restore_due(); }, wait_budget::ms());
    }
    // The lines sent once the clock stands at `ms` and the line is quiet.
    QByteArray lines_at(qint64 ms) {
        // The clock is moved before the queue is processed, so the step worked out by this call
        // already belongs to the new time.
        now = ms;
        servo.process_command_queue();
        const bool quiet = QTest::qWaitFor(
            [this] {
                // Quiet means no queued line, none in flight and no motion step due. A ramp can be
                // quiet halfway, because its clock stands still: at 200 ms one step goes out and
                // the next waits for a later call.
                return servo.command_queue.empty() && !servo.in_flight && !servo.motion.due();
            },
            wait_budget::ms());
        // A timeout gives a marker that matches no expected line, so the comparison fails and
        // shows the cause. Otherwise the pty is read for 20 ms more, which also catches surplus
        // lines.
        return quiet ? pty.read_for(20) : QByteArray("<still sending>");
    }
    // Makes the record the only entry, then plays it. The list box has to be refreshed before row
    // 0 can be selected, and the row selected before step_play runs.
    void play(const CommandRecord& record) {
        window->command_manager->command_list = {record};
        window->command_manager->update_command_listbox();
        window->ui->command_listbox->setCurrentRow(0);
        window->command_manager->step_play();
    }
    // The text of the window's message label, where playback reports the command it has played.
    QString message() const { return window->ui->message_label->text(); }
};

// The other servos' lines of a played record at rest.
const QByteArray rest_lines = "1,90,50\n2,90,50\n3,90,50\n";
} // namespace

class ServoCalibrationTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and data row, so a calibration stored by one row can't reach
    // the windows of the next.
    void init() { forget_settings(); }
    // Takes back the chosen-path answer after every row, so a path into a removed temporary folder
    // isn't handed to a later test.
    void cleanup() { FileChooser::answer_with({}); }

    void board_angle_data() {
        QTest::addColumn<ServoCalibration>("servo");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("board");
        // Unlike an explicit rule with a 0..180 range, the default calibration is expected to
        // leave even 1000 and -5 as they are.
        const ServoCalibration none;
        QTest::newRow("defaults pass 1000") << none << 1000 << 1000;
        QTest::newRow("defaults pass -5") << none << -5 << -5;
        QTest::newRow("inside") << ServoCalibration{30, 150, 0, false} << 60 << 60;
        QTest::newRow("below") << ServoCalibration{30, 150, 0, false} << 0 << 30;
        QTest::newRow("reversed") << ServoCalibration{0, 180, 0, true} << 20 << 160;
        // The order shows in the result: 200 is held to 150, the trim makes it 160, and the
        // reversal gives 180 - 160 = 20. Reversing before the trim would give 150, then 30, then
        // 40.
        QTest::newRow("range, trim, then reversal")
            << ServoCalibration{30, 150, 10, true} << 200 << 20;
        // The range holds the value before the trim, so the sum can still leave the scale: 175 +
        // 15 = 190, held to 180. The next row is the other end: 5 - 15 = -10, held to 0.
        QTest::newRow("trim held to 0..180") << ServoCalibration{0, 180, 15, false} << 175 << 180;
        QTest::newRow("negative trim held to 0") << ServoCalibration{0, 180, -15, false} << 5 << 0;
        // The value must be held to the range before the trim is added, since the largest int plus
        // 15 would overflow. Held first, it is 180 + 15 = 195, then 180.
        QTest::newRow("largest int")
            << ServoCalibration{0, 180, 15, false} << std::numeric_limits<int>::max() << 180;
        // Held to 10, trimmed to -5, then reversed at the scale's end to 180. Subtracting the trim
        // from the unheld value would overflow.
        QTest::newRow("smallest int")
            << ServoCalibration{10, 180, -15, true} << std::numeric_limits<int>::min() << 180;
    }
    void board_angle() {
        QFETCH(ServoCalibration, servo);
        QFETCH(int, value);
        QFETCH(int, board);
        QCOMPARE(servo.to_board(value), board);
    }

    // Every kind of line for the grip held to 30..150: a value inside, at the end and outside.
    void lines_on_the_wire_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<int>("trim");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("message");
        const QString played = QStringLiteral("Воспроизведена команда 1");
        struct Case {
            const char* name;
            bool reversed;
            int trim;
            int value;
            // The angle expected on the wire once the motion is over, after range, trim and
            // reversal. For 0 with a trim of 5 it is 30 + 5 = 35.
            int board;
            // At 200 ms into a motion from 90° at 50°/s.
            int on_the_way;
        };
        // In 200 ms at 50°/s a ramp covers 10°. Towards 60 it has reached 80, which reversed is
        // 100; towards 150 it has reached 100, reversed 80. With a trim of 5 the ramp from 90 to
        // 30 stands at 80, sent as 85.
        const Case cases[] = {{"inside, reversed", true, 0, 60, 120, 100},
                              {"at the end, reversed", true, 0, 150, 30, 80},
                              {"outside, reversed", true, 0, 0, 150, 100},
                              {"outside, trimmed", false, 5, 0, 35, 85}};
        for (const Case& c : cases) {
            const QByteArray line = "4," + QByteArray::number(c.board) + ",50\n";
            const QByteArray step = "4," + QByteArray::number(c.on_the_way) + ",50\n";
            // Adds one data row under a name made of the kind and the case. The kind is also
            // stored as a column, because lines_on_the_wire branches on it.
            const auto row = [&](const char* kind, const QByteArray& lines,
                                 const QString& message) {
                QTest::addRow("%s, %s", kind, c.name) << QString::fromLatin1(kind) << c.reversed
                                                      << c.trim << c.value << lines << message;
            };
            // The five kinds share one final line. Playback adds the other servos' lines and a
            // message, and smooth puts the intermediate step first.
            row("slider", line, QString());
            row("playback", rest_lines + line, played);
            row("pose", line, QString());
            row("restore", line, QString());
            row("smooth", step + line, QString());
        }
        // A file's 1000 is outside too, and once held an angle: smooth motion ramps to the end.
        QTest::newRow("file 1000, reversed")
            << "file" << true << 0 << 1000 << rest_lines + "4,80,50\n4,30,50\n"
            << played;
        QTest::newRow("file 1000, trimmed")
            << "file" << false << 5 << 1000 << rest_lines + "4,105,50\n4,155,50\n"
            << played;
        QTest::newRow("file 60, reversed")
            << "file" << true << 0 << 60 << rest_lines + "4,100,50\n4,120,50\n"
            << played;
    }
    void lines_on_the_wire() {
        QFETCH(QString, kind);
        QFETCH(bool, reversed);
        QFETCH(int, trim);
        QFETCH(int, value);
        QFETCH(QByteArray, lines);
        QFETCH(QString, message);
        Rig rig;
        // Applied before the port opens, so the restore that follows the open already goes through
        // the calibration.
        rig.window->ui->apply_calibration(grip_limited(reversed, trim));
        if (kind == "restore")
            rig.servo.target_angles.at(grip) = value;
        // For the restore kind the target has been set directly, with no line sent, so connecting
        // alone must produce the grip's line.
        QVERIFY(rig.connect());
        if (kind == "restore") {
            QCOMPARE(rig.lines_at(0), lines);
            QCOMPARE(rig.message(), message);
            return;
        }
        // The restore of a trimmed 90°.
        rig.lines_at(0);
        // With a trim of 5 the restore has already sent 95 for the resting 90. Those bytes were
        // read and dropped above, so they don't mix with the lines under test.
        QSlider* slider = rig.window->ui->angle_sliders.at(grip);
        QByteArray sent;
        if (kind == "slider") {
            slider->setSliderPosition(value);
            // The slider itself stops at the range: asked for 0 it stands at 30, so the target it
            // sets is already inside.
            QCOMPARE(slider->value(), std::clamp(value, 30, 150));
            sent = rig.lines_at(0);
        } else if (kind == "playback") {
            rig.play(pose_with_grip(value));
            sent = rig.lines_at(0);
        } else if (kind == "pose") {
            rig.window->command_manager->command_list = {pose_with_grip(value)};
            rig.window->command_manager->update_command_listbox();
            rig.window->ui->command_listbox->setCurrentRow(0);
            // The pose goes through the sliders, so an angle outside the range is stopped there,
            // as a drag would be.
            rig.window->command_editor->pose_to_sliders();
            QCOMPARE(slider->value(), std::clamp(value, 30, 150));
            sent = rig.lines_at(0);
        } else {
            // Switched on only after the restore has been read, so that only the motion under test
            // is ramped.
            rig.servo.smooth_motion = true;
            if (kind == "smooth") {
                // Sends the raw value straight to the handler, past the slider and its limits, so
                // holding it to the range is left to the sending path.
                rig.servo.send_servo_angle(grip + 1, value, 50, LineOrigin::slider);
            } else {
                // Formats and parses the record again, so the value takes the same path as one
                // loaded from a file and 1000 must come through unchanged.
                const auto list =
                    CommandFile::parse(CommandFile::format({pose_with_grip(value)}), nullptr);
                QVERIFY(list);
                rig.play(list->front());
                // The list keeps the file's value; only what is sent is held.
                QVERIFY(rig.window->ui->command_listbox->item(0)->text().contains(
                    QStringLiteral("[90, 90, 90, %1]").arg(value)));
            }
            // Read at two clock times: at 200 ms the ramp gives its intermediate line, and at 100
            // s it is long over and gives the end. 1000 with a trim of 5 yields 100 + 5, then 150
            // + 5.
            sent = rig.lines_at(200);
            sent += rig.lines_at(100000);
        }
        QCOMPARE(sent, lines);
        QCOMPARE(rig.message(), message);
        // The picture tells a held value as such, the angle it shows being the range's end.
        const bool held = value < 30 || value > 150;
        // Slider and pose are left out because their values were stopped before they became the
        // target, so nothing remains to be reported as held. The ends 30 and 150 count as inside.
        QCOMPARE(rig.window->ui->arm_view->description().contains(
                     QStringLiteral("(ограничено настройкой)")),
                 held && kind != "slider" && kind != "pose");
        // The picture works with the held angle before trim and reversal: a reversed 60 is drawn
        // at 60 although the board is told 120.
        QCOMPARE(rig.window->ui->arm_view->board().at(grip), std::clamp(value, 30, 150));
    }

    // A store from before the setting: every value goes as it is, as ever.
    void a_store_without_the_setting_changes_nothing() {
        {
            // The inner scope ends the QSettings object, which writes its values out, before the
            // window below reads the same file.
            QSettings store(settings_store_file(), QSettings::IniFormat);
            store.setValue(QStringLiteral("port"), QStringLiteral("COM9"));
            store.setValue(QStringLiteral("smooth_motion"), false);
        }
        PtyPair pty;
        // This window has to start from the store just written, with its saved port and no
        // calibration entry, so the defaults must come from the entry's absence.
        auto window = make_window_remembering({pty.slave_name()});
        QCOMPARE(window->servo_handler->calibration, ServoCalibrations{});
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        // Three of the angles lie outside 0..180, so any clamping under the default calibration
        // would change the bytes.
        window->command_manager->command_list = {
            CommandRecord{{{-5, 1000, 181, 0}}, all_servos(50)}};
        window->command_manager->update_command_listbox();
        window->ui->command_listbox->setCurrentRow(0);
        window->command_manager->step_play();
        QSlider* slider = window->ui->angle_sliders.at(grip);
        slider->setSliderPosition(180);
        slider->setSliderPosition(0);
        // Four lines from the record, then the slider's two moves. Reading the exact length first
        // and then 20 ms more shows that nothing follows them.
        const QByteArray expected = "1,-5,50\n2,1000,50\n3,181,50\n4,0,50\n4,180,50\n4,0,50\n";
        QCOMPARE(pty.read(expected.size()), expected);
        QCOMPARE(pty.read_for(20), QByteArray());
    }

    // "ОК" moves a slider outside its new range to the end; a new direction sends the target once.
    void ok_moves_sliders_and_resends() {
        Rig rig;
        QVERIFY(rig.connect());
        rig.window->ui->angle_sliders.at(0)->setSliderPosition(20);
        QCOMPARE(rig.lines_at(0), QByteArray("1,20,50\n"));
        ServoCalibrations servos{};
        servos.at(0) = ServoCalibration{40, 180, 0, false};
        // Reversing a resting 90 gives 90 again, yet its line is still expected: the change of
        // direction triggers the sending, not a difference in the angle.
        servos.at(1).reversed = true;
        rig.window->ui->apply_calibration(servos);
        QCOMPARE(rig.window->ui->angle_sliders.at(0)->value(), 40);
        // Servo 1 stood at 20, below its new minimum of 40, so its slider moves and sends the new
        // end. Both servos send exactly one line.
        QCOMPARE(rig.lines_at(0), QByteArray("1,40,50\n2,90,50\n"));
        // Only a new trim or direction sends: the same rows again send nothing.
        rig.window->ui->apply_calibration(servos);
        QCOMPARE(rig.lines_at(0), QByteArray());
    }

    void the_dialog_checks_its_rows() {
        CalibrationDialog dialog(ServoCalibrations{});
        // A reference, so the checks below see the row's widgets as they change.
        const CalibrationDialog::Row& row = dialog.rows.at(1);
        QVERIFY(dialog.ok_button->isEnabled());
        QVERIFY(row.note->text().isEmpty());
        // An equal minimum and maximum is the boundary case: 120 and 120 must be refused, while
        // 120 and 170 can be kept.
        row.minimum->setValue(120);
        row.maximum->setValue(120);
        QVERIFY(!dialog.ok_button->isEnabled());
        QCOMPARE(row.note->text(), QStringLiteral("Минимум должен быть меньше максимума."));
        row.maximum->setValue(170);
        QVERIFY(dialog.ok_button->isEnabled());
        // A range that leaves out 90° can be kept, with a word on the reboot.
        QVERIFY(row.note->text().contains(QStringLiteral("90°")));
        // The note belongs to its own row: the warning in row 1 must not appear in row 0.
        QVERIFY(dialog.rows.at(0).note->text().isEmpty());
        // Changes a second row in its other two fields, so restoring the defaults is checked for
        // all four fields and for more than one row.
        dialog.rows.at(2).reversed->setChecked(true);
        dialog.rows.at(2).trim->setValue(-7);
        dialog.restore_defaults();
        QCOMPARE(dialog.values(), ServoCalibrations{});
        QVERIFY(row.note->text().isEmpty());
        // Every field says what it is and what it does.
        for (const CalibrationDialog::Row& each : dialog.rows) {
            // The element type is spelled out because spin boxes and a check box have no common
            // type that the compiler would deduce from the braces.
            for (QWidget* field : std::initializer_list<QWidget*>{each.minimum, each.maximum,
                                                                  each.trim, each.reversed}) {
                QVERIFY(!field->accessibleName().isEmpty());
                QVERIFY(!field->toolTip().isEmpty());
            }
        }
    }

    void the_menu_opens_the_dialog_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("taken");
        QTest::newRow("ОК") << "ОК" << true;
        QTest::newRow("Отмена") << "Отмена" << false;
    }
    // From the menu: "ОК" keeps the rows, for this window and the next; "Отмена" changes nothing.
    void the_menu_opens_the_dialog() {
        QFETCH(QString, button);
        QFETCH(bool, taken);
        auto window = make_window();
        // Has to be scheduled before the menu action is triggered, because trigger returns only
        // after the modal dialog closes. The timer fires inside the dialog's own event loop and
        // works it from there.
        QTimer::singleShot(0, [button] {
            auto* dialog = qobject_cast<CalibrationDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->rows.at(grip).minimum->setValue(30);
            dialog->rows.at(grip).reversed->setChecked(true);
            // The button is found by its visible text, so the data column must match the label
            // exactly. With no match nothing is clicked and the dialog stays open.
            for (QPushButton* each : dialog->findChildren<QPushButton*>()) {
                if (each->text() == button)
                    each->click();
            }
        });
        window->ui->calibration_action->trigger();
        ServoCalibrations wanted{};
        if (taken)
            wanted.at(grip) = ServoCalibration{30, 180, 0, true};
        // The maximum wasn't touched, so an accepted row is 30..180 with no trim, reversed. After
        // a cancel every row must still be the default.
        QCOMPARE(window->servo_handler->calibration, wanted);
        // The first window is destroyed before the second is made, so the second can know the rows
        // only from the store.
        window.reset();
        auto next = make_window_remembering();
        QCOMPARE(next->servo_handler->calibration, wanted);
        // An unchecked cast: it relies on the window creating its angle sliders as ServoSlider
        // objects.
        auto* slider = static_cast<ServoSlider*>(next->ui->angle_sliders.at(grip));
        QCOMPARE(slider->low_limit(), taken ? 30 : 0);
    }

    // Saved in one window, loaded in another: the same lines.
    void a_saved_file_loads_the_same_lines() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("arm.json"));
        // The path is captured by value, because the answer is kept and called later, when the
        // dialog asks for a file name.
        FileChooser::answer_with([path](FileChooser::Purpose, const QString&) { return path; });
        // Each row has its own mix of range, trim and direction, so swapped rows or a lost field
        // would change the values or the lines.
        const ServoCalibrations servos = {
            ServoCalibration{10, 170, 3, false}, ServoCalibration{0, 120, -2, true},
            ServoCalibration{45, 135, 0, true}, ServoCalibration{30, 150, 15, false}};
        // Gives the lines a fresh window sends for one fixed record under the given rows. The
        // lambda returns bytes, so QVERIFY, which returns without a value, can't be used in it; a
        // failed connection gives a marker text instead.
        const auto lines_of = [](const ServoCalibrations& rows) {
            Rig rig;
            rig.window->ui->apply_calibration(rows);
            if (!rig.connect())
                return QByteArray("<no connection>");
            // Drops the restore of the trimmed resting angles, so that only the played record is
            // compared.
            rig.lines_at(0);
            rig.play(CommandRecord{{{0, 180, 90, 1000}}, all_servos(50)});
            return rig.lines_at(0);
        };
        CalibrationDialog saving(servos);
        saving.save_to_file();
        QCOMPARE(saving.file_label->text(), QStringLiteral("Настройка сохранена в arm.json"));
        // Starts from the defaults, so matching rows can only have come from the file.
        CalibrationDialog loading(ServoCalibrations{});
        loading.load_from_file();
        QCOMPARE(loading.file_label->text(), QStringLiteral("Настройка загружена из arm.json"));
        QCOMPARE(loading.values(), servos);
        const QByteArray expected = lines_of(servos);
        // Worked through: 0 is held to 10 and trimmed to 13; 180 is held to 120, trimmed to 118
        // and reversed to 62; 90 reversed stays 90; 1000 is held to 150 and trimmed to 165.
        QCOMPARE(expected, QByteArray("1,13,50\n2,62,50\n3,90,50\n4,165,50\n"));
        QCOMPARE(lines_of(loading.values()), expected);
    }

    void a_bad_file_keeps_the_rows_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray row = R"({"minimum": 0, "maximum": 180, "trim": 0, "reversed": false})";
        // Builds a file whose first three rows are valid and whose last is the one under test, so
        // the refusal must come from the grip's row.
        const auto rows = [&row](const QByteArray& last) {
            return "{\"servos\": [" + row + ", " + row + ", " + row + ", " + last + "]}";
        };
        QTest::newRow("not JSON") << QByteArray("{\"servos\": [") << "не в формате JSON";
        QTest::newRow("empty") << QByteArray("  ") << "файл пуст";
        QTest::newRow("a command file") << QByteArray("[]") << "нет списка «servos»";
        QTest::newRow("three rows") << "{\"servos\": [" + row + ", " + row + ", " + row + "]}"
                                    << "должно быть 4 строки, найдено: 3";
        QTest::newRow("minimum not below maximum")
            << rows(R"({"minimum": 90, "maximum": 90, "trim": 0, "reversed": false})")
            << "Захват: минимум должен быть меньше максимума";
        // One past the limit of 15, the smallest trim that has to be refused.
        QTest::newRow("trim too large")
            << rows(R"({"minimum": 0, "maximum": 180, "trim": 16, "reversed": false})")
            << "Захват: «trim» вне диапазона от -15 до 15";
        QTest::newRow("a number past any int")
            << rows(
                   R"({"minimum": 0, "maximum": 18446744073709551615, "trim": 0, "reversed": false})")
            << "«maximum» вне диапазона от 0 до 180";
        // 4294967386 is 2^32 + 90, so cut down to 32 bits it would become 90 and pass the range
        // check. The check has to be made on the full number.
        QTest::newRow("a number that wraps into the range")
            << rows(R"({"minimum": 0, "maximum": 4294967386, "trim": 0, "reversed": false})")
            << "«maximum» вне диапазона от 0 до 180";
        QTest::newRow("a fraction")
            << rows(R"({"minimum": 0.5, "maximum": 180, "trim": 0, "reversed": false})")
            << "«minimum» должно быть целым числом";
        QTest::newRow("reversed as text")
            << rows(R"({"minimum": 0, "maximum": 180, "trim": 0, "reversed": "да"})")
            << "«reversed» должно быть true или false";
        // A missing field isn't filled with a default; it is refused with the same text as one of
        // the wrong type.
        QTest::newRow("missing field") << rows(R"({"minimum": 0, "maximum": 180, "trim": 0})")
                                       << "«reversed» должно быть true или false";
        QTest::newRow("extra field")
            << rows(R"({"minimum": 0, "maximum": 180, "trim": 0, "reversed": false, "x": 1})")
            << "лишнее поле «x»";
    }
    void a_bad_file_keeps_the_rows() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("bad.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        FileChooser::answer_with([path](FileChooser::Purpose, const QString&) { return path; });
        // The rows differ from the defaults, so a failed load that reset them would show, as would
        // one that took over the file's valid rows.
        const ServoCalibrations rows = grip_limited(true, 4);
        CalibrationDialog dialog(rows);
        dialog.load_from_file();
        QCOMPARE(dialog.values(), rows);
        const QString text = dialog.file_label->text();
        QVERIFY2(text.startsWith(QStringLiteral("Файл bad.json не загружен, строки не изменены: ")),
                 qPrintable(text));
        // Only part of the text is compared, so the reasons in the data may leave out the servo's
        // name.
        QVERIFY2(text.contains(reason), qPrintable(text));
    }

    void a_missing_file_keeps_the_rows() {
        QTemporaryDir folder;
        // The path lies in a new, empty folder and the file is never made, so opening it has to
        // fail.
        const QString path = folder.filePath(QStringLiteral("none.json"));
        FileChooser::answer_with([path](FileChooser::Purpose, const QString&) { return path; });
        CalibrationDialog dialog(grip_limited(false, 0));
        dialog.load_from_file();
        QCOMPARE(dialog.values(), grip_limited(false, 0));
        QVERIFY(dialog.file_label->text().contains(QStringLiteral("не загружен")));
    }

    void the_slider_stops_at_the_range_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("value");
        QTest::newRow("End") << int(Qt::Key_End) << 150;
        QTest::newRow("Home") << int(Qt::Key_Home) << 30;
        // From 35, any page step above 5 would land below 30, so the value must stop at the
        // range's end.
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 30;
    }
    // Keyed and dragged, the grip's slider stops at its range; the scale stays 0..180.
    void the_slider_stops_at_the_range() {
        QFETCH(int, key);
        QFETCH(int, value);
        ServoSlider slider(Qt::Horizontal);
        slider.setRange(0, 180);
        slider.setValue(35);
        // The limits are set apart from the scale: setRange keeps 0..180 for drawing and
        // set_limits narrows only where the handle may stand.
        slider.set_limits(30, 150);
        slider.resize(360, 30);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        QList<int> seen;
        // Records every value signalled, not just the last, so a brief excursion outside the range
        // that is then corrected still fails the check at the end.
        connect(&slider, &QSlider::valueChanged, [&seen](int v) { seen << v; });
        QTest::keyClick(&slider, Qt::Key(key));
        QCOMPARE(slider.value(), value);
        QCOMPARE(slider.maximum(), 180);
        // Dragged to the far left, it stops at 30 too.
        slider.setValue(100);
        // Setting the slider down and then up again stands in for a mouse drag, with the position
        // changed while it is held.
        slider.setSliderDown(true);
        slider.setSliderPosition(0);
        slider.setSliderDown(false);
        QCOMPARE(slider.value(), 30);
        for (int v : seen)
            QVERIFY2(v >= 30 && v <= 150, qPrintable(QString::number(v)));
    }

    // The groove beyond the range is shaded; within it, as without a range.
    void the_groove_is_shaded_beyond_the_range() {
        // Renders a slider with the given limits into an image. Size, scale and value are the same
        // in each call, so two pictures can differ only because of the limits.
        const auto picture = [](int low, int high) {
            ServoSlider slider(Qt::Horizontal);
            slider.setRange(0, 180);
            slider.setValue(90);
            slider.resize(360, 30);
            slider.set_limits(low, high);
            return slider.grab().toImage();
        };
        const QImage plain = picture(0, 180);
        const QImage limited = picture(60, 180);
        // The groove's row: where the two pictures differ, left of the range's start only.
        int first = -1;
        int last = -1;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (plain.pixel(x, y) != limited.pixel(x, y)) {
                    first = first < 0 ? x : std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        QVERIFY2(first >= 0, "nothing shaded");
        // The range starts at 60 of 180, a third of the width: about 120 of 360 pixels. The 10
        // pixels more allow for the margin the handle takes up.
        QVERIFY2(last < plain.width() / 3 + 10, qPrintable(QString::number(last)));
    }
};

QTEST_MAIN(ServoCalibrationTest)
#include "test_servo_calibration.moc"
