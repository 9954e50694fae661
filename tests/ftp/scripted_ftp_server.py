#!/usr/bin/python3
# A small FTP server for the tests, for what real servers rarely do. It serves an in-memory
# tree described by a scenario file and logs every command line it receives.
#
#   scripted_ftp_server.py PORT SCENARIO.json LOG
#
# Prints "ready" once it listens on 127.0.0.1:PORT. The scenario (every key optional):
#   "user", "password"   the one login (default brinvale / secret)
#   "home"               the login folder (default "/")
#   "dirs"               {folder: [LIST line, ...]}: the folders and their raw LIST lines
#   "files"              {path: content}: what RETR sends and SIZE measures; STOR writes here
#   "greeting"           the greeting's lines (the last one ends the reply)
#   "pasv_address"       the address the PASV reply names (default 127,0,0,1)
#   "fail_once"          {"verb": "LIST", "reply": "421 Bye", "close": true}: the first such
#                        command of the whole run gets the reply (and the control connection
#                        is closed when "close"; with "keep_slot" the closed connection
#                        still counts against "max_logins" afterwards)
#   "short_data"         {path: n}: RETR sends the first n bytes, closes the data connection
#                        and replies 426
#   "refuse"             {verb: reply}: every such command gets this reply
#   "silent"             [verb, ...]: these commands get no reply at all
#   "delay"              {verb: seconds}: these commands are answered after the pause
#   "max_logins"         n: a connection beyond n open ones gets "421 Too many connections."
#                        as its greeting and is closed (logged as "# refused")
#   "alias"              {folder: other}: CWD into the folder lands in the other (a loop)
#   "endless"            a folder that lists one folder "d" of its own, and so on below it
#   "generated"          {folder: n}: the folder lists n files "f0000000" ... of 1 byte each
#   "endless_list"       a folder whose listing data never ends (until the client closes the
#                        data connection; then "426")
#   "greeting_flood"     n: the greeting is n lines "220-" and 60000 bytes each before its end
#   "stall_data"         {path: n}: RETR sends the first n bytes (logged "# stalled"), then
#                        nothing until the client closes the data connection (at most 120 s);
#                        then "426"
#   "sizes"              {path: n}: SIZE answers n whatever the file holds
#   "refusal_closes_passive"  PASV reads the next command before it answers (a client that
#                        sends both at once); a RETR of a missing file then closes the passive
#                        port before the 227 and the 550 go out
# DELE and RMD take the entry out of its folder's listing; DELE removes links ("l" lines) too.
# MKD is refused when the folder exists or its parent does not.
import json
import socket
import socketserver
import sys
import threading
import time

LOCK = threading.Lock()
STATE = {"failed_once": False, "open": 0}


def norm(path):
    parts = []
    for piece in path.split("/"):
        if piece in ("", "."):
            continue
        if piece == "..":
            if parts:
                parts.pop()
            continue
        parts.append(piece)
    return "/" + "/".join(parts)


ENDLESS_LINE = "drwxr-xr-x 2 u g 0 Jan 01 12:00 d"


def listing(path):
    dirs = SCENARIO.setdefault("dirs", {})
    if path in dirs:
        return dirs[path]
    endless = SCENARIO.get("endless")
    if endless and (path == endless or path.startswith(endless + "/")):
        if all(p == "d" for p in path[len(endless):].split("/")[1:]):
            return [ENDLESS_LINE]
    return None


def listed_name(line):
    tokens = line.split(None, 8)
    if len(tokens) < 9:
        return None
    name = tokens[8]
    if line.startswith("l"):
        name = name.split(" -> ", 1)[0]
    return name


def split_path(path):
    parent, _, name = path.rpartition("/")
    return (parent or "/"), name


def entry_line(path):
    parent, name = split_path(path)
    for line in SCENARIO.setdefault("dirs", {}).get(parent, []):
        if listed_name(line) == name:
            return line
    return None


def drop_entry(path):
    parent, name = split_path(path)
    lines = SCENARIO.setdefault("dirs", {}).get(parent)
    if lines is not None:
        lines[:] = [l for l in lines if listed_name(l) != name]


