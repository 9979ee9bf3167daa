/*
 * Plays the other side of an X11 drag and drop, with a window that takes file drops over the Xdnd
 * protocol and a pointer driven through the XTest extension. The window has its own connection and
 * thread: enter decides whether the drag is accepted, each position is answered with a status, and
 * a drop asks for the selection, whose arrival fills the file list and ends with a finished
 * message. Tests read the results through getters that share a mutex with that thread. The pointer
 * uses a second connection on the caller's thread, with no lock.
 */
#include "support/XdndDropTarget.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <thread>

namespace tx5::test
{

namespace
{
constexpr long xdndVersion = 5;

// Empty for None, which names no atom and would raise an X error if asked for. Xlib allocates the
// name, so it is copied and then freed.
juce::String atomName (Display* display, Atom atom)
{
    if (atom == None)
        return {};
    auto* name = XGetAtomName (display, atom);
    juce::String result (name != nullptr ? name : "");
    if (name != nullptr)
        XFree (name);
    return result;
}
} // namespace

struct XdndDropTarget::Impl
{
    // Without a display it returns early: no window, no thread, and isReady() stays false.
    explicit Impl (juce::Rectangle<int> bounds)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        enter = XInternAtom (display, "XdndEnter", False);
        position = XInternAtom (display, "XdndPosition", False);
        status = XInternAtom (display, "XdndStatus", False);
        leave = XInternAtom (display, "XdndLeave", False);
        drop = XInternAtom (display, "XdndDrop", False);
        finished = XInternAtom (display, "XdndFinished", False);
        selection = XInternAtom (display, "XdndSelection", False);
        typeList = XInternAtom (display, "XdndTypeList", False);
        actionCopy = XInternAtom (display, "XdndActionCopy", False);
        uriList = XInternAtom (display, "text/uri-list", False);
        property = XInternAtom (display, "TX5_DROPPED", False);

        const auto screen = DefaultScreen (display);
        XSetWindowAttributes attributes {};
        // Keeps the window manager from moving or framing the window, so it sits at the given
        // bounds directly under the root.
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel (display, screen);
        // StructureNotifyMask brings the MapNotify that sets mapped. Client messages and
        // SelectionNotify need no mask.
        attributes.event_mask = StructureNotifyMask | PropertyChangeMask;
        window = XCreateWindow (display, RootWindow (display, screen), bounds.getX(), bounds.getY(),
                                (unsigned int) bounds.getWidth(), (unsigned int) bounds.getHeight(), 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        // Xlib takes format 32 data as an array of longs, even where a long has 64 bits, so the
        // version is held in an Atom and not in a 32-bit integer.
        const Atom aware = (Atom) xdndVersion;
        XChangeProperty (display, window, XInternAtom (display, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&aware), 1);
        XMapRaised (display, window);
        XFlush (display);
        // Started last, when the window and atoms exist. From here until the destructor has joined
        // it, only this thread makes calls on the connection.
        thread = std::thread ([this] { run(); });
    }

    ~Impl()
    {
        // The thread must have ended before the window and connection it uses go away.
        stop = true;
        if (thread.joinable())
            thread.join();
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    void run()
    {
        pollfd fd { ConnectionNumber (display), POLLIN, 0 };
        while (! stop)
        {
            // Drained before waiting, because Xlib may already have read events into its own
            // queue, and poll would not see those on the socket.
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                handle (event);
            }
            // The 10 ms limit lets the loop notice stop when no event comes.
            poll (&fd, 1, 10);
        }
    }

    // Sends an Xdnd reply: the first data field is this window, by which the source knows who
    // answers, and l1 to l4 fill the rest. With no event mask the message goes to the client that
    // created the window.
    void send (::Window to, Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = to;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) window;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent (display, to, False, NoEventMask, &event);
        XFlush (display);
    }

