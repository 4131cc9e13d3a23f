"""An HTTP/2 server over TLS that writes raw frames, for answers no well-behaved server library
would send: broken header blocks, bad frame sizes, oversized heads and trailers, GOAWAY at
awkward moments.

H2Server takes the client's connection preface and SETTINGS, decodes every request head it
receives (with the hpack module of python3-h2), and answers each one from a handler that
returns the bytes to send, built with the frame helpers below. Responses are encoded by hand as
HPACK literals, so a test can write any header block it likes, valid or not.

Like the HTTP/1.1 fixture it listens on 127.0.0.1 on an ephemeral port and stops by itself.
"""

import socket
import ssl
import struct
import threading
import time
import traceback
from dataclasses import dataclass
from typing import Callable, List, Optional, Sequence, Tuple, Union

import hpack

from harness import POLL, ListeningServer

LIFETIME = 60.0

DATA, HEADERS, PRIORITY, RST_STREAM, SETTINGS, PUSH_PROMISE, PING, GOAWAY, WINDOW_UPDATE, \
    CONTINUATION = range(10)
END_STREAM, ACK, END_HEADERS, PADDED, PRIORITY_FLAG = 0x1, 0x1, 0x4, 0x8, 0x20
NO_ERROR, PROTOCOL_ERROR, INTERNAL_ERROR, FLOW_CONTROL_ERROR, SETTINGS_TIMEOUT, STREAM_CLOSED, \
    FRAME_SIZE_ERROR, REFUSED_STREAM, CANCEL, COMPRESSION_ERROR = range(10)
MAX_FRAME = 16384  # the frame size every peer must accept, and all this server sends


# ---------------------------------------------------------------------------------------------
# Frames


def frame(kind: int, flags: int, stream: int, payload: bytes = b"") -> bytes:
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + \
        struct.pack(">I", stream & 0x7FFFFFFF) + payload


def _integer(value: int, prefix_bits: int, first: int = 0) -> bytes:
    limit = (1 << prefix_bits) - 1
    if value < limit:
        return bytes([first | value])
    out = [first | limit]
    value -= limit
    while value >= 128:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    out.append(value)
    return bytes(out)


def _string(text: Union[str, bytes]) -> bytes:
    data = text.encode("latin-1") if isinstance(text, str) else text
    return _integer(len(data), 7) + data


def header_block(fields: Sequence[Tuple[str, Union[str, bytes]]]) -> bytes:
    """Each field as a literal without indexing and with a literal name: no table state, so
    any block can be cut, repeated or sent on any stream."""
    return b"".join(b"\x00" + _string(n) + _string(v) for n, v in fields)


def bad_index_block() -> bytes:
    """A block naming table entry 200, which neither the static nor the (empty) dynamic table
    holds."""
    return _integer(200, 7, 0x80)


def headers(stream: int, fields=None, end_stream: bool = False, block: Optional[bytes] = None,
            status: Optional[str] = None) -> bytes:
    """HEADERS (and CONTINUATION frames when the block is larger than one frame)."""
    if block is None:
        fields = list(fields or [])
        if status is not None:
            fields.insert(0, (":status", status))
        block = header_block(fields)
    pieces = [block[i:i + MAX_FRAME] for i in range(0, len(block), MAX_FRAME)] or [b""]
    out = []
    for i, piece in enumerate(pieces):
        flags = END_HEADERS if i == len(pieces) - 1 else 0
        if i == 0:
            out.append(frame(HEADERS, flags | (END_STREAM if end_stream else 0), stream, piece))
        else:
            out.append(frame(CONTINUATION, flags, stream, piece))
    return b"".join(out)


def data(stream: int, payload: bytes, end_stream: bool = False) -> bytes:
    pieces = [payload[i:i + MAX_FRAME] for i in range(0, len(payload), MAX_FRAME)] or [b""]
    return b"".join(frame(DATA, END_STREAM if end_stream and i == len(pieces) - 1 else 0,
                          stream, piece) for i, piece in enumerate(pieces))


def goaway(last_stream: int, code: int = NO_ERROR) -> bytes:
    return frame(GOAWAY, 0, 0, struct.pack(">II", last_stream, code))


def rst_stream(stream: int, code: int) -> bytes:
    return frame(RST_STREAM, 0, stream, struct.pack(">I", code))


def settings(entries: Sequence[Tuple[int, int]] = ()) -> bytes:
    return frame(SETTINGS, 0, 0, b"".join(struct.pack(">HI", k, v) for k, v in entries))


def response(stream: int, body: bytes, status: str = "200", fields=(),
             length: bool = True) -> bytes:
    """A complete, well-formed response."""
    fields = [("content-type", "application/json")] + list(fields)
    if length:
        fields.append(("content-length", str(len(body))))
    return headers(stream, fields, status=status) + data(stream, body, end_stream=True)


# ---------------------------------------------------------------------------------------------
# The server


@dataclass
class H2Request:
    stream: int
    headers: List[Tuple[str, str]]
    connection: int  # number of the accepted connection, from 0
    index: int  # number of the request on this server, from 0

    def header(self, name: str) -> Optional[str]:
        for n, v in self.headers:
            if n == name:
                return v
        return None


@dataclass
class Hangup:
    """Closes the connection (after what was sent before it in the list)."""


# What a handler returns: bytes to send, Hangup, or a list of them.
H2Handler = Callable[[H2Request], Union[bytes, Hangup, Sequence[Union[bytes, Hangup]]]]


