#!/usr/bin/env python3
"""Writes the benchmark bodies into bench/data/ (or --out), from a fixed seed, so every machine
measures the same bytes. Nothing here is committed: run it before bench/compare.py.

  api.json           ~100 MB compact array of API-like records
  api_indented.json  the same records, indented with four spaces
  strings.json       ~100 MB held in a few very long strings
  numbers.json       ~100 MB of integers and floats
  nested.json        10000 nested arrays (200 MB once printed)
  small.json         a ~2 KB typical response
  api_1g.json        (with --big) ~1 GB: the api.json records ten times over

--scale shrinks every size (0.01 gives ~1 MB files for a smoke run)."""

import argparse
import json
import os
import random

WORDS = ("alpha beta gamma delta epsilon order invoice customer export research dataset "
         "station reading sample value payment status pending settled region north south "
         "quantum ledger archive metric window latency bucket report summary").split()
NON_ASCII = ["café", "naïve", "Zürich", "東京", "Ωmega", "coöperate", "Łódź", "🙂", "São Paulo",
             "Ærøskøbing", "line\u2028sep"]
TAGS = ["a<b", "x & y", "<tag>", "R&D", "p>0.05", "fish & chips"]


def words(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def record(rng, i):
    r = {
        "id": i,
        "uuid": "%08x-%04x-%04x-%04x-%012x" % (rng.getrandbits(32), rng.getrandbits(16),
                                               rng.getrandbits(16), rng.getrandbits(16),
                                               rng.getrandbits(48)),
        "name": words(rng, 2).title(),
        "email": "user%d@example.org" % rng.randrange(1_000_000),
        "active": rng.random() < 0.7,
        "score": round(rng.uniform(-1000, 1000), rng.randrange(1, 7)),
        "count": rng.randrange(0, 10 ** rng.randrange(1, 10)),
        "ratio": rng.random() * 10 ** rng.randrange(-8, 8),
        "note": None if rng.random() < 0.3 else words(rng, rng.randrange(3, 25)),
        "city": rng.choice(NON_ASCII),
        "label": rng.choice(TAGS) + " " + words(rng, 2),
        "path": "/v1/items/%d/\"quoted\"\\n\t%s" % (i, rng.choice(WORDS)),
        "created": "2024-%02d-%02dT%02d:%02d:%02dZ" % (rng.randrange(1, 13), rng.randrange(1, 29),
                                                      rng.randrange(24), rng.randrange(60),
                                                      rng.randrange(60)),
        "geo": {"lat": round(rng.uniform(-90, 90), 6), "lon": round(rng.uniform(-180, 180), 6),
                "alt": None},
        "tags": [rng.choice(WORDS) for _ in range(rng.randrange(0, 5))],
        "history": [{"t": rng.randrange(10 ** 9), "v": rng.randrange(100)}
                    for _ in range(rng.randrange(0, 3))],
        "flags": {},
        "empty": [],
    }
    return r


def write_records(path, rng, target, indent=None, records_out=None):
    """Generates records until their compact text reaches target bytes."""
    records, size, i = [], 2, 0
    while size < target:
        r = record(rng, i)
        size += len(json.dumps(r, ensure_ascii=False, separators=(",", ":")).encode()) + 1
        records.append(r)
        i += 1
    with open(path, "w", encoding="utf-8") as f:
        json.dump(records, f, ensure_ascii=False, separators=(",", ":"))
    return records


def write_strings(path, rng, target):
    per = target // 4
    parts = []
    for k in range(4):
        chunks, n = [], 0
        while n < per:
            c = words(rng, 40)
            roll = rng.random()
            if roll < 0.05:
                c += " " + rng.choice(NON_ASCII)
            elif roll < 0.08:
                c += " " + rng.choice(TAGS)
            elif roll < 0.10:
                c += "\n\"q\"\t\\"
            chunks.append(c)
            n += len(c) + 1
        parts.append(" ".join(chunks))
    with open(path, "w", encoding="utf-8") as f:
        json.dump(parts, f, ensure_ascii=False)


def write_numbers(path, rng, target):
    out, n = [], 2
    while n < target:
        roll = rng.random()
        if roll < 0.4:
            t = str(rng.randrange(-10 ** 9, 10 ** 9))
        elif roll < 0.8:
            t = repr(round(rng.uniform(-1e6, 1e6), rng.randrange(1, 10)))
        else:
            t = "%.6e" % rng.uniform(-1e30, 1e30)
        out.append(t)
        n += len(t) + 1
    with open(path, "w") as f:
        f.write("[")
        f.write(",".join(out))
        f.write("]")


def write_small(path, rng):
    rs = [record(rng, i) for i in range(3)]
    body = {"object": "list", "page": 1, "has_more": True, "data": rs}
    with open(path, "w", encoding="utf-8") as f:
        json.dump(body, f, ensure_ascii=False, separators=(",", ":"))


def write_big(path, api_path, times):
    with open(api_path, "rb") as f:
        inner = f.read()[1:-1]
    with open(path, "wb") as f:
        f.write(b"[")
        for k in range(times):
            if k:
                f.write(b",")
            f.write(inner)
        f.write(b"]")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--out", default=os.path.join(here, "data"))
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--seed", type=int, default=20240611)
    ap.add_argument("--big", action="store_true", help="also write the ~1 GB api_1g.json")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    target = int(100_000_000 * args.scale)
    p = lambda name: os.path.join(args.out, name)

    rng = random.Random(args.seed)
    records = write_records(p("api.json"), rng, target)
    with open(p("api_indented.json"), "w", encoding="utf-8") as f:
        json.dump(records, f, ensure_ascii=False, indent=4)
    del records
    write_strings(p("strings.json"), random.Random(args.seed + 1), target)
    write_numbers(p("numbers.json"), random.Random(args.seed + 2), target)
    with open(p("nested.json"), "w") as f:
        f.write("[" * 10000 + "]" * 10000)
    write_small(p("small.json"), random.Random(args.seed + 3))
    if args.big:
        write_big(p("api_1g.json"), p("api.json"), 10)
    for name in sorted(os.listdir(args.out)):
        print("%-18s %12d bytes" % (name, os.path.getsize(p(name))))


if __name__ == "__main__":
    main()
