#!/usr/bin/env python3
# An RFC 3161 time-stamping service on 127.0.0.1 for the signing test: each POSTed query is
# answered by `openssl ts -reply` with the test TSA of CONFIG. Prints its port, then serves.
#   tsa_server.py CONFIG WORK
import http.server
import os
import subprocess
import sys

config, work = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = os.path.join(work, "query.tsq")
        reply = os.path.join(work, "reply.tsr")
        with open(query, "wb") as out:
            out.write(self.rfile.read(int(self.headers["Content-Length"])))
        done = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", query, "-out", reply],
                              capture_output=True)
        if done.returncode != 0:
            self.send_error(500, done.stderr.decode(errors="replace"))
            return
        with open(reply, "rb") as answer:
            body = answer.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
