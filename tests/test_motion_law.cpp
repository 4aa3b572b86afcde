// The motion law by value: the angle sent some time into a motion, how long a motion lasts, when
// its angle next changes, and a new target taken mid-motion; no port and no clock.

#include "servo_manager/motion_law.h"

#include <QtTest>

#include <iterator>
#include <limits>

using Motion = MotionLaw::Motion;
Q_DECLARE_METATYPE(Motion)

namespace {
Motion motion(int start, int target, int speed) {
    return Motion{start, target, speed};
}

// The motions that every walk goes through: each direction, no distance, the slowest and the
// fastest slider speed, and a speed that does not divide a second.
void add_walked_motions() {
    QTest::addColumn<Motion>("motion");
    QTest::newRow("up") << motion(90, 180, 50);
    QTest::newRow("down") << motion(180, 0, 30);
    QTest::newRow("zero distance") << motion(45, 45, 50);
    QTest::newRow("speed 1") << motion(0, 180, 1);
    QTest::newRow("speed 100") << motion(180, 0, 100);
    QTest::newRow("speed 7") << motion(3, 20, 7);
}
} // namespace

class MotionLawTest : public QObject {
    Q_OBJECT

private slots:
    void angle_at_data() {
        QTest::addColumn<Motion>("motion");
        QTest::addColumn<qint64>("elapsed_ms");
        QTest::addColumn<int>("angle");
        QTest::newRow("up, at the start") << motion(90, 180, 50) << qint64(0) << 90;
        QTest::newRow("up, one second in") << motion(90, 180, 50) << qint64(1000) << 140;
        QTest::newRow("up, between degrees") << motion(90, 180, 50) << qint64(1019) << 140;
        QTest::newRow("up, a millisecond short") << motion(90, 180, 50) << qint64(1799) << 179;
        QTest::newRow("up, on the target") << motion(90, 180, 50) << qint64(1800) << 180;
        QTest::newRow("down, one second in") << motion(180, 0, 30) << qint64(1000) << 150;
        QTest::newRow("down, between degrees") << motion(180, 0, 30) << qint64(1066) << 149;
        QTest::newRow("down, on the target") << motion(180, 0, 30) << qint64(6000) << 0;
        QTest::newRow("zero distance, at the start") << motion(90, 90, 50) << qint64(0) << 90;
        QTest::newRow("zero distance, later") << motion(90, 90, 50) << qint64(500) << 90;
        QTest::newRow("speed 1, before a degree") << motion(0, 180, 1) << qint64(999) << 0;
        QTest::newRow("speed 1, one degree") << motion(0, 180, 1) << qint64(1000) << 1;
        QTest::newRow("speed 1, the whole way") << motion(0, 180, 1) << qint64(180000) << 180;
        QTest::newRow("speed 100, before a degree") << motion(0, 180, 100) << qint64(9) << 0;
        QTest::newRow("speed 100, one degree") << motion(0, 180, 100) << qint64(10) << 1;
        QTest::newRow("speed 100, the whole way") << motion(180, 0, 100) << qint64(1800) << 0;
        QTest::newRow("late tick, up") << motion(90, 180, 50) << qint64(60000) << 180;
        QTest::newRow("late tick, down") << motion(180, 0, 30) << qint64(3600000) << 0;
        QTest::newRow("late tick, at the end of the clock")
            << motion(0, 180, 100) << std::numeric_limits<qint64>::max() << 180;
        QTest::newRow("late tick, the slowest speed far off")
            << motion(180, 0, 1) << qint64(24) * 3600 * 1000 << 0;
        QTest::newRow("speed 0, the target at once") << motion(90, 10, 0) << qint64(0) << 10;
        QTest::newRow("a negative speed, the target at once")
            << motion(10, 90, -5) << qint64(0) << 90;
    }
    void angle_at() {
        QFETCH(Motion, motion);
        QFETCH(qint64, elapsed_ms);
        QFETCH(int, angle);
        QCOMPARE(MotionLaw::angle_at(motion, elapsed_ms), angle);
    }

