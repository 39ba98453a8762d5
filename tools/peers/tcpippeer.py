#!/usr/bin/env python3
"""tcpippeer.py: stands in for the server a "tcpip" input device connects to.

An asyncio TCP server on 127.0.0.1, reached by Vorn exactly as a lab's own
server is: Vorn connects, sends SEND texts, and reads reply lines.

    tcpippeer.py FOLDER MODE [ARG]

Writes FOLDER/port (the port it listens on) and then FOLDER/ready.  Every
connection is logged in FOLDER/log, one line per event, with stamps of
CLOCK_MONOTONIC_RAW in 100 ns units (Wine's performance counter):
    connect STAMP
    recv STAMP TEXT        one received line, its CR LF taken off
    bare STAMP TEXT        the same line did not end in CR LF
    sent STAMP TEXT        one reply sent (repr of the bytes)
    closed STAMP           Vorn closed the connection
    flooded STAMP BYTES    what a flood got out before it ended

Modes:
    script   each received line is a command for the peer:
               say TEXT          reply TEXT and a line feed
               saycr TEXT        reply TEXT, CR, LF
               sayhex HEX        reply the bytes HEX spells and a line feed
               split A|B         reply A and B as two writes, then a line feed
               two A|B           reply "A\\nB\\n" in one write
               after MS TEXT     wait MS ms, then reply TEXT and a line feed
               late MS A|B       reply A, wait MS ms, then reply B and a line
                                 feed (one line in two writes far apart)
               close             close the connection
             anything else is only logged.
    flood    send ARG megabytes (default 100) of "f" without a line feed as
             fast as Vorn takes them, then a line "flood done"; received
             lines are still logged.
    lines    send the line ARG (default "x") over and over without pause,
             as fast as Vorn takes them, until Vorn closes; received lines
             are still logged.
    long     the same with lines of ARG (default 20000) bytes: "l"s, each
             line numbered at its start ("17 lll...").
Runs until killed.  Single-threaded (one event loop).
"""
import asyncio
import os

import peerserver
import time


def stamp():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW) // 100


class Peer:
    def __init__(self, folder, mode, arg):
        self.folder = folder
        self.mode = mode
        self.arg = arg
        self.logfile = open(os.path.join(folder, "log"), "a", buffering=1)

    def log(self, *words):
        self.logfile.write(" ".join(str(w) for w in words) + "\n")

    async def reply(self, writer, data):
        writer.write(data)
        self.log("sent", stamp(), repr(data))
        await writer.drain()

    async def command(self, line, writer):
        word, _, rest = line.partition(" ")
        if word == "say":
            await self.reply(writer, rest.encode("latin-1") + b"\n")
        elif word == "sayhex":
            await self.reply(writer, bytes.fromhex(rest) + b"\n")
        elif word == "saycr":
            await self.reply(writer, rest.encode("latin-1") + b"\r\n")
        elif word == "split":
            first, _, second = rest.partition("|")
            await self.reply(writer, first.encode("latin-1"))
            await self.reply(writer, second.encode("latin-1") + b"\n")
        elif word == "two":
            first, _, second = rest.partition("|")
            await self.reply(writer, first.encode("latin-1") + b"\n" +
                             second.encode("latin-1") + b"\n")
        elif word == "late":
            ms, _, text = rest.partition(" ")
            first, _, second = text.partition("|")
            await self.reply(writer, first.encode("latin-1"))
            await asyncio.sleep(int(ms) / 1000.0)
            await self.reply(writer, second.encode("latin-1") + b"\n")
        elif word == "after":
            ms, _, text = rest.partition(" ")
            await asyncio.sleep(int(ms) / 1000.0)
            await self.reply(writer, text.encode("latin-1") + b"\n")
        elif word == "close":
            writer.close()
            return False
        return True

    async def flood(self, writer):
        megabytes = int(self.arg or "100")
        chunk = b"f" * 65536
        sent = 0
        try:
            while sent < megabytes * 1024 * 1024:
                writer.write(chunk)
                await writer.drain()
                sent += len(chunk)
            writer.write(b"\nflood done\n")
            await writer.drain()
        except (ConnectionError, OSError):
            pass
        self.log("flooded", stamp(), sent)

    async def lines(self, writer):
        line = (self.arg or "x").encode("latin-1") + b"\n"
        chunk = line * max(1, 65536 // len(line))
        sent = 0
        try:
            while True:
                writer.write(chunk)
                await writer.drain()
                sent += len(chunk)
        except (ConnectionError, OSError):
            pass
        finally:
            self.log("flooded", stamp(), sent)

    async def longlines(self, writer):
        size = int(self.arg or "20000")
        sent = 0
        number = 0
        try:
            while True:
                number += 1
                head = b"%d " % number
                writer.write(head + b"l" * max(0, size - len(head)) + b"\n")
                await writer.drain()
                sent += max(size, len(head)) + 1
        except (ConnectionError, OSError):
            pass
        finally:
            self.log("flooded", stamp(), sent)

    async def serve(self, reader, writer):
        self.log("connect", stamp())
        flooding = None
        if self.mode == "flood":
            flooding = asyncio.ensure_future(self.flood(writer))
        elif self.mode == "lines":
            flooding = asyncio.ensure_future(self.lines(writer))
        elif self.mode == "long":
            flooding = asyncio.ensure_future(self.longlines(writer))
        try:
            while True:
                raw = await reader.readline()
                if not raw:
                    break
                line = raw.decode("latin-1").rstrip("\r\n")
                self.log("recv", stamp(), line)
                if not raw.endswith(b"\r\n"):
                    self.log("bare", stamp(), line)
                if self.mode == "script" and not await self.command(line, writer):
                    break
        except (ConnectionError, OSError):
            pass
        self.log("closed", stamp())
        if flooding:
            flooding.cancel()
        writer.close()


if __name__ == "__main__":
    peerserver.run(Peer)
