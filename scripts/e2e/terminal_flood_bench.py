#!/usr/bin/python3
"""Benchmark, not a test: a large output flood (`seq 1 N`, default 3,000,000 lines) typed into
the real window's terminal, against `ssh -tt` running the same command on the same private
sshd on loopback, and through brinvale-bridge alone (the back end's share, without the page).
Each round runs all three once, a different one first each round; the medians and spreads
are printed with the machine's load, as ratios of peer time / ours (above 1: ours is faster).

`ssh -tt` is timed twice: its whole run (process start, login, the flood, its exit) and the
flood alone (its first byte of output to the end line), which is what ours is timed for (the
Enter of the command to the end line in the terminal). Goal: the flood alone at least 0.8.

Keys typed during the flood ("x") are timed from the key press (WebDriver sends it) to its
echo handed to the emulator (goal: median under 50 ms), and, for where the time goes, from
the page taking the key to the echo handed over and on to the emulator having parsed it,
with the output the terminal was given between the key and its echo (what stood before it).
Must run as root (the test sshd and its user).

    terminal_flood_bench.py --app build/src/platform/window/brinvale --bridge build/brinvale-bridge
                            [--lines 3000000] [--rounds 3] [--keys 5]
                            [--out build/bench-flood]
"""

import argparse
import base64
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Harness, free_port  # noqa: E402
from ssh_terminal_e2e import SSHD, USER, check_connect, type_text, wait_line  # noqa: E402
from webdriver import wait_until_ready  # noqa: E402
from window_queue_bench import Bridge  # noqa: E402
from window_e2e import Checks, click, poll, start_session, wait_frame_ready  # noqa: E402

END = "flood-end"
ECHO_GOAL_MS = 50
RATIO_GOAL = 0.8

# Watches one run in the page: when the Enter of the command is taken, when the end line is
# parsed, and for each key typed during the flood ("x") when the page takes it, when its echo
# is handed to the emulator and when the emulator has parsed that write. Times are on the
# wall clock (milliseconds since the epoch), to meet the key presses of the driver.
WATCH = """
  const [end] = arguments;
  const t = document.querySelector('.ssh-terminal__screen').brinvaleTerminal;
  const now = () => performance.timeOrigin + performance.now();
  const run = window.__benchRun = {start: null, end: null, typed: [], echoed: [], parsed: [], writes: 0,
                                   lastWrite: null, received: 0, lastReceived: null, written: 0,
                                   writtenAtKey: [], writtenAtEcho: []};
  if (!window.__benchChannel) {  // the receiver is frozen: the page gets a wrapper in its place
    const ipc = window.__benchChannel = window.__BRINVALE_IPC__;
    window.__BRINVALE_IPC__ = {
      emit: ipc.emit,
      channel: (id, base64) => {
        const r = window.__benchRun;
        if (r && r.start !== null && r.end === null) { r.received += base64.length * 3 / 4; r.lastReceived = now(); }
        return ipc.channel(id, base64);
      },
    };
  }
  const X = 0x78;
  if (!window.__benchWrite) {
    window.__benchWrite = t.write.bind(t);
    t.write = (data, done) => {
      const r = window.__benchRun;
      let finish = done;
      if (r && r.start !== null && r.end === null && r.echoed.length < r.typed.length) {
        const has = typeof data === 'string' ? data.includes('x') : data.indexOf(X) >= 0;
        if (has) {
          const at = r.echoed.length;
          r.echoed.push(now());
          r.writtenAtEcho.push(r.written + (typeof data === 'string' ? data.indexOf('x') : data.indexOf(X)));
          finish = () => { r.parsed[at] = now(); if (done) done(); };
        }
      }
      if (r && r.start !== null && r.end === null) { r.writes += 1; r.lastWrite = now(); }
      if (r) r.written += data.length;
      return window.__benchWrite(data, finish);
    };
  }
  const subs = [
    t.onData((d) => {
      if (d.includes('\\r') && run.start === null) run.start = now();
      if (d === 'x' && run.start !== null && run.end === null) { run.typed.push(now()); run.writtenAtKey.push(run.written); }
    }),
    t.onWriteParsed(() => {
      if (run.start === null || run.end !== null) return;
      const b = t.buffer.active;
      const at = b.baseY + b.cursorY;
      for (let i = Math.max(0, at - 3); i <= at; i++) {
        if ((b.getLine(i)?.translateToString(true) ?? '').trimEnd() === end) {
          run.end = now();
          subs.forEach((s) => s.dispose());
          return;
        }
      }
    }),
  ];
  return true;
"""

