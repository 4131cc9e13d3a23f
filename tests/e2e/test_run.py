"""The run sequence: the first request, what each status of its answer leads to, and a first
request that gets no answer at all."""

import re
import subprocess
import unittest

from harness import (CLIENT_TIMEOUT, Case, Reply, client_binary, client_env, closed_port,
                     json_reply, run_case)
from texts import FREE, NOT_JSON, performing, unexpected_status

EXAMPLE_BODY = '  {"b":[1,{"c":"x<y"},[]],"a":{},"n":null}\n'
EXAMPLE_PRINTED = (
    "{\n"
    '  "b": [\n'
    "    1,\n"
    "    {\n"
    '      "c": "x\\u003cy"\n'
    "    },\n"
    "    []\n"
    "  ],\n"
    '  "a": {},\n'
    '  "n": null\n'
    "}\n")


def plain_first_request(test, requests, server):
    """One GET of the URL's path with "Accept" and nothing of the payment or the key."""
    test.assertEqual(len(requests), 1)
    req = requests[0]
    test.assertEqual(req.request_line, "GET /v1/paid/research HTTP/1.1")
    test.assertEqual(req.header_values("Accept"), ["application/json"])
    test.assertEqual(req.header_values("Authorization"), [])
    test.assertEqual(req.header_values("X-Payment"), [])
    test.assertEqual(req.body, b"")


class Statuses(unittest.TestCase):
    def test_status_table(self):
        url = ["-url", "{url}"]
        cases = [
            Case("200 JSON", url, [json_reply(200, EXAMPLE_BODY)],
                 stdout=FREE + EXAMPLE_PRINTED, requests=plain_first_request),
            Case("200 scalar", url, [json_reply(200, " 42 \n")], stdout=FREE + "42\n"),
            # a hash is only used after a 402
            Case("200 with tx-hash", url + ["-tx-hash", "0xTX", "-from", "0xME"],
                 [json_reply(200, '{"paid":true}')], stdout=FREE + '{\n  "paid": true\n}\n',
                 requests=plain_first_request),
            Case("200 HTML", url, [Reply(200, "<html><body>hi</body></html>\n")],
                 stdout=FREE, code=1,
                 stderr=NOT_JSON + "invalid character '<' looking for beginning of value\n"),
            Case("200 empty", url, [Reply(200, "")], stdout=FREE, code=1,
                 stderr=NOT_JSON + "unexpected end of JSON input\n"),
            Case("200 trailing text", url, [Reply(200, '{"a":1} {"b":2}')], stdout=FREE, code=1,
                 stderr=NOT_JSON + "invalid character '{' after top-level value\n"),
            # any other status: the whole body, verbatim, in the final line
            Case("500 body", url, [Reply(500, "boom\nline two\n")], code=1,
                 stderr=unexpected_status(500, "{url}") + "boom\nline two\n\n"),
            Case("404 empty", url, [Reply(404)], code=1,
                 stderr=unexpected_status(404, "{url}") + "\n"),
            Case("503 JSON is not printed", url, [json_reply(503, '{"a": [1, 2]}')], code=1,
                 stderr=unexpected_status(503, "{url}") + '{"a": [1, 2]}\n'),
            Case("bytes verbatim", url, [Reply(418, b"\xff\x00<\xc3\xa9>\t")], code=1,
                 stderr=unexpected_status(418, "{url}").encode() + b"\xff\x00<\xc3\xa9>\t\n"),
            Case("302 without Location", url, [Reply(302, "moved?")], code=1,
                 stderr=unexpected_status(302, "{url}") + "moved?\n"),
            Case("201 is not success", url, [json_reply(201, "{}")], code=1,
                 stderr=unexpected_status(201, "{url}") + "{}\n"),
        ]
        for case in cases:
            if case.count is None:
                case.count = 1
            run_case(self, case)


class FirstRequestFails(unittest.TestCase):
    """No answer at all: nothing listens where the URL points."""

    def test_nothing_listening(self):
        url = "http://127.0.0.1:%d/v1/paid/research" % closed_port()
        stderr = re.compile(performing(re.escape(url), r"[^\n]+"))
        run_case(self, Case("closed port", ["-url", url], stdout=b"", stderr=stderr, code=1))

    def test_refused_connection(self):
        port = closed_port()
        url = "http://127.0.0.1:%d/" % port
        proc = subprocess.run([client_binary(), "-url", url], env=client_env(),
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=CLIENT_TIMEOUT)
        self.assertEqual((proc.stdout, proc.returncode), (b"", 1))
        self.assertEqual(proc.stderr.decode(), performing(
            url, "could not connect to 127.0.0.1 port %d: connection refused" % port))


if __name__ == "__main__":
    unittest.main()
