"""A 402 answer: the requirement report, the instructions, and the paid retry with its outcome."""

import base64
import re
import unittest

import texts
from harness import Case, Close, Raw, Reply, json_reply, run_case
from texts import (NOT_JSON, REQUIREMENT, announcement, body_402, instructions, not_accepted,
                   performing, reading, report, retry_refused)

PAID = "\n" + texts.PAID
RESULT_BODY = '{"title":"Tolls","pages":[1,2]}'
RESULT_PRINTED = '{\n  "title": "Tolls",\n  "pages": [\n    1,\n    2\n  ]\n}\n'


def proof_bytes(tx="0xTX01", frm="0xPAYER", amount="0.25", network="arc", nonce="n-42"):
    return ('{"txHash":"%s","from":"%s","amount":"%s","network":"%s","nonce":"%s"}'
            % (tx, frm, amount, network, nonce)).encode()


def paid_retry(proof, key=None):
    """Checks the two requests of a paid run: the same GET, the second one over the first one's
    connection and carrying the proof as standard base64."""
    def check(test, requests, server):
        test.assertEqual(len(requests), 2)
        first, retry = requests
        for req in requests:
            test.assertEqual(req.request_line, "GET /v1/paid/research HTTP/1.1")
            test.assertEqual(req.header_values("Accept"), ["application/json"])
            test.assertEqual(req.header_values("Authorization"),
                             ["Bearer " + key] if key else [])
        test.assertEqual(first.header_values("X-Payment"), [])
        values = retry.header_values("X-Payment")
        test.assertEqual(len(values), 1)
        test.assertEqual(base64.b64decode(values[0], validate=True), proof)
        test.assertEqual(values[0], base64.b64encode(proof).decode())
        test.assertEqual(retry.connection, first.connection, "the retry reused the connection")
        test.assertEqual(server.connections, 1)
    return check


PAY = ["-url", "{url}", "-tx-hash", "0xTX01", "-from", "0xPAYER"]
FIRST = json_reply(402, body_402())


class NotPaidYet(unittest.TestCase):
    def test_report_and_instructions(self):
        url = ["-url", "{url}"]
        cases = [
            Case("walked example", url, [FIRST], stdout=report() + instructions()),
            Case("other network", url, [json_reply(402, body_402(network="net-b"))],
                 stdout=report(network="net-b") + instructions(network="net-b")),
            Case("empty asset", url, [json_reply(402, body_402(asset=""))],
                 stdout=report(asset="") + instructions(asset="")),
            Case("values unchanged", url,
                 [json_reply(402, body_402(payTo="a<b&c", nonce=" n\u00e9 "))],
                 stdout=report(payTo="a<b&c", nonce=" n\u00e9 ")
                 + instructions(payTo="a<b&c")),
            Case("empty hash means not paid", url + ["-tx-hash=", "-from", "0xPAYER"], [FIRST],
                 stdout=report() + instructions()),
            # an all-null requirement still decodes: every value empty
            Case("empty requirement", url, [json_reply(402, '{"accepts":[null,{"scheme":"x"}]}')],
                 stdout=report(**{k: "" for k in REQUIREMENT})
                 + instructions(**{k: "" for k in REQUIREMENT})),
        ]
        for case in cases:
            case.count = 1
            run_case(self, case)

    def test_body_that_does_not_decode(self):
        # Nothing is printed and no retry is made, even with a transaction hash.
        cases = [
            ('<html>pay up</html>\n',
             "decoding 402 body: invalid character '<' looking for beginning of value "
             "(body: <html>pay up</html>\n)"),
            ("", "decoding 402 body: unexpected end of JSON input (body: )"),
            ('{"accepts":[]}\n',
             '402 response contained no accepts[] requirements (body: {"accepts":[]}\n)'),
            ("null", "402 response contained no accepts[] requirements (body: null)"),
            ('{"accepts":"x"}', None),
            ('{"error":{"code":1},"accepts":[{"scheme":"exact"}]}', None),
        ]
        for body, message in cases:
            if message is None:  # a type mismatch: the wording is the reader's own
                stderr = re.compile(r"error: decoding 402 body: .+ \(body: %s\)\n"
                                    % re.escape(body))
            else:
                stderr = "error: " + message + "\n"
            for args in (["-url", "{url}"], PAY):
                run_case(self, Case("%r %s" % (body, args), args, [Reply(402, body)],
                                    stdout=b"", stderr=stderr, code=1, count=1))


