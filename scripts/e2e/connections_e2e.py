#!/usr/bin/python3
"""End-to-end run of saved connections in the real Brinvale window, as a new user would meet
them: empty storage, a private OpenSSH server on loopback and a fixture ~/.ssh/config in the
program's home folder, the program under Xvfb driven by WebKitWebDriver. The connection
manager opens from the empty screen; a profile saved without its password connects from its
row through the password prompt, which remembers the password in a new master-password vault
(host-key prompt, then the terminal tab); the new master password is typed while the dialog's
later focus tries still run. The form's save buttons are in view at the default and a large
text size. After a restart the vault is unlocked (a wrong master password first) and the
profile connects without the server password being typed; the server then closes that
session, with a folder pairing on it, and the window says so. A wrong server password shows
the readable error, tried again it still leaves one profile, which connects once the password
is right; two hosts come in from ~/.ssh/config. At the end no file the program wrote and no
storage of the web view holds a password, plain or in base64.

    connections_e2e.py --app build/src/platform/window/brinvale --out build/e2e/connections [--keep]
"""

import base64
import os
import pwd
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import free_port  # noqa: E402
from ssh_terminal_e2e import PASSWORD, PROMPT_STATE, SSHD, USER, stop_sshd, type_text, wait_line  # noqa: E402
from webdriver import wait_until_ready  # noqa: E402
from window_e2e import (click, command_line, end_session, poll, run_checks, save_screenshot,  # noqa: E402
                        start_session, wait_frame_ready)

MASTER = "Master-Key-42!"
WRONG_SERVER_PASSWORD = "not-the-password"
PROFILE = "Loopback server"

SSH_CONFIG = """\
Host alpha
    HostName alpha.internal
    User deploy
    Port 2201
    IdentityFile ~/.ssh/id_alpha

Host beta.example
    HostName 10.9.8.7
    User ops

Host *
    ServerAliveInterval 30
"""

# The page's Pinia stores, reached through the mounted application.
STORES = "const pinia = document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$pinia;"

MANAGER = ".connection-manager"
MASTER_DIALOG = ".master-password-modal"
PASSWORD_PROMPT = ".password-prompt"

STATE = """
  const text = (css) => document.querySelector(css)?.innerText.trim() ?? null;
  return {
    manager: !!document.querySelector('.connection-manager'),
    masterMode: document.querySelector('.master-password-modal')?.dataset.mode ?? null,
    masterError: text('.master-password-error'),
    prompt: !!document.querySelector('.password-prompt'),
    promptError: text('.password-prompt-error'),
    managerError: text('.manager-error'),
    notice: text('.manager-notice'),
    hostKey: !!document.querySelector('[role="alertdialog"]'),
    tabs: [...document.querySelectorAll('.header-session-tab')].map((t) => t.dataset.sessionId),
    frameNotice: text('.frame-notice-text'),
    busy: !!document.querySelector('.form-save-connect')?.disabled,
    vault: document.querySelector('.vault-button')?.dataset.vaultState ?? null,
    rows: [...document.querySelectorAll('.profile-row')].map((r) => ({
      id: r.dataset.profileId,
      name: r.querySelector('.profile-name')?.innerText.trim(),
      section: r.closest('.profile-section')?.dataset.section,
      vault: !!r.querySelector('.badge-vault'),
    })),
    log: [...document.querySelectorAll('.connection-log-lines > div')].map((l) => l.innerText.trim()),
  };
"""


def state(session):
    return session.script(STATE)


def notice_text(s):
    """The success notice without its Dismiss button."""
    return (s["notice"] or "").removesuffix("Dismiss").strip()


def wait_state(session, accept, deadline_seconds=20):
    return poll(lambda: state(session), accept, deadline_seconds)


def element(session, css=None, xpath=None):
    using, value = ("xpath", xpath) if xpath else ("css selector", css)
    found = session.post("/element", {"using": using, "value": value})
    return next(iter(found.values()))


def button(session, label, within=""):
    """Clicks the button whose text is `label` (inside the element `within`, an XPath)."""
    session.post("/element/" + element(session, xpath=f"{within}//button[normalize-space(.)='{label}']") + "/click", {})


def type_into(session, css, text):
    """Types into the input as key presses, after emptying it."""
    field = element(session, css)
    session.post(f"/element/{field}/clear", {})
    session.post(f"/element/{field}/value", {"text": text})


