#!/usr/bin/env python3
"""Starts the development endpoint and waits until it listens: the one launcher that the
end-to-end tests, the package test and scripts/demo use.

As a program, it runs a command while the endpoint is up:

  launch.py [--port N] [--lifetime S] [--show-log] -- COMMAND [ARG...]

starts the endpoint on 127.0.0.1 (port 8787 unless told otherwise), runs COMMAND with
TOLLCALLER_DEVSERVER_URL naming the paid resource, stops the endpoint, prints its log when
--show-log is given, and exits with COMMAND's status."""

import argparse
import os
import re
import subprocess
import sys
import threading
from typing import List, Optional, Sequence

DEVSERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "devserver.py")


class DevServer:
    """The development endpoint in a process of its own, on an ephemeral loopback port (or the
    one given).

    Its log lines are collected in `log`. It stops on context exit, and by itself after
    `lifetime` seconds.
    """

    def __init__(self, *args: str, lifetime: float = 60.0,
                 command: Optional[Sequence[str]] = None, port: int = 0):
        # command: how to start it; the copy in this checkout unless told otherwise (the package
        # test starts the installed one).
        self._command = list(command) if command else [sys.executable, "-B", DEVSERVER]
        self._args = ["--host", "127.0.0.1", "--port", str(port), "--lifetime", str(lifetime),
                      *args]
        self._proc: Optional[subprocess.Popen] = None
        self._reader: Optional[threading.Thread] = None
        self.log: List[str] = []
        self.port = 0

    def __enter__(self) -> "DevServer":
        self._proc = subprocess.Popen([*self._command, *self._args],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, text=True)
        first = self._proc.stderr.readline()  # "devserver: listening on http://host:port/..."
        found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", first)
        if not found:
            self.__exit__()
            raise RuntimeError("development endpoint did not start: %r" % first)
        self.port = int(found.group(1))
        self.log.append(first.rstrip("\n"))
        self._reader = threading.Thread(target=self._drain, daemon=True)
        self._reader.start()
        return self

    def _drain(self) -> None:
        for line in self._proc.stderr:
            self.log.append(line.rstrip("\n"))

    def __exit__(self, *exc) -> None:
        if self._proc is None:
            return
        self._proc.terminate()
        try:
            self._proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._proc.kill()
            self._proc.wait(timeout=10)
        if self._reader is not None:
            self._reader.join(timeout=5)
        self._proc.stderr.close()
        self._proc = None

    def url(self, path: str = "/v1/paid/research") -> str:
        return "http://127.0.0.1:%d%s" % (self.port, path)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8787)
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--show-log", action="store_true")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command to run")
    try:
        server = DevServer(lifetime=args.lifetime, port=args.port)
        server.__enter__()
    except RuntimeError as failure:
        print("launch.py: %s (is port %d in use?)" % (failure, args.port), file=sys.stderr)
        return 1
    try:
        env = dict(os.environ, TOLLCALLER_DEVSERVER_URL=server.url())
        status = subprocess.call(command, env=env)
    finally:
        server.__exit__()
    if args.show_log:
        print("\n--- development endpoint log ---")
        print("\n".join(server.log))
    return status


if __name__ == "__main__":
    sys.exit(main())
