// The arm's schematic by value: the points of the top and the side view for the attach pose, each
// servo at either end, a mixed pose and angles past the ends; no widget is painted.

#include "servo_manager/arm_geometry.h"

#include <QtTest>

#include <limits>

// Qt Test carries table cells from a _data slot to QFETCH through the meta-type system, so
// ServoValues is declared to it here, at global scope and ahead of the first column that uses it.
Q_DECLARE_METATYPE(ServoValues)

namespace {
// Far below a pixel at any window size, far above the rounding of sines and cosines.
constexpr double tolerance = 1e-6;

// The bound is absolute and applies to each axis alone. Expected points rounded to seven decimals
// are off by at most 5e-8, well inside it; a NaN coordinate compares false and so fails.
bool near(const QPointF& actual, const QPointF& expected) {
    return qAbs(actual.x() - expected.x()) < tolerance &&
           qAbs(actual.y() - expected.y()) < tolerance;
}

// Seven decimals go one digit below the tolerance, so two points that fail to match also look
// different in the message.
QByteArray text(const QPointF& point) {
    return QByteArray::number(point.x(), 'f', 7) + ", " + QByteArray::number(point.y(), 'f', 7);
}

// A macro, so that a failure names the expression, reports the caller's line and returns from the
// test slot itself. Both arguments are evaluated more than once: pass nothing with side effects.
#define COMPARE_POINT(actual, expected)                                                            \
    QVERIFY2(near(actual, expected),                                                               \
             (#actual ": " + text(actual) + ", expected " + text(expected)).constData())

// Nothing is checked or clamped here, so the rows past the ends hand their raw values to the
// geometry.
ServoValues pose(int column, int left_shoulder, int right_shoulder, int grip) {
    return ServoValues{column, left_shoulder, right_shoulder, grip};
}

// The jaw's reach, 0.07, along 45°: 0.07 × √2 / 2.
constexpr double d = 0.0494975;
} // namespace

// Qt Test pairs slots by name: points_data() fills the table, then points() runs once for each
// row, and likewise for sketch_angle.
class ArmGeometryTest : public QObject {
    Q_OBJECT

private slots:
    // The expected points are worked by hand from the conventions of the header: the top view's
    // centre (0.5, 0.7) and radius 0.4, the side view's base (0.5, 0.9), links of 0.2, jaws of
    // 0.07.
    void points_data() {
        // Names and types must match the QFETCH lines in points(), and each row streams its cells
        // in this order. The top view's centre and the side view's base get no column, as they are
        // the same for every pose.
        QTest::addColumn<ServoValues>("angles");
        QTest::addColumn<QPointF>("direction_end");
        QTest::addColumn<QPointF>("elbow");
        QTest::addColumn<QPointF>("wrist");
        QTest::addColumn<QPointF>("first_jaw_tip");
        QTest::addColumn<QPointF>("second_jaw_tip");

        // y grows downwards, so upright subtracts: 0.7 − 0.4 = 0.3 for the column, 0.9 − 0.2 = 0.7
        // for the elbow. Each jaw turns half the grip from the link: 90 ± 45 gives 135° for the
        // first, 45° for the second.
        QTest::newRow("attach pose, all upright")
            << pose(90, 90, 90, 90) << QPointF(0.5, 0.3) << QPointF(0.5, 0.7) << QPointF(0.5, 0.5)
            << QPointF(0.5 - d, 0.5 - d) << QPointF(0.5 + d, 0.5 - d);
        QTest::newRow("column at 0, to the right")
            << pose(0, 90, 90, 90) << QPointF(0.9, 0.7) << QPointF(0.5, 0.7) << QPointF(0.5, 0.5)
            << QPointF(0.5 - d, 0.5 - d) << QPointF(0.5 + d, 0.5 - d);
        QTest::newRow("column at 180, to the left")
            << pose(180, 90, 90, 90) << QPointF(0.1, 0.7) << QPointF(0.5, 0.7) << QPointF(0.5, 0.5)
            << QPointF(0.5 - d, 0.5 - d) << QPointF(0.5 + d, 0.5 - d);
        // The right shoulder's angle counts from the horizontal, not from the first link: the
        // elbow drops to (0.7, 0.9), yet the second link still stands upright.
        QTest::newRow("left shoulder at 0, the first link flat forward")
            << pose(90, 0, 90, 90) << QPointF(0.5, 0.3) << QPointF(0.7, 0.9) << QPointF(0.7, 0.7)
            << QPointF(0.7 - d, 0.7 - d) << QPointF(0.7 + d, 0.7 - d);
        QTest::newRow("left shoulder at 180, the first link flat back")
            << pose(90, 180, 90, 90) << QPointF(0.5, 0.3) << QPointF(0.3, 0.9) << QPointF(0.3, 0.7)
            << QPointF(0.3 - d, 0.7 - d) << QPointF(0.3 + d, 0.7 - d);
        // Around a link at 0° the jaws lie at 45° and −45°, so the first tip is the upper one; at
        // 180° below they are at 225° and 135°, and it is the lower.
        QTest::newRow("right shoulder at 0, the second link flat forward")
            << pose(90, 90, 0, 90) << QPointF(0.5, 0.3) << QPointF(0.5, 0.7) << QPointF(0.7, 0.7)
            << QPointF(0.7 + d, 0.7 - d) << QPointF(0.7 + d, 0.7 + d);
        QTest::newRow("right shoulder at 180, the second link flat back")
            << pose(90, 90, 180, 90) << QPointF(0.5, 0.3) << QPointF(0.5, 0.7) << QPointF(0.3, 0.7)
            << QPointF(0.3 - d, 0.7 + d) << QPointF(0.3 - d, 0.7 - d);
        QTest::newRow("grip at 0, the jaws shut along the link")
            << pose(90, 90, 90, 0) << QPointF(0.5, 0.3) << QPointF(0.5, 0.7) << QPointF(0.5, 0.5)
            << QPointF(0.5, 0.43) << QPointF(0.5, 0.43);
        QTest::newRow("grip at 180, the jaws in a straight line")
            << pose(90, 90, 90, 180) << QPointF(0.5, 0.3) << QPointF(0.5, 0.7) << QPointF(0.5, 0.5)
            << QPointF(0.43, 0.5) << QPointF(0.57, 0.5);
        // Column 30°: 0.4 × (√3/2, 1/2). Left shoulder 60°: 0.2 × (1/2, √3/2). Right shoulder
        // 150°: 0.2 × (−√3/2, 1/2). Grip 60°: the jaws at 180° and 120° from the wrist.
        QTest::newRow("mixed pose")
            << pose(30, 60, 150, 60) << QPointF(0.8464102, 0.5) << QPointF(0.6, 0.7267949)
            << QPointF(0.4267949, 0.6267949) << QPointF(0.3567949, 0.6267949)
            << QPointF(0.3917949, 0.5661731);
        // Each servo is held before the links are joined, so this equals pose(0, 0, 0, 0): x runs
        // 0.5, 0.7, 0.9, and both shut jaws end at 0.97.
        QTest::newRow("below 0, each servo stands at 0")
            << pose(-20, -1, -90, -180) << QPointF(0.9, 0.7) << QPointF(0.7, 0.9)
            << QPointF(0.9, 0.9) << QPointF(0.97, 0.9) << QPointF(0.97, 0.9);
        // The second link and the grip both at 180° put the jaws at 270° and 90°, straight down
        // and up from the wrist.
        QTest::newRow("past 180, each servo stands at 180")
            << pose(200, 181, 270, 360) << QPointF(0.1, 0.7) << QPointF(0.3, 0.9)
            << QPointF(0.1, 0.9) << QPointF(0.1, 0.97) << QPointF(0.1, 0.83);
    }
    void points() {
        QFETCH(ServoValues, angles);
        QFETCH(QPointF, direction_end);
        QFETCH(QPointF, elbow);
        QFETCH(QPointF, wrist);
        QFETCH(QPointF, first_jaw_tip);
        QFETCH(QPointF, second_jaw_tip);

        const ArmGeometry::TopView top = ArmGeometry::top_view(angles);
        COMPARE_POINT(top.centre, QPointF(0.5, 0.7));
        COMPARE_POINT(top.direction_end, direction_end);

        const ArmGeometry::SideView side = ArmGeometry::side_view(angles);
        COMPARE_POINT(side.base, QPointF(0.5, 0.9));
        COMPARE_POINT(side.elbow, elbow);
        COMPARE_POINT(side.wrist, wrist);
        COMPARE_POINT(side.first_jaw_tip, first_jaw_tip);
        COMPARE_POINT(side.second_jaw_tip, second_jaw_tip);
    }

    // A value is drawn where the sketch turns the servo for it: degrees up to 543, held to
    // 0..180, a pulse width from 544 µs on, and only the low 16 bits of the board's int.
    void sketch_angle_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("angle");
        // Tells whether the raw value itself lies in 0..180, not whether it can be drawn: 65626 is
        // drawn at 90° and is still no angle.
        QTest::addColumn<bool>("is_angle");
        QTest::newRow("0") << 0 << 0.0 << true;
        QTest::newRow("90") << 90 << 90.0 << true;
        QTest::newRow("180") << 180 << 180.0 << true;
        QTest::newRow("181, held at 180") << 181 << 180.0 << false;
        QTest::newRow("543, the last read as degrees") << 543 << 180.0 << false;
        QTest::newRow("544 µs, the shortest pulse") << 544 << 0.0 << false;
        // (1000 − 544) × 180 / (2400 − 544), about 44.2°; the 456.0 keeps the division from being
        // done in integers.
        QTest::newRow("1000 µs") << 1000 << 456.0 * 180 / 1856 << false;
        QTest::newRow("2400 µs, the longest pulse") << 2400 << 180.0 << false;
        QTest::newRow("3000 µs, held at the longest") << 3000 << 180.0 << false;
        QTest::newRow("-5, held at 0") << -5 << 0.0 << false;
        QTest::newRow("65626, 90 in 16 bits") << 65536 + 90 << 90.0 << false;
        // The low 16 bits are all ones and must be read as signed: −1 is held at 0, whereas an
        // unsigned 65535 would be held at the longest pulse, 180°.
        QTest::newRow("INT_MAX, -1 in 16 bits") << std::numeric_limits<int>::max() << 0.0 << false;
        QTest::newRow("INT_MIN, 0 in 16 bits") << std::numeric_limits<int>::min() << 0.0 << false;
    }
    void sketch_angle() {
        QFETCH(int, value);
        QFETCH(double, angle);
        QFETCH(bool, is_angle);
        QVERIFY2(qAbs(ArmGeometry::sketch_angle(value) - angle) < tolerance,
                 qPrintable(QString::number(ArmGeometry::sketch_angle(value))));
        QCOMPARE(ArmGeometry::is_angle(value), is_angle);
    }

    // The widget scales the unit box to its rectangle, so no pose may leave it.
    void every_pose_stays_in_the_box() {
        // No tolerance is needed at the edges: the farthest reach is 0.5 + 0.2 + 0.2 + 0.07 =
        // 0.97.
        const auto inside = [&](const QPointF& p) {
            return p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1;
        };
        // Steps of 15 land on both ends and on 90: 13 values a servo, 28561 poses.
        for (int column = 0; column <= 180; column += 15) {
            for (int left = 0; left <= 180; left += 15) {
                for (int right = 0; right <= 180; right += 15) {
                    for (int grip = 0; grip <= 180; grip += 15) {
                        const ServoValues angles = pose(column, left, right, grip);
                        const auto top = ArmGeometry::top_view(angles);
                        const auto side = ArmGeometry::side_view(angles);
                        // The points are listed by hand; one that is not in this list goes
                        // unchecked.
                        for (const QPointF& p :
                             {top.centre, top.direction_end, side.base, side.elbow, side.wrist,
                              side.first_jaw_tip, side.second_jaw_tip}) {
                            QVERIFY2(inside(p),
                                     (QByteArray::number(column) + "," + QByteArray::number(left) +
                                      "," + QByteArray::number(right) + "," +
                                      QByteArray::number(grip) + ": " + text(p))
                                         .constData());
                        }
                    }
                }
            }
        }
    }
};

// The class is defined in a .cpp file, so moc's output for it is included below, after the
// definition it refers to.
QTEST_MAIN(ArmGeometryTest)
#include "test_arm_geometry.moc"