# The form's two save buttons: each lies inside the dialog and the window, and the element at
# its middle is the button itself (nothing covers it).
SAVE_BUTTONS_REACH = """
  const card = document.querySelector('.connection-manager [role="dialog"]')?.getBoundingClientRect();
  if (!card) return null;
  return [...document.querySelectorAll('.form-save-only, .form-save-connect')].map((b) => {
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return {label: b.innerText.trim(), inside: r.top >= card.top && r.bottom <= Math.min(card.bottom, innerHeight),
            reachable: !!hit && b.contains(hit)};
  });
"""

SET_TEXT_SIZE = STORES + """
  pinia._s.get('settings').uiFontSize = arguments[0];
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() =>
    resolve(getComputedStyle(document.documentElement).getPropertyValue('--ui-font-scale').trim()))));
"""

# Moves the focus on to the confirmation field as soon as the master password field has it,
# as a quick user's Tab would, before the dialog's later focus tries; then records which
# fields get the focus after that.
MOVE_ON_FROM_MASTER_FIELD = """
  const state = window.__e2eFocus = {moved: false, at: 0, after: []};
  const onFocus = (event) => {
    const name = event.target?.name ?? null;
    if (state.moved) { state.after.push(name); return; }
    if (name !== 'master-password') return;
    setTimeout(() => {
      const next = document.querySelector("input[name='confirm-master-password']");
      if (!next || state.moved) return;
      state.moved = true;
      state.at = performance.now();
      next.focus();
    }, 0);
  };
  document.addEventListener('focusin', onFocus, true);
  window.__e2eFocusDone = () => { document.removeEventListener('focusin', onFocus, true); return state; };
  return true;
"""

FOCUS_SETTLED = """
  const state = window.__e2eFocus;
  return !!state && state.moved && performance.now() - state.at > 400;
"""


def check_save_buttons_in_view(c, session, out_dir):
    """At the default window size, with the default text size 13 and with 18, both save
    buttons of a new profile's form are in view and take clicks."""
    for size in (18, 13):
        session.script(SET_TEXT_SIZE, size)
        reach = poll(lambda: session.script(SAVE_BUTTONS_REACH), lambda r: r and all(b["inside"] and b["reachable"] for b in r), 5)
        c.check(f"at text size {size} the form's 'Save Profile Only' and 'Save & Connect' are in view and take clicks",
                bool(reach) and [b["label"] for b in reach] == ["Save Profile Only", "Save & Connect"]
                and all(b["inside"] and b["reachable"] for b in reach), repr(reach))
        if size == 18:
            save_screenshot(session, out_dir, "connections-form-large-text.png")


def write_ssh_config(harness):
    folder = os.path.join(harness.home, ".ssh")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "config"), "w") as f:
        f.write(SSH_CONFIG)


def check_empty_start(c, session, out_dir):
    c.equal("a new user has no saved profiles", session.bridge("keychain_list_profiles"), {"ok": []})
    c.equal("and no vault file", session.bridge("vault_load_file"), {"ok": None})
    button(session, "Connection Manager", "//*[contains(@class,'empty-session')]")
    s = wait_state(session, lambda s: s["manager"])
    c.check("the empty screen's button opens the connection manager", s["manager"])
    c.equal("a new user has no vault", s["vault"], "none")
    text = session.script("return document.querySelector('.connection-manager').innerText;")
    c.check("the manager says there are no saved profiles yet", "No saved connection profiles yet." in text, text[:300])
    save_screenshot(session, out_dir, "connections-manager-empty.png")


def save_profile_without_password(c, session, port, out_dir):
    button(session, "Create Your First Connection")
    poll(lambda: session.script("return !!document.querySelector('.connection-form');"), bool)
    check_save_buttons_in_view(c, session, out_dir)
    type_into(session, "input[name='profile-name']", PROFILE)
    type_into(session, "input[name='host']", "127.0.0.1")
    type_into(session, "input[name='port']", str(port))
    type_into(session, "input[name='username']", USER)
    click(session, ".form-save-only")
    s = wait_state(session, lambda s: s["rows"])
    c.equal("'Save Profile Only' without a password lists the profile, outside the vault",
            [(r["name"], r["vault"]) for r in s["rows"]], [(PROFILE, False)])
    c.equal("the saved notice shows", notice_text(s), f'Profile "{PROFILE}" saved successfully')