RUN_STATE = ("const r = window.__benchRun; return r && {start: r.start, end: r.end, typed: r.typed, echoed: r.echoed, "
             "parsed: r.parsed, writes: r.writes, lastWrite: r.lastWrite, received: r.received, "
             "lastReceived: r.lastReceived, writtenAtKey: r.writtenAtKey, writtenAtEcho: r.writtenAtEcho};")


def load_text():
    with open("/proc/loadavg") as f:
        one, five, fifteen = f.read().split()[:3]
    return f"load {one} {five} {fifteen} on {os.cpu_count()} cores"


def window_round(session, lines, keys, number):
    """The flood in the window: its seconds and, per key echoed before the end, the
    milliseconds from the press to the echo handed over, from the page taking the key to the
    echo handed over, and from that to the emulator having parsed it."""
    end = f"{END}-{number}"  # each round's own, so that an earlier end line on the screen is not taken
    session.script(WATCH, end)
    type_text(session, f"seq 1 {lines}; echo {end}\n")
    poll(lambda: session.script(RUN_STATE), lambda r: r["start"] is not None, 10)
    time.sleep(0.3)  # the flood is under way
    pressed = []
    for _ in range(keys):
        pressed.append(time.time() * 1000)
        type_text(session, "x")
        time.sleep(0.15)
    state = poll(lambda: session.script(RUN_STATE), lambda r: r["end"] is not None, 600)
    type_text(session, "\u0003")  # drops the typed keys at the prompt
    time.sleep(0.5)
    if state["end"] is None:
        raise RuntimeError("the flood's end never reached the terminal")
    seconds = (state["end"] - state["start"]) / 1000
    arrived = (state["lastReceived"] - state["start"]) / 1000 if state["lastReceived"] else float("nan")
    print(f"note - window round {number + 1}: {seconds:.2f} s; {state['received'] / 2**20:.1f} MiB reached the page "
          f"in {arrived:.2f} s; {state['writes']} terminal writes, the last {(state['end'] - state['lastWrite']) / 1000:.2f} s "
          "before the end was parsed", flush=True)
    # Keys typed before the page took the Enter are not counted; each echo is matched to its key in order.
    count = min(len(state["typed"]), len(state["echoed"]))
    typed, echoed = state["typed"][:count], state["echoed"][:count]
    parsed = state["parsed"][:count]
    presses = pressed[:count] if len(state["typed"]) == len(pressed) else []  # else not known which press is which
    return {
        "seconds": seconds,
        "press": [e - p for p, e in zip(presses, echoed)],
        "taken": [e - t for t, e in zip(typed, echoed)],
        "parse": [p - e for e, p in zip(echoed, parsed) if p is not None],
        "ahead": [(e - k) / 2**20 for k, e in zip(state["writtenAtKey"][:count], state["writtenAtEcho"][:count])],
        "typed": len(state["typed"]),
    }


class EndWatcher:
    """Finds the end line in a stream of output chunks, however the chunks cut it."""

    def __init__(self, end):
        self.end = end
        self.tail = b""

    def feed(self, chunk):
        self.tail = self.tail[-len(self.end):] + chunk
        return self.end in self.tail


def ssh_round(sshd_dir, port, lines, number):
    """`ssh -tt` with the flood: the seconds of its whole run and of the flood alone (its first
    byte of output to the end line)."""
    end = f"\r\n{END}-{number}\r\n".encode()
    command = ["ssh", "-tt", "-q", "-i", os.path.join(sshd_dir, "keys", "id_ed25519"), "-p", str(port),
               "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes",
               f"{USER}@127.0.0.1", f"seq 1 {lines}; echo {END}-{number}"]
    start = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    first = ended = None
    watcher = EndWatcher(end)
    while True:
        chunk = os.read(process.stdout.fileno(), 1 << 20)
        if not chunk:
            break
        if first is None:
            first = time.monotonic()
        if ended is None and watcher.feed(chunk):
            ended = time.monotonic()
    if process.wait() != 0 or ended is None:
        raise RuntimeError("ssh -tt failed or its output lacked the end line")
    return time.monotonic() - start, ended - first


def bridge_round(bridge, session_id, lines, number):
    """The same flood through brinvale-bridge alone: the back end's share, without the page."""
    end = f"\r\n{END}-{number}\r\n".encode()  # the end line itself, not the typed command's echo
    time.sleep(0.5)  # the prompt of the round before is out
    bridge.send("ssh_write_stdin", {"sessionId": session_id, "data": f"seq 1 {lines}; echo {END}-{number}\n"})
    start = time.monotonic()
    watcher = EndWatcher(end)
    while True:
        message = bridge.read()
        if "channel" in message and watcher.feed(base64.b64decode(message["data"])):
            return time.monotonic() - start


