#!/usr/bin/python3
"""End-to-end run of the transfers in the real Brinvale window against a real OpenSSH
server on loopback: a local folder of 200 files in nested folders dragged onto the remote
pane arrives byte for byte (sha256 of every file) while the drawer shows its progress;
dragged again, the conflict dialog asks and "Skip All" leaves the server untouched; the
remote folder copied back with the keyboard (copy, switch pane, paste) arrives locally;
a 500 MiB folder download stopped mid-way leaves a cancelled row and no partial file; a
file dropped from another X client through the window host is uploaded; against a private
vsftpd, the drawer's transfer-type button of an FTP session cycles Auto, Binary and ASCII, and
the server sees each file the queue fetches in the chosen type. Screenshots of the drawer
mid-transfer and of the conflict dialog. Stops everything it started, also on failure.

    transfers_e2e.py --app build/src/platform/window/brinvale --xdnd build/.../brinvale_xdnd_drop --out build/e2e [--keep]
"""

import argparse
import hashlib
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import SKIPPED, free_port, open_files_view, run_against_sshd  # noqa: E402, F401 - open_files_view also serves the window benchmark
from browser_e2e import PARTS_PRESENT, START_CONNECT, accept_host_key, go_to, run_as_user  # noqa: E402
from ssh_terminal_e2e import PASSWORD, USER  # noqa: E402
from window_e2e import ALT, CONTROL, click, poll, press_chord, press_keys, save_screenshot  # noqa: E402

WORK = f"e2e-transfers-{os.getpid()}"
TREE = "tree"
BIG_FOLDER = "bigdir"
BIG_SIZE = 500 * 1024 * 1024
TAB = "\ue004"
STORES = "const pinia = document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$pinia;"
SFTP = STORES + "const sftp = pinia._s.get('sftp');"

# Lists a folder in the left (local) pane.
SHOW_LOCAL = SFTP + "sftp.fetchLocalDir(arguments[0], {force: true}).then(() => done(sftp.localPath), (e) => done(String(e)));"

PANE_NAMES = """
  const pane = document.querySelector(`.sftp-pane[data-pane="${arguments[0]}"]`);
  return pane ? [...pane.querySelectorAll('tr[data-entry-row]')].map((r) => r.dataset.name) : [];
"""

# Drags a row of one pane onto the other pane with the page's own drag events.
DRAG_ROW = """
  const [fromPane, name, toPane] = arguments;
  const row = document.querySelector(`.sftp-pane[data-pane="${fromPane}"] tr[data-name="${name}"]`);
  const target = document.querySelector(`.sftp-pane[data-pane="${toPane}"] .pane-body`);
  if (!row || !target) return false;
  const data = new DataTransfer();
  const fire = (element, type) => element.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: data}));
  fire(row, 'dragstart');
  fire(target, 'dragenter');
  fire(target, 'dragover');
  fire(target, 'drop');
  fire(row, 'dragend');
  return true;
"""

QUEUE = SFTP + """
  const rows = (list) => list.map((r) => ({id: r.transfer_id, name: r.file_name, error: r.error ?? null, status: r.status}));
  return {active: sftp.activeTransfers.length, completed: sftp.completedTransfers.length,
          failed: rows(sftp.failedTransfers), cancelling: sftp.isCancellingAll,
          upload: sftp.activeFolderUpload, download: sftp.activeFolderDownload,
          dialog: sftp.activeConflictDialog ? {fileName: sftp.activeConflictDialog.fileName} : null,
          drawerRows: document.querySelectorAll('.drawer-row').length,
          runningRows: document.querySelectorAll('.drawer-progress').length};
"""

# Resolves as soon as the drawer draws a running row, with that row's status text.
WAIT_RUNNING_ROW = """
  const look = () => {
    const row = [...document.querySelectorAll('.drawer-row')].find((r) => r.querySelector('.drawer-progress'));
    if (row) done(row.querySelector('.drawer-status')?.textContent ?? null);
    else setTimeout(look, 10);
  };
  look();
"""

