#!/usr/bin/python3
"""Benchmark, not a test: a batch of many small files in many folders uploaded and then
downloaded through the window's transfer queue (WebDriver starts the batch; the run ends
when the drawer shows everything done), against the same batch through brinvale-bridge
alone with the same number of transfers in flight as the queue's default (3), both against
one private sshd on loopback. Prints both times, the window's overhead as a ratio (goal:
at most 1.2) and the longest stall of the page's main thread during the window's runs
(goal: under 100 ms). For the window it also prints where the time goes: the mean round
trip of each command as the page sees it, and the processor time of the program and of
its web process during each run. Must run as root (the test sshd and its user).

    window_queue_bench.py --app build/src/platform/window/brinvale --bridge build/brinvale-bridge
                          [--files 10000] [--folders 100] [--file-size 4096] [--out build/bench-window] [--hide-page]

--hide-page keeps the file browser undrawn (display: none) during the window's runs: the
same batch without the page's drawing, to tell the cost of drawing from the rest.

The batch starts once the window has finished starting (the terminal shows the shell's
output, the startup update check is over and the page's main thread has been quiet for a
second; what it waited for is printed), since the stalls measured are the queue's. Each stall of more than 50 ms is
listed with what started within it: the page's frame and timer callbacks, the host's
events by name and the replies to the page's calls; the callbacks that took the most time
over the whole run are printed too.
"""

import argparse
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Harness  # noqa: E402
from browser_e2e import free_port, run_as_user  # noqa: E402
from ssh_terminal_e2e import PASSWORD, SSHD, USER  # noqa: E402
from transfers_e2e import connect_window, open_files_view  # noqa: E402
from window_e2e import poll  # noqa: E402

IN_FLIGHT = 3
SFTP = ("const sftp = document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$pinia._s.get('sftp');")

