"""The few Xlib calls the command-line tools do not offer: selection owners, and whether a key
combination can still be grabbed (a hot key that a program holds cannot)."""

import ctypes
import ctypes.util
import threading

_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XGetSelectionOwner.restype = ctypes.c_ulong
_x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XListProperties.restype = ctypes.POINTER(ctypes.c_ulong)
_x11.XListProperties.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_int)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                          ctypes.c_int, ctypes.c_int, ctypes.c_int]
_x11.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class _XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p),
                ("resourceid", ctypes.c_ulong), ("serial", ctypes.c_ulong),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_XErrorEvent))
_x11.XSetErrorHandler.restype = ctypes.c_void_p
_x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]

XK_q = 0x71
SHIFT_MASK, CONTROL_MASK = 1 << 0, 1 << 2
GRAB_MODE_ASYNC = 1
BAD_ACCESS = 10

_lock = threading.Lock()
_errors = []


@_ERROR_HANDLER
def _record_error(_display, event):
    _errors.append(event.contents.error_code)
    return 0


class _Connection:
    def __init__(self, display_name):
        self.handle = _x11.XOpenDisplay(display_name.encode())

    def __enter__(self):
        if not self.handle:
            raise ConnectionError("cannot open the X display")
        return self.handle

    def __exit__(self, *exc):
        _x11.XCloseDisplay(self.handle)


def can_connect(display_name):
    handle = _x11.XOpenDisplay(display_name.encode())
    if not handle:
        return False
    _x11.XCloseDisplay(handle)
    return True


def selection_owner(display_name, selection):
    with _Connection(display_name) as dpy:
        return _x11.XGetSelectionOwner(dpy, _x11.XInternAtom(dpy, selection.encode(), 0))


def root_has_property(display_name, name):
    with _Connection(display_name) as dpy:
        wanted = _x11.XInternAtom(dpy, name.encode(), 1)
        count = ctypes.c_int()
        atoms = _x11.XListProperties(dpy, _x11.XDefaultRootWindow(dpy), ctypes.byref(count))
        if not atoms:
            return False
        try:
            return wanted != 0 and any(atoms[i] == wanted for i in range(count.value))
        finally:
            _x11.XFree(atoms)


def ctrl_shift_q_is_free(display_name):
    """Grabs Ctrl+Shift+Q on the root window as a second program would; the server refuses it
    with BadAccess while another client holds that grab."""
    with _lock, _Connection(display_name) as dpy:
        previous = _x11.XSetErrorHandler(_record_error)
        try:
            _errors.clear()
            root = _x11.XDefaultRootWindow(dpy)
            keycode = _x11.XKeysymToKeycode(dpy, XK_q)
            modifiers = CONTROL_MASK | SHIFT_MASK
            _x11.XGrabKey(dpy, keycode, modifiers, root, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
            _x11.XSync(dpy, 0)
            refused = BAD_ACCESS in _errors
            if not refused:
                _x11.XUngrabKey(dpy, keycode, modifiers, root)
                _x11.XSync(dpy, 0)
            return not refused
        finally:
            _x11.XSetErrorHandler(ctypes.cast(previous, _ERROR_HANDLER))


# --- A record of every top-level window that appears -------------------------------------

_x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
    ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]

SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
CREATE_NOTIFY, DESTROY_NOTIFY, UNMAP_NOTIFY, MAP_NOTIFY, REPARENT_NOTIFY = 16, 17, 18, 19, 21
ANY_PROPERTY_TYPE = 0


class WindowRecord:
    """What was seen of one window: its properties as read when it appeared, and whether and
    when it was mapped (its own map, or that of the frame the window manager put it in)."""

    def __init__(self, window, override_redirect):
        self.window = window
        self.override_redirect = override_redirect
        self.name = None
        self.pid = None
        self.opacity = None
        self.frame = None
        self.mapped = False
        self.gone = False

    def __repr__(self):
        return (f"<window 0x{self.window:x} {self.name!r} pid={self.pid} opacity={self.opacity} "
                f"mapped={self.mapped} gone={self.gone}>")


