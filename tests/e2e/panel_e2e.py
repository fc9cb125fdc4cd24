#!/usr/bin/env python3
"""The built panel in a real X server, used the way an operator uses it.

Each case starts its own Xvfb (a free display found with -displayfd, no window manager), its
own virtual camera (kelvarin-sim --json on a pseudo-terminal) and the panel with settings of
its own that point COM1 at the camera. The mouse and keyboard come from xdotool at the
controls' designed positions; the frames are read from the camera's JSON lines.

    panel_e2e.py --panel build/ci/bin/kelvarin --sim build/ci/bin/kelvarin-sim CASE

Uses only the standard library, and the programs xdotool, Xvfb, import and convert
(imagemagick), xclip and tesseract (for the texts only a screenshot shows).
"""

import argparse
import fcntl
import json
import os
import queue
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

DEADLINE = 10.0  # seconds for a window to map, a frame to arrive, a process to end
REPEAT = 0.3  # the panel's repeat interval for a held direction

# Designed control rectangles (left, top, width, height) in each window's client area. Without
# a window manager the client area is the X window itself.
FORM1 = {
    "protocol": (3, 13, 61, 21),
    "Edit1": (96, 1, 41, 21),
    "Button17": (145, 23, 40, 19),  # 调用: call preset
    "Edit2": (96, 43, 41, 21),
    "Button3": (105, 65, 40, 19),  # UP
    "Button8": (125, 122, 35, 19),  # TELE
    "address": (3, 83, 46, 21),
    "com": (3, 118, 46, 21),
}
FORM2 = {
    "Edit11": (105, 48, 72, 21),  # user name
    "Edit12": (105, 72, 72, 21),  # password
    "Button42": (62, 112, 41, 22),  # 确认: confirm
    "Button43": (159, 112, 41, 21),  # 退出: exit
}

# Frames worked by hand from the protocols, for camera 1 (Pelco P address 0, Pelco D address 1).
P_UP_32 = "A0 00 00 08 00 20 AF 27"
P_UP_64 = "A0 00 00 08 00 40 AF 47"
P_STOP = "A0 00 00 00 00 00 AF 0F"
P_TELE = "A0 00 00 20 00 00 AF 2F"
P_CALL_1 = "A0 00 00 07 00 01 AF 09"
D_CALL_1 = "FF 01 00 07 00 01 09"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def centre(rect):
    left, top, width, height = rect
    return left + width // 2, top + height // 2


