#!/usr/bin/env python3
"""A player's view of the score service during an attack: from 127.0.0.2
(the attack comes from 127.0.0.1), asks /healthz and /api/scores every
200 ms on new connections and writes one line per answer: the path, the
status (0: none within 5 s) and the milliseconds it took; and, each tick,
the service's resident memory (VmRSS, KiB).
    front_door_probe.py PORT SERVICE_PID SECONDS OUT_FILE"""
import socket
import sys
import time


def ask(port, path):
    start = time.monotonic()
    status = 0
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5, source_address=("127.0.0.2", 0)) as s:
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: probe\r\nConnection: close\r\n\r\n".encode())
            reply = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
            if reply.startswith(b"HTTP/1.1 "):
                status = int(reply[9:12])
    except OSError:
        status = 0
    return status, (time.monotonic() - start) * 1000


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    port, pid, seconds, out = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    end = time.monotonic() + seconds
    with open(out, "w") as f:
        while time.monotonic() < end:
            tick = time.monotonic()
            for path in ("/healthz", "/api/scores"):
                status, ms = ask(port, path)
                f.write(f"{path} {status} {ms:.2f}\n")
            f.write(f"rss {rss_kib(pid)}\n")
            f.flush()
            time.sleep(max(0.0, 0.2 - (time.monotonic() - tick)))


if __name__ == "__main__":
    main()