class WindowWatcher:
    """Watches the root window on its own connection and records every window created on it.
    Short-lived windows (the indicator lives as long as one run) are caught for certain: the
    server queues the create, reparent and map events, and the properties are read at once,
    before the owning program could have closed the window again."""

    def __init__(self, display_name):
        self._display_name = display_name
        self._records = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._ready = threading.Event()
        self._error = None
        self._thread = threading.Thread(target=self._watch, daemon=True)

    def __enter__(self):
        self._thread.start()
        if not self._ready.wait(10):
            raise TimeoutError("the window watcher did not start")
        if self._error:
            raise self._error
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(10)

    def records(self, name=None):
        with self._lock:
            return [r for r in self._records if name is None or r.name == name]

    def _watch(self):
        import select
        dpy = _x11.XOpenDisplay(self._display_name.encode())
        if not dpy:
            self._error = ConnectionError("cannot open the X display")
            self._ready.set()
            return
        try:
            atoms = {n: _x11.XInternAtom(dpy, n.encode(), 0)
                     for n in ("_NET_WM_NAME", "_NET_WM_PID", "_NET_WM_WINDOW_OPACITY")}
            _x11.XSelectInput(dpy, _x11.XDefaultRootWindow(dpy), SUBSTRUCTURE_NOTIFY_MASK)
            _x11.XSync(dpy, 0)
            self._ready.set()
            event = (ctypes.c_long * 24)()
            fd = _x11.XConnectionNumber(dpy)
            while not self._stop.is_set():
                if not _x11.XPending(dpy):
                    select.select([fd], [], [], 0.05)
                    continue
                _x11.XNextEvent(dpy, event)
                self._handle(dpy, atoms, event)
        finally:
            _x11.XCloseDisplay(dpy)

    def _handle(self, dpy, atoms, event):
        kind = event[0] & 0xFFFFFFFF
        words = ctypes.cast(event, ctypes.POINTER(ctypes.c_ulong))
        # Every event below begins: type, serial, send_event, display, then two windows
        # (parent or event window, and the window itself), each a long.
        second = words[5]
        with self._lock:
            if kind == CREATE_NOTIFY:
                override_redirect = ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[17] != 0
                record = WindowRecord(second, override_redirect)
                self._read_properties(dpy, atoms, record)
                self._records.append(record)
            elif kind == REPARENT_NOTIFY:
                record = self._find(second)
                if record:
                    record.frame = words[6]
                    self._read_properties(dpy, atoms, record)
            elif kind == MAP_NOTIFY:
                # The title can change between creation and showing: read it again now.
                for record in self._records:
                    if second in (record.window, record.frame) and not record.gone:
                        record.mapped = True
                        self._read_properties(dpy, atoms, record)
            elif kind == DESTROY_NOTIFY:
                for record in self._records:
                    if second in (record.window, record.frame):
                        record.gone = True

    def _find(self, window):
        for record in reversed(self._records):
            if record.window == window:
                return record
        return None

    @staticmethod
    def _read_properties(dpy, atoms, record):
        """Keeps the latest values; a window already gone keeps what was read before."""
        name = _property(dpy, record.window, atoms["_NET_WM_NAME"])
        if name:
            record.name = name.decode("utf-8", "replace")
        pid = _property(dpy, record.window, atoms["_NET_WM_PID"], cardinal=True)
        if pid:
            record.pid = pid[0]
        opacity = _property(dpy, record.window, atoms["_NET_WM_WINDOW_OPACITY"], cardinal=True)
        if opacity:
            record.opacity = opacity[0]


def _property(dpy, window, atom, cardinal=False):
    """A property's bytes, or its list of 32-bit values; None when the window lacks it (or is
    gone already: the error handler then swallows the BadWindow)."""
    actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
    count, after = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    with _lock:
        previous = _x11.XSetErrorHandler(_record_error)
        try:
            status = _x11.XGetWindowProperty(dpy, window, atom, 0, 4096, 0, ANY_PROPERTY_TYPE,
                                             ctypes.byref(actual_type), ctypes.byref(actual_format),
                                             ctypes.byref(count), ctypes.byref(after),
                                             ctypes.byref(data))
            _x11.XSync(dpy, 0)
        finally:
            _x11.XSetErrorHandler(ctypes.cast(previous, _ERROR_HANDLER))
    if status != 0 or not data or actual_type.value == 0:
        return None
    try:
        if cardinal:
            # Format-32 items arrive as C longs.
            longs = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
            return [longs[i] & 0xFFFFFFFF for i in range(count.value)]
        return bytes(data[i] for i in range(count.value))
    finally:
        _x11.XFree(data)


# --- The close box ---------------------------------------------------------------------

_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                            ctypes.c_void_p]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
SOURCE_PAGER = 2  # a request on the user's behalf


