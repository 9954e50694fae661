#!/usr/bin/python3
"""End-to-end run of the real Brinvale window: a private Xvfb display, WebKitWebDriver
driving the program started with --automation, and checks of what the user and the page
see, the settings dialog and the themes included. Needs nothing running beforehand; stops
everything it started, also on failure.
The window buttons are checked last, under openbox, since without a window manager
nothing carries out maximising or minimising.

    window_e2e.py --app build/src/platform/window/brinvale --out build/e2e [--keep]
"""

import argparse
import os
import re
import secrets
import stat
import subprocess
import sys
import time
import traceback

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import png  # noqa: E402
from harness import Harness  # noqa: E402
from webdriver import WebDriverError, new_session, wait_until_ready  # noqa: E402

PAGE_PREFIX = "brinvale://localhost/"


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, name, condition, detail=""):
        if condition:
            print(f"ok   - {name}", flush=True)
        else:
            print(f"FAIL - {name}" + (f": {detail}" if detail else ""), flush=True)
            self.failures.append(name)
        return condition

    def equal(self, name, actual, expected):
        return self.check(name, actual == expected, f"got {actual!r}, expected {expected!r}")


def poll(read, accept, deadline_seconds=15):
    """The first value of read() that accept() takes, or the last one read at the deadline."""
    end = time.monotonic() + deadline_seconds
    value = read()
    while not accept(value) and time.monotonic() < end:
        time.sleep(0.05)
        value = read()
    return value


def start_session(harness):
    harness.forget_app()
    return new_session(harness.driver_url, "brinvale", harness.launcher, ["--automation"])


def end_session(c, harness, session, label):
    session.end()
    code = harness.wait_app_exit()
    c.equal(f"{label}: the program exits with code 0 when the session ends", code, 0)


def call_after_script_returns(session, cmd):
    """Makes a call that ends the program. The page makes it a moment after WebDriver has
    its script's result, which would otherwise be lost with the page."""
    session.script("setTimeout(() => window.webkit.messageHandlers.brinvale.postMessage("
                   "{cmd: arguments[0], args: {}}), 200); return true;", cmd)


def end_gone_session(session):
    """Ends a session whose program has already exited; the driver may say so."""
    try:
        session.end()
    except Exception:  # noqa: BLE001 - nothing to learn from the driver here
        pass


def check_page(c, session):
    location = session.get("/url")
    c.check("the page is served from the embedded table", str(location).startswith(PAGE_PREFIX), repr(location))
    c.equal("the page is a secure context with Web Crypto", session.script(
        "return window.isSecureContext && typeof crypto.subtle.digest === 'function';"), True)


def check_bridge(c, session):
    table = [
        ("sftp_reset_cancel_transfers", {}, {"ok": None}),
        ("nope_nope", {}, {"error": "Command nope_nope not found"}),
        ("plugin:app|version", {}, {"ok": "1.0.5"}),
        ("plugin:app|name", {}, {"ok": "brinvale"}),
        ("plugin:app|identifier", {}, {"ok": "com.brinvale.desktop"}),
        ("plugin:window|is_maximized", {}, {"ok": False}),
    ]
    for cmd, args, expected in table:
        c.equal(f"bridge: {cmd} answers {expected}", session.bridge(cmd, args), expected)

    refused = session.bridge("plugin:window|set_title", {"title": "pwned"})
    c.check("bridge: a built-in command without a grant is refused",
            isinstance(refused, dict) and "not allowed by ACL" in str(refused.get("error"))
            and "plugin:window|set_title" in str(refused.get("error")), repr(refused))

    bad = session.bridge("plugin:window|start_resize_dragging", {"value": "Middle"})
    c.check("bridge: an unknown resize direction is an error", isinstance(bad, dict) and "error" in bad, repr(bad))


# Replaces the page's receiver with one that records, so that the test sees each event
# the host delivers (the page's own receiver is a frozen object it keeps to itself).
RECORD_EVENTS = """
  window.__e2eEvents = [];
  window.__BRINVALE_IPC__ = Object.freeze({
    emit: (name, payload) => window.__e2eEvents.push({name, payload}),
    channel: () => {},
  });
  return true;
"""


