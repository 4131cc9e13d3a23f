"""The local development endpoint, by itself and with the client against it."""

import base64
import http.client
import json
import re
import unittest

from harness import DevServer, run_client

PATH = "/v1/paid/research"
REPORT = re.compile(
    "402 Payment Required \u2014 payment requirements:\n"
    "  scheme    : exact\n"
    "  amount    : 0.25 USDC\n"
    "  network   : arc\n"
    "  payTo     : 0x000000000000000000000000000000000000dEaD\n"
    "  productId : deep-research\n"
    "  resource  : /v1/paid/research\n"
    "  nonce     : [0-9a-f]{32}\n")
INSTRUCTIONS = ("\nPay 0.25 USDC on arc to 0x000000000000000000000000000000000000dEaD, then "
                "re-run with --tx-hash (and --from) to retrieve the result.\n")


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
            head = ("\nPaying with X-PAYMENT header (proof for tx 0xabc)...\n"
                    "\n200 OK \u2014 paid result:\n")
            self.assertTrue(rest.startswith(head), rest)
            result = json.loads(rest[len(head):])
            self.assertEqual(result["paidWith"], {"txHash": "0xabc", "from": "0xdef",
                                                  "network": "arc"})

    def test_wrong_network_is_refused(self):
        with DevServer() as dev:
            out, err, code = run_client(["-url", dev.url(), "-tx-hash", "0xabc",
                                         "-network", "base"])
            self.assertEqual((err, code), (b"error: paid retry returned status 402\n", 1))
            self.assertIn("\npayment not accepted (status 402):\n{\n", out.decode())
            self.assertIn('"reason": "network \\"base\\" does not match the required '
                          '\\"arc\\""', out.decode())

    def test_api_key_from_the_environment(self):
        with DevServer("--api-key", "k-1") as dev:
            out, err, code = run_client(["-url", dev.url()])
            self.assertEqual((out, code), (b"", 1))
            self.assertTrue(err.startswith(
                ("error: unexpected status 401 from %s: {" % dev.url()).encode()), err)
            out, err, code = run_client(["-url", dev.url(), "-tx-hash", "0x1"],
                                        env={"PENNYGATE_API_KEY": "k-1"})
            self.assertEqual((err, code), (b"", 0))
            self.assertIn("200 OK \u2014 paid result:", out.decode())


if __name__ == "__main__":
    unittest.main()
