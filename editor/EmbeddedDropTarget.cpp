#include "editor/EmbeddedDropTarget.h"

#include "storage/ApplicationLog.h"

#if JUCE_LINUX
 #include <X11/Xatom.h>
 #include <X11/Xlib.h>
#endif

namespace lumvarella
{

juce::StringArray parseUriList (const juce::String& text)
{
    juce::StringArray files;

    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();

        if (line.isEmpty() || line.startsWithChar ('#') || ! line.startsWithIgnoreCase ("file:"))
            continue;

        auto rest = line.substring (5);

        if (rest.startsWith ("//"))
        {
            const auto host = rest.substring (2).upToFirstOccurrenceOf ("/", false, false);

            if (host.isNotEmpty() && ! host.equalsIgnoreCase ("localhost")
                && host != juce::SystemStats::getComputerName())
                continue;

            rest = rest.substring (2 + host.length());
        }

        const auto path = juce::URL::removeEscapeChars (rest);

        if (path.startsWithChar ('/') && ! path.containsChar (0))
            files.add (path);
    }

    return files;
}

#if JUCE_LINUX

namespace
{
    int ignoreError (::Display*, XErrorEvent*)     { return 0; }

    /** Errors on this connection (a window that went away mid-drag) are
        expected and ignored, never left to the host's handler, which may end
        the process. Every use of the connection happens inside one. */
    class ErrorTrap
    {
    public:
        explicit ErrorTrap (::Display* d) : display (d), previous (XSetErrorHandler (ignoreError)) {}

        ~ErrorTrap()
        {
            XSync (display, False);
            XSetErrorHandler (previous);
        }

    private:
        ::Display* display;
        XErrorHandler previous;

        JUCE_DECLARE_NON_COPYABLE (ErrorTrap)
    };

    /** One read of a window property (at most maxLongs 32-bit units), freed with it. */
    struct Property
    {
        Property (::Display* display, ::Window window, Atom name, long maxLongs, Atom wantedType, bool deleteAfter = false)
        {
            if (XGetWindowProperty (display, window, name, 0, maxLongs, deleteAfter ? True : False, wantedType, &type,
                                    &format, &count, &remaining, &data) != Success)
                type = None;
        }

        ~Property()
        {
            if (data != nullptr)
                XFree (data);
        }

        /** The items of a 32-bit property, which Xlib hands over as longs. */
        std::vector<unsigned long> getLongs() const
        {
            if (format != 32 || data == nullptr)
                return {};

            const auto* items = reinterpret_cast<const unsigned long*> (data);
            return { items, items + count };
        }

        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Property)
    };
} // namespace

//==============================================================================
/** The X side: a connection of its own, the proxy window, and one drag at a time. */
struct EmbeddedDropTarget::Native
{
    explicit Native (::Display* openDisplay)
        : display (openDisplay),
          root (DefaultRootWindow (openDisplay))
    {
        const char* names[] = { "XdndAware", "XdndProxy", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave",
                                "XdndDrop", "XdndFinished", "XdndSelection", "XdndTypeList", "XdndActionCopy",
                                "text/uri-list", "WM_STATE", "LUMVARELLA_DROPPED_FILES" };
        const ErrorTrap trap (display);
        Atom values[juce::numElementsInArray (names)] {};
        XInternAtoms (display, const_cast<char**> (names), juce::numElementsInArray (names), False, values);
        atoms = { values[0], values[1], values[2], values[3], values[4], values[5], values[6],
                  values[7], values[8], values[9], values[10], values[11], values[12], values[13] };

        proxy = XCreateWindow (display, root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, nullptr, 0, nullptr);

        const long version = xdndVersion;
        XChangeProperty (display, proxy, atoms.aware, XA_ATOM, 32, PropModeReplace, (const unsigned char*) &version, 1);
        XChangeProperty (display, proxy, atoms.proxy, XA_WINDOW, 32, PropModeReplace, (const unsigned char*) &proxy, 1);
        XFlush (display);
    }