class H2Server(ListeningServer):
    """A TLS server on 127.0.0.1 that speaks only "h2" and answers from handler(request).

    on_connect(number), when given, returns bytes sent right after the server's SETTINGS on
    each new connection (before any request has been read). With http1, the server offers
    "http/1.1" as well, and a connection that picks it gets one request, recorded with stream 0
    and its field names in lower case, answered with the bytes http1(request) returns, and
    closed. Use it as a context manager; it stops by itself after `lifetime` seconds.
    """

    def __init__(self, ca, handler: H2Handler, on_connect: Optional[Callable[[int], bytes]] = None,
                 lifetime: float = LIFETIME,
                 http1: Optional[Callable[["H2Request"], bytes]] = None):
        super().__init__(lifetime)
        self._handler = handler
        self._on_connect = on_connect
        self._http1 = http1
        self._ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._ctx.load_cert_chain(ca.cert, ca.key)
        self._ctx.set_alpn_protocols(["h2", "http/1.1"] if http1 else ["h2"])
        self.requests: List[H2Request] = []

    def url(self, path: str = "/v1/paid/research", host: str = "localhost") -> str:
        return "https://%s:%d%s" % (host, self.port, path)

    def _serve(self, raw: socket.socket, number: int) -> None:
        conn = None
        try:
            raw.settimeout(10)
            conn = self._ctx.wrap_socket(raw, server_side=True)
            with self._cond:
                self._open.add(conn)
            conn.settimeout(POLL)
            reader = _FrameReader(conn, self._stop)
            if self._http1 is not None and conn.selected_alpn_protocol() != "h2":
                self._serve_http1(conn, reader, number)
                return
            if reader.exact(24) is None:
                return
            out = settings()
            if self._on_connect is not None:
                out += self._on_connect(number)
            if not _send(conn, out):
                return
            decoder = hpack.Decoder()
            block, block_stream = b"", 0
            while not self._stop.is_set():
                got = reader.frame()
                if got is None:
                    return
                kind, flags, stream, payload = got
                if kind == SETTINGS and not flags & ACK:
                    if not _send(conn, frame(SETTINGS, ACK, 0)):
                        return
                elif kind == PING and not flags & ACK:
                    if not _send(conn, frame(PING, ACK, 0, payload)):
                        return
                elif kind in (HEADERS, CONTINUATION):
                    if kind == HEADERS:
                        payload = _strip_headers_payload(flags, payload)
                        block, block_stream = b"", stream
                    block += payload
                    if flags & END_HEADERS:
                        fields = [(n.decode("latin-1") if isinstance(n, bytes) else n,
                                   v.decode("latin-1") if isinstance(v, bytes) else v)
                                  for n, v in decoder.decode(block)]
                        with self._cond:
                            req = H2Request(block_stream, fields, number, len(self.requests))
                            self.requests.append(req)
                        if not self._answer(conn, req):
                            return
        except (OSError, ssl.SSLError):
            pass  # the client went away, or refused the handshake
        except Exception:
            self.errors.append(traceback.format_exc())
        finally:
            if conn is not None:
                with self._cond:
                    self._open.discard(conn)
                try:
                    conn.close()
                except OSError:
                    pass
            else:
                raw.close()

    def _serve_http1(self, conn, reader, number: int) -> None:
        head = b""
        while b"\r\n\r\n" not in head:
            piece = reader.exact(1)
            if piece is None:
                return
            head += piece
        lines = head.decode("latin-1").split("\r\n")
        fields = [(n.strip().lower(), v.strip()) for n, _, v in
                  (line.partition(":") for line in lines[1:] if line)]
        with self._cond:
            req = H2Request(0, fields, number, len(self.requests))
            self.requests.append(req)
        if _send(conn, self._http1(req)):
            try:
                conn.settimeout(0.5)
                conn.unwrap()
            except (OSError, ValueError):
                pass

    def _answer(self, conn, req: H2Request) -> bool:
        got = self._handler(req)
        actions = list(got) if isinstance(got, (list, tuple)) else [got]
        for action in actions:
            if isinstance(action, Hangup):
                _hang_up(conn)
                return False
            if not _send(conn, action):
                return False
        return True


def _hang_up(conn) -> None:
    """Ends the connection with a FIN after what was sent, and reads what the client still
    sends until it closes too: closing a socket with unread bytes in it would reset the
    connection, and the client could lose the frames before the reset."""
    deadline = time.monotonic() + 5.0
    try:
        conn.shutdown(socket.SHUT_WR)
        while time.monotonic() < deadline:
            conn.settimeout(max(0.01, deadline - time.monotonic()))
            if not conn.recv(65536):
                break
    except (OSError, ssl.SSLError, ValueError):
        pass


def _strip_headers_payload(flags: int, payload: bytes) -> bytes:
    if flags & PADDED:
        pad = payload[0]
        payload = payload[1:len(payload) - pad]
    if flags & PRIORITY_FLAG:
        payload = payload[5:]
    return payload


class _FrameReader:
    def __init__(self, conn, stop: threading.Event):
        self._conn = conn
        self._stop = stop
        self._pending = b""

    def exact(self, n: int) -> Optional[bytes]:
        while len(self._pending) < n:
            if self._stop.is_set():
                return None
            try:
                piece = self._conn.recv(65536)
            except socket.timeout:
                continue
            except ssl.SSLWantReadError:
                continue
            if not piece:
                return None
            self._pending += piece
        out, self._pending = self._pending[:n], self._pending[n:]
        return out

    def frame(self):
        head = self.exact(9)
        if head is None:
            return None
        length = int.from_bytes(head[:3], "big")
        payload = self.exact(length) if length else b""
        if payload is None:
            return None
        return head[3], head[4], int.from_bytes(head[5:9], "big") & 0x7FFFFFFF, payload


def _send(conn, data: bytes) -> bool:
    try:
        conn.settimeout(10)
        conn.sendall(data)
        conn.settimeout(POLL)
        return True
    except (OSError, ssl.SSLError):
        return False
