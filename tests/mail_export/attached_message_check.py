#!/usr/bin/python3
"""Lists the messages attached inside written EML and MSG files.

Usage: attached_message_check.py FILE...

For each FILE prints "FILE<TAB>DEPTH<TAB>SUBJECT" for every attached message
found in it, nested ones included (depth 1 is attached to the file's own
message). An EML is read with Python's email package (a message/rfc822 part,
or an attachment whose name ends in ".eml"); an MSG with python3-olefile,
whose ".eml" attachments are read with the email package in turn.
"""
import email
import email.policy
import sys

import olefile


def leaf_parts(message):
    """The parts below a message, not descending into attached messages."""
    if not message.is_multipart() or message.get_content_type() == "message/rfc822":
        return
    for part in message.get_payload():
        yield part
        yield from leaf_parts(part)


def eml_attached(message, depth, out):
    for part in leaf_parts(message):
        inner = None
        if part.get_content_type() == "message/rfc822":
            payload = part.get_payload()
            inner = payload[0] if isinstance(payload, list) else payload
        elif (part.get_filename() or "").lower().endswith(".eml"):
            inner = email.message_from_bytes(part.get_payload(decode=True) or b"", policy=email.policy.default)
        if inner is None:
            continue
        out.append((depth, str(inner.get("subject", ""))))
        eml_attached(inner, depth + 1, out)
    return out


def msg_attached(path):
    out = []
    ole = olefile.OleFileIO(path)
    for entry in ole.listdir(streams=False, storages=True):
        if len(entry) != 1 or not entry[0].startswith("__attach_version1.0_#"):
            continue
        name_path = entry[0] + "/__substg1.0_3707001F"
        data_path = entry[0] + "/__substg1.0_37010102"
        if not ole.exists(name_path) or not ole.exists(data_path):
            continue
        name = ole.openstream(name_path).read().decode("utf-16-le").rstrip("\0")
        if not name.lower().endswith(".eml"):
            continue
        inner = email.message_from_bytes(ole.openstream(data_path).read(), policy=email.policy.default)
        out.append((1, str(inner.get("subject", ""))))
        eml_attached(inner, 2, out)
    return out


def main():
    for path in sys.argv[1:]:
        if path.lower().endswith(".msg"):
            found = msg_attached(path)
        else:
            with open(path, "rb") as f:
                found = eml_attached(email.message_from_binary_file(f, policy=email.policy.default), 1, [])
        for depth, subject in found:
            print(f"{path}\t{depth}\t{subject}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