def connect_through_prompt(c, session, sshd_dir, out_dir):
    """Quick connect of a profile without a stored password: the password prompt, a new
    master password for remembering it, the host-key prompt, the terminal tab."""
    click(session, ".profile-connect")
    s = wait_state(session, lambda s: s["prompt"])
    c.check("quick connect without a stored password opens the password prompt", s["prompt"], repr(s))
    c.check("the log says no password was found",
            any(line.endswith("No saved password found. Waiting for password input...") for line in s["log"]), repr(s["log"]))
    type_into(session, "input[name='prompt-password']", PASSWORD)
    session.script(MOVE_ON_FROM_MASTER_FIELD)
    click(session, ".password-prompt-connect")

    s = wait_state(session, lambda s: s["masterMode"] is not None)
    c.equal("remembering the password without a vault asks for a new master password", s["masterMode"], "setup")
    type_confirmation_first(c, session)
    save_screenshot(session, out_dir, "connections-master-password-setup.png")
    click(session, ".master-password-submit")

    s = wait_state(session, lambda s: s["hostKey"])
    c.check("the unknown host key is put to the user", s["hostKey"], repr(s))
    prompt = session.script(PROMPT_STATE)
    c.equal("the host-key prompt names the server's key type", prompt and prompt["algorithm"], "ssh-ed25519")
    click(session, '[data-answer="accept"]')
    s = wait_state(session, lambda s: not s["manager"] and len(s["tabs"]) == 1 and not s["tabs"][0].startswith("temp-"))
    c.check("after the host key is trusted the manager closes and one session tab is open",
            not s["manager"] and len(s["tabs"]) == 1, repr(s))
    shell = wait_line(session, lambda line: line.rstrip().endswith("$"))
    c.check("the terminal tab shows the server's shell prompt", shell is not None, repr(shell and shell["lines"][-3:]))
    doc = session.bridge("vault_load_file")
    c.check("the vault file holds one entry, made with 600,000 iterations",
            isinstance(doc, dict) and '"iterations": 600000' in str(doc.get("ok")) and str(doc.get("ok")).count('"iv"') == 2,
            repr(doc)[:300])


def type_confirmation_first(c, session):
    """The user leaves the master password field for the confirmation at once and types there
    first: the dialog's later tries to focus its first field leave the focus where it went."""
    moved = poll(lambda: session.script(FOCUS_SETTLED), bool, 10)
    focus = session.script("return window.__e2eFocusDone();")
    c.check("the focus moved on to the confirmation field is not taken back by the dialog",
            moved and focus["after"][:1] == ["confirm-master-password"] and "master-password" not in focus["after"], repr(focus))
    type_text(session, MASTER)
    type_into(session, "input[name='master-password']", MASTER)
    values = session.script("return [...document.querySelectorAll('.master-password-modal input')].map((i) => i.value.length);")
    c.equal("both fields hold what was typed into them", values, [len(MASTER), len(MASTER)])


def restart(c, harness, session, label):
    end_session(c, harness, session, label)
    session = start_session(harness)
    wait_frame_ready(session)
    return session


def connect_saved_after_restart(c, session, out_dir):
    click(session, 'button[aria-label="Open Connection Manager"]')
    s = wait_state(session, lambda s: s["manager"] and s["rows"])
    c.check("after a restart the title bar's key opens the manager with the saved profile",
            [r["name"] for r in s["rows"]] == [PROFILE], repr(s))
    c.equal("the profile's password is in the vault, which is locked", (s["rows"][0]["vault"], s["vault"]), (True, "locked"))
    save_screenshot(session, out_dir, "connections-manager.png")

    click(session, ".profile-connect")
    s = wait_state(session, lambda s: s["masterMode"] is not None)
    c.equal("connecting the saved profile asks to unlock the vault", s["masterMode"], "unlock")
    type_into(session, "input[name='master-password']", "wrong master")
    click(session, ".master-password-submit")
    s = wait_state(session, lambda s: s["masterError"])
    c.equal("a wrong master password is refused and the dialog stays", (s["masterError"], s["masterMode"]),
            ("Incorrect master password", "unlock"))
    save_screenshot(session, out_dir, "connections-master-password-unlock.png")
    type_into(session, "input[name='master-password']", MASTER)
    click(session, ".master-password-submit")
    s = wait_state(session, lambda s: not s["manager"] and len(s["tabs"]) == 1 and not s["tabs"][0].startswith("temp-"))
    c.check("with the vault unlocked the profile connects without the server password being typed (no prompt, "
            "the host key already trusted)", not s["manager"] and len(s["tabs"]) == 1 and not s["prompt"], repr(s))
    shell = wait_line(session, lambda line: line.rstrip().endswith("$"))
    c.check("the terminal tab shows the shell prompt again", shell is not None)


