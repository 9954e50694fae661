#!/usr/bin/python3
"""End-to-end run of the native file dialogs in the real Brinvale window: each dialog
command is called from the page, its GTK file chooser appears on the private Xvfb display
under the title the command gives it, is closed as a user closes it, and the command then
answers null with nothing written.

    dialogs_e2e.py --app build/src/platform/window/brinvale --out build/e2e/dialogs [--keep]
"""

import ctypes
import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from window_e2e import command_line, end_session, poll, run_checks, start_session, wait_frame_ready  # noqa: E402
from webdriver import wait_until_ready  # noqa: E402

DIALOGS = [
    ("pick_key_file", {}, "Select Private Key File (OpenSSH / PuTTY)"),
    ("save_file_dialog", {"defaultName": "brinvale-theme-e2e.json", "content": "{}",
                          "filterName": "JSON Files (*.json)", "filterExt": "json"}, "Save File"),
    ("pick_and_read_file", {"filterName": "JSON Files (*.json)", "filterExt": "json"}, "Select File"),
]

# Starts the call and keeps its answer where the test can read it later: the dialog holds
# the answer back until it is closed.
START_CALL = """
  window.__e2eDialog = {done: false};
  window.webkit.messageHandlers.brinvale.postMessage({cmd: arguments[0], args: arguments[1]})
    .then((r) => { window.__e2eDialog = {done: true, answer: typeof r === 'string' ? JSON.parse(r) : r}; },
          (e) => { window.__e2eDialog = {done: true, answer: {rejected: String(e)}}; });
  return true;
"""


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def close_window(display, window):
    """Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    try:
        event = XClientMessageEvent()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.l[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.l[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


def window_named(harness, title):
    """The id of the X window with this title, or None."""
    info = harness.x_tool("xwininfo", "-name", title)
    found = re.search(r"Window id: (0x[0-9a-f]+)", info)
    return int(found.group(1), 16) if found else None


def dialog_checks(c, harness, args):
    harness.start_xvfb()
    harness.start_driver()
    wait_until_ready(harness.driver_url)
    session = start_session(harness)
    wait_frame_ready(session)
    for cmd, call_args, title in DIALOGS:
        session.script(START_CALL, cmd, call_args)
        window = poll(lambda: window_named(harness, title), lambda w: w is not None)
        c.check(f"{cmd}: the file chooser titled {title!r} is shown", window is not None)
        c.equal(f"{cmd}: the command waits for the dialog",
                session.script("return window.__e2eDialog.done;"), False)
        if window is not None:
            close_window(harness.display, window)
        state = poll(lambda: session.script("return window.__e2eDialog;"), lambda s: s["done"])
        c.equal(f"{cmd}: closing the dialog answers null", state, {"done": True, "answer": {"ok": None}})
        c.equal(f"{cmd}: the dialog is gone", poll(lambda: window_named(harness, title), lambda w: w is None), None)
    written = [name for _, _, names in os.walk(harness.home) for name in names if name == "brinvale-theme-e2e.json"]
    c.equal("a cancelled save writes nothing", written, [])
    end_session(c, harness, session, "dialogs")


def main():
    sys.exit(run_checks(command_line(__doc__), "all dialog checks passed", dialog_checks))


if __name__ == "__main__":
    main()
