#!/usr/bin/python3
"""End-to-end run of the dual-pane file browser in the real Brinvale window against a real
OpenSSH server on loopback: the panes before any session, connect, create a folder in the
remote pane, rename it, delete it (the listing and the server's disk following each step),
change a file's mode through the permissions dialog, open and scroll a folder of 100,000
entries, and a screenshot of the two panes; at the end the browser's keys do nothing behind
the connection manager and the host-key prompt, whose keys are their own. Needs nothing running beforehand and stops
everything it started, also on failure.

    browser_e2e.py --app build/src/platform/window/brinvale --out build/e2e [--keep]
"""

import argparse
import os
import pwd
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import SKIPPED, run_against_sshd  # noqa: E402
from ssh_terminal_e2e import PASSWORD, PROMPT_STATE, STORE, USER, type_text  # noqa: E402
from window_e2e import CONTROL, click, poll, press_chord, press_keys, save_screenshot  # noqa: E402

# The page's Pinia stores, reached through the mounted application.
STORES = "const pinia = document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$pinia;"
BIG_COUNT = 100_000
# The run's folders in the test user's home, named per run: other runs may share that user.
WORK, BIG = f"e2e-{os.getpid()}", f"big-{os.getpid()}"

# Whether this build has what the journey needs: the session store and the browser.
PARTS_PRESENT = STORES + """
  return {store: pinia._s.has('ssh'), browser: !!document.querySelector('.sftp-browser')};
"""
F2, F5, DELETE, ENTER, SHIFT = "\ue032", "\ue035", "\ue017", "\ue007", "\ue008"
BACKSPACE, ESCAPE = "\ue003", "\ue00c"


START_CONNECT = """
  window.__e2eConnect = null;
  """ + STORE + """.connect(
    {host: '127.0.0.1', port: arguments[0], username: arguments[1], auth: {type: 'Password', value: arguments[2]}},
    arguments[3],
  ).then((id) => { window.__e2eConnect = {id}; }, (error) => { window.__e2eConnect = {error: String(error?.message ?? error)}; });
  return true;
"""

# What the remote pane shows: its path, its drawn rows and the count in its header.
REMOTE_PANE = """
  const pane = document.querySelector('.sftp-pane[data-pane="remote"]');
  if (!pane) return null;
  const rows = [...pane.querySelectorAll('tr[data-entry-row]')];
  const body = pane.querySelector('.pane-body');
  return {
    path: [...pane.querySelectorAll('.breadcrumb-bar .segment')].map((s) => s.dataset.path).pop() ?? null,
    names: rows.map((r) => r.dataset.name),
    selected: rows.filter((r) => r.dataset.selected === 'true').map((r) => r.dataset.name),
    count: pane.querySelector('.pane-count')?.textContent ?? '',
    loading: !!pane.querySelector('.pane-loading'),
    error: pane.querySelector('.pane-error')?.textContent ?? null,
    scrollHeight: body?.scrollHeight ?? 0,
    clientHeight: body?.clientHeight ?? 0,
    toast: document.querySelector('.browser-toast .toast-text')?.textContent ?? null,
  };
"""

# Scrolls the remote pane in steps through the whole 100,000-entry folder, one step per
# animation frame, and reports the longest frame and the most rows drawn at once.
SCROLL_THROUGH = """
  const body = document.querySelector('.sftp-pane[data-pane="remote"] .pane-body');
  const steps = 120;
  let step = 0, last = performance.now(), worst = 0, most = 0;
  function frame(now) {
    worst = Math.max(worst, now - last);
    last = now;
    most = Math.max(most, body.querySelectorAll('tr[data-entry-row]').length);
    if (step > steps) {
      const rows = [...body.querySelectorAll('tr[data-entry-row]')].map((r) => r.id);
      done({worst, most, lastRow: rows[rows.length - 1] ?? null, scrollTop: body.scrollTop});
      return;
    }
    body.scrollTop = (body.scrollHeight - body.clientHeight) * step / steps;
    body.dispatchEvent(new Event('scroll'));
    step += 1;
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
"""