def wrong_password_error(c, session, port, out_dir):
    click(session, 'button[aria-label="Open Connection Manager"]')
    wait_state(session, lambda s: s["manager"] and s["rows"])
    click(session, "[data-tab='add']")
    poll(lambda: session.script("return !!document.querySelector('.connection-form');"), bool)
    type_into(session, "input[name='profile-name']", "Wrong password")
    type_into(session, "input[name='host']", "127.0.0.1")
    type_into(session, "input[name='port']", str(port))
    type_into(session, "input[name='username']", USER)
    type_into(session, "input[name='secret']", WRONG_SERVER_PASSWORD)
    click(session, "input[name='save-to-vault']")  # this attempt only
    tabs = len(state(session)["tabs"])
    for attempt in range(3):
        click(session, ".form-save-connect")
        s = wait_state(session, lambda s: s["managerError"] and not s["busy"], 40)
    c.equal("a wrong server password shows the readable error", s["managerError"],
            f"Authentication failed: Invalid credentials for user '{USER}'.")
    c.check("the log ends with the same error", bool(s["log"]) and s["log"][-1].endswith(
        f"Error: Authentication failed: Invalid credentials for user '{USER}'."), repr(s["log"][-3:]))
    c.equal("the failed attempts open no tab", len(s["tabs"]), tabs)
    c.equal("three tries of Save & Connect leave one saved profile", saved_names(session).count("Wrong password"), 1)
    save_screenshot(session, out_dir, "connections-error.png")

    type_into(session, "input[name='secret']", PASSWORD)
    click(session, ".form-save-connect")
    s = wait_state(session, lambda s: not s["manager"] and len(s["tabs"]) == tabs + 1 and not s["tabs"][-1].startswith("temp-"), 40)
    c.check("with the right password the same form connects", not s["manager"] and len(s["tabs"]) == tabs + 1, repr(s))
    c.equal("and the profile is still the one", saved_names(session).count("Wrong password"), 1)
    click(session, 'button[aria-label="Open Connection Manager"]')


def saved_names(session):
    return [p["name"] for p in session.bridge("keychain_list_profiles").get("ok", [])]


def sshd_children(sshd_dir):
    """The processes the test sshd forked, one per open connection, newest last."""
    with open(os.path.join(sshd_dir, "sshd.pid")) as f:
        listener = int(f.read().strip())
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == listener:
            found.append((int(fields[19]), int(entry)))
    return [pid for _, pid in sorted(found)]


def session_closed_by_server(c, harness, session, sshd_dir, port, out_dir):
    """The server ends the open session, on which a folder pairing runs: the tab closes and
    the notice names the session, why it closed and the pairing that stopped with it."""
    s = state(session)
    c.equal("one session is open before the server closes it", len(s["tabs"]), 1)
    local = os.path.join(harness.root, "paired-folder")
    os.makedirs(local, exist_ok=True)
    remote = pwd.getpwnam(USER).pw_dir
    pairing = session.script(STORES + "return pinia._s.get('dirWatcher').startWatcher(arguments[0], arguments[1], arguments[2], [])"
                             ".then((p) => p.id, (e) => 'refused: ' + e);", s["tabs"][0], local, remote)
    c.check("a folder pairing runs on the session", isinstance(pairing, str) and not pairing.startswith("refused"), repr(pairing))
    children = sshd_children(sshd_dir)
    c.check("the server holds the session's connection", bool(children), repr(children))
    if not children:
        return
    os.kill(children[-1], signal.SIGTERM)
    s = wait_state(session, lambda s: not s["tabs"] and s["frameNotice"], 20)
    c.equal("the window says which session the server closed, why, and which pairing stopped with it", s["frameNotice"],
            f"Session {USER}@127.0.0.1:{port} (SFTP) closed: disconnected by the remote host. "
            f"Stopped with it: folder pairing {local} → {remote}.")
    c.equal("the session's tab is gone", s["tabs"], [])
    save_screenshot(session, out_dir, "session-closed-notice.png")
    end = time.monotonic() + 10
    while session.bridge("sftp_list_dir_watchers", {"sessionId": None}).get("ok") and time.monotonic() < end:
        time.sleep(0.1)
    c.equal("the back end stopped the pairing with the session", session.bridge("sftp_list_dir_watchers", {"sessionId": None}),
            {"ok": []})


