#!/usr/bin/env python3
"""Writes a fuzz target's seed corpus from the cases that the unit tests already spell out.

Every string literal of the given C++ test sources becomes one seed (adjacent literals joined,
escapes resolved, as the compiler sees them). With --groups, every brace list made of literals
only, such as {"-url", "X"}, also becomes one seed with its items joined by NUL bytes: that is
how the targets that take several texts (an argument vector, the fields of a record, a base and
a reference) split their input. Files of --corpus folders are copied as they are.

Seeds are named by the SHA-1 of their content, so a case that several tests share is one file.
"""

import argparse
import hashlib
import os
import re
import sys

SIMPLE_ESCAPES = {
    "n": b"\n", "t": b"\t", "r": b"\r", "a": b"\a", "b": b"\b", "f": b"\f", "v": b"\v",
    "\\": b"\\", "'": b"'", '"': b'"', "?": b"?",
}


def unescape(body):
    """The bytes of the inside of an ordinary (not raw) literal."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e in SIMPLE_ESCAPES:
            out += SIMPLE_ESCAPES[e]
            i += 2
        elif e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif e in "uU":
            n = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + n], 16)).encode("utf-8", "surrogatepass")
            i += 2 + n
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            out += e.encode("utf-8")
            i += 2
    return bytes(out)


TOKEN = re.compile(
    r"""(?P<comment>//[^\n]*|/\*.*?\*/)
      | (?P<directive>^[ \t]*\#[^\n]*)
      | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]{0,16})\((?P<rawbody>.*?)\)(?P=delim)")
      | (?P<string>(?:u8|u|U|L)?"(?P<body>(?:[^"\\\n]|\\.)*)")
      | (?P<char>'(?:[^'\\\n]|\\.)+')
      | (?P<open>\{) | (?P<close>\}) | (?P<comma>,)
      | (?P<space>\s+)
      | (?P<other>[A-Za-z_0-9]+|.)""",
    re.VERBOSE | re.DOTALL | re.MULTILINE)


def tokens(source):
    """Literals (adjacent ones joined) and the punctuation that groups them."""
    pending = None
    for m in TOKEN.finditer(source):
        kind = m.lastgroup
        if kind in ("raw", "string"):
            piece = (m.group("rawbody").encode("utf-8") if kind == "raw"
                     else unescape(m.group("body")))
            pending = piece if pending is None else pending + piece
            continue
        if kind in ("comment", "space"):
            continue
        if pending is not None:
            yield ("lit", pending)
            pending = None
        if kind in ("open", "close", "comma"):
            yield (kind, None)
        elif kind != "directive":
            yield ("other", None)
    if pending is not None:
        yield ("lit", pending)


def seeds(source, groups):
    stack = []  # per open brace: the literals seen so far, or None once anything else is seen
    for kind, value in tokens(source):
        if kind == "lit":
            yield value
            if stack and stack[-1] is not None:
                stack[-1].append(value)
        elif kind == "open":
            if stack:
                stack[-1] = None
            stack.append([])
        elif kind == "close":
            if stack:
                items = stack.pop()
                if groups and items is not None and len(items) > 1:
                    yield b"\0".join(items)
        elif kind == "other" and stack:
            stack[-1] = None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True, help="folder to write the seeds into")
    parser.add_argument("--groups", action="store_true", help="also brace lists, NUL-joined")
    parser.add_argument("--corpus", action="append", default=[], help="folder to copy")
    parser.add_argument("--max-size", type=int, default=64 * 1024)
    parser.add_argument("sources", nargs="*")
    args = parser.parse_args()

    found = set()
    for path in args.sources:
        with open(path, encoding="utf-8") as f:
            found.update(seeds(f.read(), args.groups))
    for folder in args.corpus:
        if not os.path.isdir(folder):
            print(f"seeds: no corpus folder {folder}, left out", file=sys.stderr)
            continue
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                found.add(f.read())

    os.makedirs(args.out, exist_ok=True)
    for old in os.listdir(args.out):
        os.remove(os.path.join(args.out, old))
    for seed in found:
        if len(seed) > args.max_size:
            continue
        with open(os.path.join(args.out, hashlib.sha1(seed).hexdigest()), "wb") as f:
            f.write(seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
