#!/usr/bin/python3
"""A client polling a patch set in a bucket over plain HTTP, the way the updater reads it:
patchlist.xml, then every archive it lists, until STOP_FILE appears.

s3_poll.py BASE_URL STOP_FILE COUNT_FILE

Counts what a client must never meet: a listed archive that is missing (404) and an index it
cannot read. The test server writes an object in place, so a GET racing a PUT of the same key
can get a 500 or a torn body, which S3 itself never serves: such a read is tried once more.
An archive whose bytes belong to the next index is the in-place window, counted apart.
Prints a summary line; exit 1 when something was missing or unreadable."""
import http.client
import os
import sys
import time
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET
import zlib


def crc_of(text):
    text = text.strip().lstrip("$")
    return int(text[2:] if text.lower().startswith("0x") else text, 16)


def fetch(url):
    try:
        with urllib.request.urlopen(url, timeout=10) as answer:
            length = answer.headers.get("Content-Length")
            body = answer.read()
            if length is not None and int(length) != len(body):
                return 500  # torn
            return body
    except urllib.error.HTTPError as e:
        return e.code
    except (urllib.error.URLError, http.client.HTTPException, ConnectionError, OSError):
        # A body cut short (IncompleteRead) is a torn read too; the client must not die of it.
        return 500


def entries(index_bytes):
    root = ET.fromstring(index_bytes)
    return {a.get("filename") + ".lzma": crc_of(a.get("checksum")) for a in root.iter("archive")}


def read_index(url):
    """The parsed index, or an error text, reading once more after a 500 or a torn body."""
    for attempt in (1, 2):
        body = fetch(url)
        if isinstance(body, int):
            if body >= 500 and attempt == 1:
                time.sleep(1.0)  # the write that tore it is then over, even on a loaded machine
                continue
            return "index: HTTP %d" % body
        try:
            return entries(body)
        except ET.ParseError:
            if attempt == 1:
                time.sleep(1.0)
                continue
            return "index: unreadable"


def main():
    base, stop_file, count_file = sys.argv[1:4]
    polls = windows = retried = 0
    problems = []
    while not os.path.exists(stop_file):
        listed = read_index(base + "patchlist.xml")
        if isinstance(listed, str):
            problems.append(listed)
            print(listed, flush=True)
            continue
        for name, crc in listed.items():
            url = base + urllib.parse.quote(name.replace("\\", "/").encode("utf-8"), safe="/")
            body = fetch(url)
            if body == 500:
                retried += 1
                time.sleep(1.0)
                body = fetch(url)
            if isinstance(body, int):
                problems.append("%s: HTTP %d" % (name, body))
                print(problems[-1], flush=True)
            elif zlib.crc32(body) != crc:
                windows += 1  # a changed archive ahead of its index
        polls += 1
        with open(count_file + ".tmp", "w") as f:
            f.write(str(polls))
        os.replace(count_file + ".tmp", count_file)
    print("polls=%d window=%d retried=%d problems=%d" % (polls, windows, retried, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