# Lists a folder straight through the page's message handler, decoding the reply as invoke
# does, and reports how long that took in the page.
TIMED_LISTING = """
  const t0 = performance.now();
  window.webkit.messageHandlers.brinvale.postMessage({cmd: 'sftp_list_remote', args: {sessionId: arguments[0], path: arguments[1]}})
    .then((reply) => { if (typeof reply === 'string') JSON.parse(reply); done(performance.now() - t0); },
          (e) => done(String(e)));
"""

# Whether the remote pane shows the big folder yet.
BIG_SHOWN = """
  const shown = (path, count) => {
    const pane = document.querySelector('.sftp-pane[data-pane="remote"]');
    const last = [...(pane?.querySelectorAll('.breadcrumb-bar .segment') ?? [])].map((s) => s.dataset.path).pop();
    return last === path && (pane.querySelector('.pane-count')?.textContent ?? '').includes(`${count} items`);
  };
"""
PROBE = BIG_SHOWN + "return {one: 1, shown: shown(arguments[0], arguments[1])};"

# Records each key the page sees, and whether a listing of the big folder's size was shown then.
KEY_WATCH = """
  window.__e2eKeys = [];
  const count = arguments[0];
  document.addEventListener('keydown', (e) => {
    const pane = document.querySelector('.sftp-pane[data-pane="remote"]');
    window.__e2eKeys.push({key: e.key, shown: (pane?.querySelector('.pane-count')?.textContent ?? '').includes(`${count} items`)});
  }, true);
  return true;
"""


# The panes before any session: which one is active, and the local pane's tools that need one.
FIRST_LAUNCH = """
  const pane = (name) => document.querySelector(`.sftp-pane[data-pane="${name}"]`);
  const titles = [...(pane('local')?.querySelectorAll('header button') ?? [])].map((b) => b.title);
  return {local: pane('local')?.dataset.active ?? null, remote: pane('remote')?.dataset.active ?? null,
          sessionTools: titles.filter((t) => t.startsWith('Compare with') || t.includes('Synchronized Browsing'))};
"""

# The remote pane's tool buttons and path-bar marks that carry an icon, and whether each is drawn.
TOOL_ICONS = """
  const pane = document.querySelector('.sftp-pane[data-pane="remote"]');
  return [...pane.querySelectorAll('header button, .breadcrumb-bar button, .breadcrumb-bar .location-icon')]
    .filter((el) => el.querySelector('.catppuccin-icon'))
    .map((el) => {
      const box = el.querySelector('.catppuccin-icon svg')?.getBoundingClientRect();
      return {title: el.title, drawn: !!box && box.width > 0 && box.height > 0};
    });
"""
MODE_FILE = "mode.txt"
UPLOAD_FILE = "upload-me.txt"

