// The simulated board of "Без платы" against the real sketch on the simulated Uno: the same
// lines, sent by the program's stream, leave every servo at the same angle on both, pulses of
// 544 µs and above and values the sketch's 16-bit int wraps included.

#include "arm_rig.h"

#include "servo_manager/servo_handler.h"
#include "servo_manager/simulated_board.h"

#include <QtTest>

#include <cmath>
#include <utility>

namespace {
// The angle a pulse width stands for, as the servo reads it.
double angle_of_width(int width) {
    return (width - 544) * 180.0 / (2400 - 544);
}
} // namespace

class ArmSimulatedBoardTest : public QObject {
    Q_OBJECT

private slots:
    void same_lines_same_angles() {
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        ServoHandler& servo = *rig.window->servo_handler;
        SimulatedBoard board;
        qint64 now_us = 0;
        board.clock = [&now_us] {
            return now_us;
        };

        // Each round: a value for every servo, as a command file may hold them.
        const QList<std::pair<QString, std::array<int, 4>>> rounds = {
            {"degrees", {30, 150, 0, 180}},
            {"outside 0..180", {-20, 400, 543, 181}},
            {"pulses", {544, 1500, 2400, 3000}},
            {"the sketch's int wraps", {65636, -65446, 32767, 65535}},
        };
        for (const auto& [name, values] : rounds) {
            for (int num = 0; num < 4; ++num) {
                QVERIFY(servo.send_servo_angle(num + 1, values.at(std::size_t(num)), 50,
                                               LineOrigin::playback));
                board.write_line(
                    1,
                    ServoHandler::format_command(num + 1, values.at(std::size_t(num)), 50).toUtf8(),
                    false);
                now_us += 20000;
                board.advance();
            }
            now_us += 1000000;
            board.advance();
            VERIFY_SOON(servo.command_queue.empty() && !servo.in_flight);
            // Several of the servo layer's 20 ms frames, for the last pulse to show.
            ArmRig::serve_for(200);
            const std::array<double, servo_count> simulated = board.angles();
            for (int num = 0; num < 4; ++num) {
                const double on_uno = angle_of_width(rig.arm.width(num + 1));
                QVERIFY2(std::abs(on_uno - simulated.at(std::size_t(num))) <= 1.0,
                         qPrintable(QStringLiteral("%1, servo %2 told %3: Uno %4°, picture %5°")
                                        .arg(name)
                                        .arg(num + 1)
                                        .arg(values.at(std::size_t(num)))
                                        .arg(on_uno)
                                        .arg(simulated.at(std::size_t(num)))));
            }
        }
        QCOMPARE(rig.boxes.texts(), QStringList());
    }
};

QTEST_MAIN(ArmSimulatedBoardTest)
#include "test_arm_simulated_board.moc"
