// Loaded into the unzipped program by "-plugin kestrium_scaling_probe": once the launcher is up,
// opens the controller window, and for both windows reports the frame, the available area of
// the screen it is on and the pixel ratio, the frame and the work area again in the system's
// device pixels ("none" where it has not told them), saves a picture of the window to the folder
// KESTRIUM_SHOTS names (as <window>-<KESTRIUM_SHOT_SCALE>.png); then whether the arm's picture
// keeps its texts apart, and how the details of "О программе" fit; then closes both.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>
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

// The arm's picture in the controller: its size, and whether its texts keep apart from each
// other and from its strokes.
void report_picture(QWidget* controller) {
    QWidget* view = nullptr;
    for (QWidget* child : controller->findChildren<QWidget*>())
        if (child->accessibleName() == QStringLiteral("Схема руки"))
            view = child;
    bool apart = false;
    const bool asked =
        view && QMetaObject::invokeMethod(view, "texts_apart", Q_RETURN_ARG(bool, apart));
    const QString line = QStringLiteral("probe-picture: size %1x%2 texts %3\n")
                             .arg(view ? view->width() : 0)
                             .arg(view ? view->height() : 0)
                             .arg(!asked ? QStringLiteral("unknown")
                                 : apart ? QStringLiteral("apart")
                                         : QStringLiteral("collide"));
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// "О программе" with its details open: how wide the longest line is, how wide the room for it,
// and whether anything is left to scroll to.
void report_about() {
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<QMessageBox*>(widget); found && found->isVisible())
            box = found;
    if (!box) {
        std::fputs("probe-about: no box\n", stdout);
        std::fflush(stdout);
        return;
    }
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::ActionRole)
            button->click();
    QCoreApplication::processEvents();
    auto* edit = box->findChild<QTextEdit*>();
    int widest = 0;
    int scroll = -1;
    int room = 0;
    if (edit && edit->isVisible()) {
        for (const QString& text : edit->toPlainText().split(QLatin1Char('\n')))
            widest = std::max(widest, edit->fontMetrics().horizontalAdvance(text));
        room = edit->viewport()->width();
        scroll = edit->horizontalScrollBar()->maximum() + edit->verticalScrollBar()->maximum();
    }
    const QString line = QStringLiteral("probe-about: widest %1 room %2 scroll %3 box %4\n")
                             .arg(widest)
                             .arg(room)
                             .arg(scroll)
                             .arg(box->width());
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
    box->done(QMessageBox::Ok);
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
        report_picture(controller);
        // The box runs its own loop: it is looked at from there, then closed.
        QTimer::singleShot(500, [] { report_about(); });
        for (QAction* action : controller->findChildren<QAction*>())
            if (action->text() == QStringLiteral("О программе"))
                action->trigger();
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
