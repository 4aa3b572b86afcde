// Linked into each test program of the ThreadSanitizer build. Qt is not instrumented, so the
// sanitizer cannot see that an event posted by one thread is taken up by another, and takes the
// data handed over with it for a race. Every post ends in a wake-up of the receiving thread's
// event loop: that releases one sync point here, and each event Qt delivers acquires it first.
// The calls by which this code hands work to Qt release it too, before Qt copies anything.
// Races between threads that meet without Qt stay visible.
#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

// The runtime has these, its header of this clang does not.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

namespace {
char handoff;

template <typename Function> Function qt_function(const char* symbol) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

bool took_event(void**) {
    __tsan_acquire(&handoff);
    return false; // the event goes on to its receiver as usual
}

const bool registered = QInternal::registerCallback(QInternal::EventNotifyCallback, took_event);
} // namespace

// Qt's event dispatcher wakes the receiving thread this way after each post.
extern "C" void g_main_context_wakeup(void* context) {
    using Function = void (*)(void*);
    static const auto glib = qt_function<Function>("g_main_context_wakeup");
    __tsan_release(&handoff);
    glib(context);
}

// Signals, direct or queued: the moc's code calls this. A signal of a worker thread is how it
// answers the window's thread; the arguments it hands over were made before this release. The
// slots it runs at once on its own thread (the link's error handler) stay watched.
void QMetaObject::activate(QObject* sender, const QMetaObject* meta, int local_signal_index,
                           void** argv) {
    using Function = void (*)(QObject*, const QMetaObject*, int, void**);
    static const auto qt = qt_function<Function>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(&handoff);
    qt(sender, meta, local_signal_index, argv);
}

// QMetaObject::invokeMethod with a function, and QTimer::singleShot with one.
bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot,
                                   Qt::ConnectionType type, void* ret) {
    using Function = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const auto qt = qt_function<Function>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14"
        "ConnectionTypeEPv");
    // The function object is shared with the receiving thread through a count of Qt's, and
    // whichever thread lets go of it last frees it, here or there.
    __tsan_release(&handoff);
    __tsan_ignore_thread_begin();
    const bool done = qt(object, slot, type, ret);
    __tsan_ignore_thread_end();
    return done;
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority) {
    using Function = void (*)(QObject*, QEvent*, int);
    static const auto qt =
        qt_function<Function>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(&handoff);
    qt(receiver, event, priority);
}

// A thread's end is told to its waiter through a flag of Qt's; the thread says it last thing.
void QThread::start(Priority priority) {
    using Function = void (*)(QThread*, Priority);
    static const auto qt = qt_function<Function>("_ZN7QThread5startENS_8PriorityE");
    connect(
        this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    qt(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline) {
    using Function = bool (*)(QThread*, QDeadlineTimer);
    static const auto qt = qt_function<Function>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = qt(this, deadline);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

void QObject::deleteLater() {
    using Function = void (*)(QObject*);
    static const auto qt = qt_function<Function>("_ZN7QObject11deleteLaterEv");
    __tsan_release(&handoff);
    qt(this);
}