class Session:
    """One X server, at most one camera and one panel; close() ends whatever was started."""

    def __init__(self, panel, sim, keep_dir):
        self.panel_path = panel
        self.sim_path = sim
        self.keep_dir = keep_dir
        self.tmp = tempfile.mkdtemp(prefix="kelvarin-e2e.")
        self.processes = []
        self.frames = queue.Queue()
        self.sim_log = []
        self.panel = None
        self.device = None
        self.env = self._clean_env()

    # --- processes -----------------------------------------------------------------------------

    @staticmethod
    def _clean_env():
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "XDG_"))}
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
            env.pop(name, None)
        return env

    def _log(self, name):
        return open(os.path.join(self.tmp, name), "wb")

    def start_x(self):
        read_end, write_end = os.pipe()
        with self._log("xvfb.log") as log:
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        number = b""
        deadline = time.monotonic() + DEADLINE
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            chunk = os.read(read_end, 16) if ready else b""
            check(chunk, "Xvfb gave no display number: " + self._read("xvfb.log"))
            number += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def start_sim(self, frames=None, options=()):
        """A camera on a pseudo-terminal of its own, with `options` (kelvarin-sim's); its JSON
        lines go to `frames` (the session's own queue unless another is given). Returns its
        device."""
        frames = self.frames if frames is None else frames
        sim = subprocess.Popen([self.sim_path, "--json", *options], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=self.env)
        self.processes.append(sim)
        first = queue.Queue()

        def errors():
            for n, line in enumerate(sim.stderr):
                if n == 0:
                    first.put(line.decode())

        def lines():
            for line in sim.stdout:
                self.sim_log.append(line.decode().rstrip())
                frames.put(json.loads(line))

        threading.Thread(target=errors, daemon=True).start()
        threading.Thread(target=lines, daemon=True).start()
        try:
            announced = first.get(timeout=DEADLINE)
        except queue.Empty:
            raise Failure("kelvarin-sim did not say where the camera is") from None
        prefix = "kelvarin-sim: camera on "
        check(announced.startswith(prefix), "kelvarin-sim said " + announced)
        device = announced[len(prefix):].strip()
        if frames is self.frames:
            self.device = device
        return device

    def start_panel(self, com1, com2=None, extra="", cameras=None):
        """The panel with COM1 on com1, the shipped login, and nothing from this machine;
        `extra` is appended to its settings file; `cameras`, when given, is its cameras.conf."""
        home = os.path.join(self.tmp, "config-home")
        os.makedirs(os.path.join(home, "kelvarin"))
        if cameras is not None:
            with open(os.path.join(home, "kelvarin", "cameras.conf"), "w") as conf:
                conf.write(cameras)
        os.makedirs(os.path.join(self.tmp, "config-dirs"))
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(home, "kelvarin", "kelvarin.conf"), "w") as conf:
            conf.write("[ports]\nCOM1=%s\n" % com1)
            if com2:
                conf.write("COM2=%s\n" % com2)
            conf.write(extra)
        env = dict(self.env, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=home,
                   XDG_CONFIG_DIRS=os.path.join(self.tmp, "config-dirs"),
                   XDG_RUNTIME_DIR=runtime)
        if "ASAN_OPTIONS" in env:
            # Under AddressSanitizer: libxkbcommon-x11 strndup()s names out of X replies that
            # are sized, not NUL-terminated, which is valid but fails strict string checks.
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        self.panel_env = env
        self._run_panel()

    def _run_panel(self):
        with open(os.path.join(self.tmp, "panel.log"), "ab") as log:
            self.panel = subprocess.Popen([self.panel_path], env=self.panel_env, stdout=log,
                                          stderr=log, stdin=subprocess.DEVNULL)
        self.processes.append(self.panel)

    def restart_panel(self):
        """The panel ended (SIGTERM) and started again on the same settings."""
        self.panel.terminate()
        self.wait_exit()
        self._run_panel()

    def close(self, failed_case=None):
        if failed_case and "DISPLAY" in self.env:
            self._keep_evidence(failed_case)
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _read(self, name):
        try:
            with open(os.path.join(self.tmp, name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def _keep_evidence(self, case):
        shot = os.path.join(self.keep_dir, case + "-failure.png")
        self.run(["import", "-window", "root", shot], check_rc=False)
        print("screen at the failure: " + shot, file=sys.stderr)
        print("panel output:\n" + self._read("panel.log"), file=sys.stderr)
        print("camera lines:\n" + "\n".join(self.sim_log[-20:]), file=sys.stderr)

    # --- the X side ----------------------------------------------------------------------------

    def run(self, argv, timeout=DEADLINE, check_rc=True):
        try:
            done = subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s took more than %.0f s" % (" ".join(argv), timeout)) from None
        if check_rc and done.returncode != 0:
            raise Failure("%s: %s" % (" ".join(argv), done.stderr.decode().strip()))
        return done

    def xdotool(self, *args, timeout=DEADLINE):
        return self.run(["xdotool", *args], timeout=timeout).stdout.decode()

    def window(self, title):
        """The visible window with exactly this title, waiting for it to map."""
        try:
            found = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^%s$" % title)
        except Failure:
            raise Failure("no window titled %r appeared" % title) from None
        return found.split()[0]

    def visible(self, title):
        done = self.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                        check_rc=False)
        return done.returncode == 0

    def wait_gone(self, title):
        deadline = time.monotonic() + DEADLINE
        while self.visible(title):
            check(time.monotonic() < deadline, "window %r stayed" % title)
            time.sleep(0.05)

    def point(self, window, rect):
        x, y = centre(rect)
        # The server takes the move before any click that follows it.
        self.xdotool("mousemove", "--window", window, str(x), str(y))

    def click(self, window, rect):
        self.point(window, rect)
        self.xdotool("click", "1")

    def press(self, window, rect):
        self.point(window, rect)
        self.xdotool("mousedown", "1")

    def release(self):
        self.xdotool("mouseup", "1")

    def type_into(self, window, rect, text):
        # No window manager: the click is what gives the box the keyboard.
        self.click(window, rect)
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--delay", "30", text)

    def text_of(self, window, rect):
        """A text box's contents, as a person would copy them out."""
        self.click(window, rect)
        self.xdotool("key", "ctrl+a", "ctrl+c")
        deadline = time.monotonic() + DEADLINE
        while True:
            done = self.run(["xclip", "-o", "-selection", "clipboard"], check_rc=False)
            if done.returncode == 0:
                return done.stdout.decode()
            check(time.monotonic() < deadline, "nothing reached the clipboard")
            time.sleep(0.05)

    def read_window(self, window):
        """What a window shows, read from a screenshot of it."""
        shot = os.path.join(self.tmp, "window-%s.png" % window)
        self.run(["import", "-window", window, shot])
        return self.run(["tesseract", shot, "-"], timeout=60).stdout.decode()

    def windows(self):
        """The panel's visible windows, by id."""
        done = self.run(["xdotool", "search", "--onlyvisible", "--class", "kelvarin"],
                        check_rc=False)
        return set(done.stdout.decode().split())

    def choose(self, window, rect, steps):
        """Opens a drop-down list and moves the selection by steps (up when negative)."""
        before = self.windows()
        self.click(window, rect)
        # The list's popup: a window of the panel's without a title of its own.
        deadline = time.monotonic() + DEADLINE
        while not self.windows() - before:
            check(time.monotonic() < deadline, "the list did not open")
            time.sleep(0.05)
        popup = self.windows() - before
        key = "Down" if steps > 0 else "Up"
        self.xdotool("key", *([key] * abs(steps)), "Return")
        # Only the popup itself: a box the choice opens is a new window too.
        while self.windows() & popup:
            check(time.monotonic() < deadline, "the list did not close")
            time.sleep(0.05)

    # --- the camera side ---------------------------------------------------------------------

    def next_frame(self, timeout=DEADLINE):
        try:
            return self.frames.get(timeout=timeout)
        except queue.Empty:
            raise Failure("no frame within %.1f s" % timeout) from None

    def expect(self, expected, what):
        frame = self.next_frame()
        check(frame["bytes"] == expected and frame["valid"],
              "%s: expected %s, got %s" % (what, expected, json.dumps(frame)))
        return frame

    def expect_quiet(self, seconds):
        try:
            frame = self.frames.get(timeout=seconds)
        except queue.Empty:
            return
        raise Failure("unexpected frame " + json.dumps(frame))

    # --- the panel -----------------------------------------------------------------------------

    def login(self, user, password, by_enter=False):
        form2 = self.window("Form2")
        self.type_into(form2, FORM2["Edit11"], user)
        self.type_into(form2, FORM2["Edit12"], password)
        if by_enter:
            self.xdotool("key", "Return")
        else:
            self.click(form2, FORM2["Button42"])
        self.wait_gone("Form2")
        # The shipped login leaves a note beside the panel just after: let it come first, so
        # that it is never taken for a window a step of the test opens.
        deadline = time.monotonic() + 2.0
        while not self.visible("Kelvarin note") and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.window("Form1")

    def started(self, com2=None, extra=""):
        self.start_sim()
        self.start_panel(self.device, com2, extra)
        return self

    def frames_until_quiet(self, quiet=0.5, frames=None):
        frames = self.frames if frames is None else frames
        seen = []
        while True:
            try:
                seen.append(frames.get(timeout=quiet))
            except queue.Empty:
                return seen

    def wheel(self, window, rect, down=True):
        """One turn of the wheel over a control, the mouse buttons as they are."""
        self.point(window, rect)
        self.xdotool("click", "5" if down else "4")

    def read_area(self, window, rect):
        """The text in one control's rectangle, read from a screenshot enlarged for the OCR."""
        left, top, width, height = rect
        # Inside the control's frame, and short of a list's arrow: the OCR reads a frame's edge
        # beside the last letter as no letter at all.
        left, top, width, height = left + 1, top + 2, width - 12, height - 4
        shot = os.path.join(self.tmp, "window-%s.png" % window)
        area = os.path.join(self.tmp, "area-%s.png" % window)
        self.run(["import", "-window", window, shot])
        self.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage",
                  "-scale", "400%", "-bordercolor", "white", "-border", "20", area])
        return self.run(["tesseract", area, "-", "--psm", "7", "-c",
                         "tessedit_char_whitelist=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"],
                        timeout=60).stdout.decode()

    def wait_exit(self):
        try:
            return self.panel.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            raise Failure("the panel did not end") from None


def port_is_free(device):
    """True when a new exclusive lock on the device can be had, as the panel takes it."""
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


