// Probe preloaded into the installed program: once its event loop runs, reports what the
// launcher and controller windows found on disk, where the program runs and works, the words
// of Qt's file dialog and the windows' own words, in whichever language the program started,
// then closes both windows so that the program ends the way it does for a user.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
void report(const QString& key, const QString& value) {
    std::fputs(QStringLiteral("probe: %1: %2\n").arg(key, value).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The icon has to render: a file found but no SVG plug-in to read it gives no pixmap.
QString icon_state(const QWidget* window) {
    return window->windowIcon().pixmap(32, 32).isNull() ? QStringLiteral("missing")
                                                        : QStringLiteral("found");
}

// Found by its class, not its title: the title is in the language the program speaks.
QWidget* top_level(const char* class_name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->inherits(class_name))
            return widget;
    return nullptr;
}

void inspect() {
    QWidget* launcher = top_level("MainApp");
    if (!launcher) {
        report(QStringLiteral("launcher"), QStringLiteral("missing"));
        QCoreApplication::exit(3);
        return;
    }
    report(QStringLiteral("program"), QCoreApplication::applicationFilePath());
    report(QStringLiteral("working folder"), QDir::currentPath());
    report(QStringLiteral("file dialog"),
           QCoreApplication::translate("QFileDialog", "File &name:"));
    report(QStringLiteral("launcher icon"), icon_state(launcher));
    bool picture = false;
    for (const QLabel* label : launcher->findChildren<QLabel*>())
        picture = picture || !label->pixmap(Qt::ReturnByValue).isNull();
    report(QStringLiteral("card picture"),
           picture ? QStringLiteral("found") : QStringLiteral("missing"));

    report(QStringLiteral("launcher title"), launcher->windowTitle());
    // The card's one button.
    auto* launch = launcher->findChild<QPushButton*>();
    if (launch) {
        report(QStringLiteral("launch button"), launch->text());
        launch->click();
    }
    QWidget* controller = top_level("ServoControllerApp");
    if (!controller) {
        report(QStringLiteral("controller"), QStringLiteral("missing"));
        QCoreApplication::exit(4);
        return;
    }
    report(QStringLiteral("controller icon"), icon_state(controller));
    report(QStringLiteral("controller title"), controller->windowTitle());
    QStringList menus;
    for (const QMenu* menu : controller->findChildren<QMenu*>())
        menus << menu->title();
    report(QStringLiteral("menus"), menus.join(QLatin1Char('|')));
    for (const QComboBox* box : controller->findChildren<QComboBox*>()) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        report(QStringLiteral("selector"), items.join(QLatin1Char('|')));
    }

    // The last window closed ends the loop with status 0.
    controller->close();
    launcher->close();
}

void start_probe() {
    QTimer::singleShot(0, inspect);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(start_probe)