def spread(values, unit="s", digits=2):
    if not values:
        return "none"
    form = f"{{:.{digits}f}}"
    return (f"median {form.format(statistics.median(values))} {unit} "
            f"(min {form.format(min(values))}, max {form.format(max(values))}, n={len(values)})")


def ratio(peer, ours):
    return statistics.median(peer) / statistics.median(ours)


def run(args):
    if os.geteuid() != 0:
        print("must run as root (the test sshd and its user)")
        return 1
    sshd_dir = tempfile.mkdtemp(prefix="brinvale-bench-flood-sshd-")
    bridge_home = tempfile.mkdtemp(prefix="brinvale-bench-flood-home-")
    port = free_port()
    harness = Harness(args.app, args.out)
    bridge = None
    try:
        subprocess.run([SSHD, "start", sshd_dir, str(port), "LogLevel INFO"], check=True, stdout=subprocess.DEVNULL)
        bridge = Bridge(args.bridge, bridge_home)
        bridge_session = bridge.connect(port)
        bridge.send("ssh_attach_stdout", {"sessionId": bridge_session, "onData": "__CHANNEL__:1"})

        harness.start_xvfb()
        harness.start_driver()
        wait_until_ready(harness.driver_url)
        session = start_session(harness)
        wait_frame_ready(session)
        c = Checks()
        if not check_connect(c, session, port, sshd_dir, args.out) or wait_line(session, lambda l: l.endswith("$")) is None:
            raise RuntimeError("the window did not connect")
        click(session, ".ssh-terminal__screen")

        load_before = load_text()
        ssh_whole, ssh_flood, bridge_times, ours = [], [], [], []
        press, taken, parse, ahead, typed = [], [], [], [], 0
        for number in range(args.rounds):
            def ssh():
                whole, flood = ssh_round(sshd_dir, port, args.lines, number)
                ssh_whole.append(whole)
                ssh_flood.append(flood)

            def through_bridge():
                bridge_times.append(bridge_round(bridge, bridge_session, args.lines, number))

            def window():
                nonlocal typed
                result = window_round(session, args.lines, args.keys, number)
                ours.append(result["seconds"])
                press.extend(result["press"])
                taken.extend(result["taken"])
                parse.extend(result["parse"])
                ahead.extend(result["ahead"])
                typed += result["typed"]

            runs = [ssh, through_bridge, window]
            for body in runs[number % 3:] + runs[:number % 3]:
                body()
        load_after = load_text()
        session.end()
        harness.wait_app_exit()

        print(f"flood: seq 1 {args.lines}, {args.rounds} alternated rounds; {load_before} before, {load_after} after "
              "(a shared machine: compare the ratios, not the times)", flush=True)
        print(f"ssh -tt, whole run (start, login, flood, exit): {spread(ssh_whole)}")
        print(f"ssh -tt, the flood alone (first output to the end line): {spread(ssh_flood)}")
        print(f"brinvale-bridge, the back end alone (Enter to the end line): {spread(bridge_times)}")
        print(f"brinvale window (Enter to the end line parsed): {spread(ours)}")
        print(f"ratio peer time / ours (above 1: ours is faster): window {ratio(ssh_flood, ours):.2f} against the ssh "
              f"flood alone (goal: at least {RATIO_GOAL}), {ratio(ssh_whole, ours):.2f} against its whole run; "
              f"bridge {ratio(ssh_flood, bridge_times):.2f} and {ratio(ssh_whole, bridge_times):.2f}")
        echoed = len(press) if press else len(taken)
        print(f"echo during the flood, key press to echo handed to the terminal: {spread(press, 'ms', 1)} "
              f"(goal: median under {ECHO_GOAL_MS} ms); {echoed} of {typed} keys echoed before the end")
        print(f"  page took the key to echo handed over: {spread(taken, 'ms', 1)}; echo handed over to parsed: "
              f"{spread(parse, 'ms', 1)}")
        print(f"  output written to the terminal between the page taking the key and its echo: {spread(ahead, 'MiB', 2)}")
        return 0
    finally:
        if bridge is not None:
            bridge.process.kill()
            bridge.process.wait()
        shutil.rmtree(bridge_home, ignore_errors=True)
        harness.close()
        subprocess.run([SSHD, "stop", sshd_dir], check=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the brinvale executable")
    parser.add_argument("--bridge", required=True, help="the brinvale-bridge executable")
    parser.add_argument("--lines", type=int, default=3000000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--keys", type=int, default=5, help="keys typed during each flood")
    parser.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "brinvale-bench-flood"))
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
