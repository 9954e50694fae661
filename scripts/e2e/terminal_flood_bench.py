#!/usr/bin/python3
"""Benchmark, not a test: a large output flood (`seq 1 N`, default 3,000,000 lines) typed into
the real window's terminal, against `ssh -tt` running the same command on the same private
sshd on loopback with its output going nowhere, and through brinvale-bridge alone (the back
end's share, without the page). Prints the times (medians), the ratio
(OpenSSH's time / ours, goal: at least 0.8) and the echo of keys typed during the flood: the
time from the page taking a key to its echo reaching the terminal (goal: under 5 ms). Must
run as root (the test sshd and its user).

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

# Watches one run in the page: when the Enter of the command is taken, when the end line is
# parsed, and for each key typed during the flood ("x") when it is taken and when its echo
# is handed to the emulator.
WATCH = """
  const [end] = arguments;
  const t = document.querySelector('.ssh-terminal__screen').brinvaleTerminal;
  const run = window.__benchRun = {start: null, end: null, typed: [], echoed: [], writes: 0, lastWrite: null,
                                   received: 0, lastReceived: null};
  if (!window.__benchChannel) {  // the receiver is frozen: the page gets a wrapper in its place
    const ipc = window.__benchChannel = window.__BRINVALE_IPC__;
    window.__BRINVALE_IPC__ = {
      emit: ipc.emit,
      channel: (id, base64) => {
        const r = window.__benchRun;
        if (r && r.start !== null && r.end === null) { r.received += base64.length * 3 / 4; r.lastReceived = performance.now(); }
        return ipc.channel(id, base64);
      },
    };
  }
  const X = 0x78;
  if (!window.__benchWrite) {
    window.__benchWrite = t.write.bind(t);
    t.write = (data, done) => {
      const r = window.__benchRun;
      if (r && r.start !== null && r.end === null && r.echoed.length < r.typed.length) {
        const has = typeof data === 'string' ? data.includes('x') : data.indexOf(X) >= 0;
        if (has) r.echoed.push(performance.now());
      }
      if (r && r.start !== null && r.end === null) { r.writes += 1; r.lastWrite = performance.now(); }
      return window.__benchWrite(data, done);
    };
  }
  const subs = [
    t.onData((d) => {
      if (d.includes('\\r') && run.start === null) run.start = performance.now();
      if (d === 'x' && run.start !== null && run.end === null) run.typed.push(performance.now());
    }),
    t.onWriteParsed(() => {
      if (run.start === null || run.end !== null) return;
      const b = t.buffer.active;
      const at = b.baseY + b.cursorY;
      for (let i = Math.max(0, at - 3); i <= at; i++) {
        if ((b.getLine(i)?.translateToString(true) ?? '').trimEnd() === end) {
          run.end = performance.now();
          subs.forEach((s) => s.dispose());
          return;
        }
      }
    }),
  ];
  return true;
"""

RUN_STATE = ("const r = window.__benchRun; return r && {start: r.start, end: r.end, typed: r.typed, echoed: r.echoed, "
             "writes: r.writes, lastWrite: r.lastWrite, received: r.received, lastReceived: r.lastReceived};")


def window_round(session, lines, keys, number):
    end = f"{END}-{number}"  # each round's own, so that an earlier end line on the screen is not taken
    session.script(WATCH, end)
    type_text(session, f"seq 1 {lines}; echo {end}\n")
    poll(lambda: session.script(RUN_STATE), lambda r: r["start"] is not None, 10)
    time.sleep(0.3)  # the flood is under way
    for _ in range(keys):
        type_text(session, "x")
        time.sleep(0.15)
    state = poll(lambda: session.script(RUN_STATE), lambda r: r["end"] is not None, 600)
    type_text(session, "\u0003")  # drops the typed keys at the prompt
    time.sleep(0.5)
    if state["end"] is None:
        raise RuntimeError("the flood's end never reached the terminal")
    seconds = (state["end"] - state["start"]) / 1000
    arrived = (state["lastReceived"] - state["start"]) / 1000 if state["lastReceived"] else float("nan")
    print(f"note - round: {seconds:.2f} s; {state['received'] / 2**20:.1f} MiB reached the page in {arrived:.2f} s; "
          f"{state['writes']} terminal writes, the last {(state['end'] - state['lastWrite']) / 1000:.2f} s before "
          "the end was parsed", flush=True)
    echoes = [e - t for t, e in zip(state["typed"], state["echoed"])]
    return seconds, echoes, len(state["typed"])


def ssh_round(sshd_dir, port, lines):
    command = ["ssh", "-tt", "-q", "-i", os.path.join(sshd_dir, "keys", "id_ed25519"), "-p", str(port),
               "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes",
               f"{USER}@127.0.0.1", f"seq 1 {lines}; echo {END}"]
    start = time.monotonic()
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


def bridge_round(bridge, session_id, lines, number):
    """The same flood through brinvale-bridge alone: the back end's share, without the page."""
    end = f"\r\n{END}-{number}\r\n".encode()  # the end line itself, not the typed command's echo
    time.sleep(0.5)  # the prompt of the round before is out
    bridge.send("ssh_write_stdin", {"sessionId": session_id, "data": f"seq 1 {lines}; echo {END}-{number}\n"})
    start = time.monotonic()
    tail = b""
    while True:
        message = bridge.read()
        if "channel" in message:
            tail += base64.b64decode(message["data"])
            if end in tail:
                return time.monotonic() - start
            tail = tail[-len(end):]


