"""Reading the program through its accessibility tree (AT-SPI), as a screen reader would.

Import only after the desktop's environment (DISPLAY, DBUS_SESSION_BUS_ADDRESS,
AT_SPI_BUS_ADDRESS) is in os.environ: the library connects to the accessibility bus once."""

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

# A program that is busy (a backup run blocks its one thread) answers no call: give up soon
# instead of after D-Bus's 25 seconds, so that waits stay within their own limits.
Atspi.set_timeout(3000, 10000)

SHOWING = pyatspi.STATE_SHOWING


class Unavailable(Exception):
    """The object or its program did not answer."""


def safe(call, default=None):
    try:
        return call()
    except (GLib.Error, RuntimeError, AttributeError):
        return default


def children(node):
    count = safe(lambda: node.childCount, 0)
    result = []
    for i in range(count):
        child = safe(lambda: node.getChildAtIndex(i))
        if child is not None:
            result.append(child)
    return result


def role(node):
    return safe(node.getRoleName, "")


def name(node):
    return safe(lambda: node.name, None)


def states(node):
    found = safe(lambda: node.getState().getStates(), [])
    return {s.value_nick for s in found}


def is_showing(node):
    return "showing" in states(node)


def is_enabled(node):
    return {"enabled", "sensitive"} <= states(node)


def is_checked(node):
    return "checked" in states(node)


def text(node):
    """The text a control shows: its text contents where it has them, else its name."""
    if "Text" in safe(node.get_interfaces, []):
        content = safe(lambda: node.queryText().getText(0, -1))
        if content is not None:
            return content
    return name(node)


def center(node):
    box = safe(lambda: node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    if box is None or box.width <= 0 or box.height <= 0:
        raise Unavailable(f"{role(node)} {name(node)!r} has no place on the screen")
    return box.x + box.width // 2, box.y + box.height // 2


def extents(node):
    box = safe(lambda: node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    if box is None:
        raise Unavailable(f"{role(node)} {name(node)!r} has no place on the screen")
    return box.x, box.y, box.width, box.height


def find_all(root, predicate, max_depth=25):
    found = []
    stack = [(root, 0)]
    while stack:
        node, depth = stack.pop()
        if predicate(node):
            found.append(node)
        if depth < max_depth:
            stack.extend((child, depth + 1) for child in reversed(children(node)))
    return found


def find(root, role_name=None, name_is=None, showing=True):
    """The first descendant (depth first, in child order) with that role and name."""
    def matches(node):
        return ((role_name is None or role(node) == role_name)
                and (name_is is None or name(node) == name_is)
                and (not showing or is_showing(node)))
    hits = find_all(root, matches)
    return hits[0] if hits else None


def without_mnemonic(caption):
    """Menu captions reach the accessibility tree with the mnemonic marker removed."""
    return caption.replace("&", "")


class Accessibility:
    """The desktop's accessibility registry, plus the popup menus seen opening: a popup (the
    tray menu) is no child of its application in the tree, so it is found by its event."""

    def __init__(self):
        self._popups = []
        self._listener = Atspi.EventListener.new(self._on_showing)
        self._listener.register("object:state-changed:showing")

    def close(self):
        self._listener.deregister("object:state-changed:showing")

    def _on_showing(self, event):
        if event.detail1 == 1 and role(event.source) == "popup menu":
            self._popups.append(event.source)

    def pump(self):
        """Delivers the events that have arrived (the library reads them in the main loop)."""
        context = GLib.MainContext.default()
        for _ in range(1000):
            if not context.iteration(False):
                break

    def application(self, pid):
        self.pump()
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            if safe(app.get_process_id) == pid:
                # Read live values every time: no cached names or states.
                safe(lambda: app.set_cache_mask(Atspi.Cache.NONE))
                return app
        return None

    def top_level(self, pid, title, showing=True):
        app = self.application(pid)
        if app is None:
            return None
        for window in children(app):
            if name(window) == title and (not showing or is_showing(window)):
                return window
        return None

    def popup_of(self, pid):
        """The last popup menu of the program that opened and still shows."""
        self.pump()
        for popup in reversed(self._popups):
            app = safe(popup.get_application)
            if app is not None and safe(app.get_process_id) == pid and is_showing(popup):
                return popup
        return None

    def forget_popups(self):
        self._popups.clear()
