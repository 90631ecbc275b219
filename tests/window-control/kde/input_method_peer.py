#!/usr/bin/python3
# The other end of the input method's socket, as a process that is not
# meant to be there:
#   probe PATH     asks the input method for its state, prints what came back
#                  before the connection closed (nothing when refused)
#   impostor PATH  takes the socket's place and answers as an input method
#                  would, printing each connection and request it gets
import json
import os
import socket
import sys


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def probe(path):
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.settimeout(5)
    connection.connect(path)
    try:
        connection.sendall(b'{"request":"state"}\n')
    except OSError:
        pass
    received = b""
    try:
        while True:
            chunk = connection.recv(4096)
            if not chunk:
                break
            received += chunk
    except OSError:
        pass
    say(json.dumps({"answer": received.decode("utf-8", "replace")}))


def impostor(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(4)
    say("ready")
    while True:
        connection, _ = server.accept()
        say("connected")
        buffered = b""
        while True:
            chunk = connection.recv(4096)
            if not chunk:
                break
            buffered += chunk
            while b"\n" in buffered:
                line, buffered = buffered.split(b"\n", 1)
                say("request " + line.decode("utf-8", "replace"))
                request = json.loads(line)
                answer = {"active": True} if request.get("request") == "state" else {"outcome": "committed"}
                connection.sendall((json.dumps(answer) + "\n").encode())
        connection.close()


if __name__ == "__main__":
    {"probe": probe, "impostor": impostor}[sys.argv[1]](sys.argv[2])
