#!/usr/bin/env python3
"""The Companion module against the real panel, on loopback.

Companion itself cannot run here: a small node script (integrations/companion/e2e/drive.ts,
compiled to dist/) loads the module's own entrypoint as Companion does and runs its actions'
callbacks for a Stream Deck's presses and releases, one key per direction. The panel, its
virtual camera and its X server come from panel_e2e.py's Session.

    companion_e2e.py --panel build/ci/bin/kelvarin --sim build/ci/bin/kelvarin-sim \\
                     --module integrations/companion CASE
"""

import argparse
import os
import queue
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import panel_e2e  # noqa: E402
from panel_e2e import DEADLINE, P_STOP, Failure, check  # noqa: E402

LEASE = 1.0  # the MoveLeaseMs the panel is given, in seconds
P_UP_10 = "A0 00 00 08 00 0A AF 0D"  # camera 1, Pelco P, up at speed 10
P_LEFT_10 = "A0 00 00 04 0A 00 AF 01"  # left at pan speed 10
P_DOWN_20 = "A0 00 00 10 00 14 AF 0B"  # down at tilt speed 20


class Driver:
    """The node script: lines in, its events (ready, down ..., log: ...) out."""

    def __init__(self, module, port, token):
        script = os.path.join(module, "dist", "e2e", "drive.js")
        env = dict(os.environ, KELVARIN_TOKEN=token)
        self.process = subprocess.Popen(["node", script, str(port)], env=env, text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.events = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.seen.append(line.rstrip())
            if not line.startswith("log: "):
                self.events.put(line.rstrip())

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def wait_for(self, event, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while True:
            try:
                got = self.events.get(timeout=max(deadline - time.monotonic(), 0))
            except queue.Empty:
                raise Failure("the module never said %r; it said:\n%s"
                              % (event, "\n".join(self.seen))) from None
            if got == event:
                return

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class Client:
    """A second remote client (another script, another Companion) on the panel's port."""

    def __init__(self, port, token):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
        self.reader = self.sock.makefile("r", encoding="utf-8")
        check(self.ask("auth " + token) == "ok", "the second client's token was refused")

    def ask(self, line):
        self.sock.sendall((line + "\n").encode())
        return self.reader.readline().rstrip("\n")

    def close(self):
        self.sock.close()


def panel_with_remote(s):
    """The panel with [remote] on a free loopback port and a new token, logged in."""
    passwd = os.path.join(os.path.dirname(s.panel_path), "kelvarin-passwd")
    made = subprocess.run([passwd, "--token"], stdout=subprocess.PIPE, check=True, timeout=60)
    token, hash_line = made.stdout.decode().splitlines()
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    s.started(extra="[remote]\nListen=127.0.0.1:%d\n%s\nMoveLeaseMs=%d\n"
              % (port, hash_line, LEASE * 1000))
    s.login("opr", "135")
    return port, token


def moves_then_stop_of(frames, move):
    sent = [f["bytes"] for f in frames]
    check(sent and sent[-1] == P_STOP, "no stop at the end: %s" % sent)
    check(all(b == move for b in sent[:-1]), "other frames than the move's: %s" % sent)
    return len(sent) - 1


def moves_then_stop(frames):
    return moves_then_stop_of(frames, P_UP_10)


def held_button(s, module):
    # Held for three leases: only the module's refreshes keep the move going that long.
    port, token = panel_with_remote(s)
    driver = Driver(module, port, token)
    try:
        driver.wait_for("ready")
        driver.send("press up 10")
        s.expect(P_UP_10, "the press's move")
        held = 3 * LEASE
        deadline = time.monotonic() + held
        repeats = []
        while time.monotonic() < deadline:
            repeats.append(s.next_frame(timeout=LEASE))
        check(all(f["bytes"] == P_UP_10 for f in repeats), "while held: %s" % repeats)
        # The panel's tick is 300 ms: about ten repeats in three seconds, none of them stops.
        check(len(repeats) >= 7, "only %d repeats in %.0f s of holding" % (len(repeats), held))
        driver.send("release")
        after = s.frames_until_quiet(quiet=LEASE)
        check(moves_then_stop(after) <= 1, "the move went on after the release: %s" % after)
        check(sum(f["bytes"] == P_STOP for f in repeats + after) == 1, "more than one stop")
    finally:
        driver.close()


def killed_module(s, module):
    port, token = panel_with_remote(s)
    driver = Driver(module, port, token)
    try:
        driver.wait_for("ready")
        driver.send("press up 10")
        s.expect(P_UP_10, "the press's move")
        s.expect(P_UP_10, "a repeat")
        killed = time.monotonic()
        driver.process.send_signal(signal.SIGKILL)
        frame = s.next_frame(timeout=2 * LEASE)
        while frame["bytes"] == P_UP_10:
            frame = s.next_frame(timeout=2 * LEASE)
        took = time.monotonic() - killed
        check(frame["bytes"] == P_STOP, "after the kill the camera got %s" % frame)
        check(took <= LEASE, "the stop came %.2f s after the kill" % took)
        s.expect_quiet(LEASE)
    finally:
        driver.close()


def panel_restart(s, module):
    # Idle, then the panel restarts: the module connects and authenticates again by itself.
    port, token = panel_with_remote(s)
    driver = Driver(module, port, token)
    try:
        driver.wait_for("ready")
        s.restart_panel()
        driver.wait_for("ready", timeout=2 * DEADLINE)  # reconnects at most 10 s apart
        s.login("opr", "135")
        driver.send("press up 10")
        s.expect(P_UP_10, "the move after the restart")
        driver.send("release")
        moves_then_stop(s.frames_until_quiet(quiet=LEASE))
        driver.send("quit")
        check(driver.process.wait(timeout=DEADLINE) == 0, "the driver did not end cleanly")
    finally:
        driver.close()


def two_keys(s, module):
    # UP and LEFT held, UP let go: LEFT's move goes on (its repeats, no stop); LEFT let go: the
    # stop.
    port, token = panel_with_remote(s)
    driver = Driver(module, port, token)
    try:
        driver.wait_for("ready")
        driver.send("press up 10")
        s.expect(P_UP_10, "UP's move")
        driver.send("press left 10")
        frame = s.next_frame()
        while frame["bytes"] == P_UP_10:
            frame = s.next_frame()
        check(frame["bytes"] == P_LEFT_10, "LEFT's move: %s" % frame)
        driver.send("release up")
        deadline = time.monotonic() + 3 * LEASE
        after = []
        while time.monotonic() < deadline:
            after.append(s.next_frame(timeout=LEASE))
        check(all(f["bytes"] == P_LEFT_10 for f in after),
              "letting UP go changed LEFT's move: %s" % [f["bytes"] for f in after])
        check(len(after) >= 7,
              "LEFT was not refreshed: %d frames in %.0f s" % (len(after), 3 * LEASE))
        driver.send("release left")
        check(moves_then_stop_of(s.frames_until_quiet(quiet=LEASE), P_LEFT_10) <= 1,
              "the move went on after the last key was let go")
    finally:
        driver.close()


def overtaken_release(s, module):
    # Another client takes the move over; the module's key let go after it sends `release`: the
    # other client's move goes on with no stop, until that client stops it itself.
    port, token = panel_with_remote(s)
    driver = Driver(module, port, token)
    other = None
    try:
        driver.wait_for("ready")
        driver.send("press up 10")
        s.expect(P_UP_10, "the module's move")
        other = Client(port, token)
        check(other.ask("move down 20") == "ok", "the other client's move was refused")
        frame = s.next_frame()
        while frame["bytes"] == P_UP_10:
            frame = s.next_frame()
        check(frame["bytes"] == P_DOWN_20, "the other client's move: %s" % frame)
        # The module's next refresh is refused (overtaken); then its key is let go.
        time.sleep(LEASE / 2)
        driver.send("release up")
        # The other client refreshes its move every 300 ms, well inside its lease, meanwhile.
        deadline = time.monotonic() + 3 * LEASE
        refresh_at = time.monotonic()
        seen = []
        while time.monotonic() < deadline:
            if time.monotonic() >= refresh_at:
                check(other.ask("move down 20") == "ok", "the other client lost its move")
                refresh_at += 0.3
            try:
                seen.append(s.frames.get(timeout=max(refresh_at - time.monotonic(), 0.01)))
            except queue.Empty:
                pass
        check(seen and all(f["bytes"] == P_DOWN_20 for f in seen),
              "the module's release reached the other client's move: %s"
              % [f["bytes"] for f in seen])
        check(other.ask("stop") == "ok", "the other client's stop")
        check(moves_then_stop_of(s.frames_until_quiet(quiet=LEASE), P_DOWN_20) <= 1, "no stop")
        # The module is no longer refused: a new press moves again.
        driver.send("press up 10")
        frame = s.next_frame()
        check(frame["bytes"] == P_UP_10, "the module's new press: %s" % frame)
        driver.send("release up")
        moves_then_stop(s.frames_until_quiet(quiet=LEASE))
        check(not any(l.startswith("error: ") for l in driver.seen), "\n".join(driver.seen))
    finally:
        if other:
            other.close()
        driver.close()


CASES = {f.__name__: f for f in (held_button, killed_module, panel_restart, two_keys,
                                 overtaken_release)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--panel", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--module", required=True, help="integrations/companion, compiled")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    script = os.path.join(args.module, "dist", "e2e", "drive.js")
    if not os.path.exists(script):
        print("%s is missing: run npm ci and npm run build in %s" % (script, args.module),
              file=sys.stderr)
        return 1

    session = panel_e2e.Session(os.path.abspath(args.panel), os.path.abspath(args.sim),
                                os.getcwd())
    failed = True
    try:
        session.start_x()
        CASES[args.case](session, os.path.abspath(args.module))
        failed = False
    except (Failure, OSError, subprocess.SubprocessError) as failure:
        print("FAILED %s: %s" % (args.case, failure), file=sys.stderr)
    finally:
        session.close(args.case if failed else None)
    print("%s: %s" % (args.case, "failed" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
