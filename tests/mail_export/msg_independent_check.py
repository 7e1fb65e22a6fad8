#!/usr/bin/python3
"""Reads written MSG files back with independent readers.

Usage: msg_independent_check.py DIR

DIR holds NAME.msg files, each with NAME.json beside it:
  {"subject": text, "sender": address, "to": [address], "cc": [address],
   "recipients": n, "attachments": [{"name": text, "data": base64}],
   optionally "smtp": [address or null, one per recipient]}
python3-olefile lists the storages and streams and checks the property
streams against them; msgconvert turns the file into an EML, which Python's
email package reads for the subject, the addresses and the attachments.
Prints one line per problem and exits 1 when there was any.
"""
import email
import email.policy
import email.utils
import pathlib
import struct
import subprocess
import sys
import tempfile

import olefile

from mail_check_common import compare_attachments, inner_attachments, run_checks

CLSID = "00020D0B-0000-0000-C000-000000000046"


def check_storage(ole, prefix, header_size, problems):
    props = "/".join(prefix + ["__properties_version1.0"])
    if not ole.exists(props):
        problems.append(f"{props} missing")
        return
    data = ole.openstream(props).read()
    if (len(data) - header_size) % 16:
        problems.append(f"{props}: {len(data)} bytes is no header and whole entries")
    if data[:8] != b"\0" * 8:
        problems.append(f"{props}: reserved bytes not zero")
    named = set()
    for off in range(header_size, len(data) - 15, 16):
        ptype, pid, flags, low, high = struct.unpack("<HHIII", data[off:off + 16])
        if flags != 6:
            problems.append(f"{props}: property {pid:04X} flags {flags}")
        if ptype not in (0x001F, 0x0102):
            continue
        name = "__substg1.0_%04X%04X" % (pid, ptype)
        named.add(name)
        path = "/".join(prefix + [name])
        if not ole.exists(path):
            problems.append(f"{path} missing")
            continue
        size = ole.get_size(path)
        expected = size + 2 if ptype == 0x001F else size
        if low != expected:
            problems.append(f"{path}: entry says {low}, stream holds {size}")
    for entry in ole.listdir(streams=True, storages=False):
        if entry[:-1] == prefix and entry[-1].startswith("__substg1.0_") and entry[-1] not in named:
            if prefix != ["__nameid_version1.0"]:
                problems.append(f"{'/'.join(entry)} has no property entry")
    return data


def check_layout(path, expected, problems):
    ole = olefile.OleFileIO(str(path))
    if ole.root.clsid != CLSID:
        problems.append(f"root class id {ole.root.clsid}")
    tops = {e[0] for e in ole.listdir(streams=True, storages=True)}
    recips = sorted(t for t in tops if t.startswith("__recip_version1.0_#"))
    attachments = sorted(t for t in tops if t.startswith("__attach_version1.0_#"))
    if recips != ["__recip_version1.0_#%08X" % i for i in range(len(recips))]:
        problems.append(f"recipient storages {recips}")
    if attachments != ["__attach_version1.0_#%08X" % i for i in range(len(attachments))]:
        problems.append(f"attachment storages {attachments}")
    if len(recips) != expected["recipients"] or len(attachments) != len(expected["attachments"]):
        problems.append(f"{len(recips)} recipient and {len(attachments)} attachment storages")
    for name in ("00020102", "00030102", "00040102"):
        stream = f"__nameid_version1.0/__substg1.0_{name}"
        if not ole.exists(stream) or ole.get_size(stream) != 0:
            problems.append(f"{stream} missing or not empty")
    root = check_storage(ole, [], 32, problems)
    if root is not None:
        counts = struct.unpack("<IIII", root[8:24])
        if counts != (len(recips), len(attachments), len(recips), len(attachments)):
            problems.append(f"root header counts {counts}")
        if root[24:32] != b"\0" * 8:
            problems.append("root header reserved bytes not zero")
    for storage in recips + attachments:
        check_storage(ole, [storage], 8, problems)
    # Each recipient that has an SMTP address carries it in its SMTP
    # address property, and its email address is that one.
    for storage, want in zip(recips, expected.get("smtp", [])):
        if not want:
            continue
        for prop in ("39FE001F", "3003001F"):
            stream = f"{storage}/__substg1.0_{prop}"
            got = ole.openstream(stream).read().decode("utf-16-le") if ole.exists(stream) else None
            if got is None or got.lower() != want.lower():
                problems.append(f"{stream} holds {got!r}, not {want!r}")
    ole.close()


def addresses(message, header):
    return [addr for _, addr in email.utils.getaddresses(message.get_all(header, []))]


def check_converted(path, expected, problems):
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "converted.eml"
        run = subprocess.run(["msgconvert", "--outfile", str(out), str(path)], capture_output=True, text=True)
        if run.returncode != 0 or not out.exists():
            problems.append(f"msgconvert failed: {run.stderr.strip()[:200]}")
            return
        message = email.message_from_bytes(out.read_bytes(), policy=email.policy.default)
    if expected.get("subject") is not None and str(message.get("subject", "")) != expected["subject"]:
        problems.append(f"subject {str(message.get('subject'))!r} != {expected['subject']!r}")
    if expected.get("sender") and expected["sender"].lower() not in [a.lower() for a in addresses(message, "from")]:
        problems.append(f"from {message.get_all('from')} lacks {expected['sender']}")
    # The converter writes display names unquoted, so a name with a comma
    # adds a stray entry: every address written must be there, no more asked.
    for header in ("to", "cc"):
        got = {a.lower() for a in addresses(message, header)}
        missing = [a for a in expected.get(header, []) if a.lower() not in got]
        if missing:
            problems.append(f"{header} {sorted(got)} lacks {missing}")
    compare_attachments(inner_attachments(message), expected["attachments"], problems)


def check(path, expected):
    problems = []
    check_layout(path, expected, problems)
    check_converted(path, expected, problems)
    return problems


def main():
    return run_checks(sys.argv[1], "*.msg", check)


if __name__ == "__main__":
    sys.exit(main())
