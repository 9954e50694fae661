#!/usr/bin/python3
"""End-to-end run of remote search, folder pairing and external editing in the real Brinvale
window against a real OpenSSH server on loopback: a content search from Ctrl+Shift+F with its
matches, line numbers and highlighting; a local folder paired with a remote one from the
browser's menu, whose new files reach the server byte for byte, with pause and resume; a
remote file opened in an external editor (a stub program that records the staged path), its
saves uploaded, a failed upload shown with its error and uploaded again by a retry.
Screenshots of the search dialog, the pairing dialog and the external-edit bar. Needs nothing
running beforehand and stops everything it started, also on failure.

    live_sync_e2e.py --app build/src/platform/window/brinvale --out build/e2e-live-sync [--keep]
"""

import hashlib
import os
import pwd
import re
import signal
import stat
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from browser_e2e import STORES, connect_page, go_to, parse_arguments, remote_state, run_as_user  # noqa: E402
from harness import SKIPPED, run_against_sshd  # noqa: E402
from ssh_terminal_e2e import USER, type_text  # noqa: E402
from window_e2e import CONTROL, click, poll, press_keys, save_screenshot  # noqa: E402

WORK = f"e2e-live-{os.getpid()}"
ENTER, ESCAPE, SHIFT = "\ue007", "\ue00c", "\ue008"

# The commands whose absence makes this build's back end unable to serve the run.
PROBES = [("sftp_list_dir_watchers", {"sessionId": None}), ("sftp_list_active_external_edits", {"sessionId": None}),
          ("sftp_cancel_search", {"searchId": "srch-probe"})]


def missing_commands(session):
    """The probe commands the back end refuses as unknown."""
    answers = [session.bridge(cmd, args) for cmd, args in PROBES]
    return [str(a.get("error")) for a in answers if str(a.get("error", "")).startswith("Command ")]


SEARCH_STATE = """
  const modal = document.querySelector('.sftp-search-modal');
  if (!modal || modal.style.display === 'none') return null;
  return {
    base: modal.querySelector('.search-base')?.value ?? null,
    running: !!modal.querySelector('.search-running'),
    error: modal.querySelector('.search-error')?.textContent ?? null,
    empty: !!modal.querySelector('.search-empty'),
    found: modal.querySelector('.search-found')?.textContent ?? null,
    rows: [...modal.querySelectorAll('.search-row')].map((row) => ({
      path: row.dataset.path,
      line: row.querySelector('.search-line-number')?.textContent ?? null,
      marks: [...row.querySelectorAll('.search-line mark')].map((m) => m.textContent),
      text: row.querySelector('.search-line')?.textContent ?? null,
      bold: !!row.querySelector('.search-line b'),
    })),
  };
"""

WATCHER_STATE = """
  const modal = document.querySelector('.sftp-dir-watcher-modal');
  if (!modal) return null;
  return {
    local: modal.querySelector('.watcher-local')?.value ?? null,
    remote: modal.querySelector('.watcher-remote')?.value ?? null,
    error: modal.querySelector('.watcher-error')?.textContent?.trim() ?? null,
    rows: [...modal.querySelectorAll('.watcher-row')].map((row) => ({
      status: row.querySelector('.watcher-status')?.textContent?.trim() ?? null,
      text: row.textContent.replace(/\\s+/g, ' ').trim(),
      toggle: row.querySelector('.watcher-toggle')?.textContent?.trim() ?? null,
    })),
  };
"""

EDIT_BAR = """
  const bar = document.querySelector('.sftp-external-edit-bar');
  if (!bar) return null;
  return {
    chips: [...bar.querySelectorAll('.edit-chip')].map((chip) => ({
      id: chip.dataset.editId, status: chip.dataset.status,
      badge: chip.querySelector('.edit-status')?.textContent?.trim() ?? null,
      title: chip.querySelector('.edit-status')?.getAttribute('title') ?? null,
      error: chip.querySelector('.edit-error')?.textContent ?? null,
    })),
    confirm: bar.querySelector('.edit-confirm')?.textContent?.replace(/\\s+/g, ' ').trim() ?? null,
    toast: document.querySelector('.browser-toast .toast-text')?.textContent ?? null,
  };
"""