# A pane's header: its tool buttons by title, and the texts of its open drop-down menus.
PANE_HEADER = """
  const pane = document.querySelector(`.sftp-pane[data-pane="${arguments[0]}"]`);
  const header = pane?.querySelector('header');
  if (!header) return null;
  // An entry's name and folder, without the text of its icon's drawing.
  const textOf = (item) => item.classList.contains('wsl-distribution')
    ? `${item.querySelector('.wsl-name').textContent} ${item.querySelector('.wsl-folder').textContent}`
    : item.textContent.replace(/\\s+/g, ' ').trim();
  const items = (css) => {
    const menu = header.querySelector(css);
    return menu ? [...menu.children].map(textOf) : null;
  };
  return {
    titles: [...header.querySelectorAll('button')].map((b) => b.title).filter((t) => t),
    source: items('.pane-source-menu'),
    wsl: items('.pane-wsl-menu'),
  };
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def remote_state(session):
    return session.script(REMOTE_PANE)


def run_as_user(*command):
    subprocess.run(["runuser", "-u", USER, "--", *command], check=True)


def make_big_folder(path):
    """A folder of BIG_COUNT empty files owned by the test user, made straight on the disk."""
    os.makedirs(path, exist_ok=True)
    for i in range(BIG_COUNT):
        open(os.path.join(path, f"entry{i:06d}.txt"), "w").close()
    user = pwd.getpwnam(USER)
    for name in os.listdir(path):
        os.chown(os.path.join(path, name), user.pw_uid, user.pw_gid)
    os.chown(path, user.pw_uid, user.pw_gid)


def right_click_empty_remote(session):
    """A right click on the empty space below the remote pane's rows."""
    session.script("""
      const body = document.querySelector('.sftp-pane[data-pane="remote"] .pane-body');
      const box = body.getBoundingClientRect();
      body.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,
        clientX: box.left + box.width / 2, clientY: box.bottom - 10}));
      return true;
    """)


def click_row(session, name):
    click(session, f'.sftp-pane[data-pane="remote"] tr[data-name="{name}"] .entry-name')


def accept_host_key(session):
    """Answers the unknown-host-key prompt of the first connection with Trust & Connect."""
    found = poll(lambda: session.script(
        "return !!document.querySelector('[data-answer=\"accept\"]');"), lambda v: v, 20)
    if found:
        click(session, '[data-answer="accept"]')
    return found


def connect_page(c, session, port, folder):
    """Connects the page to the test server as the test user, starting in the folder, and
    trusts the server's key."""
    pending = session.script(START_CONNECT, port, USER, PASSWORD, folder)
    c.check("the connection starts", pending is True)
    accept_host_key(session)
    connected = poll(lambda: session.script("return window.__e2eConnect;"), lambda v: v is not None, 30)
    c.check("the page connects to the test server", connected is not None and "id" in connected, repr(connected))
    return connected


def parse_arguments(doc):
    """The command line every window test of the browser takes."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--app", required=True, help="the brinvale executable")
    parser.add_argument("--out", required=True, help="folder for the screenshots and logs")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folders")
    return parser.parse_args()


def wait_focused_input(session, placeholder):
    """Waits until the dialog's text field has the focus, so that no typed key is lost."""
    poll(lambda: session.script("return document.activeElement?.getAttribute('placeholder') ?? null;"),
         lambda v: v == placeholder, 10)


def go_to(session, path):
    """Types a folder into the active pane's path bar (Ctrl+L) and opens it."""
    press_chord(session, CONTROL, "l")
    poll(lambda: session.script("return document.activeElement?.classList.contains('path-input') ?? false;"), lambda v: v, 5)
    press_keys(session, [CONTROL], "a")
    type_text(session, path)
    press_keys(session, [], ENTER)