def import_ssh_config(c, session, harness):
    s = wait_state(session, lambda s: s["rows"])
    click(session, ".import-ssh-config")
    s = wait_state(session, lambda s: s["notice"] and "ssh/config" in s["notice"])
    c.equal("the import says how many hosts came in", notice_text(s), "Imported 2 hosts from ~/.ssh/config")
    imported = sorted((r["name"], r["section"]) for r in s["rows"] if r["id"].startswith("sshcfg-"))
    c.equal("the two concrete hosts are listed in the folder SSH Config", imported,
            [("alpha", "SSH Config"), ("beta.example", "SSH Config")])
    profiles = session.bridge("keychain_list_profiles").get("ok", [])
    alpha = next((p for p in profiles if p["name"] == "alpha"), {})
    c.equal("the imported host keeps its name, port, user and key file (the back end expands ~)",
            (alpha.get("host"), alpha.get("port"), alpha.get("username"), alpha.get("auth_type"), alpha.get("key_path")),
            ("alpha.internal", 2201, "deploy", "KeyFile", os.path.join(harness.home, ".ssh", "id_alpha")))


def secret_forms(secret):
    """The byte forms a stored secret could take: plain, UTF-16 (the web view's storage) and
    base64 at each of the three alignments inside a longer text."""
    raw = secret.encode()
    forms = {"plain": raw, "utf-16": secret.encode("utf-16-le")}
    for shift in range(3):
        encoded = base64.b64encode(b"\0" * shift + raw).decode()
        # Leave out the characters that depend on what comes before or after.
        forms[f"base64+{shift}"] = encoded[(8 * shift + 5) // 6:-4].encode()
    return forms


def check_no_secret_stored(c, session):
    storage = session.script("return JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage)]);")
    for secret in (PASSWORD, WRONG_SERVER_PASSWORD, MASTER):
        c.check(f"no web storage of the live page holds {secret!r}", secret not in storage
                and base64.b64encode(secret.encode()).decode() not in storage, storage[:400])


def check_no_secret_on_disk(c, harness):
    found = []
    searched = 0
    for folder in (harness.data_home, os.path.join(harness.home, ".local"), os.path.join(harness.home, ".cache")):
        for root, _dirs, files in os.walk(folder):
            for name in files:
                path = os.path.join(root, name)
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                searched += 1
                for secret in (PASSWORD, WRONG_SERVER_PASSWORD, MASTER):
                    for form, needle in secret_forms(secret).items():
                        if needle and needle in data:
                            found.append(f"{os.path.relpath(path, harness.root)}: {secret} ({form})")
    webview = os.path.join(harness.data_home, "com.brinvale.desktop", "webview")
    c.check("the web view's storage folder was written", os.path.isdir(webview) and any(os.scandir(webview)), webview)
    c.check(f"none of the {searched} files the program wrote holds a password, plain or in base64", not found, repr(found))


def connections_checks(c, harness, args):
    sshd_dir = os.path.join(harness.root, "sshd")
    port = free_port()
    subprocess.run([SSHD, "start", sshd_dir, str(port)], check=True, stdout=subprocess.DEVNULL)
    write_ssh_config(harness)
    harness.start_xvfb()
    harness.start_driver()
    wait_until_ready(harness.driver_url)

    session = start_session(harness)
    wait_frame_ready(session)
    check_empty_start(c, session, args.out)
    save_profile_without_password(c, session, port, args.out)
    connect_through_prompt(c, session, sshd_dir, args.out)
    check_no_secret_stored(c, session)

    session = restart(c, harness, session, "first start")
    connect_saved_after_restart(c, session, args.out)
    session_closed_by_server(c, harness, session, sshd_dir, port, args.out)
    wrong_password_error(c, session, port, args.out)
    import_ssh_config(c, session, harness)
    check_no_secret_stored(c, session)
    end_session(c, harness, session, "second start")
    check_no_secret_on_disk(c, harness)


def main():
    sys.exit(run_checks(command_line(__doc__), "all saved-connection checks passed", connections_checks, stop_sshd))


if __name__ == "__main__":
    main()