def check_events(c, session):
    session.script(RECORD_EVENTS)
    steps = [
        ("plugin:event|emit", 1),      # nobody listens yet: dropped
        ("plugin:event|listen", None),
        ("plugin:event|listen", None),  # two listeners
        ("plugin:event|emit", 2),
        ("plugin:event|unlisten", None),
        ("plugin:event|emit", 3),      # one listener left
        ("plugin:event|unlisten", None),
        ("plugin:event|emit", 4),      # none left: dropped
        ("plugin:event|listen", None),
        ("plugin:event|emit", 5),
    ]
    for cmd, n in steps:
        args = {"event": "e2e://ping"} if n is None else {"event": "e2e://ping", "payload": {"n": n}}
        session.bridge(cmd, args)
    events = poll(lambda: session.script("return window.__e2eEvents;"),
                  lambda e: any(x["payload"] == {"n": 5} for x in e))
    c.equal("events reach the page only while it listens, once per emit",
            [x["payload"]["n"] for x in events if x["name"] == "e2e://ping"], [2, 3, 5])

    session.bridge("plugin:event|listen", {"event": "brinvale://resize"})
    session.post("/window/rect", {"width": 1000, "height": 700})
    resized = poll(lambda: session.script("return window.__e2eEvents.filter(e => e.name === 'brinvale://resize');"),
                   lambda e: any(x["payload"] == {"width": 1000, "height": 700} for x in e))
    c.check("a size change is told to the page as brinvale://resize",
            any(x["payload"] == {"width": 1000, "height": 700} for x in resized), repr(resized))
    session.post("/window/rect", {"width": 1440, "height": 900})
    poll(lambda: session.script("return window.__e2eEvents.filter(e => e.name === 'brinvale://resize').pop();"),
         lambda e: e is not None and e["payload"] == {"width": 1440, "height": 900})


INLINE_SCRIPT = """
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
  window.__inlineRan = false;
  const s = document.createElement('script');
  s.textContent = 'window.__inlineRan = true;';
  document.body.appendChild(s);
  await new Promise((resolve) => setTimeout(resolve, 0));
  return {ran: window.__inlineRan, violations};
"""

# Every inline script of the page as served, with its SHA-256 in policy form.
INLINE_HASHES = """
  const html = await (await fetch(location.href)).text();
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const out = [];
  for (const s of doc.querySelectorAll('script:not([src])')) {
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(s.textContent));
    out.push("'sha256-" + btoa(String.fromCharCode(...new Uint8Array(digest))) + "'");
  }
  return out;
"""


def check_policy(c, session):
    result = session.script(INLINE_SCRIPT)
    c.check("an injected inline script does not run", result["ran"] is False, repr(result))
    c.check("the content-security policy is what stopped it",
            any(v.startswith("script-src") for v in result["violations"]), repr(result))

    header = session.script("return (await fetch(location.href)).headers.get('content-security-policy');")
    c.check("the page arrives with a content-security policy header", header is not None)
    if header is None:
        return
    script_src = next((d.split()[1:] for d in header.split(";") if d.split()[:1] == ["script-src"]), None)
    c.check("the policy has a script-src directive", script_src is not None, header)
    if script_src is None:
        return
    c.equal("script-src lists 'self' first", script_src[:1], ["'self'"])
    c.check("script-src lists only hashes after 'self'",
            all(re.fullmatch(r"'sha(256|384|512)-[A-Za-z0-9+/]+=*'", s) for s in script_src[1:]), repr(script_src))
    inline = session.script(INLINE_HASHES)
    c.check("script-src lists the hash of every inline script of the page",
            all(h in script_src for h in inline), f"inline {inline}, policy {script_src}")


def check_navigation_lock(c, session, harness):
    session.script("window.__stillHere = true; location.href = 'https://example.invalid/'; return true;")
    blocked = poll(lambda: read_text(harness.app_log_path()),
                   lambda t: "navigation to https://example.invalid/ blocked" in t)
    c.check("navigation away from the embedded page is refused",
            "navigation to https://example.invalid/ blocked" in blocked)
    c.check("the page is still the same document afterwards",
            session.script("return window.__stillHere === true && location.href.startsWith('brinvale://');"))
    opened = session.script("return window.open('https://example.invalid/') === null;")
    c.check("window.open opens nothing", opened)