# The bytes the drawer's running row reports ("… 1,234 bytes (…)"), or null.
RUNNING_BYTES = """
  const text = document.querySelector('.drawer-progress')?.textContent ?? '';
  const found = text.match(/([0-9][0-9,]*) bytes/);
  return found ? Number(found[1].replace(/,/g, '')) : null;
"""

CONFLICT_TEXT = "return document.querySelector('.conflict-dialog')?.innerText ?? null;"

# Where the remote pane's middle lies on the screen, in physical pixels.
REMOTE_PANE_ON_SCREEN = """
  const box = document.querySelector('.sftp-pane[data-pane="remote"] .pane-body').getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  return {x: Math.round((window.screenX + box.left + box.width / 2) * ratio), y: Math.round((window.screenY + box.top + box.height / 2) * ratio)};
"""


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def tree_digests(root):
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = sha256(path)
    return found


def tree_stamps(root):
    return {os.path.relpath(os.path.join(folder, name), root): os.stat(os.path.join(folder, name)).st_mtime_ns
            for folder, _, files in os.walk(root) for name in files}


def make_tree(root):
    """200 files in nested folders, of varied sizes, one of 64 MiB so the drawer has time to show it."""
    count = 0
    for a in range(4):
        for b in range(5):
            folder = os.path.join(root, f"level-{a}", f"inner-{b}")
            os.makedirs(folder, exist_ok=True)
            for c in range(10):
                size = 64 * 1024 * 1024 if count == 0 else (count * 997) % 70000
                with open(os.path.join(folder, f"file-{c:02d} name.bin"), "wb") as f:
                    f.write(os.urandom(size))
                count += 1
    return count


def queue_state(session):
    return session.script(QUEUE)


def wait_idle(session, seconds=120):
    return poll(lambda: queue_state(session), lambda q: q["active"] == 0 and not q["upload"] and not q["download"], seconds)


def check_upload(c, session, local_root, remote_root):
    total = make_tree(os.path.join(local_root, TREE))
    c.equal("the local folder holds 200 files", total, 200)
    session.async_script(SHOW_LOCAL, local_root)
    poll(lambda: session.script(PANE_NAMES, "local"), lambda names: TREE in names, 15)
    c.check("the remote pane is empty before the drag", TREE not in session.script(PANE_NAMES, "remote"))
    if not c.check("the folder is dragged onto the remote pane", session.script(DRAG_ROW, "local", TREE, "remote")):
        raise RuntimeError("nothing to drag")
    shown = poll(lambda: queue_state(session), lambda q: q["drawerRows"] > 0 or q["completed"] >= total, 60)
    c.check("the drawer lists the folder's files", shown["drawerRows"] > 0 or shown["completed"] >= total, repr(shown))
    done = poll(lambda: queue_state(session), lambda q: q["completed"] >= total and q["active"] == 0, 180)
    c.equal("all 200 uploads end successfully", done["completed"], total)
    c.equal("no upload failed", done["failed"], [])
    c.equal("the tree arrives byte for byte", tree_digests(os.path.join(remote_root, TREE)), tree_digests(os.path.join(local_root, TREE)))


def check_conflict_skip_all(c, session, local_root, remote_root, out_dir):
    before = tree_stamps(os.path.join(remote_root, TREE))
    completed = queue_state(session)["completed"]
    c.check("the folder is dragged again", session.script(DRAG_ROW, "local", TREE, "remote"))
    asked = poll(lambda: queue_state(session)["dialog"], lambda d: d is not None, 30)
    c.check("the conflict dialog asks about an existing file", asked is not None, repr(asked))
    text = session.script(CONFLICT_TEXT) or ""
    for expected in ("File Already Exists", "An existing file was detected while uploading to remote.", "Source (Local)",
                     "Target (Remote Existing)", "Skip All", "Overwrite All"):
        c.check(f"the conflict dialog reads {expected!r}", expected in text, repr(text))
    save_screenshot(session, out_dir, "transfers-conflict.png")
    click(session, ".conflict-skip-all")
    state = wait_idle(session, 60)
    skipped = [row for row in state["failed"] if row["error"] == "Skipped (file exists)"]
    c.equal("every file of the second drag is skipped", len(skipped), 200)
    c.equal("no file was transferred the second time", state["completed"], completed)
    c.check("no second dialog appeared after Skip All", state["dialog"] is None)
    c.equal("the server's files are untouched", tree_stamps(os.path.join(remote_root, TREE)), before)


