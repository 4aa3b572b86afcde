#!/usr/bin/env python3
"""Both windows of the zip's program at 100 %, 125 % and 150 % under Wine, one row per run.

A screen of 1366 x 768 (Xvfb) with Wine's LogPixels at 96, 120 and 144, and one of 1280 x 800 at
144: the program runs on its own windows platform with Qt's high-DPI scaling, and the probe
reports each window's frame and the available area of its screen, both in Qt's scaled pixels and
as the system has them in device pixels, and saves a picture of each window. Every frame must lie
inside the available area in both (scaled pixels are rounded, so a frame inside in them may still
end a pixel past the screen), and the pixel ratio be the scale itself (not rounded to a whole
number). The arm's picture in the controller must keep its texts apart, and the details of
"О программе" show every line whole, with nothing to scroll. The pictures go to the output folder
given.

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

# Screen, scale, LogPixels; the pictures of the first screen are named by the scale alone.
RUNS = (("1366x768", 100, 96), ("1366x768", 125, 120), ("1366x768", 150, 144),
        ("1280x800", 150, 144))


def rect(text):
    """None where the probe could not read it."""
    if text == "none":
        return None
    x, y, w, h = (int(v) for v in text.split(","))
    return x, y, w, h


def inside(frame, available):
    if frame is None or available is None:
        return False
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
        for screen, percent, dpi in RUNS:
            label = str(percent) if screen == RUNS[0][0] else f"{percent}-{screen}"
            subprocess.run([runner, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                            "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=dict(env, WINEPREFIX=prefix), check=False)
            ran = subprocess.run(
                ["xvfb-run", "-a", "-s", f"-screen 0 {screen}x24", runner, "kestrium.exe",
                 "-plugin", "kestrium_scaling_probe"],
                env=dict(env, KESTRIUM_SHOT_SCALE=label), cwd=folder, timeout=budget(120),
                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            subprocess.run(["wineserver", "-w"], env=dict(env, WINEPREFIX=prefix), check=False)
            lines = [l for l in ran.stdout.decode("utf-8", "replace").replace("\r", "").splitlines()
                     if l.startswith("probe: ")]
            if ran.returncode != 0 or len(lines) != 2:
                print(f"test_windows_scaling: {screen} at {percent} %: kestrium.exe ended with "
                      f"{ran.returncode}: {ran.stdout.decode('utf-8', 'replace')}"
                      f"{ran.stderr.decode('utf-8', 'replace')[-2000:]}")
                failed = True
                continue
            for line in lines:
                name, _, rest = line[len("probe: "):].partition(": ")
                words = rest.split()
                frame, available, ratio = rect(words[1]), rect(words[3]), float(words[5])
                device_frame, device_available = rect(words[7]), rect(words[9])
                ok = (inside(frame, available) and inside(device_frame, device_available)
                      and abs(ratio - percent / 100) < 0.01)
                shot = os.path.join(output, f"{name}-{label}.png")
                print(f"test_windows_scaling: {screen} {percent:3d} % {name:10s} "
                      f"frame {words[1]:18s} "
                      f"available {words[3]:14s} ratio {ratio:.2f} "
                      f"device frame {words[7]:18s} available {words[9]:14s} "
                      f"{'ok' if ok else 'FAILS'} {shot if os.path.exists(shot) else '(no picture)'}")
                failed = failed or not ok
            # The arm's picture keeps its texts apart at every scale, and the details of
            # "О программе" show every line whole with nothing to scroll.
            text = ran.stdout.decode("utf-8", "replace").replace("\r", "")
            picture = [l for l in text.splitlines() if l.startswith("probe-picture: ")]
            about = [l for l in text.splitlines() if l.startswith("probe-about: ")]
            picture_ok = len(picture) == 1 and picture[0].endswith(" texts apart")
            about_ok = False
            if len(about) == 1 and about[0].startswith("probe-about: widest "):
                words = about[0].split()
                widest, room, scroll = int(words[2]), int(words[4]), int(words[6])
                about_ok = widest <= room and scroll == 0
            print(f"test_windows_scaling: {screen} {percent:3d} % picture "
                  f"{picture[0][len('probe-picture: '):] if picture else '(not reported)'} "
                  f"{'ok' if picture_ok else 'FAILS'}")
            print(f"test_windows_scaling: {screen} {percent:3d} % about "
                  f"{about[0][len('probe-about: '):] if about else '(not reported)'} "
                  f"{'ok' if about_ok else 'FAILS'}")
            failed = failed or not picture_ok or not about_ok
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