class PaidRetry(unittest.TestCase):
    def test_outcomes(self):
        head = report() + announcement("0xTX01")
        refused_json = '{"error":"payment invalid","reason":"nonce already used"}'
        cases = [
            Case("200 JSON", PAY, [FIRST, json_reply(200, RESULT_BODY)],
                 stdout=head + PAID + RESULT_PRINTED, requests=paid_retry(proof_bytes())),
            Case("200 not JSON", PAY, [FIRST, Reply(200, "ok")], stdout=head + PAID, code=1,
                 stderr=NOT_JSON + "invalid character 'o' looking for beginning of value\n",
                 requests=paid_retry(proof_bytes())),
            Case("402 again, JSON", PAY, [FIRST, json_reply(402, refused_json)],
                 stdout=head + not_accepted(402) + "{\n"
                 '  "error": "payment invalid",\n  "reason": "nonce already used"\n}\n',
                 stderr=retry_refused(402), code=1,
                 requests=paid_retry(proof_bytes())),
            Case("500 empty", PAY, [FIRST, Reply(500)],
                 stdout=head + not_accepted(500) + "\n",
                 stderr=retry_refused(500), code=1,
                 requests=paid_retry(proof_bytes())),
            Case("403 text", PAY, [FIRST, Reply(403, b"no \xff way")],
                 stdout=(head + not_accepted(403)).encode() + b"no \xff way\n",
                 stderr=retry_refused(403), code=1,
                 requests=paid_retry(proof_bytes())),
            Case("body cut short", PAY,
                 [FIRST, Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":", close=True)],
                 stdout=head, code=1,
                 stderr=re.compile(reading("{url}", ".+", step="paid retry GET"), re.S),
                 requests=paid_retry(proof_bytes())),
        ]
        for case in cases:
            run_case(self, case)

    def test_retry_without_answer(self):
        # The retry's connection is closed before any answer; how often the transport tries
        # again is its own affair, so only the outcome is checked.
        def handler(req):
            return Close() if req.header("X-Payment") else FIRST

        run_case(self, Case(
            "closed", PAY, handler=handler, stdout=report() + announcement("0xTX01"), code=1,
            stderr=re.compile(performing("{url}", r"[^\n]+", step="paid retry GET"))))

    def test_what_the_proof_carries(self):
        ok = json_reply(200, "{}")
        done = PAID + "{}\n"
        cases = [
            # the network option (default arc) wins over the requirement's network...
            Case("default network", PAY, [json_reply(402, body_402(network="net-b")), ok],
                 stdout=report(network="net-b") + announcement("0xTX01") + done,
                 requests=paid_retry(proof_bytes(network="arc"))),
            # ...unless it is given empty
            Case("empty network", PAY + ["-network="],
                 [json_reply(402, body_402(network="net-b")), ok],
                 stdout=report(network="net-b") + announcement("0xTX01") + done,
                 requests=paid_retry(proof_bytes(network="net-b"))),
            Case("network option", PAY + ["--network", "base"], [FIRST, ok],
                 stdout=report() + announcement("0xTX01") + done,
                 requests=paid_retry(proof_bytes(network="base"))),
            Case("no from", ["-url", "{url}", "--tx-hash", "0xTX01"], [FIRST, ok],
                 stdout=report() + announcement("0xTX01") + done,
                 requests=paid_retry(proof_bytes(frm=""))),
            Case("blank hash counts", ["-url", "{url}", "-tx-hash", "  "], [FIRST, ok],
                 stdout=report() + announcement("  ") + done,
                 requests=paid_retry(proof_bytes(tx="  ", frm=""))),
            # amount and nonce come from the requirement; the proof escapes what HTML would not
            Case("escaped values", PAY, [json_reply(402, body_402(amount="1<2", nonce="a&b")), ok],
                 stdout=report(amount="1<2", nonce="a&b") + announcement("0xTX01") + done,
                 requests=paid_retry(proof_bytes(amount="1\\u003c2", nonce="a\\u0026b"))),
            Case("key on both requests", PAY, [FIRST, ok], env={"PENNYGATE_API_KEY": "k1"},
                 stdout=report() + announcement("0xTX01") + done,
                 requests=paid_retry(proof_bytes(), key="k1")),
        ]
        for case in cases:
            run_case(self, case)


if __name__ == "__main__":
    unittest.main()
