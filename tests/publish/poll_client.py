#!/usr/bin/env python3
"""A client that polls a published patch set until told to stop, the way the updater reads it:
patchlist.xml, then every archive it lists, then the index again. A poll whose index did not
change while it ran must find every archive whole; with --window, an archive may already hold
the bytes the next index (--next) lists for it, which is the in-place switch.

Usage: poll_client.py BASE_URL STOP_FILE COUNT_FILE [--next PATCHLIST] [--window]
Prints one line per broken poll and a summary; exit 1 when a poll was broken."""
import sys
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET
import os
import zlib


def crc_of(text):
    text = text.strip().lstrip("$")
    return int(text[2:] if text.lower().startswith("0x") else text, 16)


def entries(index_bytes):
    root = ET.fromstring(index_bytes)
    return {a.get("filename") + ".lzma": crc_of(a.get("checksum")) for a in root.iter("archive")}


def fetch(url):
    req = urllib.request.Request(url, headers={"Cache-Control": "no-cache"})
    try:
        with urllib.request.urlopen(req, timeout=10) as answer:
            return answer.read()
    except urllib.error.HTTPError as e:
        return e.code


def main():
    base, stop_file, count_file = sys.argv[1:4]
    rest = sys.argv[4:]
    window = "--window" in rest
    following = {}
    if "--next" in rest:
        with open(rest[rest.index("--next") + 1], "rb") as f:
            following = entries(f.read())
    polls = straddled = windows = broken = 0
    while not os.path.exists(stop_file):
        before = fetch(base + "patchlist.xml")
        if isinstance(before, int):
            broken += 1
            print("index: HTTP %d" % before)
            continue
        listed = entries(before)
        bad = []
        for name, crc in listed.items():
            url = base + urllib.parse.quote(name.replace("\\", "/").encode("utf-8"), safe="/")
            body = fetch(url)
            if isinstance(body, int):
                bad.append("%s: HTTP %d" % (name, body))
            elif zlib.crc32(body) != crc:
                if window and following.get(name) == zlib.crc32(body):
                    windows += 1
                else:
                    bad.append("%s: CRC-32 %08X, the index says %08X" % (name, zlib.crc32(body), crc))
        after = fetch(base + "patchlist.xml")
        polls += 1
        if after != before:
            straddled += 1  # the switch came while this poll ran
        elif bad:
            broken += 1
            print("broken poll: " + "; ".join(bad))
        with open(count_file + ".tmp", "w") as f:
            f.write(str(polls))
        os.replace(count_file + ".tmp", count_file)
    print("polls=%d straddled=%d window=%d broken=%d" % (polls, straddled, windows, broken))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
