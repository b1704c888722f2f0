#include "helpers/HostWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lumvarella::test
{

struct HostWindow::Native
{
    ::Display* display = nullptr;
    ::Window window = 0;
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
        XDestroyWindow (native->display, native->window);
        XCloseDisplay (native->display);
    }
}

bool HostWindow::isOpen() const noexcept         { return native->display != nullptr; }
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
    XChangeProperty (native->display, (::Window) (juce::pointer_sized_uint) window, userTime, XA_CARDINAL, 32,
                     PropModeReplace, (const unsigned char*) &longAgo, 1);
    XSync (native->display, False);
}

juce::uint64 HostWindow::getDropProxy() const
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::uint64 proxy = 0;

    if (XGetWindowProperty (native->display, native->window, XInternAtom (native->display, "XdndProxy", False), 0, 1,
                            False, XA_WINDOW, &type, &format, &count, &remaining, &data) == Success
        && type == XA_WINDOW && count == 1)
        proxy = (juce::uint64) *reinterpret_cast<unsigned long*> (data);

    if (data != nullptr)
        XFree (data);

    return proxy;
}

} // namespace lumvarella::test