def check_journey(c, session, home, out_dir):
    work = os.path.join(home, WORK)
    poll(lambda: remote_state(session), lambda s: s is not None and s["path"] == home, 30)
    go_to(session, work)
    state = poll(lambda: remote_state(session), lambda s: s is not None and s["path"] == work and "seed.txt" in s["names"], 30)
    c.check("the remote pane lists the session's start folder", state and "seed.txt" in state["names"], repr(state))

    right_click_empty_remote(session)
    poll(lambda: session.script("return !!document.querySelector('.sftp-context-menu [data-item=\"newFolder\"]');"), lambda v: v)
    click(session, '.sftp-context-menu [data-item="newFolder"]')
    wait_focused_input(session, "Directory name")
    type_text(session, "made-by-e2e")
    press_keys(session, [], ENTER)
    state = poll(lambda: remote_state(session), lambda s: "made-by-e2e" in s["names"])
    c.check("a new folder shows in the remote listing", "made-by-e2e" in state["names"], repr(state["names"]))
    c.check("the new folder exists on the server", os.path.isdir(os.path.join(work, "made-by-e2e")))

    click_row(session, "made-by-e2e")
    press_keys(session, [], F2)
    wait_focused_input(session, "New name")
    press_keys(session, [CONTROL], "a")
    type_text(session, "renamed-by-e2e")
    press_keys(session, [], ENTER)
    state = poll(lambda: remote_state(session), lambda s: "renamed-by-e2e" in s["names"])
    c.check("the renamed folder shows under its new name only",
            "renamed-by-e2e" in state["names"] and "made-by-e2e" not in state["names"], repr(state["names"]))
    c.check("the server has the folder under its new name",
            os.path.isdir(os.path.join(work, "renamed-by-e2e")) and not os.path.exists(os.path.join(work, "made-by-e2e")))

    click_row(session, "renamed-by-e2e")
    press_keys(session, [], DELETE)
    poll(lambda: session.script("return !!document.querySelector('.delete-confirm-button');"), lambda v: v)
    click(session, ".delete-confirm-button")
    state = poll(lambda: remote_state(session), lambda s: "renamed-by-e2e" not in s["names"])
    c.check("the deleted folder leaves the listing", "renamed-by-e2e" not in state["names"], repr(state["names"]))
    c.check("the folder is gone from the server", not os.path.exists(os.path.join(work, "renamed-by-e2e")))
    toast = poll(lambda: remote_state(session)["toast"], lambda t: t and "Successfully deleted" in t)
    c.check("the deletion reports its success", bool(toast) and "renamed-by-e2e" in toast, repr(toast))
    save_screenshot(session, out_dir, "browser-two-panes.png")


def check_first_launch(c, session):
    state = session.script(FIRST_LAUNCH)
    c.check("without a session the local pane is the active one",
            state["local"] == "true" and state["remote"] == "false", repr(state))
    c.check("without a session the local pane offers no compare or synchronized browsing",
            state["sessionTools"] == [], repr(state["sessionTools"]))


def check_tool_icons(c, session):
    icons = session.script(TOOL_ICONS)
    c.check("the remote pane's tools are drawn by the icon set", len(icons) >= 10 and all(i["drawn"] for i in icons), repr(icons))


def header_button(pane, title):
    return f'.sftp-pane[data-pane="{pane}"] header button[title="{title}"]'


