"""The one time limit of an exchange, reached while the body is read: a server that sends its
head and then nothing, and one that keeps sending, too slowly, so that no pause alone would
ever end it. Both runs take the full 30 seconds, so they run side by side, in a file of their
own that ctest runs beside the others. And a body that came in time whose check never ends: the
run ends all the same, a few seconds past the limit."""

import os
import threading
import unittest

from harness import FixtureServer, Raw, Stall, Trickle, run_client
from texts import reading

DEADLINE = ("deadline exceeded (client time limit of 30 s or cancellation interrupted reading "
            "the body)")
HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n"
CHECK_STUCK = "the JSON check of the body did not end within 5 s past the client's time limit"


class Deadline(unittest.TestCase):
    def test_the_limit_ends_a_body_that_never_completes(self):
        cases = {
            "head, then silence": [Raw(HEAD + b'{"a":'), Stall(45)],
            # A byte every half second: the connection is never idle for long.
            "a body trickled past the limit": [Raw(HEAD), Trickle(b" " * 200, delay=0.5)],
        }
        servers = {name: FixtureServer(replies=[actions], lifetime=45).start()
                   for name, actions in cases.items()}
        results = {}

        def one(name):
            results[name] = run_client(["-url", servers[name].url()])

        threads = [threading.Thread(target=one, args=(name,)) for name in cases]
        try:
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        finally:
            for server in servers.values():
                server.stop()
        for name, server in servers.items():
            with self.subTest(name):
                out, err, code = results[name]
                self.assertEqual((out, err.decode(), code),
                                 (b"", reading(server.url(), DEADLINE), 1))
                self.assertEqual(len(server.requests), 1)
                self.assertEqual(server.errors, [])


    # The check of a large body runs on a thread of its own while the body arrives. Should it
    # never finish, the run must not wait for it for ever: it ends, with an error, 5 s past the
    # limit. A test build's client holds its checker for good when told to.
    @unittest.skipUnless(os.environ.get("TOLLCALLER_E2E_SEAMS") == "1",
                         "needs the client of a build with TOLLCALLER_TEST_SEAMS")
    def test_a_check_that_never_finishes_ends_the_run_past_the_limit(self):
        body = b'["' + b"x" * (6 << 20) + b'"]'
        head = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                % len(body))
        # A pause after the first bytes: the checker takes them and stands aside, to be held.
        server = FixtureServer(replies=[[Raw(head + body[:2]),
                                         Trickle(body[2:], chunk=len(body) // 2, delay=0.5)]],
                               lifetime=50).start()
        try:
            out, err, code = run_client(["-url", server.url()],
                                        env={"TOLLCALLER_TEST_HOLD_CHECKER": "1"})
        finally:
            server.stop()
        self.assertEqual((out, err.decode(), code), (b"", reading(server.url(), CHECK_STUCK), 1))
        self.assertEqual(len(server.requests), 1)


if __name__ == "__main__":
    unittest.main()
