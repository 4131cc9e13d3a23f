#!/usr/bin/env python3
"""A local paid endpoint for trying the client out and for its tests.

GET /v1/paid/research without an "X-PAYMENT" header is answered 402 with one payment requirement
and a fresh single-use nonce. With the header, the proof is decoded and the research result is
returned when the nonce is one this server issued and has not seen paid, and the amount and
network match what it asked for; otherwise the answer is 402 again with a "reason".
GET /v1/free is answered 200 with a small document, as a resource that costs nothing would be.

FOR DEVELOPMENT ONLY: no chain is consulted. Any transaction hash is taken on trust.
"""

import argparse
import base64
import binascii
import collections
import json
import secrets
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PATH = "/v1/paid/research"
FREE_PATH = "/v1/free"
AMOUNT = "0.25"
ASSET = "USDC"
NETWORK = "arc"
PAY_TO = "0x000000000000000000000000000000000000dEaD"
PRODUCT_ID = "deep-research"
MAX_OPEN_NONCES = 10000  # the oldest unpaid nonces are forgotten beyond this

RESEARCH = {
    "productId": PRODUCT_ID,
    "title": "Micropayments for machine clients",
    "summary": "Paying per request lets a client reach a resource without an account: the "
               "server names a price, the client pays and proves it, the server answers.",
    "findings": [
        "A 402 answer can carry everything a client needs to pay.",
        "A single-use nonce ties each proof to one offer.",
    ],
}

FREE = {
    "id": "r-17",
    "status": "free",
    "items": [{"title": "Public summary", "words": 120}],
}


def quoted(value):
    return json.dumps(value if value is not None else "")


def log(message):
    sys.stderr.write("devserver: %s\n" % message)
    sys.stderr.flush()


class Ledger:
    """The nonces this server has offered and those that have been paid."""

    def __init__(self):
        self._lock = threading.Lock()
        self._open = collections.OrderedDict()  # nonce -> (amount, network)
        self._paid = set()

    def offer(self):
        nonce = secrets.token_hex(16)
        with self._lock:
            self._open[nonce] = (AMOUNT, NETWORK)
            while len(self._open) > MAX_OPEN_NONCES:
                self._open.popitem(last=False)
        return nonce

    def redeem(self, proof):
        """None when the proof pays an open offer (which is then closed), else the reason."""
        nonce = proof.get("nonce")
        with self._lock:
            if nonce in self._paid:
                return "nonce %s has already been paid" % quoted(nonce)
            if nonce not in self._open:
                return "nonce %s was not issued by this server" % quoted(nonce)
            amount, network = self._open[nonce]
            if proof.get("amount") != amount:
                return "amount %s does not match the required %s" % (quoted(proof.get("amount")),
                                                                     quoted(amount))
            if proof.get("network") != network:
                return "network %s does not match the required %s" % (
                    quoted(proof.get("network")), quoted(network))
            del self._open[nonce]
            self._paid.add(nonce)
        return None


def decode_proof(header):
    """The proof as a dict, or the reason it cannot be read."""
    try:
        raw = base64.b64decode(header, validate=True)
    except (binascii.Error, ValueError):
        return None, "X-PAYMENT is not standard base64"
    try:
        proof = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None, "X-PAYMENT does not decode to a JSON object"
    if not isinstance(proof, dict):
        return None, "X-PAYMENT does not decode to a JSON object"
    for key in ("txHash", "from", "amount", "network", "nonce"):
        if not isinstance(proof.get(key, ""), str):
            return None, "proof member %s is not a string" % quoted(key)
    if not proof.get("txHash"):
        return None, "proof carries no txHash"
    return proof, None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, so a paid retry can reuse the connection
    server_version = "tollcaller-devserver"
    sys_version = ""

    def version_string(self):
        return self.server_version

    def log_message(self, fmt, *args):
        log("%s %s" % (self.address_string(), fmt % args))

    def send_json(self, status, value):
        body = (json.dumps(value, indent=2) + "\n").encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def payment_required(self, reason=None):
        nonce = self.server.ledger.offer()
        value = {
            "error": "payment required",
            "accepts": [{
                "scheme": "exact",
                "amount": AMOUNT,
                "asset": ASSET,
                "network": NETWORK,
                "payTo": PAY_TO,
                "productId": PRODUCT_ID,
                "resource": PATH,
                "nonce": nonce,
            }],
        }
        if reason is not None:
            value["reason"] = reason
            log("refused payment: %s; offered nonce %s" % (reason, nonce))
        else:
            log("offered nonce %s" % nonce)
        self.send_json(402, value)

    def do_GET(self):
        key = self.server.api_key
        if key is not None and self.headers.get("Authorization") != "Bearer " + key:
            self.send_json(401, {"error": "unauthorized",
                                 "reason": "send Authorization: Bearer <api key>"})
            return
        path = self.path.split("?", 1)[0]
        if path == FREE_PATH:
            self.send_json(200, FREE)
            return
        if path != PATH:
            self.send_json(404, {"error": "not found", "path": self.path})
            return
        header = self.headers.get("X-PAYMENT")
        if header is None:
            self.payment_required()
            return
        proof, reason = decode_proof(header.strip())
        if reason is None:
            reason = self.server.ledger.redeem(proof)
        if reason is not None:
            self.payment_required(reason)
            return
        log("accepted tx %s from %s WITHOUT checking any chain (development only)"
            % (quoted(proof["txHash"]), quoted(proof.get("from", ""))))
        result = dict(RESEARCH)
        result["paidWith"] = {k: proof.get(k, "") for k in ("txHash", "from", "network")}
        self.send_json(200, result)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, api_key):
        super().__init__(address, Handler)
        self.api_key = api_key
        self.ledger = Ledger()


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local paid endpoint for development.")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on")
    parser.add_argument("--port", type=int, default=8787, help="port to listen on (0: any)")
    parser.add_argument("--api-key", default=None,
                        help="require Authorization: Bearer <key> on every request")
    parser.add_argument("--lifetime", type=float, default=0,
                        help="stop after this many seconds (0: run until interrupted)")
    args = parser.parse_args(argv)

    server = Server((args.host, args.port), args.api_key)
    host, port = server.server_address[:2]
    log("listening on http://%s:%d%s" % (host, port, PATH))
    log("DEVELOPMENT ONLY: payment proofs are accepted without checking any chain")
    if args.lifetime > 0:
        timer = threading.Timer(args.lifetime, server.shutdown)
        timer.daemon = True
        timer.start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        log("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