def check_pane_header(c, session, home, local_home, out_dir):
    """The panes' tools as the header shows them: with a selection its transfer and its
    deletion (and the upload going to the server), folder pairing, settings and search, the
    source menu with its headings, and the WSL menu of a machine without WSL."""
    header = lambda pane: session.script(PANE_HEADER, pane)  # noqa: E731
    # The deletion's notice lies over the right pane's header for a while.
    poll(lambda: session.script("return !!document.querySelector('.browser-toast');"), lambda shown: not shown, 15)
    remote = header("remote")
    c.check("the remote pane offers the remote search",
            "Recursive Remote Search & SSH Grep (Ctrl+Shift+F)" in remote["titles"], repr(remote["titles"]))
    click_row(session, "seed.txt")
    remote = poll(lambda: header("remote"), lambda h: any("selected item(s)" in t for t in h["titles"]))
    c.equal("a remote selection offers its download and its deletion",
            [t for t in remote["titles"] if "selected item(s)" in t],
            ["Download 1 selected item(s) to local (Alt+F5)", "Delete 1 selected item(s) from server (F8 / Delete)"])

    local = header("local")
    for title in ("Directory Watcher & Live Auto-Upload (Folder Pairing)", "Settings (Transfers, Master Password, Protocols)",
                  "Browse WSL Linux distributions"):
        c.check(f"the local pane offers {title!r}", title in local["titles"], repr(local["titles"]))
    click(session, f'.sftp-pane[data-pane="local"] tr[data-name="{UPLOAD_FILE}"] .entry-name')
    local = poll(lambda: header("local"), lambda h: any("selected item(s)" in t for t in h["titles"]))
    c.equal("a local selection offers its upload and its deletion",
            [t for t in local["titles"] if "selected item(s)" in t],
            ["Upload 1 selected item(s) to remote (Alt+F5)", "Delete 1 selected item(s) (F8 / Delete)"])
    session.async_script("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
    save_screenshot(session, out_dir, "pane-header-selection.png")
    click(session, header_button("local", "Upload 1 selected item(s) to remote (Alt+F5)"))
    uploaded = os.path.join(home, WORK, UPLOAD_FILE)
    there = poll(lambda: open(uploaded).read() if os.path.exists(uploaded) else None, lambda t: t is not None, 30)
    c.equal("the header's upload puts the file on the server", there, "uploaded from the header\n")

    click(session, '.sftp-pane[data-pane="local"] .pane-source-button')
    local = poll(lambda: header("local"), lambda h: h["source"])
    c.equal("the left pane's source menu lists Local Files and the session under their headings",
            local["source"], ["Select Pane Source", "✓Local Files", "Remote Sessions", f"{USER}@127.0.0.1 (SFTP)"])
    click(session, ".sftp-pane[data-pane='local'] .pane-body")
    poll(lambda: header("local"), lambda h: h["source"] is None, 5)

    click(session, header_button("local", "Browse WSL Linux distributions"))
    local = poll(lambda: header("local"), lambda h: h["wsl"] and "Scanning distros..." not in h["wsl"])
    c.equal("without WSL the menu says so and offers the Ubuntu-24.04 shortcut", local["wsl"],
            ["WSL Distributions", "No running WSL distros detected.", "Ubuntu-24.04 //wsl.localhost/Ubuntu-24.04"])
    c.equal("this machine lists no WSL distribution", session.bridge("sftp_get_wsl_distros"), {"ok": []})
    session.async_script("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
    save_screenshot(session, out_dir, "pane-header-wsl-menu.png")
    click(session, ".sftp-pane[data-pane='local'] .pane-body")
    poll(lambda: header("local"), lambda h: h["wsl"] is None, 5)


def check_permissions(c, session, home):
    """Types 0600 key by key into the permissions dialog of a 0644 file, opened from its
    permissions cell, and reads the mode back from the server's disk."""
    path = os.path.join(home, WORK, MODE_FILE)
    cell = f'.sftp-pane[data-pane="remote"] tr[data-name="{MODE_FILE}"] .permissions-cell'
    shown = poll(lambda: session.script(f"return !!document.querySelector('{cell}');"), lambda v: v)
    c.check("the remote pane lists the file whose mode is changed", shown)
    click(session, cell)
    opened = poll(lambda: session.script("return !!document.querySelector('.numeric-field');"), lambda v: v)
    c.check("a click on the permissions cell opens the permissions dialog", opened)
    click(session, ".numeric-field")
    press_keys(session, [CONTROL], "a")
    type_text(session, "0600")
    typed = session.script("return document.querySelector('.numeric-field')?.value ?? null;")
    c.equal("the numeric field keeps the four typed digits", typed, "0600")
    click(session, ".apply-button")
    mode = poll(lambda: os.stat(path).st_mode & 0o7777, lambda m: m == 0o600)
    c.equal("typing 0600 gives the file mode 600 on the server", oct(mode), oct(0o600))
    poll(lambda: session.script("return !!document.querySelector('.numeric-field');"), lambda v: not v)


def open_big_folder(c, session, big):
    """Opens the big folder and, until the pane shows it, asks the page a trivial question and
    presses a harmless key over and over. Returns the answers with the time each came, the
    keys the page saw (and whether the listing was in by then), and how long the load took."""
    session.script(KEY_WATCH, BIG_COUNT)
    start = time.monotonic()
    go_to(session, big)
    # While the listing loads, the path bar still takes typing.
    press_chord(session, CONTROL, "l")
    type_text(session, "x")
    echoed = session.script("return document.activeElement?.value?.endsWith('x') ?? false;")
    c.check("the path bar still takes typing while the big folder loads", echoed)
    press_keys(session, [], "\ue00c")  # Escape leaves the edit
    answers = []
    while time.monotonic() - start < 120:
        answer = session.script(PROBE, big, BIG_COUNT)
        answers.append((time.monotonic() - start, answer))
        if answer["shown"]:
            break
        press_keys(session, [], SHIFT)
        time.sleep(0.05)
    keys = session.script("return window.__e2eKeys;") or []
    return answers, keys, time.monotonic() - start


def check_big_folder(c, session, home, out_dir):
    big = os.path.join(home, BIG)
    elapsed = session.async_script(TIMED_LISTING, session.script("return window.__e2eConnect.id;"), big)
    print(f"note - sftp_list_remote of {BIG_COUNT} entries through the page's message handler: {elapsed} ms", flush=True)

    answers, keys, load_seconds = open_big_folder(c, session, big)
    c.check("the page answers a script while the big folder loads",
            any(a["one"] == 1 and not a["shown"] for _, a in answers), f"{len(answers)} answers")
    c.check("a key press reaches the page while the big folder loads",
            any(k["key"] == "Shift" and not k["shown"] for k in keys), repr(keys[:5]))
    times = [0.0] + [t for t, _ in answers]
    longest = max(b - a for a, b in zip(times, times[1:]))
    print(f"note - opening the {BIG_COUNT}-entry folder in the window: {load_seconds:.1f} s; "
          f"longest wait for the page meanwhile: {longest:.1f} s over {len(answers)} answers", flush=True)

    state = poll(lambda: remote_state(session), lambda s: s["path"] == big and f"{BIG_COUNT} items" in s["count"], 120)
    c.check("the 100,000-entry folder opens", f"{BIG_COUNT} items" in state["count"], repr(state["count"]))
    c.check("only a window of rows is drawn", 0 < len(state["names"]) <= 200, f"{len(state['names'])} rows drawn")
    # One frame can take a few hundred milliseconds on a busy machine with software rendering.
    result = session.long_async_script(180, SCROLL_THROUGH)
    c.check("scrolling to the end draws the last entry", result["lastRow"] == f"remote-row-{BIG_COUNT - 1}", repr(result))
    c.check("scrolling never draws more than the row window", result["most"] <= 200, repr(result))
    print(f"note - longest frame while scrolling: {result['worst']:.0f} ms", flush=True)
    save_screenshot(session, out_dir, "browser-big-folder.png")


# What the keys pressed behind a dialog could have done: the editor, a delete confirmation,
# another folder in the remote pane.
BEHIND = """
  const pane = document.querySelector('.sftp-pane[data-pane="remote"]');
  return {
    editor: !!document.querySelector('.file-editor'),
    deleteAsked: !!document.querySelector('.delete-confirm-button'),
    path: [...(pane?.querySelectorAll('.breadcrumb-bar .segment') ?? [])].map((s) => s.dataset.path).pop() ?? null,
    manager: !!document.querySelector('.connection-manager'),
    hostKey: !!document.querySelector('[role="alertdialog"]'),
    tabs: document.querySelectorAll('.header-session-tab').length,
  };
"""

# A file row of the remote pane that lies wholly in the pane's visible part.
VISIBLE_FILE_ROW = """
  const body = document.querySelector('.sftp-pane[data-pane="remote"] .pane-body');
  if (!body) return null;
  const box = body.getBoundingClientRect();
  const row = [...body.querySelectorAll('tr[data-entry-row]')].find((r) => {
    const rect = r.getBoundingClientRect();
    return rect.top >= box.top + 30 && rect.bottom <= box.bottom - 10 && r.dataset.name.startsWith('entry');
  });
  return row?.dataset.name ?? null;
"""

START_SECOND_CONNECT = """
  window.__e2eSecond = null;
  """ + STORE + """.connect({host: 'localhost', port: arguments[0], username: arguments[1], auth: {type: 'Password', value: arguments[2]}})
    .then((id) => { window.__e2eSecond = {id}; }, (error) => { window.__e2eSecond = {error: String(error?.message ?? error)}; });
  return true;
"""


def check_keys_behind_dialogs(c, session, port):
    """With a file selected in the remote pane, Enter, Backspace and Delete behind the
    connection manager do nothing in the browser, and Escape closes the manager; with the
    host-key prompt of a second connection up, Enter answers the prompt (its accept button
    has the focus) and opens no editor on the file behind it."""
    name = poll(lambda: session.script(VISIBLE_FILE_ROW), lambda n: n is not None, 30)
    click_row(session, name)
    before = session.script(BEHIND)
    click(session, 'button[aria-label="Open Connection Manager"]')
    poll(lambda: session.script(BEHIND), lambda b: b["manager"])
    for key in (ENTER, BACKSPACE, DELETE):
        press_keys(session, [], key)
    after = poll(lambda: session.script(BEHIND), lambda b: b["editor"] or b["deleteAsked"] or b["path"] != before["path"], 2)
    c.equal("behind the connection manager, Enter, Backspace and Delete leave the browser as it was",
            (after["editor"], after["deleteAsked"], after["path"]), (False, False, before["path"]))
    press_keys(session, [], ESCAPE)
    after = poll(lambda: session.script(BEHIND), lambda b: not b["manager"], 5)
    c.equal("Escape closes the connection manager", after["manager"], False)

    session.script(START_SECOND_CONNECT, port, USER, PASSWORD)
    prompt = poll(lambda: session.script(PROMPT_STATE), lambda p: p is not None and p["focused"] == "accept", 20)
    c.check("a second connection puts its unknown host key to the user, the focus on its accept button",
            prompt is not None and prompt["focused"] == "accept", repr(prompt))
    press_keys(session, [], ENTER)
    second = poll(lambda: session.script("return window.__e2eSecond;"), lambda v: v is not None, 30)
    after = session.script(BEHIND)
    c.check("Enter answers the host-key prompt: the second connection is trusted and opens",
            second is not None and "id" in second and not after["hostKey"], repr((second, after)))
    c.equal("and no editor opened on the file selected behind the prompt", after["editor"], False)


def run(args):
    return run_against_sshd(args, browser_checks, "all browser checks passed", "browser-failure.png", (WORK, BIG))


def browser_checks(run):
    c, home, out = run.c, run.home, run.args.out
    run_as_user("mkdir", "-p", os.path.join(home, WORK))
    run_as_user("touch", os.path.join(home, WORK, "seed.txt"))
    run_as_user("install", "-m", "644", "/dev/null", os.path.join(home, WORK, MODE_FILE))
    make_big_folder(os.path.join(home, BIG))
    with open(os.path.join(run.harness.home, UPLOAD_FILE), "w") as f:
        f.write("uploaded from the header\n")

    session = run.open_files_view()
    parts = poll(lambda: session.script(PARTS_PRESENT), lambda p: p["store"] and p["browser"], 5)
    if not (parts["store"] and parts["browser"]):
        print(f"SKIP - this build lacks the session store or the file browser: {parts!r}", flush=True)
        return SKIPPED
    check_first_launch(c, session)

    connect_page(c, session, run.port, os.path.join(home, WORK))

    check_journey(c, session, home, out)
    check_pane_header(c, session, home, run.harness.home, out)
    check_tool_icons(c, session)
    check_permissions(c, session, home)
    check_big_folder(c, session, home, out)
    check_keys_behind_dialogs(c, session, run.port)


def main():
    sys.exit(run(parse_arguments(__doc__)))


if __name__ == "__main__":
    main()
