#!/usr/bin/env python3
"""The fixture site as an HTTP client sees it inside ns-run.sh: every host resolves and is trusted
through the system CA bundle, pages, media ranges and reports work, and bad requests are refused."""
import json
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from lib import Checks, Fixture, site_hosts  # noqa: E402


def curl(*args):
    """(exit code, HTTP status, headers, body) of one request; curl trusts only the system bundle."""
    res = subprocess.run(["curl", "-sS", "--max-time", "10", "-D", "-", *args], input=b"",
                         capture_output=True, timeout=20)
    head, _, body = res.stdout.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1]) if lines[0].startswith("HTTP/") else 0
    headers = {k.strip().lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
    return res.returncode, status, headers, body


def main():
    fixture = Fixture()
    c = Checks()

    for host in site_hosts():
        for scheme in ("https", "http"):
            code, status, _, body = curl(f"{scheme}://{host}/")
            c.check(f"{scheme}://{host}/ is served", code == 0 and status == 200 and b"/static/fixture.js" in body,
                    f"curl exit {code}, status {status}")

    pages = [  # path, status, text the answer must hold
        ("/watch?v=abc", 200, b'class="html5-video-player'),
        ("/watch?v=abc", 200, b'class="ytp-fullscreen-button ytp-button"'),
        ("/", 200, b'name="search_query"'),
        ("/results?search_query=x", 200, b'name="search_query"'),
        ("/iframe", 200, b"<iframe"),
        ("/embed/fixture0001", 200, b"<video"),
        ("/static/fixture.js", 200, b"/__report"),
        ("/no-such-page", 404, b""),
        ("/watch.html", 404, b""),
        ("/static/../server.py", 404, b""),
        ("/static/%2e%2e/server.py", 404, b""),
        ("/media/../../etc/passwd", 404, b""),
    ]
    for path, want, text in pages:
        code, status, _, body = curl("--path-as-is", f"https://www.daviruz.com{path}")
        c.check(f"GET {path} answers {want}", code == 0 and status == want and text in body,
                f"curl exit {code}, status {status}")

    code, status, _, _ = curl("-H", "Host: elsewhere.example", "http://www.daviruz.com/")
    c.equal("a host outside the list gets 404", status, 404)
    code, _, _, _ = curl("--resolve", "elsewhere.example:443:127.0.0.1", "https://elsewhere.example/")
    c.check("the certificate names only the listed hosts", code != 0, f"curl exit {code}")

    size = (fixture.state / "media" / "clip.webm").stat().st_size
    ranges = [  # Range header, status, Content-Range, bytes
        ("bytes=0-99", 206, f"bytes 0-99/{size}", 100),
        ("bytes=100-", 206, f"bytes 100-{size - 1}/{size}", size - 100),
        ("bytes=-10", 206, f"bytes {size - 10}-{size - 1}/{size}", 10),
        (f"bytes={size}-", 416, f"bytes */{size}", 0),
        ("bytes=5-2", 416, f"bytes */{size}", 0),
        ("", 200, None, size),
    ]
    head = open(fixture.state / "media" / "clip.webm", "rb").read(4)
    c.check("the clip is a WebM (EBML) file", head == b"\x1a\x45\xdf\xa3", repr(head))
    for header, want, content_range, length in ranges:
        args = ["-H", f"Range: {header}"] if header else []
        _, status, headers, body = curl(*args, "https://www.daviruz.com/media/clip.webm")
        c.check(f"clip with Range {header or '(none)'}",
                status == want and headers.get("content-range") == content_range and len(body) == length,
                f"status {status}, Content-Range {headers.get('content-range')}, {len(body)} bytes")

    mark = fixture.mark()
    posts = [  # body, status
        ('{"kind": "selftest", "n": 1}', 204),
        ("not json", 400),
        ("[1, 2]", 400),
        ("", 400),
    ]
    for body, want in posts:
        _, status, _, _ = curl("-X", "POST", "--data-binary", body, "-H", "Content-Type: application/json",
                               "https://m.daviruz.com/__report")
        c.equal(f"POST /__report {body!r}", status, want)
    _, status, _, _ = curl("-X", "POST", "--data-binary", "@-", "-H", "Content-Length: 2000000",
                           "https://m.daviruz.com/__report")
    c.equal("a report over 1 MiB is refused", status, 413)
    got = fixture.reports(since=mark)
    c.check("only the good report is kept, with its host and scheme",
            [(r["kind"], r["n"], r["host"], r["scheme"]) for r in got] == [("selftest", 1, "m.daviruz.com", "https")],
            repr(got))
    _, _, _, body = curl(f"https://www.daviruz.com/__reports?since={mark}")
    c.check("/__reports returns the same", [r["kind"] for r in json.loads(body)] == ["selftest"], body[:200])

    fixture.set_probe("window.fixture.report('probe', {});\n")
    _, _, _, body = curl("https://www.daviruz.com/__probe.js")
    c.equal("the probe script is served", body, b"window.fixture.report('probe', {});\n")

    mark = len(fixture.requests())
    curl("-b", "PREF=f6=400", "https://www.daviruz.com/watch?v=cookie")
    got = fixture.requests(since=mark)
    c.check("page requests are journalled with their cookie",
            [(r["path"], r["cookie"]) for r in got] == [("/watch?v=cookie", "PREF=f6=400")], repr(got))
    c.finish()


if __name__ == "__main__":
    main()
