"""A small W3C WebDriver client over plain HTTP (standard library only)."""

import base64
import json
import time
import urllib.error
import urllib.request


class WebDriverError(RuntimeError):
    pass


class Session:
    """One WebDriver session; every request has a timeout so nothing hangs for ever."""

    def __init__(self, base_url, session_id):
        self.base_url = base_url
        self.path = "/session/" + session_id

    def get(self, path, timeout=60):
        return request(self.base_url, "GET", self.path + path, timeout=timeout)

    def post(self, path, body=None, timeout=60):
        return request(self.base_url, "POST", self.path + path, {} if body is None else body, timeout=timeout)

    def end(self):
        request(self.base_url, "DELETE", self.path, timeout=60)

    def script(self, body, *args):
        """Runs synchronous script (a returned promise is awaited)."""
        return self.post("/execute/sync", {"script": body, "args": list(args)})

    def async_script(self, body, *args, timeout=60):
        """Runs asynchronous script; it reports through `done(value)`."""
        prologue = "const done = arguments[arguments.length - 1];\n"
        return self.post("/execute/async", {"script": prologue + body, "args": list(args)}, timeout=timeout)

    def long_async_script(self, seconds, body, *args):
        """Runs asynchronous script that may take up to `seconds` (the driver's limit is 30 s),
        then puts the driver's limit back."""
        self.post("/timeouts", {"script": seconds * 1000})
        try:
            return self.async_script(body, *args, timeout=seconds + 30)
        finally:
            self.post("/timeouts", {"script": 30_000})

    def bridge(self, cmd, args=None):
        """Calls the host through the page's message handler, as the page itself does; the
        host answers with the JSON text of its reply, returned here parsed."""
        return self.async_script(
            "window.webkit.messageHandlers.brinvale.postMessage({cmd: arguments[0], args: arguments[1]})"
            ".then((r) => done(typeof r === 'string' ? JSON.parse(r) : r), (e) => done({rejected: String(e)}));",
            cmd,
            {} if args is None else args,
        )

    def element_text(self, css):
        found = self.post("/element", {"using": "css selector", "value": css})
        element = next(iter(found.values()))
        return self.get("/element/" + element + "/text")

    def screenshot_png(self):
        # Two animation frames first, so that the picture shows the latest rendering.
        self.async_script("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        return base64.b64decode(self.get("/screenshot"))


def request(base_url, method, path, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(
        base_url + path, data=data, method=method, headers={"Content-Type": "application/json; charset=utf-8"}
    )
    try:
        with urllib.request.urlopen(req, timeout=timeout) as response:
            return json.loads(response.read() or b"{}").get("value")
    except urllib.error.HTTPError as e:
        raise WebDriverError(f"{method} {path} -> {e.code} {e.read().decode(errors='replace')[:800]}") from None


def wait_until_ready(base_url, deadline_seconds=20):
    end = time.monotonic() + deadline_seconds
    while True:
        try:
            status = request(base_url, "GET", "/status", timeout=2)
            if status and status.get("ready"):
                return
        except (OSError, WebDriverError):
            pass
        if time.monotonic() > end:
            raise WebDriverError("WebKitWebDriver did not become ready")
        time.sleep(0.05)


def new_session(base_url, browser_name, binary, args):
    capabilities = {
        "capabilities": {
            "alwaysMatch": {
                "browserName": browser_name,
                "webkitgtk:browserOptions": {"binary": binary, "args": args},
            }
        }
    }
    created = request(base_url, "POST", "/session", capabilities, timeout=60)
    return Session(base_url, created["sessionId"])
