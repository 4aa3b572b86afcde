// Loaded into the installed program by "-plugin kestrium_installer_probe": once the launcher is
// up, it reports whether its icon and card picture were found and the working folder, opens the
// controller window the way a user does, reports the board selector, presses "Сохранить команды
// в файл" and "Загрузить прошивку" (closing every box they show), and closes both windows, so
// that the program ends as it does for a user.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGenericPlugin>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
void report(const QString& key, const QString& value) {
    std::fputs(QStringLiteral("probe: %1: %2\n").arg(key, value).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QWidget* top_level(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == title)
            return widget;
    return nullptr;
}

bool press(QWidget* window, const QString& text) {
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == text) {
            button->click();
            return true;
        }
    return false;
}

// A box of the program is answered with its default button and its text reported.
void answer_boxes() {
    auto* answerer = new QTimer(qApp);
    QObject::connect(answerer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            report(QStringLiteral("box"), box->text().replace(QLatin1Char('\n'), QLatin1Char(' ')));
            box->done(QMessageBox::Ok);
        }
    });
    answerer->start(50);
}

void inspect() {
    report(QStringLiteral("working folder"), QDir::toNativeSeparators(QDir::currentPath()));
    QWidget* launcher = top_level(QStringLiteral("Кестриум"));
    if (launcher) {
        // The pictures come from beside the program, the working folder having none.
        report(QStringLiteral("launcher icon"), launcher->windowIcon().pixmap(32, 32).isNull()
                                                    ? QStringLiteral("missing")
                                                    : QStringLiteral("found"));
        bool picture = false;
        for (const QLabel* label : launcher->findChildren<QLabel*>())
            picture = picture || !label->pixmap(Qt::ReturnByValue).isNull();
        report(QStringLiteral("card picture"),
               picture ? QStringLiteral("found") : QStringLiteral("missing"));
    }
    if (!launcher || !press(launcher, QStringLiteral("Запустить"))) {
        report(QStringLiteral("launcher"), QStringLiteral("missing"));
        QCoreApplication::exit(3);
        return;
    }
    QWidget* controller = top_level(QStringLiteral("Менеджер Сервоприводов"));
    if (!controller) {
        report(QStringLiteral("controller"), QStringLiteral("missing"));
        QCoreApplication::exit(4);
        return;
    }
    for (const QComboBox* box : controller->findChildren<QComboBox*>()) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        report(QStringLiteral("selector"), items.join(QLatin1Char('|')));
    }
    answer_boxes();
    press(controller, QStringLiteral("Добавить команду"));
    press(controller, QStringLiteral("Сохранить команды в файл"));
    press(controller, QStringLiteral("Загрузить прошивку"));
    // An upload may report on a later turn of the event loop.
    QTimer::singleShot(1500, [controller, launcher] {
        controller->close();
        launcher->close();
    });
}

void start_probe() {
    QTimer::singleShot(0, inspect);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(start_probe)

class InstallerProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "installer_probe.json")

public:
    QObject* create(const QString&, const QString&) override { return new QObject; }
};

#include "installer_probe.moc"
