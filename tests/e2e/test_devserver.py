"""The local development endpoint, by itself and with the client against it."""

import base64
import http.client
import json
import re
import unittest

from harness import DevServer, run_client
from texts import (PAID, announcement, instructions, not_accepted, report, retry_refused,
                   unexpected_status)

PATH = "/v1/paid/research"
# What the endpoint offers; its nonce is fresh each time.
OFFER = {"scheme": "exact", "amount": "0.25", "asset": "USDC", "network": "arc",
         "payTo": "0x000000000000000000000000000000000000dEaD", "productId": "deep-research",
         "resource": PATH}
REPORT = re.compile(re.escape(report(**OFFER, nonce="NONCE")).replace("NONCE", "[0-9a-f]{32}"))
INSTRUCTIONS = instructions(**OFFER)


def proof_header(nonce, amount="0.25", network="arc", tx="0xT", frm="0xF"):
    raw = json.dumps({"txHash": tx, "from": frm, "amount": amount, "network": network,
                      "nonce": nonce}, separators=(",", ":"))
    return base64.b64encode(raw.encode()).decode()


class Endpoint(unittest.TestCase):
    """The endpoint's own answers, over one kept-alive connection."""

    def get(self, conn, path=PATH, headers=None):
        conn.request("GET", path, headers=headers or {})
        resp = conn.getresponse()
        body = resp.read()
        return resp.status, json.loads(body)

    def test_offer_pay_and_refuse(self):
        with DevServer() as dev:
            conn = http.client.HTTPConnection("127.0.0.1", dev.port, timeout=10)
            try:
                status, offer = self.get(conn)
                self.assertEqual(status, 402)
                self.assertEqual(sorted(offer), ["accepts", "error"])
                req = offer["accepts"][0]
                self.assertEqual(sorted(req), sorted(["scheme", "amount", "asset", "network",
                                                      "payTo", "productId", "resource",
                                                      "nonce"]))
                nonce = req["nonce"]
                _, second = self.get(conn)
                self.assertNotEqual(second["accepts"][0]["nonce"], nonce, "nonces are fresh")

                refusals = [
                    (proof_header(nonce, amount="0.01"), "amount"),
                    (proof_header(nonce, network="base"), "network"),
                    (proof_header("n-unknown"), "not issued"),
                    (proof_header(nonce, tx=""), "txHash"),
                    ("not base64!", "base64"),
                    (base64.b64encode(b"[1]").decode(), "JSON object"),
                ]
                for header, reason in refusals:
                    status, body = self.get(conn, headers={"X-PAYMENT": header})
                    self.assertEqual(status, 402, header)
                    self.assertIn(reason, body["reason"])
                    self.assertEqual(len(body["accepts"]), 1)

                # the refusals above left the nonce open; it pays once and only once
                status, body = self.get(conn, headers={"X-Payment": proof_header(nonce)})
                self.assertEqual(status, 200)
                self.assertEqual(body["paidWith"], {"txHash": "0xT", "from": "0xF",
                                                    "network": "arc"})
                status, body = self.get(conn, headers={"X-PAYMENT": proof_header(nonce)})
                self.assertEqual(status, 402)
                self.assertIn("already been paid", body["reason"])

                status, body = self.get(conn, path="/elsewhere")
                self.assertEqual(status, 404)
                self.assertEqual(body["error"], "not found")
            finally:
                conn.close()
            self.assertTrue(any("DEVELOPMENT ONLY" in line for line in dev.log), dev.log)

    def test_api_key(self):
        with DevServer("--api-key", "sekrit") as dev:
            conn = http.client.HTTPConnection("127.0.0.1", dev.port, timeout=10)
            try:
                self.assertEqual(self.get(conn)[0], 401)
                self.assertEqual(self.get(conn, headers={"Authorization": "Bearer nope"})[0], 401)
                self.assertEqual(self.get(conn, headers={"Authorization": "Bearer sekrit"})[0],
                                 402)
            finally:
                conn.close()


class ClientAgainstEndpoint(unittest.TestCase):
    def test_unpaid_then_paid(self):
        with DevServer() as dev:
            out, err, code = run_client(["-url", dev.url()])
            self.assertEqual((err, code), (b"", 0))
            text = out.decode()
            found = REPORT.match(text)
            self.assertIsNotNone(found, text)
            self.assertEqual(text[found.end():], INSTRUCTIONS)

            out, err, code = run_client(["-url", dev.url(), "--tx-hash", "0xabc",
                                         "--from", "0xdef"])
            self.assertEqual((err, code), (b"", 0))
            text = out.decode()
            found = REPORT.match(text)
            self.assertIsNotNone(found, text)
            rest = text[found.end():]
            head = announcement("0xabc") + "\n" + PAID
            self.assertTrue(rest.startswith(head), rest)
            result = json.loads(rest[len(head):])
            self.assertEqual(result["paidWith"], {"txHash": "0xabc", "from": "0xdef",
                                                  "network": "arc"})

    def test_wrong_network_is_refused(self):
        with DevServer() as dev:
            out, err, code = run_client(["-url", dev.url(), "-tx-hash", "0xabc",
                                         "-network", "base"])
            self.assertEqual((err, code), (retry_refused(402).encode(), 1))
            self.assertIn(not_accepted(402) + "{\n", out.decode())
            self.assertIn('"reason": "network \\"base\\" does not match the required '
                          '\\"arc\\""', out.decode())

    def test_api_key_from_the_environment(self):
        with DevServer("--api-key", "k-1") as dev:
            out, err, code = run_client(["-url", dev.url()])
            self.assertEqual((out, code), (b"", 1))
            self.assertTrue(err.startswith(
                (unexpected_status(401, dev.url()) + "{").encode()), err)
            out, err, code = run_client(["-url", dev.url(), "-tx-hash", "0x1"],
                                        env={"PENNYGATE_API_KEY": "k-1"})
            self.assertEqual((err, code), (b"", 0))
            self.assertIn(PAID.rstrip("\n"), out.decode())


if __name__ == "__main__":
    unittest.main()