def check_native_window(c, harness):
    info = harness.x_tool("xwininfo", "-name", "Brinvale")
    size = (re.search(r"Width: (\d+)", info), re.search(r"Height: (\d+)", info))
    c.equal("the X window titled Brinvale is 1440x900",
            tuple(int(m.group(1)) if m else None for m in size), (1440, 900))
    corner = (re.search(r"Absolute upper-left X: +(-?\d+)", info), re.search(r"Absolute upper-left Y: +(-?\d+)", info))
    c.equal("the window is centred on the 1920x1080 screen",
            tuple(int(m.group(1)) if m else None for m in corner), (240, 90))
    props = harness.x_tool("xprop", "-name", "Brinvale", "WM_NAME", "_NET_WM_NAME", "WM_NORMAL_HINTS",
                           "_MOTIF_WM_HINTS", "_NET_WM_ICON")
    c.check("the window title is Brinvale", '_NET_WM_NAME(UTF8_STRING) = "Brinvale"' in props, props)
    c.check("the minimum size is 420x320", "program specified minimum size: 420 by 320" in props, props)
    motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", props)
    fields = [int(x, 16) for x in motif.group(1).split(", ")] if motif else []
    c.check("the window asks for no system decorations",
            len(fields) >= 3 and fields[0] & 2 and fields[2] == 0, props)
    c.check("the window has the 128x128 application icon", "Icon (128 x 128):" in props, props[:300])


def check_screenshot(c, session, out_dir):
    data = session.screenshot_png()
    path = os.path.join(out_dir, "window.png")
    with open(path, "wb") as f:
        f.write(data)
    try:
        width, height, rows = png.describe(data)
    except png.PngError as e:
        c.check("the screenshot is a valid PNG", False, str(e))
        return
    c.equal("the screenshot is a valid PNG of 1440x900", (width, height), (1440, 900))
    c.check("the screenshot shows something, not one flat colour", rows > 1, f"{rows} distinct rows")
    print(f"note - screenshot saved to {path}", flush=True)


def check_storage_folder(c, harness):
    folder = os.path.join(harness.data_home, "com.brinvale.desktop", "webview")
    mode = stat.S_IMODE(os.stat(folder).st_mode) if os.path.isdir(folder) else None
    c.equal("web storage lives in the app data folder, private to the user", mode, 0o700)


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


# ---- the application frame -----------------------------------------------------------

ALT = "\ue00a"
CONTROL = "\ue009"

FRAME_STATE = """
  const edges = [...document.querySelectorAll('[data-resize-edge]')].map((e) => e.dataset.resizeEdge).sort();
  const maximize = document.querySelector('[data-window-control="maximize"]');
  return {
    view: document.querySelector('.app-frame')?.dataset.view ?? null,
    stored: localStorage.getItem('brinvale_active_tab'),
    edges,
    buttons: [...document.querySelectorAll('[data-window-control]')].map((b) => b.title),
    maximizeTitle: maximize ? maximize.title : null,
    ready: document.querySelector('.window-controls')?.dataset.ready ?? null,
    tabs: document.querySelectorAll('.header-session-tab').length,
    disconnect: document.querySelector('.header-disconnect-btn') !== null,
  };
"""

ALL_EDGES = sorted(["North", "South", "West", "East", "NorthWest", "NorthEast", "SouthWest", "SouthEast"])

# Records the page's warnings, where the frame logs failed window operations.
RECORD_WARNINGS = """
  window.__e2eWarnings = [];
  const warn = console.warn.bind(console);
  console.warn = (...args) => { window.__e2eWarnings.push(args.map(String).join(' ')); warn(...args); };
  return true;
"""

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


def double_click(session, css):
    """Two presses of the primary button in the middle of the element, as WebDriver's pointer sends them."""
    found = session.post("/element", {"using": "css selector", "value": css})
    element = next(iter(found.values()))
    session.post("/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                           "actions": [
        {"type": "pointerMove", "origin": {ELEMENT_KEY: element}, "x": 0, "y": 0},
        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
    session.post("/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                           "actions": [{"type": "pointerMove", "x": 5, "y": 300}]}]})


def frame_state(session):
    return session.script(FRAME_STATE)


def press_chord(session, modifier, key):
    session.post("/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": modifier}, {"type": "keyDown", "value": key},
        {"type": "keyUp", "value": key}, {"type": "keyUp", "value": modifier}]}]})


def click(session, css):
    found = session.post("/element", {"using": "css selector", "value": css})
    session.post("/element/" + next(iter(found.values())) + "/click", {})


def wait_frame_ready(session):
    return poll(lambda: frame_state(session), lambda f: f["ready"] == "true")


