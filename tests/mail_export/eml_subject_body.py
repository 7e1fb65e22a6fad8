#!/usr/bin/python3
"""Prints what Python's email package reads from one EML file.

Usage: eml_subject_body.py FILE

Prints three lines: the number of defects the parser met, the decoded
subject, and the text body (plain preferred, else HTML) with its line ends
turned into spaces.
"""
import email
import email.policy
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    defects = len(message.defects) + sum(len(p.defects) for p in message.walk())
    body = message.get_body(preferencelist=("plain", "html"))
    text = body.get_content() if body is not None else ""
    print(defects)
    print(str(message.get("subject", "")))
    print(" ".join(text.split()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
