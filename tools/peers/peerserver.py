"""peerserver.py: what the stand-in servers share: the command line
FOLDER MODE [ARG], an asyncio server on a free loopback port, and the files
FOLDER/port (that port) and FOLDER/ready that tell a test it may connect.
"""
import asyncio
import os
import sys


def run(make):
    """Serves connections with make(folder, mode, arg).serve until killed."""
    async def main():
        folder, mode = sys.argv[1], sys.argv[2]
        arg = sys.argv[3] if len(sys.argv) > 3 else ""
        peer = make(folder, mode, arg)
        server = await asyncio.start_server(peer.serve, "127.0.0.1", 0)
        port = server.sockets[0].getsockname()[1]
        with open(os.path.join(folder, "port"), "w") as f:
            f.write("%d\n" % port)
        open(os.path.join(folder, "ready"), "w").close()
        async with server:
            await server.serve_forever()

    asyncio.run(main())
