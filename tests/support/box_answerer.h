#pragma once
// Answers every message box that opens while it lives: records its title, text, icon and
// details, lets the test look at the program while the box is up, then presses OK.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

struct BoxRecord {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QString details; // the box's detailed text ("Подробнее"), empty if it has none
};

class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(int hold_ms = 0);
    ~BoxAnswerer() override;

    // Runs while the box is open, before it is answered.
    std::function<void(const BoxRecord&)> while_open;
    QList<BoxRecord> boxes;

    QStringList texts() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int hold_ms;
};
