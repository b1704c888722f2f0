/*
 * Stands in for a host's top-level X11 window on its own Xlib connection: it opens the display,
 * maps a plain window and waits until it is mapped, then lets a test move the input focus between
 * it and a window inside it, or set a window's user time. It also plays the source side of an XDND
 * file drop. startDrop creates a hidden source window that owns XdndSelection and sends XdndEnter
 * and XdndPosition. continueDrop is then polled to answer the target's selection requests and its
 * XdndStatus and XdndFinished replies. Native holds the display, the windows and the drop state
 * that these calls share.
 */
#include "helpers/HostWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lumvarella::test
{

struct HostWindow::Native
{
    ::Display* display = nullptr;
    ::Window window = 0, dragSource = 0, dropTarget = 0;
    // The dropped URIs as the text/uri-list body, kept until the target asks for the selection.
    juce::String uriList;
    juce::Point<int> dropPoint;
    // Set once XdndDrop has gone out, so later XdndStatus messages do not send a second drop.
    bool dropSent = false;

    Atom atom (const char* name) const      { return XInternAtom (display, name, False); }

    // Every XDND message carries the source window in l[0]; the four other longs are the message's
    // own fields.
    void sendToTarget (const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;          // the window the drop is meant for; the proxy is only its mailbox
        event.xclient.message_type = atom (type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) dragSource;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        // With event mask 0, the event goes to the clients that created the destination window.
        XSendEvent (display, dropTarget, False, NoEventMask, &event);
        XFlush (display);
    }

    void answerSelectionRequest (const XSelectionRequestEvent& request)
    {
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None tells the requestor the conversion failed; it stays so for any target other than
        // text/uri-list.
        reply.xselection.property = None;

        if (request.target == atom ("text/uri-list"))
        {
            // Format 8 means raw bytes, so the length is the UTF-8 byte count, not the character
            // count.
            XChangeProperty (display, request.requestor, request.property, request.target, 8, PropModeReplace,
                             (const unsigned char*) uriList.toRawUTF8(), (int) uriList.getNumBytesAsUTF8());
            reply.xselection.property = request.property;
        }

        XSendEvent (display, request.requestor, False, NoEventMask, &reply);
        XFlush (display);
    }
};

HostWindow::HostWindow (int width, int height)
    : native (std::make_unique<Native>())
{
    native->display = XOpenDisplay (nullptr);

    if (native->display == nullptr)
        return;

    auto* display = native->display;
    native->window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) width,
                                          (unsigned) height, 0, 0, 0);
    // StructureNotifyMask is what makes the server deliver the MapNotify that the loop below waits
    // for.
    XSelectInput (display, native->window, ExposureMask | StructureNotifyMask);
    XMapWindow (display, native->window);

    // Mapped before anything is put inside it, as a host shows its window first.
    for (XEvent event;;)
    {
        XNextEvent (display, &event);

        if (event.type == MapNotify)
            break;
    }
}

HostWindow::~HostWindow()
{
    if (native->display != nullptr)
    {
        // dragSource is nonzero only after startDrop has created it.
        if (native->dragSource != 0)
            XDestroyWindow (native->display, native->dragSource);

        XDestroyWindow (native->display, native->window);
        XCloseDisplay (native->display);
    }
}

bool HostWindow::isOpen() const noexcept         { return native->display != nullptr; }
// The X window id travels as a pointer-sized integer cast to void*, and giveFocusTo casts it back
// the same way.
void* HostWindow::getNativeHandle() const noexcept { return (void*) (juce::pointer_sized_uint) native->window; }

void HostWindow::takeFocus()
{
    XSetInputFocus (native->display, native->window, RevertToParent, CurrentTime);
    XSync (native->display, False);
}

void HostWindow::giveFocusTo (void* window)
{
    XSetInputFocus (native->display, (::Window) (juce::pointer_sized_uint) window, RevertToParent, CurrentTime);
    XSync (native->display, False);
}

