#!/usr/bin/env python3
"""The Windows setup program under Wine, in a fresh prefix of its own.

Per user, silently (/S /CURRENTUSER): every file of the zip is installed and nothing else, the
Start-menu and desktop shortcuts name kestrium.exe and the Documents\\Kestrium working folder,
the Uninstall key holds its values. The installed program, started as the shortcut starts it
(from that folder), shows its icon and card picture, lists the boards of its boards.json, saves commands\\commands.json and
writes Kestrium.ino there. An install over the first replaces it in place and keeps the user's
folder; while the program runs, the setup and the uninstaller end with 5 and change nothing,
and where there is a display, their boxes say so and the setup has the picture made from the
logo (the build's wizard.bmp) for its finish page. The silent uninstall leaves no file, shortcut
or key, and the user's folder stays. For all users (/ALLUSERS; Wine's processes
count as administrator): Program Files, the machine's Uninstall key and the Active Setup entry
that makes each user's folder, all gone again after the uninstall.

Prints the setup's size and the install and uninstall times.

The program runs on its own windows platform where there is a display (Xvfb), as a user's does;
without one, offscreen, with Qt's offscreen plug-in put beside it while it runs.

Usage: test_windows_installer.py wine_run.sh setup.exe zip probe.dll prefix qt-prefix
                                 installer_box_answerer.exe wizard.bmp words-probe.dll

words-probe.dll is the package probe, which reports the windows' own words; the program is
started with it once in English.
"""
import getpass
import glob
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

from wait_budget import budget

KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrium"
ACTIVE_SETUP = r"Software\Microsoft\Active Setup\Installed Components\Kestrium"
NAME = "Кестриум"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def parse_lnk(path):
    """The target, working folder and icon of a Shell Link (.lnk) file."""
    data = open(path, "rb").read()
    check(data[:4] == b"\x4c\0\0\0", f"{path} is not a shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 76
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo
        size, header = struct.unpack_from("<II", data, pos)
        local = struct.unpack_from("<I", data, pos + 16)[0]
        if header >= 0x24:
            local_unicode = struct.unpack_from("<I", data, pos + 28)[0]
            end = data.index(b"\0\0", pos + local_unicode)
            end += (end - pos - local_unicode) % 2
            target = data[pos + local_unicode:end].decode("utf-16-le")
        elif local:
            end = data.index(b"\0", pos + local)
            target = data[pos + local:end].decode("mbcs" if os.name == "nt" else "latin-1")
        pos += size
    strings = {}
    unicode = flags & 0x80
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "working"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            width = 2 if unicode else 1
            raw = data[pos:pos + count * width]
            # Wine counts a terminating NUL that Windows leaves out.
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            pos += count * width
    return target, strings.get("working"), strings.get("icon")


class Wine:
    def __init__(self, runner, prefix, home):
        self.runner = runner
        self.prefix = prefix
        self.env = dict(os.environ, KESTRIUM_WINEPREFIX=prefix, HOME=home)
        self.user = os.path.join(prefix, "drive_c", "users", getpass.getuser())

    def run(self, *args, cwd=None, timeout=budget(120)):
        # Files, not pipes: Wine's services, when a run happens to start them, inherit its output
        # and hold it open until the prefix's last program ends, such as the one kept running.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            ended = subprocess.run([self.runner, *args], env=self.env, cwd=cwd, timeout=timeout,
                                   stdout=out, stderr=err)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(ended.args, ended.returncode, out.read(), err.read())

    def server(self, *args):
        subprocess.run(["wineserver", *args], env=dict(self.env, WINEPREFIX=self.prefix),
                       check=False, timeout=budget(120))

    def wait(self):
        """Until every program of the prefix has ended and the server with them."""
        self.server("-w")

    def until_gone(self, path, seconds=60):
        """An uninstaller goes on in a copy of itself after the one started has ended; it
        removes the program's folder last."""
        deadline = time.monotonic() + budget(seconds)
        while os.path.exists(path) and time.monotonic() < deadline:
            time.sleep(0.1)

    def answer_box(self, answerer, presses, command, first=lambda: None):
        """Runs a setup program or uninstaller with its windows; once first() has returned,
        presses its forward button `presses` times and answers its message box. Returns the
        command's exit code and the box's caption and text."""
        program = subprocess.Popen([self.runner, *command], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            first()
            box = self.run(answerer, str(presses), str(budget(60)))
            check(box.returncode == 0, f"{command[0]}: {box.stderr.decode('utf-8', 'replace')}")
            program.wait(timeout=budget(60))
        finally:
            if program.poll() is None:
                self.run("taskkill", "/f", "/im", command[0].split("\\")[-1].split("/")[-1])
                program.wait(timeout=budget(60))
        return program.returncode, box.stdout.decode("utf-8", "replace").splitlines()

    def key(self, root, key):
        """The values of a registry key, or None where there is no key."""
        out = os.path.join(self.prefix, "drive_c", "key.reg")
        if os.path.exists(out):
            os.remove(out)
        if self.run("reg", "export", f"{root}\\{key}", r"C:\key.reg", "/y").returncode != 0:
            return None
        text = open(out, "rb").read().decode("utf-16").replace("\\\r\n  ", "")
        values = {}
        for line in text.splitlines():
            if not line.startswith('"'):
                continue
            name, _, value = line.partition("=")
            name = json.loads(name)
            if value.startswith("dword:"):
                values[name] = int(value[6:], 16)
            elif value.startswith('"'):
                values[name] = json.loads(value)
            elif value.startswith("hex(2):"):
                raw = bytes(int(b, 16) for b in value[7:].split(",") if b.strip())
                values[name] = raw.decode("utf-16-le").rstrip("\0")
            else:
                values[name] = value
        return values

    def unix(self, windows_path):
        check(windows_path[1:3] == ":\\", f"not a drive path: {windows_path}")
        drive = "drive_" + windows_path[0].lower()
        return os.path.join(self.prefix, drive, *windows_path[3:].split("\\"))


def files_under(folder):
    found = set()
    for base, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/"))
    return found


def bitmap_size(data):
    """The width and height of a Windows BMP, or None for anything else."""
    if data[:2] != b"BM" or len(data) < 26:
        return None
    return struct.unpack_from("<ii", data, 18)


def wizard_in_use(wine):
    """The picture a running setup has put out for its welcome and finish pages, once all of it
    is there."""
    # In the user's Temp, which Wine keeps in the profile or in AppData\Local by its version.
    pattern = os.path.join(wine.user, "**", "ns*.tmp", "modern-wizard.bmp")
    deadline = time.monotonic() + budget(60)
    while time.monotonic() < deadline:
        for path in glob.glob(pattern, recursive=True):
            data = open(path, "rb").read()
            if len(data) >= 6 and len(data) == struct.unpack_from("<I", data, 2)[0]:
                return data
        time.sleep(0.1)
    return None


def check_scope(wine, root, folder, start_menu, desktop, work):
    values = wine.key(root, KEY)
    check(values is not None, f"no {root}\\{KEY}")
    win_folder = values.get("InstallLocation", "")
    check(os.path.realpath(wine.unix(win_folder)) == os.path.realpath(folder),
          f"InstallLocation {win_folder!r}")
    exe = win_folder + "\\kestrium.exe"
    uninstaller = win_folder + "\\uninstall.exe"
    expected = {
        "DisplayName": NAME, "DisplayVersion": "0.1.0", "Publisher": NAME,
        "DisplayIcon": exe + ",0", "UninstallString": f'"{uninstaller}"',
        "QuietUninstallString": f'"{uninstaller}" /S', "NoModify": 1, "NoRepair": 1,
    }
    for name, value in expected.items():
        check(values.get(name) == value, f"{name} is {values.get(name)!r}, not {value!r}")
    size = sum(os.path.getsize(os.path.join(b, n)) for b, _, ns in os.walk(folder) for n in ns)
    check(abs(values.get("EstimatedSize", 0) - size // 1024) <= 64,
          f"EstimatedSize {values.get('EstimatedSize')} KiB for {size // 1024} KiB")
    for link in (start_menu, desktop):
        check(os.path.isfile(link), f"no shortcut {link}")
        target, working, icon = parse_lnk(link)
        check(target is not None and target.lower() == exe.lower(),
              f"{link} starts {target!r}, not {exe!r}")
        check(working == work, f"{link} starts in {working!r}, not {work!r}")
        check(icon is not None and icon.lower() == exe.lower(), f"{link} has icon {icon!r}")
    return win_folder


def main():
    runner, setup, zip_path, probe, prefix, qt, answerer, wizard, words_probe = sys.argv[1:10]
    check(os.path.isfile(setup), f"no {setup}: make it with scripts/windows-installer.sh")
    home = tempfile.mkdtemp(prefix="kestrium-installer-home-")
    try:
        # Each run starts from a copy of a prefix made once: making one takes ten seconds.
        # Without a home folder, its Documents is a folder of its own, not one of this machine.
        template = Wine(runner, prefix + "-template", os.path.join(home, "none"))
        if not os.path.exists(os.path.join(template.prefix, ".ready")):
            template.run("cmd", "/c", "ver")
        template.wait()
        shutil.rmtree(prefix, ignore_errors=True)
        subprocess.run(["cp", "-a", template.prefix, prefix], check=True)
        wine = Wine(runner, prefix, os.path.join(home, "none"))
        with zipfile.ZipFile(zip_path) as archive:
            top = archive.namelist()[0].split("/")[0]
            shipped = {n[len(top) + 1:] for n in archive.namelist() if not n.endswith("/")}
            boards = list(json.loads(archive.read(f"{top}/boards.json").decode("utf-8")))
        picture = open(wizard, "rb").read()
        check(bitmap_size(picture) == (164, 314),
              f"{wizard} is {bitmap_size(picture)}, not a 164 × 314 BMP")
        print(f"test_windows_installer: setup {os.path.getsize(setup) // 1024} KiB, "
              f"zip {os.path.getsize(zip_path) // 1024} KiB")

        # Per user, silently.
        started = time.monotonic()
        installed = wine.run(setup, "/S", "/CURRENTUSER")
        install_time = time.monotonic() - started
        check(installed.returncode == 0, f"setup /S /CURRENTUSER ended with {installed.returncode}")
        folder = os.path.join(wine.user, "AppData", "Local", "Programs", "Kestrium")
        documents = os.path.join(wine.user, "Documents", "Kestrium")
        check(files_under(folder) == shipped | {"uninstall.exe"},
              f"installed files differ from the zip's: {sorted(files_under(folder) ^ shipped)}")
        check(os.path.isdir(documents), "no Documents\\Kestrium")
        programs = os.path.join(wine.user, "AppData", "Roaming", "Microsoft", "Windows",
                                "Start Menu", "Programs")
        start_menu = os.path.join(programs, NAME + ".lnk")
        desktop = os.path.join(wine.user, "Desktop", NAME + ".lnk")
        work = "C:\\users\\" + getpass.getuser() + "\\Documents\\Kestrium"
        win_folder = check_scope(wine, "HKCU", folder, start_menu, desktop, work)

        # Started the way the shortcut starts it.
        os.makedirs(os.path.join(folder, "generic"))
        shutil.copy(probe, os.path.join(folder, "generic", "kestrium_installer_probe.dll"))
        platform = []
        offscreen = os.path.join(folder, "platforms", "qoffscreen.dll")
        if not os.environ.get("DISPLAY"):
            shutil.copy(os.path.join(qt, "plugins", "platforms", "qoffscreen.dll"), offscreen)
            platform = ["-platform", "offscreen"]
        ran = wine.run(win_folder + "\\kestrium.exe", *platform, "-plugin",
                       "kestrium_installer_probe", cwd=documents)
        report = ran.stdout.decode("utf-8", "replace").replace("\r", "")
        check(ran.returncode == 0, f"kestrium.exe ended with {ran.returncode}: {report}"
              f"{ran.stderr.decode('utf-8', 'replace')}")
        for line in (f"probe: working folder: {work}", "probe: launcher icon: found",
                     "probe: card picture: found", "probe: selector: " + "|".join(boards)):
            check(line in report.splitlines(), f"no {line!r} in: {report}")
        commands = os.path.join(documents, "commands", "commands.json")
        sketch = os.path.join(documents, "Kestrium.ino")
        check(os.path.isfile(commands), f"no commands\\commands.json in Documents: {report}")
        check(os.path.isfile(sketch), f"no Kestrium.ino in Documents: {report}")

        # Started once more with English chosen the time before: its windows speak English.
        store = os.path.join(wine.user, "AppData", "Roaming", "Kestrium", "kestrium.ini")
        kept_store = open(store, "rb").read() if os.path.exists(store) else None
        os.makedirs(os.path.dirname(store), exist_ok=True)
        with open(store, "wb") as chosen:
            chosen.write(b"[General]\r\nlanguage=en\r\n")
        shutil.copy(words_probe, os.path.join(folder, "generic", "kestrium_probe.dll"))
        ran = wine.run(win_folder + "\\kestrium.exe", *platform, "-plugin", "kestrium_probe",
                       cwd=documents)
        report = ran.stdout.decode("utf-8", "replace").replace("\r", "")
        check(ran.returncode == 0, f"kestrium.exe in English ended with {ran.returncode}: {report}"
              f"{ran.stderr.decode('utf-8', 'replace')}")
        for line in ("probe: launcher title: Kestrium", "probe: launch button: Launch",
                     "probe: controller title: Servo Manager"):
            check(line in report.splitlines(), f"no {line!r} in: {report}")
        menus = next((line for line in report.splitlines() if line.startswith("probe: menus: ")),
                     "")
        check("Playback" in menus.split(": ", 2)[-1].split("|"), f"no menu Playback in: {report}")
        if kept_store is None:
            os.remove(store)
        else:
            with open(store, "wb") as restored:
                restored.write(kept_store)
        shutil.rmtree(os.path.join(folder, "generic"))
        if platform:
            os.remove(offscreen)
        saved = open(commands, "rb").read()

        # Over the existing install.
        again = wine.run(setup, "/S", "/CURRENTUSER")
        check(again.returncode == 0, f"setup over the install ended with {again.returncode}")
        check(files_under(folder) == shipped | {"uninstall.exe"}, "files after the second install")
        check(open(commands, "rb").read() == saved, "the second install changed commands.json")
        check_scope(wine, "HKCU", folder, start_menu, desktop, work)

        # While the program runs, nothing is changed and the setup fails.
        if platform:
            shutil.copy(os.path.join(qt, "plugins", "platforms", "qoffscreen.dll"), offscreen)
        running = subprocess.Popen([runner, win_folder + "\\kestrium.exe", *platform],
                                   env=wine.env, cwd=documents,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(2)
            before = os.stat(os.path.join(folder, "kestrium.exe")).st_mtime_ns

            def check_unchanged(what):
                check(os.stat(os.path.join(folder, "kestrium.exe")).st_mtime_ns == before,
                      f"{what} replaced the running program")
                check(files_under(folder) - {"platforms/qoffscreen.dll"}
                      == shipped | {"uninstall.exe"}, f"{what} changed the installed files")
                check(os.path.exists(start_menu) and os.path.exists(desktop),
                      f"{what} removed a shortcut")
                check(wine.key("HKCU", KEY) is not None, f"{what} removed the Uninstall key")

            busy = wine.run(setup, "/S", "/CURRENTUSER")
            check(busy.returncode == 5, f"setup while the program ran ended with {busy.returncode}")
            check_unchanged("the silent setup")
            # The uninstaller's own exit code reaches only one who starts it in place (_?=):
            # otherwise it goes on in a copy of itself, and the one started ends at once.
            kept = wine.run(win_folder + "\\uninstall.exe", "/S", "_?=" + win_folder)
            check(kept.returncode == 5,
                  f"uninstall /S while the program ran ended with {kept.returncode}")
            check_unchanged("the silent uninstall")

            if os.environ.get("DISPLAY"):
                # The setup puts out its pages' picture as its window opens.
                pictures = []
                for what, command, presses, caption, again, first in (
                        ("the setup", [setup, "/CURRENTUSER"], 3, f"Установка: {NAME} 0.1.0",
                         "установку", lambda: pictures.append(wizard_in_use(wine))),
                        ("the uninstall", [win_folder + "\\uninstall.exe", "_?=" + win_folder],
                         1, f"Удаление: {NAME}", "удаление", lambda: None)):
                    ended, box = wine.answer_box(answerer, presses, command, first)
                    check(ended == 5, f"{what} while the program ran ended with {ended}")
                    text = f"{NAME} запущен. Закройте программу и повторите {again}."
                    check(box == [caption, text], f"{what}'s box said {box}")
                    check_unchanged(what)
                check(pictures == [picture], "the finish page has another picture than "
                      f"{wizard}: {bitmap_size(pictures[0]) if pictures[0] else 'none'}")
            else:
                print("test_windows_installer: no display: the boxes and the finish page's "
                      "picture are not looked at")
        finally:
            wine.run("taskkill", "/f", "/im", "kestrium.exe")
            running.wait(timeout=budget(60))
        if os.path.exists(offscreen):
            os.remove(offscreen)

        # Silent uninstall.
        started = time.monotonic()
        removed = wine.run(win_folder + "\\uninstall.exe", "/S")
        wine.until_gone(folder)
        uninstall_time = time.monotonic() - started
        check(removed.returncode == 0, f"uninstall /S ended with {removed.returncode}")
        check(not os.path.exists(folder), f"left behind: {sorted(files_under(folder))}")
        check(not os.path.exists(start_menu) and not os.path.exists(desktop), "shortcut left")
        check(wine.key("HKCU", KEY) is None, "Uninstall key left")
        check(open(commands, "rb").read() == saved and os.path.isfile(sketch),
              "the uninstall touched Documents\\Kestrium")

        # For all users.
        everyone = wine.run(setup, "/S", "/ALLUSERS")
        check(everyone.returncode == 0, f"setup /S /ALLUSERS ended with {everyone.returncode}")
        folder = os.path.join(prefix, "drive_c", "Program Files", "Kestrium")
        check(files_under(folder) == shipped | {"uninstall.exe"}, "files for all users")
        common = os.path.join(prefix, "drive_c", "ProgramData", "Microsoft", "Windows",
                              "Start Menu", "Programs", NAME + ".lnk")
        public_desktop = os.path.join(prefix, "drive_c", "users", "Public", "Desktop",
                                      NAME + ".lnk")
        win_folder = check_scope(wine, "HKLM", folder, common, public_desktop,
                                 "%USERPROFILE%\\Documents\\Kestrium")
        stub = wine.key("HKLM", ACTIVE_SETUP)
        check(stub is not None and "Documents\\Kestrium" in str(stub.get("StubPath")),
              f"Active Setup entry: {stub}")
        wine.run(win_folder + "\\uninstall.exe", "/S")
        wine.until_gone(folder)
        check(not os.path.exists(folder), "all-users files left")
        check(not os.path.exists(common) and not os.path.exists(public_desktop),
              "all-users shortcut left")
        check(wine.key("HKLM", KEY) is None and wine.key("HKLM", ACTIVE_SETUP) is None,
              "all-users keys left")
        check(os.path.isfile(commands), "the all-users uninstall touched Documents\\Kestrium")

        print(f"test_windows_installer: install {install_time:.1f} s, "
              f"uninstall {uninstall_time:.1f} s under Wine")
    except Failure as failure:
        print(f"test_windows_installer: {failure}")
        return 1
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