    ~Native()
    {
        {
            const ErrorTrap trap (display);
            release();
            XDestroyWindow (display, proxy);
        }

        XCloseDisplay (display);
    }

    static constexpr long xdndVersion = 5;

    struct Atoms
    {
        Atom aware, proxy, enter, position, status, leave, drop, finished, selection, typeList, actionCopy,
             uriList, wmState, dropProperty;
    };

    /** Becomes the drop proxy of the top-level window that holds `ownWindow`. */
    void attach (::Window ownWindow)
    {
        const ErrorTrap trap (display);
        embedded = ownWindow;
        const auto topLevel = findTopLevelWindow (ownWindow);

        if (topLevel != proxied)
            release();

        // The plug-in's own top-level window takes drops through JUCE.
        if (topLevel == 0 || topLevel == ownWindow)
            return;

        const auto current = readWindowProperty (topLevel, atoms.proxy);

        if (current == proxy)
            return;

        // Another program's proxy is not ours to replace. One that names this
        // window, or the host's holder of it, was meant for it (Ardour's LV2
        // windows name one) but cannot serve: the messages name the top-level
        // window, which JUCE does not know. It is put back when this goes.
        if (current != 0 && ! holdsOrIs (current, ownWindow, topLevel))
            return;

        replacedProxy = current;

        XChangeProperty (display, topLevel, atoms.proxy, XA_WINDOW, 32, PropModeReplace, (const unsigned char*) &proxy, 1);
        XFlush (display);
        proxied = topLevel;
    }

    /** Gives the top-level window its own drops back, or the proxy it had. */
    void release()
    {
        if (proxied != 0 && readWindowProperty (proxied, atoms.proxy) == proxy)
        {
            if (replacedProxy != 0)
                XChangeProperty (display, proxied, atoms.proxy, XA_WINDOW, 32, PropModeReplace,
                                 (const unsigned char*) &replacedProxy, 1);
            else
                XDeleteProperty (display, proxied, atoms.proxy);

            XFlush (display);
        }

        proxied = replacedProxy = 0;
        endDrag();
    }

    void detach()
    {
        const ErrorTrap trap (display);
        release();
        embedded = 0;
    }

    //==============================================================================
    /** Handles what arrived on the connection: the drag's messages and the files. */
    void pump (juce::FileDragAndDropTarget& target, juce::Component& window)
    {
        do
        {
            std::optional<Drop> drop;

            {
                const ErrorTrap trap (display);

                while (XPending (display) > 0)
                {
                    XEvent event;
                    XNextEvent (display, &event);

                    if (event.type == ClientMessage)
                        handleMessage (event.xclient, window);
                    else if (event.type == SelectionNotify)
                        if (auto files = handleSelection (event.xselection, target, window))
                            drop = std::move (files);
                }
            }

            // Handed over outside the trap: the window's work is none of the connection's.
            if (drop.has_value())
                target.filesDropped (drop->files, drop->position.x, drop->position.y);
        }
        while (XQLength (display) > 0);     // read into the queue by the trap's last round trip
    }

    int getConnection() const       { return ConnectionNumber (display); }

    ::Display* const display;
    const ::Window root;
    ::Window proxy = 0, proxied = 0, embedded = 0, replacedProxy = 0;
    Atoms atoms {};

private:
    struct Drag
    {
        ::Window source = 0, addressedAs = 0;
        bool offersFiles = false, accepted = false, dropped = false;
        juce::Point<int> position;      // in the plug-in window, in physical pixels
        Time dropTime = CurrentTime;
    };

    Drag drag;

    ::Window readWindowProperty (::Window window, Atom property) const
    {
        const Property value (display, window, property, 1, XA_WINDOW);
        return value.type == XA_WINDOW && value.count == 1 ? (::Window) value.getLongs()[0] : 0;
    }

    bool hasProperty (::Window window, Atom property) const
    {
        return Property (display, window, property, 0, AnyPropertyType).type != None;
    }

    ::Window findParent (::Window window) const
    {
        ::Window rootOfTree = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;

        if (XQueryTree (display, window, &rootOfTree, &parent, &children, &numChildren) == 0)
            return 0;

        if (children != nullptr)
            XFree (children);

        return parent == rootOfTree ? 0 : parent;
    }