# --- the cases: each one a path an operator takes ------------------------------------------------


def login_by_button(s):
    # The confirm button's name, then a preset call on the panel it unlocks.
    form1 = s.started().login("opr", "135")
    s.click(form1, FORM1["Button17"])
    frame = s.expect(P_CALL_1, "调用 with preset box 1")
    check(frame["command"] == "preset-call" and frame["preset"] == 1 and frame["cam"] == 1,
          "decoded as " + json.dumps(frame))


def login_by_enter_hold_up(s):
    form1 = s.started().login("adm", "135", by_enter=True)
    before_press = time.monotonic()
    s.press(form1, FORM1["Button3"])
    pressed = time.monotonic()
    time.sleep(1.0)  # the hold is what is tested
    before_release = time.monotonic()
    s.release()
    released = time.monotonic()

    moves = []
    while True:
        frame = s.next_frame()
        if frame["bytes"] != P_UP_32:
            break
        moves.append(frame)
    check(frame["bytes"] == P_STOP, "after the moves, expected the stop, got " + json.dumps(frame))
    # One move per tick of the hold, whatever the phase of the timer at the press.
    shortest, longest = before_release - pressed, released - before_press
    fewest, most = int(shortest / REPEAT), int(longest / REPEAT) + 1
    check(fewest <= len(moves) <= most,
          "%d move frames in a hold of %.2f..%.2f s" % (len(moves), shortest, longest))
    # How evenly the moves are spaced is the repeat benchmark's to measure, not a pass mark here.
    s.expect_quiet(2.5 * REPEAT)  # released: nothing repeats


def tele(s):
    form1 = s.started().login("opr", "135")
    s.press(form1, FORM1["Button8"])
    s.expect(P_TELE, "TELE pressed")
    time.sleep(2.5 * REPEAT)  # held past two ticks: zooming sends nothing more
    s.release()
    s.expect(P_STOP, "TELE released")
    s.click(form1, FORM1["Button17"])
    s.expect(P_CALL_1, "the next frame after the stop")


def protocols(s):
    form1 = s.started().login("opr", "135")
    s.choose(form1, FORM1["protocol"], -1)  # Pelco-P -> Pelco-D
    s.click(form1, FORM1["Button17"])
    s.expect(D_CALL_1, "调用 under Pelco-D")
    s.choose(form1, FORM1["protocol"], +2)  # -> B01: nothing goes out
    s.click(form1, FORM1["Button17"])
    s.choose(form1, FORM1["protocol"], -1)  # -> Pelco-P
    s.click(form1, FORM1["Button17"])
    s.expect(P_CALL_1, "the first frame after 调用 under B01, then under Pelco-P")


def speed_clamp(s):
    form1 = s.started().login("opr", "135")
    s.type_into(form1, FORM1["Edit2"], "65")
    shown = s.text_of(form1, FORM1["Edit2"])
    check(shown == "64", "the speed box shows %r after typing 65" % shown)
    s.press(form1, FORM1["Button3"])
    s.expect(P_UP_64, "UP at the held speed")
    s.release()
    s.expect(P_STOP, "UP released")


def missing_port(s):
    s.start_panel(os.path.join(s.tmp, "no-such-port"))
    box = s.window("kelvarin")  # titled by the executable's name
    shown = " ".join(s.read_window(box).split())
    check("Error opening serial port." in shown, "the box reads %r" % shown)
    # The report is up before the windows, and they wait for it.
    check(not s.visible("Form2") and not s.visible("Form1"), "a window was shown beside the box")
    s.point(box, (0, 0, 20, 20))
    s.xdotool("key", "Return")  # its one button, OK
    s.wait_gone("kelvarin")
    s.window("Form2")
    s.window("Form1")


def exit_yes(s):
    s.started()
    form2 = s.window("Form2")
    check(not port_is_free(s.device), "the panel does not hold its port")
    s.click(form2, FORM2["Button43"])
    confirm = s.window("Confirm")
    s.point(confirm, (0, 0, 20, 20))
    s.xdotool("key", "alt+y")  # &Yes
    status = s.wait_exit()
    check(status == 0, "the panel ended with status %d" % status)
    check(port_is_free(s.device), "the port is still held after the exit")


def enter_on_buttons(s):
    form2 = s.started().window("Form2")
    # Enter with 确认 focused is the confirm path: "adm" is Enter's name, not the button's.
    s.type_into(form2, FORM2["Edit11"], "adm")
    s.type_into(form2, FORM2["Edit12"], "135")
    s.xdotool("key", "Tab", "Return")  # the password box, then 确认
    time.sleep(0.5)  # time for a login to close the window, if it were let through
    check(s.visible("Form2"), "Return on 确认 let adm in, as Enter in the password box would")
    s.type_into(form2, FORM2["Edit11"], "opr")
    s.type_into(form2, FORM2["Edit12"], "135")
    s.xdotool("key", "Tab", "KP_Enter")
    s.wait_gone("Form2")
    form1 = s.window("Form1")

    # 调用 takes the focus from a press dragged off it, which clicks nothing.
    s.press(form1, FORM1["Button17"])
    s.point(form1, FORM1["Edit2"])
    s.release()
    s.expect_quiet(0.5)
    for key in ("Return", "KP_Enter", "space"):
        s.xdotool("key", key)
        s.expect(P_CALL_1, "%s on 调用" % key)

    # UP held with the mouse and let go, so it has the focus; then no key moves the camera.
    s.press(form1, FORM1["Button3"])
    s.expect(P_UP_32, "UP pressed")
    s.release()
    s.expect(P_STOP, "UP released")
    s.xdotool("keydown", "Return", "keydown", "KP_Enter", "keydown", "space")
    s.expect_quiet(2.5 * REPEAT)
    s.xdotool("keyup", "Return", "keyup", "KP_Enter", "keyup", "space")
    s.expect_quiet(0.5)


def failed_port_choice(s):
    # COM2 names a device that is not there; choosing it must leave COM1 in use.
    form1 = s.started(com2=os.path.join(s.tmp, "no-such-port")).login("opr", "135")
    s.choose(form1, FORM1["com"], +1)
    box = s.window("kelvarin")
    s.point(box, (0, 0, 20, 20))
    s.xdotool("key", "Return")
    s.wait_gone("kelvarin")
    s.click(form1, FORM1["Button17"])
    s.expect(P_CALL_1, "调用 after the failed choice, on COM1")
    shown = s.read_area(form1, FORM1["com"]).strip()
    check(shown == "COM1", "the port list shows %r" % shown)