class Handler(socketserver.StreamRequestHandler):
    def setup(self):
        super().setup()
        self.cwd = SCENARIO.get("home", "/")
        self.passive = None
        self.rename_from = None

    def log(self, line):
        with LOCK:
            with open(LOG, "a", encoding="utf-8", errors="surrogateescape") as out:
                out.write(line + "\n")

    def reply(self, text):
        self.wfile.write((text + "\r\n").encode("utf-8", "surrogateescape"))
        self.wfile.flush()

    def resolve(self, arg):
        if not arg:
            return self.cwd
        return norm(arg if arg.startswith("/") else self.cwd + "/" + arg)

    def open_data(self):
        if self.passive is None:
            return None
        self.passive.settimeout(10)
        try:
            conn, _ = self.passive.accept()
        finally:
            self.passive.close()
            self.passive = None
        return conn

    def handle(self):
        limit = SCENARIO.get("max_logins")
        with LOCK:
            admitted = limit is None or STATE["open"] < limit
            if admitted:
                STATE["open"] += 1
        if not admitted:
            self.log("# refused")
            self.reply("421 Too many connections.")
            return
        self.released = False
        try:
            self.serve()
        finally:
            self.release()

    def release(self):
        with LOCK:
            if not self.released:
                STATE["open"] -= 1
            self.released = True

    def serve(self):
        flood = SCENARIO.get("greeting_flood")
        if flood:
            line = ("220-" + "x" * 59996 + "\r\n").encode()
            try:
                for _ in range(flood):
                    self.wfile.write(line)
            except OSError:
                return
        greeting = SCENARIO.get("greeting", ["220 scripted server ready"])
        for line in greeting:
            self.reply(line)
        while True:
            raw = self.rfile.readline()
            if not raw:
                return
            line = raw.decode("utf-8", "surrogateescape").rstrip("\r\n")
            self.log(line)
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb in SCENARIO.get("silent", []):
                continue
            pause = SCENARIO.get("delay", {}).get(verb)
            if pause:
                time.sleep(pause)
            once = SCENARIO.get("fail_once")
            if once and verb == once["verb"]:
                with LOCK:
                    fire = not STATE["failed_once"]
                    STATE["failed_once"] = True
                if fire:
                    if once.get("close") and once.get("keep_slot"):
                        self.released = True
                    elif once.get("close"):
                        # The place is free before the client reads the reply.
                        self.release()
                    self.reply(once["reply"])
                    if once.get("close"):
                        return
                    continue
            refused = SCENARIO.get("refuse", {}).get(verb)
            if refused:
                self.reply(refused)
                continue
            if not self.command(verb, arg):
                return

    def command(self, verb, arg):
        dirs = SCENARIO.setdefault("dirs", {})
        files = SCENARIO.setdefault("files", {})
        if verb == "USER":
            self.reply("331 password please")
        elif verb == "PASS":
            if arg == SCENARIO.get("password", "secret"):
                self.reply("230 logged in")
            else:
                self.reply("530 Login incorrect.")
        elif verb == "TYPE":
            self.reply("200 type set")
        elif verb == "PWD":
            self.reply('257 "%s" is the current directory' % self.cwd.replace('"', '""'))
        elif verb == "CWD":
            target = self.resolve(arg)
            target = SCENARIO.get("alias", {}).get(target, target)
            if listing(target) is not None or target == "/" or target == SCENARIO.get("endless_list") or target in SCENARIO.get("generated", {}):
                self.cwd = target
                self.reply("250 Directory successfully changed.")
            else:
                self.reply("550 Failed to change directory.")
        elif verb == "PASV":
            self.passive = socket.socket()
            self.passive.bind(("127.0.0.1", 0))
            self.passive.listen(1)
            port = self.passive.getsockname()[1]
            address = SCENARIO.get("pasv_address", "127,0,0,1")
            passive = "227 Entering Passive Mode (%s,%d,%d)." % (address, port // 256, port % 256)
            if not SCENARIO.get("refusal_closes_passive"):
                self.reply(passive)
                return True
            raw = self.rfile.readline()
            if not raw:
                return False
            line = raw.decode("utf-8", "surrogateescape").rstrip("\r\n")
            self.log(line)
            next_verb, _, next_arg = line.partition(" ")
            if next_verb.upper() == "RETR" and self.resolve(next_arg) not in files:
                self.passive.close()
                self.passive = None
                self.reply(passive)
                self.reply("550 Failed to open file.")
                return True
            self.reply(passive)
            return self.command(next_verb.upper(), next_arg)
        elif verb == "LIST" and SCENARIO.get("endless_list") == (self.resolve(arg) if arg else self.cwd):
            conn = self.open_data()
            self.reply("150 Here comes the directory listing.")
            line = b"-rw-r--r-- 1 u g 1 Jan 01 12:00 " + b"n" * 40 + b"\r\n"
            block = line * 1000
            try:
                while True:
                    conn.sendall(block)
            except OSError:
                pass
            conn.close()
            self.reply("426 Connection closed; transfer aborted.")
        elif verb == "LIST" and (self.resolve(arg) if arg else self.cwd) in SCENARIO.get("generated", {}):
            count = SCENARIO["generated"][self.resolve(arg) if arg else self.cwd]
            conn = self.open_data()
            self.reply("150 Here comes the directory listing.")
            chunk = []
            for i in range(count):
                chunk.append("-rw-r--r-- 1 u g 1 Jan 01 12:00 f%07d\r\n" % i)
                if len(chunk) == 10000:
                    conn.sendall("".join(chunk).encode())
                    chunk = []
            conn.sendall("".join(chunk).encode())
            conn.close()
            self.reply("226 Directory send OK.")
        elif verb == "LIST":
            lines = listing(self.resolve(arg) if arg else self.cwd)
            if lines is None:
                self.reply("550 No such directory.")
                return True
            conn = self.open_data()
            self.reply("150 Here comes the directory listing.")
            data = "".join(l + "\r\n" for l in lines).encode("utf-8", "surrogateescape")
            conn.sendall(data)
            conn.close()
            self.reply("226 Directory send OK.")
        elif verb == "MLSD":
            self.reply("500 Unknown command.")
        elif verb == "RETR":
            path = self.resolve(arg)
            if path not in files:
                self.reply("550 Failed to open file.")
                return True
            conn = self.open_data()
            self.reply("150 Opening BINARY mode data connection.")
            body = files[path].encode("utf-8", "surrogateescape")
            stall = SCENARIO.get("stall_data", {}).get(path)
            if stall is not None:
                conn.sendall(body[:stall])
                self.log("# stalled")
                conn.settimeout(120)
                try:
                    conn.recv(1)
                except OSError:
                    pass
                conn.close()
                self.reply("426 Failure writing network stream.")
                return True
            short = SCENARIO.get("short_data", {}).get(path)
            if short is not None:
                conn.sendall(body[:short])
                conn.close()
                self.reply("426 Failure writing network stream.")
                return True
            conn.sendall(body)
            conn.close()
            self.reply("226 Transfer complete.")
        elif verb == "STOR":
            path = self.resolve(arg)
            conn = self.open_data()
            self.reply("150 Ok to send data.")
            chunks = []
            while True:
                piece = conn.recv(65536)
                if not piece:
                    break
                chunks.append(piece)
            conn.close()
            files[path] = b"".join(chunks).decode("utf-8", "surrogateescape")
            self.reply("226 Transfer complete.")
        elif verb == "SIZE":
            path = self.resolve(arg)
            if path in SCENARIO.get("sizes", {}):
                self.reply("213 %d" % SCENARIO["sizes"][path])
            elif path in files:
                self.reply("213 %d" % len(files[path].encode("utf-8", "surrogateescape")))
            else:
                self.reply("550 Could not get file size.")
        elif verb == "MKD":
            path = self.resolve(arg)
            parent = split_path(path)[0]
            if path in dirs or (parent != "/" and parent not in dirs):
                self.reply("550 Create directory operation failed.")
            else:
                dirs[path] = []
                self.reply('257 "%s" created' % path)
        elif verb == "RMD":
            path = self.resolve(arg)
            if path in dirs and not dirs[path]:
                del dirs[path]
                drop_entry(path)
                self.reply("250 Remove directory operation successful.")
            else:
                self.reply("550 Remove directory operation failed.")
        elif verb == "DELE":
            path = self.resolve(arg)
            line = entry_line(path)
            if path in files or (line is not None and line.startswith("l")):
                files.pop(path, None)
                drop_entry(path)
                self.reply("250 Delete operation successful.")
            else:
                self.reply("550 Delete operation failed.")
        elif verb == "RNFR":
            self.rename_from = self.resolve(arg)
            self.reply("350 Ready for RNTO.")
        elif verb == "RNTO":
            source = self.rename_from
            if source in files:
                files[self.resolve(arg)] = files.pop(source)
                self.reply("250 Rename successful.")
            else:
                self.reply("550 RNFR command failed.")
        elif verb == "SITE":
            self.reply("200 SITE CHMOD command ok.")
        elif verb == "NOOP":
            self.reply("200 NOOP ok.")
        elif verb == "QUIT":
            self.reply("221 Goodbye.")
            return False
        else:
            self.reply("500 Unknown command.")
        return True


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


if __name__ == "__main__":
    PORT = int(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        SCENARIO = json.load(f)
    LOG = sys.argv[3]
    with Server(("127.0.0.1", PORT), Handler) as server:
        print("ready", flush=True)
        server.serve_forever()
