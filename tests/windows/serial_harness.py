#!/usr/bin/env python3
"""Serial link of the Windows build under Wine, end to end.

Opens a pseudo-terminal, maps COM7 to it in the Wine prefix's registry (HKLM\\Software\\Wine\\Ports,
then a fresh wineserver), keeps the slave open on this side (Wine's last close would otherwise
drop what is still queued), runs the Windows client once per scenario (one of its test functions
each), and checks the exact bytes that arrive on the master.

COM7 is mapped to a symbolic link of this harness's own that points at the pty, so that a new pty
can stand in under the same name.

Scenarios:
  stream   five slider changes arrive in order; then a port whose handle goes bad under the
           program writes nothing.
  hang_up  the line is hung up after 42 bytes, as a pulled cable does, and a new pty stands in
           3 s later; what the client does then it checks itself.
  slow_open the open of COM7 is held 1.5 s on the program's side; the line after it arrives.
  replug   once the first line is in, the cable is pulled: COM7 leaves the registry's serial
           device map (as Windows removes a port whose device has gone), then the pty hangs up;
           4 s later a new pty stands in and COM7 is back in the map. The client must find it
           again by itself, and the arm be put back.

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

STREAM = b"1,120,50\n2,90,30\n4,10,50\n3,170,50\n1,120,100\n"
HANG_UP_AFTER = 42
# The client's lines before the hang-up: servo 1 at 100, 101, ...
HANG_UP_LINES = b"".join(b"1,%d,50\n" % (100 + i) for i in range(10))
# Before the cable is pulled; then, on the new pty, the client's change and the arm put back.
SLOW_OPEN = b"2,70,50\n"
REPLUG_FIRST = b"1,100,50\n"
REPLUG = REPLUG_FIRST + b"2,80,50\n1,100,50\n"
DEVICE_MAP = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"


class Port:
    """A pty behind a fixed link name, as COM7 sees it."""

    def __init__(self, link):
        self.link = link
        self.master = self.slave = None

    def plug(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        tmp = self.link + ".tmp"
        if os.path.lexists(tmp):
            os.unlink(tmp)
        os.symlink(os.ttyname(self.slave), tmp)
        os.replace(tmp, self.link)

    def hang_up(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def unplug(self):
        if os.path.lexists(self.link):
            os.unlink(self.link)
        self.hang_up()
        if self.slave is not None:
            os.close(self.slave)
            self.slave = None

    def read(self, timeout):
        if self.master is None:
            time.sleep(timeout)
            return b""
        ready, _, _ = select.select([self.master], [], [], timeout)
        return os.read(self.master, 4096) if ready else b""


def run_client(runner, client, env, functions, port, on_tick):
    """Runs test functions of the client; on_tick(received) may act on the line."""
    client_run = subprocess.Popen([runner, client, "-platform", "offscreen"] + functions, env=env)
    received = b""
    while client_run.poll() is None:
        received += port.read(0.05)
        on_tick(received)
    deadline = time.monotonic() + 0.5
    while time.monotonic() < deadline:
        received += port.read(0.1)
    return client_run.returncode, received


def main():
    runner, client, prefix = sys.argv[1:4]
    env = dict(os.environ, KESTRIUM_WINEPREFIX=prefix)
    os.makedirs(prefix, exist_ok=True)
    port = Port(os.path.join(os.path.dirname(os.path.abspath(prefix)), "wine-com7"))
    port.plug()

    subprocess.run([runner, "reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM7",
                    "/t", "REG_SZ", "/d", port.link, "/f"],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    # The port mapping is read when the server starts.
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=prefix), check=False, **quiet)
    subprocess.run(["wineserver", "-w"], env=dict(env, WINEPREFIX=prefix), check=False, **quiet)

    failed = False

    def check(name, returncode, received, expected):
        nonlocal failed
        if returncode != 0:
            print(f"serial_harness: {name}: the Windows client failed ({returncode})")
            failed = True
        if received != expected:
            print(f"serial_harness: {name}: on the wire {received!r}, expected {expected!r}")
            failed = True
        if returncode == 0 and received == expected:
            print(f"serial_harness: {name}: {len(expected)} bytes on COM7 as expected")

    code, received = run_client(runner, client, env,
                                ["mapped_port_is_listed", "slider_changes_reach_com7",
                                 "a_dead_handle_is_cleared_once"], port,
                                lambda got: None)
    check("stream", code, received, STREAM)

    port.unplug()
    port.plug()

    hung = {"at": None}

    def hang_up_at(got):
        if hung["at"] is None and len(got) >= HANG_UP_AFTER:
            port.hang_up()
            hung["at"] = time.monotonic()
        elif hung["at"] is not None and port.master is None and time.monotonic() > hung["at"] + 3:
            # A new line under the same name, as when the cable is back.
            port.unplug()
            port.plug()

    code, received = run_client(runner, client, env, ["a_hung_up_line_is_lost_and_found"], port,
                                hang_up_at)
    # The hang-up comes as soon as the bytes are in: a few more may have arrived with them.
    check("hang_up", code, received[:HANG_UP_AFTER], HANG_UP_LINES[:HANG_UP_AFTER])
    port.unplug()
    port.plug()

    code, received = run_client(runner, client, env, ["a_slow_open_of_com7"], port,
                                lambda got: None)
    check("slow_open", code, received, SLOW_OPEN)
    port.unplug()
    port.plug()

    # The value that names COM7 in the device map, as Wine made it.
    listing = subprocess.run([runner, "reg", "query", DEVICE_MAP], env=env, check=True,
                             capture_output=True, text=True).stdout
    value = next(line.split()[0] for line in listing.splitlines() if line.strip().endswith("COM7"))
    replug = {"pulled": None, "back": False}

    def replug_at(got):
        if replug["pulled"] is None and len(got) >= len(REPLUG_FIRST):
            subprocess.run([runner, "reg", "delete", DEVICE_MAP, "/v", value, "/f"], env=env,
                           check=True, **quiet)
            port.unplug()
            replug["pulled"] = time.monotonic()
        elif replug["pulled"] and not replug["back"] and time.monotonic() > replug["pulled"] + 4:
            port.plug()
            subprocess.run([runner, "reg", "add", DEVICE_MAP, "/v", value, "/t", "REG_SZ",
                            "/d", "COM7", "/f"], env=env, check=True, **quiet)
            replug["back"] = True

    code, received = run_client(runner, client, env, ["com7_lost_and_found"], port, replug_at)
    check("replug", code, received, REPLUG)
    port.unplug()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
