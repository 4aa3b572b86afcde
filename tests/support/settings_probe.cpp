// One start of the program for the settings test: a controller window listing the ports given
// (comma-separated), that prints what it chose at start and, given a port, chooses it with the
// second board and presses "Подключиться". The store is the one the test hands down.

#include "servo_manager/serial_handler.h"
#include "servo_manager/ui_components.h"
#include "support/controller_fixture.h"

#include <QApplication>
#include <QComboBox>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2 || qEnvironmentVariableIsEmpty("KESTRIUM_TEST_SETTINGS"))
        return 2;
    auto window = make_window_remembering(arguments.at(1).split(','));
    UIComponents& ui = *window->ui;
    const auto chosen = [&] {
        return (ui.port_combobox->currentText() + " / " + ui.board_combobox->currentText())
            .toUtf8();
    };
    std::printf("started at %s\n", chosen().constData());
    if (arguments.size() > 2) {
        ui.port_combobox->setCurrentText(arguments.at(2));
        ui.board_combobox->setCurrentIndex(1);
        window->serial_handler->connect_port();
        std::printf("went on with %s\n", chosen().constData());
    }
    return 0;
}