    // |Δ| / speed, rounded up to the millisecond on which the target is first sent.
    void duration_data() {
        QTest::addColumn<Motion>("motion");
        QTest::addColumn<qint64>("duration_ms");
        QTest::newRow("up") << motion(90, 180, 50) << qint64(1800);
        QTest::newRow("down") << motion(180, 0, 30) << qint64(6000);
        QTest::newRow("zero distance") << motion(90, 90, 50) << qint64(0);
        QTest::newRow("speed 1") << motion(0, 180, 1) << qint64(180000);
        QTest::newRow("speed 100") << motion(0, 180, 100) << qint64(1800);
        QTest::newRow("a speed that does not divide") << motion(0, 10, 3) << qint64(3334);
        QTest::newRow("one degree at speed 100") << motion(90, 91, 100) << qint64(10);
        QTest::newRow("speed 0") << motion(90, 10, 0) << qint64(0);
    }
    void duration() {
        QFETCH(Motion, motion);
        QFETCH(qint64, duration_ms);
        QCOMPARE(MotionLaw::duration_ms(motion), duration_ms);
        QCOMPARE(MotionLaw::angle_at(motion, duration_ms), motion.target);
        if (duration_ms > 0)
            QVERIFY(MotionLaw::angle_at(motion, duration_ms - 1) != motion.target);
    }

    // Millisecond by millisecond: the angle changes exactly when next_step_ms says, one degree at
    // a time, towards the target and never past it, and the last change lands on the target.
    void every_millisecond_data() { add_walked_motions(); }
    void every_millisecond() {
        QFETCH(Motion, motion);
        const int direction = motion.target >= motion.start ? 1 : -1;
        const qint64 duration = MotionLaw::duration_ms(motion);
        qint64 next = MotionLaw::next_step_ms(motion, 0);
        int previous = MotionLaw::angle_at(motion, 0);
        QCOMPARE(previous, motion.start);
        for (qint64 ms = 1; ms <= duration + 50; ++ms) {
            const int angle = MotionLaw::angle_at(motion, ms);
            if (ms == next && ms <= duration) {
                QCOMPARE(angle, previous + direction);
                next = MotionLaw::next_step_ms(motion, ms);
            } else {
                QCOMPARE(angle, previous);
            }
            QVERIFY2((angle - motion.target) * direction <= 0,
                     qPrintable(QStringLiteral("%1 past the target at %2 ms").arg(angle).arg(ms)));
            previous = angle;
        }
        QCOMPARE(previous, motion.target);
        QCOMPARE(MotionLaw::next_step_ms(motion, duration + 50), duration);
    }

    // Ticks that come late and unevenly, as when several servos share the line: each sends a
    // bigger step, none goes past the target, and the first tick on or after the duration sends
    // the target itself.
    void late_ticks_data() { add_walked_motions(); }
    void late_ticks() {
        QFETCH(Motion, motion);
        const int direction = motion.target >= motion.start ? 1 : -1;
        const qint64 duration = MotionLaw::duration_ms(motion);
        const qint64 gaps[] = {37, 1, 250, 13, 999};
        int previous = motion.start;
        qint64 ms = 0;
        for (int i = 0; ms < duration + 1000; ++i) {
            ms += gaps[i % int(std::size(gaps))];
            const int angle = MotionLaw::angle_at(motion, ms);
            QVERIFY((angle - previous) * direction >= 0);
            QVERIFY((angle - motion.target) * direction <= 0);
            if (ms >= duration) {
                QCOMPARE(angle, motion.target);
            } else {
                QVERIFY(angle != motion.target);
            }
            previous = angle;
        }
    }