def run(args):
    if os.geteuid() != 0:
        print("must run as root (the test sshd and its user)")
        return 1
    sshd_dir = tempfile.mkdtemp(prefix="brinvale-bench-flood-sshd-")
    port = free_port()
    harness = Harness(args.app, args.out)
    try:
        subprocess.run([SSHD, "start", sshd_dir, str(port)], check=True, stdout=subprocess.DEVNULL)
        ssh_times = [ssh_round(sshd_dir, port, args.lines) for _ in range(args.rounds)]
        bridge_home = tempfile.mkdtemp(prefix="brinvale-bench-flood-home-")
        bridge = Bridge(args.bridge, bridge_home)
        bridge_session = bridge.connect(port)
        bridge.send("ssh_attach_stdout", {"sessionId": bridge_session, "onData": "__CHANNEL__:1"})
        bridge_times = [bridge_round(bridge, bridge_session, args.lines, n) for n in range(args.rounds)]
        bridge.process.kill()
        bridge.process.wait()
        shutil.rmtree(bridge_home, ignore_errors=True)

        harness.start_xvfb()
        harness.start_driver()
        wait_until_ready(harness.driver_url)
        session = start_session(harness)
        wait_frame_ready(session)
        c = Checks()
        if not check_connect(c, session, port, sshd_dir, args.out) or wait_line(session, lambda l: l.endswith("$")) is None:
            raise RuntimeError("the window did not connect")
        click(session, ".ssh-terminal__screen")
        ours, echoes, typed = [], [], 0
        for number in range(args.rounds):
            seconds, echo, keys = window_round(session, args.lines, args.keys, number)
            ours.append(seconds)
            echoes += echo
            typed += keys
        session.end()
        harness.wait_app_exit()

        ssh_median, our_median = statistics.median(ssh_times), statistics.median(ours)
        bridge_median = statistics.median(bridge_times)
        print(f"flood: seq 1 {args.lines}, {args.rounds} rounds", flush=True)
        print(f"ssh -tt:  {ssh_median:.2f} s  ({', '.join(f'{t:.2f}' for t in ssh_times)})")
        print(f"brinvale-bridge (the back end alone): {bridge_median:.2f} s  ({', '.join(f'{t:.2f}' for t in bridge_times)}), "
              f"ratio {ssh_median / bridge_median:.2f}")
        print(f"brinvale: {our_median:.2f} s  ({', '.join(f'{t:.2f}' for t in ours)})")
        print(f"ratio (ssh time / ours): {ssh_median / our_median:.2f}  (goal: at least 0.8)")
        if echoes:
            print(f"echo during the flood: median {statistics.median(echoes):.1f} ms, max {max(echoes):.1f} ms, "
                  f"{len(echoes)} of {typed} keys echoed before the end  (goal: under 5 ms)")
        else:
            print(f"echo during the flood: none of {typed} keys echoed before the end")
        return 0
    finally:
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
