#!/usr/bin/python3
"""End-to-end run of an SSH session in the real Brinvale window: a private OpenSSH server
on loopback, the program under Xvfb driven by WebKitWebDriver. The page's session store
connects, the host-key prompt is answered by a click, and the terminal is used by typing
into it: a command's output, the PTY size after a window resize and a larger font (against
the part of the terminal that is on screen), a frame that never scrolls, pasting text that
another program put on the clipboard (as xclip offers it by default, and as text/plain), a
large output flood while typing goes on, and the end of the shell. Stops everything it
started.

    ssh_terminal_e2e.py --app build/src/platform/window/brinvale --keys build/.../brinvale_xtest_keys --out build/e2e [--keep]
"""

import os
import re
import secrets
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import free_port  # noqa: E402
from webdriver import wait_until_ready  # noqa: E402
from window_e2e import (CONTROL, SHIFT, click, command_line, end_session, poll, press_keys,  # noqa: E402
                        run_checks, save_screenshot, start_session, wait_frame_ready)

SSHD = os.path.join(HERE, "..", "peers", "sshd.sh")
USER = "brinvale-test"
PASSWORD = "Test-Pass-123"
ENDED = "[Session disconnected by remote host]"

# The page's session store, as the frame holds it.
STORE = "document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$pinia._s.get('ssh')"

START_CONNECT = f"""
  const store = {STORE};
  window.__e2eConnect = {{state: 'running'}};
  store.connect({{host: '127.0.0.1', port: arguments[0], username: arguments[1],
                  auth: {{type: 'Password', value: arguments[2]}}}})
    .then((id) => (window.__e2eConnect = {{state: 'ok', id}}),
          (e) => (window.__e2eConnect = {{state: 'error', message: String(e && e.message || e)}}));
  return store.sessions.map((tab) => ({{id: tab.sessionId, status: tab.status}}));
"""

PROMPT_STATE = """
  const d = document.querySelector('[role="alertdialog"]');
  if (!d) return null;
  return {
    title: document.getElementById('host-key-title')?.textContent.trim(),
    algorithm: d.querySelector('[data-field="algorithm"]')?.textContent.trim(),
    fingerprint: d.querySelector('[data-field="fingerprint"]')?.textContent.trim(),
    focused: document.activeElement?.dataset.answer ?? null,
  };
"""

# The terminal's buffer as text lines, read from the emulator of the one terminal view.
TERMINAL_STATE = """
  const el = document.querySelector('.ssh-terminal__screen');
  const t = el && el.brinvaleTerminal;
  if (!t) return null;
  const b = t.buffer.active;
  const lines = [];
  for (let i = 0; i < b.length; i++) lines.push(b.getLine(i)?.translateToString(true) ?? '');
  return {lines, cols: t.cols, rows: t.rows,
          webgl: el.querySelector('canvas') !== null && el.querySelector('.xterm-rows') === null,
          focused: document.activeElement?.classList.contains('xterm-helper-textarea') ?? false};
"""

# Keeps the screen as it is when the end-of-session line is written, since the frame then
# closes the tab and removes the view.
WATCH_END = f"""
  const t = document.querySelector('.ssh-terminal__screen').brinvaleTerminal;
  window.__e2eEnded = null;
  t.onWriteParsed(() => {{
    if (window.__e2eEnded) return;
    const b = t.buffer.active;
    const lines = [];
    for (let i = 0; i < b.length; i++) lines.push(b.getLine(i)?.translateToString(true) ?? '');
    if (lines.some((l) => l.includes({ENDED!r}))) window.__e2eEnded = lines;
  }});
  return true;
"""


