#!/usr/bin/python3
"""End-to-end run of the file browser's editor and quick look in the real window: the
program under Xvfb, driven through WebKitWebDriver, against a private OpenSSH server on
loopback. A text file is opened in the editor, changed with the vim keys or the Save
button, saved, and read back (from the disk for a local file, through the server for a
remote one); an image, a PDF, an SVG carrying a script and a Markdown file carrying
markup are opened in quick look, with screenshots. Until the frame's browser opens these
parts, the run mounts them through the page's WebDriver-only hook.

    browser_parts_e2e.py --app build/src/platform/window/brinvale --out build/e2e [--keep]
"""

import os
import pwd
import shutil
import struct
import subprocess
import sys
import tempfile
import traceback
import zlib

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Harness, free_port  # noqa: E402
from webdriver import wait_until_ready  # noqa: E402
from window_e2e import (  # noqa: E402
    Checks, command_line, end_session, poll, save_screenshot, show_log_on_failure, start_session, verdict)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SSHD = os.path.join(ROOT, "scripts", "peers", "sshd.sh")
SSH_USER = "brinvale-test"
SSH_PASSWORD = "Test-Pass-123"
ESCAPE = "\ue00c"
ENTER = "\ue007"

# ---- fixtures ----------------------------------------------------------------------------