# Starts a batch in the page and a watch of the main thread: a 10 ms timer that notes how
# late it fires. Returns at once; BATCH_STATE reads the progress.
START_BATCH = SFTP + """
  const [kind, sessionId, path, name, into] = arguments;
  sftp.clearCompletedTransfers();
  sftp.conflictPolicy = 'overwrite';
  window.__bench = {done: false, error: null, worst: 0};
  window.__benchBegan = performance.now();
  // Each command's round trip as the page sees it, from posting to the answer.
  window.__benchTrips = {};
  const handler = window.webkit.messageHandlers.brinvale;
  if (!handler.__benchTimed) {
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (message) => {
      const begin = performance.now();
      const answer = post(message);
      const note = () => {
        const trips = window.__benchTrips;
        const trip = trips[message.cmd] || (trips[message.cmd] = {count: 0, ms: 0});
        trip.count += 1;
        trip.ms += performance.now() - begin;
        if (window.__benchMarks) window.__benchMarks.push({at: performance.now(), ms: 0, own: 0, label: `reply ${message.cmd}`});
      };
      answer.then(note, note);
      return answer;
    };
    handler.__benchTimed = true;
  }
  // What ran while the main thread stalled: the page's frame and timer callbacks and the
  // host's events are noted as they start (with their time up to the end of the microtasks
  // they queued), and a stall of more than 50 ms keeps the ones that started within it.
  window.__benchMarks = [];
  window.__benchStalls = [];
  window.__benchTotals = {};
  if (!window.__benchNoting) {
    const marks = () => window.__benchMarks;
    const note = (label, begin, own) => {
      const ms = performance.now() - begin;
      marks().push({at: begin, ms, own, label});
      const total = window.__benchTotals[label] || (window.__benchTotals[label] = {count: 0, own: 0, ms: 0, longest: 0});
      total.count += 1;
      total.own += own;
      total.ms += ms;
      total.longest = Math.max(total.longest, ms);
      if (marks().length > 20000) marks().splice(0, 10000);
    };
    const wrap = (label, run) => function (...rest) {
      const begin = performance.now();
      try {
        return run.apply(this, rest);
      } finally {
        const own = performance.now() - begin;
        queueMicrotask(() => note(label, begin, own));
      }
    };
    const frame = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (run) => frame(wrap(`frame ${run.name || '(anonymous)'}`, run));
    const timeout = window.setTimeout.bind(window);
    window.setTimeout = (run, ms, ...rest) =>
      typeof run === 'function' ? timeout(wrap(`timer ${ms | 0} ms ${run.name || '(anonymous)'}`, run), ms, ...rest) : timeout(run, ms, ...rest);
    const ipc = window.__BRINVALE_IPC__;
    window.__BRINVALE_IPC__ = {
      emit: (name, payload) => wrap(`event ${String(name).replace(/:[^:]*-[0-9a-f-]+$/, ':*')}`, ipc.emit)(name, payload),
      channel: wrap('channel data', ipc.channel),
    };
    for (const store of document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$pinia._s.values()) {
      store.$onAction(({name}) => { marks().push({at: performance.now(), ms: 0, label: `action ${store.$id}.${name}`}); });
    }
    window.__benchNoting = true;
  }
  let last = performance.now();
  window.__benchTimer = setInterval(() => {
    const now = performance.now();
    const late = now - last - 10;
    window.__bench.worst = Math.max(window.__bench.worst, late);
    if (late > 50) {
      const within = {};
      let first = now, end = last;
      for (const mark of window.__benchMarks) {
        if (mark.at < last - 1 || mark.at > now) continue;
        first = Math.min(first, mark.at);
        end = Math.max(end, mark.at + mark.ms);
        // Events that came in one script all end with it: the longest of them is its time.
        const seen = within[mark.label] || (within[mark.label] = {count: 0, ms: 0, own: 0});
        seen.count += 1;
        seen.ms = Math.max(seen.ms, mark.ms);
        seen.own += mark.own || 0;
      }
      window.__benchStalls.push({at: now, late, active: sftp.activeTransfers.length, completed: sftp.completedTransfers.length, within,
                                 before: first - last, after: now - end});
      window.__benchMarks = [];
    } else if (window.__benchMarks.length > 2000) {
      window.__benchMarks = window.__benchMarks.filter((mark) => mark.at >= last - 1);
    }
    last = now;
  }, 10);
  const entry = {name, path, is_dir: true, is_symlink: false, size: 0, modified: 0};
  const start = kind === 'upload' ? sftp.startBatchUpload(sessionId, [entry], into) : sftp.startBatchDownload(sessionId, [entry], into);
  start.then(() => { window.__bench.done = true; }, (e) => { window.__bench.error = String(e); window.__bench.done = true; });
  return true;
"""
BATCH_STATE = SFTP + """
  const tab = document.querySelector('.drawer-tab-completed')?.textContent ?? '';
  return {done: window.__bench.done, error: window.__bench.error, active: sftp.activeTransfers.length,
          completed: sftp.completedTransfers.length, failed: sftp.failedTransfers.length, tab, worst: window.__bench.worst};
"""
# The window starts its parts for a while after connecting (the terminal's renderer among
# them, slow to start under a software GL) and checks for updates a few seconds after it
# opened: the batch starts once the terminal shows the shell's first output, the startup
# update check (UPDATE_CHECK_DELAY_MS after the frame starts) is over and the page's main
# thread has had no stall over 30 ms for QUIET_MS.
QUIET_MS = 1000
UPDATE_CHECK_AFTER_MS = 4000
SETTLE_TIMEOUT_S = 30
SETTLE_STATE = """
  if (!window.__benchQuiet) {
    const quiet = window.__benchQuiet = {lastLate: performance.now(), began: performance.now(), timer: null};
    let last = performance.now();
    quiet.timer = setInterval(() => {
      const now = performance.now();
      if (now - last - 10 > 30) quiet.lastLate = now;
      last = now;
    }, 10);
  }
  const screen = document.querySelector('.ssh-terminal__screen');
  const term = screen && screen.brinvaleTerminal;
  let shown = false;
  if (term) {
    const buffer = term.buffer.active;
    for (let y = 0; y < buffer.length && !shown; y++) shown = (buffer.getLine(y)?.translateToString(true).trim().length ?? 0) > 0;
  }
  const updater = document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$pinia._s.get('updater');
  const now = performance.now();
  return {terminal: !!term, shown, quiet: now - window.__benchQuiet.lastLate, waited: now - window.__benchQuiet.began,
          renderer: screen?.querySelector('canvas') ? 'WebGL' : 'DOM',
          updateCheckOver: !updater || !updater.autoCheckOnStartup || (now >= arguments[0] && !updater.checking)};
"""
SETTLE_STOP = "clearInterval(window.__benchQuiet.timer); delete window.__benchQuiet; return true;"
HIDE_PAGE = "const style = document.createElement('style'); style.textContent = '.files-layer { display: none !important; }'; document.head.appendChild(style); return true;"
STOP_WATCH = ("clearInterval(window.__benchTimer); "
              "return {worst: window.__bench.worst, trips: window.__benchTrips, stalls: window.__benchStalls, began: window.__benchBegan, "
              "totals: window.__benchTotals};")