def check_keyboard_copy_back(c, session, local_root, remote_root):
    back = os.path.join(local_root, "back")
    os.makedirs(back)
    c.equal("the left pane shows an empty local folder", session.async_script(SHOW_LOCAL, back), back)
    poll(lambda: session.script(PANE_NAMES, "remote"), lambda names: TREE in names, 15)
    click(session, f'.sftp-pane[data-pane="remote"] tr[data-name="{TREE}"] .entry-name')
    press_chord(session, CONTROL, "c")
    press_keys(session, [], TAB)
    active = poll(lambda: session.script("return document.querySelector('.sftp-pane[data-active=\"true\"]')?.dataset.pane;"),
                  lambda p: p == "local", 5)
    c.equal("Tab makes the local pane the active one", active, "local")
    completed = queue_state(session)["completed"]
    press_chord(session, CONTROL, "v")
    poll(lambda: queue_state(session), lambda q: q["completed"] >= completed + 200, 180)
    wait_idle(session, 60)
    c.equal("the remote folder arrives locally byte for byte", tree_digests(os.path.join(back, TREE)),
            tree_digests(os.path.join(remote_root, TREE)))


def check_cancel(c, session, local_root, remote_root, out_dir):
    run_as_user("mkdir", "-p", os.path.join(remote_root, BIG_FOLDER))
    # Two of them: the folder's workers share the link, so each takes long enough to be stopped.
    for name in ("big.bin", "big-2.bin"):
        run_as_user("dd", "if=/dev/urandom", f"of={os.path.join(remote_root, BIG_FOLDER, name)}", "bs=1M",
                    f"count={BIG_SIZE // (1024 * 1024)}", "status=none")
    into = os.path.join(local_root, "cancel-into")
    os.makedirs(into)
    session.async_script(SHOW_LOCAL, into)
    press_keys(session, [], TAB)
    poll(lambda: session.script("return document.querySelector('.sftp-pane[data-active=\"true\"]')?.dataset.pane;"),
         lambda p: p == "remote", 5)
    session.script(SFTP + "sftp.invalidateRemoteCache(); return sftp.fetchRemoteDir(sftp.currentSessionId, sftp.remotePath, {force: true}).then(() => true);")
    poll(lambda: session.script(PANE_NAMES, "remote"), lambda names: BIG_FOLDER in names, 15)
    click(session, f'.sftp-pane[data-pane="remote"] tr[data-name="{BIG_FOLDER}"] .entry-name')
    press_keys(session, [ALT], "\ue035")  # Alt+F5: to the other pane
    partial = os.path.join(into, BIG_FOLDER, "big.bin")
    print(f"note - the page is {session.script('return document.visibilityState;')}", flush=True)
    status = session.async_script(WAIT_RUNNING_ROW)
    c.equal("the drawer shows the running download with its progress", status, "Transferring")
    moved = poll(lambda: session.script(RUNNING_BYTES), lambda n: bool(n), 15)
    c.check("the running row counts the bytes its progress events report", bool(moved))
    save_screenshot(session, out_dir, "transfers-drawer.png")
    started = os.path.exists(partial) and os.path.getsize(partial)
    c.check("the 500 MiB download is under way", bool(started))
    stop = poll(lambda: session.script("return !!document.querySelector('.folder-banner-stop');"), lambda v: v, 10)
    c.check("the folder download shows its banner with a stop button", stop)
    click(session, ".folder-banner-stop")
    state = poll(lambda: queue_state(session), lambda q: any(r["name"] == "big.bin" and r["error"] for r in q["failed"]), 30)
    row = next((r for r in state["failed"] if r["name"] == "big.bin"), None)
    c.check("the stopped download's row reads that the user cancelled it",
            row is not None and "cancelled by user" in (row["error"] or "").lower(), repr(row))
    print(f"note - the cancelled row reads {row and row['error']!r}", flush=True)
    gone = poll(lambda: os.path.exists(partial), lambda exists: not exists, 15)
    c.check("the partial file of a fresh download is removed", not gone)
    time.sleep(0.5)  # the reset of the cancel-all


