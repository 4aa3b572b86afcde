// The motion driver alone, on its own test clock with a line that is always free: speed changes
// on the way, as a held arrow key on a speed slider makes them.

#include "servo_manager/motion_driver.h"

#include <QtTest>

class MotionDriverTest : public QObject {
    Q_OBJECT

private slots:
    void speed_changes_on_the_way_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("first_speed");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("every_ms");
        QTest::addColumn<int>("changes");
        QTest::newRow("raised by 1 every 20 ms") << 180 << 10 << 1 << 20 << 30;
        QTest::newRow("lowered by 1 every 20 ms, going down") << 0 << 60 << -1 << 20 << 40;
        QTest::newRow("raised by 7 every 3 ms") << 180 << 1 << 7 << 3 << 14;
    }
    // Millisecond by millisecond the servo is told the whole degrees the speeds have covered
    // since the start, so that no fraction of a degree is lost to a change and no step waits a
    // whole degree's time again.
    void speed_changes_on_the_way() {
        QFETCH(int, target);
        QFETCH(int, first_speed);
        QFETCH(int, step);
        QFETCH(int, every_ms);
        QFETCH(int, changes);
        MotionDriver driver;
        qint64 now = 0;
        driver.clock = [&now] {
            return now;
        };
        const int start = driver.pose.at(0);
        const int direction = target > start ? 1 : -1;
        int speed = first_speed;
        QVERIFY(driver.move_to(0, target, speed, LineOrigin::slider, true));
        qint64 ideal_mdeg = 0;
        for (now = 1; now <= qint64(every_ms) * changes + 200; ++now) {
            ideal_mdeg += speed;
            while (std::optional<QueuedLine> line = driver.next_line()) {
                QCOMPARE(line->servo, 1);
                driver.line_written(line->servo, line->angle);
            }
            const qint64 ideal = std::min<qint64>(ideal_mdeg / 1000, std::abs(target - start));
            QVERIFY2(driver.pose.at(0) == start + direction * int(ideal),
                     qPrintable(QStringLiteral("at %1 ms told %2, the speeds ask for %3")
                                    .arg(now)
                                    .arg(driver.pose.at(0))
                                    .arg(start + direction * ideal)));
            if (now % every_ms == 0 && now / every_ms <= changes) {
                speed += step;
                driver.move_to(0, target, speed, LineOrigin::slider, true);
            }
        }
    }
};

QTEST_MAIN(MotionDriverTest)
#include "test_motion_driver.moc"