def settle(session):
    """Waits for the window to finish starting; prints what it waited for."""
    def settled(s):
        return s["shown"] and s["updateCheckOver"] and s["quiet"] >= QUIET_MS
    state = poll(lambda: session.script(SETTLE_STATE, UPDATE_CHECK_AFTER_MS), settled, SETTLE_TIMEOUT_S)
    session.script(SETTLE_STOP)
    print(f"waited {state['waited'] / 1000:.1f} s after connecting for the terminal to show the shell's output "
          f"({state['renderer']} renderer), the startup update check to be over and the page's main thread to stay "
          f"quiet (no stall over 30 ms) for {QUIET_MS / 1000:.0f} s"
          + ("" if settled(state) else f": not reached ({state}); starting anyway"), flush=True)


def cpu_seconds(pid):
    """User and system processor time of a process so far, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def web_process_of(app_pid):
    """The program's web process (WebKit starts it as a child), or None."""
    found = subprocess.run(["pgrep", "-P", str(app_pid), "-f", "WebKitWebProcess"], capture_output=True, text=True)
    pids = found.stdout.split()
    return int(pids[0]) if pids else None


def make_tree(root, files, folders, size):
    per = max(1, files // folders)
    made = 0
    for f in range(folders):
        folder = os.path.join(root, f"folder-{f:03d}")
        os.makedirs(folder, exist_ok=True)
        for i in range(per if f < folders - 1 else files - made):
            with open(os.path.join(folder, f"file-{i:05d}.bin"), "wb") as out:
                out.write(os.urandom(size))
            made += 1
    return made


def walk_files(root):
    return [(os.path.join(folder, name), os.path.relpath(os.path.join(folder, name), root))
            for folder, _, names in os.walk(root) for name in names]


class Bridge:
    """brinvale-bridge over JSON lines, with its own home."""

    def __init__(self, binary, home):
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
        self.process = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=env, text=True, bufsize=1)
        self.next_id = 1

    def send(self, cmd, args):
        message_id = self.next_id
        self.next_id += 1
        self.process.stdin.write(json.dumps({"id": message_id, "cmd": cmd, "args": args}) + "\n")
        self.process.stdin.flush()
        return message_id

    def read(self):
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the bridge ended")
        return json.loads(line)

    def connect(self, port):
        waiting = self.send("ssh_connect", {"config": {"host": "127.0.0.1", "port": port, "username": USER,
                                                        "auth": {"type": "Password", "value": PASSWORD}}})
        while True:
            message = self.read()
            if message.get("event") == "ssh:host_key_prompt":
                self.send("ssh_host_key_respond", {"requestId": message["payload"]["request_id"], "accept": True})
            elif message.get("id") == waiting:
                if "ok" not in message:
                    raise RuntimeError(f"the bridge did not connect: {message}")
                return message["ok"]

    def pump(self, calls):
        """Runs the calls with IN_FLIGHT of them at once; every one must succeed."""
        pending, running = list(calls), set()
        while pending or running:
            while pending and len(running) < IN_FLIGHT:
                cmd, args = pending.pop(0)
                running.add(self.send(cmd, args))
            message = self.read()
            if message.get("id") in running:
                running.discard(message["id"])
                if "ok" not in message:
                    raise RuntimeError(f"a transfer failed: {message}")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def bridge_run(bridge, session, kind, local_root, remote_root):
    """The batch as the queue sends it: the folders made first, then the files."""
    start = time.monotonic()
    files = walk_files(local_root)
    folders = sorted({os.path.dirname(rel) for _, rel in files})
    if kind == "upload":
        bridge.pump([("sftp_batch_create_remote_dirs", {"sessionId": session, "paths": [os.path.join(remote_root, f) for f in folders]})])
        calls = [("sftp_upload", {"sessionId": session, "transferId": f"b-ul-{n}", "localPath": path, "remotePath": os.path.join(remote_root, rel),
                                  "fileSize": os.path.getsize(path), "conflictAction": "overwrite", "ftpTransferMode": None})
                 for n, (path, rel) in enumerate(files)]
    else:
        bridge.pump([("sftp_batch_create_local_dirs", {"paths": [os.path.join(local_root, f) for f in folders]})])
        calls = [("sftp_download", {"sessionId": session, "transferId": f"b-dl-{n}", "remotePath": os.path.join(remote_root, rel),
                                    "localPath": path, "fileSize": os.path.getsize(path), "conflictAction": "overwrite", "ftpTransferMode": None})
                 for n, (path, rel) in enumerate(files)]
    bridge.pump(calls)
    return time.monotonic() - start


