#!/usr/bin/env python3
"""Prints the local time of each TIME under TZ as strftime's "%a %b %d %H:%M:%S %Y" in the C
locale, one a line: time_text.py TZ TIME..."""
import locale
import os
import sys
import time


def main(tz, times):
    locale.setlocale(locale.LC_ALL, "C")
    os.environ["TZ"] = tz
    time.tzset()
    for t in times:
        print(time.strftime("%a %b %d %H:%M:%S %Y", time.localtime(int(t))))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
