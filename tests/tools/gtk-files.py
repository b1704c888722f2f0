#!/usr/bin/python3
"""A small GTK 3 window for the host trials: its upper half drags the file it
is given as GTK file managers drag files (text/uri-list), its lower half takes
files dropped on it and prints their addresses, one line per drop.

    gtk-files.py FILE
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def make_area(text):
    area = Gtk.EventBox()
    area.set_size_request(200, 80)
    area.add(Gtk.Label(label=text))
    return area


def main():
    uri = GLib.filename_to_uri(sys.argv[1], None)

    source = make_area("Drag this file")
    source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    source.drag_source_add_uri_targets()
    source.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris([uri]))

    target = make_area("Drop files here")
    target.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
    target.drag_dest_add_uri_targets()
    target.connect("drag-data-received",
                   lambda _w, _c, _x, _y, data, _i, _t: print("dropped", " ".join(data.get_uris()), flush=True))

    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.pack_start(source, True, True, 0)
    box.pack_start(target, True, True, 0)

    window = Gtk.Window(title="GtkFiles")
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.move(0, 0)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
