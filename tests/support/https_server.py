#!/usr/bin/env python3
"""Scripted HTTP/1.1 server of the download tests (standard library only).

Listens on 127.0.0.1 on ports chosen by the system and prints one line once all of them
accept connections:
    READY tls=<port> plain=<port> silent=<port> [NAME=<port> ...]
  tls    HTTPS with CERTDIR/server.pem, ALPN http/1.1 only
  NAME   the same with CERTDIR/NAME.pem, for each --extra NAME (expired, wronghost, ...)
  plain  the same routes over plain HTTP
  silent accepts TCP connections and never says anything (no TLS handshake, no response to
         CONNECT)
  halfhello  reads the TLS ClientHello, sends the first part of a ServerHello and then
         nothing more
  h2silent, h2rst, h2short, h2rstlater, h2shortlater, h2bighead, h2rstdata, ...
         HTTP/2 over TLS (ALPN h2 only, CERTDIR/server.pem), each with one way of answering
         every request; see H2_ANSWERS
  h2drop, h2dropnotify, h2dropreset, h2goaway, h2goawaykeep, h2refused, h2refusedkeep, h2graceful,
  h2closed, h2nostreams
         HTTP/2 over TLS that answers the first request of each connection and drops or
         refuses what follows on it; see H2_REUSE
  tlscut HTTPS (CERTDIR/server.pem) whose TLS records are written by hand, so that the stream
         can end inside one: any request is answered with the bytes of its query's "a" in one
         record and those of "b" in a second (both percent-decoded), of which the last "cut"
         bytes (0 by default) are left out, or all but the first "keep"; then the connection
         closes without close_notify
Responses are written byte by byte, so that status lines, cut bodies, resets and stalls are
exactly what the route says. The server ends when its standard input closes.

Routes (the query string is ignored unless named):
  /respond?status=S&body=B   "HTTP/1.1 S", then B with its Content-Length (S, B url-encoded)
  /file/N                    200, N bytes: byte i is i % 251
  /redirect/K?code=C         C (302 by default) to "../redirect/K-1" (relative, as sent),
                             K=0: 200 "arrived"
  /to?location=L&code=C      C with Location L as given
  /noloc                     302 Found without Location
  /echo                      200, the request's header lines as the body
  /connections               200, how many connections this listener has accepted
  /requests                  200, how many requests this listener has read, this one included
  /requests?of=NAME          200, how many requests the listener NAME has read
  /arm?then=BYTES            200 "armed"; the next request on the same connection is read and
                             answered with BYTES (percent-decoded), then the connection closes
  /gzip                      200, Content-Encoding "GZip", gzip of /file/100000's content
  /gzip-damaged              200, Content-Encoding gzip, a gzip stream with a broken block
  /gzip-empty                200, Content-Encoding gzip, Content-Length 0
  /coded                     200, Content-Encoding br, bytes that are no brotli at all
  /gzip-badcrc               200, Content-Encoding gzip, gzip of /file/100000's content whose
                             CRC-32 in the trailer is wrong
  /gzip-cut                  200, Content-Encoding gzip, the first half of a gzip stream as
                             the whole body
  /trailers?header=N&trailer=M
                             200, N header lines, chunked "hello", then M trailer lines
  /cut                       200, Content-Length 1000, 400 bytes, then the connection closes
  /chunked-cut               200, chunked, one chunk of 400 bytes, then the connection closes
  /reset                     200, Content-Length 128 MiB, 64 MiB, then a TCP reset
  /stall                     200, Content-Length 100, 10 bytes, then silence until the
                             client goes away
  /arm-drop                  200 "armed"; the next request on the same connection is read and
                             the connection closed without a byte of response
  /drop                      the connection is closed without a byte of response
  /reset-early               a TCP reset without a byte of response
  /reset-in-header           "HTTP/1.1 200 OK" and half a header line, then a TCP reset
  /header-endless            "HTTP/1.1 200 OK", then header lines of 1000 bytes until the
                             client goes away
  /header-big-lines          "HTTP/1.1 200 OK", then header lines of 102000 bytes until the
                             client goes away
  /header-line-endless       "HTTP/1.1 200 OK", then one header line that never ends
  /header-many-lines         "HTTP/1.1 200 OK", then short header lines until the client goes
                             away
  /interim-endless           "HTTP/1.1 100 Continue" answers until the client goes away
  /gzip-bomb?mib=N           200, Content-Encoding gzip, about N KiB of gzip that decodes to
                             N MiB of zero bytes
  /raw?BYTES                 BYTES (the whole query, percent-decoded) in one write, then the
                             connection closes
  /raw-notify?BYTES          the same, over TLS with the end of the TLS stream (close_notify)
                             before the connection closes
  /silent                    the request is read and never answered
  /header-stall              "HTTP/1.1 200 OK" and one header line, then silence
  any target holding "echo-target"
                             200, the request's target exactly as it was received
A CONNECT request is answered by the host it names:
  silent.*         never answered
  partial.*        "HTTP/1.1 200 Connection established" without the header's end, then
                   silence
  tunnel-silent.*  200 with its header's end, then silence (no TLS handshake in the tunnel)
  reset.*          a TCP reset without a byte of response
  bare.*           "403" alone
  as-201.*         "201 Created" with its header's end, then silence
  as-299.*         "299" alone with its header's end, then silence
  mirror.test:P    200, then the tunnel carries bytes both ways to 127.0.0.1:P (on the tls
                   listener, this makes the server an https proxy); with proxy credentials
                   whose user name is "answer-S", status S (a code and a reason, url-encoded)
                   instead of "200 Connection established", the tunnel carried all the same
  any other        "403 Go Away"
"""

