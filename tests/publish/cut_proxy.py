#!/usr/bin/python3
"""A TCP proxy for the tests that breaks the first connections.

cut_proxy.py TARGET_PORT CUTS AFTER_BYTES [MODE]: listens on a free 127.0.0.1 port (printed on
the first line) and forwards to TARGET_PORT. MODE cut (the default) drops the first CUTS
connections that send more than AFTER_BYTES towards the server, without a response: what a
lost link does to an upload. MODE 503 answers the first CUTS connections "503 Slow Down" as an
overloaded S3 does; MODE stall reads their request and then says nothing, as a hung server.
"""
import socket
import sys
import threading

target, cuts_left, after = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
mode = sys.argv[4] if len(sys.argv) > 4 else "cut"
lock = threading.Lock()


def take_cut():
    global cuts_left
    with lock:
        if cuts_left > 0:
            cuts_left -= 1
            return True
        return False


def pipe(src, dst, limit, both):
    sent = 0
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            sent += len(data)
            if limit and sent > after and take_cut():
                dst.send(data[: max(0, len(data) - (sent - after))])
                break
            dst.sendall(data)
    except OSError:
        pass
    for s in both:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()


def refuse(client):
    client.recv(65536)
    if mode == "503":
        body = b"<Error><Code>SlowDown</Code><Message>Please reduce your request rate.</Message></Error>"
        client.sendall(b"HTTP/1.1 503 Slow Down\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                       % len(body) + body)
        client.close()
    else:
        stalled.append(client)  # kept open, silent


stalled = []


def serve(client):
    if mode != "cut" and take_cut():
        threading.Thread(target=refuse, args=(client,), daemon=True).start()
        return
    server = socket.create_connection(("127.0.0.1", target))
    both = (client, server)
    threading.Thread(target=pipe, args=(client, server, True, both), daemon=True).start()
    threading.Thread(target=pipe, args=(server, client, False, both), daemon=True).start()


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)
while True:
    connection, _ = listener.accept()
    serve(connection)
