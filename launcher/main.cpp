// Kestrium: starts the launcher window and runs the event loop.

#include "launcher/kestrium.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    MainApp window;
    window.show();
    return QApplication::exec();
}
