#!/usr/bin/env python3
"""Holds the gamelists of the Windows build against those of the Linux build of one run.

Usage: same_gamelists.py LINUX_FOLDER WINDOWS_FOLDER

The Windows build writes the ANSI code page (1252 under Wine's default locale) with "?" for a
character it lacks, and sorts by the system's word sort; the Linux build writes UTF-8 and sorts by
ICU. So each Linux line is taken into code page 1252 as the Windows build would, and both lists are
compared as sorted sets of lines: any other difference is a fault of one build.
"""
import pathlib
import sys


def lines(path, encoding):
    return path.read_bytes().decode(encoding).split("\r\n")


def main():
    linux, windows = (pathlib.Path(p) for p in sys.argv[1:3])
    names = sorted(p.name for p in linux.glob("*.atf"))
    if len(names) != 17 or names != sorted(p.name for p in windows.glob("*.atf")):
        print(f"gamelists differ: {names} against {sorted(p.name for p in windows.glob('*.atf'))}")
        return 1
    failed = 0
    for name in names:
        expected = [
            line.encode("cp1252", errors="replace").decode("cp1252")
            for line in lines(linux / name, "utf-8")
        ]
        got = lines(windows / name, "cp1252")
        if sorted(expected) != sorted(got):
            only_linux = sorted(set(expected) - set(got))[:3]
            only_windows = sorted(set(got) - set(expected))[:3]
            print(f"{name}: Linux only {only_linux}, Windows only {only_windows}")
            failed += 1
    print(f"{len(names) - failed} of {len(names)} gamelists the same")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
