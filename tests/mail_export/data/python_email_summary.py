#!/usr/bin/env python3
"""Prints one line per mail file: ok|fail, tab, leaf part count, tab, subject
(JSON string), as Python's email package reads it. Used as a second
opinion by the mail-reading tests."""
import email
import email.policy
import json
import sys


def leaves(part):
    if part.get_content_maintype() == "multipart" and part.is_multipart():
        return sum(leaves(p) for p in part.get_payload())
    return 1


for path in sys.argv[1:]:
    try:
        with open(path, "rb") as f:
            msg = email.message_from_binary_file(f, policy=email.policy.default)
        subject = msg["subject"]
        subject = "" if subject is None else str(subject)
        print("ok\t%d\t%s" % (leaves(msg), json.dumps(subject)))
    except Exception:  # a header Python cannot decode
        print("fail\t0\t\"\"")
