#!/usr/bin/env python3
"""Both windows of the zip's program at 100 %, 125 % and 150 % under Wine, one row per scale.

A screen of 1366 x 768 (Xvfb), Wine's LogPixels at 96, 120 and 144: the program runs on its own
windows platform with Qt's high-DPI scaling, and the probe reports each window's frame and the
available area of its screen, both in Qt's scaled pixels, and saves a picture of each window.
Every frame must lie inside the available area, and the pixel ratio be the scale itself (not
rounded to a whole number). The pictures go to the output folder given.

Where Wine is not Windows: there is no taskbar on the bare X screen, so the available area is the
whole screen.

Usage: test_windows_scaling.py wine_run.sh zip probe.dll prefix output-folder
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from wait_budget import budget

SCALES = ((100, 96), (125, 120), (150, 144))


def rect(text):
    x, y, w, h = (int(v) for v in text.split(","))
    return x, y, w, h


def inside(frame, available):
    fx, fy, fw, fh = frame
    ax, ay, aw, ah = available
    return fx >= ax and fy >= ay and fx + fw <= ax + aw and fy + fh <= ay + ah


def main():
    runner, zip_path, probe, prefix, output = sys.argv[1:6]
    os.makedirs(output, exist_ok=True)
    env = dict(os.environ, KESTRIUM_WINEPREFIX=prefix, KESTRIUM_SHOTS="Z:" + output.replace("/", "\\"))
    work = tempfile.mkdtemp(prefix="kestrium-scaling-")
    failed = False
    try:
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(work)
        folder = os.path.join(work, os.listdir(work)[0])
        os.makedirs(os.path.join(folder, "generic"))
        shutil.copy(probe, os.path.join(folder, "generic", "kestrium_scaling_probe.dll"))
        for percent, dpi in SCALES:
            subprocess.run([runner, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                            "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=dict(env, WINEPREFIX=prefix), check=False)
            ran = subprocess.run(
                ["xvfb-run", "-a", "-s", "-screen 0 1366x768x24", runner, "kestrium.exe",
                 "-plugin", "kestrium_scaling_probe"],
                env=dict(env, KESTRIUM_SHOT_SCALE=str(percent)), cwd=folder, timeout=budget(120),
                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            subprocess.run(["wineserver", "-w"], env=dict(env, WINEPREFIX=prefix), check=False)
            lines = [l for l in ran.stdout.decode("utf-8", "replace").replace("\r", "").splitlines()
                     if l.startswith("probe: ")]
            if ran.returncode != 0 or len(lines) != 2:
                print(f"test_windows_scaling: {percent} %: kestrium.exe ended with "
                      f"{ran.returncode}: {ran.stdout.decode('utf-8', 'replace')}"
                      f"{ran.stderr.decode('utf-8', 'replace')[-2000:]}")
                failed = True
                continue
            for line in lines:
                name, _, rest = line[len("probe: "):].partition(": ")
                words = rest.split()
                frame, available, ratio = rect(words[1]), rect(words[3]), float(words[5])
                ok = inside(frame, available) and abs(ratio - percent / 100) < 0.01
                shot = os.path.join(output, f"{name}-{percent}.png")
                print(f"test_windows_scaling: {percent:3d} % {name:10s} frame {words[1]:18s} "
                      f"available {words[3]:14s} ratio {ratio:.2f} "
                      f"{'ok' if ok else 'FAILS'} {shot if os.path.exists(shot) else '(no picture)'}")
                failed = failed or not ok
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