    // A new target or speed goes on from the angle the servo was last told, at the new speed:
    // the same way, with what the clock had covered beyond that angle; turned back, with the
    // time the servo stood there, up to a degree.
    void retarget_data() {
        QTest::addColumn<Motion>("running");
        QTest::addColumn<qint64>("elapsed_ms");
        QTest::addColumn<int>("told");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("first");
        QTest::addColumn<qint64>("later_ms");
        QTest::addColumn<int>("later_angle");
        QTest::newRow("mid-motion, turned back")
            << motion(90, 180, 50) << qint64(1000) << 140 << 100 << 20 << 140 << qint64(500) << 130;
        QTest::newRow("mid-motion, further and faster")
            << motion(90, 150, 10) << qint64(2000) << 110 << 180 << 100 << 110 << qint64(100)
            << 120;
        QTest::newRow("mid-motion, the same target at a new speed")
            << motion(0, 180, 10) << qint64(3000) << 30 << 180 << 100 << 30 << qint64(1500) << 180;
        QTest::newRow("mid-motion, onto the angle it stands on")
            << motion(0, 180, 10) << qint64(3000) << 30 << 30 << 50 << 30 << qint64(1000) << 30;
        QTest::newRow("before the first degree")
            << motion(90, 180, 50) << qint64(0) << 90 << 0 << 90 << 90 << qint64(1000) << 0;
        QTest::newRow("after the arrival")
            << motion(90, 180, 50) << qint64(5000) << 180 << 90 << 45 << 180 << qint64(1000) << 135;
        QTest::newRow("half a degree in, faster: the half stays")
            << motion(0, 180, 10) << qint64(50) << 0 << 180 << 20 << 0 << qint64(25) << 1;
        QTest::newRow("half a degree in, slower: the half stays")
            << motion(0, 180, 10) << qint64(50) << 0 << 180 << 5 << 0 << qint64(100) << 1;
        QTest::newRow("the line behind the clock, onward: the degrees covered stay")
            << motion(90, 180, 100) << qint64(350) << 120 << 180 << 50 << 125 << qint64(10) << 125;
        QTest::newRow("the line behind the clock, onward to a nearer target")
            << motion(90, 180, 100) << qint64(350) << 120 << 122 << 100 << 122 << qint64(0) << 122;
        QTest::newRow("the line behind the clock, turned back: never past the angle told")
            << motion(90, 180, 100) << qint64(350) << 120 << 110 << 100 << 119 << qint64(10) << 118;
        QTest::newRow("turned back a third of a degree in")
            << motion(90, 0, 30) << qint64(10) << 90 << 100 << 30 << 90 << qint64(24) << 91;
        QTest::newRow("the largest whole numbers")
            << motion(0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max())
            << qint64(std::numeric_limits<int>::max()) << 1000 << std::numeric_limits<int>::min()
            << std::numeric_limits<int>::max() << 999 << qint64(3000)
            << std::numeric_limits<int>::min();
    }
    void retarget() {
        QFETCH(Motion, running);
        QFETCH(qint64, elapsed_ms);
        QFETCH(int, told);
        QFETCH(int, target);
        QFETCH(int, speed);
        QFETCH(int, first);
        QFETCH(qint64, later_ms);
        QFETCH(int, later_angle);
        const Motion turned = MotionLaw::retarget(running, elapsed_ms, told, target, speed);
        QCOMPARE(turned.start, told);
        QCOMPARE(turned.target, target);
        QCOMPARE(turned.speed, speed);
        QCOMPARE(MotionLaw::angle_at(turned, 0), first);
        QCOMPARE(MotionLaw::angle_at(turned, later_ms), later_angle);
    }

    // A motion that starts with part of a degree covered walks like any other, its first step
    // that much sooner.
    void carried_part_of_a_degree_data() {
        QTest::addColumn<Motion>("motion");
        QTest::addColumn<qint64>("first_step_ms");
        QTest::newRow("up, half a degree at 10 °/s") << Motion{0, 3, 10, 500} << qint64(50);
        QTest::newRow("down, 0.999 at 1 °/s") << Motion{5, 0, 1, 999} << qint64(1);
        QTest::newRow("a whole degree: one step at once, the next a degree later")
            << Motion{5, 0, 1, 1000} << qint64(1000);
        QTest::newRow("more than the distance") << Motion{5, 7, 30, 4000} << qint64(0);
    }
    void carried_part_of_a_degree() {
        QFETCH(Motion, motion);
        QFETCH(qint64, first_step_ms);
        const int direction = motion.target >= motion.start ? 1 : -1;
        const qint64 duration = MotionLaw::duration_ms(motion);
        QCOMPARE(MotionLaw::next_step_ms(motion, -1), first_step_ms);
        int previous = motion.start;
        for (qint64 ms = 0; ms <= duration + 10; ++ms) {
            const int angle = MotionLaw::angle_at(motion, ms);
            const qint64 ideal = std::min<qint64>((motion.carried + motion.speed * ms) / 1000,
                                                  std::abs(motion.target - motion.start));
            QCOMPARE(angle, motion.start + direction * int(ideal));
            QVERIFY((angle - previous) * direction >= 0);
            previous = angle;
        }
        QCOMPARE(previous, motion.target);
        QCOMPARE(MotionLaw::angle_at(motion, duration), motion.target);
    }
};

// With an application, as every test program is started with "-platform offscreen" under Wine.
QTEST_MAIN(MotionLawTest)
#include "test_motion_law.moc"
