#!/usr/bin/env python3
"""Reads written EML files back with Python's standard email package.

Usage: eml_python_check.py DIR

DIR holds NAME.eml files, each with NAME.json beside it:
  {"subject": text or null, "attachments": [{"name": text, "data": base64}],
   optionally "from", "to", "cc": [[display name, address]] and
   "from_required": true}
Checks that each file parses without structural defects and with no defect
in any header, that every line is at most 998 bytes, that the subject
decodes as expected (when given), that a From header with an author is
there when required, and that every attachment comes back with its name
and its exact bytes.
Prints one line per problem and exits 1 when there was any.
"""
import email
import email.errors
import email.policy
import sys

from mail_check_common import compare_attachments, inner_attachments, run_checks

STRUCTURAL = (
    email.errors.StartBoundaryNotFoundDefect,
    email.errors.CloseBoundaryNotFoundDefect,
    email.errors.FirstHeaderLineIsContinuationDefect,
    email.errors.MisplacedEnvelopeHeaderDefect,
    email.errors.MissingHeaderBodySeparatorDefect,
    email.errors.MultipartInvariantViolationDefect,
    email.errors.InvalidMultipartContentTransferEncodingDefect,
    email.errors.NoBoundaryInMultipartDefect,
    email.errors.InvalidBase64PaddingDefect,
    email.errors.InvalidBase64CharactersDefect,
    email.errors.InvalidBase64LengthDefect,
)


def raw_value(message, header):
    for name, value in message.raw_items():
        if name.lower() == header:
            return str(value)
    return ""


def encoded_names_agree(got, want, raw):
    """Python keeps the blank between two encoded words of a display name,
    which RFC 2047 says to drop: forgive exactly that."""
    if "=?UTF-8?B?" not in raw and "=?utf-8?b?" not in raw.lower():
        return False
    squeeze = lambda pairs: [[name.replace(" ", ""), address] for name, address in pairs]
    return squeeze(got) == squeeze(want)


def check(eml_path, expected):
    problems = []
    raw = eml_path.read_bytes()
    for number, line in enumerate(raw.split(b"\r\n"), 1):
        if len(line) > 998:
            problems.append(f"line {number} has {len(line)} bytes")
        if b"\n" in line or b"\r" in line:
            problems.append(f"line {number} holds a bare CR or LF")
    message = email.message_from_bytes(raw, policy=email.policy.default)
    for part in message.walk():
        for defect in part.defects:
            if isinstance(defect, STRUCTURAL):
                problems.append(f"{part.get_content_type()}: {type(defect).__name__}")
    for name, value in message.items():
        for defect in getattr(value, "defects", ()):
            problems.append(f"header {name}: {defect}")
    if expected.get("from_required"):
        author = message["from"]
        if author is None or not (author.addresses or any(g.display_name for g in author.groups)):
            problems.append(f"no author in From {author!r}")
    if expected.get("subject") is not None and str(message.get("subject", "")) != expected["subject"]:
        problems.append(f"subject {str(message.get('subject'))!r} != {expected['subject']!r}")
    for header in ("from", "to", "cc"):
        if header not in expected:
            continue
        got = [[a.display_name, a.addr_spec] for a in message[header].addresses] if message[header] else []
        if got != expected[header] and not encoded_names_agree(got, expected[header], raw_value(message, header)):
            problems.append(f"{header} {got!r} != {expected[header]!r}")
    compare_attachments(inner_attachments(message), expected.get("attachments", []), problems)
    return problems


def main():
    return run_checks(sys.argv[1], "*.eml", check)


if __name__ == "__main__":
    sys.exit(main())
