// Loaded into the unzipped program by "-plugin kestrium_scaling_probe": once the launcher is up,
// opens the controller window, and for both windows reports the frame, the available area of
// the screen it is on and the pixel ratio, the frame and the work area again in the system's
// device pixels ("none" where it has not told them), saves a picture of the window to the folder
// KESTRIUM_SHOTS names (as <window>-<KESTRIUM_SHOT_SCALE>.png), then closes both.
#include <QApplication>
#include <QDir>
#include <QGenericPlugin>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
QWidget* top_level(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == title)
            return widget;
    return nullptr;
}

QString rect_text(const QRect& rect) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// The window's frame and its monitor's work area as the system has them, in device pixels.
QString device_text(QWidget* window) {
#ifdef Q_OS_WIN
    const auto handle = reinterpret_cast<HWND>(window->winId());
    RECT frame{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetWindowRect(handle, &frame) ||
        !GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor))
        return QStringLiteral("device-frame none device-available none");
    const auto to_rect = [](const RECT& r) {
        return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    };
    return QStringLiteral("device-frame %1 device-available %2")
        .arg(rect_text(to_rect(frame)), rect_text(to_rect(monitor.rcWork)));
#else
    Q_UNUSED(window)
    return QStringLiteral("device-frame none device-available none");
#endif
}

void report(const QString& name, QWidget* window) {
    QScreen* screen = window->screen();
    const QRect frame = window->frameGeometry();
    const QString line = QStringLiteral("probe: %1: frame %2 available %3 ratio %4 %5\n")
                             .arg(name, rect_text(frame), rect_text(screen->availableGeometry()))
                             .arg(window->devicePixelRatioF())
                             .arg(device_text(window));
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
    const QString folder = qEnvironmentVariable("KESTRIUM_SHOTS");
    // Drawn by Qt at the window's pixel ratio: Wine under Xvfb does not always put a window
    // that was just moved on the screen in time for a grab of the screen.
    if (!folder.isEmpty())
        window->grab().save(QDir(folder).filePath(
            QStringLiteral("%1-%2.png").arg(name, qEnvironmentVariable("KESTRIUM_SHOT_SCALE"))));
}

void inspect() {
    QWidget* launcher = top_level(QStringLiteral("Кестриум"));
    if (!launcher) {
        QCoreApplication::exit(3);
        return;
    }
    for (QPushButton* button : launcher->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Запустить"))
            button->click();
    // Time for the window system to place and draw both windows.
    QTimer::singleShot(1500, [launcher] {
        QWidget* controller = top_level(QStringLiteral("Менеджер Сервоприводов"));
        if (!controller) {
            QCoreApplication::exit(4);
            return;
        }
        report(QStringLiteral("launcher"), launcher);
        report(QStringLiteral("controller"), controller);
        controller->close();
        launcher->close();
    });
}

void start_probe() {
    QTimer::singleShot(0, inspect);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(start_probe)

class ScalingProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "scaling_probe.json")

public:
    QObject* create(const QString&, const QString&) override { return new QObject; }
};

#include "scaling_probe.moc"