# The terminal's grid against the part of its element that is on screen (its content box
# cut to the window), the title bar, and every element from the terminal up to the document
# that is scrolled.
TERMINAL_FIT = """
  const el = document.querySelector('.ssh-terminal__screen');
  const t = el && el.brinvaleTerminal;
  if (!t) return null;
  const grid = el.querySelector('.xterm-screen').getBoundingClientRect();
  const box = el.getBoundingClientRect();
  const style = getComputedStyle(el);
  const top = Math.max(box.top + parseFloat(style.paddingTop), 0);
  const bottom = Math.min(box.bottom - parseFloat(style.paddingBottom), innerHeight);
  const left = Math.max(box.left + parseFloat(style.paddingLeft), 0);
  const right = Math.min(box.right - parseFloat(style.paddingRight), innerWidth);
  const scrolled = [];
  for (let n = el; n; n = n.parentElement) {
    if (n.scrollTop || n.scrollLeft) scrolled.push(`${n.tagName.toLowerCase()}.${n.classList[0] ?? ''} ${n.scrollTop}`);
  }
  const page = document.scrollingElement;
  if (page && (page.scrollTop || page.scrollLeft)) scrolled.push(`document ${page.scrollTop}`);
  const bar = document.querySelector('.app-title-bar').getBoundingClientRect();
  const buttons = [...document.querySelectorAll('.app-title-bar [data-view-button], .app-title-bar [data-window-control], '
                                               + '.app-title-bar button[aria-label="Open Settings"]')];
  const reachable = buttons.filter((b) => {
    const r = b.getBoundingClientRect();
    return b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
  });
  return {rows: t.rows, cols: t.cols, fontSize: t.options.fontSize,
          cellHeight: grid.height / t.rows, cellWidth: grid.width / t.cols,
          visibleHeight: bottom - Math.max(top, grid.top), visibleWidth: right - Math.max(left, grid.left),
          gridTop: grid.top, top, scrolled, titleBar: [bar.top, bar.bottom],
          titleButtons: [buttons.length, reachable.length]};
"""


def terminal_state(session):
    return session.script(TERMINAL_STATE)


def terminal_fit(session):
    return session.script(TERMINAL_FIT)


def grid_fits(fit):
    """Whether the rows and columns lie inside the visible part of the terminal, and the rows
    fill it (one more row would not fit)."""
    if fit is None:
        return False
    height = fit["rows"] * fit["cellHeight"]
    width = fit["cols"] * fit["cellWidth"]
    return (fit["gridTop"] >= fit["top"] - 0.5 and height <= fit["visibleHeight"] + 0.5
            and width <= fit["visibleWidth"] + 0.5 and fit["visibleHeight"] - height < fit["cellHeight"])


def check_fits_screen(c, session, label, marker, before):
    """After a change of the terminal's room or font: the terminal refits within the visible
    part of its element, both ways smaller than `before` (rows, cols), and `stty size` on the
    server says the same."""
    fit = poll(lambda: terminal_fit(session),
               lambda f: grid_fits(f) and f["rows"] < before[0] and f["cols"] < before[1])
    shown = None if fit is None else {k: fit[k] for k in ("rows", "cols", "cellHeight", "cellWidth",
                                                            "visibleHeight", "visibleWidth", "gridTop", "top")}
    c.check(f"{label}: rows and columns both shrink from {before}",
            fit is not None and fit["rows"] < before[0] and fit["cols"] < before[1], repr(shown))
    c.check(f"{label}: rows x cell height and columns x cell width fit the visible part of the terminal, "
            "and the rows fill its height", grid_fits(fit), repr(shown))
    size, _ = stty_size_after(session, marker)
    c.equal(f"{label}: stty size on the server is the fitted size", size,
            None if fit is None else (fit["rows"], fit["cols"]))
    return size


def check_frame_in_place(c, session, label):
    """The frame never scrolls: nothing from the terminal up to the document is scrolled and
    the title bar with its buttons is on screen."""
    fit = terminal_fit(session)
    c.equal(f"{label}: nothing around the terminal is scrolled", fit["scrolled"], [])
    c.check(f"{label}: the title bar is at the top of the window and its buttons take clicks",
            fit["titleBar"][0] == 0 and fit["titleBar"][1] > 0
            and fit["titleButtons"][0] >= 6 and fit["titleButtons"][0] == fit["titleButtons"][1],
            f"title bar {fit['titleBar']}, buttons (found, reachable) {fit['titleButtons']}")


