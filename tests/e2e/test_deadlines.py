"""The one time limit of an exchange, reached while the body is read: a server that sends its
head and then nothing, and one that keeps sending, too slowly, so that no pause alone would
ever end it. Both runs take the full 30 seconds, so they run side by side, in a file of their
own that ctest runs beside the others."""

import threading
import unittest

from harness import FixtureServer, Raw, Stall, Trickle, run_client
from texts import reading

DEADLINE = ("deadline exceeded (client time limit of 30 s or cancellation interrupted reading "
            "the body)")
HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n"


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


if __name__ == "__main__":
    unittest.main()