void HostWindow::refuseFocusRequestsOf (void* window)
{
    // JUCE asks for the focus with the time in the window's _NET_WM_USER_TIME;
    // one far in the past is older than any focus change the host makes.
    const long longAgo = 1;
    const auto userTime = XInternAtom (native->display, "_NET_WM_USER_TIME", False);
    // Xlib takes format-32 data as an array of longs, which is why longAgo is a long.
    XChangeProperty (native->display, (::Window) (juce::pointer_sized_uint) window, userTime, XA_CARDINAL, 32,
                     PropModeReplace, (const unsigned char*) &longAgo, 1);
    XSync (native->display, False);
}

void HostWindow::startDrop (const juce::StringArray& uris, juce::Point<int> where)
{
    auto& n = *native;
    // An unmapped 1x1 window serves as the drag source; it owns the selection so the target's
    // conversion requests come to this connection.
    n.dragSource = XCreateSimpleWindow (n.display, DefaultRootWindow (n.display), 0, 0, 1, 1, 0, 0, 0);
    n.dropTarget = (::Window) getDropProxy();
    n.uriList = uris.joinIntoString ("\r\n") + "\r\n";
    n.dropPoint = where;
    // Reset so that a second drop on the same HostWindow sends its own XdndDrop.
    n.dropSent = false;
    XSetSelectionOwner (n.display, n.atom ("XdndSelection"), n.dragSource, CurrentTime);

    // In XdndEnter, l[1] carries the protocol version, 5, in its top byte, and l[2] carries the
    // one offered type.
    n.sendToTarget ("XdndEnter", 5L << 24, (long) n.atom ("text/uri-list"), 0, 0);
    // The point is packed with x in the high 16 bits and y in the low ones: (10, 20) gives 10 <<
    // 16 | 20 = 655380.
    n.sendToTarget ("XdndPosition", 0, (long) ((where.x << 16) | where.y), CurrentTime, (long) n.atom ("XdndActionCopy"));
}

HostWindow::DropState HostWindow::continueDrop()
{
    auto& n = *native;

    // Only events already queued are handled, so the call never blocks and returns running when
    // the queue is empty.
    while (XPending (n.display) > 0)
    {
        XEvent event;
        XNextEvent (n.display, &event);

        if (event.type == SelectionRequest)
        {
            n.answerSelectionRequest (event.xselectionrequest);
        }
        else if (event.type == ClientMessage && event.xclient.message_type == n.atom ("XdndStatus") && ! n.dropSent)
        {
            // Bit 0 of l[1] is the target's accept flag; a refusal ends the drop with XdndLeave
            // instead of XdndDrop.
            if ((event.xclient.data.l[1] & 1) == 0)
            {
                n.sendToTarget ("XdndLeave", 0, 0, 0, 0);
                return DropState::refused;
            }

            n.dropSent = true;
            n.sendToTarget ("XdndDrop", 0, CurrentTime, 0, 0);
        }
        else if (event.type == ClientMessage && event.xclient.message_type == n.atom ("XdndFinished"))
        {
            // Bit 0 of l[1] in XdndFinished reports whether the target took the drop.
            return (event.xclient.data.l[1] & 1) != 0 ? DropState::accepted : DropState::refused;
        }
    }

    return DropState::running;
}

void HostWindow::setDropProxy (juce::uint64 window)
{
    const auto proxy = (::Window) window;
    // Written on the host window, where startDrop's getDropProxy reads it back.
    XChangeProperty (native->display, native->window, XInternAtom (native->display, "XdndProxy", False), XA_WINDOW, 32,
                     PropModeReplace, (const unsigned char*) &proxy, 1);
    XSync (native->display, False);
}

juce::uint64 HostWindow::getDropProxy() const
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::uint64 proxy = 0;

    // Asks for one 32-bit item of type WINDOW; any other type or count leaves the result 0.
    if (XGetWindowProperty (native->display, native->window, XInternAtom (native->display, "XdndProxy", False), 0, 1,
                            False, XA_WINDOW, &type, &format, &count, &remaining, &data) == Success
        && type == XA_WINDOW && count == 1)
        proxy = (juce::uint64) *reinterpret_cast<unsigned long*> (data);

    if (data != nullptr)
        XFree (data);

    return proxy;
}

} // namespace lumvarella::test
