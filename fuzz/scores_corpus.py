#!/usr/bin/env python3
"""Sends a corpus of malformed submissions to a running quelvarnostik-scores:
bodies mutated from a real recording (bytes flipped, cut, repeated, lines
swapped, huge times, NULs, long lines, foreign encodings), odd names, broken
multipart forms, raw requests with malformed headers, and the front door's
hostile requests (paths out of the game's folder in every spelling, header
floods, compressed, chunked and endless bodies, hundreds of ranges, forged
X-Forwarded-For lines). Every answer must be an HTTP status with a JSON error
(or a 2xx), none may hold the secret file beside the game's folder (the
service is started with --site-dir), and the service must stay up.

    scores_corpus.py PORT RECORDING SECONDS [SEED]
"""
import json
import random
import socket
import sys
import threading
import time
import urllib.parse


def raw_request(port, data, timeout=15):
    """Sends bytes as they are and returns what came back (may be empty)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused before all of it was read: the answer may still be there
        chunks = []
        while True:
            try:
                chunk = s.recv(65536)
            except (ConnectionResetError, TimeoutError, socket.timeout):
                break
            if not chunk:
                break
            chunks.append(chunk)
        return b"".join(chunks)


def post(port, body, name=b"fuzz", content_type=b"text/plain", extra=b""):
    target = b"/api/runs?name=" + urllib.parse.quote_from_bytes(name).encode()
    head = (b"POST " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + content_type +
            b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n" + extra + b"\r\n")
    return raw_request(port, head + body)


def mutate(rng, rec):
    lines = rec.split(b"\n")
    kind = rng.randrange(14)
    if kind == 0:  # flipped bytes
        b = bytearray(rec)
        for _ in range(rng.randint(1, 8)):
            b[rng.randrange(len(b))] = rng.randrange(256)
        return bytes(b)
    if kind == 1:  # cut anywhere
        return rec[: rng.randrange(len(rec))]
    if kind == 2:  # a line repeated many times
        line = rng.choice(lines)
        return b"\n".join(lines[:2] + [line] * rng.randint(2, 5000) + lines[2:])
    if kind == 3:  # lines swapped (times out of order)
        i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
        lines[i], lines[j] = lines[j], lines[i]
        return b"\n".join(lines)
    if kind == 4:  # huge or negative times
        t = rng.choice([b"18446744073709551615", b"99999999999999999999999", b"-1", b"1e9", b"0x10", b""])
        return b"\n".join(lines[:2] + [t + b" press y"] + lines[2:])
    if kind == 5:  # NULs and control bytes
        return rec.replace(b" ", rng.choice([b"\0", b"\x1b", b"\r", b"\t", b"\x7f"]), rng.randint(1, 5))
    if kind == 6:  # one very long line
        return b"\n".join(lines[:2] + [b"100 type " + b"a" * rng.randint(1000, 200000)] + lines[2:])
    if kind == 7:  # UTF-16 and a byte-order mark
        return rng.choice([b"\xef\xbb\xbf" + rec, rec.decode("latin1").encode("utf-16")])
    if kind == 8:  # dumps and file names
        return b"\n".join(lines[:2] + [b"10 dump " + rng.choice([b"../../x.txt", b"/etc/x.pgm", b"a" * 5000 + b".png"])] + lines[2:])
    if kind == 9:  # the header changed
        return rng.choice([b"# QUELVARNOSTIK replay, rules ", b"# QUELVARNOSTIK replay, version 99", b"#"]) + rec[rec.find(b"\n"):]
    if kind == 10:  # keys nobody has, actions nobody knows
        return b"\n".join(lines[:-2] + [b"500 " + rng.choice([b"press", b"release", b"type", b"frobnicate", b"quit now"]) + b" " +
                                         bytes(rng.randrange(33, 127) for _ in range(rng.randint(0, 30)))] + lines[-2:])
    if kind == 11:  # a replay link instead of a file
        return b"https://example.invalid/#replay=" + bytes(rng.choice(b"ABCDEFabcdef0123456789-_") for _ in range(rng.randint(0, 400))) + b"\n"
    if kind == 12:  # random bytes
        return bytes(rng.randrange(256) for _ in range(rng.randint(0, 4096)))
    return rec * rng.randint(2, 40)  # concatenated recordings, some over the size limit


def odd_name(rng):
    return rng.choice([b"", b" ", b"a" * 25, b"a" * 5000, b"\xff\xfe", b"<script>x</script>", b"\xe2\x80\xaeabc", b"a\nb",
                       b"%00", b"\xf0\x9f\x98\x80" * 24, b"\xc0\xaf", bytes(rng.randrange(256) for _ in range(rng.randint(1, 30)))])


SECRET = b"corpus-secret-outside-the-site"  # the content of the file beside the game's folder

TRAVERSALS = [b"/game//etc/hostname", b"/game/%2Fetc%2Fhostname", b"/game//proc/self/environ", b"/game/%2e%2e/secret.txt",
              b"/game/..%2Fsecret.txt", b"/game/../secret.txt", b"/game/%252e%252e/secret.txt", b"/game/..%5Csecret.txt",
              b"/game/..\\secret.txt", b"/game/index.html%00.txt", b"/game/out.txt", b"/game/outdir/secret.txt", b"/game/%2e%2e%2fsecret.txt",
              b"/game/.%2e/secret.txt", b"/game/%C0%AE%C0%AE/secret.txt", b"/game/./../secret.txt", b"/game/%00", b"/../secret.txt"]


def hostile_request(rng, rec):
    """The front door's hostile requests, bounded in size."""
    kind = rng.randrange(9)
    if kind == 0:  # a path out of the game's folder
        return b"GET " + rng.choice(TRAVERSALS) + b" HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"
    if kind == 1:  # thousands of headers
        return b"GET /api/scores HTTP/1.1\r\nHost: h\r\n" + b"".join(b"X-%d: v\r\n" % i for i in range(rng.choice([101, 1000, 10000]))) + b"\r\n"
    if kind == 2:  # a request line too long
        return b"GET /" + b"a" * rng.choice([8200, 20000, 60000]) + b" HTTP/1.1\r\nHost: h\r\n\r\n"
    if kind == 3:  # a compressed body
        return (b"POST /api/runs?name=x HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Encoding: " + rng.choice([b"gzip", b"deflate", b"br", b"identity"]) +
                b"\r\nContent-Length: " + str(len(rec)).encode() + b"\r\n\r\n" + rec)
    if kind == 4:  # a chunked body past the limit (2 MB at most)
        chunk = b"8000\r\n" + b"#" * 0x8000 + b"\r\n"
        return b"POST /api/runs?name=x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk * rng.randint(1, 64) + b"0\r\n\r\n"
    if kind == 5:  # a length no body will have
        return b"POST /api/runs?name=x HTTP/1.1\r\nHost: h\r\nContent-Length: 1000000000000\r\n\r\nabc"
    if kind == 6:  # hundreds of ranges
        ranges = b",".join([b"0-"] * rng.randint(2, 400))
        return b"GET /game/index.html HTTP/1.1\r\nHost: h\r\nConnection: close\r\nRange: bytes=" + ranges + b"\r\n\r\n"
    if kind == 7:  # several X-Forwarded-For lines, addresses in odd forms
        hops = [b"1.2.3.4", b"[2001:db8::1]:443", b"::ffff:10.0.0.1", b"unknown", b"1.2.3.4:80", b"", b"300.1.1.1", b"fe80::1%eth0"]
        lines = b"".join(b"X-Forwarded-For: " + b", ".join(rng.sample(hops, 3)) + b"\r\n" for _ in range(rng.randint(1, 4)))
        return b"GET /api/scores HTTP/1.1\r\nHost: h\r\nConnection: close\r\n" + lines + b"\r\n"
    # both framings at once (a smuggled request behind the first)
    return (b"POST /api/runs?name=x HTTP/1.1\r\nHost: h\r\nContent-Length: 6\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
            b"GET /game/../secret.txt HTTP/1.1\r\nHost: h\r\n\r\n")