def png_bytes(width=96, height=64):
    """A small gradient picture, so that the screenshot shows something recognisable."""
    rows = b"".join(
        b"\x00" + b"".join(bytes((x * 255 // width, y * 255 // height, 160)) for x in range(width))
        for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def pdf_bytes(text="Brinvale quick look PDF"):
    """A one-page PDF with one line of text, its cross-reference table computed."""
    stream = f"BT /F1 28 Tf 72 700 Td ({text}) Tj ET".encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length " + str(len(stream)).encode() + b" >>\nstream\n" + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += b"".join(f"{offset:010d} 00000 n \n".encode() for offset in offsets)
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return out


SVG_WITH_SCRIPT = """<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80" onload="parent.__svgRan = 'onload'">
  <script>parent.__svgRan = 'script'; top.__svgRan = 'script';</script>
  <rect width="120" height="80" fill="#89b4fa"/><circle cx="60" cy="40" r="24" fill="#f38ba8"/>
</svg>
"""

MARKDOWN_WITH_MARKUP = """# Release notes
Plain **bold** and `code`.
<script>window.__mdRan = 'script'</script>
<img src="x" onerror="window.__mdRan = 'img'">
- [x] escaped everything
"""


def write_fixtures(folder, owner=None):
    files = {
        "note.txt": b"first line",
        "picture.png": png_bytes(),
        "document.pdf": pdf_bytes(),
        "drawing.svg": SVG_WITH_SCRIPT.encode(),
        "README.md": MARKDOWN_WITH_MARKUP.encode(),
        "settings.json": b'{"name": "brinvale", "port": 22, "enabled": true}\n',
    }
    for name, data in files.items():
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        if owner is not None:
            os.chown(path, owner.pw_uid, owner.pw_gid)
    return {name: os.path.join(folder, name) for name in files}


# ---- the private server ------------------------------------------------------------------


class SshServer:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="brinvale-e2e-sshd-")
        self.port = free_port()
        subprocess.run([SSHD, "start", self.dir, str(self.port)], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)
        self.user = pwd.getpwnam(SSH_USER)
        self.folder = os.path.join(self.user.pw_dir, f"e2e-browser-{self.port}")
        os.makedirs(self.folder, exist_ok=True)
        os.chown(self.folder, self.user.pw_uid, self.user.pw_gid)

    def read_through_server(self, path):
        """The file's content as the server hands it out over SSH."""
        result = subprocess.run(
            ["ssh", "-i", os.path.join(self.dir, "keys", "id_ed25519"), "-p", str(self.port),
             "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes",
             "-o", "LogLevel=ERROR", f"{SSH_USER}@127.0.0.1", "cat", path],
            capture_output=True, timeout=30)
        return result.stdout.decode(errors="replace") if result.returncode == 0 else None

    def close(self):
        subprocess.run([SSHD, "stop", self.dir], timeout=30)
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.dir, ignore_errors=True)


# ---- the page ----------------------------------------------------------------------------

MOUNT = """
  const [name, props] = arguments;
  if (!window.__brinvaleE2E) return 'the WebDriver hook is missing';
  window.__e2eParts = window.__e2eParts || {};
  window.__e2eParts[name]?.unmount();
  window.__e2eParts[name] = await window.__brinvaleE2E.mountPart(name, props);
  return true;
"""

UNMOUNT = "const p = window.__e2eParts?.[arguments[0]]; if (p) { p.unmount(); delete window.__e2eParts[arguments[0]]; } return true;"

EDITOR_STATE = """
  const root = document.querySelector('.file-editor');
  const content = root?.querySelector('.cm-content');
  return root ? {
    text: content ? content.innerText : null,
    loading: root.textContent.includes('Loading file content...'),
    unsaved: !!root.querySelector('.unsaved-badge'),
    success: root.querySelector('.success-text')?.textContent ?? null,
    error: root.querySelector('.error-banner')?.textContent ?? null,
    vim: root.querySelector('.vim-mode')?.textContent ?? null,
    saved: (window.__e2eParts?.FileEditorModal?.events ?? []).filter((e) => e.name === 'saved').length,
  } : null;
"""

QUICK_LOOK_STATE = """
  const root = document.querySelector('.quick-look');
  if (!root) return null;
  const img = root.querySelector('img.quick-look-image');
  const frame = root.querySelector('iframe.pdf-frame');
  return {
    kind: root.dataset.kind,
    loading: root.textContent.includes('Loading preview...'),
    error: root.querySelector('.quick-look-error')?.textContent ?? null,
    img: img ? {src: img.src, width: img.naturalWidth, height: img.naturalHeight, complete: img.complete} : null,
    frame: frame ? frame.src : null,
    pictureSize: root.querySelector('.picture-size')?.textContent ?? null,
    markdown: root.querySelector('.markdown-body')?.innerHTML ?? null,
    markdownText: root.querySelector('.markdown-body')?.innerText ?? null,
    documents: root.querySelectorAll('svg object, object, embed, iframe:not(.pdf-frame)').length,
    inlineSvg: [...root.querySelectorAll('svg')].some((s) => s.querySelector('rect, circle')),
    svgRan: window.__svgRan ?? null,
    mdRan: window.__mdRan ?? null,
  };
"""


def keys(session, text):
    actions = []
    for ch in text:
        actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
    session.post("/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})


def mount(c, session, name, props):
    result = session.script(MOUNT, name, props)
    return c.check(f"{name} mounts in the page", result is True, repr(result))


def edit_and_save(c, session, label, props, read_back, vim_keys):
    """Opens the file in the editor, appends a line, saves and reads the file back."""
    if not mount(c, session, "FileEditorModal", props):
        return
    state = poll(lambda: session.script(EDITOR_STATE), lambda s: s and s["text"] is not None and not s["loading"])
    c.equal(f"{label}: the editor shows the file's text", (state or {}).get("text", "").strip(), "first line")
    c.equal(f"{label}: nothing is unsaved after loading", (state or {}).get("unsaved"), False)
    line = f"added in the {label} editor"
    if vim_keys:
        c.equal(f"{label}: the vim mode starts in normal mode", (state or {}).get("vim"), "-- NORMAL --")
        keys(session, "Go" + line)
        poll(lambda: session.script(EDITOR_STATE), lambda s: s["unsaved"])
        keys(session, ESCAPE)
        c.equal(f"{label}: Escape goes back to normal mode", poll(lambda: session.script(EDITOR_STATE)["vim"],
                                                                  lambda v: v == "-- NORMAL --"), "-- NORMAL --")
        keys(session, ":w" + ENTER)
    else:
        keys(session, "GA")
        keys(session, ENTER + line)
        keys(session, ESCAPE)
        session.script("document.querySelector('.file-editor .save-button').click(); return true;")
    state = poll(lambda: session.script(EDITOR_STATE), lambda s: s["saved"] >= 1 or s["error"])
    c.check(f"{label}: the save is reported", state["saved"] == 1 and state["success"] == "Saved successfully"
            and not state["unsaved"], repr(state))
    content = poll(read_back, lambda text: text is not None and line in text)
    c.equal(f"{label}: the file now holds the new line", content, "first line\n" + line)
    return state


LANGUAGE_STATE = """
  const root = document.querySelector('.file-editor');
  return {
    name: root?.querySelector('.language-name')?.textContent ?? null,
    tokens: root ? root.querySelectorAll('.cm-line span').length : 0,
  };
"""


def check_language(c, session, path):
    """A JSON file gets its language's name and, once its grammar has arrived, coloured tokens."""
    mount(c, session, "FileEditorModal", {"show": True, "target": "local", "filePath": path,
                                          "fileName": os.path.basename(path)})
    state = poll(lambda: session.script(LANGUAGE_STATE), lambda s: s["name"] == "JSON" and s["tokens"] > 0)
    c.check("a JSON file is highlighted by the JSON grammar, loaded on first use", state["name"] == "JSON"
            and state["tokens"] > 0, repr(state))


def quick_look(c, session, label, props, out_dir, shot):
    mount(c, session, "QuickLookModal", props)
    state = poll(lambda: session.script(QUICK_LOOK_STATE),
                 lambda s: s and not s["loading"] and (s["error"] or s["img"] and s["img"]["complete"] and s["img"]["width"]
                                                       or s["frame"] or s["markdown"]))
    c.check(f"{label}: quick look loads without an error", state is not None and not state["error"], repr(state))
    if shot:
        # Give an embedded document a moment to draw before the picture is taken.
        session.async_script("setTimeout(() => done(true), 1500);")
        save_screenshot(session, out_dir, shot)
    return state


def check_quick_look(c, session, target, folder_files, out_dir, session_id=None):
    base = {"show": True, "target": target, "sessionId": session_id, "currentIndex": 0, "totalCount": 4}
    suffix = "" if target == "local" else "-remote"

    def props(name):
        path = folder_files[name]
        return {**base, "file": {"name": name, "path": path, "size": os.path.getsize(path), "is_dir": False}}

    image = quick_look(c, session, f"{target} PNG", props("picture.png"), out_dir, f"quick-look-image{suffix}.png")
    img = (image or {}).get("img") or {}
    c.check(f"{target} PNG: shown as a blob image of its natural size",
            str(img.get("src", "")).startswith("blob:") and (img.get("width"), img.get("height")) == (96, 64), repr(img))
    c.equal(f"{target} PNG: the header gives the picture size", (image or {}).get("pictureSize"), "96 × 64 px")

    pdf = quick_look(c, session, f"{target} PDF", props("document.pdf"), out_dir, f"quick-look-pdf{suffix}.png")
    c.check(f"{target} PDF: shown in an embedded frame from its blob", str((pdf or {}).get("frame", "")).startswith("blob:"),
            repr(pdf))

    svg = quick_look(c, session, f"{target} SVG", props("drawing.svg"), out_dir, None)
    svg_img = (svg or {}).get("img") or {}
    c.check(f"{target} SVG: drawn only by an image element from its blob",
            str(svg_img.get("src", "")).startswith("blob:") and svg_img.get("width") == 120
            and svg["documents"] == 0 and not svg["inlineSvg"], repr(svg))
    c.equal(f"{target} SVG: its scripts never run", (svg or {}).get("svgRan"), None)

    md = quick_look(c, session, f"{target} Markdown", props("README.md"), out_dir, None)
    html = (md or {}).get("markdown") or ""
    c.check(f"{target} Markdown: the markup in it is shown as text",
            "&lt;script&gt;" in html and "<img" not in html and "<script" not in html, html[:400])
    c.check(f"{target} Markdown: headings and marks are rendered", "<h1" in html and "<strong>bold</strong>" in html, html[:400])
    c.equal(f"{target} Markdown: none of its markup ran", (md or {}).get("mdRan"), None)
    session.script(UNMOUNT, "QuickLookModal")


# ---- remote sessions ---------------------------------------------------------------------

# Records host-key prompts while passing every event on to the page's own receiver.
WATCH_PROMPTS = """
  const page = window.__BRINVALE_IPC__;
  window.__e2ePrompts = [];
  window.__BRINVALE_IPC__ = Object.freeze({
    emit: (name, payload) => { if (name === 'ssh:host_key_prompt') window.__e2ePrompts.push(payload); return page.emit(name, payload); },
    channel: (...args) => page.channel(...args),
  });
  return true;
"""

CONNECT = """
  window.__e2eConnect = null;
  window.webkit.messageHandlers.brinvale.postMessage({cmd: 'ssh_connect', args: {config: arguments[0]}})
    .then((r) => { window.__e2eConnect = JSON.parse(r); }, (e) => { window.__e2eConnect = {error: String(e)}; });
  return true;
"""


def remote_commands_missing(session):
    """The remote file commands the back end does not offer (yet)."""
    missing = []
    for cmd in ("sftp_read_file_text", "sftp_write_file_text", "sftp_read_file_binary"):
        reply = session.bridge(cmd, {})
        if isinstance(reply, dict) and "not found" in str(reply.get("error", "")):
            missing.append(cmd)
    return missing


def connect(c, session, server):
    session.script(WATCH_PROMPTS)
    session.bridge("plugin:event|listen", {"event": "ssh:host_key_prompt"})
    session.script(CONNECT, {"host": "127.0.0.1", "port": server.port, "username": SSH_USER,
                             "auth": {"type": "Password", "value": SSH_PASSWORD}, "cols": 80, "rows": 24})
    prompt = poll(lambda: session.script("return window.__e2ePrompts[0] ?? window.__e2eConnect;"), lambda p: p is not None)
    if isinstance(prompt, dict) and "request_id" in prompt:
        session.bridge("ssh_host_key_respond", {"requestId": prompt["request_id"], "accept": True})
    result = poll(lambda: session.script("return window.__e2eConnect;"), lambda r: r is not None, 30)
    ok = isinstance(result, dict) and isinstance(result.get("ok"), str)
    c.check("the program connects to the test server", ok, repr(result))
    return result["ok"] if ok else None


def run(args):
    if os.geteuid() != 0:
        print("skip - the private sshd needs root")
        return 0
    c = Checks()
    harness = Harness(args.app, args.out)
    server = None
    try:
        local_folder = os.path.join(harness.home, "files")
        os.makedirs(local_folder)
        local_files = write_fixtures(local_folder)
        server = SshServer()
        remote_files = write_fixtures(server.folder, server.user)

        harness.start_xvfb()
        harness.start_driver()
        wait_until_ready(harness.driver_url)
        session = start_session(harness)
        poll(lambda: session.script("return !!window.__brinvaleE2E && !!document.querySelector('.app-frame');"), bool)

        def read_local():
            with open(local_files["note.txt"]) as f:
                return f.read()

        edit_and_save(c, session, "local", {"show": True, "target": "local", "filePath": local_files["note.txt"],
                                            "fileName": "note.txt"}, read_local, vim_keys=True)
        save_screenshot(session, args.out, "editor-local.png")
        check_language(c, session, local_files["settings.json"])
        session.script(UNMOUNT, "FileEditorModal")
        check_quick_look(c, session, "local", local_files, args.out)

        session_id = connect(c, session, server)
        missing = remote_commands_missing(session)
        if session_id and missing:
            print(f"skip - remote editor and quick look: the back end has no {', '.join(missing)} yet", flush=True)
        elif session_id:
            edit_and_save(c, session, "remote", {"show": True, "target": "remote", "sessionId": session_id,
                                                 "filePath": remote_files["note.txt"], "fileName": "note.txt"},
                          lambda: server.read_through_server(remote_files["note.txt"]), vim_keys=False)
            save_screenshot(session, args.out, "editor-remote.png")
            session.script(UNMOUNT, "FileEditorModal")
            check_quick_look(c, session, "remote", remote_files, args.out, session_id)
        end_session(c, harness, session, "browser parts")
    except Exception:
        traceback.print_exc()
        c.failures.append("the run ended early")
    finally:
        show_log_on_failure(c, harness, 60)
        harness.close(keep_files=args.keep)
        if server is not None:
            server.close()
    return verdict(c, "all browser-part checks passed")


def main():
    sys.exit(run(command_line(__doc__)))


if __name__ == "__main__":
    main()