    /** True when `candidate` is `window`, one of its ancestors below the
        top-level window, or one of its descendants. */
    bool holdsOrIs (::Window candidate, ::Window window, ::Window topLevel) const
    {
        for (auto w = window; w != 0 && w != topLevel; w = findParent (w))
            if (w == candidate)
                return true;

        for (auto [w, depth] = std::pair { candidate, 0 }; w != 0 && w != topLevel && depth < 64; w = findParent (w), ++depth)
            if (w == window)
                return true;

        return false;
    }

    /** The client top-level window above `window`: the highest one a window
        manager marked with WM_STATE, or the one just below the root. */
    ::Window findTopLevelWindow (::Window window) const
    {
        ::Window topLevel = 0, highest = window;

        for (int depth = 0; window != 0 && depth < 64; ++depth, window = findParent (window))
        {
            if (hasProperty (window, atoms.wmState))
                topLevel = window;

            highest = window;
        }

        return topLevel != 0 ? topLevel : highest;
    }

    std::vector<Atom> readOfferedTypes (const XClientMessageEvent& enter) const
    {
        std::vector<Atom> types;

        if ((enter.data.l[1] & 1) == 0)
        {
            for (int i = 2; i < 5; ++i)
                if (enter.data.l[i] != None)
                    types.push_back ((Atom) enter.data.l[i]);

            return types;
        }

        const Property list (display, (::Window) enter.data.l[0], atoms.typeList, 1024, XA_ATOM);

        if (list.type == XA_ATOM)
            for (auto type : list.getLongs())
                types.push_back ((Atom) type);

        return types;
    }

    /** Where the pointer is in the plug-in window, if it is over it. */
    std::optional<juce::Point<int>> findPointerInWindow (int rootX, int rootY) const
    {
        XWindowAttributes attributes;
        int x = 0, y = 0;
        ::Window child = 0;

        if (embedded == 0 || XGetWindowAttributes (display, embedded, &attributes) == 0
            || attributes.map_state != IsViewable
            || XTranslateCoordinates (display, root, embedded, rootX, rootY, &x, &y, &child) == 0
            || x < 0 || y < 0 || x >= attributes.width || y >= attributes.height)
            return std::nullopt;

        return juce::Point<int> (x, y);
    }

    void send (::Window to, Atom type, long first, long second, long third, long fourth, long fifth)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = to;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        const long data[] = { first, second, third, fourth, fifth };
        std::copy (std::begin (data), std::end (data), event.xclient.data.l);

