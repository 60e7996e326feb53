"""A local news site for measuring rounds: PAGES generated pages of about
PAGE-BYTES each, spread over HOSTS loopback addresses (127.0.0.1,
127.0.0.2, ...) on one port, page k at http://127.0.0.<k % HOSTS + 1>:PORT/k.html.

Every page has a title of its own and the same news lines beneath it. A GET of
/bump (on any host) moves the site on by one step: the next tenth of the pages
gets a new version with about 1 % of its lines new news holding the word Goal.
With --validators each page names its version (ETag, Last-Modified) and
answers a request that names the current one with 304; without, it never does.

Every page request is logged to LOG as "<unix time> <arrival|sent> <path>".

Usage: round_server.py PORT PAGES PAGE-BYTES HOSTS LOG [--validators]
"""
import http.server
import random
import sys
import threading
import time
from email.utils import formatdate

port, pages, size, hosts, log_path = (int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]),
                                      int(sys.argv[4]), sys.argv[5])
validators = "--validators" in sys.argv[6:]

WORDS = ["試合", "速報", "得点", "前半", "後半", "選手", "監督", "交代", "警告", "結果", "予選", "決勝"]


def news_lines(rnd, count, lead=""):
    return [("<p>" + lead + " ".join(rnd.choice(WORDS) + str(rnd.randrange(100000))
                                     for _ in range(8)) + "</p>\n").encode() for _ in range(count)]


base_rnd = random.Random(1)
base = []
base_size = 0
while base_size < size:
    base.append(news_lines(base_rnd, 1)[0])
    base_size += len(base[-1])
line_count = len(base)


base_bytes = b"".join(base)
TAIL = b"</body></html>\n"


def page_head(k):
    return f"<html><head><title>Page {k}</title></head><body>\n".encode()


def page_body(k, version):
    """The parts of version `version` of page k, sent one after the other."""
    if version == 0:
        return [page_head(k), base_bytes, TAIL]
    rnd = random.Random(k * 1000 + version)
    lines = list(base)
    for line in news_lines(rnd, max(1, line_count // 100), "Goal "):
        lines.insert(rnd.randrange(len(lines) + 1), line)
    return [page_head(k) + b"".join(lines) + TAIL]


lock = threading.Lock()
versions = [0] * pages
bodies = {}  # changed pages only; the others are built per request from the shared lines
changed_at = [time.time() - 3600] * pages
step = 0
log = open(log_path, "a", buffering=1)


def bump():
    global step
    with lock:
        tenth = max(1, pages // 10)
        first = (step * tenth) % pages
        for k in range(first, min(first + tenth, pages)):
            versions[k] += 1
            bodies[k] = page_body(k, versions[k])
            changed_at[k] = time.time()
        step += 1


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/bump":
            bump()
            return self.answer(200, [b"bumped\n"], [])
        name = self.path.lstrip("/")
        if not name.endswith(".html") or not name[:-5].isdigit() or int(name[:-5]) >= pages:
            return self.answer(404, [], [])
        k = int(name[:-5])
        log.write(f"{time.time():.6f} arrival {self.path}\n")
        with lock:
            version, body = versions[k], bodies.get(k)
        if body is None:
            body = page_body(k, 0)
        headers = [("Content-Type", "text/html; charset=utf-8")]
        if validators:
            etag = f'"{k}-{version}"'
            headers += [("ETag", etag), ("Last-Modified", formatdate(changed_at[k], usegmt=True))]
            if self.headers.get("If-None-Match") == etag:
                self.answer(304, [], headers)
                log.write(f"{time.time():.6f} sent {self.path}\n")
                return
        self.answer(200, body, headers)
        log.write(f"{time.time():.6f} sent {self.path}\n")

    def answer(self, status, parts, headers):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 304:
            self.send_header("Content-Length", str(sum(len(part) for part in parts)))
        self.send_header("Connection", "close")
        self.end_headers()
        for part in parts:
            self.wfile.write(part)


servers = []
for h in range(hosts):
    server = http.server.ThreadingHTTPServer((f"127.0.0.{h + 1}", port), Handler)
    server.daemon_threads = True
    servers.append(server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
print("ready", flush=True)
threading.Event().wait()
