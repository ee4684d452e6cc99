#!/usr/bin/env python3
"""A small web server on 127.0.0.1 for the download tests.

Serves plain http and https (with the self-signed certificate beside this script) and the least
of ftp (passive binary downloads) on three free ports, prints "<http> <https> <ftp>" on one line,
and runs until its standard input closes. Files of the folder given as the first argument are
served under /files/<name> (over ftp too).
"""
import http.server
import os
import socket
import socketserver
import ssl
import sys
import threading
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = sys.argv[1] if len(sys.argv) > 1 else HERE
PORTS = {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="application/octet-stream", length=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        # Through a proxy the request line holds the whole address.
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path, urllib.parse.parse_qs(url.query)
        if path == "/data":
            size = int(query.get("size", ["1000"])[0])
            body = bytes(i % 251 for i in range(size))
            self.send_body(200, body, query.get("type", ["image/png"])[0])
        elif path == "/missing":
            self.send_body(404, b"not here", "text/html")
        elif path == "/short":
            self.send_body(200, b"0123456789", "image/png", length=1000)
            self.close_connection = True
        elif path == "/unsized":
            # No length: the body ends when the connection closes.
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(bytes(5000))
            self.close_connection = True
        elif path == "/to-http":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/data" % PORTS["http"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/to-https":
            self.send_response(302)
            self.send_header("Location", "https://127.0.0.1:%d/data?size=7" % PORTS["https"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/credentials":
            # What the client sent to authenticate, to this server and to a proxy.
            text = "%s|%s|%s" % (self.headers.get("Authorization", ""),
                                 self.headers.get("Proxy-Authorization", ""), self.path)
            self.send_body(200, text.encode(), "text/plain")
        elif path.startswith("/files/"):
            body = read_file(path[len("/files/"):])
            if body is None:
                self.send_body(404, b"no such file", "text/plain")
            else:
                self.send_body(200, body, "application/octet-stream")
        else:
            self.send_body(404, b"unknown", "text/plain")


def read_file(name):
    try:
        with open(os.path.join(FILES, os.path.basename(name)), "rb") as f:
            return f.read()
    except OSError:
        return None


class FtpHandler(socketserver.StreamRequestHandler):
    """USER, PASS, PWD, CWD, TYPE, EPSV/PASV, SIZE and RETR of files under /files/."""

    def reply(self, text):
        self.wfile.write((text + "\r\n").encode())

    def handle(self):
        passive = None
        folder = "/"
        self.reply("220 ready")
        for line in self.rfile:
            verb, _, arg = line.decode().strip().partition(" ")
            verb = verb.upper()
            if verb == "USER":
                self.reply("331 password please")
            elif verb == "PASS":
                self.reply("230 logged in")
            elif verb == "PWD":
                self.reply('257 "/"')
            elif verb == "CWD":
                folder = arg if arg.startswith("/") else folder.rstrip("/") + "/" + arg
                self.reply("250 ok")
            elif verb == "TYPE":
                self.reply("200 ok")
            elif verb in ("EPSV", "PASV"):
                passive = socket.socket()
                passive.bind(("127.0.0.1", 0))
                passive.listen(1)
                port = passive.getsockname()[1]
                if verb == "EPSV":
                    self.reply("229 passive (|||%d|)" % port)
                else:
                    self.reply("227 passive (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
            elif verb in ("SIZE", "RETR"):
                body = read_file(arg) if folder.rstrip("/") == "/files" else None
                if body is None:
                    self.reply("550 no such file")
                elif verb == "SIZE":
                    self.reply("213 %d" % len(body))
                else:
                    self.reply("150 sending")
                    data, _ = passive.accept()
                    data.sendall(body)
                    data.close()
                    self.reply("226 done")
            elif verb == "QUIT":
                self.reply("221 bye")
                return
            else:
                self.reply("502 not here")


class FtpServer(socketserver.ThreadingTCPServer):
    daemon_threads = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that stop reading are part of the tests


def serve(server):
    server.serve_forever(poll_interval=0.05)


def main():
    plain = Server(("127.0.0.1", 0), Handler)
    secure = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(HERE, "download_server.crt"), os.path.join(HERE, "download_server.key"))
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    ftp = FtpServer(("127.0.0.1", 0), FtpHandler)
    PORTS["http"], PORTS["https"] = plain.server_address[1], secure.server_address[1]
    for s in (plain, secure, ftp):
        threading.Thread(target=serve, args=(s,), daemon=True).start()
    print(PORTS["http"], PORTS["https"], ftp.server_address[1], flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
