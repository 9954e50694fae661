#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for the update tests.

    https_server.py CERT KEY ROUTES LOG PORT_FILE

Serves the routes of the JSON file ROUTES (read again on every request, so a test can change
them while the server runs), appends one JSON line per request to LOG ({"path", "user_agent",
"accept"}), and writes the port it listens on to PORT_FILE once it is ready. A route, keyed by
the request path without its query:

    {"status": 200, "headers": {"Name": "value"}, "body": "text", "body_file": "path",
     "delay": seconds before the answer, "no_length": true (no Content-Length, the body ends
     when the connection closes), "piece": bytes per write, "piece_delay": seconds between
     writes}

An unknown path answers 404. Stops on SIGTERM.
"""
import http.server
import json
import os
import signal
import ssl
import sys
import threading
import time


def main():
    cert, key, routes_path, log_path, port_file = sys.argv[1:6]
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            with log_lock, open(log_path, "a") as log:
                log.write(json.dumps({"path": self.path, "user_agent": self.headers.get("User-Agent"),
                                      "accept": self.headers.get("Accept")}) + "\n")
            try:
                with open(routes_path) as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            route = routes.get(path, {"status": 404, "body": "not found"})
            time.sleep(route.get("delay", 0))
            if "body_file" in route:
                with open(route["body_file"], "rb") as f:
                    body = f.read()
            else:
                body = route.get("body", "").encode()
            status = route.get("status", 200)
            self.send_response(status)
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            if route.get("no_length"):
                self.send_header("Connection", "close")
                self.close_connection = True
            elif status != 204:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if status == 204:
                return
            piece = route.get("piece", len(body) or 1)
            for start in range(0, len(body), piece):
                self.wfile.write(body[start:start + piece])
                self.wfile.flush()
                if route.get("piece_delay"):
                    time.sleep(route["piece_delay"])

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