USE_EDITOR = STORES + """
  const settings = pinia._s.get('settings');
  settings.preferredExternalEditor = 'custom';
  settings.customExternalEditorCommand = arguments[0];
  return true;
"""

STUB_EDITOR = """#!/bin/sh
# Stands in for a desktop editor: notes the file it was given and ends.
printf '%s\\n' "$1" >> "{record}"
"""

SEARCH_FILES = {
    "src/config.php": "<?php\n// database settings\n$conf = ['host' => 'localhost'];\n$title = '<b>Conf</b> page';\n",
    "src/app.js": "export const name = 'app'\nconst conf = load('conf.json')\n",
    "lib/conf.d/site.conf": "server_name example.test;\ninclude /etc/nginx/conf/extra;\n",
    "README.md": "Nothing to find here.\n",
}


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write_as_user(path, text, user):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chown(path, user.pw_uid, user.pw_gid)


def chown_tree(top, user):
    for folder, dirs, files in os.walk(top):
        os.chown(folder, user.pw_uid, user.pw_gid)
        for name in files:
            os.chown(os.path.join(folder, name), user.pw_uid, user.pw_gid)


def menu_on(session, css):
    """Opens the browser's context menu on an element (a row or a pane's empty space)."""
    session.script("""
      const target = document.querySelector(arguments[0]);
      const box = target.getBoundingClientRect();
      target.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,
        clientX: box.left + Math.min(40, box.width / 2), clientY: box.top + box.height / 2}));
      return true;
    """, css)


def choose(session, item):
    poll(lambda: session.script(f"return !!document.querySelector('.sftp-context-menu [data-item=\"{item}\"]');"), lambda v: v)
    click(session, f'.sftp-context-menu [data-item="{item}"]')


def synced_count(text):
    """The number in a pairing row's "N files synced"."""
    found = re.search(r"(\d+) files? synced", text)
    return int(found.group(1)) if found else 0


def wait_toast_gone(session):
    """The browser's toast sits over the top of the bar: screenshots and clicks wait for it to go."""
    poll(lambda: session.script("return !!document.querySelector('.browser-toast');"), lambda v: not v, 8)


def set_field(session, css, text):
    click(session, css)
    press_keys(session, [CONTROL], "a")
    type_text(session, text)


