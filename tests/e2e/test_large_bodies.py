"""Bodies of several megabytes, which are checked while they arrive: the outcome must be the
one of checking the body after it has arrived, whatever the body, wherever it goes wrong and
however the transfer ends. A 402 body is decoded in memory of about its own size, and a body
too large for the memory the process may use ends in an error line, never in a crash."""

import gzip
import json
import os
import random
import re
import subprocess
import unittest
import zlib

from harness import (CLIENT_TIMEOUT, Case, FixtureServer, Raw, Reply, client_binary, client_env,
                     json_reply, run_case, run_client_measured)
from texts import (FREE, NOT_JSON, PAID, announcement, body_402, instructions, reading,
                   report)

PAY = ["-url", "{url}", "-tx-hash", "0xTX01", "-from", "0xPAYER"]
FIRST = json_reply(402, body_402())


def big_document(target_bytes=6 << 20, seed=7):
    """A document of about target_bytes compact, and what the client prints for it: ASCII
    without the characters the printer escapes, so Python's own indenting is the reference."""
    rng = random.Random(seed)
    records, size = [], 0
    while size < target_bytes:
        record = {"id": len(records), "name": "n%x" % rng.getrandbits(40),
                  "tags": ["t%d" % rng.randrange(100) for _ in range(rng.randrange(4))],
                  "price": rng.randrange(10 ** 6) / 100, "ok": rng.random() < 0.5,
                  "note": None, "text": "lorem ipsum " * rng.randrange(1, 40), "empty": {}}
        records.append(record)
        size += 200 + len(record["text"])
    compact = json.dumps({"items": records, "count": len(records)}, separators=(",", ":"))
    return compact.encode(), (json.dumps(json.loads(compact), indent=2) + "\n").encode()


BODY, PRINTED = big_document()


