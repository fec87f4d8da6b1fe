#!/usr/bin/env python3
"""Writes a pelto data file as `pelto track -o` would after a long time of sampling.

    bench/pelto-data.py OUT [SNAPSHOTS] [WINDOWS] [VISIBLE]

One snapshot a minute from 1 March 2024 in the zone Europe/Helsinki (so the file crosses a
change of daylight saving time), 100,000 snapshots of 10 windows by default, 5 of them visible.
The desktop changes as desktops do: the active window moves every few samples, browser tabs and
editor files change their titles, now and then a window comes to the front or closes and
another opens. Titles are
mostly ASCII with some "<", ">", "&" and non-ASCII letters, written with pelto's own escapes, so
the file is byte for byte what pelto writes. The same arguments always give the same file.
"""
import datetime
import random
import sys
import zoneinfo

ZONE = zoneinfo.ZoneInfo("Europe/Helsinki")
START = datetime.datetime(2024, 3, 1, 9, 0, 0, tzinfo=ZONE)

BROWSER_PAGES = [
    "Inbox (3) - someone@example.com - Mail",
    "pelto/tracker at main",
    "Search results for <template> & co",
    "Weather for Helsinki",
    "Pull request #42: faster reader",
    "Caf\u00e9 menu \u2014 lunch",
]
FILES = ["main.cc", "json.cc", "show.cc", "README.md", "notes.txt", "data.h", "list.cc"]
OTHER_TITLES = [
    "Slack - general - Team",
    "~/src/pelto : bash \u2014 Konsole",
    "Budget 2024.ods - LibreOffice Calc",
    "Music - Rhythmbox",
    "Terminal",
    "Calendar - March 2024",
    "Files - Downloads",
    "Settings",
]


def title(rng, kind):
    if kind == "browser":
        return rng.choice(BROWSER_PAGES) + " - Google Chrome"
    if kind == "editor":
        return rng.choice(FILES) + " - pelto - Visual Studio Code"
    return rng.choice(OTHER_TITLES)


def encode(text):
    """A JSON string literal as pelto writes it: "<", ">" and "&" as \\u escapes."""
    out = ['"']
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch in "<>&" or ord(ch) < 0x20 or ch in "\u2028\u2029":
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def rfc3339(moment, nanos):
    offset = moment.utcoffset()
    minutes = int(offset.total_seconds()) // 60
    zone = "Z" if minutes == 0 else "%s%02d:%02d" % ("+" if minutes > 0 else "-",
                                                     abs(minutes) // 60, abs(minutes) % 60)
    fraction = ("." + ("%09d" % nanos).rstrip("0")) if nanos else ""
    return moment.strftime("%Y-%m-%dT%H:%M:%S") + fraction + zone


def main():
    out = sys.argv[1]
    snapshots = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    shown = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    rng = random.Random(20240301)
    kinds = ["browser", "editor"] + ["other"] * (count - 2)
    next_id = 0x03A00007
    windows = []
    for kind in kinds:
        windows.append({"id": next_id, "desktop": rng.choice([0, 0, 0, 1, -1]), "kind": kind,
                        "name": title(rng, kind)})
        next_id += 0x10000
    active = 0
    visible = list(range(shown))
    with open(out, "w", encoding="utf-8", newline="") as f:
        f.write('{"Snapshots":[')
        for n in range(snapshots):
            if rng.random() < 0.2:
                active = rng.randrange(count)
            for w in windows:
                if w["kind"] != "other" and rng.random() < 0.1:
                    w["name"] = title(rng, w["kind"])
            if rng.random() < 0.01:  # a window closes, another opens in its place
                i = rng.randrange(2, count)
                windows[i] = {"id": next_id, "desktop": 0, "kind": "other",
                              "name": title(rng, "other")}
                next_id += 0x10000
            moment = (START + datetime.timedelta(minutes=n)).astimezone(ZONE)
            if shown and rng.random() < 0.1:  # one window comes to the front, another goes
                hidden = [i for i in range(count) if i not in visible]
                if hidden:
                    visible[rng.randrange(shown)] = rng.choice(hidden)
            if shown and active not in visible:
                visible[rng.randrange(shown)] = active
            parts = [",".join('{"ID":%d,"Desktop":%d,"Name":%s}' % (w["id"], w["desktop"],
                                                                    encode(w["name"]))
                              for w in windows)]
            f.write("%s{\"Time\":\"%s\",\"Windows\":[%s],\"Active\":%d,\"Visible\":[%s]}" % (
                "," if n else "", rfc3339(moment, rng.randrange(1, 10**9)), parts[0],
                windows[active]["id"], ",".join(str(windows[i]["id"]) for i in sorted(visible))))
        f.write("]}\n")


if __name__ == "__main__":
    main()