def check_native_drop(c, session, harness, xdnd, local_root, remote_root):
    dropped = os.path.join(local_root, "dropped from outside.txt")
    with open(dropped, "wb") as f:
        f.write(os.urandom(123456))
    at = session.script(REMOTE_PANE_ON_SCREEN)
    result = subprocess.run([xdnd, str(at["x"]), str(at["y"]), dropped], env=harness.env(), capture_output=True, text=True, timeout=60)
    c.check("the window accepts the drop from another X client", result.returncode == 0, result.stderr.strip())
    target = os.path.join(remote_root, os.path.basename(dropped))
    arrived = poll(lambda: os.path.exists(target) and os.path.getsize(target) == 123456, lambda v: v, 60)
    c.check("the dropped file is uploaded to the remote pane's folder", arrived)
    if arrived:
        c.equal("the dropped file arrives byte for byte", sha256(target), sha256(dropped))


VSFTPD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "vsftpd.sh")

START_FTP_CONNECT = STORES + """
  window.__e2eFtpConnect = null;
  pinia._s.get('ssh').connectFtp(
    {host: '127.0.0.1', port: arguments[0], username: arguments[1], password: arguments[2], secure: false}, arguments[3],
  ).then((id) => { window.__e2eFtpConnect = {id}; }, (error) => { window.__e2eFtpConnect = {error: String(error?.message ?? error)}; });
  return true;
"""

TOAST_TEXT = "const t = document.querySelector('.browser-toast .toast-text'); return t ? t.textContent.trim() : null;"
FTP_TYPE_BUTTON = "const b = document.querySelector('.drawer-ftp-type'); return b ? b.textContent : null;"

# Downloads the named files of a server folder one after the other through the queue.
DOWNLOAD_FILES = SFTP + """
  const [sessionId, folder, names, into] = arguments;
  (async () => {
    for (const name of names) {
      await sftp.startDownload(sessionId, {name, path: `${folder}/${name}`, is_dir: false, is_symlink: false, size: null, modified: 0}, into);
    }
  })().then(() => done(null), (error) => done(String(error?.message ?? error)));
"""

# The files of the transfer-type round: a text name and a binary one (no line ends in it,
# so that every type brings it back unchanged).
FTP_FILES = {"index.html": b"<html>\n<body>types</body>\n</html>\n", "photo.jpg": bytes(b for b in range(256) if b not in (10, 13)) * 64}


def types_of_retrievals(log_path):
    """The transfer type ("A N", "I" or None) each RETR of the server's log ran in, by file name, in order."""
    current, seen = {}, []
    with open(log_path, errors="replace") as f:
        for line in f:
            found = re.search(r'\[pid (\d+)\].*FTP command: Client "[^"]*", "(TYPE|RETR) (.*)"$', line.rstrip("\n"))
            if not found:
                continue
            pid, command, value = found.groups()
            if command == "TYPE":
                current[pid] = value
            else:
                seen.append((os.path.basename(value), current.get(pid)))
    return seen


