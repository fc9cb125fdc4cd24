#!/usr/bin/env python3
"""A newcomer's first hour, from a fresh copy of the source tree, following only the README.

The README's own commands are taken from its code blocks and run as written (so README and
test cannot drift apart), in a home folder of the test's own and an X server of its own:

1. `scripts/run` (from "Quick start"): it builds everything, without a warning, and starts
   the virtual camera and the panel. A login with the shipped user and password, UP held, then Ctrl+C (SIGINT to the
   run's process group, as a terminal sends it): the panel ends first, so the camera's last line
   is the stop.
2. "Changing the password": its shell lines, the new password on standard input.
3. "Remote control": the `kelvarin-passwd --token` line, then the `[remote]` example with the
   printed TokenHash line (and a free port instead of 4610, since other tests run beside this
   one), appended to the same file.
4. `scripts/run --sim`: the old password is refused, the new one lets the user in, and the
   README's socat one-liner calls preset 1 on the virtual camera. No settings report appears.
   A preset named over remote control (the site's camera name read beside it) is found in the
   user's own cameras.conf once the run has ended.
5. A misspelled key in the user's file: under `scripts/run` the report names that file and its
   line, never the run's temporary copy.

    newcomer_run.py --source SOURCE_DIR --work WORK_DIR

The copy is every file git tracks or would track (uncommitted edits included), without build
output. The build uses at most 2 jobs (CMAKE_BUILD_PARALLEL_LEVEL, which the README names), and
ccache when it is installed, with the caller's cache, only to make the build cheaper.
"""

import argparse
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import panel_e2e  # noqa: E402  (the X server, xdotool and the designed control positions)
from panel_e2e import FORM1, FORM2, Failure, check  # noqa: E402

BUILD_DEADLINE = 1500.0  # seconds for the first scripts/run to build and show the login window
DEADLINE = panel_e2e.DEADLINE
NEW_PASSWORD = "newcomer-7"


# --- the README ------------------------------------------------------------------------------


def sections(readme):
    """Heading text -> the text under it, up to the next heading of any level."""
    found = {}
    name = None
    for line in readme.splitlines(keepends=True):
        match = re.match(r"^#+ (.*)$", line)
        if match:
            name = match.group(1).strip()
            found[name] = ""
        elif name is not None:
            found[name] += line
    return found


def blocks(text, language):
    """The code blocks of one language in a section, their lines unindented."""
    out = []
    for match in re.finditer(r"^( *)```%s\n(.*?)^\1```" % language, text, re.S | re.M):
        indent = len(match.group(1))
        out.append([line[indent:] for line in match.group(2).splitlines()])
    return out


def command_lines(block):
    """Shell lines of a block, without their trailing comments."""
    lines = []
    for line in block:
        line = re.sub(r"\s+#\s.*$", "", line).strip()
        if line and not line.startswith("#"):
            lines.append(line)
    return lines


def section(all_sections, prefix):
    names = [n for n in all_sections if n.startswith(prefix)]
    check(names, "the README has no section %r" % prefix)
    return all_sections[names[0]]


def block_with(text, language, needle):
    for block in blocks(text, language):
        if any(needle in line for line in block):
            return block
    raise Failure("no %s block holding %r in the README section" % (language, needle))


# --- the run ---------------------------------------------------------------------------------


def fresh_copy(source, target):
    """The tree as a clone would have it, with what is not committed yet; without git (a source
    archive), everything but the build trees."""
    listing = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], capture_output=True)
    if listing.returncode != 0:
        shutil.copytree(source, target, symlinks=True, dirs_exist_ok=True,
                        ignore=lambda folder, names: ["build"] if folder == source else [])
        return
    listed = listing.stdout
    for name in sorted(set(listed.decode().split("\0")) - {""}):
        if name.startswith("build/"):
            continue
        src = os.path.join(source, name)
        if not os.path.lexists(src):
            continue  # deleted, not yet committed
        dst = os.path.join(target, name)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst, follow_symlinks=False)