def head(length):
    return ("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % length).encode()


class LargeBodies(unittest.TestCase):
    def test_outcomes(self):
        url = ["-url", "{url}"]
        half = len(BODY) // 2
        in_string = BODY.index(b"lorem", half) + 2
        cases = [
            Case("well formed", url, [json_reply(200, BODY)], stdout=FREE.encode() + PRINTED),
            Case("bad byte at the start", url, [json_reply(200, b"[x" + BODY)],
                 stdout=FREE, code=1,
                 stderr=NOT_JSON + "invalid character 'x' looking for beginning of value\n"),
            Case("control byte in a string in the middle", url,
                 [json_reply(200, BODY[:in_string] + b"\x01" + BODY[in_string + 1:])],
                 stdout=FREE, code=1,
                 stderr=NOT_JSON + "invalid character '\\x01' in string literal\n"),
            Case("trailing text after the last byte", url, [json_reply(200, BODY + b" }")],
                 stdout=FREE, code=1,
                 stderr=NOT_JSON + "invalid character '}' after top-level value\n"),
            Case("document ends early but the body is complete", url,
                 [json_reply(200, BODY[:-1])], stdout=FREE, code=1,
                 stderr=NOT_JSON + "unexpected end of JSON input\n"),
            # Cut off: an error in the unread part cannot be what is reported.
            Case("connection closed halfway", url,
                 [Raw(head(len(BODY)) + BODY[:half], close=True)], code=1,
                 stderr=reading("{url}", "transfer closed with %d bytes remaining to read"
                                % (len(BODY) - half))),
            Case("bad byte, then closed", url,
                 [Raw(head(len(BODY)) + b"[x" + BODY[:half], close=True)], code=1,
                 stderr=reading("{url}", "transfer closed with %d bytes remaining to read"
                                % (len(BODY) - half - 2))),
            Case("gzip-encoded", url,
                 [json_reply(200, gzip.compress(BODY), [("Content-Encoding", "gzip")])],
                 stdout=FREE.encode() + PRINTED),
            Case("unexpected status", url, [Reply(500, BODY)], code=1,
                 stderr=lambda err: err.startswith(b"error: unexpected status 500 from ")
                 and err.endswith(BODY + b"\n")),
            Case("paid result", PAY, [FIRST, json_reply(200, BODY)],
                 stdout=(report() + announcement("0xTX01") + "\n" + PAID).encode() + PRINTED),
            Case("paid result not JSON", PAY, [FIRST, json_reply(200, BODY + b",")],
                 stdout=report() + announcement("0xTX01") + "\n" + PAID, code=1,
                 stderr=NOT_JSON + "invalid character ',' after top-level value\n"),
        ]
        for case in cases:
            run_case(self, case)


class LargePaymentRequiredBodies(unittest.TestCase):
    """A 402 body is decoded in memory of about its own size: many small elements of "accepts"
    or a long text that is discarded must not each cost more than the bytes they came in."""

    MIB = 1 << 20

    def bound(self, body):
        # The body once as received and once more quoted in an error, the program itself, and
        # room to spare; a sanitizer's shadow memory and quarantine need far more.
        if sanitized(client_binary()):
            return 10 * len(body) + 512 * self.MIB
        return 2 * len(body) + 48 * self.MIB

    def test_peak_memory(self):
        n = 10 * 1000 * 1000  # 30 MB of elements
        empty = {k: "" for k in ("scheme", "amount", "asset", "network", "payTo", "productId",
                                 "resource", "nonce")}
        cases = [
            ("many empty elements", b'{"accepts":[' + b"{}," * n + b"{}]}", 0,
             (report(**empty) + instructions(**empty)).encode(), None),
            ("a mismatch in the last element",
             b'{"accepts":[' + b"{}," * n + b'{"amount":1}]}', 1, b"",
             b"error: decoding 402 body: "),
            ("a long reason and no element", b'{"reason":"' + b"r" * (3 * n) + b'","accepts":[]}',
             1, b"", b"error: 402 response contained no accepts[] requirements (body: "),
        ]
        for name, body, code, stdout, stderr_start in cases:
            with self.subTest(name), FixtureServer(replies=[json_reply(402, body)]) as server:
                out, err, got, peak = run_client_measured(["-url", server.url()])
                self.assertEqual((out, got), (stdout, code), err[:300])
                if stderr_start is not None:
                    self.assertTrue(err.startswith(stderr_start), err[:300])
                    self.assertTrue(err.endswith(body + b")\n"), err[-300:])
                self.assertLess(peak, self.bound(body),
                                "peak resident size %d MiB for a body of %d MiB"
                                % (peak // self.MIB, len(body) // self.MIB))


def sanitized(binary):
    """Address-sanitized builds reserve far more address space than any limit below allows."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


@unittest.skipIf(sanitized(client_binary()), "an address space limit cannot hold a sanitizer")
@unittest.skipIf(os.environ.get("TOLLCALLER_EMULATED") == "1",
                 "an address space limit cannot hold the emulator the client runs under")
class UnderAMemoryLimit(unittest.TestCase):
    """The client runs with its address space limited as `ulimit -v` does; a body that does not
    fit must end in an error line and exit status 1, never in a crash."""

    LIMIT_KIB = 200000

    def run_limited(self, reply):
        with FixtureServer(replies=[reply]) as server:
            script = 'ulimit -v %d && exec "$@"' % self.LIMIT_KIB
            proc = subprocess.run(["bash", "-c", script, "bash", client_binary(),
                                   "-url", server.url()],
                                  env=client_env(), stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=CLIENT_TIMEOUT)
            self.assertEqual(server.errors, [])
            return server, proc.stdout, proc.stderr, proc.returncode

    def test_gzip_bomb(self):
        packer = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
        member = packer.compress(bytes(100 << 20)) + packer.flush()  # 100 MiB of zeros
        bomb = member * 10  # a megabyte that inflates to 1000 MiB, five times the limit
        server, out, err, code = self.run_limited(Reply(200, bomb, [("Content-Encoding", "gzip")]))
        self.assertEqual((out, code), (b"", 1), err)
        self.assertRegex(err.decode(), "^" + reading(
            re.escape(server.url()), r"body does not fit in memory: allocation of \d+ bytes "
            r"refused") + "$")

    def test_a_message_quoting_a_body_too_large_for_a_second_copy(self):
        # The body fits; the error text that quotes it whole does not fit beside it.
        body = b"x" * (100 << 20)
        for reply in (Reply(500, body), Reply(402, body)):
            with self.subTest(reply.status):
                _, out, err, code = self.run_limited(reply)
                self.assertEqual((out, err, code), (b"", b"error: out of memory\n", 1))


if __name__ == "__main__":
    unittest.main()