def check_ftp_transfer_type(c, run, local_root, remote_root):
    """Against a private vsftpd: the drawer's type button of an FTP session, each of its three
    modes clicked in turn, and the type the server saw for each file the queue fetched."""
    session = run.session
    ftp_dir = run.scratch("brinvale-e2e-vsftpd-")
    port, passive = free_port(), free_port()
    folder = os.path.join(remote_root, "ftp")
    run_as_user("mkdir", "-p", folder)
    for name, data in FTP_FILES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    subprocess.run([VSFTPD, "start", ftp_dir, str(port), str(passive), str(min(passive + 20, 65535))], check=True)
    try:
        c.equal("the drawer of the SSH session has no transfer-type button", session.script(FTP_TYPE_BUTTON), None)
        session.script(START_FTP_CONNECT, port, USER, PASSWORD, folder)
        connected = poll(lambda: session.script("return window.__e2eFtpConnect;"), lambda v: v is not None, 30)
        c.check("the page connects to the vsftpd server", connected is not None and "id" in connected, repr(connected))
        if not connected or "id" not in connected:
            return
        rounds = [("Type: Auto", None, {"index.html": "A N", "photo.jpg": "I"}),
                  ("Type: Binary", "FTP Transfer Mode: Binary (TYPE I for all files)", {"index.html": "I", "photo.jpg": "I"}),
                  ("Type: ASCII", "FTP Transfer Mode: ASCII (TYPE A line-ending conversion)", {"index.html": "A N", "photo.jpg": "A N"})]
        for number, (label, told, expected) in enumerate(rounds):
            if told:
                click(session, ".drawer-ftp-type")
                c.equal(f"the click says {told!r}", poll(lambda: session.script(TOAST_TEXT), lambda t: t == told, 5), told)
            shown = poll(lambda: session.script(FTP_TYPE_BUTTON), lambda t: t == label, 10)
            c.equal(f"the drawer of the FTP session shows {label!r}", shown, label)
            into = os.path.join(local_root, f"ftp-{number}")
            os.makedirs(into)
            before = len(types_of_retrievals(os.path.join(ftp_dir, "vsftpd.log")))
            c.equal(f"{label}: the queue fetches both files", session.async_script(DOWNLOAD_FILES, connected["id"], folder, list(FTP_FILES), into), None)
            for name, data in FTP_FILES.items():
                with open(os.path.join(into, name), "rb") as f:
                    c.check(f"{label}: {name} arrives unchanged", f.read() == data)
            seen = poll(lambda: types_of_retrievals(os.path.join(ftp_dir, "vsftpd.log"))[before:], lambda s: len(s) >= 2, 10)
            c.equal(f"{label}: the server saw each RETR in its type", dict(seen), expected)
        session.script(STORES + "pinia._s.get('ssh').disconnect(arguments[0]); return true;", connected["id"])
    finally:
        subprocess.run([VSFTPD, "stop", ftp_dir], check=False)


def connect_window(session, port, folder):
    """Connects the page to the test server, starting in `folder`; the answer ({id} or {error})."""
    session.script(START_CONNECT, port, USER, PASSWORD, folder)
    accept_host_key(session)
    return poll(lambda: session.script("return window.__e2eConnect;"), lambda v: v is not None, 30)


def run(args):
    return run_against_sshd(args, transfer_checks, "all transfer checks passed", "transfers-failure.png", (WORK,))


def transfer_checks(run):
    c, args = run.c, run.args
    local_root = run.scratch("brinvale-e2e-local-")
    remote_root = os.path.join(run.home, WORK)
    run_as_user("mkdir", "-p", remote_root)
    session = run.open_files_view()
    parts = poll(lambda: session.script(PARTS_PRESENT), lambda p: p["store"] and p["browser"], 5)
    if not (parts["store"] and parts["browser"]):
        print(f"SKIP - this build lacks the session store or the file browser: {parts!r}", flush=True)
        return SKIPPED
    connected = connect_window(session, run.port, remote_root)
    c.check("the page connects to the test server", connected is not None and "id" in connected, repr(connected))
    go_to(session, remote_root)
    poll(lambda: session.script(SFTP + "return sftp.remotePath;"), lambda p: p == remote_root, 20)
    c.equal("the left pane shows the local folder", session.async_script(SHOW_LOCAL, local_root), local_root)
    check_upload(c, session, local_root, remote_root)
    check_conflict_skip_all(c, session, local_root, remote_root, args.out)
    check_keyboard_copy_back(c, session, local_root, remote_root)
    check_cancel(c, session, local_root, remote_root, args.out)
    check_native_drop(c, session, run.harness, args.xdnd, local_root, remote_root)
    check_ftp_transfer_type(c, run, local_root, remote_root)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the brinvale executable")
    parser.add_argument("--xdnd", required=True, help="the brinvale_xdnd_drop test tool")
    parser.add_argument("--out", required=True, help="folder for the screenshots and logs")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folders")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