        XSendEvent (display, to, False, NoEventMask, &event);
        XFlush (display);
    }

    void handleMessage (const XClientMessageEvent& message, juce::Component& window)
    {
        const auto source = (::Window) message.data.l[0];

        if (message.message_type == atoms.enter)
        {
            const auto types = readOfferedTypes (message);
            drag = {};
            drag.source = source;
            drag.addressedAs = message.window;
            drag.offersFiles = std::find (types.begin(), types.end(), atoms.uriList) != types.end();
            return;
        }

        // Messages of another drag than the one that entered are ignored.
        if (source != drag.source || drag.source == 0)
            return;

        if (message.message_type == atoms.position)
        {
            const auto where = findPointerInWindow ((int) ((message.data.l[2] >> 16) & 0xffff),
                                                    (int) (message.data.l[2] & 0xffff));
            drag.accepted = drag.offersFiles && where.has_value() && window.isShowing();

            if (where.has_value())
                drag.position = *where;

            // Bit 1: send a position for every move, since the answer depends on where it is.
            send (drag.source, atoms.status, (long) drag.addressedAs, (drag.accepted ? 1 : 0) | 2, 0, 0,
                  drag.accepted ? (long) atoms.actionCopy : (long) None);
        }
        else if (message.message_type == atoms.leave)
        {
            endDrag();
        }
        else if (message.message_type == atoms.drop)
        {
            if (! drag.accepted)
            {
                finish (false);
                return;
            }

            drag.dropped = true;
            drag.dropTime = (Time) message.data.l[2];
            XConvertSelection (display, atoms.selection, atoms.uriList, atoms.dropProperty, proxy, drag.dropTime);
            XFlush (display);
        }
    }

    struct Drop
    {
        juce::StringArray files;
        juce::Point<int> position;
    };

    std::optional<Drop> handleSelection (const XSelectionEvent& selection, juce::FileDragAndDropTarget& target,
                                         juce::Component& window)
    {
        if (! drag.dropped || selection.requestor != proxy || selection.selection != atoms.selection)
            return std::nullopt;

        const auto files = selection.property == None ? juce::StringArray() : readDroppedFiles();
        const auto interested = ! files.isEmpty() && target.isInterestedInFileDrag (files);
        const auto scale = juce::Component::getApproximateScaleFactorForComponent (&window);
        const auto position = (drag.position.toFloat() / (scale > 0.0f ? scale : 1.0f)).roundToInt();

        finish (interested);

        if (! interested)
            return std::nullopt;

        return Drop { files, position };
    }

    juce::StringArray readDroppedFiles()
    {
        // A list of files is a few kilobytes; a larger one is not read.
        const Property list (display, proxy, atoms.dropProperty, 65536, AnyPropertyType, true);

        if (list.format != 8 || list.remaining != 0)
            return {};

        return parseUriList (juce::String::fromUTF8 (reinterpret_cast<const char*> (list.data), (int) list.count));
    }

    void finish (bool accepted)
    {
        send (drag.source, atoms.finished, (long) drag.addressedAs, accepted ? 1 : 0,
              accepted ? (long) atoms.actionCopy : (long) None, 0, 0);
        endDrag();
    }

    void endDrag()      { drag = {}; }
};

//==============================================================================
EmbeddedDropTarget::EmbeddedDropTarget (juce::Component& windowToServe, juce::FileDragAndDropTarget& dropTarget)
    : juce::ComponentMovementWatcher (&windowToServe),
      window (windowToServe),
      target (dropTarget)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return;

    if (auto* display = XOpenDisplay (nullptr))
    {
        native = std::make_unique<Native> (display);
        juce::LinuxEventLoop::registerFdCallback (native->getConnection(),
                                                  [this] (int) { native->pump (target, window); });
        update();
        startTimer (1000);  // a host may put the window into its top-level window after opening it
    }
}

EmbeddedDropTarget::~EmbeddedDropTarget()
{
    stopTimer();

    if (native != nullptr)
        juce::LinuxEventLoop::unregisterFdCallback (native->getConnection());
}

juce::uint64 EmbeddedDropTarget::getProxiedTopLevelWindow() const noexcept
{
    return native != nullptr ? (juce::uint64) native->proxied : 0;
}

void EmbeddedDropTarget::componentPeerChanged()         { update(); }
void EmbeddedDropTarget::componentVisibilityChanged()   { update(); }
void EmbeddedDropTarget::timerCallback()                { update(); }

void EmbeddedDropTarget::update()
{
    if (native == nullptr)
        return;

    auto* peer = window.getPeer();

    if (peer == nullptr || ! window.isShowing())
        native->detach();
    else
        native->attach ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle());

    // Drag messages that arrived while nothing was waiting for them.
    native->pump (target, window);
}

#else

struct EmbeddedDropTarget::Native {};

EmbeddedDropTarget::EmbeddedDropTarget (juce::Component& windowToServe, juce::FileDragAndDropTarget& dropTarget)
    : juce::ComponentMovementWatcher (&windowToServe), window (windowToServe), target (dropTarget) {}

EmbeddedDropTarget::~EmbeddedDropTarget() = default;

juce::uint64 EmbeddedDropTarget::getProxiedTopLevelWindow() const noexcept   { return 0; }
void EmbeddedDropTarget::componentPeerChanged() {}
void EmbeddedDropTarget::componentVisibilityChanged() {}
void EmbeddedDropTarget::timerCallback() {}
void EmbeddedDropTarget::update() {}

#endif

} // namespace lumvarella
