// Both windows keep their geometry where their frame fits the screen's available area, and are
// moved, then shrunk down to their layout's minimum, where it does not: on virtual screens of
// 1920 × 1080 and 1366 × 768 with a 40 px taskbar, with the frame margins the platform reports.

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

namespace {
// A title bar and borders as Windows 10 draws them at 100 %.
const QMargins windows_frame(8, 31, 8, 8);
const QRect full_hd(0, 0, 1920, 1040);
const QRect laptop(0, 0, 1366, 728);

bool inside(const QRect& frame, const QRect& available) {
    return available.contains(frame);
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
                 qPrintable(QStringLiteral("frame %1,%2 %3×%4")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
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
