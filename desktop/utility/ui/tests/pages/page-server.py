#!/usr/bin/env python3
"""Serves the test pages over HTTPS on 127.0.0.1 and keeps what they report.

    page-server.py PAGES-DIR RESULTS-DIR CERT KEY PORT-FILE

Listens on a free port, writes the port to PORT-FILE, serves the files of
PAGES-DIR and stores the body of "POST /result?name=NAME" as RESULTS-DIR/NAME.
Runs until it is terminated.
"""
import http.server
import os
import re
import ssl
import sys
import urllib.parse

pages, results, cert, key, port_file = sys.argv[1:6]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _send(self, status, body=b"", content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        name = urllib.parse.urlsplit(self.path).path.lstrip("/")
        if not re.fullmatch(r"[A-Za-z0-9_-]+\.(html|js)", name):
            return self._send(404)
        path = os.path.join(pages, name)
        if not os.path.isfile(path):
            return self._send(404)
        with open(path, "rb") as f:
            body = f.read()
        self._send(200, body, "text/html; charset=utf-8" if name.endswith(".html") else "text/javascript")

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        name = urllib.parse.parse_qs(url.query).get("name", [""])[0]
        if url.path != "/result" or not re.fullmatch(r"[A-Za-z0-9_-]+", name):
            return self._send(404)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(min(length, 1 << 20))
        partial = os.path.join(results, name + ".part")
        with open(partial, "wb") as f:
            f.write(body)
        os.replace(partial, os.path.join(results, name))
        self._send(204)

    # Browsers ask for these on their own; nothing to give.
    def do_HEAD(self):
        self._send(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".part", port_file)
server.serve_forever()