import argparse
import base64
import gzip
import select
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zlib


def pattern(n):
    return (bytes(range(251)) * (n // 251 + 1))[:n]


def reset(conn):
    # Closing with a zero linger time sends a reset instead of the end of the stream.
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def close_notify(conn):
    """Ends the TLS stream (close_notify) without waiting for the client's."""
    if isinstance(conn, ssl.SSLSocket):
        conn.setblocking(False)
        try:
            conn.unwrap()
        except (ssl.SSLError, OSError):
            pass


def wait_for_close(conn):
    conn.settimeout(None)
    while conn.recv(4096):
        pass


def end_stream(conn):
    """Ends the stream after what was sent (FIN, no close_notify) and reads until the peer
    closes. A close with bytes left unread would send a reset instead, which discards what
    the system had not yet sent (an answer held back behind an unacknowledged write) and
    reaches the peer as a reset, not as the end of the stream."""
    conn.shutdown(socket.SHUT_WR)
    wait_for_close(conn)


_bombs = {}


def gzip_bomb(mib):
    """A gzip member whose content is `mib` MiB of zero bytes, made without compressing them
    all: after a full flush every MiB of zeros compresses to the same bytes."""
    if mib not in _bombs:
        zeros = bytes(1 << 20)
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        block = c.compress(zeros) + c.flush(zlib.Z_FULL_FLUSH)
        crc = 0
        for _ in range(mib):
            crc = zlib.crc32(zeros, crc)
        header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff"
        trailer = struct.pack("<II", crc, (mib << 20) & 0xFFFFFFFF)
        _bombs[mib] = header + block * mib + c.flush() + trailer
    return _bombs[mib]


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        more = conn.recv(n - len(data))
        if not more:
            return None
        data += more
    return data


def recv_h2_frame(conn):
    """The next HTTP/2 frame as (type, flags, stream id, payload), or None once the peer is gone."""
    head = recv_exact(conn, 9)
    if head is None:
        return None
    payload = recv_exact(conn, int.from_bytes(head[0:3], "big"))
    if payload is None:
        return None
    return head[3], head[4], int.from_bytes(head[5:9], "big") & 0x7FFFFFFF, payload


def h2_frames(conn):
    """A server's side of an HTTP/2 connection: after the client's preface, the server's
    SETTINGS go out; then the client's frames as (type, flags, stream id, payload) until it is
    gone, its SETTINGS and PINGs acknowledged here and not yielded."""
    if recv_exact(conn, 24) is None:
        return
    conn.sendall(h2_frame(0x4, 0, 0))
    while True:
        frame = recv_h2_frame(conn)
        if frame is None:
            return
        ftype, flags, _, payload = frame
        if ftype == 0x4 and not flags & 0x1:
            conn.sendall(h2_frame(0x4, 0x1, 0))
        elif ftype == 0x6 and not flags & 0x1:
            conn.sendall(h2_frame(0x6, 0x1, 0, payload))
        else:
            yield frame


def h2_frame(ftype, flags, stream, payload=b""):
    return len(payload).to_bytes(3, "big") + bytes([ftype, flags]) + stream.to_bytes(4, "big") + payload


def hpack_int(n, prefix_bits):
    top = (1 << prefix_bits) - 1
    if n < top:
        return bytes([n])
    out = [top]
    n -= top
    while n >= 128:
        out.append((n & 127) | 128)
        n >>= 7
    out.append(n)
    return bytes(out)


def hpack_literal(name, value):
    """A header field as a literal without indexing, its name and value not Huffman-coded."""
    return b"\x00" + hpack_int(len(name), 7) + name + hpack_int(len(value), 7) + value


def h2_headers(stream, fields, end_stream=False):
    """HEADERS for :status 200 and `fields`, in frames of at most 16 KiB (CONTINUATION after
    the first)."""
    block = b"\x88" + b"".join(hpack_literal(n, v) for n, v in fields)
    pieces = [block[i:i + 16384] for i in range(0, len(block), 16384)]
    out = b""
    for i, piece in enumerate(pieces):
        flags = (0x4 if i == len(pieces) - 1 else 0) | (0x1 if end_stream and i == 0 else 0)
        out += h2_frame(0x1 if i == 0 else 0x9, flags, stream, piece)
    return out


def h2_trailers(stream, n):
    """A trailer of `n` fields ending the stream, in frames of at most 16 KiB."""
    block = b"".join(hpack_literal(b"x-%d" % i, b"%d" % i) for i in range(n))
    pieces = [block[i:i + 16384] for i in range(0, len(block), 16384)]
    return b"".join(h2_frame(0x1 if i == 0 else 0x9, (0x4 if i == len(pieces) - 1 else 0) | (0x1 if i == 0 else 0),
                             stream, p) for i, p in enumerate(pieces))


def h2_ping():
    return h2_frame(0x6, 0, 0, b"answered")


def h2_data(stream, data, end_stream=False):
    """`data` in DATA frames of at most 16 KiB, END_STREAM on the last one when asked."""
    pieces = [data[i:i + 16384] for i in range(0, len(data), 16384)] or [b""]
    return b"".join(h2_frame(0x0, 0x1 if end_stream and i == len(pieces) - 1 else 0, stream, p)
                    for i, p in enumerate(pieces))


# How each HTTP/2 listener answers a request on stream S: the frames that go out in one write,
# and those that go out once the client has acknowledged a PING sent with the first (so that
# the client has taken the first write before the second comes).
H2_ANSWERS = {
    # nothing at all
    "h2silent": lambda s: b"",
    # a header that announces 1000 bytes, 400 of them, then RST_STREAM (INTERNAL_ERROR)
    "h2rst": lambda s: h2_headers(s, [(b"content-length", b"1000")]) + h2_frame(0x0, 0, s, pattern(400))
    + h2_frame(0x3, 0, s, (2).to_bytes(4, "big")),
    # a header that announces 1000 bytes, 400 of them with END_STREAM
    "h2short": lambda s: h2_headers(s, [(b"content-length", b"1000")]) + h2_frame(0x0, 0x1, s, pattern(400)),
    # as h2rst and h2short, the end only once the header and the DATA have been taken
    "h2rstlater": lambda s: (h2_headers(s, [(b"content-length", b"1000")]) + h2_frame(0x0, 0, s, pattern(400))
                             + h2_ping(), h2_frame(0x3, 0, s, (2).to_bytes(4, "big"))),
    "h2shortlater": lambda s: (h2_headers(s, [(b"content-length", b"1000")]) + h2_frame(0x0, 0, s, pattern(400))
                               + h2_ping(), h2_frame(0x0, 0x1, s)),
    # a header block of 150 KiB, then "ok"
    "h2bighead": lambda s: h2_headers(s, [(b"x-filler-%04d" % i, b"a" * 1000) for i in range(150)])
    + h2_frame(0x0, 0x1, s, b"ok"),
    # the header alone, announcing 1000 bytes; once it has been taken, 10 bytes of DATA and
    # RST_STREAM (INTERNAL_ERROR) in one write: right away, or half a second later
    "h2rstdata": lambda s: (h2_headers(s, [(b"content-length", b"1000")]) + h2_ping(),
                            h2_frame(0x0, 0, s, pattern(10)) + h2_frame(0x3, 0, s, (2).to_bytes(4, "big"))),
    "h2rstdatapause": lambda s: (h2_headers(s, [(b"content-length", b"1000")]) + h2_ping(),
                                 h2_frame(0x0, 0, s, pattern(10)) + h2_frame(0x3, 0, s, (2).to_bytes(4, "big")),
                                 0.5),
    # the header alone, announcing 48010 bytes; once it has been taken, 48000 of them in one
    # write, the last DATA frame with END_STREAM: right away, or half a second later
    "h2shortdata": lambda s: (h2_headers(s, [(b"content-length", b"48010")]) + h2_ping(),
                              h2_data(s, pattern(48000), end_stream=True)),
    "h2shortdatapause": lambda s: (h2_headers(s, [(b"content-length", b"48010")]) + h2_ping(),
                                   h2_data(s, pattern(48000), end_stream=True), 0.5),
    # a header announcing 48010 bytes and 48000 of them in one write, ended by RST_STREAM
    # (INTERNAL_ERROR) or by END_STREAM on the last DATA frame
    "h2rstall": lambda s: h2_headers(s, [(b"content-length", b"48010")]) + h2_data(s, pattern(48000))
    + h2_frame(0x3, 0, s, (2).to_bytes(4, "big")),
    # "hello" and a trailer of N fields (END_STREAM)
    "h2trailers6000": lambda s: h2_headers(s, []) + h2_data(s, b"hello") + h2_trailers(s, 6000),
    "h2trailers4096": lambda s: h2_headers(s, []) + h2_data(s, b"hello") + h2_trailers(s, 4096),
    # a GOAWAY (NO_ERROR) whose last stream is 0, the connection kept open
    "h2goaway0": lambda s: h2_goaway(0, 0x0),
    # RST_STREAM (REFUSED_STREAM)
    "h2refusestream": lambda s: h2_frame(0x3, 0, s, (7).to_bytes(4, "big")),
    "h2shortall": lambda s: h2_headers(s, [(b"content-length", b"48010")]) + h2_data(s, pattern(48000), True),
}

GOAWAY_LAST = 0x7FFFFFFF
LISTENERS = {}


def h2_goaway(last_stream, code):
    return h2_frame(0x7, 0, 0, last_stream.to_bytes(4, "big") + code.to_bytes(4, "big"))


# HTTP/2 listeners that answer the first request on each connection with 200 and the body
# "connection C stream S" (C counts the listener's connections from 1), and treat what follows
# on that connection as the name says:
#   h2drop             a second request: the connection closes without a byte
#   h2dropnotify       the same, the TLS stream ended first (close_notify)
#   h2dropreset        the same, reset (RST) instead of closed
#   h2goaway           a second request: GOAWAY (NO_ERROR) naming the first stream as the last
#                      one processed, then the connection closes
#   h2goawaykeep       the same GOAWAY, the connection kept open
#   h2refused          a second request: GOAWAY (REFUSED_STREAM) naming the first stream, then
#                      the connection closes
#   h2refusedkeep      the same GOAWAY, the connection kept open
#   h2closed           the connection closes right after the first answer
#   h2nostreams        on its first connection, SETTINGS (MAX_CONCURRENT_STREAMS 0) and then
#                      the answer, a 302 to "/after"; later connections answer as the others
#   h2graceful         right after the first answer, a graceful GOAWAY (NO_ERROR, last stream
#                      2^31-1) and a PING; once the PING is answered a GOAWAY naming the first
#                      stream; the connection kept open
# Requests that the listener does not answer are never answered.
H2_REUSE = {
    "h2drop": ("close", None),
    "h2dropnotify": ("close", "notify"),
    "h2dropreset": ("close", "reset"),
    "h2goaway": ("close", 0x0),
    "h2goawaykeep": ("keep", 0x0),
    "h2refused": ("close", 0x7),
    "h2refusedkeep": ("keep", 0x7),
    "h2graceful": ("graceful", 0x0),
    "h2closed": ("closed", None),
    "h2nostreams": ("nostreams", None),
}


class Listener:
    def __init__(self, tls_context=None, silent=False, half_hello=False, h2=None, cut=False):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.tls_context = tls_context
        self.silent = silent
        self.half_hello = half_hello
        self.h2 = h2
        self.cut = cut
        self.accepted = 0
        self.requests = 0
        self.lock = threading.Lock()

    def serve(self):
        while True:
            conn, _ = self.sock.accept()
            with self.lock:
                self.accepted += 1
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def handle(self, conn):
        try:
            if self.silent:
                wait_for_close(conn)
                return
            if self.half_hello:
                conn.recv(4096)
                # A handshake record that announces 122 bytes of ServerHello and brings 12.
                conn.sendall(b"\x16\x03\x03\x00\x7a\x02\x00\x00\x76\x03\x03" + bytes(range(12)))
                wait_for_close(conn)
                return
            if self.cut:
                self.serve_cut(conn)
                return
            if self.tls_context is not None:
                conn = self.tls_context.wrap_socket(conn, server_side=True)
            if self.h2 in H2_REUSE:
                self.serve_h2_reuse(conn)
                if conn.fileno() != -1:  # not reset
                    end_stream(conn)
                return
            if self.h2:
                self.serve_h2(conn)
                return
            reader = conn.makefile("rb")
            state = {"drop_next": False}
            while True:
                request_line = reader.readline()
                if not request_line:
                    return
                headers = []
                while True:
                    line = reader.readline()
                    if not line or line in (b"\r\n", b"\n"):
                        break
                    headers.append(line.decode("latin-1").rstrip("\r\n"))
                with self.lock:
                    self.requests += 1
                parts = request_line.decode("latin-1").split()
                if len(parts) < 2:
                    return
                if state["drop_next"]:
                    return
                if "then" in state:
                    conn.sendall(state["then"])
                    return
                if parts[0] == "CONNECT":
                    if not self.answer_connect(conn, parts[1], headers):
                        return
                    continue
                if not self.route(conn, parts[1], headers, state):
                    return
        except (OSError, ssl.SSLError, ValueError, EOFError, IndexError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    # Each request is answered as the listener's name says.
    def serve_h2(self, conn):
        later = b""
        pause = 0
        for ftype, flags, stream, _ in h2_frames(conn):
            if ftype == 0x6 and later:
                if pause:
                    time.sleep(pause)
                conn.sendall(later)
                later = b""
            elif ftype == 0x1 and flags & 0x4:
                with self.lock:
                    self.requests += 1
                answer = H2_ANSWERS[self.h2](stream)
                pause = 0
                if isinstance(answer, tuple):
                    answer, later, pause = (answer + (0,))[:3]
                if answer:
                    conn.sendall(answer)

    # The first request on the connection is answered, the rest as H2_REUSE says for this
    # listener.
    def serve_h2_reuse(self, conn):
        with self.lock:
            self.accepted_h2 = getattr(self, "accepted_h2", 0) + 1
            ordinal = self.accepted_h2
        how, code = H2_REUSE[self.h2]
        first = None
        for ftype, flags, stream, _ in h2_frames(conn):
            if ftype == 0x6 and how == "graceful" and first is not None:
                conn.sendall(h2_goaway(first, code))
            elif ftype == 0x1 and flags & 0x4:
                with self.lock:
                    self.requests += 1
                if first is None:
                    first = stream
                    body = b"connection %d stream %d" % (ordinal, stream)
                    answer = h2_headers(stream, [(b"content-length", b"%d" % len(body))]) + h2_data(stream, body, True)
                    if how == "nostreams" and ordinal == 1:
                        # :status 302 as a literal with the static table's name
                        answer = (h2_frame(0x4, 0, 0, (3).to_bytes(2, "big") + (0).to_bytes(4, "big"))
                                  + h2_frame(0x1, 0x5, stream, b"\x08\x03302" + hpack_literal(b"location", b"/after")))
                    if how == "graceful":
                        answer += h2_goaway(GOAWAY_LAST, code) + h2_ping()
                    conn.sendall(answer)
                    if how == "closed":
                        return
                elif how == "close" or how == "keep":
                    if code == "notify":
                        close_notify(conn)
                    elif code == "reset":
                        reset(conn)
                    elif code is not None:
                        conn.sendall(h2_goaway(first, code))
                    if how == "close":
                        return

    # TLS through memory buffers: each write is one record, sent whole or cut short.
    def serve_cut(self, conn):
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = self.tls_context.wrap_bio(incoming, outgoing, server_side=True)

        def fill():
            data = conn.recv(65536)
            if not data:
                raise EOFError()
            incoming.write(data)

        while True:
            try:
                tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                conn.sendall(outgoing.read())
                fill()
        conn.sendall(outgoing.read())
        request = b""
        while b"\r\n\r\n" not in request:
            try:
                request += tls.read(65536)
            except ssl.SSLWantReadError:
                fill()
        with self.lock:
            self.requests += 1
        query = urllib.parse.urlsplit(request.split(b" ")[1].decode("latin-1")).query
        fields = dict(f.split("=", 1) for f in query.split("&") if "=" in f)
        tls.write(urllib.parse.unquote_to_bytes(fields.get("a", "")))
        conn.sendall(outgoing.read())
        tls.write(urllib.parse.unquote_to_bytes(fields.get("b", "")))
        record = outgoing.read()
        keep = int(fields["keep"]) if "keep" in fields else len(record) - int(fields.get("cut", "0"))
        conn.sendall(record[:keep])

    # Answers a CONNECT request as the host it names says; False when the connection is to end.
    def answer_connect(self, conn, target, headers=()):
        if target.startswith("silent."):
            wait_for_close(conn)
            return False
        if target.startswith("partial."):
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n")
            wait_for_close(conn)
            return False
        if target.startswith("tunnel-silent."):
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            wait_for_close(conn)
            return False
        if target.startswith("reset."):
            reset(conn)
            return False
        if target.startswith("as-201.") or target.startswith("as-299."):
            status = "201 Created" if target.startswith("as-201.") else "299"
            conn.sendall(("HTTP/1.1 %s\r\n\r\n" % status).encode())
            wait_for_close(conn)
            return False
        if target.startswith("mirror.test:"):
            status = "200 Connection established"
            for h in headers:
                name, _, value = h.partition(":")
                if name.strip().lower() == "proxy-authorization" and value.split()[0] == "Basic":
                    user = base64.b64decode(value.split()[1]).decode("latin-1").split(":")[0]
                    if user.startswith("answer-"):
                        status = urllib.parse.unquote(user[7:])
            self.relay(conn, int(target.split(":", 1)[1]), status)
            return False
        status = "403" if target.startswith("bare.") else "403 Go Away"
        conn.sendall(("HTTP/1.1 %s\r\nContent-Length: 0\r\n\r\n" % status).encode())
        return True

    # Carries bytes both ways between the client and 127.0.0.1:port until either side ends.
    def relay(self, conn, port, status="200 Connection established"):
        with socket.create_connection(("127.0.0.1", port)) as upstream:
            conn.sendall(("HTTP/1.1 %s\r\n\r\n" % status).encode("latin-1"))
            while True:
                # Bytes already decrypted wait in the TLS object, where select cannot see them.
                pending = getattr(conn, "pending", lambda: 0)()
                ready = [conn] if pending else select.select([conn, upstream], [], [])[0]
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is conn else conn).sendall(data)

    def send(self, conn, status, body=b"", extra=(), length=None):
        head = "HTTP/1.1 %s\r\n" % status
        for h in extra:
            head += h + "\r\n"
        head += "Content-Length: %d\r\n\r\n" % (len(body) if length is None else length)
        conn.sendall(head.encode("latin-1") + body)

    # Answers one request; False when the connection is to end.
    def route(self, conn, target, headers, state):
        url = urllib.parse.urlsplit(target)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        path = url.path
        if "echo-target" in target:
            self.send(conn, "200 OK", target.encode("latin-1"))
        elif path == "/raw":
            conn.sendall(urllib.parse.unquote_to_bytes(url.query))
            return False
        elif path == "/raw-notify":
            conn.sendall(urllib.parse.unquote_to_bytes(url.query))
            close_notify(conn)
            return False
        elif path == "/silent":
            wait_for_close(conn)
            return False
        elif path == "/header-stall":
            conn.sendall(b"HTTP/1.1 200 OK\r\nX-Then: silence\r\n")
            wait_for_close(conn)
            return False
        elif path == "/respond":
            self.send(conn, query["status"], query.get("body", "").encode())
        elif path.startswith("/file/"):
            self.send(conn, "200 OK", pattern(int(path[6:])))
        elif path.startswith("/redirect/"):
            k = int(path[len("/redirect/"):])
            if k == 0:
                self.send(conn, "200 OK", b"arrived")
            else:
                code = query.get("code", "302")
                loc = "../redirect/%d%s" % (k - 1, "?code=" + code if "code" in query else "")
                self.send(conn, code + " Redirect", b"moved", ["Location: " + loc])
        elif path == "/to":
            code = query.get("code", "302")
            self.send(conn, code + " Redirect", b"", ["Location: " + query["location"]])
        elif path == "/arm-drop":
            self.send(conn, "200 OK", b"armed")
            state["drop_next"] = True
        elif path == "/arm":
            self.send(conn, "200 OK", b"armed")
            state["then"] = urllib.parse.unquote_to_bytes(query.get("then", ""))
        elif path == "/drop":
            return False
        elif path == "/noloc":
            self.send(conn, "302 Found", b"no location here")
        elif path == "/requests":
            listener = LISTENERS[query["of"]] if "of" in query else self
            with listener.lock:
                n = listener.requests
            self.send(conn, "200 OK", str(n).encode())
        elif path == "/echo":
            self.send(conn, "200 OK", "\n".join(headers).encode("latin-1"))
        elif path == "/connections":
            with self.lock:
                n = self.accepted
            self.send(conn, "200 OK", str(n).encode())
        elif path == "/gzip":
            self.send(conn, "200 OK", gzip.compress(pattern(100000)), ["Content-Encoding: GZip"])
        elif path == "/gzip-empty":
            self.send(conn, "200 OK", b"", ["Content-Encoding: gzip"])
        elif path == "/gzip-damaged":
            data = bytearray(gzip.compress(pattern(100000)))
            for i in range(20, 60):
                data[i] = 0xFF
            self.send(conn, "200 OK", bytes(data), ["Content-Encoding: gzip"])
        elif path == "/gzip-badcrc":
            data = bytearray(gzip.compress(pattern(100000)))
            data[-8] ^= 0xFF
            self.send(conn, "200 OK", bytes(data), ["Content-Encoding: gzip"])
        elif path == "/gzip-cut":
            data = gzip.compress(pattern(100000))
            self.send(conn, "200 OK", data[: len(data) // 2], ["Content-Encoding: gzip"])
        elif path == "/chunked-cut":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n190\r\n" + pattern(400) + b"\r\n")
            return False
        elif path == "/trailers":
            lines = lambda n: b"".join(b"X-%d: %d\r\n" % (i, i) for i in range(n))
            conn.sendall(b"HTTP/1.1 200 OK\r\n" + lines(int(query["header"]))
                         + b"Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n"
                         + lines(int(query["trailer"])) + b"\r\n")
        elif path == "/coded":
            self.send(conn, "200 OK", b"\x1f\x8b not brotli either", ["Content-Encoding: br"])
        elif path == "/cut":
            self.send(conn, "200 OK", pattern(400), length=1000)
            return False
        elif path == "/reset":
            # Far more than the socket buffers hold, so that the client has read part of the
            # body by the time the reset comes.
            self.send(conn, "200 OK", pattern(1 << 26), length=1 << 27)
            reset(conn)
            return False
        elif path == "/stall":
            self.send(conn, "200 OK", pattern(10), length=100)
            wait_for_close(conn)
            return False
        elif path == "/reset-early":
            reset(conn)
            return False
        elif path == "/reset-in-header":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Len")
            reset(conn)
            return False
        elif path == "/header-endless":
            conn.sendall(b"HTTP/1.1 200 OK\r\n")
            filler = b"a" * 980
            i = 0
            while True:
                conn.sendall(b"X-Filler-%06d: %s\r\n" % (i, filler))
                i += 1
        elif path == "/header-big-lines":
            conn.sendall(b"HTTP/1.1 200 OK\r\n")
            line = b"X-Big: " + b"a" * (102000 - 9) + b"\r\n"
            while True:
                conn.sendall(line)
        elif path == "/header-many-lines":
            conn.sendall(b"HTTP/1.1 200 OK\r\n")
            i = 0
            while True:
                conn.sendall(b"".join(b"X-%d: %d\r\n" % (i + k, k) for k in range(100)))
                i += 100
        elif path == "/header-line-endless":
            conn.sendall(b"HTTP/1.1 200 OK\r\nX-Endless: ")
            filler = b"a" * 4096
            while True:
                conn.sendall(filler)
        elif path == "/interim-endless":
            while True:
                conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        elif path == "/gzip-bomb":
            self.send(conn, "200 OK", gzip_bomb(int(query["mib"])), ["Content-Encoding: gzip"])
        else:
            self.send(conn, "404 Not Found", b"no such route")
        return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--certdir", required=True)
    ap.add_argument("--extra", action="append", default=[])
    args = ap.parse_args()

    def context(name, alpn="http/1.1"):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain("%s/%s.pem" % (args.certdir, name), "%s/%s.key" % (args.certdir, name))
        ctx.set_alpn_protocols([alpn])
        return ctx

    listeners = {
        "tls": Listener(context("server")),
        "plain": Listener(),
        "silent": Listener(silent=True),
        "halfhello": Listener(half_hello=True),
        "tlscut": Listener(context("server"), cut=True),
    }
    for name in list(H2_ANSWERS) + list(H2_REUSE):
        listeners[name] = Listener(context("server", "h2"), h2=name)
    for name in args.extra:
        listeners[name] = Listener(context(name))
    LISTENERS.update(listeners)
    for l in listeners.values():
        threading.Thread(target=l.serve, daemon=True).start()
    print("READY " + " ".join("%s=%d" % (n, l.port) for n, l in listeners.items()), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