def check_search(c, session, work, out_dir):
    press_keys(session, [CONTROL, SHIFT], "F")
    state = poll(lambda: session.script(SEARCH_STATE), lambda s: s is not None, 10)
    c.check("Ctrl+Shift+F opens the search dialog on the remote folder", state is not None and state["base"] == work, repr(state))
    if state is None:
        return
    poll(lambda: session.script("return document.activeElement?.classList.contains('search-input') ?? false;"), lambda v: v, 5)
    click(session, '.sftp-search-modal [data-mode="content"]')
    click(session, ".sftp-search-modal .search-input")
    type_text(session, "conf")
    press_keys(session, [], ENTER)
    state = poll(lambda: session.script(SEARCH_STATE), lambda s: s and not s["running"] and (s["rows"] or s["error"] or s["empty"]), 30)
    paths = sorted(row["path"] for row in state["rows"])
    c.equal("the content search finds the lines holding the text, in every file but the one without it", paths, sorted([
        f"{work}/src/config.php", f"{work}/src/config.php", f"{work}/src/app.js", f"{work}/lib/conf.d/site.conf"]))
    by_line = {(row["path"].rsplit("/", 1)[-1], row["line"]) for row in state["rows"]}
    c.check("each match carries its line number",
            {("config.php", "Line 3"), ("config.php", "Line 4"), ("app.js", "Line 2"), ("site.conf", "Line 2")} <= by_line,
            repr(by_line))
    title = next((row for row in state["rows"] if row["line"] == "Line 4"), None)
    c.check("the matched text is highlighted without regard to case, and markup in the line stays text",
            title is not None and title["marks"] == ["Conf"] and "<b>Conf</b>" in title["text"] and not title["bold"], repr(title))
    c.check("the count of matches is shown", state["found"] is not None and state["found"].startswith("Found 4 matches"), repr(state["found"]))
    save_screenshot(session, out_dir, "search-dialog-results.png")

    check_stopped_search(c, session, work, out_dir)
    # A folder that is not there: the server's failure shows as an error, never as "no results".
    set_field(session, ".sftp-search-modal .search-base", f"{work}/missing")
    set_field(session, ".sftp-search-modal .search-input", "conf")
    press_keys(session, [], ENTER)
    failed = poll(lambda: session.script(SEARCH_STATE), lambda s: s and not s["running"] and (s["rows"] or s["error"] or s["empty"]), 30)
    c.check("a search of a missing folder shows the error and not the empty state",
            failed and failed["error"] and failed["error"].startswith("Search Error: ") and not failed["empty"], repr(failed))
    save_screenshot(session, out_dir, "search-dialog-error.png")
    set_field(session, ".sftp-search-modal .search-base", work)

    click(session, '.sftp-search-modal [data-mode="filename"]')
    set_field(session, ".sftp-search-modal .search-input", "site")
    press_keys(session, [], ENTER)
    state = poll(lambda: session.script(SEARCH_STATE), lambda s: s and not s["running"] and (s["rows"] or s["error"] or s["empty"]), 30)
    c.equal("a name search finds the file by part of its name", [row["path"] for row in state["rows"]], [f"{work}/lib/conf.d/site.conf"])
    click(session, ".sftp-search-modal .search-goto")
    moved = poll(lambda: remote_state(session), lambda s: s and s["path"] == f"{work}/lib/conf.d", 15)
    c.check("Go to folder opens the match's folder in the remote pane and closes the dialog",
            moved and moved["path"] == f"{work}/lib/conf.d" and session.script(SEARCH_STATE) is None, repr(moved and moved["path"]))
    go_to(session, work)
    poll(lambda: remote_state(session), lambda s: s and s["path"] == work, 15)


def server_grep(marker):
    """The process id of the server's grep of this search, or None."""
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            with open(f"/proc/{entry.name}/comm") as f:
                if f.read().strip() != "grep":
                    continue
            with open(f"/proc/{entry.name}/cmdline", "rb") as f:
                if marker.encode() in f.read().split(b"\0"):
                    return int(entry.name)
        except OSError:
            continue
    return None


def reads_in(pid, folder):
    """Whether the process has the folder, or a file in it, open."""
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
            if target == folder or target.startswith(folder + "/"):
                return True
    except OSError:
        pass
    return False


def hold_grep_in(marker, folder, deadline_seconds=20):
    """Finds the server's grep of this search and holds it (SIGSTOP) once it reads the folder,
    letting it on in steps of a millisecond until then. Answers its process id, or None."""
    end = time.monotonic() + deadline_seconds
    pid = None
    while pid is None and time.monotonic() < end:
        pid = server_grep(marker)
    if pid is None:
        return None
    try:
        os.kill(pid, signal.SIGSTOP)
        while not reads_in(pid, folder) and time.monotonic() < end:
            os.kill(pid, signal.SIGCONT)
            time.sleep(0.001)
            os.kill(pid, signal.SIGSTOP)
    except ProcessLookupError:
        return None
    return pid if reads_in(pid, folder) else None


def make_stall_tree(work, user, marker):
    """A folder the server's grep reads in this order: a file of 150 matching lines (enough
    output to pass grep's buffer), then a folder of many files without a match, which takes
    grep a while. Answers the search folder and the bulk folder."""
    base = os.path.join(work, "stall")
    bulk = os.path.join(base, "bulk")
    os.makedirs(bulk, exist_ok=True)
    filler = "nothing to see here\n" * 20
    for i in range(50_000):
        with open(os.path.join(bulk, f"part{i}.txt"), "w") as f:
            f.write(filler)
    lines = "".join(f"{marker} line {i:03d} of the matches the search finds before it stops\n" for i in range(150))
    # grep takes a folder's entries in the order the file system lists them: the matches go
    # under a name that lists before the bulk folder.
    for attempt in range(200):
        name = f"matches-{attempt}.txt"
        write_as_user(os.path.join(base, name), lines, user)
        if os.listdir(base).index(name) < os.listdir(base).index("bulk"):
            break
        os.remove(os.path.join(base, name))
    chown_tree(base, user)
    return base, bulk


