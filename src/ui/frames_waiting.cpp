/*
 * Builds and posts the events that link and source threads send to the window. Each event is
 * marked with a sanitizer release just before posting, so the receiver's acquire pairs with it.
 * The two custom types beyond the fixed frame type are registered with the toolkit on first use.
 */
#include "ui/frames_waiting.h"

#include <QCoreApplication>

#if defined(__SANITIZE_THREAD__)
#define VARNO_TSAN 1
#include <sanitizer/tsan_interface.h>
#else
#define VARNO_TSAN 0
#endif

namespace varno::ui {

// The fixed frame type must lie within the toolkit's user event range.
static_assert(link::WM_FRAME_EVENT >= QEvent::User && link::WM_FRAME_EVENT <= QEvent::MaxUser);

void releaseHandover([[maybe_unused]] const void* object)
{
#if VARNO_TSAN
    __tsan_release(const_cast<void*>(object));
#endif
}

void acquireHandover([[maybe_unused]] const void* object)
{
#if VARNO_TSAN
    __tsan_acquire(const_cast<void*>(object));
#endif
}

link::FrameHandOver::Wake wakeByPosting(QObject* receiver)
{
    // Each wake allocates a fresh event; the toolkit's posted-event queue takes ownership and
    // deletes it once delivered.
    return [receiver] {
        auto* event = new FramesWaiting;
        releaseHandover(event);
        QCoreApplication::postEvent(receiver, event);
    };
}

QEvent::Type LinkLostPosted::type()
{
    // A function-local static registers the type once, on the first call, even when several
    // threads call it.
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
}

void postLinkLost(QObject* receiver, const void* link, int error, std::string cause, bool finished)
{
    auto* posted = new LinkLostPosted(link, error, std::move(cause), finished);
    releaseHandover(posted);
    QCoreApplication::postEvent(receiver, posted);
}

QEvent::Type SourceNoticePosted::type()
{
    static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
}

void postSourceNotice(QObject* receiver, const void* source, std::string text)
{
    auto* posted = new SourceNoticePosted(source, std::move(text));
    releaseHandover(posted);
    QCoreApplication::postEvent(receiver, posted);
}

}  // namespace varno::ui