def window_run(session, session_id, kind, path, name, into, count, pids):
    before = {label: cpu_seconds(pid) for label, pid in pids.items()}
    start = time.monotonic()
    session.script(START_BATCH, kind, session_id, path, name, into)
    state = poll(lambda: session.script(BATCH_STATE),
                 lambda s: s["done"] and s["active"] == 0 and f"({count})" in s["tab"], 1800)
    elapsed = time.monotonic() - start
    watch = session.script(STOP_WATCH)
    if state["error"] or state["completed"] != count:
        raise RuntimeError(f"the window's {kind} did not finish: {state}")
    cpu = {}
    for label, pid in pids.items():
        after = cpu_seconds(pid)
        if after is not None and before[label] is not None:
            cpu[label] = (after - before[label]) / elapsed
    return elapsed, watch, cpu


def print_stalls(kind, watch, shown=6):
    """How many stalls over 50 and 100 ms, and the longest ones with what started within them."""
    stalls = watch.get("stalls") or []
    over = sum(1 for stall in stalls if stall["late"] >= 100)
    print(f"{kind + ':':9} stalls over 50 ms: {len(stalls)}, over 100 ms: {over}")
    for stall in sorted(stalls, key=lambda s: -s["late"])[:shown]:
        within = sorted(stall["within"].items(), key=lambda item: (-item[1]["ms"], -item[1]["count"]))[:5]
        ran = "; ".join(f"{label} x{seen['count']} ({seen['own']:.0f} ms in their own code, "
                       f"the longest {seen['ms']:.0f} ms with what it queued)" for label, seen in within) or "nothing noted"
        at = (stall["at"] - watch["began"]) / 1000
        print(f"  {stall['late']:5.0f} ms at {at:6.1f} s (active {stall['active']}, completed {stall['completed']}; "
              f"{stall['before']:.0f} ms before the first noted start, {stall['after']:.0f} ms after the last noted end): {ran}")


def print_totals(kind, watch, shown=5):
    """The noted callbacks that took the most time over the whole run."""
    totals = sorted((watch.get("totals") or {}).items(), key=lambda item: -item[1]["ms"])[:shown]
    ran = "; ".join(f"{label} x{total['count']} {total['own']:.0f} ms own, {total['ms']:.0f} ms with what they queued "
                    f"(longest {total['longest']:.0f} ms)" for label, total in totals)
    print(f"{kind + ':':9} page callbacks by time: {ran}")


def print_breakdown(kind, trips, cpu):
    busiest = sorted(trips.items(), key=lambda item: -item[1]["ms"])[:4]
    rounds = ", ".join(f"{cmd} {trip['ms'] / trip['count']:.1f} ms x{trip['count']}" for cmd, trip in busiest)
    load = ", ".join(f"{label} {share * 100:.0f} %" for label, share in cpu.items())
    print(f"{kind + ':':9} mean round trips in the window: {rounds}; processor time: {load}")