def check_frame_empty(c, session):
    """The frame as it shows with empty storage and no session, and its view keys."""
    heading = poll(lambda: session.script("return document.querySelector('.empty-session h2')?.innerText ?? null;"),
                   lambda t: t == "No Active SSH / FTP Session")
    c.equal("with empty storage the window shows the empty-session panel", heading, "No Active SSH / FTP Session")
    c.check("the panel text is shown", "Connect to a remote server using Keychain credentials or private keys"
            in (session.element_text(".empty-session p") or ""))
    state = wait_frame_ready(session)
    c.equal("the frame starts in the terminal view and stores nothing yet",
            (state["view"], state["stored"]), ("terminal", None))
    c.equal("the title bar has the three window buttons", state["buttons"], ["Minimize", "Maximize", "Close"])
    c.equal("all eight resize edges are there while the window is not maximised", state["edges"], ALL_EDGES)
    c.equal("without a session there are no tabs and no disconnect button", (state["tabs"], state["disconnect"]), (0, False))

    press_chord(session, ALT, "2")
    state = poll(lambda: frame_state(session), lambda f: f["view"] == "sftp")
    c.equal("Alt+2 shows the files view and stores it", (state["view"], state["stored"]), ("sftp", "sftp"))
    press_chord(session, CONTROL, "`")
    state = poll(lambda: frame_state(session), lambda f: f["view"] == "terminal")
    c.equal("Ctrl+` toggles back to the terminal view and stores it", (state["view"], state["stored"]),
            ("terminal", "terminal"))

    # The field sees the key press as it was, nothing stopped or prevented by the frame.
    session.script("const i = document.createElement('input'); i.id = 'e2e-field'; window.__e2eKeys = [];"
                   "i.addEventListener('keydown', (e) => window.__e2eKeys.push([e.key, e.altKey, e.defaultPrevented]));"
                   "document.body.appendChild(i); i.focus(); return true;")
    press_chord(session, ALT, "2")
    keys = session.script("document.getElementById('e2e-field').remove(); return window.__e2eKeys;")
    state = frame_state(session)
    c.equal("Alt+2 in a text field reaches the field untouched and leaves the view alone",
            (state["view"], [k for k in keys if k[0] == "2"]), ("terminal", [["2", True, False]]))


# ---- the settings dialog and the themes ------------------------------------------------

SHIFT = "\ue008"
ESCAPE = "\ue00c"
HOME = "\ue011"
END = "\ue010"
ARROW_LEFT = "\ue012"
ARROW_RIGHT = "\ue014"
DEFAULT_THEME = {"id": "default", "rootClass": "dark", "bgApp": "#0b0f19", "background": "rgb(11, 15, 25)"}
OTHER_THEME = {"id": "catppuccin-latte", "rootClass": "light", "bgApp": "#eff1f5", "background": "rgb(239, 241, 245)"}

THEME_STATE = """
  const root = document.documentElement;
  return {
    stored: localStorage.getItem('brinvale_theme_id'),
    rootClass: ['dark', 'light'].filter((name) => root.classList.contains(name)).join(' '),
    bgApp: getComputedStyle(root).getPropertyValue('--color-bg-app').trim().toLowerCase(),
    background: getComputedStyle(root).backgroundColor,
    bodyBackground: getComputedStyle(document.body).backgroundColor,
    inlineBackground: root.style.backgroundColor,
  };
"""

SETTINGS_STATE = """
  const dialog = document.querySelector('[role="dialog"][aria-label="Settings"]');
  const shortcut = (id) => dialog?.querySelector(`[data-action="${id}"] [data-shortcut]`)?.dataset.shortcut ?? null;
  return {
    open: dialog !== null,
    tab: dialog?.querySelector('[role="tab"][aria-selected="true"]')?.textContent.trim() ?? null,
    recording: dialog?.querySelector('[data-recording]')?.textContent ?? null,
    nextSession: shortcut('nextSession'),
    stored: JSON.parse(localStorage.getItem('brinvale_keymaps') || '{}').nextSession ?? null,
  };
"""


