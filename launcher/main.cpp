// Kestrium: starts the launcher window and runs the event loop.

#include "launcher/kestrium.h"
#include "launcher/qt_translation.h"
#include "servo_manager/program_language.h"
#include "servo_manager/settings_manager.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // At 125 % or 150 % the whole window scales by that factor, not only its fonts; pictures
    // are drawn at the screen's pixel ratio.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    // The file dialog of "Открыть…" and "Сохранить как…" is Qt's own on Linux: in Russian too.
    QtTranslation::install();
    // Russian unless English was chosen, whatever the system's own language.
    ProgramLanguage::apply(ProgramLanguage::from_code(SettingsManager::remembered_language()));
    MainApp window;
    window.show();
    return QApplication::exec();
}
