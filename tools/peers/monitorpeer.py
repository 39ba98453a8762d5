#!/usr/bin/env python3
"""monitorpeer.py: stands in for the remote monitor program.

An asyncio TCP server on 127.0.0.1 that Vorn connects to at start-up when
the Monitor_Address setting names it, as it would a monitor on another
computer.

    monitorpeer.py FOLDER MODE [ARG]

Writes FOLDER/port (the port it listens on) and then FOLDER/ready.  Every
byte received is appended to FOLDER/received; FOLDER/connections gets one
line per connection.

Modes:
    answer   ARG is a string of y and n: the k-th naming-task question
             (ESC "<ntn>") is answered ESC "<ntnaff>" for y and ESC
             "<ntnneg>" for n; FOLDER/questions gets each question's text
    split    as answer, but each answer goes out in two sends 300 ms
             apart, split after ESC "<ntn"
    closeask the monitor closes the connection when the first naming-task
             question arrives, without answering it
    close    ARG is a count: after that many ESC "<op>" messages the
             monitor closes the connection
    stall    the monitor never reads (Vorn's lines pile up, then are lost)
Runs until killed.  Single-threaded (one event loop).
"""
import asyncio
import os

import peerserver

ESC = b"\x1b"


class Monitor:
    def __init__(self, folder, mode, arg):
        self.folder = folder
        self.mode = mode
        self.arg = arg
        self.answers = list(arg) if mode in ("answer", "split") else []

    def path(self, name):
        return os.path.join(self.folder, name)

    async def serve(self, reader, writer):
        with open(self.path("connections"), "a") as f:
            f.write("connect\n")
        if self.mode == "stall":
            await asyncio.sleep(3600)
            return
        seen = b""
        asked = 0
        received = open(self.path("received"), "ab", buffering=0)
        while True:
            data = await reader.read(65536)
            if not data:
                break
            received.write(data)
            seen += data
            if self.mode == "close" and seen.count(ESC + b"<op>") >= int(self.arg):
                writer.close()
                break
            # Whole questions only: a question ends where the next
            # message begins or, for the last one, at its "?".
            while True:
                at = seen.find(ESC + b"<ntn>", 0)
                end = seen.find(b"?", at) if at >= 0 else -1
                if at < 0 or end < 0:
                    break
                question = seen[at + 6:end + 1]
                seen = seen[end + 1:]
                with open(self.path("questions"), "ab") as f:
                    f.write(question + b"\n")
                if self.mode == "closeask":
                    writer.close()
                    received.close()
                    return
                if asked < len(self.answers):
                    word = ESC + (b"<ntnaff>" if self.answers[asked] == "y" else b"<ntnneg>")
                    pieces = [word[:5], word[5:]] if self.mode == "split" else [word]
                    for i, piece in enumerate(pieces):
                        if i:
                            await asyncio.sleep(0.3)
                        writer.write(piece)
                        await writer.drain()
                asked += 1
            if len(seen) > 1 << 20:
                seen = seen[-4096:]
        received.close()


if __name__ == "__main__":
    peerserver.run(Monitor)