    bool offersUris (const XClientMessageEvent& message)
    {
        // A clear bit 0 means at most three types, carried in the message itself. When set, the
        // full list is in the XdndTypeList property of the source window.
        if ((message.data.l[1] & 1) == 0)
        {
            for (int i = 2; i < 5; ++i)
                if ((Atom) message.data.l[i] == uriList)
                    return true;
            return false;
        }
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        // Reads up to 64 atoms. Format 32 data comes back as longs, which is why it can be read as
        // Atom values.
        if (XGetWindowProperty (display, (::Window) message.data.l[0], typeList, 0, 64, False, XA_ATOM, &type, &format,
                                &count, &after, &data)
                == Success
            && data != nullptr)
        {
            const auto* atoms = reinterpret_cast<const Atom*> (data);
            for (unsigned long i = 0; i < count; ++i)
                found = found || atoms[i] == uriList;
        }
        if (data != nullptr)
            XFree (data);
        return found;
    }

    void handle (const XEvent& event)
    {
        if (event.type == MapNotify)
        {
            mapped = true;
            return;
        }
        if (event.type == SelectionNotify)
        {
            receiveDrop (event.xselection);
            return;
        }
        if (event.type != ClientMessage)
            return;

        const auto& message = event.xclient;
        const auto source = (::Window) message.data.l[0];
        if (message.message_type == enter)
        {
            const std::lock_guard lock (mutex);
            ++enters;
            // Positions count from the latest enter, while enters adds up over the target's life.
            positions = 0;
            accepting = offersUris (message);
        }
        else if (message.message_type == position)
        {
            {
                const std::lock_guard lock (mutex);
                ++positions;
                lastAction = atomName (display, (Atom) message.data.l[4]);
            }
            // Accepted as a copy; bit 2 asks for every position, so no silent rectangle.
            send (source, status, accepting ? 3 : 2, 0, 0, accepting ? (long) actionCopy : (long) None);
        }
        else if (message.message_type == leave)
        {
            accepting = false;
        }
        else if (message.message_type == drop)
        {
            // Kept because the SelectionNotify that follows does not name the source window, and
            // receiveDrop() must send finished to it.
            dropSource = source;
            if (accepting)
                XConvertSelection (display, selection, uriList, property, window, (Time) message.data.l[2]);
            else
                send (source, finished, 0, None, 0, 0);
            XFlush (display);
        }
    }

    // Ends an accepted drop. A property of None means the source could not deliver: nothing is
    // read or added, and finished reports failure.
    void receiveDrop (const XSelectionEvent& event)
    {
        juce::MemoryBlock bytes;
        if (event.property != None)
        {
            for (long offset = 0;;)
            {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty (display, window, event.property, offset, 65536, False, AnyPropertyType, &type,
                                        &format, &count, &after, &data)
                        != Success
                    || data == nullptr)
                    break;
                const auto size = (size_t) count * (size_t) (format / 8);
                bytes.append (data, size);
                XFree (data);
                // Offsets count 4-byte units while the size is in bytes. A list of 300000 bytes
                // gives 262144 in the first read, moves the offset to 65536, and gives the last
                // 37856 in the second.
                offset += (long) (size / 4);
                if (after == 0)
                    break;
            }
            XDeleteProperty (display, window, event.property);
        }

        juce::StringArray lines;
        lines.addLines (bytes.toString());
        {
            const std::lock_guard lock (mutex);
            for (auto line : lines)
            {
                line = line.trim();
                if (line.startsWith ("file://"))
                    dropped.add (juce::URL::removeEscapeChars (line.fromFirstOccurrenceOf ("file://", false, false)));
            }
        }
        // Sent after the list is filled, so a source that has seen the end of the drag can count
        // on getDroppedFiles() being complete.
        send (dropSource, finished, event.property != None ? 1 : 0, event.property != None ? (long) actionCopy : (long) None,
              0, 0);
    }

    Display* display = nullptr;
    ::Window window = 0, dropSource = 0;
    Atom enter = None, position = None, status = None, leave = None, drop = None, finished = None, selection = None,
         typeList = None, actionCopy = None, uriList = None, property = None;
    std::thread thread;
    std::atomic<bool> stop { false }, mapped { false }, accepting { false };

    // Guards the four fields below, written by the event thread and read by the getters.
    mutable std::mutex mutex;
    int enters = 0, positions = 0;
    juce::String lastAction;
    juce::StringArray dropped;
};

