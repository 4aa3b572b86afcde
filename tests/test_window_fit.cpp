// Both windows keep their geometry where their frame fits the screen's available area, and are
// moved, then shrunk down to their layout's minimum, where it does not: on virtual screens of
// 1920 × 1080 and 1366 × 768 with a 40 px taskbar, with the frame margins the platform reports;
// and at 125 % and 150 %, where Qt's scaled pixels are rounded from the device pixels, the frame
// stays inside the work area in device pixels.

#include "launcher/kestrium.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/window_fit.h"
#include "support/controller_fixture.h"
#include "support/wait_budget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(QMargins)

namespace {
// A title bar and borders as Windows 10 draws them at 100 %.
const QMargins windows_frame(8, 31, 8, 8);
const QRect full_hd(0, 0, 1920, 1040);
const QRect laptop(0, 0, 1366, 728);

bool inside(const QRect& frame, const QRect& available) {
    return available.contains(frame);
}

QString rect_text(const QRect& rect) {
    return QStringLiteral("%1,%2 %3×%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// A device value as Qt scales it down, and a scaled one as Qt maps it to the device: each
// rounded to the nearest, halves up (the screen's top-left at 0,0).
int scaled(int device, qreal ratio) {
    return qRound(device * (1 / ratio));
}

int device(int scaled, qreal ratio) {
    return qRound(scaled * ratio);
}
} // namespace

class WindowFitTest : public QObject {
    Q_OBJECT

private slots:
    void fitted_data() {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("place");
        const QRect controller(100, 100, 910, 700);
        QTest::newRow("fits: unchanged") << controller << QSize(700, 500) << full_hd << controller;
        // The bottom edge at 808 is under the taskbar of a 768 px screen.
        QTest::newRow("too tall: up to the top, then shorter")
            << controller << QSize(700, 500) << laptop << QRect(100, 31, 910, 689);
        QTest::newRow("off the right edge: moved left, same size")
            << QRect(600, 100, 910, 500) << QSize(700, 400) << laptop << QRect(448, 100, 910, 500);
        // 1280 × 720 at 150 %, the taskbar 27 logical pixels.
        QTest::newRow("too wide and too tall: both shrunk")
            << controller << QSize(600, 350) << QRect(0, 0, 853, 453) << QRect(8, 31, 837, 414);
        QTest::newRow("never below the minimum: the title bar stays on the screen")
            << controller << QSize(900, 600) << QRect(0, 0, 800, 560) << QRect(8, 31, 900, 600);
        QTest::newRow("an area away from the origin")
            << controller << QSize(700, 500) << QRect(1920, 0, 1366, 728)
            << QRect(1928, 31, 910, 689);
        QTest::newRow("just fits: unchanged")
            << QRect(8, 31, 1350, 689) << QSize(700, 500) << laptop << QRect(8, 31, 1350, 689);
    }
    void fitted() {
        QFETCH(QRect, wanted);
        QFETCH(QSize, minimum);
        QFETCH(QRect, available);
        QFETCH(QRect, place);
        QCOMPARE(WindowFit::fitted(wanted, windows_frame, minimum, available), place);
    }

    // Screens as the system has them: the work area and the frame in device pixels, counted
    // from the screen's top-left, origin, where device and scaled pixels meet. Qt shows both
    // scaled, each rounded; the window's scaled geometry is rounded back.
    void frame_in_device_pixels_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QRect>("work_area");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("wanted");
        struct Screen {
            const char* name;
            qreal ratio;
            QPoint origin;
            QRect work_area;
            QMargins frame;
        };
        const Screen screens[] = {
            {"1366 × 768 at 100 %", 1.0, QPoint(), QRect(0, 0, 1366, 728), QMargins(8, 31, 8, 8)},
            // Scaled, the work area is 1093 × 595 and the frame 7, 30, 7, 7: added up, a frame
            // that ends at 595 would end at 745 on the device.
            {"1366 × 768 at 125 %", 1.25, QPoint(), QRect(0, 0, 1366, 744), QMargins(9, 38, 9, 9)},
            // 853 × 493 and 7, 30, 7, 7: a width of 853 would be 1281 on the device.
            {"1280 × 800 at 150 %", 1.5, QPoint(), QRect(0, 0, 1280, 740),
             QMargins(11, 45, 11, 11)},
            {"1366 × 768 at 125 %, right of another 1366 px screen", 1.25, QPoint(1366, 0),
             QRect(0, 0, 1366, 744), QMargins(9, 38, 9, 9)},
        };
        for (const Screen& screen : screens) {
            const QRect work_area = screen.work_area.translated(screen.origin);
            QTest::addRow("%s, shrunk", screen.name)
                << screen.ratio << screen.origin << work_area << screen.frame
                << QRect(screen.origin + QPoint(100, 100), QSize(910, 700));
            QTest::addRow("%s, moved", screen.name)
                << screen.ratio << screen.origin << work_area << screen.frame
                << QRect(screen.origin + QPoint(700, 400), QSize(800, 400));
        }
    }
    void frame_in_device_pixels() {
        QFETCH(qreal, ratio);
        QFETCH(QPoint, origin);
        QFETCH(QRect, work_area);
        QFETCH(QMargins, frame);
        QFETCH(QRect, wanted);
        const auto to_scaled = [&](const QPoint& point) {
            return origin + QPoint(scaled(point.x() - origin.x(), ratio),
                                   scaled(point.y() - origin.y(), ratio));
        };
        const auto to_device = [&](const QPoint& point) {
            return origin + QPoint(device(point.x() - origin.x(), ratio),
                                   device(point.y() - origin.y(), ratio));
        };
        const QRect available(
            to_scaled(work_area.topLeft()),
            QSize(scaled(work_area.width(), ratio), scaled(work_area.height(), ratio)));
        const QMargins scaled_frame(scaled(frame.left(), ratio), scaled(frame.top(), ratio),
                                    scaled(frame.right(), ratio), scaled(frame.bottom(), ratio));

        const QRect place =
            WindowFit::fitted(wanted, scaled_frame, QSize(600, 350), available, ratio, origin);
        const QRect on_device =
            QRect(to_device(place.topLeft()),
                  QSize(device(place.width(), ratio), device(place.height(), ratio)))
                .marginsAdded(frame);
        QVERIFY2(inside(on_device, work_area),
                 qPrintable(QStringLiteral("frame %1 on the device, work area %2")
                                .arg(rect_text(on_device), rect_text(work_area))));
        // Kept inside by rounding, not by a margin to spare: on each axis that had to give, the
        // frame reaches the far edge, and where it was shrunk the near one too, to within a
        // scaled pixel.
        const int slack = qCeil(ratio);
        if (place.x() != wanted.x() || place.width() != wanted.width())
            QVERIFY(work_area.right() - on_device.right() <= slack);
        if (place.width() != wanted.width())
            QVERIFY(on_device.left() - work_area.left() <= slack);
        if (place.y() != wanted.y() || place.height() != wanted.height())
            QVERIFY(work_area.bottom() - on_device.bottom() <= slack);
        if (place.height() != wanted.height())
            QVERIFY(on_device.top() - work_area.top() <= slack);
    }

    void both_windows_data() {
        QTest::addColumn<bool>("controller");
        QTest::addColumn<QRect>("available");
        QTest::newRow("controller, 1920 × 1080") << true << full_hd;
        QTest::newRow("controller, 1366 × 768") << true << laptop;
        QTest::newRow("launcher, 1920 × 1080") << false << full_hd;
        QTest::newRow("launcher, 1366 × 768") << false << laptop;
    }
    void both_windows() {
        QFETCH(bool, controller);
        QFETCH(QRect, available);
        use_source_resources();
        std::unique_ptr<QWidget> window;
        if (controller)
            window = std::make_unique<ServoControllerApp>();
        else
            window = std::make_unique<MainApp>();
        QRect wanted = controller ? QRect(100, 100, 910, 700) : QRect(100, 100, 800, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), wait_budget::ms()));
        window->setGeometry(wanted);
        // Where the layout needs more than the given size, Qt has already grown it.
        wanted = window->geometry();
        const QMargins frame = window->windowHandle()->frameMargins();
        const bool fits = available.contains(wanted.marginsAdded(frame));

        WindowFit::fit(window.get(), available);
        QVERIFY2(inside(window->frameGeometry(), available),
                 qPrintable(QStringLiteral("frame ") + rect_text(window->frameGeometry())));
        if (fits)
            QCOMPARE(window->geometry(), wanted);
        QVERIFY(window->width() >= window->minimumSizeHint().width());
        QVERIFY(window->height() >= window->minimumSizeHint().height());
    }

    // Shown on the platform's own screen (800 × 600 offscreen), the launcher, 800 px wide
    // inside its frame, fits it by itself.
    void fitted_when_shown() {
        use_source_resources();
        MainApp window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, wait_budget::ms()));
        const QRect available = window.screen()->availableGeometry();
        if (window.minimumSizeHint().width() >= available.width())
            QSKIP("this screen is narrower than the launcher's minimum");
        QVERIFY(available.contains(window.frameGeometry()));
    }
};

QTEST_MAIN(WindowFitTest)
#include "test_window_fit.moc"
