#!/usr/bin/env python3
"""Takes the README's screenshots under Xvfb: the login window, the panel after a login, and
the Cameras window with a site's names.

    tests/e2e/screenshots.py --panel build/ci/bin/kelvarin --sim build/ci/bin/kelvarin-sim \\
        --out docs/screenshots
"""

import argparse
import os
import sys

import panel_e2e as e2e


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--panel", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)

    session = e2e.Session(os.path.abspath(args.panel), os.path.abspath(args.sim), out)
    failed = "screenshots"
    try:
        session.start_x()
        session.started()
        names = os.path.join(session.tmp, "config-home", "kelvarin", "cameras.conf")
        with open(names, "w", encoding="utf-8") as f:
            f.write("[COM1.1]\nName=Gate\nPreset1=Front door\nPreset3=Barrier\n"
                    "Preset33=Flip\n[COM1.2]\nName=\u5927\u95e8\nPreset5=\u505c\u8f66\u573a\n"
                    "[COM2.7]\nName=Yard\nPreset12=Dock\nPreset200=Loading bay\n")
        form2 = session.window("Form2")
        session.type_into(form2, e2e.FORM2["Edit11"], "opr")
        session.type_into(form2, e2e.FORM2["Edit12"], "135")
        # The pointer off the window, so no button shows it hovering.
        session.xdotool("mousemove", "0", "0")
        session.run(["import", "-window", form2, "-strip", os.path.join(out, "login.png")])
        session.click(form2, e2e.FORM2["Button42"])
        session.wait_gone("Form2")
        form1 = session.window("Form1")
        session.xdotool("mousemove", "0", "0")
        session.run(["import", "-window", form1, "-strip", os.path.join(out, "panel.png")])
        session.click(form1, (0, 0, 4, 4))
        session.xdotool("key", "F2")
        cameras = session.window("Cameras")
        session.xdotool("key", "Down", "Down")  # a preset row chosen, as an operator sees it
        session.xdotool("mousemove", "0", "0")
        session.run(["import", "-window", cameras, "-strip", os.path.join(out, "cameras.png")])
        failed = None
    except (e2e.Failure, OSError) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
    finally:
        session.close(failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