XdndDropTarget::XdndDropTarget (juce::Rectangle<int> screenBounds)
    : impl_ (std::make_unique<Impl> (screenBounds)), bounds_ (screenBounds)
{
}

XdndDropTarget::~XdndDropTarget() = default;

// The window is mapped some time after construction, so this can be false at first and must be
// polled.
bool XdndDropTarget::isReady() const
{
    return impl_->display != nullptr && impl_->mapped;
}

int XdndDropTarget::getNumEnters() const
{
    const std::lock_guard lock (impl_->mutex);
    return impl_->enters;
}

int XdndDropTarget::getNumPositions() const
{
    const std::lock_guard lock (impl_->mutex);
    return impl_->positions;
}

juce::StringArray XdndDropTarget::getDroppedFiles() const
{
    const std::lock_guard lock (impl_->mutex);
    return impl_->dropped;
}

juce::String XdndDropTarget::getLastAction() const
{
    const std::lock_guard lock (impl_->mutex);
    return impl_->lastAction;
}

//==============================================================================

struct XTestPointer::Impl
{
    Impl()
    {
        display = XOpenDisplay (nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        // The other methods use the connection unchecked, so call them only when this came out
        // true.
        available = display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor) == True;
        if (display != nullptr)
            selection = XInternAtom (display, "XdndSelection", False);
    }

    ~Impl()
    {
        if (display == nullptr)
            return;
        // Lets go of a button still held, as when a test ends in the middle of a drag, so the
        // server does not keep it down.
        if (pressed)
            XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        XCloseDisplay (display);
    }

    Display* display = nullptr;
    Atom selection = None;
    bool available = false, pressed = false;
};

XTestPointer::XTestPointer() : impl_ (std::make_unique<Impl>()) {}

XTestPointer::~XTestPointer() = default;

bool XTestPointer::isAvailable() const noexcept
{
    return impl_->available;
}

void XTestPointer::moveTo (juce::Point<int> screenPosition)
{
    XTestFakeMotionEvent (impl_->display, -1, screenPosition.x, screenPosition.y, CurrentTime);
    XFlush (impl_->display);
}

void XTestPointer::press()
{
    XTestFakeButtonEvent (impl_->display, 1, True, CurrentTime);
    XFlush (impl_->display);
    impl_->pressed = true;
}

void XTestPointer::release()
{
    // Without a press of its own it sends nothing, so a second release has no effect.
    if (! impl_->pressed)
        return;
    XTestFakeButtonEvent (impl_->display, 1, False, CurrentTime);
    XFlush (impl_->display);
    impl_->pressed = false;
}

// Finds out by trying: the grab fails while another client holds the pointer, as a drag source
// does during its drag. A grab that succeeds is given back at once, and the sync makes sure the
// server has done so before returning.
bool XTestPointer::isPointerFree()
{
    auto* display = impl_->display;
    const auto root = DefaultRootWindow (display);
    if (XGrabPointer (display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime)
        != GrabSuccess)
        return false;
    XUngrabPointer (display, CurrentTime);
    XSync (display, False);
    return true;
}

// Call before a drag: an owner left from an earlier one would otherwise make
// dragSelectionWasTaken() true. The sync has the server clear it before the drag begins.
void XTestPointer::clearDragSelection()
{
    XSetSelectionOwner (impl_->display, impl_->selection, None, CurrentTime);
    XSync (impl_->display, False);
}

bool XTestPointer::dragSelectionWasTaken()
{
    return XGetSelectionOwner (impl_->display, impl_->selection) != None;
}

} // namespace tx5::test
