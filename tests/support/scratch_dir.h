#pragma once
// A fresh, empty working directory for one test; the old one is restored afterwards. Given a
// name, the working directory is a folder of that name in a fresh temporary one (the program
// names the sketch after its working directory).

#include <QDir>
#include <QTemporaryDir>
#ifdef Q_OS_WIN
#include <QThread>
#endif

class ScratchDir {
public:
    explicit ScratchDir(const QString& name = {})
        : previous(QDir::currentPath()), work(name.isEmpty() ? dir.path() : dir.filePath(name)) {
        if (!name.isEmpty())
            QDir(dir.path()).mkdir(name);
        QDir::setCurrent(work);
    }
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool isValid() const { return dir.isValid(); }
    // The working directory.
    QString path() const { return work; }
    QString filePath(const QString& name) const { return QDir(work).filePath(name); }

private:
    QString previous;
    QTemporaryDir dir;
    QString work;
};

inline ScratchDir::~ScratchDir() {
    QDir::setCurrent(previous);
#ifdef Q_OS_WIN
    // Wine lets go of a tool's working directory a moment after the tool has ended.
    for (int i = 0; i < 20 && !QDir(dir.path()).removeRecursively(); ++i)
        QThread::msleep(50);
#endif
}
