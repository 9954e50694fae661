"""Everything the end-to-end run starts: a private X server, WebKitWebDriver and the
program's launcher, in a temporary folder of their own. Whatever was started is stopped
again by close(), also after a failure."""

import os
import pwd
import shutil
import socket
import stat
import subprocess
import tempfile
import time
import traceback

DRIVER = "/usr/bin/WebKitWebDriver"
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for the window runs
WINDOW_MANAGER = "/usr/bin/openbox"

# The driver starts the program as its child; this launcher between them records the
# program's process id and exit code, which the driver does not pass on.
LAUNCHER = """#!/bin/sh
"$BRINVALE_E2E_APP" "$@" &
child=$!
echo "$child" > "$BRINVALE_E2E_STATE/app.pid"
wait "$child"
echo "$?" > "$BRINVALE_E2E_STATE/app.status"
"""


class Harness:
    def __init__(self, app, out_dir):
        self.app = os.path.abspath(app)
        self.out_dir = out_dir
        os.makedirs(out_dir, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="brinvale-e2e-")
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.root, "data")
        self.state_dir = os.path.join(self.root, "state")
        for folder in (self.home, self.data_home, self.state_dir):
            os.makedirs(folder)
        self.launcher = os.path.join(self.root, "launch-brinvale")
        with open(self.launcher, "w") as f:
            f.write(LAUNCHER)
        os.chmod(self.launcher, stat.S_IRWXU)
        self.xvfb = None
        self.window_manager = None
        self.display = None
        self.driver = None
        self.driver_url = None
        self.driver_log_path = os.path.join(out_dir, "webdriver.log")
        self._driver_log = None

    # ---- the X server ------------------------------------------------------------------

    def start_xvfb(self):
        """Starts Xvfb on a display it picks itself (-displayfd), so runs never collide."""
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,),
            stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.out_dir, "xvfb.log"), "w"),
        )
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb ended before it reported its display")
                number += chunk
        self.display = ":" + number.decode().strip()

    def start_window_manager(self):
        """Starts openbox on the display: Xvfb alone has no window manager, so nothing would
        carry out a request to maximise or minimise a window."""
        self.window_manager = subprocess.Popen(
            [WINDOW_MANAGER, "--sm-disable"],
            env=self.env(),
            cwd=self.root,
            stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.out_dir, "openbox.log"), "w"),
        )
        # It has taken over once it owns the screen's window-manager selection.
        end = time.monotonic() + 15
        while time.monotonic() < end:
            if "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x_tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"):
                return
            if self.window_manager.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("openbox did not start on the display")

    def env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "TMPDIR": self.root,
            "DISPLAY": self.display,
            # No session bus: GIO would otherwise start D-Bus and accessibility daemons.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "NO_AT_BRIDGE": "1",
            "BRINVALE_E2E_APP": self.app,
            "BRINVALE_E2E_STATE": self.state_dir,
        }
        return env

    def x_tool(self, *command):
        return subprocess.run(command, env=self.env(), capture_output=True, text=True, timeout=30).stdout

    # ---- the driver --------------------------------------------------------------------

    def start_driver(self):
        port = free_port()
        self._driver_log = open(self.driver_log_path, "w")
        self.driver = subprocess.Popen(
            [DRIVER, f"--port={port}"],
            env=self.env(),
            cwd=self.root,
            stdout=self._driver_log,
            stderr=subprocess.STDOUT,
        )
        self.driver_url = f"http://127.0.0.1:{port}"

    def driver_log_tail(self, lines=40):
        try:
            with open(self.driver_log_path, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    # ---- the program -------------------------------------------------------------------

    def app_log_path(self):
        return os.path.join(self.data_home, "com.brinvale.desktop", "logs", "brinvale.log")

    def app_pid(self):
        try:
            with open(os.path.join(self.state_dir, "app.pid")) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def forget_app(self):
        for name in ("app.pid", "app.status"):
            try:
                os.remove(os.path.join(self.state_dir, name))
            except FileNotFoundError:
                pass

    def wait_app_exit(self, deadline_seconds=30):
        """The program's exit code once it has ended by itself, or None if it did not."""
        path = os.path.join(self.state_dir, "app.status")
        end = time.monotonic() + deadline_seconds
        while time.monotonic() < end:
            try:
                with open(path) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            except (OSError, ValueError):
                pass
            time.sleep(0.05)
        return None

    # ---- clean-up ----------------------------------------------------------------------

    def close(self, keep_files=False):
        pid = self.app_pid()
        if pid is not None and self.wait_app_exit(0) is None:
            stop_pid(pid)
        for process in (self.driver, self.window_manager, self.xvfb):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=10)
        if self._driver_log is not None:
            self._driver_log.close()
        if not keep_files:
            shutil.rmtree(self.root, ignore_errors=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop_pid(pid):
    try:
        os.kill(pid, 15)
        for _ in range(100):
            os.kill(pid, 0)
            time.sleep(0.05)
        os.kill(pid, 9)
    except ProcessLookupError:
        pass


# ---- a window run against the test sshd ------------------------------------------------
# The checks and the sshd's helpers live in window_e2e and ssh_terminal_e2e, which build on
# this module; they are imported where they are used.


def start_window(harness):
    """The window under a new Xvfb, driven by WebDriver: its session."""
    from webdriver import wait_until_ready
    from window_e2e import start_session

    harness.start_xvfb()
    harness.start_driver()
    wait_until_ready(harness.driver_url)
    return start_session(harness)


def show_files_view(session):
    """Waits for the page's frame, then shows the file browser."""
    from window_e2e import ALT, press_chord, wait_frame_ready

    wait_frame_ready(session)
    press_chord(session, ALT, "2")


def open_files_view(harness):
    """The window under a new Xvfb, driven by WebDriver, showing the file browser."""
    session = start_window(harness)
    show_files_view(session)
    return session


class SshdRun:
    """What a window run against the test sshd works with: its command line, its checks, its
    harness, the sshd's port, the test user's home and, once opened, the window's session."""

    def __init__(self, args, c, harness, port):
        self.args = args
        self.c = c
        self.harness = harness
        self.port = port
        self.home = None
        self.session = None
        self.scratch_folders = []

    def open_files_view(self):
        self.session = start_window(self.harness)
        show_files_view(self.session)
        return self.session

    def scratch(self, prefix):
        """A new temporary folder, removed after the run unless the files are kept."""
        folder = tempfile.mkdtemp(prefix=prefix)
        self.scratch_folders.append(folder)
        return folder


def run_against_sshd(args, body, passed_text, failure_shot, home_folders=()):
    """Runs body(run) with a fresh harness and a private sshd of the test user (see SshdRun),
    the named folders of the user's home removed before and after; body may open the window
    and may answer SKIPPED. The window's session is ended when body returns; after a failure
    a screenshot is saved as failure_shot. Whatever was started is stopped, also after a
    failure. Answers 0 when every check passed, 1 otherwise, or SKIPPED."""
    from ssh_terminal_e2e import SSHD, USER
    from window_e2e import Checks, save_screenshot, show_log_on_failure, verdict

    if os.geteuid() != 0:
        print("FAILED: must run as root (the test sshd and its user)")
        return 1
    c = Checks()
    peer_dir = tempfile.mkdtemp(prefix="brinvale-e2e-sshd-")
    run = SshdRun(args, c, Harness(args.app, args.out), free_port())
    try:
        subprocess.run([SSHD, "start", peer_dir, str(run.port)], check=True)
        run.home = pwd.getpwnam(USER).pw_dir
        for folder in home_folders:
            shutil.rmtree(os.path.join(run.home, folder), ignore_errors=True)
        outcome = body(run)
        if run.session is not None:
            run.session.end()
            run.harness.wait_app_exit()
        if outcome == SKIPPED:
            return SKIPPED
    except Exception:
        traceback.print_exc()
        c.failures.append("the run ended early")
        try:
            save_screenshot(run.session, args.out, failure_shot)
        except Exception:  # noqa: BLE001 - the page may be gone
            pass
    finally:
        show_log_on_failure(c, run.harness)
        run.harness.close(keep_files=args.keep)
        subprocess.run([SSHD, "stop", peer_dir], check=False)
        home = pwd.getpwnam(USER).pw_dir if USER in [p.pw_name for p in pwd.getpwall()] else None
        if home:
            for folder in home_folders:
                shutil.rmtree(os.path.join(home, folder), ignore_errors=True)
        if not args.keep:
            shutil.rmtree(peer_dir, ignore_errors=True)
            for folder in run.scratch_folders:
                shutil.rmtree(folder, ignore_errors=True)
    return verdict(c, passed_text)
