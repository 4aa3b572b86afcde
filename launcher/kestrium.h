#pragma once
// MainApp: the launcher window, one card per tool; the servo manager card opens the controller.

#include <QString>
#include <QWidget>

#include <functional>

extern const char* const textManagerServo;

class MainApp : public QWidget {
    Q_OBJECT

public:
    MainApp();

    void init_ui();
    QWidget* create_card(const QString& title, const QString& description,
                         const QString& image_path, const std::function<void()>& on_click);
    // Opens the controller window, or raises the one that is open.
    static void launch_controller_manager();

    QString base_dir;
    QString logo;
};