def check_stopped_search(c, session, work, out_dir):
    """A search stopped while the server still reads: the dialog stops at once, then shows the
    rows the server had sent before the stop, under the stopped banner. The server's grep is
    held (SIGSTOP) once it has passed the matches and reads the bulk files, so the search is
    still running when Stop is pressed."""
    marker = f"stallmark{os.getpid()}"
    base, bulk = make_stall_tree(work, pwd.getpwnam(USER), marker)
    set_field(session, ".sftp-search-modal .search-base", base)
    set_field(session, ".sftp-search-modal .search-input", marker)
    press_keys(session, [], ENTER)
    pid = hold_grep_in(marker, bulk)
    try:
        c.check("the server's grep passes the matches and reads on", pid is not None)
        if pid is None:
            return
        running = session.script(SEARCH_STATE)
        c.check("the search is still running while the server reads", running and running["running"], repr(running))
        click(session, ".sftp-search-modal .search-stop")
        stopped = session.script(SEARCH_STATE)
        banner = session.script("return document.querySelector('.search-stopped')?.textContent ?? null;")
        c.check("Stop ends the running state at once with the stopped banner",
                stopped and not stopped["running"] and banner and "Search stopped." in banner, repr((stopped, banner)))
        state = poll(lambda: session.script(SEARCH_STATE), lambda s: s and s["rows"], 15)
        rows = (state or {}).get("rows") or []
        banner = session.script("return document.querySelector('.search-stopped')?.textContent?.replace(/\\s+/g, ' ').trim() ?? null;")
        c.check("the stopped search's rows are shown: the lines the server sent before the stop",
                0 < len(rows) < 150 and all(r["path"].startswith(base + "/matches-") for r in rows)
                and [r["line"] for r in rows] == [f"Line {i + 1}" for i in range(len(rows))], repr(rows[:3]))
        c.equal("the banner counts them", banner, f"Search stopped. Showing {len(rows)} matches found before stopping.")
        badge = session.script("return document.querySelector('.search-stopped-badge')?.textContent ?? null;")
        c.equal("the count of matches carries the Stopped badge", badge, "Stopped")
        session.async_script("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        save_screenshot(session, out_dir, "search-dialog-stopped.png")
    finally:
        if pid is not None:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def check_watcher(c, session, work, project, out_dir):
    row = f'.sftp-pane[data-pane="local"] tr[data-name="{os.path.basename(project)}"]'
    shown = poll(lambda: session.script(f"return !!document.querySelector('{row}');"), lambda v: v, 15)
    c.check("the local pane lists the folder to pair", shown)
    menu_on(session, row)
    choose(session, "pairFolder")
    state = poll(lambda: session.script(WATCHER_STATE), lambda s: s is not None, 10)
    c.check("the menu opens the pairing dialog on the folder and the remote pane's folder",
            state is not None and state["local"] == project and state["remote"] == work, repr(state))
    remote = f"{work}/upload"
    set_field(session, ".sftp-dir-watcher-modal .watcher-remote", remote)
    click(session, ".sftp-dir-watcher-modal .watcher-start")
    state = poll(lambda: session.script(WATCHER_STATE), lambda s: s and s["rows"], 15)
    c.check("the new pairing is listed as watching", state["rows"] and state["rows"][0]["status"] == "WATCHING", repr(state))

    os.makedirs(os.path.join(project, "css"), exist_ok=True)
    with open(os.path.join(project, "index.html"), "w") as f:
        f.write("<h1>paired</h1>\n")
    with open(os.path.join(project, "css", "site.css"), "w") as f:
        f.write("body { margin: 0 }\n")
    with open(os.path.join(project, "notes.swp"), "w") as f:
        f.write("editor swap file\n")
    # A file inside a new folder may be uploaded twice (its own event and the folder's), never less than once.
    state = poll(lambda: session.script(WATCHER_STATE), lambda s: s and s["rows"] and synced_count(s["rows"][0]["text"]) >= 2, 20)
    c.check("the pairing counts the uploaded files", synced_count(state["rows"][0]["text"]) >= 2, repr(state["rows"]))
    for name in ("index.html", "css/site.css"):
        there = os.path.join(remote, name)
        c.check(f"{name} reaches the server byte for byte",
                os.path.exists(there) and sha256(there) == sha256(os.path.join(project, name)), there)
    c.check("an ignored name stays local", not os.path.exists(os.path.join(remote, "notes.swp")))
    save_screenshot(session, out_dir, "watcher-dialog.png")

    click(session, ".sftp-dir-watcher-modal .watcher-toggle")
    state = poll(lambda: session.script(WATCHER_STATE), lambda s: s and s["rows"][0]["status"] == "PAUSED", 10)
    c.check("Pause shows the pairing paused with a Resume button",
            state["rows"][0]["status"] == "PAUSED" and state["rows"][0]["toggle"] == "Resume", repr(state["rows"]))
    time.sleep(0.8)  # the watcher's task ends at its next check of the flag
    with open(os.path.join(project, "paused.txt"), "w") as f:
        f.write("written while paused\n")
    time.sleep(2)
    c.check("a file written while paused is not uploaded", not os.path.exists(os.path.join(remote, "paused.txt")))
    click(session, ".sftp-dir-watcher-modal .watcher-toggle")
    state = poll(lambda: session.script(WATCHER_STATE), lambda s: s and s["rows"][0]["status"] == "WATCHING", 10)
    c.check("Resume shows the pairing watching again", state["rows"][0]["status"] == "WATCHING", repr(state["rows"]))
    click(session, ".sftp-dir-watcher-modal .watcher-remove")
    state = poll(lambda: session.script(WATCHER_STATE), lambda s: s is not None and not s["rows"], 10)
    c.check("removing the pairing empties the list", state is not None and not state["rows"], repr(state))
    press_keys(session, [], ESCAPE)
    poll(lambda: session.script(WATCHER_STATE), lambda s: s is None, 5)


def check_external_edit(c, session, work, record, out_dir):
    remote_file = os.path.join(work, "edit", "page.txt")
    row = '.sftp-pane[data-pane="remote"] tr[data-name="edit"]'
    poll(lambda: session.script(f"return !!document.querySelector('{row}');"), lambda v: v, 15)
    click(session, f"{row} .entry-name")  # the remote pane becomes the active one
    go_to(session, os.path.dirname(remote_file))
    row = '.sftp-pane[data-pane="remote"] tr[data-name="page.txt"]'
    poll(lambda: session.script(f"return !!document.querySelector('{row}');"), lambda v: v, 15)
    menu_on(session, row)
    choose(session, "external")
    staged = poll(lambda: open(record).read().split() if os.path.exists(record) else [], lambda v: v, 20)
    c.check("the editor is started with one argument, the staged copy", len(staged) == 1, repr(staged))
    if not staged:
        return
    staged = staged[0]
    c.check("the staged copy holds the remote file", os.path.exists(staged) and sha256(staged) == sha256(remote_file), staged)
    bar = poll(lambda: session.script(EDIT_BAR), lambda b: b and b["chips"] and b["chips"][0]["badge"] == "Watching", 15)
    c.check("the bar shows the edit as watching", bar and bar["chips"][0]["badge"] == "Watching", repr(bar))

    with open(staged, "w") as f:
        f.write("saved once in the editor\n")
    bar = poll(lambda: session.script(EDIT_BAR), lambda b: b and b["chips"][0]["badge"] == "Synced", 20)
    c.check("a save is uploaded and the chip reads Synced", bar["chips"][0]["badge"] == "Synced", repr(bar))
    c.check("the server has the saved text", sha256(remote_file) == sha256(staged))
    wait_toast_gone(session)
    save_screenshot(session, out_dir, "external-edit-bar-synced.png")

    folder = os.path.dirname(remote_file)
    os.chmod(remote_file, 0o444)
    os.chmod(folder, 0o555)
    try:
        with open(staged, "w") as f:
            f.write("saved twice; the server refuses it\n")
        bar = poll(lambda: session.script(EDIT_BAR), lambda b: b and b["chips"][0]["status"] == "error", 20)
        wait_toast_gone(session)
        chip = bar["chips"][0]
        c.check("a refused upload turns the chip into Failed with the error as its tooltip",
                chip["badge"] == "Failed" and chip["title"] and chip["title"] != "Upload failed" and chip["error"], repr(chip))
        c.check("the staged copy with the unsent change is kept", os.path.exists(staged) and "twice" in open(staged).read())
        wait_toast_gone(session)
        save_screenshot(session, out_dir, "external-edit-bar-failed.png")
        click(session, ".sftp-external-edit-bar .edit-stop")
        bar = poll(lambda: session.script(EDIT_BAR), lambda b: b and b["confirm"], 5)
        c.check("stopping the failed edit asks first and names where its copy stays",
                bar and bar["confirm"] and "failed" in bar["confirm"] and staged in bar["confirm"], repr(bar))
        save_screenshot(session, out_dir, "external-edit-bar-confirm.png")
        click(session, ".sftp-external-edit-bar .edit-confirm-keep")
    finally:
        os.chmod(folder, 0o755)
        os.chmod(remote_file, 0o644)
    wait_toast_gone(session)
    click(session, ".sftp-external-edit-bar .edit-retry")
    bar = poll(lambda: session.script(EDIT_BAR), lambda b: b and b["chips"] and b["chips"][0]["badge"] == "Synced", 20)
    c.check("the retry uploads the kept change and the chip reads Synced", bar and bar["chips"][0]["badge"] == "Synced", repr(bar))
    c.check("the server now has the change that failed before", "twice" in open(remote_file).read())
    wait_toast_gone(session)
    click(session, ".sftp-external-edit-bar .edit-stop")
    bar = poll(lambda: session.script(EDIT_BAR), lambda b: b is None, 10)
    c.check("stopping the last edit hides the bar", bar is None, repr(bar))
    gone = poll(lambda: os.path.exists(staged), lambda v: not v, 10)
    c.check("stopping a synced edit removes its staged copy", not gone)


def run(args):
    return run_against_sshd(args, live_sync_checks, "all search, pairing and external-edit checks passed",
                            "live-sync-failure.png", (WORK,))


def live_sync_checks(run):
    c, harness, out = run.c, run.harness, run.args.out
    user = pwd.getpwnam(USER)
    work = os.path.join(run.home, WORK)
    run_as_user("mkdir", "-p", work)
    for name, text in SEARCH_FILES.items():
        write_as_user(os.path.join(work, name), text, user)
    write_as_user(os.path.join(work, "edit", "page.txt"), "the remote text\n", user)
    os.makedirs(os.path.join(work, "upload"), exist_ok=True)
    chown_tree(work, user)
    project = os.path.join(harness.home, "project")
    os.makedirs(project)
    record = os.path.join(harness.root, "editor-record.txt")
    editor = os.path.join(harness.root, "stub-editor")
    with open(editor, "w") as f:
        f.write(STUB_EDITOR.format(record=record))
    os.chmod(editor, stat.S_IRWXU)

    session = run.open_files_view()
    missing = missing_commands(session)
    if missing:
        print(f"SKIP - this build's back end lacks the search, pairing or edit commands: {missing!r}", flush=True)
        return SKIPPED
    session.script(USE_EDITOR, editor)

    connect_page(c, session, run.port, work)
    poll(lambda: remote_state(session), lambda s: s is not None and s["path"], 30)
    go_to(session, work)
    shown = poll(lambda: remote_state(session), lambda s: s is not None and s["path"] == work, 30)
    c.check("the remote pane shows the run's folder", shown is not None and shown["path"] == work, repr(shown))

    check_search(c, session, work, out)
    check_watcher(c, session, work, project, out)
    check_external_edit(c, session, work, record, out)


def main():
    sys.exit(run(parse_arguments(__doc__)))


if __name__ == "__main__":
    main()