def type_text(session, text):
    """Types into the focused element as real key presses ("\\n" is Enter)."""
    actions = []
    for ch in text:
        key = "\ue007" if ch == "\n" else ch
        actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
    session.post("/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})


def lines_of(state):
    return [] if state is None else [line.rstrip() for line in state["lines"]]


def wait_line(session, accept, deadline_seconds=20):
    return poll(lambda: terminal_state(session), lambda s: s is not None and any(accept(l) for l in lines_of(s)),
                deadline_seconds)


def stty_size_after(session, marker):
    """Runs `stty size` tagged with a marker and answers (rows, cols) it printed, or None."""
    type_text(session, f"echo {marker} $(stty size)\n")
    pattern = re.compile(rf"^{marker} (\d+) (\d+)$")
    state = wait_line(session, lambda l: pattern.match(l) is not None)
    for line in lines_of(state):
        m = pattern.match(line)
        if m:
            return (int(m.group(1)), int(m.group(2))), state
    return None, state


def host_fingerprint(sshd_dir):
    out = subprocess.run(["ssh-keygen", "-lf", os.path.join(sshd_dir, "ssh_host_ed25519_key.pub")],
                         capture_output=True, text=True, check=True).stdout
    return out.split()[1]


def check_connect(c, session, port, sshd_dir, out_dir):
    tabs = session.script(START_CONNECT, port, USER, PASSWORD)
    c.check("while the connect runs its tab is there, connecting under a temp- id",
            len(tabs) == 1 and tabs[0]["id"].startswith("temp-") and tabs[0]["status"] == "connecting", repr(tabs))

    prompt = poll(lambda: session.script(PROMPT_STATE), lambda p: p is not None, 20)
    c.check("the unknown host key is put to the user", prompt is not None and prompt["title"] == "Unknown Host Key",
            repr(prompt))
    if prompt is None:
        return None
    c.equal("the prompt shows the server's key type", prompt["algorithm"], "ssh-ed25519")
    c.equal("the prompt shows the server's SHA-256 fingerprint", prompt["fingerprint"], host_fingerprint(sshd_dir))
    c.equal("the accept button holds the focus for an unknown key", prompt["focused"], "accept")
    save_screenshot(session, out_dir, "ssh-host-key-prompt.png")

    click(session, '[data-answer="accept"]')
    result = poll(lambda: session.script("return window.__e2eConnect;"), lambda r: r["state"] != "running", 20)
    c.equal("after the click on Trust & Connect the connect answers a session id", result["state"], "ok")
    c.equal("the prompt is gone", session.script(PROMPT_STATE), None)
    return result.get("id")


def check_terminal(c, session, out_dir):
    state = wait_line(session, lambda l: l.endswith("$"))
    c.check("the terminal tab shows the shell prompt", state is not None and any(l.endswith("$") for l in lines_of(state)),
            repr(lines_of(state)[-5:] if state else None))
    if state is None:
        return False
    print(f"note - terminal renderer: {'WebGL' if state['webgl'] else 'DOM'}", flush=True)
    c.equal("the terminal has the keyboard focus", state["focused"], True)

    type_text(session, "echo hi\n")
    state = wait_line(session, lambda l: l == "hi")
    c.check("typing `echo hi` shows hi in the terminal", "hi" in lines_of(state), repr(lines_of(state)[-5:]))

    size, state = stty_size_after(session, "size-before")
    c.equal("stty size is the terminal's own size", size, (state["rows"], state["cols"]))
    save_screenshot(session, out_dir, "ssh-terminal.png")

    session.post("/window/rect", {"width": 1000, "height": 640})
    resized = poll(lambda: terminal_state(session), lambda s: s is not None and (s["rows"], s["cols"]) != size)
    c.check("a window resize refits the terminal", resized is not None and (resized["rows"], resized["cols"]) != size,
            repr((resized["rows"], resized["cols"]) if resized else None))
    after, state = stty_size_after(session, "size-after")
    c.equal("after the resize stty size follows the terminal", after, (state["rows"], state["cols"]))
    c.check("the size really changed", after is not None and after != size, f"{size} -> {after}")
    after = check_fits_screen(c, session, "a smaller window", "size-smaller", size)
    save_screenshot(session, out_dir, "ssh-terminal-resized.png")
    check_zoom(c, session, out_dir, after)
    return True


def check_zoom(c, session, out_dir, before):
    """A screen full of output, the font made larger twice with Ctrl+=, then Enter and more
    typing at the bottom row: the terminal refits to the room it has, and the frame with its
    title bar stays where it is."""
    type_text(session, "seq 1 200\n")
    wait_line(session, lambda l: l == "200")
    font = terminal_fit(session)["fontSize"]
    press_keys(session, [CONTROL], "=")
    press_keys(session, [CONTROL], "=")
    zoomed = poll(lambda: terminal_fit(session), lambda f: f["fontSize"] == font + 2)
    c.equal("Ctrl+= twice makes the terminal font two steps larger", zoomed["fontSize"], font + 2)
    type_text(session, "\n")
    check_frame_in_place(c, session, "after zooming and Enter")
    check_fits_screen(c, session, "a larger font", "size-zoomed", before)
    check_frame_in_place(c, session, "after typing at the bottom of the zoomed terminal")
    save_screenshot(session, out_dir, "ssh-terminal-zoomed.png")
    press_keys(session, [CONTROL], "0")
    reset = poll(lambda: terminal_fit(session), lambda f: f["fontSize"] == font and grid_fits(f))
    c.check("Ctrl+0 brings the font back and the terminal refits", reset["fontSize"] == font and grid_fits(reset),
            repr(reset))


# The types another program may offer copied text as: xclip's own default (UTF8_STRING, as
# xterm and many X programs offer it), and the type GTK and Qt programs and the browsers add.
TEXT_TARGETS = [("xclip's default type", None), ("text/plain", "text/plain;charset=utf-8")]


def put_on_clipboard(harness, text, target=None):
    """Makes another program (xclip) the owner of the X clipboard, offering `text` as the
    type given (xclip's default when none), until it is stopped."""
    xclip = shutil.which("xclip")
    if xclip is None:
        raise RuntimeError("xclip is missing (scripts/lib.sh installs it with the test packages)")
    typed = [] if target is None else ["-target", target]
    owner = subprocess.Popen([xclip, "-selection", "clipboard", "-quiet", *typed],
                             stdin=subprocess.PIPE, env=harness.env(),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    owner.stdin.write(text.encode())
    owner.stdin.close()
    # It owns the selection once it answers a request for it.
    poll(lambda: harness.x_tool(xclip, "-selection", "clipboard", "-o", *typed), lambda t: t == text)
    return owner


# Where the terminal is on the screen: the window's place and the middle of the terminal in it.
TERMINAL_POINT = """
  const box = document.querySelector('.ssh-terminal__screen').getBoundingClientRect();
  return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
"""


def press_on_terminal(session, keys_tool, harness, *keysyms):
    """Presses the keys into the terminal as real X input, through the X server as a keyboard
    does (WebDriver's keys reach the page past the window's own key handling)."""
    window = session.get("/window/rect")
    x, y = session.script(TERMINAL_POINT)
    subprocess.run([keys_tool, str(window["x"] + x), str(window["y"] + y), *keysyms], env=harness.env(),
                   check=True, timeout=30)


def check_paste(c, session, harness, keys_tool):
    """Ctrl+Shift+V, pressed on the keyboard, pastes what another program copied, whichever
    text type it offers: the text reaches the shell, which runs it. The key press that pasted
    grants no further read: one the page asks for afterwards without a key press is refused."""
    for label, target in TEXT_TARGETS:
        token = "pasted-" + secrets.token_hex(4)
        owner = put_on_clipboard(harness, f"echo {token}", target)
        try:
            press_on_terminal(session, keys_tool, harness, "Control_L", "Shift_L", "v")
            state = wait_line(session, lambda l: l.endswith(f"echo {token}"))
            c.check(f"{label}: Ctrl+Shift+V types the text another program put on the clipboard into the terminal",
                    any(l.endswith(f"echo {token}") for l in lines_of(state)), repr(lines_of(state)[-4:]))
            c.equal(f"{label}: the page reads no clipboard without a key press of its own",
                    session.bridge("plugin:clipboard-manager|read_text"),
                    {"error": "The clipboard is read only for a key press"})
            type_text(session, "\n")
            state = wait_line(session, lambda l: l == token)
            c.check(f"{label}: the pasted command runs in the shell", token in lines_of(state), repr(lines_of(state)[-4:]))
        finally:
            owner.terminate()
            owner.wait(timeout=10)



# Notes whether the end of the flood was on the screen when the first typed key reached
# the terminal's input.
WATCH_FLOOD = """
  const t = document.querySelector('.ssh-terminal__screen').brinvaleTerminal;
  const flood = window.__e2eFlood = {typed: false, endedWhenTyped: null};
  const typed = t.onData(() => {
    if (flood.typed) return;
    flood.typed = true;
    const b = t.buffer.active;
    flood.endedWhenTyped = false;
    for (let j = 0; j < b.length; j++) {
      if ((b.getLine(j)?.translateToString(true) ?? '').trimEnd() === 'flood-end') flood.endedWhenTyped = true;
    }
  });
  window.__e2eFloodDone = () => typed.dispose();
  return true;
"""


FLOOD = "for i in 1 2 3 4 5 6 7 8; do seq 1 300000; done; echo flood-end"


def check_flood(c, session):
    """Several runs of `seq 1 300000` in a row, with a command typed while they are drawn:
    the page takes the keys during the flood and keeps answering, the keys are echoed and
    the command runs after the flood."""
    marker = "echo typed-during-flood"
    session.script(WATCH_FLOOD)
    type_text(session, FLOOD + "\n")
    running = wait_line(session, lambda l: l.isdigit() and int(l) > 1000)
    c.check("the flood streams into the terminal", running is not None and "flood-end" not in lines_of(running))
    type_text(session, marker + "\n")
    c.equal("during the flood the page answers scripts", session.script("return 'page answers';"), "page answers")
    state = wait_line(session, lambda l: l == "typed-during-flood", 180)
    lines = lines_of(state)
    flood = session.script("window.__e2eFloodDone(); return window.__e2eFlood;")
    c.check("the flood reaches the screen to its end", "flood-end" in lines, repr(lines[-8:]))
    c.check("keys typed while the flood is drawn reach the terminal before its end shows",
            flood["typed"] and flood["endedWhenTyped"] is False, repr(flood))
    c.check("the keys typed during the flood are echoed", any(l.endswith(marker) for l in lines), repr(lines[-8:]))
    c.check("the command typed during the flood runs after it", "typed-during-flood" in lines, repr(lines[-8:]))
    type_text(session, "echo still-typing\n")
    state = wait_line(session, lambda l: l == "still-typing")
    c.check("after the flood typing echoes and runs at once", "still-typing" in lines_of(state), repr(lines_of(state)[-4:]))


AUTOMATIC_RECONNECT = f"""
  const store = {STORE};
  try {{
    await store.reconnect(arguments[0], {{automatic: true}});
    return {{answer: 'reconnected', tabs: store.sessions.length}};
  }} catch (e) {{
    return {{answer: e.name + ': ' + e.message, tabs: store.sessions.length}};
  }}
"""


def check_reload(c, session, session_id):
    """A page reload keeps the session: the tab comes back from the back end's list, the
    terminal shows the history, and the remembered request holds no password, so an
    automatic reconnect is refused instead of trying an empty one."""
    stored = session.script("return sessionStorage.getItem('brinvale_last_connect_configs');") or ""
    c.check("the remembered request in session storage holds no password",
            session_id in stored and PASSWORD not in stored and '"value":""' in stored, stored)
    session.post("/refresh", {})
    wait_frame_ready(session)
    state = wait_line(session, lambda l: l == "hi")
    c.check("after a reload the terminal shows the session's history", "hi" in lines_of(state),
            repr(lines_of(state)[-5:] if state else None))
    tabs = session.script(f"return {STORE}.sessions.map((t) => [t.sessionId, t.status]);")
    c.equal("after a reload the tab is rebuilt from the back end", tabs, [[session_id, "connected"]])
    c.equal("after a reload the automatic reconnect of the password session is refused",
            session.script(AUTOMATIC_RECONNECT, session_id),
            {"answer": "AutoReconnectStopped: Automatic reconnect stopped: the password must be entered again", "tabs": 1})
    click(session, ".ssh-terminal__screen")


def check_exit(c, session):
    session.script(WATCH_END)
    type_text(session, "exit\n")
    ended = poll(lambda: session.script("return window.__e2eEnded;"), lambda e: e is not None, 20)
    lines = [] if ended is None else [line.rstrip() for line in ended]
    c.check(f"exit writes {ENDED} into the terminal after the last output",
            ENDED in lines and lines.index(ENDED) > max((i for i, l in enumerate(lines) if l.endswith("exit")), default=-1),
            repr(lines[-6:]))
    tabs = poll(lambda: session.script("return document.querySelectorAll('.header-session-tab').length;"), lambda n: n == 0)
    c.equal("the ended session's tab closes", tabs, 0)
    c.equal("the back end holds no session any more", session.bridge("ssh_list_sessions"), {"ok": []})


def ssh_checks(c, harness, args):
    sshd_dir = os.path.join(harness.root, "sshd")
    port = free_port()
    subprocess.run([SSHD, "start", sshd_dir, str(port)], check=True, stdout=subprocess.DEVNULL)
    harness.start_xvfb()
    harness.start_driver()
    wait_until_ready(harness.driver_url)
    session = start_session(harness)
    wait_frame_ready(session)

    session_id = check_connect(c, session, port, sshd_dir, args.out)
    if session_id and check_terminal(c, session, args.out):
        check_paste(c, session, harness, args.keys)
        check_reload(c, session, session_id)
        check_flood(c, session)
        check_exit(c, session)
    end_session(c, harness, session, "ssh terminal")


def stop_sshd(harness):
    subprocess.run([SSHD, "stop", os.path.join(harness.root, "sshd")], check=False)


def main():
    args = command_line(__doc__, ("--keys", "the brinvale_xtest_keys test tool"))
    sys.exit(run_checks(args, "all ssh terminal checks passed", ssh_checks, stop_sshd))


if __name__ == "__main__":
    main()