class Newcomer:
    def __init__(self, source, work):
        self.work = work
        shutil.rmtree(work, ignore_errors=True)
        self.tree = os.path.join(work, "kelvarin")
        self.home = os.path.join(work, "home")
        for folder in (self.tree, self.home, os.path.join(work, "tmp"),
                       os.path.join(work, "xdg-dirs")):
            os.makedirs(folder)
        fresh_copy(source, self.tree)
        with open(os.path.join(self.tree, "README.md")) as f:
            self.readme = sections(f.read())
        self.x = panel_e2e.Session(None, None, work)
        self.env = None
        self.run = None
        self.lines = queue.Queue()
        self.output = []

    def environment(self):
        env = dict(self.x.env)  # DISPLAY of the test's X server, nothing of the caller's
        env.update(HOME=self.home, TMPDIR=os.path.join(self.work, "tmp"),
                   XDG_CONFIG_DIRS=os.path.join(self.work, "xdg-dirs"),
                   CMAKE_BUILD_PARALLEL_LEVEL="2")
        env.pop("XDG_RUNTIME_DIR", None)
        if shutil.which("ccache"):
            # The caller's cache and its settings, though HOME is the newcomer's.
            def setting(key):
                return subprocess.run(["ccache", "-k", key], capture_output=True,
                                      text=True).stdout.strip()
            env["CMAKE_CXX_COMPILER_LAUNCHER"] = "ccache"
            env["CCACHE_DIR"] = setting("cache_dir")
            if setting("base_dir"):
                env["CCACHE_BASEDIR"] = setting("base_dir")
            if setting("hash_dir") == "false":
                env["CCACHE_NOHASHDIR"] = "1"
        return env

    def shell(self, line, stdin=b"", extra=None):
        env = dict(self.env, **(extra or {}))
        done = subprocess.run(["bash", "-c", line], cwd=self.tree, env=env, input=stdin,
                              capture_output=True, timeout=120)
        check(done.returncode == 0, "%r failed (%d): %s" % (line, done.returncode,
                                                            done.stderr.decode().strip()))
        return done.stdout.decode()

    # scripts/run in a process group of its own, as a terminal's foreground job.
    def start_run(self, command):
        self.output = []
        self.lines = queue.Queue()
        self.run = subprocess.Popen(["bash", "-c", command], cwd=self.tree, env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, start_new_session=True)

        def read(pipe, into, log):
            for raw in pipe:
                line = raw.decode(errors="replace").rstrip("\n")
                log.append(line)
                into.put(line)

        threading.Thread(target=read, args=(self.run.stdout, self.lines, self.output),
                         daemon=True).start()

    def ctrl_c(self):
        os.killpg(self.run.pid, signal.SIGINT)
        try:
            return self.run.wait(timeout=3 * DEADLINE)
        except subprocess.TimeoutExpired:
            raise Failure("scripts/run did not end after Ctrl+C") from None

    def wait_line(self, pattern, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            check(left > 0, "no line matching %r; the run printed:\n%s" %
                  (pattern, "\n".join(self.output[-40:])))
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if re.search(pattern, line):
                return line

    def login_window(self, timeout):
        deadline = time.monotonic() + timeout
        while not self.x.visible("Form2"):
            check(self.run.poll() is None, "scripts/run ended (%s):\n%s" %
                  (self.run.returncode, "\n".join(self.output[-60:])))
            check(time.monotonic() < deadline, "no login window; the run printed:\n%s" %
                  "\n".join(self.output[-60:]))
            time.sleep(0.5)
        return self.x.window("Form2")

    def camera_lines(self):
        return [line for line in self.output if re.search(r"Pelco-[DP] cam \d+: ", line)]

    def close(self):
        if self.run is not None and self.run.poll() is None:
            os.killpg(self.run.pid, signal.SIGTERM)
            try:
                self.run.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                os.killpg(self.run.pid, signal.SIGKILL)
        self.x.close()


def newcomer(n):
    two = section(n.readme, "Quick start")
    run_command = [c for c in command_lines(blocks(two, "sh")[0]) if c.startswith("scripts/run")]
    check(len(run_command) == 1, "the README's scripts/run command: %r" % run_command)
    run_command = run_command[0]

    # A number of build jobs that is none is refused before anything is built.
    for jobs in ("-j 0", "-j x"):
        refused = subprocess.run(["bash", "-c", "scripts/run " + jobs], cwd=n.tree, env=n.env,
                                 capture_output=True, timeout=DEADLINE)
        check(refused.returncode == 2 and b"number of jobs" in refused.stderr,
              "scripts/run %s: %d %r" % (jobs, refused.returncode, refused.stderr))
    # scripts/test answers its help at once (it starts nothing) and refuses a bad job count.
    for line, status, said in (("scripts/test --help", 0, b"-j N"),
                               ("scripts/test -j 0", 2, b"number of jobs")):
        done = subprocess.run(["bash", "-c", line], cwd=n.tree, env=n.env, capture_output=True,
                              timeout=DEADLINE)
        check(done.returncode == status and said in done.stdout + done.stderr,
              "%s: %d %r" % (line, done.returncode, done.stdout + done.stderr))

    # 1. The first run: build, log in with the shipped login, hold UP, Ctrl+C.
    n.start_run(run_command)
    form2 = n.login_window(BUILD_DEADLINE)
    n.x.type_into(form2, FORM2["Edit11"], "opr")
    n.x.type_into(form2, FORM2["Edit12"], "135")
    n.x.click(form2, FORM2["Button42"])
    n.x.wait_gone("Form2")
    form1 = n.x.window("Form1")
    # A first build that warns reads to a newcomer like a fault of the program.
    warnings = [line for line in n.output if "warning:" in line]
    check(not warnings, "the first build printed %d warning lines, the first: %s" %
          (len(warnings), warnings[:3]))
    n.x.press(form1, FORM1["Button3"])
    n.wait_line(r"Pelco-P cam 1: tilt up 32")
    status = n.ctrl_c()
    n.x.release()
    camera = n.camera_lines()
    print("after Ctrl+C:\n  " + "\n  ".join(n.output[-6:]))
    check(camera and camera[-1].endswith("Pelco-P cam 1: stop"),
          "after Ctrl+C the camera's last lines are %r" % camera[-3:])
    check(status == 130, "scripts/run ended with %d after Ctrl+C" % status)
    # Why the virtual camera, and the way to a real port, said once.
    said = [line for line in n.output if "using the virtual camera" in line]
    check(len(said) == 1 and any("--port DEVICE" in line for line in n.output),
          "the run's word on the virtual camera: %r" % said)
    # The shipped login is said once after it, naming the way to a login of one's own.
    shipped = [line for line in n.output if "shipped login is in force" in line]
    check(len(shipped) == 1 and "kelvarin-passwd --login" in shipped[0],
          "the shipped login's warning: %r" % shipped)
    left = [f for f in os.listdir(os.path.join(n.work, "tmp")) if f.startswith("kelvarin-run.")]
    check(not left, "the run's temporary files stayed: %r" % left)

    # 2. Changing the password, as the section says.
    password = section(n.readme, "Changing the password")
    for block in blocks(password, "sh"):
        for line in command_lines(block):
            n.shell(line, stdin=(NEW_PASSWORD + "\n").encode())
    conf = os.path.join(n.home, ".config", "kelvarin", "kelvarin.conf")
    check(os.path.exists(conf), "the password section wrote no %s" % conf)

    # 3. Remote control: a token, and the [remote] example with its hash and a free port.
    remote = section(n.readme, "Remote control")
    token_line = command_lines(block_with(remote, "sh", "kelvarin-passwd --token"))[0]
    token, hash_line = n.shell(token_line).splitlines()
    group = block_with(remote, "ini", "[remote]")
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    with open(conf, "a") as f:
        f.write("\n")
        for line in group:
            if line.startswith("TokenHash="):
                line = hash_line
            f.write(line.replace("4610", str(port)) + "\n")

    # 4. The second run, on the virtual camera whatever the settings say: the new password, then
    # the README's one-liner, then a preset named over remote control. The site's names file
    # is read beside the user's.
    site_names = os.path.join(n.work, "xdg-dirs", "kelvarin", "cameras.conf")
    os.makedirs(os.path.dirname(site_names))
    with open(site_names, "w") as f:
        f.write("[COM1.1]\nName=Gate\n")
    n.start_run(run_command + " --sim")
    form2 = n.login_window(4 * DEADLINE)
    n.x.type_into(form2, FORM2["Edit11"], "opr")
    n.x.type_into(form2, FORM2["Edit12"], "135")
    n.x.click(form2, FORM2["Button42"])
    time.sleep(0.5)  # time for a login to close the window, if it were let through
    check(n.x.visible("Form2"), "the shipped password still lets opr in")
    n.x.type_into(form2, FORM2["Edit12"], NEW_PASSWORD)
    n.x.click(form2, FORM2["Button42"])
    n.x.wait_gone("Form2")
    one_liner = [c for c in command_lines(block_with(remote, "sh", "socat - TCP:"))
                 if "$TOKEN" in c]
    check(len(one_liner) == 1, "the README's socat one-liner: %r" % one_liner)
    answers = n.shell(one_liner[0].replace("4610", str(port)), extra={"TOKEN": token})
    check(answers.split() == ["ok", "ok"], "the one-liner's answers: %r" % answers)
    n.wait_line(r"Pelco-P cam 1: go to preset 1")
    reports = [line for line in n.output if line.startswith("kelvarin: ")]
    check(not reports, "the README's settings were reported: %r" % reports)
    naming = one_liner[0].replace("4610", str(port)).replace(
        'echo "preset call 1";', 'echo "preset set 2 Dock"; echo cameras;')
    answers = n.shell(naming, extra={"TOKEN": token}).splitlines()
    check(answers == ["ok", "ok", "ok COM1.1:Gate:2=Dock"], "naming a preset: %r" % answers)
    n.ctrl_c()
    # The name outlives the run, in the user's own file.
    names = os.path.join(n.home, ".config", "kelvarin", "cameras.conf")
    check(os.path.exists(names), "no %s after the run" % names)
    with open(names) as f:
        kept = f.read()
    check("[COM1.1]" in kept and "Preset2=Dock" in kept, "the user's names file: %r" % kept)

    # 5. A misspelling in the user's own file is reported with that file and its line.
    with open(conf) as f:
        line_number = len(f.read().splitlines()) + 2
    # COM1 names a device that is not there (the run takes the virtual camera and its copy
    # changes that line and empties the second): the lines after it keep their numbers.
    with open(conf, "a") as f:
        f.write("[ports]\nCOM1=/dev/kelvarin-no-such-port\nCOM1=/dev/twice\n"
                "[safety]\nMaxMoveSecond=5\n")
    line_number += 3
    n.start_run(run_command)
    n.wait_line(r"COM1 is /dev/kelvarin-no-such-port in your settings, which is not there now")
    reported = n.wait_line(r"MaxMoveSecond under \[safety\]", timeout=4 * DEADLINE)
    expected = "kelvarin: %s line %d: MaxMoveSecond under [safety]" % (conf, line_number)
    check(reported.startswith(expected), "reported as %r, not %r" % (reported, expected))
    check(not [line for line in n.output if "kelvarin-run." in line],
          "a message names the run's copy: %r" % [l for l in n.output if "kelvarin-run." in l])
    n.ctrl_c()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    for tool in ("git", "Xvfb", "xdotool", "socat"):
        if shutil.which(tool) is None:
            print("%s is missing: run scripts/install-deps" % tool, file=sys.stderr)
            return 1
    n = None
    failed = True
    try:
        n = Newcomer(os.path.abspath(args.source), os.path.abspath(args.work))
        n.x.start_x()
        n.env = n.environment()
        newcomer(n)
        failed = False
    except (Failure, OSError, subprocess.SubprocessError) as failure:
        print("FAILED newcomer run: %s" % failure, file=sys.stderr)
        if n is not None:
            print("the run printed:\n" + "\n".join(n.output[-60:]), file=sys.stderr)
    finally:
        if n is not None:
            n.close()
            if not failed:
                shutil.rmtree(n.work, ignore_errors=True)  # a whole build tree; kept on failure
    print("newcomer run: %s" % ("failed" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