def press_keys(session, modifiers, key):
    """Holds the modifiers, presses the key and lets go, as real key actions."""
    downs = [{"type": "keyDown", "value": m} for m in modifiers]
    ups = [{"type": "keyUp", "value": m} for m in reversed(modifiers)]
    session.post("/actions", {"actions": [{"type": "key", "id": "keyboard", "actions":
                                           downs + [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
                                           + ups}]})


def theme_state(session):
    return session.script(THEME_STATE)


def settings_state(session):
    return session.script(SETTINGS_STATE)


def click_tab(session, label):
    found = session.post("/element", {"using": "xpath",
                                      "value": f"//*[@role='tab'][normalize-space(.)='{label}']"})
    session.post("/element/" + next(iter(found.values())) + "/click", {})


def save_screenshot(session, out_dir, name):
    path = os.path.join(out_dir, name)
    with open(path, "wb") as f:
        f.write(session.screenshot_png())
    print(f"note - screenshot saved to {path}", flush=True)


def check_theme(c, session, label, theme):
    state = poll(lambda: theme_state(session), lambda t: t["bgApp"] == theme["bgApp"])
    c.equal(f"{label}: the root element has the class {theme['rootClass']!r}", state["rootClass"], theme["rootClass"])
    c.equal(f"{label}: --color-bg-app is {theme['bgApp']}", state["bgApp"], theme["bgApp"])
    c.equal(f"{label}: the page and its body are painted in that colour, no fixed colour on the root",
            (state["background"], state["bodyBackground"], state["inlineBackground"]),
            (theme["background"], theme["background"], ""))


def check_settings_dialog(c, session, out_dir):
    """Opening and closing by button and keys, the remembered tab, the version in About and
    recording a shortcut that is also the dialog's own toggle."""
    click(session, 'button[aria-label="Open Settings"]')
    state = poll(lambda: settings_state(session), lambda s: s["open"])
    c.equal("the settings button opens the dialog, first on Transfers", (state["open"], state["tab"]), (True, "Transfers"))
    save_screenshot(session, out_dir, "settings-transfers.png")

    click_tab(session, "About")
    version = poll(lambda: session.element_text('[role="dialog"] [data-version]'), lambda t: t == "v1.0.5")
    c.equal("the page shows the version it asked the host for, in the About tab", version, "v1.0.5")
    press_keys(session, [], ESCAPE)
    state = poll(lambda: settings_state(session), lambda s: not s["open"])
    c.equal("Escape closes the dialog", state["open"], False)
    click(session, ".empty-session button:last-of-type")  # after Connection Manager
    state = poll(lambda: settings_state(session), lambda s: s["open"])
    c.equal("the panel's Settings button reopens the dialog on the tab chosen last", state["tab"], "About")
    press_keys(session, [CONTROL, SHIFT], "p")
    state = poll(lambda: settings_state(session), lambda s: not s["open"])
    c.equal("Ctrl+Shift+P closes the open dialog", state["open"], False)

    press_keys(session, [CONTROL, SHIFT], "p")
    state = poll(lambda: settings_state(session), lambda s: s["open"])
    c.equal("Ctrl+Shift+P opens the dialog on its Keymap tab", (state["open"], state["tab"]), (True, "Keymap"))
    c.equal("the next-tab shortcut starts as Ctrl+Tab", state["nextSession"], "Ctrl+Tab")
    click(session, '[data-action="nextSession"] button[title="Record new shortcut"]')
    state = poll(lambda: settings_state(session), lambda s: s["recording"] is not None)
    c.equal("Edit starts recording", state["recording"], "Press keys...")
    press_keys(session, [CONTROL, SHIFT], "p")
    state = poll(lambda: settings_state(session), lambda s: s["nextSession"] == "Ctrl+Shift+P")
    c.equal("recording Ctrl+Shift+P stores it, shows it in the list and keeps the dialog open",
            (state["open"], state["recording"], state["nextSession"], state["stored"]),
            (True, None, "Ctrl+Shift+P", "Ctrl+Shift+P"))
    save_screenshot(session, out_dir, "settings.png")

    click_tab(session, "Themes")
    click(session, f'[data-theme-card="{OTHER_THEME["id"]}"]')
    check_theme(c, session, "after picking another theme", OTHER_THEME)
    c.equal("the picked theme is stored", theme_state(session)["stored"], OTHER_THEME["id"])
    save_screenshot(session, out_dir, "settings-themes.png")
    press_keys(session, [CONTROL], ",")
    state = poll(lambda: settings_state(session), lambda s: not s["open"])
    c.equal("Ctrl+, closes the dialog", state["open"], False)
    save_screenshot(session, out_dir, "window-theme.png")


TAB_LABELS = ["Themes", "Keymap", "Transfers", "Password Vault", "Protocols", "Developer", "About", "Fonts"]
TEXT_SCALE_SLIDER = '[role="dialog"] input[type="range"][aria-label=" UI & Modal Text Scale "]'

# Focuses the interface text-size slider of the Fonts tab and answers its value.
FOCUS_TEXT_SCALE = """
  const slider = document.querySelector(arguments[0]);
  if (!slider) return null;
  slider.focus();
  return Number(slider.value);
"""


def set_text_size(session, keys):
    """Moves the interface text-size slider with keys, as a user does, and answers its value."""
    if session.script(FOCUS_TEXT_SCALE, TEXT_SCALE_SLIDER) is None:
        return None
    for key in keys:
        press_keys(session, [], key)
    return session.script(FOCUS_TEXT_SCALE, TEXT_SCALE_SLIDER)


def active_after_click(session, label):
    try:
        click_tab(session, label)
    except WebDriverError as e:
        return f"{label}: {str(e)[:120]}"
    return poll(lambda: settings_state(session)["tab"], lambda t: t == label, 3)


def check_settings_tabs_large_text(c, session, out_dir):
    """At the two largest interface text sizes the slider offers, every tab of the settings
    dialog takes a click and becomes the active one (Fonts last, where the slider is)."""
    click(session, 'button[aria-label="Open Settings"]')
    poll(lambda: settings_state(session), lambda s: s["open"])
    click_tab(session, "Fonts")
    poll(lambda: settings_state(session), lambda s: s["tab"] == "Fonts")
    for size, keys in ((18, [END]), (17, [ARROW_LEFT])):
        c.equal(f"the text-size slider is moved to {size} by keys", set_text_size(session, keys), size)
        c.equal(f"at interface text size {size} every settings tab becomes active when clicked",
                [active_after_click(session, label) for label in TAB_LABELS], TAB_LABELS)
        if size == 18:
            active_after_click(session, "Keymap")
            save_screenshot(session, out_dir, "settings-text-18.png")
            active_after_click(session, "Fonts")
    c.equal("the text-size slider is moved back to 13", set_text_size(session, [HOME, ARROW_RIGHT, ARROW_RIGHT]), 13)
    press_keys(session, [], ESCAPE)
    poll(lambda: settings_state(session), lambda s: not s["open"])


# The options of a font picker's list, by group: [[group label, [option texts]], ...].
FONT_PICKER_GROUPS = """
  const select = document.querySelector(arguments[0]);
  if (!select) return null;
  return [...select.querySelectorAll('optgroup')].map((g) => [g.label, [...g.querySelectorAll('option')].map((o) => o.textContent)]);
"""
# Shows a select as an open list of this many rows (0: back to a drop-down), for the screenshot.
SET_LIST_SIZE = "document.querySelector(arguments[0]).size = arguments[1]; return true;"
ALWAYS_OFFERED_FONTS = ["Menlo", "Monaco", "SF Mono", "Courier New", "-apple-system"]


def machine_font_families(harness):
    """The first family name of every font fontconfig lists here, as the program reads them."""
    out = subprocess.run(["fc-list", "--format", "%{family[0]}\\n"], env=harness.env(), capture_output=True,
                         text=True, timeout=30).stdout
    return {line for line in out.splitlines() if line}


def check_font_pickers(c, session, harness, out_dir):
    """The Fonts tab lists the machine's font families: the monospaced ones first in the terminal's
    picker, and every name once across each picker's groups."""
    click(session, 'button[aria-label="Open Settings"]')
    poll(lambda: settings_state(session), lambda s: s["open"])
    click_tab(session, "Fonts")
    terminal = poll(lambda: session.script(FONT_PICKER_GROUPS, 'select[aria-label="Terminal font family"]'),
                    lambda g: bool(g))
    browser = session.script(FONT_PICKER_GROUPS, 'select[aria-label="File browser font family"]') or []
    expected = machine_font_families(harness) | set(ALWAYS_OFFERED_FONTS)
    listed = sorted(name for _, names in terminal for name in names)
    c.equal("the terminal font picker lists the machine's font families and the fixed names once each",
            listed, sorted(expected))
    c.equal("the file-browser font picker lists the same names",
            sorted(name for _, names in browser for name in names), sorted(expected))
    mono = next((names for label, names in terminal if label.startswith("Monospace & Coding Fonts")), [])
    c.check("the terminal picker's monospace group holds DejaVu Sans Mono and not DejaVu Sans",
            "DejaVu Sans Mono" in mono and "DejaVu Sans" not in mono, str(mono[:20]))
    save_screenshot(session, out_dir, "settings-fonts.png")
    session.script(SET_LIST_SIZE, 'select[aria-label="Terminal font family"]', 14)
    save_screenshot(session, out_dir, "settings-fonts-open.png")
    session.script(SET_LIST_SIZE, 'select[aria-label="Terminal font family"]', 0)
    press_keys(session, [], ESCAPE)
    poll(lambda: settings_state(session), lambda s: not s["open"])


def x_window_state(harness):
    props = harness.x_tool("xprop", "-name", "Brinvale", "_NET_WM_STATE", "WM_STATE")
    info = harness.x_tool("xwininfo", "-name", "Brinvale")
    size = tuple(int(m.group(1)) if m else None
                 for m in (re.search(r"Width: (\d+)", info), re.search(r"Height: (\d+)", info)))
    maximized = "_NET_WM_STATE_MAXIMIZED_VERT" in props and "_NET_WM_STATE_MAXIMIZED_HORZ" in props
    iconic = re.search(r"window state: Iconic", props) is not None
    return {"maximized": maximized, "iconic": iconic, "size": size, "props": props}


def check_maximize_follows(c, session, harness, label, expect_maximized):
    x = poll(lambda: x_window_state(harness), lambda s: s["maximized"] == expect_maximized)
    c.equal(f"{label}: the window manager has the window {'maximised' if expect_maximized else 'restored'}",
            x["maximized"], expect_maximized)
    c.equal(f"{label}: is_maximized answers {expect_maximized}",
            poll(lambda: session.bridge("plugin:window|is_maximized"), lambda r: r == {"ok": expect_maximized}),
            {"ok": expect_maximized})
    state = poll(lambda: frame_state(session),
                 lambda f: f["maximizeTitle"] == ("Restore" if expect_maximized else "Maximize"))
    c.equal(f"{label}: the maximise button follows", state["maximizeTitle"],
            "Restore" if expect_maximized else "Maximize")
    c.equal(f"{label}: the resize edges {'are gone' if expect_maximized else 'are back'}",
            state["edges"], [] if expect_maximized else ALL_EDGES)
    return x


def check_window_buttons(c, session, harness, out_dir):
    """Runs under a window manager, so that maximising and minimising take effect."""
    state = wait_frame_ready(session)
    c.equal("window buttons: ready after reading the window state", state["ready"], "true")
    session.script(RECORD_WARNINGS)

    click(session, '[data-window-control="maximize"]')
    x = check_maximize_follows(c, session, harness, "maximise button", True)
    c.equal("maximise button: the window fills the 1920x1080 screen", x["size"], (1920, 1080))
    data = session.screenshot_png()
    with open(os.path.join(out_dir, "window-maximized.png"), "wb") as f:
        f.write(data)
    click(session, '[data-window-control="maximize"]')
    x = check_maximize_follows(c, session, harness, "restore button", False)
    c.equal("restore button: the window is 1440x900 again", x["size"], (1440, 900))

    # Double clicks of the pointer on the free part of the title bar: the first press
    # moves the window (the shell's drag region), the double click toggles maximise. An
    # extra toggle would show as the opposite state, so each state proves one toggle.
    double_click(session, ".title-bar-free")
    check_maximize_follows(c, session, harness, "title-bar double click", True)
    double_click(session, ".title-bar-free")
    check_maximize_follows(c, session, harness, "second title-bar double click", False)
    # A double click on a title-bar button must not toggle: had it done so, the title-bar
    # double click after it would leave the window in the other state.
    for css, label, maximized in (('[data-view-button="sftp"]', "the Files button", True),
                                  ('[data-view-button="terminal"]', "the Terminal button", False)):
        double_click(session, css)
        double_click(session, ".title-bar-free")
        check_maximize_follows(c, session, harness, f"a double click on {label}, then on the title bar", maximized)

    click(session, '[data-window-control="minimize"]')
    x = poll(lambda: x_window_state(harness), lambda s: s["iconic"])
    c.check("minimise button: the window manager iconifies the window", x["iconic"], x["props"])
    warnings = session.script("return window.__e2eWarnings;")
    c.equal("the window buttons logged no warning", warnings, [])


def run_checks(args, passed_text, body, cleanup=None):
    """Runs body(c, harness, args) with a fresh harness and reports the checks: 0 when all
    passed, 1 otherwise. Whatever was started is stopped, also after a failure; cleanup,
    if given, runs before the harness closes."""
    if not os.access(args.app, os.X_OK):
        print(f"FAILED: {args.app} is not an executable program (build it first)")
        return 1
    c = Checks()
    harness = Harness(args.app, args.out)
    try:
        body(c, harness, args)
    except Exception:
        traceback.print_exc()
        c.failures.append("the run ended early")
    finally:
        show_log_on_failure(c, harness)
        if cleanup is not None:
            cleanup(harness)
        harness.close(keep_files=args.keep)
    return verdict(c, passed_text)


def show_log_on_failure(c, harness, lines=40):
    if c.failures:
        print("---- WebKitWebDriver and program output (last lines) ----")
        print(harness.driver_log_tail(lines))


def verdict(c, success_line):
    """The run's exit code, after saying which checks failed."""
    if c.failures:
        print(f"FAILED: {', '.join(c.failures)}")
        return 1
    print(success_line)
    return 0


def command_line(doc, *tools):
    """The options every end-to-end run takes, and the test tools (option, help) a run needs."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--app", required=True, help="the brinvale executable")
    parser.add_argument("--out", required=True, help="folder for the screenshots and logs")
    parser.add_argument("--keep", action="store_true", help="keep the temporary home folder")
    for option, text in tools:
        parser.add_argument(option, required=True, help=text)
    return parser.parse_args()


def window_checks(c, harness, args):
    harness.start_xvfb()
    harness.start_driver()
    wait_until_ready(harness.driver_url)

    session = start_session(harness)
    check_page(c, session)
    check_frame_empty(c, session)
    check_theme(c, session, "with empty storage, the default theme", DEFAULT_THEME)
    c.equal("with empty storage the default theme is the current one", theme_state(session)["stored"], DEFAULT_THEME["id"])
    check_native_window(c, harness)
    check_bridge(c, session)
    check_events(c, session)
    check_policy(c, session)
    check_navigation_lock(c, session, harness)
    check_screenshot(c, session, args.out)
    check_storage_folder(c, harness)
    check_settings_dialog(c, session, args.out)
    check_settings_tabs_large_text(c, session, args.out)
    check_font_pickers(c, session, harness, args.out)
    token = secrets.token_hex(8)
    session.script("localStorage.setItem('e2e-token', arguments[0]); return true;", token)
    press_chord(session, ALT, "2")
    poll(lambda: frame_state(session), lambda f: f["stored"] == "sftp")
    end_session(c, harness, session, "first run")

    session = start_session(harness)
    wait_frame_ready(session)
    c.equal("local storage survives a restart",
            session.script("return localStorage.getItem('e2e-token');"), token)
    c.equal("the files view chosen before the restart is shown again",
            poll(lambda: frame_state(session)["view"], lambda v: v == "sftp"), "sftp")
    check_theme(c, session, "after a restart, the theme picked before", OTHER_THEME)
    press_keys(session, [CONTROL, SHIFT], "p")
    state = poll(lambda: settings_state(session), lambda s: s["open"])
    c.equal("after a restart the recorded shortcut is still in the list",
            (state["tab"], state["nextSession"]), ("Keymap", "Ctrl+Shift+P"))
    press_keys(session, [], ESCAPE)
    poll(lambda: settings_state(session), lambda s: not s["open"])
    save_screenshot(session, args.out, "window-theme-restarted.png")
    call_after_script_returns(session, "plugin:window|close")
    c.equal("closing the window from the page ends the program with code 0", harness.wait_app_exit(), 0)
    end_gone_session(session)

    session = start_session(harness)
    call_after_script_returns(session, "exit_app")
    c.equal("exit_app ends the program with code 0", harness.wait_app_exit(), 0)
    end_gone_session(session)

    harness.start_window_manager()
    session = start_session(harness)
    check_window_buttons(c, session, harness, args.out)
    end_session(c, harness, session, "window buttons")

    session = start_session(harness)
    wait_frame_ready(session)
    try:
        click(session, '[data-window-control="close"]')
    except WebDriverError:
        pass  # the driver may lose the page while it answers the click
    c.equal("the close button ends the program with code 0", harness.wait_app_exit(), 0)
    end_gone_session(session)


def main():
    sys.exit(run_checks(command_line(__doc__), "all window checks passed", window_checks))


if __name__ == "__main__":
    main()
