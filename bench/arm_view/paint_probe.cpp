// One whole repaint of "Схема руки" with all three poses drawn, in a controller window that fills a
// 1920×1080 screen at whatever scale QT_SCALE_FACTOR sets; each pose change is painted at once.
//
//   paint_probe [REPAINTS]   prints the picture's size, the scale and the repaint times in ms

#include "figures.h"

#include "servo_manager/arm_view.h"
#include "servo_manager/platform.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[]) {
    const int repaints = argc > 1 ? std::atoi(argv[1]) : 500;
    QApplication app(argc, argv);
    QTemporaryDir settings_store;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_store.path());
    platform::set_program_dir(QStringLiteral(KESTRIUM_PROGRAM_DIR));

    ServoControllerApp window;
    window.show();
    const double scale = window.devicePixelRatioF();
    // 1920×1080 device pixels, whatever the scale.
    window.resize(int(std::lround(1920 / scale)), int(std::lround(1080 / scale)));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    ArmView& view = *window.ui->arm_view;

    std::vector<double> times;
    times.reserve(std::size_t(repaints));
    for (int k = 0; k < repaints; ++k) {
        // Every pose differs from the last, as while a slider is dragged.
        const int a = (k * 37) % 181;
        view.set_sliders({a, 180 - a, (a + 60) % 181, a / 2});
        view.set_board({(a + 90) % 181, a, 180 - a, 90}, true);
        view.set_preview(ServoValues{a / 3, 90, a, 45}, 1);
        const std::int64_t start = figures::monotonic_ns();
        view.repaint();
        times.push_back(double(figures::monotonic_ns() - start) / 1e6);
    }
    figures::report("window_width_px", window.width() * scale);
    figures::report("view_width_px", view.width() * scale);
    figures::report("view_height_px", view.height() * scale);
    figures::report("scale", scale);
    figures::report("repaint_median_ms", figures::median(times));
    figures::report("repaint_p99_ms", figures::quantile(times, 0.99));
    figures::report("repaint_max_ms", figures::quantile(times, 1.0));
    return 0;
}
