#!/usr/bin/env python3
"""Serial link of the Windows build under Wine, end to end.

Opens a pseudo-terminal, maps COM7 to its slave in the Wine prefix's registry
(HKLM\\Software\\Wine\\Ports, then a fresh wineserver), keeps the slave open on this side
(Wine's last close would otherwise drop what is still queued), runs the Windows client, and
checks the exact bytes that arrive on the master.

Where this differs from a real board: a pty has no baud rate, so 9600 baud costs no time here,
and nothing is lost or reordered on the line.

Usage: serial_harness.py wine_run.sh windows_serial_client.exe wine-prefix
"""
import os
import select
import subprocess
import sys
import time
import tty

EXPECTED = b"1,120,50\n2,90,30\n4,10,50\n3,170,50\n1,120,100\n"


def main():
    runner, client, prefix = sys.argv[1:4]
    env = dict(os.environ, KESTRIUM_WINEPREFIX=prefix)
    master, slave = os.openpty()
    tty.setraw(slave)
    device = os.ttyname(slave)

    subprocess.run([runner, "reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM7",
                    "/t", "REG_SZ", "/d", device, "/f"],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    # The port mapping is read when the server starts.
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=prefix), check=False, **quiet)
    subprocess.run(["wineserver", "-w"], env=dict(env, WINEPREFIX=prefix), check=False, **quiet)

    client_run = subprocess.Popen([runner, client, "-platform", "offscreen"], env=env)
    received = b""
    while True:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            received += os.read(master, 4096)
        elif client_run.poll() is not None:
            break
    # What is still on its way once the client has gone.
    deadline = time.monotonic() + 0.5
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            received += os.read(master, 4096)
    os.close(slave)
    os.close(master)

    failed = client_run.returncode != 0
    if failed:
        print(f"serial_harness: the Windows client failed ({client_run.returncode})")
    if received != EXPECTED:
        print(f"serial_harness: on the wire {received!r}, expected {EXPECTED!r}")
        failed = True
    if not failed:
        print(f"serial_harness: {len(EXPECTED)} bytes on {device} as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