def run(args):
    if os.geteuid() != 0:
        print("must run as root (the test sshd and its user)")
        return 1
    peer_dir = tempfile.mkdtemp(prefix="brinvale-bench-sshd-")
    scratch = tempfile.mkdtemp(prefix="brinvale-bench-")
    port = free_port()
    harness = Harness(args.app, args.out)
    home = None
    try:
        subprocess.run([SSHD, "start", peer_dir, str(port)], check=True)
        home = pwd.getpwnam(USER).pw_dir
        remote = os.path.join(home, f"bench-{os.getpid()}")
        run_as_user("mkdir", "-p", remote)
        source = os.path.join(scratch, "batch")
        count = make_tree(source, args.files, args.folders, args.file_size)
        print(f"batch: {count} files of {args.file_size} bytes in {args.folders} folders", flush=True)

        bridge_home = os.path.join(scratch, "bridge-home")
        os.makedirs(bridge_home)
        bridge = Bridge(args.bridge, bridge_home)
        bridge_session = bridge.connect(port)
        bridge_up = bridge_run(bridge, bridge_session, "upload", source, os.path.join(remote, "by-bridge"))
        down_root = os.path.join(scratch, "bridge-down")
        shutil.copytree(source, down_root)  # the same sizes, overwritten by the download
        bridge_down = bridge_run(bridge, bridge_session, "download", down_root, os.path.join(remote, "by-bridge"))
        bridge.close()

        session = open_files_view(harness)
        connected = connect_window(session, port, remote)
        if not connected or "id" not in connected:
            raise RuntimeError(f"the window did not connect: {connected}")
        session_id = connected["id"]
        settle(session)
        if args.hide_page:
            session.script(HIDE_PAGE)
        app_pid = harness.app_pid()
        pids = {"program": app_pid}
        web = web_process_of(app_pid) if app_pid else None
        if web:
            pids["web process"] = web
        window_up, watch_up, cpu_up = window_run(session, session_id, "upload", source, "batch",
                                                 os.path.join(remote, "by-window"), count, pids)
        window_into = os.path.join(scratch, "window-down")
        os.makedirs(window_into)
        window_down, watch_down, cpu_down = window_run(
            session, session_id, "download", os.path.join(remote, "by-window", "batch"), "batch", window_into, count, pids)
        session.end()
        harness.wait_app_exit()

        print(f"upload:   bridge {bridge_up:.1f} s, window {window_up:.1f} s, ratio {window_up / bridge_up:.2f} (goal <= 1.2)")
        print(f"download: bridge {bridge_down:.1f} s, window {window_down:.1f} s, ratio {window_down / bridge_down:.2f} (goal <= 1.2)")
        if args.hide_page:
            print("(the file browser was not drawn during the window's runs)")
        print(f"longest main-thread stall of the page: upload {watch_up['worst']:.0f} ms, "
              f"download {watch_down['worst']:.0f} ms (goal < 100 ms)")
        print_breakdown("upload", watch_up["trips"], cpu_up)
        print_breakdown("download", watch_down["trips"], cpu_down)
        print_totals("upload", watch_up)
        print_totals("download", watch_down)
        print_stalls("upload", watch_up)
        print_stalls("download", watch_down)
        return 0
    finally:
        harness.close(keep_files=False)
        subprocess.run([SSHD, "stop", peer_dir], check=False)
        if home:
            shutil.rmtree(os.path.join(home, f"bench-{os.getpid()}"), ignore_errors=True)
        shutil.rmtree(peer_dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the brinvale executable")
    parser.add_argument("--bridge", required=True, help="the brinvale-bridge executable")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--folders", type=int, default=100)
    parser.add_argument("--file-size", type=int, default=4096)
    parser.add_argument("--hide-page", action="store_true", help="keep the file browser undrawn during the window's runs")
    parser.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "brinvale-bench-window"))
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
