"""The full-screen part of a window manager, for window tests under a bare X server.

Full screen is the window manager's: a program asks for it with a _NET_WM_STATE client message
to the root window, and only the window manager sets the window's _NET_WM_STATE property and
gives it the screen. Xvfb alone answers nothing. This stand-in watches the root window (from its
own X connection, through libX11) and does what a window manager does with those messages for
_NET_WM_STATE_FULLSCREEN: on "add" it records the window's rectangle, puts the atom in the
window's _NET_WM_STATE and moves it over the whole screen; on "remove" it takes the atom out and
puts the rectangle back ("toggle" does whichever applies). Every request it saw is kept, so a
test can check what the program asked for. `request_from_outside` sends the message another
program would (wmctrl -r ... -b remove,fullscreen sends exactly this).

It does not map, frame or place windows: the server maps them as asked, as without a window
manager.
"""

import ctypes
import ctypes.util
import queue
import threading
import time

_X = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_X.XOpenDisplay.restype = ctypes.c_void_p
_X.XOpenDisplay.argtypes = [ctypes.c_char_p]
_X.XDefaultRootWindow.restype = ctypes.c_ulong
_X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_X.XInternAtom.restype = ctypes.c_ulong
_X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_X.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_X.XPending.argtypes = [ctypes.c_void_p]
_X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_X.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                               ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
_X.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
_X.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                 ctypes.c_uint, ctypes.c_uint]
_X.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
_X.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                     ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                     ctypes.c_void_p, ctypes.c_void_p]
_X.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                          ctypes.c_void_p]
_X.XFlush.argtypes = [ctypes.c_void_p]
_X.XCloseDisplay.argtypes = [ctypes.c_void_p]
_X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_NOTIFY = 1 << 19
_SUBSTRUCTURE_REDIRECT = 1 << 20
_XA_ATOM = 4
_REMOVE, _ADD, _TOGGLE = 0, 1, 2


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


class NetWmStandIn:
    """Runs on a thread of its own until stop(). `requests` lists (window, action, first atom
    name) for every _NET_WM_STATE message seen, in order."""

    def __init__(self, screen_width, screen_height):
        self.screen = (screen_width, screen_height)
        self.requests = []
        self._lock = threading.Lock()
        self._outgoing = queue.Queue()
        self._stop = False
        self._ready = threading.Event()
        self._error = None
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        if not self._ready.wait(20) or self._error:
            raise RuntimeError(self._error or "the stand-in did not start")

    def stop(self):
        self._stop = True
        self._thread.join(20)

    def seen(self):
        with self._lock:
            return list(self.requests)

    def request_from_outside(self, xid, add):
        """Sends the _NET_WM_STATE message for full screen as another program would."""
        self._outgoing.put((int(xid, 0) if isinstance(xid, str) else xid, add))

    def _run(self):
        d = _X.XOpenDisplay(None)
        if not d:
            self._error = "cannot open the display"
            self._ready.set()
            return
        root = _X.XDefaultRootWindow(d)
        state = _X.XInternAtom(d, b"_NET_WM_STATE", 0)
        full = _X.XInternAtom(d, b"_NET_WM_STATE_FULLSCREEN", 0)
        names = {full: "_NET_WM_STATE_FULLSCREEN", 0: ""}
        _X.XSelectInput(d, root, _SUBSTRUCTURE_NOTIFY)
        _X.XSync(d, 0)
        self._ready.set()
        before = {}
        event = _Event()
        while not self._stop:
            while True:
                try:
                    xid, add = self._outgoing.get_nowait()
                except queue.Empty:
                    break
                out = _Event()
                out.client.type = _CLIENT_MESSAGE
                out.client.send_event = 1
                out.client.window = xid
                out.client.message_type = state
                out.client.format = 32
                out.client.l[0] = _ADD if add else _REMOVE
                out.client.l[1] = full
                out.client.l[3] = 2  # a pager or other tool, not the application
                _X.XSendEvent(d, root, 0, _SUBSTRUCTURE_NOTIFY | _SUBSTRUCTURE_REDIRECT,
                              ctypes.byref(out))
                _X.XFlush(d)
            if not _X.XPending(d):
                time.sleep(0.01)
                continue
            _X.XNextEvent(d, ctypes.byref(event))
            if event.type != _CLIENT_MESSAGE or event.client.message_type != state:
                continue
            window, action = event.client.window, event.client.l[0]
            atoms = (event.client.l[1] & 0xFFFFFFFF, event.client.l[2] & 0xFFFFFFFF)
            with self._lock:
                self.requests.append((window, action, names.get(atoms[0], str(atoms[0]))))
            if full not in atoms:
                continue
            on = window in before
            if action == _ADD or (action == _TOGGLE and not on):
                if on:
                    continue
                rect = self._rect(d, root, window)
                if rect is None:
                    continue
                before[window] = rect
                value = (ctypes.c_ulong * 1)(full)
                _X.XChangeProperty(d, window, state, _XA_ATOM, 32, 0, value, 1)
                _X.XMoveResizeWindow(d, window, 0, 0, self.screen[0], self.screen[1])
            elif on:
                x, y, w, h = before.pop(window)
                _X.XDeleteProperty(d, window, state)
                _X.XMoveResizeWindow(d, window, x, y, w, h)
            _X.XFlush(d)
        _X.XCloseDisplay(d)

    @staticmethod
    def _rect(d, root, window):
        r, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not _X.XGetGeometry(d, window, ctypes.byref(r), ctypes.byref(x), ctypes.byref(y),
                               ctypes.byref(w), ctypes.byref(h), ctypes.byref(border),
                               ctypes.byref(depth)):
            return None
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        _X.XTranslateCoordinates(d, window, root, 0, 0, ctypes.byref(rx), ctypes.byref(ry),
                                 ctypes.byref(child))
        return rx.value, ry.value, w.value, h.value
