#!/usr/bin/env python3
"""The built panel in a real X server against a virtual camera that answers position questions,
in each fault the field has: what the panel reports of the camera's position over remote
control, and the go-to frames it sends.

    position_e2e.py --panel build/ci/bin/kelvarin --sim build/ci/bin/kelvarin-sim MODE

Each mode starts its own Xvfb, kelvarin-sim --answer with the mode's options, and the panel
with the camera set to answer in its cameras.conf. After the login a client on 127.0.0.1 asks
`position`, sends `goto 90 -10 50` and reads `status` until the go-to has ended: the panel must
report what the camera says (within half a degree at the arrival; pan 90.00, tilt 10 degrees
down, zoom 50 % once at rest), the go-to arrived, and no stop sent for an arrival. Frames
worked by hand (Pelco D, sum of bytes 1..5):

    go to pan 9000     FF 01 00 4B 23 28 97
    go to tilt 1000    FF 01 00 4D 03 E8 39    (10.00 down; 35000 = 88 B8 where up is counted down)
    go to zoom 32768   FF 01 00 4F 80 00 D0
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_e2e import DEADLINE, Failure, Session, check  # noqa: E402


def d_frame(address, cmd2, value):
    data = [address, 0x00, cmd2, value >> 8, value & 0xFF]
    return " ".join("%02X" % b for b in [0xFF] + data + [sum(data) & 0xFF])


# mode: kelvarin-sim's options after --answer, the camera's address, its cameras.conf lines,
# and the tilt go-to's raw value.
MODES = {
    "plain": ([], 1, "", 1000),
    "delay_jitter": (["--delay", "30", "--jitter", "40"], 1, "", 1000),
    "split": (["--split", "2", "--split-gap", "3"], 1, "", 1000),
    "echo": (["--echo"], 1, "", 1000),
    "mute_moving": (["--mute-moving"], 1, "", 1000),
    "second_camera": (["--other-camera", "2"], 1, "", 1000),
    "reports": (["--reports", "400"], 1, "", 1000),
    "address_59": ([], 0x59, "", 1000),
    "tilt_inverted": (["--tilt-negative"], 1, "TiltUp=negative\n", 35000),
    "ack_sum_command": (["--ack-sum", "command", "--ack-all"], 1, "", 1000),
    "ack_sum_address": (["--ack-sum", "address", "--ack-all"], 1, "", 1000),
}


class Client:
    """A remote-control client as a script writes one: lines out, one answer line each."""

    def __init__(self, port):
        deadline = time.monotonic() + DEADLINE
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
                break
            except OSError:
                check(time.monotonic() < deadline, "the panel does not listen")
                time.sleep(0.2)
        self.buffer = b""

    def ask(self, line):
        self.sock.sendall(line.encode() + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            check(chunk, "the panel closed the connection after %r" % line)
            self.buffer += chunk
        answer, self.buffer = self.buffer.split(b"\n", 1)
        return answer.decode()


def drained(s):
    """The camera's lines so far, without waiting for a quiet line (a camera that reports by
    itself never goes quiet)."""
    seen = []
    while not s.frames.empty():
        seen.append(s.frames.get_nowait())
    return seen


def fields(answer):
    return dict(word.split("=", 1) for word in answer.split()[1:] if "=" in word)


def run_mode(s, mode):
    options, address, conf, tilt_raw = MODES[mode]
    passwd = os.path.join(os.path.dirname(s.panel_path), "kelvarin-passwd")
    made = subprocess.run([passwd, "--token"], stdout=subprocess.PIPE, check=True, timeout=60)
    token, hash_line = made.stdout.decode().splitlines()
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    s.start_sim(options=["--answer", *options])
    s.start_panel(s.device, extra="[remote]\nListen=127.0.0.1:%d\n%s\n" % (port, hash_line),
                  cameras="[COM1.%d]\nPosition=yes\n%s" % (address, conf))
    s.login("opr", "135")
    c = Client(port)
    check(c.ask("auth " + token) == "ok", "auth refused")
    check(c.ask("protocol Pelco-D") == "ok", "protocol refused")
    if address != 1:
        check(c.ask("camera %d" % address) == "ok", "camera refused")

    # Where it stands at the start: the camera's zero.
    first = c.ask("position")
    got = fields(first)
    check(first.startswith("ok ") and got.get("pan") == "0.00" and got.get("tilt") == "0.00"
          and got.get("zoom") == "0.0", "position at the start: %r" % first)

    drained(s)  # the questions so far
    check(c.ask("goto 90 -10 50") == "ok", "goto refused")
    deadline = time.monotonic() + 25
    status = ""
    while time.monotonic() < deadline:
        status = c.ask("status")
        if fields(status).get("goto") != "going":
            break
        time.sleep(0.2)
    got = fields(status)
    check(got.get("goto") == "arrived", "the go-to did not arrive: %r" % status)

    def near(text, value):
        try:
            return abs(float(text) - value) <= 0.5
        except (TypeError, ValueError):
            return False

    # Arrived is within half a degree (half a per cent of the zoom) of the goal, as answered.
    check(got.get("position") == "ok" and near(got.get("pan"), 90) and near(got.get("tilt"), -10)
          and near(got.get("zoom"), 50), "the panel reports %r" % status)
    # Asked once the camera has come to rest: exactly where it was sent.
    time.sleep(1.0)
    again = fields(c.ask("position"))
    check((again.get("pan"), again.get("tilt"), again.get("zoom")) == ("90.00", "-10.00", "50.0"),
          "position after the go-to: %r" % again)

    frames = drained(s)
    goto = [f["bytes"] for f in frames if f.get("command", "").startswith("goto-")]
    expected = [d_frame(address, 0x4B, 9000), d_frame(address, 0x4D, tilt_raw),
                d_frame(address, 0x4F, 32768)]
    check(goto == expected, "go-to frames %r, expected %r" % (goto, expected))
    stops = [f for f in frames if f.get("command") == "stop"]
    check(not stops, "an arrival sent a stop: %r" % stops)
    last = [f for f in frames if f.get("valid") and "state" in f][-1]["state"]
    check(abs(last["pan"] - 90) < 0.01 and abs(last["zoom"] - 50) < 0.01,
          "the camera is at %r" % last)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--panel", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("mode", choices=sorted(MODES))
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print("%s is missing: run scripts/install-deps" % tool, file=sys.stderr)
            return 1
    session = Session(os.path.abspath(args.panel), os.path.abspath(args.sim), os.getcwd())
    failed = True
    try:
        session.start_x()
        run_mode(session, args.mode)
        failed = False
    except (Failure, OSError) as failure:
        print("FAILED %s: %s" % (args.mode, failure), file=sys.stderr)
    finally:
        session.close(args.mode if failed else None)
    print("%s: %s" % (args.mode, "failed" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