def request_close(display_name, window):
    """Asks the window manager to close a window, as its close box does: the manager then
    sends the program WM_DELETE_WINDOW (the window is not destroyed from outside)."""
    with _Connection(display_name) as dpy:
        event = _XEvent()
        message = event.xclient
        message.type = CLIENT_MESSAGE
        message.window = window
        message.message_type = _x11.XInternAtom(dpy, b"_NET_CLOSE_WINDOW", 0)
        message.format = 32
        message.data[0] = 0  # CurrentTime
        message.data[1] = SOURCE_PAGER
        _x11.XSendEvent(dpy, _x11.XDefaultRootWindow(dpy), 0,
                        SUBSTRUCTURE_REDIRECT_MASK | SUBSTRUCTURE_NOTIFY_MASK,
                        ctypes.byref(event))
        _x11.XSync(dpy, 0)


# --- Keys for every character the journeys type ------------------------------------------

_x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                  ctypes.POINTER(ctypes.c_int)]
_x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
_x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_int)]
_x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]


def keysym_of(character):
    code = ord(character)
    return code if 0x20 <= code <= 0xFF else 0x1000000 + code


def bind_characters(display_name, characters):
    """Gives each character that the keyboard map lacks a key of its own, as a Japanese
    keyboard layout would. xdotool can type such characters anyway, but only by re-mapping a
    key for each keystroke, which races with the program's reading of the map and loses
    keystrokes; with every key in place beforehand, typing is plain key presses."""
    with _Connection(display_name) as dpy:
        low, high = ctypes.c_int(), ctypes.c_int()
        _x11.XDisplayKeycodes(dpy, ctypes.byref(low), ctypes.byref(high))
        count = high.value - low.value + 1
        per = ctypes.c_int()
        table = _x11.XGetKeyboardMapping(dpy, low.value, count, ctypes.byref(per))
        try:
            rows = [[table[i * per.value + j] for j in range(per.value)] for i in range(count)]
        finally:
            _x11.XFree(table)
        present = {sym for row in rows for sym in row}
        free = [low.value + i for i, row in enumerate(rows) if not any(row)]
        missing = sorted({keysym_of(c) for c in characters} - present)
        if len(missing) > len(free):
            raise RuntimeError(f"{len(missing)} characters need keys, {len(free)} are free")
        for keycode, keysym in zip(free, missing):
            syms = (ctypes.c_ulong * per.value)(*([keysym, keysym] + [0] * (per.value - 2)))
            _x11.XChangeKeyboardMapping(dpy, keycode, per.value, syms, 1)
        _x11.XSync(dpy, 0)


# --- The window manager's ping ------------------------------------------------------------

STRUCTURE_NOTIFY_MASK = 1 << 17


def ping(display_name, window, timeout):
    """Sends the window _NET_WM_PING as a window manager does and waits for the answer, which
    the program sends back to the root window. True when it came within timeout seconds."""
    import select
    import time
    with _Connection(display_name) as dpy:
        root = _x11.XDefaultRootWindow(dpy)
        protocols = _x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ping_atom = _x11.XInternAtom(dpy, b"_NET_WM_PING", 0)
        # Programs answer to the root window for the window manager (substructure redirect)
        # and for anyone who listens to the root window's own structure.
        _x11.XSelectInput(dpy, root, SUBSTRUCTURE_NOTIFY_MASK | STRUCTURE_NOTIFY_MASK)
        stamp = int(time.monotonic() * 1000) & 0x7FFFFFFF
        event = _XEvent()
        message = event.xclient
        message.type = CLIENT_MESSAGE
        message.window = window
        message.message_type = protocols
        message.format = 32
        message.data[0] = ping_atom
        message.data[1] = stamp
        message.data[2] = window
        _x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        _x11.XSync(dpy, 0)
        deadline = time.monotonic() + timeout
        answer = _XEvent()
        fd = _x11.XConnectionNumber(dpy)
        while time.monotonic() < deadline:
            if not _x11.XPending(dpy):
                select.select([fd], [], [], 0.05)
                continue
            _x11.XNextEvent(dpy, ctypes.byref(answer))
            reply = answer.xclient
            if (reply.type == CLIENT_MESSAGE and reply.window == root
                    and reply.message_type == protocols and reply.data[0] == ping_atom
                    and reply.data[1] == stamp and reply.data[2] == window):
                return True
        return False
