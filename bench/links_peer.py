#!/usr/bin/python3
"""python3-hl7's asyncio MLLP server doing what Relayon's links do for each message: parse it,
write it as a file under a temporary name and rename it into the result directory, answer AA.

    /usr/bin/python3 bench/links_peer.py PORT DIR     (PORT 0: any free port, printed first)
"""
import asyncio
import os
import sys

import hl7
from hl7.mllp import start_hl7_server


async def main(port, directory):
    counter = 0

    async def handle(reader, writer):
        nonlocal counter
        try:
            while not writer.is_closing():
                message = await reader.readmessage()
                control_id = str(message.segment("MSH")[10])
                counter += 1
                name = "%s-%d.hl7" % (control_id, counter)
                temporary = os.path.join(directory, ".peer-%d.tmp" % counter)
                with open(temporary, "wb") as f:
                    f.write(str(message).encode("latin-1") + b"\r\n")
                os.rename(temporary, os.path.join(directory, name))
                writer.writemessage(message.create_ack())
                await writer.drain()
        except asyncio.IncompleteReadError:
            pass
        finally:
            writer.close()

    server = await start_hl7_server(handle, host="127.0.0.1", port=port, encoding="latin-1")
    print("listening %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), sys.argv[2]))
