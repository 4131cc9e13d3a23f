"""The client's own words, as the end-to-end tests expect them, and the 402 offer the fixtures
answer with: the headlines, the 402 report and what follows it, and the frame of each error
line, which many modules check, live here alone, so that a change of wording is one change here.
A cause that one feature owns (a redirect's, a trust store's) stays in the module of that
feature.

The fixed words of the error lines hold no pattern character, so performing() and reading()
serve both as exact text and, given a re.escape'd URL (or the "{url}" of a Case) and a reason
that is a pattern, as a pattern.
"""

import json

# The headlines above a printed result.
FREE = "200 OK \u2014 resource was free or already paid:\n"
PAID = "200 OK \u2014 paid result:\n"

# The final line of a 200 whose body is not JSON begins so; the reader's cause follows.
NOT_JSON = "error: response is not JSON: "

# A 402 requirement with every field the client reads, as a server offers it.
REQUIREMENT = {
    "scheme": "exact", "amount": "0.25", "asset": "USDC", "network": "arc",
    "payTo": "0xPAYEE", "productId": "deep-research", "resource": "/paid/research",
    "nonce": "n-42",
}


def body_402(**changes):
    """A 402 body offering REQUIREMENT with `changes`."""
    req = dict(REQUIREMENT, **changes)
    return json.dumps({"error": "payment required", "accepts": [req]}, separators=(",", ":"))


def report(**changes):
    """What the client prints of the requirement in body_402(**changes)."""
    r = dict(REQUIREMENT, **changes)
    return ("402 Payment Required \u2014 payment requirements:\n"
            "  scheme    : %(scheme)s\n"
            "  amount    : %(amount)s %(asset)s\n"
            "  network   : %(network)s\n"
            "  payTo     : %(payTo)s\n"
            "  productId : %(productId)s\n"
            "  resource  : %(resource)s\n"
            "  nonce     : %(nonce)s\n") % r


def instructions(**changes):
    """The lines after the report of an unpaid run."""
    r = dict(REQUIREMENT, **changes)
    return ("\nPay %(amount)s %(asset)s on %(network)s to %(payTo)s, then re-run with --tx-hash "
            "(and --from) to retrieve the result.\n") % r


def announcement(tx):
    """The line before the paid retry."""
    return "\nPaying with X-PAYMENT header (proof for tx %s)...\n" % tx


def not_accepted(status):
    """The head of a refused paid retry's body on standard output."""
    return "\npayment not accepted (status %d):\n" % status


def retry_refused(status):
    """The final line of a refused paid retry."""
    return "error: paid retry returned status %d\n" % status


def unexpected_status(status, url):
    """The final line of an answer that is neither 200 nor 402 begins so; the whole body follows
    verbatim, then a line feed."""
    return "error: unexpected status %d from %s: " % (status, url)


def performing(url, reason, step="initial GET", target=None):
    """The final line of a failure before any usable response head; `target` names the request
    that failed where it is not `url` (the last one of a redirect chain)."""
    return 'error: %s %s: performing request: Get "%s": %s\n' % (
        step, url, url if target is None else target, reason)


def reading(url, reason, step="initial GET"):
    """The final line of a failure while the body was read."""
    return "error: %s %s: reading response body: %s\n" % (step, url, reason)