def malformed_request(rng, rec):
    kind = rng.randrange(8)
    if kind == 0:  # a Content-Length larger than the body
        return b"POST /api/runs?name=x HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Length: 100000\r\n\r\n" + rec[:100]
    if kind == 1:  # a huge Content-Length
        return b"POST /api/runs?name=x HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Length: 99999999999999999999\r\n\r\n" + rec
    if kind == 2:  # broken chunked encoding
        return b"POST /api/runs?name=x HTTP/1.1\r\nHost: h\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + rec[:50] + b"\r\n0\r\n"
    if kind == 3:  # a broken multipart form
        boundary = b"XyZ"
        body = b"--" + boundary + b"\r\nContent-Disposition: form-data; name=\"recording\"\r\n\r\n" + rec[: rng.randrange(len(rec))]
        return (b"POST /api/runs HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    if kind == 4:  # endless headers
        return b"POST /api/runs?name=x HTTP/1.1\r\n" + b"X-A: " + b"b" * 100000 + b"\r\n\r\n"
    if kind == 5:  # a forged forwarded address
        return (b"POST /api/runs?name=x HTTP/1.1\r\nHost: h\r\nConnection: close\r\nX-Forwarded-For: " + bytes(rng.randrange(32, 127) for _ in range(200)) +
                b"\r\nContent-Length: " + str(len(rec)).encode() + b"\r\n\r\n" + rec)
    if kind == 6:  # a path with odd bytes
        return b"GET /api/runs/" + rng.choice([b"-1", b"99999999999999999999", b"1/../../x", b"%00", b"1/movie.gif?x"]) + b" HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"
    return bytes(rng.randrange(256) for _ in range(rng.randint(1, 2000)))  # not HTTP at all


def one_case(port, recording, seed):
    """One request of the corpus, chosen by `seed`; the status and what is wrong with the answer, if anything."""
    rng = random.Random(seed)
    what = rng.randrange(12)
    if what < 6:
        answer = post(port, mutate(rng, recording))
    elif what < 8:
        answer = post(port, recording if rng.random() < 0.5 else mutate(rng, recording), name=odd_name(rng))
    elif what < 10:
        answer = raw_request(port, malformed_request(rng, recording))
    else:
        answer = raw_request(port, hostile_request(rng, recording))
    if SECRET in answer:
        return "leak", b"a file from outside the game's folder: " + answer[:300]
    if not answer.startswith(b"HTTP/1.1 "):
        return "closed", None
    status = answer.split(b" ", 2)[1].decode("latin1", "replace")
    if status.startswith("5"):
        return status, answer[:300]
    body = answer.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in answer else b""
    if status.startswith("4") and body and b"Content-Encoding" not in answer:
        try:
            json.loads(body)
        except ValueError:
            return status, b"not JSON: " + answer[:300]
    return status, None


def main():
    port, recording, seconds = int(sys.argv[1]), open(sys.argv[2], "rb").read(), float(sys.argv[3])
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    deadline = time.monotonic() + seconds
    counts, bad = {}, []
    lock = threading.Lock()
    n = [0]

    # Several clients at once, so that a slow replay or a request left
    # waiting for its body does not hold the others back.
    def client(index):
        i = 0
        while time.monotonic() < deadline:
            status, problem = one_case(port, recording, seed * 1000003 + index * 100003 + i)
            i += 1
            with lock:
                n[0] += 1
                counts[status] = counts.get(status, 0) + 1
                if problem:
                    bad.append(problem)

    threads = [threading.Thread(target=client, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    health = raw_request(port, b"GET /healthz HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n")
    print(f"scores_corpus: {n[0]} requests; answers: " + ", ".join(f"{k} x{v}" for k, v in sorted(counts.items())))
    for b in bad[:10]:
        print("scores_corpus: unexpected answer:", b, file=sys.stderr)
    if not health.startswith(b"HTTP/1.1 200"):
        print("scores_corpus: the service no longer answers /healthz", file=sys.stderr)
        return 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