def _held_up_then_ended(s, end):
    """UP held, then `end`: the last frame must be the stop, within a second of the ending."""
    form1 = s.started().login("opr", "135")
    s.press(form1, FORM1["Button3"])
    s.expect(P_UP_32, "UP held")
    asked = time.monotonic()
    end()
    try:
        status = s.panel.wait(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        raise Failure("the panel did not end") from None
    took = time.monotonic() - asked
    frames = s.frames_until_quiet()
    sent = [f["bytes"] for f in frames]
    check(sent and sent[-1] == P_STOP and all(b == P_UP_32 for b in sent[:-1]),
          "after the ending the camera got %s" % sent)
    check(took <= 1.0, "the panel took %.2f s to end" % took)
    return status


def _signal_case(number):
    def case(s):
        status = _held_up_then_ended(s, lambda: s.panel.send_signal(number))
        check(status == 128 + number, "the panel ended with status %d" % status)
    case.__name__ = "signal_" + signal.Signals(number).name[3:].lower()
    return case


signal_term = _signal_case(signal.SIGTERM)
signal_int = _signal_case(signal.SIGINT)
signal_hup = _signal_case(signal.SIGHUP)


def _socat(port, lines, hold):
    """Lines to the panel's remote port through socat, as a user's shell one-liner sends them;
    the connection stays open `hold` seconds after the last line. Returns the answers."""
    script = "{ %s sleep %s; } | socat - TCP:127.0.0.1:%d" % (
        " ".join("echo '%s';" % line for line in lines), hold, port)
    done = subprocess.run(["sh", "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=DEADLINE)
    return done.stdout.decode().splitlines()


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _remote_settings(s, extra=""):
    """A token as kelvarin-passwd --token makes it, and [remote] on a free loopback port with
    it: (token, port, the settings' text)."""
    passwd = os.path.join(os.path.dirname(s.panel_path), "kelvarin-passwd")
    made = subprocess.run([passwd, "--token"], stdout=subprocess.PIPE, check=True, timeout=60)
    token, hash_line = made.stdout.decode().splitlines()
    port = _free_port()
    return token, port, "[remote]\nListen=127.0.0.1:%d\n%s\n%s" % (port, hash_line, extra)


def _remote_group(s):
    """[remote] with a lease of one second: (token, port, the group's text)."""
    return _remote_settings(s, "MoveLeaseMs=1000\n")


def _locked(s, token, port):
    """Before the login: locked but for status, and nothing on the line."""
    deadline = time.monotonic() + DEADLINE
    answers = []
    while time.monotonic() < deadline:
        answers = _socat(port, ["auth " + token, "move up", "preset call 1", "status"], 0.5)
        if answers:
            break
        time.sleep(0.2)  # the panel may not listen yet
    check(answers[:3] == ["ok", "error locked", "error locked"] and len(answers) == 4
          and answers[3].startswith("ok camera=1 ") and " logged-in=no " in answers[3],
          "before the login: %r" % answers)
    s.expect_quiet(0.5)


def remote_socat(s):
    token, port, group = _remote_group(s)
    s.started(extra=group)
    form2 = s.window("Form2")
    check(form2, "no login window")
    _locked(s, token, port)
    check(_socat(port, ["auth wrong", "move up"], 0.5) == ["error wrong token"],
          "a wrong token was not refused")

    s.login("opr", "135")
    answers = _socat(port, ["auth " + token, "move up 10", "status"], 0.7)
    check(answers[:2] == ["ok", "ok"] and answers[2].startswith("ok camera=1 protocol=Pelco-P"),
          "after the login: %r" % answers)
    s.expect("A0 00 00 08 00 0A AF 0D", "remote move up 10")
    # Repeated at the ticks while the connection stays; one stop when socat's connection ends.
    frames = s.frames_until_quiet(0.8)
    check(frames and frames[-1]["bytes"] == P_STOP, "no stop at the end: %s" % json.dumps(frames))
    check(all(f["bytes"] == "A0 00 00 08 00 0A AF 0D" for f in frames[:-1]),
          "other frames than the move's repeats: %s" % json.dumps(frames))


def remote_behind_box(s):
    # A misspelt key: the settings report is up before the windows, and the panel waits behind
    # it, not yet logged in.
    token, port, group = _remote_group(s)
    s.started(extra=group + "[safety]\nMaxMoveSecond=3\n")
    box = s.window("kelvarin")
    check(not s.visible("Form1"), "the panel was shown beside the box")
    _locked(s, token, port)
    s.point(box, (0, 0, 20, 20))
    s.xdotool("key", "Return")
    s.wait_gone("kelvarin")
    _locked(s, token, port)
    s.login("opr", "135")
    answers = _socat(port, ["auth " + token, "preset call 1"], 0.3)
    check(answers == ["ok", "ok"], "after the login: %r" % answers)
    s.expect("A0 00 00 07 00 01 AF 09", "remote preset call 1")


def display_lost(s):
    # The X server goes away under a held button (the session's display killed).
    def kill_x():
        xvfb = s.processes[0]
        xvfb.kill()
        xvfb.wait()
    _held_up_then_ended(s, kill_x)


def _up_held_then_wheel(s, control, other_camera=None):
    """UP held by the mouse, the pointer dragged onto a list with the button down and the wheel
    turned once: camera 1's last frame must be its stop, whatever the hold does next."""
    form1 = s.started(com2=other_camera).login("opr", "135")
    s.press(form1, FORM1["Button3"])
    s.expect(P_UP_32, "UP held")
    s.wheel(form1, FORM1[control])
    time.sleep(3 * REPEAT)  # the hold goes on, to the new camera if it has one
    s.release()
    return [f for f in s.frames_until_quiet() if f.get("kind") == "frame"]


def _last_to(frames, protocol, cam):
    mine = [f for f in frames if f.get("protocol") == protocol and f.get("cam") == cam]
    return mine[-1]["bytes"] if mine else None


def wheel_address(s):
    frames = _up_held_then_wheel(s, "address")
    last = _last_to(frames, "Pelco-P", 1)
    check(last == P_STOP, "camera 1's last frame is %s of %s" % (last, [f["bytes"] for f in frames]))
    check(_last_to(frames, "Pelco-P", 2) == "A0 01 00 00 00 00 AF 0E",
          "camera 2 (moved by the hold after the turn) got %s" % [f["bytes"] for f in frames])


def wheel_protocol(s):
    # Pelco-P to B01 under the hold: the Pelco P camera gets its stop at the turn, and then
    # nothing more is sent, the button still held or released.
    form1 = s.started().login("opr", "135")
    s.press(form1, FORM1["Button3"])
    s.expect(P_UP_32, "UP held")
    s.wheel(form1, FORM1["protocol"])
    frame = s.next_frame(timeout=1.0)
    while frame["bytes"] == P_UP_32:  # a tick just before the turn
        frame = s.next_frame(timeout=1.0)
    check(frame["bytes"] == P_STOP, "after the turn the camera got " + json.dumps(frame))
    s.expect_quiet(3 * REPEAT)
    s.release()
    s.expect_quiet(2 * REPEAT)


def wheel_port(s):
    second = queue.Queue()
    other = s.start_sim(second)  # COM2's camera
    frames = _up_held_then_wheel(s, "com", other_camera=other)
    sent = [f["bytes"] for f in frames]
    check(sent and sent[-1] == P_STOP, "COM1's camera got %s after the turn" % sent)
    on_com2 = [f["bytes"] for f in s.frames_until_quiet(frames=second) if f.get("kind") == "frame"]
    check(on_com2 and on_com2[0] == P_UP_32 and on_com2[-1] == P_STOP,
          "COM2's camera got %s" % on_com2)


def signal_term_at_login(s):
    # The login window is up: the signal still ends the panel, without the exit question.
    s.started()
    s.window("Form2")
    asked = time.monotonic()
    s.panel.send_signal(signal.SIGTERM)
    status = s.wait_exit()
    took = time.monotonic() - asked
    check(status == 128 + signal.SIGTERM, "the panel ended with status %d" % status)
    check(took <= 1.0, "the panel took %.2f s to end" % took)


def cameras_window(s):
    # F2, the filter and Enter in the Cameras window choose a camera on another port and call
    # a named preset there; the panel's own call button then goes to the camera chosen.
    com2_frames = queue.Queue()
    com2 = s.start_sim(com2_frames)
    s.started(com2=com2)
    names = os.path.join(s.tmp, "config-home", "kelvarin", "cameras.conf")
    with open(names, "w") as f:
        f.write("[COM1.3]\nName=Gate\nPreset1=One\n[COM2.7]\nName=Yard\n"
                "Preset200=Loading bay\n")
    form1 = s.login("opr", "135")
    s.click(form1, (0, 0, 4, 4))  # the background: the panel has the keyboard
    s.xdotool("key", "F2")
    s.window("Cameras")
    s.xdotool("type", "--delay", "30", "yard")
    s.xdotool("key", "Return")
    s.click(form1, FORM1["Button17"])  # 调用 with the box's 1, now to COM2 address 7
    got = s.frames_until_quiet(0.5, com2_frames)
    check([f["bytes"] for f in got] == ["A0 06 00 07 00 01 AF 0F"],
          "call 1 on COM2.7: %s" % json.dumps(got))
    s.expect_quiet(0.3)

    s.xdotool("key", "F2")  # back to the filter, its text selected
    s.xdotool("type", "--delay", "30", "loading")
    s.xdotool("key", "Return")
    got = s.frames_until_quiet(0.5, com2_frames)
    check([f["bytes"] for f in got] == ["A0 06 00 07 00 C8 AF C6"],
          "call 200 by name on COM2.7: %s" % json.dumps(got))

    s.xdotool("key", "ctrl+a")
    s.xdotool("type", "--delay", "30", "gate")
    s.xdotool("key", "Down", "Down", "Return")  # the list, Gate, its preset 1
    s.expect("A0 02 00 07 00 01 AF 0B", "call 1 on COM1.3")
    check(not s.frames_until_quiet(0.3, com2_frames), "COM2 was sent more")


def _socat_answered(port, lines):
    """_socat, its connection kept until every line is answered (the token's check may take a
    while on a loaded machine), within the deadline."""
    deadline = time.monotonic() + DEADLINE
    hold = 1.0
    while True:
        answers = _socat(port, lines, hold)
        if len(answers) == len(lines) or time.monotonic() + 2 * hold > deadline:
            return answers
        hold *= 2


def _names_file(s, text):
    path = os.path.join(s.tmp, "config-home", "kelvarin", "cameras.conf")
    with open(path, "w") as f:
        f.write(text)
    return path


def _read_text(path):
    with open(path) as f:
        return f.read()


def cameras_save_moved(s):
    # Ctrl+S names COM1.3; a remote client's `camera 2` moves the selection while the dialog is
    # open. OK sets the preset on COM1.3, chosen again, and stores the name there.
    token, port, remote = _remote_settings(s)
    s.started(extra=remote)
    names = _names_file(s, "[COM1.3]\nName=Gate\nPreset1=One\n")
    form1 = s.login("opr", "135")
    s.click(form1, (0, 0, 4, 4))
    s.xdotool("key", "F2")
    s.window("Cameras")
    s.xdotool("type", "--delay", "30", "gate")
    s.xdotool("key", "Return")  # COM1.3 chosen: nothing sent
    s.xdotool("key", "ctrl+s")
    s.window("Save position as preset")
    answers = _socat_answered(port, ["auth " + token, "camera 2"])
    check(answers == ["ok", "ok"], "camera 2 from a client: %r" % answers)
    s.xdotool("type", "--delay", "30", "Roof")
    s.xdotool("key", "Return")
    s.wait_gone("Save position as preset")
    # Pelco P, address 3 (byte 02), set preset 2 (the first without a name).
    s.expect("A0 02 00 03 00 02 AF 0C", "set preset 2 on COM1.3")
    s.expect_quiet(0.3)
    deadline = time.monotonic() + DEADLINE
    while "Preset2=Roof" not in _read_text(names):
        check(time.monotonic() < deadline, "the name was not stored: " + _read_text(names))
        time.sleep(0.05)
    text = _read_text(names)
    check("[COM1.2]" not in text and text.index("[COM1.3]") < text.index("Preset2=Roof"),
          "the name went elsewhere: " + text)
    answers = _socat_answered(port, ["auth " + token, "status"])
    check(len(answers) == 2 and answers[1].startswith("ok camera=3 "), "after: %r" % answers)


def _ser2net(s, device):
    """Debian's ser2net in front of `device` (RFC 2217 on a free loopback port): its URL."""
    port = _free_port()
    config = os.path.join(s.tmp, "ser2net.yaml")
    with open(config, "w") as f:
        f.write("connection: &cam2\n"
                "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                "  connector: serialdev,%s,9600n81,local\n" % (port, device))
    with s._log("ser2net.log") as log:
        server = subprocess.Popen(["/usr/sbin/ser2net", "-n", "-d", "-u", "-P",
                                   os.path.join(s.tmp, "ser2net.pid"), "-c", config],
                                  stdout=log, stderr=log, stdin=subprocess.DEVNULL)
    s.processes.append(server)
    wanted = "0100007F:%04X" % port
    deadline = time.monotonic() + DEADLINE
    while True:
        with open("/proc/net/tcp") as table:
            if any(line.split()[1] == wanted and line.split()[3] == "0A"
                   for line in list(table)[1:]):
                return "rfc2217://127.0.0.1:%d" % port
        check(server.poll() is None and time.monotonic() < deadline,
              "ser2net does not listen: " + s._read("ser2net.log"))
        time.sleep(0.05)


def cameras_network_port(s):
    # COM2 is a network port (ser2net, RFC 2217). Calling COM2.7's named preset from COM1 sends
    # it to COM2 once its line is up, and nothing to camera 7 on COM1; a hold then goes there too.
    com2_frames = queue.Queue()
    url = _ser2net(s, s.start_sim(com2_frames))
    s.started(com2=url)
    _names_file(s, "[COM2.7]\nName=Yard\nPreset200=Loading bay\n")
    form1 = s.login("opr", "135")
    s.click(form1, (0, 0, 4, 4))
    s.xdotool("key", "F2")
    # Beside the panel, not over its buttons (Qt centres it on the panel).
    s.xdotool("windowmove", s.window("Cameras"), "440", "0")
    s.xdotool("type", "--delay", "30", "loading")
    s.xdotool("key", "Return")
    got = s.frames_until_quiet(1.0, com2_frames)
    check([f["bytes"] for f in got] == ["A0 06 00 07 00 C8 AF C6"],
          "call 200 on COM2.7: %s" % json.dumps(got))
    s.expect_quiet(0.3)
    s.press(form1, FORM1["Button3"])
    time.sleep(REPEAT * 2.5)
    s.release()
    got = [f["bytes"] for f in s.frames_until_quiet(0.6, com2_frames)]
    check(len(got) >= 2 and got[-1] == "A0 06 00 00 00 00 AF 09"
          and all(b == "A0 06 00 08 00 20 AF 21" for b in got[:-1]),
          "the hold on COM2.7: %r; COM1: %r" % (got, s.frames_until_quiet(0.3)))
    s.expect_quiet(0.3)


def _hold_names_lock(path):
    """cameras.conf's lock as another panel holds it (QLockFile's file: pid, program, host)."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    os.write(fd, ("%d\n%s\n%s\n" % (os.getpid(), os.readlink("/proc/self/exe"),
                                     socket.gethostname())).encode())
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    return fd


def cameras_save_locked(s):
    # Another panel holds cameras.conf's lock while the operator saves a preset: the set frame
    # goes at once, UP pressed and let go meanwhile moves and stops the camera in time (no
    # wait on the lock, no box), and the name is stored once the lock is free.
    s.started(extra="[cameras]\nShowAtStart=yes\n")
    names = _names_file(s, "[COM1.1]\nName=Gate\n")
    form1 = s.login("opr", "135")
    cameras = s.window("Cameras")
    lock = names + ".lock"
    fd = _hold_names_lock(lock)
    try:
        s.click(cameras, (10, 10, 40, 16))  # its filter box: the window has the keyboard
        s.xdotool("key", "ctrl+s")
        s.window("Save position as preset")
        s.xdotool("type", "--delay", "30", "Roof")
        s.xdotool("key", "Return")
        s.expect("A0 00 00 03 00 01 AF 0D", "set preset 1 on COM1.1")
        s.press(form1, FORM1["Button3"])
        time.sleep(REPEAT * 2.5)
        s.release()
        got = [f["bytes"] for f in s.frames_until_quiet(0.6)]
        check(len(got) >= 2 and got[-1] == P_STOP and all(b == P_UP_32 for b in got[:-1]),
              "UP held while the save waited: %r" % got)
        check(not s.visible("kelvarin"), "an error box opened")
        check("Roof" not in _read_text(names), "saved under another panel's lock")
    finally:
        os.close(fd)
        os.unlink(lock)
    deadline = time.monotonic() + DEADLINE
    while "Preset1=Roof" not in _read_text(names):
        check(time.monotonic() < deadline, "the name was not stored: " + _read_text(names))
        time.sleep(0.05)
    check(not s.visible("kelvarin"), "an error box opened")


# --- the keyboard ([keyboard] Enabled=yes) -------------------------------------------------------

P_DOWN_32 = "A0 00 00 10 00 20 AF 3F"
P_LEFT_32 = "A0 00 00 04 20 00 AF 2B"
P_RIGHT_32 = "A0 00 00 02 20 00 AF 2D"
P_LEFT_UP_32 = "A0 00 00 0C 20 20 AF 03"
P_RIGHT_UP_32 = "A0 00 00 0A 20 20 AF 05"
P_LEFT_DOWN_32 = "A0 00 00 14 20 20 AF 1B"
P_RIGHT_DOWN_32 = "A0 00 00 12 20 20 AF 1D"
P_WIDE = "A0 00 00 40 00 00 AF 4F"
P_FAR = "A0 00 01 00 00 00 AF 0E"
P_NEAR = "A0 00 02 00 00 00 AF 0D"
P_UP_TELE_32 = "A0 00 00 28 00 20 AF 07"
P_CALL_2 = "A0 00 00 07 00 02 AF 0A"
P_CALL_8 = "A0 00 00 07 00 08 AF 00"
P_CAM2_CALL_1 = "A0 01 00 07 00 01 AF 08"
KEYBOARD_ON = "[keyboard]\nEnabled=yes\n"
BACKGROUND = (186, 160, 10, 10)  # the panel's own face, below the buttons: a click does nothing
PAST_AUTOREPEAT = 1.0  # X starts repeating a held key after 660 ms, then 25 times a second


def _keyboard_panel(s, extra=KEYBOARD_ON):
    form1 = s.started(extra=extra).login("opr", "135")
    # No window manager: the click on the panel's face is what gives it the keyboard.
    s.click(form1, BACKGROUND)
    return form1


def _moves_then_stop(s, expected, held, extra=0):
    """Frames of a hold that lasted `held` (shortest, longest) seconds: each of `expected`
    moves repeated once a tick (and `extra` frames sent at once, not at a tick), one stop after
    them, then nothing."""
    moves = []
    frame = s.next_frame()
    while frame["bytes"] in expected:
        moves.append(frame["bytes"])
        frame = s.next_frame()
    check(frame["bytes"] == P_STOP, "after %s expected the stop, got %s" % (moves, json.dumps(frame)))
    shortest, longest = held
    fewest, most = int(shortest / REPEAT), int(longest / REPEAT) + 1 + extra
    check(fewest <= len(moves) <= most,
          "%d move frames in a hold of %.2f..%.2f s" % (len(moves), shortest, longest))
    s.expect_quiet(2.5 * REPEAT)
    return moves


def _hold(s, *keys, seconds=PAST_AUTOREPEAT):
    """Holds the keys together past X's autorepeat delay and lets them go, each in one
    xdotool run; returns the shortest and longest time they were down."""
    before_press = time.monotonic()
    s.xdotool(*[a for key in keys for a in ("keydown", key)])
    pressed = time.monotonic()
    time.sleep(seconds)  # the hold is what is tested
    before_release = time.monotonic()
    s.xdotool(*[a for key in reversed(keys) for a in ("keyup", key)])
    released = time.monotonic()
    return before_release - pressed, released - before_press


# Each key (X's key names) or pair of keys held, against the move it repeats, worked by hand:
# Pelco P camera 1, speed 32; bits right 02, left 04, up 08, down 10; XOR of bytes 0..6.
KEY_MOVES = [
    (("Up",), P_UP_32), (("Down",), P_DOWN_32), (("Left",), P_LEFT_32), (("Right",), P_RIGHT_32),
    (("Up", "Left"), P_LEFT_UP_32), (("Right", "Up"), P_RIGHT_UP_32),
    (("Down", "Left"), P_LEFT_DOWN_32), (("Right", "Down"), P_RIGHT_DOWN_32),
    (("KP_Up",), P_UP_32), (("KP_Down",), P_DOWN_32), (("KP_Left",), P_LEFT_32),
    (("KP_Right",), P_RIGHT_32), (("KP_Home",), P_LEFT_UP_32), (("KP_Prior",), P_RIGHT_UP_32),
    (("KP_End",), P_LEFT_DOWN_32), (("KP_Next",), P_RIGHT_DOWN_32), (("KP_8",), P_UP_32),
    # A move and a zoom held together: one frame with both (up 08 | tele 20).
    (("Up", "Prior"), P_UP_TELE_32),
]
# Zoom and focus: the lens frame at the press, nothing while held, one stop at the release.
KEY_LENS = [("Prior", P_TELE), ("Next", P_WIDE), ("Home", P_FAR), ("End", P_NEAR),
            ("KP_Add", P_TELE), ("KP_Subtract", P_WIDE)]
# Presets: one frame at the press, nothing while held or at the release.
KEY_PRESETS = [("F5", P_CALL_1), ("F6", P_CALL_2), ("F12", P_CALL_8)]


def keys_table(s):
    _keyboard_panel(s)
    singles = {keys[0]: move for keys, move in KEY_MOVES if len(keys) == 1}
    for keys, move in KEY_MOVES:
        held = _hold(s, *keys)
        try:
            # A zoom key sends at once, at its press (both) and its release (the move).
            extra = 2 if "Prior" in keys else 0
            moves = _moves_then_stop(s, {move, singles[keys[0]]}, held, extra)
            # Ticks may fall between the two presses, or the two releases (on a loaded machine
            # more than one): the first key's move alone before and after, never inside.
            single = singles[keys[0]]
            first, last = 0, len(moves)
            while first < last and moves[first] == single != move:
                first += 1
            while last > first and moves[last - 1] == single != move:
                last -= 1
            check(move in moves and all(m == move for m in moves[first:last]),
                  "moves %s" % moves)
        except Failure as failure:
            raise Failure("%s: %s" % ("+".join(keys), failure)) from None
    for key, frame in KEY_LENS:
        s.xdotool("keydown", key)
        s.expect(frame, key + " pressed")
        s.expect_quiet(PAST_AUTOREPEAT)  # repeating under X: nothing more
        s.xdotool("keyup", key)
        s.expect(P_STOP, key + " released")
        s.expect_quiet(2.5 * REPEAT)
    for key, frame in KEY_PRESETS:
        s.xdotool("keydown", key)
        s.expect(frame, key + " pressed")
        s.expect_quiet(PAST_AUTOREPEAT)
        s.xdotool("keyup", key)
        s.expect_quiet(2.5 * REPEAT)
    # Keypad 5 stops a move the mouse holds.
    form1 = s.window("Form1")
    s.press(form1, FORM1["Button3"])
    s.expect(P_UP_32, "UP held by the mouse")
    s.xdotool("key", "KP_Begin")
    frames = [f["bytes"] for f in s.frames_until_quiet(2.5 * REPEAT)]
    check(frames and frames[-1] == P_STOP and set(frames[:-1]) <= {P_UP_32},
          "keypad 5 under the mouse's UP: %s" % frames)
    s.release()



def _runs(frames):
    """Frames as runs of one frame each: [(bytes, count), ...]."""
    runs = []
    for f in frames:
        if runs and runs[-1][0] == f["bytes"]:
            runs[-1] = (f["bytes"], runs[-1][1] + 1)
        else:
            runs.append((f["bytes"], 1))
    return runs


def _check_runs(s, expected, what):
    """Until the line is quiet the frames come as runs of `expected`, in order, each repeated
    at least twice (a phase held 0.8 s), the last one a single stop."""
    runs = _runs(s.frames_until_quiet(2.5 * REPEAT))
    check([r[0] for r in runs] == expected and runs[-1][1] == 1 and
          all(count >= 2 for _, count in runs[:-1]), "%s: %s" % (what, runs))


def keys_two_released(s):
    # Up, then Left with it: the diagonal L#U; either let go first leaves the other's move,
    # then the last release stops, once.
    _keyboard_panel(s)
    for first_up, remaining in (("Left", P_UP_32), ("Up", P_LEFT_32)):
        s.xdotool("keydown", "Up")
        time.sleep(0.8)
        s.xdotool("keydown", "Left")
        time.sleep(0.8)
        s.xdotool("keyup", first_up)
        time.sleep(0.8)
        s.xdotool("keyup", "Left" if first_up == "Up" else "Up")
        _check_runs(s, [P_UP_32, P_LEFT_UP_32, remaining, P_STOP], first_up + " released first")


def keys_focus_taken(s):
    # Up held, and another program's window takes the keyboard: one stop, and nothing while
    # the key stays down, nor at its release.
    form1 = _keyboard_panel(s)
    other = subprocess.Popen(["xmessage", "-title", "Other", "another program"], env=s.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.processes.append(other)
    window = s.window("Other")
    s.xdotool("keydown", "Up")
    s.expect(P_UP_32, "Up held")
    s.xdotool("windowfocus", window)
    frames = [f["bytes"] for f in s.frames_until_quiet(PAST_AUTOREPEAT)]
    check(frames and frames[-1] == P_STOP and set(frames[:-1]) <= {P_UP_32},
          "the focus taken under Up: %s" % frames)
    s.xdotool("keyup", "Up")
    s.expect_quiet(2.5 * REPEAT)
    # The panel takes the keyboard back: keys act again, from a new press.
    s.xdotool("windowfocus", form1)
    _moves_then_stop(s, {P_UP_32}, _hold(s, "Up"))


def keys_through_login(s):
    # Up held while the login succeeds (confirmed with the mouse): nothing, held or let go;
    # the next press moves.
    form2 = s.started(extra=KEYBOARD_ON).window("Form2")
    s.type_into(form2, FORM2["Edit11"], "opr")
    s.type_into(form2, FORM2["Edit12"], "135")
    s.xdotool("keydown", "Up")
    s.click(form2, FORM2["Button42"])
    s.wait_gone("Form2")
    form1 = s.window("Form1")
    s.click(form1, BACKGROUND)
    s.expect_quiet(PAST_AUTOREPEAT + 2 * REPEAT)  # repeating all along
    s.xdotool("keyup", "Up")
    s.expect_quiet(2.5 * REPEAT)
    _moves_then_stop(s, {P_UP_32}, _hold(s, "Up"))


def _focus_closed_list(s, form1, rect):
    """The list takes the keyboard without staying open: opened by a click, closed by Escape."""
    before = s.windows()
    s.click(form1, rect)
    deadline = time.monotonic() + DEADLINE
    while not s.windows() - before:
        check(time.monotonic() < deadline, "the list did not open")
        time.sleep(0.05)
    s.xdotool("key", "Escape")
    while s.windows() - before:
        check(time.monotonic() < deadline, "the list did not close")
        time.sleep(0.05)


def keys_off(s):
    # No [keyboard]: no key moves anything, and a closed list takes the arrows as it always did.
    form1 = s.started().login("opr", "135")
    s.click(form1, BACKGROUND)
    # (Not Up, Down, PageUp, PageDown, Home or End: the list with the focus would take them.)
    for key in ("Left", "Right", "KP_Left", "KP_Add", "KP_Subtract", "F5", "F12", "KP_Begin"):
        s.xdotool("keydown", key)
        time.sleep(0.4)
        s.xdotool("keyup", key)
    s.expect_quiet(2.5 * REPEAT)
    _focus_closed_list(s, form1, FORM1["address"])
    s.xdotool("key", "Down")  # "1" -> "2"
    s.expect_quiet(0.5)
    s.click(form1, FORM1["Button17"])
    s.expect(P_CAM2_CALL_1, "调用 after Down in the address list")


def keys_list_closed(s):
    # Enabled: Down on a closed list moves the camera, not the list; Alt+Down still opens it.
    form1 = _keyboard_panel(s)
    _focus_closed_list(s, form1, FORM1["address"])
    _moves_then_stop(s, {P_DOWN_32}, _hold(s, "Down"))
    s.click(form1, FORM1["Button17"])
    s.expect(P_CALL_1, "调用 after Down on the address list: camera 1 still")
    _focus_closed_list(s, form1, FORM1["address"])
    before = s.windows()
    s.xdotool("key", "alt+Down")
    deadline = time.monotonic() + DEADLINE
    while not s.windows() - before:
        check(time.monotonic() < deadline, "Alt+Down did not open the list")
        time.sleep(0.05)
    s.xdotool("key", "Down", "Return")  # "2" chosen in the open list
    s.expect_quiet(0.5)
    s.click(form1, FORM1["Button17"])
    s.expect(P_CAM2_CALL_1, "调用 after choosing 2 in the open list")


def keys_in_boxes(s):
    # Typing in the preset and speed boxes moves nothing, arrows and keypad included.
    form1 = _keyboard_panel(s)
    s.type_into(form1, FORM1["Edit1"], "1")
    s.xdotool("keydown", "1")  # repeated by X: 11, 111 -> held to 128
    time.sleep(PAST_AUTOREPEAT)
    s.xdotool("keyup", "1")
    # (Keypad + would be typed, as in any text box.)
    for key in ("Left", "Up", "Right", "Down", "Home", "End", "Prior", "Next", "KP_Up",
                "KP_Begin", "KP_Home"):
        s.xdotool("keydown", key)
        time.sleep(0.4)
        s.xdotool("keyup", key)
    s.expect_quiet(2.5 * REPEAT)
    shown = s.text_of(form1, FORM1["Edit1"])
    check(shown == "128", "the preset box shows %r after holding 1" % shown)
    s.type_into(form1, FORM1["Edit2"], "16")
    _hold(s, "Up", "Left")
    s.expect_quiet(2.5 * REPEAT)
    # Out of the box (Tab: to L#U), Up moves at its speed: 0x10.
    s.xdotool("key", "Tab")
    _moves_then_stop(s, {"A0 00 00 08 00 10 AF 17"}, _hold(s, "Up"))


CASES = {f.__name__: f for f in (cameras_window, cameras_save_moved, cameras_network_port,
                                 cameras_save_locked, login_by_button, login_by_enter_hold_up, tele, protocols,
                                 speed_clamp, missing_port, exit_yes, enter_on_buttons,
                                 failed_port_choice, signal_term, signal_int, signal_hup,
                                 display_lost, wheel_address, wheel_protocol, wheel_port,
                                 signal_term_at_login, remote_socat, remote_behind_box, keys_table,
                                 keys_two_released, keys_focus_taken, keys_through_login,
                                 keys_off, keys_list_closed, keys_in_boxes)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--panel", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xclip", "import", "convert", "tesseract"):
        if shutil.which(tool) is None:
            print("%s is missing: run scripts/install-deps" % tool, file=sys.stderr)
            return 1

    session = Session(os.path.abspath(args.panel), os.path.abspath(args.sim), os.getcwd())
    failed = True
    try:
        session.start_x()
        CASES[args.case](session)
        failed = False
    except (Failure, OSError) as failure:
        print("FAILED %s: %s" % (args.case, failure), file=sys.stderr)
    finally:
        session.close(args.case if failed else None)
    print("%s: %s" % (args.case, "failed" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
