#pragma once
// MainApp: the launcher window, one card per tool; the servo manager card opens the controller.

#include "servo_manager/wordings.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

extern const char* const textManagerServo;

class MainApp : public QWidget {
    Q_OBJECT

public:
    MainApp();

    // A tool's card: its picture, name, description and start button, the texts left for the
    // caller to set.
    struct Card {
        QWidget* widget;
        QLabel* picture;
        QLabel* title;
        QLabel* description;
        QPushButton* button;
    };

    void init_ui();
    static Card create_card(const QString& image_path, const std::function<void()>& on_click);
    // Opens the controller window, or raises the one that is open.
    static void launch_controller_manager();

    // Sets every text the window shows in the current language.
    void retranslate();

    QString base_dir;
    QString logo;

protected:
    // A switch of "Язык / Language" reaches the window here.
    void changeEvent(QEvent* event) override;

private:
    Wordings wordings;
};
